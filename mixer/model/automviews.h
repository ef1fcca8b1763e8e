// The stretches of the arrangement's Automation Parts that the automation
// plays. Where Parts of one track overlap, only the top layer's stretches
// play, as with audio Parts: a recording laid over an earlier one (a pass
// made again) covers it, and the covered Take's moves must not be applied
// between the newer Take's.
#pragma once

#include <cstdint>
#include <vector>

#include "mixer/model/recchan.h"
#include "mixer/model/arr.h"
#include "mixer/model/recready.h"
#include "mixer/model/take.h"

struct ArrAutomView {
  int32_t track;   // automation track, 0..kRecTrksAutom - 1
  uint32_t slot;   // the Part
  int32_t start, length;  // on the time line
  int32_t offset;  // the sample of the Take that plays at start
  int32_t recording;  // 1: the Part is being recorded (its automation record track)
};

// Every visible section of an Automation Part on an automation track (a
// Part being recorded carries its record track in its negative play
// channel), in track and time order. Relinks the overlaps, which the
// sections read.
inline std::vector<ArrAutomView> ArrAutomationViews(ArrRec* arr) {
  std::vector<ArrAutomView> out;
  if (arr == nullptr) return out;
  ArrRelinkOverlaps(arr);
  for (uint32_t t = 0; t < kArrTracks; ++t) {
    ArrSection s{-1, 0, 0};
    while (ArrNxtVisibleSection(arr, t, &s)) {
      const PartRec& p = *ArrPart(arr, static_cast<uint32_t>(s.Part));
      const int32_t recording = p.PlayChannel < 0 ? 1 : 0;
      const int32_t channel = recording ? RecChannelTrack(p.PlayChannel) : p.PlayChannel;
      const int64_t offset = int64_t{p.Offset} + s.Start - p.Start;
      if (p.TakeKind != kTakeAutom || channel < 1 || channel > kRecTrksAutom || s.Length <= 0 || s.Start < 0 ||
          p.Offset < 0 || offset > INT32_MAX)
        continue;
      out.push_back({channel - 1, static_cast<uint32_t>(s.Part), s.Start, s.Length, static_cast<int32_t>(offset),
                     recording});
    }
  }
  return out;
}
