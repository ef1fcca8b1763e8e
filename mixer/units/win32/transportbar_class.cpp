// The tape-transport bar: a child window along the bottom of the main
// frame with the transport's buttons (rewind, fast forward, stop, play,
// record; the four with a lamp light while their state runs) and its seven
// fields, one static control each (ids 0..6, see TransportField). A click
// on a field (or the commands that press it) asks for a new value of the
// positions it shows.
#include <windows.h>

#include "common/program/wndtable.h"
#include "mixer/model/settings.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/model/win32/inputdlg.h"
#include "mixer/units/services.h"
#include "mixer/units/transport.h"
#include "mixer/units/transportbar.h"
#include "mixer/units/win32/transportbar_win.h"

namespace {

constexpr int kButtonWidth = 34;
constexpr int kFieldWidths[kTransportFields] = {92, 92, 92, 92, 48, 56, 92};

// The buttons left to right, each a main-menu command; a lamp shows the
// transport state that the button starts.
enum Lamp { kLampRewind, kLampFastForward, kLampNone, kLampPlay, kLampRecord };
struct Button {
  const char* label;
  UINT command;
  Lamp lamp;
  COLORREF lit;
};
constexpr Button kButtons[kTransportButtons] = {
    {"<<", 41416, kLampRewind, RGB(255, 200, 0)},
    {">>", 41417, kLampFastForward, RGB(255, 200, 0)},
    {"", 41418, kLampNone, RGB(0, 0, 0)},  // stop: drawn as a square
    {">", 41419, kLampPlay, RGB(0, 220, 0)},
    {"O", 41420, kLampRecord, RGB(240, 0, 0)},
};

// Which button the mouse holds down, -1 for none.
int pressed = -1;

bool LampOn(Lamp lamp) {
  const TransportLamps& l = TransportLampState();
  switch (lamp) {
    case kLampRewind: return l.rewind;
    case kLampFastForward: return l.fastForward;
    case kLampPlay: return l.play;
    case kLampRecord: return l.record;
    default: return false;
  }
}

void PaintButtons(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  for (int i = 0; i < kTransportButtons; ++i) {
    RECT r;
    TransportButtonRect(i, &r);
    const bool on = LampOn(kButtons[i].lamp);
    HBRUSH brush = CreateSolidBrush(on ? kButtons[i].lit : RGB(64, 64, 64));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    DrawEdge(dc, &r, i == pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const COLORREF ink = on ? RGB(0, 0, 0) : RGB(200, 200, 200);
    if (kButtons[i].lamp == kLampNone) {
      // Stop: a filled square.
      const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      RECT square = {cx - 4, cy - 4, cx + 4, cy + 4};
      HBRUSH inkBrush = CreateSolidBrush(ink);
      FillRect(dc, &square, inkBrush);
      DeleteObject(inkBrush);
      continue;
    }
    SetTextColor(dc, ink);
    DrawTextA(dc, kButtons[i].label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, oldFont);
}

int ButtonAt(int x, int y) {
  POINT pt = {x, y};
  for (int i = 0; i < kTransportButtons; ++i) {
    RECT r;
    TransportButtonRect(i, &r);
    if (PtInRect(&r, pt)) return i;
  }
  return -1;
}

void RedrawButton(HWND wnd, int i) {
  RECT r;
  TransportButtonRect(i, &r);
  InvalidateRect(wnd, &r, TRUE);
}

// Asks for a new value of a field and applies it: the now position
// locates, the locators are set. Meter, tempo and time-code offset belong
// to the arrangement's settings dialog and are only shown here.
void EditField(HWND wnd, int id) {
  static const char* const kCaptions[kTransportFields] = {
      "Locate (hh:mm:ss:ff)", "Locate (bar.beat.tick)", "Left Locator (hh:mm:ss:ff)",
      "Right Locator (hh:mm:ss:ff)", nullptr, nullptr, nullptr};
  if (id < 0 || id >= kTransportFields || !kCaptions[id]) return;
  if (TransportState() != kTransportStopped) return;
  char text[32] = {};
  GetDlgItemTextA(wnd, id, text, sizeof text);
  SetInputText(text);
  HWND frame = GetParent(wnd);
  if (DoDialogParam(frame, "INPUT", InputDlgProc, reinterpret_cast<LPARAM>(kCaptions[id])) != 1)
    return;
  int32_t position = 0;
  const bool ok = id == kFieldNowBars
                      ? TransportParseBars(InputText(), &position)
                      : TransportParseTimecode(InputText(), Settings().TcOffset, &position);
  if (!ok) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  static const int32_t kLocator[4] = {kLocNowLocate, kLocNowLocate, kLocLeftPrime, kLocRightPrime};
  SetLocator(kLocator[id], position);
}

LRESULT CALLBACK BarProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      RECT last;
      TransportButtonRect(kTransportButtons - 1, &last);
      int x = last.right + 8;
      for (int id = 0; id < kTransportFields; ++id) {
        HWND field = CreateWindowA(
            "STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_SUNKEN | SS_CENTERIMAGE | SS_NOTIFY,
            x, 4, kFieldWidths[id], kTransportBarHeight - 8, wnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), cs->hInstance, nullptr);
        SendMessageA(field, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
        x += kFieldWidths[id] + 4;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      pressed = ButtonAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      if (pressed < 0) return 0;
      SetCapture(wnd);
      RedrawButton(wnd, pressed);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (pressed < 0) return 0;
      const int was = pressed;
      pressed = -1;
      ReleaseCapture();
      RedrawButton(wnd, was);
      // A press counts when it is released over the same button.
      if (ButtonAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))) == was)
        SendMessageA(GetParent(wnd), WM_COMMAND, kButtons[was].command, 0);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (pressed >= 0 && reinterpret_cast<HWND>(lParam) != wnd) {
        RedrawButton(wnd, pressed);
        pressed = -1;
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == STN_CLICKED) EditField(wnd, LOWORD(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(wnd, &ps);
      PaintButtons(dc);
      EndPaint(wnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT r;
      GetClientRect(wnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      PaintButtons(dc);
      return 0;
    }
    case WM_DESTROY:
      if (WndTable[kTapeTransBar] == wnd) WndTable[kTapeTransBar] = nullptr;
      pressed = -1;
      return 0;
    default: return DefWindowProcA(wnd, msg, wParam, lParam);
  }
}

}  // namespace

void TransportButtonRect(int i, RECT* r) {
  const int left = 4 + i * (kButtonWidth + 4);
  *r = {left, 4, left + kButtonWidth, kTransportBarHeight - 4};
}

void RegisterTapeTransWnd(void* instance) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = BarProc;
  wc.hInstance = static_cast<HINSTANCE>(instance);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kTapeTransClass;
  RegisterClassA(&wc);
}
