// The cards' parameter queries and sync flags are left out (the card's DSP
// command layer for them is not specified): the external clock watch finds
// no valid card clock and no rate on the TDIF inputs.
#include "mixer/units/services.h"

int UnitCardGetParam(int, CardParams* params) {
  params->clockValid = 0;
  params->sampleRate = 0;
  return 0;
}
int CardSetSyncFlags(int) { return 0; }
int CardClearSyncFlags(int) { return 0; }
uint32_t CardInputSrate(int, int) { return 0; }
