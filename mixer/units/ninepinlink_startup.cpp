// The 9-pin link at start-up and shutdown, and the control surface's test
// whether the machine drives the transport.
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"

void NinePinSetMode(uint32_t command) { NinePinCommand(command); }

// In drive mode with the 9-pin window's record button enabled the machine
// is armed to drive, and the control surface's motion stays off.
int NinePinDriveArmed() { return NinePinModeId() == kNinePinModeDrive && NinePinRecBtnEnable() ? 1 : 0; }
