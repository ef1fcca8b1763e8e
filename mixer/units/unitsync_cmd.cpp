// The main menu's clock and sync commands on the units.
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"
#include "mixer/units/unitsync.h"

void UnitSetMasterClock(int unit, uint32_t id) {
  if (unit < 0 || unit >= kUnitSlots) return;
  // An id outside the unit's group stores choice 0 instead of keeping the old choice; the send
  // uses the mode bits already held.
  UnitClocks().masterClock[unit] = UnitMasterClockChoice(unit, id);
  UnitSendClocks(unit);
}

void UnitSetClockOut(int unit, uint32_t id) {
  if (unit < 0 || unit >= kUnitSlots) return;
  UnitClocks().clockOut[unit] = UnitClockOutChoice(unit, id);
  UnitSendClocks(unit);
}

// mclk needs one id per slot, each converted against its own unit's group.
void UnitsSetSyncMode(uint32_t syncIn, uint32_t flags, const int32_t mclk[4]) {
  UnitClockState& c = UnitClocks();
  c.modeBits = UnitSyncModeBits(syncIn, flags);
  for (int unit = 0; unit < kUnitSlots; ++unit)
    c.masterClock[unit] = UnitMasterClockChoice(unit, static_cast<uint32_t>(mclk[unit]));
  for (int unit = 0; unit < kUnitSlots; ++unit)
    if (!UnitSendClocks(unit)) return;
}

void UnitSetVideoSync(int unit, int on) {
  UnitHandle h = kNoUnitHandle;
  const UnitOps* ops = UnitInterface(unit + 1, &h);
  // Nothing is sent for a slot without a host interface; on is passed as 0 or 1.
  if (ops != nullptr && h != kNoUnitHandle) ops->UnitOpSetVideoSync(h, on ? 1 : 0);
}
