// The tracks that native track elements attach, played as one group: every
// track advanced for the same span in one call, the group started at once
// by the recorder's start, a track left behind skipping ahead to the
// others, and the attachments' limits.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

#include "native/qvNatRec/natgroup.h"
#include "native/qvNatRec/recobj.h"
#include "native/qvNatRec/recorder.h"
#include "native/qvNatRec/tests/natrec_support.h"

namespace {

constexpr uint32_t kLength = 60000;
int32_t First(uint32_t i) { return static_cast<int32_t>(i * 256u + 256u); }
int32_t Second(uint32_t i) { return -static_cast<int32_t>(i * 512u + 256u); }

// Holds a disk worker inside a transfer of the test's hook until opened.
class Gate {
 public:
  // On the worker's thread: waits while the gate is closed.
  void Pass(uint64_t position) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!held_) heldAt_ = position;
    held_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (at most `limit`) until a worker is held; answers the position of
  // the first transfer it held, or -1.
  int64_t WaitHeld(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, limit, [this] { return held_; })) return -1;
    return static_cast<int64_t>(heldAt_);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  bool held_ = false;
  uint64_t heldAt_ = 0;
};

// Polls (at most a few real seconds) until `done` holds.
bool WaitUntil(const std::function<bool()>& done) {
  const auto began = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - began > std::chrono::seconds(20)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Group : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskReset();
    DiskMakeTake(1, kLength, First);
    DiskMakeTake(2, kLength, Second);
    rec = OpenRecorder(0, &kFakeDiskCallbacks);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, INT64_MAX), 1);
    for (int32_t c = 0; c < 2; ++c) {
      const RecSeg list[] = {DiskSeg(0, c + 1, 0), DiskSeg(kLength, 0, 0, true)};
      ASSERT_EQ(RecorderSetDisk0List(rec, c, 2, list), 1);
    }
    group = std::make_unique<NatTrackGroup>(rec);
  }
  void TearDown() override {
    gate.Open();  // no worker is left held
    group.reset();
    EXPECT_EQ(CloseRecorder(rec), 1);
    DiskOnRead(nullptr);
    DiskOnWrite(nullptr);
  }
  void Start() {
    ASSERT_EQ(RecorderPrepAudPlayBufs(rec, 0), 1);
    ASSERT_TRUE(WaitIdleFor(rec));
    ASSERT_EQ(RecorderStartPlayRec(rec), 1);
  }
  // One call of n samples over `lines`, into one run per line; where the
  // run played from into *from when given.
  std::vector<std::vector<int32_t>> Render(const std::vector<int32_t>& lines, uint32_t n,
                                           int64_t* from = nullptr) {
    std::vector<std::vector<int32_t>> runs(lines.size(), std::vector<int32_t>(n, 7));
    std::vector<int32_t*> out;
    for (auto& r : runs) out.push_back(r.data());
    group->Render(lines, n, out.data(), nullptr, 0, from);
    return runs;
  }

  // Whether both play layers of `channel` are filled up to `location`.
  bool FilledTo(int32_t channel, int64_t location) {
    for (int32_t layer = 0; layer < 2; ++layer) {
      int64_t back = 0, fill = 0;
      RecorderLayerSpan(rec, channel, layer, &back, &fill);
      if (fill < location) return false;
    }
    return true;
  }

  VirtualClock clock;
  Gate gate;
  Recorder* rec = nullptr;
  std::unique_ptr<NatTrackGroup> group;
};

TEST_F(Group, PlaysEveryTrackForTheSameSpanFromTheRecordersStart) {
  ASSERT_TRUE(group->Attach(0, 10));
  ASSERT_TRUE(group->Attach(1, 11));
  EXPECT_EQ(group->Lines(), (std::vector<int32_t>{10, 11}));
  // Not started: silence, and the clock stands.
  auto runs = Render({10, 11, 12}, 64);
  for (const auto& r : runs) EXPECT_EQ(r, std::vector<int32_t>(64, 0));
  Start();
  EXPECT_EQ(RecorderGetStatus(rec), 2);
  uint32_t at = 0;
  for (int call = 0; call < 40; ++call) {
    runs = Render({10, 11, 12}, 512);
    for (uint32_t i = 0; i < 512; ++i) {
      ASSERT_EQ(runs[0][i], First(at + i)) << at + i;
      ASSERT_EQ(runs[1][i], Second(at + i)) << at + i;
      ASSERT_EQ(runs[2][i], 0);  // a line without a track
    }
    at += 512;
  }
  EXPECT_EQ(RecorderGetCloc(rec), int64_t{at});
}

// A stream that carried only the first track leaves the second behind; on
// the next call with both, the second skips ahead and both play the same
// sample positions again.
TEST_F(Group, ATrackLeftBehindSkipsAheadToTheOthers) {
  ASSERT_TRUE(group->Attach(0, 0));
  ASSERT_TRUE(group->Attach(1, 1));
  Start();
  Render({0}, 1000);
  const auto runs = Render({0, 1}, 256);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(runs[0][i], First(1000 + i)) << i;
    ASSERT_EQ(runs[1][i], Second(1000 + i)) << i;
  }
}

// Both tracks record to the stream's end, which they reach in the same
// call; the track advanced second (the lower channel, which the workers'
// stop writes first) keeps its last block, and the recorder stops by itself.
TEST_F(Group, RecordsEveryTrackToTheStreamsEnd) {
  constexpr uint32_t kEnd = 10000;  // the last call carries 272 samples
  constexpr uint32_t kCall = 512;
  ASSERT_TRUE(group->Attach(1, 10));
  ASSERT_TRUE(group->Attach(0, 11));
  for (int32_t c = 0; c < 2; ++c) {
    DiskMakeTake(20 + c, kEnd, [](uint32_t) { return 0; });
    const RecSeg record[] = {DiskSeg(0, 20 + c, 0), DiskSeg(kEnd, 0, 0, true)};
    ASSERT_EQ(RecorderSetDiskRList(rec, c, 2, record), 1);
  }
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, kEnd), 1);
  auto input = [](int32_t channel, uint32_t t) { return static_cast<int32_t>((t + 1) * 256) * (channel == 0 ? 1 : -1); };
  Start();
  std::vector<int32_t> out[2], in[2];
  for (uint32_t at = 0; at < kEnd; at += kCall) {
    for (int32_t line = 0; line < 2; ++line) {
      out[line].assign(kCall, 0);
      in[line].resize(kCall);
      for (uint32_t i = 0; i < kCall; ++i) in[line][i] = input(1 - line, at + i);  // line 10 is channel 1
    }
    int32_t* outs[] = {out[0].data(), out[1].data()};
    const int32_t* ins[] = {in[0].data(), in[1].data()};
    group->Render({10, 11}, kCall, outs, ins);
  }
  ASSERT_TRUE(WaitIdleFor(rec));
  for (int32_t c = 0; c < 2; ++c) {
    const std::vector<int32_t>& take = Disk().takes[20 + c];
    for (uint32_t t = 0; t < kEnd; ++t) ASSERT_EQ(take[t], input(c, t)) << "channel " << c << " sample " << t;
  }
}

// A group whose input arrives a record tail after the location that played
// goes on taking input that long past the stream's end: the Take holds the
// input up to the end and the tail, the tail plays silence, the recorder's
// location stays at the end, and the recorder stops by itself after the tail.
TEST_F(Group, ARecordTailTakesTheInputPastTheEnd) {
  constexpr uint32_t kEnd = 10000, kTail = 1500, kCall = 512;
  group = std::make_unique<NatTrackGroup>(rec, nullptr, kTail);
  ASSERT_TRUE(group->Attach(0, 3));
  DiskMakeTake(20, kEnd + kTail, [](uint32_t) { return 0; });
  const RecSeg record[] = {DiskSeg(0, 20, 0), DiskSeg(kEnd + kTail, 0, 0, true)};
  ASSERT_EQ(RecorderSetDiskRList(rec, 0, 2, record), 1);
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, kEnd), 1);
  auto input = [](uint32_t t) { return static_cast<int32_t>((t + 1) * 256); };
  Start();
  std::vector<int32_t> out(kCall), in(kCall);
  uint32_t at = 0;
  for (; at < kEnd + kTail && RecorderGetStatus(rec) == 2; at += kCall) {
    for (uint32_t i = 0; i < kCall; ++i) in[i] = input(at + i);
    int32_t* outs[] = {out.data()};
    const int32_t* ins[] = {in.data()};
    group->Render({3}, kCall, outs, ins);
    for (uint32_t i = 0; i < kCall; ++i)
      ASSERT_EQ(out[i], at + i < kEnd ? First(at + i) : 0) << "sample " << at + i;
    EXPECT_EQ(RecorderGetCloc(rec), int64_t{std::min(at + kCall, kEnd)});
  }
  EXPECT_GE(at, kEnd + kTail) << "the recorder stopped before the tail was taken";
  ASSERT_TRUE(WaitIdleFor(rec));
  EXPECT_EQ(RecorderGetCloc(rec), int64_t{kEnd});
  const std::vector<int32_t>& take = Disk().takes[20];
  for (uint32_t t = 0; t < kEnd + kTail; ++t) ASSERT_EQ(take[t], input(t)) << "sample " << t;
}

// A stretch the stream ran through unseen: the tracks move past it, so what
// is recorded after it lies at its own location; the Take holds silence
// there and the recorder reports the Take as failed. A recording whose
// stream carries no record channels fails the same way, and so does one
// whose stream found the head of a run recorded over.
TEST_F(Group, AStretchLostToTheStreamKeepsTheLocationsAndFailsTheTake) {
  constexpr uint32_t kEnd = 4096, kCall = 512, kLostAt = 1024;
  ASSERT_TRUE(group->Attach(0, 10));
  DiskMakeTake(30, kEnd, [](uint32_t) { return 0; });
  const RecSeg record[] = {DiskSeg(0, 30, 0), DiskSeg(kEnd, 0, 0, true)};
  ASSERT_EQ(RecorderSetDiskRList(rec, 0, 2, record), 1);
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, kEnd), 1);
  auto input = [](uint32_t t) { return static_cast<int32_t>((t + 1) * 256); };
  Start();
  std::vector<int32_t> out(kCall), in(kCall);
  for (uint32_t at = 0; at < kEnd; at += kCall) {
    if (at == kLostAt) {
      group->Skip({10}, kCall);
      continue;
    }
    for (uint32_t i = 0; i < kCall; ++i) in[i] = input(at + i);
    int32_t* outs[] = {out.data()};
    const int32_t* ins[] = {in.data()};
    group->Render({10}, kCall, outs, ins);
  }
  ASSERT_TRUE(WaitIdleFor(rec));
  const std::vector<int32_t>& take = Disk().takes[30];
  for (uint32_t t = 0; t < kEnd; ++t) {
    const bool lost = t >= kLostAt && t < kLostAt + kCall;
    ASSERT_EQ(take[t], lost ? 0 : input(t)) << t;
  }
  int32_t failed = 0;
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed), 1);
  EXPECT_EQ(failed, 30);

  // Again from the start, on a stream without record channels.
  ASSERT_EQ(RecorderSetDiskRList(rec, 0, 2, record), 1);
  Start();
  for (uint32_t at = 0; at < kEnd; at += kCall) Render({10}, kCall);
  ASSERT_TRUE(WaitIdleFor(rec));
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed), 1);
  EXPECT_EQ(failed, 30);

  // Again, with the head of one call's input recorded over before the
  // stream took it (given as silence): the Take holds the rest in place
  // and fails.
  constexpr uint32_t kOver = 100;
  ASSERT_EQ(RecorderSetDiskRList(rec, 0, 2, record), 1);
  Start();
  for (uint32_t at = 0; at < kEnd; at += kCall) {
    const uint32_t over = at == kLostAt ? kOver : 0;
    for (uint32_t i = 0; i < kCall; ++i) in[i] = i < over ? 0 : input(at + i);
    int32_t* outs[] = {out.data()};
    const int32_t* ins[] = {in.data()};
    group->Render({10}, kCall, outs, ins, over);
  }
  ASSERT_TRUE(WaitIdleFor(rec));
  for (uint32_t t = 0; t < kEnd; ++t) ASSERT_EQ(take[t], t >= kLostAt && t < kLostAt + kOver ? 0 : input(t)) << t;
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed), 1);
  EXPECT_EQ(failed, 30);

  // Again, recording a Take only from kLostAt + kCall to 3 * kLostAt (a
  // punch), with a stretch lost before it and one after it: the Take holds
  // its input whole and has not failed. A stretch lost inside it fails it.
  for (const uint32_t inside : {kEnd, 2 * kLostAt}) {  // kEnd: none inside
    SCOPED_TRACE(inside);
    constexpr uint32_t kFrom = kLostAt + kCall, kTo = 3 * kLostAt;
    const RecSeg punch[] = {DiskSeg(0, 0, 0), DiskSeg(kFrom, 30, 0), DiskSeg(kTo, 0, 0, true)};
    ASSERT_EQ(RecorderSetDiskRList(rec, 0, 3, punch), 1);
    Start();
    for (uint32_t at = 0; at < kEnd; at += kCall) {
      if (at == kLostAt || at == kTo + kCall || at == inside) {
        group->Skip({10}, kCall);
        continue;
      }
      for (uint32_t i = 0; i < kCall; ++i) in[i] = input(at + i);
      int32_t* outs[] = {out.data()};
      const int32_t* ins[] = {in.data()};
      group->Render({10}, kCall, outs, ins);
    }
    ASSERT_TRUE(WaitIdleFor(rec));
    for (uint32_t t = 0; t < kTo - kFrom; ++t) {
      const bool lost = kFrom + t >= inside && kFrom + t < inside + kCall;
      ASSERT_EQ(take[t], lost ? 0 : input(kFrom + t)) << t;
    }
    EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed), inside != kEnd ? 1 : 0);
  }
}

// The stretches a client lost, kept apart, against a plain set of every
// lost location: a span overlaps them exactly when it holds a lost
// location, however many stretches came, in any order (past those kept,
// the closest join, and a span between them counts as lost, never the
// other way round).
TEST(LostStretchesTest, ASpanOverlapsThemExactlyWhereALocationWasLost) {
  struct Case {
    std::vector<std::pair<int64_t, int64_t>> added;
  };
  std::vector<Case> cases = {
      {{{100, 200}}},
      {{{100, 200}, {300, 400}}},
      {{{300, 400}, {100, 200}, {200, 300}}},  // the middle one joins both
      {{{100, 200}, {150, 350}, {0, 50}, {50, 60}, {500, 500}}},
      {{{100, 200}, {90, 210}, {1000, 1001}, {999, 1000}}},
  };
  Case many;  // more than are kept: every third of 40 stretches, backwards
  for (int64_t k = 40; k-- > 0;) many.added.push_back({k * 30, k * 30 + 10});
  cases.push_back(many);
  for (const Case& c : cases) {
    LostStretches kept;
    std::set<int64_t> lost;
    for (const auto& [from, to] : c.added) {
      kept.Add(from, to);
      for (int64_t t = from; t < to; ++t) lost.insert(t);
    }
    const bool joined = c.added.size() > LostStretches::kKept;
    for (int64_t from = 0; from < 1300; from += 7)
      for (const int64_t length : {1, 5, 40}) {
        const auto it = lost.lower_bound(from);
        const bool holds = it != lost.end() && *it < from + length;
        if (joined && !holds) continue;  // joined stretches may hold it
        EXPECT_EQ(kept.Overlaps(from, from + length), holds) << from << "+" << length;
      }
  }
}

// A skip and a run answer where the playing tracks were, which the stream
// notes in the recorder with the halves it missed or filled late; the
// recorder keeps the runs from its start, the first 256 of them, and
// counts them all.
TEST_F(Group, TheStreamsMissedRunsAreKeptFromTheStartWithTheirLocations) {
  constexpr uint32_t kCall = 512;
  ASSERT_TRUE(group->Attach(0, 10));
  EXPECT_EQ(group->Skip({10}, kCall), -1);  // not playing yet
  EXPECT_EQ(group->Lead(), -1);
  int64_t from = 7;
  Render({10}, kCall, &from);
  EXPECT_EQ(from, -1);
  Start();
  Render({10}, kCall, &from);
  EXPECT_EQ(from, 0);  // the start location: the first run after a start is placed
  // The caller notes the run before the track learns of its loss, which
  // a disk worker would store as a failed Take that the program reports.
  const auto lostOnTrack = [&] {
    std::lock_guard<std::mutex> hold(rec->channels[0].bufferLock);
    return rec->channels[0].lost.Overlaps(kCall, 3 * kCall);
  };
  int64_t heard = -2;
  bool lostWhenHeard = true;
  EXPECT_EQ(group->Skip({10}, 2 * kCall,
                        [&](int64_t at) {
                          heard = at;
                          lostWhenHeard = lostOnTrack();
                        }),
            int64_t{kCall});
  EXPECT_EQ(heard, int64_t{kCall});
  EXPECT_FALSE(lostWhenHeard);
  EXPECT_TRUE(lostOnTrack());
  EXPECT_EQ(group->Skip({10, 11}, kCall), int64_t{3 * kCall});
  EXPECT_EQ(group->Skip({11}, kCall), -1);  // a line without a track
  EXPECT_EQ(group->Lead(), int64_t{4 * kCall});
  EXPECT_EQ(Render({10}, kCall, &from)[0][0], First(4 * kCall));
  EXPECT_EQ(from, int64_t{4 * kCall});

  const RecMissed first = {5, 2, 4096, 77, kRecMissedPlayed, 0};
  RecorderNoteMissed(rec, first);
  RecorderNoteMissed(rec, {9, 0, -1, 78, 0, -1});  // no halves: nothing to note
  // Under a seamless loop of 1000 to 49000 a run past its end lies a
  // whole number of loops later than its place; one before the end is
  // its own place.
  ASSERT_EQ(RecorderSetSeamlessLoopParams(rec, 1, 1000, 49000, 1 << 30), 1);
  RecorderNoteMissed(rec, {20, 1, 69632, 79, kRecMissedPlayed, 0});
  RecorderNoteMissed(rec, {21, 1, 48999, 79, kRecMissedPlayed, 0});
  ASSERT_EQ(RecorderSetSeamlessLoopParams(rec, 0, 0, 0, 1 << 30), 1);
  for (uint32_t i = 3; i < 300; ++i) RecorderNoteMissed(rec, {100 + i, 1, -1, 80 + i, kRecMissedRecorded, -1});
  std::vector<RecMissed> runs(300);
  ASSERT_EQ(RecorderGetMissed(rec, runs.data(), 300), 300);
  EXPECT_EQ(runs[0].firstHalf, 5u);
  EXPECT_EQ(runs[0].halves, 2u);
  EXPECT_EQ(runs[0].location, 4096);
  EXPECT_EQ(runs[0].place, 4096);  // no loop: the location itself
  EXPECT_EQ(runs[0].tickMs, 77u);
  EXPECT_EQ(runs[0].flags, kRecMissedPlayed);
  EXPECT_EQ(runs[1].location, 69632);
  EXPECT_EQ(runs[1].place, 69632 - 48000);
  EXPECT_EQ(runs[2].place, 48999);
  EXPECT_EQ(runs[3].place, -1);
  EXPECT_EQ(runs[255].firstHalf, 355u);
  EXPECT_EQ(runs[256].halves, 0u);  // past the kept runs: not written
  RecMissed one[1] = {};
  EXPECT_EQ(RecorderGetMissed(rec, one, 1), 300);
  EXPECT_EQ(one[0].firstHalf, 5u);
  EXPECT_EQ(RecorderGetMissed(nullptr, one, 1), 0);

  ASSERT_EQ(RecorderStop(rec), 1);
  ASSERT_TRUE(WaitIdleFor(rec));
  Start();
  EXPECT_EQ(RecorderGetMissed(rec, nullptr, 0), 0);
}

// Past the end of play the tracks run on through their record tail in step
// with the stream: a skip there answers where the stream stands, not where
// play ended, and once the tail is over no track runs.
TEST_F(Group, ASkipInTheRecordTailAnswersWhereTheStreamStands) {
  constexpr uint32_t kCall = 512, kEnd = 3 * kCall + 100, kTail = 3 * kCall;
  group = std::make_unique<NatTrackGroup>(rec, nullptr, kTail);
  ASSERT_TRUE(group->Attach(0, 10));
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, kEnd), 1);
  Start();
  for (int call = 0; call < 4; ++call) Render({10}, kCall);
  EXPECT_EQ(group->Lead(), int64_t{4 * kCall});
  EXPECT_EQ(group->Skip({10}, kCall), int64_t{4 * kCall});
  EXPECT_EQ(group->Lead(), int64_t{5 * kCall});
  EXPECT_EQ(group->Skip({10}, 2 * kCall), int64_t{5 * kCall});  // runs into the tail's end
  EXPECT_EQ(group->Lead(), -1);
  EXPECT_EQ(group->Skip({10}, kCall), -1);
}

// The disk worker is held inside its read of the Take past the prefill:
// the track plays to where the rings were filled, then silence for the
// calls the fill cannot serve, which return all the same and move the
// track on with the card; once the worker is let go every sample plays at
// its own location again.
TEST_F(Group, ATrackWhoseFillFellBehindPlaysOnInStepWithTheCard) {
  constexpr uint32_t kCall = 4096, kTake = 400000;
  auto third = [](uint32_t i) { return static_cast<int32_t>(i * 256u + 256u); };
  DiskMakeTake(3, kTake, third);
  const RecSeg list[] = {DiskSeg(0, 3, 0), DiskSeg(kTake, 0, 0, true)};
  ASSERT_EQ(RecorderSetDisk0List(rec, 0, 2, list), 1);
  ASSERT_TRUE(group->Attach(0, 10));
  Start();
  int64_t reach = 0, back = 0;
  RecorderLayerSpan(rec, 0, 0, &back, &reach);
  ASSERT_GT(reach, int64_t{kCall});
  ASSERT_LT(reach, int64_t{kTake} - 4 * kCall);
  DiskOnRead([this](int32_t, uint64_t position, int32_t) { gate.Pass(position); });
  auto play = [&](uint32_t at) {
    const auto runs = Render({10}, kCall);
    for (uint32_t i = 0; i < kCall; ++i) {
      const int64_t t = int64_t{at} + i;
      ASSERT_EQ(runs[0][i], t < reach ? third(at + i) : 0) << t;
    }
  };
  uint32_t at = 0;
  for (; at < reach; at += kCall) ASSERT_NO_FATAL_FAILURE(play(at));
  ASSERT_EQ(gate.WaitHeld(), reach);
  for (int call = 0; call < 2; ++call, at += kCall) ASSERT_NO_FATAL_FAILURE(play(at));
  EXPECT_EQ(RecorderGetExpandedCloc(rec), int64_t{at});
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return FilledTo(0, at + 2 * kCall); }));
  reach = 0;  // all in place again
  for (int call = 0; call < 2; ++call, at += kCall) {
    const auto runs = Render({10}, kCall);
    for (uint32_t i = 0; i < kCall; ++i) ASSERT_EQ(runs[0][i], third(at + i)) << at + i;
  }
  EXPECT_EQ(RecorderGetExpandedCloc(rec), int64_t{at});
}

// The disk worker is held inside a write of the Take, and the track records
// on past what its record ring can keep: what finds room is kept (also
// where the play rings ran dry), the input beyond it is lost, and the track
// keeps in step with the card. Once the worker is let go the Take holds
// every sample at its own location except the lost stretch, and is
// reported as failed.
TEST_F(Group, ARecordingWhoseDiskWritesFellBehindKeepsItsPlaceAndFailsTheTake) {
  constexpr uint32_t kCall = 4096, kEnd = 110 * kCall, kTake = 40;
  ASSERT_TRUE(group->Attach(2, 12));  // a channel that plays nothing
  DiskMakeTake(kTake, kEnd, [](uint32_t) { return 0; });
  const RecSeg record[] = {DiskSeg(0, kTake, 0), DiskSeg(kEnd, 0, 0, true)};
  ASSERT_EQ(RecorderSetDiskRList(rec, 2, 2, record), 1);
  ASSERT_EQ(RecorderSetPlayRecEndLoc(rec, kEnd), 1);
  // A write past the first two is held.
  DiskOnWrite([this](int32_t take, uint64_t position, int32_t) {
    if (take == kTake && position >= 16384) gate.Pass(position);
  });
  auto input = [](uint32_t t) { return static_cast<int32_t>((t + 1) * 256); };
  Start();
  std::vector<int32_t> out(kCall), in(kCall);
  uint32_t at = 0;
  auto call = [&] {
    for (uint32_t i = 0; i < kCall; ++i) in[i] = input(at + i);
    int32_t* outs[] = {out.data()};
    const int32_t* ins[] = {in.data()};
    group->Render({12}, kCall, outs, ins);
    at += kCall;
  };
  while (at < 16 * kCall) call();
  // A worker that finds the channel's lists busy leaves its piece to the
  // wake-up of the next call, so the calls go on, as the card's would (well
  // inside the record ring), until the held write has begun. Past that the
  // test wakes the workers as a call does, without recording more: a slow
  // machine may not have begun the write by then.
  int64_t held = -1;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       held < 0 && std::chrono::steady_clock::now() < until;) {
    held = gate.WaitHeld(std::chrono::milliseconds(50));
    if (held >= 0) break;
    if (at < 32 * kCall) call();
    else RecorderKickFill(rec, false);
  }
  ASSERT_GT(held, 0);
  // Room up to the held write plus the ring, and two calls past it.
  const int64_t room = held + kRecRingSamples;
  while (at < room + 2 * kCall) call();
  EXPECT_EQ(RecorderGetExpandedCloc(rec), int64_t{at});
  const uint32_t lostTo = at;
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return FilledTo(2, kEnd) && RecorderGetWritten(rec, 2) >= kEnd - kRecRingSamples; }));
  while (at < kEnd) call();
  ASSERT_TRUE(WaitIdleFor(rec));
  const std::vector<int32_t>& take = Disk().takes[kTake];
  uint32_t wrong = 0;
  for (uint32_t t = 0; t < kEnd; ++t) {
    if (take[t] == input(t)) continue;
    ++wrong;
    ASSERT_TRUE(t >= room && t < lostTo) << "sample " << t << " lost outside " << room << ".." << lostTo;
  }
  EXPECT_GT(wrong, 0u);
  int32_t failed = 0;
  EXPECT_EQ(RecorderGetDiskErrorStat(rec, &failed), 1);
  EXPECT_EQ(failed, kTake);
}

TEST_F(Group, AttachmentsAndTheirLimits) {
  EXPECT_FALSE(group->Attach(128, 3));  // no such channel
  EXPECT_FALSE(group->Attach(-1, 3));
  ASSERT_TRUE(group->Attach(4, 3));
  EXPECT_FALSE(group->Attach(5, 3));  // the line is taken
  EXPECT_FALSE(group->Attach(4, 7));  // the channel has its client
  EXPECT_FALSE(group->empty());
  group->Detach(3);
  EXPECT_TRUE(group->empty());
  EXPECT_TRUE(group->Attach(4, 7));  // free again
  // Without a client the recorder does not start.
  group->Detach(7);
  Start();
  EXPECT_EQ(RecorderGetStatus(rec), 0);
}

}  // namespace
