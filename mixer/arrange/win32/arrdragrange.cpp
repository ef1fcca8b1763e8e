// Whether a drag of the left or right locator in the ruler is under way:
// the ruler codes of the moves (1 left, 3 right) while the button is held.
// The locators then wait with the loop range until the drag ends.
#include "mixer/arrange/services.h"
#include "mixer/arrange/win32/arrwnd.h"

int ArrIsDraggingRange() {
  const int code = ArrChild().RulerCode;
  return code == 1 || code == 3 ? 1 : 0;
}
