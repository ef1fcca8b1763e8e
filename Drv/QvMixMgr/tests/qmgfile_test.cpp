// The mixer graph stream's column span: the columns a stream announces, and
// the indexes they and the columns they push on would take, stay within
// the 32-bit index range, or the stream is refused.
#include <gtest/gtest.h>

#include <climits>

#include "Drv/QvMixMgr/qmgfile.h"

namespace {
qmg::Header Columns(uint32_t first, uint32_t last) {
  qmg::Header h{};
  h.firstColumn = first;
  h.lastColumn = last;
  return h;
}
}  // namespace

TEST(QmgFile, ColumnSpanStaysInTheIndexRange) {
  struct Case {
    uint32_t first, last;
    int32_t position, highest;
    bool accepted;
    int32_t span;
  } cases[] = {
      {0, 0xFFFFFFFF, 0, INT_MIN, true, 0},             // an empty graph
      {5, 2, 0, 10, true, 0},                           // last below first: none
      {0, 2, 3, 5, true, 3},
      {0, 0x7FFFFFFF, 0, INT_MIN, false, 0},            // 2^31 columns
      {0x80000000, 1, 0, INT_MIN, false, 0},            // from the bottom of the range to 1
      {0x80000000, 0x80000001, INT_MIN, INT_MIN, true, 2},
      {0, 9, INT_MAX - 9, INT_MIN, true, 10},           // the last lands on the top index
      {0, 10, INT_MAX - 9, INT_MIN, false, 0},          // one past it
      {0, 1, 7, INT_MAX - 1, false, 0},                 // a column there would be pushed past it
      {0, 1, 7, INT_MAX - 2, true, 2},
      {0, 1, 7, 6, true, 2},                            // nothing there to push
  };
  for (const Case& c : cases) {
    int32_t span = -1;
    EXPECT_EQ(qmg::ColumnSpan(Columns(c.first, c.last), c.position, c.highest, &span), c.accepted)
        << c.first << ".." << c.last << " at " << c.position;
    if (c.accepted) {
      EXPECT_EQ(span, c.span) << c.first << ".." << c.last;
    }
  }
}
