// The DSP command layer of the units' mixer DSPs: one DSP command block
// (at most 255 words) to the i-th mixer DSP of a unit's card, carried by
// the card's pass-through codes through the device library. Nothing is
// retried: a failed block leaves the device library's last error as the
// failing call set it.
#pragma once

#include <cstdint>

#include "mixer/mix/dspaccess.h"

// Words of one DSP command block.
constexpr uint32_t kMixDspBlockMax = 255;

// Attaches the unit's card to the program's handle, once: the card takes
// its pass-through commands and its device mode only from that handle.
// 1 when attached (or it already was), 0 when the driver refused.
int UnitCardAttach(int unit);

// Sends every card its device mode: `count` words (1 to 3) of the record
// {rate, vari-speed, mode word}; the words left out keep the card's. A card
// the driver refuses keeps its mode.
void UnitCardsSetMode(const uint32_t* words, uint32_t count);

// One command of the card's DSP program (mixdspcmd.h) to unit `unit`'s
// (1..4) Corbelle card: `inWords` words in, exactly `outWords` words
// back. 1 when the card answered in full; 0 without such a card, when the
// driver refused or the answer was short (the device library's last error
// says why).
int UnitCardCommand(int unit, uint32_t command, const uint32_t* in, uint32_t inWords, uint32_t* out,
                    uint32_t outWords);

// The codes the fatal device error report names for a card command the
// driver refused (the unit operations' codes run from 10 to 740).
enum : int { kCardErrorSetParam = 800, kCardErrorMixState = 810, kCardErrorReset = 820 };

// Unit numbers 1..4, mixer DSP 0..count-1, memory as an element area type
// (0..5), a word address in it. Writes take count words from words, reads
// fill count words (24 bits each, as the DSP answers them; a meter read
// sets the words it read to 0), clears take no words. 1 when the DSP accepted the whole block, else 0.
int UnitMixDspBlock(int unit, int dsp, uint32_t memory, MixDspAccess access, uint32_t address, uint32_t count,
                    uint32_t* words);
