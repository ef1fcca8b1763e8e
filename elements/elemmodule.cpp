/*
 * Fallback host callbacks: DSP requests answer -1 (no resource), notifications answer 0.
 */
#include "elements/elemmodule.h"

int32_t ELEMAPI ElemNoDsp(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return kDspNoResource; }
int32_t ELEMAPI ElemNoNotify(void*, uint32_t, uintptr_t) { return 0; }
