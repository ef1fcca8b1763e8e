// The stacking of the windows the main frame owns (arrange window, marker
// directory, audio buffer, big clock ...), kept in front of the frame on the
// X server as the system keeps them in its own order. In a file of its own
// so that the mixer window's open and close reach it without the frame.
#include <windows.h>

#include <algorithm>
#include <iterator>

#include "common/program/wndtable.h"
#include "mixer/shell/win32/mainwnd.h"
#include "mixer/shell/win32/ownedorder.h"

namespace {

bool raising = false;      // inside RaiseOwnedWindows
// The owned windows UncoverMixerWindow minimised, until they are restored.
HWND uncovered[8] = {};
int uncoveredCount = 0;
bool raiseQueued = false;  // a kMsgRaiseOwned is on its way

// The windows the frame owns stay in front of it. The system keeps them
// there in its own order, but the X server under Wine stacks the frame
// over them when the frame is brought to the top (at start-up, at each
// click on it). Wine restacks a window on the X server only when it becomes
// the first window of the system's order, which a window at the top of its
// band (topmost or not) already is: a detour through the other band moves
// it there, and its band is kept.
void Restack(HWND w) {
  constexpr UINT kFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  const bool topmost = (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  SetWindowPos(w, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, kFlags);
  SetWindowPos(w, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, kFlags);
}

constexpr WndId kOwnedWindows[] = {kArrangeWnd, kDirWnd, kMrkDirWnd, kAudBufWnd, kBigClocWnd};

bool IsOwnedWindow(HWND w) {
  for (WndId id : kOwnedWindows)
    if (WndTable[id] == w) return true;
  return false;
}

// The program's other visible windows that the system's order puts in
// front of the frame (open menus, tool tips, dialogs and boxes), front
// first; at most `max`.
int WindowsInFront(HWND frame, HWND* out, int max) {
  int n = 0;
  const DWORD self = GetCurrentProcessId();
  for (HWND w = GetTopWindow(nullptr); w && w != frame && n < max; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == self && IsWindowVisible(w) && !IsOwnedWindow(w)) out[n++] = w;
  }
  return n;
}

// The owned windows shown (not minimised), front first in the system's
// order; at most `max`.
int OwnedWindowsShown(HWND* out, int max) {
  int n = 0;
  for (HWND w = GetTopWindow(nullptr); w && n < max; w = GetWindow(w, GW_HWNDNEXT))
    if (IsOwnedWindow(w) && IsWindowVisible(w) && !IsIconic(w)) out[n++] = w;
  return n;
}

}  // namespace

// Raises the owned windows over the frame on the X server, back to front in
// the order the person left them (the one last clicked stays in front),
// then the menus, tool tips and dialogs that stand in front of them, so
// that the raise covers none of these.
void RaiseOwnedWindows() {
  raising = true;
  HWND front[32];
  const int inFront = WindowsInFront(WndTable[kMainWnd], front, 32);
  HWND owned[std::size(kOwnedWindows)];
  for (int i = OwnedWindowsShown(owned, static_cast<int>(std::size(owned))) - 1; i >= 0; --i) {
    Restack(owned[i]);
    // The X server shows a raised window's pixels only once it has been
    // drawn again.
    RedrawWindow(owned[i], nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  for (int i = inFront - 1; i >= 0; --i) Restack(front[i]);
  raising = false;
}

// The frame's place among the windows changed (it was activated, raised,
// or a window in front of it went away): the owned windows are raised once
// the change is complete, since the X server is restacked only after the
// messages that announce it. Not for the changes the raise itself makes.
void QueueRaiseOwned(HWND wnd) {
  if (raising || raiseQueued) return;
  raiseQueued = PostMessageA(wnd, kMsgRaiseOwned, 0, 0) != 0;
}

void OnRaiseOwned() {
  raiseQueued = false;
  RaiseOwnedWindows();
}

void KeepOwnedWindowsInFront() {
  if (WndTable[kMainWnd]) QueueRaiseOwned(WndTable[kMainWnd]);
}

void ActivateFrontWindow() {
  HWND frame = WndTable[kMainWnd];
  if (!frame) return;
  HWND owned[std::size(kOwnedWindows)];
  HWND next = OwnedWindowsShown(owned, static_cast<int>(std::size(owned))) > 0 ? owned[0] : frame;
  if (!IsWindowEnabled(next)) return;
  if (GetActiveWindow() != next) SetActiveWindow(next);
  // Active already (the frame, whose child went): the keys come back to it.
  if (!GetFocus()) SetFocus(next);
  QueueRaiseOwned(frame);
}

namespace {

// The screen point where the mixer's columns begin: inside the top of the
// first column shown (the scrolled area's child farthest left), or of its
// part in sight when the area is scrolled down. False with no column shown.
bool MixerColumnsStart(POINT* at) {
  HWND mix = WndTable[kMixWnd];
  HWND view = mix ? GetWindow(mix, GW_CHILD) : nullptr;
  if (!view) return false;
  RECT area, first = {};
  bool found = false;
  GetWindowRect(view, &area);
  for (HWND c = GetWindow(view, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r;
    if (!IsWindowVisible(c) || !GetWindowRect(c, &r)) continue;
    if (!found || r.left < first.left) first = r;
    found = true;
  }
  if (!found) return false;
  at->x = (first.left + first.right) / 2;
  at->y = std::max(first.top, area.top) + 4;
  return at->y < std::min(first.bottom, area.bottom);
}

}  // namespace

void UncoverMixerWindow() {
  POINT at;
  if (!MixerColumnsStart(&at)) return;
  HWND owned[std::size(kOwnedWindows)];
  const int n = OwnedWindowsShown(owned, static_cast<int>(std::size(owned)));
  for (int i = 0; i < n; ++i) {
    RECT r;
    if (!GetWindowRect(owned[i], &r) || !PtInRect(&r, at)) continue;
    ShowWindow(owned[i], SW_SHOWMINNOACTIVE);
    if (uncoveredCount < static_cast<int>(std::size(uncovered)) &&
        std::find(uncovered, uncovered + uncoveredCount, owned[i]) == uncovered + uncoveredCount)
      uncovered[uncoveredCount++] = owned[i];
  }
}

void RestoreUncoveredWindows() {
  // Back to front, so that they keep their order; one the person restored
  // or closed meanwhile is left as it is.
  for (int i = uncoveredCount - 1; i >= 0; --i)
    if (IsWindow(uncovered[i]) && IsIconic(uncovered[i])) ShowWindow(uncovered[i], SW_SHOWNOACTIVATE);
  uncoveredCount = 0;
}

bool BringOwnedWindowForward(HWND w) {
  HWND owned[std::size(kOwnedWindows)];
  const int n = OwnedWindowsShown(owned, static_cast<int>(std::size(owned)));
  if (n > 0 && owned[0] == w) return false;
  if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
  SetActiveWindow(w);
  // First in the system's order, and so on the X server, also while the
  // menu that chose the command is still closing; the raise after the
  // command keeps it there.
  Restack(w);
  KeepOwnedWindowsInFront();
  return true;
}
