#include "takerefs.h"

#include "mixer/model/take.h"

void ArrSyncTakeRefs(const ArrRec* arr, int close) {
  TakeRingClear();
  // TakeRingAdd leaves a Take that is already a member where it is, so a
  // Part that names the Take of the Part before it (a track's Parts often
  // come from one Take) needs no look-up.
  uint32_t last = 0;
  ArrForEachPart(arr, [&last](uint32_t, uint32_t, const PartRec& part) {
    if (part.Take == last) return;
    last = part.Take;
    if (TakeRec* take = TakeFromRef(part.Take)) TakeRingAdd(take);
  });
  TakeRingCloseOthers(close);
}
