#pragma once
// The frame's side of its owned windows' stacking (ownedorder.cpp).
#include <windows.h>

// Posted to the frame to raise its owned windows (QueueRaiseOwned); the
// frame answers it with OnRaiseOwned.
constexpr UINT kMsgRaiseOwned = WM_APP + 1;

// Raises the owned windows over the frame on the X server now.
void RaiseOwnedWindows();

// The same once the current change of the frame's place is complete.
void QueueRaiseOwned(HWND frame);

// The posted raise arrived.
void OnRaiseOwned();
