// The 9-pin window shows whether its record button is enabled: it is
// repainted when that changes, while it is open.
#include <windows.h>

#include "common/program/wndtable.h"
#include "mixer/shell/services.h"

void NinePinWndRepaint() {
  if (HWND wnd = WndTable[k9PinWnd]) InvalidateRect(wnd, nullptr, TRUE);
}
