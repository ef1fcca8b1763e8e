// The control surface's motion tick is left out (the scrub step is not
// specified): jog moves by the surface's own locate and nudge commands, a
// scrub step by its scrub commands, and the timer's tick adds nothing.
#include "mixer/units/services.h"

void ConsoleMotionTick() {}
