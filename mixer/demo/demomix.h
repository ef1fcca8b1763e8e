// The default mix of the run folder: one column for each of the first eight
// tracks, each a native track element on its track, the two-band EQ and an
// output fader with pan into the stereo output 1-2, written as a mix file
// (.MIX, version 2.1) of those elements' states. Portable.
#pragma once

#include <cstdint>
#include <vector>

namespace demo {

inline constexpr uint32_t kMixTrackType = 220;   // native track element, one channel
inline constexpr uint32_t kMixEqType = 300;      // two-band EQ, mono
inline constexpr uint32_t kMixOutputType = 901;  // output with fader, mono to stereo
inline constexpr int kMixStrips = 8;

// One column's knobs. Track: 0-based arrangement track (the element's
// routing index). EQ: per band the centre frequency (Hz), bandwidth in
// hundredths and gain in tenths of dB; bypass 1 writes both bands flat.
// Output: volume in the fader scale (32768 = 0 dB, 65536 = +6 dB), pan
// 0..128 (64 = centre), mute.
struct MixStrip {
  int32_t track;
  uint32_t bypass;
  int32_t freq[2], q[2], gain[2];
  int32_t volume, pan;
  uint32_t mute;
};

// The default mix: tracks 1 to 8, each EQ flat (0 dB) with a low band at
// 100 Hz and a high band at 8 kHz, volume 0 dB, pan centre.
std::vector<MixStrip> DefaultMixStrips();

// The mix file's bytes for `strips`, column k for strip k (at most 127).
std::vector<uint8_t> MixImage(const std::vector<MixStrip>& strips);

// Writes MixImage(strips) to `path`; 1 written, 0 failed.
int WriteMixFile(const char* path, const std::vector<MixStrip>& strips);

}  // namespace demo
