// Without the module host: no module's menu item runs (see absent_modules.cpp).
#include "mixer/arrange/services.h"

void EopRunTool(void*, uint32_t) {}
