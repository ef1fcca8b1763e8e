// What the mixer hands a native track element with set code 18 (the
// native-engine link): the wave-stream device and the channel on it that
// carry the element's first arrangement track, that track, and the
// recorder of the device. The mixer sends it after every DSP allocation and
// again when a native device opens or closes, so that an element attaches
// to its recorder channel while the device is open and lets go of it
// before the device closes.
#pragma once

#include <cstdint>

struct Recorder;

struct ElemNatLink {
  uint32_t Size;        // sizeof(ElemNatLink)
  int32_t WaveDevice;   // native (wave-stream) device, 0-based; -1 when unrouted
  int32_t Channel;      // channel of the first track on that device, 0..127; -1 when unrouted
  int32_t Track;        // first arrangement track, 1-based; 0 when unrouted
  Recorder* Device;     // the device's recorder; null while it is closed
};

// Tracks per native device (and per recorder).
inline constexpr int32_t kNatElemTracksPerDevice = 128;
// Frames of the wave stream that carries an element's tracks (two halves):
// a half is about 93 ms at 44.1 kHz, room for a stream thread that a busy
// machine wakes late.
inline constexpr int32_t kNatElemStreamFrames = 8192;
// What the card hears while a track plays location X, the track records at
// X + this: the stream's buffer and the driver's three 64-frame blocks
// between the card and the stream's two directions. A mixdown cuts it off
// the head of its recording.
inline constexpr int32_t kNatElemRecordLatency = kNatElemStreamFrames + 3 * 64;

// The link of an element whose first track is `track` (0: unrouted), with
// the recorder of the device that serves it (null: closed).
inline ElemNatLink ElemNatLinkFor(int32_t track, Recorder* device) {
  if (track < 1) return {sizeof(ElemNatLink), -1, -1, 0, nullptr};
  return {sizeof(ElemNatLink), (track - 1) / kNatElemTracksPerDevice, (track - 1) % kNatElemTracksPerDevice, track,
          device};
}
