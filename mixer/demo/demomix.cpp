#include "mixer/demo/demomix.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/util/fileio.h"

namespace demo {

namespace {

// Element states: the EQ's 304 bytes, the output's 28; the native track
// element's state is its length word alone (it keeps nothing else).
constexpr uint32_t kEqState = 304, kOutputState = 28, kTrackState = 4;
constexpr uint32_t kEqKnobs = 7, kOutputKnobs = 6;
constexpr uint32_t kOutputSoloKnob = 1;
// Routing classes: outputs, arrangement tracks.
constexpr int32_t kClassOutput = 2, kClassTrack = 5;
// Vertical positions in the column (pixels): the track element, the EQ
// under it (68 high), the output under that (188 high).
constexpr int32_t kTrackY = 0, kEqY = 24, kOutputY = 96;
// The column's content height: the output's bottom and the 21-pixel margin.
constexpr int32_t kContentHeight = 321;
constexpr uint32_t kNameText = 0x00FFFFFF, kNameBack = 0x00404040;

class Writer {
 public:
  std::vector<uint8_t> bytes;
  void Word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Int(int32_t v) { Word(static_cast<uint32_t>(v)); }
  void Text(const char* s, size_t width) {
    const size_t n = std::min(std::strlen(s), width - 1);
    bytes.insert(bytes.end(), s, s + n);
    bytes.insert(bytes.end(), width - n, 0);
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  // An element record: its header, then the state (written by `state`),
  // then its knobs' automation settings (enable mode 2, the column's track;
  // the output's solo knob is not automated).
  template <typename State>
  void Elem(uint32_t type, int32_t y, int32_t routeClass, int32_t index, uint32_t stateSize, uint32_t knobs,
            State state, uint32_t quietKnob = ~0u) {
    Word(type);
    Int(0);  // not blocked
    Int(y);
    Int(0);  // unit 0
    Int(routeClass);
    Int(index);
    Word(stateSize);
    Word(knobs);
    Int(1);  // first mixer DSP; the allocation moves it where it fits
    Int(0);
    Int(0);
    const size_t at = bytes.size();
    state();
    bytes.resize(at + stateSize, 0);
    for (uint32_t k = 0; k < knobs; ++k) {
      Int(k == quietKnob ? 0 : 2);
      Int(0);
      Zeros(24);
    }
  }
};

}  // namespace

std::vector<MixStrip> DefaultMixStrips() {
  std::vector<MixStrip> strips;
  for (int32_t t = 0; t < kMixStrips; ++t) strips.push_back({t, 0, {100, 8000}, {100, 100}, {0, 0}, 32768, 64, 0});
  return strips;
}

std::vector<uint8_t> MixImage(const std::vector<MixStrip>& strips) {
  Writer w;
  w.Text("MFFV2.1", 8);
  w.Int(0);  // frame position
  w.Int(0);
  w.Int(static_cast<int32_t>(strips.size()));  // columns visible across the window
  w.Int(0);                                    // first visible column
  w.Int(90);                                   // strip width
  w.Int(kContentHeight - 21);
  w.Int(kContentHeight - 25);  // the window as high as the content
  w.Int(0 - 16);               // vertical scroll 0
  w.Word(static_cast<uint32_t>(strips.size()));
  w.Word(1);  // automation on, delay compensation off
  w.Zeros(12);
  for (size_t c = 0; c < strips.size(); ++c) {
    const MixStrip& s = strips[c];
    w.Int(static_cast<int32_t>(c));
    w.Text(("Track " + std::to_string(s.track + 1)).c_str(), 64);
    w.Word(3);  // elements
    w.Word(kNameText);
    w.Word(kNameBack);
    w.Zeros(8);
    w.Elem(kMixTrackType, kTrackY, kClassTrack, s.track, kTrackState, 0, [&] { w.Word(kTrackState); });
    // An effect carries the unit of its column's first element, class 0.
    w.Elem(kMixEqType, kEqY, 0, 0, kEqState, kEqKnobs, [&] {
      w.Word(kEqState);
      w.Word(s.bypass);
      w.Int(s.freq[0]);
      w.Int(s.freq[1]);
      w.Int(s.q[0]);
      w.Int(s.q[1]);
      w.Int(s.gain[0]);
      w.Int(s.gain[1]);
      w.Text(".\\MixElem\\QVEq\\(untitled)", 260);
      w.Zeros(12);  // big window closed, at 0, 0
    });
    w.Elem(kMixOutputType, kOutputY, kClassOutput, 0, kOutputState, kOutputKnobs, [&] {
      w.Word(kOutputState);
      w.Int(s.pan);
      w.Int(0);  // not soloed
      w.Int(s.volume);
      w.Word(s.mute);
      w.Zeros(8);  // solo group, fader group
    }, kOutputSoloKnob);
  }
  return std::move(w.bytes);
}

int WriteMixFile(const char* path, const std::vector<MixStrip>& strips) {
  const std::vector<uint8_t> image = MixImage(strips);
  FioHandle f = FioOpen(path, kFioCreateAlways);
  if (f == kFioInvalid) return 0;
  const int wrote = FioWrite(f, image.data(), static_cast<uint32_t>(image.size()));
  const int closed = FioClose(f);
  return wrote && closed ? 1 : 0;
}

}  // namespace demo
