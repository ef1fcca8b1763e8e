// The cards' clock as the external clock watch and start-up ask for it:
// a Corbelle card answers through its DSP program (mixdspcmd.h), a Dunvell
// card through its driver's parameter query. Unit arguments are unit
// indexes (0..3).
#include "kernel/mixdspcmd.h"
#include "kernel/protocol.h"
#include "mixer/units/cardclock.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

namespace {

bool HasCard(int unit) { return unit >= 0 && unit < kUnitSlots && UnitCardHandle(unit + 1) != kNoUnitHandle; }

bool ReadClock(int unit, uint32_t report[kCardClockWords]) {
  return HasCard(unit) && UnitCardCommand(unit + 1, kCardCmdClock, nullptr, 0, report, kCardClockWords);
}

// Sets or clears the sync flag of every mixer DSP of the unit's card; a
// card without mixer DSPs (or without our DSP program) has none to change.
int SyncFlags(int unit, uint32_t on) {
  if (!HasCard(unit) || UnitCardIsDunvell(unit + 1)) return 1;
  for (uint32_t dsp = 0; dsp < UnitMixDspCount(unit + 1); ++dsp) {
    const uint32_t request[2] = {MixDspWhere(UnitMixDspSlot(unit + 1, dsp), 0), on};
    if (!UnitCardCommand(unit + 1, kCardCmdSyncFlags, request, 2, nullptr, 0)) return 0;
  }
  return 1;
}

}  // namespace

CardParams DunvellCardParams(uint32_t control, uint32_t clockWord) {
  static constexpr uint32_t kRates[6] = {44100, 48000, 88200, 96000, 176400, 192000};
  CardParams p{};
  p.clockValid = (control & 0x80000000u) ? 1 : 0;
  const uint32_t nibble = control & 0xF;
  if ((control & 0xC0000000u) == 0xC0000000u && nibble <= 5 && (clockWord & 0xC)) p.sampleRate = kRates[nibble];
  return p;
}

int UnitCardGetParam(int unit, CardParams* params) {
  *params = CardParams{};
  if (!HasCard(unit)) return 0;
  if (UnitCardIsDunvell(unit + 1)) {
    uint32_t words[2] = {}, got = 0;
    if (!UnitCardAttach(unit + 1) ||
        !UnitDev().ioctl(UnitCardHandle(unit + 1), IOCTL_QV_GET_PARAM, nullptr, 0, words, sizeof words, &got) ||
        got != sizeof words)
      return 0;
    *params = DunvellCardParams(words[0], words[1]);
    return 1;
  }
  uint32_t report[kCardClockWords] = {};
  if (!ReadClock(unit, report)) return 0;
  params->clockValid = report[kCardClockValid] ? 1 : 0;
  params->sampleRate = report[kCardClockRate];
  return 1;
}

int CardSetSyncFlags(int unit) { return SyncFlags(unit, 1); }
int CardClearSyncFlags(int unit) { return SyncFlags(unit, 0); }

uint32_t CardInputSrate(int unit, int input) {
  uint32_t report[kCardClockWords] = {};
  if (input < 0 || input > 2 || !ReadClock(unit, report)) return 0;
  return report[kCardClockTdif + input];
}

int CardLockState(int unit) {
  uint32_t report[kCardClockWords] = {};
  if (!ReadClock(unit, report)) return 0;
  return report[kCardClockLock] <= 3 ? static_cast<int>(report[kCardClockLock]) : 0;
}
