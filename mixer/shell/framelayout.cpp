/*
 * One FrameLayout, built on first use and shared by every caller.
 */
#include "mixer/shell/framelayout.h"

FrameLayout& MainFrameLayout() {
  static FrameLayout layout;
  return layout;
}
