// Programs without the unit layer (tests of the dialogs) show "-" for every
// unit in the About box. Alone in its file: where the unit layer is linked,
// its own answer is found first and this file is never pulled in.
#include "mixer/units/services.h"

int UnitAboutTexts(int, char*, int, char*, int) { return 0; }
