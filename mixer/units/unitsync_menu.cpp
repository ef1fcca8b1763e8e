// The later units' clocks follow the first unit's while it has a host
// interface: its clock runs the units' sync link, so their own "Internal"
// clock is not offered.
#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

int UnitsClockLinkedToFirst() { return UnitHasHostUnit(1); }
