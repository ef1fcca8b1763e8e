// The sample rate on every unit, card and mixer DSP: the host units take it
// as a rate code with a speed word, the cards as their device mode, which
// their driver turns into the board's rate command.
#include <algorithm>

#include "mixer/mix/services.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"

namespace {

// The vari-speed comes in 1/100 percent (10000 is the normal speed); a
// card's device mode holds it in 1/100000 of the rate, in 16 signed bits.
constexpr int32_t kNormalSpeed = 10000;
constexpr int32_t kCardVariPerUnit = 10;

int16_t CardVariSpeed(int32_t varispeed) {
  return static_cast<int16_t>(std::clamp(varispeed * kCardVariPerUnit, -32768, 32767));
}

}  // namespace

void UnitsSetSampleRate(int, uint32_t rate, int32_t varispeed, int flag) {
  if (rate == 0) return;
  const uint32_t speed = static_cast<uint32_t>(std::max(kNormalSpeed + varispeed, 1));
  EveryUnit([&](const UnitOps& ops, UnitHandle h) {
    return ops.UnitOpSetSrate(h, static_cast<uint32_t>(flag), rate, speed);
  });
  const uint32_t mode[2] = {rate, static_cast<uint16_t>(CardVariSpeed(varispeed))};
  UnitCardsSetMode(mode, 2);
  MixSendSampleRateToElems(rate);
}

// The cards run at the rate before anything is played from the position:
// their clock is the one the native engine's streams count. The position
// needs no command here: the cards' streams count from the native
// engine's own location.
void CardsSyncCommand(uint32_t rate, uint32_t, int32_t, uint32_t, uint32_t, uint32_t) {
  if (rate == 0) return;
  UnitCardsSetMode(&rate, 1);
}
