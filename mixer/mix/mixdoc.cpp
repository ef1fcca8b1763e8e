/*
 * Keeps the mixer document: a list of columns sorted by number, each holding a chain of elements
 * sorted by vertical position, with two document-wide side chains (meter and refresh) threaded
 * through the same element records. Columns and elements are created, moved and deleted here. Each
 * walk that pushes tempo, sample rate, record state, track colours, greying or native links to the
 * element modules goes column by column, element by element, through CallSetElement. State shared
 * by all documents also lives at file scope: the column pitch, the DSP state, the rebuild counter,
 * the record state and its hold flag, the native recorders and the record-input table. Elements
 * must be removed through MixElemDelete, so that they leave both side chains and that table before
 * their memory is freed.
 */
#include "mixer/mix/mixdoc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>

#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixhost.h"
#include "common/util/strtab.h"
#include "native/qvNatRec/elemnatlink.h"

namespace {
// One pitch for the whole program, not per document: MixSetStripWidth rewrites it, and
// MixColumnAtX divides by it.
int g_pitch = kMixStripWidth + 2;
int g_dspState = 1;

// Offsets [first, first + count) within one unit's span belong to class cls. The ranges tile
// 0..1087, so offsets 1088..1095 match nothing.
struct ClassRange {
  int32_t cls, first, count;
};
// In offset order.
const ClassRange kClasses[] = {
    {1, 0, 256}, {2, 256, 256}, {7, 512, 128}, {8, 640, 128}, {3, 768, 64}, {4, 832, 64}, {5, 896, 192},
};

// Copies the 32-bit Flags into two 16-bit words in memory order and returns word 0 or 1. Word 0
// becomes the element's Meter, and a nonzero word 1 puts the element on the refresh chain.
uint16_t TypeFlagWord(const ELEMTYPEPROPINFO& p, int second) {
  uint16_t w[2];
  std::memcpy(w, &p.Flags, 4);
  return w[second];
}
}  // namespace

// Negative codes (unrouted, as in NewRecord's -1) decode to all zeros. Example: 3091 gives unit 2
// (3091 / 1096) and offset 899, which falls in {5, 896, 192}, so class 5, index 3. An offset
// outside every range leaves class 0 and index 0.
MixRouting MixDecodeRouting(int32_t code) {
  if (code < 0) return {0, 0, 0};
  MixRouting r{code / kMixRoutingUnitSpan, 0, 0};
  const int32_t off = code % kMixRoutingUnitSpan;
  for (const ClassRange& c : kClasses)
    if (off >= c.first && off < c.first + c.count) {
      r.Class = c.cls;
      r.Index = off - c.first;
    }
  return r;
}

// Inverse of MixDecodeRouting for a known class: (2, 5, 3) gives 2 * 1096 + 896 + 3 = 3091. The
// index is not checked against the class's count.
int32_t MixEncodeRouting(int32_t unit, int32_t cls, int32_t index) {
  for (const ClassRange& c : kClasses)
    if (c.cls == cls) return unit * kMixRoutingUnitSpan + c.first + index;
  return unit * kMixRoutingUnitSpan;
}

// Same scheme for older files, with a span of 110 and inclusive last offsets. Example: 245 gives
// unit 2, offset 25, and so class 3, index 3. Offsets 78..109 stay class 0.
MixRouting MixDecodeOldRouting(int32_t code) {
  if (code < 0) return {0, 0, 0};
  struct Old {
    int32_t cls, first, last;
  };
  static const Old kOld[] = {{1, 0, 9}, {2, 10, 21}, {3, 22, 37}, {4, 38, 53}, {5, 54, 77}};
  MixRouting r{code / 110, 0, 0};
  const int32_t off = code % 110;
  for (const Old& o : kOld)
    if (off >= o.first && off <= o.last) {
      r.Class = o.cls;
      r.Index = off - o.first;
    }
  return r;
}

// Limits depend on whether the host reports mixer DSPs on the unit: class 1 allows 128 indexes
// with them and 28 without. Classes 7 and 8 are bounded both by the unit's channel count and by
// 128. Class 0 is always valid, and unknown classes never are.
int MixRoutingValid(const MixRouting& r) {
  MixHost& host = MixHostGet();
  const bool dsps = host.UnitHasMixerDsps(r.Unit) != 0;
  if (r.Index < 0) return 0;
  switch (r.Class) {
    case 0: return 1;
    case 1: return r.Index < (dsps ? 128 : 28);
    case 2: return r.Index < (dsps ? 128 : 32);
    case 7:
    case 8: return r.Index < host.UnitChannelCount(r.Unit) && r.Index < 128;
    case 3:
    case 4: return r.Index < (dsps ? 64 : 16);
    case 5: return r.Index < 192;
    default: return 0;
  }
}

int MixColumnPitch() { return g_pitch; }

// Example: width 56 gives pitch 58; widths 0, negative or above 4096 fall back to 90, giving pitch
// 92.
void MixSetStripWidth(MixDoc* doc, int32_t width) {
  // 0 reads as the full view; so does a width no window could have.
  if (width <= 0 || width > kMixMaxStripWidth) width = kMixStripWidth;
  doc->StripWidth = width;
  g_pitch = width + 2;
}

int MixDspState() { return g_dspState; }
void MixSetDspState(int state) { g_dspState = state; }

// The document is value-initialised, so pointers, counters and the snapshot start empty. Only the
// fields that differ from zero are set here; no DSP allocation or notification happens until
// MixDocFinish.
MixDoc* MixDocAllocRoot() {
  MixDoc* doc = new (std::nothrow) MixDoc{};
  if (!doc) {
    MixHostGet().Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  MixHost& host = MixHostGet();
  doc->AutomEnable = 1;
  doc->DelayComp = 0;
  MixSetStripWidth(doc, kMixStripWidth);
  // The window height starts equal to the content height, which is what remains of a fixed total
  // after both frame borders and the host's top offset.
  doc->ContentHeight = 321 - 2 * host.FrameBorder() - host.MixerTopOffset();
  doc->WndHeight = doc->ContentHeight;
  return doc;
}

// The order matters. The DSP allocation result sets the program-wide state (1 when it succeeded, 2
// otherwise) before the console hears of the document, and the record-track table is rebuilt
// before the menu checks are set.
void MixDocFinish(MixDoc* doc) {
  MixHost& host = MixHostGet();
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  host.ConsoleNotifyMixer(doc);
  MixDocSyncRecTrkAssign(doc);
  host.SetMenuChecks(doc);
}

MixDoc* MixDocCreate(int) {
  MixDoc* doc = MixDocAllocRoot();
  if (doc) MixDocFinish(doc);
  return doc;
}

namespace {
int g_rebuilding = 0;
}  // namespace

int MixDocRebuilding() { return g_rebuilding > 0 ? 1 : 0; }
// Counts, rather than flags, so that nested scopes keep MixDocRebuilding at 1 until the outermost
// one ends.
MixRebuildScope::MixRebuildScope() { ++g_rebuilding; }
// open_ makes End idempotent: an explicit End followed by the destructor decrements only once.
void MixRebuildScope::End() {
  if (open_) --g_rebuilding;
  open_ = false;
}

void MixDocDestroy(MixDoc* doc) {
  if (!doc) return;
  // Holds MixDocRebuilding at 1 for the whole teardown, while columns and elements disappear one
  // by one.
  MixRebuildScope rebuilding;
  // The window goes first: it takes the columns' and elements' windows.
  if (doc->Wnd) MixHostGet().DestroyWnd(doc->Wnd);
  // The DSPs stop running the elements before their places are given up.
  bool placed = false;
  // Stops at the first element that has a DSP placement, so MixDspStopAll runs only when something
  // was loaded.
  for (MixColumn* c = doc->First; c && !placed; c = c->Next)
    for (MixElem* e = c->First; e && !placed; e = e->Next) placed = e->Dsp != nullptr;
  if (placed) MixDspStopAll();
  for (MixColumn* c = doc->First; c;) {
    // next is read before the column is freed by MixColumnDelete.
    MixColumn* next = c->Next;
    MixColumnDelete(doc, c->Number);
    c = next;
  }
  // Runs once the document has no columns left, before its memory goes.
  MxaRebuildPlayMaps(doc, 0);
  delete doc;
}

void MixDocToggleEditMode(MixDoc* doc) {
  if (!doc) return;
  doc->EditLock = doc->EditLock ? 0 : 1;
  MixHostGet().SetMenuChecks(doc);
}

void MixDocToggleAutomEnable(MixDoc* doc) {
  if (!doc) return;
  doc->AutomEnable = doc->AutomEnable ? 0 : 1;
  MxaApplyEnableAll(doc);
  MixHostGet().SetMenuChecks(doc);
}

void MixDocToggleDelayComp(MixDoc* doc) {
  if (!doc) return;
  doc->DelayComp = doc->DelayComp ? 0 : 1;
  // Toggling compensation reruns the whole DSP allocation and records whether it succeeded in the
  // shared DSP state.
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  MixHostGet().SetMenuChecks(doc);
}

MixColumn* MixColumnFind(MixDoc* doc, int32_t number) {
  for (MixColumn* c = doc->First; c; c = c->Next)
    if (c->Number == number) return c;
  return nullptr;
}

int MixColumnCount(const MixDoc* doc) {
  int n = 0;
  for (const MixColumn* c = doc->First; c; c = c->Next) ++n;
  return n;
}

// Rejects numbers outside 0..126 and duplicate numbers, each with its own message. calloc zeroes
// the record, so without a name it stays empty and its element chain starts null. A longer name is
// cut to 63 characters.
MixColumn* MixColumnCreate(MixDoc* doc, int32_t number, const char* name, uint32_t textColor,
                           uint32_t backColor) {
  MixHost& host = MixHostGet();
  if (number < 0 || number > kMixMaxColumn) {
    host.Message(IDS_MIX_COLUMNS_RANGE, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  if (MixColumnFind(doc, number)) {
    host.Message(IDS_MIX_COLUMNS_OVERLAP, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  MixColumn* col = static_cast<MixColumn*>(std::calloc(1, sizeof(MixColumn)));
  if (!col) {
    host.Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  if (name) {
    std::strncpy(col->Name, name, kMixNameSize - 1);
    col->Name[kMixNameSize - 1] = '\0';
  }
  col->Colors[0] = textColor;
  col->Colors[1] = backColor;
  col->Number = number;
  col->Doc = doc;
  // Walks to the first column whose number is at least the new one, keeping the list sorted
  // ascending.
  MixColumn** link = &doc->First;
  while (*link && (*link)->Number < number) link = &(*link)->Next;
  col->Next = *link;
  *link = col;
  return col;
}

// Example: with columns 3, 4, 5 and 7, opening at 3 finds the run 3..5 and renumbers it to 4..6,
// leaving 7 alone and the list still sorted. When no column has that number the gap already
// exists, and 1 is returned. When the run ends at 126, nothing moves and 0 is returned.
int MixColumnOpenGap(MixDoc* doc, int32_t number) {
  MixColumn* start = MixColumnFind(doc, number);
  if (!start) return 1;
  int32_t last = number;
  for (MixColumn* c = start->Next; c && c->Number == last + 1; c = c->Next) last = c->Number;
  if (last + 1 > kMixMaxColumn) {
    MixHostGet().Message(IDS_MIX_COLUMNS_RANGE, kMixMsgExclamation, nullptr);
    return 0;
  }
  for (MixColumn* c = start; c && c->Number <= last; c = c->Next) ++c->Number;
  return 1;
}

MixColumn* MixColumnAtX(MixDoc* doc, int32_t x) {
  // Guards against a zero or negative pitch before dividing.
  const int pitch = MixColumnPitch() > 0 ? MixColumnPitch() : kMixStripWidth + 2;
  if (x < 0) return nullptr;
  // Example: with pitch 58 and FirstVisible 4, x = 130 selects column 4 + 2 = 6, or null when no
  // column has that number.
  return MixColumnFind(doc, x / pitch + doc->FirstVisible);
}

// Elements go first, so that each one leaves the document's side chains and the record-input
// table. The column's window follows, then its link.
void MixColumnDelete(MixDoc* doc, int32_t number) {
  MixColumn* col = MixColumnFind(doc, number);
  if (!col) return;
  for (MixElem* e = col->First; e;) {
    MixElem* next = e->Next;
    MixElemDelete(e);
    e = next;
  }
  if (col->Wnd) MixHostGet().DestroyWnd(col->Wnd);
  MixColumn** link = &doc->First;
  while (*link != col) link = &(*link)->Next;
  *link = col->Next;
  std::free(col);
}

// Intervals are half-open: an element ending exactly at ypos does not clash. Widening to 64 bits
// keeps ypos + height from overflowing. The element must also end at least 21 above the content
// height. Passing the element being moved as ignore lets it be tested against its own old place.
int MixElemFits(const MixColumn* column, int32_t ypos, int32_t height, const MixElem* ignore) {
  if (ypos < 0 || height < 0) return 0;
  const int64_t end = int64_t{ypos} + height;
  if (end > int64_t{column->Doc->ContentHeight} - kMixBottomMargin) return 0;
  for (const MixElem* e = column->First; e; e = e->Next) {
    if (e == ignore) continue;
    const int64_t eEnd = int64_t{e->YPos} + e->Height;
    if (ypos < eEnd && e->YPos < end) return 0;
  }
  return 1;
}

namespace {

// Places the element after every element whose YPos is less than or equal to its own, so one at an
// equal position goes after the existing ones. Prev, Next, First and Last are all kept consistent.
void InsertByPosition(MixColumn* col, MixElem* elem) {
  MixElem* after = nullptr;
  for (MixElem* e = col->First; e && e->YPos <= elem->YPos; e = e->Next) after = e;
  elem->Prev = after;
  elem->Next = after ? after->Next : col->First;
  if (elem->Next)
    elem->Next->Prev = elem;
  else
    col->Last = elem;
  if (after)
    after->Next = elem;
  else
    col->First = elem;
}

// The pointer-to-member lets one routine serve both the MeterNext and the RefreshNext chains. The
// element is appended at the tail and its own link cleared.
void AppendList(MixElem** head, MixElem* elem, MixElem* MixElem::*link) {
  while (*head) head = &((*head)->*link);
  *head = elem;
  elem->*link = nullptr;
}

// Unlinks the first match only; an element not on the chain leaves it unchanged.
void RemoveList(MixElem** head, MixElem* elem, MixElem* MixElem::*link) {
  for (; *head; head = &((*head)->*link))
    if (*head == elem) {
      *head = elem->*link;
      elem->*link = nullptr;
      return;
    }
}

// calloc zeroes every field. Both routings are then marked -1 (unrouted), and the window is marked
// closed.
MixElem* NewRecord(MixColumn* column) {
  MixElem* e = static_cast<MixElem*>(std::calloc(1, sizeof(MixElem)));
  if (!e) {
    MixHostGet().Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  e->Column = column;
  e->Routing = -1;
  e->Routing2 = -1;
  e->WndClosed = 1;
  return e;
}

}  // namespace

MixElem* MixElemCreate(uint32_t type, MixColumn* column, int32_t ypos, int32_t blocked, int32_t word1,
                       int32_t word2) {
  MixElem* e = NewRecord(column);
  if (!e) return nullptr;
  // When the module cannot make an instance, the bare record is freed and nothing is inserted.
  e->Ref = CreateElementRef(type, e);
  if (!e->Ref) {
    std::free(e);
    return nullptr;
  }
  ELEMTYPEPROPINFO props{};
  props.Size = kElemTypePropSize;
  FindElementType(type, &props);
  e->Type = type;
  e->Blocked = blocked;
  e->YPos = ypos;
  e->Kind = static_cast<int32_t>(props.Kind);
  e->Meter = TypeFlagWord(props, 0);
  e->Word1 = word1;
  e->Word2 = word2;
  e->KnobCount = static_cast<int32_t>(props.KnobCount);
  e->Height = static_cast<int32_t>(props.LittleHeight);
  e->StateSize = props.StateSize;
  // Without the automation library the element still works, unautomated.
  if (!MxaCreateElemKnobs(e)) e->Knobs = nullptr;

  MixHost& host = MixHostGet();
  // The element learns its blocked flag, the host's sample rate, the tempo and the meter before it
  // is linked into the column or the chains.
  CallSetElement(e->Ref, kSetBlocked, static_cast<uintptr_t>(blocked));
  CallSetElement(e->Ref, kSetSampleRate, host.SampleRate());
  CallSetElement(e->Ref, kSetTempo, host.TempoX100AtStart());
  uint32_t meter[2];
  host.MeterAtStart(meter);
  // The module receives a pointer to a local two-word array that lives only during this call.
  CallSetElement(e->Ref, kSetMeter, reinterpret_cast<uintptr_t>(meter));

  InsertByPosition(column, e);
  MixDoc* doc = column->Doc;
  if (e->Meter) AppendList(&doc->MeterHead, e, &MixElem::MeterNext);
  // Chain membership comes from the type's flag words: word 0 selects the meter chain and word 1
  // the refresh chain.
  if (TypeFlagWord(props, 1)) AppendList(&doc->RefreshHead, e, &MixElem::RefreshNext);

  // A new send hears its output; a new output is heard by the sends above it.
  if (e->Kind == kMixSend || e->Kind == kMixOutput) MixColumnSyncSends(column);
  return e;
}

namespace {
// What the sends above an output hear of it: asked of the element, else
// what it last told the mixer.
void TellSendsOf(MixElem* out) {
  // Volume is passed on only when the element answers it; mute falls back to the last OutMute.
  uint32_t volume = 0, mute = 0, solo = 0;
  const bool hasVolume = CallGetElement(out->Ref, kGetVolume, &volume) != 0;
  if (!CallGetElement(out->Ref, kGetMute, &mute)) mute = static_cast<uint32_t>(out->OutMute);
  // A solo answer of 2 counts as muted by another solo; without an answer the last OutSoloMuted is
  // used.
  const uint32_t soloMuted = CallGetElement(out->Ref, kGetSolo, &solo) ? solo == 2 : out->OutSoloMuted != 0;
  if (hasVolume) MixOutputTellSends(out, kSetColumnVolume, volume);
  MixOutputTellSends(out, kSetColumnMute, mute != 0);
  MixOutputTellSends(out, kSetColumnSoloMuted, soloMuted);
}
}  // namespace

// Walks upward from the output and stops at the previous output, so only the sends between the two
// outputs hear this one.
void MixOutputTellSends(MixElem* out, uint32_t code, uintptr_t value) {
  for (MixElem* e = out->Prev; e && e->Kind != kMixOutput; e = e->Prev)
    if (e->Kind == kMixSend && e->Ref) CallSetElement(e->Ref, code, value);
}

void MixColumnSyncSends(MixColumn* column) {
  for (MixElem* e = column->First; e; e = e->Next)
    if (e->Kind == kMixOutput && e->Ref) TellSendsOf(e);
}

void MixDocSyncSends(MixDoc* doc) {
  for (MixColumn* c = doc ? doc->First : nullptr; c; c = c->Next) MixColumnSyncSends(c);
}

MixElem* MixElemCreateDummy(MixColumn* column, int32_t ypos, int32_t blocked, const uint8_t* record,
                            uint32_t length) {
  MixElem* e = NewRecord(column);
  if (!e) return nullptr;
  e->DummyRecord = new (std::nothrow) std::vector<uint8_t>(record, record + length);
  if (!e->DummyRecord) {
    std::free(e);
    return nullptr;
  }
  e->Type = kMixDummyType;
  e->Blocked = blocked;
  e->YPos = ypos;
  e->Kind = kMixEffect;
  InsertByPosition(column, e);
  return e;
}

// Half-open on the element's height; where elements overlap, the topmost in chain order wins.
MixElem* MixElemAtY(MixColumn* column, int32_t y) {
  for (MixElem* e = column->First; e; e = e->Next)
    if (y >= e->YPos && y < e->YPos + e->Height) return e;
  return nullptr;
}

// Fixes the neighbours or the column's First and Last, then clears the element's own links. The
// side chains are left untouched.
void MixElemUnlink(MixElem* elem) {
  MixColumn* col = elem->Column;
  if (elem->Prev)
    elem->Prev->Next = elem->Next;
  else
    col->First = elem->Next;
  if (elem->Next)
    elem->Next->Prev = elem->Prev;
  else
    col->Last = elem->Prev;
  elem->Prev = elem->Next = nullptr;
}

// The order holds: the side chains, the column and the record-input table drop the element, then
// its knobs and DSP placement go, and only then its window and module instance.
void MixElemDelete(MixElem* elem) {
  MixDoc* doc = elem->Column->Doc;
  RemoveList(&doc->MeterHead, elem, &MixElem::MeterNext);
  RemoveList(&doc->RefreshHead, elem, &MixElem::RefreshNext);
  MixElemUnlink(elem);
  MixRecInputsForget(elem);
  MxaDeleteElemKnobs(elem, 0);
  MixDspRelease(elem);
  // The module deletes an element only after its windows are gone.
  if (elem->Wnd) MixHostGet().DestroyWnd(elem->Wnd);
  elem->Wnd = nullptr;
  elem->WndClosed = 1;
  DeleteElementRef(elem->Ref);
  // Null for elements that are not dummies, in which case delete does nothing.
  delete elem->DummyRecord;
  std::free(elem);
}

void MixElemDeleteCompact(MixElem* elem) {
  const int32_t top = elem->YPos, room = std::max<int32_t>(0, elem->Height);
  // The chain is sorted by position: the elements after it lie below it.
  MixElem* below = elem->Next;
  MixElemDelete(elem);
  if (!below) return;
  // Example: an element at 100 with height 40 and the next element at 150 gives shift min(40, 50)
  // = 40, moving it to 110. If the next one began at 120 inside it, the shift is 20, so it lands
  // at 100 and never rises above where the deleted one began.
  const int32_t shift = std::min(room, below->YPos - top);
  if (shift <= 0) return;
  for (MixElem* e = below; e; e = e->Next) e->YPos -= shift;
}

int32_t MixColumnMakeRoom(MixColumn* column, int32_t y, int32_t height) {
  height = std::max<int32_t>(0, height);
  // The elements above (starting at or above y) stay; those below move.
  int32_t at = 0;
  // at is the lowest bottom among the elements that start at or above y. It stays 0 when none do,
  // so the new element goes to the top.
  for (MixElem* e = column->First; e; e = e->Next)
    if (e->YPos <= y) at = std::max(at, e->YPos + e->Height);
  // An element below that began inside the one above (a file may hold
  // overlapping elements) moves further, clear of the new one.
  int32_t shift = height;
  // Example: elements at 0 (height 30) and 40 (height 20), with y = 50, give at = 60. With height
  // 25, an element at 100 needs only 25, but one starting at 55 needs 60 + 25 - 55 = 30, so every
  // element below moves by 30.
  for (MixElem* e = column->First; e; e = e->Next)
    if (e->YPos > y) shift = std::max(shift, at + height - e->YPos);
  int32_t end = at + height;
  for (MixElem* e = column->First; e; e = e->Next) {
    if (e->YPos > y) e->YPos += shift;
    end = std::max(end, e->YPos + e->Height);
  }
  MixDoc* doc = column->Doc;
  // The content height only grows, keeping the lowest element 21 above the bottom.
  doc->ContentHeight = std::max(doc->ContentHeight, end + kMixBottomMargin);
  return at;
}

int32_t MixElemRouting(const MixElem* elem) {
  // Effect elements follow the routing of the first element in their column, or their own routing
  // when the column is empty.
  if ((elem->Kind == kMixEffect || elem->Kind == kMixNatEffect) && elem->Column->First)
    return elem->Column->First->Routing;
  return elem->Routing;
}

uint32_t MixElemStateLength(const MixElem* elem) {
  if (elem->DummyRecord) return static_cast<uint32_t>(elem->DummyRecord->size());
  uint32_t len = 0;
  // An answer of 0 counts as no answer and falls back to the type's state size.
  if (CallGetElement(elem->Ref, kGetStateLength, &len) && len) return len;
  return elem->StateSize;
}

void MixDocIdleRefresh(MixDoc* doc) {
  if (!doc || !doc->Wnd) return;
  // IdleTicks advances only while the window exists. Output elements are refreshed on every call
  // and the others on every third call.
  const bool third = ++doc->IdleTicks % 3 == 0;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next)
      if (e->Ref && e->Wnd && (e->Kind == kMixOutput || third)) CallSetElement(e->Ref, kSetRefresh, 0);
}

void MixDocSendTempo(MixDoc* doc, uint32_t tempoX100, const uint32_t meter[2]) {
  if (!doc) return;
  // Skips the walk when neither the tempo nor the meter changed since the last send.
  if (doc->LastTempo == tempoX100 && doc->LastMeter[0] == meter[0] && doc->LastMeter[1] == meter[1]) return;
  doc->LastTempo = tempoX100;
  doc->LastMeter[0] = meter[0];
  doc->LastMeter[1] = meter[1];
  uint32_t m[2] = {meter[0], meter[1]};
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) {
      if (!e->Ref) continue;
      CallSetElement(e->Ref, kSetTempo, tempoX100);
      CallSetElement(e->Ref, kSetMeter, reinterpret_cast<uintptr_t>(m));
    }
}

void MixDocSendSampleRate(MixDoc* doc, uint32_t rate) {
  if (!doc) return;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next)
      if (e->Ref) CallSetElement(e->Ref, kSetSampleRate, rate);
}

namespace {
// The record track (1-based) a native recorder element feeds, 0 for none.
int NatRecTrack(const MixElem* e) {
  if (e->Kind != kMixNatRec || !e->Ref) return 0;
  const MixRouting r = MixDecodeRouting(e->Routing);
  // Class 5 holds 192 indexes, so tracks run from 1 to 192. An unrouted or other-class element
  // feeds no track.
  return (e->Routing >= 0 && r.Class == 5) ? r.Index + 1 : 0;
}
}  // namespace

namespace {
int g_recState = 0;
bool g_recHeld = false;

// The colour of record track t (1-based); 0 outside the audio tracks.
uint32_t TrackColor(int t) { return t >= 1 && t <= 192 ? MixHostGet().AudioTrackColor(t - 1) : 0; }

// Channels a native recorder element records: its track and, for a stereo
// element, the next one.
int NatRecChannels(const MixElem* e) {
  ELEMTYPEPROPINFO p{};
  p.Size = kElemTypePropSize;
  return FindElementType(e->Type, &p) && p.Outputs == 2 ? 2 : 1;
}

template <typename Fn> void ForEachElem(MixDoc* doc, Fn fn) {
  if (!doc) return;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) fn(e);
}
}  // namespace

int MixTrkRecState() { return g_recState; }

// Example: a call with hold sets the state and holds it. A later call with neither hold nor
// release returns 0 and changes nothing. A call with release clears the hold first and then
// applies its state.
int MixSetTrkRecStateValue(int state, int hold, int release) {
  if (release) g_recHeld = false;
  if (g_recHeld && !hold) return 0;
  g_recHeld = hold != 0;
  g_recState = state;
  return 1;
}

void MixDocSendTrkRecReady(MixDoc* doc, int recTrack) {
  MixHost& host = MixHostGet();
  ForEachElem(doc, [&](MixElem* e) {
    const int t = NatRecTrack(e);
    if (!t || (recTrack != 0 && t != recTrack)) return;
    // Ready means the host reports state 2 for that track; otherwise the element is sent 0.
    const int ready = t <= 192 && host.AudioRecTrackState(t - 1) == 2;
    CallSetElement(e->Ref, kSetRecord, static_cast<uintptr_t>(ready ? g_recState + 1 : 0));
  });
}

void MixDocSendTrkColors(MixDoc* doc) {
  ForEachElem(doc, [](MixElem* e) {
    const int t = NatRecTrack(e);
    if (!t) return;
    uint32_t colors[2] = {TrackColor(t), TrackColor(NatRecChannels(e) == 2 ? t + 1 : t)};
    CallSetElement(e->Ref, kSetTrackColors, reinterpret_cast<uintptr_t>(colors));
  });
}

int MixElemIoAvailable(const MixElem* e) {
  if (e->Routing < 0) return 1;
  const MixRouting r = MixDecodeRouting(e->Routing);
  // A unit past the host's unit count makes the routing unavailable before any per-class limit is
  // checked.
  if (r.Unit >= MixHostGet().UnitCount()) return 0;
  return MixRoutingValid(r);
}

void MixDocGreyUnavailableIo(MixDoc* doc) {
  ForEachElem(doc, [](MixElem* e) {
    if (!e->Ref || (e->Kind != kMixInput && e->Kind != kMixSend && e->Kind != kMixOutput)) return;
    // Available elements are sent 0, which clears any earlier grey.
    CallSetElement(e->Ref, kSetGreyed, MixElemIoAvailable(e) ? 0u : kMixGreyColor);
  });
}

namespace {
constexpr int kNatDevices = 2;
Recorder* g_natDevices[kNatDevices] = {};
}  // namespace

void MixSetNativeDevice(int device, Recorder* recorder) {
  if (device >= 0 && device < kNatDevices) g_natDevices[device] = recorder;
}

Recorder* MixNativeDevice(int device) { return device >= 0 && device < kNatDevices ? g_natDevices[device] : nullptr; }

// The tracks whose stream did not open are named in one message: they
// share one stream, and one cause.
void MixDocSendNativeLinks(MixDoc* doc) {
  // The play offset is set before the links go out, whether or not any link succeeds.
  if (doc != nullptr) doc->PlayOffset = MixDocHasNatRecElem(doc) ? kNatElemRecordLatency : 0;
  std::string failed;
  ForEachElem(doc, [&](MixElem* e) {
    if (e->Kind != kMixNatRec || !e->Ref) return;
    CallSetElement(e->Ref, kSetLatency, kMixLatencyByHost);
    const int t = NatRecTrack(e);
    ElemNatLink link = ElemNatLinkFor(t, nullptr);
    link.Device = MixNativeDevice(link.WaveDevice);
    // A track is listed only when its device is open but the element refused the link; a closed
    // device is not reported.
    if (CallSetElement(e->Ref, kSetNativeLink, reinterpret_cast<uintptr_t>(&link)) || !link.Device) return;
    if (!failed.empty()) failed += ", ";
    // Failed tracks are joined as, for example, "3, 7".
    failed += std::to_string(t);
  });
  if (!failed.empty()) MixHostGet().Message(IDS_NAT_TRACK_NO_STREAM, kMixMsgExclamation, failed.c_str());
}

int MixDocHasNatRecElem(MixDoc* doc) {
  int found = 0;
  ForEachElem(doc, [&](MixElem* e) { found |= e->Kind == kMixNatRec; });
  return found;
}

void MixDocRecColumnName(MixDoc* doc, int recTrack, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  const MixColumn* found = nullptr;
  ForEachElem(doc, [&](MixElem* e) {
    const int t = NatRecTrack(e);
    // A stereo element at track 5 covers tracks 5 and 6. The first match in column and chain order
    // wins.
    if (!found && t && recTrack >= t && recTrack < t + NatRecChannels(e)) found = e->Column;
  });
  if (!found) return;
  std::strncpy(out, found->Name, static_cast<size_t>(size) - 1);
  out[size - 1] = '\0';
}

// Example: a stereo recorder on track 5 gives 6 for track 5 and 5 for track 6. Mono elements are
// skipped, and 0 means no partner.
int MixDocStereoPartner(MixDoc* doc, int recTrack) {
  if (!doc) return 0;
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) {
      const int t = NatRecTrack(e);
      if (!t) continue;
      ELEMTYPEPROPINFO p{};
      p.Size = kElemTypePropSize;
      if (!FindElementType(e->Type, &p) || p.Outputs != 2) continue;
      if (t == recTrack) return recTrack + 1;
      if (t + 1 == recTrack) return t;
    }
  return 0;
}

namespace {
// The native record input of each record track 1..192 (index 0 unused).
struct RecInput {
  MixElem* Elem;
  int Channel;
};
// 193 entries so that record track t indexes directly, with index 0 left unused.
RecInput g_recInputs[193];
}  // namespace

void MixDocSyncRecTrkAssign(MixDoc* doc) {
  // Cleared before every rebuild, so entries of elements no longer present disappear.
  for (RecInput& r : g_recInputs) r = {};
  ForEachElem(doc, [](MixElem* e) {
    const int t = NatRecTrack(e);
    // The first element in document order claims a track; a stereo element's second channel is
    // dropped past track 192.
    for (int ch = 0; t && ch < NatRecChannels(e) && t + ch <= 192; ++ch)
      if (!g_recInputs[t + ch].Elem) g_recInputs[t + ch] = {e, ch};
  });
  // A record track is present where a native record input feeds it (an
  // armed one stays armed), and absent where none does.
  MixHost& host = MixHostGet();
  for (int t = 1; t <= 192; ++t) {
    const int state = host.AudioRecTrackState(t - 1);
    if (!g_recInputs[t].Elem) {
      if (state != 0) host.SetAudioRecTrackState(t - 1, 0);
    } else if (state == 0) {
      host.SetAudioRecTrackState(t - 1, 1);
    }
  }
  // An automation record track is present where the mixer has a knob that
  // automation records on its automation track.
  bool knobs[128] = {};
  // Marks each automation track, 0..127, that at least one automatable knob records on.
  ForEachElem(doc, [&knobs](MixElem* e) {
    for (int k = 0; e->Knobs && k < e->KnobCount; ++k) {
      const int32_t t = MxaKnobTrack(&e->Knobs[k]);
      if (t >= 0 && t < 128 && MxaKnobAutomatable(&e->Knobs[k])) knobs[t] = true;
    }
  });
  for (int t = 0; t < 128; ++t) {
    const int state = host.AutRecTrackState(t);
    // Only transitions between absent and present are made; any nonzero state on a used track is
    // kept as it is.
    if (!knobs[t] && state != 0) host.SetAutRecTrackState(t, 0);
    if (knobs[t] && state == 0) host.SetAutRecTrackState(t, 1);
  }
  MixDocSendTrkColors(doc);
  MixDocSendTrkRecReady(doc, 0);
  MixHostGet().RedrawTrackHeaders();
}

MixElem* MixRecInputOf(int recTrack, int* channel) {
  // Tracks outside 1..192 or without an input return null and leave channel untouched.
  if (recTrack < 1 || recTrack > 192 || !g_recInputs[recTrack].Elem) return nullptr;
  if (channel) *channel = g_recInputs[recTrack].Channel;
  return g_recInputs[recTrack].Elem;
}

void MixRecInputsForget(const MixElem* elem) {
  for (RecInput& r : g_recInputs)
    if (r.Elem == elem) r = {};
}

namespace {
// Layout: a 4-byte element count, then for each element a 4-byte length and that many state bytes,
// all in native byte order. The count is written last because it is known only after the walk.
// assign discards whatever was in out before.
void AppendStates(MixDoc* doc, std::vector<uint8_t>* out) {
  uint32_t count = 0;
  out->assign(4, 0);
  for (MixColumn* c = doc->First; c; c = c->Next)
    for (MixElem* e = c->First; e; e = e->Next) {
      ++count;
      const uint32_t len = MixElemStateLength(e);
      const size_t at = out->size();
      out->resize(at + 4 + len);
      std::memcpy(out->data() + at, &len, 4);
      if (e->DummyRecord)
        std::memcpy(out->data() + at + 4, e->DummyRecord->data(), len);
      else if (len)
        CallGetElement(e->Ref, kGetState, out->data() + at + 4);
    }
  std::memcpy(out->data(), &count, 4);
}
}  // namespace

void MixSnapshotStates(MixDoc* doc) {
  AppendStates(doc, &doc->Snapshot);
  doc->HasSnapshot = 1;
}

void MixFreeSnapshot(MixDoc* doc) {
  doc->Snapshot.clear();
  doc->Snapshot.shrink_to_fit();
  doc->HasSnapshot = 0;
}

int MixIsChanged(MixDoc* doc) {
  if (!doc) return 0;
  // A document never saved or opened has changed once it holds a column.
  if (!doc->HasSnapshot) return doc->First != nullptr;
  std::vector<uint8_t> now;
  AppendStates(doc, &now);
  // Byte comparison, so a change in any element's state, in the number of elements or in their
  // order counts as a change.
  return now != doc->Snapshot;
}
