// The mixer window classes registered at start-up with the skin's colours.
// Apart from the windows themselves, so that a program whose start-up is a
// stand-in still links the windows without these two.
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwnd.h"

void RegisterMixerWindows(void* instance) { MixRegisterWndClasses(instance); }

void MixSetSkinColours(uint32_t background, const uint32_t* column, int count) {
  MixWndSetSkin(background, column, count);
}
