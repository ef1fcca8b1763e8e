// What the main frame's files share.
#pragma once

#include <windows.h>

#include <cstdint>

// The command that opens the tool bar.
constexpr UINT kCmdOpenToolBar = 42300;

// Reads the remembered folders and files of section MainWnd.
void ReadRememberedFolders();
// Restores the options from the main ini file, sending radio choices to the
// frame as commands.
void RestoreOptions(HWND wnd);
// The marker-key accumulator (0 empty, n typed, -n offered).
int32_t MarkerKeyAccumulator();
// The command that shows or hides the tape-transport bar.
constexpr UINT kCmdTapeTransBar = 42304;

// Opens the arrangement that was current at the last exit, when there was
// one and its file is still there.
void OpenLastArr();
// Writes the window layout (each window's record, the bars that are open)
// and the arrange view's settings; the frame's close does it, so that a
// restart finds the windows as they were left.
void SaveWindowLayout();

// After a window of the frame closed (the mixer window): the window in
// front of the others that the frame owns (arrange, marker directory,
// audio buffer ...) becomes the active one and takes the keys, as the next
// document window does in a frame that holds several; with none of them
// shown, the frame itself. Nothing while the windows are disabled.
void ActivateFrontWindow();

// The windows the frame owns are shown in front of it again once the
// current message is done: the X server under Wine shows the frame over
// them after its mixer window opened or took the focus, while the system,
// which routes the clicks, keeps them in front.
void KeepOwnedWindowsInFront();

// The mixer window is the frame's child, so the windows the frame owns
// always stand in front of it. When the mixer opens, or its key brings it
// forward, those that cover the top of its first column (where its columns
// begin, with their names) are minimised, so that the person sees the
// mixer; when its key closes it, the ones still minimised come back where
// they were.
void UncoverMixerWindow();

// A window the frame owns that is open but not in front of the others
// (covered by one, or minimised) is brought to the front and made active:
// true. False when it is in front already.
bool BringOwnedWindowForward(HWND w);
void RestoreUncoveredWindows();
