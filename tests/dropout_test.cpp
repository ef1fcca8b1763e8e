// The dropout rule of the output comparisons: stale or silent runs up to
// four stream buffers are passed over, anything else is counted.
#include "tests/dropout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kFrames = 6 * dropout::kLongest;

// A song of two channels that never repeats within a buffer.
int32_t Song(size_t f, size_t c) { return static_cast<int32_t>((f * 7919 + c * 104729) % 1000003) + 1; }

std::vector<int32_t> Output() {
  std::vector<int32_t> out(2 * kFrames);
  for (size_t f = 0; f < kFrames; ++f)
    for (size_t c = 0; c < 2; ++c) out[2 * f + c] = Song(f, c);
  return out;
}

// From frame `from`, `n` frames as the card played them a buffer before.
void Replay(std::vector<int32_t>& out, size_t from, size_t n) {
  for (size_t f = from; f < from + n; ++f)
    for (size_t c = 0; c < 2; ++c) out[2 * f + c] = out[2 * (f - dropout::kBuffer) + c];
}

size_t Wrong(const std::vector<int32_t>& out) {
  const auto right = [&](size_t t) { return out[2 * t] == Song(t, 0) && out[2 * t + 1] == Song(t, 1); };
  return dropout::Scan(out, 0, 0, kFrames, right, [](size_t) {}, [](size_t, size_t) {});
}

TEST(Dropout, StaleOrSilentRunsUpToFourBuffersArePassedOver) {
  std::vector<int32_t> out = Output();
  EXPECT_EQ(Wrong(out), 0u);
  Replay(out, 3 * dropout::kBuffer, dropout::kLongest);  // the longest, played again
  for (size_t f = 9 * dropout::kBuffer; f < 9 * dropout::kBuffer + 100; ++f) out[2 * f] = out[2 * f + 1] = 0;
  const size_t half = 12 * dropout::kBuffer + dropout::kBuffer / 2;  // one channel silent, the other stale
  Replay(out, half, dropout::kBuffer / 2);
  for (size_t f = half; f < half + dropout::kBuffer / 2; ++f) out[2 * f] = 0;
  EXPECT_EQ(Wrong(out), 0u);
}

TEST(Dropout, LongerRunsAndOtherWrongFramesAreCounted) {
  std::vector<int32_t> out = Output();
  Replay(out, 3 * dropout::kBuffer, dropout::kLongest + 1);
  EXPECT_EQ(Wrong(out), dropout::kLongest + 1);

  out = Output();
  out[2 * 5000 + 1] += 1;  // one sample off
  EXPECT_EQ(Wrong(out), 1u);

  out = Output();
  Replay(out, 2 * dropout::kBuffer, 64);
  out[2 * (2 * dropout::kBuffer + 64)] = 5;  // the run goes on with a frame that is neither
  EXPECT_EQ(Wrong(out), 65u);

  out = Output();
  for (size_t f = 0; f < 64; ++f) out[2 * f] = out[2 * f] + 1;  // within the first buffer: nothing to replay
  EXPECT_EQ(Wrong(out), 64u);
}

}  // namespace
