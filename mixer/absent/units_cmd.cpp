// The video commands and the DSP mask check's flag are left out (not
// specified): they change nothing outside the shell's own settings.
#include "mixer/units/services.h"

void VideoCommand(void*, uint32_t) {}
int UnitsDspMaskFlag() { return 0; }
