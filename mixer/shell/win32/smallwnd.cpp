// The audio-buffer, big-clock, directory and file-manager windows, the
// registration of the shell's window classes and the frame's commands
// that open and close its free-standing windows.
#include "mixer/shell/win32/smallwnd.h"

#include <windows.h>
#include "Inc/comdlgbind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mixer/model/engineopts.h"
#include "mixer/model/ini.h"
#include "mixer/model/musical.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/timecode.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/classicon.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/model/win32/draw.h"
#include "mixer/model/win32/iniwin.h"
#include "mixer/shell/win32/mrkdir.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/services.h"
#include "mixer/shell/win32/controls.h"
#include "common/program/mainsettings.h"
#include "mixer/shell/win32/shell.h"
#include "mixer/shell/wndlogic.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

namespace {


// Falls back to the executable's module handle when the shell state holds no instance yet.
HINSTANCE Instance() { return Shell().instance ? Shell().instance : GetModuleHandleA(nullptr); }

// Acts on the main frame's menu by command id and does nothing while the main frame is not open.
void Uncheck(UINT id) {
  if (HWND main = WndTable[kMainWnd]) CheckMenuItem(GetMenu(main), id, MF_BYCOMMAND | MF_UNCHECKED);
}
void Check(UINT id) {
  if (HWND main = WndTable[kMainWnd]) CheckMenuItem(GetMenu(main), id, MF_BYCOMMAND | MF_CHECKED);
}

// ---- Audio buffer ----
struct AudBufState {
  // last is the latest reserve, capped at the buffer size; lowest is the smallest reserve seen
  // since the last reset.
  uint32_t last, lowest;
  // target is the bar length to show and drawn the length painted now; both are in pixels up to
  // kAudBufBar.
  int32_t target, drawn;
  HBmButton9Desc reset;
} audBuf = {};

uint32_t BufSize() { return static_cast<uint32_t>(AudBufSize()); }

// A full draw repaints the whole bar and the percentage; otherwise only the stretch between the
// painted end and the new end changes, plus the text when a new low arrives.
void AudBufDraw(HWND wnd, bool full) {
  HDC dc = GetDC(wnd);
  HBRUSH on = GetSysColorBrush(21), off = GetSysColorBrush(15);
  if (full) {
    HGDIOBJ old = SelectObject(dc, on);
    // The bar sits at x 11, y 9 and is 18 high: the filled part uses COLOR_3DDKSHADOW (21) and the
    // rest COLOR_BTNFACE (15).
    PatBlt(dc, 11, 9, audBuf.target, 18, PATCOPY);
    SelectObject(dc, old);
    audBuf.drawn = kAudBufBar;
    if (audBuf.target < kAudBufBar) {
      SelectObject(dc, off);
      PatBlt(dc, 11 + audBuf.target, 9, kAudBufBar - audBuf.target, 18, PATCOPY);
      SelectObject(dc, old);
    }
    audBuf.drawn = audBuf.target;
  }
  // When the bar grows, the new stretch is filled with the dark brush; when it shrinks, the face
  // brush covers the freed stretch.
  if (audBuf.target != audBuf.drawn) {
    HGDIOBJ old = SelectObject(dc, audBuf.target > audBuf.drawn ? on : off);
    PatBlt(dc, 11 + audBuf.drawn, 9, audBuf.target - audBuf.drawn, 18, PATCOPY);
    SelectObject(dc, old);
    audBuf.drawn = audBuf.target;
  }
  // The lowest reserve only falls until a reset, so the text changes on a full draw or on a new
  // minimum.
  if (full || audBuf.last < audBuf.lowest) {
    if (audBuf.last < audBuf.lowest) audBuf.lowest = audBuf.last;
    char text[16];
    AudBufPercentText(audBuf.lowest, BufSize(), text, sizeof text);
    SetTextAlign(dc, TA_CENTER);
    SetBkColor(dc, GetSysColor(15));
    RECT r = {65, 41, 120, 59};
    // The text is centred at x 92, and ETO_OPAQUE clears the field 65..120 by 41..59 inside the
    // second frame before drawing.
    ExtTextOutA(dc, 92, 42, ETO_OPAQUE, &r, text, static_cast<UINT>(std::strlen(text)), nullptr);
  }
  ReleaseDC(wnd, dc);
}

// "Min Cont:" left of the percentage field, in application font 4, at x 10
// where it fits. The font that stands in for it may be wider (Wine's is):
// the label then starts further left, and if even that leaves it running
// into the field's frame, it is drawn in a narrower form of the same font.
void AudBufLabel(HDC dc) {
  static const char kLabel[] = "Min Cont:";
  constexpr int kLength = static_cast<int>(sizeof kLabel - 1);
  constexpr int kLeft = 10, kMinLeft = 2, kEnd = 62;  // the frame's left line is at 64
  HFONT font = CreateAppFont(4);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size = {};
  GetTextExtentPoint32A(dc, kLabel, kLength, &size);
  HFONT narrow = nullptr;
  // The label must fit between x 2 and x 62, that is within 60 pixels, before a narrower font is
  // tried.
  if (size.cx > kEnd - kMinLeft) {
    TEXTMETRICA tm = {};
    LOGFONTA lf = {};
    if (font && GetTextMetricsA(dc, &tm) && GetObjectA(font, sizeof lf, &lf) == sizeof lf) {
      // The average width is scaled by the room over the measured width: an average of 8 and a
      // label of 75 pixels gives 8*60/75 = 6.
      lf.lfWidth = std::max<LONG>(1, tm.tmAveCharWidth * (kEnd - kMinLeft) / size.cx);
      narrow = CreateFontIndirectA(&lf);
    }
    if (narrow) {
      SelectObject(dc, narrow);
      GetTextExtentPoint32A(dc, kLabel, kLength, &size);
    }
  }
  // A 55-pixel label starts at 7, a 48-pixel label at 10, and one wider than 60 at 2.
  const int x = std::max(kMinLeft, std::min<int>(kLeft, kEnd - size.cx));
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, x, 44, kLabel, kLength);
  SelectObject(dc, old);
  // The fonts are deleted only after the old object is selected back into the DC.
  if (narrow) DeleteObject(narrow);
  if (font) DeleteObject(font);
}

// After a reset, the minimum starts again from the full buffer and the bar is shown full.
void AudBufReset() {
  audBuf.last = audBuf.lowest = BufSize();
  audBuf.target = kAudBufBar;
}

LRESULT CALLBACK AudBufProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      WndTable[kAudBufWnd] = wnd;
      // The description is passed as the button's creation parameter, and the handlers below later
      // read its state and wnd, so it lives in static storage.
      audBuf.reset = HBmButton9Desc{};
      audBuf.reset.bitmapRes = 251;
      audBuf.reset.style = kHbButton;
      audBuf.reset.mask = RGB(255, 255, 255);
      CreateWindowExA(0, kHBmButton9Class, "", WS_CHILD | WS_VISIBLE, 132, 40, 48, 20, wnd,
                      nullptr, Instance(), &audBuf.reset);
      AudBufReset();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(wnd, &ps);
      Draw3dFrame(dc, GetSysColor(16), GetSysColor(20), 10, 8, 179, 27);
      Draw3dFrame(dc, GetSysColor(16), GetSysColor(20), 64, 40, 120, 59);
      AudBufLabel(dc);
      // Eleven ticks under the bar, at x 11, 27, 44, and so on up to 178.
      for (int k = 0; k <= 10; ++k) DrawLine(dc, GetSysColor(21), 11 + 167 * k / 10, 30, 11 + 167 * k / 10, 33);
      EndPaint(wnd, &ps);
      // A full draw with wParam 1 after painting puts the bar and the percentage back over the
      // freshly painted frames.
      SendMessageA(wnd, WMU_STARTWORK, 1, 0);
      return 0;
    }
    case WMU_STARTWORK:
      AudBufDraw(wnd, wParam != 0);
      return 0;
    // Pressing the reset button lights it at once, restarts the minimum and redraws everything.
    case WMU_CTL_LBUTTONDOWN:
      audBuf.reset.state |= kHbOn;
      if (audBuf.reset.wnd) RedrawWindow(audBuf.reset.wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      AudBufReset();
      SendMessageA(wnd, WMU_STARTWORK, 1, 0);
      return 0;
    case WMU_CTL_LBUTTONUP:
      audBuf.reset.state &= ~kHbOn;
      if (audBuf.reset.wnd) InvalidateRect(audBuf.reset.wnd, nullptr, FALSE);
      return 0;
    case WM_DESTROY:
      // 42314 is this window's menu item in ShellWindowToggle; the WM_DESTROY handlers clear the
      // check mark that the toggle sets.
      Uncheck(42314);
      WndTable[kAudBufWnd] = nullptr;
      return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// ---- Big clock ----
struct BigClockState {
  // The mode is kept even while the window is closed, so that reopening it shows the last chosen
  // format.
  int mode;  // 0 time code, else bars
  BigClockSettings s;
  HFONT font;
  int width, height;
  POINT minTrack;
  // One rectangle per shown character; shown holds the text last drawn, with room for the
  // terminator.
  RECT cell[12];
  char shown[13];
  bool loaded;
} clockState = {};

LOGFONTA ClockLogFont() {
  LOGFONTA lf = {};
  // The settings keep the font as 15 words, copied byte for byte into a LOGFONTA.
  static_assert(sizeof(LOGFONTA) == 15 * 4, "the font record is 15 words");
  std::memcpy(&lf, clockState.s.font, sizeof lf);
  return lf;
}

// 11 characters for "00:00:00:00" and 12 for "00000.00.000".
int ClockChars() { return clockState.mode ? 12 : 11; }

void ClockText(char out[13]) {
  if (clockState.mode) {
    BbtRec b;
    LocToBbt(&b, Locs().NowLoc, 1);
    BigClockBarsText(b.Bar, b.Beat, b.Tick, out);
  } else {
    TcRec t;
    LocToTimeCode(&t, Locs().NowLoc, Settings().TcOffset);
    BigClockTcText(t.Hours, t.Minutes, t.Seconds, t.Frames, out);
  }
}

void BigClockLoadSettings() {
  char line[512] = "";
  ReadIniString(Shell().iniPath, IDS_INI_SEC_BIG_CLOC_WND, IDS_INI_KEY_COLORS_AND_FONT, line, sizeof line);
  // When the key is missing or empty, COLOR_BTNFACE is passed as the default background.
  BigClockParse(line, GetSysColor(15), &clockState.s);
  clockState.loaded = true;
}

void BigClockSaveSettings() {
  char line[512];
  BigClockFormat(clockState.s, line, sizeof line);
  WriteIniValue(Shell().iniPath, IDS_INI_SEC_BIG_CLOC_WND, IDS_INI_KEY_COLORS_AND_FONT, "%s", line);
}

// Sets the smallest window size from the full template text and enlarges the window when it is
// smaller. It then places each character cell, centred in the client area. A template 160 pixels
// wide gives a minimum width of 160*17/16+10 = 180.
void BigClockLayout(HWND wnd) {
  HDC dc = GetDC(wnd);
  HGDIOBJ old = SelectObject(dc, clockState.font ? clockState.font : GetStockObject(SYSTEM_FONT));
  const char* tmpl = clockState.mode ? "00000.00.000" : "00:00:00:00";
  SIZE t = {}, d = {}, sep = {};
  GetTextExtentPoint32A(dc, tmpl, static_cast<int>(std::strlen(tmpl)), &t);
  clockState.minTrack.x = t.cx * 17 / 16 + 10;
  clockState.minTrack.y = t.cy + GetSystemMetrics(SM_CYCAPTION) + 10;
  RECT w;
  GetWindowRect(wnd, &w);
  if (w.right - w.left < clockState.minTrack.x || w.bottom - w.top < clockState.minTrack.y) {
    POINT p = {w.left, w.top};
    if (HWND parent = GetParent(wnd)) ScreenToClient(parent, &p);
    MoveWindow(wnd, w.left, w.top, clockState.minTrack.x, clockState.minTrack.y, TRUE);
  }
  GetTextExtentPoint32A(dc, "0", 1, &d);
  GetTextExtentPoint32A(dc, ":", 1, &sep);
  SelectObject(dc, old);
  ReleaseDC(wnd, dc);
  // 'd' cells take the width of "0", and 's' cells the width of ":". With d 20 and s 8, the
  // time-code text is 8*20+3*8 = 184 wide, so a 300-wide window starts it at x 58.
  static const char kTc[] = "ddsddsddsdd", kBars[] = "dddddsddsddd";
  const char* cells = clockState.mode ? kBars : kTc;
  const int n = ClockChars();
  int total = 0;
  for (int i = 0; i < n; ++i) total += cells[i] == 'd' ? d.cx : sep.cx;
  int x = (clockState.width - total) / 2;
  const int top = (clockState.height - d.cy) / 2;
  for (int i = 0; i < n; ++i) {
    const int cw = cells[i] == 'd' ? d.cx : sep.cx;
    clockState.cell[i] = RECT{x, top, x + cw, top + d.cy};
    x += cw;
  }
}

// With a transparent background, the old glyph is wiped by drawing it again in the background
// colour, and then the new glyph is drawn at the cell's centre.
void BigClockDrawChar(HDC dc, int cell, char now, char old) {
  const RECT& r = clockState.cell[cell];
  const int x = (r.left + r.right) / 2;
  SetTextColor(dc, clockState.s.background);
  ExtTextOutA(dc, x, r.top, 0, nullptr, &old, 1, nullptr);
  SetTextColor(dc, clockState.s.textColour);
  ExtTextOutA(dc, x, r.top, 0, nullptr, &now, 1, nullptr);
}

void MakeClockFont() {
  if (clockState.font) DeleteObject(clockState.font);
  LOGFONTA lf = ClockLogFont();
  clockState.font = CreateFontIndirectA(&lf);
}

LRESULT CALLBACK BigClockProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      WndTable[kBigClocWnd] = wnd;
      MakeClockFont();
      // The first AlwaysOnTop entry decides whether the clock floats above other windows.
      SetWindowPos(wnd, AlwaysOnTop[0] ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      return 0;
    case WM_SIZE:
      // The size words are taken as signed 16-bit values.
      clockState.width = static_cast<int16_t>(LOWORD(lParam));
      clockState.height = static_cast<int16_t>(HIWORD(lParam));
      BigClockLayout(wnd);
      InvalidateRect(wnd, nullptr, FALSE);
      return 0;
    case WM_GETMINMAXINFO:
      // Uses the minimum from the last layout, which is recalculated on every WM_SIZE and font or
      // mode change.
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = clockState.minTrack;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(wnd, &ps);
      RECT c;
      GetClientRect(wnd, &c);
      SetBkColor(dc, clockState.s.background);
      // An opaque, empty ExtTextOutA fills the whole client area with the clock's background
      // colour.
      ExtTextOutA(dc, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &c, "", 0, nullptr);
      HGDIOBJ old = SelectObject(dc, clockState.font ? clockState.font : GetStockObject(SYSTEM_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextAlign(dc, TA_CENTER);
      for (int i = 0; i < ClockChars(); ++i) BigClockDrawChar(dc, i, clockState.shown[i], ' ');
      SelectObject(dc, old);
      EndPaint(wnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Returning 1 skips the default erase, since WM_PAINT fills the background itself.
      return 1;
    case WMU_SAVE_SETTINGS:
      BigClockSaveSettings();
      return 0;
    case WM_DESTROY:
      if (clockState.font) DeleteObject(clockState.font);
      clockState.font = nullptr;
      Uncheck(42315);
      WndTable[kBigClocWnd] = nullptr;
      return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

HWND CreateBigClock(HWND owner) {
  BigClockLoadSettings();
  // The timebar choice 40518 forces bar mode; any other choice keeps the current mode.
  clockState.mode = RadioValue(kGrpTimebar) == 40518 ? 1 : clockState.mode;
  // The text is set before the window is created, so the first paint already has something to
  // show.
  ClockText(clockState.shown);
  WindowPosRec pos;
  ReadIniWindowPos(Shell().iniPath, IDS_INI_SEC_BIG_CLOC_WND, IDS_INI_KEY_WINDOW, &pos);
  char title[64];
  StrLoad(IDS_BIG_CLOCK_TITLE, title, sizeof title);
  return CreateWindowExA(0, "BigClocWnd_WC", title,
                         WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, pos.x,
                         pos.y, pos.width, pos.height, owner, nullptr, Instance(), nullptr);
}

// ---- Directory and file-manager windows ----
LRESULT CALLBACK DirProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) WndTable[kDirWnd] = wnd;
  if (msg == WM_DESTROY) {
    Uncheck(42311);
    WndTable[kDirWnd] = nullptr;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

LRESULT CALLBACK SFManProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) WndTable[kFileManagerWnd] = wnd;
  if (msg == WM_DESTROY) {
    Uncheck(42312);
    WndTable[kFileManagerWnd] = nullptr;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Creates a window at the position and size stored under the given ini section.
HWND CreateAtRecord(const char* cls, uint32_t section, const char* title, DWORD style, HWND owner) {
  WindowPosRec pos;
  ReadIniWindowPos(Shell().iniPath, section, IDS_INI_KEY_WINDOW, &pos);
  return CreateWindowExA(0, cls, title, style, pos.x, pos.y, pos.width, pos.height, owner, nullptr,
                         Instance(), nullptr);
}

}  // namespace

// Defined with the tool window.
LRESULT CALLBACK ToolWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DragnDropWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StatusProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Gives each of the seven known class names its procedure, brush and icons; any other name returns
// false without registering anything.
bool RegisterShellClass(HINSTANCE instance, const char* name) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  if (std::strcmp(name, "StatWnd_WC") == 0) {
    wc.lpfnWndProc = StatusProc;
    wc.hbrBackground = GetSysColorBrush(15);
  } else if (std::strcmp(name, "AudBufWnd_WC") == 0) {
    wc.lpfnWndProc = AudBufProc;
    SetProgramClassIcons(&wc);
    wc.hbrBackground = GetSysColorBrush(15);
  } else if (std::strcmp(name, "BigClocWnd_WC") == 0) {
    wc.lpfnWndProc = BigClockProc;
    SetProgramClassIcons(&wc);
  } else if (std::strcmp(name, "DirWnd_WC") == 0) {
    wc.lpfnWndProc = DirProc;
  } else if (std::strcmp(name, "SFManWnd_WC") == 0) {
    wc.lpfnWndProc = SFManProc;
    wc.style = CS_VREDRAW | CS_HREDRAW;
    SetProgramClassIcons(&wc);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  } else if (std::strcmp(name, "ToolWnd_WC") == 0) {
    wc.lpfnWndProc = ToolWndProc;
  } else if (std::strcmp(name, "DragnDropWnd_WC") == 0) {
    wc.lpfnWndProc = DragnDropWndProc;
    // Each drag-and-drop window carries 4 bytes of extra window data.
    wc.cbWndExtra = 4;
    // The brush comes from the skin, so ReadSkin must run before this class is registered.
    wc.hbrBackground = CreateSolidBrush(Shell().skin.toolBackground);
  } else {
    return false;
  }
  RegisterClassExA(&wc);
  return true;
}

// Destroys the window for the given menu id when it is open, and otherwise creates it and checks
// the menu item. Ids outside the table do nothing.
void ShellWindowToggle(HWND mainWnd, UINT id) {
  static const struct {
    UINT id;
    WndId wnd;
  } kWindows[] = {{42303, kStatusBar}, {42311, kDirWnd},    {42312, kFileManagerWnd},
                  {42313, kMrkDirWnd}, {42314, kAudBufWnd}, {42315, kBigClocWnd}};
  for (const auto& w : kWindows) {
    if (w.id != id) continue;
    if (HWND open = WndTable[w.wnd]) {
      DestroyWindow(open);
      return;
    }
    HWND made = nullptr;
    const DWORD popup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    switch (id) {
      case 42303: {
        RECT c;
        GetClientRect(mainWnd, &c);
        // The status bar is 21 high across the client width; it goes 31 pixels lower when the tool
        // window exists.
        made = CreateWindowExA(0, "StatWnd_WC", "", WS_CHILD | WS_VISIBLE, 0,
                               c.top + 1 + (WndTable[kToolWnd] ? 31 : 0), c.right, 21, mainWnd,
                               nullptr, Instance(), nullptr);
        break;
      }
      case 42311:
        made = CreateAtRecord("DirWnd_WC", IDS_INI_SEC_DIR_WND, "", popup | WS_THICKFRAME, mainWnd);
        break;
      case 42312:
        made = CreateAtRecord("SFManWnd_WC", IDS_INI_SEC_SFILE_MANAGER_WND, "SFile Manager",
                              popup | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, mainWnd);
        break;
      case 42313: {
        char title[64];
        StrLoad(IDS_MRKDIR_TITLE, title, sizeof title);
        made = CreateAtRecord(kMrkDirClass, IDS_INI_SEC_MRK_DIR_WND, title, popup | WS_THICKFRAME,
                              mainWnd);
        break;
      }
      case 42314: {
        WindowPosRec pos;
        ReadIniWindowPos(Shell().iniPath, IDS_INI_SEC_AUD_BUF_WND, IDS_INI_KEY_WINDOW, &pos);
        char title[64];
        StrLoad(IDS_AUDBUF_TITLE, title, sizeof title);
        // The outer size is the 188 by 66 client area plus the caption and both frame borders.
        made = CreateWindowExA(0, "AudBufWnd_WC", title, popup, pos.x, pos.y,
                               188 + 2 * Shell().frameWidth,
                               66 + Shell().captionHeight + 2 * Shell().frameHeight, mainWnd,
                               nullptr, Instance(), nullptr);
        break;
      }
      case 42315:
        made = CreateBigClock(mainWnd);
        break;
    }
    if (made) Check(id);
    return;
  }
}

// A reserve above the buffer size counts as a full buffer; the window is told only when the bar
// length changes or a new minimum arrives.
void AudBufUpdate(uint32_t reserve) {
  const uint32_t size = BufSize();
  audBuf.last = reserve > size ? size : reserve;
  audBuf.target = AudBufBarLength(audBuf.last, size);
  HWND wnd = WndTable[kAudBufWnd];
  if (wnd && (audBuf.target != audBuf.drawn || audBuf.last < audBuf.lowest))
    SendMessageA(wnd, WMU_STARTWORK, 0, 0);
}

// With no clock window, only the mode is recorded. A change of mode lays the cells out again and
// redraws every character. The text comes from the record, read as a TcRec in time-code mode and
// as a BbtRec otherwise, or from the current position when the record is null.
void BigClockUpdate(int bars, const void* record) {
  HWND wnd = WndTable[kBigClocWnd];
  if (!wnd) {
    clockState.mode = bars;
    return;
  }
  bool all = false;
  if ((bars != 0) != (clockState.mode != 0)) {
    clockState.mode = bars;
    BigClockLayout(wnd);
    InvalidateRect(wnd, nullptr, FALSE);
    all = true;
  }
  char text[13];
  if (record && !clockState.mode) {
    const TcRec* t = static_cast<const TcRec*>(record);
    BigClockTcText(t->Hours, t->Minutes, t->Seconds, t->Frames, text);
  } else if (record) {
    const BbtRec* b = static_cast<const BbtRec*>(record);
    BigClockBarsText(b->Bar, b->Beat, b->Tick, text);
  } else {
    ClockText(text);
  }
  HDC dc = GetDC(wnd);
  HGDIOBJ old = SelectObject(dc, clockState.font ? clockState.font : GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_CENTER);
  for (int i = 0; i < ClockChars(); ++i) {
    // Only characters that differ from the shown text are redrawn; after a relayout, each one is
    // drawn over a blank.
    if (!all && text[i] == clockState.shown[i]) continue;
    BigClockDrawChar(dc, i, text[i], all ? ' ' : clockState.shown[i]);
    clockState.shown[i] = text[i];
  }
  SelectObject(dc, old);
  ReleaseDC(wnd, dc);
}

void BigClockShowBars(int bars) { BigClockUpdate(bars, nullptr); }

// Reads the settings the first time, so the font can be asked for before the window has ever
// opened.
void BigClockGetFont(uint32_t words[15]) {
  if (!clockState.loaded) BigClockLoadSettings();
  std::memcpy(words, clockState.s.font, sizeof clockState.s.font);
}

void BigClockSetFont(const uint32_t words[15]) {
  if (clockState.font) DeleteObject(clockState.font);
  clockState.font = nullptr;
  std::memcpy(clockState.s.font, words, sizeof clockState.s.font);
  // Forces a terminator into the last byte of the face-name words, which start at word 7.
  reinterpret_cast<char*>(&clockState.s.font[7])[kBigClockFaceWords * 4 - 1] = '\0';
  if (HWND wnd = WndTable[kBigClocWnd]) {
    MakeClockFont();
    BigClockLayout(wnd);
    InvalidateRect(wnd, nullptr, FALSE);
  }
}

// Index 0 is the text colour and 1 the background; other indexes change nothing.
void BigClockSetColor(int index, COLORREF colour) {
  if (index == 0) clockState.s.textColour = colour;
  else if (index == 1) clockState.s.background = colour;
  else return;
  if (HWND wnd = WndTable[kBigClocWnd]) InvalidateRect(wnd, nullptr, FALSE);
}

COLORREF BigClockGetColor(int index) {
  if (!clockState.loaded) BigClockLoadSettings();
  return index == 0 ? clockState.s.textColour : index == 1 ? clockState.s.background : 0;
}

// 41837 opens the font dialog and 41838 the background colour dialog, owned by the clock window
// when it is open.
void BigClockCommand(void* mainWnd, uint32_t id) {
  HWND owner = WndTable[kBigClocWnd] ? WndTable[kBigClocWnd] : static_cast<HWND>(mainWnd);
  if (id == 41837) {
    LOGFONTA lf = {};
    uint32_t words[15];
    BigClockGetFont(words);
    std::memcpy(&lf, words, sizeof lf);
    CHOOSEFONTA cf = {};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = owner;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    cf.rgbColors = BigClockGetColor(0);
    if (!FontDialog(&cf)) return;
    std::memcpy(words, &lf, sizeof lf);
    BigClockSetFont(words);
    BigClockSetColor(0, cf.rgbColors);
  } else if (id == 41838) {
    // Kept static so that custom colours stay between calls of the dialog.
    static COLORREF custom[16] = {};
    CHOOSECOLORA cc = {};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = owner;
    cc.rgbResult = BigClockGetColor(1);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT;
    if (ColourDialog(&cc)) BigClockSetColor(1, cc.rgbResult);
  }
}

