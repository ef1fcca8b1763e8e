#include "mixer/arrange/seamtable.h"

#include "mixer/arrange/automfront.h"

namespace {

bool AutomFrontSet() { return ArrAutomFrontSlot() != nullptr; }

const SeamCheck kArrangeSeams[] = {
    {"RecSetPassSeams", RecPassSeamsWhole},       {"ArrSetWaveformSeams", WaveformSeamsWhole},
    {"ArrSetDrawSeams", ArrDrawSeamsWhole},       {"MixdownSetSeams", MixdownSeamsWhole},
    {"ProcSetRunSeams", ProcRunSeamsWhole},       {"ConsSetRenderer", ConsRendererSet},
    {"GateSetScanner", GateScannerSet},           {"ThinSetCopier", ThinCopierSet},
    {"ArrSetAutomEditor", ArrAutomEditorSet},     {"ArrSetAutomFront", AutomFrontSet},
};

}  // namespace

std::vector<std::string> ArrUnsetSeams(const SeamCheck* extra, int extraCount) {
  std::vector<std::string> unset;
  for (const SeamCheck& c : kArrangeSeams)
    if (!c.whole()) unset.emplace_back(c.name);
  for (int i = 0; extra != nullptr && i < extraCount; ++i)
    if (!extra[i].whole()) unset.emplace_back(extra[i].name);
  return unset;
}
