// The unit layer through the real device library on the simulated machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mixer/model/timecode.h"
#include "mixer/model/ini.h"
#include "mixer/model/settings.h"
#include "common/util/profile.h"
#include "mixer/shell/services.h"
#include "kernel/mixdspcmd.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/natlink.h"
#include "mixer/units/ninepin.h"
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"
#include "mixer/units/solo.h"
#include "mixer/units/unitmotion.h"
#include "mixer/units/unitops.h"
#include "mixer/units/unittable.h"
#include "mixer/units/win32/devlib.h"
#include "sim/machine/simmachine.h"
#include "kernel/protocol.h"
#include "sim/pcidsp/hostif.h"
#include "sim/pcidsp/streams.h"
#include "tests/fakes/host_fake.h"
#include "missedline.h"  // kMissedLinePattern, built in

// The transport stands while these tests run.
int TransportState() { return kTransportStopped; }
// No mixer here: its elements hear of no rate.
void MixSendSampleRateToElems(uint32_t) {}
// No 9-pin window here: its repaints are counted.
int ninePinRepaints = 0;
void NinePinWndRepaint() { ++ninePinRepaints; }

namespace {

std::vector<std::pair<UnitHandle, int>> fatals;
int RecordFatal(UnitHandle h, int code) {
  fatals.push_back({h, code});
  return 0;
}

class UnitsOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    simmachine::Reset();
    unit = simmachine::AddIoUnit(simunit::Generation::Second, 0x300);
    api = DeviceLibraryUnitApi(RecordFatal);
    SetUnitDevApi(&api);
    Host().Reset();
    fatals.clear();
  }
  void TearDown() override {
    CloseUnitTable();
    simmachine::Shutdown();
  }
  simunit::HostUnit* unit = nullptr;
  UnitDevApi api{};
  int numbers[4] = {};
  int multiPc = -1;
};

TEST_F(UnitsOnSim, TheRecorderUnitOpensAndAMissingOneIsReported) {
  EXPECT_EQ(OpenUnitsFrom("Qvdev1  Qvdev0", "", numbers, &multiPc), 1);
  EXPECT_NE(UnitDevHandle(1), kNoUnitHandle);
  EXPECT_EQ(UnitHasHostUnit(1), 1);
  EXPECT_EQ(multiPc, 0);
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].id, kMsgHostOpen);
  EXPECT_EQ(Host().boxes[0].text.rfind("Quorvale unit 1 (Qvdev1) can not be opened!\n(", 0), 0u)
      << Host().boxes[0].text;
  // The unit is owned by this handle: a second open of it is refused.
  uint32_t error = 0;
  EXPECT_EQ(OpenUnitDevice("Qvdev0", kUnitTypeHost, &error), kNoUnitHandle);
  EXPECT_EQ(error, kMsgHostOpen);
  // Asked as a card, the unit's board id does not match.
  CloseUnitTable();
  EXPECT_EQ(OpenUnitDevice("Qvdev0", kUnitTypeCorbelle, &error), kNoUnitHandle);
  EXPECT_EQ(error, kMsgCardOpen);
}

TEST_F(UnitsOnSim, AnOperationReachesTheUnitsFirmware) {
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  UnitHandle h = kNoUnitHandle;
  const UnitOps* ops = UnitInterface(1, &h);
  ASSERT_NE(ops, nullptr);
  unit->Answer(0x17, {0x40});  // the status command: busy bits clear
  uint32_t status = 0;
  EXPECT_EQ(ops->UnitOpGetStatus(h, &status), 1);
  EXPECT_EQ(status & 63, 0u);
  EXPECT_TRUE(fatals.empty());
  EXPECT_EQ(unit->Commands(), std::vector<uint8_t>{0x17});
}

TEST_F(UnitsOnSim, ACallTheDriverRefusesIsFatalWithTheSlotsCode) {
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  UnitHandle h = kNoUnitHandle;
  const UnitOps* ops = UnitInterface(1, &h);
  ASSERT_NE(ops, nullptr);
  // The firmware never answers: the status read times out in the driver.
  simunit::Faults silent;
  silent.silent = true;
  unit->SetFaults(silent);
  uint32_t status = 0;
  EXPECT_EQ(ops->UnitOpGetStatus(h, &status), 0);
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_EQ(fatals[0], (std::pair<UnitHandle, int>{h, 90}));
}

// The transport's movements reach the unit's firmware through the real
// device library and driver: the unit locates, prepares, plays, stops,
// winds and scrubs as told, and answers idle.
TEST_F(UnitsOnSim, TheTransportDrivesTheUnit) {
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  simunit::UnitTransport* t = simmachine::UnitTransportOf(0);
  ASSERT_NE(t, nullptr);
  using S = simunit::UnitTransport::State;
  EXPECT_FALSE(t->Moved());
  EXPECT_FALSE(t->Stands()) << "a transport no one moved does not stand";
  Locs().NowLoc = 0x1234567;
  UnitsLocate(0x2345678);
  EXPECT_TRUE(t->Stands());
  EXPECT_EQ(t->Location(), 0x2345678);
  UnitsSetPlayRecEndLoc(0x3000001);
  EXPECT_EQ(t->End(), 0x3000001);
  UnitsPrepPlayBufs(48000);
  EXPECT_EQ(t->GetState(), S::Prepared);
  EXPECT_EQ(t->Location(), 48000);
  EXPECT_EQ(UnitsAllIdle(), 1);
  EXPECT_EQ(UnitsStartPlayRec(0), 1);
  EXPECT_EQ(t->GetState(), S::Playing);
  EXPECT_FALSE(t->Stands());
  UnitsStop();
  EXPECT_EQ(t->GetState(), S::Stopped);
  EXPECT_TRUE(t->Stands());
  UnitsWind(-6553);  // rewinding at two steps
  EXPECT_EQ(t->WindSpeed(), -6553);
  EXPECT_EQ(t->Location(), 0x1234567);
  UnitsWind(0);
  EXPECT_EQ(t->WindSpeed(), 0);
  UnitsPrepScrubBufs(5000, 0x7FFF05FF);
  EXPECT_EQ(t->GetState(), S::ScrubPrepared);
  UnitsStartScrub(1);
  EXPECT_EQ(t->GetState(), S::Scrubbing);
  EXPECT_FALSE(t->Stands());
  // A busy spell is waited out before the preparation.
  t->SetBusy(3);
  UnitsPrepPlayBufs(100);
  EXPECT_EQ(t->GetState(), S::Prepared);
  EXPECT_EQ(UnitsAllIdle(), 1);
  std::vector<std::string> motions;
  for (const char* m : t->Motions()) motions.push_back(m);
  EXPECT_EQ(motions, (std::vector<std::string>{"locate", "end", "prep", "start", "stop", "wind", "wind", "end",
                                               "scrubloc", "scrubprep", "scrubstart", "prep"}));
  EXPECT_TRUE(fatals.empty());
}

// The units' clocks, sync and play flags reach the firmware through their
// unit operations, as the menu commands, start-up and the timer send them.
TEST_F(UnitsOnSim, TheUnitsGetPlayFlagsSyncAndClockSettings) {
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  simunit::UnitTransport* t = simmachine::UnitTransportOf(0);
  ASSERT_NE(t, nullptr);
  constexpr uint8_t kFamily = simunit::UnitTransport::CmdFamily, kPlay = simunit::UnitTransport::CmdPlay;
  using W = std::vector<uint32_t>;

  UnitsSetPlayFlags(0x41);
  EXPECT_EQ(t->Last(kFamily, 7), W{0x41});
  UnitSetOptionFlags(0, 0x3);
  EXPECT_EQ(t->Last(kFamily, 1), W{0x3});
  UnitSetVideoSync(0, 1);
  EXPECT_EQ(t->Last(kFamily, 6), W{1});

  // Sync input 40503 with chase, unit 1's master clock its fifth choice
  // (40412), then its word-clock output the third (40362): the clock word
  // carries both, the mode bits stay.
  const int32_t mclk[4] = {40412, 40423, 40437, 40451};
  UnitsSetSyncMode(40503, 0x10000, mclk);
  EXPECT_EQ(t->Last(kFamily, 2), (W{0x10002, 4}));
  UnitSetClockOut(0, 40362);
  EXPECT_EQ(t->Last(kFamily, 2), (W{0x10002, 0x204}));
  UnitSetMasterClock(0, 40408);
  EXPECT_EQ(t->Last(kFamily, 2), (W{0x10002, 0x200}));
  // An id of another unit's group is no choice of this unit: internal.
  UnitSetMasterClock(0, 40423);
  EXPECT_EQ(t->Last(kFamily, 2), (W{0x10002, 0x200}));

  Settings().SampleRate = 44100;
  Settings().Tempo = 12345;
  Settings().CurFrameRate = 25;
  Settings().TcOffset = 0x12345678;
  UnitsSetSync();
  const W sync = t->Last(kFamily, 0);
  ASSERT_EQ(sync.size(), 7u);
  EXPECT_EQ(sync[0], 44100u);
  EXPECT_EQ(sync[1], 12345u);
  EXPECT_EQ(sync[3], 0x345678u);
  EXPECT_EQ(sync[4] & 0xFF, 0x12u);  // the offset's bits above 24

  UnitsArmChase(0x1000005);
  EXPECT_EQ(t->Last(kPlay, 2), (W{5, 1, 0}));

  // The sample rate: its code (10 for 96000 Hz) and the speed word at
  // normal speed, 2^23.
  UnitsSetSampleRate(3, 96000, 0, 0);
  EXPECT_EQ(t->Last(kFamily, 5), (W{0, 10, 8388608}));

  t->SetSyncStatus(0xC00000, 0x123456, 2);
  uint32_t status = 0, first = 0;
  int32_t position = 0;
  UnitGetSyncStatus(&status, &position, &first);
  EXPECT_EQ(status, 0xC00000u);
  EXPECT_EQ(position, 0x123456);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(UnitGetStatus(0), 0u);
  EXPECT_TRUE(fatals.empty());
}

// The 9-pin link: in drive mode the engine hears the mode, the locators,
// the record-ready changes and the machine flags; in the other modes the
// locators stay with the program.
TEST_F(UnitsOnSim, TheNinePinEngineHearsTheTransportsEvents) {
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  simunit::NinePinEngine* engine = simmachine::NinePin();
  ASSERT_NE(engine, nullptr);
  Settings().SampleRate = 48000;
  Settings().CurFrameRate = 25;
  Settings().TcOffset = 0;
  using B = std::vector<uint8_t>;
  auto taken = [engine] { return engine->Taken(); };

  EXPECT_EQ(NinePinCommand(40901), 40901u);
  EXPECT_EQ(NinePinSyncEnabled(), 1);
  NinePinTransportEvent(1, 48000);
  EXPECT_EQ(taken(), (std::vector<B>{{0xBB, 1}}));

  EXPECT_EQ(NinePinCommand(40904), 40904u);
  EXPECT_EQ(NinePinIsDriveMode(), 1);
  EXPECT_EQ(NinePinSyncEnabled(), 0);
  NinePinTransportEvent(1, 48000 * 61 + 1920 * 3);  // 00:01:01:03
  NinePinTransportEvent(2, 48000 * 3600);
  NinePinTransportEvent(0, 0);
  NinePinSetMachineFlags(kModeOption3, kModeOption3 | kModeOption4);
  std::vector<B> want = {{0xBB, 1}, {0xBB, 4}, {0x32, 0x00, 0x01, 0x01, 0x03}, {0x33, 0x01, 0x00, 0x00, 0x00},
                         {0x30, 0, 0, 0, 0}, {0x87}, {0x8A}};
  EXPECT_EQ(taken(), want);
  EXPECT_TRUE(engine->FlagA());
  EXPECT_FALSE(engine->FlagB());

  // A mode the engine refuses is not taken.
  engine->SetRefusal(2);
  EXPECT_EQ(NinePinCommand(40900), 40904u);
  engine->SetRefusal(0);
  EXPECT_EQ(NinePinCommand(40900), 40900u);
  EXPECT_EQ(NinePinIsDriveMode(), 0);
  EXPECT_TRUE(fatals.empty());
}

// The lock and video-lock modes, which the engine takes, make the transport
// follow the machine (the arrange editor's scrub then runs in mode 2); a
// mode the engine refuses leaves the lock as it was.
TEST_F(UnitsOnSim, TheNinePinLockModesAreTheOnesTheTransportFollows) {
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  simunit::NinePinEngine* engine = simmachine::NinePin();
  ASSERT_NE(engine, nullptr);
  const std::pair<uint32_t, int> cases[] = {
      {40900, 0}, {40901, 1}, {40902, 0}, {40903, 1}, {40904, 0}, {40903, 1}};
  for (const auto& [id, lock] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(NinePinCommand(id), id);
    EXPECT_EQ(NinePinIsLockMode(), lock);
  }
  engine->SetRefusal(2);
  EXPECT_EQ(NinePinCommand(40900), 40903u);
  EXPECT_EQ(NinePinIsLockMode(), 1);
  engine->SetRefusal(0);
  EXPECT_EQ(NinePinCommand(40900), 40900u);
  EXPECT_EQ(NinePinIsLockMode(), 0);
  EXPECT_TRUE(fatals.empty());
}

// The record-button option is shown by the 9-pin window: storing it
// repaints that window.
TEST(NinePinWindow, TheRecordButtonOptionRepaintsIt) {
  ninePinRepaints = 0;
  NinePinSetActive(1);
  EXPECT_EQ(NinePinRecBtnEnable(), 1);
  EXPECT_EQ(ninePinRepaints, 1);
  NinePinSetActive(0);
  EXPECT_EQ(NinePinRecBtnEnable(), 0);
  EXPECT_EQ(ninePinRepaints, 2);
}

// The 9-pin engine of unit 1's firmware, through the senders.
TEST_F(UnitsOnSim, NinePinEngineOfUnitOne) {
  simunit::NinePinEngine* engine = simmachine::NinePin();
  ASSERT_NE(engine, nullptr);
  int status = 0;
  EXPECT_EQ(NinePinSend(0x20, &status), 0);  // no unit 1 yet
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(engine->Taken().empty());

  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  engine->SetDeviceType(0x20E0);
  int32_t type = 0;
  ASSERT_EQ(NinePinQuery19(&type, &status), 1);
  EXPECT_EQ(type, 0x20E0);

  const TcRec start = {12, 34, 56, 7, 0};
  ASSERT_EQ(NinePinSendTimecode(0x30, start, &status), 1);
  ASSERT_EQ(NinePinSend(0x21, &status), 1);  // play
  EXPECT_TRUE(engine->Playing());
  TcRec tc{};
  ASSERT_EQ(NinePinQueryTimecode(0x3F, &tc, &status), 1);
  EXPECT_EQ(tc.Hours, 12);
  EXPECT_EQ(tc.Minutes, 34);
  EXPECT_EQ(tc.Seconds, 56);
  EXPECT_EQ(tc.Frames, 8);  // it advances while playing

  ASSERT_EQ(NinePinSend(0x87, &status), 1);
  ASSERT_EQ(NinePinSend(0x8A, &status), 1);
  EXPECT_TRUE(engine->FlagA());
  EXPECT_FALSE(engine->FlagB());
  uint8_t a = 0, b = 0;
  ASSERT_EQ(NinePinQuery9F(&a, &b, &tc, &status), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0x12);  // the second byte is the time code's first
  EXPECT_EQ(tc.Hours, 12);
  EXPECT_EQ(tc.Minutes, 34);

  engine->SetValue(0x0F, {0x34, 0x12});
  uint32_t value = 0;
  ASSERT_EQ(NinePinQueryValue(0x0F, &value, &status), 1);
  EXPECT_EQ(value, 0x1234u);

  std::vector<std::vector<uint8_t>> taken = engine->Taken();
  ASSERT_GE(taken.size(), 2u);
  EXPECT_EQ(taken[1], (std::vector<uint8_t>{0x30, 0x12, 0x34, 0x56, 0x07}));

  engine->SetBusy(1000);
  size_t before = engine->Taken().size();
  EXPECT_EQ(NinePinSend(0x20, &status), 1);
  EXPECT_EQ(engine->Taken().size() - before, 1001u);

  engine->SetRefusal(2);
  EXPECT_EQ(NinePinSend(0x20, &status), 0);
  EXPECT_EQ(status, 2);
  engine->SetRefusal(0);

  // A reply longer than the buffer fails in the unit layer, not fatally.
  engine->SetOversize(9);
  EXPECT_EQ(NinePinQueryValue(0x0F, &value, &status), 0);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(UnitNinePinError(), kNinePinTooLong);
  EXPECT_TRUE(fatals.empty());
  // The refused data left nothing behind on the port.
  engine->SetOversize(0);
  ASSERT_EQ(NinePinQueryValue(0x0F, &value, &status), 1);
  EXPECT_EQ(value, 0x1234u);
}

// The mixer DSPs of a Corbelle card through the device library, the
// driver's pass-through and the card's firmware.
TEST_F(UnitsOnSim, BlocksReachTheCardsMixerDspsAndAFailureKeepsItsError) {
  ASSERT_NE(simmachine::AddPciBoard(BoardIdCbl), nullptr);
  simpcidsp::HostInterface* card = simmachine::PciBoardInterface(0);
  ASSERT_NE(card, nullptr);
  card->mixer.population = 0x0A;  // mixer DSPs at positions 1 and 3
  ASSERT_EQ(OpenUnitsFrom("", "Qvcbl0", numbers, &multiPc), 1);
  ASSERT_EQ(UnitMixDspCount(1), 2u);
  EXPECT_EQ(UnitMixDspSlot(1, 1), 3u);

  std::vector<uint32_t> words(255), back(255);
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xA00000 + i * 3;
  ASSERT_EQ(UnitMixDspBlock(1, 1, 3, MixDspAccess::Write, 0x100, 255, words.data()), 1);
  EXPECT_EQ(card->mixer.Word(3, 3, 0x100), 0xA00000u);
  EXPECT_EQ(card->mixer.Word(3, 3, 0x1FE), 0xA00000u + 254 * 3);
  EXPECT_EQ(card->mixer.Word(1, 3, 0x100), 0u);
  ASSERT_EQ(UnitMixDspBlock(1, 1, 3, MixDspAccess::Read, 0x100, 255, back.data()), 1);
  EXPECT_EQ(back, words);
  ASSERT_EQ(UnitMixDspBlock(1, 1, 3, MixDspAccess::Clear, 0x101, 254, nullptr), 1);
  EXPECT_EQ(card->mixer.Word(3, 3, 0x100), 0xA00000u);
  EXPECT_EQ(card->mixer.Word(3, 3, 0x101), 0u);

  // A command the firmware fails ends the block; the device library's
  // error stays for the caller, nothing is sent again.
  card->mixer.failCommands = 1;
  const uint32_t carried = card->mixer.carried;
  SetLastError(0);
  EXPECT_EQ(UnitMixDspBlock(1, 0, 1, MixDspAccess::Write, 0, 30, words.data()), 0);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(card->mixer.carried, carried);
  EXPECT_EQ(card->mixer.failed, 1u);
  EXPECT_EQ(UnitMixDspBlock(1, 0, 1, MixDspAccess::Write, 0, 30, words.data()), 1);
  EXPECT_TRUE(fatals.empty());
}

// The project's rate reaches the card as its device mode, through the
// driver's rate command, and the card's sample clock runs at it; the
// cards' sync command brings the rate back after anyone changed it.
TEST_F(UnitsOnSim, TheCardsClockRunsAtTheRateTheUnitsAreSent) {
  simpcidsp::StreamEngine* engine = simmachine::AddPciBoard(BoardIdCbl);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(OpenUnitsFrom("", "Qvcbl0", numbers, &multiPc), 1);
  for (uint32_t rate : {44100u, 48000u, 96000u, 88200u}) {
    UnitsSetSampleRate(3, rate, 0, 0);
    EXPECT_EQ(engine->rate.load(), rate);
  }
  // A vari-speed of +1.00 % travels in the device mode, the rate stays.
  UnitsSetSampleRate(3, 44100, 100, 0);
  EXPECT_EQ(engine->rate.load(), 44100u);
  uint32_t mode[3] = {};
  uint32_t got = 0;
  ASSERT_TRUE(UnitDev().ioctl(UnitCardHandle(1), IOCTL_QV_DEVICE_MODE, nullptr, 0, mode, sizeof mode, &got));
  EXPECT_EQ(mode[0], 44100u);
  EXPECT_EQ(mode[1], 1000u);  // 1/100000 of the rate
  engine->rate = 48000;
  CardsSyncCommand(44100, 0, 1234, 0, 0, 0);
  EXPECT_EQ(engine->rate.load(), 48000u) << "an unchanged mode sends the board nothing";
  CardsSyncCommand(32000, 0, 1234, 0, 0, 0);
  EXPECT_EQ(engine->rate.load(), 32000u);
  EXPECT_TRUE(fatals.empty());
}

// What the external clock watch and start-up ask of a card: its clock and
// rate, its lock state and the rates on its TDIF inputs, as its DSP
// program reports them, and the sync flags of its mixer DSPs, which only
// a valid clock lets it set.
TEST_F(UnitsOnSim, TheCardReportsItsClockAndItsMixerDspsFollowIt) {
  simpcidsp::StreamEngine* engine = simmachine::AddPciBoard(BoardIdCbl);
  ASSERT_NE(engine, nullptr);
  simpcidsp::HostInterface* card = simmachine::PciBoardInterface(0);
  card->mixer.population = 0x0A;  // mixer DSPs at positions 1 and 3
  ASSERT_EQ(OpenUnitsFrom("", "Qvcbl0", numbers, &multiPc), 1);
  UnitsSetSampleRate(3, 48000, 0, 0);

  CardParams params{};
  ASSERT_EQ(UnitCardGetParam(0, &params), 1);
  EXPECT_EQ(params.clockValid, 1);
  EXPECT_EQ(params.sampleRate, 48000u) << "the rate the card was given";
  card->clock.externalRate = 44100;
  card->clock.lockState = 1;
  card->clock.tdifRate[1] = 88200;
  ASSERT_EQ(UnitCardGetParam(0, &params), 1);
  EXPECT_EQ(params.sampleRate, 44100u) << "the external clock's rate";
  EXPECT_EQ(CardLockState(0), 1);
  EXPECT_EQ(CardInputSrate(0, 0), 0u);
  EXPECT_EQ(CardInputSrate(0, 1), 88200u);
  EXPECT_EQ(CardInputSrate(0, 3), 0u) << "no such input";

  ASSERT_EQ(CardSetSyncFlags(0), 1);
  EXPECT_EQ(card->clock.syncFlags, 0x0Au);
  ASSERT_EQ(CardClearSyncFlags(0), 1);
  EXPECT_EQ(card->clock.syncFlags, 0u);
  // A lost clock: reported, and no DSP can follow it; clearing still works.
  card->clock.clockValid = false;
  ASSERT_EQ(UnitCardGetParam(0, &params), 1);
  EXPECT_EQ(params.clockValid, 0);
  EXPECT_EQ(CardSetSyncFlags(0), 0);
  EXPECT_EQ(card->clock.syncFlags, 0u);
  EXPECT_EQ(CardClearSyncFlags(0), 1);

  // A unit without a card: the query fails, there are no flags to change.
  EXPECT_EQ(UnitCardGetParam(1, &params), 0);
  EXPECT_EQ(CardLockState(1), 0);
  EXPECT_EQ(CardInputSrate(1, 0), 0u);
  EXPECT_EQ(CardSetSyncFlags(1), 1);
  EXPECT_TRUE(fatals.empty());
}

// The main menu's card parameters and the mixer DSPs' control word reach
// the card; at shutdown every mixer DSP's running order is emptied, and a
// refused command is the unit layer's fatal error.
TEST_F(UnitsOnSim, CardParametersMixStateAndTheMixerDspsReset) {
  ASSERT_NE(simmachine::AddPciBoard(BoardIdCbl), nullptr);
  simpcidsp::HostInterface* card = simmachine::PciBoardInterface(0);
  card->mixer.population = 0x0A;  // mixer DSPs at positions 1 and 3
  ASSERT_EQ(OpenUnitsFrom("", "Qvcbl0", numbers, &multiPc), 1);
  UnitCardSetAesSrc(0, 0x15);
  EXPECT_EQ(card->aesSrc, 0x5u) << "four inputs";
  UnitCardSetMadiPattern(0, 7);
  EXPECT_EQ(card->madiLegacy, 1u);
  UnitCardSetMadiPattern(0, 0);
  EXPECT_EQ(card->madiLegacy, 0u);
  CardSetMixState(0, 4);
  EXPECT_EQ(card->mixState[1], 4u);
  EXPECT_EQ(card->mixState[3], 4u);
  EXPECT_EQ(card->mixState[0], 0u);
  UnitCardSetAesSrc(2, 1);  // no such unit: nothing sent
  EXPECT_TRUE(fatals.empty());

  uint32_t order = 3;
  for (int dsp : {0, 1}) ASSERT_EQ(UnitMixDspBlock(1, dsp, kMixRunMemory, MixDspAccess::Write, 0, 1, &order), 1);
  ResetCardsMixDsp();
  EXPECT_EQ(card->mixer.Word(1, kMixRunMemory, 0), 0u);
  EXPECT_EQ(card->mixer.Word(3, kMixRunMemory, 0), 0u);
  EXPECT_TRUE(fatals.empty());
  card->mixer.failCommands = 1;
  ResetCardsMixDsp();
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_EQ(fatals[0], (std::pair<UnitHandle, int>{UnitCardHandle(1), kCardErrorReset}));
}

// A log folder of its own, named in a main ini file made for the test,
// which is the program's while the folder lives.
struct DebugLogFolder {
  std::string folder, ini, log, oldIni = MainIniPath();
  DebugLogFolder() {
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    folder = std::string(dir) + "qvbug_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    ini = folder + "\\Main.ini";
    log = folder + "\\QVBUG.LOG";
    DeleteFileA(log.c_str());
    CurProfile().WriteString(ini.c_str(), "MainWnd", "LogFilePath", folder.c_str());
    SetMainIniPath(ini.c_str());
  }
  ~DebugLogFolder() {
    SetMainIniPath(oldIni.c_str());
    DeleteFileA(log.c_str());
    DeleteFileA(ini.c_str());
    RemoveDirectoryA(folder.c_str());
  }
  std::string Text() const {
    std::string text;
    if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
      char buf[1024];
      text.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
    }
    return text;
  }
};

// The units' debug status goes to QVBUG.LOG in the ini's log folder, a
// line when a unit's word changed.
TEST_F(UnitsOnSim, TheDebugLogKeepsEachChangeOfAUnitsDebugStatus) {
  DebugLogFolder folder;
  ASSERT_EQ(OpenUnitsFrom("Qvdev0", "", numbers, &multiPc), 1);
  simunit::UnitTransport* t = simmachine::UnitTransportOf(0);
  ASSERT_NE(t, nullptr);
  t->SetDebugStatus(0x12);
  UnitsWriteDebugLog();
  UnitsWriteDebugLog();
  t->SetDebugStatus(0xABCDEF);
  UnitsWriteDebugLog();
  EXPECT_EQ(folder.Text(), "Unit 1 debug status 000012\r\nUnit 1 debug status ABCDEF\r\n");
  EXPECT_TRUE(fatals.empty());
}

// The runs of halves the native devices' streams missed, as a scripted
// device layer answers them.
NatDevice natDevices[kNatMaxDevices];
std::vector<RecMissed> natMissed[kNatMaxDevices];
NatDevice* HRL_NATAPI NatOpen(uint32_t index, const RecorderDiskCallbacks*, int32_t*) { return &natDevices[index]; }
int32_t HRL_NATAPI NatClose(NatDevice*) { return 1; }
int32_t HRL_NATAPI NatMissed(NatDevice* dev, RecMissed* out, int32_t max) {
  const std::vector<RecMissed>& runs = natMissed[dev - natDevices];
  for (size_t i = 0; i < runs.size() && i < size_t(max); ++i) out[i] = runs[i];
  return int32_t(runs.size());
}

// Each run a native device's stream missed goes to the debug log once,
// with its halves, when, where and what it cost; a recorder started again
// begins a new list, whose runs are written too, and the runs noted since
// the last tick are written before the start that clears them. The
// readers' definition of the line (tests/missedline.txt) takes every run
// written but the one without a location.
TEST(NatDebugLog, TheDebugLogKeepsEachRunOfHalvesANativeStreamMissed) {
  DebugLogFolder folder;
  NatDevApi api{};
  api.open = NatOpen;
  api.close = NatClose;
  api.getMissed = NatMissed;
  NatLinkBind(&api);
  RecorderDiskCallbacks callbacks{};
  int32_t error = 0;
  ASSERT_EQ(NatLinkOpenAll(256, &callbacks, &error), 1);
  natMissed[0] = {{12, 2, 45056, 1500, kRecMissedPlayed, 45056}};
  natMissed[1] = {{3, 1, -1, 1510, kRecMissedRecorded, -1}};
  UnitsWriteDebugLog();
  UnitsWriteDebugLog();
  // The seamless loop of 0 to 96000 had wrapped: its place in the loop.
  natMissed[0].push_back({30, 1, 118784, 1900, kRecMissedPlayed | kRecMissedRecorded, 22784});
  UnitsWriteDebugLog();
  natMissed[0].push_back({31, 1, 122880, 1950, kRecMissedRecorded, 122880});
  UnitsWriteMissedRuns();  // before a start, which clears the list
  natMissed[0] = {{7, 1, 24576, 2600, kRecMissedPlayed, 24576}};  // started again
  UnitsWriteDebugLog();
  natMissed[0].push_back({9, 0, 32768, 2700, kRecMissedPlayed | RecMissedLateFlags(448), 32768});
  UnitsWriteDebugLog();
  NatLinkCloseAll();
  NatLinkBind(nullptr);
  EXPECT_EQ(folder.Text(),
            "Native device 1 missed 2 halves at 1500 ms: half 12, location 45056, played\r\n"
            "Native device 2 missed 1 halves at 1510 ms: half 3, location -1, recorded\r\n"
            "Native device 1 missed 1 halves at 1900 ms: half 30, location 22784, played, recorded, unfolded location "
            "118784\r\n"
            "Native device 1 missed 1 halves at 1950 ms: half 31, location 122880, recorded\r\n"
            "Native device 1 missed 1 halves at 2600 ms: half 7, location 24576, played\r\n"
            "Native device 1 missed 0 halves at 2700 ms: half 9, location 32768, played, filled late: its first 448 "
            "frames played stale\r\n");
  const std::regex read(kMissedLinePattern, std::regex::extended);
  std::istringstream lines(folder.Text());
  std::vector<std::string> halves, heads, unfolded;
  for (std::string line; std::getline(lines, line);) {
    line.pop_back();  // the CR
    std::smatch m;
    if (!std::regex_match(line, m, read)) continue;
    halves.push_back(m[4].str());
    heads.push_back(m[9].str());
    unfolded.push_back(m[11].str());
  }
  EXPECT_EQ(halves, (std::vector<std::string>{"12", "30", "31", "7", "9"}));
  EXPECT_EQ(heads, (std::vector<std::string>{"", "", "", "", "448"}));
  EXPECT_EQ(unfolded, (std::vector<std::string>{"", "118784", "", "", ""}));
}

// The machine a fresh run folder gets, and the one a malformed QvSim.ini
// does not get.
TEST(MachineOfTheRunFolder, DefaultMachineAndAFileThatDoesNotRead) {
  char old[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, old);
  char dir[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dir);
  std::string folder = std::string(dir) + "qvsim_cfg_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  const std::string ini = folder + "\\QvSim.ini";
  DeleteFileA(ini.c_str());
  struct Opened {
    bool host, card;
  };
  static UnitDevApi api = DeviceLibraryUnitApi(RecordFatal);
  SetUnitDevApi(&api);
  auto machine = [] {
    simmachine::Shutdown();
    simmachine::StartDefault();
    Opened o{};
    uint32_t error = 0;
    UnitHandle h = OpenUnitDevice("Qvdev0", kUnitTypeHost, &error);
    o.host = h != kNoUnitHandle;
    if (o.host) UnitDev().close(h);
    h = OpenUnitDevice("Qvcbl0", kUnitTypeCorbelle, &error);
    o.card = h != kNoUnitHandle;
    if (o.card) UnitDev().close(h);
    return o;
  };
  Opened fresh = machine();
  EXPECT_TRUE(fresh.host);
  EXPECT_TRUE(fresh.card);
  EXPECT_EQ(simmachine::MachineConfigError(), "");
  ASSERT_NE(simmachine::PciBoardInterface(0), nullptr);
  EXPECT_EQ(simmachine::PciBoardInterface(0)->mixer.population, 0x0Fu);

  WritePrivateProfileStringA("Machine", "Boards", "Corbelle Lumora", ini.c_str());
  Opened bad = machine();
  EXPECT_FALSE(bad.host);
  EXPECT_FALSE(bad.card);
  EXPECT_NE(simmachine::MachineConfigError().find("[Machine] Boards=Corbelle Lumora"), std::string::npos)
      << simmachine::MachineConfigError();

  WritePrivateProfileStringA("Machine", "Boards", "", ini.c_str());
  WritePrivateProfileStringA("Machine", "RecorderUnits", "1", ini.c_str());
  Opened unitOnly = machine();
  EXPECT_TRUE(unitOnly.host);
  EXPECT_FALSE(unitOnly.card);

  simmachine::Shutdown();
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());  // flush the profile cache
  DeleteFileA(ini.c_str());
  for (const char* f : {"QvSim board 0 play.wav"}) DeleteFileA((folder + "\\" + f).c_str());
  SetCurrentDirectoryA(old);
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
