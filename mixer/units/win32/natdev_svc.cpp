// The native devices' services the model and the shell ask for while the
// program runs.
#include <windows.h>

#include "mixer/model/arr.h"
#include "mixer/model/take.h"
#include "mixer/units/playlist.h"
#include "mixer/units/services.h"
#include "mixer/units/win32/natdev_win.h"

// Without the library this reports idle (1), so nothing waits on devices that do not exist.
int NatDevAllIdle() { return NatLinkApi() ? NatLinkAllIdle() : 1; }

namespace {
// Adapts Sleep to the plain function pointer that NatLinkWaitIdle takes as its sleep callback.
void SleepMs(uint32_t ms) { Sleep(ms); }
}  // namespace

// The 10 and the timeout are handed to NatLinkWaitIdle unchanged. Without the library it returns 1
// at once.
int NatDevWaitIdle(uint32_t timeoutMs) { return NatLinkApi() ? NatLinkWaitIdle(10, timeoutMs, SleepMs) : 1; }

int NatDevAnyInStatus3() { return NatLinkApi() ? NatLinkAnyPrepared() : 0; }

// Returns 1 only when the link reports a disk error, and writes the Take reference only then and
// only if take is non-null.
int NatDevGetDiskErrorStat(uint32_t* take) {
  int32_t ref = 0;
  if (NatLinkApi() == nullptr || !NatLinkDiskError(&ref)) return 0;
  if (take != nullptr) *take = static_cast<uint32_t>(ref);
  return 1;
}

void NatDevSetSrate(uint32_t rate) {
  if (NatLinkApi() == nullptr) return;
  NatLinkSetSrate(rate);
}

// The first argument is ignored, and the offset is reinterpreted as signed.
void NatDevSetTimeCodeStatics(uint32_t, uint32_t tcOffset) {
  if (NatLinkApi()) NatLinkSetTimeCode(static_cast<int32_t>(tcOffset));
}

// Returns 0 without the library or when take or buffer is null. The int16_t buffer is handed over
// as NatEnvelopePoint entries, and the Take is named by its TakeRef.
int NatDevGetEnvelopes(uint32_t count, uint32_t samplesPerEntry, TakeRec* take, uint32_t position,
                       int16_t* buffer) {
  if (NatLinkApi() == nullptr || take == nullptr || buffer == nullptr) return 0;
  return NatLinkEnvelopes(static_cast<int32_t>(count), static_cast<int32_t>(samplesPerEntry),
                          static_cast<int32_t>(TakeRef(take)), position,
                          reinterpret_cast<NatEnvelopePoint*>(buffer));
}
