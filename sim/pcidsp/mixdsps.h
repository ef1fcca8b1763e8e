// The mixer DSPs of a simulated Corbelle card as its DSP program serves
// them: which positions are fitted (the population mask its status word
// reports), each fitted DSP's memories of 24-bit words, and the three
// commands that write, read and clear them. A fault switch fails commands
// the way the firmware answers an error.
#pragma once

#include <cstdint>
#include <vector>

namespace simpcidsp {

class MixerDsps {
 public:
  // Words of each memory (element area types 0..5) of one DSP.
  static constexpr uint32_t MemoryWords[6] = {0x4000, 0x4000, 0x8000, 0x40000, 0, 0x4000};

  // Bits 0..7: the fitted positions.
  uint32_t population = 0;
  // Fault switch: the next this-many commands fail (below 0: every one).
  int failCommands = 0;
  // Commands carried out and failed, for tests.
  uint32_t carried = 0, failed = 0;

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

 private:
  std::vector<uint32_t> m_memory[8][6];
};

}  // namespace simpcidsp
