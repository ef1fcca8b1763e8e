// The mixdown's mixer in the program: the user's document waits as a
// memory image while the mixdown mixer, built on it, is the current
// document.
#include "mixer/mix/mixdown.h"
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwin.h"
#include "mixer/mix/win32/mixwnd.h"

namespace {
MixdownSavedMixer g_saved;
// The view of the user's mixer window, shown again with the user's mixer.
int g_view = 0;
}  // namespace

int MixStartMixdownMixer(int32_t output, int32_t channels, const int32_t* recTracks) {
  MixProgramSetUp();
  g_view = MixGetViewSize(MixCurrentDoc());
  if (MixdownSwapIn(&MixCurrentDoc(), &g_saved, output, channels, recTracks)) return 1;
  // The user's mixer is back (or never went): so is its window.
  if (g_view && !MixGetViewSize(MixCurrentDoc())) MixCreateWnd(MixCurrentDoc(), g_view);
  g_view = 0;
  return 0;
}

int MixEndMixdownMixer() {
  const int held = MixdownSwapOut(&MixCurrentDoc(), &g_saved);
  if (g_view) MixCreateWnd(MixCurrentDoc(), g_view);
  g_view = 0;
  return held;
}

void MixMixdownRoutingText(int32_t output, int32_t channels, char* text, int size) {
  MixFormatRouting(text, output, channels, size);
}

int32_t MixMixdownPathDelay(int32_t output) { return MixGetPathDelay(MixCurrentDoc(), output); }

int MixMixdownOutputs(int32_t* routing, int32_t* channels, int max) {
  int n = 0;
  for (const MixdownOutput& o : MixdownOutputs(MixCurrentDoc())) {
    if (n >= max) break;
    routing[n] = o.Routing;
    channels[n] = o.Channels;
    ++n;
  }
  return n;
}
