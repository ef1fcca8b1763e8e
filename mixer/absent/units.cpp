// No sync, 9-pin or video yet: their settings go nowhere.
#include "mixer/units/services.h"

int UnitsSetSync() { return 1; }
void TransportSetRecLimit(uint32_t) {}
void NinePinSetTimecodeFormat(uint32_t) {}
void NinePinSetMachineFlags(uint32_t, uint32_t) {}
void NinePinTransportEvent(int, int32_t) {}
void NinePinTrackReady(int) {}
void VideoSetSampleRate(uint32_t) {}
void VideoSetOffset(uint32_t) {}
void VideoSetScrubLoc(int32_t) {}
void VideoPrepPlay(int32_t) {}
int EngineSmallBufFlag() { return 0; }
