/*
 * Keeps the link's mode and the record-button enable as function statics, and puts a failed
 * sender's status on the status line.
 */
#include "mixer/units/ninepinlink.h"

#include "mixer/units/ninepin.h"

uint32_t& NinePinModeId() {
  // Off at start, until a mode command the engine accepts, or any mode command without a first
  // unit, replaces it.
  static uint32_t mode = kNinePinModeOff;
  return mode;
}

int& NinePinRecBtnEnable() {
  static int on = 0;
  return on;
}

int NinePinReport(int ok, int status) {
  constexpr int kStatusRefused = 3;
  // With no window given, only the status line changes and nothing is drawn.
  if (!ok) NinePinShowStatus(kStatusRefused, static_cast<uint32_t>(status), nullptr);
  return ok;
}
