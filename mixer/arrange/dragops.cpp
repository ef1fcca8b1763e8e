/*
 * Finishes the Part area's editing drags and answers their live queries while the pointer moves.
 * Each start function allocates a drag record that the caller holds during the drag. The caller
 * then passes that record to the matching end function, which takes it into a unique_ptr so it is
 * freed whichever way the end returns. The target, change, shift and key functions read the record
 * and may run any number of times before the end; DragTrimKey also stores the nudged edge in it.
 * An end that changes the arrangement first opens an undo step through arredit::BeginStep, then
 * edits CurArr and rebuilds the playback lists.
 */
#include "mixer/arrange/dragops.h"

#include <algorithm>
#include <memory>

#include "editpriv.h"
#include "mixer/arrange/arrcopy.h"
#include "mixer/arrange/arrzoom.h"
#include "mixer/arrange/editdisp.h"
#include "mixer/arrange/partlink.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/host.h"
#include "mixer/model/marker.h"
#include "mixer/model/settings.h"
#include "mixer/model/snap.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/options.h"
#include "mixer/model/timecode.h"
#include "common/util/gain.h"
#include "common/util/strtab.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"

namespace {

constexpr uint32_t kUndoCopy = 92;
constexpr uint32_t kUndoTrim = 104;
constexpr int32_t kNoOverlapEditMode = 40892;  // EditOverlapMode: Parts of a track may not overlap

}  // namespace

int ArrMoveCopyDragEnd(DcHandle dc, ArrMoveDragRec* rec, int pressX, int pressY, int x, int y, int inside,
                       int transportState) {
  // The record is owned from here, so every early return frees it.
  std::unique_ptr<ArrMoveDragRec> own(rec);
  if (rec == nullptr || !inside) return 0;
  const ArrViewRec& v = ArrView();
  int64_t first = 0;
  const int64_t start = ArrMoveDragTarget(*rec, pressX, x, &first);
  if (start == INT64_MIN) return 0;
  const int32_t timeOffset = static_cast<int32_t>(start - first);
  // Rows are clamped to the track range, so a release above or below the tracks counts as the
  // first or last track. A press on row 2 and a release on row 5 move the Parts down 3 tracks.
  const int32_t row = std::clamp(ArrTrackAtY(v, y), 0, static_cast<int32_t>(kArrTracks) - 1);
  const int32_t pressRow = std::clamp(ArrTrackAtY(v, pressY), 0, static_cast<int32_t>(kArrTracks) - 1);
  const int32_t trackOffset = row - pressRow;
  // Ownership passes to ArrMoveCopyDragEndBy, which frees the record itself; releasing it here
  // keeps it from being freed twice.
  own.release();
  return ArrMoveCopyDragEndBy(dc, rec, timeOffset, trackOffset, transportState);
}

int64_t ArrMoveDragTarget(const ArrMoveDragRec& rec, int pressX, int x, int64_t* first) {
  const std::vector<int32_t>& w = rec.Words;
  const ArrRec* src = rec.Source != nullptr ? rec.Source : CurArr;
  int64_t from = INT64_MAX;
  // Words holds the count at kMoveDragCount and the dragged slots every 5 words from
  // kMoveDragHeader. The earliest start among the Parts still present, free slots skipped, becomes
  // the anchor.
  for (int32_t i = 0; i < w[kMoveDragCount]; ++i) {
    const PartRec* p = ArrPart(src, static_cast<uint32_t>(w[kMoveDragHeader + 5 * i]));
    if (p != nullptr && p->Start != kPartFreeStart) from = std::min<int64_t>(from, p->Start);
  }
  if (from == INT64_MAX) return INT64_MIN;
  *first = from;
  const int mode = w[kMoveDragMode];
  if (mode == 1) return from;
  // Starting from 1000 with x 12 pixels right of the press at Hzoom 64, the start becomes 1000 +
  // 768 = 1768 before clamping and snapping.
  int64_t start = from + int64_t{x - pressX} * std::max(ArrView().Hzoom, 1);
  start = std::clamp<int64_t>(start, 0, EndOfTime);
  // Mode 2 snaps only to the now, left and right locators; the other modes use the general snap
  // with the drag's span.
  if (mode == 2)
    start = SnapDragToTargets(static_cast<int32_t>(start), w[kMoveDragSpan], Locs().NowLoc, Locs().LeftLoc,
                              Locs().RightLoc);
  else
    start = SnapLoc(static_cast<int32_t>(start), w[kMoveDragSpan], 0, CurArr, CurMrkList, 0, 0);
  return std::max<int64_t>(start, 0);
}

int ArrSlipDragShift(const ArrSlipDragRec& rec, int x) {
  if (rec.Words.size() < 5) return 0;
  const int32_t hz = std::max(ArrView().Hzoom, 1);
  // Words[1] holds the press x. Words[3] and Words[4] bound the shift to the right and to the left
  // in samples, and are turned into pixels at the current Hzoom.
  const int64_t dx = int64_t{x} - rec.Words[1];
  const int64_t most = std::max(dx < 0 ? rec.Words[4] : rec.Words[3], 0) / hz;
  // With Hzoom 10, Words[4] at 55 and dx at -8, most is 5, so the shift is -5.
  return static_cast<int>(dx < 0 ? -std::min(-dx, most) : std::min(dx, most));
}

int ArrMoveCopyDragEndBy(DcHandle dc, ArrMoveDragRec* rec, int32_t timeOffset, int32_t trackOffset,
                         int transportState) {
  std::unique_ptr<ArrMoveDragRec> own(rec);
  if (rec == nullptr) return 0;
  const std::vector<int32_t>& w = rec->Words;
  ArrRec* src = rec->Source != nullptr ? rec->Source : CurArr;
  const int op = w[kMoveDragOp], copy = w[kMoveDragCopy];
  bool timelocked = false;
  // One timelocked Part among the dragged ones is enough to block a move in time.
  for (int32_t i = 0; i < w[kMoveDragCount]; ++i) {
    const PartRec* p = ArrPart(src, static_cast<uint32_t>(w[kMoveDragHeader + 5 * i]));
    if (p != nullptr && p->Start != kPartFreeStart) timelocked = timelocked || (p->Flags & kPartTimelocked);
  }
  // A drag whose Parts come from Source rather than CurArr is refused unless the transport is
  // stopped.
  if (rec->Source != nullptr && transportState != kTransportStopped) return arredit::Refuse(IDS_NOT_DURING_PLAYBACK);
  // Ops 3..5 that move rather than copy in time are refused when a dragged Part is timelocked; a
  // change of track alone still goes through.
  if (!copy && op >= 3 && op <= 5 && timeOffset != 0 && timelocked) return arredit::Refuse(IDS_TIMELOCKED_NO_MOVE);
  // A move that goes nowhere records no undo step, while copies and drags from Source always go
  // on.
  if (timeOffset == 0 && trackOffset == 0 && !copy && rec->Source == nullptr) return 0;
  if (!arredit::BeginStep(copy ? kUndoCopy : IDS_UNDO_MOVE)) return 0;
  uint32_t error = 0;
  // ArrCopyParts takes timeOffset by address and returns the arrangement that CurArr then points
  // to.
  CurArr = ArrCopyParts(dc, CurArr, src, &timeOffset, trackOffset, copy, 0, 0, 0, 0, 1, &error);
  if (error != 0) {
    // FailStep closes off the step and shows the error's message.
    arredit::FailStep(error);
    ArrRedrawWindows();
    return 0;
  }
  ArrRedrawWindows();
  ArrEditWnd().UpdateScrollRanges();
  arredit::RebuildPlay();
  ArrChangeCountRaise();
  return 1;
}

ArrTrimDragRec* ArrTrimDragStart(DcHandle dc, int x, int y, int32_t position, int includeAdjacent) {
  ArrRec* arr = CurArr;
  if (includeAdjacent) {
    // The Part on each track that touches a selected Part's edge at the
    // position joins the trim.
    std::vector<std::pair<uint32_t, uint32_t>> join;
    arrlist::WalkAll(arr, [&](uint32_t track, uint32_t slot, PartRec& p) {
      if (arredit::Sel(p)) return;
      const bool endsHere = arredit::End(p) == position, startsHere = p.Start == position;
      if (!endsHere && !startsHere) return;
      bool touches = false;
      // An unselected Part ending at position joins when a selected Part on its track starts
      // there; one starting at position joins when a selected Part ends there.
      arrlist::WalkAll(arr, [&](uint32_t t2, uint32_t, PartRec& q) {
        if (t2 == track && arredit::Sel(q) &&
            ((endsHere && q.Start == position) || (startsHere && arredit::End(q) == position)))
          touches = true;
      });
      if (touches) join.push_back({track, slot});
    });
    // Joiners are collected during the walk and selected only afterwards, so the inner Sel test
    // sees just the Parts that were selected at the press.
    for (const auto& j : join) {
      ArrPart(arr, j.second)->Flags |= kPartSelected;
      if (dc != nullptr) ArrDrawPart(dc, arr, j.second, j.first, 1, 0);
    }
  }
  auto rec = std::make_unique<ArrTrimDragRec>();
  rec->PressX = x;
  rec->PressY = y;
  rec->Edge = position;
  // low and high narrow to the range that every trimmed edge allows at once.
  int64_t low = 0, high = EndOfTime;
  arrlist::WalkAll(arr, [&](uint32_t track, uint32_t slot, PartRec& p) {
    if (!arredit::Sel(p)) return;
    // takeStart is where the Part's take begins on the timeline; a start edge cannot move before
    // it.
    const int64_t takeStart = int64_t{p.Start} - p.Offset;
    // A start edge may move from takeStart up to one sample before the end. Start 1000, Offset 200
    // and Length 500 give the range 800..1499.
    if (p.Start == position) {
      rec->Parts.push_back({slot, track, 0});
      low = std::max(low, takeStart);
      high = std::min<int64_t>(high, arredit::End(p) - 1);
    } else if (arredit::End(p) == position) {
      // An end edge may move from one sample after the start up to the take's extent measured from
      // takeStart, so every Part keeps at least one sample.
      rec->Parts.push_back({slot, track, 1});
      high = std::min(high, takeStart + arredit::TakeExtent(p));
      low = std::max<int64_t>(low, int64_t{p.Start} + 1);
    }
  });
  // No selected Part has an edge at position, so there is nothing to trim.
  if (rec->Parts.empty()) return nullptr;
  // Parts of one track may not overlap: a start edge stays after the Parts
  // before it, an end edge before the next one, other than Parts trimmed
  // along with it.
  if (EditOverlapMode == kNoOverlapEditMode) {
    // A Part trimmed in the same drag sets no limit, since its edge moves as well.
    auto trimmed = [&](uint32_t slot) {
      return std::any_of(rec->Parts.begin(), rec->Parts.end(), [&](const ArrTrimEdge& e) { return e.Slot == slot; });
    };
    for (const ArrTrimEdge& e : rec->Parts) {
      const PartRec& p = *ArrPart(arr, e.Slot);
      arrlist::WalkAll(arr, [&](uint32_t track, uint32_t slot, PartRec& q) {
        if (track != e.Track || slot == e.Slot || trimmed(slot)) return;
        if (!e.End && q.Start < p.Start) low = std::max(low, arredit::End(q));
        if (e.End && q.Start > p.Start) high = std::min<int64_t>(high, q.Start);
      });
    }
  }
  // Limits from different Parts can cross; when no edge fits them all, the drag does not start.
  if (low > high) return nullptr;
  rec->Low = static_cast<int32_t>(low);
  rec->High = static_cast<int32_t>(high);
  return rec.release();
}

int32_t ArrTrimDragTarget(const ArrTrimDragRec& rec, int x) {
  const ArrViewRec& v = ArrView();
  // The new edge is the press edge plus the pointer's pixel movement times Hzoom.
  const int64_t p = int64_t{rec.Edge} + int64_t{x - rec.PressX} * std::max(v.Hzoom, 1);
  // The trimmed Parts are the selected ones: only the others' edges draw
  // the edge.
  int32_t edge = SnapLoc(static_cast<int32_t>(std::clamp<int64_t>(p, 0, EndOfTime)), 0, kSnapNearest, CurArr,
                         CurMrkList, kSnapOnlyUnselParts, 0);
  // Snapping can land outside the range, so the clamp comes after it and the result is then kept
  // at 0 or more.
  return std::max(std::clamp(edge, rec.Low, rec.High), 0);
}

int32_t DragTrimKey(ArrTrimDragRec& rec, int right) {
  // The first key starts from the press edge and later ones from the previous nudge.
  const int64_t from = rec.Nudged != INT32_MIN ? rec.Nudged : rec.Edge;
  // Starting from 1000, Right tries 1001 and snaps to the next snap point after it, say 1200,
  // unless High is lower.
  const int64_t p = std::clamp<int64_t>(from + (right ? 1 : -1), 0, EndOfTime);
  // Snapped on in the key's direction: to the nearest point the edge would
  // often come straight back.
  const int32_t snapped =
      SnapLoc(static_cast<int32_t>(p), 0, right ? kSnapLater : kSnapEarlier, CurArr, CurMrkList, 0, 0);
  rec.Nudged = std::max(std::clamp(snapped, rec.Low, rec.High), 0);
  return rec.Nudged;
}

int32_t DragSlipKey(int32_t distance, int right, int32_t leftRoom, int32_t rightRoom) {
  // d is the distance after the key; when it reaches 0 the slip ends at once.
  const int64_t d = int64_t{distance} + (right ? 1 : -1);
  if (d == 0) return 0;
  // size is capped below kTimeLineLimit so that it fits the int32_t that SnapLoc takes.
  const int64_t size = std::min<int64_t>(d < 0 ? -d : d, kTimeLineLimit - 1);
  // The size snaps the way the key moved it: a growing distance to the next
  // snap step, a shrinking one to the one before (0 ends the slip).
  const bool grows = (d < 0 ? -d : d) > (distance < 0 ? -int64_t{distance} : int64_t{distance});
  const int64_t snapped =
      SnapLoc(static_cast<int32_t>(size), 0, grows ? kSnapLater : kSnapEarlier, CurArr, CurMrkList, 0, 0);
  // A shrinking size that snaps to 0 or below ends the slip.
  if (snapped <= 0) return 0;
  // The sign of d picks the side, and the size is limited to that side's room, with negative room
  // treated as 0.
  return static_cast<int32_t>(d < 0 ? -std::min<int64_t>(snapped, std::max(leftRoom, 0))
                                    : std::min<int64_t>(snapped, std::max(rightRoom, 0)));
}

int ArrTrimDragEnd(DcHandle dc, ArrTrimDragRec* rec, int x) {
  std::unique_ptr<ArrTrimDragRec> own(rec);
  if (rec == nullptr) return 0;
  // Arrow-key nudges take precedence over the pointer position.
  const int32_t edge = rec->Nudged != INT32_MIN ? rec->Nudged : ArrTrimDragTarget(*rec, x);
  // An edge back at its press position records no undo step.
  if (edge == rec->Edge) return 0;
  if (!arredit::BeginStep(kUndoTrim)) return 0;
  for (const ArrTrimEdge& e : rec->Parts) {
    PartRec* p = ArrPart(CurArr, e.Slot);
    // Parts gone or freed since the drag started are skipped.
    if (p == nullptr || p->Start == kPartFreeStart) continue;
    if (e.End) {
      p->Length = static_cast<int32_t>(int64_t{edge} - p->Start);
    } else {
      // Moving a start edge from 1000 to 1100 on a Part with Offset 200 and Length 500 gives delta
      // 100, Offset 300 and Length 400, so the take stays where it was on the timeline.
      const int32_t delta = edge - p->Start;
      p->Offset += delta;
      p->Length -= delta;
      p->Start = edge;
      // The start changed, so the Part is moved to its place in the track's start-ordered list.
      arredit::ResortPart(CurArr, e.Slot, e.Track);
    }
    // A snap point beyond the new length goes back to 0.
    if (p->SnapPoint >= p->Length) p->SnapPoint = 0;
    // The temp mark tells arredit::Finish which Parts to redraw before it clears the marks.
    p->Flags |= kPartTempMark;
  }
  ArrRedrawWindows();
  arredit::Finish(dc);
  return 1;
}

ArrVolDragRec* ArrVolDragStart(int y, int32_t part, int zone) {
  const PartRec* clicked = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part));
  if (clicked == nullptr) return nullptr;
  // Zones 0..3 adjust the start gain and 8..11 the end gain; any other zone, the derived ones and
  // 20 included, adjusts both.
  const int which = zone >= 0 && zone <= 3 ? 0 : zone >= 8 && zone <= 11 ? 1 : 2;
  auto rec = std::make_unique<ArrVolDragRec>();
  rec->PressY = y;
  // The anchor is the clicked Part's end gain for an end drag and its start gain otherwise.
  rec->AnchorGain = which == 1 ? clicked->GainEnd : clicked->GainStart;
  const int32_t start = clicked->Start, length = clicked->Length;
  arrlist::WalkAll(CurArr, [&](uint32_t track, uint32_t slot, PartRec& p) {
    // Besides the clicked Part, selected Parts with exactly its start and length follow the drag.
    if (static_cast<int32_t>(slot) == part || (arredit::Sel(p) && p.Start == start && p.Length == length))
      rec->Parts.push_back({slot, track, which});
  });
  return rec.release();
}

int32_t ArrVolDragChange(const ArrVolDragRec& rec, int y, int logAxis) {
  // The gain scale of a row: half its height less a pixel, unity at the top.
  const int32_t pixels = std::max(ArrView().Vzoom / 2 - 1, 1);
  // An anchor gain above unity counts as unity.
  const uint32_t anchor = std::min<uint32_t>(rec.AnchorGain, 32768);
  const int32_t level =
      std::clamp(GainToPixels(static_cast<int32_t>(anchor), 32768, pixels, logAxis) + (rec.PressY - y), 0, pixels);
  const int32_t gain = std::max(PixelsToGain(level, pixels, 32768, logAxis), 0);
  // The change is the difference in 0.1 dB between the new level and the anchor.
  return GainToDeciDb(static_cast<uint32_t>(gain)) - GainToDeciDb(anchor);
}

int ArrVolDragEnd(DcHandle dc, ArrVolDragRec* rec, int y, int logAxis) {
  std::unique_ptr<ArrVolDragRec> own(rec);
  if (rec == nullptr) return 0;
  const int32_t change = ArrVolDragChange(*rec, y, logAxis);
  if (change == 0) return 0;
  if (!arredit::BeginStep(IDS_UNDO_VOLUME_CHANGE)) return 0;
  auto apply = [change](uint32_t g) {
    // Every Part's gain moves by the same number of decibels, not to the same level.
    return DeciDbToGain(std::min(GainToDeciDb(g) + change, 0));  // never above unity
  };
  // Without KeepSel the whole selection is cleared, and the changed Parts are left unselected as
  // well.
  if (!KeepSel) ArrClearSelection(CurArr, nullptr, 0);
  for (const ArrVolEdge& e : rec->Parts) {
    PartRec* p = ArrPart(CurArr, e.Slot);
    if (p == nullptr || p->Start == kPartFreeStart) continue;
    // Which 0 changes only the start gain, 1 only the end gain, and 2 both.
    if (e.Which != 1) p->GainStart = apply(p->GainStart);
    if (e.Which != 0) p->GainEnd = apply(p->GainEnd);
    p->Flags = KeepSel ? (p->Flags | kPartSelected) : (p->Flags & ~kPartSelected);
    if (dc != nullptr) ArrDrawPart(dc, CurArr, e.Slot, e.Track, 1, 0);
  }
  ArrRedrawWindows();
  arredit::RebuildPlay();
  ArrChangeCountRaise();
  return 1;
}
