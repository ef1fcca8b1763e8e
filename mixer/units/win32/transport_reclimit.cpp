// The record limit of the running recording, samples per track (0 none).
#include "mixer/units/win32/transport_host.h"

uint32_t& TransportRecLimit() {
  static uint32_t samples = 0;
  return samples;
}
