// The start-up window's progress text, apart from the window itself: the
// loaders report through it from every layer, and a test of start-up that
// stands in for the window links no window with it.
#include <windows.h>

#include <cstdio>

#include "mixer/model/host.h"
#include "mixer/shell/win32/smallwnd.h"

namespace {
HWND window = nullptr;
char text[260] = "Initializing...";
}  // namespace

void SplashTextWindow(HWND wnd) { window = wnd; }
const char* SplashTextNow() { return text; }

void SetStartupText(const char* newText, int now) {
  if (!window) return;
  if (newText) std::snprintf(text, sizeof text, "%s", newText);
  if (now) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
  } else {
    SendMessageA(window, WMU_STARTWORK, 0, 0);
  }
}
