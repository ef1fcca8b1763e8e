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
