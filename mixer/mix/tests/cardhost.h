// A card's mixer DSPs behind the mixer, in one process: the main element
// module linked in and found as the one library of a folder, and a mixer
// host whose unit's card has mixer DSPs that take the blocks as the card's
// write, read and clear commands. For tests and benchmarks of the mixer
// running on the card.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elements/dspcmd.h"
#include "elements/elemexports.h"
#include "kernel/mixdspcmd.h"
#include "mixer/mix/elemmod.h"
#include "mixer/mix/tests/mixfake.h"
#include "sim/pcidsp/mixdsps.h"

namespace cardmix {

// The main element module, linked in, found as a library of one folder.
class LinkedLoader : public ElemLoader {
 public:
  std::vector<std::string> ListDlls(const std::string&) override { return {"QVMXEL1.DLL"}; }
  void* Load(const std::string&) override { return this; }
  void* Find(void*, const char* name) override {
    void* const entries[kElemExportCount] = {
        reinterpret_cast<void*>(&QVInitElemModule),        reinterpret_cast<void*>(&QVGetElemType),
        reinterpret_cast<void*>(&QVGetElemTypeProperties), reinterpret_cast<void*>(&QVGetElemTypeKnobProperties),
        reinterpret_cast<void*>(&QVCreateElement),         reinterpret_cast<void*>(&QVCreateElementWindows),
        reinterpret_cast<void*>(&QVLoadElement),           reinterpret_cast<void*>(&QVSetElement),
        reinterpret_cast<void*>(&QVGetElement),            reinterpret_cast<void*>(&QVDeleteElement)};
    for (int i = 0; i < kElemExportCount; ++i)
      if (std::strcmp(name, kElemExportNames[i]) == 0) return entries[i];
    return nullptr;
  }
  void Free(void*) override {}
};

// Carries out one of the mixer's DSP blocks on `dsps` as the card's write,
// read, meter read and clear commands carry it (ten words a write or read); 1 when
// every command was carried out, else 0.
inline int CardDspBlock(simpcidsp::MixerDsps& dsps, int dsp, uint32_t memory, uint32_t op, uint32_t address,
                        uint32_t count, uint32_t* words) {
  std::vector<uint32_t> reply;
  const uint32_t where = MixDspWhere(uint32_t(dsp), memory);
  if (op == kDspClear) return dsps.Execute(kMixDspCmdClear, {where, address, count}, &reply);
  const bool read = op == kDspRead || op == kDspReadAlt || op == kDspReadMeter;
  for (uint32_t done = 0; done < count; done += kMixDspCmdWords) {
    const uint32_t n = std::min(kMixDspCmdWords, count - done);
    std::vector<uint32_t> c = {where, address + done};
    if (read) c.push_back(n);
    else c.insert(c.end(), words + done, words + done + n);
    const uint32_t command = op == kDspReadMeter ? kMixDspCmdReadMeter : read ? kMixDspCmdRead : kMixDspCmdWrite;
    if (!dsps.Execute(command, c, &reply)) return 0;
    if (read) std::copy(reply.begin(), reply.end(), words + done);
  }
  return 1;
}

// One unit whose card has `count` mixer DSPs (positions 0 up).
class CardHost : public RecordingHost {
 public:
  simpcidsp::MixerDsps dsps;
  explicit CardHost(int count) {
    units = 1;
    mixerDsps = count;
    dsps.population = (1u << count) - 1;
  }
  int DspBlock(int, int dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
               uint32_t* words) override {
    return CardDspBlock(dsps, dsp, memory, op, address, count, words);
  }
};

}  // namespace cardmix
