// The tape-transport bar window.
#pragma once

#include <windows.h>

inline constexpr char kTapeTransClass[] = "TapeTransWnd_WC";
inline constexpr int kTransportBarHeight = 29;
// Rewind, fast forward, stop, play and record, left to right.
inline constexpr int kTransportButtons = 5;

// Creates the bar along the bottom of the frame's client area (it is kept
// in the window table); the bar already open when there is one.
HWND TransportBarCreate(HWND frame);
// Redraws every field and the lamps.
void TransportBarShowAll();
// The client rectangle of button i (0..4) of the bar.
void TransportButtonRect(int i, RECT* r);
