// The transport's branches through a host that records every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mixer/units/transport.h"

namespace {

// A TransportHost that answers every query from a field the test can set and appends each action
// call to a log as its name with its arguments. Most queries are not logged, so the expected logs
// show only actions; NatDevGetClocAll and NinePinGetMachinePos are the exceptions and appear where
// they are read.
class LogHost : public TransportHost {
 public:
  // The calls in the order the transport made them; the fixture's Run empties it before each
  // command.
  std::vector<std::string> log;
  // These defaults recur in the expected logs: 1000 is the now position, 500 and 9000 the locators
  // (a record pass from 1000 is laid as 1000 to 9000), and 4321 is the clock that a stop while
  // running takes as the new now position.
  int32_t now = 1000, left = 500, right = 9000, cloc = 4321;
  // unitsAccept is what UnitsStartPlayRec answers, recPass what ArrRecordPass answers, and natRec
  // what MixHasNatRecElem answers. Setting one to 0 lets a test drive the transport down its
  // refusal branches.
  int seamless = 0, loop = 0, nineLeads = 0, nineLock = 0, natRec = 0, unitsAccept = 1, recPass = 1;
  // What RecTimeAvailable answers; 0 makes Record give up before it calls the host.
  uint32_t recTime = 100000;
  // What RecTracksFit answers; 0 makes Record give up the same way as no record time.
  int tracksFit = 1;

  void L(const std::string& s) { log.push_back(s); }
  static std::string N(int64_t v) { return std::to_string(v); }

  // Returns the field without logging, so later reads see whatever SetNowLoc last stored.
  int32_t NowLoc() override { return now; }
  // Stores the new position as well as logging it. This is why a stop that sets 4321 is followed
  // by a re-prime at 4321, and why the locate test resets now between cases.
  void SetNowLoc(int32_t p) override { now = p; L("SetNowLoc(" + N(p) + ")"); }
  int32_t LeftLoc() override { return left; }
  int32_t RightLoc() override { return right; }
  int SeamlessLoopOn() override { return seamless; }
  int LoopOn() override { return loop; }
  int32_t SampleRate() override { return 48000; }
  // Read through TickMs; the wind test stamps each wind step with it to check the origin the
  // transport keeps.
  uint32_t tick = 0;
  uint32_t TickMs() override { return tick; }
  void UnitsStop() override { L("UnitsStop"); }
  void UnitsLocate(int32_t p) override { L("UnitsLocate(" + N(p) + ")"); }
  void UnitsPrepPlayBufs(int32_t p) override { L("UnitsPrepPlayBufs(" + N(p) + ")"); }
  void UnitsWaitUntilIdle() override { L("UnitsWaitUntilIdle"); }
  // Answers unitsAccept, so 0 stands for a unit refusing the start.
  int UnitsStartPlayRec(int r) override {
    L("UnitsStartPlayRec(" + N(r) + ")");
    return unitsAccept;
  }
  void UnitsWind(int32_t s) override { L("UnitsWind(" + N(s) + ")"); }
  void UnitsSetLoop(int k, int on, int f) override {
    L("UnitsSetLoop(" + N(k) + "," + N(on) + "," + N(f) + ")");
  }
  void CardsSyncCommand(int32_t p) override { L("CardsSyncCommand(" + N(p) + ")"); }
  // Logs the read, then answers cloc as the native devices' clock.
  int32_t NatDevGetClocAll() override {
    L("NatDevGetClocAll");
    return cloc;
  }
  void NatDevStopAll() override { L("NatDevStopAll"); }
  void NatDevPrepAll(int32_t p) override { L("NatDevPrepAll(" + N(p) + ")"); }
  void NatDevWaitPrepared() override { L("NatDevWaitPrepared"); }
  void NatDevStartAll() override { L("NatDevStartAll"); }
  void RefreshPlayLists(int32_t p) override { L("RefreshPlayLists(" + N(p) + ")"); }
  void RebuildAllPlayLists() override { L("RebuildAllPlayLists"); }
  void SetPlayEnd(int32_t p) override { L("SetPlayEnd(" + N(p) + ")"); }
  void UnitsPrepScrubBufs(int32_t f, int32_t t) override {
    L("UnitsPrepScrubBufs(" + N(f) + "," + N(t) + ")");
  }
  void UnitsStartScrub(int m) override { L("UnitsStartScrub(" + N(m) + ")"); }
  void SetScrubSyncMode() override { L("SetScrubSyncMode"); }
  void RestoreSyncMode() override { L("RestoreSyncMode"); }
  void RestorePlayFlags() override { L("RestorePlayFlags"); }
  void UnitsLoopPunchOff() override { L("UnitsLoopPunchOff"); }
  void MxaStopPlayRec(int32_t p) override { L("MxaStopPlayRec(" + N(p) + ")"); }
  void MxaStartPlayRec() override { L("MxaStartPlayRec"); }
  void MxaSetNowLoc(int32_t p) override { L("MxaSetNowLoc(" + N(p) + ")"); }
  void MxaLocate(int32_t p) override { L("MxaLocate(" + N(p) + ")"); }
  void MxaWriteChangedTakes() override { L("MxaWriteChangedTakes"); }
  void MxaRebuildPlayMaps() override { L("MxaRebuildPlayMaps"); }
  int MixHasNatRecElem() override { return natRec; }
  void MixSetTrkRecState() override { L("MixSetTrkRecState"); }
  void MixSetRecMonState(int st) override { L("MixSetRecMonState(" + N(st) + ")"); }
  void MidiStopPlayRec(int32_t p) override { L("MidiStopPlayRec(" + N(p) + ")"); }
  void MidiPrepPlayBufs(int32_t p) override { L("MidiPrepPlayBufs(" + N(p) + ")"); }
  void MidiStartPlayRec() override { L("MidiStartPlayRec"); }
  void MidiSetLoop(int k, int p) override { L("MidiSetLoop(" + N(k) + "," + N(p) + ")"); }
  void MidiSaveLogs() override { L("MidiSaveLogs"); }
  void MidiBuildPlayLists(int a) override { L("MidiBuildPlayLists(" + N(a) + ")"); }
  void VideoStop() override { L("VideoStop"); }
  void VideoPrepPlay(int32_t p) override { L("VideoPrepPlay(" + N(p) + ")"); }
  void VideoStart() override { L("VideoStart"); }
  int NinePinLeads() override { return nineLeads; }
  int NinePinLockMode() override { return nineLock; }
  void NinePinWind(int c) override { L("NinePinWind(" + N(c) + ")"); }
  // A fixed machine position, so a relocate with the 9-pin machine leading can be checked by
  // looking for 777 in the log.
  int32_t NinePinGetMachinePos() override {
    L("NinePinGetMachinePos");
    return 777;
  }
  void NinePinTransportEvent(int e, int32_t p) override {
    L("NinePinTransportEvent(" + N(e) + "," + N(p) + ")");
  }
  void ConsoleNotifyTransport(int s) override { L("ConsoleNotifyTransport(" + N(s) + ")"); }
  void ConsoleNotifyModes() override { L("ConsoleNotifyModes"); }
  void ArrRecordStop(int32_t p) override { L("ArrRecordStop(" + N(p) + ")"); }
  void ArrUpdateRuler() override { L("ArrUpdateRuler"); }
  // Answers recPass; 0 means the pass found nothing to record.
  int ArrRecordPass(int32_t s, int32_t e) override {
    L("ArrRecordPass(" + N(s) + "," + N(e) + ")");
    return recPass;
  }
  // Defaults to the right locator, 9000. The punch-out test lowers it to stand for a record limit
  // that falls before the locator.
  int32_t punchOut = 9000;
  int32_t PunchOutLoc() override { return punchOut; }
  void ArrRecordLoopStep() override { L("ArrRecordLoopStep"); }
  void ArrRedrawRecordParts() override { L("ArrRedrawRecordParts"); }
  void ArrRefreshAfterLocate() override { L("ArrRefreshAfterLocate"); }
  void ArrGenTakeWaveforms() override { L("ArrGenTakeWaveforms"); }
  // The edge and snap answers are fixed offsets, so the locate targets are known from a now of
  // 1000: 900 and 1100 for the edges, 990 and 1010 for a snap step of -1 and +1. The start and end
  // answer 50 and 60000.
  int32_t ArrNxtSectionEdge(int32_t p) override { return p + 100; }
  int32_t ArrPrevSectionEdge(int32_t p) override { return p - 100; }
  int32_t SnapStep(int32_t p, int d) override { return p + d * 10; }
  int32_t ArrStartLoc() override { return 50; }
  int32_t ArrEndLoc() override { return 60000; }
  uint32_t RecTimeAvailable() override { return recTime; }
  int RecTracksFit() override { return tracksFit; }
  void ShowNowBars() override { L("ShowNowBars"); }
  void ShowNowTimecode() override { L("ShowNowTimecode"); }
  void ShowLamps() override { L("ShowLamps"); }
  void UpdateRecLamps() override { L("UpdateRecLamps"); }
  void StatusRefresh() override { L("StatusRefresh"); }
  void UpdateEndLoc() override { L("UpdateEndLoc"); }
};

using Log = std::vector<std::string>;

// Each test starts from a reset transport bound to a fresh LogHost, and unbinds it at the end.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    TransportReset();
    TransportBind(&host);
  }
  void TearDown() override { TransportBind(nullptr); }
  // Runs the command with an empty log and answers what it called.
  Log Run(int cmd) {
    host.log.clear();
    TransportRun(cmd);
    return host.log;
  }
  // Reads the state back from the lamps rather than from a field. As the tests use it, 0 is
  // rewinding, 1 winding forward, 2 stopped, 3 playing and 4 recording.
  int State() { return TransportStateOf(TransportLampState()); }
  LogHost host;
};

// The stop sequence run while nothing is running. The now position stays 1000 with no SetNowLoc,
// and automation and MIDI are stopped there. It is the prefix of a wind from a standing start and
// of every locate.
const Log kStopWhileStopped = {"UnitsStop", "NatDevStopAll", "NatDevGetClocAll",
                               "MxaStopPlayRec(1000)", "MidiStopPlayRec(1000)", "VideoStop"};

// The re-prime after a stop or locate. The displays are updated, then every device is located and
// primed at the position, and the console and 9-pin machine are told. It ends with the status and
// the lamps. The state argument is what the console is sent, 2 in every use.
Log Reprime(int32_t at, int state) {
  const std::string p = std::to_string(at);
  return {"ShowNowBars",        "ShowNowTimecode",
          "UnitsLocate(" + p + ")", "RefreshPlayLists(" + p + ")",
          "CardsSyncCommand(" + p + ")", "UnitsPrepPlayBufs(" + p + ")",
          "NatDevPrepAll(" + p + ")", "VideoPrepPlay(" + p + ")",
          "MxaSetNowLoc(" + p + ")", "MidiPrepPlayBufs(" + p + ")",
          "MixSetTrkRecState",  "ConsoleNotifyTransport(" + std::to_string(state) + ")",
          "NinePinTransportEvent(0," + p + ")", "StatusRefresh",
          "ShowLamps"};
}

// Joins expected sequences in order, so a test can build a log from shared pieces.
Log Cat(std::initializer_list<Log> parts) {
  Log out;
  for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Transport, PlayPrimesEverythingThenStartsInOrder) {
  // Play from stopped primes every device at the now position of 1000, then waits for the units to
  // go idle and for the native devices to be prepared. Only then does it start units, native
  // devices, video, automation and MIDI in that order. UnitsStartPlayRec(0) is the play, not
  // record, start, and the end location is updated before anything else.
  EXPECT_EQ(Run(kTcPlay),
            Log({"UpdateEndLoc", "ShowNowBars", "ShowNowTimecode", "UnitsLocate(1000)",
                 "RefreshPlayLists(1000)", "CardsSyncCommand(1000)", "UnitsPrepPlayBufs(1000)",
                 "NatDevPrepAll(1000)", "VideoPrepPlay(1000)", "MxaSetNowLoc(1000)",
                 "MidiPrepPlayBufs(1000)", "UnitsWaitUntilIdle", "NatDevWaitPrepared",
                 "UnitsStartPlayRec(0)", "NatDevStartAll", "VideoStart", "MxaStartPlayRec",
                 "MidiStartPlayRec", "NinePinTransportEvent(3,1000)", "MixSetTrkRecState",
                 "ConsoleNotifyTransport(3)", "NinePinTransportEvent(0,1000)", "StatusRefresh",
                 "ShowLamps"}));
  EXPECT_EQ(State(), 3);

  // Video Sync: the video starts before the units; a native record element
  // gives automation the native location first.
  TransportReset();
  host.natRec = 1;
  // With a native record element, automation is located at the native clock of 4321 before
  // anything else runs.
  const Log sync = Run(kTcPlayVideoSync);
  ASSERT_GE(sync.size(), 3u);
  EXPECT_EQ(sync[0], "NatDevGetClocAll");
  EXPECT_EQ(sync[1], "MxaLocate(4321)");
  // The index of the first match; a name that is absent gives the log's size, so an ordering check
  // against it fails.
  const auto at = [&](const char* name) { return std::find(sync.begin(), sync.end(), name) - sync.begin(); };
  EXPECT_LT(at("NatDevWaitPrepared"), at("VideoStart"));
  EXPECT_LT(at("VideoStart"), at("UnitsStartPlayRec(0)"));
}

TEST_F(Transport, StopWhilePlayingTakesTheClockAsNowAndReprimes) {
  Run(kTcPlay);
  // The clock read at the stop, 4321, becomes the now position. Every stop call gets 4321, and the
  // re-prime happens there with the console told state 2. The arrange view is then refreshed and
  // the Take waveforms generated.
  EXPECT_EQ(Run(kTcStop),
            Cat({{"UnitsStop", "NatDevStopAll", "NatDevGetClocAll", "SetNowLoc(4321)",
                  "MxaStopPlayRec(4321)", "MidiStopPlayRec(4321)", "VideoStop"},
                 Reprime(4321, 2),
                 {"ArrRefreshAfterLocate", "ArrGenTakeWaveforms"}}));
  EXPECT_EQ(State(), 2);

  // The menu's stop is the two steps; pressed while stopped, only the second
  // step's displays follow.
  EXPECT_EQ(Run(kTcStopStep1), Log{});
  // The second step alone shows the lamps and tells the console the stopped state.
  EXPECT_EQ(Run(kTcStopStep2), Log({"ShowLamps", "ConsoleNotifyTransport(2)"}));
}

TEST_F(Transport, StopAfterRecordingClosesThePass) {
  // Loop on: the stop from recording puts the units' loop back as (1,1,0) and the MIDI loop as
  // (1,0).
  host.loop = 1;
  Run(kTcRecord);
  ASSERT_EQ(State(), 4);
  const Log stop = Run(kTcStop);
  // Only the first 15 calls are compared; what follows MidiSaveLogs is left open.
  const Log head(stop.begin(), stop.begin() + 15);
  // The lamps go out before the pass is closed (it waits for the disk).
  EXPECT_EQ(head, Log({"UnitsStop", "NatDevStopAll", "ShowLamps", "NatDevGetClocAll", "SetNowLoc(4321)",
                       "MxaStopPlayRec(4321)", "MidiStopPlayRec(4321)", "VideoStop",
                       "ArrRecordStop(4321)", "ArrUpdateRuler", "UpdateRecLamps",
                       "UnitsSetLoop(1,1,0)", "MidiSetLoop(1,0)", "MxaWriteChangedTakes",
                       "MidiSaveLogs"}));
}

TEST_F(Transport, RecordStartsAfterThePassIsLaidOut) {
  // A seamless loop: the record start first sets the units' loop as kind 2 with the last argument
  // 1, then the MIDI loop, then tells the console of the modes.
  host.seamless = 1;
  const Log rec = Run(kTcRecord);
  EXPECT_EQ(Log(rec.begin(), rec.begin() + 3),
            Log({"UnitsSetLoop(2,1,1)", "MidiSetLoop(2,0)", "ConsoleNotifyModes"}));
  const auto at = [&](const std::string& name) { return std::find(rec.begin(), rec.end(), name) - rec.begin(); };
  // The pass is laid out before the units start to record (argument 1). The native devices start
  // after the units, and automation after the native devices.
  EXPECT_LT(at("ArrRecordPass(1000,9000)"), at("UnitsStartPlayRec(1)"));
  EXPECT_LT(at("UnitsStartPlayRec(1)"), at("NatDevStartAll"));
  EXPECT_LT(at("NatDevStartAll"), at("MxaStartPlayRec"));
  // The ruler is redrawn to show the punch range.
  EXPECT_EQ(std::count(rec.begin(), rec.end(), "ArrUpdateRuler"), 1);
  EXPECT_LT(at("MxaStartPlayRec"), at("ArrUpdateRuler"));
  EXPECT_EQ(rec.back(), "UpdateEndLoc");
  EXPECT_EQ(State(), 4);
}

TEST_F(Transport, RecordingPunchesInAtTheLeftLocator) {
  // From before the left locator the transport rolls from the now position
  // and the pass is laid from the locator; from past it, from the now
  // position.
  for (const auto& [now, start] : {std::pair{100, 500}, std::pair{1000, 1000}}) {
    TransportReset();
    host.now = now;
    const Log rec = Run(kTcRecord);
    EXPECT_EQ(std::count(rec.begin(), rec.end(), "ArrRecordPass(" + std::to_string(start) + ",9000)"), 1) << now;
    // The buffers are prepared at the now position, exactly twice, whichever start the pass gets.
    EXPECT_EQ(std::count(rec.begin(), rec.end(), "UnitsPrepPlayBufs(" + std::to_string(now) + ")"), 2) << now;
    EXPECT_EQ(State(), 4);
  }
}

// Play while recording: at or past the punch-out point the recording ends
// while the units and devices play on (no stop, no new start: the output
// runs on without a hole), automation and MIDI going on from where the
// devices stand once the pass is closed; before it, or at a punch-out the
// record limit brought before the right locator, the recording stops and
// play starts again from where it stopped.
TEST_F(Transport, PlayAtThePunchOutEndsTheRecordingWhileTheUnitsPlayOn) {
  const struct {
    int32_t now, punchOut;
    bool playsOn;
  } cases[] = {{9000, 9000, true}, {9500, 9000, true}, {8999, 9000, false}, {8000, 7000, false}};
  for (const auto& [now, punchOut, playsOn] : cases) {
    SCOPED_TRACE(now);
    TransportReset();
    host.punchOut = punchOut;
    // Recording starts from 1000; the now position is then moved to the case's value to stand for
    // how far the transport has run.
    host.now = 1000;
    Run(kTcRecord);
    ASSERT_EQ(State(), 4);
    host.now = now;
    const Log play = Run(kTcPlay);
    EXPECT_EQ(State(), 3);
    const auto count = [&](const std::string& name) { return std::count(play.begin(), play.end(), name); };
    // Playing on calls none of these three; a restart adds up to three of them.
    EXPECT_EQ(count("UnitsStop") + count("NatDevStopAll") + count("UnitsStartPlayRec(0)"), playsOn ? 0 : 3);
    if (!playsOn) continue;
    // The recording is closed at the case's position while the units and devices run on. The
    // native clock, 4321, then becomes the now position, and automation and MIDI are primed and
    // restarted there.
    EXPECT_EQ(play, Log({"ShowLamps", "MxaStopPlayRec(" + std::to_string(now) + ")",
                         "MidiStopPlayRec(" + std::to_string(now) + ")", "ArrRecordStop(" + std::to_string(now) + ")",
                         "ArrUpdateRuler", "UpdateRecLamps", "MxaWriteChangedTakes", "MidiSaveLogs", "UpdateEndLoc",
                         "NatDevGetClocAll", "SetNowLoc(4321)", "MxaSetNowLoc(4321)", "MidiPrepPlayBufs(4321)",
                         "MxaStartPlayRec", "MidiStartPlayRec", "MixSetTrkRecState", "ConsoleNotifyTransport(3)",
                         "NinePinTransportEvent(0,4321)", "StatusRefresh", "ShowLamps"}));
  }
}

TEST_F(Transport, RecordThatCannotStartStartsNothing) {
  struct Case {
    const char* name;
    uint32_t recTime;
    int tracksFit, recPass, unitsAccept;
  };
  // One case per refusal, each with the other answers left at their passing values.
  for (const Case& c : {Case{"no time", 0, 1, 1, 1}, Case{"too many tracks", 100000, 0, 1, 1},
                        Case{"nothing to record", 100000, 1, 0, 1},
                        Case{"unit refuses", 100000, 1, 1, 0}}) {
    TransportReset();
    host.recTime = c.recTime;
    host.tracksFit = c.tracksFit;
    host.recPass = c.recPass;
    host.unitsAccept = c.unitsAccept;
    const Log rec = Run(kTcRecord);
    for (const char* started : {"NatDevStartAll", "MxaStartPlayRec", "MidiStartPlayRec", "VideoStart"})
      EXPECT_EQ(std::count(rec.begin(), rec.end(), started), 0) << c.name << ": " << started;
    EXPECT_EQ(State(), 2) << c.name;
    // Lack of record time and too many tracks are caught before the transport calls the host at
    // all.
    if (c.recTime == 0 || !c.tracksFit) {
      EXPECT_TRUE(rec.empty()) << c.name;
    }
    // The pass was laid out before the units refused, so it is closed at the now position of 1000.
    if (!c.unitsAccept) {
      // The pass laid out for the refused start is closed again.
      EXPECT_EQ(std::count(rec.begin(), rec.end(), "ArrRecordStop(1000)"), 1) << c.name;
    }
  }
}

// The timer simulates the wind from where and when it began: a faster step
// goes on from that origin, a turn of direction starts from the position
// the wind reached.
TEST_F(Transport, WindOriginIsWhereTheDirectionBegan) {
  int32_t from = -1;
  uint32_t tick = 0;
  // Before any wind there is no origin, and the call answers 0.
  EXPECT_EQ(TransportWindOrigin(&from, &tick), 0);
  // Rewind from 60 seconds at tick 5000. The second rewind, at 50 seconds and tick 5500, only
  // speeds up and keeps the first origin.
  host.now = 60 * 48000;
  host.tick = 5000;
  Run(kTcRewind);
  host.now = 50 * 48000;
  host.tick = 5500;
  Run(kTcRewind);
  ASSERT_EQ(TransportWindOrigin(&from, &tick), 1);
  EXPECT_EQ(from, 60 * 48000);
  EXPECT_EQ(tick, 5000u);
  host.tick = 6000;
  Run(kTcFastForward);  // -2 to -1: still rewinding
  Run(kTcFastForward);  // 0: the wind stands
  Run(kTcFastForward);  // 1: forward from where it stands
  TransportWindOrigin(&from, &tick);
  // Turning forward takes the position reached, 50 seconds, with tick 6000 as the new origin.
  EXPECT_EQ(from, 50 * 48000);
  EXPECT_EQ(tick, 6000u);
}

TEST_F(Transport, WindSpeedsAndLamps) {
  struct Step {
    int cmd;
    int32_t speed;
    int state;
  };
  // Each fast forward adds one to the speed and each rewind subtracts one. The lamps show
  // rewinding while the speed is negative, stopped at zero and forward while it is positive.
  const Step steps[] = {{kTcRewind, -1, 0}, {kTcRewind, -2, 0}, {kTcFastForward, -1, 0},
                        {kTcFastForward, 0, 2}, {kTcFastForward, 1, 1}, {kTcFastForward, 2, 1}};
  for (const Step& s : steps) {
    Run(s.cmd);
    EXPECT_EQ(TransportWindSpeed(), s.speed);
    EXPECT_EQ(State(), s.state);
    // The units get speed × 32768 / 10, truncated toward zero. For example, -1 gives -3276 and 2
    // gives 6553.
    EXPECT_TRUE(std::find(host.log.begin(), host.log.end(),
                          "UnitsWind(" + std::to_string(s.speed * 32768 / 10) + ")") != host.log.end());
  }
  // The speed stops at 8: twelve steps from 2 would reach 14. Twenty rewinds from there stop at
  // -8.
  for (int i = 0; i < 12; ++i) Run(kTcFastForward);
  EXPECT_EQ(TransportWindSpeed(), 8);
  for (int i = 0; i < 20; ++i) Run(kTcRewind);
  EXPECT_EQ(TransportWindSpeed(), -8);
  EXPECT_EQ(host.log.back(), "ShowLamps");

  // From a standing start the stop sequence runs first; while winding it
  // does not.
  TransportReset();
  // From stopped, the plain stop runs first, then the wind at speed -1. The second rewind only
  // sends the faster speed.
  EXPECT_EQ(Run(kTcRewind), Cat({kStopWhileStopped, {"UnitsWind(-3276)", "ShowLamps"}}));
  EXPECT_EQ(Run(kTcRewind), Log({"UnitsWind(-6553)", "ShowLamps"}));
  // Relocate ends the wind.
  EXPECT_EQ(Run(kTcRelocate), Cat({{"UnitsWind(0)"}, Reprime(1000, 2)}));
  EXPECT_EQ(TransportWindSpeed(), 0);

  // With the 9-pin machine leading, the machine winds and relocate reads it.
  host.nineLeads = 1;
  // When the 9-pin machine leads, only the machine is told to wind; the units get nothing.
  EXPECT_EQ(Run(kTcFastForward), Log({"NinePinWind(1)"}));
  EXPECT_EQ(Run(kTcRelocate), Cat({{"NinePinGetMachinePos", "SetNowLoc(777)",
                                     "NinePinTransportEvent(0,777)"},
                                    Reprime(777, 2)}));
}

TEST_F(Transport, LocateMovesStopThenPrimeAtTheTarget) {
  const struct {
    int cmd;
    int32_t target;
  } cases[] = {{kTcLocatePrevEdge, 900}, {kTcLocateNextEdge, 1100}, {kTcLocateSnapBack, 990},
               {kTcLocateSnapForward, 1010}, {kTcLocateStart, 50}, {kTcLocateEnd, 60000}};
  for (const auto& c : cases) {
    host.now = 1000;
    // Each locate is the plain stop, then the target becomes the now position and everything is
    // re-primed there.
    EXPECT_EQ(Run(c.cmd), Cat({kStopWhileStopped, {"SetNowLoc(" + std::to_string(c.target) + ")"},
                               Reprime(c.target, 2)}))
        << c.cmd;
  }
  // Ending a locate only redraws the lamps.
  EXPECT_EQ(Run(kTcLocateDone), Log({"ShowLamps"}));
}

TEST_F(Transport, PassEndSeamlessOrRestart) {
  // Stopped, a pass end does nothing.
  EXPECT_EQ(Run(kTcPassEnd), Log{});
  // Loop play: the pass restarts at the left locator, the transport plays
  // on; the seamless loop only follows the devices' wrap.
  Run(kTcPlay);
  host.now = 9000;
  // A loop pass end without a seamless loop stops everything at 9000 and moves to the left
  // locator, 500. Everything is primed and started again there, ending with 9-pin event 3. No
  // display, console or lamp calls follow.
  EXPECT_EQ(Run(kTcPassEnd),
            Log({"MxaStopPlayRec(9000)", "VideoStop", "UnitsStop", "NatDevStopAll", "MidiStopPlayRec(9000)",
                 "SetNowLoc(500)", "ShowNowBars", "ShowNowTimecode", "UnitsLocate(500)",
                 "RefreshPlayLists(500)", "CardsSyncCommand(500)", "UnitsPrepPlayBufs(500)",
                 "NatDevPrepAll(500)", "VideoPrepPlay(500)", "MxaSetNowLoc(500)", "MidiPrepPlayBufs(500)",
                 "UnitsWaitUntilIdle", "NatDevWaitPrepared", "UnitsStartPlayRec(0)", "NatDevStartAll",
                 "VideoStart", "MxaStartPlayRec", "MidiStartPlayRec", "NinePinTransportEvent(3,500)"}));
  EXPECT_EQ(State(), 3);
  host.seamless = 1;
  host.now = 700;
  // Seamless: the units and native devices are not stopped. Only video and automation restart
  // around a refresh of the play lists at the now position, and the 9-pin machine gets event 4.
  EXPECT_EQ(Run(kTcPassEnd), Log({"MxaStopPlayRec(700)", "VideoStop", "RefreshPlayLists(700)", "VideoStart",
                                  "MxaStartPlayRec", "NinePinTransportEvent(4,700)"}));
  EXPECT_EQ(State(), 3);
  // A unit that refuses the next pass leaves the transport stopped.
  host.seamless = 0;
  host.unitsAccept = 0;
  Run(kTcPassEnd);
  EXPECT_EQ(State(), 2);
  host.unitsAccept = 1;
  host.now = 1000;
  host.seamless = 1;
  Run(kTcRecord);
  // In a seamless loop during recording, the pass end first steps the record loop and rebuilds
  // every play list. It then continues like the play case, with no stop of the units.
  EXPECT_EQ(Run(kTcPassEnd),
            Log({"MxaStopPlayRec(1000)", "VideoStop", "ArrRecordLoopStep", "RebuildAllPlayLists",
                 "MxaRebuildPlayMaps", "MidiBuildPlayLists(1)", "ArrRedrawRecordParts",
                 "RefreshPlayLists(1000)", "VideoStart", "MxaStartPlayRec",
                 "NinePinTransportEvent(4,1000)"}));
  host.seamless = 0;
  // The same pass end without a seamless loop also rebuilds the lists, then relocates to 500. It
  // restarts the units in record mode, last, after automation, and the state stays recording.
  EXPECT_EQ(Run(kTcPassEnd),
            Log({"MxaStopPlayRec(1000)", "VideoStop", "ArrRecordLoopStep", "RebuildAllPlayLists",
                 "MxaRebuildPlayMaps", "MidiBuildPlayLists(1)", "ArrRedrawRecordParts",
                 "UnitsStop", "NatDevStopAll", "SetNowLoc(500)", "UnitsLocate(500)",
                 "UnitsPrepPlayBufs(500)", "NatDevPrepAll(500)", "VideoPrepPlay(500)",
                 "UnitsWaitUntilIdle", "NatDevWaitPrepared", "VideoStart", "MxaStartPlayRec",
                 "UnitsStartPlayRec(1)", "NatDevStartAll"}));
  EXPECT_EQ(State(), 4);
}

TEST_F(Transport, CommandsOutsideTheTableDoNothing) {
  // 18, 100 and -1 each do nothing, and the transport stays stopped.
  for (int cmd : {18, 100, -1}) EXPECT_EQ(Run(cmd), Log{}) << cmd;
  EXPECT_EQ(State(), 2);
}

TEST(TransportState, ReadFromTheLamps) {
  const struct {
    TransportLamps lamps;
    int state;
  } cases[] = {{{false, false, false, false}, 2}, {{true, false, false, false}, 0},
               {{false, true, false, false}, 1}, {{true, true, false, false}, 0},
               {{true, false, true, false}, 3}, {{false, false, true, true}, 4},
               {{false, false, false, true}, 2}};
  for (const auto& c : cases) EXPECT_EQ(TransportStateOf(c.lamps), c.state);
}

}  // namespace

// What a stop after solo play or scrub adds to the plain stop: the normal
// play lists, play flags, loop and record state come back.
const Log kRestoreNormal = {"RebuildAllPlayLists", "MidiBuildPlayLists(0)", "RestorePlayFlags",
                            "UnitsSetLoop(1,1,0)", "MixSetRecMonState(0)"};

TEST_F(Transport, SoloPlayRunsItsSequenceAndAStopRestoresTheNormalPlayLists) {
  host.loop = 1;
  host.log.clear();
  ASSERT_EQ(TransportRunSolo(2000, 3000), 1);
  // Solo play turns record monitoring on, moves to the solo start and switches the loop off. It
  // primes everything at 2000 and sets the play end at 3000, and video starts before the units
  // here. It answers 1 and lights the playing lamps.
  EXPECT_EQ(host.log,
            Log({"MixSetRecMonState(1)", "SetNowLoc(2000)", "UnitsSetLoop(1,0,0)",
                 "CardsSyncCommand(2000)", "UnitsPrepPlayBufs(2000)", "NatDevPrepAll(2000)",
                 "VideoPrepPlay(2000)", "MxaSetNowLoc(2000)", "MidiPrepPlayBufs(2000)",
                 "NinePinTransportEvent(0,2000)", "ShowNowBars", "ShowNowTimecode",
                 "SetPlayEnd(3000)", "UnitsWaitUntilIdle", "NatDevWaitPrepared", "VideoStart",
                 "UnitsStartPlayRec(0)", "NatDevStartAll", "MxaStartPlayRec", "MidiStartPlayRec",
                 "NinePinTransportEvent(3,2000)", "MixSetTrkRecState", "ConsoleNotifyTransport(3)",
                 "NinePinTransportEvent(0,2000)", "StatusRefresh", "ShowLamps"}));
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(TransportSoloActive(), 1);

  const Log stop = Run(kTcStop);
  // The plain stop is followed directly by the restore of the normal lists, flags, loop and
  // monitor state. Only the first 12 calls are compared.
  EXPECT_EQ(Log(stop.begin(), stop.begin() + 12),
            Cat({{"UnitsStop", "NatDevStopAll", "NatDevGetClocAll", "SetNowLoc(4321)",
                  "MxaStopPlayRec(4321)", "MidiStopPlayRec(4321)", "VideoStop"},
                 kRestoreNormal}));
  EXPECT_EQ(TransportSoloActive(), 0);

  // Only the first stop restores: a plain play and stop after it does not.
  Run(kTcPlay);
  const Log plain = Run(kTcStop);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "RebuildAllPlayLists"), 0);
}

TEST_F(Transport, SoloReplacingARunningPlayKeepsTheSoloLists) {
  Run(kTcPlay);
  host.log.clear();
  ASSERT_EQ(TransportRunSolo(0, 100), 1);
  // The play that ran is stopped, but the caller's freshly compiled lists
  // stay: nothing is rebuilt until the solo play stops.
  EXPECT_EQ(host.log.front(), "UnitsStop");
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "RebuildAllPlayLists"), 0);
  // A second solo over the first is the same.
  host.log.clear();
  ASSERT_EQ(TransportRunSolo(10, 100), 1);
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "RebuildAllPlayLists"), 0);
  // The menu's two-step stop ends it too.
  const Log stop = Run(kTcStopStep1);
  // Only the first step of the menu's stop is run, and it rebuilds the normal lists once.
  EXPECT_EQ(std::count(stop.begin(), stop.end(), "RebuildAllPlayLists"), 1);
}

TEST_F(Transport, SoloThatCannotStartBringsTheNormalListsBackAtOnce) {
  host.unitsAccept = 0;
  host.log.clear();
  // A refused start answers 0 and leaves no solo active. Video is stopped after the failed unit
  // start, and the restore runs in its usual order.
  EXPECT_EQ(TransportRunSolo(2000, 3000), 0);
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(TransportSoloActive(), 0);
  const auto at = [&](const char* name) {
    return std::find(host.log.begin(), host.log.end(), name) - host.log.begin();
  };
  EXPECT_LT(at("UnitsStartPlayRec(0)"), at("VideoStop"));
  EXPECT_LT(at("VideoStop"), at("RebuildAllPlayLists"));
  EXPECT_LT(at("RebuildAllPlayLists"), at("MixSetRecMonState(0)"));
}

TEST_F(Transport, ScrubPreparesToTheEndOfTimeAndSetsTheSyncModeOnlyWhenFollowingTheMachine) {
  struct Case {
    int mode;
    Log expected;
  };
  const Case cases[] = {
      {0, {"UnitsPrepScrubBufs(5000,2147419647)", "UnitsStartScrub(0)"}},
      {1, {"UnitsPrepScrubBufs(5000,2147419647)", "UnitsStartScrub(1)"}},
      {2, {"UnitsPrepScrubBufs(5000,2147419647)", "SetScrubSyncMode", "UnitsStartScrub(2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TransportReset();
    host.loop = 1;
    host.log.clear();
    TransportRunScrub(5000, c.mode);
    EXPECT_EQ(host.log, c.expected);
    EXPECT_EQ(TransportScrubbing(), 1);
    // The lamps stay out, yet the menu's stop ends the scrub and restores.
    const Log stop = Run(kTcStopStep1);
    // Six stop calls followed by the five restore calls.
    EXPECT_EQ(Log(stop.begin(), stop.begin() + 11), Cat({kStopWhileStopped, kRestoreNormal}));
    EXPECT_EQ(TransportScrubbing(), 0);
  }
}

// In a 9-pin lock mode the scrub's end sends the units the sync mode of the
// settings again, once they are stopped and before the play lists come
// back; solo play, which never changed it, sends nothing.
TEST_F(Transport, AScrubInANinePinLockModeSetsTheSyncModeAgainAtItsEnd) {
  // Indexed by the lock mode: with the lock, RestoreSyncMode falls between the stop and the
  // restore.
  const Log cases[2] = {Cat({kStopWhileStopped, kRestoreNormal}),
                        Cat({kStopWhileStopped, {"RestoreSyncMode"}, kRestoreNormal})};
  for (int lock = 0; lock <= 1; ++lock) {
    SCOPED_TRACE(lock);
    TransportReset();
    host.loop = 1;
    host.nineLock = lock;
    TransportRunScrub(5000, 2);
    const Log stop = Run(kTcStopStep1);
    const Log& want = cases[lock];
    ASSERT_GE(stop.size(), want.size());
    EXPECT_EQ(Log(stop.begin(), stop.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  }
  TransportReset();
  // Solo play run where scrub would have set the sync mode, to show its stop never restores it.
  ASSERT_EQ(TransportRunSolo(5000, 9000), 1);
  const Log stop = Run(kTcStopStep1);
  EXPECT_EQ(std::find(stop.begin(), stop.end(), "RestoreSyncMode"), stop.end());
}

TEST_F(Transport, MixdownRecordsOutsideTheLampsAndItsEndPutsTheTransportBack) {
  host.loop = 1;
  host.log.clear();
  ASSERT_EQ(TransportRunMixdown(488, 3065), 1);
  // Mixdown locates the units at 488 and turns loop punch off. It rebuilds the lists and locates
  // automation, primes everything, sets the play end at 3065 and starts the units recording (1).
  // Video is never touched.
  EXPECT_EQ(host.log, Log({"UnitsLocate(488)", "UnitsLoopPunchOff", "MidiSetLoop(0,0)", "CardsSyncCommand(488)",
                           "RebuildAllPlayLists", "UnitsPrepPlayBufs(488)", "NatDevPrepAll(488)", "MxaLocate(488)",
                           "MidiPrepPlayBufs(488)", "UnitsWaitUntilIdle", "NatDevWaitPrepared",
                           "SetPlayEnd(3065)", "UnitsStartPlayRec(1)", "NatDevStartAll", "MxaStartPlayRec",
                           "MidiStartPlayRec"}));
  // No lamp is lit, so the state still reads stopped.
  EXPECT_EQ(State(), 2);
  host.log.clear();
  TransportEndMixdown(2000);
  ASSERT_GE(host.log.size(), 4u);
  // The second and third calls stop the units and native devices; the loop and end location come
  // back, and MIDI is primed last at the given position.
  EXPECT_EQ(host.log[1], "UnitsStop");
  EXPECT_EQ(host.log[2], "NatDevStopAll");
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), "UnitsSetLoop(1,1,0)"), host.log.end());
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), "UpdateEndLoc"), host.log.end());
  EXPECT_EQ(host.log.back(), "MidiPrepPlayBufs(2000)");

  host.unitsAccept = 0;
  host.log.clear();
  EXPECT_EQ(TransportRunMixdown(488, 3065), 0);
  // A refused mixdown answers 0, ends by stopping the units and never starts automation.
  EXPECT_EQ(host.log.back(), "UnitsStop");
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "MxaStartPlayRec"), 0);
}

TEST_F(Transport, AuditionStartsOutsideTheLampsAndItsEndPutsTheSettingsBack) {
  host.loop = 1;
  host.log.clear();
  ASSERT_EQ(TransportRunAudition(1000, 2000), 1);
  // Audition primes only the units and native devices. It sets the play end at 2000 and starts
  // them playing (0), with record monitoring turned on first.
  EXPECT_EQ(host.log, Log({"MixSetRecMonState(1)", "UnitsLoopPunchOff", "CardsSyncCommand(1000)",
                           "UnitsPrepPlayBufs(1000)", "NatDevPrepAll(1000)", "UnitsWaitUntilIdle",
                           "NatDevWaitPrepared", "SetPlayEnd(2000)", "UnitsStartPlayRec(0)",
                           "NatDevStartAll"}));
  EXPECT_EQ(State(), 2);
  host.log.clear();
  TransportEndAudition();
  // Ending it stops both, then brings back the play flags, the record monitor state, the loop and
  // the end location.
  EXPECT_EQ(host.log, Log({"UnitsStop", "NatDevStopAll", "RestorePlayFlags", "MixSetRecMonState(0)",
                           "UnitsSetLoop(1,1,0)", "UpdateEndLoc"}));

  // A unit that refuses: nothing is left running.
  host.unitsAccept = 0;
  host.log.clear();
  EXPECT_EQ(TransportRunAudition(1000, 2000), 0);
  EXPECT_EQ(host.log.back(), "UnitsStop");
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "NatDevStartAll"), 0);
}
