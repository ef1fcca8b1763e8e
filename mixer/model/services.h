// Services of the arrange editor that the model calls: the edit routines
// that the arrangement file's save, read, merge and flatten run over an
// arrangement, and the arrange view's scale that bounds snapping. The
// arrange layer defines them (arrcopy, partlink, rectrk, takerefs and
// arrview in mixer/arrange/); they need no window, so the model's tests
// link the real ones. A null device context draws nothing.
#pragma once

#include <cstdint>

#include "mixer/model/arr.h"

// A device context as the editing routines pass it along; the same type as
// HDC. Null: nothing is drawn.
using DcHandle = struct HDC__*;

// ---- Copying Parts ----

// Places the selected Parts of `src` into `dest` (which may be the same
// arrangement) at their start + *timeOffset on their track + trackOffset,
// copying them (`copy`) or moving them; tempo-following Midi Parts keep
// their musical position instead while a tempo map is loaded or `oldTempo`
// is set (then retimed from ArrPrevTempo). With `snap` each new range is
// snapped to the edit grid, kept within its Take. *timeOffset comes back with the
// shifts made on overlaps. With EditOverlapMode 40892 a Part of the
// destination track that the new range overlaps blocks it (when moving,
// not the selected Parts, which move too; within one arrangement, not a
// crossfade partner); with `shiftOnOverlap` the time offset is shifted so
// that the range meets the blocker (each Part shifts it at most once).
//
// Returns the destination, which may have moved as it grew: callers store
// it back. *error (when not null) is set to 0, or to the string id of the
// failure: 186 out of range, 187 a blocking overlap, 216 too many Parts,
// 192 no memory, 145 a missing argument; after these nothing has changed.
// With `keepGoing` the Parts that cannot be placed are skipped and 238 is
// left in *error.
//
// The placed Parts are selected copies (the source Parts of a copy are
// deselected); afterwards overlap links are recomputed, layers raised
// where the copies landed on a Part of their layer, another track or came
// from another arrangement, crossfade links checked; with `channel` a
// placed Part on a track with a record track of its kind (for a link
// group: every member's track) plays on that record track; every selected
// Part's selected bit set to KeepSel, muting (EditMultiOutMode 40896) the
// Parts that share its play channel on other tracks. With a device context
// the changed Parts are redrawn.
ArrRec* ArrCopyParts(DcHandle dc, ArrRec* dest, ArrRec* src, int32_t* timeOffset,
                     int32_t trackOffset, int copy, int snap, int shiftOnOverlap, int keepGoing,
                     int oldTempo, int channel, uint32_t* error);

// Clears the selected bit of every Part; returns how many were selected.
// With `redraw`, each changed Part is redrawn into dc, or, without one, the
// arrange windows when anything changed.
uint32_t ArrClearSelection(ArrRec* arr, DcHandle dc, int redraw);

// ---- Checks and repairs after a read ----

// After an arrangement was read: clears, with the rest of its link group
// below it, every assignment whose number is above 128, or whose kind is
// not Audio, Automation or Midi while it has a number; then checks the
// links (ArrTrkCheckLinks). Returns the tracks cleared.
uint32_t ArrCheckRecTrkAssign(ArrRec* arr);

// 1 when every channel-link bit has its partner: bit 1 a Part with bit 2 on
// the next track, bit 2 a Part with bit 1 on the previous track (ArrLinkNxt,
// ArrLinkPrv); else 0. With `repair` every bit without a partner is cleared
// (until none is left) and its Part redrawn.
int ArrCheckPartLinks(ArrRec* arr, int repair, DcHandle dc);

// Whether a Part name is usable as it stands: terminated within its 64
// bytes, not empty, not beginning with a blank, none of ? * < > / \ : | ".
bool PartNameIsUsable(const char* name);

// 1 when every Part name is usable (PartNameIsUsable), else 0; with
// `repair` each bad name is mended (terminated, bad characters made
// blanks, leading blanks dropped; a name left empty takes its Take's name)
// and its Part redrawn.
int ArrCheckPartNames(ArrRec* arr, int repair, DcHandle dc);

// ---- Queries ----

// Empties the Take store's ring of Takes in use and puts into it the Take
// of every Part of every track of `arr` (each once). With `close`, the files
// of Takes that were in the ring before and are no longer in it are closed
// and the Take windows told (TakeRingCloseOthers). Part Take references
// that name no open Take are passed over.
void ArrSyncTakeRefs(const ArrRec* arr, int close);

// Samples per pixel of the arrange view (its Hzoom): a snap moves a
// position at most 12 of its pixels.
int32_t ArrViewHzoom();
