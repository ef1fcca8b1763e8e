/*
 * Tests how SetLocator moves the now, left and right positions under each transport state and play
 * mode, and which displays, units and remote links it notifies. Each case drives the fixture's
 * transport and services fakes, calls SetLocator(index, position), and checks both the return
 * value and the stored Locators. It also checks the fake's call log, by presence or by count, so
 * the exact order of the calls is not pinned. Refused calls must leave the log empty.
 */
#include <cstdint>
#include <limits>

#include "mixer/model/settings.h"
#include "mixer/model/timecode.h"
#include "settings_fixture.h"

namespace {

using SettingsLocatorTest = SettingsTest;

int32_t Locator(int32_t index) {
  const Locators& l = Locs();
  // Maps a SetLocator index to the field it writes: 0 and 1 give NowLoc, 2 and 3 give LeftLoc, and
  // anything above gives RightLoc. For example, Locator(5) reads RightLoc.
  return index <= 1 ? l.NowLoc : index <= 3 ? l.LeftLoc : l.RightLoc;
}

TEST_F(SettingsLocatorTest, LeftAndRightAreIgnoredWhileRecording) {
  SetTransport(kTransportRecording);
  for (int32_t index = 2; index <= 5; ++index) {
    EXPECT_EQ(SetLocator(index, 5000), 0) << index;
    // A refused call returns 0 and leaves the locator at 0, its value in a fresh fixture.
    EXPECT_EQ(Locator(index), 0) << index;
  }
  EXPECT_TRUE(Log().log.empty()) << Log().Joined();

  SetTransport(kTransportPlaying);
  // Once the transport is only playing, the same kind of call (index 3) is accepted and stored.
  EXPECT_EQ(SetLocator(3, 5000), 1);
  EXPECT_EQ(Locs().LeftLoc, 5000);
}

TEST_F(SettingsLocatorTest, LocatingTheNowPositionNeedsTheTransportStopped) {
  SetTransport(kTransportPlaying);
  EXPECT_EQ(SetLocator(1, 700), 0);
  EXPECT_EQ(Locs().NowLoc, 0);
  EXPECT_TRUE(Log().log.empty());

  SetTransport(kTransportStopped);
  EXPECT_EQ(SetLocator(1, 700), 1);
  EXPECT_EQ(Locs().NowLoc, 700);
  // These calls are checked for presence only. Their arguments carry the new position 700, and
  // CardsSyncCommand also gets the project's sample rate.
  for (const char* call : {"UnitsLocate(700)", "RefreshPlayLists(700)", "CardsSyncCommand(44100, 0, 700, 0, 0, 0)",
                           "UnitsPrepPlayBufs(700)", "VideoPrepPlay(700)", "MxaSetNowLoc(700)",
                           "QVMIV_PrepPlayBufs(700)", "NinePinTransportEvent(0, 700)",
                           "TransportShowNowBars()", "TransportShowNowTimecode()"})
    EXPECT_TRUE(Log().Called(call)) << call << "\n" << Log().Joined();
  // Locating the now position is not counted as a change to the arrangement.
  EXPECT_EQ(Log().Count("ArrChangeCountRaise"), 0);
}

TEST_F(SettingsLocatorTest, FollowingTheNowPositionOnlyMovesTheDisplays) {
  SetTransport(kTransportPlaying);
  EXPECT_EQ(SetLocator(0, 900), 1);
  EXPECT_EQ(Locs().NowLoc, 900);
  EXPECT_TRUE(Log().Called("VideoSetScrubLoc(900)"));
  EXPECT_TRUE(Log().Called("NinePinTransportEvent(0, 900)"));
  // Index 0 only follows the position: the units are not relocated.
  EXPECT_EQ(Log().Count("UnitsLocate"), 0);
  EXPECT_EQ(Log().Count("ArrChangeCountRaise"), 0);
}

TEST_F(SettingsLocatorTest, RangeEndsNotifyAndRecomputeTheEndLocation) {
  // Loop mode is set so that a range end also reaches the units' and MIDI loop settings
  // (UnitsSetLoop, MidiSetLoop).
  Settings().PlayRecMode = kModeLoop;
  EXPECT_EQ(SetLocator(4, 8000), 1);
  EXPECT_EQ(Locs().RightLoc, 8000);
  for (const char* call : {"TransportShowRightLoc()", "StatusShowDistance()", "ConsoleNotifyLocator(2, 8000)",
                           "NinePinTransportEvent(2, 8000)", "UnitsSetLoop(1, 1, 0)", "MidiSetLoop(1, 0)",
                           "TransportUpdateEndLoc()", "ArrChangeCountRaise()"})
    EXPECT_TRUE(Log().Called(call)) << call << "\n" << Log().Joined();
}

// A priming call is recognised by its argument, the now position 321, not by the locator value
// 1000.
TEST_F(SettingsLocatorTest, PrimingIndexesPrepareThePlayBuffersUnderASeamlessLoop) {
  struct Case {
    int32_t index;
    uint32_t mode;
    int transport;
    int dragging;
    bool primes;
    bool sendsRange;
  };
  const uint32_t seamless = kModeLoop | kModeSeamless;
  const Case cases[] = {
      {3, seamless, kTransportStopped, 0, true, true},
      {5, seamless, kTransportStopped, 0, true, true},
      {2, seamless, kTransportStopped, 0, false, true},
      {4, seamless, kTransportStopped, 0, false, true},
      {3, kModeLoop, kTransportStopped, 0, false, true},
      {3, seamless, kTransportPlaying, 0, false, true},
      {3, seamless, kTransportStopped, 1, false, false},
  };
  for (const Case& c : cases) {
    // The whole fixture is reset for each case, so that one case's log and locators cannot leak
    // into the next.
    SetUp();
    Locs().NowLoc = 321;
    Settings().PlayRecMode = c.mode;
    SetTransport(c.transport);
    Services().draggingRange = c.dragging;
    EXPECT_EQ(SetLocator(c.index, 1000), 1);
    // Only the second index of each pair (3 or 5) primes, and only under loop plus seamless with
    // the transport stopped and no range being dragged; plain loop or playing does not prime.
    EXPECT_EQ(Log().Called("UnitsPrepPlayBufs(321)"), c.primes) << c.index << "\n" << Log().Joined();
    EXPECT_EQ(Log().Called("QVMIV_PrepPlayBufs(321)"), c.primes) << c.index;
    // While a range is dragged, the loop range is not sent to the units, yet the end location
    // below is recomputed in every case.
    EXPECT_EQ(Log().Count("UnitsSetLoop") == 1, c.sendsRange) << c.index;
    EXPECT_TRUE(Log().Called("TransportUpdateEndLoc()"));
  }
}

TEST_F(SettingsLocatorTest, PositionsOffTheTimeLineAndUnknownIndexesAreRefused) {
  const int32_t bad[] = {-1, kMaxSettableLoc + 1, EndOfTime, std::numeric_limits<int32_t>::max(),
                         std::numeric_limits<int32_t>::min()};
  // Every index from 0 to 5 refuses each bad position, with the default transport state.
  for (int32_t index = 0; index <= 5; ++index) {
    for (int32_t p : bad) {
      SetUp();
      EXPECT_EQ(SetLocator(index, p), 0) << index << " " << p;
      EXPECT_EQ(Locator(index), 0);
      EXPECT_TRUE(Log().log.empty()) << Log().Joined();
    }
    SetUp();
    // kMaxSettableLoc itself is accepted, so it is the inclusive upper bound.
    EXPECT_EQ(SetLocator(index, kMaxSettableLoc), 1) << index;
    EXPECT_EQ(Locator(index), kMaxSettableLoc);
  }
  // Indexes outside 0..5 return 0, change nothing and call nothing.
  for (int32_t index : {-1, 6}) {
    SetUp();
    const Locators before = Locs();
    EXPECT_EQ(SetLocator(index, 10), 0);
    EXPECT_EQ(Locs().NowLoc, before.NowLoc);
    EXPECT_TRUE(Log().log.empty());
  }
}

}  // namespace
