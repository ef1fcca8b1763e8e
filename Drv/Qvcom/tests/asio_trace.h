// The judge of an ASIO host's stream by what the host heard and was told:
// the card's play file (the two channels that carry the host's outputs,
// each buffer's code and each frame's place, as asio_host writes them) and
// the host's trace of switches and resync requests. Kept apart from the
// driver: it knows only what the host and the card's file show.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace asiotrace {

constexpr uint32_t kCodes = 16383;
inline uint32_t Code(uint64_t number) { return uint32_t(1 + number % kCodes); }

struct Switch {
  int64_t position;
  uint32_t code, place;
  bool runs;
  bool lateTold = false;  // a resync request came right after it
  bool jumpTold = false;  // one came between the switch before and this one
};

// The trace's lines: "S <position> <code> <place> <runs>" and "R".
inline std::vector<Switch> ReadTrace(const std::string& text) {
  std::vector<Switch> switches;
  std::istringstream in(text);
  bool told = false;
  for (std::string kind; in >> kind;) {
    if (kind == "R") {
      if (!switches.empty()) switches.back().lateTold = true;
      told = true;
      continue;
    }
    Switch s{};
    int runs = 0;
    in >> s.position >> s.code >> s.place >> runs;
    s.runs = runs != 0;
    s.jumpTold = told;
    told = false;
    switches.push_back(s);
  }
  return switches;
}

struct Verdict {
  size_t judged = 0;          // buffers of the play file judged
  size_t gaps = 0;            // of those, not the host's buffer for that place
  size_t untoldGaps = 0;      // ... and not told
  size_t untoldJumps = 0;     // sample positions that jumped untold
  size_t inputsJudged = 0;
  size_t wrongInputs = 0;     // input buffers that are not the loopback of what played
  size_t untoldInputs = 0;    // ... and no told gap or late switch explains
  std::vector<std::string> faults;  // the first few, for the message
};

// `code` and `place`: the play file's two channels (top 16 bits of each
// sample); `roundTrip`: the input and output latencies the driver reported,
// added: with the card's inputs hearing its outputs, the frame written at
// position q comes back in the input at position q + roundTrip.
inline Verdict Judge(const std::vector<uint16_t>& code, const std::vector<uint16_t>& place,
                     const std::vector<Switch>& switches, uint32_t size, int64_t roundTrip, bool loopback) {
  Verdict v;
  const auto fault = [&v](const std::string& what) {
    if (v.faults.size() < 5) v.faults.push_back(what);
  };
  // The stream's frame 0: the first frame of buffer 0 (written before the
  // start).
  size_t base = 0;
  while (base < code.size() && !(code[base] == Code(0) && place[base] == 0)) ++base;
  if (base == code.size() || switches.empty()) {
    fault("the host's first buffer is not in the play file");
    ++v.untoldGaps;
    return v;
  }
  // Where each buffer was written: buffers 0 and 1 before the start, at
  // -2 and -1 buffers; buffer k + 2 at switch k's position.
  std::map<int64_t, size_t> byPosition;  // position -> buffer number
  byPosition[-2 * int64_t(size)] = 0;
  byPosition[-int64_t(size)] = 1;
  std::set<int64_t> toldLate;  // positions of switches told late
  int64_t expected = 0;
  for (size_t k = 0; k < switches.size(); ++k) {
    const Switch& s = switches[k];
    if (s.position != expected && !s.jumpTold) {
      ++v.untoldJumps;
      fault("switch " + std::to_string(k) + " at " + std::to_string(s.position) + " after " +
            std::to_string(expected - int64_t(size)) + ", untold");
    }
    expected = s.position + size;
    byPosition[s.position] = k + 2;
    if (s.lateTold) toldLate.insert(s.position);
  }
  // Each buffer's place in the play file: the buffer written at position
  // q plays from frame q + 2 buffers. Buffers no switch wrote (skipped by
  // a jump) play what their half held before: told by the jump. The
  // stream ran at least until the last switch's half was complete: the
  // places up to there are judged.
  std::set<int64_t> gapAt;  // stream frames of chunks that were not the host's
  const int64_t last = switches.back().position;
  for (int64_t at = 0; at <= last && base + size_t(at) + size <= code.size(); at += size) {
    ++v.judged;
    const auto w = byPosition.find(at - 2 * int64_t(size));
    bool holds = w != byPosition.end();
    for (uint32_t i = 0; holds && i < size; ++i)
      holds = code[base + size_t(at) + i] == Code(w->second) && place[base + size_t(at) + i] == i;
    if (holds) continue;
    ++v.gaps;
    gapAt.insert(at);
    const bool told = w == byPosition.end() || toldLate.count(w->first);
    if (!told) {
      ++v.untoldGaps;
      fault("frames " + std::to_string(at) + ".." + std::to_string(at + size - 1) +
            " are not the host's buffer and were not told");
    }
  }
  if (!loopback) return v;
  // The input of switch k holds, from its first frame, what the host wrote
  // `roundTrip` frames before its position. The last switch is not judged:
  // the host stopped the stream during it, so the driver could not learn
  // whether the card overtook it.
  for (size_t k = 0; k + 1 < switches.size(); ++k) {
    const Switch& s = switches[k];
    const int64_t q = s.position - roundTrip;
    const int64_t at = q >= 0 ? q / size * size : -((-q + size - 1) / size) * int64_t(size);
    const auto w = byPosition.find(at);
    if (q < -2 * int64_t(size) || w == byPosition.end()) continue;  // before the stream, or skipped
    ++v.inputsJudged;
    if (s.runs && s.code == Code(w->second) && s.place == uint32_t(q - at)) continue;
    ++v.wrongInputs;
    // What was played where the input heard it: a gap there, or this
    // switch late, explains it.
    const int64_t played = q + 2 * int64_t(size);
    const bool explained = s.lateTold || gapAt.count(played / size * size) ||
                           gapAt.count((played + size - 1) / size * size);
    if (!explained) {
      ++v.untoldInputs;
      fault("the input of switch " + std::to_string(k) + " at " + std::to_string(s.position) + " starts with buffer " +
            std::to_string(s.code) + " frame " + std::to_string(s.place) + (s.runs ? "" : " and breaks") +
            ", not the loopback " + std::to_string(roundTrip) + " frames before");
    }
  }
  return v;
}

// A 16-bit PCM WAV file read apart from the simulated machine's own reader:
// its rate, channel count and samples (interleaved); false when it is not
// such a file.
inline bool ReadPcm16(const std::string& path, uint32_t* rate, uint32_t* channels, std::vector<int16_t>* samples) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> b;
  uint8_t chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
  fclose(f);
  const auto u32 = [&b](size_t at) { return uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
  const auto u16 = [&b](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
  if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVEfmt ", 8) != 0) return false;
  if (u16(20) != 1 || u16(34) != 16 || memcmp(b.data() + 36, "data", 4) != 0) return false;
  *channels = u16(22);
  *rate = u32(24);
  const size_t bytes = std::min<size_t>(u32(40), b.size() - 44) / 2 * 2;
  samples->resize(bytes / 2);
  memcpy(samples->data(), b.data() + 44, bytes);
  return *channels > 0;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

// The host's report: "name value" lines.
inline std::map<std::string, std::string> ReadReport(const std::string& path) {
  std::map<std::string, std::string> seen;
  std::istringstream in(ReadAll(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t space = line.find(' ');
    if (space != std::string::npos) seen[line.substr(0, space)] = line.substr(space + 1);
  }
  return seen;
}

// Judges asio_host's run in `folder` (its report `seen`, its trace, the
// first card's play file, the card's inputs hearing its outputs); the play
// file's rate in *fileRate. False, with *why, when a file does not read.
inline bool JudgeRun(const std::string& folder, std::map<std::string, std::string> seen, Verdict* v,
                     uint32_t* fileRate, std::string* why) {
  uint32_t channels = 0;
  std::vector<int16_t> s;
  if (!ReadPcm16(folder + "\\QvSim board 0 play.wav", fileRate, &channels, &s) || channels < 2) {
    *why = "the card's play file does not read";
    return false;
  }
  // The host's outputs are the card's first two.
  std::vector<uint16_t> codes(s.size() / channels), places(s.size() / channels);
  for (size_t n = 0; n < codes.size(); ++n) {
    codes[n] = uint16_t(s[n * channels]);
    places[n] = uint16_t(s[n * channels + 1]);
  }
  int inLatency = 0, outLatency = 0;
  const uint32_t size = uint32_t(atol(seen["size"].c_str()));
  if (sscanf(seen["latencies"].c_str(), "%d %d", &inLatency, &outLatency) != 2 || size == 0) {
    *why = "the report has no latencies or size";
    return false;
  }
  *v = Judge(codes, places, ReadTrace(ReadAll(folder + "\\report.txt.trace")), size, inLatency + outLatency, true);
  return true;
}

}  // namespace asiotrace
