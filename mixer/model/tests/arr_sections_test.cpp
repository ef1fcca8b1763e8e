// Visible sections, section edges and visibility of spans, checked on small
// fixtures and against a per-sample brute force on random arrangements.
#include <algorithm>
#include <numeric>
#include <random>

#include "arr_fixture.h"
#include "common/util/fade.h"

namespace {

struct PartPlace {
  int32_t start, length;
  int16_t layer;
};

class SectionTest : public ArrTest {
 protected:
  // Adds the Parts in the order given and returns their slots in that order; overlaps are relinked
  // only once every Part is in.
  std::vector<uint32_t> Build(uint32_t track, std::initializer_list<PartPlace> parts) {
    std::vector<uint32_t> slots;
    for (const PartPlace& p : parts) slots.push_back(Add(track, p.start, p.length, p.layer));
    ArrRelinkOverlaps(arr);
    return slots;
  }
};

TEST_F(SectionTest, CoveredAndSplitParts) {
  // 0: [0, 100) under 1: [40, 60); 2: [200, 220) under 3: [190, 230).
  auto s = Build(0, {{0, 100, 0}, {40, 20, 1}, {200, 20, 0}, {190, 40, 5}});
  // Sections are {Part, Start, Length} in position order: Part 1 (layer 1) splits Part 0 into [0,
  // 40) and [60, 100), and Part 3 (layer 5) hides all of Part 2, which gets no section.
  std::vector<ArrSection> expected = {{int32_t(s[0]), 0, 40},
                                      {int32_t(s[1]), 40, 20},
                                      {int32_t(s[0]), 60, 40},
                                      {int32_t(s[3]), 190, 40}};
  EXPECT_EQ(Sections(0), expected);

  ArrSection sec;
  // The fully covered Part gives 0 and the empty section {-1, 0, 0}.
  EXPECT_EQ(PartVisibleEnd(arr, s[2], 205, &sec), 0);  // fully covered
  EXPECT_EQ(sec, (ArrSection{-1, 0, 0}));
  // Sample 70 lies in Part 0's last section, so the result is 1 with [60, 100); 50 lies under Part
  // 1 and 100 is one past the Part's end, and both give 0.
  EXPECT_EQ(PartVisibleEnd(arr, s[0], 70, &sec), 1);
  EXPECT_EQ(sec, (ArrSection{int32_t(s[0]), 60, 40}));
  EXPECT_EQ(PartVisibleEnd(arr, s[0], 50, &sec), 0);
  EXPECT_EQ(PartVisibleEnd(arr, s[0], 100, &sec), 0);  // past the end
}

TEST_F(SectionTest, LowerPartShowsAroundAHigherOneThatStartsFirst) {
  // A higher Part starting first; the lower one shows after it ends.
  auto s = Build(1, {{0, 50, 3}, {20, 100, 1}, {130, 10, 0}});
  // Part 0 on layer 3 hides [20, 50) of Part 1, which then shows from 50 to its end at 120, a
  // length of 70.
  std::vector<ArrSection> expected = {
      {int32_t(s[0]), 0, 50}, {int32_t(s[1]), 50, 70}, {int32_t(s[2]), 130, 10}};
  EXPECT_EQ(Sections(1), expected);
  // Track 2 holds no Parts and so no sections.
  EXPECT_TRUE(Sections(2).empty());
}

TEST_F(SectionTest, SpanVisibilityAndPartsAtEdges) {
  // 0: [0, 100) layer 0; 1: [20, 40) layer 2; 2: [40, 60) layer 1; 3: [100, 150).
  auto s = Build(0, {{0, 100, 0}, {20, 20, 2}, {40, 20, 1}, {100, 50, 0}});
  // Each case is a span [from, to) of one Part and whether any sample of it shows: Parts 1 and 2
  // together hide Part 0 over [20, 60), so that span gives 0 while [20, 61) gives 1 for sample 60;
  // [30, 45) of Part 2, which starts at 40, gives 1, and the empty span [30, 30) gives 0.
  struct Case {
    uint32_t part;
    int32_t from, to;
    int visible;
  } cases[] = {
      {s[0], 0, 20, 1},   {s[0], 20, 60, 0},  {s[0], 20, 61, 1}, {s[0], 10, 30, 1},
      {s[2], 40, 60, 1},  {s[2], 30, 45, 1},  {s[1], 20, 40, 1}, {s[0], 30, 30, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PartSpanIsVisible(arr, 0, c.part, c.from, c.to), c.visible)
        << c.part << " [" << c.from << ", " << c.to << ")";

  // Only a Part's exact start matches, else -1: sample 41 lies inside Part 2 but starts nothing.
  EXPECT_EQ(TrkPartStartingAt(arr, 0, 0), int32_t(s[0]));
  EXPECT_EQ(TrkPartStartingAt(arr, 0, 40), int32_t(s[2]));
  EXPECT_EQ(TrkPartStartingAt(arr, 0, 41), -1);
  EXPECT_EQ(TrkPartEndingAt(arr, 0, 40), int32_t(s[1]));
  // At 100 Part 0 ends and Part 3 starts; the ending query still finds Part 0.
  EXPECT_EQ(TrkPartEndingAt(arr, 0, 100), int32_t(s[0]));
  EXPECT_EQ(TrkPartEndingAt(arr, 0, 150), int32_t(s[3]));
  // s[2] ends at 60 under nothing; a Part ending under a higher one is not visible there.
  Add(0, 50, 20, 5);
  ArrRelinkOverlaps(arr);
  EXPECT_EQ(TrkPartEndingAt(arr, 0, 60), -1);
}

// Track 0 has [100, 150) and track 1 has sections [120, 150), [150, 160) and [160, 220), so the
// edges over all tracks are 100, 120, 150, 160 and 220.
TEST_F(SectionTest, SectionEdgesOverTracks) {
  Build(0, {{100, 50, 0}});
  Build(1, {{120, 100, 0}, {150, 10, 1}});
  CurArr = arr;
  // An edge lies strictly past the position in the direction asked: forward from 150 gives 160;
  // where no edge lies ahead, as forward from 230 or back from 100, the position itself comes
  // back.
  struct Case {
    int32_t position;
    int forward;
    int32_t edge;
  } cases[] = {
      {0, 1, 100},    {110, 1, 120},  {125, 1, 150},  {150, 1, 160},  {230, 1, 230},
      {230, 0, 220},  {155, 0, 150},  {100, 0, 100},  {130, 0, 120},  {0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArrNxtSectionEdge(c.position, c.forward), c.edge)
        << c.position << (c.forward ? " forward" : " back");
  CurArr = nullptr;
  // With no current arrangement the position is returned unchanged.
  EXPECT_EQ(ArrNxtSectionEdge(77, 1), 77);
}

// The nearest edge by brute force over the oracle's sections of all tracks.
int32_t OracleEdge(const std::vector<std::vector<ArrSection>>& tracks, int32_t position,
                   bool forward) {
  bool any = false;
  int32_t best = position;
  for (const auto& sections : tracks) {
    int32_t edge = 0;
    bool has = false;
    // Relies on sections in position order: forward takes the first section not wholly at or
    // before the position, giving its start if ahead, else its end; backward keeps the last
    // section starting before the position, giving its end if that is before it, else its start.
    for (const ArrSection& s : sections) {
      int32_t end = s.Start + s.Length;
      if (forward && (s.Start > position || end > position)) {
        edge = s.Start > position ? s.Start : end;
        has = true;
        break;
      }
      if (!forward && s.Start < position) {
        edge = end < position ? end : s.Start;
        has = true;
      }
    }
    if (!has) continue;
    // Takes the smallest forward edge or the largest backward one over the tracks that have one;
    // with none, best stays the position.
    best = !any ? edge : forward ? std::min(best, edge) : std::max(best, edge);
    any = true;
  }
  return best;
}

TEST_F(SectionTest, RandomArrangementsMatchTheBruteForce) {
  // Starts up to 300 plus lengths up to 99 end by 399, inside the limit handed to the oracle.
  constexpr int32_t kLimit = 400;
  constexpr uint32_t kTracks = 3;
  // A fixed seed gives the same 300 arrangements on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    ArrHeap.Free(arr);
    arr = ArrNew(nullptr);
    for (uint32_t t = 0; t < kTracks; ++t) {
      int n = pick(0, 12);
      std::vector<int16_t> layers(n);
      // Layers -3, -2, and so on are distinct within a track, so no two Parts tie on layer; the
      // shuffle mixes layer order with start order.
      std::iota(layers.begin(), layers.end(), int16_t{-3});
      std::shuffle(layers.begin(), layers.end(), rng);
      for (int i = 0; i < n; ++i) Add(t, pick(0, 300), pick(1, 99), layers[i]);
    }
    ArrRelinkOverlaps(arr);

    std::vector<std::vector<ArrSection>> oracle;
    for (uint32_t t = 0; t < kTracks; ++t) {
      oracle.push_back(OracleSections(arr, t, kLimit));
      ASSERT_EQ(Sections(t), oracle.back()) << "round " << round << " track " << t;
      // The overlap link each Part holds after the relink must match the oracle's, Part by Part in
      // list order.
      const std::vector<uint32_t> list = List(t);
      const std::vector<uint16_t> links = OracleLinks(arr, list);
      for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(P(list[i]).OverlapLink, links[i]) << "round " << round << " slot " << list[i];
    }
    // Every Part's own section at every sample.
    for (uint32_t t = 0; t < kTracks; ++t)
      for (uint32_t s : List(t))
        for (int32_t x = P(s).Start - 1; x <= P(s).Start + P(s).Length; ++x) {
          ArrSection got;
          // Samples run from one before the Part's start to one past its last sample, so both
          // outside neighbours must report 0.
          int found = PartVisibleEnd(arr, s, x, &got);
          auto it = std::find_if(oracle[t].begin(), oracle[t].end(), [&](const ArrSection& o) {
            return o.Part == int32_t(s) && o.Start <= x && x < o.Start + o.Length;
          });
          ASSERT_EQ(found, it != oracle[t].end() ? 1 : 0) << "round " << round << " x " << x;
          if (found) {
            ASSERT_EQ(got, *it);
          }
        }
    CurArr = arr;
    for (int32_t x = -1; x <= kLimit; x += 3) {
      ASSERT_EQ(ArrNxtSectionEdge(x, 1), OracleEdge(oracle, x, true)) << "round " << round << " x " << x;
      ASSERT_EQ(ArrNxtSectionEdge(x, 0), OracleEdge(oracle, x, false)) << "round " << round << " x " << x;
    }
    CurArr = nullptr;
  }
}

TEST(FadeCurveValue, EndsPairsAndDirection) {
  struct Case {
    int32_t position, curve, from, to, length, value;
  } cases[] = {
      {0, 0, 1000, 3000, 100, 1000},    // before the first sample
      {-5, 3, 1000, 3000, 100, 1000},
      {100, 0, 1000, 3000, 100, 3000},  // at the length
      {50, 0, 1000, 3000, 100, 2000},   // linear half way
      {50, 0, 3000, 1000, 100, 2000},
      {50, 7, 500, 500, 100, 500},      // flat
      {25, 0, 0, 1, 100, 0},            // floor
      {25, 0, 1, 0, 100, 0},            // floor below: 1 - 0.25 -> 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(FadeCurveValue(c.position, c.curve, c.from, c.to, c.length), c.value)
        << c.position << " curve " << c.curve;

  // A falling fade with curve 2 follows curve 3's shape, and the other way.
  for (int32_t curve : {2, 3, 4, 5, 6, 7}) {
    // Curves pair by their lowest bit, 2 with 3, 4 with 5 and 6 with 7; a falling fade takes its
    // pair's shape, scaled by from - to = -65536, shifted down 23 bits and added to 65536.
    int32_t pair = curve ^ 1;
    int64_t shape = FadeShape(pair, 30, 100);
    int32_t expected = 65536 + static_cast<int32_t>((shape * -65536) >> 23);
    EXPECT_EQ(FadeCurveValue(30, curve, 65536, 0, 100), expected) << curve;
    // A rising fade takes the curve's own shape: 0 + (shape × 65536 >> 23).
    int32_t rising = static_cast<int32_t>((int64_t{FadeShape(curve, 30, 100)} * 65536) >> 23);
    EXPECT_EQ(FadeCurveValue(30, curve, 0, 65536, 100), rising) << curve;
  }
  // Cosine and linear have no pair.
  EXPECT_EQ(FadeCurveValue(30, 1, 65536, 0, 100),
            65536 + static_cast<int32_t>((int64_t{FadeShape(1, 30, 100)} * -65536) >> 23));
}

}  // namespace
