// The main menu's 9-pin mode commands.
#include "mixer/shell/services.h"
#include "mixer/units/ninepin.h"
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"
#include "mixer/units/unittable.h"

// A mode the engine refuses is not taken: the mode in force stays. Without
// a first unit there is no engine to tell; the choice is kept for the next
// start.
uint32_t NinePinCommand(uint32_t id) {
  if (id < kNinePinModeOff || id > kNinePinModeDrive) return NinePinModeId();
  if (!UnitHasHostUnit(1)) return NinePinModeId() = id;
  int status = 0;
  const int ok = NinePinSendByte(kNinePinMode, static_cast<uint8_t>(id - kNinePinModeOff), &status);
  if (!NinePinReport(ok, status)) return NinePinModeId();
  NinePinModeId() = id;
  return id;
}

int NinePinIsDriveMode() { return NinePinModeId() == kNinePinModeDrive ? 1 : 0; }

void NinePinSetActive(int on) {
  NinePinRecBtnEnable() = on ? 1 : 0;
  NinePinWndRepaint();
}
