// The status word the external clock watch reads.
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"

uint32_t UnitGetStatus(int unit) {
  UnitHandle h = kNoUnitHandle;
  const UnitOps* ops = UnitInterface(unit + 1, &h);
  uint32_t status = 0;
  if (ops == nullptr || h == kNoUnitHandle || !ops->UnitOpGetStatus(h, &status)) return 0;
  return status;
}
