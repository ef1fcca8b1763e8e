/*
 * Exposes a mono and a stereo native track element type through C entry points, and ties each
 * element to host playback lines on a native recorder device. The host starts the module, lists
 * the types by index, reads their properties, then creates elements as heap NatTrackElem handles,
 * sets and reads them by code, and deletes them. The link state (Track, Device, Lines) is shared
 * by Link, Unlink and QVDeleteElement: any relink or delete first detaches every line recorded in
 * Lines.
 */
#include "native/qvNatRec/natelem.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "elements/elemexports.h"
#include "native/qvNatRec/elemnatlink.h"
#include "native/qvNatRec/natroad.h"

namespace {

// Only the name and the channel count differ between types; inputs and outputs both equal the
// channel count.
ELEMTYPEPROPINFO TypeOf(uint32_t channels, const char* name) {
  ELEMTYPEPROPINFO t{};
  t.Size = kElemTypePropSize;
  t.Kind = kElemKindNatTrack;
  std::strcpy(t.Name, name);
  std::strcpy(t.Maker, "Quorvale, Version 1.00");
  t.StateSize = kNatTrackStateSize;
  t.Inputs = channels;
  t.Outputs = channels;
  t.AreaWord = 2;
  return t;
}

struct TypeRow {
  uint32_t Code;
  uint32_t Channels;
  const char* Name;
};
// The row order is the index order QVGetElemType reports, so index 0 is mono and index 1 is
// stereo.
constexpr TypeRow kTypes[] = {
    {kNatTrackMono, 1, "Native Track\t(Mono)"},
    {kNatTrackStereo, 2, "Native Track\t(Stereo)"},
};
constexpr uint32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// A linear search; an unknown code gives null, which both creation and property lookup treat as
// failure.
const TypeRow* RowOf(uint32_t code) {
  for (const TypeRow& r : kTypes)
    if (r.Code == code) return &r;
  return nullptr;
}

struct NatTrackElem {
  uint32_t Type = 0;
  uint32_t Channels = 1;
  void* Host = nullptr;
  char Column[kElemTextSize] = {};
  uint32_t Colors[2] = {};
  uint32_t Record = 0;
  // The link as last given, and the lines attached under it.
  int32_t Track = 0;
  Recorder* Device = nullptr;
  // Host playback lines currently attached on Device, one per channel; Unlink walks exactly these.
  std::vector<int32_t> Lines;
  std::string Error;  // why the last link failed
};

int32_t ELEMAPI NoNotify(void*, uint32_t, uintptr_t) { return 0; }
ElemNotifyCallback g_notify = NoNotify;

// Clearing the list makes a second call do nothing; Track and Device stay as they were.
void Unlink(NatTrackElem* e) {
  for (int32_t line : e->Lines) NatRoadDetach(e->Device, line);
  e->Lines.clear();
}

// Attaches the element's tracks to the recorder the link names: its first
// track is the link's channel of that device's recorder, played on host
// playback line track - 1, the further tracks the channels after it. All
// tracks of an element must lie on one device.
uint32_t Link(NatTrackElem* e, const ElemNatLink* link) {
  // A missing or too-small link fails before Unlink, so the earlier link stays attached.
  if (link == nullptr || link->Size < sizeof(ElemNatLink)) return 0;
  // The same link is a no-op only if it is already attached or means unlinked; after a failed
  // attach Lines is empty, so the same link is tried again.
  if (link->Track == e->Track && link->Device == e->Device && (e->Device == nullptr || !e->Lines.empty()))
    return 1;
  Unlink(e);
  e->Track = link->Track;
  e->Device = link->Device;
  e->Error.clear();
  // A null device or a track below 1 means unlinked; that succeeds with no lines attached.
  if (e->Device == nullptr || e->Track < 1) return 1;
  const int32_t first = link->Channel;
  if (first < 0 || first >= kNatElemTracksPerDevice) {
    e->Error = "the link names no channel of the native device";
    return 0;
  }
  // Say the device has 8 tracks: a stereo element whose first channel is 7 needs 7 and 8, so it is
  // refused.
  if (first + static_cast<int32_t>(e->Channels) > kNatElemTracksPerDevice) {
    e->Error = "the tracks of the element lie on two native devices";
    return 0;
  }
  for (uint32_t c = 0; c < e->Channels; ++c) {
    const int32_t line = e->Track - 1 + static_cast<int32_t>(c);
    if (!NatRoadAttach(e->Device, first + static_cast<int32_t>(c), line, &e->Error)) {
      // Undoes the lines already attached, so a link never stays half attached; Error keeps what
      // NatRoadAttach wrote.
      Unlink(e);
      return 0;
    }
    e->Lines.push_back(line);
  }
  return 1;
}

}  // namespace

extern "C" {

uint32_t ELEMAPI QVInitElemModule(ElemDspCallback, ElemNotifyCallback notify, ELEMMODINFO* info) {
  // A null callback is replaced, so g_notify can always be called.
  g_notify = notify ? notify : NoNotify;
  if (info) {
    ELEMMODINFO m{};
    m.Size = kElemModInfoSize;
    m.Kind = kElemModInfoKind;
    m.Version = kElemIfVersion;
    std::strcpy(m.Name, "Native Track Elements");
    std::strcpy(m.Maker, "Quorvale, Version 1.00");
    m.TypeCount = kTypeCount;
    *info = m;
  }
  return 1;
}

uint32_t ELEMAPI QVGetElemType(uint32_t index) { return index < kTypeCount ? kTypes[index].Code : 0; }

uint32_t ELEMAPI QVGetElemTypeProperties(uint32_t typeCode, ELEMTYPEPROPINFO* out) {
  const TypeRow* r = RowOf(typeCode);
  if (r == nullptr || out == nullptr) return 0;
  *out = TypeOf(r->Channels, r->Name);
  return 1;
}

// The element has no knobs.
uint32_t ELEMAPI QVGetElemTypeKnobProperties(uint32_t, uint32_t, ELEMKNOBPROPINFO*) { return 0; }

ElemHandle ELEMAPI QVCreateElement(uint32_t typeCode, void* hostContext) {
  const TypeRow* r = RowOf(typeCode);
  if (r == nullptr) return nullptr;
  // An allocation failure returns null instead of throwing across the C interface.
  auto* e = new (std::nothrow) NatTrackElem;
  if (e == nullptr) return nullptr;
  e->Type = r->Code;
  e->Channels = r->Channels;
  e->Host = hostContext;
  return e;
}

// A type without a window (its little window height is 0).
WndHandle ELEMAPI QVCreateElementWindows(ElemHandle, WndHandle, ElemPoint*, int32_t) { return nullptr; }

// Nothing runs on a DSP.
uint32_t ELEMAPI QVLoadElement(ElemHandle, void*, void*) { return 1; }

uint32_t ELEMAPI QVSetElement(ElemHandle element, uint32_t code, uintptr_t value) {
  auto* e = static_cast<NatTrackElem*>(element);
  if (e == nullptr) return 0;
  switch (code) {
    case kSetName:
      if (value) {
        // Longer names are cut to kElemTextSize - 1 characters and always terminated.
        std::strncpy(e->Column, reinterpret_cast<const char*>(value), kElemTextSize - 1);
        e->Column[kElemTextSize - 1] = 0;
      }
      return 1;
    case kSetTrackColors:
      if (value) std::memcpy(e->Colors, reinterpret_cast<const uint32_t*>(value), sizeof e->Colors);
      return 1;
    case kSetRecord:
      e->Record = static_cast<uint32_t>(value);
      return 1;
    case kSetState: {
      const auto* s = reinterpret_cast<const ELEMSTATE*>(value);
      // The state is only checked for its length; nothing from it is kept.
      return s != nullptr && s->Length == kNatTrackStateSize ? 1 : 0;
    }
    case kSetNativeLink:
      return Link(e, reinterpret_cast<const ElemNatLink*>(value));
    default:
      return 1;
  }
}

uint32_t ELEMAPI QVGetElement(ElemHandle element, uint32_t code, void* inOut) {
  auto* e = static_cast<NatTrackElem*>(element);
  if (e == nullptr || inOut == nullptr) return 0;
  switch (code) {
    case kGetRecord:
      *static_cast<uint32_t*>(inOut) = e->Record;
      return 1;
    case kGetState: {
      const ELEMSTATE s = {kNatTrackStateSize};
      std::memcpy(inOut, &s, sizeof s);
      return 1;
    }
    case kGetBigClosed:
      *static_cast<uint32_t*>(inOut) = 1;
      return 1;
    default:
      return 0;
  }
}

uint32_t ELEMAPI QVDeleteElement(ElemHandle element) {
  auto* e = static_cast<NatTrackElem*>(element);
  // Lines are detached before the element is freed, so the device holds no lines of a deleted
  // element.
  if (e == nullptr) return 1;
  Unlink(e);
  delete e;
  return 1;
}

}  // extern "C"
