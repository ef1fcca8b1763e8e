// The unit table's queries that the program's start-up reads, in an object
// of their own: a test that stands in for them links the rest of the table
// without a second definition.
#include "mixer/units/unittable.h"

int UnitHasHostUnit(int unit) { return UnitInTable(unit) && Units().ops[UnitIndex(unit)]; }
int UnitIsOpen(int unit) {
  return UnitInTable(unit) &&
         (Units().host[UnitIndex(unit)] != kNoUnitHandle || Units().card[UnitIndex(unit)] != kNoUnitHandle);
}
int UnitCardFailed(int unit) { return UnitInTable(unit) && Units().cardFailed[UnitIndex(unit)]; }
int UnitHasMixDsps(int unit) { return UnitInTable(unit) && Units().mixDspCount[UnitIndex(unit)] > 0; }
uint32_t UnitMixDspCount(int unit) { return UnitInTable(unit) ? Units().mixDspCount[UnitIndex(unit)] : 0; }
uint32_t UnitIoType(int unit) { return UnitInTable(unit) ? Units().ioType[UnitIndex(unit)] : 0; }
int UnitHwKind(int unit) { return UnitInTable(unit) ? static_cast<int>(Units().hwKind[UnitIndex(unit)]) : 0; }
const UnitOps* UnitInterface(int unit, UnitHandle* handle) {
  if (!UnitInTable(unit)) {
    if (handle) *handle = kNoUnitHandle;
    return nullptr;
  }
  if (handle) *handle = Units().host[UnitIndex(unit)];
  return Units().ops[UnitIndex(unit)];
}
