// No units, no 9-pin link, no video service: the commands change nothing
// outside the shell's own settings.
#include "mixer/units/services.h"

void UnitCardSetMadiPattern(int, int) {}
void UnitCardUpdateMixState(int) {}
void VideoCommand(void*, uint32_t) {}
int UnitsDspMaskFlag() { return 0; }
