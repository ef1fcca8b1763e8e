/*
 * Simulates the mixer DSPs' memories, carries out host commands on them and, each sample block,
 * runs the records of every fitted DSP's running order over one shared array of signal lines.
 * Execute takes the position and memory from words[0] and the address from words[1], finds the
 * memory through MemoryLocked, then writes, reads, clears or reads and clears a span. RunBlock
 * gathers and sorts the records, fills the playback and input lines from the host rings, runs each
 * record into scratch columns, copies or adds them to its lines, and writes the output lines back
 * to the ring. m_lock guards the memories, lines and counters; OutputLine and RecordLine return
 * the lines the last block left.
 */
#include "sim/pcidsp/mixdsps.h"

#include <algorithm>
#include <cstring>

#include "kernel/mixdspcmd.h"
#include "sim/dsp/simdsprun.h"

namespace simpcidsp {

bool MixerDsps::Serves(uint32_t command) {
  return command == kMixDspCmdWrite || command == kMixDspCmdRead || command == kMixDspCmdClear ||
         command == kMixDspCmdReadMeter;
}

std::vector<uint32_t>* MixerDsps::Memory(uint32_t position, uint32_t memory) {
  std::lock_guard lock(m_lock);
  return MemoryLocked(position, memory);
}

// Callers must hold m_lock. A memory is created on first use, zero-filled to its MemoryWords size.
// The result is null for a position past 7, a memory past 5, a position without its population
// bit, or a zero-sized memory.
std::vector<uint32_t>* MixerDsps::MemoryLocked(uint32_t position, uint32_t memory) {
  if (position > 7 || memory > 5 || !(population >> position & 1) || !MemoryWords[memory]) return nullptr;
  std::vector<uint32_t>& m = m_memory[position][memory];
  if (m.empty()) m.assign(MemoryWords[memory], 0);
  return &m;
}

// Unlike Memory, this never creates a memory or checks population: a memory never touched reads as
// 0 at every address.
uint32_t MixerDsps::Word(uint32_t position, uint32_t memory, uint32_t address) const {
  std::lock_guard lock(m_lock);
  if (position > 7 || memory > 5) return 0;
  const std::vector<uint32_t>& m = m_memory[position][memory];
  return address < m.size() ? m[address] : 0;
}

bool MixerDsps::Execute(uint32_t command, const std::vector<uint32_t>& words, std::vector<uint32_t>* reply) {
  reply->clear();
  std::lock_guard lock(m_lock);
  bool ok = words.size() >= 2;
  // The fault switch applies only to commands with at least two words. A positive count is used up
  // one failure at a time; a negative one fails every command.
  if (ok && failCommands) {
    if (failCommands > 0) --failCommands;
    ok = false;
  }
  const bool reads = command == kMixDspCmdRead || command == kMixDspCmdReadMeter;
  std::vector<uint32_t>* memory = ok ? MemoryLocked(MixDspWherePosition(words[0]), MixDspWhereMemory(words[0])) : nullptr;
  // Address and count are 64-bit so their sum cannot wrap: address 0xFFFFFFFF with count 2 would
  // wrap to 1 in 32 bits and pass the bound.
  const uint64_t address = ok ? words[1] : 0;
  uint64_t count = 0;
  if (memory) {
    // A write's count is its payload length. Read, meter and clear commands need exactly three
    // words, with the count in words[2]; any other length fails.
    if (command == kMixDspCmdWrite)
      count = words.size() - 2;
    else if (words.size() == 3)
      count = words[2];
    else
      memory = nullptr;
  }
  // Example: memory 4 holds 0x2000 words, so address 0x1FF0 with count 0x20 ends at 0x2010 and
  // fails. Reads are also capped at kMixDspCmdWords, writes and clears at kMixDspClearMax. A count
  // of 0 within bounds succeeds and does nothing.
  if (memory && (address + count > memory->size() ||
                 (reads ? count > kMixDspCmdWords : count > kMixDspClearMax)))
    memory = nullptr;
  if (!memory) {
    ++failed;
    return false;
  }
  // The check runs before the loop, so a meter read that zeroes the words still counts.
  if (reads &&
      ReadsOutputRecord(MixDspWherePosition(words[0]), MixDspWhereMemory(words[0]), address, count))
    ++m_outputReads;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t& cell = (*memory)[address + i];
    if (command == kMixDspCmdWrite)
      cell = words[2 + i] & 0xFFFFFF;
    else if (command == kMixDspCmdRead)
      reply->push_back(cell);
    else if (command == kMixDspCmdReadMeter) {
      // The program raises a meter word to each larger level; the read
      // hands the level over and the next peak starts from silence.
      reply->push_back(cell);
      cell = 0;
    } else
      cell = 0;
  }
  // Counts every command that got this far, including those with a count of 0.
  ++carried;
  return true;
}

uint32_t MixerDsps::TakeOutputReads() {
  std::lock_guard lock(m_lock);
  const uint32_t n = m_outputReads;
  m_outputReads = 0;
  return n;
}

// Whether the words lie in an area of a record of that DSP's running order
// that writes one of the card's output lines.
bool MixerDsps::ReadsOutputRecord(uint32_t position, uint32_t memory, uint64_t address, uint64_t count) const {
  const std::vector<uint32_t>& run = m_memory[position][kMixRunMemory];
  if (run.empty()) return false;
  // The record count in word 0 is capped at kMixRunMaxRecords. Each record takes
  // kMixRunRecordWords words, starting at kMixRunFirst.
  const uint32_t records = std::min(run[0] & 0xFFFFFF, kMixRunMaxRecords);
  for (uint32_t r = 0; r < records; ++r) {
    const uint32_t at = kMixRunFirst + r * kMixRunRecordWords;
    bool drivesOutput = false;
    // A record drives the outputs if any of its first eight output lines falls in the 128 output
    // lines.
    for (uint32_t c = 0; c < std::min(run[at + kMixRunOuts] & 0xFFFFFF, 8u); ++c) {
      const uint32_t n = run[at + kMixRunOutLines + c] & 0xFFFFFF;
      drivesOutput = drivesOutput || (n >= kMixLineOutput && n < kMixLineOutput + 128);
    }
    if (!drivesOutput) continue;
    for (uint32_t i = 0; i < 6; ++i) {
      const uint64_t base = run[at + kMixRunAreaBase + i] & 0xFFFFFF;
      // A memory 5 area spans twice its size, as RunBlock lays out its two banks. A read counts
      // only if the whole span lies inside one area of the same memory.
      const uint64_t words = uint64_t{run[at + kMixRunAreaSize + i] & 0xFFFFFF} * (memory == 5 ? 2 : 1);
      if ((run[at + kMixRunAreaType + i] & 0xFFFFFF) == memory && address >= base && address + count <= base + words)
        return true;
    }
  }
  return false;
}

namespace {

// The word of a record (24 bits).
uint32_t Field(const std::vector<uint32_t>& run, uint32_t at, uint32_t field) { return run[at + field] & 0xFFFFFF; }

// The host's rings hold the channels in groups of 16: a group's frames one
// after another, 16 words each. A channel's samples lie kRingStride words
// apart from the first at RingStart.
constexpr size_t kRingStride = 16;
// Example: channel 20 with 32 frames: group 1 starts at 1*32*16 = 512, plus 4 gives 516; later
// frames follow at 532, 548, and so on.
size_t RingStart(uint32_t channel, uint32_t frames) {
  return size_t{channel / kRingStride} * frames * kRingStride + channel % kRingStride;
}

int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, kSimSampleMin, kSimSampleMax)); }

}  // namespace

bool MixerDsps::RunBlock(const uint32_t* play, const uint32_t* inputs, uint32_t channels, uint32_t frames,
                         uint32_t* outputs) {
  std::lock_guard lock(m_lock);
  // The records of every fitted DSP, in running order.
  std::vector<Record>& records = m_records;
  // The list is rebuilt each block from the current memory 4, so commands between blocks take
  // effect at the next block.
  records.clear();
  for (uint32_t d = 0; d < 8; ++d) {
    if (!(population >> d & 1)) continue;
    const std::vector<uint32_t>& run = m_memory[d][kMixRunMemory];
    if (run.empty()) continue;
    const uint32_t count = std::min(run[0] & 0xFFFFFF, kMixRunMaxRecords);
    for (uint32_t r = 0; r < count; ++r) {
      const uint32_t at = kMixRunFirst + r * kMixRunRecordWords;
      records.push_back({Field(run, at, kMixRunOrder), d, at});
    }
  }
  // With no records, returns before the lines or `outputs` are touched.
  if (records.empty()) {
    m_recordsRun = 0;
    return false;
  }
  // Records of one order keep the order they were gathered in: by DSP, then by place.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.order != b.order ? a.order < b.order : a.dsp != b.dsp ? a.dsp < b.dsp : a.at < b.at;
  });

  // Lines are reallocated and zeroed only when the frame count changes. Lines this block does not
  // refill below keep the previous block's values.
  if (m_frames != frames) {
    m_frames = frames;
    m_lines.assign(size_t{kMixLineCount} * frames, 0);
  }
  auto line = [&](uint32_t n) { return &m_lines[size_t{n} * frames]; };
  const uint32_t host = std::min<uint32_t>(channels, 128);
  for (uint32_t c = 0; c < host; ++c) {
    int32_t* const toPlay = line(kMixLinePlay + c);
    int32_t* const toInput = line(kMixLineInput + c);
    const uint32_t* fromPlay = play + RingStart(c, frames);
    const uint32_t* fromInput = inputs + RingStart(c, frames);
    for (uint32_t f = 0; f < frames; ++f) {
      // The cast to signed makes the shift arithmetic, turning the upper 24 bits back into a
      // signed sample: 0xFFFFFF00 becomes -1.
      toPlay[f] = int32_t(fromPlay[f * kRingStride]) >> 8;
      toInput[f] = int32_t(fromInput[f * kRingStride]) >> 8;
    }
  }
  for (uint32_t c = host; c < 128; ++c) {
    std::fill_n(line(kMixLinePlay + c), frames, 0);
    std::fill_n(line(kMixLineInput + c), frames, 0);
  }
  std::fill(m_lines.begin() + size_t{kMixLineOutput} * frames, m_lines.begin() + size_t{kMixLineColumn} * frames, 0);
  // Record lines start as copies of the input lines, so a record channel that no record writes
  // carries the card input of its number.
  std::copy_n(line(kMixLineInput), size_t{128} * frames, line(kMixLineRecord));
  m_outputsUsed.reset();
  m_recordsUsed.reset();

  uint32_t ran = 0;
  for (const Record& r : records) {
    const std::vector<uint32_t>& run = m_memory[r.dsp][kMixRunMemory];
    const uint32_t ins = Field(run, r.at, kMixRunIns), outs = Field(run, r.at, kMixRunOuts);
    // Records with more than eight inputs or outputs are skipped and are not counted in `ran`.
    if (ins > 8 || outs > 8) continue;
    const uint32_t flags = Field(run, r.at, kMixRunFlags);
    const bool pass = flags & kMixRunPass;
    bool runs = true;
    SimDspView view;
    // Pass records skip area checks entirely. Zero-sized areas are ignored, and an area may not
    // use the running order's own memory. A type 5 area gets a second bank right after the first:
    // base 0x100 with size 0x200 puts the banks at 0x100 and 0x300 and needs 0x500 words.
    for (uint32_t i = 0; i < 6 && runs && !pass; ++i) {
      const uint32_t type = Field(run, r.at, kMixRunAreaType + i);
      const uint32_t base = Field(run, r.at, kMixRunAreaBase + i);
      const uint32_t size = Field(run, r.at, kMixRunAreaSize + i);
      if (size == 0) continue;
      if (type > 5 || type == kMixRunMemory) {
        runs = false;
        break;
      }
      const uint64_t words = uint64_t{size} * (type == 5 ? 2 : 1);
      std::vector<uint32_t>* memory = MemoryLocked(r.dsp, type);
      if (!memory || base + words > memory->size()) {
        runs = false;
        break;
      }
      SimDspAreaView& a = view.Areas[i];
      a.Type = type;
      a.Base = base;
      a.Size = size;
      a.Banks[0] = memory->data() + base;
      a.Banks[1] = type == 5 ? memory->data() + base + size : nullptr;
    }
    for (uint32_t c = 0; c < ins && runs; ++c) {
      const uint32_t n = Field(run, r.at, kMixRunInLines + c);
      runs = n < kMixLineCount || n == kMixLineNone;
    }
    for (uint32_t c = 0; c < outs && runs; ++c) {
      const uint32_t n = Field(run, r.at, kMixRunOutLines + c);
      runs = n < kMixLineCount || n == kMixLineNone;
    }
    if (!runs) continue;
    // The record reads its input lines where they lie (no line changes
    // while it runs) and writes a column per output channel, each written
    // whole by the run or the pass, which then goes to its line.
    const int32_t* in[8] = {};
    int32_t* out[8] = {};
    m_out.resize(size_t{std::max(outs, 1u)} * frames);
    for (uint32_t c = 0; c < ins; ++c) {
      const uint32_t n = Field(run, r.at, kMixRunInLines + c);
      in[c] = n == kMixLineNone ? nullptr : line(n);
    }
    for (uint32_t c = 0; c < outs; ++c) out[c] = m_out.data() + size_t{c} * frames;
    // Pass records copy input c to output c. An output with no input of its number, or one whose
    // input is kMixLineNone, gets silence.
    if (pass) {
      for (uint32_t c = 0; c < outs; ++c) {
        if (c < ins && in[c])
          std::copy_n(in[c], frames, out[c]);
        else
          std::fill_n(out[c], frames, 0);
      }
    } else {
      SimDspRunColumns(view, in, ins, out, outs, frames);
    }
    // Adding records sum into the line with saturation, so mixing into a line already near
    // kSimSampleMax clamps there; other records overwrite the line.
    const bool adds = flags & kMixRunAdds;
    for (uint32_t c = 0; c < outs; ++c) {
      const uint32_t n = Field(run, r.at, kMixRunOutLines + c);
      if (n == kMixLineNone) continue;
      if (n >= kMixLineOutput && n < kMixLineOutput + 128) m_outputsUsed.set(n - kMixLineOutput);
      if (n >= kMixLineRecord) m_recordsUsed.set(n - kMixLineRecord);
      int32_t* dst = line(n);
      const int32_t* src = out[c];
      if (adds)
        for (uint32_t f = 0; f < frames; ++f) dst[f] = Saturate(int64_t{dst[f]} + src[f]);
      else
        std::copy_n(src, frames, dst);
    }
    ++ran;
  }
  m_recordsRun = ran;
  // Channels from 128 on have no output line and get silence. Samples are shifted back into the
  // words' upper 24 bits.
  for (uint32_t c = 0; c < channels; ++c) {
    const int32_t* src = c < 128 ? line(kMixLineOutput + c) : nullptr;
    uint32_t* to = outputs + RingStart(c, frames);
    for (uint32_t f = 0; f < frames; ++f) to[f * kRingStride] = src ? uint32_t(src[f]) << 8 : 0;
  }
  return true;
}

// Null until a block has sized the lines, or for k past 127.
const int32_t* MixerDsps::OutputLine(uint32_t k) const {
  return k < 128 && m_frames ? &m_lines[size_t{kMixLineOutput + k} * m_frames] : nullptr;
}

const int32_t* MixerDsps::RecordLine(uint32_t k) const {
  return k < 128 && m_frames ? &m_lines[size_t{kMixLineRecord + k} * m_frames] : nullptr;
}

}  // namespace simpcidsp
