// No sync, cards, 9-pin or video yet: their settings go nowhere; of the
// sample rate only the mixer's elements hear.
#include "mixer/mix/services.h"
#include "mixer/units/services.h"

void UnitsSetSampleRate(int, uint32_t rate, int32_t, int) { MixSendSampleRateToElems(rate); }
void CardsSyncCommand(uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t) {}
void VideoSetSampleRate(uint32_t) {}
void VideoSetOffset(uint32_t) {}
void VideoSetScrubLoc(int32_t) {}
void VideoPrepPlay(int32_t) {}
int EngineSmallBufFlag() { return 0; }
