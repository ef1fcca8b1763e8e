// The punch range of the running recording and its record limit. The
// recording punches in where its pass started (the left locator, or where
// the transport stood past it) and out at the right locator, or earlier
// where the record folder would be full: the limit, in samples per track,
// that arming a track while the transport plays recomputes.
#include <algorithm>
#include <cstdint>

#include "mixer/arrange/services.h"
#include "mixer/model/settings.h"
#include "mixer/units/services.h"
#include "mixer/units/win32/transport_host.h"

int32_t TransportPunchInLoc() { return ArrRecordStartLoc(); }

int32_t TransportPunchOutLoc() {
  const int64_t out = Locs().RightLoc;
  const uint32_t recLimit = TransportRecLimit();
  if (recLimit == 0) return static_cast<int32_t>(out);
  return static_cast<int32_t>(std::min<int64_t>(out, int64_t{ArrRecordStartLoc()} + recLimit));
}
