/*
 * Turns a stretch of Take samples into one {max, min} pair per pixel column, from waveform
 * overview entries or from fetched sample peaks. WvfBlocksFor and WavePeaksFor say which entries
 * or peaks a caller must read first; WavePointsFromSteps then fills the columns by direct copy, by
 * peak merge or by interpolation, chosen by comparing the length with columns times step.
 */
#include "mixer/arrange/wavepoints.h"

#include <algorithm>

namespace {

// Any index outside [0, n), including the -1 that interpolation reads before block 0, gives a zero
// pair, so callers need not bound-check.
WvfEntry At(const WvfEntry* e, uint32_t n, int64_t b) {
  return b >= 0 && b < n ? e[b] : WvfEntry{0, 0};
}

}  // namespace

WvfSpan WvfBlocksFor(int64_t start, int32_t columns, int64_t length) {
  constexpr int64_t kStep = kWvfSamplesPerEntry;
  start = std::max<int64_t>(start, 0);
  // With 512-sample blocks, start 1000, length 1000 and 10 columns: last = 1999 / 512 = 3 and
  // first = 1; since 1000 < 5120, first drops to 0, giving {0, 4}.
  const int64_t last = (start + std::max<int64_t>(length, 1) - 1) / kStep;
  int64_t first = start / kStep;
  // Interpolation reads the block before the first one.
  if (length < int64_t{columns} * kStep && first > 0) --first;
  return {first, last - first + 1};
}

int WvfPointsFromEntries(const WvfEntry* e, uint32_t n, int64_t start, int32_t columns,
                         int64_t length, int16_t* out) {
  return WavePointsFromSteps(e, n, kWvfSamplesPerEntry, start, columns, length, out);
}

int WavePointsFromSteps(const WvfEntry* e, uint32_t n, int64_t kStep, int64_t start, int32_t columns,
                        int64_t length, int16_t* out) {
  if (columns <= 0 || length <= 0 || kStep <= 0) return 0;
  start = std::max<int64_t>(start, 0);
  const int64_t exact = int64_t{columns} * kStep;
  for (int32_t i = 0; i < columns; ++i) {
    WvfEntry p;
    if (length == exact) {
      p = At(e, n, start / kStep + i);
    } else if (length > exact) {
      // Integer division makes the columns tile the stretch exactly; max(to, from + 1) reads at
      // least one block when a column spans no samples, and hi and lo start at the extremes so
      // that the loop keeps the peaks.
      const int64_t from = start + length * i / columns;
      const int64_t to = start + length * (i + 1) / columns;
      int16_t hi = INT16_MIN, lo = INT16_MAX;
      for (int64_t b = from / kStep; b <= (std::max(to, from + 1) - 1) / kStep; ++b) {
        const WvfEntry q = At(e, n, b);
        hi = std::max(hi, q.max);
        lo = std::min(lo, q.min);
      }
      p = {hi, lo};
    } else {
      const int64_t s = start + length * i / columns;
      // With step 512 and s = 768: b = 1 and rem = 256, so the pair lies halfway between blocks 0
      // and 1; the 64-bit products keep the int16 differences from overflowing.
      const int64_t b = s / kStep, rem = s % kStep;
      const WvfEntry a = At(e, n, b - 1), c = At(e, n, b);
      p.max = static_cast<int16_t>(a.max + (int64_t{c.max} - a.max) * rem / kStep);
      p.min = static_cast<int16_t>(a.min + (int64_t{c.min} - a.min) * rem / kStep);
    }
    out[2 * i] = p.max;
    out[2 * i + 1] = p.min;
  }
  return 1;
}

WavePeakFetch WavePeaksFor(int64_t start, int32_t columns, int64_t length) {
  WavePeakFetch f{};
  start = std::max<int64_t>(start, 0);
  length = std::max<int64_t>(length, 1);
  // Length 1000 over 10 columns gives step 100, with no interpolation, from = start and count =
  // 10; over 2000 columns it gives step 1 and interpolation, so from = start - 1 when start >= 1.
  f.step = std::max<int64_t>(1, length / std::max(columns, 1));
  // Only interpolation (more columns than steps) reads the step before the
  // start; otherwise the steps start at the stretch's first sample, so that
  // each column's peak covers its own samples.
  const bool interpolate = length < f.step * std::max(columns, 1);
  f.from = interpolate && start >= f.step ? start - f.step : start;
  f.startInFetch = start - f.from;
  f.count = (f.startInFetch + length + f.step - 1) / f.step;
  return f;
}

void FreeWavePoints(std::vector<int16_t>* points) {
  // Swapping with an empty vector gives up the capacity too, which clear() would keep.
  if (points != nullptr) std::vector<int16_t>().swap(*points);
}
