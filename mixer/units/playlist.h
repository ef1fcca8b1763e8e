// Play lists: what one output track plays, sample by sample, compiled from
// the arrangement's visible sections with their fades and crossfades, or made
// for one Take, for silence or for a list of Takes. Each list is handed to the
// device that serves the track (SendTrackPlayList) and freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/formats/playevents.h"

struct ArrRec;

// A header with room for the two counts of events (the counts are set to
// them); null when the heap has no room.
PlayList* PlayListNew(uint32_t count0, uint32_t count1);
// Room for `more0` and `more1` events beyond the counts (which do not
// change). An absent array is made exactly that big; a present one grows in
// steps of 4096 bytes (list 0) or 8192 bytes (list 1) when it is too small.
// On failure the whole list is freed and 0 returned; else 1.
int PlayListGrow(PlayList* list, uint32_t more0, uint32_t more1);
// 0 for a null list, else frees both arrays and the header and returns 1.
int PlayListFree(PlayList* list);

// Compiles the list of output track `channel` (1..kPlayChannels) from every
// Virtual Track of the arrangement (track -1) or from one, and sends it. 0
// after message 195 (new list) or 196 (growth) when the heap fails, or when
// the send fails; else 1.
int CompileTrackPlayList(const ArrRec* arr, int32_t channel, int32_t track);
// The same onto output track `channel` from the Parts whose play channel is
// `source`, which need not be a valid output (solo play puts Parts without
// an output of their own on a spare one).
int CompileChannelOnTrack(const ArrRec* arr, int32_t channel, int32_t source, int32_t track);
// Compiles and sends the list of every output track; 0 when any failed.
int CompileAllPlayLists(const ArrRec* arr);
// The loop-record pass whose Parts (negative play channels of that pass)
// the compiled lists record into; 0, an ordinary recording, at the start.
void PlayListSetRecordPass(int32_t pass);
// The record tail of the Parts being recorded, in samples: the last that
// many of each record what was heard while its range's end played, and
// the channel plays on there what the arrangement holds (0: none).
void PlayListSetRecordTail(int32_t samples);
// The Take from its data start after a silence of `leadIn` samples, then
// silence to the end; fade sets the fade flag on the Take and the closing
// silence. The send result.
int PlayOneTake(int32_t channel, uint32_t leadIn, uint32_t take, int fade);
// The same with the Take as a record entry and no fade flags; `arg` goes to
// the send.
int PlayTakeOnTrack(int32_t channel, uint32_t leadIn, uint32_t take, int32_t arg);
// One silence over the whole time line.
int SilenceTrack(int32_t channel);

struct PlayTakeEntry {
  uint32_t Take;    // 0: silence
  uint32_t Offset;  // samples after the Take's data start
  uint32_t Length;
};
// One event per entry, then a closing silence when the lengths fall short of
// the whole time line. The send result; a list the send refused stays
// allocated until the channel's next list replaces it.
int PlayTakeListOnTrack(int32_t channel, uint32_t n, const PlayTakeEntry* entries, int fade);

// Hands the list of output track `channel` to the device that serves it
// (the native device link); nonzero on success. The caller keeps and frees
// the list.
int SendTrackPlayList(int32_t channel, const PlayList* list, int32_t arg);

// The play-list heap, which the MIDI logs' records share: a zero-filled
// block (null when the heap has no room), and its release (null is ignored).
void* PlayListHeapAlloc(size_t bytes);
void PlayListHeapFree(void* block);

// Tests: the play-list heap fails every allocation after `n` more succeed
// (-1: never fails); the number of blocks it holds.
void PlayListHeapFailAfter(int32_t n);
int32_t PlayListHeapBlocks();
