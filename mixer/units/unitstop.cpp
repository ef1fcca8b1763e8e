// Stopping the units and asking whether they are idle: apart from the other
// movements, as the program's start-up and shutdown use them on their own.
#include "kernel/protocol.h"
#include "mixer/units/natlink.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"

namespace {

// Each card's expansion link back to its default setting (no time-code
// lock). A card without an expansion link refuses it, which is not an
// error here.
void ResetCardsExpansion() {
  const uint8_t setting = 0;
  for (int unit = 1; unit <= kUnitSlots; ++unit) {
    const UnitHandle card = UnitCardHandle(unit);
    if (card == kNoUnitHandle) continue;
    uint32_t got = 0;
    UnitDev().ioctl(card, IOCTL_QV_EXP_SETTING, &setting, 1, nullptr, 0, &got);
  }
}

}  // namespace

void UnitsStop() {
  EveryUnit([](const UnitOps& ops, UnitHandle h) { return ops.UnitOpStop(h); });
  if (NatLinkApi()) NatLinkStopAll();
  ResetCardsExpansion();
}

int UnitsAllIdle() {
  return EveryUnit([](const UnitOps& ops, UnitHandle h) {
    uint32_t status = 0;
    return ops.UnitOpGetStatus(h, &status) && (status & 63) == 0;
  });
}

