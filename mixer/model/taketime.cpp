/*
 * Turns a Take's stored attributes into the positions and lengths a Part works with, reading them
 * through TakeGetAttr and writing the length back through TakeSetAttr. TakeTickResolution decides
 * the unit. A nonzero resolution makes TakeLenAtKind and TakeSetLenAtKind convert between ticks
 * and samples relative to the Part's start. Zero leaves the stored length as samples.
 * TakeExtentAtKind builds on TakeLenAtKind and gives the whole axis to kinds whose length does not
 * bound Parts.
 */
#include "mixer/model/taketime.h"

#include <algorithm>
#include <cmath>

#include "mixer/model/musical.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/timecode.h"

int32_t TakeTcToLoc(TakeRec* take, uint32_t offset) {
  if (take == nullptr) return 0;
  const auto* stamp = reinterpret_cast<const TcRec*>(TakeGetAttr(take, kTakeAttrTcStamp));
  if (stamp == nullptr) return 0;
  uint32_t rate = static_cast<uint32_t>(TakeGetAttr(take, kTakeAttrSampleRate));
  uint32_t code = static_cast<uint32_t>(TakeGetAttr(take, kTakeAttrFrameRate));
  if (rate == 0) rate = Settings().SampleRate;
  if (code == 0) code = Settings().CurFrameRate;
  uint32_t high = 0;
  const uint32_t low = TimeCodeToLoc64(*stamp, &high, rate, code);
  // The two 32-bit halves are joined into one signed value, so the comparison with the offset and
  // the subtraction see the whole location.
  int64_t x = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  // The location is moved forward only once, so one still below the offset comes out as 0 through
  // the clamp.
  if (x < static_cast<int64_t>(offset)) x += static_cast<int64_t>(std::ceil(FrameRateValue(24)));
  return static_cast<int32_t>(std::clamp<int64_t>(x - offset, 0, INT32_MAX));
}

int32_t TakeTickResolution(TakeRec* take, uint32_t kind) {
  if (kind != kTakeMidi) return 0;
  const uintptr_t res = TakeGetAttr(take, kTakeAttrTickResolution);
  return res > 0 && res <= INT32_MAX ? static_cast<int32_t>(res) : 0;
}

int TakeLengthUnrecorded(TakeRec* take, uint32_t kind) {
  return take != nullptr && kind == kTakeMidi && TakeTickResolution(take, kind) == 0 &&
         TakeGetAttr(take, kTakeAttrLength) == 0;
}

int32_t TakeLenAtKind(TakeRec* take, uint32_t kind, int32_t start) {
  if (take == nullptr) return 0;
  const int64_t length = static_cast<int64_t>(TakeGetAttr(take, kTakeAttrLength));
  const int32_t res = TakeTickResolution(take, kind);
  // A sample length is capped at INT32_MAX rather than wrapping into a negative value.
  if (res == 0) return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
  const int64_t end = MidiTicksToLocEnd(start, res, length);
  return static_cast<int32_t>(std::clamp<int64_t>(end - start, 0, INT32_MAX));
}

int TakeLengthBoundsParts(uint32_t kind) { return kind != kTakeAutom; }

int64_t TakeExtentAtKind(TakeRec* take, uint32_t kind, int32_t start) {
  if (take == nullptr) return 0;
  return TakeLengthBoundsParts(kind) ? TakeLenAtKind(take, kind, start) : kTakeAxisEnd;
}

int TakeSetLenAtKind(TakeRec* take, uint32_t kind, int32_t start, int32_t length, uint32_t* error) {
  if (take == nullptr) return 0;
  int64_t value = length;
  if (const int32_t res = TakeTickResolution(take, kind)) {
    // The end is capped, so a start plus length past INT32_MAX converts only the span up to the
    // axis end.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + length, INT32_MAX));
    value = LocSpanToMidiTicks(start, res, end);
  }
  if (value < 0) value = 0;
  return TakeSetAttr(take, kTakeAttrLength, static_cast<uintptr_t>(value), error);
}
