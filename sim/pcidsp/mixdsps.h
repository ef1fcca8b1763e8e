// The mixer DSPs of a simulated Corbelle card as its DSP program serves
// them: which positions are fitted (the population mask its status word
// reports), each fitted DSP's memories of 24-bit words, and the commands
// that write, read and clear them and read meters (a read that clears). A fault switch fails commands
// the way the firmware answers an error. Every sample block the DSPs run
// the element programs their running order (memory 4, mixdspcmd.h) names
// over the card's signal lines.
#pragma once

#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/bus/simbus.h"

namespace simpcidsp {

class MixerDsps {
 public:
  // Words of each memory (element area types 0..5) of one DSP.
  static constexpr uint32_t MemoryWords[6] = {0x4000, 0x4000, 0x8000, 0x40000, 0x2000, 0x4000};

  // Bits 0..7: the fitted positions.
  uint32_t population = 0;
  // Fault switch: the next this-many commands fail (below 0: every one).
  int failCommands = 0;
  // Commands carried out and failed, for tests.
  uint32_t carried = 0, failed = 0;
  // Read commands carried out that read words of a record writing the
  // card's output lines (an output element's meters and state), for
  // tests; TakeOutputReads hands them over and starts the count again.
  uint32_t TakeOutputReads();

  // True for the commands this serves (pass-through command numbers).
  static bool Serves(uint32_t command);
  // Carries out one; false when the firmware answers with an error (an
  // unfitted position, a memory or range that is not there, a malformed
  // command, the fault switch).
  bool Execute(uint32_t command, const std::vector<uint32_t>& words, std::vector<uint32_t>* reply);

  // A word of a DSP's memory (0 where there is none).
  uint32_t Word(uint32_t position, uint32_t memory, uint32_t address) const;
  // The memory itself; null when that DSP is not fitted or the memory is empty.
  std::vector<uint32_t>* Memory(uint32_t position, uint32_t memory);

  // Runs one block of `frames` frames when a fitted DSP has records in its
  // running order: the playback lines take `play` and the input lines
  // `inputs`, and `outputs` gets output lines 0..channels-1, each in the
  // stream rings' layout (per 16 channels a run of frames x 16 words,
  // 24-bit samples in the words' upper bits). False, with nothing
  // written, while no DSP runs anything. Records the firmware cannot run
  // (an area or line that is not there) are passed over.
  bool RunBlock(const uint32_t* play, const uint32_t* inputs, uint32_t channels, uint32_t frames,
                uint32_t* outputs);
  // After a block: output line k's samples (24-bit), and which output
  // lines some record wrote.
  const int32_t* OutputLine(uint32_t k) const;
  const std::bitset<128>& OutputsUsed() const { return m_outputsUsed; }
  // After a block: host record channel k's samples (24-bit), and which of
  // them some record wrote (the others carry the card input of their
  // number).
  const int32_t* RecordLine(uint32_t k) const;
  const std::bitset<128>& RecordsUsed() const { return m_recordsUsed; }
  // Records run in the last block.
  uint32_t RecordsRun() const {
    std::lock_guard lock(m_lock);
    return m_recordsRun;
  }

 private:
  std::vector<uint32_t>* MemoryLocked(uint32_t position, uint32_t memory);
  bool ReadsOutputRecord(uint32_t position, uint32_t memory, uint64_t address, uint64_t count) const;

  mutable simbus::WatchedLock<std::mutex> m_lock{"mixer DSPs"};  // commands and blocks come from different threads
  std::vector<uint32_t> m_memory[8][6];
  std::vector<int32_t> m_lines;  // kMixLineCount lines x frames
  uint32_t m_frames = 0;
  std::bitset<128> m_outputsUsed, m_recordsUsed;
  uint32_t m_recordsRun = 0;
  uint32_t m_outputReads = 0;
  std::vector<int32_t> m_out;  // a record's output columns
  struct Record {
    uint32_t order, dsp, at;  // running order, DSP, place of the record in its memory 4
  };
  std::vector<Record> m_records;  // a block's records, in running order
};

}  // namespace simpcidsp
