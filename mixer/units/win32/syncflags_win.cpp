// The sync settings the transport sends the units outside its own play:
// the sync mode of a scrub that follows the 9-pin machine, the sync mode of
// the settings sent again after it, and the play flags restored after solo
// play and auditions.
#include "common/program/mainsettings.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"
#include "mixer/units/win32/transport_host.h"

namespace {
constexpr uint32_t kSyncInNinePin = 40505;
constexpr uint32_t kVideoSyncedFlags = 0x20000, kChaseFlags = 0x10000;
}  // namespace

namespace {
uint32_t SyncFlags() { return VSyncedMClk ? kVideoSyncedFlags : (SyncInTrigOnly ? 0 : kChaseFlags); }
}  // namespace

void ProgramScrubSyncMode() { UnitsSetSyncMode(kSyncInNinePin, SyncFlags(), UnitGroups[kUgMClk].value); }

void ProgramSyncMode() {
  UnitsSetSyncMode(static_cast<uint32_t>(RadioValue(kGrpSyncIn)), SyncFlags(), UnitGroups[kUgMClk].value);
}

// The sync-out word carries the sync mode's own bit (bit 6 while the 9-pin
// link drives the machine); the tempo map adds none.
void UnitsSetPlayFlagsFor(uint32_t syncOut) { UnitsSetPlayFlags(syncOut); }

void ProgramRestorePlayFlags() { UnitsSetPlayFlagsFor(static_cast<uint32_t>(SyncOut)); }
