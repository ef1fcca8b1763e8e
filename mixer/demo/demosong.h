// The demo song: four instruments synthesised from tones and noise (two
// drum patterns, a bass line, chords and a melody) and the plan of the demo
// arrangement that plays them: its Parts with their fades and crossfade,
// and its markers. Portable; the same samples in every build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

inline constexpr uint32_t kRate = 44100;                // Hz, unless a rate is given
inline constexpr uint32_t kTempo = 12000;               // 1/100 BPM
inline constexpr int32_t kBars = 8;

// The song's time line at a sample rate: 120 BPM in 4/4, kBars bars.
struct SongTime {
  uint32_t rate;  // Hz
  int32_t beat;   // samples a beat
  int32_t bar;
  int32_t length;
};
constexpr SongTime TimeAt(uint32_t rate) {
  const auto beat = static_cast<int32_t>(rate * 60 / 120);
  return {rate, beat, 4 * beat, kBars * 4 * beat};
}
inline constexpr int32_t kSongLength = TimeAt(kRate).length;

// One mono Take of the song: its name and 16-bit samples.
struct DemoTake {
  std::string name;
  std::vector<int16_t> samples;
};

// One Part: the track (0-based), the Take (index into the Takes), where it
// starts on the time line, the Take sample it starts with, its length, its
// play channel, its gains at start and end (32768 = unity, a fade when they
// differ) with the fade curve, and the layer.
struct DemoPart {
  const char* name;
  uint32_t track;
  uint32_t take;
  int32_t start;
  int32_t offset;
  int32_t length;
  int32_t channel;
  uint32_t gainStart;
  uint32_t gainEnd;
  uint8_t curve;
  int16_t layer;
};

struct DemoMarker {
  uint32_t number;
  int32_t position;
  const char* name;
};

// Crossfade: Part `out` fades into Part `in` across their overlap.
struct DemoXfade {
  uint32_t out;
  uint32_t in;
  uint8_t curve;
};

struct DemoPlan {
  std::vector<DemoPart> parts;
  std::vector<DemoMarker> markers;
  std::vector<DemoXfade> xfades;
};

// The Takes, in the order the plan's take indexes use.
// At `rate` Hz: the song lasts the same time and keeps its tempo.
std::vector<DemoTake> DemoTakes(uint32_t rate = kRate);
DemoPlan DemoArrangement(uint32_t rate = kRate);

}  // namespace demo
