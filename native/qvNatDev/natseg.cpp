/*
 * Builds the recorder's segment lists from play events, on a heap that counts its blocks and can
 * be told to fail. A list is a header and entries in one block grown in 4096-byte steps; the last
 * entry is the open run, whose length lives in list->open until a following entry's start fixes it
 * at the previous start plus that length. Each Seg appender either extends the open run when the
 * new piece continues it or appends a new entry, and any allocation failure frees the whole list
 * and nulls the caller's pointer. ConvertLane fills one lane's disk and fade lists, plus the
 * record list from lane 0; NatConvertTrack then closes all five and frees them together on
 * failure.
 */
#include "native/qvNatDev/natseg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// -1 never fails; n > 0 lets n more allocations succeed and then fails every later one, e.g. 2
// allows two.
int32_t gFailAfter = -1;
// Blocks allocated and not yet freed.
int32_t gBlocks = 0;

// Sits just before each block; the caller's pointer is one header past it and the size kept is the
// requested one.
struct HeapHead {
  uint64_t size;
};

uint32_t BlockSize(const void* block) {
  return static_cast<uint32_t>((static_cast<const HeapHead*>(block) - 1)->size);
}

constexpr uint32_t kGrowStep = 4096;
constexpr uint32_t kRampLength = 32;
constexpr int32_t kKindMaxShape = kFadeLastCurve - kFadeLinear;

RecSeg& Last(RecSegList* list) { return list->entries()[list->count - 1]; }

// Room for one more entry after the open run.
bool Room(RecSegList*& list) {
  // Counted in 64 bits so a huge count cannot wrap before the limit test. A first entry rounds up
  // to a single 4096-byte block.
  const uint64_t need = sizeof(RecSegList) + (uint64_t{list ? list->count : 0} + 1) * sizeof(RecSeg);
  if (need > 0x7FFFF000u) {
    SegFree(list);
    return false;
  }
  if (list != nullptr && BlockSize(list) >= need) return true;
  const uint32_t bytes = static_cast<uint32_t>((need + kGrowStep - 1) / kGrowStep * kGrowStep);
  // A failed grow still holds the old block, which SegFree then releases.
  void* grown = list ? NatHeapRealloc(list, bytes) : NatHeapAlloc(bytes);
  if (grown == nullptr) {
    SegFree(list);
    return false;
  }
  list = static_cast<RecSegList*>(grown);
  return true;
}

// A new entry after the open run, which it closes; it becomes the open run.
bool Append(RecSegList*& list, int32_t kind, int32_t a, int32_t b, uint32_t length) {
  if (!Room(list)) return false;
  RecSeg& e = list->entries()[list->count];
  // The open run's length fixes where the new entry starts: a last start of 1000 with 480 open
  // gives 1480.
  e.start = list->count == 0 ? 0 : Last(list).start + list->open;
  e.a = a;
  e.b = b;
  e.kind = kind;
  e.flags = 0;
  ++list->count;
  list->open = length;
  return true;
}

bool Empty(const RecSegList* list) { return list == nullptr || list->count == 0; }

// The open run may take `length` more samples without passing 32 bits.
bool Fits(const RecSegList* list, uint32_t length) { return uint64_t{list->open} + length <= 0xFFFFFFFFu; }

}  // namespace

void* NatHeapAlloc(uint32_t bytes) {
  if (gFailAfter == 0) return nullptr;
  if (gFailAfter > 0) --gFailAfter;
  // calloc zeroes the block, so a new list starts with count 0 and open 0.
  auto* head = static_cast<HeapHead*>(std::calloc(1, sizeof(HeapHead) + bytes));
  if (head == nullptr) return nullptr;
  head->size = bytes;
  ++gBlocks;
  return head + 1;
}

// Always moves to a new block, copying the smaller of the two sizes; the old block is freed only
// once the new one exists.
void* NatHeapRealloc(void* block, uint32_t bytes) {
  void* grown = NatHeapAlloc(bytes);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, std::min(bytes, BlockSize(block)));
  NatHeapFree(block);
  return grown;
}

void NatHeapFree(void* block) {
  if (block == nullptr) return;
  std::free(static_cast<HeapHead*>(block) - 1);
  --gBlocks;
}

void NatHeapFailAfter(int32_t n) { gFailAfter = n; }
int32_t NatHeapBlocks() { return gBlocks; }

void SegFree(RecSegList*& list) {
  NatHeapFree(list);
  list = nullptr;
}

bool SegSilence(RecSegList*& list, uint32_t length) {
  if (length == 0) return true;
  if (!Empty(list) && Last(list).kind == kFadeUnity && Fits(list, length)) {
    list->open += length;
    return true;
  }
  return Append(list, kFadeUnity, 0, 0, length);
}

// Take 0 is silence. The position is kept split over a (low) and b (high); a run of take 3 at 1000
// with 500 open is extended by take 3 at 1500, while 1600 starts a new entry.
bool SegDisk(RecSegList*& list, int32_t take, uint64_t position, uint32_t length) {
  if (length == 0) return true;
  if (take == 0) return SegSilence(list, length);
  if (!Empty(list)) {
    const RecSeg& last = Last(list);
    const uint64_t lastPos = uint64_t{static_cast<uint32_t>(last.a)} |
                             uint64_t{static_cast<uint32_t>(last.b)} << 32;
    if (last.kind == take && lastPos + list->open == position && Fits(list, length)) {
      list->open += length;
      return true;
    }
  }
  return Append(list, take, static_cast<int32_t>(static_cast<uint32_t>(position)),
                static_cast<int32_t>(static_cast<uint32_t>(position >> 32)), length);
}

bool SegLevel(RecSegList*& list, int32_t level, uint32_t length) {
  if (length == 0) return true;
  if (!Empty(list) && Last(list).kind == kFadeLevel && Last(list).a == level && Fits(list, length)) {
    list->open += length;
    return true;
  }
  return Append(list, kFadeLevel, level, level, length);
}

// Shaped fades never merge, since each carries its own from and to levels.
bool SegShape(RecSegList*& list, int32_t shape, int32_t from, int32_t to, uint32_t length) {
  if (length == 0) return true;
  // Only the table's rows exist; any other shape plays linear.
  if (shape < 0 || shape > kKindMaxShape) shape = 0;
  return Append(list, kFadeLinear + shape, from, to, length);
}

bool SegRampIn(RecSegList*& list, int32_t level, uint32_t length) {
  if (length == 0) return true;
  // A ramp out of 32 samples followed by a ramp in of 32 becomes one crossfade of 64.
  if (!Empty(list) && Last(list).kind == kFadeRampOut && list->open == kRampLength &&
      Fits(list, length)) {
    // Straight after a full ramp out: one crossfade segment holds both.
    Last(list).kind = kFadeCross;
    Last(list).b = level;
    list->open += length;
    return true;
  }
  return Append(list, kFadeRampIn, 0, level, length);
}

bool SegRampOut(RecSegList*& list, int32_t level, uint32_t length) {
  if (length == 0) return true;
  return Append(list, kFadeRampOut, level, 0, length);
}

// Appends a zero-length unity entry unless the open run is already empty, so every closed list,
// even an empty one, ends in a zero-length entry flagged closing.
bool SegClose(RecSegList*& list) {
  if (Empty(list) || list->open != 0) {
    if (!Append(list, kFadeUnity, 0, 0, 0)) return false;
  }
  Last(list).flags |= kRecSegClosing;
  return true;
}

int32_t NatStoredLevel(uint16_t gain, uint16_t flags) {
  // The recorder plays a level l at gain l / -2^23: a gain of 0x8000 is
  // stored as -0x800000. The gain-form bit asks for inverted polarity: the
  // sign turned, with the gain held at 0x7FFF so that an inverted Part never
  // plays above unity.
  if (flags & kPlayEventGainForm) return int32_t{std::min<uint16_t>(gain, 0x7FFF)} << 8;
  // A gain of 0x4000 is stored as -0x400000; with the gain-form bit, 0x9000 is held at 0x7FFF and
  // stored as +0x7FFF00.
  return -(int32_t{gain} * 256);
}

namespace {

bool IsFadeEdge(const PlayEvent& e) { return (e.Flags & kPlayEventFade) != 0; }

// The disk and fade lists of one lane, and the record list from lane 0.
bool ConvertLane(const PlayEvent* events, uint32_t count, bool main, RecSegList*& disk,
                 RecSegList*& fade, RecSegList** record) {
  // Every event adds exactly its length to each list it touches, so a lane's disk, fade and record
  // lists stay equal in total length.
  for (uint32_t i = 0; i < count; ++i) {
    const PlayEvent& e = events[i];
    const uint32_t length = e.Length;
    if (e.Take == 0) {
      if (!SegSilence(disk, length)) return false;
      // Lane 0 runs its fade at level 0 over an empty event, while lane 1 keeps unity.
      if (!(main ? SegLevel(fade, 0, length) : SegSilence(fade, length))) return false;
      if (record && !SegSilence(*record, length)) return false;
      continue;
    }
    if (e.Flags & kPlayEventRecord) {
      if (!SegSilence(disk, length) || !SegSilence(fade, length)) return false;
      if (record && !SegDisk(*record, static_cast<int32_t>(e.Take), e.Offset, length)) return false;
      continue;
    }
    if (!SegDisk(disk, static_cast<int32_t>(e.Take), e.Offset, length)) return false;
    const bool fadesIn = IsFadeEdge(e) && e.GainStart != 0;
    uint32_t out = 0;
    if (i + 1 < count && IsFadeEdge(events[i + 1]) && e.GainEnd != 0)
      out = std::min(length / (fadesIn ? 2 : 1), kRampLength);
    const uint32_t in = fadesIn ? std::min(length / (out != 0 ? 2 : 1), kRampLength) : 0;
    const int32_t from = NatStoredLevel(e.GainStart, e.Flags);
    const int32_t to = NatStoredLevel(e.GainEnd, e.Flags);
    const uint32_t rest = length - in - out;
    if (!SegRampIn(fade, from, in)) return false;
    bool ok;
    // A changing gain uses the event's curve, plain unity uses a unity run, and anything else
    // holds a constant level.
    if (e.GainStart != e.GainEnd)
      ok = SegShape(fade, PlayEventCurve(e), from, to, rest);
    else if (e.GainStart == kPlayUnity && !(e.Flags & kPlayEventGainForm))
      ok = SegSilence(fade, rest);
    else
      ok = SegLevel(fade, from, rest);
    if (!ok || !SegRampOut(fade, to, out)) return false;
    if (record && !SegSilence(*record, length)) return false;
  }
  return true;
}

}  // namespace

void NatFreeTrack(NatTrackLists& lists) {
  for (RecSegList*& l : lists.list) SegFree(l);
}

bool NatConvertTrack(const PlayEvent* list0, uint32_t count0, const PlayEvent* list1,
                     uint32_t count1, NatTrackLists& out) {
  NatTrackLists& l = out;
  bool ok = ConvertLane(list0, count0, true, l.list[kNatDisk0], l.list[kNatFade0], &l.list[kNatDiskR]) &&
            ConvertLane(list1, count1, false, l.list[kNatDisk1], l.list[kNatFade1], nullptr);
  // All five lists are closed, including those of an empty lane, and closing stops at the first
  // failure.
  for (RecSegList*& one : l.list) ok = ok && SegClose(one);
  if (!ok) NatFreeTrack(l);
  return ok;
}

bool NatConvertRecordOnly(const PlayEvent* list, uint32_t count, RecSegList*& out) {
  for (uint32_t i = 0; i < count; ++i) {
    const PlayEvent& e = list[i];
    // Only a recording event with a take reaches the disk list; everything else becomes silence of
    // the same length.
    const bool ok = (e.Take != 0 && (e.Flags & kPlayEventRecord))
                        ? SegDisk(out, static_cast<int32_t>(e.Take), e.Offset, e.Length)
                        : SegSilence(out, e.Length);
    if (!ok) return false;
  }
  if (SegClose(out)) return true;
  return false;
}
