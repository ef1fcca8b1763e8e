// The message pump of long operations inside dialogs. A file of its own:
// it reaches the shell's accelerator table, which only the callers need.
#include "common/program/wndtable.h"
#include "dialogs.h"
#include "mixer/shell/services.h"

void PumpWaitingMessages(int count) {
  HACCEL accel = static_cast<HACCEL>(MainAccelTable());
  HWND main = WndTable[kMainWnd];
  MSG msg;
  for (int i = 0; i < count && TakeWaitingMessage(&msg); ++i) {
    if (accel && main && TranslateAcceleratorA(main, accel, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
