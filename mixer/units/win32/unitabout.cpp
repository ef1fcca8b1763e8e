#include <windows.h>

#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

// The About box's two lines of each unit: what it is, and its streams and
// mixer DSPs; 0 for a slot without a unit.
int UnitAboutTexts(int index, char* first, int firstSize, char* second, int secondSize) {
  const int unit = UnitNumber(index);
  if (unit < 1 || unit > kUnitSlots || first == nullptr || second == nullptr || firstSize <= 0 ||
      secondSize <= 0)
    return 0;
  const bool host = UnitHasHostUnit(unit) != 0;
  if (!host && UnitCardHandle(unit) == kNoUnitHandle) return 0;
  wsprintfA(first, "Unit %d: %s", unit, host ? "Quorvale unit" : "RQ7/Corbelle card");
  wsprintfA(second, "%u streams, %u mixer DSPs", static_cast<unsigned>(Units().streamCount[index]),
            static_cast<unsigned>(UnitMixDspCount(unit)));
  return 1;
}
