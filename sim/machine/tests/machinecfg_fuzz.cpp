// The values of the simulated machine's QvSim.ini as anyone may write them,
// one a line, in the order of the keys below (an empty line leaves its key
// out): a machine that reads is within its bounds, one that does not says
// which file, section and key.
#include <cstdint>
#include <string>

#include "kernel/protocol.h"
#include "common/util/profile.h"
#include "sim/machine/machinecfg.h"

namespace {
void Require(bool ok) {
  if (!ok) __builtin_trap();
}

struct Key {
  const char* section;
  const char* key;
};
constexpr Key kKeys[] = {{"Machine", "RecorderUnits"}, {"Machine", "Boards"}, {"Board1", "MixerDsps"},
                         {"Board1", "Input"},          {"Board2", "MixerDsps"}, {"Board2", "Input"},
                         {"Board3", "MixerDsps"},      {"Board4", "Input"}};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemProfile ini;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (const Key& k : kKeys) {
    if (at > text.size()) break;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string value = text.substr(at, end - at);
    if (!value.empty()) ini.WriteString("QvSim.ini", k.section, k.key, value.c_str());
    at = end + 1;
  }
  simmachine::MachineConfig config;
  std::string error;
  if (!simmachine::ReadMachineConfig(ini, "QvSim.ini", true, &config, &error)) {
    Require(error.rfind("QvSim.ini: [", 0) == 0 && error.find(" does not read: ") != std::string::npos);
    return 0;
  }
  Require(error.empty());
  Require(config.recorderUnits >= 0 && config.recorderUnits <= simmachine::kMachineMaxUnits);
  Require(config.boards.size() <= size_t{simmachine::kMachineMaxBoards});
  for (const simmachine::MachineBoard& b : config.boards) {
    Require(b.boardId == BoardIdTvr || b.boardId == BoardIdTv2 || b.boardId == BoardIdCbl || b.boardId == BoardIdMio);
    Require(b.mixerDsps <= 0xFF);
  }
  return 0;
}
