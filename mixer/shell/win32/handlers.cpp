// The frame's handlers running one inside another, and the close that waits
// for them (see ShellHandlerScope).
#include <windows.h>

#include "mixer/shell/win32/shell.h"
#include "mixer/shell/wndtable.h"

namespace {
int gShellHandlerDepth = 0;
bool gShellCloseWaiting = false;
}  // namespace

ShellHandlerScope::ShellHandlerScope() { ++gShellHandlerDepth; }

ShellHandlerScope::~ShellHandlerScope() {
  if (--gShellHandlerDepth > 0 || !gShellCloseWaiting) return;
  gShellCloseWaiting = false;
  if (WndTable[kMainWnd]) PostMessageA(WndTable[kMainWnd], WM_CLOSE, 0, 0);
}

bool ShellCloseMustWait() {
  // The close's own handler is one; any more are below it.
  if (gShellHandlerDepth <= 1) return false;
  gShellCloseWaiting = true;
  return true;
}
