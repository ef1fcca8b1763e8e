// The 64-96 kHz test of a unit (1..4): a host-interface unit whose card has
// mixer DSPs runs the 64-96 kHz I/O modes (the menu's remap moves such a
// unit's choice onto them).
#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

int UnitRate96kCapable(int unit) { return UnitHasHostUnit(unit) && UnitHasMixDsps(unit) ? 1 : 0; }
