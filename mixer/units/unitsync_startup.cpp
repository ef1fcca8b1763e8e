// The units' clocks, play flags, option flags and sync status as start-up,
// the timer and the transport use them.
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"
#include "mixer/units/unitsync.h"

namespace {

const UnitOps* HostUnit(int unit, UnitHandle* h) {
  const UnitOps* ops = UnitInterface(unit + 1, h);
  return ops != nullptr && *h != kNoUnitHandle ? ops : nullptr;
}

uint32_t Low24(int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFFF; }
uint32_t High(int32_t v) { return static_cast<uint32_t>(v) >> 24; }

}  // namespace

// The units start on the sync mode and clocks in force (their internal
// clocks until the menu's choices are restored).
void UnitsStartClocks() {
  for (int unit = 0; unit < kUnitSlots; ++unit)
    if (!UnitSendClocks(unit)) return;
}

void UnitsSetPlayFlags(uint32_t flags) {
  EveryUnit([flags](const UnitOps& ops, UnitHandle h) { return ops.UnitOpSetPlayFlags(h, flags); });
}

void UnitSetOptionFlags(int unit, uint32_t flags) {
  UnitHandle h = kNoUnitHandle;
  if (const UnitOps* ops = HostUnit(unit, &h)) ops->UnitOpSetOptionFlags(h, flags, 0);
}

// The first host unit's sync status reply: the status word, the incoming
// position and the first status word; all 0 without a host unit.
void UnitGetSyncStatus(uint32_t* status, int32_t* position, uint32_t* first) {
  uint32_t reply[3] = {};
  UnitHandle h = kNoUnitHandle;
  const int unit = FirstHostUnit();
  const UnitOps* ops = unit != 0 ? HostUnit(unit - 1, &h) : nullptr;
  if (ops == nullptr || !ops->UnitOpGetSyncStatus(h, reply)) reply[0] = reply[1] = reply[2] = 0;
  *status = reply[0];
  *position = static_cast<int32_t>(reply[1]);
  *first = reply[2];
}

// The units chase the incoming time code from the position: the time-code
// slave arm with the position split as every position the units are sent.
void UnitsArmChase(int32_t position) {
  const uint32_t params[3] = {Low24(position), High(position), 0};
  EveryUnit([&params](const UnitOps& ops, UnitHandle h) { return ops.UnitOpTimeCodeSlaveArm(h, params); });
}
