// The halves of its buffer that the native tracks' stream missed: its
// thread woke too late for one or more of the driver's half switches, and
// the card played those halves as the buffer held them (what it played
// there a buffer before, or silence) and recorded into them unseen; or it
// filled a half after the card had begun to play it, whose head played so.
// The stream notes each such run, where and when; the recorder keeps the
// runs since its last start, so that the program can report them and a
// test can tell a dropout the product made from a fault.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Flags of a missed run.
inline constexpr uint32_t kRecMissedPlayed = 1;    // a track was playing: its samples there were not played
inline constexpr uint32_t kRecMissedRecorded = 2;  // the stream carries record channels: that input is lost
// The stream filled the half only after the card had begun to take it: the
// run has no halves, and the card played the first RecMissedHead frames of
// the half at `location` as the buffer held them before the fill (or
// partly as filled, where the fill reached a frame first).
inline constexpr uint32_t kRecMissedLateFill = 4;
// A late fill's head frames, in the flags' upper 16 bits (a half has fewer).
inline constexpr uint32_t kRecMissedHeadShift = 16;

struct RecMissed {
  uint32_t firstHalf;  // the stream's half switches since its start, up to the first one missed
  uint32_t halves;     // halves missed in a row
  int64_t location;    // expanded location of the first sample the playing tracks skipped, or, after
                       // they ended, where it would have been; -1: no track played since the start
  uint32_t tickMs;     // NatTickMs() when the stream's thread found out
  uint32_t flags;      // kRecMissed..., and a late fill's head frames
  int64_t place;       // where `location` lies on the time line: under the recorder's loop folded into it
                       // (the recorder sets it as it notes the run), else `location`
};
static_assert(sizeof(RecMissed) == 32, "RecMissed is a fixed record");

inline uint32_t RecMissedHead(const RecMissed& run) {
  return (run.flags & kRecMissedLateFill) != 0 ? run.flags >> kRecMissedHeadShift : 0;
}
inline uint32_t RecMissedLateFlags(uint32_t head) {
  return kRecMissedLateFill | head << kRecMissedHeadShift;
}

// The runs noted since the last Clear, the first kKept of them kept.
class RecMissedLog {
 public:
  static constexpr int32_t kKept = 256;
  void Clear();
  void Note(const RecMissed& run);
  // Up to `max` of the kept runs, oldest first, into `out` (may be null
  // with `max` 0); answers how many were noted, kept or not.
  int32_t Copy(RecMissed* out, int32_t max);

 private:
  std::mutex lock_;
  std::vector<RecMissed> runs_;
  int32_t noted_ = 0;
};
