// The transport's loop-recording pass bookkeeping and the record lamps'
// hold position, kept for the timer and the record passes.
#include "mixer/model/recready.h"
#include "mixer/units/services.h"

namespace {
int32_t passCount = 0;
int32_t lampHold = -1;
}  // namespace

int32_t TransportPassCount() { return passCount; }
void TransportSetPassCount(int32_t count) { passCount = count; }
// A loop recording's number of stacks: the deepest record loop stack the
// track column made (the Virtual Tracks recording onto one record track).
int32_t TransportPassLimit() { return MaxTrksPerRecTrack(); }
int32_t TransportLampHoldLoc() { return lampHold; }
void TransportSetLampHoldLoc(int32_t position) { lampHold = position; }
