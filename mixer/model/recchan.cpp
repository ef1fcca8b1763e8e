/*
 * Encodes record tracks and passes into play channels; out-of-range arguments give 0.
 */
#include "mixer/model/recchan.h"

int32_t RecMemberTrack(int32_t firstTrack, int32_t member) {
  if (firstTrack < 1 || firstTrack > kRecTrackCount || member < 0) return 0;
  // Example: first 170, member 1 gives (169 + 48) % 192 = 25, track 26.
  const int64_t slot = (int64_t{firstTrack} - 1 + int64_t{kRecMemberStep} * member) % kRecTrackCount;
  return static_cast<int32_t>(slot + 1);
}

int32_t RecPlayChannel(int32_t recordTrack, int32_t pass) {
  if (recordTrack < 1 || recordTrack > kRecTrackCount || pass < 0 || pass > kRecMaxPass) return 0;
  return -(recordTrack + kRecTrackCount * pass);
}
