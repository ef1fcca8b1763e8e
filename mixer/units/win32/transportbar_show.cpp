// The transport bar's display operations: each redraws one field of the
// bar, when the bar is open. Every move of the positions shows here, so the
// locators' displays also tell the arrange window.
#include <windows.h>
// The shell's time format, not the system's function of that name.
#undef GetTimeFormat

#include "common/program/wndtable.h"
#include "mixer/arrange/services.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"
#include "mixer/units/transportbar.h"
#include "mixer/units/win32/transportbar_win.h"

namespace {

constexpr uint32_t kTimeFormatBars = 40518;

void SetField(int id, const char* text) {
  HWND bar = WndTable[kTapeTransBar];
  if (bar == nullptr) return;
  HWND field = GetDlgItem(bar, id);
  char old[32] = {};
  GetWindowTextA(field, old, sizeof old);
  if (lstrcmpA(old, text) != 0) SetWindowTextA(field, text);
}

void ShowLoc(int id, int32_t position) {
  char text[32];
  if (GetTimeFormat() == kTimeFormatBars) TransportBarsText(text, sizeof text, position);
  else TransportTimecodeText(text, sizeof text, position, Settings().TcOffset);
  SetField(id, text);
}

}  // namespace

void TransportShowNowBars() {
  char text[32];
  TransportBarsText(text, sizeof text, Locs().NowLoc);
  SetField(kFieldNowBars, text);
  if (GetTimeFormat() == kTimeFormatBars) BigClockShowBars(1);
  // Under a tempo map the tempo and meter change along the time line.
  if (TempoMap != nullptr) {
    TransportShowTempo(1);
    TransportShowMeter(1);
  }
}

void TransportShowNowTimecode() {
  char text[32];
  TransportTimecodeText(text, sizeof text, Locs().NowLoc, Settings().TcOffset);
  SetField(kFieldNowTimecode, text);
  if (GetTimeFormat() != kTimeFormatBars) BigClockShowBars(0);
  ArrLocatorMoved(0);
}

void TransportShowLeftLoc() {
  ShowLoc(kFieldLeft, Locs().LeftLoc);
  ArrLocatorMoved(1);
}

void TransportShowRightLoc() {
  ShowLoc(kFieldRight, Locs().RightLoc);
  ArrLocatorMoved(2);
}

void TransportShowTimecodeOffset() {
  char text[32];
  TransportTimecodeText(text, sizeof text, 0, Settings().TcOffset);
  SetField(kFieldTimecodeOffset, text);
}

void TransportShowMeter(int) {
  uint32_t tempo = 0, num = 0, den = 0;
  TransportTempoMeterAt(Locs().NowLoc, &tempo, &num, &den);
  char text[16];
  TransportMeterText(text, sizeof text, num, den);
  SetField(kFieldMeter, text);
}

void TransportShowTempo(int) {
  uint32_t tempo = 0, num = 0, den = 0;
  TransportTempoMeterAt(Locs().NowLoc, &tempo, &num, &den);
  char text[16];
  TransportTempoText(text, sizeof text, tempo);
  SetField(kFieldTempo, text);
}

void TransportShowModeLamps() {
  if (HWND bar = WndTable[kTapeTransBar]) InvalidateRect(bar, nullptr, TRUE);
}

// The bar draws its record button's lamp from the transport's lamp state
// as it paints.
void TransportUpdateRecLamps() { TransportShowModeLamps(); }

// Kept apart from the class registration: a program that registers the
// class another way still opens the bar here.
HWND TransportBarCreate(HWND frame) {
  if (WndTable[kTapeTransBar]) return WndTable[kTapeTransBar];
  RECT c;
  GetClientRect(frame, &c);
  HWND bar = CreateWindowExA(0, kTapeTransClass, "", 0x50000000, c.left, c.bottom - kTransportBarHeight,
                             c.right - c.left, kTransportBarHeight, frame, nullptr,
                             reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(frame, GWLP_HINSTANCE)), nullptr);
  WndTable[kTapeTransBar] = bar;
  if (bar) TransportBarShowAll();
  return bar;
}

void TransportBarShowAll() {
  TransportShowNowTimecode();
  TransportShowNowBars();
  TransportShowLeftLoc();
  TransportShowRightLoc();
  TransportShowMeter(1);
  TransportShowTempo(1);
  TransportShowTimecodeOffset();
  TransportShowModeLamps();
}
