// The play list records: what one output track plays, as events over
// Takes and silence, the exchange format between the program's play lists
// and the native device layer.
#pragma once

#include <cstddef>
#include <cstdint>

// One event of a play list: a stretch of one Take, or silence (Take 0). The
// exchange format with the native device layer: 22 bytes, packed.
#pragma pack(push, 1)
struct PlayEvent {
  uint32_t Take;       // the Take store's reference; 0 = silence
  uint64_t Offset;     // sample of the Take where the event starts
  uint32_t Length;     // samples
  uint16_t GainStart;  // 0x8000 = unity
  uint16_t GainEnd;
  uint16_t Flags;      // kPlayEvent* and the curve byte in bits 1-8
};
#pragma pack(pop)
static_assert(sizeof(PlayEvent) == 22);
static_assert(offsetof(PlayEvent, Offset) == 4);
static_assert(offsetof(PlayEvent, Length) == 12);
static_assert(offsetof(PlayEvent, GainStart) == 16);
static_assert(offsetof(PlayEvent, GainEnd) == 18);
static_assert(offsetof(PlayEvent, Flags) == 20);

enum : uint16_t {
  kPlayEventGainForm = 0x001,  // bit 3 of the Part's flags
  kPlayEventCurveMask = 0x1FE, // curve number << 1
  kPlayEventRecord = 0x200,    // the Take is recorded, not played
  kPlayEventFade = 0x400,      // fade at this event's leading edge
};
inline constexpr uint16_t kPlayUnity = 0x8000;
// Every list runs to this many samples.
inline constexpr uint32_t kPlayListEnd = 0x7FFFFFFF;
// The end of a looped record section is held below this location.
inline constexpr int32_t kPlayRecordEnd = 0x7FFF05FF;
// Output tracks of the program.
inline constexpr int kPlayChannels = 192;

inline uint16_t PlayEventCurve(const PlayEvent& e) { return (e.Flags & kPlayEventCurveMask) >> 1; }

// Header of a track's list: list 0 is the track's main lane, list 1 the
// second lane that carries the fade-ins of crossfades.
struct PlayList {
  uint32_t Unused[2];
  uint32_t Count0;
  PlayEvent* List0;
  uint32_t Count1;
  PlayEvent* List1;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PlayList) == 24);
#endif
