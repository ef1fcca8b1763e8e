// Layout values of the main frame that the start-up measures from the
// system's metrics: the height of the frame's sizing border and the top of
// the mixer area in the frame (the menu bar plus the strip of the tool bar
// above the mixer window). The mixer's geometry uses them, and its files
// store its window's height with them added.
#pragma once

#include <cstdint>

// The mixer window's top in the frame's client area: below the tool bar.
inline constexpr int32_t kMixerAreaTop = 32;

struct FrameLayout {
  // Until the start-up measures: a classic frame's 4-pixel border and a
  // 40-pixel top.
  int32_t FrameBorder = 4;
  int32_t MixerTopOffset = 40;
};

FrameLayout& MainFrameLayout();
