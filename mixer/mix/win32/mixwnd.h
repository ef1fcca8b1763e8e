// The mixer window and its column windows (see mixwnd.cpp), and the element
// edit commands their menus carry out (mixedit.cpp).
#pragma once

#include <windows.h>

#include "mixer/mix/mixdoc.h"

// Height of a column's name label above its elements.
constexpr int kMixLabelHeight = 16;

// 1 full view, 2 small view, 0 no window.
int MixGetViewSize(const MixDoc* doc);
// Creates the document's window in view 1 or 2 (0: the view stored) as the
// frame's child, replacing a window it has; the window or null.
WndHandle MixCreateWnd(MixDoc* doc, int view);
// 1 when the mix file said the window was open.
int MixWndOpenFlag(const MixDoc* doc);
// The columns laid out again (after the document's columns changed); one
// column's window made again (after its elements moved).
void MixRefreshWnd(MixDoc* doc);
void MixRebuildColumnWnd(MixColumn* col);
// The column's place in the document's order, from 0: the column number
// the elements are told and show in their big windows' captions.
uint32_t MixColumnIndex(const MixColumn* col);

// Registers MixWnd_WC, MixChildWnd_WC and MixColWnd_WC; the skin's mixer
// colours (background, then the column's 17).
void MixRegisterWndClasses(void* instance);
void MixWndSetSkin(uint32_t background, const uint32_t* column, int count);

// The context menus: of a column at a point of its window, and of the
// scrolled area (a place without a column).
void MixColumnMenu(HWND wnd, MixColumn* col, POINT at);
void MixViewMenu(HWND wnd, MixDoc* doc, POINT at);
// The column name dialog.
void MixColumnNameCmd(MixColumn* col);
