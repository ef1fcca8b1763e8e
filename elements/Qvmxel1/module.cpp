// The ten entry points: type and knob tables answered from the constant
// rows, elements created, loaded, set, read and deleted by their family.
#include <cstring>

#include "elements/Qvmxel1/qvmxel1.h"
#include "elements/Qvmxel1/qvmxel1api.h"

namespace {

// Until the host gives its callbacks: no DSP, notifications ignored.

ElemList g_live;

// Gives back the element only when its handle is in the live list, so a handle that was never
// created or is already deleted yields null, and every entry point taking a handle answers 0 or
// null for it.
Element* Live(ElemHandle h) {
  return h && ElemListHas(&g_live, static_cast<ElemLink*>(h)) ? static_cast<Element*>(h) : nullptr;
}

}  // namespace

ModuleHooks& Hooks() {
  // A function-local static, so the hooks exist before any other code asks for them.
  static ModuleHooks hooks = kElemNoHost;
  return hooks;
}

int32_t Dsp(Element* e, uint32_t op, uint32_t area, uint32_t offset, uint32_t count, uint32_t* words) {
  // An element not yet loaded, or loaded with a null DSP handle, gets kDspNoResource without the
  // host being called.
  return e->DspHandle ? Hooks().Dsp(e->DspHandle, op, area, offset, count, words) : kDspNoResource;
}

int32_t Notify(Element* e, uint32_t code, uintptr_t value) { return Hooks().Notify(e->HostContext, code, value); }

void ReportKnob(Element* e, uint32_t k) {
  // The notification carries the address of this local, so the pointer is good only during the
  // Notify call.
  ELEMKNOBVALUE kv{k, KnobValue(e, k)};
  Notify(e, kNotifyKnob, reinterpret_cast<uintptr_t>(&kv));
}

void ReportAllKnobs(Element* e) {
  uint32_t n = 0;
  // FamilyKnobs fills n with the family's knob count; a family without knobs gives 0 and the loop
  // reports nothing.
  FamilyKnobs(e->Fam, &n);
  for (uint32_t k = 0; k < n; ++k) ReportKnob(e, k);
}

int ModuleLiveCount() {
  int n = 0;
  for (ElemLink* l = g_live.Head; l; l = l->Next) ++n;
  return n;
}

extern "C" {

uint32_t ELEMAPI QVInitElemModule(ElemDspCallback dsp, ElemNotifyCallback notify, ELEMMODINFO* info) {
  // The callbacks are bound before the windows are registered; info may be null, and the call
  // always answers 1.
  ElemBindHost(Hooks(), dsp, notify);
  ModuleRegisterWindows();
  if (info) *info = ModuleInfo();
  return 1;
}

// An index at or past the row count gives code 0.
uint32_t ELEMAPI QVGetElemType(uint32_t index) { return index < kTypeRows ? kTypeTable[index].Code : 0; }

uint32_t ELEMAPI QVGetElemTypeProperties(uint32_t typeCode, ELEMTYPEPROPINFO* out) {
  const int row = RowOfCode(typeCode);
  // An unknown code or a null out gives 0 and writes nothing.
  if (row < 0 || !out) return 0;
  *out = kTypeTable[row].Props;
  return 1;
}

uint32_t ELEMAPI QVGetElemTypeKnobProperties(uint32_t typeCode, uint32_t knobIndex, ELEMKNOBPROPINFO* out) {
  const int row = RowOfCode(typeCode);
  if (row < 0 || !out) return 0;
  uint32_t n = 0;
  const ELEMKNOBPROPINFO* knobs = FamilyKnobs(FamilyOfRow(row), &n);
  // An index at or past the family's count, which is any index for a family with no knobs, gives
  // 0.
  if (knobIndex >= n) return 0;
  *out = knobs[knobIndex];
  return 1;
}

ElemHandle ELEMAPI QVCreateElement(uint32_t typeCode, void* hostContext) {
  const int row = RowOfCode(typeCode);
  if (row < 0) return nullptr;
  // ModuleAlloc zeroes the block, so every field not set here starts at 0 until FamilyDefaults
  // fills it.
  Element* e = static_cast<Element*>(ModuleAlloc(sizeof(Element)));
  if (!e) return nullptr;
  e->Row = row;
  e->Fam = FamilyOfRow(row);
  // Delay compensation gets its delay in place of a host context.
  e->HostContext = e->Fam == kFamDelayComp ? nullptr : hostContext;
  ElemListAppend(&g_live, &e->Link);
  // The context goes on as a number: for delay compensation it is the delay in samples per
  // channel.
  FamilyDefaults(e, reinterpret_cast<uintptr_t>(hostContext));
  return e;
}

WndHandle ELEMAPI QVCreateElementWindows(ElemHandle element, WndHandle parent, ElemPoint* position, int32_t width) {
  Element* e = Live(element);
  // There is no little window when the row's little height is 0 or its little class name is empty.
  if (!e || !position || kTypeTable[e->Row].Props.LittleHeight == 0 || !*LittleClassOfRow(e->Row)) return nullptr;
  return ModuleCreateLittle(e, parent, *position, width, int32_t(kTypeTable[e->Row].Props.LittleHeight));
}

uint32_t ELEMAPI QVLoadElement(ElemHandle element, void* dspHandle, void* placement) {
  Element* e = Live(element);
  if (!e) return 0;
  e->DspHandle = dspHandle;
  // A null DSP handle only clears the binding and succeeds; otherwise the family's load result
  // decides.
  return dspHandle ? FamilyLoad(e, placement) : 1;
}

uint32_t ELEMAPI QVSetElement(ElemHandle element, uint32_t code, uintptr_t value) {
  Element* e = Live(element);
  if (!e) return 0;
  // Refresh works for every family, delay compensation included, and touches only an existing
  // little window.
  if (code == kSetRefresh) {
    if (e->Little) ElemUi(e, kUiRefresh);
    return 1;
  }
  // Delay compensation accepts every other set code and ignores it.
  if (e->Fam == kFamDelayComp) return 1;
  return FamilySet(e, code, value);
}

uint32_t ELEMAPI QVGetElement(ElemHandle element, uint32_t code, void* inOut) {
  Element* e = Live(element);
  // Delay compensation answers no get code.
  if (!e || !inOut || e->Fam == kFamDelayComp) return 0;
  return FamilyGet(e, code, inOut);
}

uint32_t ELEMAPI QVDeleteElement(ElemHandle element) {
  Element* e = Live(element);
  if (!e) return 0;
  // The family's resources go first, then the link, and the memory last, so Live never returns a
  // freed element.
  FamilyFree(e);
  ElemListUnlink(&g_live, &e->Link);
  ModuleFree(e);
  return 1;
}

}  // extern "C"
