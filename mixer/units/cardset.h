// What the cards' parameter commands share. Unit indexes 0..3.
#pragma once

#include <cstdint>

// 1 when the unit has a Corbelle card (whose DSP program takes the card
// commands).
bool UnitHasCorbelle(int unit);
// Reports a refused card command through the unit layer's fatal error.
void UnitCardReport(int unit, int code);
// Sends the card one parameter (kCardParam...).
void UnitCardSetParams(int unit, uint32_t parameter, uint32_t value);
