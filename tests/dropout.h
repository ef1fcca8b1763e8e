// What a machine too loaded to wake the native tracks' stream thread in time
// makes the card play, for the tests that compare the card's output with
// what it must play: the thread can miss several halves of the stream's
// buffer in a row (five were seen at load 28), and the card then plays each
// half as the buffer held it, what it played there a buffer before, or
// silence where the buffer was new. Such a run is a dropout: it is named and
// passed over. A longer run, or a run of anything else, is a fault.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "native/qvNatRec/elemnatlink.h"

namespace dropout {

constexpr size_t kBuffer = kNatElemStreamFrames;  // frames of the stream's buffer
constexpr size_t kLongest = 4 * kBuffer;          // the longest dropout

// Whether output frame f of `got` (two interleaved channels) is, on each
// channel, silent or what the card played there a buffer before.
inline bool Stale(const std::vector<int32_t>& got, size_t f) {
  for (size_t c = 0; c < 2; ++c) {
    const int32_t v = got[2 * f + c];
    if (v != 0 && (f < kBuffer || v != got[2 * (f - kBuffer) + c])) return false;
  }
  return true;
}

// The frames t of [from, to) that are wrong: output frame at + t of `got`
// is not right(t). A run of wrong frames, each stale, at most kLongest long,
// is a dropout, given to dropout(t, frames) and not counted; every other
// wrong frame is counted and given to wrong(t).
template <class Right, class Wrong, class Dropout>
size_t Scan(const std::vector<int32_t>& got, size_t at, size_t from, size_t to, Right right, Wrong wrong,
            Dropout dropout) {
  size_t count = 0;
  for (size_t t = from; t < to;) {
    size_t run = 0;
    bool stale = true;
    for (; t + run < to && !right(t + run); ++run) stale = stale && Stale(got, at + t + run);
    if (run != 0 && stale && run <= kLongest) {
      dropout(t, run);
    } else {
      for (size_t k = t; k < t + run; ++k) wrong(k);
      count += run;
    }
    t += run != 0 ? run : 1;
  }
  return count;
}

// Scan, with each dropout named on standard output and the first five
// wrong frames reported as failures (`what` t: the two samples).
template <class Right>
size_t WrongFrames(const std::vector<int32_t>& got, size_t at, size_t from, size_t to, Right right,
                   const char* what) {
  size_t reported = 0;
  return Scan(
      got, at, from, to, right,
      [&](size_t k) {
        if (++reported <= 5)
          ADD_FAILURE() << what << " " << k << ": " << got[2 * (at + k)] << ", " << got[2 * (at + k) + 1]
                        << " is not what the card must play there";
      },
      [&](size_t t, size_t run) { std::printf("a dropout of %zu frames from %s %zu\n", run, what, t); });
}

}  // namespace dropout
