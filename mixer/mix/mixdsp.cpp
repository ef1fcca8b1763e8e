#include "mixer/mix/mixdsp.h"

#include <algorithm>
#include <new>
#include <vector>

#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixhost.h"
#include "common/util/strtab.h"
#include "kernel/mixdspcmd.h"

namespace {

enum class Refusal { None, Load, Memory, Program };

struct DspFill {
  uint32_t Load = 0;
  uint64_t Used[kElemAreaCount] = {};
};

uint64_t AlignUp(uint64_t value, uint32_t figure) {
  const uint64_t step = uint64_t{1} << std::min<uint32_t>(figure, 24);
  return (value + step - 1) & ~(step - 1);
}

// Tries the element's areas and load on one DSP; on success fills the
// placement's areas and commits them to the fill.
Refusal Fit(DspFill* fill, const ELEMTYPEPROPINFO& props, const MixDspCapacity& cap, MixDspPlacement* p) {
  if (uint64_t{fill->Load} + props.Load > cap.Load) return Refusal::Load;
  DspFill next = *fill;
  next.Load += props.Load;
  p->SampleBase = 0;
  bool haveSample = false;
  for (int i = 0; i < kElemAreaCount; ++i) {
    const uint32_t type = props.AreaType[i];
    const uint32_t size = props.AreaSize[i];
    p->AreaType[i] = type;
    p->AreaSize[i] = 0;
    p->AreaBase[i] = 0;
    if (size == 0) continue;
    if (type >= static_cast<uint32_t>(kElemAreaCount)) return Refusal::Memory;
    const uint64_t words = uint64_t{size} * (type == kAreaTwoBank ? 2 : 1);
    const uint64_t base = AlignUp(next.Used[type], props.AreaFigure[i]);
    if (base + words > cap.Words[type]) return type == kAreaProgram ? Refusal::Program : Refusal::Memory;
    next.Used[type] = base + words;
    p->AreaBase[i] = static_cast<uint32_t>(base);
    p->AreaSize[i] = size;
    if (type == kAreaSample && !haveSample) {
      p->SampleBase = static_cast<uint32_t>(base);
      haveSample = true;
    }
  }
  *fill = next;
  return Refusal::None;
}

bool Runs(const MixElem* e) {
  // Native elements run on the host's processor; blocked and dummy elements
  // do not run at all.
  return e->Ref && !e->Blocked && e->Kind != kMixNatEffect && e->Kind != kMixNatRec;
}

// The first line of a routing code's signal on its unit's card, or none.
uint32_t RoutingLine(int32_t code) {
  if (code < 0) return kMixLineNone;
  const MixRouting r = MixDecodeRouting(code);
  switch (r.Class) {
    case 1: return r.Index < 128 ? kMixLineInput + uint32_t(r.Index) : kMixLineNone;
    case 2: return r.Index < 128 ? kMixLineOutput + uint32_t(r.Index) : kMixLineNone;
    case 3: return kMixLineBus + uint32_t(r.Index);
    case 4: return kMixLineAux + uint32_t(r.Index);
    case 5: return r.Index < 128 ? kMixLinePlay + uint32_t(r.Index) : kMixLineNone;
    default: return kMixLineNone;
  }
}

// Line `first` + c, while it stays inside the run of `count` lines it starts.
uint32_t LineAt(uint32_t first, uint32_t c, uint32_t end) {
  return first == kMixLineNone || first + c >= end ? kMixLineNone : first + c;
}

uint32_t EndOf(uint32_t first) {
  if (first < kMixLineInput) return kMixLineInput;
  if (first < kMixLineOutput) return kMixLineOutput;
  if (first < kMixLineBus) return kMixLineBus;
  if (first < kMixLineAux) return kMixLineAux;
  return kMixLineColumn;
}

// The record that carries a column's signal, where a native record element
// sits below the DSP elements that wrote it, to the host record channels of
// the element's tracks (track t: channel t - 1), which its tracks record.
// No program, no areas: the firmware's own route.
void PassRecord(const MixElem* e, const ELEMTYPEPROPINFO& props, uint32_t order, uint32_t* w) {
  std::fill(w, w + kMixRunRecordWords, 0);
  w[kMixRunOrder] = order;
  w[kMixRunFlags] = kMixRunPass;
  const uint32_t column = kMixLineColumn + 8 * uint32_t(std::clamp(e->Column->Number, 0, kMixMaxColumn));
  const int32_t code = MixElemRouting(e);
  const MixRouting r = MixDecodeRouting(code);
  const uint32_t first = code >= 0 && r.Class == 5 && r.Index < 128 ? kMixLineRecord + uint32_t(r.Index) : kMixLineNone;
  const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(props.Inputs, 1), 8);
  uint32_t* in = w + kMixRunInLines;
  uint32_t* out = w + kMixRunOutLines;
  std::fill(in, in + 8, kMixLineNone);
  std::fill(out, out + 8, kMixLineNone);
  for (uint32_t c = 0; c < n; ++c) {
    in[c] = column + c;
    out[c] = LineAt(first, c, kMixLineCount);
  }
  w[kMixRunIns] = n;
  w[kMixRunOuts] = n;
}

// The running-order record of a placed element: its areas, and the lines
// its inputs and outputs take. An input element takes its channels from
// the signal its routing names; a track element (kind 1) its live input
// from the card's inputs and its playback from the host's channels of its
// track; effects work on the column's lines; sends and outputs add into
// the lines their routing names.
// `source`: where the column's signal comes from before a DSP element
// wrote its lines (a column headed by a host-run element: its track's
// playback), else none.
void RunRecord(const MixElem* e, const ELEMTYPEPROPINFO& props, uint32_t order, uint32_t source, uint32_t* w) {
  std::fill(w, w + kMixRunRecordWords, 0);
  const MixDspPlacement* p = e->Dsp;
  w[kMixRunOrder] = order;
  for (int i = 0; i < kElemAreaCount; ++i) {
    w[kMixRunAreaType + i] = p->AreaType[i];
    w[kMixRunAreaBase + i] = p->AreaBase[i];
    w[kMixRunAreaSize + i] = p->AreaSize[i];
  }
  const uint32_t column = kMixLineColumn + 8 * uint32_t(std::clamp(e->Column->Number, 0, kMixMaxColumn));
  const uint32_t routed = RoutingLine(MixElemRouting(e));
  const uint32_t outs = std::min<uint32_t>(props.Outputs, 8);
  uint32_t ins = std::min<uint32_t>(props.Inputs, 8);
  uint32_t* in = w + kMixRunInLines;
  uint32_t* out = w + kMixRunOutLines;
  std::fill(in, in + 8, kMixLineNone);
  std::fill(out, out + 8, kMixLineNone);
  switch (e->Kind) {
    case kMixInput:
      for (uint32_t c = 0; c < ins; ++c) in[c] = LineAt(routed, c, EndOf(routed));
      for (uint32_t c = 0; c < outs; ++c) out[c] = column + c;
      break;
    case 1: {
      // Live input on channels 0..n-1, playback on n..2n-1.
      const uint32_t n = std::min<uint32_t>(outs, 4);
      const uint32_t live = routed == kMixLineNone || routed >= kMixLineInput ? kMixLineNone : routed + kMixLineInput;
      ins = 2 * n;
      for (uint32_t c = 0; c < n; ++c) {
        in[c] = LineAt(live, c, kMixLineOutput);
        in[n + c] = LineAt(routed, c, EndOf(routed));
        out[c] = column + c;
      }
      break;
    }
    case kMixSend:
    case kMixOutput:
      w[kMixRunFlags] = kMixRunAdds;
      for (uint32_t c = 0; c < ins; ++c) in[c] = source == kMixLineNone ? column + c : LineAt(source, c, EndOf(source));
      for (uint32_t c = 0; c < outs; ++c) out[c] = LineAt(routed, c, EndOf(routed));
      break;
    default:
      for (uint32_t c = 0; c < ins; ++c) in[c] = source == kMixLineNone ? column + c : LineAt(source, c, EndOf(source));
      for (uint32_t c = 0; c < outs; ++c) out[c] = column + c;
      break;
  }
  w[kMixRunIns] = ins;
  w[kMixRunOuts] = outs;
}

// Writes words to a mixer DSP's running order; false when a block failed.
bool WriteRun(int unit, int dsp, uint32_t address, const uint32_t* words, uint32_t count) {
  MixDspPort* port = MixGetDspPort();
  if (!port) return false;
  std::vector<uint32_t> copy(words, words + count);
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kDspBlockWords, count - done);
    if (!port->Block(uint32_t(unit), uint32_t(dsp), kMixRunMemory, kDspWrite, address + done, n, copy.data() + done))
      return false;
    done += n;
  }
  return true;
}

// Every mixer DSP of the units stops running elements; the first unit
// whose DSP did not take it, or -1.
int StopRunning(int units) {
  MixHost& host = MixHostGet();
  int failed = -1;
  const uint32_t none = 0;
  for (int u = 0; u < units; ++u)
    for (int d = 0; d < host.UnitMixerDspCount(u); ++d)
      if (!WriteRun(u, d, 0, &none, 1) && failed < 0) failed = u;
  return failed;
}

// Writes the running order of every mixer DSP from the placed elements,
// in the document's order (columns left to right, top to bottom); the
// first unit whose DSP did not take it, or -1.
int WriteRunningOrders(MixDoc* doc, int units) {
  struct Dsp {
    std::vector<uint32_t> words;
    uint32_t count = 0;
  };
  std::vector<std::vector<Dsp>> dsps(static_cast<size_t>(std::max(units, 0)));
  uint32_t order = 0;
  for (MixColumn* c = doc->First; c; c = c->Next) {
    // A column headed by a native element (the host runs it) hears its
    // track's playback until a DSP element writes the column's lines.
    const MixElem* head = c->First;
    uint32_t source = head && (head->Kind == kMixNatRec || head->Kind == kMixNatEffect) && !head->Dsp
                          ? RoutingLine(MixElemRouting(head))
                          : kMixLineNone;
    if (source != kMixLineNone && source >= kMixLineInput) source = kMixLineNone;
    // The DSP of the last element that wrote the column's lines, if any.
    const MixDspPlacement* writer = nullptr;
    for (MixElem* e = c->First; e; e = e->Next) {
      // A native record element below DSP elements records the column's
      // signal at its place: a record on the writer's DSP carries it to
      // the host record channels of its tracks. At the head of a column it
      // records its tracks' card inputs (the channels carry them unless a
      // record writes them).
      const bool passes = e->Kind == kMixNatRec && e->Ref && !e->Blocked && writer != nullptr;
      const MixDspPlacement* at = passes ? writer : e->Dsp;
      if (!at || int(at->Unit) >= units) continue;
      ELEMTYPEPROPINFO props{};
      props.Size = kElemTypePropSize;
      if (!FindElementType(e->Type, &props)) continue;
      std::vector<Dsp>& unit = dsps[at->Unit];
      if (unit.size() <= at->Dsp) unit.resize(at->Dsp + 1);
      Dsp& d = unit[at->Dsp];
      if (d.count >= kMixRunMaxRecords) continue;
      d.words.resize(size_t{d.count + 1} * kMixRunRecordWords);
      uint32_t* w = d.words.data() + size_t{d.count} * kMixRunRecordWords;
      if (passes)
        PassRecord(e, props, order++, w);
      else
        RunRecord(e, props, order++, source, w);
      ++d.count;
      if (passes || e->Kind == kMixSend || e->Kind == kMixOutput) continue;
      source = kMixLineNone;
      writer = e->Dsp;
    }
  }
  int failed = -1;
  for (int u = 0; u < units; ++u)
    for (size_t d = 0; d < dsps[u].size(); ++d) {
      const Dsp& dsp = dsps[u][d];
      if (!dsp.count) continue;
      // The records first, the count last: the DSP starts on whole records.
      if ((!WriteRun(u, int(d), kMixRunFirst, dsp.words.data(), uint32_t(dsp.words.size())) ||
           !WriteRun(u, int(d), 0, &dsp.count, 1)) &&
          failed < 0)
        failed = u;
    }
  return failed;
}

}  // namespace

int MixDspStopAll() { return StopRunning(MixHostGet().UnitCount()) < 0 ? 1 : 0; }

void MixDspRelease(MixElem* elem) {
  if (!elem->Dsp) return;
  if (elem->Ref) CallLoadElement(elem->Ref, nullptr, nullptr);
  delete elem->Dsp;
  elem->Dsp = nullptr;
}

int MixerDspAllocate(MixDoc* doc) {
  if (!doc) return 1;
  MixHost& host = MixHostGet();
  const int units = host.UnitCount();
  // The DSPs stop running the old placements before they change.
  int commUnit = StopRunning(units);  // the first unit whose DSP failed a block
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) MixDspRelease(e);

  std::vector<std::vector<DspFill>> fills(static_cast<size_t>(std::max(units, 0)));
  bool ok = true, memory = false, program = false, noDsp = false;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) {
      if (!Runs(e)) continue;
      const int32_t code = MixElemRouting(e);
      const int unit = code < 0 ? 0 : MixDecodeRouting(code).Unit;
      // An element of a unit that is not there (or whose device did not
      // open) is shown greyed; nothing runs.
      if (unit >= units || !host.UnitPresent(unit)) continue;
      const int dsps = host.UnitMixerDspCount(unit);
      if (dsps <= 0) {
        noDsp = true;
        ok = false;
        continue;
      }
      std::vector<DspFill>& unitFill = fills[static_cast<size_t>(unit)];
      if (unitFill.size() < static_cast<size_t>(dsps)) unitFill.resize(static_cast<size_t>(dsps));
      ELEMTYPEPROPINFO props{};
      props.Size = kElemTypePropSize;
      if (!FindElementType(e->Type, &props)) continue;
      const MixDspCapacity cap = host.DspCapacity(unit);
      const int preferred = std::clamp(e->DspNumber, 1, dsps) - 1;
      MixDspPlacement* p = new (std::nothrow) MixDspPlacement{};
      if (!p) {
        host.Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
        return 0;
      }
      Refusal first = Refusal::None;
      int placed = -1;
      for (int k = 0; k < dsps && placed < 0; ++k) {
        const int dsp = k == 0 ? preferred : (k <= preferred ? k - 1 : k);
        const Refusal r = Fit(&unitFill[static_cast<size_t>(dsp)], props, cap, p);
        if (r == Refusal::None)
          placed = dsp;
        else if (k == 0)
          first = r;
      }
      if (placed < 0) {
        delete p;
        ok = false;
        if (first == Refusal::Memory) memory = true;
        if (first == Refusal::Program) program = true;
        continue;
      }
      p->Unit = static_cast<uint32_t>(unit);
      p->Dsp = static_cast<uint32_t>(placed);
      const int number = e->DspNumber;
      e->Dsp = p;
      e->DspNumber = placed + 1;
      const uint32_t failedBefore = MixDspFailedBlocks();
      if (CallLoadElement(e->Ref, p, p)) continue;
      if (MixDspFailedBlocks() == failedBefore) {
        // The module refused its own load: the element does not run.
        ok = false;
        continue;
      }
      // The DSP did not take the element's words: it found room but does
      // not run there; the element is taken off and keeps its DSP choice.
      MixDspRelease(e);
      e->DspNumber = number;
      if (commUnit < 0) commUnit = unit;
    }
  const int runUnit = WriteRunningOrders(doc, units);
  // The native elements, which run on the host, reach their devices.
  MixDocSendNativeLinks(doc);
  if (commUnit < 0) commUnit = runUnit;
  if (commUnit >= 0) host.UnitMessage(IDS_CARD_COMM_ERROR, commUnit + 1);
  if (memory) host.Message(IDS_MIX_DSP_MEMORY, kMixMsgExclamation, nullptr);
  if (program) host.Message(IDS_MIX_DSP_PROGRAM, kMixMsgExclamation, nullptr);
  if (noDsp) host.Message(IDS_MIX_NO_DSP, kMixMsgExclamation, nullptr);
  return ok ? 1 : 0;
}

int MixCheckDspLimit() {
  static bool shown = false;
  if (MixDspState() != 2) {
    shown = false;
    return 0;
  }
  if (!shown) {
    shown = true;
    MixHostGet().Message(IDS_MIX_DSP_LIMIT, kMixMsgExclamation, nullptr);
  }
  return 1;
}
