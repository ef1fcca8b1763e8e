// The cards' AES input converters as start-up restores them, and the
// reset of the mixer DSPs at shutdown (a file of their own: the start-up
// fakes stand in for both).
#include "kernel/mixdspcmd.h"
#include "mixer/units/cardset.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

void UnitCardSetAesSrc(int unit, uint32_t bits) { UnitCardSetParams(unit, kCardParamAesSrc, bits & 0xF); }

// An empty running order: every mixer DSP stops running its elements.
void ResetCardsMixDsp() {
  for (int unit = 0; unit < kUnitSlots; ++unit) {
    if (!UnitHasCorbelle(unit)) continue;
    for (uint32_t dsp = 0; dsp < UnitMixDspCount(unit + 1); ++dsp) {
      if (!UnitMixDspBlock(unit + 1, static_cast<int>(dsp), kMixRunMemory, MixDspAccess::Clear, 0, 1, nullptr)) {
        UnitCardReport(unit, kCardErrorReset);
        break;
      }
    }
  }
}
