// Start-up's calls of the automation library: its start with the host
// record (the program's knob callback), the fade resolution and the rate.
#include "logs/services.h"
#include "mixer/mix/mixhost.h"
#include "mixer/mix/win32/mixwin.h"

void QVMXA_Init() {
  MixProgramSetUp();
  MixAutLibGet().Start();
}
void QVMXA_SetFadeResolTime(uint32_t ms) {
  MixProgramSetUp();
  MixAutLibGet().SetFadeResolTime(ms);
}
void QVMXA_SetSampleRate(uint32_t hz) {
  MixProgramSetUp();
  MixAutLibGet().SetSampleRate(hz);
}
