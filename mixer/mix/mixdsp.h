// The mixer's DSP allocation: every element of the document is placed on a
// mixer DSP of the unit its routing names, with room for its processing load
// and its memory areas; the placement is the handle the element gets in
// QVLoadElement, and the element's DSP requests come back through
// DspCommandBlock, which turns them into command blocks for that DSP.
#pragma once

#include <cstdint>

#include "elements/dspcmd.h"
#include "elements/elemif.h"

struct MixDoc;
struct MixElem;

// What one mixer DSP holds: processing load and words of memory per area
// type (0 and 1 data, 2 program, 3 sample, 5 two-bank data).
struct MixDspCapacity {
  uint32_t Load = 1000;
  uint32_t Words[kElemAreaCount] = {0x4000, 0x4000, 0x8000, 0x40000, 0, 0x4000};
};

// Places every element of the document (and unloads those that lose their
// place). 1 when every element that can run found room; the limits met are
// reported with messages 304 (data memory), 305 (program memory) and 308 (a
// unit without mixer DSPs), each at most once per run. An element whose
// load a DSP block failed is taken off again (nothing is retried) and
// message 154 names the first unit where that happened.
int MixerDspAllocate(MixDoc* doc);
// Every mixer DSP of the units stops running elements (its running order
// emptied); 1 when every DSP took it.
int MixDspStopAll();
// Unloads the element from its DSP and frees its placement.
void MixDspRelease(MixElem* elem);

// The mixer DSP state after the last allocation, checked from the timer:
// message 303 once each time the processing limit is newly reached.
int MixCheckDspLimit();
