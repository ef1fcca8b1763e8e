// The Take directory window shows the Takes' files and the recording
// resolution: it is repainted when either changes, while it is open.
#include <windows.h>

#include "common/program/wndtable.h"
#include "mixer/shell/services.h"

void TakeDirWndRepaint() {
  if (HWND dir = WndTable[kDirWnd]) InvalidateRect(dir, nullptr, TRUE);
}
