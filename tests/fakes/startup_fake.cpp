/*
 * Implements the start-up services against the one shared StartupFake. Each action call appends a
 * printf-formatted line to Startup().log through a FakeLog local to this file, and each query
 * returns a field a test set beforehand. A few calls write back into the fake so that later
 * queries see the change: NatDevOpenAll keeps the callbacks, UpdateSyncBoards counts down
 * flashUpdates, and the pass-count and lamp-hold setters store their values. Per-unit calls read
 * the four-entry arrays through range guards that answer 0 for any other unit. Some guards take
 * indices 0..3 and others unit numbers 1..4.
 */
#include "startup_fake.h"

#include "mixer/arrange/services.h"
#include "mixer/mix/services.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/unitdev.h"
#include <cstdarg>
#include <cstdio>

// A function-local static, so every test in the program shares one fake, made on first use. Its
// fields and log carry over between tests until Reset is called.
StartupFake& Startup() {
  static StartupFake fake;
  return fake;
}

// compare(0, prefix.size(), prefix) looks only at the line's first prefix.size() characters, so
// "NinePin" counts both "NinePinPoll(5)" and "NinePinWind(1)". An empty prefix counts every line.
int StartupFake::Count(const std::string& prefix) const {
  int n = 0;
  for (const auto& l : log)
    if (l.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// Returns the first match. A test can check call order by comparing two indices, as long as
// neither is -1.
int StartupFake::IndexOf(const std::string& line) const {
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i] == line) return static_cast<int>(i);
  return -1;
}

std::string StartupFake::Joined() const {
  std::string all;
  for (const auto& l : log) all += l + "\n";
  return all;
}

namespace {
// vsnprintf cuts lines past 511 characters and always ends the buffer with a null. The anonymous
// namespace keeps this FakeLog apart from any other FakeLog linked into the same test.
void FakeLog(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  Startup().log.emplace_back(line);
}
}  // namespace

// Hands back severalPcs through the out-parameter and reports unitCount as the number of units
// opened. The default of 0 means none opened.
int OpenUnits(int* severalPcs) {
  FakeLog("OpenUnits()");
  *severalPcs = Startup().severalPcs;
  return Startup().unitCount;
}
int UnitCount() { return Startup().unitCount; }
int UnitsConfigDialog() {
  FakeLog("UnitsConfigDialog()");
  return Startup().configRetry;
}
void CloseUnits() { FakeLog("CloseUnits()"); }
void UnitsStop() { FakeLog("UnitsStop()"); }
// Copies the callbacks so a test can later call them as the engine would. callbacks must not be
// null.
int NatDevOpenAll(int tracks, const NatDiskCallbacks* callbacks) {
  Startup().diskCallbacks = *callbacks;
  FakeLog("NatDevOpenAll(%d)", tracks);
  return Startup().natDevOpenResult;
}
void NatDevCloseAll() { FakeLog("NatDevCloseAll()"); }
int32_t NatDevGetAudioBufMinimum() { return Startup().audioReserve; }
void TransportCommand(int cmd) { FakeLog("TransportCommand(%d)", cmd); }
int32_t GetCurrentLoc() { return Startup().currentLoc; }
void UnitsWriteDebugLog() { FakeLog("UnitsWriteDebugLog()"); }
void UnitsWriteMissedRuns() { FakeLog("UnitsWriteMissedRuns()"); }
int UnitsAllIdle() { return Startup().unitsAllIdle; }
int32_t TransportEndLoc() { return Startup().endLoc; }
int32_t TransportPassCount() { return Startup().passCount; }
// Writes the very field TransportPassCount reads, so a count set by the code under test is read
// back by it and by the test.
void TransportSetPassCount(int32_t count) { Startup().passCount = count; }
int32_t TransportPassLimit() { return Startup().passLimit; }
// Fills both out-parameters and returns windSteps. The default of 0 steps reports no wind to
// start.
int TransportWindStart(int32_t* position, uint32_t* tick) {
  *position = Startup().windStart;
  *tick = Startup().windTick;
  return Startup().windSteps;
}
int NinePinWindPosition(int32_t* position, int* status) {
  *position = Startup().ninePosition;
  *status = Startup().nineStatus;
  return Startup().nineSupplies;
}
// Takes indices 0..3, unlike the unit numbers 1..4 that UnitHasHostUnit and its neighbours take
// further down.
int UnitHasSyncBoard(int unit) { return unit >= 0 && unit < 4 ? Startup().syncBoard[unit] : 0; }
void NinePinPoll(uint32_t tick) { FakeLog("NinePinPoll(%u)", tick); }
int ConsoleMotionMode() { return Startup().consoleMotion; }
void ConsoleShuttleTick() { FakeLog("ConsoleShuttleTick()"); }
void ConsoleMotionTick() { FakeLog("ConsoleMotionTick()"); }
int32_t NatDevGetCloc() { return Startup().natDevCloc; }
int ProcRunActive() { return Startup().procRun; }
int ProcMixdownRunning() { return Startup().mixdownRun; }
void ProcRunProgress(int32_t location) { FakeLog("ProcRunProgress(%d)", location); }
int EopAuditionPlaying() { return Startup().exvAudition; }
void EopUpdateMenu(void*) { FakeLog("EopUpdateMenu()"); }
void RebuildAndPrepPlayLists(ArrRec*, int32_t position) {
  FakeLog("RebuildAndPrepPlayLists(%d)", position);
}
void MidiRebuildAndPrep(ArrRec*, int32_t position) { FakeLog("MidiRebuildAndPrep(%d)", position); }
void MxaRefreshAfterEdit(ArrRec*, MixDoc*, int32_t position) {
  FakeLog("MxaRefreshAfterEdit(%d)", position);
}
int ConsoleRegister() {
  FakeLog("ConsoleRegister()");
  return Startup().consoleLinks;
}
void VideoSyncLoc(int32_t position) { FakeLog("VideoSyncLoc(%d)", position); }
namespace {
// The 0-based range shared by the card calls below.
bool UnitIndex(int unit) { return unit >= 0 && unit < 4; }
}  // namespace
// An out-of-range unit still logs the call, gets zeroed params and a result of 0, so a test sees
// the attempt as a failed query.
int UnitCardGetParam(int unit, CardParams* params) {
  FakeLog("UnitCardGetParam(%d)", unit);
  *params = UnitIndex(unit) ? Startup().cardParams[unit] : CardParams{};
  return UnitIndex(unit) ? Startup().cardQueryOk[unit] : 0;
}
int CardSetSyncFlags(int unit) {
  FakeLog("CardSetSyncFlags(%d)", unit);
  return UnitIndex(unit) ? Startup().setSyncFlagsOk[unit] : 0;
}
int CardClearSyncFlags(int unit) {
  FakeLog("CardClearSyncFlags(%d)", unit);
  return UnitIndex(unit) ? Startup().clearSyncFlagsOk[unit] : 0;
}
uint32_t CardInputSrate(int unit, int input) {
  FakeLog("CardInputSrate(%d, %d)", unit, input);
  return UnitIndex(unit) ? Startup().tdifRate[unit] : 0;
}
uint32_t UnitGetStatus(int unit) { return UnitIndex(unit) ? Startup().unitStatus[unit] : 0; }

void MixIdleTick(MixDoc* mixer) { FakeLog("MixIdleTick()"); }
void MixCheckDspLimitTick() { FakeLog("MixCheckDspLimitTick()"); }
void QVMXA_SetLocator(int32_t position) { FakeLog("QVMXA_SetLocator(%d)", position); }

#include "logs/services.h"

int CheckUnitsHardware() { FakeLog("CheckUnitsHardware()"); return 1; }
int LoadUnitsDspProgram(uint32_t option) { FakeLog("LoadUnitsDspProgram(0x%x)", option); return 1; }
int CheckUnitsStatus() { FakeLog("CheckUnitsStatus()"); return 1; }
int CheckUnitsState() { FakeLog("CheckUnitsState()"); return 1; }
// Copies the configured sync boards into the caller's array and reports success.
int CheckUnitsDspMask(int syncBoards[kMaxUnits]) {
  FakeLog("CheckUnitsDspMask()");
  for (int i = 0; i < kMaxUnits; ++i) syncBoards[i] = Startup().syncBoard[i];
  return 1;
}
int CheckCardsDsp() { FakeLog("CheckCardsDsp()"); return 1; }
int InitCardsMixDsp() { FakeLog("InitCardsMixDsp()"); return 1; }
// While flashUpdates is above 0, the comma expression decrements it and yields 1. With
// flashUpdates = 2, the first two calls set *updated to 1 and the third sets it to 0.
int UpdateSyncBoards(const char* xilinxImage, const char* cpuImage,
                     const int syncBoards[kMaxUnits], int query, int* updated) {
  FakeLog("UpdateSyncBoards(%s, %s, %d)", xilinxImage, cpuImage, query);
  *updated = Startup().flashUpdates > 0 ? (--Startup().flashUpdates, 1) : 0;
  return 1;
}
// Answers 3 for every unit, whatever its index.
int CardLockState(int unit) { return 3; }
void UnitsStartClocks() { FakeLog("UnitsStartClocks()"); }
void NatDevSetFadeCurves() { FakeLog("NatDevSetFadeCurves()"); }
void ResetCardsMixDsp() { FakeLog("ResetCardsMixDsp()"); }
void RegisterTapeTransWnd(void*) { FakeLog("RegisterTapeTransWnd()"); }
void RegisterVideoWnd(void*) { FakeLog("RegisterVideoWnd()"); }
void Register9PinWnd(void*) { FakeLog("Register9PinWnd()"); }
void SplashCreate(void*) { FakeLog("SplashCreate()"); }
void SplashDestroy() { FakeLog("SplashDestroy()"); }

void RegisterMixerWindows(void*) { FakeLog("RegisterMixerWindows()"); }
void MixSetSkinColours(uint32_t, const uint32_t*, int) {}
void MixLoadElemLibs(const char* folder) { FakeLog("MixLoadElemLibs(%s)", folder); }
void MixFreeElemLibs() { FakeLog("MixFreeElemLibs()"); }
void MixDocCreateCurrent() { FakeLog("MixDocCreateCurrent()"); }
void MixDocDestroyCurrent() { FakeLog("MixDocDestroyCurrent()"); }
void MixDspLayoutFree() { FakeLog("MixDspLayoutFree()"); }
int MixOfferSave() {
  FakeLog("MixOfferSave()");
  return Startup().mixSaveAnswer;
}
// The shell's closing question, answered by the mix's.
int DocCloseQuery() { return MixOfferSave(); }

void QVMXA_Init() { FakeLog("QVMXA_Init()"); }
void QVMIV_Init() { FakeLog("QVMIV_Init()"); }
void QVMIV_Quit() { FakeLog("QVMIV_Quit()"); }
void QVMXA_SetFadeResolTime(uint32_t ms) { FakeLog("QVMXA_SetFadeResolTime(%u)", ms); }
// Always negative: unitCount 2 gives -3. No device therefore maps onto a unit number 1..4.
int UnitOfDevice(void*) { return -(Startup().unitCount + 1); }
void NinePinSetMode(uint32_t command) { FakeLog("NinePinSetMode(%u)", command); }
void VideoCloseFile() { FakeLog("VideoCloseFile()"); }
void VideoSetIniFile(const char*) { FakeLog("VideoSetIniFile()"); }
// Unit numbers 1..4 read the entries 0..3.
int UnitHasHostUnit(int unit) { return unit >= 1 && unit <= 4 ? Startup().hasHost[unit - 1] : 0; }
// Stored inverted: the all-zero default of notOpen makes every unit 1..4 report open.
int UnitIsOpen(int unit) { return unit >= 1 && unit <= 4 ? !Startup().notOpen[unit - 1] : 0; }
int UnitCardFailed(int) { return 0; }
int UnitHasMixDsps(int unit) { return unit >= 1 && unit <= 4 ? Startup().hasMixDsps[unit - 1] : 0; }
// A faked unit with mixer DSPs has one, which takes no command blocks.
uint32_t UnitMixDspCount(int unit) { return UnitHasMixDsps(unit) ? 1 : 0; }
// Every block request answers 0, and the buffer is never written.
int UnitMixDspBlock(int, int, uint32_t, MixDspAccess, uint32_t, uint32_t, uint32_t*) { return 0; }
void UnitCardsSetMode(const uint32_t*, uint32_t) {}
int UnitHwKind(int unit) { return unit >= 1 && unit <= 4 ? Startup().hwKind[unit - 1] : 0; }
// The faked units take no operations: the transport's movements reach none.
struct UnitOps;
// A null handle pointer is allowed. Otherwise the handle is set to kNoUnitHandle beside the null
// operations.
const UnitOps* UnitInterface(int, UnitHandle* handle) {
  if (handle) *handle = kNoUnitHandle;
  return nullptr;
}
void UnitCardSetAesSrc(int unit, uint32_t bits) { FakeLog("UnitCardSetAesSrc(%d, %u)", unit, bits); }
void UnitCardSetMadiPattern(int unit, int legacy) { FakeLog("UnitCardSetMadiPattern(%d, %d)", unit, legacy); }
void CardSetMixState(int unit, uint32_t ioMode) { FakeLog("CardSetMixState(%d, %u)", unit, ioMode); }
void QVMXA_SetSampleRate(uint32_t hz) { FakeLog("QVMXA_SetSampleRate(%u)", hz); }
void QVMIV_SetSampleRate(uint32_t hz) { FakeLog("QVMIV_SetSampleRate(%u)", hz); }
void QVMIV_SetTimeCodeOffset(uint32_t samples) { FakeLog("QVMIV_SetTimeCodeOffset(%u)", samples); }
void UnitsSetPlayFlags(uint32_t flags) { FakeLog("UnitsSetPlayFlags(%u)", flags); }
void UnitSetOptionFlags(int unit, uint32_t flags) { FakeLog("UnitSetOptionFlags(%d, %u)", unit, flags); }
// Fills all three out-parameters from the sync fields in one call.
void UnitGetSyncStatus(uint32_t* status, int32_t* position, uint32_t* first) {
  *status = Startup().syncStatus;
  *position = Startup().syncPosition;
  *first = Startup().syncFirst;
}
int NinePinLeadsTransport() { return Startup().nineLeads; }
void NinePinWind(int cmd) { FakeLog("NinePinWind(%d)", cmd); }
int NinePinDriveArmed() { return Startup().nineArmed; }
void SendPlayListsAt(int32_t position) { FakeLog("SendPlayListsAt(%d)", position); }
void UnitsArmChase(int32_t position) { FakeLog("UnitsArmChase(%d)", position); }
int32_t TransportPunchInLoc() { return Startup().punchIn; }
int32_t TransportPunchOutLoc() { return Startup().punchOut; }
int32_t TransportLampHoldLoc() { return Startup().lampHold; }
// Stores straight into lampHold, whose default of -1 the getter returns until something sets it.
void TransportSetLampHoldLoc(int32_t position) { Startup().lampHold = position; }
void MixSetRecLamps(int state) { FakeLog("MixSetRecLamps(%d)", state); }

uint32_t UnitIoType(int unit) { return unit >= 1 && unit <= 4 ? Startup().ioType[unit - 1] : 0; }
int UnitRate96kCapable(int) { return 0; }

// The status bar's redraw and the file manager's start-up hooks, in the
// start-up log (the status fields' values are recorded by the older
// services' fake).
void StatusRedrawAll() { FakeLog("StatusRedrawAll()"); }
void SFManStartHook() { FakeLog("SFManStartHook()"); }
void SFManExitHook() { FakeLog("SFManExitHook()"); }
void SFManSettingsHook() { FakeLog("SFManSettingsHook()"); }
