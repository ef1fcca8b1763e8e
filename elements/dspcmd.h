// The host side of the element modules' DSP callback: DspCommandBlock
// answers an element's request on the memory areas of its placement and
// turns it into command blocks of at most 255 words for the mixer DSP the
// placement names. The blocks go to one DSP port: in the program the units'
// DSP command layer, in the element modules' tests a simulated DSP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "elements/elemif.h"
#include "elements/mixdspplace.h"

// The host DSP callback of the element modules: 0 when every block was
// accepted, -1 for a null handle, -2 for a refused request or a failed
// block (the blocks before it stay done; nothing is retried).
int32_t ELEMAPI DspCommandBlock(void* dspHandle, uint32_t op, uint32_t memIndex, uint32_t offset, uint32_t count,
                                uint32_t* words);
