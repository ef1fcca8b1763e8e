// The splash window shown while the program starts.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "mixer/model/musical.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/timecode.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/model/win32/draw.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/services.h"
#include "mixer/shell/win32/controls.h"
#include "mixer/shell/win32/shell.h"
#include "mixer/shell/win32/smallwnd.h"
#include "mixer/shell/win32/statwnd.h"
#include "mixer/shell/wndlogic.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

namespace {
// Resources come from the shell's instance, or from the executable's own module when the shell
// holds none.
HINSTANCE Instance() { return Shell().instance ? Shell().instance : GetModuleHandleA(nullptr); }

// ---- Splash ----
HWND splash = nullptr;
// Created in WM_CREATE and deleted in WM_DESTROY; while it is null, both painters fall back to the
// stock GUI font.
HFONT splashFont = nullptr;

// Draws in layers: the picture from resource 106, or a device bitmap of it, or a plain fill; the
// version and notice text then go over it with a transparent background.
void PaintSplash(HWND wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT c;
  GetClientRect(wnd, &c);
  // Straight from the resource's bits: loading the picture as a device
  // bitmap first was the slowest part of showing the splash under Wine.
  if (DrawBitmapResource(dc, Instance(), 106)) {
    // drawn
  } else if (HBITMAP bm = LoadBitmapA(Instance(), MAKEINTRESOURCEA(106))) {
    // The old object is selected back before the DC and the bitmap are deleted, so the bitmap is
    // no longer selected when it is freed.
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(dc, 0, 0, c.right, c.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
  } else {
    // Uses the same dark blue that DrawSplashProgress falls back to, so the progress line matches
    // the fill.
    HBRUSH b = CreateSolidBrush(RGB(32, 40, 64));
    FillRect(dc, &c, b);
    DeleteObject(b);
  }
  HGDIOBJ oldFont = SelectObject(dc, splashFont ? splashFont : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutA(dc, 9, 192, "Version 6.0", 11);
  // Short enough to end inside the window (from x 484 of 755 pixels).
  static const char kNotice[] = "Recording, editing and mixing";
  TextOutA(dc, 484, 4, kNotice, static_cast<int>(sizeof kNotice - 1));
  SelectObject(dc, oldFont);
  EndPaint(wnd, &ps);
}

// Redraws only the progress line, through its own DC outside WM_PAINT, so a loader's report does
// not repaint the picture. The background is sampled one pixel above the text box so that the
// opaque fill blends with the picture.
void DrawSplashProgress(HWND wnd) {
  HDC dc = GetDC(wnd);
  HGDIOBJ oldFont = SelectObject(dc, splashFont ? splashFont : GetStockObject(DEFAULT_GUI_FONT));
  const COLORREF back = GetPixel(dc, 332, 217);
  SetBkColor(dc, back == CLR_INVALID ? RGB(32, 40, 64) : back);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT r = {332, 218, 588, 234};
  const char* text = SplashTextNow();
  // ETO_OPAQUE clears the whole 256×16 box first, so a shorter text leaves nothing of a longer one
  // behind. ETO_CLIPPED keeps a long text inside the box.
  ExtTextOutA(dc, 332, 218, ETO_OPAQUE | ETO_CLIPPED, &r, text, static_cast<UINT>(std::strlen(text)), nullptr);
  SelectObject(dc, oldFont);
  ReleaseDC(wnd, dc);
}

LRESULT CALLBACK SplashProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      splashFont = CreateAppFont(8);
      CenterOnScreen(wnd);
      return 0;
    case WM_PAINT:
      PaintSplash(wnd);
      DrawSplashProgress(wnd);
      return 0;
    // SetStartupText sends this message when it does not ask for a full repaint.
    case WMU_STARTWORK:
      DrawSplashProgress(wnd);
      return 0;
    // No erase is done, because painting covers the whole client area; skipping it avoids a flash
    // of background.
    case WM_ERASEBKGND:
      return 1;
    // Unhooking the text window stops SetStartupText from sending to a handle that is gone.
    case WM_DESTROY:
      if (splashFont) DeleteObject(splashFont);
      splashFont = nullptr;
      splash = nullptr;
      SplashTextWindow(nullptr);
      return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

}  // namespace

// The window is made at 0,0, and WM_CREATE then centres it. Its outer size is the 755×240 client
// plus a dialog frame on each side; for example, a 3-pixel frame gives a width of 761.
void SplashCreate(void* instance) {
  if (splash) return;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = SplashProc;
  wc.style = Shell().sw.XpLook ? CS_DROPSHADOW : 0;
  wc.hInstance = static_cast<HINSTANCE>(instance);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "StartUpWnd_WC";
  RegisterClassA(&wc);
  const int fx = GetSystemMetrics(SM_CXDLGFRAME), fy = GetSystemMetrics(SM_CYDLGFRAME);
  splash = CreateWindowExA(0, "StartUpWnd_WC", "HRL Mixer", WS_POPUP | WS_VISIBLE | WS_DLGFRAME, 0, 0,
                           755 + 2 * fx, 240 + 2 * fy, nullptr, nullptr,
                           static_cast<HINSTANCE>(instance), nullptr);
  if (!splash) return;
  // UpdateWindow paints at once because the message loop has not started yet when start-up calls
  // this.
  SplashTextWindow(splash);
  BringWindowToTop(splash);
  UpdateWindow(splash);
}

void SplashDestroy() {
  if (splash) DestroyWindow(splash);
  splash = nullptr;
}


