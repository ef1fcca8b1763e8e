// The 9-pin sync state the menu and status bar show.
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"

int NinePinSyncEnabled() {
  const uint32_t mode = NinePinModeId();
  return mode != kNinePinModeOff && mode != kNinePinModeDrive ? 1 : 0;
}
