#include "partedit.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "mixer/model/arrlist.h"
#include "mixer/model/take.h"

namespace {

constexpr uint32_t kMaxGain = 65536;
constexpr int32_t kAudioChannels = 192;
constexpr int32_t kOtherChannels = 128;

int32_t GainArg(uint32_t gain) { return static_cast<int32_t>(std::min(gain, kMaxGain)); }

// 1..192 for Audio, 1..128 for Automation and Midi; muted (193..) and
// recording (negative) channels play on no channel.
bool HasValidChannel(const PartRec& part) {
  const int32_t top = part.TakeKind == kTakeAudio ? kAudioChannels : kOtherChannels;
  return part.PlayChannel >= 1 && part.PlayChannel <= top;
}

struct ChanSpan {
  uint16_t Kind;
  int32_t Channel;
  int64_t Start;
  int64_t End;
  uint32_t Track;
};

// Sweep over spans of one kind and channel in start order. The two latest
// ends seen so far on different tracks are enough: a span overlaps an
// earlier span of another track exactly when it starts before the latest
// end that lies on a track other than its own.
bool SweepHasOverlap(const std::vector<ChanSpan>& spans, size_t from, size_t to) {
  int64_t end1 = INT64_MIN, end2 = INT64_MIN;  // end1 on track1, end2 on another track
  uint32_t track1 = kArrNoSlot;
  for (size_t i = from; i < to; ++i) {
    const ChanSpan& s = spans[i];
    const int64_t latestElsewhere = s.Track != track1 ? end1 : end2;
    if (s.Start < latestElsewhere) return true;
    if (s.Track == track1) {
      end1 = std::max(end1, s.End);
    } else if (s.End > end1) {
      end2 = end1;
      end1 = s.End;
      track1 = s.Track;
    } else {
      end2 = std::max(end2, s.End);
    }
  }
  return false;
}

}  // namespace

uint32_t ArrPartGainAt(int32_t offset, const PartRec& part) {
  if (part.TakeKind != kTakeAudio) return 0;
  const int32_t gain = FadeCurveValue(offset, part.FadeCurve, GainArg(part.GainStart),
                                      GainArg(part.GainEnd), part.Length);
  return static_cast<uint32_t>(std::clamp<int32_t>(gain, 0, kMaxGain));
}

namespace {

// Only spans of one kind and channel on different tracks can overlap, and
// most arrangements play each track on channels of its own. A first walk
// finds the buckets of kind and channel that more than one track uses;
// only their spans are gathered, sorted and swept.
constexpr uint32_t kChanBuckets = 4 * (kAudioChannels + 1);

uint32_t ChanBucket(const PartRec& part) {
  const uint32_t kind = part.TakeKind == kTakeAudio   ? 0
                        : part.TakeKind == kTakeAutom ? 1
                        : part.TakeKind == kTakeMidi  ? 2
                                                      : 3;
  return kind * (kAudioChannels + 1) + static_cast<uint32_t>(part.PlayChannel);
}

bool PlaysOnChannel(const PartRec& part) { return HasValidChannel(part) && part.Length > 0; }

}  // namespace

ArrPlayChanScan::ArrPlayChanScan() : owner_(kChanBuckets, kArrNoSlot), shared_(kChanBuckets, false) {}

void ArrPlayChanScan::Add(uint32_t track, const PartRec& part) {
  if (!PlaysOnChannel(part)) return;
  const uint32_t b = ChanBucket(part);
  if (owner_[b] == kArrNoSlot) owner_[b] = track;
  if (owner_[b] != track) anyShared_ = shared_[b] = true;
}

int ArrPlayChanScan::Found(const ArrRec* arr) const {
  if (!anyShared_) return 0;
  std::vector<ChanSpan> spans;
  arrlist::WalkAll(arr, [&](uint32_t track, uint32_t, const PartRec& part) {
    if (PlaysOnChannel(part) && shared_[ChanBucket(part)])
      spans.push_back({part.TakeKind, part.PlayChannel, part.Start, arrlist::End64(part), track});
  });
  auto key = [](const ChanSpan& s) { return std::tie(s.Kind, s.Channel, s.Start); };
  std::sort(spans.begin(), spans.end(),
            [&](const ChanSpan& a, const ChanSpan& b) { return key(a) < key(b); });
  for (size_t from = 0; from < spans.size();) {
    size_t to = from;
    while (to < spans.size() && spans[to].Kind == spans[from].Kind &&
           spans[to].Channel == spans[from].Channel)
      ++to;
    if (SweepHasOverlap(spans, from, to)) return 1;
    from = to;
  }
  return 0;
}

int ArrHasPlayChanOverlap(const ArrRec* arr) {
  ArrPlayChanScan scan;
  arrlist::WalkAll(arr, [&](uint32_t track, uint32_t, const PartRec& part) { scan.Add(track, part); });
  return scan.Found(arr);
}
