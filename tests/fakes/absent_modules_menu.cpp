// Without the module host: the menu keeps its placeholders, nothing
// auditions (see absent_modules.cpp).
#include "mixer/arrange/services.h"

int EopAuditionPlaying() { return 0; }
void EopUpdateMenu(void*) {}
