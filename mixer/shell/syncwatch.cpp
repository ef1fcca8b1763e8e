/*
 * Watches the master clock of each open unit on every call of CheckUnitSyncStatus and warns once a
 * unit has failed its check kSyncFailReport calls in a row. CheckUnit picks the check from the
 * unit's clock setting: a card-only unit, AES input, another external input, or the internal clock
 * with video sync. Unit 0's checks may also adopt the external sample rate while the program is
 * idle. Failure counts live in the one static SyncWatch. After a warning, SyncWatchReported sets
 * every counter to kSyncFailRearm, so the next warning needs kSyncFailReport minus kSyncFailRearm
 * more failures.
 */
#include "mixer/shell/syncwatch.h"

int SyncWatchTick(SyncWatch* watch, int unit, int failed) {
  if (unit < 0 || unit >= kSyncWatchUnits) return 0;
  if (!failed) {
    watch->fails[unit] = 0;
    return 0;
  }
  // Reports whenever the count has reached the limit and no report is under way. Setting
  // `reporting` stops CheckUnitSyncStatus from running while the warning is up.
  if (++watch->fails[unit] < kSyncFailReport || watch->reporting) return 0;
  watch->reporting = 1;
  return 1;
}

void SyncWatchReported(SyncWatch* watch) {
  watch->reporting = 0;
  // All units are set back, not only the one that was reported.
  for (int32_t& f : watch->fails) f = kSyncFailRearm;
}

#include "mixer/arrange/services.h"
#include "mixer/model/host.h"
#include "mixer/model/settings.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/services.h"
#include "mixer/shell/timer.h"
#include "mixer/units/services.h"

namespace {
constexpr uint32_t kMsgNoExtClock = 235;
constexpr uint32_t kMsgNoVideoSync = 236;

// Master clock choices, relative to the first unit's group.
constexpr uint32_t kClockGroupStep = 14;
constexpr uint32_t kClockInternal = 40408;
constexpr uint32_t kClockAes = 40409;
constexpr uint32_t kClockTdifA = 40410;
constexpr uint32_t kClockTdifB = 40412;
constexpr uint32_t kClockTdifC = 40413;

constexpr uint32_t kStatusClockInvalid = 0x100;
constexpr uint32_t kStatusAesRate = 0xC0;
constexpr uint32_t kSyncVideoPresent = 0x100000;

enum Check { kClockOk, kClockLost, kVideoLost };

uint32_t UnitClock(int unit) {
  // GetMClkUnit gives 40408 + 14 x unit + k, so this maps every unit onto the first unit's ids.
  // For example, unit 2 with 40437 gives 40437 - 28 = 40409, which is AES.
  return GetMClkUnit(unit) - kClockGroupStep * static_cast<uint32_t>(unit);
}

// Nothing plays, records, mixes down, solo-plays, scrubs or auditions.
bool ProgramIdle() {
  const int state = TransportState();
  if (state == kTransportPlaying || state == kTransportRecording) return false;
  return !ProcMixdownRunning() && !ArrSoloPlaying() && !ArrScrubbing() && !EopAuditionPlaying();
}

// The first unit's external rate becomes the project's.
void AdoptRate(uint32_t rate) {
  // A rate of 0 means no input, and a rate equal to the current one needs nothing. The console
  // hears of it only when SetArrParam accepts it.
  if (rate == 0 || rate == Settings().SampleRate) return;
  if (SetArrParam(0, rate)) ConsoleNotifySampleRate(rate);
}

Check CheckCardOnly(int unit) {
  CardParams params = {};
  if (!UnitCardGetParam(unit, &params) || !params.clockValid) return kClockLost;
  if (UnitHasMixDsps(unit + 1) && !CardSetSyncFlags(unit)) return kClockLost;
  // Only unit 0 sets the project rate, and only when nothing is running and no modal timer dialog
  // is open.
  if (unit == 0 && ProgramIdle() && !TimerModalOpen()) AdoptRate(params.sampleRate);
  return kClockOk;
}

uint32_t AesRate(uint32_t status) {
  // Bits 6 and 7 of the status hold the AES rate; 0x40 has no rate and gives 0.
  switch (status & kStatusAesRate) {
    case 0x00: return 44100;
    case 0x80: return 48000;
    case 0xC0: return 32000;
    default: return 0;  // nothing comes in
  }
}

Check CheckAes(int unit) {
  const uint32_t status = UnitGetStatus(unit);
  if (status & kStatusClockInvalid) return kClockLost;
  // The clock is fine here. The rest only decides whether unit 0's rate should be adopted.
  if (unit != 0 || IgnoreExtSRate || !ProgramIdle()) return kClockOk;
  const uint32_t rate = AesRate(status);
  if (rate == 0 || rate == Settings().SampleRate) return kClockOk;
  if (!TimerModalOpen()) {
    AdoptRate(rate);
  } else {
    // A dialog may be reading the settings: store the rate quietly and
    // let the units follow it.
    Settings().SampleRate = rate;
    UnitsSetSampleRate(3, rate, static_cast<int32_t>(Settings().SyncSource), 0);
    UnitsSetSync();
  }
  return kClockOk;
}

int TdifInput(uint32_t clock) {
  // 40411 maps to no TDIF input, so no rate is read for it.
  if (clock == kClockTdifA) return 0;
  if (clock == kClockTdifB) return 1;
  if (clock == kClockTdifC) return 2;
  return -1;
}

Check CheckOtherExternal(int unit, uint32_t clock) {
  if (!CardClearSyncFlags(unit)) return kClockLost;
  if (UnitHasMixDsps(unit + 1) && !CardSetSyncFlags(unit)) return kClockLost;
  const int input = TdifInput(clock);
  if (unit == 0 && input >= 0 && !IgnoreExtSRate && ProgramIdle() && !TimerModalOpen())
    AdoptRate(CardInputSrate(unit, input));
  return kClockOk;
}

Check CheckInternal(int unit) {
  // Only unit 0 with a video-synced master clock needs the video signal.
  if (unit != 0 || !VSyncedMClk) return kClockOk;
  uint32_t status = 0, first = 0;
  int32_t position = 0;
  UnitGetSyncStatus(&status, &position, &first);
  return (status & kSyncVideoPresent) ? kClockOk : kVideoLost;
}

Check CheckUnit(int unit) {
  // The unit services number slots from 1, which is why unit + 1 is passed.
  if (!UnitHasHostUnit(unit + 1)) return CheckCardOnly(unit);
  const uint32_t clock = UnitClock(unit);
  if (clock == kClockAes) return CheckAes(unit);
  if (clock != kClockInternal) return CheckOtherExternal(unit, clock);
  return CheckInternal(unit);
}

}  // namespace

SyncWatch& UnitSyncWatch() {
  static SyncWatch watch;
  return watch;
}

void CheckUnitSyncStatus() {
  SyncWatch& watch = UnitSyncWatch();
  if (watch.reporting) return;
  int count = UnitCount();
  // Units beyond kSyncWatchUnits have no counter and are not watched.
  if (count > kSyncWatchUnits) count = kSyncWatchUnits;
  for (int unit = 0; unit < count; ++unit) {
    // A slot whose device did not open has no clock to watch: its failed
    // open was reported once at start-up.
    if (!UnitIsOpen(unit + 1)) continue;
    const Check result = CheckUnit(unit);
    if (!SyncWatchTick(&watch, unit, result != kClockOk)) continue;
    MessageBoxById(nullptr, result == kVideoLost ? kMsgNoVideoSync : kMsgNoExtClock, kMbWarnOk,
                   unit + 1);
    SyncWatchReported(&watch);
    // Units after the reported one are left for the next call.
    return;
  }
}
