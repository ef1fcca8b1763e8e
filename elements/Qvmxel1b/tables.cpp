// The module's constant tables: module information, the four types, the
// 22 knob rows and which rows each type offers, and its texts.
#include <cstring>

#include "elements/elemmodule.h"
#include "elements/Qvmxel1b/span.h"

namespace span {
namespace {

constexpr char kMaker[] = "Quorvale";

// Builds the record of one type. Every type is an output element with peak meters and the 364-byte
// state. Area 2 holds the matrix words, inputs × outputs (1×4=4 up to 2×6=12). Area 3 holds the
// two meter words. Area 5 is the DSP program, which Program pads with no-ops to `program` words:
// mono LRCS generates 2 + 4×3 = 14 words, padded to 18.
constexpr ELEMTYPEPROPINFO Type(const char* name, uint32_t in, uint32_t out, uint32_t matrix, uint32_t program,
                                uint32_t load) {
  ELEMTYPEPROPINFO t{};
  t.Size = kElemTypePropSize;
  t.Kind = kElemKindOutput;
  ElemCopyText(t.Name, name, kElemTextSize);
  ElemCopyText(t.Maker, kMaker, kElemTextSize);
  t.LittleHeight = 188;
  t.Flags = kElemFlagPeakMeters;
  t.StateSize = kStateSize;
  t.Inputs = in;
  t.Outputs = out;
  t.AreaType[2] = 1;
  t.AreaType[3] = 1;
  t.AreaType[5] = kAreaProgram;
  t.AreaWord = 2;
  t.AreaSize[2] = matrix;
  t.AreaSize[3] = 2;
  t.AreaSize[5] = program;
  t.Load = load;
  return t;
}

// Puts the unit after the raw range and ahead of the display range, the order of the aggregate
// ElemKnobProp takes. The defaults fit plain linear knobs with no unit and no meter.
constexpr ELEMKNOBPROPINFO Knob(const char* name, uint32_t kind, int32_t rmin, int32_t rmax, int32_t dmin,
                                int32_t dmax, const char* unit = "", int32_t div = 1, uint32_t law = 0,
                                uint32_t meter = 0) {
  return ElemKnobProp({name, kind, rmin, rmax, unit, dmin, dmax, div, law, meter});
}

// The rows of each type, in the order of its knob indexes.
constexpr int kRows905[] = {0, 1, 5, 6, 7, 8, 10, 11, 12, 13, 16, 17, 18, 20};
// The knob index of a row is its position in these lists. The mono 5.1 list adds rows 14 and 15
// (LFE, LFE Mute) and has rows 19 and 21 (Ls, Rs mutes) where LRCS has row 20 (Cs). The stereo
// lists also add rows 2, 3, 4 and 9 for the second dot, the pan mode and the right meter.
constexpr int kRows906[] = {0, 1, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21};
constexpr int kRows908[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 20};
constexpr int kRows909[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21};

struct Rows {
  const int* Row;
  uint32_t Count;
};
// Each Count must equal the length of its list (14, 17, 18, 21), since KnobOfRow and RowOfKnob
// read only Count entries.
constexpr Rows kRows[kTypes] = {{kRows905, 14}, {kRows906, 17}, {kRows908, 18}, {kRows909, 21}};

struct Str {
  uint32_t Id;
  const char* Text;
};
// Built from the same include as the StrId enum, so each id there has its text here.
constexpr Str kStrings[] = {
#define MOD_STR(symbol, id, text) {id, text},
#include "elements/Qvmxel1b/res/spanstrings.inc"
#undef MOD_STR
};

}  // namespace

// The array index is the type number used everywhere else (0 mono LRCS, 1 mono 5.1, 2 stereo LRCS,
// 3 stereo 5.1); IsStereo and Is51 rely on this order. Each row gives inputs, outputs, matrix
// words, program words and load.
const TypeRow kTypeTable[kTypes] = {
    {905, Type("Output w/Fader\t(Mono->LRCS)", 1, 4, 4, 18, 57)},
    {906, Type("Output w/Fader\t(Mono->5.1)", 1, 6, 6, 22, 105)},
    {908, Type("Output w/Fader\t(Stereo->LRCS)", 2, 4, 8, 28, 101)},
    {909, Type("Output w/Fader\t(Stereo->5.1)", 2, 6, 12, 36, 133)},
};

// "LFE" is a gain below unity only (raw 32768 is 0 dB, the top of its fader
// and spin box), so its display range ends at 0 dB.
const ELEMKNOBPROPINFO kKnobTable[kKnobRows] = {
    Knob("XPan", 0, -32767, 32767, -100, 100),
    Knob("YPan", 0, -32767, 32767, -100, 100),
    Knob("XPan R", 0, -32767, 32767, -100, 100),
    Knob("YPan R", 0, -32767, 32767, -100, 100),
    Knob("Pan Mode", 2, 0, 3, 0, 3),
    Knob("Solo", 1, 0, 2, 0, 2),
    Knob("Volume", 0, 0, 65536, -960, 60, "dB", 10, kLawFader),
    Knob("Mute", 1, 0, 1, 0, 1),
    Knob("Peak Meter", 0, 0, 32767, -960, 0, "dB", 10, kLawLog, 1),
    Knob("Peak Meter R", 0, 0, 32767, -960, 0, "dB", 10, kLawLog, 1),
    Knob("Div F", 0, 0, 100, 0, 100, "%"),
    Knob("Div R", 0, 0, 100, 0, 100, "%"),
    Knob("Div F/R", 0, 0, 100, 0, 100, "%"),
    Knob("Center", 0, 0, 100, 0, 100, "%"),
    Knob("LFE", 0, 0, 32768, -960, 0, "dB", 10, kLawFader),
    Knob("LFE Mute", 1, 0, 1, 0, 1),
    Knob("L Mute", 1, 0, 1, 0, 1),
    Knob("C Mute", 1, 0, 1, 0, 1),
    Knob("R Mute", 1, 0, 1, 0, 1),
    Knob("Ls Mute", 1, 0, 1, 0, 1),
    Knob("Cs Mute", 1, 0, 1, 0, 1),
    Knob("Rs Mute", 1, 0, 1, 0, 1),
};

// Built once, on the first call, as a function-local static.
const ELEMMODINFO& ModuleInfo() {
  static const ELEMMODINFO info = [] {
    ELEMMODINFO m{};
    m.Size = kElemModInfoSize;
    m.Kind = kElemModInfoKind;
    m.Version = kElemIfVersion;
    ElemCopyText(m.Name, "Version 2.xx Mixer (Part B)", kElemTextSize);
    ElemCopyText(m.Maker, "Quorvale, Version 1.07", kElemTextSize);
    m.TypeCount = kTypes;
    return m;
  }();
  return info;
}

// Linear search of the four codes, so 906 gives type 1 and any unlisted code gives -1.
int TypeOfCode(uint32_t code) {
  for (int t = 0; t < kTypes; ++t)
    if (kTypeTable[t].Code == code) return t;
  return -1;
}

// These tests hold only for the index order of kTypeTable: types 2 and 3 have two inputs, and
// types 1 and 3 have six outputs.
bool IsStereo(int type) { return type >= 2; }
bool Is51(int type) { return type == 1 || type == 3; }
// A type outside 0..3 has no knobs.
uint32_t KnobCount(int type) { return type >= 0 && type < kTypes ? kRows[type].Count : 0; }

// Returns the position of the row in the type's list. For example, row 16 (L Mute) is knob 10 in
// type 0 and knob 12 in type 1.
int KnobOfRow(int type, int row) {
  if (type < 0 || type >= kTypes) return -1;
  for (uint32_t k = 0; k < kRows[type].Count; ++k)
    if (kRows[type].Row[k] == row) return int(k);
  return -1;
}

int RowOfKnob(int type, uint32_t knob) {
  if (type < 0 || type >= kTypes || knob >= kRows[type].Count) return -1;
  return kRows[type].Row[knob];
}

// A linear scan; an unknown id gives an empty text rather than null.
const char* StrText(uint32_t id) {
  for (const Str& s : kStrings)
    if (s.Id == id) return s.Text;
  return "";
}

}  // namespace span
