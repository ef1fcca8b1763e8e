#include "mixer/mix/mixnotify.h"

#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixhost.h"

#include <vector>

namespace {

enum : int32_t { kSoloOff = 0, kSoloOn = 1, kSoloMuted = 2, kSoloExclusive = 3 };

template <typename Fn> void ForEachElem(MixDoc* doc, Fn fn) {
  if (!doc) return;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) fn(e);
}

bool Soloed(const MixElem* e) { return e->Solo == kSoloOn || e->Solo == kSoloExclusive; }
bool IsOutput(const MixElem* e) { return e->Kind == kMixOutput && e->Ref; }

// The solo logic over the document's output elements. An exclusive solo
// clears every other solo; a plain solo clears an exclusive one elsewhere;
// while any output is soloed the others are muted by it, and with none
// soloed every output is back to off. The elements change their state only
// through the answers (set code 3).
void SoloRequest(MixElem* requester, uint32_t request) {
  MixDoc* doc = requester->Column ? requester->Column->Doc : nullptr;
  const int32_t wanted = request == kSoloExclusive ? kSoloExclusive : request == kSoloOn ? kSoloOn : kSoloOff;
  struct Change {
    MixElem* elem;
    int32_t state;
  };
  // New states first, answers afterwards: an element's answer may come back
  // as another notification while the walk is still running.
  int32_t soloed = 0;
  ForEachElem(doc, [&](MixElem* e) {
    if (!IsOutput(e) || e == requester) return;
    if (wanted == kSoloExclusive || (wanted == kSoloOn && e->Solo == kSoloExclusive)) return;
    soloed += Soloed(e);
  });
  soloed += wanted != kSoloOff;
  std::vector<Change> changes;
  ForEachElem(doc, [&](MixElem* e) {
    if (!IsOutput(e) && e != requester) return;
    int32_t state;
    if (e == requester) state = wanted != kSoloOff ? wanted : soloed ? kSoloMuted : kSoloOff;
    else if (Soloed(e) && wanted != kSoloExclusive && !(wanted == kSoloOn && e->Solo == kSoloExclusive))
      state = e->Solo;
    else state = soloed ? kSoloMuted : kSoloOff;
    if (state != e->Solo || e == requester) changes.push_back({e, state});
  });
  for (const Change& c : changes) c.elem->Solo = c.state;
  for (const Change& c : changes)
    if (c.elem->Ref) CallSetElement(c.elem->Ref, kSetSolo, static_cast<uintptr_t>(c.state));
}

// The audio record track (0..191) an element is routed to, -1 for none.
int32_t ElemRecTrack(const MixElem* e) {
  const int32_t routing = MixElemRouting(e);
  if (routing < 0) return -1;
  const MixRouting r = MixDecodeRouting(routing);
  return r.Class == 5 && r.Index < 192 ? r.Index : -1;
}

// The record logic: the element's record track armed or disarmed, then
// every element on that track told the track's record state (set code 5:
// the mixer's record state + 1 while the track is ready, else 0). An element
// routed to no track cannot be armed and is answered 0.
void RecordRequest(MixElem* requester, uintptr_t arm) {
  MixHost& host = MixHostGet();
  const int32_t track = ElemRecTrack(requester);
  if (track < 0) {
    if (requester->Ref) CallSetElement(requester->Ref, kSetRecord, 0);
    return;
  }
  host.SetRecReady(track, arm != 0);
  const int ready = host.AudioRecTrackState(track) == 2;
  const uintptr_t state = ready ? static_cast<uintptr_t>(MixTrkRecState() + 1) : 0;
  MixDoc* doc = requester->Column ? requester->Column->Doc : nullptr;
  ForEachElem(doc, [&](MixElem* e) {
    if (e->Ref && ElemRecTrack(e) == track) CallSetElement(e->Ref, kSetRecord, state);
  });
}

}  // namespace

int32_t MixDocElemNotify(MixElem* elem, uint32_t code, uintptr_t value) {
  if (!elem || code > kNotifySoloGroup) return 0;
  switch (code) {
    case kNotifySolo: SoloRequest(elem, static_cast<uint32_t>(value)); break;
    case kNotifyRecArm: RecordRequest(elem, value); break;
    case kNotifyKnob:
      if (elem->Knobs && value) {
        const auto* kv = reinterpret_cast<const ELEMKNOBVALUE*>(value);
        if (kv->Index < static_cast<uint32_t>(elem->KnobCount)) {
          MxaSetKnobValue(&elem->Knobs[kv->Index], kv->Value, 0);
          MixHostGet().ConsoleNotifyKnob(elem, static_cast<int32_t>(kv->Index), kv->Value);
        }
      }
      break;
    case kNotifyBigWindow: elem->BigClosed = value != 0; break;
    case kNotifyVolume:
      elem->OutVolume = static_cast<int32_t>(value);
      if (elem->Kind == kMixOutput) MixOutputTellSends(elem, kSetColumnVolume, value);
      break;
    case kNotifyMute:
      elem->OutMute = value != 0;
      if (elem->Kind == kMixOutput) MixOutputTellSends(elem, kSetColumnMute, value != 0);
      break;
    case kNotifySoloMuted:
      elem->OutSoloMuted = value != 0;
      if (elem->Kind == kMixOutput) MixOutputTellSends(elem, kSetColumnSoloMuted, value != 0);
      break;
    case kNotifyTouch: elem->Touch = value != 0; break;
    case kNotifySoloGroup: elem->SoloGroup = static_cast<int32_t>(value); break;
  }
  return 1;
}

// ---- The control surface's view ----

int32_t MixConsoleStripCount(MixDoc* doc) { return doc ? MixColumnCount(doc) : 0; }

MixColumn* MixConsoleStrip(MixDoc* doc, int32_t strip) {
  if (!doc || strip < 0) return nullptr;
  MixColumn* c = doc->First;
  for (int32_t i = 0; c && i < strip; ++i) c = c->Next;
  return c;
}

int32_t MixConsoleStripElemCount(const MixColumn* column) {
  int32_t n = 0;
  for (const MixElem* e = column ? column->First : nullptr; e; e = e->Next) ++n;
  return n;
}

MixElem* MixConsoleStripElem(MixDoc* doc, int32_t strip, int32_t index, int32_t* number) {
  if (!doc || strip < 0 || index < 0) return nullptr;
  int32_t n = 0, s = 0;
  for (MixColumn* c = doc->First; c; c = c->Next, ++s) {
    int32_t i = 0;
    for (MixElem* e = c->First; e; e = e->Next, ++i, ++n)
      if (s == strip && i == index) {
        if (number) *number = n;
        return e;
      }
  }
  return nullptr;
}

MixElem* MixConsoleElem(MixDoc* doc, int32_t number) {
  if (number < 0) return nullptr;
  MixElem* found = nullptr;
  int32_t n = 0;
  ForEachElem(doc, [&](MixElem* e) {
    if (n++ == number) found = e;
  });
  return found;
}

int32_t MixConsoleElemNumber(MixDoc* doc, const MixElem* elem) {
  int32_t number = -1, n = 0;
  ForEachElem(doc, [&](MixElem* e) {
    if (e == elem) number = n;
    ++n;
  });
  return number;
}

int32_t MixConsoleElemCount(MixDoc* doc) {
  int32_t n = 0;
  ForEachElem(doc, [&](MixElem*) { ++n; });
  return n;
}

namespace {
MixKnob* KnobOf(MixDoc* doc, int32_t number, int32_t knob) {
  MixElem* e = MixConsoleElem(doc, number);
  if (!e || !e->Ref || !e->Knobs || knob < 0 || knob >= e->KnobCount) return nullptr;
  return &e->Knobs[knob];
}
}  // namespace

int MixConsoleKnobShift(MixDoc* doc, int32_t number, int32_t knob) {
  const MixKnob* k = KnobOf(doc, number, knob);
  return k ? k->ValueShift : -1;
}

int MixConsoleKnobValue(MixDoc* doc, int32_t number, int32_t knob, int32_t* value) {
  const MixKnob* k = KnobOf(doc, number, knob);
  if (!k || !value) return 0;
  ELEMKNOBVALUE kv{static_cast<uint32_t>(knob), 0};
  if (!CallGetElement(k->Elem->Ref, kGetKnob, &kv)) return 0;
  *value = kv.Value;
  return 1;
}

int MixConsoleSetKnob(MixDoc* doc, int32_t number, int32_t knob, int32_t value) {
  MixKnob* k = KnobOf(doc, number, knob);
  if (!k) return 0;
  ELEMKNOBVALUE kv{static_cast<uint32_t>(knob), value};
  return CallSetElement(k->Elem->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv)) ? 1 : 0;
}

void MixConsoleKnobAutomation(MixDoc* doc, int32_t number, int32_t knob, int32_t value) {
  if (MixKnob* k = KnobOf(doc, number, knob)) MxaSetKnobValue(k, value, 0);
}

int MixConsoleElemSet(MixDoc* doc, int32_t number, uint32_t code, uintptr_t value) {
  MixElem* e = MixConsoleElem(doc, number);
  if (!e || !e->Ref) return 0;
  return CallSetElement(e->Ref, code, value) ? 1 : 0;
}
