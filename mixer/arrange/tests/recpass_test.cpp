// Record passes over real Take files: the Parts and Takes one pass lays,
// loop passes stacked on Virtual Tracks, and the stop.
#include <filesystem>
#include <string>

#include "edit_fixture.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/model/recchan.h"
#include "mixer/arrange/recpass.h"
#include "mixer/arrange/rectrk.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/taketime.h"
#include "mixer/model/undo.h"
#include "common/util/speaker.h"
#include "logs/qvMidRec/midlog.h"

namespace fs = std::filesystem;

namespace {

int32_t g_width = 1;
std::vector<std::string> g_played;

class RecordPass : public FolderFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    MakeFolder("recpass_", {}, "");
    ProcOpts().rec24Bit = 0;
    RecTrkState() = RecTrkStateTable{};
    g_width = 1;
    g_played.clear();
    RecPassSeams s;
    s.groupWidth = [](int32_t) { return g_width; };
    s.columnName = [](int32_t r) { return r == 3 ? "Bass:Line" : ""; };
    s.playTake = [](int32_t r, uint32_t, int32_t start) {
      g_played.push_back(std::to_string(r) + "@" + std::to_string(start));
    };
    RecSetPassSeams(s);
  }
  void TearDown() override {
    RecSetPassSeams(RecPassSeams());
    FolderFixture::TearDown();
  }
  void Arm(uint32_t track, int32_t rec) {
    CurArr->Trk[track].RecTrack = static_cast<uint32_t>(rec);
    CurArr->Trk[track].RecKind = kRecKindAudio;
    RecTrkSetState(kRecKindAudio, rec, kRecTrkReady);
  }
  std::vector<PartRec> PartsOn(uint32_t track) {
    std::vector<PartRec> v;
    ArrForEachTrackPart(CurArr, track, [&](uint32_t, const PartRec& p) { v.push_back(p); });
    return v;
  }
  size_t TakeFiles() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(root_)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(RecordPass, OnePassLaysAPartPerArmedTrackAboveWhatItCovers) {
  Arm(0, 1);
  Arm(2, 3);
  const uint32_t under = Add(2, NewPart(500, 1000, 1, kTakeAudio));
  P(under).PlayChannel = 3;
  int32_t start = 1000, end = 1480;
  int conflict = -1;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, &conflict), 1);
  EXPECT_EQ(conflict, 1);  // the new Part on track 2 covers a Part playing channel 3
  const std::vector<PartRec> t0 = PartsOn(0);
  ASSERT_EQ(t0.size(), 1u);
  EXPECT_EQ(t0[0].Start, 1000);
  EXPECT_EQ(t0[0].Length, 480);
  EXPECT_EQ(t0[0].Offset, 0);
  EXPECT_EQ(t0[0].PlayChannel, -1);
  EXPECT_EQ(t0[0].Layer, 0);
  EXPECT_EQ(std::string(t0[0].Name), "Audio #01");
  TakeRec* take = TakeFromRef(t0[0].Take);
  ASSERT_NE(take, nullptr);
  // The Take holds the range and its end sample; the Part the range.
  EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), 481u);
  EXPECT_EQ(TakeGetAttr(take, kTakeAttrBytesPerSample), 2u);
  const std::vector<PartRec> t2 = PartsOn(2);
  ASSERT_EQ(t2.size(), 2u);
  EXPECT_EQ(t2[1].Layer, 1);  // above the Part it covers
  EXPECT_EQ(std::string(t2[1].Name), "Bass Line #01");
  EXPECT_EQ(g_played, (std::vector<std::string>{"1@1000", "3@1000"}));

  ASSERT_EQ(ArrRecordStop(1300, 0), 1);
  const std::vector<PartRec> after = PartsOn(0);
  EXPECT_EQ(after[0].PlayChannel, 1);
  EXPECT_EQ(after[0].Length, 300);
  // Recorded, the Take ends with its Part: the end sample was never written.
  EXPECT_EQ(TakeGetAttr(TakeFromRef(after[0].Take), kTakeAttrLength), 300u);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(after[0].Take), kTakeAttrCreatorValue), 100u);
  // One step undoes the whole recording.
  ASSERT_EQ(UndoApply(1), 1);
  EXPECT_TRUE(PartsOn(0).empty());
}

TEST_F(RecordPass, MultiChannelTrackGetsOneTakePerChannelOnConsecutiveTracks) {
  g_width = 2;
  Arm(4, 10);
  CurArr->Trk[5].RecTrack = 10;
  CurArr->Trk[5].RecKind = kRecKindAudio;
  CurArr->Trk[4].Flags = kTrkLinkNext;
  CurArr->Trk[5].Flags = kTrkLinkPrev;
  int32_t start = 0, end = 100;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  const std::vector<PartRec> a = PartsOn(4), b = PartsOn(5);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].PlayChannel, -10);
  EXPECT_EQ(b[0].PlayChannel, -58);  // 48 record tracks further
  EXPECT_EQ(a[0].Flags & kPartLinkNext, kPartLinkNext);
  EXPECT_EQ(b[0].Flags & kPartLinkPrev, kPartLinkPrev);
  EXPECT_NE(a[0].Take, b[0].Take);
  ASSERT_EQ(ArrRecordStop(100, 0), 1);
  EXPECT_EQ(PartsOn(5)[0].PlayChannel, 58);
}

// With time-stamp naming the stamp follows the stem, before the channel
// suffix; without it the names stay plain.
TEST_F(RecordPass, TimeStampNamingPutsTheStampBetweenStemAndChannel) {
  RecPassSeams s;
  s.groupWidth = [](int32_t) { return 2; };
  s.localTimeStamp = [](char* out, int size) { return std::snprintf(out, static_cast<size_t>(size), "261211-034501"); };
  char left[12] = {}, right[12] = {};
  MakeChannelNames(left, sizeof left, 0, 2, 0);
  MakeChannelNames(right, sizeof right, 1, 2, 0);
  for (int stamp : {0, 1}) {
    Reset();
    RecSetPassSeams(s);
    ProcOpts().appendLocalTime = stamp;
    Arm(4, 10);
    CurArr->Trk[5].RecTrack = 10;
    CurArr->Trk[5].RecKind = kRecKindAudio;
    int32_t start = 0, end = 100;
    ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
    const std::string mid = stamp ? " 261211-034501" : "";
    EXPECT_EQ(std::string(PartsOn(4)[0].Name), "Audio" + mid + left + " #01");
    EXPECT_EQ(std::string(PartsOn(5)[0].Name), "Audio" + mid + right + " #01");
    ASSERT_EQ(ArrRecordStop(100, 0), 1);
  }
}

TEST_F(RecordPass, LoopPassesStackAndTheStopKeepsTheLastAudible) {
  // Two stacks of one Virtual Track each for record track 1.
  Arm(0, 1);
  CurArr->Trk[1].RecTrack = 1;
  CurArr->Trk[1].RecKind = kRecKindAudio;
  // The loop [1000, 2000) comes round three times.
  for (int32_t pass = 0; pass < 3; ++pass) ASSERT_EQ(ArrRecordLoopStep(1000, 2000, pass, 2), 1);
  ASSERT_EQ(PartsOn(0).size(), 2u);
  ASSERT_EQ(PartsOn(1).size(), 1u);
  EXPECT_EQ(RecChannelPass(PartsOn(1)[0].PlayChannel), 1);
  EXPECT_EQ(PartsOn(0)[1].Layer, 1);  // pass 2 lies over pass 0
  EXPECT_EQ(TakeFiles(), 3u);
  ASSERT_EQ(ArrRecordStop(1500, 2), 1);
  const std::vector<PartRec> t0 = PartsOn(0), t1 = PartsOn(1);
  EXPECT_EQ(t0[0].PlayChannel, 1 + 192);  // pass 0: a silent member of the stack
  EXPECT_EQ(t0[0].Length, 1000);
  EXPECT_EQ(t1[0].PlayChannel, 1 + 192);  // pass 1
  EXPECT_EQ(t0[1].PlayChannel, 1);        // the last pass plays, up to the stop
  EXPECT_EQ(t0[1].Length, 500);
}

// With a play offset each pass records that much past the loop's end (its
// input heard up to there arrives that late) and, its head cut at the stop,
// holds the whole loop; the last pass ends at the stop.
TEST_F(RecordPass, LoopPassesWithAPlayOffsetAreWhole) {
  constexpr int32_t kOffset = 300;
  Services().playOffset = kOffset;
  Arm(0, 1);
  CurArr->Trk[1].RecTrack = 1;
  CurArr->Trk[1].RecKind = kRecKindAudio;
  for (int32_t pass = 0; pass < 3; ++pass) ASSERT_EQ(ArrRecordLoopStep(1000, 2000, pass, 2), 1);
  EXPECT_EQ(PartsOn(1)[0].Length, 1000 + kOffset);  // recording
  EXPECT_EQ(TakeGetAttr(TakeFromRef(PartsOn(1)[0].Take), kTakeAttrLength), uint32_t(1001 + kOffset));
  ASSERT_EQ(ArrRecordStop(1500, 2), 1);
  const std::vector<PartRec> t0 = PartsOn(0), t1 = PartsOn(1);
  ASSERT_EQ(t0.size(), 2u);
  ASSERT_EQ(t1.size(), 1u);
  for (const PartRec& p : {t0[0], t1[0]}) {
    EXPECT_EQ(p.Start, 1000);
    EXPECT_EQ(p.Length, 1000);
    EXPECT_EQ(TakeGetAttr(TakeFromRef(p.Take), kTakeAttrLength), 1000u);
  }
  EXPECT_EQ(t0[1].PlayChannel, 1);
  EXPECT_EQ(t0[1].Length, 500);
}

// A seamless loop's stream wraps to the loop's start without stopping: the
// input heard up to the loop's end arrives the play offset after the wrap,
// and the recorder writes it into the pass's Takes past the loop's end.
// The next pass's Takes go out once that is on disk, and the pass, its
// head cut at the stop, holds the whole loop like a plain loop's pass.
TEST_F(RecordPass, ASeamlessLoopPassKeepsWhatItsInputHeardUpToTheWrap) {
  constexpr int32_t kOffset = 300;
  Services().playOffset = kOffset;
  static std::vector<int64_t> asked;
  asked.clear();
  RecPassSeams s;
  s.currentLoc = [] { return int32_t{1100}; };     // wrapped, 100 into the loop
  s.recorderLoc = [] { return int64_t{2100}; };    // unfolded: the wrap at 2000
  s.recTransferReached = [](int64_t at, const int32_t*, int32_t) {
    asked.push_back(at);
    return 1;
  };
  RecSetPassSeams(s);
  Arm(0, 1);
  CurArr->Trk[1].RecTrack = 1;
  CurArr->Trk[1].RecKind = kRecKindAudio;
  for (int32_t pass = 0; pass < 2; ++pass) ASSERT_EQ(ArrRecordLoopStep(1000, 2000, pass, 2), 1);
  EXPECT_EQ(asked, (std::vector<int64_t>{1000, 2000 + kOffset}));
  EXPECT_EQ(PartsOn(0)[0].Length, 1000 + kOffset);
  EXPECT_EQ(PartsOn(1)[0].Length, 1000 + kOffset);
  ASSERT_EQ(ArrRecordStop(1500, 1), 1);
  EXPECT_EQ(PartsOn(0)[0].Length, 1000);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(PartsOn(0)[0].Take), kTakeAttrLength), 1000u);
  EXPECT_EQ(PartsOn(1)[0].Length, 500);
}

// A stereo pair assigned in the track column (record tracks 1 and 2 linked
// on tracks 0-1) and stacked twice: both record tracks are armed, the pair
// records once per pass from its head, each pass on its own copy.
TEST_F(RecordPass, AColumnPairStackedTwiceRecordsEachPassOnItsCopy) {
  g_width = 2;
  ASSERT_EQ(ArrTrkAssignGroup(CurArr, 0, kTakeAudio, 1, 2), 0u);
  ASSERT_EQ(ArrTrkSetLoopStack(CurArr, 0, 2), 0u);
  ArrTrkAssign(CurArr, 5, kTakeAutom, 1, 0, 0);  // another kind's record track 1
  RecTrkSetState(kRecKindAudio, 1, kRecTrkReady);
  RecTrkSetState(kRecKindAudio, 2, kRecTrkReady);
  for (int32_t pass = 0; pass < 2; ++pass) ASSERT_EQ(ArrRecordLoopStep(1000, 2000, pass, 2), 1);
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(PartsOn(t).size(), 1u) << t;
  EXPECT_EQ(PartsOn(0)[0].PlayChannel, RecPlayChannel(1, 0));
  EXPECT_EQ(PartsOn(2)[0].PlayChannel, RecPlayChannel(1, 1));
  EXPECT_TRUE(PartsOn(5).empty());
  ASSERT_EQ(ArrRecordStop(2000, 1), 1);
}

TEST_F(RecordPass, StopAtTheStartOfALoopPassKeepsThePassBefore) {
  Arm(0, 1);
  ASSERT_EQ(ArrRecordLoopStep(1000, 2000, 0, 1), 1);
  ASSERT_EQ(ArrRecordLoopStep(1000, 2000, 1, 1), 1);
  ASSERT_EQ(ArrRecordStop(1000, 1), 1);
  const std::vector<PartRec> t0 = PartsOn(0);
  ASSERT_EQ(t0.size(), 1u);
  EXPECT_EQ(t0[0].PlayChannel, 1);
  EXPECT_EQ(t0[0].Length, 1000);
  EXPECT_EQ(TakeFiles(), 1u);
}

TEST_F(RecordPass, RefusalsAndRollbackLeaveNothing) {
  Arm(0, 1);
  const std::vector<uint8_t> before = Image();
  const uint32_t levels = UndoGetLevel();
  int32_t start = 500, end = 500;
  EXPECT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 0);
  ProcOpts().folder += "gone\\";
  end = 600;
  EXPECT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 0);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{267, 178}));
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(UndoGetLevel(), levels);
  EXPECT_EQ(ArrRecordPassPending(), 0);
  // A recording that stops before its start removes its Parts and Takes.
  // The pass is pending (MIDI prepares no play buffers) until its stop.
  ProcOpts().folder = ModelPath(root_) + "\\";
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  EXPECT_EQ(ArrRecordPassPending(), 1);
  ASSERT_EQ(ArrRecordStop(500, 0), 1);
  EXPECT_EQ(ArrRecordPassPending(), 0);
  EXPECT_TRUE(PartsOn(0).empty());
  EXPECT_EQ(TakeFiles(), 0u);
}

TEST_F(RecordPass, ManyArmedTracksMarkTheirParts) {
  for (int32_t r = 1; r <= 17; ++r) Arm(static_cast<uint32_t>(r), r);
  int32_t start = 0, end = 10;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  EXPECT_EQ(PartsOn(1)[0].Flags & kPartPassMark, kPartPassMark);
  ArrRecordStop(10, 0);
  UndoApply(0);
  RecTrkSetState(kRecKindAudio, 17, kRecTrkSafe);
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  EXPECT_EQ(PartsOn(1)[0].Flags & kPartPassMark, 0u);
}

}  // namespace

namespace {
int32_t g_transfer = 0;
std::vector<int32_t> g_shown;
int g_sleeps = 0;
// What the waits asked of the recorder: the location and the tracks (-1
// for every recording track).
std::vector<std::pair<int64_t, std::vector<int32_t>>> g_asked;
int TransferReached(int64_t at, const int32_t* tracks, int32_t count) {
  g_asked.push_back({at, tracks ? std::vector<int32_t>(tracks, tracks + count) : std::vector<int32_t>{-1}});
  return g_transfer >= at;
}
}  // namespace

// The stop settles the recording with what lay under it when Parts may not
// overlap (a timelocked Part stays, with 317), clears older pass marks, and
// waits for the recorder's transfers to reach its location, moving the
// position displays meanwhile. ArrTrimRecordParts trims only the listed
// record tracks.
// A record track armed while the transport records punches in: its Take
// and Part run from the punch-in point to the recording's end, on the
// pass being recorded; the recording's start stays where it was.
TEST_F(RecordPass, ATrackArmedWhileRecordingPunchesIn) {
  Arm(0, 1);
  CurArr->Trk[2].RecTrack = 3;
  CurArr->Trk[2].RecKind = kRecKindAudio;
  int32_t start = 1000, end = 2000;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  EXPECT_TRUE(PartsOn(2).empty());
  const int32_t tracks[] = {3};
  ASSERT_EQ(ArrRecordPunchIn(1400, tracks, 1, nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(ArrRecordPassStart(), 1000);
  const std::vector<PartRec> punched = PartsOn(2);
  ASSERT_EQ(punched.size(), 1u);
  EXPECT_EQ(punched[0].Start, 1400);
  EXPECT_EQ(punched[0].Length, 600);
  EXPECT_EQ(punched[0].PlayChannel, -3);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(punched[0].Take), kTakeAttrLength), 601u);
  EXPECT_EQ(g_played, (std::vector<std::string>{"1@1000", "3@1400"}));
  // At or past the recording's end nothing is laid.
  EXPECT_EQ(ArrRecordPunchIn(2000, tracks, 1, nullptr, 0, nullptr, 0), 0);
  // The listed tracks of every kind end where a track is made safe.
  ArrTrimRecordTracks(1800, tracks, 1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(PartsOn(2)[0].Length, 400);
  EXPECT_EQ(PartsOn(0)[0].Length, 1000);
}

TEST_F(RecordPass, StopSettlesOverlapsWaitsForTheDiskAndTrimsListedTracks) {
  RecPassSeams s;
  s.currentLoc = [] { return int32_t{4000}; };
  s.recorderLoc = [] { return int64_t{5000}; };
  s.recTransferLoc = [] { return g_transfer += 1000; };
  s.recTransferReached = TransferReached;
  s.showPosition = [](int32_t at) { g_shown.push_back(at); };
  s.sleep = [](int) { ++g_sleeps; };
  RecSetPassSeams(s);
  g_transfer = 0;
  g_shown.clear();
  g_asked.clear();
  g_sleeps = 0;
  EditOverlapMode = 40892;
  Arm(0, 1);
  Arm(1, 2);
  const uint32_t under = Add(0, NewPart(0, 3000, 1, kTakeAudio));
  P(under).PlayChannel = 1;
  PartRec locked = NewPart(1200, 100, 1, kTakeAudio, kPartTimelocked);
  locked.PlayChannel = 5;
  Add(1, locked);
  PartRec old = NewPart(8000, 100, 1, kTakeAudio, kPartPassMark);
  Add(3, old);
  int32_t start = 1000, end = 2000;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);

  const int32_t tracks[] = {2};
  ArrTrimRecordParts(1500, tracks, 1);
  EXPECT_EQ(PartsOn(0).back().Length, 1000);  // record track 1 is not listed
  EXPECT_EQ(PartsOn(1)[0].Length, 500);

  ASSERT_EQ(ArrRecordStop(2000, 0), 1);
  // Track 0: the old Part is cut around the recording.
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (const PartRec& p : PartsOn(0)) spans.push_back({p.Start, p.Length});
  EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}, {1000, 1000}, {2000, 1000}}));
  // Track 1: the timelocked Part stays under the recording.
  EXPECT_EQ(PartsOn(1).size(), 2u);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{317}));
  EXPECT_EQ(PartsOn(3)[0].Flags & kPartPassMark, 0u);
  EXPECT_NE(PartsOn(0)[1].Flags & kPartPassMark, 0u);
  // Transfers at 1000 .. 4000 are short of the recorder's 5000 on every
  // recording track; the fifth look passes.
  EXPECT_EQ(g_shown, (std::vector<int32_t>(4, 4000)));
  EXPECT_EQ(g_sleeps, 4);
  ASSERT_EQ(g_asked.size(), 5u);
  EXPECT_EQ(g_asked[0], (std::pair<int64_t, std::vector<int32_t>>{5000, {-1}}));
}

// What the inputs hear reaches the record tracks the mixer's play offset
// after the location that played: the Takes record that much past the
// range (the stream takes input that long past the stop), and the stop
// cuts that much off the head of each Take once its last audio, the
// offset past the recorder's stop, is on disk, so that the Part keeps its
// start, plays at each location what was heard there, and ends where the
// recording stopped. A Part no longer than the offset held nothing heard
// and goes with its Take.
TEST_F(RecordPass, TheStopCutsThePlayOffsetOffTheHeadOfEachTake) {
  constexpr int32_t kOffset = 300;
  Services().playOffset = kOffset;
  RecPassSeams s;
  s.recorderLoc = [] { return int64_t{2000}; };
  s.recTransferReached = TransferReached;
  RecSetPassSeams(s);
  g_transfer = 2000 + kOffset;
  g_asked.clear();
  Arm(0, 1);
  Arm(1, 2);
  int32_t start = 1000, end = 2000;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  // Laid over the range and the offset past it.
  EXPECT_EQ(PartsOn(0)[0].Length, 1000 + kOffset);
  // Record track 2 punched out where it punched in: it heard nothing.
  const int32_t punched[] = {2};
  ArrTrimRecordParts(1000, punched, 1);
  EXPECT_EQ(PartsOn(1)[0].Length, kOffset);
  // The recorder wrote the Take of record track 1: sample k holds k + 1.
  TakeRec* take = TakeFromRef(PartsOn(0)[0].Take);
  ASSERT_NE(take, nullptr);
  std::vector<int16_t> written(1001 + kOffset);
  for (size_t k = 0; k < written.size(); ++k) written[k] = static_cast<int16_t>(k + 1);
  uint32_t error = 0;
  ASSERT_EQ(TakeDataIo(take, 1, 0, uint32_t(2 * written.size()), written.data(), &error), 1);
  const size_t files = TakeFiles();

  ASSERT_EQ(ArrRecordStop(2000, 0), 1);
  ASSERT_FALSE(g_asked.empty());  // the disk was waited for, up to the offset past the stop
  EXPECT_EQ(g_asked.back().first, 2000 + kOffset);
  const std::vector<PartRec> kept = PartsOn(0);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Start, 1000);
  EXPECT_EQ(kept[0].Length, 1000);
  EXPECT_EQ(kept[0].PlayChannel, 1);
  EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), uint32_t(1000));
  std::vector<int16_t> played(size_t(kept[0].Length));
  ASSERT_EQ(TakeDataIo(take, 0, 0, uint32_t(played.size() * 2), played.data(), &error), 1);
  for (size_t k = 0; k < played.size(); ++k) ASSERT_EQ(played[k], int16_t(k + 1 + kOffset)) << k;
  EXPECT_TRUE(PartsOn(1).empty());
  EXPECT_EQ(TakeFiles(), files - 1);
  EXPECT_TRUE(BoxIds().empty());
}

// A stop inside the range keeps what was heard up to it: the Parts are
// trimmed the offset past the stop, and end at the stop once cut.
TEST_F(RecordPass, AStopInsideTheRangeKeepsWhatWasHeardUpToIt) {
  constexpr int32_t kOffset = 300;
  Services().playOffset = kOffset;
  Arm(0, 1);
  int32_t start = 1000, end = 4000;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  TakeRec* take = TakeFromRef(PartsOn(0)[0].Take);
  ASSERT_NE(take, nullptr);
  ASSERT_EQ(ArrRecordStop(2500, 0), 1);
  const std::vector<PartRec> kept = PartsOn(0);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Start, 1000);
  EXPECT_EQ(kept[0].Length, 1500);
  EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), uint32_t(1500));
}

// A loop pass's Takes go to its tracks once the recorder's transfers on
// those tracks passed the pass start.
TEST_F(RecordPass, ALoopPassWaitsForItsTracksTransfers) {
  RecPassSeams s;
  s.recTransferLoc = [] { return g_transfer += 500; };
  s.recTransferReached = TransferReached;
  s.sleep = [](int) { ++g_sleeps; };
  RecSetPassSeams(s);
  g_transfer = 0;
  g_asked.clear();
  g_sleeps = 0;
  Arm(0, 1);
  Arm(1, 3);
  ASSERT_EQ(ArrRecordLoopStep(1000, 2000, 0, 1), 1);
  EXPECT_EQ(g_sleeps, 1);
  ASSERT_EQ(g_asked.size(), 2u);
  EXPECT_EQ(g_asked[1], (std::pair<int64_t, std::vector<int32_t>>{1000, {1, 3}}));
}

// A recorder whose transfers stop moving short of the stop location does
// not hang the stop: after three seconds of looks without progress it ends
// the wait and settles the Parts.
TEST_F(RecordPass, AStalledRecorderEndsTheWait) {
  RecPassSeams s;
  s.recorderLoc = [] { return int64_t{5000}; };
  s.recTransferLoc = [] { return g_transfer = 1200; };
  s.recTransferReached = TransferReached;
  s.sleep = [](int ms) { g_sleeps += ms; };
  RecSetPassSeams(s);
  g_sleeps = 0;
  Arm(0, 1);
  int32_t start = 1000, end = 2000;
  ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
  ASSERT_EQ(ArrRecordStop(1500, 0), 1);
  EXPECT_EQ(g_sleeps, 3000);
  EXPECT_EQ(PartsOn(0)[0].PlayChannel, 1);
}

// Takes made ahead: named from the time stamp and the track, recording from
// the given start; the start moves up to the recorder's location, the Take's
// data start with it, and the Part takes the pass's name. A location at or
// past the end records nothing.
TEST_F(RecordPass, TakesMadeAheadFollowTheRecorderLocation) {
  RecPassSeams s;
  s.localTimeStamp = [](char* out, int size) { return std::snprintf(out, static_cast<size_t>(size), "261211-034501"); };
  s.playTake = [](int32_t r, uint32_t take, int32_t start) {
    g_played.push_back(std::to_string(r) + "@" + std::to_string(start) + ":" +
                       reinterpret_cast<const char*>(TakeGetAttr(TakeFromRef(take), kTakeAttrName)));
  };
  static int32_t location = 1200;
  s.currentLoc = [] { return location; };
  RecSetPassSeams(s);
  Arm(0, 1);
  int32_t start = 1000, end = 2000;
  ASSERT_EQ(ArrRecordPass(&start, &end, 1, nullptr), 1);
  EXPECT_EQ(start, 1200);
  EXPECT_EQ(g_played, (std::vector<std::string>{"1@1000:261211-034501 1 #01"}));
  const PartRec p = PartsOn(0)[0];
  EXPECT_EQ(p.Start, 1200);
  EXPECT_EQ(p.Length, 800);
  EXPECT_EQ(std::string(p.Name), "Audio #01");
  TakeRec* t = TakeFromRef(p.Take);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TakeGetAttr(t, kTakeAttrName))), "Audio #01");
  EXPECT_EQ(TakeGetAttr(t, kTakeAttrLength), 801u);
  EXPECT_EQ(TakeFiles(), 1u);
  ASSERT_EQ(ArrRecordStop(2000, 0), 1);

  location = 2000;
  start = 1000;
  const size_t parts = PartsOn(0).size();
  EXPECT_EQ(ArrRecordPass(&start, &end, 1, nullptr), 0);
  EXPECT_EQ(PartsOn(0).size(), parts);
}

namespace {

// Midi and Automation record tracks get one empty log Take and Part each
// beside the Audio ones; every new Take carries the mixer's record time
// code; at the stop the Automation Part keeps its log's knob reference.
// With play/record mode bit 3 no Takes are made ahead.
TEST_F(RecordPass, MidiAndAutomationTracksRecordBesideAudio) {
  RecPassSeams s;
  s.recordTimeCode = [](int32_t start, TcRec* tc) {
    *tc = TcRec{1, 2, 3, static_cast<uint8_t>(start / 25), 0};
    return 1;
  };
  s.automKnobRef = [](uint32_t) { return uint16_t{77}; };
  s.playTake = [](int32_t r, uint32_t, int32_t start) {
    g_played.push_back(std::to_string(r) + "@" + std::to_string(start));
  };
  RecSetPassSeams(s);
  Arm(0, 1);
  CurArr->Trk[3].RecTrack = 5;
  CurArr->Trk[3].RecKind = kRecKindMidi;
  RecTrkSetState(kRecKindMidi, 5, kRecTrkReady);
  CurArr->Trk[6].RecTrack = 2;
  CurArr->Trk[6].RecKind = kRecKindAutom;
  RecTrkSetState(kRecKindAutom, 2, kRecTrkReady);
  // Armed, but no Virtual Track records it: left out.
  RecTrkSetState(kRecKindMidi, 9, kRecTrkReady);

  Settings().PlayRecMode |= kModeOption3;
  int32_t start = 100, end = 600;
  ASSERT_EQ(ArrRecordPass(&start, &end, 1, nullptr), 1);
  Settings().PlayRecMode &= ~kModeOption3;
  EXPECT_EQ(g_played, (std::vector<std::string>{"1@100"}));  // laid, not made ahead

  struct Want {
    uint32_t track;
    uint16_t kind;
    int32_t channel;
    const char* name;
  };
  for (const Want& w : {Want{0, kTakeAudio, -1, "Audio #01"}, Want{3, kTakeMidi, -5, "Midi #01"},
                        Want{6, kTakeAutom, -2, "Autom #01"}}) {
    const std::vector<PartRec> parts = PartsOn(w.track);
    ASSERT_EQ(parts.size(), 1u) << w.track;
    EXPECT_EQ(parts[0].TakeKind, w.kind);
    EXPECT_EQ(parts[0].PlayChannel, w.channel);
    EXPECT_EQ(parts[0].Start, 100);
    EXPECT_EQ(parts[0].Length, 500);
    EXPECT_EQ(std::string(parts[0].Name), w.name);
    TakeRec* take = TakeFromRef(parts[0].Take);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(TakeGetAttr(take, kTakeAttrKind), w.kind);
    if (w.kind == kTakeMidi) EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), 500u);
    const auto* tc = reinterpret_cast<const TcRec*>(TakeGetAttr(take, kTakeAttrTcStamp));
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->Hours * 1000000 + tc->Minutes * 10000 + tc->Seconds * 100 + tc->Frames, 1020304);
  }
  EXPECT_EQ(TakeFiles(), 3u);

  ASSERT_EQ(ArrRecordStop(400, 0), 1);
  EXPECT_EQ(PartsOn(3)[0].PlayChannel, 5);
  EXPECT_EQ(PartsOn(3)[0].Length, 300);
  // The Midi Take, made as long as its Part, ends with it again; an
  // Automation Take's length counts its events: the trim leaves it alone.
  EXPECT_EQ(TakeGetAttr(TakeFromRef(PartsOn(3)[0].Take), kTakeAttrLength), 300u);
  EXPECT_EQ(TakeGetAttr(TakeFromRef(PartsOn(6)[0].Take), kTakeAttrLength), 0u);
  EXPECT_EQ(PartsOn(6)[0].PlayChannel, 2);
  EXPECT_EQ(PartsOn(6)[0].AutoMapValue, 77);
  EXPECT_EQ(PartsOn(0)[0].AutoMapValue, 0);
  // One step undoes all three.
  ASSERT_EQ(UndoApply(1), 1);
  EXPECT_TRUE(PartsOn(3).empty());
  EXPECT_TRUE(PartsOn(6).empty());
}

// A recorded Midi Take counts sample positions (no tick resolution): an
// arrangement read keeps a Part only where its Take is that long. Recorded,
// its events saved as the MIDI layer saves a log (data size, the events,
// their count), stopped inside the range or at its end, saved and opened
// again in a new session (the Take read from its file), the Part is still
// there, plays its Take, and the Take holds its events.
TEST_F(RecordPass, ARecordedMidiPartSurvivesSavingAndOpening) {
  const std::vector<MidiLogEvent> events = {{0, kMidiNote, 60, 100, 40}, {120, kMidiNote, 64, 90, 40},
                                            {250, kMidiNote, 67, 80, 30}};
  const auto bytes = static_cast<uint32_t>(events.size() * sizeof(MidiLogEvent));
  for (const int32_t stop : {400, 600}) {
    SCOPED_TRACE("stopped at " + std::to_string(stop));
    Reset();
    CurArr->Trk[3].RecTrack = 5;
    CurArr->Trk[3].RecKind = kRecKindMidi;
    RecTrkSetState(kRecKindMidi, 5, kRecTrkReady);
    int32_t start = 100, end = 600;
    ASSERT_EQ(ArrRecordPass(&start, &end, 0, nullptr), 1);
    ASSERT_EQ(PartsOn(3).size(), 1u);
    TakeRec* take = TakeFromRef(PartsOn(3)[0].Take);
    ASSERT_NE(take, nullptr);
    ASSERT_EQ(TakeGetAttr(take, kTakeAttrTickResolution), 0u);
    const TakeId id = *reinterpret_cast<const TakeId*>(TakeGetAttr(take, kTakeAttrId));

    ASSERT_EQ(ArrRecordStop(stop, 0), 1);
    uint32_t error = 0;
    ASSERT_EQ(TakeSetAttr(take, kTakeAttrDataBytes, bytes, &error), 1) << error;
    ASSERT_EQ(TakeDataIo(take, 1, 0, bytes, const_cast<MidiLogEvent*>(events.data()), &error), 1) << error;
    ASSERT_EQ(TakeSetAttr(take, kTakeAttrMidiWord3, events.size(), &error), 1) << error;
    const PartRec recorded = PartsOn(3)[0];
    EXPECT_EQ(recorded.PlayChannel, 5);
    EXPECT_EQ(recorded.Length, stop - start);

    const std::string file = ModelPath(root_ / "midi.arr");
    ASSERT_EQ(WriteArrFile(file.c_str(), CurArr, CurMrkList, 0), 1);
    // A new session: nothing open, the Take found in its folder by its id.
    UndoDiscard(0);
    ArrHeap.Free(CurArr);
    CurArr = ArrNew(nullptr);
    ASSERT_NE(CurArr, nullptr);
    TakeStoreClose();
    ASSERT_EQ(TakeStoreOpen(), 1);
    ArrRec* opened = nullptr;
    uint32_t readError = 0;
    const ArrReadRequest request{file.c_str(), &opened, nullptr, 0, nullptr, &readError};
    ASSERT_EQ(ReadArrFile(request, nullptr), 1);
    std::swap(opened, CurArr);
    ArrHeap.Free(opened);
    EXPECT_EQ(readError, 0u);  // not 172: no Part was dropped
    EXPECT_TRUE(BoxIds().empty());

    const std::vector<PartRec> parts = PartsOn(3);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Start, recorded.Start);
    EXPECT_EQ(parts[0].Length, recorded.Length);
    EXPECT_EQ(parts[0].Offset, 0);
    EXPECT_EQ(parts[0].PlayChannel, 5);
    EXPECT_EQ(parts[0].TakeKind, kTakeMidi);
    TakeRec* back = TakeFromRef(parts[0].Take);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(TakeGetAttr(back, kTakeAttrId)), &id, sizeof id), 0) << "another Take";
    EXPECT_GE(TakeLenAtKind(back, kTakeMidi, parts[0].Start), int64_t{parts[0].Offset} + parts[0].Length);
    ASSERT_EQ(TakeGetAttr(back, kTakeAttrMidiWord3), events.size());
    std::vector<MidiLogEvent> stored(events.size());
    ASSERT_EQ(TakeDataIo(back, 0, 0, bytes, stored.data(), &error), 1) << error;
    EXPECT_EQ(std::memcmp(stored.data(), events.data(), bytes), 0);
  }
}

}  // namespace
