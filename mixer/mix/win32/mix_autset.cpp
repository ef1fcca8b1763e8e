// The automation settings of the arrangement parameters (and start-up):
// the knob touch time-out and the auto return (match) time.
#include "logs/services.h"
#include "mixer/mix/mixhost.h"
#include "mixer/mix/win32/mixwin.h"

void QVMXA_SetTouchTimeout(uint32_t ms) {
  MixProgramSetUp();
  MixAutLibGet().SetTouchTimeout(ms);
}
void QVMXA_SetMatchTime(uint32_t ms) {
  MixProgramSetUp();
  MixAutLibGet().SetMatchTime(ms);
}
