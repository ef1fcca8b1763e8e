// Arming a track while the transport plays recomputes the record limit
// (alone in its file: the tests' stand-in of the model's services replaces
// it).
#include "mixer/units/services.h"
#include "mixer/units/win32/transport_host.h"

void TransportSetRecLimit(uint32_t samples) { TransportRecLimit() = samples; }
