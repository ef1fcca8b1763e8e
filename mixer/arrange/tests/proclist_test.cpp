// The processing list's stretches, the "#nn" Take names, the record-track
// channel encoding and the Part length rule.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mixer/arrange/partspan.h"
#include "mixer/arrange/proclist.h"
#include "mixer/arrange/procthin.h"
#include "mixer/model/recchan.h"

namespace {

ProcList Empty() {
  ProcList l;
  std::memset(&l, 0, sizeof l);
  return l;
}

// Each ProcListAdd here returns 1. The list keeps one entry per run of stretches of a Take that
// touch or overlap, and stretches of another Take stay apart even over the same samples.
TEST(ProcListTest, StretchesOfOneTakeJoinWhenTheyTouchOrOverlap) {
  ProcList l = Empty();
  ASSERT_EQ(ProcListAdd(&l, 7, 100, 50), 1);   // [100,150)
  ASSERT_EQ(ProcListAdd(&l, 7, 150, 10), 1);   // touches: [100,160)
  ASSERT_EQ(ProcListAdd(&l, 7, 120, 5), 1);    // inside
  ASSERT_EQ(ProcListAdd(&l, 8, 100, 50), 1);   // another Take
  ASSERT_EQ(ProcListAdd(&l, 7, 161, 9), 1);    // one sample apart: its own entry
  // There are three entries: Take 7 [100,160), Take 8 [100,150) and Take 7 [161,170).
  ASSERT_EQ(l.Count, 3);
  EXPECT_EQ(l.Span[0].Offset(), 100);
  EXPECT_EQ(l.Span[0].Length, 60u);
  EXPECT_EQ(l.Span[2].Offset(), 161);
  // A stretch bridging two entries folds them into one.
  ASSERT_EQ(ProcListAdd(&l, 7, 159, 3), 1);
  ASSERT_EQ(l.Count, 2);
  EXPECT_EQ(l.Span[0].Take, 7u);
  EXPECT_EQ(l.Span[0].Offset(), 100);
  EXPECT_EQ(l.Span[0].End(), 170);
  // Find returns the index of the entry that holds the whole stretch, else -1. Here [165,170) lies
  // inside [100,170), while [165,171) runs one sample past its end.
  EXPECT_EQ(ProcListFind(&l, 7, 165, 5), 0);
  EXPECT_EQ(ProcListFind(&l, 7, 165, 6), -1);
  EXPECT_EQ(ProcListFind(&l, 8, 100, 50), 1);
}

TEST(ProcListTest, HoldsSixtyFourBitOffsetsAndRefusesThe256thStretch) {
  ProcList l = Empty();
  // 2^33 + 5 does not fit in 32 bits, so Offset() must rebuild the full 64-bit value.
  const int64_t far = (int64_t{1} << 33) + 5;
  ASSERT_EQ(ProcListAdd(&l, 1, far, 10), 1);
  EXPECT_EQ(l.Span[0].Offset(), far);
  // The stretches sit 1000 samples apart and are 10 long, so none join. Each takes a new slot
  // until Count reaches kProcSpanMax, which this test expects to be 255.
  for (int i = 1; i < kProcSpanMax; ++i) ASSERT_EQ(ProcListAdd(&l, 1, 1000 * i, 10), 1);
  EXPECT_EQ(l.Count, 255);
  ProcList before = l;
  EXPECT_EQ(ProcListAdd(&l, 2, 0, 10), 0);
  // A refused stretch leaves the list byte for byte as it was.
  EXPECT_EQ(std::memcmp(&before, &l, sizeof l), 0);
  // [1005,1105) overlaps the entry [1000,1010) and grows it, so no free slot is needed.
  EXPECT_EQ(ProcListAdd(&l, 1, 1005, 100), 1);  // joining still works when full
}

// The Part length rule: a Part covers [Start, Start + Length).
TEST(PartSpanTest, OnePartOneStretchNoSampleAddedOrLost) {
  // offset and length place the Part in its Take, take is the Take's sample count, and start/len
  // is the expected stretch.
  struct Case {
    int32_t offset, length;
    int64_t take;
    int64_t start, len;
  } cases[] = {
      {0, 100, 1000, 0, 100},
      {950, 100, 1000, 950, 50},   // runs past the Take's end: up to the end only
      {1000, 10, 1000, 1000, 0},
      {-5, 10, 1000, 0, 5},
  };
  for (const Case& c : cases) {
    // The stretch is clipped to [0, take). Offset -5 with length 10 keeps [0,5), and offset 1000
    // gives an empty stretch at the Take's end.
    const TakeStretch s = PartTakeStretch(c.offset, c.length, c.take);
    EXPECT_EQ(s.start, c.start) << c.offset;
    EXPECT_EQ(s.length, c.len) << c.offset;
  }
  // A recording of [1000, 1480) goes into a Take of 481 samples and lays a
  // Part of the 480 in the range; an empty range still gets its end sample.
  EXPECT_EQ(RecordTakeSamples(1000, 1480), 481);
  // The Part is one sample shorter than its Take, never below 0.
  EXPECT_EQ(RecordedPartLength(481), 480);
  EXPECT_EQ(RecordTakeSamples(1000, 1000), 1);
  EXPECT_EQ(RecordedPartLength(1), 0);
  EXPECT_EQ(RecordedPartLength(0), 0);
  // The expected 1065 is the 1000-sample range plus 64 plus 1, while the Part keeps the plain
  // 1000.
  EXPECT_EQ(MixdownTakeSamples(1000, 2000, 64), 1065);
  EXPECT_EQ(MixdownPartLength(1000, 2000), 1000);
}

TEST(RecChannelTest, EncodingIsPinnedAndInvertible) {
  struct Case {
    // The cases follow track = first + 48 × member, wrapping past 192 (150 + 48 = 198 gives 6),
    // and channel = -(track + 192 × pass). For example, 143 + 192 × 5 = 1103 gives -1103.
    int32_t first, member, pass, track, channel;
  } cases[] = {
      {1, 0, 0, 1, -1},      {1, 1, 0, 49, -49},       {1, 3, 0, 145, -145},
      {192, 0, 0, 192, -192}, {150, 1, 0, 6, -6},       {150, 1, 2, 6, -390},
      {1, 0, 1, 1, -193},    {192, 0, 1, 192, -384},   {47, 2, 5, 143, -1103},
  };
  for (const Case& c : cases) {
    const int32_t track = RecMemberTrack(c.first, c.member);
    EXPECT_EQ(track, c.track) << c.first << "/" << c.member;
    const int32_t ch = RecPlayChannel(track, c.pass);
    EXPECT_EQ(ch, c.channel);
    EXPECT_EQ(RecChannelTrack(ch), c.track);
    EXPECT_EQ(RecChannelPass(ch), c.pass);
  }
  // Every channel of every pass up to the limit decodes back.
  for (int32_t pass : {0, 1, 7, kRecMaxPass})
    for (int32_t t = 1; t <= 192; ++t) {
      const int32_t ch = RecPlayChannel(t, pass);
      ASSERT_LT(ch, 0);
      ASSERT_EQ(RecChannelTrack(ch), t);
      ASSERT_EQ(RecChannelPass(ch), pass);
    }
  // Track 0, track 193 and a pass past kRecMaxPass all encode to 0.
  EXPECT_EQ(RecPlayChannel(0, 0), 0);
  EXPECT_EQ(RecPlayChannel(193, 0), 0);
  EXPECT_EQ(RecPlayChannel(1, kRecMaxPass + 1), 0);
  // A positive channel decodes to track 0, and channel 0 decodes to pass -1.
  EXPECT_EQ(RecChannelTrack(5), 0);
  EXPECT_EQ(RecChannelPass(0), -1);
  // INT32_MIN has no int32 negation. The expected track is the decode formula applied to 2^31 in
  // 64-bit arithmetic.
  EXPECT_EQ(RecChannelTrack(INT32_MIN), static_cast<int32_t>((2147483648LL - 1) % 192 + 1));
}

// Copies at most 63 characters into a zeroed 64-byte buffer. NewTakeNameIn is then given an
// enumerator that feeds it each folder name and stops as soon as visit returns 0.
std::string NewName(const char* start, const std::set<std::string>& folder) {
  char name[64] = {};
  std::strncpy(name, start, 63);
  NewTakeNameIn(name, [&](const std::function<int(const char*)>& visit) {
    for (const std::string& n : folder)
      if (!visit(n.c_str())) break;
  });
  return name;
}

TEST(TakeNameTest, FirstFreeSuffix) {
  EXPECT_EQ(NewName("Vox", {}), "Vox #01");
  EXPECT_EQ(NewName("Vox", {"Vox #01", "Vox #02"}), "Vox #03");
  // An existing " #nn" suffix is replaced by the first free one.
  EXPECT_EQ(NewName("Vox #0Z", {"Vox #01"}), "Vox #02");
  // Trailing spaces are dropped, and a name with another stem does not use up a suffix.
  EXPECT_EQ(NewName("Vox  ", {"Vox #01", "Vox #02", "Other #03"}), "Vox #03");
  // Suffix digits run 0-9 then A-Z, so #0A follows #09.
  EXPECT_EQ(NewName("Vox", {"Vox #01", "Vox #02", "Vox #03", "Vox #04", "Vox #05", "Vox #06",
                            "Vox #07", "Vox #08", "Vox #09"}),
            "Vox #0A");
  std::set<std::string> many;
  for (char a : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    for (char b : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) many.insert(std::string("V #") + a + b);
  // This leaves every suffix taken except "V #00", and #00 is not handed out.
  many.erase("V #00");
  EXPECT_EQ(NewName("V", many), "V #??");  // every name taken
  const std::string longName(62, 'x');
  // The result stays within the 63 characters: 60 x and "#01".
  EXPECT_EQ(NewName(longName.c_str(), {}), std::string(60, 'x') + "#01");
}

TEST(TakeNameTest, CarrySuffixOntoPartName) {
  struct Case {
    const char* part;
    const char* take;
    std::string want;
  } cases[] = {
      {"Lead", "Vox #03", "Lead #03"},
      {"Lead #01  ", "Vox #0B", "Lead #0B"},
      {"Lead", "Vox", "Lead"},
      {"Lead", "A #01 #02x", "Lead #02"},
  };
  for (const Case& c : cases) {
    char name[64] = {};
    std::strncpy(name, c.part, 63);
    CarryTakeSuffix(name, c.take);
    EXPECT_EQ(std::string(name), c.want) << c.part;
  }
  // The name is 63 characters long, so the stem is cut to 59 to fit " #05".
  char full[64];
  std::memset(full, 'p', 63);
  full[63] = '\0';
  CarryTakeSuffix(full, "T #05");
  EXPECT_EQ(std::string(full), std::string(59, 'p') + " #05");
}

}  // namespace

namespace {

// Records the arguments of each copier call; the defaulted == lets EXPECT_EQ compare whole calls.
struct ThinCall {
  uint32_t newTake, source, from, to;
  int32_t filter;
  uint32_t amount;
  bool operator==(const ThinCall&) const = default;
};
std::vector<ThinCall> g_thinCalls;
// This is the index of the call that reports failure. SIZE_MAX means no call fails.
size_t g_thinFailAt = SIZE_MAX;

int RecordThinCopy(uint32_t newTake, uint32_t source, uint32_t from, uint32_t to, int32_t filter, uint32_t amount) {
  g_thinCalls.push_back({newTake, source, from, to, filter, amount});
  // Returns 1 unless this call's index is g_thinFailAt.
  return g_thinCalls.size() - 1 != g_thinFailAt;
}

// Each entry's range goes to the copy with the filter only when it is on;
// the first failure stops the run.
TEST(ProcThinTest, CopiesEachRangeAndStopsAtTheFirstFailure) {
  ThinSetCopier(RecordThinCopy);
  ThinList l;
  std::memset(&l, 0, sizeof l);
  l.Count = 3;
  l.ThinAmount = 200;
  l.Entry[0] = {11, 5, 100, 50, 21};
  l.Entry[1] = {12, 6, 0, 10, 22};
  l.Entry[2] = {13, 7, 1000, 1, 23};
  for (int filterOn : {0, 1}) {
    l.FilterOn = filterOn;
    g_thinCalls.clear();
    g_thinFailAt = SIZE_MAX;
    EXPECT_EQ(ProcThinAutomation(&l), 1);
    // With the filter off, the copier gets -1 in place of the entry's filter.
    const int32_t f0 = filterOn ? 5 : -1, f2 = filterOn ? 7 : -1;
    ASSERT_EQ(g_thinCalls.size(), 3u);
    EXPECT_EQ(g_thinCalls[0], (ThinCall{21, 11, 100, 150, f0, 200}));
    EXPECT_EQ(g_thinCalls[2], (ThinCall{23, 13, 1000, 1001, f2, 200}));
  }
  g_thinCalls.clear();
  // Call 1 fails, so calls 0 and 1 are made, entry 2 is never copied, and the run returns 0.
  g_thinFailAt = 1;
  EXPECT_EQ(ProcThinAutomation(&l), 0);
  EXPECT_EQ(g_thinCalls.size(), 2u);
  // A range past the 32-bit time line and a damaged count are refused.
  l.Entry[0].From = UINT32_MAX - 5;
  EXPECT_EQ(ProcThinAutomation(&l), 0);
  l.Count = kThinEntryMax + 1;
  EXPECT_EQ(ProcThinAutomation(&l), 0);
  // Removes the recorder so later code does not call into this test's globals.
  ThinSetCopier(nullptr);
}

}  // namespace
