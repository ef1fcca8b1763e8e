// The 9-pin sync state the menu, the status bar and the arrange editor's
// scrub ask for.
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"
#include "mixer/units/solo.h"

int NinePinSyncEnabled() {
  const uint32_t mode = NinePinModeId();
  return mode != kNinePinModeOff && mode != kNinePinModeDrive ? 1 : 0;
}

// The lock and video-lock modes: the transport follows the machine, so a
// scrub goes to the machine rather than to the units.
int NinePinIsLockMode() {
  const uint32_t mode = NinePinModeId();
  return mode == kNinePinModeLock || mode == kNinePinModeVideoLock ? 1 : 0;
}
