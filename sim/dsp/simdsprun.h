// Running a placed element's program on the simulated DSP: the program
// words in its program area are carried out once per sample frame over its
// data areas, as the mixer DSP does (instruction words: elements/dspcode.h).
#pragma once

#include <cstdint>

#include "sim/dsp/simdsp.h"

// Largest 24-bit sample magnitudes.
constexpr int32_t kSimSampleMax = 0x7FFFFF;
constexpr int32_t kSimSampleMin = -0x800000;

// An element's areas as the program sees them: per area its type, size
// (words of a bank), base address and the words of its banks (the second
// only for a two-bank area; null where there are none).
struct SimDspAreaView {
  uint32_t Type = 0;
  uint32_t Size = 0;
  uint32_t Base = 0;
  uint32_t* Banks[2] = {nullptr, nullptr};
};
struct SimDspView {
  SimDspAreaView Areas[kElemAreaCount];
};

// The view of a placed element of the simulated DSP.
SimDspView SimDspViewOf(SimDspElement* element);

// Runs frames sample frames over the areas of the view, as below.
void SimDspRun(const SimDspView& view, const int32_t* in, uint32_t inChannels, int32_t* out, uint32_t outChannels,
               uint32_t frames);

// Runs frames sample frames: in holds inChannels interleaved samples per
// frame, out outChannels (cleared first; channels the program does not
// store stay 0). Channels a word names beyond the counts read 0 and store
// nowhere; words naming areas or offsets the element lacks do nothing.
void SimDspProcess(SimDspElement* element, const int32_t* in, uint32_t inChannels, int32_t* out,
                   uint32_t outChannels, uint32_t frames);

// SimDspRun over columns of samples: input channel c's samples at in[c]
// (a null column reads 0), output channel c's at out[c] (cleared first).
// A word names channels 0..7, so at most 8 of each are reached.
void SimDspRunColumns(const SimDspView& view, const int32_t* const* in, uint32_t inChannels, int32_t* const* out,
                      uint32_t outChannels, uint32_t frames);
