// The video link is left out (not specified): its settings go nowhere. The
// cards' sync command and the units' rate, of which only the mixer's
// elements hear here, and the engine's small-buffer flag.
#include "mixer/mix/services.h"
#include "mixer/units/services.h"

void UnitsSetSampleRate(int, uint32_t rate, int32_t, int) { MixSendSampleRateToElems(rate); }
void CardsSyncCommand(uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t) {}
void VideoSetSampleRate(uint32_t) {}
void VideoSetOffset(uint32_t) {}
void VideoSetScrubLoc(int32_t) {}
void VideoPrepPlay(int32_t) {}
int EngineSmallBufFlag() { return 0; }
