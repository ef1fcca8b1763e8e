// Private window messages that windows of several layers take with one
// meaning.
#pragma once

#include <windows.h>

// A window's message to itself to go on with what it shows or runs: the
// start-up window's progress text, the audio-buffer window's meter, a run
// dialog's next step.
constexpr UINT WMU_STARTWORK = 3024;
