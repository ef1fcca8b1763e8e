// Finding a test program's own top-level windows. Test programs that run
// side by side in one Wine prefix share its desktop, where FindWindow also
// finds the others' windows: a test that answered another program's
// message box, or sent its keys to another program's frame, would break
// both.
#pragma once

#include <windows.h>

#include <cstring>

#include "tests/win32/runfolder.h"

namespace ownwindow {

struct Search {
  const char* cls;
  const char* caption;
  bool shownOnly;
  HWND found;
};

inline BOOL CALLBACK Match(HWND wnd, LPARAM lParam) {
  auto* s = reinterpret_cast<Search*>(lParam);
  if (!runfolder::IsWindowOf(wnd, GetCurrentProcessId(), s->cls, s->shownOnly)) return TRUE;
  if (s->caption) {
    char text[256];
    GetWindowTextA(wnd, text, sizeof text);
    if (std::strcmp(text, s->caption) != 0) return TRUE;
  }
  s->found = wnd;
  return FALSE;
}

// The first top-level window of this process of class `cls` and, when
// given, caption `caption` (with `shownOnly`, a visible one), or null.
inline HWND Find(const char* cls, const char* caption = nullptr, bool shownOnly = false) {
  Search s = {cls, caption, shownOnly, nullptr};
  EnumWindows(Match, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The first message-only window of this process of class `cls`, or null:
// such windows are not among the top-level ones EnumWindows lists, and
// other programs' windows of the class share the list.
inline HWND FindMessageOnly(const char* cls) {
  for (HWND wnd = FindWindowExA(HWND_MESSAGE, nullptr, cls, nullptr); wnd != nullptr;
       wnd = FindWindowExA(HWND_MESSAGE, wnd, cls, nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid == GetCurrentProcessId()) return wnd;
  }
  return nullptr;
}

}  // namespace ownwindow
