// The native device layer: a track's play events as the recorder's five
// segment lists, envelopes over the read callback, status codes, and no
// blocks left behind when memory fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "native/qvNatDev/natdev.h"
#include "native/qvNatDev/natseg.h"

// Kept outside the anonymous namespace, beside RecSeg itself, so that gtest's EXPECT_EQ on vectors
// of entries finds this comparison and the printer below.
bool operator==(const RecSeg& a, const RecSeg& b) {
  return a.start == b.start && a.a == b.a && a.b == b.b && a.kind == b.kind && a.flags == b.flags;
}
std::ostream& operator<<(std::ostream& os, const RecSeg& s) {
  return os << "{at " << s.start << " a " << s.a << " b " << s.b << " kind " << s.kind << " flags "
            << s.flags << "}";
}

namespace {

constexpr uint16_t kF = kPlayEventFade;
constexpr uint16_t kU = kPlayUnity;
constexpr int32_t kUnityLevel = -0x800000;
constexpr int64_t kEnd = kPlayListEnd;

PlayEvent Ev(uint32_t take, uint64_t offset, uint32_t length, uint16_t g0, uint16_t g1, uint16_t flags) {
  PlayEvent e;
  e.Take = take;
  e.Offset = offset;
  e.Length = length;
  e.GainStart = g0;
  e.GainEnd = g1;
  e.Flags = flags;
  return e;
}
PlayEvent Silence(uint32_t length, uint16_t flags = kF) { return Ev(0, 0, length, 0, 0, flags); }

// Takes the kind second, unlike RecSeg's field order, so that most entries need only a start and a
// kind.
RecSeg Seg(int64_t start, int32_t kind, int32_t a = 0, int32_t b = 0, uint32_t flags = 0) {
  return RecSeg{start, a, b, kind, flags};
}
// The empty entry that SegClose appends, carrying the closing flag.
RecSeg Closing(int64_t at) { return Seg(at, 0, 0, 0, kRecSegClosing); }

// Copies `count` entries after the header; a null list gives an empty vector.
std::vector<RecSeg> Entries(const RecSegList* list) {
  if (list == nullptr) return {};
  return std::vector<RecSeg>(list->entries(), list->entries() + list->count);
}

// Every test in this fixture must leave the layer's heap with as many blocks as it found. Failure
// injection is switched off on both sides.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    NatHeapFailAfter(-1);
    blocks = NatHeapBlocks();
  }
  void TearDown() override {
    NatFreeTrack(lists);
    NatHeapFailAfter(-1);
    EXPECT_EQ(NatHeapBlocks(), blocks);
  }
  NatTrackLists lists;
  int32_t blocks = 0;
};

TEST_F(Convert, EmptyListsGiveFiveClosingEntries) {
  // With no events, each of the five lists is only its closing entry at 0.
  ASSERT_TRUE(NatConvertTrack(nullptr, 0, nullptr, 0, lists));
  for (RecSegList* l : lists.list) EXPECT_EQ(Entries(l), std::vector<RecSeg>{Closing(0)});
}

TEST_F(Convert, GoldenTrack) {
  const PlayEvent lane0[] = {
      Silence(100),
      Ev(7, 1000, 200, kU, kU, kF),                           // fades in; unity body
      Ev(7, 1200, 100, kU, kU, 0),                            // continues it; fades out
      Ev(8, 0, 300, 0x4000, 0x2000, kF | 1 | 2 << 1),         // inverted, curve 2: crossfades in
      Ev(9, 50, 100, kU, kU, kPlayEventRecord),               // recorded, not played
      Silence(uint32_t(kEnd - 800)),
  };
  const PlayEvent lane1[] = {
      Silence(500),
      Ev(8, 0, 100, 0, kU, kF),  // starts silent: no ramp in; ramps out before the silence
      Silence(uint32_t(kEnd - 600)),
  };
  ASSERT_TRUE(NatConvertTrack(lane0, 6, lane1, 3, lists));
  // Take 7 from 1000 for 200 samples ends at 1200, where the next event continues it, so the two
  // events make one disk run from 100. The record event is silence here and appears only in diskR.
  const std::vector<RecSeg> disk0 = {Seg(0, 0), Seg(100, 7, 1000), Seg(400, 8, 0), Seg(700, 0),
                                     Closing(kEnd)};
  // Ramps last 32 samples: take 7 ramps in over 100..132, and its ramp out starts 32 before take 8
  // at 400, so the crossfade covers 368..432, 32 samples out and then 32 in.
  const std::vector<RecSeg> fade0 = {
      Seg(0, kFadeLevel),                                   // silence plays at level 0
      Seg(100, kFadeRampIn, 0, kUnityLevel),                // 32-sample ramp in
      Seg(132, kFadeUnity),                                 // 0x8000 with bit 0 clear
      Seg(368, kFadeCross, kUnityLevel, 0x400000),          // ramp out of 32 + ramp in
      Seg(432, kFadeLinear + 2, 0x400000, 0x200000),        // the curve, polarity inverted
      Seg(700, kFadeUnity),                                 // the record entry
      Seg(800, kFadeLevel),
      Closing(kEnd)};
  const std::vector<RecSeg> diskR = {Seg(0, 0), Seg(700, 9, 50), Seg(800, 0), Closing(kEnd)};
  const std::vector<RecSeg> disk1 = {Seg(0, 0), Seg(500, 8), Seg(600, 0), Closing(kEnd)};
  // Lane 1's silence is unity on fade1, where lane 0's is level 0 on fade0. Take 8 starts at gain
  // 0, so it gets no ramp in: a line from 0 to unity over 500..568, then the 32-sample ramp out to
  // 600.
  const std::vector<RecSeg> fade1 = {Seg(0, kFadeUnity), Seg(500, kFadeLinear, 0, kUnityLevel),
                                     Seg(568, kFadeRampOut, kUnityLevel, 0), Seg(600, kFadeUnity),
                                     Closing(kEnd)};
  EXPECT_EQ(Entries(lists.list[kNatDisk0]), disk0);
  EXPECT_EQ(Entries(lists.list[kNatFade0]), fade0);
  EXPECT_EQ(Entries(lists.list[kNatDiskR]), diskR);
  EXPECT_EQ(Entries(lists.list[kNatDisk1]), disk1);
  EXPECT_EQ(Entries(lists.list[kNatFade1]), fade1);
}

TEST_F(Convert, LevelRunsAndShortRamps) {
  // Equal levels merge into one run, which ramps out into the next Take's
  // ramp in (one crossfade); a short event shares its length between its
  // two ramps; a level of 0x8000 with bit 0 set is a level.
  const PlayEvent lane0[] = {
      Ev(7, 0, 100, 0x4000, 0x4000, 0), Ev(7, 100, 100, 0x4000, 0x4000, 0),
      Ev(8, 0, 10, 0x4000, 0x4000, kF), Ev(9, 0, 100, kU, kU, kF | 1), Silence(50)};
  ASSERT_TRUE(NatConvertTrack(lane0, 5, nullptr, 0, lists));
  // Worked: the merged run ramps out over 168..200 and the 10-sample take 8 gives 5 samples to its
  // ramp in (200..205) and 5 to its ramp out (205..210). Take 9, inverted unity, is held at
  // 0x7FFF00: ramp in 210..242, body to 278, ramp out to 310. The silence ends at 360.
  const std::vector<RecSeg> fade0 = {
      Seg(0, kFadeLevel, -0x400000, -0x400000),
      Seg(168, kFadeCross, -0x400000, -0x400000),  // 32 out, then 5 of the 10 in
      // 10 samples: 5 in, 5 out
      Seg(205, kFadeRampOut, -0x400000, 0),
      Seg(210, kFadeRampIn, 0, 0x7FFF00),
      Seg(242, kFadeLevel, 0x7FFF00, 0x7FFF00),
      Seg(278, kFadeRampOut, 0x7FFF00, 0),
      Seg(310, kFadeLevel),
      Closing(360)};
  EXPECT_EQ(Entries(lists.list[kNatFade0]), fade0);
}

TEST_F(Convert, StoredLevels) {
  struct Case {
    uint16_t gain;
    uint16_t flags;
    int32_t level;
  };
  // An inverted level is held at 0x7FFF: never above unity.
  const Case cases[] = {{kU, 0, kUnityLevel}, {kU, 1, 0x7FFF00},  {0x4000, 0, -0x400000}, {0x7FFF, 1, 0x7FFF00},
                        {0xFFFF, 1, 0x7FFF00}, {0xFFFF, 0, -0xFFFF00}, {0, 1, 0}, {1, kF, -256}, {0x4000, 1, 0x400000}};
  for (const Case& c : cases) EXPECT_EQ(NatStoredLevel(c.gain, c.flags), c.level) << c.gain << " " << c.flags;
}

TEST_F(Convert, RecordOnlyList) {
  const PlayEvent events[] = {Ev(7, 0, 100, kU, kU, 0), Ev(9, 40, 60, kU, kU, kPlayEventRecord),
                              Ev(9, 100, 40, kU, kU, kPlayEventRecord), Silence(10)};
  RecSegList* record = nullptr;
  ASSERT_TRUE(NatConvertRecordOnly(events, 4, record));
  // The two record events continue each other (40 + 60 = 100), so they make one run at 100. The
  // non-record event and the silence both become silence; the list closes at 100 + 60 + 40 + 10 =
  // 210.
  EXPECT_EQ(Entries(record), (std::vector<RecSeg>{Seg(0, 0), Seg(100, 9, 40), Seg(200, 0), Closing(210)}));
  SegFree(record);
}

TEST_F(Convert, MemoryFailuresLeaveNothing) {
  std::vector<PlayEvent> lane0;
  // 400 events that alternate between three takes and change gain give enough entries to grow the
  // lists over several steps. Lane 1 reuses the first three events.
  for (uint32_t k = 0; k < 400; ++k) lane0.push_back(Ev(7 + k % 3, k * 1000, 500, kU, 0x4000, kF));
  int32_t k = 0;
  // Allows k allocations and then fails, raising k until conversion succeeds. Each failed attempt
  // must free every block and leave all five lists null.
  for (;; ++k) {
    NatHeapFailAfter(k);
    const bool ok = NatConvertTrack(lane0.data(), uint32_t(lane0.size()), lane0.data(), 3, lists);
    NatHeapFailAfter(-1);
    if (ok) break;
    EXPECT_EQ(NatHeapBlocks(), blocks) << k;
    for (RecSegList* l : lists.list) EXPECT_EQ(l, nullptr);
  }
  // More than five failure points were reached before conversion succeeded.
  EXPECT_GT(k, 5);  // the lists grew several times
}

// ---- The device ----

struct ReadLog {
  int32_t take = 0;
  uint64_t position = 0;
  int32_t count = 0;
  bool fail = false;
} gRead;

int32_t FakeRead(int32_t take, uint64_t position, int32_t count, uint32_t* ring, uint32_t, uint32_t,
                 void*) {
  gRead.take = take;
  gRead.position = position;
  gRead.count = count;
  if (gRead.fail) return 0;
  // Sample i: upper half (i x 37) mod 2001 - 1000, lower half noise.
  for (int32_t i = 0; i < count; ++i)
    ring[i] = static_cast<uint32_t>((static_cast<int32_t>((i * 37) % 2001) - 1000) * 65536 + 0x1234);
  return 1;
}
int32_t NoWrite(int32_t, uint64_t, int32_t, uint32_t*, uint32_t, uint32_t, void*) { return 0; }

class Device : public ::testing::Test {
 protected:
  // The read log is cleared for each test; the device opens at 44100 samples per second.
  void SetUp() override {
    gRead = ReadLog{};
    int32_t error = 0;
    dev = OpenNatDevice(0, &disk, &error);
    ASSERT_NE(dev, NatBadDevice());
    EXPECT_EQ(dev->rate, 44100u);
  }
  void TearDown() override { EXPECT_EQ(CloseNatDevice(dev), 1); }
  const RecorderDiskCallbacks disk{FakeRead, NoWrite};
  NatDevice* dev = nullptr;
};

TEST_F(Device, EnvelopesFoldTheUpperHalfOfEachSample) {
  constexpr int32_t kPoints = 5, kPer = 100;
  NatEnvelopePoint out[kPoints];
  ASSERT_EQ(Nat1GetEnvelopes(dev, kPoints, kPer, 42, 0x10, 0x2, out), 1);
  EXPECT_EQ(gRead.take, 42);
  // The position arrives as a low word 0x10 and a high word 0x2, combined into 0x200000010, and
  // all 5 x 100 samples are asked for in one read.
  EXPECT_EQ(gRead.position, 0x200000010u);
  EXPECT_EQ(gRead.count, kPoints * kPer);
  for (int32_t p = 0; p < kPoints; ++p) {
    int16_t hi = -32768, lo = 32767;
    for (int32_t i = p * kPer; i < (p + 1) * kPer; ++i) {
      // Only the upper half counts: the constant 0x1234 in the lower half must not show in any
      // point.
      const int16_t v = static_cast<int16_t>((i * 37) % 2001 - 1000);
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
    EXPECT_EQ(out[p].maximum, hi) << p;
    EXPECT_EQ(out[p].minimum, lo) << p;
  }
}

TEST_F(Device, EnvelopeFailuresGiveZeroedPoints) {
  NatEnvelopePoint out[3];
  auto fill = [&] { std::memset(out, 0x55, sizeof out); };
  auto zeroed = [&] {
    for (const NatEnvelopePoint& p : out)
      if (p.maximum != 0 || p.minimum != 0) return false;
    return true;
  };
  gRead.fail = true;
  fill();
  EXPECT_EQ(Nat1GetEnvelopes(dev, 3, 10, 1, 0, 0, out), 0);
  EXPECT_TRUE(zeroed());
  gRead = ReadLog{};
  fill();
  // Both this and the negative per-point count are refused before any read, so the count logged
  // after the reset stays 0.
  EXPECT_EQ(Nat1GetEnvelopes(dev, 3, 0x7FFFFFFF, 1, 0, 0, out), 0);  // beyond any reading
  EXPECT_TRUE(zeroed());
  fill();
  EXPECT_EQ(Nat1GetEnvelopes(dev, 3, -1, 1, 0, 0, out), 0);
  EXPECT_TRUE(zeroed());
  EXPECT_EQ(gRead.count, 0);  // neither was read
}

TEST_F(Device, StatusMap) {
  struct Case {
    int32_t state;
    int32_t status;
  };
  // The idle state gives 4096 and the prepared state 4099. Every other state shown, including a
  // prepared scrub and a gate job, gives 4100.
  const Case cases[] = {{kRecIdle, 4096}, {kRecPrepared, 4099}, {kRecPlaying, 4100},
                        {kRecScrubPrepared, 4100}, {kRecJobNoiseGate, 4100}};
  for (const Case& c : cases) EXPECT_EQ(NatStatusOfRecorder(c.state), c.status) << c.state;
  EXPECT_EQ(NatXGetStatus(dev), kNatDevIdle);
}

TEST_F(Device, PlayListsOnlyForItsTracks) {
  const PlayEvent silence = Silence(kPlayListEnd);
  // Tracks 1 to 128 are accepted; 128 is given through the second lane alone.
  EXPECT_EQ(Nat1SetAudPlayList(dev, 0, 1, 1, &silence, 0, nullptr), 1);
  EXPECT_EQ(Nat1SetAudPlayList(dev, 0, 128, 0, nullptr, 1, &silence), 1);
  EXPECT_EQ(Nat1SetAudPlayList(dev, 0, 0, 1, &silence, 0, nullptr), 0);
  EXPECT_EQ(Nat1SetAudPlayList(dev, 0, 129, 1, &silence, 0, nullptr), 0);
  // A count of 2 with a null list is refused.
  EXPECT_EQ(Nat1SetAudPlayList(dev, 0, 1, 2, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Nat1SetAudPlayListRecOnly(dev, 0, 2, 1, &silence), 1);
  EXPECT_EQ(Nat1SetAudPlayListRecOnly(dev, 0, 2, -1, &silence), 0);
}

TEST_F(Device, GateListBeforeAnyScanIsEmpty) {
  int32_t error = 0;
  // Before any scan the block exists, and its first word is 0.
  void* block = Nat1GetNoiseGateOnList(dev, &error);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(NatGlobalLock(block)[0], 0);
  NatGlobalUnlock(block);
  NatGlobalFree(block);
}

TEST(DeviceOpen, FailuresReportAndLeaveNothing) {
  const RecorderDiskCallbacks disk{FakeRead, NoWrite};
  const int32_t blocks = NatHeapBlocks();
  int32_t error = 0;
  // With the heap failing at the first allocation, opening reports kNatErrMemory. Without disk
  // callbacks it reports kNatErrRecorder. Neither leaves a block.
  NatHeapFailAfter(0);
  EXPECT_EQ(OpenNatDevice(0, &disk, &error), NatBadDevice());
  NatHeapFailAfter(-1);
  EXPECT_EQ(error, kNatErrMemory);
  error = 0;
  EXPECT_EQ(OpenNatDevice(0, nullptr, &error), NatBadDevice());
  EXPECT_EQ(error, kNatErrRecorder);
  EXPECT_EQ(NatHeapBlocks(), blocks);
  // Closing the failure sentinel or null gives 0 and does nothing else.
  EXPECT_EQ(CloseNatDevice(NatBadDevice()), 0);
  EXPECT_EQ(CloseNatDevice(nullptr), 0);
}

}  // namespace
