#pragma once
// What every element module builds its tables and its host link from: the
// text copy and the knob record of its constant tables, and the host's two
// callbacks, which are never null (a host that passes none, to list the
// types, gets the answers of a host without DSPs).
#include <cstdint>

#include "elements/elemif.h"

// Copies at most size - 1 characters of src into dst (zero-filled before).
constexpr void ElemCopyText(char* dst, const char* src, int size) {
  for (int i = 0; src[i] && i < size - 1; ++i) dst[i] = src[i];
}

// One knob of a type: raw and display ranges, unit text, divisor and law;
// a meter knob is read-only.
struct ElemKnobSpec {
  const char* Name;
  uint32_t Kind;
  int32_t RawMin, RawMax;
  const char* Unit;
  int32_t DisplayMin, DisplayMax, Divisor;
  uint32_t Law, Meter;
};

constexpr ELEMKNOBPROPINFO ElemKnobProp(const ElemKnobSpec& s) {
  ELEMKNOBPROPINFO k{};
  k.Size = kElemKnobPropSize;
  k.Kind = s.Kind;
  ElemCopyText(k.Name, s.Name, kElemKnobNameSize);
  k.ReadOnly = s.Meter;
  k.Meter = s.Meter;
  k.RawMin = s.RawMin;
  k.RawMax = s.RawMax;
  ElemCopyText(k.Unit, s.Unit, kElemUnitSize);
  k.DisplayMin = s.DisplayMin;
  k.DisplayMax = s.DisplayMax;
  k.DisplayDivisor = s.Divisor;
  k.Law = s.Law;
  return k;
}

// The host's callbacks as a module keeps them.
struct ElemHostHooks {
  ElemDspCallback Dsp;
  ElemNotifyCallback Notify;
};

int32_t ELEMAPI ElemNoDsp(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
int32_t ELEMAPI ElemNoNotify(void*, uint32_t, uintptr_t);

// The hooks of a module before QVInitElemModule, and what it keeps of the
// host's callbacks (a null one answers as a host without DSPs).
constexpr ElemHostHooks kElemNoHost{ElemNoDsp, ElemNoNotify};
inline void ElemBindHost(ElemHostHooks& hooks, ElemDspCallback dsp, ElemNotifyCallback notify) {
  hooks.Dsp = dsp ? dsp : ElemNoDsp;
  hooks.Notify = notify ? notify : ElemNoNotify;
}
