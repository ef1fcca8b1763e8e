// The control-surface link through a library that records what it is told
// and a program state that records what the surface asks of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mixer/units/console.h"

namespace {

// Fake library state: registration returns `answer`, keeps the two callbacks it was handed, and
// appends every notification to `told` so tests can compare the exact sequence.
struct Lib {
  int32_t answer = kConsoleVersion;
  ConsoleCommandFn command = nullptr;
  ConsoleQueryFn query = nullptr;
  // For a marker, a mixer strip or element, or a knob, `b` is a pointer, so the entry stores a
  // field read through it rather than the pointer value, which would differ on each run.
  std::vector<std::vector<int64_t>> told;  // {kind, a, b or the record's first word}
  // Counts unregister calls; the last test expects exactly one after ConsoleUnregister.
  int unregistered = 0;
};
// The library lambdas capture nothing, so they can only reach test state through this global;
// SetUp resets it before each test.
Lib lib;

const ConsoleLib kLib = {
    [](int32_t zero, ConsoleCommandFn c, ConsoleQueryFn q) HRL_CONAPI -> int32_t {
      // Registration is expected to pass 0 as its first argument.
      EXPECT_EQ(zero, 0);
      lib.command = c;
      lib.query = q;
      // Only kConsoleVersion makes ConsoleLinkRegister return 1; RegistrationPushesTheStateInOrder
      // swaps in another answer to see the link stay off.
      return lib.answer;
    },
    [](int32_t kind, int32_t a, intptr_t b) HRL_CONAPI {
      int64_t shown = b;
      // Marker entries record the position, so a marker the host reports invalid shows as -1.
      if (kind == kCnMarker) shown = reinterpret_cast<const ConsoleMarkerRec*>(b)->position;
      // Mixer kinds 1 and 2 carry a strip or element record whose first int32 is the strip number;
      // kinds 0 and 4 pass a plain value.
      if (kind == kCnMixer && (a == 1 || a == 2)) shown = *reinterpret_cast<const int32_t*>(b);
      // Knob entries record the value already converted to the surface's units, e.g. 848 becomes
      // 0x35.
      if (kind == kCnKnob) shown = reinterpret_cast<const ConsoleKnobRec*>(b)->value;
      lib.told.push_back({kind, a, shown});
    },
    []() HRL_CONAPI { ++lib.unregistered; },
};

// Fake program state: getters return the public fields, and every action appends a readable call
// string to `log`, so a test can compare the exact calls a command made.
class Host : public ConsoleHost {
 public:
  // `state` 2 is treated as stopped, 3 as playing and 4 as recording, going by the precondition
  // cases.
  int captured = 0, modal = 0, nineArmed = 0, state = 2, rebuilding = 0, loopAllowed = 1;
  uint32_t rate = 48000, frame = 25, tc = 3600, mode = 0;
  int32_t now = 10000, clock = 12345, left = 2000, right = 8000, zoom = 100;
  uint32_t ms = 0;
  std::vector<std::string> log;
  void L(const std::string& s) { log.push_back(s); }
  static std::string N(int64_t v) { return std::to_string(v); }

  int MouseCaptured() override { return captured; }
  int ModalOpen() override { return modal; }
  int NinePinDriveArmed() override { return nineArmed; }
  int TransportState() override { return state; }
  uint32_t SampleRate() override { return rate; }
  uint32_t FrameRateCode() override { return frame; }
  uint32_t TimecodeOffset() override { return tc; }
  int32_t NowLoc() override { return now; }
  int32_t ClockLoc() override { return clock; }
  int32_t LeftLoc() override { return left; }
  int32_t RightLoc() override { return right; }
  uint32_t PlayRecMode() override { return mode; }
  void SetPlayRecMode(uint32_t m) override { mode = m; }
  int32_t Zoom() override { return zoom; }
  // Only track 5 reports a record state (2), so exactly one rec-ready entry is non-zero: surface
  // track 4 maps to host track 5.
  int RecState(int32_t track) override { return track == 5 ? 2 : 0; }
  // Only marker 3 is valid; surface index 2 maps to it, so index 2 reads 777 and other indices
  // read -1.
  int MarkerValid(int32_t n) override { return n == 3; }
  void Marker(int32_t, ConsoleMarkerRec* out) override {
    out->position = 777;
    std::strcpy(out->name, "Verse");
  }
  void MarkerEdit(int code, int32_t n, int32_t p) override { L("MarkerEdit(" + N(code) + "," + N(n) + "," + N(p) + ")"); }
  void UndoRecord(int create) override { L(create ? "Undo(Create)" : "Undo(Move)"); }
  int MixRebuilding() override { return rebuilding; }
  // Two strips; strip s reports s + 1 in its second field, and the registration count expects one
  // element for strip 0 and two for strip 1.
  int32_t MixStripCount() override { return 2; }
  int MixStrip(int32_t s, ConsoleStripRec* out) override {
    *out = {s, s + 1, "strip"};
    return 1;
  }
  int MixElem(int32_t s, int32_t e, ConsoleElemRec* out) override {
    *out = {s, e, 7, 3};
    return 1;
  }
  int MixQuery(int32_t, intptr_t out) override {
    *reinterpret_cast<int32_t*>(out) = 2;
    return 1;
  }
  // A shift of 4 links the two knob units: surface value 0x35 << 4 is the program's 0x350 (848),
  // and KnobValue's 0x350 comes back to the surface as 0x35.
  int KnobShift(int32_t, int32_t) override { return 4; }
  int KnobValue(int32_t, int32_t, int32_t* v) override {
    *v = 0x350;
    return 1;
  }
  int SetKnob(int32_t e, int32_t k, int32_t v) override {
    L("SetKnob(" + N(e) + "," + N(k) + "," + N(v) + ")");
    return 1;
  }
  void MxaSetKnobValue(int32_t e, int32_t k, int32_t v) override { L("Mxa(" + N(e) + "," + N(k) + "," + N(v) + ")"); }
  int ElemSet(int32_t e, int32_t code, intptr_t b) override {
    L("ElemSet(" + N(e) + "," + N(code) + "," + N(b) + ")");
    return 1;
  }
  void TransportCommand(int cmd) override { L("Transport(" + N(cmd) + ")"); }
  void EnableAppWindows(int on) override { L("Enable(" + N(on) + ")"); }
  void LocateNow(int32_t p) override {
    now = p;
    L("LocateNow(" + N(p) + ")");
  }
  void SetNowView(int32_t p) override {
    now = p;
    L("SetNowView(" + N(p) + ")");
  }
  void SetLocator(int w, int32_t p) override { L("SetLocator(" + N(w) + "," + N(p) + ")"); }
  void ScrubStep(int32_t t) override { L("ScrubStep(" + N(t) + ")"); }
  void ScrubEnd() override { L("ScrubEnd"); }
  void WindowMessage(int32_t a, intptr_t b) override { L("Window(" + N(a) + "," + N(b) + ")"); }
  void ToolButton(intptr_t b) override { L("ToolButton(" + N(b) + ")"); }
  // Index 5 gives tool 99, which selects nothing (the command still returns 1); index 6 gives 16,
  // which ToolSelect receives.
  int ToolAtIndex(int32_t n) override { return n == 5 ? 99 : n + 10; }
  void ToolSelect(int slot, int tool) override { L("ToolSelect(" + N(slot) + "," + N(tool) + ")"); }
  void SetRecReady(int32_t t, int s) override { L("SetRecReady(" + N(t) + "," + N(s) + ")"); }
  void SeamlessLoopChanged() override { L("SeamlessLoopChanged"); }
  int LoopAllowed() override { return loopAllowed; }
  void MenuCheck(uint32_t id, int on) override { L("MenuCheck(" + N(id) + "," + N(on) + ")"); }
  void ShowModeLamps() override { L("ShowModeLamps"); }
  uint32_t TimeMs() override { return ms; }
};

using Told = std::vector<std::vector<int64_t>>;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fresh library state for every test so `told` holds only this test's notifications.
    lib = Lib{};
    // Binding alone tells the library nothing; each test calls ConsoleLinkRegister itself.
    ConsoleBind(&kLib, &host);
  }
  // Unbinding keeps one test's link from reaching into the next.
  void TearDown() override { ConsoleBind(nullptr, nullptr); }
  int32_t Cmd(int32_t kind, int32_t a, intptr_t b) {
    // Clearing first means each log comparison sees only the calls made by this one command.
    host.log.clear();
    return ConsoleCommandProc(kind, a, b);
  }
  Host host;
};

TEST_F(Console, RegistrationPushesTheStateInOrder) {
  ASSERT_EQ(ConsoleLinkRegister(), 1);
  const Told& t = lib.told;
  // Four settings, three locators, 999 markers, the mixer (one count, two strips, three elements,
  // one closing record), zoom and track count, 192 rec-ready entries, and one modes entry.
  ASSERT_EQ(t.size(), 4u + 3u + 999u + (1u + 2u + 3u + 1u) + 2u + 192u + 1u);
  EXPECT_EQ(Told(t.begin(), t.begin() + 7), (Told{{kCnTransport, 2, 0}, {kCnSampleRate, 48000, 0},
                                                  {kCnFrameRate, 1, 0}, {kCnTimecodeOffset, 3600, 0},
                                                  {kCnLocator, 0, 10000}, {kCnLocator, 2, 2000},
                                                  {kCnLocator, 3, 8000}}));
  // Surface marker 0 is host marker 1, which is invalid here, so its position shows as -1.
  EXPECT_EQ(t[7], (std::vector<int64_t>{kCnMarker, 0, -1}));
  EXPECT_EQ(t[9], (std::vector<int64_t>{kCnMarker, 2, 777}));
  // The last marker index is 998, so index 999 is refused as a command.
  EXPECT_EQ(t[7 + 998], (std::vector<int64_t>{kCnMarker, 998, -1}));
  const size_t mix = 7 + 999;
  EXPECT_EQ(Told(t.begin() + mix, t.begin() + mix + 7),
            (Told{{kCnMixer, 0, 2}, {kCnMixer, 1, 0}, {kCnMixer, 2, 0}, {kCnMixer, 1, 1},
                  {kCnMixer, 2, 1}, {kCnMixer, 2, 1}, {kCnMixer, 4, 0}}));
  EXPECT_EQ(t[mix + 7], (std::vector<int64_t>{kCnZoom, 0, 100}));
  EXPECT_EQ(t[mix + 8], (std::vector<int64_t>{kCnTrackCount, 0, 192}));
  EXPECT_EQ(t[mix + 9 + 4], (std::vector<int64_t>{kCnRecReady, 4, 2}));
  // The modes entry closes registration.
  EXPECT_EQ(t.back(), (std::vector<int64_t>{kCnModes, 0, 7}));

  // A library of another version leaves the link off and is told nothing.
  lib = Lib{};
  // With this answer, registration fails and leaves the link off.
  lib.answer = 0x2000000;
  EXPECT_EQ(ConsoleLinkRegister(), 0);
  EXPECT_TRUE(lib.told.empty());
  // An unlinked link sends nothing, and its command and query entry points return 0.
  ConsoleSendTransport(3);
  EXPECT_TRUE(lib.told.empty());
  EXPECT_EQ(ConsoleCommandProc(1, 1, 0), 0);
  int32_t out = 0;
  EXPECT_EQ(ConsoleQueryProc(9, 0, reinterpret_cast<intptr_t>(&out)), 0);
}

TEST_F(Console, TransportKeysRunTheirCommands) {
  ASSERT_EQ(ConsoleLinkRegister(), 1);
  const struct {
    int32_t key;
    int32_t result;
    std::vector<std::string> calls;
  } cases[] = {{0, 1, {"Transport(15)"}},
               {1, 1, {"Transport(13)"}},
               {2, 1, {"Transport(3)", "Transport(5)"}},
               {3, 1, {"Transport(1)"}},
               {4, 1, {"Transport(0)"}},
               {5, 0, {}},
               {6, 1, {"Transport(6)", "Transport(12)"}},
               {7, 1, {"Transport(7)", "Transport(12)"}},
               {8, 0, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cmd(1, c.key, 0), c.result) << c.key;
    EXPECT_EQ(host.log, c.calls) << c.key;
  }
}

TEST_F(Console, PreconditionsRefuseAndChangeNothing) {
  ASSERT_EQ(ConsoleLinkRegister(), 1);
  const struct {
    const char* name;
    int captured, modal, nineArmed, state;
    int32_t kind, a;
    intptr_t b;
  } cases[] = {
      {"mouse captured", 1, 0, 0, 2, 1, 1, 0},       {"modal open", 0, 1, 0, 2, 2, 2, 100},
      {"9-pin armed: key", 0, 0, 1, 2, 1, 1, 0},     {"9-pin armed: nudge", 0, 0, 1, 2, 3, 0, 1},
      {"motion while playing", 0, 0, 0, 3, 0, 1, 0}, {"left locator while recording", 0, 0, 0, 4, 2, 2, 5},
      {"nudge right while recording", 0, 0, 0, 4, 3, 3, 1}, {"locate while playing", 0, 0, 0, 3, 2, 0, 5},
      {"arm while recording, mode 128", 0, 0, 0, 4, 8, 0, 1}, {"track 192", 0, 0, 0, 2, 8, 192, 1},
      {"marker 999", 0, 0, 0, 2, 4, 999, 5},        {"scrub target without scrub", 0, 0, 0, 2, 2, 1, 5},
      {"unknown kind", 0, 0, 0, 2, 11, 0, 0},
  };
  // Mode 128 is the setting in which arming while recording is refused.
  host.mode = 128;
  for (const auto& c : cases) {
    host.captured = c.captured;
    host.modal = c.modal;
    host.nineArmed = c.nineArmed;
    host.state = c.state;
    EXPECT_EQ(Cmd(c.kind, c.a, c.b), 0) << c.name;
    EXPECT_TRUE(host.log.empty()) << c.name;
  }
  // A motion under way refuses the transport keys.
  host = Host{};
  ConsoleBind(&kLib, &host);
  ASSERT_EQ(ConsoleLinkRegister(), 1);
  // Starting jog disables the application windows (Enable(0)) until the motion ends.
  ASSERT_EQ(Cmd(0, kMotionJog, 0), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"Enable(0)"}));
  EXPECT_EQ(Cmd(1, 1, 0), 0);
  // Switching straight from jog to shuttle is refused; the motion must first be ended with kind 0,
  // key 0.
  EXPECT_EQ(Cmd(0, kMotionShuttle, 0), 0);
  ASSERT_EQ(Cmd(0, 0, 0), 1);
  // Ending the motion re-enables the windows, then locates to the current now position (10000).
  EXPECT_EQ(host.log, (std::vector<std::string>{"Enable(1)", "LocateNow(10000)"}));
  EXPECT_EQ(ConsoleMotionState(), kMotionNone);
}

TEST_F(Console, NudgesClampAndScrubStaysWithinASecond) {
  ASSERT_EQ(ConsoleLinkRegister(), 1);
  // Step = zoom / 2 per nudge, clamped to the time line.
  EXPECT_EQ(Cmd(3, 0, 3), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"LocateNow(10150)"}));
  // 10000 - 50 × 1000 would go negative, so the result is held at 0.
  EXPECT_EQ(Cmd(3, 0, -1000), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"LocateNow(0)"}));
  host.now = kConsoleMaxLoc - 10;
  EXPECT_EQ(Cmd(3, 0, 5), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"LocateNow(" + std::to_string(kConsoleMaxLoc) + ")"}));
  host.zoom = 1;  // a step is at least one sample
  host.now = 100;
  // Zoom 1 would give a step of 0, so the step is raised to one sample: two nudges go from 100 to
  // 102.
  EXPECT_EQ(Cmd(3, 0, 2), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"LocateNow(102)"}));
  host.zoom = 100;
  // Nudge target 2 moves the left locator: 2000 + 4 × 50 = 2200.
  EXPECT_EQ(Cmd(3, 2, 4), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SetLocator(2,2200)"}));
  // Locate position beyond the end is held at the end.
  EXPECT_EQ(Cmd(2, 3, 0x7FFFFFFF), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SetLocator(3," + std::to_string(kConsoleMaxLoc) + ")"}));

  host.now = 100000;
  ASSERT_EQ(Cmd(0, kMotionScrubForward, 0), 1);
  // Scrub targets are held within one second (48000 samples) of now = 100000, so 500000 becomes
  // 148000.
  EXPECT_EQ(Cmd(2, 1, 500000), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ScrubStep(148000)"}));
  // Nudges during scrub work from the last scrub position: 148000 - 10 × 50 = 147500.
  EXPECT_EQ(Cmd(3, 1, -10), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ScrubStep(147500)"}));
  // Target 0 is below the window, so it is held at 100000 - 48000 = 52000.
  EXPECT_EQ(Cmd(2, 1, 0), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ScrubStep(52000)"}));
  ASSERT_EQ(Cmd(0, 0, 0), 1);
  // Ending the scrub calls ScrubEnd before anything else.
  EXPECT_EQ(host.log.front(), "ScrubEnd");
}

TEST_F(Console, ShuttleMovesBySpeedRateAndTime) {
  const struct {
    int32_t position, speed;
    uint32_t rate, ms;
    int32_t want;
  } cases[] = {{1000, 524288, 48000, 1000, 1000 + 48000},     // speed 2^19: one second a second
               {1000, -524288, 48000, 500, 0},                // held at 0
               {0, 2000000000, 192000, 60000, kConsoleMaxLoc},  // no overflow, held at the end
               {5000, 100, 44100, 10, 5000}};                 // slower than a sample
  for (const auto& c : cases)
    EXPECT_EQ(ConsoleShuttleTarget(c.position, c.speed, c.rate, c.ms), c.want) << c.speed;

  ASSERT_EQ(ConsoleLinkRegister(), 1);
  host.ms = 1000;
  ASSERT_EQ(Cmd(0, kMotionShuttle, 0), 1);
  // While shuttling, a nudge sets the speed and moves nothing, which is why the log stays empty.
  ASSERT_EQ(Cmd(3, 0, 10486), 1);  // the step becomes the speed: 50 x 10486
  EXPECT_EQ(ConsoleShuttleSpeed(), 524300);
  EXPECT_TRUE(host.log.empty());
  // 100 ms at speed 524300 and 48000 Hz gives 524300 / 524288 × 4800 ≈ 4800.1 samples, truncated
  // to 4800, so now goes from 10000 to 14800.
  host.ms = 1100;
  host.log.clear();
  ConsoleShuttleStep();
  EXPECT_EQ(host.log, (std::vector<std::string>{"LocateNow(" + std::to_string(10000 + 4800) + ")"}));
}

TEST_F(Console, OtherCommandsAndQueries) {
  ASSERT_EQ(ConsoleLinkRegister(), 1);
  // Surface marker 2 is the valid host marker 3, so the marker is moved, with a Move undo recorded
  // first.
  EXPECT_EQ(Cmd(4, 2, 5000), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"Undo(Move)", "MarkerEdit(1,3,5000)"}));
  // Marker 10 is invalid, so the program creates a marker at 6000 instead, recording a Create
  // undo.
  EXPECT_EQ(Cmd(4, 9, 6000), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"Undo(Create)", "MarkerEdit(0,10,6000)"}));
  EXPECT_EQ(Cmd(6, 5, 0), 1);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(Cmd(6, 6, 0), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ToolSelect(1,16)"}));
  EXPECT_EQ(Cmd(5, 1, 9), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ToolButton(9)"}));
  ConsoleKnobRec knob{2, 0x35};
  // The knob record's 0x35 is shifted by 4 to 848; it is set through SetKnob and then Mxa, in that
  // order.
  EXPECT_EQ(Cmd(7, 4, reinterpret_cast<intptr_t>(&knob)), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SetKnob(4,2,848)", "Mxa(4,2,848)"}));
  // A knob the program moves reaches the surface in the surface's units:
  // what the command above set comes back as the surface sent it.
  lib.told.clear();
  ConsoleSendKnob(4, 2, 848);
  EXPECT_EQ(lib.told, (std::vector<std::vector<int64_t>>{{kCnKnob, 4, 0x35}}));
  // Surface track 4 is host track 5.
  EXPECT_EQ(Cmd(8, 4, 1), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SetRecReady(5,2)"}));
  // Kind 10 sends its element and value through ElemSet with code 16.
  EXPECT_EQ(Cmd(10, 3, 99), 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ElemSet(3,16,99)"}));

  // The surface's mode bits 1, 2 and 4 are the play/record mode bits 0x1
  // (the loop, only where the transport can loop), 0x8 and 0x10; each
  // change sets its menu check from the mode the program then holds.
  lib.told.clear();
  host.loopAllowed = 0;
  host.mode = 0x100;
  // The loop bit is refused because the transport cannot loop, so only 0x8 is added: 0x100 becomes
  // 0x108, and the modes entry reports surface bits 2.
  EXPECT_EQ(Cmd(9, 1 | 2, 1 | 2), 1);
  EXPECT_EQ(host.mode, 0x108u);
  EXPECT_EQ(host.log, (std::vector<std::string>{"MenuCheck(41428,1)", "ShowModeLamps"}));
  EXPECT_EQ(lib.told.back(), (std::vector<int64_t>{kCnModes, 2, 7}));
  host.loopAllowed = 1;
  EXPECT_EQ(Cmd(9, 1 | 4, 1 | 4), 1);
  // With looping allowed, 0x1 and 0x10 are added (0x119); the loop change also calls
  // SeamlessLoopChanged, and the surface now holds bits 7.
  EXPECT_EQ(host.mode, 0x119u);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SeamlessLoopChanged", "MenuCheck(41430,1)", "MenuCheck(41429,1)",
                                                "ShowModeLamps"}));
  EXPECT_EQ(lib.told.back(), (std::vector<int64_t>{kCnModes, 7, 7}));
  EXPECT_EQ(Cmd(9, 1 | 2, 0), 1);
  // Clearing surface bits 1 and 2 removes 0x1 and 0x8, leaving 0x110, reported to the surface as
  // bits 4.
  EXPECT_EQ(host.mode, 0x110u);
  EXPECT_EQ(host.log, (std::vector<std::string>{"SeamlessLoopChanged", "MenuCheck(41430,0)", "MenuCheck(41428,0)",
                                                "ShowModeLamps"}));
  EXPECT_EQ(lib.told.back(), (std::vector<int64_t>{kCnModes, 4, 7}));
  host.mode = 0x1;

  int32_t out = 0;
  const auto Q = [&](int32_t kind, int32_t a) {
    // Q presets out to -99, so a value the query did not write is visible.
    out = -99;
    return ConsoleQueryProc(kind, a, reinterpret_cast<intptr_t>(&out));
  };
  EXPECT_EQ(Q(0, 0), 1);
  EXPECT_EQ(out, 2);
  host.frame = 30;
  EXPECT_EQ(Q(2, 0), 1);
  EXPECT_EQ(out, 4);
  host.frame = 27;
  // Frame code 27 has no surface value, so the query returns 0.
  EXPECT_EQ(Q(2, 0), 0);
  EXPECT_EQ(Q(4, 0), 1);
  EXPECT_EQ(out, 10000);
  host.state = 3;
  EXPECT_EQ(Q(4, 0), 1);
  // While playing (state 3), locator 0 reports the running clock instead of the now position.
  EXPECT_EQ(out, 12345);
  // Locator index 1 cannot be queried.
  EXPECT_EQ(Q(4, 1), 0);
  EXPECT_EQ(Q(4, 3), 1);
  EXPECT_EQ(out, 8000);
  EXPECT_EQ(Q(9, 0), 1);
  // The surface sees 192 tracks, matching the 192 rec-ready entries sent at registration.
  EXPECT_EQ(out, 192);
  EXPECT_EQ(Q(10, 4), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(Q(11, 1), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(Q(12, 0), 0);
  host.rebuilding = 1;
  // Mixer queries are refused while the mix is being rebuilt.
  EXPECT_EQ(Q(6, 0), 0);
  ConsoleMarkerRec m{};
  EXPECT_EQ(ConsoleQueryProc(5, 2, reinterpret_cast<intptr_t>(&m)), 1);
  EXPECT_EQ(m.position, 777);
  EXPECT_STREQ(m.name, "Verse");
  EXPECT_EQ(ConsoleQueryProc(5, 3, reinterpret_cast<intptr_t>(&m)), 1);
  // Index 3 is host marker 4, which is invalid, so the query returns 1 with position -1 and an
  // empty name.
  EXPECT_EQ(m.position, -1);
  EXPECT_STREQ(m.name, "");
  ConsoleKnobRec k{1, 0};
  EXPECT_EQ(ConsoleQueryProc(7, 4, reinterpret_cast<intptr_t>(&k)), 1);
  // The program's knob value 0x350 comes back shifted down by 4.
  EXPECT_EQ(k.value, 0x35);

  ConsoleUnregister();
  EXPECT_EQ(lib.unregistered, 1);
  // After unregistering, the link reports itself unlinked, and the library was told once.
  EXPECT_EQ(ConsoleLinked(), 0);
}

}  // namespace
