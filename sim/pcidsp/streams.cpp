// The simulated boards' stream engine.
#include "sim/pcidsp/streams.h"

#include "kernel/streamlayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace simpcidsp {

namespace {
constexpr uint32_t Mask24 = 0xFFFFFF;
constexpr uint32_t BlockUnits = 16;
constexpr uint32_t BlockBytes = 32768;

void Put16(std::FILE* f, uint16_t v) { std::fwrite(&v, 2, 1, f); }
// Samples gathered little-endian for one write a block: a write a sample
// costs more than the board's whole block at the higher rates.
void Add16(std::vector<uint8_t>& bytes, uint16_t v) {
  bytes.push_back(uint8_t(v));
  bytes.push_back(uint8_t(v >> 8));
}
// A 24-bit sample (the low 24 bits of a word), packed.
void Add24(std::vector<uint8_t>& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v));
  bytes.push_back(uint8_t(v >> 8));
  bytes.push_back(uint8_t(v >> 16));
}
// The output pair files: two channels of 24-bit samples.
constexpr uint32_t MixFrameBytes = 6;
void MixWavHeader(std::FILE* f, uint32_t rate, uint32_t frames) { WriteWavHeader(f, 2, rate, 24, frames * MixFrameBytes); }
}  // namespace

StreamEngine::StreamEngine(StreamBoard* board, uint32_t channels)
    : m_board(board), m_channels(channels), m_played(channels), m_heardKept(channels),
      m_lastPlayed(((channels + 15) / 16) * QvSlotFrames * 16, 0),
      m_loopedOut(m_lastPlayed.size(), 0) {
  m_board->AttachEngine(this);
}

StreamEngine::~StreamEngine() {
  m_board->AttachEngine(nullptr);
  CloseMixOutputs();
  if (m_playFile) {
    FinishPlayFile();
    std::fclose(static_cast<std::FILE*>(m_playFile));
  }
}

uint32_t StreamEngine::Register(uint32_t offset) const {
  switch (offset) {
    case QvRegInput: return m_input;
    case QvRegOutput: return m_output;
    case QvRegLatch: return m_latch;
    case QvRegRunning: return running;
    case QvRegRate: return rate;
    case QvRegTcLatch: return m_tcLatch;
    case QvRegTc0: return m_tc[0];
    case QvRegTc1: return m_tc[1];
    case QvRegFrameCount: return m_frameCount;
    case QvRegTcSource: return m_tcSource;
    default: return 0;
  }
}

void StreamEngine::TimeCode(uint32_t word0, uint32_t word1, uint32_t source, uint32_t frameCount) {
  m_tc[0] = word0;
  m_tc[1] = word1;
  m_tcSource = source;
  m_frameCount = frameCount;
  m_tcLatch = m_input;
}

uint8_t* StreamEngine::Memory() const {
  uint64_t common = m_board->StreamMemory();
  if (!common) return nullptr;
  return simbus::SystemMemory(common, ((m_channels + 15) / 16) * BlockBytes);
}

uint32_t* StreamEngine::Slot(uint8_t* memory, uint32_t block, uint32_t ring, uint64_t k) const {
  return reinterpret_cast<uint32_t*>(memory + block * BlockBytes + ring + (k % QvRingSlots) * QvSlotBytes);
}

uint32_t StreamEngine::Advance(int64_t time) {
  // Frames x 10^7 of the board's own clock: time in 100-ns units times the
  // rate, the drift added; the fraction of a block is kept.
  int64_t v = time * int64_t(rate);
  m_clock += v + v / 1000000 * driftPpm;
  const int64_t perBlock = int64_t(QvSlotFrames) * 10000000;
  uint32_t n = uint32_t(m_clock / perBlock);
  m_clock -= int64_t(n) * perBlock;
  return n;
}

void StreamEngine::RunInStep(const std::vector<StreamEngine*>& engines, int64_t time) {
  struct Due {
    double age;  // how long ago the block was made, in 100-ns units
    size_t engine;
  };
  std::vector<Due> due;
  const int64_t perBlock = int64_t(QvSlotFrames) * 10000000;
  for (size_t e = 0; e < engines.size(); ++e) {
    StreamEngine* s = engines[e];
    const uint32_t n = s->Advance(time);
    // Clock units made per 100 ns, as Advance counts them.
    const double speed = double(s->rate) * (1.0 + s->driftPpm * 1e-6);
    for (uint32_t j = 0; j < n; ++j) due.push_back({double(s->m_clock + int64_t(n - 1 - j) * perBlock) / speed, e});
  }
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.age > b.age; });
  for (const Due& d : due) engines[d.engine]->Block();
}

uint32_t StreamEngine::Run(int64_t time) {
  uint32_t n = Advance(time);
  for (uint32_t i = 0; i < n; ++i) Block();
  return n;
}

void StreamEngine::Block() {
  std::unique_lock bus(m_board->BusLock());
  uint8_t* memory = Memory();
  uint64_t k = m_blocks;
  uint32_t groups = (m_channels + 15) / 16;
  const uint32_t active = m_board->ActiveBlocks();
  const size_t groupWords = size_t{QvSlotFrames} * 16;
  m_heard.assign(groups * groupWords, 0);
  // A WAV file on the inputs starts again from its beginning whenever the
  // host starts the board's record channels.
  const uint32_t starts = m_board->InputStarts();
  if (starts != m_inputStarts) {
    m_wavFrame = 0;
    m_servedLate = 0;
  }
  m_inputStarts = starts;
  if (lateServeMs != 0 && m_wavFrame * 1000 >= (m_servedLate + 1) * lateServeMs * rate) {
    ++m_servedLate;
    if (lateServe) lateServe();
  }
  for (uint32_t b = 0; memory && b < groups; ++b) {
    // A block whose outputs were not started plays silence; one whose inputs
    // were not started leaves its memory alone.
    uint32_t* last = &m_lastPlayed[b * groupWords];
    uint32_t* heard = &m_heard[b * groupWords];
    bool plays = b < 16 && (active >> (2 * b) & 1);
    if (plays) std::memcpy(last, Slot(memory, b, QvPlayRing, k), QvSlotBytes);
    else std::memset(last, 0, QvSlotBytes);
    for (uint32_t f = 0; f < QvSlotFrames; ++f) {
      for (uint32_t c = 0; c < 16; ++c) {
        uint32_t channel = b * 16 + c;
        uint32_t v = 0;
        switch (input) {
          case Input::Silence: break;
          case Input::Ramp: v = RampSample(k * QvSlotFrames + f, channel); break;
          case Input::Loopback: v = last[f * 16 + c]; break;
          case Input::Cable:
            if (cable && b < cable->m_lastPlayed.size() / groupWords)
              v = cable->m_lastPlayed[b * groupWords + f * 16 + c];
            break;
          case Input::Wav:
            if (!m_wavInputs.empty()) {
              const auto& in = m_wavInputs[channel % m_wavInputs.size()];
              uint64_t n = m_wavFrame + f;
              if (n < in.size()) v = uint32_t(uint16_t(in[n])) << 16;
            }
            break;
        }
        heard[f * 16 + c] = v;
      }
    }
  }
  // The mixer DSPs, while they run elements, stand between the host's
  // playback and the outputs.
  m_wavFrame += QvSlotFrames;
  MixerDsps* mixer = memory ? m_board->Mixer() : nullptr;
  bool mixed = false;
  const bool loopback = input == Input::Loopback;
  if (mixer) {
    m_mixed.assign(groups * groupWords, 0);
    // In a loopback the mixer makes what the inputs hear: its own input
    // lines hear the outputs of the block before, which is where a signal
    // going round from the outputs through the mixer back to them waits.
    const uint32_t* mixerInputs = loopback ? m_loopedOut.data() : m_heard.data();
    mixed = mixer->RunBlock(m_lastPlayed.data(), mixerInputs, m_channels, QvSlotFrames, m_mixed.data());
    if (mixed) m_lastPlayed.swap(m_mixed);
    // The host's record channels hear what the outputs play, in the block
    // they play it, as a file of what the board played holds it.
    if (mixed && loopback) m_heard = m_lastPlayed;
    // The host's record channels a record wrote carry what the DSPs routed
    // there instead of the card input of their number.
    const std::bitset<128>& routed = mixer->RecordsUsed();
    for (uint32_t c = 0; mixed && routed.any() && c < m_channels && c < 128; ++c) {
      if (!routed[c]) continue;
      const int32_t* line = mixer->RecordLine(c);
      uint32_t* heard = &m_heard[(c / 16) * groupWords + c % 16];
      for (uint32_t f = 0; f < QvSlotFrames; ++f) heard[f * 16] = uint32_t(line[f]) << 8;
    }
  }
  if (loopback) m_loopedOut = m_lastPlayed;
  const bool filesStand = FilesStand();
  MixOutputs(mixed ? mixer : nullptr, (active & 1) != 0 && !filesStand);
  for (uint32_t b = 0; memory && b < groups; ++b) {
    const uint32_t* last = &m_lastPlayed[b * groupWords];
    for (uint32_t c = 0; m_keep && c < 16 && b * 16 + c < m_channels; ++c)
      for (uint32_t f = 0; f < QvSlotFrames; ++f) m_played[b * 16 + c].push_back(last[f * 16 + c]);
    const uint32_t* heard = &m_heard[b * groupWords];
    for (uint32_t c = 0; m_keepHeard && c < 16 && b * 16 + c < m_channels; ++c)
      for (uint32_t f = 0; f < QvSlotFrames; ++f) m_heardKept[b * 16 + c].push_back(heard[f * 16 + c]);
    bool records = b < 16 && (active >> (2 * b + 1) & 1);
    if (records) std::memcpy(Slot(memory, b, QvRecordRing, k), &m_heard[b * groupWords], QvSlotBytes);
  }
  const bool outputsRun = (active & 0x55555555u) != 0;
  const bool playRoom = uint64_t{m_playFrames + QvSlotFrames} * m_channels * 2 <= fileLimit;
  if (m_playFile && memory && outputsRun && playRoom && !filesStand) {
    const uint32_t* last = m_lastPlayed.data();
    m_bytes.clear();
    for (uint32_t n = 0; n < QvSlotFrames; ++n)
      for (uint32_t c = 0; c < m_channels; ++c)
        Add16(m_bytes, uint16_t(last[(c / 16) * QvSlotFrames * 16 + n * 16 + c % 16] >> 16));
    std::fwrite(m_bytes.data(), 1, m_bytes.size(), static_cast<std::FILE*>(m_playFile));
    m_playFrames += QvSlotFrames;
    if (m_playFrames % (256 * QvSlotFrames) == 0) FinishPlayFile();
  } else if (m_playFile && m_playFramesFinished != m_playFrames) {
    FinishPlayFile();  // the outputs stopped: the header says all there is
  }
  bus.unlock();
  m_input = (m_input + BlockUnits) & Mask24;
  m_output = (m_output + BlockUnits) & Mask24;
  m_latch = m_output;
  ++m_blocks;
  m_board->RaiseBlock();  // and the board's interrupt line with it
}

bool StreamEngine::FilesStand() {
  if (!transportStands) {
    m_standFrames = 0;
    return false;
  }
  const uint64_t tail = uint64_t{rate} * standTailMs / 1000;
  if (m_standFrames <= tail) m_standFrames += QvSlotFrames;  // no further once past it
  return m_standFrames > tail;
}

std::string StreamEngine::MixOutputFile(uint32_t pair) const {
  return m_mixBase + " " + std::to_string(2 * pair + 1) + "-" + std::to_string(2 * pair + 2) + ".wav";
}

// Closed while the outputs stand, so that nothing holds them open and a
// test may remove them; what they hold stays counted for the next start.
void StreamEngine::CloseMixOutputs() {
  for (MixFile& m : m_mixFiles) {
    if (!m.file) continue;
    auto* f = static_cast<std::FILE*>(m.file);
    std::fseek(f, 0, SEEK_SET);
    MixWavHeader(f, m.rate, m.frames);
    std::fclose(f);
    m.file = nullptr;
  }
}

// The file of output pair `p` open for the next samples: the one begun
// earlier in this run goes on at its end, so that every start of the
// outputs (a Play, each pass of a loop) follows the last; a file begun at
// another rate, or removed meanwhile, is begun anew.
bool StreamEngine::OpenMixOutput(uint32_t p) {
  MixFile& m = m_mixFiles[p];
  const std::string path = MixOutputFile(p);
  std::FILE* f = m.begun && m.rate == rate ? std::fopen(path.c_str(), "r+b") : nullptr;
  if (f && SeekToEnd(f) == int64_t(WavHeaderBytes + uint64_t{m.frames} * MixFrameBytes)) {
    m.file = f;
    return true;
  }
  if (f) std::fclose(f);
  f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  MixWavHeader(f, rate, 0);
  m.file = f;
  m.begun = true;
  m.rate = rate;
  m.frames = 0;
  return true;
}

// One line a second of output, appended so that the file can be read while
// it grows.
void StreamEngine::LogOutputReads(MixerDsps* mixer) {
  m_reads += mixer->TakeOutputReads();
  m_readsFrames += QvSlotFrames;
  if (m_readsFrames < rate) return;
  if (std::FILE* f = std::fopen((m_mixBase + " reads.txt").c_str(), "ab")) {
    std::fprintf(f, "%u %u\n", m_mixFiles[0].frames, m_reads);
    std::fclose(f);
  }
  m_readsFrames = 0;
  m_reads = 0;
}

void StreamEngine::MixOutputs(MixerDsps* mixer, bool outputsRun) {
  if (m_mixBase.empty()) return;
  if (!mixer || !outputsRun) {
    CloseMixOutputs();
    return;
  }
  const std::bitset<128>& used = mixer->OutputsUsed();
  for (uint32_t p = 0; p < m_mixFiles.size(); ++p) {
    MixFile& m = m_mixFiles[p];
    if (!m.file && (used[2 * p] || used[2 * p + 1]) && !OpenMixOutput(p)) continue;
    if (!m.file || uint64_t{m.frames + QvSlotFrames} * MixFrameBytes > fileLimit) continue;
    auto* f = static_cast<std::FILE*>(m.file);
    const int32_t* left = mixer->OutputLine(2 * p);
    const int32_t* right = mixer->OutputLine(2 * p + 1);
    m_bytes.clear();
    for (uint32_t n = 0; n < QvSlotFrames; ++n) {
      Add24(m_bytes, uint32_t(left[n]));
      Add24(m_bytes, uint32_t(right[n]));
    }
    std::fwrite(m_bytes.data(), 1, m_bytes.size(), f);
    m.frames += QvSlotFrames;
    if (m.frames % (256 * QvSlotFrames) == 0) {
      std::fseek(f, 0, SEEK_SET);
      MixWavHeader(f, m.rate, m.frames);
      SeekToEnd(f);  // where the samples go on, past any 32-bit position
      std::fflush(f);
    }
  }
  LogOutputReads(mixer);
}

bool StreamEngine::PlayTo(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  WriteWavHeader(f, m_channels, rate, 16, 0);
  std::fflush(f);  // an empty file a reader reads until the outputs run
  m_playFile = f;
  m_playFrames = 0;
  m_playFramesFinished = 0;
  return true;
}

// The header's sizes brought up to what was written.
void StreamEngine::FinishPlayFile() {
  m_playFramesFinished = m_playFrames;
  auto* f = static_cast<std::FILE*>(m_playFile);
  std::fseek(f, 0, SEEK_SET);
  WriteWavHeader(f, m_channels, rate, 16, m_playFrames * m_channels * 2);
  SeekToEnd(f);
  std::fflush(f);
}

void StreamEngine::WritePlayed(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  size_t frames = m_channels ? m_played[0].size() : 0;
  uint32_t data = uint32_t(frames * m_channels * 2);
  WriteWavHeader(f, m_channels, rate, 16, data);
  for (size_t n = 0; n < frames; ++n)
    for (uint32_t c = 0; c < m_channels; ++c) Put16(f, uint16_t(m_played[c][n] >> 16));
  std::fclose(f);
}

void StreamEngine::HearInputs(std::vector<std::vector<int16_t>> channels) {
  m_wavInputs = std::move(channels);
  input = Input::Wav;
}

bool StreamEngine::ReadInputs(const std::string& path) {
  std::vector<std::vector<int16_t>> channels;
  if (!ReadWavChannels(path, &channels, nullptr)) return false;
  HearInputs(std::move(channels));
  return true;
}

}  // namespace simpcidsp
