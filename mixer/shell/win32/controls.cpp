// The themed control set. The descriptor's address sits in the control's
// 4 bytes of window extra (pointer-sized in the 64-bit test build).
#include "mixer/shell/win32/controls.h"

#include <vssym32.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "common/program/wndtable.h"
#include "common/util/strtab.h"
#include "common/util/strutil.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/model/win32/draw.h"
#include "mixer/model/win32/inputdlg.h"
#include "mixer/shell/knob.h"
#include "mixer/shell/win32/shell.h"

namespace {

// The program's shared text buffer of tooltips and field texts.
char sharedText[512];

// Reads the descriptor address that KeepDesc stored at offset 0 of the window extra. Messages that
// arrive before WM_CREATE find the zeroed extra and get null, which is why every procedure tests
// the pointer before using it.
template <typename T> T* Desc(HWND wnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(wnd, 0));
}

// Takes the descriptor passed as the creation parameter of CreateWindow, stores its address in the
// window extra and records the window in it. A null parameter is stored and returned unchanged,
// and each caller turns that into -1 so that creation fails.
template <typename T> T* KeepDesc(HWND wnd, LPARAM lParam) {
  auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
  auto* desc = static_cast<T*>(cs->lpCreateParams);
  SetWindowLongPtrA(wnd, 0, reinterpret_cast<LONG_PTR>(desc));
  if (desc) desc->wnd = wnd;
  return desc;
}

// Sends the parent the control's ID as wParam and its handle as lParam, so one handler can tell
// the controls apart. Because this is SendMessage, the parent has handled the event before Notify
// returns.
void Notify(HWND wnd, UINT msg) {
  SendMessageA(GetParent(wnd), msg, static_cast<WPARAM>(GetDlgCtrlID(wnd)),
               reinterpret_cast<LPARAM>(wnd));
}

// Invalidates without erasing and then paints at once, so a state change is on screen before a
// following modal loop (popup menu or input dialog) starts.
void RepaintNow(HWND wnd) {
  InvalidateRect(wnd, nullptr, FALSE);
  UpdateWindow(wnd);
}

// Tooltips through the program's tooltip window, text by callback.
void ToolInfo(HWND wnd, TOOLINFOA* ti) {
  // Zeroing first leaves the rectangle, instance and lParam empty. The tool is keyed by the
  // control's own handle (TTF_IDISHWND with uId set to the same handle), so the add and delete
  // calls build the same key.
  std::memset(ti, 0, sizeof *ti);
  ti->cbSize = TTTOOLINFOA_V2_SIZE;
  ti->uFlags = TTF_IDISHWND;
  ti->hwnd = wnd;
  ti->uId = reinterpret_cast<UINT_PTR>(wnd);
  // The tooltip window asks for the text later with TTN_GETDISPINFOA through WM_NOTIFY to the
  // control, which TooltipText answers.
  ti->lpszText = LPSTR_TEXTCALLBACKA;
}
void AddTooltip(HWND wnd, uint32_t id) {
  // A tooltip string id of zero means the control has no tooltip. Nothing is done before the
  // program's tooltip window exists.
  if (!id || !WndTable[kTooltipWnd]) return;
  TOOLINFOA ti;
  ToolInfo(wnd, &ti);
  SendMessageA(WndTable[kTooltipWnd], TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}
void RemoveTooltip(HWND wnd, uint32_t id) {
  if (!id || !WndTable[kTooltipWnd]) return;
  TOOLINFOA ti;
  ToolInfo(wnd, &ti);
  SendMessageA(WndTable[kTooltipWnd], TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}
// The mouse messages of a control with a tooltip, passed to the tooltip
// window before the control handles them. (Letting the tooltip subclass
// the control would cost a window property read, a call to the window
// server under Wine, for every message the control gets.)
void RelayToTooltip(HWND wnd, uint32_t id, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!id || !WndTable[kTooltipWnd]) return;
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      // GetMessagePos gives screen coordinates packed in one value. Its halves are cast to short
      // so that positions left of or above the primary monitor stay negative.
      const DWORD pos = GetMessagePos();
      // MSG fields in order: window, message, wParam, lParam, time, point.
      MSG m = {wnd, msg, wParam, lParam, static_cast<DWORD>(GetMessageTime()),
               {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))}};
      SendMessageA(WndTable[kTooltipWnd], TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
      break;
    }
    default:
      break;
  }
}
// WM_NOTIFY of a control with a tooltip; true when it was the text request.
bool TooltipText(LPARAM lParam, uint32_t id) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Only the display-info request is answered. Other notifications give false, so the caller
  // passes them on to DefWindowProcA.
  if (hdr->code != TTN_GETDISPINFOA) return false;
  // Setting a maximum width of 300 pixels makes the tooltip wrap long texts onto several lines.
  SendMessageA(hdr->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 300);
  // The text must outlive this notification, so it goes in the shared buffer. The next tooltip or
  // SelDat9 field text overwrites it.
  StrLoad(id, sharedText, sizeof sharedText);
  reinterpret_cast<NMTTDISPINFOA*>(lParam)->lpszText = sharedText;
  return true;
}

// Theme handles, one per theme class shared by every control that draws
// with that class: opening a theme asks the window server several things
// under Wine, which a tool bar of 30 buttons paid 30 times at start-up. A
// handle is closed when its last holder lets it go. After a theme change
// the first control to hear of it opens the new theme, which the others
// then take in turn, letting go of the old one.
struct SharedTheme {
  // The class name pointer is kept as given and compared by content. Callers here pass string
  // literals, which live for the whole run.
  const wchar_t* cls;
  HTHEME theme;
  // The number of controls holding this handle. The record is erased and the handle closed when it
  // reaches zero.
  int holders;
  bool current;  // the one a control of the class takes now
};
// Holds at most one current record per class. Older records of a class stay until their last
// holder drops them after a theme change.
std::vector<SharedTheme> sharedThemes;

// Linear search. The list holds one record per class in use, plus old ones still held during a
// theme change.
SharedTheme* CurrentTheme(const wchar_t* cls) {
  for (SharedTheme& t : sharedThemes)
    if (t.current && std::wcscmp(t.cls, cls) == 0) return &t;
  return nullptr;
}

// The class's current theme, opened when there is none and visual styles
// are active; null without them.
HTHEME TakeTheme(HWND wnd, const wchar_t* cls) {
  if (SharedTheme* t = CurrentTheme(cls)) {
    ++t->holders;
    return t->theme;
  }
  // Without visual styles no record is made and null comes back. Callers then draw their classic
  // look.
  HTHEME theme = IsThemeActive() ? OpenThemeData(wnd, cls) : nullptr;
  if (!theme) return nullptr;
  // The system may hand out the handle of an unchanged theme again: one
  // record a handle, holding one opening of it.
  for (SharedTheme& t : sharedThemes)
    if (t.theme == theme) {
      // The extra opening from OpenThemeData is closed at once, so each record owns exactly one
      // opening. The record is marked current again.
      CloseThemeData(theme);
      ++t.holders;
      t.current = true;
      return theme;
    }
  // A new record with one holder, current for this class.
  sharedThemes.push_back({cls, theme, 1, true});
  return theme;
}

// The handle is taken by reference and nulled, so a second call, or a call with a handle that was
// never taken, does nothing. A handle not found in the list is simply cleared.
void DropTheme(HTHEME& theme) {
  if (!theme) return;
  for (auto t = sharedThemes.begin(); t != sharedThemes.end(); ++t) {
    if (t->theme != theme) continue;
    if (--t->holders == 0) {
      CloseThemeData(t->theme);
      // Erasing invalidates the iterator, hence the break right after it.
      sharedThemes.erase(t);
    }
    break;
  }
  theme = nullptr;
}

// WM_THEMECHANGED: a control still holding the class's current handle is
// the first to hear of the change, and that handle is of the old theme.
void RetakeTheme(HWND wnd, const wchar_t* cls, HTHEME& theme) {
  // Example: buttons A and B share handle H. On the change, A finds H current, unmarks it, drops
  // it (holders 2 to 1), then opens H2 as the new current record. B then finds H2 current, which
  // is not its handle, so it drops H (1 to 0, closed and erased) and takes H2 (holders 2).
  SharedTheme* t = CurrentTheme(cls);
  if (t && t->theme == theme) t->current = false;
  DropTheme(theme);
  theme = TakeTheme(wnd, cls);
}

void TrackLeave(HWND wnd) {
  // Asks for a single WM_MOUSELEAVE. The request is used up by that message, so callers arm it
  // again each time the control turns hot.
  TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, wnd, 0};
  TrackMouseEvent(&tme);
}

// A 32-bit top-down memory bitmap of w x h selected into a memory DC.
struct MemCanvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int w = 0, h = 0;
  // The bits pointer from CreateDib32 is not kept. ReplaceBlackPixels fetches it again through
  // GetObjectA on the exposed bitmap.
  MemCanvas(HDC ref, int width, int height) : w(width), h(height) {
    dc = CreateCompatibleDC(ref);
    void* bits = nullptr;
    bitmap = CreateDib32(ref, width, height, &bits);
    old = SelectObject(dc, bitmap);
  }
  // Puts the DC's original bitmap back before deleting, so the bitmap is no longer selected into
  // the DC when DeleteObject runs.
  ~MemCanvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Copies to the target's origin. Callers size the canvas from the client rectangle, whose left
  // and top are zero.
  void CopyTo(HDC target) const { BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY); }
};

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// ---- button classes: one capture flag for the family ----
enum class Held { None, Left, Right };
// One record for every button window. Only one window holds the mouse capture at a time, so a
// single flag is enough to tell which button is down.
Held held = Held::None;

// Returns true when it handled a button event. A press captures the mouse and sends the parent a
// down notice. A release, or WM_CANCELMODE during a press, frees the capture and sends the
// matching up notice.
bool ButtonMouse(HWND wnd, UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetCapture(wnd);
      held = msg == WM_LBUTTONDOWN ? Held::Left : Held::Right;
      Notify(wnd, msg == WM_LBUTTONDOWN ? WMU_CTL_LBUTTONDOWN : WMU_CTL_RBUTTONDOWN);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_CANCELMODE: {
      // WM_CANCELMODE with no button held is left to DefWindowProcA.
      if (msg == WM_CANCELMODE && held == Held::None) return false;
      // A cancel reports the release of whichever button was held, so a down sent to the parent is
      // followed by its up even when the capture is taken away.
      bool left = msg == WM_CANCELMODE ? held == Held::Left : msg == WM_LBUTTONUP;
      held = Held::None;
      if (GetCapture() == wnd) ReleaseCapture();
      Notify(wnd, left ? WMU_CTL_LBUTTONUP : WMU_CTL_RBUTTONUP);
      return true;
    }
    default:
      return false;
  }
}

void PaintBmButton(HWND wnd, BmButton9Desc* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  MemCanvas canvas(dc, c.right, c.bottom);
  // Bit 0 of state picks the on or off resource, and bit 1 picks an icon drawn over the background
  // colour instead of a bitmap. Example: state 3 draws onRes as an icon.
  uint32_t res = (d->state & 1) ? d->onRes : d->offRes;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (d->state & 2) {
    Fill(canvas.dc, c, d->background);
    if (HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(res))) DrawIcon(canvas.dc, 0, 0, icon);
  } else if (HBITMAP bm = LoadBitmapA(instance, MAKEINTRESOURCEA(res))) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, bm);
    BitBlt(canvas.dc, 0, 0, c.right, c.bottom, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(bm);
  }
  // The disabled look is made after all drawing: pure black pixels of the 32-bit canvas become
  // grey.
  if (d->disabled) ReplaceBlackPixels(canvas.dc, canvas.bitmap, RGB(0x80, 0x80, 0x80));
  canvas.CopyTo(dc);
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK BmButton9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* d = Desc<BmButton9Desc>(wnd);
  // The relay comes before the switch, so mouse messages reach the tooltip even when ButtonMouse
  // consumes them.
  if (d) RelayToTooltip(wnd, d->tooltip, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      d = KeepDesc<BmButton9Desc>(wnd, lParam);
      if (d) AddTooltip(wnd, d->tooltip);
      // Returning -1 from WM_CREATE makes CreateWindow fail.
      return d ? 0 : -1;
    case WM_DESTROY:
      // The descriptor belongs to the code that created the window and is not freed here. Clearing
      // wnd stops Ctl9SetState-style callers from repainting a destroyed window.
      if (d) RemoveTooltip(wnd, d->tooltip), d->wnd = nullptr;
      return 0;
    case WM_NOTIFY:
      if (d && TooltipText(lParam, d->tooltip)) return 0;
      break;
    case WM_PAINT:
      if (d) {
        PaintBmButton(wnd, d);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // No erase is done, because the double-buffered paint covers the whole client area.
      return 1;
    default:
      if (ButtonMouse(wnd, msg)) return 0;
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- HBmButton9 ----
COLORREF scrollArrowColour = 0;
// Indexed by style. Styles above kHbScrollBar never reach this table, because HbOpenTheme returns
// first.
const wchar_t* kHbThemeClass[5] = {L"toolbar", L"button", L"scrollbar", nullptr, nullptr};

// The arrow colour of the scroll-bar theme: its down-arrow button drawn on
// a memory bitmap, read at the centre.
void ThemeArrowColor(HWND wnd, HTHEME theme) {
  // Without a theme, the previous colour stays (initially 0).
  if (!theme) return;
  RECT c;
  GetClientRect(wnd, &c);
  HDC dc = GetDC(wnd);
  {
    // Clamped to at least 1x1, so a zero-sized window still gets a canvas. The arrow part is drawn
    // over the whole client rectangle.
    MemCanvas canvas(dc, c.right > 0 ? c.right : 1, c.bottom > 0 ? c.bottom : 1);
    DrawThemeBackground(theme, canvas.dc, SBP_ARROWBTN, ABS_DOWNNORMAL, &c, nullptr);
    // The centre pixel, e.g. (8,8) for a 16x16 client. HbDrawThemed later paints the black arrow
    // pixels in this colour. Being global, it is shared by all scroll-bar buttons.
    scrollArrowColour = GetPixel(canvas.dc, (c.left + c.right) / 2, (c.top + c.bottom) / 2);
  }
  ReleaseDC(wnd, dc);
}

// WM_CREATE (the descriptor holds no theme yet) and WM_THEMECHANGED.
void HbOpenTheme(HWND wnd, HBmButton9Desc* d) {
  // Styles beyond the scroll bar keep no theme and always draw the classic way.
  if (d->style > kHbScrollBar) return;
  RetakeTheme(wnd, kHbThemeClass[d->style], d->theme);
  // Each scroll-bar button reads the arrow colour again on creation and on each theme change.
  if (d->style == kHbScrollBar) ThemeArrowColor(wnd, d->theme);
}

int HbCreate(HWND wnd, HBmButton9Desc* d) {
  RECT c;
  GetClientRect(wnd, &c);
  // With kHbXpBitmap set and the XP look on, the next resource is used, e.g. bitmapRes 300 loads
  // 301.
  uint32_t res = d->bitmapRes + ((d->state & kHbXpBitmap) && Shell().sw.XpLook ? 1 : 0);
  // Images are the client size, so the loaded strip is cut into button-sized faces. The list
  // starts with room for 3 and grows by 3.
  d->images = ImageList_Create(c.right, c.bottom, ILC_COLOR32 | ILC_MASK, 3, 3);
  if (HBITMAP bm = LoadBitmapBits(GetModuleHandleA(nullptr), res)) {
    // Pixels of the mask colour become transparent.
    ImageList_AddMasked(d->images, bm, d->mask);
    DeleteObject(bm);
  }
  // Must be null before HbOpenTheme, because RetakeTheme drops the old handle first.
  d->theme = nullptr;
  HbOpenTheme(wnd, d);
  AddTooltip(wnd, d->tooltip);
  // Creation succeeds even when the bitmap does not load; the list then holds no images.
  return 0;
}

// Images come in groups of three: normal, hot, disabled. Disabled wins over hot. Example:
// baseGroup 2, on with kHbOnNextGroup, hot gives group 3, variant 1, index 10.
int HbImageIndex(const HBmButton9Desc* d) {
  bool on = d->state & kHbOn;
  int group = static_cast<int>(d->baseGroup) + (on && (d->state & kHbOnNextGroup) ? 1 : 0);
  int variant = (d->state & kHbDisabled) ? 2 : ((d->state & kHbHot) ? 1 : 0);
  return 3 * group + variant;
}

int HbThemeState(const HBmButton9Desc* d) {
  bool on = d->state & kHbOn, hot = d->state & kHbHot, disabled = d->state & kHbDisabled;
  // The theme state numbers passed to DrawThemeBackground and DrawThemeIcon, with on taking
  // precedence. The tool style has two on states, chosen by hot and not disabled.
  if (on) return d->style == kHbTool ? (hot && !disabled ? 6 : 5) : 3;
  return disabled ? 4 : (hot ? 2 : 1);
}

void HbDrawPlain(HWND wnd, HDC dc, const RECT& c, HBmButton9Desc* d) {
  bool on = d->state & kHbOn, hot = d->state & kHbHot;
  if (d->style != kHbPlain) {
    if (!on && !hot && d->style <= kHbButton) {
      // A resting button of style at most kHbButton lets the parent erase into the canvas DC, so
      // the parent's background shows through.
      SendMessageA(GetParent(wnd), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    } else {
      Fill(dc, c, GetSysColor(on ? COLOR_BTNHIGHLIGHT : (hot ? COLOR_3DLIGHT : COLOR_BTNFACE)));
    }
  }
  // A pressed non-plain button draws its image one pixel right and down.
  int shift = on && d->style != kHbPlain ? 1 : 0;
  ImageList_Draw(d->images, HbImageIndex(d), dc, shift, shift, ILD_TRANSPARENT);
  if (d->style == kHbPlain) return;
  RECT e = c;
  // The tool style gets an edge only when pressed, or when hot and enabled. The other non-plain
  // styles always get a raised or sunken edge.
  if (d->style == kHbTool) {
    if (on) DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
    else if (hot && !(d->state & kHbDisabled)) DrawEdge(dc, &e, BDR_RAISEDINNER, BF_RECT);
  } else {
    DrawEdge(dc, &e, on ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
}

void HbDrawThemed(HWND wnd, HDC dc, const RECT& c, HBmButton9Desc* d, HBITMAP bitmap) {
  // Theme part 2 for the scroll-bar style, 1 otherwise.
  int part = d->style == kHbScrollBar ? 2 : 1;
  int state = HbThemeState(d);
  RECT area = c;
  // The parent's background goes in first, so transparent areas of the theme part show the parent.
  DrawThemeParentBackground(wnd, dc, &area);
  DrawThemeBackground(d->theme, dc, part, state, &area, nullptr);
  RECT r = c;
  if (d->state & kHbOn) OffsetRect(&r, 1, 1);
  DrawThemeIcon(d->theme, dc, part, state, &r, d->images, HbImageIndex(d));
  // This step is skipped for disabled buttons, whose black pixels stay black.
  if (d->style == kHbScrollBar && !(d->state & kHbDisabled))
    ReplaceBlackPixels(dc, bitmap, scrollArrowColour);
}

void PaintHbButton(HWND wnd, HBmButton9Desc* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  MemCanvas canvas(dc, c.right, c.bottom);
  // Themed drawing needs both a held theme and a style other than plain.
  if (d->theme && d->style != kHbPlain) HbDrawThemed(wnd, canvas.dc, c, d, canvas.bitmap);
  else HbDrawPlain(wnd, canvas.dc, c, d);
  canvas.CopyTo(dc);
  EndPaint(wnd, &ps);
}

LRESULT CALLBACK HBmButton9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* d = Desc<HBmButton9Desc>(wnd);
  if (d) RelayToTooltip(wnd, d->tooltip, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      d = KeepDesc<HBmButton9Desc>(wnd, lParam);
      return d ? HbCreate(wnd, d) : -1;
    case WM_DESTROY:
      if (!d) break;
      RemoveTooltip(wnd, d->tooltip);
      // Gives back this control's share of the theme. The image list belongs to the descriptor and
      // is destroyed with the window.
      DropTheme(d->theme);
      if (d->images) ImageList_Destroy(d->images);
      d->images = nullptr;
      d->wnd = nullptr;
      return 0;
    case WM_NOTIFY:
      if (d && TooltipText(lParam, d->tooltip)) return 0;
      break;
    case WM_MOUSEMOVE:
      // The first move turns the control hot, arms leave tracking and repaints. Later moves do
      // nothing until WM_MOUSELEAVE clears the flag.
      if (d && !(d->state & kHbHot)) {
        d->state |= kHbHot;
        TrackLeave(wnd);
        RepaintNow(wnd);
      }
      return 0;
    case WM_MOUSELEAVE:
      if (d) d->state &= ~kHbHot, RepaintNow(wnd);
      return 0;
    case WM_THEMECHANGED:
      // WM_THEMECHANGED reaches every control, and each one retakes its class's theme in turn.
      if (d) HbOpenTheme(wnd, d);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (d) {
        PaintHbButton(wnd, d);
        return 0;
      }
      break;
    default:
      if (ButtonMouse(wnd, msg)) return 0;
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- BmStatic9: window text 0xFF and a 16-bit bitmap resource number ----
LRESULT CALLBACK BmStatic9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      const auto* text = reinterpret_cast<const unsigned char*>(cs->lpszName);
      // The window text must start with byte 0xFF. The next two bytes give the resource number,
      // low byte first; e.g. bytes 0xFF, 0x2C, 0x01 give 300.
      if (!text || text[0] != 0xFF) return -1;
      // The number itself is kept in the window extra; this class has no descriptor.
      SetWindowLongPtrA(wnd, 0, text[1] | (text[2] << 8));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(wnd, &ps);
      // The bitmap is drawn at its own size from the top-left, loaded and freed on each paint.
      // Nothing is drawn beyond it.
      auto id = static_cast<WORD>(GetWindowLongPtrA(wnd, 0));
      if (HBITMAP bm = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id))) {
        BITMAP info;
        GetObjectA(bm, sizeof info, &info);
        HDC src = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(src, bm);
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(bm);
      }
      EndPaint(wnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- SelDat9 ----
HMENU FollowMenuPath(uint32_t path) {
  // The path packs menu positions: byte 0 is the top-level position, byte 1 the submenu position,
  // and byte 2 a third-level position plus one, where 0 stops at two levels. Example: 0x030102
  // gives top menu 2, its item 1, then that item's item 2.
  HWND main = WndTable[kMainWnd];
  HMENU menu = main ? GetMenu(main) : nullptr;
  if (!menu) return nullptr;
  menu = GetSubMenu(menu, static_cast<int>(path & 0xFF));
  if (!menu) return nullptr;
  menu = GetSubMenu(menu, static_cast<int>((path >> 8) & 0xFF));
  uint32_t third = (path >> 16) & 0xFF;
  if (menu && third) menu = GetSubMenu(menu, static_cast<int>(third - 1));
  return menu;
}

void SdOpenThemes(HWND wnd, SelDat9Desc* d) {
  // Both themes are retaken together; PaintSelDat draws themed only when it holds both.
  RetakeTheme(wnd, L"edit", d->editTheme);
  RetakeTheme(wnd, L"combobox", d->comboTheme);
}

// The field's text: prefix, the label of the chosen item, suffix.
void SdText(const SelDat9Desc* d) {
  char label[256] = {};
  sharedText[0] = 0;
  if (d->prefix) StrLoad(d->prefix, sharedText, sizeof sharedText);
  // value is a command ID looked up in the popup. A missing item adds no label. Each append is
  // limited to the room left, e.g. 11 bytes after 500, so the text stays terminated within the
  // buffer.
  if (d->popup && GetMenuStringA(d->popup, d->value, label, sizeof label, MF_BYCOMMAND) > 0) {
    StrMenuLabel(label);
    strncat(sharedText, label, sizeof sharedText - std::strlen(sharedText) - 1);
  }
  if (d->suffix) {
    char suffix[256];
    StrLoad(d->suffix, suffix, sizeof suffix);
    strncat(sharedText, suffix, sizeof sharedText - std::strlen(sharedText) - 1);
  }
}

void SdDrawPlainButton(HDC dc, int w, int h, uint32_t state) {
  // The drop button is a 14-pixel column inset 2 from the right edge. Example: w=100, h=20 gives
  // {84,2,98,18} with centre (91,10).
  RECT b = {w - 16, 2, w - 2, h - 2};
  int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  auto raised = [&] {
    Draw3dFrame(dc, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW), b.left, b.top,
                b.right - 1, b.bottom - 1);
    Draw3dFrame(dc, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW), b.left + 1,
                b.top + 1, b.right - 2, b.bottom - 2);
  };
  // Disabled draws an etched arrow (white, then grey one pixel up-left). Open draws a flat shadow
  // frame with the arrow centred, looking pressed. The normal state draws raised with the arrow
  // one pixel up-left.
  if (state & kSdDisabled) {
    raised();
    DrawArrowDown(dc, RGB(255, 255, 255), cx, cy);
    DrawArrowDown(dc, RGB(0x80, 0x80, 0x80), cx - 1, cy - 1);
  } else if (state & kSdOpen) {
    Draw3dFrame(dc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW), b.left, b.top,
                b.right - 1, b.bottom - 1);
    DrawArrowDown(dc, 0, cx, cy);
  } else {
    raised();
    DrawArrowDown(dc, 0, cx - 1, cy - 1);
  }
}

void PaintSelDat(HWND wnd, SelDat9Desc* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  const int w = c.right, h = c.bottom;
  MemCanvas canvas(dc, w, h);
  const uint32_t s = d->state;
  // Themed only when both theme handles are held; otherwise the classic sunken 3D field.
  if (d->editTheme && d->comboTheme) {
    DrawThemeParentBackground(wnd, canvas.dc, &c);
    DrawThemeBackground(d->editTheme, canvas.dc, 1,
                        (s & kSdDisabled) ? 4 : ((s & kSdHot) ? 2 : 1), &c, nullptr);
    RECT b = {c.right - 16, c.top + 1, c.right - 1, c.bottom - 1};
    // Precedence is disabled, then open, then hot, then normal.
    int state = (s & kSdDisabled) ? 4 : ((s & kSdOpen) ? 3 : ((s & kSdHot) ? 2 : 1));
    DrawThemeBackground(d->comboTheme, canvas.dc, CP_DROPDOWNBUTTON, state, &b, nullptr);
  } else {
    Fill(canvas.dc, c, GetSysColor((s & kSdHot) ? COLOR_3DLIGHT : COLOR_BTNFACE));
    Draw3dFrame(canvas.dc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT), 0, 0,
                w - 1, h - 1);
    Draw3dFrame(canvas.dc, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT), 1, 1, w - 2,
                h - 2);
    SdDrawPlainButton(canvas.dc, w, h, s);
  }
  SdText(d);
  // A font is made on each paint. It is deleted after the old font is selected back.
  HGDIOBJ oldFont = SelectObject(canvas.dc, CreateAppFont(6));
  // The clip stops 16 pixels from the right, so the text never covers the drop button. ETO_OPAQUE
  // fills the clip with the background colour first.
  RECT clip = {2, 2, w - 16, h - 2};
  SetTextColor(canvas.dc, d->textColour);
  SetBkColor(canvas.dc, GetSysColor((s & kSdDisabled) ? COLOR_BTNFACE : COLOR_WINDOW));
  ExtTextOutA(canvas.dc, d->textX, d->textY, ETO_OPAQUE | ETO_CLIPPED, &clip, sharedText,
              static_cast<UINT>(std::strlen(sharedText)), nullptr);
  DeleteObject(SelectObject(canvas.dc, oldFont));
  canvas.CopyTo(dc);
  EndPaint(wnd, &ps);
}

void SdSetHot(HWND wnd, SelDat9Desc* d) {
  if (d->state & kSdHot) return;
  d->state |= kSdHot;
  TrackLeave(wnd);
  RepaintNow(wnd);
}

// The open look is painted before TrackPopupMenu, because that call runs a modal loop until the
// menu closes. The menu appears below the field's left edge. Without TPM_RETURNCMD, the choice
// arrives as WM_COMMAND to this window.
void SdClick(HWND wnd, SelDat9Desc* d) {
  if (d->state & kSdDisabled) return;
  SdSetHot(wnd, d);
  d->state |= kSdOpen;
  RepaintNow(wnd);
  if (!d->popup) return;
  RECT c;
  GetClientRect(wnd, &c);
  POINT p = {0, 0};
  ClientToScreen(wnd, &p);
  TrackPopupMenu(d->popup, 0, p.x, p.y + c.bottom, 0, wnd, nullptr);
}

LRESULT CALLBACK SelDat9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* d = Desc<SelDat9Desc>(wnd);
  switch (msg) {
    case WM_CREATE:
      d = KeepDesc<SelDat9Desc>(wnd, lParam);
      if (!d) return -1;
      // The popup is looked up once at creation. If the main window or the path has no menu, the
      // field gets no popup, and a click only shows the open look.
      d->popup = FollowMenuPath(d->menuPath);
      d->editTheme = d->comboTheme = nullptr;
      SdOpenThemes(wnd, d);
      AddTooltip(wnd, d->tooltip);
      return 0;
    case WM_DESTROY:
      if (!d) break;
      d->wnd = nullptr;
      DropTheme(d->editTheme);
      DropTheme(d->comboTheme);
      RemoveTooltip(wnd, d->tooltip);
      return 0;
    case WM_NOTIFY:
      if (d && TooltipText(lParam, d->tooltip)) return 0;
      break;
    case WM_MOUSEMOVE:
      if (d) SdSetHot(wnd, d);
      return 0;
    case WM_MOUSELEAVE:
      if (!d) break;
      // Open is cleared here only if the field was not hot. Otherwise the open look stays until
      // WM_COMMAND or WM_EXITMENULOOP.
      if (!(d->state & kSdHot)) d->state &= ~kSdOpen;
      d->state &= ~kSdHot;
      RepaintNow(wnd);
      return 0;
    case WM_LBUTTONDOWN:
      if (d) SdClick(wnd, d);
      return 0;
    case WM_COMMAND:
      if (!d) break;
      d->state &= ~kSdOpen;
      RepaintNow(wnd);
      // The chosen command goes to the main window with the same wParam and lParam, so it is
      // handled like a main-menu command.
      if (WndTable[kMainWnd]) SendMessageA(WndTable[kMainWnd], WM_COMMAND, wParam, lParam);
      return 0;
    case WM_EXITMENULOOP:
      // A menu closed without a choice still clears the open look.
      if (!d || !(d->state & kSdOpen)) break;
      d->state &= ~kSdOpen;
      RepaintNow(wnd);
      return 0;
    case WM_THEMECHANGED:
      if (d) SdOpenThemes(wnd, d);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (d) {
        PaintSelDat(wnd, d);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- EdBox9 ----
void PaintEdBox(HWND wnd, EdBox9Desc* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  // Only the background is painted here. The text is drawn after EndPaint by Ctl9DrawText through
  // its own DC.
  bool hot = (d->state & kEbHot) && !(d->state & kEbDisabled);
  if (!hot) {
    Fill(dc, c, GetSysColor(COLOR_BTNFACE));
  } else if (d->theme) {
    DrawThemeParentBackground(wnd, dc, &c);
    DrawThemeBackground(d->theme, dc, 1, 2, &c, nullptr);
  } else {
    Fill(dc, c, GetSysColor(COLOR_BTNHIGHLIGHT));
  }
  EndPaint(wnd, &ps);
  Ctl9DrawText(d);
}

void EdBoxClick(HWND wnd, EdBox9Desc* d) {
  if (d->state & kEbDisabled) return;
  // Hot and editing stay set while the modal dialog runs, so a WM_MOUSELEAVE during it does not
  // clear the hot look.
  d->state |= kEbHot | kEbEditing;
  SetInputText(d->text);
  char caption[256];
  StrLoad(d->caption, caption, sizeof caption);
  // The parent gets WMU_CTL_EDITDONE only when the dialog ends with 1.
  if (DoDialogParam(WndTable[kMainWnd], "INPUT", InputDlgProc, reinterpret_cast<LPARAM>(caption)) ==
      1)
    Notify(wnd, WMU_CTL_EDITDONE);
  d->state &= ~(kEbHot | kEbEditing);
  RepaintNow(wnd);
}

LRESULT CALLBACK EdBox9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* d = Desc<EdBox9Desc>(wnd);
  switch (msg) {
    case WM_CREATE:
      d = KeepDesc<EdBox9Desc>(wnd, lParam);
      if (!d) return -1;
      GetClientRect(wnd, &d->textRect);
      // The text rectangle is the client area inset by 2, e.g. 80x20 gives {2,2,78,18}.
      InflateRect(&d->textRect, -2, -2);
      // TakeTheme is used directly here, since no handle is held yet; the theme-change path uses
      // RetakeTheme.
      d->theme = TakeTheme(wnd, L"edit");
      AddTooltip(wnd, d->tooltip);
      return 0;
    case WM_DESTROY:
      if (!d) break;
      d->wnd = nullptr;
      DropTheme(d->theme);
      RemoveTooltip(wnd, d->tooltip);
      return 0;
    case WM_NOTIFY:
      if (d && TooltipText(lParam, d->tooltip)) return 0;
      break;
    case WM_MOUSEMOVE:
      if (d && !(d->state & kEbHot)) {
        d->state |= kEbHot;
        TrackLeave(wnd);
        RepaintNow(wnd);
      }
      return 0;
    case WM_MOUSELEAVE:
      // While the input dialog is open, leaving keeps the hot look.
      if (d && !(d->state & kEbEditing)) d->state &= ~kEbHot, RepaintNow(wnd);
      return 0;
    case WM_LBUTTONDOWN:
      if (d) EdBoxClick(wnd, d);
      return 0;
    case WM_THEMECHANGED:
      if (d) RetakeTheme(wnd, L"edit", d->theme);
      return 0;
    case WM_PAINT:
      if (d) {
        PaintEdBox(wnd, d);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- rotary knobs: one capture flag for both classes ----
bool knobDragging = false;

void DrawKnobPointer(HDC dc, const RotPot9Desc* d, int cx, int cy) {
  // KnobValueAngle gives degrees, converted here to radians. GDI's y grows downward, so larger
  // angles turn clockwise on screen.
  double angle = KnobValueAngle(d->value, d->maximum, d->sweep) * 3.14159265358979323846 / 180.0;
  // Example: diameter 30 gives radius 14, so angle 0 ends the line at (cx+14, cy).
  double r = (d->diameter - 2) / 2.0;
  HPEN pen = CreatePen(PS_SOLID, 1, d->disabled ? RGB(0x80, 0x80, 0x80) : RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, cx, cy, nullptr);
  LineTo(dc, cx + static_cast<int>(std::lround(r * std::cos(angle))),
         cy + static_cast<int>(std::lround(r * std::sin(angle))));
  DeleteObject(SelectObject(dc, old));
}

bool AtDetent(const RotPot9Desc* d) {
  // Detents are zero, maximum and half of maximum by integer division, e.g. 63 for a maximum of
  // 127.
  return d->value == 0 || d->value == d->maximum || d->value == d->maximum / 2;
}

// Ellipse outlines with the pen and fills with the brush. Both are deselected before deletion.
void Circle(HDC dc, int l, int t, int r, int b, COLORREF outline, COLORREF fill) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  Ellipse(dc, l, t, r, b);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

void PaintKnob(HWND wnd, RotPot9Desc* d, bool bitmapFaces) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  MemCanvas canvas(dc, c.right, c.bottom);
  const COLORREF light = RGB(0xC0, 0xC0, 0xC0), grey = RGB(0x80, 0x80, 0x80);
  Fill(canvas.dc, c, light);
  // The centre assumes the knob sits at the top-left of the client area.
  const int dia = d->diameter, cx = dia / 2, cy = dia / 2;
  if (bitmapFaces && d->faceImages) {
    // Face image 1 marks a detent when detentColours is set; otherwise image 0.
    ImageList_Draw(d->faceImages, d->detentColours && AtDetent(d) ? 1 : 0, canvas.dc, 0, 0,
                   ILD_NORMAL);
  } else {
    if (d->crossLines) {
      DrawLine(canvas.dc, grey, 0, 0, c.right, c.bottom);
      DrawLine(canvas.dc, grey, c.right, 0, 0, c.bottom);
    }
    // The outer ring is black, or grey when disabled, with a grey fill. An inner light circle
    // follows, white at a detent when detentColours is set.
    Circle(canvas.dc, 0, 0, dia, dia, d->disabled ? grey : RGB(0, 0, 0), grey);
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(canvas.dc, white);
    Arc(canvas.dc, 1, 1, dia - 1, dia - 1, dia, 0, 0, dia);  // upper-left light edge
    DeleteObject(SelectObject(canvas.dc, old));
    COLORREF face = d->detentColours && AtDetent(d) ? RGB(255, 255, 255) : light;
    Circle(canvas.dc, 2, 2, dia - 2, dia - 2, light, face);
  }
  DrawKnobPointer(canvas.dc, d, cx, cy);
  canvas.CopyTo(dc);
  EndPaint(wnd, &ps);
}

void KnobDrag(HWND wnd, RotPot9Desc* d, LPARAM lParam) {
  // Client coordinates, read signed because a captured drag can go left of or above the window.
  // Example: diameter 30 and mouse (25,15) give the offset (10,0) from the centre.
  int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  int32_t v = KnobValueAt(x - d->diameter / 2, y - d->diameter / 2, d->sweep, d->maximum);
  // An unchanged value causes no repaint and no notice, so the parent gets WMU_CTL_POTMOVE only on
  // a real change.
  if (v == d->value) return;
  d->value = v;
  RepaintNow(wnd);
  Notify(wnd, WMU_CTL_POTMOVE);
}

void KnobEndDrag(HWND wnd) {
  // Only a drag that was started is ended, so WMU_CTL_POTDONE is sent once per drag.
  if (!knobDragging) return;
  knobDragging = false;
  if (GetCapture() == wnd) ReleaseCapture();
  Notify(wnd, WMU_CTL_POTDONE);
}

void KnobTypedEntry(HWND wnd, RotPot9Desc* d) {
  char caption[256];
  // Knobs without window text get no typed entry; the text is the dialog's caption.
  if (GetWindowTextA(wnd, caption, sizeof caption) <= 0) return;
  // Any drag in progress is ended before the modal dialog opens.
  KnobEndDrag(wnd);
  char text[32];
  // The value is shown centred on half the maximum: maximum 128 and value 80 show "16".
  std::snprintf(text, sizeof text, "%d", d->value - d->maximum / 2);
  SetInputText(text);
  if (DoDialogParam(WndTable[kMainWnd], "INPUT", InputDlgProc,
                    reinterpret_cast<LPARAM>(caption)) != 1)
    return;
  // The accepted entry is mapped back by KnobValueFromEntry. Both notices follow, so the parent
  // sees the same pair as at the end of a drag.
  d->value = KnobValueFromEntry(std::atoi(InputText()), d->maximum);
  RepaintNow(wnd);
  Notify(wnd, WMU_CTL_POTMOVE);
  Notify(wnd, WMU_CTL_POTDONE);
}

LRESULT KnobProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, bool bitmapFaces) {
  auto* d = Desc<RotPot9Desc>(wnd);
  switch (msg) {
    case WM_CREATE:
      d = KeepDesc<RotPot9Desc>(wnd, lParam);
      if (!d) return -1;
      // The faces bitmap is cut into images as wide as the diameter.
      if (bitmapFaces && d->faces) {
        d->faceImages = ImageList_LoadImageA(GetModuleHandleA(nullptr), d->faces, d->diameter, 2,
                                             CLR_NONE, IMAGE_BITMAP, LR_CREATEDIBSECTION);
      }
      return 0;
    case WM_DESTROY:
      if (!d) break;
      if (d->faceImages) ImageList_Destroy(d->faceImages);
      d->faceImages = nullptr;
      d->wnd = nullptr;
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Capture is taken on any press. The value changes only on moves while this window holds the
      // capture.
      SetCapture(wnd);
      knobDragging = true;
      return 0;
    case WM_MOUSEMOVE:
      if (d && knobDragging && GetCapture() == wnd) KnobDrag(wnd, d, lParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_CANCELMODE:
      KnobEndDrag(wnd);
      return 0;
    // These arrive only because the knob classes are registered with CS_DBLCLKS.
    case WM_LBUTTONDBLCLK:
      if (d) KnobTypedEntry(wnd, d);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (d) {
        PaintKnob(wnd, d, bitmapFaces);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

LRESULT CALLBACK RotPot9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return KnobProc(wnd, msg, wParam, lParam, false);
}
LRESULT CALLBACK BRotPot9Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return KnobProc(wnd, msg, wParam, lParam, true);
}

void Register(HINSTANCE instance, const char* name, WNDPROC proc, UINT style) {
  WNDCLASSA wc = {};
  wc.style = style;
  wc.lpfnWndProc = proc;
  // The extra holds one pointer-sized value: the descriptor, or BmStatic9's resource number. The
  // classes have no background brush, and each handles erasing itself.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

// A bitmap resource of the program as a DIB section, made from the
// resource's own bits: loading it as a device bitmap asks for a screen
// device context, which under Wine costs calls to the window server for
// each of the dozens of buttons made at start-up. Plain 24-bit RGB bitmaps only;
// anything else (or a resource that does not hold its whole image) is
// loaded the usual way. Both give the same pixels.
HBITMAP LoadBitmapBits(HINSTANCE instance, uint32_t res) {
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(res), MAKEINTRESOURCEA(2));  // RT_BITMAP
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const auto* info = static_cast<const BITMAPINFO*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = found ? SizeofResource(instance, found) : 0;
  // Accepted only with a 40-byte header, one plane, no compression, 24 bits, no palette, width 1
  // to 4096 and nonzero height within ±4096 (negative means top-down).
  if (info && size >= sizeof(BITMAPINFOHEADER)) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const bool plain = h.biSize == sizeof(BITMAPINFOHEADER) && h.biPlanes == 1 && h.biCompression == BI_RGB &&
                       h.biBitCount == 24 && h.biClrUsed == 0 && h.biWidth > 0 &&
                       h.biWidth <= 4096 && h.biHeight != 0 && h.biHeight >= -4096 && h.biHeight <= 4096;
    // Rows are padded to 4 bytes: width 10 gives 240 bits, (240+31)/32*4 = 32 bytes.
    const uint64_t stride = plain ? (uint64_t{static_cast<uint32_t>(h.biWidth)} * h.biBitCount + 31) / 32 * 4 : 0;
    // The absolute height times the stride, computed in 64 bits.
    const uint64_t bytes = stride * static_cast<uint64_t>(h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight);
    void* bits = nullptr;
    // The pixels must fit after the header within the resource size. The section is made from the
    // resource's own header, so the copied bytes keep its layout.
    if (plain && sizeof(BITMAPINFOHEADER) + bytes <= size)
      if (HBITMAP bm = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
        std::memcpy(bits, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), bytes);
        return bm;
      }
  }
  // Anything not handled above goes through LoadBitmapA.
  return LoadBitmapA(instance, MAKEINTRESOURCEA(res));
}

bool DrawBitmapResource(HDC dc, HINSTANCE instance, uint32_t id) {
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const auto* info = static_cast<const BITMAPINFO*>(loaded ? LockResource(loaded) : nullptr);
  const DWORD size = found ? SizeofResource(instance, found) : 0;
  if (!info || size < sizeof(BITMAPINFOHEADER)) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bits = h.biBitCount;
  // Draws bottom-up bitmaps of 1, 4, 8 or 24 bits at (0,0) directly from the resource. Any other
  // format returns false, and nothing is drawn.
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24) || h.biWidth <= 0 || h.biWidth > 4096 ||
      h.biHeight <= 0 || h.biHeight > 4096)
    return false;
  // Palette size: for 8 bits or fewer, biClrUsed or 2 to the power of bits. Example: 4 bits with
  // biClrUsed 0 gives 16 entries, so the pixels start at 40+64 = 104.
  const uint64_t colours = bits > 8 ? h.biClrUsed : (h.biClrUsed ? h.biClrUsed : (1u << bits));
  if (bits <= 8 && colours > (1u << bits)) return false;
  if (bits > 8 && colours > 256) return false;
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(h.biWidth)} * bits + 31) / 32 * 4;
  const uint64_t offset = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
  // The whole pixel array must lie inside the resource.
  if (offset + stride * static_cast<uint64_t>(h.biHeight) > size) return false;
  return SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(h.biWidth), static_cast<DWORD>(h.biHeight), 0, 0, 0,
                           static_cast<UINT>(h.biHeight), reinterpret_cast<const uint8_t*>(info) + offset,
                           info, DIB_RGB_COLORS) != 0;
}

void RegisterCtl9Classes(HINSTANCE instance) {
  Register(instance, kBmStatic9Class, BmStatic9Proc, 0);
  Register(instance, kBmButton9Class, BmButton9Proc, 0);
  Register(instance, kHBmButton9Class, HBmButton9Proc, 0);
  Register(instance, kSelDat9Class, SelDat9Proc, 0);
  Register(instance, kEdBox9Class, EdBox9Proc, 0);
  // Only the two knob classes take double clicks.
  Register(instance, kRotPot9Class, RotPot9Proc, CS_DBLCLKS);
  Register(instance, kBRotPot9Class, BRotPot9Proc, CS_DBLCLKS);
}

void Ctl9SetState(int state, SelDat9Desc* desc) {
  // State 2 toggles bit 0, any other nonzero value sets it and zero clears it. The window is
  // repainted only while it exists.
  if (state == 2) desc->state ^= 1u;
  else desc->state = (desc->state & ~1u) | (state ? 1u : 0u);
  if (desc->wnd) RepaintNow(desc->wnd);
}

void Ctl9SetState(int state, SelDat9Desc* desc, int32_t value) {
  // A negative value leaves value unchanged, e.g. -1 changes only the state.
  if (value >= 0) desc->value = static_cast<uint32_t>(value);
  Ctl9SetState(state, desc);
}

void Ctl9DrawText(EdBox9Desc* d) {
  // Does nothing once WM_DESTROY has cleared wnd. Drawing through a window DC lets the text be
  // refreshed without a full paint.
  if (!d->wnd) return;
  HDC dc = GetDC(d->wnd);
  bool hot = (d->state & kEbHot) && !(d->state & kEbDisabled);
  SetBkColor(dc, GetSysColor(hot ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
  SetTextColor(dc, (d->state & kEbGrey) ? RGB(0x80, 0x80, 0x80) : RGB(0, 0, 0));
  // Drawn at x=3, clipped to textRect. strnlen stops at the array size when the text has no
  // terminator.
  ExtTextOutA(dc, 3, d->textRect.top, ETO_OPAQUE | ETO_CLIPPED, &d->textRect, d->text,
              static_cast<UINT>(strnlen(d->text, sizeof d->text)), nullptr);
  ReleaseDC(d->wnd, dc);
}

void ReplaceBlackPixels(HDC dc, HBITMAP bitmap, COLORREF colour) {
  DIBSECTION ds;
  // Only a 32-bit DIB section qualifies; GetObjectA fills a whole DIBSECTION only for a section.
  if (GetObjectA(bitmap, sizeof ds, &ds) != sizeof ds || ds.dsBm.bmBitsPixel != 32) return;
  // Flushes pending GDI drawing into the bits before they are read.
  GdiFlush();
  // COLORREF is 0x00BBGGRR while the DIB pixel is 0x00RRGGBB, so the bytes are swapped:
  // RGB(0x80,0x40,0x20) becomes 0x804020. The top byte is ignored when testing for black and is
  // zero in replaced pixels.
  const uint32_t bgr = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
  auto* row = static_cast<uint8_t*>(ds.dsBm.bmBits);
  for (int y = 0; y < ds.dsBm.bmHeight; ++y, row += ds.dsBm.bmWidthBytes) {
    auto* px = reinterpret_cast<uint32_t*>(row);
    for (int x = 0; x < ds.dsBm.bmWidth; ++x)
      if ((px[x] & 0xFFFFFF) == 0) px[x] = bgr;
  }
}
