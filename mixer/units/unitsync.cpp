/*
 * Packs the sync settings and per-unit clock choices into the words the host-interface units take,
 * and keeps the clocks last chosen in a function-local static so that a unit's clock change is
 * resent with the mode bits in force.
 */
#include "mixer/units/unitsync.h"

#include "mixer/units/unitmotion.h"

namespace {

constexpr uint32_t kSyncInFirst = 40501, kSyncInLast = 40505;
constexpr uint32_t kMasterClockFirst = 40408, kMasterClockChoices = 14;
constexpr uint32_t kClockOutFirst = 40360, kClockOutChoices = 6;

uint32_t Byte(int32_t v) { return static_cast<uint32_t>(v) & 0xFF; }

// Each unit owns count consecutive ids from first + count x unit; e.g. unit 1's master-clock id
// 40425 has base 40408 + 14 = 40422, so choice 3. A bad unit or foreign id gives 0, the same as
// choice 0.
uint32_t Choice(int unit, uint32_t id, uint32_t first, uint32_t count) {
  if (unit < 0 || unit >= kUnitSlots) return 0;
  const uint32_t base = first + count * static_cast<uint32_t>(unit);
  return id >= base && id < base + count ? id - base : 0;
}

}  // namespace

UnitSyncConfig UnitSyncConfigFor(const UnitSyncSettings& s) {
  UnitSyncConfig c{};
  c.word[0] = s.rate;
  c.word[1] = s.tempo;
  // Byte keeps only the low 8 bits, so -1 goes in as 0xFF and cannot spill into the neighbouring
  // field.
  c.word[2] = Byte(static_cast<int32_t>(s.frameCode)) | Byte(s.bitcPos) << 8 | Byte(s.mtcQf48) << 16;
  c.word[3] = s.tcOffset & 0xFFFFFF;
  c.word[4] = s.tcOffset >> 24 | Byte(s.vitcDec[0]) << 8 | Byte(s.vitcDec[1]) << 16;
  c.word[5] = static_cast<uint32_t>(s.dropOut);
  c.word[6] = Byte(s.vitcDec[2]) | Byte(s.vitcDec[3]) << 8 | Byte(s.vitcDec[4]) << 16;
  return c;
}

uint32_t UnitMasterClockChoice(int unit, uint32_t id) {
  return Choice(unit, id, kMasterClockFirst, kMasterClockChoices);
}
uint32_t UnitClockOutChoice(int unit, uint32_t id) { return Choice(unit, id, kClockOutFirst, kClockOutChoices); }

uint32_t UnitSyncModeBits(uint32_t syncIn, uint32_t flags) {
  const uint32_t input = syncIn >= kSyncInFirst && syncIn <= kSyncInLast ? syncIn - kSyncInFirst : 0;
  return input | (flags & 0x30000);
}
uint32_t UnitClockWord(uint32_t masterClock, uint32_t clockOut) { return (masterClock & 0xFF) | (clockOut & 0xFF) << 8; }

UnitClockState& UnitClocks() {
  static UnitClockState state{};
  return state;
}

int UnitSendClocks(int unit) {
  UnitHandle h = kNoUnitHandle;
  const UnitOps* ops = UnitInterface(unit + 1, &h);
  // The range check guards the masterClock and clockOut indexing below; without a host interface
  // nothing is sent.
  if (unit < 0 || unit >= kUnitSlots || ops == nullptr || h == kNoUnitHandle) return 1;
  const UnitClockState& c = UnitClocks();
  return ops->UnitOpSetSyncMode(h, c.modeBits, UnitClockWord(c.masterClock[unit], c.clockOut[unit]));
}
