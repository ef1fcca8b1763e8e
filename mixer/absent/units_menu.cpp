// The video link is left out (not specified): no video file is open.
#include "mixer/units/services.h"

int VideoFileIsOpen() { return 0; }
