// The video link is left out (not specified): its settings go nowhere. The
// engine's small-buffer flag is not specified either.
#include "mixer/units/services.h"

void VideoSetSampleRate(uint32_t) {}
void VideoSetOffset(uint32_t) {}
void VideoSetScrubLoc(int32_t) {}
void VideoPrepPlay(int32_t) {}
int EngineSmallBufFlag() { return 0; }
