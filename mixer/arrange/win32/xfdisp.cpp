/*
 * Draws the crossfade preview inside its parent dialog and lets the mouse drag the fade handles.
 * WM_CREATE creates a Display block and attaches it as a window property. The block holds the
 * loaded waveform points and the current drag, and the dialog state is reached through the parent
 * window. kXfdLoadWavesMsg loads one {maximum, minimum} pair per client column. WM_PAINT draws the
 * waves, the fade lines, the curves and the handle crosses off screen. A press starts a drag, each
 * move updates the dialog's fractions, and the release or a loss of capture writes them into the
 * Parts.
 */
#include "xfdisp.h"

#include <algorithm>
#include <new>

#include "mixer/arrange/win32/xfadedlg.h"
#include "mixer/arrange/xfade.h"
#include "mixer/model/arr.h"
#include "mixer/arrange/win32/arrdraw.h"

namespace {

constexpr char kClass[] = "XFDisp_WC";
constexpr char kProp[] = "HrlXfDisp";
constexpr COLORREF kFirstWave = 0xA54632;
constexpr COLORREF kSecondWave = 0x808000;
constexpr COLORREF kInLine = 0xA0A020;
constexpr COLORREF kOutLine = 0xC56652;

// dragSide -1 means no drag is running. Otherwise dragSide and dragEnd hold the side (0 fade-out,
// 1 fade-in) and end (0 start, 1 end) that XfadeHandleAt picked.
struct Display {
  XfadeWaves waves;
  int dragSide = -1;
  int dragEnd = 0;
};

// Null before WM_CREATE attaches the block and after WM_DESTROY removes it, so every caller checks
// it.
Display* DisplayOf(HWND wnd) { return static_cast<Display*>(GetPropA(wnd, kProp)); }
XfadeDlg* DialogOf(HWND wnd) { return CrossfadeDlgState(GetParent(wnd)); }

// second 0 asks about the first Part and 1 about its fade-out partner. It is false when the dialog
// has no Part or a record is missing, so that wave is drawn upright.
bool Inverted(const XfadeDlg& d, int second) {
  if (d.First() < 0) return false;
  const PartRec* f = ArrPart(CurArr, static_cast<uint32_t>(d.First()));
  if (f == nullptr) return false;
  const PartRec* p = second ? ArrPart(CurArr, f->XfadeOutPartner) : f;
  return p != nullptr && (p->Flags & kPartPhaseInvert) != 0;
}

// One vertical line per column from its maximum to its minimum, scaled to
// the half-height about the centre line.
void DrawWave(HDC dc, const std::vector<int16_t>& points, int centre, int half, bool inverted,
              COLORREF colour) {
  // x is the column index. For centre 40, half 20 and a point of 16384, the end lands at 40 -
  // 16384 * 20 / 32768 = 30. Inversion mirrors it to 50 and swaps which end is upper, hence min
  // and max. The +1 lets a flat column still light one pixel.
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  const int sign = inverted ? -1 : 1;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const int x = static_cast<int>(i / 2);
    const int top = centre - sign * points[i] * half / 32768;
    const int bottom = centre - sign * points[i + 1] * half / 32768;
    MoveToEx(dc, x, std::min(top, bottom), nullptr);
    LineTo(dc, x, std::max(top, bottom) + 1);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Cross(HDC dc, int x, int y, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  // A 4 x 6 and a 6 x 4 rectangle overlap into a small plus mark centred on the handle.
  const RECT a = {x - 2, y - 3, x + 2, y + 3}, b = {x - 3, y - 2, x + 3, y + 2};
  FillRect(dc, &a, brush);
  FillRect(dc, &b, brush);
  DeleteObject(brush);
}

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void PaintInto(HDC dc, const XfadeDlg* d, Display& s, int w, int h) {
  const RECT all = {0, 0, w, h};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  if (d == nullptr) return;
  const XfadeSettings& v = d->Values();
  // Fading works on a copy, so the stored unfaded points survive for later repaints and view
  // changes.
  XfadeWaves waves = s.waves;
  if (v.View == kXfViewSeparateFaded || v.View == kXfViewOverlaid) XfadeFadeWaves(v, w, &waves);
  // Overlaid centres both waves on the middle line. The separate views put the first Part in the
  // upper half and the second in the lower half.
  if (v.View == kXfViewOverlaid) {
    DrawWave(dc, waves.First, h / 2, h / 2 - 3, Inverted(*d, 0), kFirstWave);
    DrawWave(dc, waves.Second, h / 2, h / 2 - 3, Inverted(*d, 1), kSecondWave);
  } else if (v.View != kXfViewNone) {
    DrawWave(dc, waves.First, h / 4 - 3, h / 4 - 3, Inverted(*d, 0), kFirstWave);
    DrawWave(dc, waves.Second, 3 * h / 4 - 3, h / 4 - 3, Inverted(*d, 1), kSecondWave);
  }
  // The fade-in runs along the bottom (silent) up to its start, follows its curve, then runs along
  // the top from its end. The fade-out mirrors this from the top.
  const int top = 3, bottom = h - 3;
  const int inS = XfadeHandleX(w, v.InStart), inE = XfadeHandleX(w, v.InEnd);
  const int outS = XfadeHandleX(w, v.OutStart), outE = XfadeHandleX(w, v.OutEnd);
  HPEN inPen = CreatePen(PS_SOLID, 2, kInLine), outPen = CreatePen(PS_SOLID, 2, kOutLine);
  HGDIOBJ old = SelectObject(dc, inPen);
  Line(dc, 0, bottom, inS, bottom);
  // The max keeps the curve box at least one pixel wide when start and end fall on the same
  // column.
  const RECT inBox = {inS, 3, std::max(inS + 1, inE), h - 2};
  DrawFadeCurve(dc, inBox, v.InCurve, 0);
  Line(dc, inE, top, w, top);
  SelectObject(dc, outPen);
  Line(dc, 0, top, outS, top);
  const RECT outBox = {outS, 3, std::max(outS + 1, outE), h - 2};
  DrawFadeCurve(dc, outBox, v.OutCurve, 1);
  Line(dc, outE, bottom, w, bottom);
  SelectObject(dc, old);
  DeleteObject(inPen);
  DeleteObject(outPen);
  // Crosses only appear with link None, the only mode in which presses and DragHandle accept a
  // drag.
  if (v.Link == kXfLinkNone) {
    Cross(dc, outS, top, kOutLine);
    Cross(dc, outE, bottom, kOutLine);
    Cross(dc, inS, bottom, kInLine);
    Cross(dc, inE, top, kInLine);
  }
}

void Paint(HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT rc;
  GetClientRect(wnd, &rc);
  HDC mem = CreateCompatibleDC(dc);
  // Drawing goes into a memory bitmap of at least 1 x 1 and reaches the screen in one BitBlt, so
  // the window never shows a half-drawn frame. If either allocation fails, nothing is drawn but
  // EndPaint still runs.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(rc.right, 1), std::max<LONG>(rc.bottom, 1));
  if (mem != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    if (Display* s = DisplayOf(wnd)) PaintInto(mem, DialogOf(wnd), *s, rc.right, rc.bottom);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (mem != nullptr) DeleteDC(mem);
  EndPaint(wnd, &ps);
}

// WM_LBUTTONUP calls this before ReleaseCapture, which raises WM_CAPTURECHANGED. dragSide is
// already -1 by then, so the fractions are written into the Parts once.
void EndDrag(HWND wnd, Display& s) {
  if (s.dragSide < 0) return;
  s.dragSide = -1;
  if (XfadeDlg* d = DialogOf(wnd)) d->ReleaseHandles();
  InvalidateRect(wnd, nullptr, FALSE);
}

}  // namespace

LRESULT CALLBACK XFDispWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Display* s = DisplayOf(wnd);
  switch (msg) {
    case WM_CREATE:
      s = new (std::nothrow) Display;
      // Returning -1 from WM_CREATE makes the window creation fail.
      if (s == nullptr) return -1;
      SetPropA(wnd, kProp, s);
      return 0;
    case kXfdLoadWavesMsg: {
      XfadeDlg* d = DialogOf(wnd);
      if (s == nullptr || d == nullptr) return 1;
      RECT rc;
      GetClientRect(wnd, &rc);
      // Columns equal the client width, which is the width PaintInto fades and draws across.
      const int ok = XfadeLoadWaves(*d, rc.right, &s->waves);
      InvalidateRect(wnd, nullptr, FALSE);
      return ok;
    }
    case WM_PAINT: Paint(wnd); return 0;
    // Claims the erase is done, since PaintInto fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
      XfadeDlg* d = DialogOf(wnd);
      if (s == nullptr || d == nullptr || d->Values().Link != kXfLinkNone) return 0;
      RECT rc;
      GetClientRect(wnd, &rc);
      int side = 0, end = 0;
      // The short casts keep coordinates left of or above the window negative instead of large
      // positives.
      const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
      if (XfadeHandleAt(d->Values(), rc.right, rc.bottom, x, y, &side, &end)) {
        s->dragSide = side;
        s->dragEnd = end;
        SetCapture(wnd);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      XfadeDlg* d = DialogOf(wnd);
      if (s == nullptr || d == nullptr || s->dragSide < 0) return 0;
      RECT rc;
      GetClientRect(wnd, &rc);
      // x maps to a fraction 0..255 across the client width, and DragHandle then keeps start
      // before end.
      d->DragHandle(s->dragSide, s->dragEnd, XfadeFractionAt(rc.right, static_cast<short>(LOWORD(lParam))));
      InvalidateRect(wnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s != nullptr && s->dragSide >= 0) {
        EndDrag(wnd, *s);
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (s != nullptr) EndDrag(wnd, *s);
      return 0;
    case WM_DESTROY:
      // The property goes before the block is freed, so DisplayOf can no longer return freed
      // memory.
      RemovePropA(wnd, kProp);
      delete s;
      return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

BOOL RegisterXfadeDisplayClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  if (GetClassInfoA(instance, kClass, &wc)) {
    // A class already registered with this procedure is left as it is.
    if (wc.lpfnWndProc == XFDispWndProc) return TRUE;
    // A stand-in registration of the class name (with no window of it
    // open) gives way to the real one.
    if (!UnregisterClassA(kClass, instance)) return FALSE;
    // Cleared so that nothing from the removed registration carries over.
    wc = WNDCLASSA{};
  }
  wc.style = 0;
  wc.lpfnWndProc = XFDispWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // No background brush: WM_PAINT covers every pixel.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kClass;
  return RegisterClassA(&wc) != 0;
}
