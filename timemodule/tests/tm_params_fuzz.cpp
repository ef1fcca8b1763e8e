// The time module's dialog arithmetic over any project facts (mode, source
// length, rates, frame type, tempo and meter as the host reports them) and
// any text typed into its fields: the first 32 bytes are the facts, then
// each edit is a field byte and a text of up to 15 bytes; after every edit
// all fields are shown again, and the conversions run on the new length.
#include <cstdint>
#include <cstring>
#include <string>

#include "timemodule/tmconv.h"

using namespace tmod;

namespace {
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  std::string Text() {
    std::string t;
    for (uint8_t n = Byte() % 16; n && More(); --n) t += static_cast<char>(Byte());
    return t;
  }
};

void ShowAll(const TmParams& p) {
  p.RatioText();
  p.SourceTcText();
  p.SourceBbtText();
  p.NewTcText();
  p.NewBbtText();
  p.SourceTempoText();
  p.NewTempoText();
  p.SourceRateText();
  p.NewRateText();
  p.SemitonesText();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  TmDialogFacts f;
  f.mode = in.Word();
  f.L0 = static_cast<int32_t>(in.Word());
  f.rate = in.Word();
  f.takeRate = in.Word();
  f.frameType = in.Word();
  f.tempo = in.Word();
  f.num = in.Word();
  f.den = in.Word();
  TmParams p(f);
  ShowAll(p);
  while (in.More()) {
    const uint8_t field = in.Byte();
    const std::string text = in.Text();
    switch (field % 7) {
      case 0: p.SetRatioText(text.c_str()); break;
      case 1: p.SetNewTcText(text.c_str()); break;
      case 2: p.SetNewBbtText(text.c_str()); break;
      case 3: p.SetNewTempoText(text.c_str()); break;
      case 4: p.SetNewRateText(text.c_str()); break;
      case 5: p.SetSemitonesText(text.c_str()); break;
      case 6: p.SetL1(static_cast<int32_t>(in.Word())); break;
    }
    ShowAll(p);
    const int64_t samples = p.L1();
    TmBbt m = TmSamplesToBbt(samples, f.rate, f.tempo, f.num, f.den, 1);
    TmBbtToSamples(m, f.rate, f.tempo, f.num, f.den, 1);
    TmTimeCode tc = TmSamplesToTc(samples, f.rate, f.frameType, true);
    TmTcToSamples(tc, f.rate, f.frameType);
  }
  return 0;
}
