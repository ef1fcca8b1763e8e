// The stretches of Automation Parts the automation plays: the top layer's
// where Parts of a track overlap.
#include "mixer/model/automviews.h"
#include "mixer/model/tests/arr_fixture.h"

// Found by argument lookup: the view type lives in the global namespace.
static bool operator==(const ArrAutomView& a, const ArrAutomView& b) {
  return a.track == b.track && a.slot == b.slot && a.start == b.start && a.length == b.length &&
         a.offset == b.offset && a.recording == b.recording;
}
static std::ostream& operator<<(std::ostream& os, const ArrAutomView& v) {
  return os << "{track " << v.track << ", slot " << v.slot << ", " << v.start << " +" << v.length << " at "
            << v.offset << (v.recording ? ", recording}" : "}");
}

namespace {

class AutomViews : public ArrTest {
 protected:
  uint32_t Autom(uint32_t track, int32_t start, int32_t length, int16_t layer, int32_t channel, int32_t offset) {
    PartRec p = MakePart(start, length, layer, 0, 1, kTakeAutom);
    p.PlayChannel = channel;
    p.Offset = offset;
    return Add(track, p);
  }
};

TEST_F(AutomViews, ACoveredPartPlaysOnlyWhereNothingLiesAboveIt) {
  // Track 0: a recording made again lies over the first try, a layer up;
  // the first try runs on after it.
  const uint32_t first = Autom(0, 1000, 9000, 0, 1, 0);
  const uint32_t again = Autom(0, 1000, 6000, 1, 1, 0);
  // Track 1: a Part with an offset, half covered by an audio Part, which
  // plays no automation; track 2: a Part being recorded onto automation
  // record track 3 over a Part of automation track 3.
  const uint32_t shifted = Autom(1, 0, 4000, 0, 2, 500);
  Add(1, MakePart(2000, 4000, 1));
  const uint32_t under = Autom(2, 0, 3000, 0, 3, 0);
  const uint32_t recorded = Autom(2, 1000, 1000, 1, -3, 0);  // record track 3, pass 0
  const std::vector<ArrAutomView> want = {
      {0, again, 1000, 6000, 0, 0},      {0, first, 7000, 3000, 6000, 0}, {1, shifted, 0, 2000, 500, 0},
      {2, under, 0, 1000, 0, 0},         {2, recorded, 1000, 1000, 0, 1}, {2, under, 2000, 1000, 2000, 0}};
  EXPECT_EQ(ArrAutomationViews(arr), want);
}

}  // namespace
