// The cards' clock (services.h declares the queries the program makes).
#pragma once

#include <cstdint>

#include "mixer/units/services.h"

// A Dunvell card's parameter words (its control register and clock/mode
// word) read as the clock watch wants them: the clock is valid when the
// driver marked the register read; the rate is the one the external clock
// gives (44100 .. 192000 by the register's low nibble), 0 when the card is
// not on an external clock it recognises.
CardParams DunvellCardParams(uint32_t control, uint32_t clockWord);
