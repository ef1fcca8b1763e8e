// The mixer window: the main frame's child that shows the current mixer
// document. MixWnd_WC fills the frame below the tool bar; inside it the
// scrolled area MixChildWnd_WC lies between the status bar and the
// tape-transport bar (which stay above it) and holds one MixColWnd_WC per
// shown column, one column pitch apart from the first visible column on.
// A column window shows the column's name and hosts its elements' little
// windows, which their modules make when the column is shown; they are
// destroyed when the column scrolls out of view, and before an element is
// deleted. The view (full or small) is the document's strip width, the
// scroll position its first visible column and vertical scroll, and the
// first frame-position word of the mix file says whether the window was
// open, so that opening the file shows it again.
#include "mixer/mix/win32/mixwnd.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/program/wndtable.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwin.h"
#include "mixer/mix/framelayout.h"

namespace {

constexpr char kMixClass[] = "MixWnd_WC";
constexpr char kViewClass[] = "MixChildWnd_WC";
constexpr char kColClass[] = "MixColWnd_WC";
// The frame's tool bar ends here; the frame sizes the window to the rest.
constexpr int kMixTop = kMixerAreaTop;
constexpr int kLineStep = 16;
// Bit of the first frame-position word: the window was open.
constexpr int32_t kFrameWndOpen = 1;

// Skin colours: the background, then the column's (background, text,
// borders left, top, inner right, outer right, inner bottom, outer bottom,
// label text, blocked label text, label background, blocked label
// background, label border on, label borders left, top, right, bottom).
enum SkinIndex : int {
  kSkinBack,
  kSkinColumn,
  kSkinText,
  kSkinLeft,
  kSkinTop,
  kSkinInnerRight,
  kSkinOuterRight,
  kSkinInnerBottom,
  kSkinOuterBottom,
  kSkinLabelText,
  kSkinLabelTextBlocked,
  kSkinLabelBack,
  kSkinLabelBackBlocked,
  kSkinLabelBorderOn,
  kSkinLabelLeft,
  kSkinLabelTop,
  kSkinLabelRight,
  kSkinLabelBottom,
  kSkinCount
};
uint32_t g_skin[kSkinCount] = {0xC0C0C0, 0xC0C0C0, 0,        0xFFFFFF, 0xFFFFFF, 0x808080,
                               0,        0x808080, 0,        0,        0x808080, 0xC0C0C0,
                               0xFFFFFF, 1,        0x808080, 0x808080, 0x808080, 0x808080};
bool g_skinSet = false;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }
HWND MainWnd() { return static_cast<HWND>(WndTable[kMainWnd]); }

// The creation parameter (the document or column) kept with the window.
void* KeepCreateParam(HWND wnd, LPARAM lParam) {
  void* param = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
  SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(param));
  return param;
}
POINT PointOf(LPARAM lParam) { return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }

MixDoc* DocOf(HWND wnd) { return reinterpret_cast<MixDoc*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)); }
MixColumn* ColumnOf(HWND wnd) { return reinterpret_cast<MixColumn*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)); }

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

int ColumnHeight(const MixDoc* doc) { return kMixLabelHeight + doc->ContentHeight; }

// ---- Column windows ----

void ShowElements(HWND wnd, MixColumn* col) {
  const uint32_t column = MixColumnIndex(col);
  uint32_t index = 0;
  for (MixElem* e = col->First; e; e = e->Next, ++index) {
    if (!e->Ref || e->Wnd || e->Height <= 0) continue;
    ElemPoint at{1, kMixLabelHeight + e->YPos};
    e->Wnd = CallCreateElementWindows(e->Ref, wnd, &at, col->Doc->StripWidth);
    e->WndClosed = e->Wnd ? 0 : 1;
    uint32_t position[2] = {column, index};
    CallSetElement(e->Ref, kSetPosition, reinterpret_cast<uintptr_t>(position));
  }
}

void HideElements(MixColumn* col) {
  for (MixElem* e = col->First; e; e = e->Next) {
    if (e->Wnd) DestroyWindow(static_cast<HWND>(e->Wnd));
    e->Wnd = nullptr;
    e->WndClosed = 1;
  }
}

void PaintColumn(HWND wnd, MixColumn* col) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT r;
  GetClientRect(wnd, &r);
  Fill(dc, r, g_skin[kSkinColumn]);
  // The name label across the top, in the column's own colours.
  RECT label = {1, 1, r.right - 1, kMixLabelHeight - 1};
  Fill(dc, label, col->Colors[1]);
  if (g_skin[kSkinLabelBorderOn]) {
    Line(dc, g_skin[kSkinLabelTop], label.left, label.top, label.right, label.top);
    Line(dc, g_skin[kSkinLabelLeft], label.left, label.top, label.left, label.bottom);
    Line(dc, g_skin[kSkinLabelRight], label.right - 1, label.top, label.right - 1, label.bottom);
    Line(dc, g_skin[kSkinLabelBottom], label.left, label.bottom - 1, label.right, label.bottom - 1);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, col->Colors[0]);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT text = {label.left + 3, label.top, label.right - 3, label.bottom};
  DrawTextA(dc, col->Name, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
  // Borders: light left and top, dark right and bottom.
  Line(dc, g_skin[kSkinLeft], 0, 0, 0, r.bottom);
  Line(dc, g_skin[kSkinTop], 0, 0, r.right, 0);
  Line(dc, g_skin[kSkinOuterRight], r.right - 1, 0, r.right - 1, r.bottom);
  Line(dc, g_skin[kSkinInnerRight], r.right - 2, 1, r.right - 2, r.bottom - 1);
  Line(dc, g_skin[kSkinOuterBottom], 0, r.bottom - 1, r.right, r.bottom - 1);
  Line(dc, g_skin[kSkinInnerBottom], 1, r.bottom - 2, r.right - 1, r.bottom - 2);
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK ColumnProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      static_cast<MixColumn*>(KeepCreateParam(wnd, lParam))->Wnd = wnd;
      break;
    case WM_CREATE:
      ShowElements(wnd, ColumnOf(wnd));
      return 0;
    case WM_DESTROY:
      if (MixColumn* col = ColumnOf(wnd)) {
        HideElements(col);
        col->Wnd = nullptr;
      }
      SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
      return 0;
    case WM_PAINT:
      if (MixColumn* col = ColumnOf(wnd)) {
        PaintColumn(wnd, col);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDBLCLK:
      if (MixColumn* col = ColumnOf(wnd); col && HIWORD(lParam) < kMixLabelHeight) {
        MixColumnNameCmd(col);
        return 0;
      }
      break;
    case WM_RBUTTONUP:
      if (MixColumn* col = ColumnOf(wnd)) {
        MixColumnMenu(wnd, col, PointOf(lParam));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      // The mixer window (the scrolled area's parent) takes the keys, as
      // on a click on the area itself.
      SetFocus(GetParent(GetParent(wnd)));
      return 0;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- The scrolled area ----

int LastColumnNumber(const MixDoc* doc) {
  int last = 0;
  for (const MixColumn* c = doc->First; c; c = c->Next) last = c->Number;
  return last;
}

// Whole columns across the area, the scroll positions kept in range, the
// scroll bars set, and each column shown (its window made), moved or hidden.
void LayoutView(HWND view, MixDoc* doc) {
  RECT r;
  GetClientRect(view, &r);
  const int pitch = MixColumnPitch();
  doc->VisibleColumns = std::max(1, static_cast<int>(r.right) / pitch);
  const int last = LastColumnNumber(doc);
  doc->FirstVisible = std::clamp(doc->FirstVisible, 0, std::max(0, last + 1 - doc->VisibleColumns));
  const int height = ColumnHeight(doc);
  doc->VScroll = std::clamp(doc->VScroll, 0, std::max(0, height - static_cast<int>(r.bottom)));

  SCROLLINFO si = {sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, last, static_cast<UINT>(doc->VisibleColumns),
                   doc->FirstVisible, 0};
  SetScrollInfo(view, SB_HORZ, &si, TRUE);
  si = {sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, height - 1, static_cast<UINT>(std::max(0L, r.bottom)),
        doc->VScroll, 0};
  SetScrollInfo(view, SB_VERT, &si, TRUE);

  for (MixColumn* c = doc->First; c; c = c->Next) {
    const int slot = c->Number - doc->FirstVisible;
    const bool shown = slot >= 0 && slot < doc->VisibleColumns;
    HWND w = static_cast<HWND>(c->Wnd);
    if (!shown) {
      if (w) DestroyWindow(w);
      continue;
    }
    const int x = slot * pitch, y = -doc->VScroll;
    if (w) {
      SetWindowPos(w, nullptr, x, y, pitch, height, SWP_NOZORDER | SWP_NOACTIVATE);
      // A column that grew would otherwise keep its old bottom border
      // painted in the middle: the whole of it is drawn again.
      InvalidateRect(w, nullptr, FALSE);
    } else
      CreateWindowExA(0, kColClass, c->Name, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, x, y, pitch,
                      height, view, nullptr, Instance(), c);
  }
  InvalidateRect(view, nullptr, TRUE);
}

int ScrollTo(int code, int pos, int line, int page, int track) {
  switch (code) {
    case SB_LINEUP: return pos - line;
    case SB_LINEDOWN: return pos + line;
    case SB_PAGEUP: return pos - page;
    case SB_PAGEDOWN: return pos + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return track;
    case SB_TOP: return 0;
    case SB_BOTTOM: return 1 << 20;
    default: return pos;
  }
}

void Scroll(HWND view, int bar, int code) {
  MixDoc* doc = DocOf(view);
  if (!doc) return;
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS;
  GetScrollInfo(view, bar, &si);
  RECT r;
  GetClientRect(view, &r);
  if (bar == SB_HORZ)
    doc->FirstVisible = ScrollTo(code, doc->FirstVisible, 1, doc->VisibleColumns, si.nTrackPos);
  else
    doc->VScroll = ScrollTo(code, doc->VScroll, kLineStep, std::max(1L, r.bottom - kLineStep), si.nTrackPos);
  LayoutView(view, doc);
}

void PaintView(HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  Fill(dc, ps.rcPaint, g_skin[kSkinBack]);
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK ViewProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      KeepCreateParam(wnd, lParam);
      break;
    case WM_SIZE:
      if (MixDoc* doc = DocOf(wnd)) LayoutView(wnd, doc);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      Scroll(wnd, msg == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      Scroll(wnd, SB_VERT, static_cast<short>(HIWORD(wParam)) > 0 ? SB_LINEUP : SB_LINEDOWN);
      return 0;
    case WM_PAINT:
      PaintView(wnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_RBUTTONUP:
      if (MixDoc* doc = DocOf(wnd)) {
        MixViewMenu(wnd, doc, PointOf(lParam));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      SetFocus(GetParent(wnd));
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- The mixer window ----

// The frame's bar a child lies under, in the mixer window's coordinates:
// the bottom of the status bar and the top of the tape-transport bar. A bar
// counts by its own visible style, also while the frame is not yet shown.
int BarEdge(HWND mix, WndId bar, bool bottom, int otherwise) {
  HWND w = static_cast<HWND>(WndTable[bar]);
  if (!w || !(GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) || GetParent(w) != GetParent(mix)) return otherwise;
  RECT r;
  GetWindowRect(w, &r);
  POINT p = {0, bottom ? r.bottom : r.top};
  ScreenToClient(mix, &p);
  return p.y;
}

void LayoutMixer(HWND mix) {
  RECT r;
  GetClientRect(mix, &r);
  const int top = std::max(0, BarEdge(mix, kStatusBar, true, 0));
  const int bottom = std::max(top, std::min(static_cast<int>(r.bottom), BarEdge(mix, kTapeTransBar, false, r.bottom)));
  HWND view = GetWindow(mix, GW_CHILD);
  if (view) MoveWindow(view, 0, top, r.right, bottom - top, TRUE);
}

void SetViewChecks(int view) {
  HMENU menu = GetMenu(MainWnd());
  if (!menu) return;
  CheckMenuItem(menu, 42318, MF_BYCOMMAND | (view == 1 ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, 42319, MF_BYCOMMAND | (view == 2 ? MF_CHECKED : MF_UNCHECKED));
}

void MixerDestroyed(HWND wnd) {
  if (MixDoc* doc = DocOf(wnd)) {
    if (doc->Wnd == wnd) doc->Wnd = nullptr;
    // Closed by the user (not at shutdown): the file remembers it closed.
    if (MainWnd() && IsWindowVisible(MainWnd())) doc->FramePos[0] &= ~kFrameWndOpen;
  }
  if (WndTable[kMixWnd] == wnd) WndTable[kMixWnd] = nullptr;
  SetViewChecks(0);
  if (MainWnd()) SetWindowTextA(MainWnd(), "HRL Mixer");
}

LRESULT CALLBACK MixerProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      KeepCreateParam(wnd, lParam);
      break;
    case WM_CREATE:
      CreateWindowExA(0, kViewClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL, 0, 0, 0,
                      0, wnd, nullptr, Instance(), DocOf(wnd));
      LayoutMixer(wnd);
      return 0;
    case WM_SIZE:
      LayoutMixer(wnd);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // Whatever raises it (a click, a menu, an activation), the window
      // stays below the frame's bars, which cover its top and bottom edges
      // and would otherwise lose their clicks to it.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!(pos->flags & SWP_NOZORDER)) pos->hwndInsertAfter = HWND_BOTTOM;
      return 0;
    }
    case WM_PAINT:
      PaintView(wnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      MixerDestroyed(wnd);
      return 0;
    // What the frame passes on: its sizing needs nothing of the mixer.
    case WM_GETMINMAXINFO:
    case WM_SIZING:
    case WM_NCLBUTTONDBLCLK:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

void RegisterClassOf(void* instance, const char* name, WNDPROC proc) {
  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 4;
  wc.hInstance = static_cast<HINSTANCE>(instance);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

void MixRegisterWndClasses(void* instance) {
  RegisterClassOf(instance, kMixClass, MixerProc);
  RegisterClassOf(instance, kViewClass, ViewProc);
  RegisterClassOf(instance, kColClass, ColumnProc);
}

void MixWndSetSkin(uint32_t background, const uint32_t* column, int count) {
  g_skin[kSkinBack] = background;
  for (int i = 0; i < count && i + 1 < kSkinCount; ++i) g_skin[i + 1] = column[i];
  g_skinSet = true;
}

int MixGetViewSize(const MixDoc* doc) {
  if (!doc || !doc->Wnd) return 0;
  return doc->StripWidth == kMixStripWidthSmall ? 2 : 1;
}

WndHandle MixCreateWnd(MixDoc* doc, int view) {
  HWND frame = MainWnd();
  if (!doc || !frame) return nullptr;
  if (!g_skinSet) g_skin[kSkinBack] = g_skin[kSkinLabelBack] = GetSysColor(COLOR_BTNFACE);
  if (view == 0) view = doc->StripWidth == kMixStripWidthSmall ? 2 : 1;
  if (doc->Wnd) DestroyWindow(static_cast<HWND>(doc->Wnd));
  MixSetStripWidth(doc, view == 2 ? kMixStripWidthSmall : kMixStripWidth);
  RECT c;
  GetClientRect(frame, &c);
  HWND wnd = CreateWindowExA(0, kMixClass, "", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, kMixTop, c.right,
                             std::max(0L, c.bottom - kMixTop), frame, nullptr, Instance(), doc);
  if (!wnd) return nullptr;
  // Below the frame's bars, which cover its top and bottom edges.
  SetWindowPos(wnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  doc->Wnd = wnd;
  doc->FramePos[0] |= kFrameWndOpen;
  WndTable[kMixWnd] = wnd;
  LayoutMixer(wnd);
  ShowWindow(wnd, SW_SHOWNA);
  SetViewChecks(view);
  MixUpdateMainCaption();
  SetFocus(wnd);
  return wnd;
}

uint32_t MixColumnIndex(const MixColumn* col) {
  uint32_t n = 0;
  for (const MixColumn* c = col->Doc->First; c && c != col; c = c->Next) ++n;
  return n;
}

void MixRefreshWnd(MixDoc* doc) {
  if (!doc || !doc->Wnd) return;
  HWND view = GetWindow(static_cast<HWND>(doc->Wnd), GW_CHILD);
  if (view) LayoutView(view, doc);
}

void MixRebuildColumnWnd(MixColumn* col) {
  if (HWND w = static_cast<HWND>(col->Wnd)) {
    HideElements(col);
    ShowElements(w, col);
    InvalidateRect(w, nullptr, TRUE);
  }
  MixRefreshWnd(col->Doc);
}

int MixWndOpenFlag(const MixDoc* doc) { return doc && (doc->FramePos[0] & kFrameWndOpen) != 0; }

// ---- The mixer services of the shell ----

int MixWndView() {
  const int view = MixGetViewSize(MixCurrentDoc());
  return view == 0 ? -1 : view == 1 ? 1 : 0;
}

void MixWndCreate(int fullView) {
  MixProgramSetUp();
  MixCreateWnd(MixCurrentDoc(), fullView ? 1 : 2);
}

// The mixer fills the frame: it is active while the frame is, or while the
// focus is inside the frame, or while no window of the program is active.
int MixWndHasFocus() {
  HWND mix = static_cast<HWND>(WndTable[kMixWnd]);
  if (!mix) return 0;
  HWND frame = GetParent(mix);
  HWND active = GetActiveWindow();
  HWND focus = GetFocus();
  return !active || active == frame || (focus && GetAncestor(focus, GA_ROOT) == frame);
}

