// The wait before a start: apart from the stop and the idle query, which
// start-up tests stand in for.
#include "mixer/units/natlink.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"

namespace {
constexpr uint32_t kNatPollMs = 10, kNatLimitMs = 10000;
}  // namespace

// Every unit's own wait (which ends the program when a unit stays busy),
// then the native devices leaving their prepared state.
void UnitsWaitUntilIdle() {
  EveryUnit([](const UnitOps& ops, UnitHandle h) { return ops.UnitOpWaitIdle(h); });
  if (NatLinkApi()) NatLinkWaitPrepared(kNatPollMs, kNatLimitMs, UnitDev().sleep);
}
