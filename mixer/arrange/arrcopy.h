// Copying and moving the selected Parts of one arrangement into another, or
// into itself, by a time and a track offset: the routine under repeat,
// global cut and insert or delete, moving to a locator, the arrangement
// file's selected-only save and merge, and the external modules' Part
// changes.
#pragma once

#include <cstdint>

#include "mixer/arrange/services.h"
#include "mixer/model/arr.h"
#include "mixer/model/services.h"  // ArrCopyParts, which the model calls too

struct TempoMapRec;

// The tempo map, tempo (1/100 BPM) and sample rate in force before the last
// change of any of them; the code that changes them fills it before it
// retimes the Midi Parts. A tempo or rate of 0 stands for the current one.
struct ArrTempoState {
  const TempoMapRec* Map;
  uint32_t Tempo;
  uint32_t Rate;
};
extern ArrTempoState ArrPrevTempo;

// Puts `next` (null for none) in place of the loaded tempo map (TempoMap).
// The replaced map stays alive as ArrPrevTempo's, with the current tempo
// and rate, so that the Midi Parts can be retimed from it now or at a later
// open or drop; the map replaced before it is freed then. So ArrPrevTempo's
// map is always none, the loaded one or the one replaced last, and never a
// freed one.
void ArrReplaceTempoMap(TempoMapRec* next);
// Frees the loaded map and the one replaced last; ArrPrevTempo keeps no map
// (at the main window's end).
void ArrFreeTempoMaps();

// Ticks (of the current map's resolution) between position + offset and
// position under the current tempo map; 0 without a map or for offset 0.
double ArrTickShift(int32_t position, int32_t offset);

// For a Midi Part whose Take follows the tempo (a tick resolution, Take
// attribute 30): converts its start, end, snap position and Take start to
// ticks under the source map (the current one, or with `oldTempo`
// ArrPrevTempo), adds the tick shift, rescales to the current map's
// resolution and converts back to samples under the current map. Results
// are clamped to the 32-bit range. 1 with the new start, end, snap point
// (0 stays 0) and offset; 0 and nothing stored for any other Part.
int ArrRetimeMidiPart(int oldTempo, const PartRec& part, double tickShift, int32_t* start,
                      int32_t* end, int32_t* snapPoint, int32_t* offset);
