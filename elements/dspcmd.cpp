#include "elements/dspcmd.h"

#include <algorithm>

namespace {

MixDspPort* g_port = nullptr;

// The codes the host keeps for its own DSP commands. No element module
// sends them and no command of the host goes through an element's callback:
// an element that does send one is answered as done, and nothing reaches a
// DSP.
bool IsHostDspOp(uint32_t op) {
  for (uint32_t code : {0u, 10u, 20u, 52u, 53u, 56u})
    if (op == code) return true;
  return false;
}

// Checks the request against the placement and sends its blocks.
int32_t Answer(const MixDspPlacement* p, uint32_t op, uint32_t memIndex, uint32_t offset, uint32_t count,
               uint32_t* words) {
  if (memIndex >= static_cast<uint32_t>(kElemAreaCount)) return kDspFailed;
  const uint32_t type = p->AreaType[memIndex];
  const uint32_t size = p->AreaSize[memIndex];
  uint64_t address = p->AreaBase[memIndex];
  if (type == kAreaTwoBank && offset >= kDspSecondBank) {
    offset -= kDspSecondBank;
    address += size;
  }
  bool reads = false;
  switch (op) {
    case kDspWrite:
    case kDspWriteRunning: break;
    case kDspRead:
    case kDspReadAlt: reads = true; break;
    case kDspReadMeter:
      if (type == kAreaProgram) return kDspFailed;
      reads = true;
      break;
    case kDspClear: words = nullptr; break;
    case kDspProgram:
      if (type != kAreaProgram) return kDspFailed;
      break;
    default: return IsHostDspOp(op) ? kDspOk : kDspFailed;
  }
  if (count == 0) return kDspOk;
  if (op != kDspClear && !words) return kDspFailed;
  // An element reaches only its own words.
  if (uint64_t{offset} + count > size) return kDspFailed;
  address += offset;
  if (!g_port) return kDspFailed;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kDspBlockWords, count - done);
    uint32_t* block = words ? words + done : nullptr;
    if (!g_port->Block(p->Unit, p->Dsp, type, op, static_cast<uint32_t>(address + done), n, block)) return kDspFailed;
    if (reads)
      for (uint32_t i = 0; i < n; ++i) block[i] = static_cast<uint32_t>(static_cast<int32_t>(block[i] << 8) >> 8);
    done += n;
  }
  return kDspOk;
}

}  // namespace

void MixSetDspPort(MixDspPort* port) { g_port = port; }
MixDspPort* MixGetDspPort() { return g_port; }

int32_t ELEMAPI DspCommandBlock(void* dspHandle, uint32_t op, uint32_t memIndex, uint32_t offset, uint32_t count,
                                uint32_t* words) {
  const int32_t result =
      dspHandle ? Answer(static_cast<const MixDspPlacement*>(dspHandle), op, memIndex, offset, count, words)
                : kDspNoResource;
  if (g_port) g_port->Answered(dspHandle, op, memIndex, offset, count, result);
  return result;
}
