// The road from the recorder's track channels to the card: the tracks
// that native track elements attach are played on the host playback
// channels of the card, one stream per recorder carrying all of its
// attached tracks (win32/natstream_win.cpp: a wave stream of the device
// library on the wave device).
#pragma once

#include <cstdint>
#include <string>

struct Recorder;

// Attaches track channel `channel` (0..127) of `rec` and plays it on host
// playback channel `line` (0-based, counted over the wave device's
// boards). False with the reason in `error` when the channel cannot be
// attached or the stream cannot be opened or mapped; nothing is left
// attached then.
bool NatRoadAttach(Recorder* rec, int32_t channel, int32_t line, std::string* error);
// Lets go of the track on `line` of `rec`; the stream closes with its last
// track.
void NatRoadDetach(Recorder* rec, int32_t line);
