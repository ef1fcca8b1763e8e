// The native track element, the element module face of qvNatRec: type 220
// plays one arrangement track, type 221 a track and the next, from the
// recorder's track channels to the card's host playback channels of those
// tracks, where the mixer's column hears them. The element runs on the
// host's processor and has no DSP program, knobs or windows; the mixer
// tells it its track and the recorder that plays it with set code 18.
#pragma once

#include <cstdint>

#include "elements/elemif.h"

inline constexpr uint32_t kNatTrackMono = 220;
inline constexpr uint32_t kNatTrackStereo = 221;
inline constexpr uint32_t kElemKindNatTrack = 6;

// The element's persistent state is its length word alone: the mixer keeps
// the routing, and the type gives the channels.
inline constexpr uint32_t kNatTrackStateSize = 4;
