// The themed control set: seven small window classes that draw themselves
// from a descriptor their owner keeps (common/program/controldesc.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/program/controldesc.h"

// Sets bit 0 of a descriptor's state (0, 1, or 2 to toggle), stores value
// when it is 0 or more, and repaints the control at once when it exists.
void Ctl9SetState(int state, SelDat9Desc* desc, int32_t value);
void Ctl9SetState(int state, SelDat9Desc* desc);
// Draws an EdBox9 descriptor's value text into its window.
void Ctl9DrawText(EdBox9Desc* desc);

// Every black pixel of the 32-bit bitmap becomes `colour`.
void ReplaceBlackPixels(HDC dc, HBITMAP bitmap, COLORREF colour);

// A bitmap resource as a DIB section made from the resource's bits (24-bit
// RGB), else as LoadBitmapA loads it; null when there is none.
HBITMAP LoadBitmapBits(HINSTANCE instance, uint32_t res);

// Draws bitmap resource `id` at the top left of dc straight from the
// resource's bits (1, 4, 8 or 24 bits a pixel, uncompressed): the pixels
// that loading it with LoadBitmapA and copying it give, without converting
// the whole picture to the screen's format first. False, drawing nothing,
// for any other bitmap or a resource that does not hold its whole image.
bool DrawBitmapResource(HDC dc, HINSTANCE instance, uint32_t id);
