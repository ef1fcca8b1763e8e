// Fade curves, fade-shape buttons and resource bitmaps drawn into a memory
// DC and read back pixel by pixel; Part rectangles and the arrange scroll
// bars from the arrange view.
#include <windows.h>

#include <gtest/gtest.h>

#include "mixer/arrange/arrview.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrheap.h"
#include "common/util/fade.h"
#include "mixer/arrange/win32/arrdraw.h"
#include "mixer/arrange/win32/arrscroll.h"
#include "mixer/model/win32/tests/canvas.h"

namespace {

TEST_F(Canvas, FadeInRisesFromBottomLeftAndFadeOutFallsFromTopLeft) {
  // Right and bottom are exclusive, so the curve spans columns 4 to 19 and rows 4 to 11, the
  // corners checked below.
  const RECT rect = {4, 4, 20, 12};  // 16 x 8
  DrawFadeCurve(dc_, rect, 0, 0);
  EXPECT_EQ(At(4, 11), kBlack);   // start: left, bottom row
  EXPECT_EQ(At(19, 4), kBlack);   // last column reaches the top row
  EXPECT_EQ(At(4, 4), kWhite);
  EXPECT_EQ(At(19, 11), kWhite);

  // Clearing first matters: the fade-in left (4, 11) black, and the fade-out's white check at that
  // pixel would otherwise see it.
  Fill(kWhite);
  DrawFadeCurve(dc_, rect, 0, 1);
  EXPECT_EQ(At(4, 4), kBlack);    // start: left, top row
  EXPECT_EQ(At(19, 11), kBlack);  // last column reaches the bottom row
  EXPECT_EQ(At(4, 11), kWhite);
  EXPECT_EQ(At(19, 4), kWhite);
}

// Each segment starts at the previous column's point, so the point of every
// column 0..w-1 is drawn exactly; these are the points the curve's shape
// gives at a rectangle's height.
int CurveY(const RECT& rect, int shape, int column, int fadeOut) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // FadeShape's value is scaled to kFadeOne; widening to 64 bits keeps value times height from
  // overflowing, and at height 30 a value of kFadeOne / 2 gives v 15.
  const int v = static_cast<int>(static_cast<int64_t>(FadeShape(shape, column, w)) * h / kFadeOne);
  // A fade-in counts up from the bottom row and a fade-out down from the top row, so v 15 in a
  // 30-row rectangle lands on row 14 or on row 15.
  return fadeOut ? rect.top + v : rect.bottom - 1 - v;
}

TEST_F(Canvas, FadeOutOfALogCurveIsDrawnWithItsExpPairAndAFadeInIsNot) {
  const RECT rect = {0, 0, 40, 30};
  struct Case {
    int curve, fadeOut, drawnShape, otherShape;
  } const cases[] = {
      {2, 1, 3, 2}, {3, 1, 2, 3}, {6, 1, 7, 6},  // fade-outs swap with the pair
      {2, 0, 2, 3}, {7, 0, 7, 6},                // fade-ins keep their curve
  };
  // Each case checks every column for ink at the drawn shape's point and counts the columns where
  // the pair's other shape stays white; at least one such column shows the two shapes were told
  // apart.
  for (const Case& c : cases) {
    Fill(kWhite);
    DrawFadeCurve(dc_, rect, c.curve, c.fadeOut);
    int differs = 0;
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(At(i, CurveY(rect, c.drawnShape, i, c.fadeOut)), kBlack)
          << "curve " << c.curve << " fade-out " << c.fadeOut << " column " << i;
      if (At(i, CurveY(rect, c.otherShape, i, c.fadeOut)) == kWhite) ++differs;
    }
    EXPECT_GT(differs, 0) << "curve " << c.curve << " drawn with the other shape of its pair";
  }
}

TEST_F(Canvas, FadeShapeButtonFrameAndFillFollowItsState) {
  struct Case {
    int pushed, highlighted, disabled;
    COLORREF frame, fill;
  } const cases[] = {
      {1, 0, 0, kWhite, kBlue},       {1, 1, 0, kWhite, kRed},
      {1, 0, 1, kLightGrey, kBlue},   {1, 1, 1, kLightGrey, kRed},
      {0, 0, 0, kBlack, kWhite},      {0, 1, 0, kRed, kWhite},
      {0, 0, 1, kDarkGrey, kLightGrey}, {0, 1, 1, kRed, kLightGrey},
  };
  const RECT rect = {0, 0, 20, 12};
  for (const Case& c : cases) {
    // Green shows any pixel the button leaves, such as column 20 just past its exclusive right
    // edge.
    Fill(kGreen);
    // Shape 0 as a fade-in; kRed serves the highlighted states (pushed fill, unpushed frame) and
    // kBlue the plain pushed fill, as the table expects.
    DrawFadeShapeButton(dc_, rect, 0, c.pushed, c.highlighted, c.disabled, 0, kRed, kBlue);
    const char* state = c.pushed ? "pushed" : "not pushed";
    EXPECT_EQ(At(0, 0), c.frame) << state << c.highlighted << c.disabled;
    EXPECT_EQ(At(19, 11), c.frame) << state << c.highlighted << c.disabled;
    EXPECT_EQ(At(3, 2), c.fill) << state << c.highlighted << c.disabled;    // above the rising curve
    EXPECT_EQ(At(1, 10), c.frame) << state << c.highlighted << c.disabled;  // curve one pixel inside
    EXPECT_EQ(At(20, 0), kGreen) << "drawn beyond the button";
  }
  // After all eight draws the DC must still hold the stock black pen.
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_PEN), GetStockObject(BLACK_PEN)) << "the DC's pen was changed";
}

TEST_F(Canvas, FadeShapeButtonDrawsAFadeOutFromTheTop) {
  DrawFadeShapeButton(dc_, {0, 0, 20, 12}, 0, 0, 0, 0, 1, kRed, kBlue);
  EXPECT_EQ(At(1, 1), kBlack);   // curve starts at the inner top-left
  EXPECT_EQ(At(3, 9), kWhite);   // below the falling curve is fill
}

TEST_F(Canvas, BlitResBitmapCopiesTheNamedBitmapIntoTheRectangle) {
  EXPECT_TRUE(BlitResBitmap(dc_, {10, 5, 14, 7}, "BLIT4X2"));
  EXPECT_EQ(At(10, 5), kRed);
  EXPECT_EQ(At(11, 5), kGreen);
  EXPECT_EQ(At(12, 5), kBlue);
  EXPECT_EQ(At(13, 5), kWhite);
  EXPECT_EQ(At(10, 6), kBlack);
  EXPECT_EQ(At(14, 5), kWhite);  // right of the rectangle untouched

  // Green again, so a failed blit is seen to leave the pixels alone.
  Fill(kGreen);
  EXPECT_FALSE(BlitResBitmap(dc_, {0, 0, 4, 2}, "NOSUCHBITMAP"));
  EXPECT_EQ(At(0, 0), kGreen);
}

// Each test starts and ends with a default view record, so view fields one test sets do not carry
// over; the frame, made on first use and destroyed in TearDown, parents every scroll bar the test
// makes.
class ArrangeView : public ::testing::Test {
 protected:
  void SetUp() override { ArrView() = ArrViewRec(); }
  void TearDown() override {
    ArrView() = ArrViewRec();
    if (frame_) DestroyWindow(frame_);
  }
  HWND MakeBar(DWORD style) {
    if (!frame_)
      frame_ = CreateWindowExA(0, "STATIC", "Arrange", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
    return CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 16, frame_,
                           nullptr, nullptr, nullptr);
  }
  static SCROLLINFO Info(HWND bar) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &si);
    return si;
  }
  HWND frame_ = nullptr;
};

TEST_F(ArrangeView, PartRectangleUsesTheViewAndClampsFarRightEdges) {
  ArrViewRec& view = ArrView();
  view.Origin = 44100;  // position 0 at the left edge
  view.Hzoom = 100;
  view.FirstTrack = 3;
  view.Vzoom = 13;
  view.TopHeight = 33;
  PartRec part = {};
  part.Start = 1000;
  part.Length = 2000;
  RECT r;
  // Track 5 lies two rows below FirstTrack 3, each row 15 pixels here, under the 33-pixel top
  // band, giving top 64; horizontally, 1000 and 3000 at Hzoom 100 give 10 and 30.
  ArrPartToRect(5, part, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.top, 2 * 15 + 33 + 1);
  EXPECT_EQ(r.bottom, r.top + 14);

  // At one sample per pixel the start already lies past 32767, and both edges are pinned there.
  view.Hzoom = 1;
  part.Start = 40000;
  part.Length = 0x7FFF0000;
  ArrPartToRect(3, part, &r);
  EXPECT_EQ(r.left, 32767);
  EXPECT_EQ(r.right, 32767);
}

TEST_F(ArrangeView, HorizontalBarSpansTheArrangementPlusHalfAViewFromMinusOneSecond) {
  ArrViewRec& view = ArrView();
  view.HScrollBar = MakeBar(SBS_HORZ);
  view.Span = 200000;
  view.Origin = 5000;
  ArrRec* saved = CurArr;
  // A fresh arrangement with one Part ending at 1000000 becomes the current one; it is freed and
  // the old pointer restored before any check reads the bar.
  CurArr = ArrNew(nullptr);
  ASSERT_NE(CurArr, nullptr);
  PartRec part = {};
  part.Start = 600000;
  part.Length = 400000;
  ASSERT_TRUE(ArrInsertPart(&CurArr, part, nullptr, 9, nullptr));
  ArrUpdateHScroll();
  ArrHeap.Free(CurArr);
  CurArr = saved;

  const SCROLLINFO si = Info(view.HScrollBar);
  EXPECT_EQ(si.nMin, 0);
  // End 1000000, plus half of the 200000-sample span, plus 44100 because the bar's position 0 lies
  // one second before position 0.
  EXPECT_EQ(si.nMax, 1000000 + 100000 + 44100);
  EXPECT_EQ(si.nPage, 200000u);
  EXPECT_EQ(si.nPos, 5000);
  EXPECT_EQ(view.HScrollMax, si.nMax);
}

TEST_F(ArrangeView, VerticalBarCoversTheTracksAndStaysShownWhenItCannotScroll) {
  ArrViewRec& view = ArrView();
  view.VScrollBar = MakeBar(SBS_VERT);
  view.VisibleRows = 20;
  view.FirstTrack = 7;
  ArrUpdateVScroll();
  SCROLLINFO si = Info(view.VScrollBar);
  EXPECT_EQ(si.nMin, 0);
  // Range 0..255 covers 256 tracks, the page is the visible rows, and the thumb sits at
  // FirstTrack.
  EXPECT_EQ(si.nMax, 255);
  EXPECT_EQ(si.nPage, 20u);
  EXPECT_EQ(si.nPos, 7);

  view.VisibleRows = 256;  // every track shown: nothing to scroll
  view.FirstTrack = 0;
  ArrUpdateVScroll();
  si = Info(view.VScrollBar);
  EXPECT_EQ(si.nPage, 256u);
  EXPECT_TRUE(IsWindowVisible(view.VScrollBar));
  SCROLLBARINFO sbi = {};
  sbi.cbSize = sizeof sbi;
  // For a scroll bar control, OBJID_CLIENT reports the bar itself, and rgstate[0] holds the state
  // of the whole bar.
  ASSERT_TRUE(GetScrollBarInfo(view.VScrollBar, OBJID_CLIENT, &sbi));
  EXPECT_TRUE(sbi.rgstate[0] & STATE_SYSTEM_UNAVAILABLE) << "a bar that cannot scroll is disabled";
}

TEST_F(ArrangeView, WithoutScrollBarsOnlyTheScrollMaximumIsKept) {
  ArrViewRec& view = ArrView();
  view.Span = 1000;
  ArrRec* saved = CurArr;
  CurArr = nullptr;  // no arrangement ends at 0: the view's span decides
  ArrUpdateHScroll();
  ArrUpdateVScroll();
  CurArr = saved;
  // With no arrangement the end is 0, so the maximum is half of span 1000 plus 44100, kept in the
  // view though no bar exists.
  EXPECT_EQ(view.HScrollMax, 1000 + 500 + 44100);
}

}  // namespace
