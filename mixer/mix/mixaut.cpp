/*
 * Connects the mixer's element knobs to the automation library, and manages automation Takes. Each
 * knob array made for an element gets a library knob and a one-based host id, so knob moves reach
 * the library timed at the now location or at the recording clock, and library callbacks turn an
 * id back into a knob to set its element. Takes sit in one list, each with an event log, a table
 * of fixed-layout knob entries and, while recording, a record knob map; they are read from and
 * written to their owner's data through the host. MxaRebuildPlayMaps builds the library's view
 * lists from the host's automation parts and finishes Takes whose recording ended. All of this
 * shares the single g_mxa state, which MxaInit resets.
 */
#include "mixer/mix/mixaut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "mixer/mix/mixhost.h"
#include "common/util/strtab.h"

namespace {

// Everything the module keeps between calls; MxaInit replaces it with a fresh default instance.
struct MxaState {
  uint32_t setting = 0;
  uint32_t recordMode = 0;
  uint32_t recordModeLast = 0;
  // The now location; moves sent while the transport is not in state 4 are timed here.
  int32_t now = 0;
  // Set whenever a value or enable mode goes to the library; a locator sent with flag 1 clears it,
  // so the library re-reads the knobs only when something changed.
  int knobChanged = 0;
  // The recording clock read for one timer tick, reused by later moves in that tick so they share
  // a time.
  uint32_t recTime = 0;
  uint32_t recTimer = 0;
  bool recTimeValid = false;
  MxaTake* takes = nullptr;
  std::vector<MixKnob*> ids;  // host knob id - 1 -> knob
  // Takes being recorded: their automation track and the entries of their
  // record knob map (the knobs of that track when the recording began).
  struct Recording {
    int32_t track, knobs;
  };
  std::map<MxaTake*, Recording> recording;
};
MxaState g_mxa;

// Largest magnitude a knob's range may have once shifted: 24 bits.
constexpr int32_t kMxaRangeMax = 0xFFFFFF;
constexpr uint32_t kMxaEndLimit = 0x7FFF05FF;

// Reuses the first free slot before growing the table; the id is slot + 1, so 0 is never an id.
// With slots [a, null, b], a new knob gets id 2.
uint32_t RegisterId(MixKnob* knob) {
  for (size_t i = 0; i < g_mxa.ids.size(); ++i)
    if (!g_mxa.ids[i]) {
      g_mxa.ids[i] = knob;
      return static_cast<uint32_t>(i + 1);
    }
  g_mxa.ids.push_back(knob);
  return static_cast<uint32_t>(g_mxa.ids.size());
}

void ReleaseId(uint32_t id) {
  // Out-of-range ids are ignored; the slot is emptied, not removed, so every other id keeps its
  // slot.
  if (id >= 1 && id <= g_mxa.ids.size()) g_mxa.ids[id - 1] = nullptr;
}

// The record starts zeroed with its Size set, so fields the lookup does not fill read as zero.
ELEMKNOBPROPINFO KnobInfo(const MixElem* e, int k) {
  ELEMKNOBPROPINFO info{};
  info.Size = kElemKnobPropSize;
  FindElemTypeKnob(e->Type, static_cast<uint32_t>(k), &info);
  return info;
}

int32_t ReadKnob(const MixElem* e, int k) {
  ELEMKNOBVALUE kv{static_cast<uint32_t>(k), 0};
  // An element without a Ref reads as 0.
  if (e->Ref) CallGetElement(e->Ref, kGetKnob, &kv);
  return kv.Value;
}

// With a shift of 3, 100000000 becomes 12500000: the value in the scale the library was given.
int32_t Shifted(const MixKnob* k, int32_t value) { return value >> k->ValueShift; }

// Visits knobs in column order, then element order; null docs and elements without a knob array
// are skipped.
template <typename Fn> void ForEachKnob(MixDoc* doc, Fn fn) {
  if (!doc) return;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next)
      if (e->Knobs)
        for (int k = 0; k < e->KnobCount; ++k) fn(&e->Knobs[k]);
}

}  // namespace

int MxaInit() {
  g_mxa = MxaState{};
  return 1;
}
int MxaStoreSettingValue(uint32_t value) {
  g_mxa.setting = value;
  return 1;
}
uint32_t MxaSetting() { return g_mxa.setting; }

// Both values are kept, but only the first goes to the library.
void MxaSetRecordModeValue(uint32_t mode, uint32_t second) {
  g_mxa.recordMode = mode;
  g_mxa.recordModeLast = second;
  MixAutLibGet().SetRecordMode(mode);
}

void MxaStartPlayRec(int relocate) {
  // The locator is re-sent with flag 1 only when a knob changed since the last one, and only when
  // asked to relocate.
  if (relocate && g_mxa.knobChanged) {
    MixAutLibGet().SetLocator(static_cast<uint32_t>(g_mxa.now), 1);
    g_mxa.knobChanged = 0;
  }
  MixAutLibGet().StartPlayRec();
}

void MxaStopPlayRec(int32_t position) {
  // A negative position tells the library to stop without a position.
  MixAutLibGet().StopPlayRec(position >= 0 ? 1 : 0, static_cast<uint32_t>(position));
}

// The now position the timer hands on while the transport moves: a knob
// moved meanwhile is timed there, so that the automation's locator never
// steps back to where the transport started.
void MxaLocate(int32_t position) {
  g_mxa.now = position;
  // Flag 0, and knobChanged is kept, so a later MxaSetNowLocValue or relocating start still
  // re-sends the knobs.
  MixAutLibGet().SetLocator(static_cast<uint32_t>(position), 0);
}

void MxaSetNowLocValue(int32_t position) {
  g_mxa.now = position;
  // Flag 1 only when a knob changed since the last such send; the flag is then cleared.
  MixAutLibGet().SetLocator(static_cast<uint32_t>(position), g_mxa.knobChanged ? 1 : 0);
  g_mxa.knobChanged = 0;
}

int32_t MxaNowLoc() { return g_mxa.now; }
int MxaKnobChanged() { return g_mxa.knobChanged; }

// No knobs leaves Knobs null and succeeds. On a failed CreateKnob, every knob made so far is
// deleted and its id released, so the element is left as it was.
int MxaCreateElemKnobs(MixElem* elem) {
  if (elem->KnobCount <= 0) return 1;
  MixKnob* knobs = static_cast<MixKnob*>(std::calloc(static_cast<size_t>(elem->KnobCount), sizeof(MixKnob)));
  if (!knobs) return 0;
  MixAutLib& lib = MixAutLibGet();
  const MixDoc* doc = elem->Column ? elem->Column->Doc : nullptr;
  for (int k = 0; k < elem->KnobCount; ++k) {
    const ELEMKNOBPROPINFO info = KnobInfo(elem, k);
    MixKnob& kn = knobs[k];
    // The id is taken first because the library is given it when the knob is made.
    kn.HostId = RegisterId(&kn);
    AutKnobDesc desc{};
    // Knobs of Kind 0 glide; the others do not.
    desc.glide = info.Kind == 0 ? 1 : 0;
    if (!lib.CreateKnob(kn.HostId, &desc, &kn.Handle)) {
      ReleaseId(kn.HostId);
      for (int j = 0; j < k; ++j) {
        lib.DeleteKnob(knobs[j].Handle);
        ReleaseId(knobs[j].HostId);
      }
      std::free(knobs);
      return 0;
    }
    kn.Index = k;
    kn.Elem = elem;
    // The Solo knob of an output element is never enabled for automation; every other knob gets
    // mode 2, sent only while the document's automation is on.
    kn.EnableMode = (elem->Kind == kMixOutput && std::strcmp(info.Name, "Solo") == 0) ? 0 : 2;
    lib.SetKnobAutomEnableMode(kn.Handle, (doc && doc->AutomEnable) ? kn.EnableMode : 0);
    // The range is fitted in 24 bits before the first value goes out, so
    // that every value the library sees is on the same scale.
    int64_t lo = info.RawMin, hi = info.RawMax;
    // Halves the range until both ends fit in 24 bits, counting the halvings. Range 0..100000000
    // halves to 50000000, 25000000, then 12500000, so ValueShift is 3.
    while (std::llabs(lo) > kMxaRangeMax || std::llabs(hi) > kMxaRangeMax) {
      lo /= 2;
      hi /= 2;
      ++kn.ValueShift;
    }
    // The element's current value is sent at time 0 as the knob's first value.
    lib.SetKnobValue(kn.Handle, Shifted(&kn, ReadKnob(elem, k)), 0, 0);
    g_mxa.knobChanged = 1;
  }
  elem->Knobs = knobs;
  return 1;
}

// With rebuild set, the play maps are rebuilt so no view keeps a deleted knob's handle.
void MxaDeleteElemKnobs(MixElem* elem, int rebuild) {
  if (!elem->Knobs) return;
  MixAutLib& lib = MixAutLibGet();
  for (int k = 0; k < elem->KnobCount; ++k) {
    lib.DeleteKnob(elem->Knobs[k].Handle);
    ReleaseId(elem->Knobs[k].HostId);
  }
  std::free(elem->Knobs);
  elem->Knobs = nullptr;
  if (rebuild && elem->Column) MxaRebuildPlayMaps(elem->Column->Doc, 1);
}

// The library gets the knob's own mode only while its document has automation on; otherwise 0.
void MxaSetKnobEnable(MixKnob* knob) {
  g_mxa.knobChanged = 1;
  const MixDoc* doc = knob->Elem->Column ? knob->Elem->Column->Doc : nullptr;
  MixAutLibGet().SetKnobAutomEnableMode(knob->Handle,
                                        (doc && doc->AutomEnable) ? static_cast<uint32_t>(knob->EnableMode) : 0);
}

void MxaApplyEnableAll(MixDoc* doc) {
  ForEachKnob(doc, [](MixKnob* k) { MxaSetKnobEnable(k); });
}

// Native record elements have no automatable knobs; types 420 and 422 only their knobs 0 to 3.
int MxaKnobAutomatable(const MixKnob* knob) {
  const MixElem* e = knob->Elem;
  if (e->Kind == kMixNatRec) return 0;
  if (e->Type == 420 || e->Type == 422) return knob->Index >= 0 && knob->Index <= 3;
  return 1;
}

// A knob that cannot be automated is skipped and counts as success.
int MxaSetKnobValue(MixKnob* knob, int32_t value, uint32_t code) {
  if (!MxaKnobAutomatable(knob)) return 1;
  MixHost& host = MixHostGet();
  uint32_t time;
  // In transport state 4 the move is timed by the recording clock, read once per timer tick and
  // then reused; a native effect element always reads the clock anew.
  if (host.TransportState() == 4) {
    const uint32_t timer = host.TimerCount();
    if (g_mxa.recTimeValid && timer == g_mxa.recTimer && knob->Elem->Kind != kMixNatEffect) {
      time = g_mxa.recTime;
    } else {
      time = host.RecordingUnitClock();
      g_mxa.recTime = time;
      g_mxa.recTimer = timer;
      g_mxa.recTimeValid = true;
    }
  } else {
    time = static_cast<uint32_t>(g_mxa.now);
  }
  g_mxa.knobChanged = 1;
  return MixAutLibGet().SetKnobValue(knob->Handle, Shifted(knob, value), time, code);
}

// cls 0 sends every knob, 1 only Kind 0 (gliding) knobs, 2 only the others; read-only knobs never
// go out.
void MxaSendAllKnobs(MixDoc* doc, int cls, uint32_t code) {
  ForEachKnob(doc, [cls, code](MixKnob* k) {
    const ELEMKNOBPROPINFO info = KnobInfo(k->Elem, k->Index);
    if (info.ReadOnly) return;
    if (cls == 1 && info.Kind != 0) return;
    if (cls == 2 && info.Kind == 0) return;
    MxaSetKnobValue(k, ReadKnob(k->Elem, k->Index), code);
  });
}

int32_t MxaKnobTrack(const MixKnob* knob) {
  // TrackOverride is stored one-based, so 0 means none; then the column's number is used, or 0 for
  // an element with no column.
  if (knob->TrackOverride > 0) return knob->TrackOverride - 1;
  return knob->Elem->Column ? knob->Elem->Column->Number : 0;
}

// Numbers each track's knobs from 0 in ForEachKnob order: a track-1 column with 3 knobs followed
// by one with 2 gives indices 0 to 2, then 3 and 4. The play maps are rebuilt after, since they
// look knobs up by these indices.
int MxaAssignKnobTrks(MixDoc* doc) {
  std::map<int32_t, uint32_t> next;
  ForEachKnob(doc, [&next](MixKnob* k) {
    const int32_t track = MxaKnobTrack(k);
    const uint32_t index = next[track]++;
    k->TrackIndex = static_cast<int32_t>(index);
    MixAutLibGet().SetKnobTrkAndIndx(k->Handle, static_cast<uint32_t>(track), index);
  });
  return MxaRebuildPlayMaps(doc, 1);
}

MixKnob* MxaKnobById(uint32_t hostId) {
  return (hostId >= 1 && hostId <= g_mxa.ids.size()) ? g_mxa.ids[hostId - 1] : nullptr;
}

// Callback from the library: the value goes back up by the knob's shift before the element gets
// it; unknown ids or elements without a Ref are ignored.
void MxaKnobValueCallback(uint32_t hostId, int32_t value) {
  MixKnob* k = MxaKnobById(hostId);
  if (!k || !k->Elem->Ref) return;
  ELEMKNOBVALUE kv{static_cast<uint32_t>(k->Index),
                   static_cast<int32_t>(static_cast<uint32_t>(value) << k->ValueShift)};
  CallSetElement(k->Elem->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv));
}

// Automation Takes.

int32_t MxaEntWord(const MxaKnobEntry& e, int word) {
  // Word n is the 4 bytes at byte 4n; memcpy reads it with no alignment needed.
  int32_t v;
  std::memcpy(&v, e.Bytes + 4 * word, 4);
  return v;
}
void MxaEntSetWord(MxaKnobEntry* e, int word, int32_t value) { std::memcpy(e->Bytes + 4 * word, &value, 4); }
void MxaEntSetText(MxaKnobEntry* e, int at, int size, const char* text) {
  // Zero-filled, the text cut to size - 1 characters so that it ends in a zero.
  std::memset(e->Bytes + at, 0, static_cast<size_t>(size));
  std::memcpy(e->Bytes + at, text, strnlen(text, static_cast<size_t>(size - 1)));
}

namespace {
// Null for a null Take, a Take without a table or an index out of range.
const MxaKnobEntry* Entry(const MxaTake* take, int i) {
  if (!take || !take->Knobs || i < 0 || i >= take->KnobCount) return nullptr;
  return &take->Knobs[i];
}
// A text field of an entry, bounded by the field's end.
std::string EntText(const MxaKnobEntry& e, int at, int size) {
  const char* p = reinterpret_cast<const char*>(e.Bytes + at);
  return std::string(p, strnlen(p, static_cast<size_t>(size)));
}
int64_t Range(const MxaKnobEntry& e) {
  // Done in 64 bits: a max of 2147483647 and a min of -2147483648 give 4294967295.
  return int64_t{MxaEntWord(e, kMxaEntRawMax)} - MxaEntWord(e, kMxaEntRawMin);
}
}  // namespace

int32_t MxaTakeKnobCount(const MxaTake* take) { return take ? take->KnobCount : 0; }
int32_t MxaTakeKnobId(const MxaTake* take, int i) {
  const MxaKnobEntry* e = Entry(take, i);
  return e ? MxaEntWord(*e, kMxaEntKnobId) : 0;
}
int32_t MxaTakeKnobEnabled(const MxaTake* take, int i) {
  const MxaKnobEntry* e = Entry(take, i);
  return e ? MxaEntWord(*e, kMxaEntDisabled) == 0 : 0;
}

// Builds "Name - Param", with " #n" after the name for instance n - 1 when the instance is above
// 0: instance 1 gives "Name #2 - Param". The buffer is empty for a bad entry.
void MxaTakeKnobName(const MxaTake* take, int i, char* buf, int size) {
  if (size <= 0) return;
  buf[0] = '\0';
  const MxaKnobEntry* e = Entry(take, i);
  if (!e) return;
  std::string text = EntText(*e, kMxaEntNameAt, kMxaEntParamAt - kMxaEntNameAt - 4);
  const int32_t instance = MxaEntWord(*e, kMxaEntInstance);
  if (instance > 0) text += " #" + std::to_string(int64_t{instance} + 1);
  text += " - ";
  text += EntText(*e, kMxaEntParamAt, 4 * kMxaEntRawMin - kMxaEntParamAt);
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
}

int32_t MxaTakeRecMapValue(MxaTake* take) {
  // A key of -1, returned or left in place when there is no map, is stored as 0.
  int32_t key = -1;
  if (take->RecMap) MixAutLibGet().GetRecordLogKnobMapValue(take->RecMap, -1, &key, nullptr);
  take->RecMapValue = key == -1 ? 0 : key;
  return take->RecMapValue;
}

// Finds the event of entry i before or after *location, moves *location to it, and scales its
// value to 0..scale: min 0, max 1000, value 250, scale 100 give 25. A zero range gives 0.
int MxaTakeKnobEventNear(const MxaTake* take, int previous, int i, int32_t scale, uint32_t* location,
                         int32_t* value) {
  const MxaKnobEntry* e = Entry(take, i);
  if (!e) return 0;
  AutLogKnobEvent ev{};
  MixAutLib& lib = MixAutLibGet();
  const int32_t key = i;
  const int ok = previous ? lib.GetPrvLogKnobEventFromLoc(take->Log, key, *location, &ev)
                          : lib.GetNxtLogKnobEventFromLoc(take->Log, key, *location, &ev);
  if (!ok) return 0;
  *location = ev.location;
  const int64_t range = Range(*e);
  *value = range != 0 ? static_cast<int32_t>((int64_t{ev.value} - MxaEntWord(*e, kMxaEntRawMin)) * scale / range)
                      : 0;
  return 1;
}

// Rounds *value to a step of the raw range by scaling down and back up: range 1000, scale 100000,
// value 12345 gives raw 123, then 12300. A zero range or scale leaves it as is.
void MxaTakeKnobScale(const MxaTake* take, int i, int32_t scale, int32_t* value) {
  const MxaKnobEntry* e = Entry(take, i);
  const int64_t range = e ? Range(*e) : 0;
  if (range == 0 || scale == 0) return;
  const int64_t raw = int64_t{*value} * range / scale;
  *value = static_cast<int32_t>(raw * scale / range);
}

namespace {

// The live knob of a Take's knob entry on a track: the n-th element of the
// entry's type on that track, its knob of the entry's index.
MixKnob* LiveKnob(MixDoc* doc, const MxaKnobEntry& e, int32_t track) {
  const uint32_t type = static_cast<uint32_t>(MxaEntWord(e, kMxaEntType));
  const int32_t index = MxaEntWord(e, kMxaEntKnobId);
  int32_t n = MxaEntWord(e, kMxaEntInstance);
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* el = c->First; el; el = el->Next) {
      if (el->Type != type || !el->Knobs || index < 0 || index >= el->KnobCount) continue;
      if (MxaKnobTrack(&el->Knobs[index]) != track) continue;
      // The entry's instance counts down past earlier matches; the instance-th match, from 0, is
      // the knob.
      if (n-- == 0) return &el->Knobs[index];
    }
  return nullptr;
}

// Divisors 10 to 10000 print that many decimals: shown -1205 with divisor 100 gives "-12.05". Any
// other divisor prints the whole number.
void PrintScaled(char* buf, int size, int64_t shown, int32_t divisor) {
  const bool neg = shown < 0;
  const uint64_t mag = neg ? static_cast<uint64_t>(-shown) : static_cast<uint64_t>(shown);
  const char* sign = neg ? "-" : "";
  int digits = 0;
  switch (divisor) {
    case 10: digits = 1; break;
    case 100: digits = 2; break;
    case 1000: digits = 3; break;
    case 10000: digits = 4; break;
    default: break;
  }
  if (digits == 0) {
    std::snprintf(buf, static_cast<size_t>(size), "%s%llu", sign, static_cast<unsigned long long>(mag));
    return;
  }
  const uint64_t d = static_cast<uint64_t>(divisor);
  std::snprintf(buf, static_cast<size_t>(size), "%s%llu.%0*llu", sign, static_cast<unsigned long long>(mag / d),
                digits, static_cast<unsigned long long>(mag % d));
}

}  // namespace

// With a live knob found on the track while automation is on, the value is set on the element and
// in the library at the now location, and the element's own text is returned. Otherwise the text
// comes from the entry's display range and unit. 0 and an empty buffer for a disabled entry, zero
// scale or an unknown law.
int MxaKnobValueText(const MxaTake* take, int i, int32_t scale, int32_t value, MixDoc* doc, int32_t track,
                     char* buf, int size) {
  if (size <= 0) return 0;
  buf[0] = '\0';
  const MxaKnobEntry* e = Entry(take, i);
  if (!e || MxaEntWord(*e, kMxaEntDisabled) != 0 || scale == 0) return 0;
  const int64_t range = Range(*e);
  // value is on the 0..scale scale; raw is the same point within the entry's range, counted from
  // its min.
  const int64_t raw = int64_t{value} * range / scale;
  const int32_t rawMin = MxaEntWord(*e, kMxaEntRawMin);

  if (doc && track >= 0 && doc->AutomEnable) {
    MixKnob* live = LiveKnob(doc, *e, track);
    if (live && live->EnableMode != 0 && live->Elem->Ref) {
      ELEMKNOBVALUE kv{static_cast<uint32_t>(live->Index), static_cast<int32_t>(raw + rawMin)};
      CallSetElement(live->Elem->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv));
      MixAutLibGet().SetKnobValue(live->Handle, Shifted(live, kv.Value), static_cast<uint32_t>(g_mxa.now), 0);
      g_mxa.knobChanged = 1;
      ELEMKNOBTEXT kt{};
      kt.Index = static_cast<uint32_t>(live->Index);
      // Only non-empty text is used; the last character is forced to a zero before it is copied.
      if (CallGetElement(live->Elem->Ref, kGetKnobText, &kt) && kt.Text[0]) {
        kt.Text[kElemTextSize - 1] = '\0';
        std::snprintf(buf, static_cast<size_t>(size), "%s", kt.Text);
        return 1;
      }
    }
  }

  const int32_t dmin = MxaEntWord(*e, kMxaEntDispMin);
  const int32_t dmax = MxaEntWord(*e, kMxaEntDispMax);
  const int32_t divisor = MxaEntWord(*e, kMxaEntDivisor);
  const int32_t kind = MxaEntWord(*e, kMxaEntScaleKind);
  int64_t shown;
  // Laws 0 and 1 map linearly: raw 500 of range 1000 with display -60..0 shows -30.
  if (kind == 0 || kind == 1) {
    shown = range != 0 ? raw * (int64_t{dmax} - dmin) / range + dmin : dmin;
  } else if (kind == 2) {
    // The gain law has no value at or below 0: it shows the display minimum.
    shown = raw <= 0 ? dmin
                     : static_cast<int64_t>(20.0 * divisor * std::log10(static_cast<double>(raw) / 32768.0));
  } else {
    return 0;
  }
  char number[48];
  PrintScaled(number, sizeof number, shown, divisor);
  const std::string unit = EntText(*e, kMxaEntUnitAt, 16);
  std::snprintf(buf, static_cast<size_t>(size), "%s%s", number, unit.c_str());
  return 1;
}

// Play maps.

namespace {

// The knob of an automation track with that index on it, and how many the
// track has.
MixKnob* TrackKnob(MixDoc* doc, int32_t track, int32_t index) {
  MixKnob* found = nullptr;
  ForEachKnob(doc, [&](MixKnob* k) {
    if (MxaKnobTrack(k) == track && k->TrackIndex == index) found = k;
  });
  return found;
}
// The highest index on the track plus one, not a count of its knobs.
int32_t TrackKnobCount(MixDoc* doc, int32_t track) {
  int32_t n = 0;
  ForEachKnob(doc, [&](MixKnob* k) {
    if (MxaKnobTrack(k) == track) n = std::max(n, k->TrackIndex + 1);
  });
  return n;
}

// The knob table entry that names a live knob as LiveKnob finds it again:
// its element type, knob index and the number of elements of that type
// before it on the track; the names, range and display of its knob info.
void DescribeKnob(MixDoc* doc, const MixKnob* knob, MxaKnobEntry* e) {
  const MixElem* elem = knob->Elem;
  const int32_t track = MxaKnobTrack(knob);
  int32_t instance = 0;
  bool before = true;
  for (MixColumn* c = doc->First; c && before; c = c->Next)
    for (MixElem* el = c->First; el && before; el = el->Next) {
      // The scan stops at the knob's own element, counting earlier elements of its type whose same
      // knob is on its track.
      before = el != elem;
      if (before && el->Type == elem->Type && el->Knobs && knob->Index < el->KnobCount &&
          MxaKnobTrack(&el->Knobs[knob->Index]) == track)
        ++instance;
    }
  std::memset(e, 0, sizeof *e);
  MxaEntSetWord(e, kMxaEntType, static_cast<int32_t>(elem->Type));
  MxaEntSetWord(e, kMxaEntKnobId, knob->Index);
  MxaEntSetWord(e, kMxaEntInstance, instance);
  ELEMTYPEPROPINFO type{};
  type.Size = sizeof type;
  if (FindElementType(elem->Type, &type)) {
    type.Name[kElemTextSize - 1] = '\0';
    const char* tab = std::strchr(type.Name, '\t');
    if (tab) type.Name[tab - type.Name] = '\0';  // the name without its channel format
    MxaEntSetText(e, kMxaEntNameAt, 4 * kMxaEntDisabled - kMxaEntNameAt, type.Name);
  }
  ELEMKNOBPROPINFO info = KnobInfo(elem, knob->Index);
  info.Name[kElemKnobNameSize - 1] = '\0';
  info.Unit[kElemUnitSize - 1] = '\0';
  MxaEntSetText(e, kMxaEntParamAt, 4 * kMxaEntRawMin - kMxaEntParamAt, info.Name);
  // Range stored shifted, so it matches the values the library logged.
  MxaEntSetWord(e, kMxaEntRawMin, Shifted(knob, info.RawMin));
  MxaEntSetWord(e, kMxaEntRawMax, Shifted(knob, info.RawMax));
  MxaEntSetWord(e, kMxaEntDispMin, info.DisplayMin);
  MxaEntSetWord(e, kMxaEntDispMax, info.DisplayMax);
  MxaEntSetWord(e, kMxaEntDivisor, static_cast<int32_t>(info.DisplayDivisor));
  MxaEntSetWord(e, kMxaEntScaleKind, static_cast<int32_t>(info.Law));
  MxaEntSetText(e, kMxaEntUnitAt, 16, info.Unit);
}

// A Take whose recording ended: its knob table gets an entry for each log
// key its record knob map gave out, naming the knob that wrote under it,
// the map goes, and the Take is to be written. 0 after message 195.
int FinishRecordedTake(MixDoc* doc, MxaTake* take, const MxaState::Recording& rec) {
  MixAutLib& lib = MixAutLibGet();
  std::vector<std::pair<int32_t, int32_t>> keys;  // log key, index on the track
  int32_t count = 0;
  for (int32_t k = 0; k < rec.knobs; ++k) {
    int32_t key = -1, written = 0;
    // Only keys the map gave out below kMxaMaxTakeKnobs are kept; the table runs to the highest
    // key + 1, and keys never given stay zeroed entries.
    if (lib.GetRecordLogKnobMapValue(take->RecMap, k, &key, &written) && key >= 0 && static_cast<uint32_t>(key) < kMxaMaxTakeKnobs) {
      keys.push_back({key, k});
      count = std::max(count, key + 1);
    }
  }
  // The map's value is read before the map is deleted below.
  MxaTakeRecMapValue(take);
  MxaKnobEntry* table = nullptr;
  if (count > 0) {
    table = static_cast<MxaKnobEntry*>(std::calloc(static_cast<size_t>(count), sizeof(MxaKnobEntry)));
    if (!table) {
      MixHostGet().Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
      return 0;
    }
  }
  for (const auto& [key, index] : keys)
    if (const MixKnob* knob = doc ? TrackKnob(doc, rec.track, index) : nullptr)
      DescribeKnob(doc, knob, &table[key]);
    else
      MxaEntSetWord(&table[key], kMxaEntDisabled, 1);  // its knob is gone
  // The old table goes only after the new one is made, so an allocation failure leaves the Take as
  // it was, map included.
  std::free(take->Knobs);
  take->Knobs = table;
  take->KnobCount = count;
  lib.DeleteRecordLogKnobMap(take->RecMap);
  take->RecMap = 0;
  take->Changed = 1;
  return 1;
}

// The record knob map of a Take being recorded on a track: the one it has
// (so that keys given out stay), or a new one for the track's knobs.
AutMapHandle RecordMap(MixDoc* doc, MxaTake* take, int32_t track, std::map<MxaTake*, MxaState::Recording>* now) {
  auto was = g_mxa.recording.find(take);
  if (take->RecMap && was != g_mxa.recording.end()) {
    (*now)[take] = was->second;
    return take->RecMap;
  }
  const int32_t knobs = TrackKnobCount(doc, track);
  AutMapHandle map = 0;
  if (knobs <= 0 || !MixAutLibGet().CreateRecordLogKnobMap(knobs, &map)) return 0;
  take->RecMap = map;
  (*now)[take] = {track, knobs};
  return map;
}

}  // namespace

// Deletes every view list and play map, then makes one view list per track and kind from the
// host's automation parts, each part added as a view of its Take's log through a knob map. Play
// parts map each knob entry to the live knob LiveKnob finds; record parts use the Take's record
// map. With flag set and all steps done, the locator is re-sent with flag 1. Returns 0 if any step
// failed.
int MxaRebuildPlayMaps(MixDoc* doc, int flag) {
  MixAutLib& lib = MixAutLibGet();
  std::vector<MixAutPart> parts;
  MixHostGet().AutomationParts(&parts);
  // Play views first, then record views, each kind by track.
  std::stable_sort(parts.begin(), parts.end(), [](const MixAutPart& a, const MixAutPart& b) {
    return a.recording != b.recording ? a.recording < b.recording : a.track < b.track;
  });
  lib.DeleteAllViewLists(0);
  lib.DeleteAllViewLists(1);
  lib.DeleteAllPlayLogKnobMaps();
  int ok = 1;
  // Takes recorded until now and no longer get their knob tables before
  // the play views are made, so that a Take plays from the rebuild that
  // ends its recording.
  std::map<MxaTake*, MxaState::Recording> ended = g_mxa.recording;
  for (const MixAutPart& part : parts)
    if (part.recording) ended.erase(MxaReadTake(part.take));
  for (const auto& [take, rec] : ended) {
    if (take->RecMap && !FinishRecordedTake(doc, take, rec)) ok = 0;
    g_mxa.recording.erase(take);
  }
  AutViewListHandle list = 0;
  int32_t listTrack = -1, listKind = -1;
  std::map<MxaTake*, MxaState::Recording> recording;
  for (const MixAutPart& part : parts) {
    MxaTake* take = MxaReadTake(part.take);
    // Parts without a Take, with a negative track or zero length add nothing.
    if (!take || part.track < 0 || part.length == 0) continue;
    const int32_t kind = part.recording ? 1 : 0;
    // The sort puts each track and kind in one run, so each run gets one list; a failed creation
    // leaves list 0, and the run's parts are skipped.
    if (part.track != listTrack || kind != listKind) {
      listTrack = part.track;
      listKind = kind;
      list = 0;
      if (!lib.CreateViewList(static_cast<uint32_t>(part.track), static_cast<uint32_t>(kind), &list)) ok = 0;
    }
    AutMapHandle map = 0;
    if (kind) {
      // A knob of the track writes its moves into the Take's log.
      if (!doc || !list || !(map = RecordMap(doc, take, part.track, &recording))) {
        ok = 0;
        continue;
      }
    } else {
      // Entries whose knob is not found on the track stay unset in the map.
      if (!list || !lib.CreatePlayLogKnobMap(take->KnobCount, &map)) {
        ok = 0;
        continue;
      }
      for (int k = 0; doc && k < take->KnobCount; ++k)
        if (const MixKnob* live = LiveKnob(doc, take->Knobs[k], part.track))
          lib.SetPlayLogKnobMapValue(map, k, live->Handle);
    }
    const AutView view{part.start, part.length, part.offset, take->Log, map};
    if (!lib.AddView(list, &view)) ok = 0;
  }
  // Only Takes met in a record part this time stay recording.
  g_mxa.recording = std::move(recording);
  if (flag && ok) {
    lib.SetLocator(static_cast<uint32_t>(g_mxa.now), 1);
    g_mxa.knobChanged = 0;
  }
  return ok;
}

// Take records.

MxaTake* MxaTakeList() { return g_mxa.takes; }

// The Take goes to the end of the list, walking it from the head.
void MxaTakeAppend(MxaTake* take) {
  take->Next = nullptr;
  MxaTake** link = &g_mxa.takes;
  while (*link) link = &(*link)->Next;
  *link = take;
}

namespace {
void Unlink(MxaTake* take) {
  // A Take not in the list is left as is.
  for (MxaTake** link = &g_mxa.takes; *link; link = &(*link)->Next)
    if (*link == take) {
      *link = take->Next;
      take->Next = nullptr;
      return;
    }
}

// Frees what the Take holds, drops it from the list and from recording, and zeroes it, Owner
// included; the caller frees or reuses the record.
void ReleaseContents(MxaTake* take) {
  g_mxa.recording.erase(take);
  MixAutLib& lib = MixAutLibGet();
  if (take->Log) lib.DeleteLog(take->Log);
  if (take->RecMap) lib.DeleteRecordLogKnobMap(take->RecMap);
  std::free(take->Knobs);
  Unlink(take);
  std::memset(take, 0, sizeof *take);
}

// The target record, emptied, or a new one; null after 195.
MxaTake* Target(MxaTake** target, void** owner) {
  *owner = nullptr;
  if (*target) {
    *owner = (*target)->Owner;
    // The owner is read before ReleaseContents zeroes it.
    ReleaseContents(*target);
    return *target;
  }
  *target = static_cast<MxaTake*>(std::calloc(1, sizeof(MxaTake)));
  if (!*target) MixHostGet().Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
  return *target;
}

// Reports the failure, frees the target and sets the caller's pointer to null; always 0.
int Fail(MxaTake** target) {
  MixHostGet().Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
  if (*target) {
    ReleaseContents(*target);
    std::free(*target);
    *target = nullptr;
  }
  return 0;
}

// The log is already copied; the knob table is copied, the record map is not shared, and Changed
// marks the copy to be written.
int FinishCopy(MxaTake** target, MxaTake* t, const MxaTake* source, void* owner) {
  t->Owner = owner;
  t->RecMap = 0;
  t->TakeId = source->TakeId;
  t->Changed = 1;
  t->KnobCount = source->KnobCount;
  t->RecMapValue = source->RecMapValue;
  if (source->KnobCount > 0) {
    t->Knobs = static_cast<MxaKnobEntry*>(std::malloc(sizeof(MxaKnobEntry) * static_cast<size_t>(source->KnobCount)));
    if (!t->Knobs) return Fail(target);
    std::memcpy(t->Knobs, source->Knobs, sizeof(MxaKnobEntry) * static_cast<size_t>(source->KnobCount));
  }
  MxaTakeAppend(t);
  return 1;
}
}  // namespace

// Copies the events of start..end into the target, then thins the events of each enabled knob, or
// of knob filter alone when it is not -1. The tolerance is in samples: 48000 Hz and 20 ms give
// 960.
int MxaCopyTakeRange(MxaTake** target, const MxaTake* source, uint32_t start, uint32_t end, int32_t filter,
                     uint32_t reduceMs) {
  void* owner = nullptr;
  MxaTake* t = Target(target, &owner);
  if (!t) return 0;
  MixAutLib& lib = MixAutLibGet();
  if (!lib.CopyLog(&t->Log, source->Log, start, end)) return Fail(target);
  const uint32_t tolerance =
      static_cast<uint32_t>(uint64_t{MixHostGet().SampleRate()} * reduceMs / 1000);
  for (int i = 0; i < source->KnobCount; ++i) {
    if (filter != -1 && filter != i) continue;
    if (!MxaTakeKnobEnabled(source, i)) continue;
    lib.ReduceLogKnobEvents(t->Log, i, 0, kMxaEndLimit, tolerance);
  }
  return FinishCopy(target, t, source, owner);
}

// Copies start..end, deletes knob i's event at deleteLocation when it is not negative, and adds
// one at newLocation with value scaled from 0..scale to raw: 25 of 100 with min 0 and range 1000
// gives 250.
int MxaCopyTakeEdit(MxaTake** target, const MxaTake* source, uint32_t start, uint32_t end, int i,
                    int32_t deleteLocation, int32_t newLocation, int32_t value, int32_t scale) {
  void* owner = nullptr;
  MxaTake* t = Target(target, &owner);
  if (!t) return 0;
  MixAutLib& lib = MixAutLibGet();
  if (!lib.CopyLog(&t->Log, source->Log, start, end)) return Fail(target);
  if (deleteLocation >= 0) lib.DeleteLogKnobEvent(t->Log, i, static_cast<uint32_t>(deleteLocation));
  const MxaKnobEntry* e = Entry(source, i);
  if (newLocation >= 0 && e && scale != 0) {
    AutLogKnobEvent ev{};
    ev.key = i;
    ev.location = static_cast<uint32_t>(newLocation);
    ev.value = static_cast<int32_t>(int64_t{value} * Range(*e) / scale + MxaEntWord(*e, kMxaEntRawMin));
    lib.AddLogKnobEvent(t->Log, &ev);
  }
  return FinishCopy(target, t, source, owner);
}

// A null Take is accepted.
int MxaFreeTakeRec(MxaTake* take) {
  if (!take) return 1;
  ReleaseContents(take);
  std::free(take);
  return 1;
}

MxaTake* MxaTakeByLog(AutLogHandle log) {
  for (MxaTake* t = g_mxa.takes; t; t = t->Next)
    if (t->Log == log) return t;
  return nullptr;
}

MxaTake* MxaTakeByOwner(const void* owner) {
  // A null owner matches nothing, not Takes with no owner.
  if (!owner) return nullptr;
  for (MxaTake* t = g_mxa.takes; t; t = t->Next)
    if (t->Owner == owner) return t;
  return nullptr;
}

// Automation Take files.

namespace {
// An event is four 32-bit words: key, location, value and a zero.
constexpr uint32_t kEventBytes = 16;
constexpr uint32_t kReadChunk = 4096;  // events read at a time

void PutEvent(uint8_t* at, const AutLogKnobEvent& ev) {
  const int32_t w[4] = {ev.key, static_cast<int32_t>(ev.location), ev.value, 0};
  std::memcpy(at, w, kEventBytes);
}
AutLogKnobEvent GetEvent(const uint8_t* at) {
  int32_t w[4];
  std::memcpy(w, at, kEventBytes);
  return AutLogKnobEvent{w[0], static_cast<uint32_t>(w[1]), w[2], 0};
}

// Reads the events of a Take's data into a new log; 0 when the data cannot be
// read or names a knob the Take does not have.
int ReadEvents(void* owner, uint32_t at, uint32_t count, int32_t knobs, AutLogHandle log) {
  MixHost& host = MixHostGet();
  MixAutLib& lib = MixAutLibGet();
  std::vector<uint8_t> chunk;
  // Reads in chunks of 4096 events, 64 KiB, so memory stays bounded for long Takes.
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kReadChunk, count - done);
    chunk.resize(size_t{n} * kEventBytes);
    if (!host.TakeData(owner, 0, at + done * kEventBytes, n * kEventBytes, chunk.data())) return 0;
    for (uint32_t i = 0; i < n; ++i) {
      const AutLogKnobEvent ev = GetEvent(chunk.data() + size_t{i} * kEventBytes);
      if (ev.key < 0 || ev.key >= knobs) return 0;
      if (!lib.AddLogKnobEvent(log, &ev)) return 0;
    }
    done += n;
  }
  return 1;
}
}  // namespace

// A Take already read for the owner is returned as is. Otherwise the owner's data must hold the
// stated knob table then the stated events: 3 knobs and 10 events need 3 * kMxaKnobEntrySize + 160
// bytes. Null on any mismatch, read failure or event naming a key outside the table.
MxaTake* MxaReadTake(void* owner) {
  if (!owner) return nullptr;
  if (MxaTake* known = MxaTakeByOwner(owner)) return known;
  MixHost& host = MixHostGet();
  const uint32_t knobs = host.TakeWord(owner, kMxaAttrKnobCount);
  const uint32_t events = host.TakeWord(owner, kMxaAttrLength);
  const uint32_t bytes = host.TakeWord(owner, kMxaAttrDataBytes);
  // The data holds exactly the knob table and the events it states.
  if (knobs > kMxaMaxTakeKnobs ||
      uint64_t{knobs} * kMxaKnobEntrySize + uint64_t{events} * kEventBytes != bytes)
    return nullptr;
  MxaTake* t = static_cast<MxaTake*>(std::calloc(1, sizeof(MxaTake)));
  if (t && knobs) t->Knobs = static_cast<MxaKnobEntry*>(std::calloc(knobs, sizeof(MxaKnobEntry)));
  if (!t || (knobs && !t->Knobs)) {
    if (t) std::free(t);
    host.Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  t->Owner = owner;
  t->KnobCount = static_cast<int32_t>(knobs);
  t->RecMapValue = static_cast<int32_t>(host.TakeWord(owner, kMxaAttrMapValue));
  const uint32_t table = knobs * kMxaKnobEntrySize;
  // The knob table starts the data; the events begin right after it.
  bool ok = !knobs || host.TakeData(owner, 0, 0, table, t->Knobs);
  ok = ok && MixAutLibGet().CreateLog(&t->Log);
  ok = ok && ReadEvents(owner, table, events, t->KnobCount, t->Log);
  if (!ok) {
    // The Take is not yet in the list, so freeing it unlinks nothing.
    MxaFreeTakeRec(t);
    return nullptr;
  }
  // The owner keeps the handle of the new log.
  host.TakeSetWord(owner, kMxaAttrLog, t->Log);
  MxaTakeAppend(t);
  return t;
}

// Writes the layout MxaReadTake reads: the knob table, then 16 bytes per event. 0 when the size
// passes 32 bits, memory runs out or the host refuses a write; Changed stays set then.
int MxaWriteTake(MxaTake* take) {
  if (!take || !take->Owner || take->KnobCount < 0) return 0;
  MixHost& host = MixHostGet();
  MixAutLib& lib = MixAutLibGet();
  int32_t count = 0;
  if (!lib.GetLogKnobEventCnt(take->Log, &count) || count < 0) return 0;
  const uint64_t bytes =
      uint64_t{static_cast<uint32_t>(take->KnobCount)} * kMxaKnobEntrySize + uint64_t{static_cast<uint32_t>(count)} * kEventBytes;
  if (bytes > UINT32_MAX) return 0;
  std::vector<uint8_t> data;
  std::vector<AutLogKnobEvent> events;
  try {
    data.resize(static_cast<size_t>(bytes));
    events.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    host.Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return 0;
  }
  // The library may return fewer events than counted; only those it returns are written.
  if (count && (!lib.GetAllLogKnobEvents(take->Log, &count, events.data()) || count < 0 ||
                static_cast<size_t>(count) > events.size()))
    return 0;
  const size_t table = size_t{static_cast<uint32_t>(take->KnobCount)} * kMxaKnobEntrySize;
  if (table) std::memcpy(data.data(), take->Knobs, table);
  for (int32_t i = 0; i < count; ++i) PutEvent(data.data() + table + size_t{static_cast<uint32_t>(i)} * kEventBytes, events[i]);
  const uint32_t used = static_cast<uint32_t>(table + size_t{static_cast<uint32_t>(count)} * kEventBytes);
  void* owner = take->Owner;
  // The data size goes first, then the data, then the counts and map value.
  if (!host.TakeSetWord(owner, kMxaAttrDataBytes, used)) return 0;
  if (used && !host.TakeData(owner, 1, 0, used, data.data())) return 0;
  if (!host.TakeSetWord(owner, kMxaAttrLength, static_cast<uint32_t>(count)) ||
      !host.TakeSetWord(owner, kMxaAttrKnobCount, static_cast<uint32_t>(take->KnobCount)) ||
      !host.TakeSetWord(owner, kMxaAttrMapValue, static_cast<uint32_t>(take->RecMapValue)))
    return 0;
  host.TakeSetWord(owner, kMxaAttrLog, take->Log);
  take->Changed = 0;
  return 1;
}

// With write 0, returns 0 as soon as a Take has changed. Otherwise writes each changed Take and
// stops at the first failure.
int MxaWriteChangedTakes(int write) {
  for (MxaTake* t = g_mxa.takes; t; t = t->Next) {
    if (!t->Changed) continue;
    if (!write || !MxaWriteTake(t)) return 0;
  }
  return 1;
}

int MxaCopyTakeRangeOf(void* targetTake, void* sourceTake, uint32_t start, uint32_t end, int32_t filter,
                       uint32_t reduceMs) {
  const MxaTake* source = MxaReadTake(sourceTake);
  // The target must differ from the source.
  if (!source || !targetTake || targetTake == sourceTake) return 0;
  MxaTake* target = MxaTakeByOwner(targetTake);
  // With no Take yet for the target owner, the copy makes a new one.
  if (!MxaCopyTakeRange(&target, source, start, end, filter, reduceMs)) return 0;
  target->Owner = targetTake;
  MixHostGet().TakeSetWord(targetTake, kMxaAttrLog, target->Log);
  return 1;
}

// The automation record command.

namespace {

// The moves of the automation record command, as flags of the automation
// library's user move. Each is written into the record log: plainly, from
// the automation's value at the location (the range's start joins what
// plays before it), only when the value changed (the lead-in's end), or
// both (the return to the automation at the range's end). Bit 1 of a move
// tells the library to write nothing, so no move of the command carries it.
constexpr uint32_t kRecWrite = 0;
constexpr uint32_t kRecFromAutomation = 1;
constexpr uint32_t kRecIfChanged = 4;
constexpr uint32_t kRecReturn = kRecFromAutomation | kRecIfChanged;

}  // namespace

// In transport states 0, 1, 3 and 4 the knobs are just sent. Otherwise it needs a track in
// automation record state 2 among the first 128, records the step after the now location or the
// locator range, and writes the knobs' moves at its start and end. Audio track arming and the
// record setting are swapped out for the pass and restored.
int MixAutomRecordCmd(MixDoc* doc) {
  MixHost& host = MixHostGet();
  const int state = host.TransportState();
  if (state == 3 || state == 4 || state == 0 || state == 1) {
    MxaSendAllKnobs(doc, 0, 0);
    return 1;
  }
  int ready = -1;
  for (int t = 0; t < 128 && ready < 0; ++t)
    if (host.AutRecTrackState(t) == 2) ready = t;
  if (ready < 0) return 0;

  const MixAutRecordSettings set = host.AutRecordSettings();
  int64_t start, end;
  if (set.stepLength > 0) {
    start = g_mxa.now;
    end = start + set.stepLength;
    // The step's end is capped at kMxaEndLimit.
    if (end > kMxaEndLimit) end = kMxaEndLimit;
  } else {
    start = host.LeftLocator();
    end = host.RightLocator();
  }
  // Fewer than 4 units leaves no room for the moves placed at start, start + 1 or more, end - 3
  // and end - 1.
  if (end - start < 4) return 0;

  int saved[192];
  for (int t = 0; t < 192; ++t) {
    saved[t] = host.AudioRecTrackState(t);
    host.SetAudioRecTrackState(t, 0);
  }
  const uint32_t savedSetting = host.SwapRecordSetting(24);
  const uint32_t rate = host.SampleRate();
  int result = 0;
  if (host.RecordPass(static_cast<int32_t>(start), static_cast<int32_t>(end))) {
    MixAutLib& lib = MixAutLibGet();
    const uint32_t savedMode = g_mxa.recordMode;
    g_mxa.recordMode = 0;
    lib.SetRecordMode(0);
    MxaStartPlayRec(0);
    // Non-gliding knobs are written plainly at the range's start.
    MxaSendAllKnobs(doc, 2, kRecWrite);
    if (!(set.options & kMxaRecOptOnce)) {
      g_mxa.now = static_cast<int32_t>(start);
      MxaSendAllKnobs(doc, 1, kRecFromAutomation);
      // Gliding knobs join the automation at the start, then are written if changed after the
      // lead-in: 48000 Hz, 10 ms and start 1000 give 1481, capped at end - 3.
      int64_t at = start + int64_t{set.firstTimeMs} * rate / 1000 + 1;
      if (at > end - 3) at = end - 3;
      g_mxa.now = static_cast<int32_t>(at);
      MxaSendAllKnobs(doc, 1, kRecIfChanged);
    } else {
      MxaSendAllKnobs(doc, 1, kRecWrite);
    }
    if (set.options & kMxaRecOptEnd) {
      if (set.options & kMxaRecOptReturn) {
        // The return begins secondTimeMs before the end: end 100000 with 10 ms at 48000 Hz gives
        // 99518, and never before start + 2.
        int64_t at = end - int64_t{set.secondTimeMs} * rate / 1000 - 2;
        if (at < start + 2) at = start + 2;
        g_mxa.now = static_cast<int32_t>(at);
        MxaSendAllKnobs(doc, 1, kRecWrite);
        g_mxa.now = static_cast<int32_t>(end - 1);
        MxaSendAllKnobs(doc, 2, kRecReturn);
      } else {
        g_mxa.now = static_cast<int32_t>(end - 1);
      }
      // At end - 1, gliding knobs return to the automation or are written plainly.
      MxaSendAllKnobs(doc, 1, (set.options & kMxaRecOptReturn) ? kRecReturn : kRecWrite);
    }
    g_mxa.now = static_cast<int32_t>(end);
    MxaStopPlayRec(static_cast<int32_t>(end));
    host.RecordStop(g_mxa.now);
    g_mxa.recordMode = savedMode;
    lib.SetRecordMode(savedMode);
    if ((set.options & kMxaRecOptEnd) && (set.options & kMxaRecOptReturn))
      lib.SetLocator(static_cast<uint32_t>(start), 0);
    result = 1;
  }
  // Displays, the record setting and the audio track states are restored whether or not the pass
  // ran.
  host.RefreshDisplays();
  host.SwapRecordSetting(savedSetting);
  for (int t = 0; t < 192; ++t) host.SetAudioRecTrackState(t, saved[t]);
  return result;
}

int MxaRefreshAfterEditDoc(MixDoc* doc, int32_t position) {
  MixHost& host = MixHostGet();
  if (!MxaRebuildPlayMaps(doc, 1)) return 0;
  const int state = host.TransportState();
  // While the transport runs (states 3 and 4) or is busy, the now location is left alone.
  if (state == 3 || state == 4 || host.TransportBusyFlag()) return 1;
  MxaSetNowLocValue(position);
  return 1;
}
