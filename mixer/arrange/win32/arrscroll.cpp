/*
 * Pushes the arrange view's scroll state into its two scroll bar controls. The horizontal bar's
 * maximum is recomputed from the current arrangement's end on each update; the vertical bar always
 * spans a fixed range of tracks.
 */
#include "mixer/arrange/win32/arrscroll.h"

#include <windows.h>

#include "mixer/arrange/arrview.h"
#include "mixer/model/arr.h"

namespace {

void SetScrollBar(HWND bar, int maximum, int page, int position) {
  if (bar == nullptr) return;
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = maximum;
  // A negative page is sent as zero, since the page field is unsigned.
  si.nPage = page > 0 ? static_cast<UINT>(page) : 0;
  si.nPos = position;
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
}

constexpr int kLastTrack = 255;

}  // namespace

void ArrUpdateHScroll() {
  ArrViewRec& view = ArrView();
  view.HScrollMax = ArrHScrollMax(ArrEndLoc(CurArr), view.Span);
  SetScrollBar(view.HScrollBar, view.HScrollMax, view.Span, view.Origin);
}

void ArrUpdateVScroll() {
  const ArrViewRec& view = ArrView();
  SetScrollBar(view.VScrollBar, kLastTrack, view.VisibleRows, view.FirstTrack);
}
