// How many samples a Part covers, and the lengths that follow from it for
// recording, off-line processing and mixdown. A Part covers the samples
// [Start, Start + Length) of the time line and [Offset, Offset + Length) of
// its Take; Length is a count of samples. A Take recorded for a range holds
// one sample beyond it (see below). Every routine that turns a Part into a
// Take stretch, or a recording into a Part, goes through these helpers.
#pragma once

#include <algorithm>
#include <cstdint>

// The Take stretch a Part plays: from its offset, Length samples, but ending
// at the end of the Take (takeSamples) at the latest. The returned length is
// 0 when the offset lies at or past the Take's end.
struct TakeStretch {
  int64_t start;
  int64_t length;
};
inline TakeStretch PartTakeStretch(int32_t offset, int32_t length, int64_t takeSamples) {
  const int64_t start = std::max<int64_t>(offset, 0);
  const int64_t end = std::min<int64_t>(int64_t{offset} + std::max<int32_t>(length, 0), takeSamples);
  return {start, std::max<int64_t>(end - start, 0)};
}

// A recording into a Take: the Take is made one sample longer than the
// record range [start, end) (so that a recording that runs to its end
// point never finds its Take full), and the Part laid for it covers the
// Take's samples less that last one, which is the range again. The
// recorder writes the range, not the sample at its end: once recorded, the
// Take is cut to end with its Part. A recording of 0 or 1 samples lays a
// Part of length 0, which the stop removes.
inline int64_t RecordTakeSamples(int64_t start, int64_t end) { return std::max<int64_t>(end - start, 0) + 1; }
inline int32_t RecordedPartLength(int64_t recorded) {
  return static_cast<int32_t>(std::clamp<int64_t>(recorded - 1, 0, INT32_MAX));
}

// Mixdown of [left, right) through a path of `delay` samples: the Take
// receives the range plus the delay plus the end sample, as a recording
// does, and the units play and record to left + that length. While it runs
// the Part covers the Take less its last sample; afterwards the delay is cut
// off the Take's head and the Part covers exactly [left, right).
inline int64_t MixdownTakeSamples(int32_t left, int32_t right, int32_t delay) {
  return std::max<int64_t>(int64_t{right} - left, 0) + std::max(delay, 0) + 1;
}
inline int32_t MixdownPartLength(int32_t left, int32_t right) {
  return static_cast<int32_t>(std::max<int64_t>(int64_t{right} - left, 0));
}
