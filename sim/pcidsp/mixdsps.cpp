#include "sim/pcidsp/mixdsps.h"

#include "mixer/units/mixdspcmd.h"

namespace simpcidsp {

bool MixerDsps::Serves(uint32_t command) {
  return command == kMixDspCmdWrite || command == kMixDspCmdRead || command == kMixDspCmdClear;
}

std::vector<uint32_t>* MixerDsps::Memory(uint32_t position, uint32_t memory) {
  if (position > 7 || memory > 5 || !(population >> position & 1) || !MemoryWords[memory]) return nullptr;
  std::vector<uint32_t>& m = m_memory[position][memory];
  if (m.empty()) m.assign(MemoryWords[memory], 0);
  return &m;
}

uint32_t MixerDsps::Word(uint32_t position, uint32_t memory, uint32_t address) const {
  if (position > 7 || memory > 5) return 0;
  const std::vector<uint32_t>& m = m_memory[position][memory];
  return address < m.size() ? m[address] : 0;
}

bool MixerDsps::Execute(uint32_t command, const std::vector<uint32_t>& words, std::vector<uint32_t>* reply) {
  reply->clear();
  bool ok = words.size() >= 2;
  if (ok && failCommands) {
    if (failCommands > 0) --failCommands;
    ok = false;
  }
  std::vector<uint32_t>* memory = ok ? Memory(MixDspWherePosition(words[0]), MixDspWhereMemory(words[0])) : nullptr;
  const uint64_t address = ok ? words[1] : 0;
  uint64_t count = 0;
  if (memory) {
    if (command == kMixDspCmdWrite)
      count = words.size() - 2;
    else if (words.size() == 3)
      count = words[2];
    else
      memory = nullptr;
  }
  if (memory && (address + count > memory->size() ||
                 (command == kMixDspCmdRead ? count > kMixDspCmdWords : count > kMixDspClearMax)))
    memory = nullptr;
  if (!memory) {
    ++failed;
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t& cell = (*memory)[address + i];
    if (command == kMixDspCmdWrite)
      cell = words[2 + i] & 0xFFFFFF;
    else if (command == kMixDspCmdRead)
      reply->push_back(cell);
    else
      cell = 0;
  }
  ++carried;
  return true;
}

}  // namespace simpcidsp
