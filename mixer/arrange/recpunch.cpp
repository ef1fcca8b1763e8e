// The record pass as the record-ready changes during a recording reach it
// (apart from the pass itself: the tests' stand-in of the model's services
// replaces these).
#include "mixer/arrange/recpass.h"
#include "mixer/arrange/services.h"

void ArrTrimRecordParts(int32_t position, const int* audio, int audioCount, const int* autom, int automCount,
                        const int* midi, int midiCount) {
  ArrTrimRecordTracks(position, audio, audioCount, autom, automCount, midi, midiCount);
}

int ArrRecordLoopTakes(int32_t position, const int* audio, int audioCount, const int* autom, int automCount,
                       const int* midi, int midiCount) {
  return ArrRecordPunchIn(position, audio, audioCount, autom, automCount, midi, midiCount);
}

int32_t ArrRecordStartLoc() { return ArrRecordPassStart(); }
