// Record-ready changes of the first 32 record tracks reach the machine in
// drive mode.
#include "mixer/model/recready.h"
#include "mixer/units/ninepin.h"
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"

namespace {
constexpr int kNinePinTracks = 32;
}  // namespace

void NinePinTrackReady(int recTrack) {
  if (NinePinModeId() != kNinePinModeDrive || recTrack < 1 || recTrack > kNinePinTracks) return;
  const bool armed = RecTrkGetState(kRecKindAudio, recTrack) != 0;
  int status = 0;
  const int ok = NinePinSendByte(armed ? kNinePinArmTrack : kNinePinSafeTrack, static_cast<uint8_t>(recTrack), &status);
  NinePinReport(ok, status);
}
