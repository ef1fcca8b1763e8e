// Where an element module's DSP requests land on a card: the placement of
// an element on one mixer DSP, and the port that carries the command blocks
// to that DSP. The host's DSP callback (DspCommandBlock) turns an element's
// requests into blocks for the port in use: in the program the units' DSP
// command layer, in the element modules' tests a simulated DSP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "elements/elemif.h"

// Where an element runs; its address is the dspHandle the element gets with
// QVLoadElement. The word at offset 8 is the base of its sample memory
// (delay-compensation elements build their delay pointers from it).
struct MixDspPlacement {
  uint32_t Unit;        // unit index
  uint32_t Dsp;         // 0-based mixer DSP of the unit
  uint32_t SampleBase;  // base of the first sample-memory area
  uint32_t AreaType[kElemAreaCount];
  uint32_t AreaBase[kElemAreaCount];  // word address in the memory of its type
  uint32_t AreaSize[kElemAreaCount];  // words of one bank; a two-bank area's second bank follows the first
};
static_assert(offsetof(MixDspPlacement, SampleBase) == 8);
static_assert(sizeof(MixDspPlacement) == 84);

// In an area of the two-bank type, offsets from here address the second bank.
constexpr uint32_t kDspSecondBank = 0x20000;
// Words of one DSP command block.
constexpr uint32_t kDspBlockWords = 255;

// Where the command blocks go.
class MixDspPort {
 public:
  virtual ~MixDspPort() = default;
  // One block to mixer DSP `dsp` of unit `unit` (both from 0), in the memory
  // of area type `memory`, from a word address: ops 5, 15 and 45 write count
  // words, ops 25, 30 and 35 read count words into words (24 bits each), op
  // 40 clears count words (words null). 1 when the DSP accepted it.
  virtual int Block(uint32_t unit, uint32_t dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
                    uint32_t* words) = 0;
  // Each request once answered, with its result; a port that keeps a log
  // of the requests takes them here.
  virtual void Answered(const void*, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {}
};

// The port in use; null (the start) fails every block. Kept beside
// DspCommandBlock (the library hrl_dspcmd).
void MixSetDspPort(MixDspPort* port);
MixDspPort* MixGetDspPort();
