// The record pass: one new Take per channel of every armed Audio record
// track (and one per armed Midi and Automation record track), laid as Parts
// on the Virtual Tracks that hold the record track, above whatever they
// overlap; loop passes stacked on groups of Virtual
// Tracks; and the stop, which hands the Parts of the last pass their record
// tracks and trims them to the stop position.
#pragma once

#include <cstdint>

#include "mixer/arrange/services.h"
#include "mixer/model/timecode.h"

// What the record pass asks of the transport and the mixer.
struct RecPassSeams {
  // Channels of the record track's link group (1 for a mono track).
  int32_t (*groupWidth)(int32_t recTrack) = nullptr;
  // The mixer column name of the recorder element of the record track; ""
  // or null for the default name.
  const char* (*columnName)(int32_t recTrack) = nullptr;
  // Directs the recording of the record track into the Take from `start`.
  void (*playTake)(int32_t recTrack, uint32_t take, int32_t start) = nullptr;
  // The local time as "YYMMDD-hhmmss" into out; used when
  // ProcOpts().appendLocalTime is set.
  int (*localTimeStamp)(char* out, int size) = nullptr;
  // The native recorder: its current location, and the lowest location up
  // to which the recorded audio of every track has reached the disk (how
  // far the transfers got, so that a stalled recorder ends a wait).
  int32_t (*currentLoc)() = nullptr;
  int32_t (*recTransferLoc)() = nullptr;
  // 1 when the recorded audio has reached the disk up to `location`: on
  // every recording track (`tracks` null, a record stop) or on the listed
  // Audio record tracks (a loop pass's).
  int (*recTransferReached)(int64_t location, const int32_t* tracks, int32_t count) = nullptr;
  // The recorder's location over all its devices, which the audio must
  // reach at a record stop; below 0 without a recorder.
  int64_t (*recorderLoc)() = nullptr;
  // The position displays (bars, time code, video, automation) follow the
  // location while the pass waits for the recorder.
  void (*showPosition)(int32_t location) = nullptr;
  // Sleeps for the given milliseconds between two looks.
  void (*sleep)(int ms) = nullptr;
  // The mixer's record time code of the recording's start position; 0
  // when it has none (the Takes then carry no time stamp).
  int (*recordTimeCode)(int32_t start, TcRec* out) = nullptr;
  // The knob reference of the log an Automation Take recorded; its Part
  // keeps it at the stop.
  uint16_t (*automKnobRef)(uint32_t take) = nullptr;
};
void RecSetPassSeams(const RecPassSeams& seams);

// Lays the Parts of a recording of [*start, *end). 1 when laid; 0 after a
// message, with the arrangement rolled back. *conflict (when not null) is
// set to 1 when a laid Part overlaps an Audio Part on its track that plays
// on the same channel.
int ArrRecordPass(int32_t* start, int32_t* end, int createTakes, int* conflict);

// A loop or punch pass `pass` (0-based) starting at `position`: the Parts of
// the previous pass are trimmed there, then a new Take per channel is laid
// on the pass's stack of Virtual Tracks (stack = pass mod stacks).
int ArrRecordLoopStep(int32_t position, int32_t end, int32_t pass, int32_t stacks);

// The end of the recording at `stopPosition`; `lastPass` is the pass that
// was recording. 1 when Parts were recorded.
int ArrRecordStop(int32_t stopPosition, int32_t lastPass);

// Undoes the pass when it fails; 1 when it rolled back.
int ArrRecordRollback();

// Trims the Parts being recorded on the listed Audio record tracks in the
// current pass at `position`: a Part starting there or later is removed
// with its Take file, one reaching past it ends there (its Take's length
// with it). Nothing happens unless a pass is pending.
void ArrTrimRecordParts(int32_t position, const int32_t* audioTracks, int32_t count);
// The same for the listed record tracks of each kind (Audio, Automation,
// Midi).
void ArrTrimRecordTracks(int32_t position, const int32_t* audio, int32_t audioCount, const int32_t* autom,
                         int32_t automCount, const int32_t* midi, int32_t midiCount);
// Record tracks armed while the transport records punch in at `position`:
// each gets its Takes and Parts of the pass being recorded, on the pass's
// stack, from there to the recording's end. 0 when no recording is pending
// or the position lies at its end; 0 after a message when the Parts could
// not be laid (the recording is rolled back).
int ArrRecordPunchIn(int32_t position, const int32_t* audio, int32_t audioCount, const int32_t* autom,
                     int32_t automCount, const int32_t* midi, int32_t midiCount);
// Where the running recording started.
int32_t ArrRecordPassStart();
// 1 from the start of a record pass until its stop (or its roll-back)
// settles it: the Parts it laid are still being recorded into.
int ArrRecordPassPending();
// Redraws every Part being recorded (negative play channel) while a pass is
// pending.
void ArrRedrawRecordParts(DcHandle dc);
