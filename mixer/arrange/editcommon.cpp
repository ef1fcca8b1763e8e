/*
 * Keeps the window and routines seams, which point at static defaults until ArrSetEditSeams
 * replaces them, plus the helpers that the arredit edits share. An edit runs BeginStep, then
 * changes CurArr and sets kPartTempMark on each Part it touched. It ends with Finish, which
 * relinks overlaps, checks crossfades, redraws and unmarks the marked Parts, reduces the selection
 * and rebuilds playback. A failed edit ends with FailStep instead. CutPartAt, ResortPart and
 * LinkGroup work on the per-track linked Part lists through arrlist walks.
 */
#include "editpriv.h"
#include "editseams.h"

#include <algorithm>

#include "mixer/model/partedit.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/arrange/partlink.h"
#include "mixer/mix/services.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/host.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/taketime.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"

namespace {

ArrEditWindow DefaultWindow;
ArrEditRoutines DefaultRoutines;
// These start at the defaults, so ArrEditWnd and ArrEditRtn have an object to return before any
// call to ArrSetEditSeams.
ArrEditWindow* Window = &DefaultWindow;
ArrEditRoutines* Routines = &DefaultRoutines;

constexpr int32_t kAutoMuteMode = 40896;

}  // namespace

ArrEditWindow& ArrEditWnd() { return *Window; }
ArrEditRoutines& ArrEditRtn() { return *Routines; }

void ArrSetEditSeams(ArrEditWindow* window, ArrEditRoutines* routines) {
  // Passing null for either pointer puts its default back.
  Window = window ? window : &DefaultWindow;
  Routines = routines ? routines : &DefaultRoutines;
}

namespace arredit {

int64_t TakeExtent(const PartRec& p) {
  TakeRec* take = TakeFromRef(p.Take);
  // With no take, or a take whose length is not recorded, the extent is the Part's own end in take
  // time, Offset + Length.
  if (take == nullptr || TakeLengthUnrecorded(take, p.TakeKind)) return int64_t{p.Offset} + p.Length;
  // The take's start on the timeline is clamped into the int32_t range, with negative values
  // becoming 0.
  const int64_t takeStart = std::clamp<int64_t>(int64_t{p.Start} - p.Offset, 0, INT32_MAX);
  return TakeExtentAtKind(take, p.TakeKind, static_cast<int32_t>(takeStart));
}

int Refuse(uint32_t id) {
  MessageBoxById(nullptr, id, kMbWarnOk);
  // It always returns 0, so callers can return its result directly as the edit's failure.
  return 0;
}

int AskYesNo(uint32_t id, uint32_t flags) {
  return MessageBoxById(nullptr, id, flags) == kIdYes ? 1 : 0;
}

int BeginStep(uint32_t undoName) {
  // No edit records a step while an off-line run holds the arrangement.
  if (ArrOfflineRunActive()) return 0;
  // A result of 0 tells the caller to stop before changing anything.
  return UndoRecord(undoName);
}

void FailStep(uint32_t id) {
  UndoApply(0);
  // An id of 0 shows no message.
  if (id != 0) Refuse(id);
}

int CutPartAt(ArrRec** arr, uint32_t slot, uint32_t track, int32_t p, int leftSel, int rightSel,
              uint32_t* right, uint32_t* error) {
  PartRec* part = arrlist::UsedPart(*arr, slot);
  // The cut must lie strictly inside the Part; otherwise nothing changes and the error is reported
  // as an internal one.
  if (part == nullptr || !(part->Start < p && p < End(*part))) {
    if (error) *error = IDS_INTERNAL_CODE_ERROR;
    return 0;
  }
  // whole keeps the original values; the left half is fetched again after ArrInsertPart rather
  // than used through part.
  const PartRec whole = *part;
  // Cutting a Part with Start 1000, Offset 200 and Length 500 at 1200 gives cut 200. The right
  // half gets Start 1200, Offset 400 and Length 300, and the left keeps Length 200.
  const int32_t cut = p - whole.Start;
  PartRec r = whole;
  r.Start = p;
  r.Offset = static_cast<int32_t>(std::min<int64_t>(int64_t{whole.Offset} + cut, INT32_MAX));
  r.Length = whole.Length - cut;
  // A snap point at 250 becomes 50 in the right half and 0 in the left, where it no longer fits.
  r.SnapPoint = whole.SnapPoint - cut;
  if (r.SnapPoint < 0 || r.SnapPoint >= r.Length) r.SnapPoint = 0;
  r.Next = kArrNoSlot;
  // For audio, both halves meet at the gain the envelope had at the cut, so the fade runs on
  // unchanged.
  if (whole.TakeKind == kTakeAudio) r.GainStart = ArrPartGainAt(cut, whole);
  // Both halves get the temp mark, and each takes its selection from rightSel or leftSel.
  r.Flags = (r.Flags & ~kPartSelected) | kPartTempMark | (rightSel ? uint32_t{kPartSelected} : 0u);
  uint32_t newSlot = kArrNoSlot;
  if (!ArrInsertPart(arr, r, &newSlot, track, error)) return 0;
  PartRec& l = *ArrPart(*arr, slot);
  l.Length = cut;
  if (l.SnapPoint >= cut) l.SnapPoint = 0;
  if (whole.TakeKind == kTakeAudio) l.GainEnd = r.GainStart;
  l.Flags = (l.Flags & ~kPartSelected) | kPartTempMark | (leftSel ? uint32_t{kPartSelected} : 0u);
  PartCheckXfade(*arr, newSlot);
  if (right) *right = newSlot;
  return 1;
}

void ResortPart(ArrRec* arr, uint32_t slot, uint32_t track) {
  if (arrlist::UsedPart(arr, slot) == nullptr || track >= kArrTracks) return;
  // Take the slot out of the list by hand (ArrUnlinkPart would free it),
  // then link it in again after the last Part starting at or before it.
  uint32_t prev = kArrNoSlot;
  bool found = false;
  arrlist::WalkTrack(arr, track, [&](uint32_t s, PartRec&) {
    // Returning false stops the walk; prev is then the slot before the Part, or none when the Part
    // is the head.
    if (s == slot) return !(found = true);
    prev = s;
    return true;
  });
  if (!found) return;
  PartRec& part = *ArrPart(arr, slot);
  if (prev == kArrNoSlot)
    arr->ListHead[track] = part.Next;
  else
    ArrPart(arr, prev)->Next = part.Next;
  part.Next = kArrNoSlot;
  uint32_t after = kArrNoSlot;
  arrlist::WalkTrack(arr, track, [&](uint32_t s, PartRec& other) {
    // Parts with an equal start stay ahead of it. With starts 100, 300 and 500 and the Part moved
    // to 400, it is linked after 300.
    if (other.Start > part.Start) return false;
    after = s;
    return true;
  });
  if (after == kArrNoSlot) {
    part.Next = arr->ListHead[track];
    arr->ListHead[track] = slot;
  } else {
    PartRec& a = *ArrPart(arr, after);
    part.Next = a.Next;
    a.Next = slot;
  }
}

void SelectionToKeepSel(ArrRec* arr) {
  arrlist::WalkAll(arr, [](uint32_t, uint32_t, PartRec& part) {
    // With KeepSel set the selection stays; otherwise every selected Part is deselected.
    if (Sel(part) && !KeepSel) part.Flags &= ~kPartSelected;
  });
}

void MuteSelectedOverlaps(ArrRec* arr, DcHandle dc) {
  // Nothing happens unless EditMultiOutMode is kAutoMuteMode; then every selected Part is passed
  // to ArrMuteSameOutputOverlaps.
  if (EditMultiOutMode != kAutoMuteMode) return;
  arrlist::WalkAll(arr, [&](uint32_t track, uint32_t slot, PartRec& part) {
    if (Sel(part)) ArrMuteSameOutputOverlaps(arr, slot, track, dc, 0);
  });
}

void RebuildPlay() {
  const int32_t now = Locs().NowLoc;
  RebuildAndPrepPlayLists(CurArr, now);
  MidiRebuildAndPrep(CurArr, now);
  MxaRefreshAfterEdit(CurArr, CurMixDoc(), now);
}

void Finish(DcHandle dc) {
  ArrRelinkOverlaps(CurArr);
  ArrCheckXfades(CurArr, 1);
  // The marked Parts are redrawn before their marks are cleared, since the marks are what
  // ArrRedrawMarked goes by.
  ArrRedrawMarked(dc, CurArr);
  ArrClearTempMarks(CurArr);
  SelectionToKeepSel(CurArr);
  RebuildPlay();
  ArrChangeCountRaise();
}

std::vector<std::pair<uint32_t, uint32_t>> LinkGroup(const ArrRec* arr, uint32_t slot) {
  std::vector<std::pair<uint32_t, uint32_t>> out;  // (track, slot) from the head down
  const int32_t t = ArrTrackOfPart(arr, slot);
  const PartRec* p = arrlist::UsedPart(arr, slot);
  if (t < 0 || p == nullptr) return out;
  uint32_t track = static_cast<uint32_t>(t);
  int32_t s = static_cast<int32_t>(slot);
  // A channel-linked Part starts the walk from its link head, so any member of the group gives the
  // same list.
  if (PartIsChannelLinked(*p)) {
    uint32_t head = track;
    s = ArrLinkHead(arr, slot, track, &head);
    track = head;
  }
  // The walk follows ArrLinkNxt until it returns a negative slot, and the list holds at most
  // kArrTracks entries.
  for (int guard = 0; s >= 0 && guard < static_cast<int>(kArrTracks); ++guard) {
    out.push_back({track, static_cast<uint32_t>(s)});
    uint32_t next = track;
    s = ArrLinkNxt(arr, static_cast<uint32_t>(s), track, &next);
    track = next;
  }
  return out;
}

}  // namespace arredit
