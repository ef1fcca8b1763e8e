// The one rule by which the tests that compare the card's output with what
// it must play forgive a dropout: only halves of the native stream's buffer
// that the product reported missed, each holding, whole, what the card
// plays for a half its stream did not fill (what it played there a buffer
// before, or silence, on every channel), and the first frames of the
// reported head of a half it filled late, which hold that up to the last
// wrong one. Everything else must be exact.
// The rule's numbers and its cases are in tests/dropout_cases.txt, which
// the Python judges read too (tests/dropout.py).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "dropout_cases.h"  // kDropoutCases: the table, built in
#include "native/qvNatRec/natmissed.h"

namespace dropout {

struct Rule {
  int64_t half = 0;       // frames of a half of the stream's buffer
  int64_t longest = 0;    // reported halves in a row at most
  int64_t shareNum = 0;   // frames passed over at most shareNum / shareDen of the span
  int64_t shareDen = 1;
};

// A run of halves the product reported missed, placed in the frames
// compared: `halves` halves from frame `from` (which may lie before the
// span, or be negative); or, with no halves, a half from `from` that the
// stream filled after the card had played its first `head` frames.
struct Missed {
  int64_t from;
  int64_t halves;
  int64_t head = 0;
};

struct Verdict {
  int64_t wrong = 0;      // frames wrong outside what may be passed over
  int64_t forgiven = 0;   // wrong frames inside reported halves that hold what a late stream plays
  std::vector<std::string> faults;  // the first wrong frames and broken bounds, in words
  bool ok() const { return wrong == 0 && faults.empty(); }
};

// The rule lines of the table.
inline Rule TableRule() {
  Rule r;
  std::istringstream in(kDropoutCases);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, key, value;
    if (!(words >> kind >> key >> value) || kind != "rule") continue;
    if (key == "half") r.half = std::atoll(value.c_str());
    if (key == "longest") r.longest = std::atoll(value.c_str());
    if (key == "share") {
      const size_t slash = value.find('/');
      r.shareNum = std::atoll(value.substr(0, slash).c_str());
      r.shareDen = slash == std::string::npos ? 1 : std::atoll(value.substr(slash + 1).c_str());
    }
  }
  return r;
}

// The rule's bounds on what was reported: a span longer than the longest
// run allowed, and no reported run (runs in a row joined) longer; each
// broken bound in words.
inline std::vector<std::string> RunFaults(const Rule& rule, int64_t span, const std::vector<Missed>& missed) {
  if (rule.half <= 0 || span <= rule.longest * rule.half)
    return {"a span of " + std::to_string(span) + " frames is no longer than the longest run allowed"};
  std::vector<std::string> faults;
  std::vector<Missed> runs = missed;
  std::sort(runs.begin(), runs.end(), [](const Missed& a, const Missed& b) { return a.from < b.from; });
  for (size_t i = 0; i < runs.size(); ++i) {
    for (size_t j = i + 1; j < runs.size(); ++j)
      if (runs[j].from == runs[i].from + runs[i].halves * rule.half) {
        runs[i].halves += runs[j].halves;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(j));
        j = i;
      }
    if (runs[i].halves > rule.longest)
      faults.push_back("a reported run of " + std::to_string(runs[i].halves) + " halves from frame " +
                       std::to_string(runs[i].from) + " is longer than " + std::to_string(rule.longest));
  }
  return faults;
}

// The rule's bound on the frames of a span passed over in reported halves.
inline std::vector<std::string> ShareFaults(const Rule& rule, int64_t span, int64_t forgiven) {
  if (forgiven * rule.shareDen <= span * rule.shareNum) return {};
  return {std::to_string(forgiven) + " frames passed over in reported halves: more than " +
          std::to_string(rule.shareNum) + "/" + std::to_string(rule.shareDen) + " of " + std::to_string(span)};
}

// Judges frames [0, span) of a comparison: frame t is frame at + t of `got`
// (`channels` interleaved samples a frame, at + span frames at least), and
// right(t) says whether it is what must be played there. `missed`: the runs
// the product reported, in the same frames.
template <class Right>
Verdict Judge(const Rule& rule, const std::vector<int32_t>& got, size_t channels, int64_t at, int64_t span,
              Right right, const std::vector<Missed>& missed) {
  Verdict v;
  const int64_t buffer = 2 * rule.half;
  auto fault = [&](const std::string& what) {
    if (v.faults.size() < 8) v.faults.push_back(what);
  };
  for (const std::string& f : RunFaults(rule, span, missed)) fault(f);
  if (!v.faults.empty()) return v;
  // The halves reported, as a mark per frame of the span.
  std::vector<char> reported(static_cast<size_t>(span), 0);
  auto sample = [&](int64_t t, size_t c) -> int32_t {
    return at + t < 0 ? 0 : got[static_cast<size_t>(at + t) * channels + c];
  };
  // Whether every frame of [a, b) holds, on every channel, what `model`
  // gives.
  auto holds = [&](int64_t a, int64_t b, auto model) {
    for (int64_t t = a; t < b; ++t)
      for (size_t c = 0; c < channels; ++c)
        if (sample(t, c) != model(t, c)) return false;
    return true;
  };
  const auto stale = [&](int64_t t, size_t c) { return sample(t - buffer, c); };
  const auto silent = [](int64_t, size_t) { return 0; };
  // A late fill's head: the card took the half front to back and the fill
  // wrote it front to back, so the frames the card took before the fill
  // reached them are the head's first ones. Up to its last wrong frame the
  // head holds throughout what the buffer held before (or silence), and
  // every frame after that is right.
  for (const Missed& m : missed) {
    const int64_t a = std::max<int64_t>(0, m.from), b = std::min<int64_t>(span, m.from + m.head);
    if (m.halves != 0 || a >= b) continue;
    int64_t taken = a;  // one past the last wrong frame
    for (int64_t t = a; t < b; ++t)
      if (!right(static_cast<size_t>(t))) taken = t + 1;
    if (!holds(a, taken, stale) && !holds(a, taken, silent)) continue;  // its wrong frames count below
    for (int64_t t = a; t < taken; ++t) {
      if (!right(static_cast<size_t>(t))) ++v.forgiven;
      reported[static_cast<size_t>(t)] = 1;
    }
  }
  for (const Missed& m : missed)
    for (int64_t h = 0; h < m.halves; ++h) {
      const int64_t a = std::max<int64_t>(0, m.from + h * rule.half);
      const int64_t b = std::min<int64_t>(span, m.from + (h + 1) * rule.half);
      if (a >= b) continue;
      // Exact, or whole as the card plays a half its stream missed.
      bool exact = true;
      for (int64_t t = a; t < b && exact; ++t) exact = right(static_cast<size_t>(t));
      if (exact) continue;
      if (!holds(a, b, stale) && !holds(a, b, silent)) continue;  // its wrong frames count below
      for (int64_t t = a; t < b; ++t) {
        if (!right(static_cast<size_t>(t))) ++v.forgiven;
        reported[static_cast<size_t>(t)] = 1;
      }
    }
  for (int64_t t = 0; t < span; ++t) {
    if (reported[static_cast<size_t>(t)] || right(static_cast<size_t>(t))) continue;
    if (++v.wrong <= 5) {
      std::string what = "frame " + std::to_string(t) + ":";
      for (size_t c = 0; c < channels; ++c) what += " " + std::to_string(sample(t, c));
      fault(what + " is not what must play there");
    }
  }
  for (const std::string& f : ShareFaults(rule, span, v.forgiven)) fault(f);
  return v;
}

// The passes of a loop play of a range of `range` frames, as the card
// played them: frames [0, frames) of `got` (`channels` interleaved samples
// a frame); want(i, c) is what the range holds at its frame i on channel
// c. Silence comes before the first pass. A seamless loop plays each pass
// right after the one before; a plain loop plays a gap of silence between
// them, while the units restart. A pass begins with the range's first
// frame, or, where the stream filled its first half late, with silence
// and then a later frame of that half: the pass starts that many frames
// before. Every pass that ends inside `frames` is judged by the rule with
// the runs place(k) gives for pass k (from 0), in its frames; sound that
// begins no pass, a pass that overlaps the one before and fewer than
// `least` passes are faults. A plain loop's gap lasts as long as the units'
// restart: `gap` bounds it, and the silence after the last pass too while
// the frames go on (a pass lost as silence is a gap too long); the silence
// before the first pass is the start's, and not bounded.
struct LoopGap {
  int64_t least = 1;  // frames of silence between two passes, at least
  int64_t most = std::numeric_limits<int64_t>::max();  // and at most
};

struct LoopVerdict {
  std::vector<int64_t> starts;      // the frames where the passes judged begin
  std::vector<std::string> faults;  // in words, the pass named
  bool ok() const { return faults.empty(); }
};

template <class Want, class Place>
LoopVerdict JudgeLoop(const Rule& rule, const std::vector<int32_t>& got, size_t channels, int64_t frames,
                      int64_t range, bool seamless, const LoopGap& gap, int64_t least, Want want, Place place) {
  LoopVerdict v;
  frames = std::min<int64_t>(frames, static_cast<int64_t>(got.size() / channels));
  const auto sample = [&](int64_t f, size_t c) { return got[static_cast<size_t>(f) * channels + c]; };
  const auto silentAt = [&](int64_t f) {
    for (size_t c = 0; c < channels; ++c)
      if (sample(f, c) != 0) return false;
    return true;
  };
  // Whether the range from its frame i plays at frame f: 16 frames, or as
  // many as there are.
  const auto heardAt = [&](int64_t f, int64_t i) {
    const int64_t n = std::min<int64_t>({16, frames - f, range - i});
    for (int64_t k = 0; k < n; ++k)
      for (size_t c = 0; c < channels; ++c)
        if (sample(f + k, c) != want(i + k, c)) return false;
    return n > 0;
  };
  const auto name = [&](size_t k) { return "pass " + std::to_string(k + 1); };
  int64_t f = 0, end = -1;
  for (;;) {
    int64_t start = end;
    if (!seamless || v.starts.empty()) {
      while (f < frames && silentAt(f)) ++f;
      const std::string after = v.starts.empty() ? "before the first pass" : "after " + name(v.starts.size() - 1);
      if (!seamless && !v.starts.empty() && f - end > gap.most) {
        v.faults.push_back(std::to_string(f - end) + " frames of silence " + after + " (frames " + std::to_string(end) +
                           " to " + std::to_string(f) + "), more than the units' restart takes (" +
                           std::to_string(gap.most) + "): a pass is missing");
        break;
      }
      if (f >= frames) break;
      start = -1;
      for (int64_t i = 0; i <= std::min(rule.half, range - 1) && start < 0; ++i)
        if (f >= i && heardAt(f, i)) start = f - i;
      if (start < 0) {
        v.faults.push_back("frame " + std::to_string(f) + ": sound " + after + " that begins no pass");
        break;
      }
      if (!v.starts.empty() && start <= end) {
        v.faults.push_back(name(v.starts.size()) + " begins at frame " + std::to_string(start) + ", with no gap " +
                           after + " (it ended at frame " + std::to_string(end) + ")");
        break;
      }
      if (!seamless && !v.starts.empty() && start - end < gap.least) {
        v.faults.push_back(name(v.starts.size()) + " begins at frame " + std::to_string(start) + ", " +
                           std::to_string(start - end) + " frames " + after + ", less than the units' restart takes (" +
                           std::to_string(gap.least) + ")");
        break;
      }
    }
    if (start + range > frames) break;
    const size_t k = v.starts.size();
    const auto right = [&](size_t i) {
      for (size_t c = 0; c < channels; ++c)
        if (sample(start + static_cast<int64_t>(i), c) != want(static_cast<int64_t>(i), c)) return false;
      return true;
    };
    const Verdict pass = Judge(rule, got, channels, start, range, right, place(k));
    for (const std::string& fault : pass.faults)
      v.faults.push_back(name(k) + " at frame " + std::to_string(start) + ": " + fault);
    v.starts.push_back(start);
    end = f = start + range;
  }
  if (static_cast<int64_t>(v.starts.size()) < least)
    v.faults.push_back(std::to_string(v.starts.size()) + " passes of " + std::to_string(least) + " in " +
                       std::to_string(frames) + " frames");
  return v;
}

// The first `noted` runs a recorder reported (RecorderGetMissed), placed
// in the frames of a comparison whose frame 0 played location `origin`, a
// late fill with its head; runs with no location (no track played since
// the start) are left out.
inline std::vector<Missed> FromRuns(const RecMissed* runs, int32_t noted, int64_t origin) {
  std::vector<Missed> missed;
  for (int32_t i = 0; i < noted && i < RecMissedLog::kKept; ++i) {
    std::printf("the stream reported %u halves missed from its half %u, location %lld, at %u ms, head %u\n",
                runs[i].halves, runs[i].firstHalf, (long long)runs[i].location, runs[i].tickMs,
                RecMissedHead(runs[i]));
    if (runs[i].location >= 0)
      missed.push_back({runs[i].location - origin, int64_t{runs[i].halves}, int64_t{RecMissedHead(runs[i])}});
  }
  return missed;
}

// Judge, with each fault printed and the halves passed over named; the
// number of wrong frames, or 1 at least when a bound was broken.
template <class Right>
int64_t WrongFrames(const std::vector<int32_t>& got, size_t channels, int64_t at, int64_t span, Right right,
                    const std::vector<Missed>& missed) {
  const Verdict v = Judge(TableRule(), got, channels, at, span, right, missed);
  if (v.forgiven != 0) std::printf("%lld frames passed over in halves the stream reported missed\n", (long long)v.forgiven);
  for (const std::string& f : v.faults) std::printf("%s\n", f.c_str());
  return v.ok() ? 0 : std::max<int64_t>(v.wrong, 1);
}

}  // namespace dropout
