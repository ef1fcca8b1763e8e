/*
 * Returns the one shared frame layout, built with its defaults on first use.
 */
#include "mixer/mix/framelayout.h"

FrameLayout& MainFrameLayout() {
  static FrameLayout layout;
  return layout;
}
