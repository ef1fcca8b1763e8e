/*
 * Implements SimDsp, which becomes the mixer's DSP port when it is constructed and hands the port
 * back when it is destroyed. Place lays out each element's areas from per-type counters. Block
 * serves command blocks against those areas and gathers the words it touches in pending_, and
 * Answered closes the request into the trace. Raw, Word and Poke reach the same words by area
 * index and offset, and an injected fault makes matching blocks fail after a set number have
 * passed.
 */
#include "sim/dsp/simdsp.h"

#include <algorithm>
#include <type_traits>

// The element's address is its placement record's (its first member).
static_assert(std::is_standard_layout_v<SimDspElement>);

// The current port is saved before this one replaces it, so the destructor can put it back.
SimDsp::SimDsp() : previous_(MixGetDspPort()) { MixSetDspPort(this); }

SimDsp::~SimDsp() {
  // The previous port is restored only while this object is still the port; if another SimDsp has
  // taken over since, it is left in place.
  if (MixGetDspPort() == this) MixSetDspPort(previous_);
}

SimDspElement* SimDsp::Place(const ELEMTYPEPROPINFO& type, const uint32_t* hostSizes) {
  // The element is kept on the heap, so its address, which is its dspHandle, stays fixed while
  // elements_ grows.
  auto e = std::make_unique<SimDspElement>();
  e->Id = nextId_++;
  bool sampleSeen = false;
  for (int i = 0; i < kElemAreaCount; ++i) {
    SimDspArea& a = e->Areas[i];
    a.Type = type.AreaType[i];
    // The type record's size wins, and hostSizes only fills the areas the record leaves at 0. With
    // neither, the area has no words.
    a.Size = type.AreaSize[i] ? type.AreaSize[i] : (hostSizes ? hostSizes[i] : 0);
    // Each kind of memory is handed out upwards from 0, element after
    // element; a two-bank area's second bank follows its first.
    const uint32_t kind = std::min<uint32_t>(a.Type, 5);
    // Example: two elements with a 100-word type-3 area get bases 0 and 100. A 100-word two-bank
    // area advances its counter by 200, and its second bank starts at Base + 100.
    a.Base = nextBase_[kind];
    nextBase_[kind] += a.Type == kAreaTwoBank ? 2 * a.Size : a.Size;
    a.Banks[0].assign(a.Size, 0);
    if (a.Type == kAreaTwoBank) a.Banks[1].assign(a.Size, 0);
    if (a.Type == kAreaSample && a.Size && !sampleSeen) {
      e->Placement.SampleBase = a.Base;
      sampleSeen = true;
    }
    e->Mix.AreaType[i] = a.Type;
    e->Mix.AreaBase[i] = a.Base;
    e->Mix.AreaSize[i] = a.Size;
  }
  e->Mix.SampleBase = e->Placement.SampleBase;
  e->Placement.HostWords[0] = e->Id;
  elements_.push_back(std::move(e));
  return elements_.back().get();
}

void SimDsp::Remove(SimDspElement* element) {
  // Once removed, its handle matches no element, so Answered traces later calls with that handle
  // as element 0.
  std::erase_if(elements_, [&](const std::unique_ptr<SimDspElement>& p) { return p.get() == element; });
}

bool SimDsp::BlockFails(uint32_t op) {
  if (!faultOn_ || (fault_.Op != kSimAnyOp && fault_.Op != op)) return false;
  // faultSeen_ counts only the blocks that match. With Pass 2, the third matching block fails, and
  // a fault that is not sticky switches itself off after that one failure.
  if (faultSeen_++ < fault_.Pass) return false;
  if (!fault_.Sticky) faultOn_ = false;
  return true;
}

int SimDsp::Block(uint32_t, uint32_t, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
                  uint32_t* words) {
  // The bank of a placed element's area that holds the whole block.
  std::vector<uint32_t>* bank = nullptr;
  uint32_t start = 0;
  // There is no break, so when several areas match, the last one searched serves the block.
  // Example: a two-bank area at Base 100 with Size 50 takes a block at address 160 of 10 words in
  // bank 1, offset 10.
  for (const auto& e : elements_)
    for (SimDspArea& a : e->Areas) {
      if (a.Type != memory || a.Size == 0 || address < a.Base) continue;
      const uint64_t at = address - a.Base;
      const int b = at >= a.Size ? 1 : 0;
      if (b && a.Type != kAreaTwoBank) continue;
      const uint64_t in = b ? at - a.Size : at;
      if (in + count > a.Size) continue;
      bank = &a.Banks[b];
      start = static_cast<uint32_t>(in);
    }
  // A failed block adds nothing to pending_, so a call's Blocks and Words cover only the blocks
  // carried out. The fault counter sees only blocks that would otherwise have succeeded.
  if (!bank || BlockFails(op)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t& cell = (*bank)[start + i];
    switch (op) {
      case kDspRead:
      case kDspReadAlt:
      case kDspReadMeter:
        // A stored 0xFFFFFF is delivered as -1.
        words[i] = static_cast<uint32_t>(DspWordLoad(cell));
        pending_.Words.push_back(words[i]);
        // A meter read takes the peak the program held and starts a new one.
        if (op == kDspReadMeter) cell = 0;
        break;
      case kDspClear: cell = 0; break;
      default:
        cell = DspWordStore(words[i]);
        pending_.Words.push_back(cell);
        break;
    }
  }
  ++pending_.Blocks;
  return 1;
}

void SimDsp::Answered(const void* dspHandle, uint32_t op, uint32_t memIndex, uint32_t offset, uint32_t count,
                      int32_t result) {
  // pending_ is moved into the call and reset, so the next request starts with no blocks.
  SimDspCall call{0, op, memIndex, offset, count, result, pending_.Blocks, std::move(pending_.Words)};
  pending_ = SimDspCall{};
  for (const auto& e : elements_)
    if (&e->Mix == dspHandle) {
      call.Element = e->Id;
      // ProgramWords changes only when a program download succeeds.
      if (result == kDspOk && op == kDspProgram) e->ProgramWords = count;
    }
  trace_.push_back(std::move(call));
}

namespace {

const uint32_t* Cell(const SimDspElement* e, uint32_t memIndex, uint32_t offset) {
  if (!e || memIndex >= kElemAreaCount) return nullptr;
  const SimDspArea& a = e->Areas[memIndex];
  // In a two-bank area, offsets from kElemSecondBank up reach the second bank; in any other area
  // they stay in bank 0 and fail the size check.
  const bool second = a.Type == kAreaTwoBank && offset >= kElemSecondBank;
  const uint32_t start = second ? offset - kElemSecondBank : offset;
  if (start >= a.Size) return nullptr;
  return &a.Banks[second ? 1 : 0][start];
}

}  // namespace

uint32_t SimDsp::Raw(const SimDspElement* element, uint32_t memIndex, uint32_t offset) const {
  const uint32_t* c = Cell(element, memIndex, offset);
  return c ? *c : 0;
}

int32_t SimDsp::Word(const SimDspElement* element, uint32_t memIndex, uint32_t offset) const {
  return DspWordLoad(Raw(element, memIndex, offset));
}

void SimDsp::Poke(SimDspElement* element, uint32_t memIndex, uint32_t offset, uint32_t word) {
  // Cell returns a const pointer; the cast is needed to write through it.
  if (uint32_t* c = const_cast<uint32_t*>(Cell(element, memIndex, offset))) *c = DspWordStore(word);
}

void SimDsp::InjectFault(const SimDspFault& fault) {
  fault_ = fault;
  // The count starts again, so the blocks that pass are counted from this injection.
  faultSeen_ = 0;
  faultOn_ = true;
}

// The fault and its count are kept, but nothing fails until the next InjectFault.
void SimDsp::ClearFault() { faultOn_ = false; }
