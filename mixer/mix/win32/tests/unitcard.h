// For the tests of the mixer on the simulated machine's card through the
// device library and the unit table, as in the program.
#pragma once

#include <gtest/gtest.h>

#include "elements/dspcmd.h"
#include "elements/elemif.h"
#include "mixer/mix/tests/mixfake.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/unittable.h"

namespace unitcard {

// A fatal DSP error is left to the test to see.
inline int NoFatal(UnitHandle, int) { return 0; }
inline int32_t ELEMAPI Notify(void*, uint32_t code, uintptr_t) { return code <= kNotifySoloGroup ? 1 : 0; }

// The mixer's units are the unit table's, as in the program.
class CardHost : public RecordingHost {
 public:
  int UnitCount() override { return Units().used; }
  int UnitHasMixerDsps(int unit) override { return UnitHasMixDsps(unit + 1); }
  int UnitMixerDspCount(int unit) override { return static_cast<int>(UnitMixDspCount(unit + 1)); }
  int DspBlock(int unit, int dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
               uint32_t* words) override {
    return UnitMixDspBlock(unit + 1, dsp, memory, MixDspAccessOfOp(op), address, count, words);
  }
};

}  // namespace unitcard
