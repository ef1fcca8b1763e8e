// The native recorder's location and disk transfers as a record stop and
// a loop pass wait on them. Record track r records onto engine track r.
#include <cstdint>

#include "mixer/model/recready.h"
#include "mixer/units/natlink.h"
#include "mixer/units/services.h"

int64_t NatDevGetExpandedClocAll() { return NatLinkApi() ? NatLinkClocAll() : 0; }

int NatDevGetRecTfrLocs(int64_t position) {
  int32_t armed[kRecTrksAudio];
  const int32_t n = RecTrksReady(kRecKindAudio, armed, kRecTrksAudio);
  return NatDevGetRecTfrLocsSub(static_cast<int32_t>(position), static_cast<int32_t>(position >> 32), armed, n);
}

int NatDevGetRecTfrLocsSub(int32_t position, int32_t high, const int32_t* tracks, int32_t count) {
  if (!NatLinkApi() || (count > 0 && tracks == nullptr)) return 1;
  const int64_t at = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 |
                                          static_cast<uint32_t>(position));
  return NatLinkRecTfrReached(at, tracks, count < 0 ? 0 : count);
}
