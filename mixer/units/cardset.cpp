// The cards' parameters from the main menu and the mixer DSPs' control
// word after an I/O-mode change, through the card's DSP program
// (mixdspcmd.h). Unit arguments are unit indexes (0..3); a unit without a
// Corbelle card has nothing to send.
#include "kernel/mixdspcmd.h"
#include "mixer/units/cardset.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

bool UnitHasCorbelle(int unit) {
  return unit >= 0 && unit < kUnitSlots && UnitCardHandle(unit + 1) != kNoUnitHandle && !UnitCardIsDunvell(unit + 1);
}

// A refused command is the unit layer's fatal device error, as a unit
// operation's is.
void UnitCardReport(int unit, int code) { UnitDev().fatal(UnitCardHandle(unit + 1), code); }

void UnitCardSetParams(int unit, uint32_t parameter, uint32_t value) {
  if (!UnitHasCorbelle(unit)) return;
  const uint32_t request[2] = {parameter, value};
  if (!UnitCardCommand(unit + 1, kCardCmdSetParam, request, 2, nullptr, 0)) UnitCardReport(unit, kCardErrorSetParam);
}

void UnitCardSetMadiPattern(int unit, int legacy) { UnitCardSetParams(unit, kCardParamMadiLegacy, legacy ? 1 : 0); }

void CardSetMixState(int unit, uint32_t ioMode) {
  if (!UnitHasCorbelle(unit)) return;
  for (uint32_t dsp = 0; dsp < UnitMixDspCount(unit + 1); ++dsp) {
    const uint32_t request[2] = {MixDspWhere(UnitMixDspSlot(unit + 1, dsp), 0), ioMode};
    if (!UnitCardCommand(unit + 1, kCardCmdMixState, request, 2, nullptr, 0)) {
      UnitCardReport(unit, kCardErrorMixState);
      return;
    }
  }
}
