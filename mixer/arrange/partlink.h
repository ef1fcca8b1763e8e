// Checks of the Parts' channel links and names, the selection, automatic
// muting of Parts that share a play channel, and the redraw of marked Parts.
// A null device context draws nothing.
#pragma once

#include <cstdint>

#include "mixer/arrange/services.h"
#include "mixer/model/arr.h"
// The checks and repairs the model's arrangement read calls too
// (ArrCheckPartLinks, PartNameIsUsable, ArrCheckPartNames, ArrClearSelection).
#include "mixer/model/services.h"

// For a Part on a valid play channel (1..192 Audio, 1..128 other kinds):
// every Part of the same kind on another track on the same channel that
// shares a sample with it is muted (channel + 192) and redrawn, unselected
// when drawUnselected is set. 1 when a Part was muted.
int ArrMuteSameOutputOverlaps(ArrRec* arr, uint32_t slot, uint32_t track, DcHandle dc,
                              int drawUnselected);

// Redraws every Part that carries the temporary mark, and every Part whose
// crossfade partner on a lower layer carries it. Selected Parts are drawn
// unselected while KeepSel is off.
void ArrRedrawMarked(DcHandle dc, ArrRec* arr);
