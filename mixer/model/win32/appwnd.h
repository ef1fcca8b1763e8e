// The program's modal state: the modal count, the window-disable nesting
// counter and the z-order of the floating windows around modal boxes.
#pragma once

#include <windows.h>

// Number of message boxes, modal dialogs, common dialogs and message pumps
// open right now; the timer and window procedures do less while it is not 0.
int ModalCount();

// Raises the modal count for its lifetime.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

// Keeps the active window and the window with the keyboard focus when a box
// or dialog opens, and gives them back once it has closed: the system
// activates the box's owner, or with no owner whatever window comes next,
// or none while the program's windows are still disabled, and the keys
// would not reach the window the person worked in. Nothing is given back to
// a window that is gone, hidden or disabled (a long operation holds it).
class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  HWND active_;
  HWND focus_;
};

// True while a box, dialog or pump of a command is open: the frame's close
// that arrives in its message loop must wait, since closing frees the
// arrangement, the heaps and the windows the command still uses. The close
// is then posted again when the last of them has ended.
bool CloseWaitsForModal();

// Makes every floating window whose AlwaysOnTop word is on not-topmost
// (behind = 1) or topmost again (behind = 0), without moving or sizing it.
void FloatWndsZOrder(int behind);

// enable = 0 raises the nesting count of long operations, enable = 1 lowers
// it. While the count is not 0 the main window and the nine tool windows are
// disabled; the floating windows go behind when it becomes 1 and back on top
// when it returns to 0.
void EnableAppWindows(int enable);

// 1 while EnableAppWindows holds the windows disabled.
int AppWindowsDisabled();

// Disables the main window and the nine tool windows again, after a system
// box or dialog enabled them behind the counter's back.
void DisableAppWindowsAgain();

// 1 when the mouse is captured, or when AllKeyInpToMixElem is on and the
// active window is none of the main window and its nine floating windows;
// accelerators are then not translated.
int IsModalState();
