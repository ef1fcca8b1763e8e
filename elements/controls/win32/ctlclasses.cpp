// Registration of the control classes, the painting and notification
// helpers they share, and the three simplest: Label8, ColBox8, BmStatic8.
#include <cstring>

#include "elements/controls/win32/ctlwin.h"
#include "elements/win32/elemwin.h"

LRESULT CALLBACK Label8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ColBox8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK BmStatic8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK BmButton8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HBmButton8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SpinBox8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK VFader8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HFader8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK RotPot8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK Peak8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK BpEqFs8Proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SurPanner8Proc(HWND, UINT, WPARAM, LPARAM);

namespace {

struct ClassRow {
  const char* Name;
  WNDPROC Proc;
  UINT Style;
  bool GreyBrush;
  bool InTen;  // registered by modules without the surround panner
};

const ClassRow kClasses[] = {
    {kLabel8Class, Label8Proc, CS_DBLCLKS, false, false},
    {kColBox8Class, ColBox8Proc, CS_DBLCLKS, false, true},
    {kBmStatic8Class, BmStatic8Proc, 0, true, true},
    {kBmButton8Class, BmButton8Proc, 0, false, true},
    {kHBmButton8Class, HBmButton8Proc, 0, false, true},
    {kSpinBox8Class, SpinBox8Proc, CS_DBLCLKS, false, true},
    {kVFader8Class, VFader8Proc, CS_DBLCLKS, false, true},
    {kHFader8Class, HFader8Proc, CS_DBLCLKS, false, true},
    {kRotPot8Class, RotPot8Proc, CS_DBLCLKS, false, true},
    {kPeak8Class, Peak8Proc, 0, false, true},
    {kBpEqFs8Class, BpEqFs8Proc, 0, false, true},
    {kSurPanner8Class, SurPanner8Proc, 0, false, false},
};

// With kCtlTwelve every row is in the set. With any other set only rows whose InTen is true are in
// it, which here are ten of the twelve: Label8 and SurPanner8 are left out.
bool InSet(const ClassRow& r, CtlClassSet set) { return set == kCtlTwelve || r.InTen; }

}  // namespace

// Registers each class of the chosen set in table order. If any registration fails, every class of
// the set is unregistered before FALSE is returned; names that were never registered just fail to
// unregister.
BOOL CtlRegisterClasses(HINSTANCE instance, CtlClassSet set) {
  for (const ClassRow& r : kClasses) {
    if (!InSet(r, set)) continue;
    WNDCLASSA wc{};
    wc.style = r.Style;
    wc.lpfnWndProc = r.Proc;
    // BmStatic8 has no data record and keeps its HBITMAP in this slot instead.
    wc.cbWndExtra = sizeof(LONG_PTR);  // the record pointer
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Only BmStatic8 gets a brush, so DefWindowProc erases it to light grey before its bitmap is
    // copied. For the other classes the default erase has nothing to paint.
    wc.hbrBackground = r.GreyBrush ? static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)) : nullptr;
    wc.lpszClassName = r.Name;
    if (!RegisterClassA(&wc)) {
      CtlUnregisterClasses(instance, set);
      return FALSE;
    }
  }
  return TRUE;
}

void CtlUnregisterClasses(HINSTANCE instance, CtlClassSet set) {
  for (const ClassRow& r : kClasses)
    if (InSet(r, set)) UnregisterClassA(r.Name, instance);
}

// Sends msg to the parent with the control's ID in wParam and its handle in lParam, and hands back
// the parent's result. SendMessage runs the parent's handler before returning.
LRESULT CtlNotify(HWND wnd, UINT msg) {
  return SendMessageA(GetParent(wnd), msg, GetDlgCtrlID(wnd), reinterpret_cast<LPARAM>(wnd));
}

// The bitmap is made at least 1x1 so a zero or negative size still gives something to select.
// width_ and height_ keep the size that was asked for.
CtlBuffer::CtlBuffer(HDC target, int width, int height)
    : mem_(CreateCompatibleDC(target)),
      bitmap_(CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1)),
      old_(static_cast<HBITMAP>(SelectObject(mem_, bitmap_))),
      width_(width),
      height_(height) {}

// The original bitmap goes back into the DC first, because a bitmap still selected into a DC
// cannot be deleted.
CtlBuffer::~CtlBuffer() {
  SelectObject(mem_, old_);
  DeleteObject(bitmap_);
  DeleteDC(mem_);
}

void CtlBuffer::CopyTo(HDC target, int x, int y) const { BitBlt(target, x, y, width_, height_, mem_, 0, 0, SRCCOPY); }

// Copies only r, at the same coordinates in the buffer and the target, so the buffer must be laid
// out like the target's client area.
void CtlBuffer::CopyPart(HDC target, const RECT& r) const {
  BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, mem_, r.left, r.top, SRCCOPY);
}

// An opaque ExtTextOut with no text fills r with the background colour and needs no brush to
// create or free. The old background colour is put back afterwards.
void CtlFill(HDC dc, const RECT& r, COLORREF c) {
  const COLORREF old = SetBkColor(dc, c);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// Makes and frees a 1-pixel pen on each call. As with any LineTo, the end point itself is not
// drawn.
void CtlLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Falls back to the stock GUI font both when n is outside 0..kElemFontCount-1 and when the
// module's slot for n is null.
HFONT CtlFont(int n) {
  HFONT f = n >= 0 && n < kElemFontCount ? ElemModule().Fonts[n] : nullptr;
  return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Puts valueText into the module's shared ValueText and opens the INPUT dialog with the control's
// caption (cut to 127 characters) as its parameter. Returns 1 only on IDOK, and callers read the
// answer back from ValueText.
int CtlAskValue(HWND wnd, const char* valueText) {
  char caption[128] = "";
  GetWindowTextA(wnd, caption, sizeof caption);
  ElemCopyString(ElemModule().ValueText, sizeof ElemModule().ValueText, valueText);
  return ElemDialogBoxParam(ElemInputDlgProc, "INPUT", wnd, reinterpret_cast<LPARAM>(caption)) == IDOK;
}

// A negative n grows the rectangle. For {0,0,20,20} and n 3 the result is {3,3,17,17}.
RECT RectInset(RECT r, int n) {
  r.left += n;
  r.top += n;
  r.right -= n;
  r.bottom -= n;
  return r;
}

// --- Label8, ColBox8, BmStatic8 -------------------------------------------------

namespace {

// Reads at most 512 characters of window text and draws them at (x, y), clipped to r. The
// transparent mode lets the fill painted before show through, and the old font is put back.
void DrawText8(HDC dc, HWND wnd, const RECT& r, HFONT font, COLORREF color, UINT align, int x, int y) {
  char text[513] = "";
  GetWindowTextA(wnd, text, sizeof text);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, align);
  ExtTextOutA(dc, x, y, ETO_CLIPPED, &r, text, UINT(std::strlen(text)), nullptr);
  SelectObject(dc, old);
}

}  // namespace

LRESULT CALLBACK Label8Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      CtlAttach<Label8Data>(wnd, lParam);
      return 0;
    case WM_DESTROY:
      CtlDetach<Label8Data>(wnd);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      return SendMessageA(GetParent(wnd), msg, wParam, lParam);
    // The default handler stores the text first; the label is then marked for repaint without an
    // erase, because its paint fills the background itself.
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(wnd, msg, wParam, lParam);
      InvalidateRect(wnd, nullptr, FALSE);
      return r;
    }
    case WM_PAINT:
      return CtlPaint(wnd, [&](HDC dc) {
        if (Label8Data* d = CtlData<Label8Data>(wnd)) {
          RECT r;
          GetClientRect(wnd, &r);
          // A blocked label ignores its own colours and uses fixed light grey and mid grey.
          CtlFill(dc, r, d->Blocked ? 0xC0C0C0 : d->Background);
          // TA_CENTER at half the client width centres the text horizontally along the top edge.
          DrawText8(dc, wnd, r, CtlFont(2), d->Blocked ? 0x808080 : d->Text, TA_CENTER | TA_TOP, r.right / 2, 0);
        }
      });
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

LRESULT CALLBACK ColBox8Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      // No module of this system makes the shared tooltip window: the
      // tooltip flag has nothing to register with.
      CtlAttach<ColBox8Data>(wnd, lParam);
      return 0;
    case WM_DESTROY:
      CtlDetach<ColBox8Data>(wnd);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      return SendMessageA(GetParent(wnd), msg, wParam, lParam);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(wnd, msg, wParam, lParam);
      InvalidateRect(wnd, nullptr, FALSE);
      return r;
    }
    // Returning 1 claims the erase as done: the paint covers every pixel, so an erase would only
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return CtlPaint(wnd, [&](HDC dc) {
        if (ColBox8Data* d = CtlData<ColBox8Data>(wnd)) {
          RECT r;
          GetClientRect(wnd, &r);
          RECT left = r, right = r;
          // The split is at half the width: with a width of 101, the left half covers 0..49 and
          // the right half 50..100.
          left.right = right.left = r.right / 2;
          CtlFill(dc, left, d->Blocked ? d->BackgroundBlocked : d->LeftBackground);
          CtlFill(dc, right, d->Blocked ? d->BackgroundBlocked : d->RightBackground);
          if (d->FrameOn) ElemDrawFrame3D(dc, d->FrameLeft, d->FrameTop, d->FrameRight, d->FrameBottom, r);
          RECT clip = r;
          // The text starts 2 pixels in and is clipped 2 pixels short of the right edge.
          clip.right -= 2;
          DrawText8(dc, wnd, clip, CtlFont(5), d->Blocked ? d->TextBlocked : d->Text, TA_LEFT | TA_TOP, 2, 2);
        }
      });
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

LRESULT CALLBACK BmStatic8Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      // The window name is 0xFF and a 16-bit bitmap resource number.
      const CREATESTRUCTA* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      const unsigned char* name = reinterpret_cast<const unsigned char*>(cs->lpszName);
      // A missing name, an integer resource name or a first byte other than 0xFF makes WM_CREATE
      // return -1, which fails the window's creation.
      if (IS_INTRESOURCE(cs->lpszName) || !name || name[0] != 0xFF) return -1;
      // Low byte first: the bytes 0xFF, 0x2C, 0x01 give id 0x012C, which is 300.
      const WORD id = WORD(name[1] | name[2] << 8);
      HBITMAP bm = LoadBitmapA(ElemModule().Instance, MAKEINTRESOURCEA(id));
      if (!bm) return -1;
      SetWindowLongPtrA(wnd, 0, reinterpret_cast<LONG_PTR>(bm));
      return 0;
    }
    case WM_DESTROY:
      DeleteObject(reinterpret_cast<HBITMAP>(GetWindowLongPtrA(wnd, 0)));
      SetWindowLongPtrA(wnd, 0, 0);
      return 0;
    case WM_PAINT:
      return CtlPaint(wnd, [&](HDC dc) {
        HBITMAP bm = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(wnd, 0));
        BITMAP info{};
        if (bm && GetObjectA(bm, sizeof info, &info)) {
          HDC mem = CreateCompatibleDC(dc);
          HGDIOBJ old = SelectObject(mem, bm);
          // The bitmap is copied at its own size to the top-left corner; the rest of the client
          // keeps the grey erased background.
          BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
          SelectObject(mem, old);
          DeleteDC(mem);
        }
      });
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}
