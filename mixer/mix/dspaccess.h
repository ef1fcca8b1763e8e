// What a DSP command block of an element's DSP operation does with the
// mixer DSP's memory; the units' DSP command layer (mixer/units/mixdspio.h)
// carries the blocks.
#pragma once

#include <cstdint>

#include "elements/elemif.h"

// What a block does with the DSP memory.
// ReadMeter reads meter words and starts their next peaks.
enum class MixDspAccess { Write, Read, Clear, ReadMeter };

// What a block of an element's DSP operation does: ops 25 and 35 read,
// op 30 reads meters, op 40 clears, ops 5, 15 and 45 write.
constexpr MixDspAccess MixDspAccessOfOp(uint32_t op) {
  return op == kDspRead || op == kDspReadAlt ? MixDspAccess::Read
         : op == kDspReadMeter               ? MixDspAccess::ReadMeter
         : op == kDspClear                   ? MixDspAccess::Clear
                                             : MixDspAccess::Write;
}
