/*
 * Runs the volume-and-fade dialog and the Part information dialog on the current arrangement.
 * LevelPair holds a begin fader and an end fader, each as gain, fader position and gain at
 * opening, and keeps the dB gap between them so that a linked move drags the other side along.
 * ArrVolumeTool checks the selection and runs the dialog through the edit window. Only on OK does
 * it open an undo step and have ArrVolumeApply spread the level change, curve and neighbour gains
 * over the selected Parts. ArrInfoTool opens its step before its dialog, because
 * InfoDlg::ApplyField changes the Parts while the dialog is open; InfoDlg::Ok then writes the
 * name, gains, flags and output.
 */
#include "partdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editpriv.h"
#include "mixer/arrange/editseams.h"
#include "mixer/model/partedit.h"
#include "mixer/arrange/partlink.h"
#include "mixer/arrange/partops.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/options.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/timecode.h"
#include "mixer/model/undo.h"
#include "common/util/gain.h"
#include "common/util/paths.h"
#include "common/util/speaker.h"
#include "common/util/strtab.h"
#include "mixer/shell/services.h"

using arredit::End;
using arredit::Sel;

// Options read by InfoDlg::Ok; a nonzero value turns each one on.
int InfoUpdateAllNames = 0, InfoAppendSpeakerExt = 0, InfoUpdateTakeNames = 0;

namespace {

// Floor of every level in 0.1 dB, that is -96.0 dB; levels are clamped to the range from this
// value to 0.
constexpr int32_t kSilenceDeciDb = -960;
// Highest play channel the output list of the information dialog can show.
constexpr int32_t kMenuChannels = 128;
// Shortest length in samples that the Length field accepts; a length of 1 to 9 is raised to it.
constexpr int32_t kMinLength = 10;

// Level in 0.1 dB, never above 0, so any gain louder than 0 dB reads as 0.
int32_t Db(uint32_t gain) { return std::min(GainToDeciDb(gain), 0); }

// Shifts a gain by a step in 0.1 dB and stays within the floor and 0. For example, a gain at -30
// moved by -70 gives -100 (-10.0 dB); moved by +50 it stops at 0.
uint32_t MoveByDb(uint32_t gain, int32_t deltaDeciDb) {
  return DeciDbToGain(std::clamp(Db(gain) + deltaDeciDb, kSilenceDeciDb, 0));
}

// Parts at or above kLongPartSamples cannot carry a fade; the code here refuses or flattens their
// gains.
bool Long(const PartRec& p) { return p.Length >= arredit::kLongPartSamples; }

// Redraws one Part of CurArr; a null device context draws nothing.
void Draw(DcHandle dc, uint32_t slot, uint32_t track) {
  if (dc != nullptr) ArrDrawPart(dc, CurArr, slot, track, 1, 0);
}

}  // namespace

// Prints the level as a positive cut with one decimal. For example, Db gives -125, so down is 125
// and the text reads "-12.5 dB". Because Db never exceeds 0, down is never negative.
void ArrLevelText(uint32_t gain, char* out, int size) {
  const int32_t down = -Db(gain);
  std::snprintf(out, static_cast<size_t>(size), "-%01d.%01d dB", down / 10, down % 10);
}

// Both sides start at the given gains, capped at 32768. open_ keeps these starting values so the
// apply step can tell how far each fader moved, and diff_ keeps the end-minus-begin gap at
// opening.
LevelPair::LevelPair(uint32_t beginGain, uint32_t endGain) {
  const uint32_t g[2] = {beginGain, endGain};
  for (int i = 0; i < 2; ++i) {
    gain_[i] = open_[i] = std::min<uint32_t>(g[i], 32768);
    pos_[i] = GainToFaderPos(static_cast<int32_t>(gain_[i]), kVolFaderRange, 1);
  }
  diff_ = Db(gain_[1]) - Db(gain_[0]);
}

// Sets one fader, clamped to 0..kVolFaderRange, and its gain. When linked, the other side is
// placed at the moved side's dB plus or minus diff_, clamped to the floor and 0. For example, with
// diff_ -60 and the end moved to -20, the begin goes to -20 + 60 = 40, which is clamped to 0. When
// unlinked, diff_ follows the new gap, so a later link keeps that gap.
void LevelPair::Move(int side, int32_t position) {
  if (side != 0 && side != 1) return;
  pos_[side] = std::clamp(position, 0, kVolFaderRange);
  gain_[side] = std::min<uint32_t>(FaderPosToGain(pos_[side], kVolFaderRange, 1), 32768);
  const int other = 1 - side;
  if (link_) {
    const int32_t sign = side == 0 ? 1 : -1;
    const int32_t db = std::clamp(Db(gain_[side]) + sign * diff_, kSilenceDeciDb, 0);
    gain_[other] = DeciDbToGain(db);
    pos_[other] = GainToFaderPos(static_cast<int32_t>(gain_[other]), kVolFaderRange, 1);
  } else {
    diff_ = Db(gain_[1]) - Db(gain_[0]);
  }
}

// Linking keeps the current gap, not the gap at opening.
void LevelPair::SetLink(int on) {
  link_ = on ? 1 : 0;
  diff_ = Db(gain_[1]) - Db(gain_[0]);
}

// Equal gaps mean both sides moved by the same amount, or neither moved.
int LevelPair::MovedTogether() const {
  return Db(gain_[1]) - Db(gain_[0]) == Db(open_[1]) - Db(open_[0]);
}

// ---- Volume and fade ----

VolDlgOptions& VolOptions() {
  // One set of options for the whole run, kept from one opening of the dialog to the next.
  static VolDlgOptions options;
  return options;
}

// Starts from the clicked Part's gains, or from 32768 on both sides when the slot is free; the
// link box comes back as it was last left.
VolumeDlg::VolumeDlg(int32_t part) {
  const PartRec* p = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part));
  Levels = p != nullptr ? LevelPair(p->GainStart, p->GainEnd) : LevelPair(32768, 32768);
  Levels.SetLink(VolOptions().LinkState);
}

// Applies the dialog in a fixed order: first the curve, then the level change, then the
// neighbours. The level change is one fade per track, a shift of both ends, or separate shifts of
// begin and end. Messages from every step are gathered in one variable, and only the last one is
// shown.
void ArrVolumeApply(const VolumeDlg& dlg, DcHandle dc) {
  const LevelPair& l = dlg.Levels;
  uint32_t message = 0;
  // A Curve of -1 means no shape was picked, and FadeCurve is left as it is; only 0..7 are
  // written.
  if (dlg.Curve >= 0 && dlg.Curve <= 7)
    arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t, PartRec& p) {
      if (Sel(p)) p.FadeCurve = static_cast<uint8_t>(dlg.Curve);
    });
  // How far each fader moved from its gain at opening, in 0.1 dB.
  const int32_t beginDelta = Db(l.Gain(0)) - Db(l.OpenGain(0));
  const int32_t endDelta = Db(l.Gain(1)) - Db(l.OpenGain(1));
  const VolDlgOptions& o = VolOptions();
  // Global fade: on each track, the selected span becomes one fade. It runs from the first
  // selected Part's start gain to the last selected Part's end gain, each moved by its own fader's
  // change.
  if (o.GlobalFade) {
    for (uint32_t track = 0; track < kArrTracks; ++track) {
      const int32_t first = TrkFirstSelPart(CurArr, track);
      if (first < 0) continue;
      const PartRec& f = *ArrPart(CurArr, static_cast<uint32_t>(first));
      const PartRec& e = *ArrPart(CurArr, static_cast<uint32_t>(TrkLastSelPart(CurArr, track)));
      ArrSetTrackFade(dc, CurArr, track, MoveByDb(f.GainStart, beginDelta),
                      MoveByDb(e.GainEnd, endDelta), dlg.Curve >= 0 ? dlg.Curve : f.FadeCurve);
    }
  } else if (l.MovedTogether()) {
    // The faders kept their gap, so both ends of every selected Part move by one delta, taken from
    // the side that moved more. For example, begin +0 and end -30 picks the end. Mode 2 moves
    // Parts too long to fade as well.
    const int side = std::abs(endDelta) > std::abs(beginDelta) ? 1 : 0;
    ArrAddGainDelta(CurArr, 2, l.OpenGain(side), l.Gain(side), dc, &message);
  } else {
    // Begin and end move separately; Parts too long to fade are skipped, and a message is left.
    ArrAddGainDelta(CurArr, 0, l.OpenGain(0), l.Gain(0), dc, &message);
    ArrAddGainDelta(CurArr, 1, l.OpenGain(1), l.Gain(1), dc, &message);
  }
  // Neighbours meeting the selection take its gains where they meet.
  for (uint32_t track = 0; track < kArrTracks && (o.UpdatePrev || o.UpdateNext); ++track) {
    const int32_t first = TrkFirstSelPart(CurArr, track);
    if (first < 0) continue;
    const PartRec& f = *ArrPart(CurArr, static_cast<uint32_t>(first));
    const int32_t lastSlot = TrkLastSelPart(CurArr, track);
    const PartRec& e = *ArrPart(CurArr, static_cast<uint32_t>(lastSlot));
    // Gives an unselected Audio neighbour one end gain, so that the join has no level step. A long
    // neighbour is left unchanged, and the refusal message is kept instead.
    auto update = [&](int32_t slot, bool end, uint32_t gain) {
      PartRec* n = slot >= 0 ? arrlist::UsedPart(CurArr, static_cast<uint32_t>(slot)) : nullptr;
      if (n == nullptr || Sel(*n) || n->TakeKind != kTakeAudio) return;
      if (Long(*n)) {
        message = IDS_PARTS_TOO_LONG_TO_FADE;
        return;
      }
      (end ? n->GainEnd : n->GainStart) = gain;
      Draw(dc, static_cast<uint32_t>(slot), track);
    };
    // The Part that ends where the first selected Part starts takes that Part's start gain as its
    // own end gain.
    if (o.UpdatePrev) update(TrkPartEndingAt(CurArr, track, f.Start), true, f.GainStart);
    // When End(e) is past INT32_MAX it cannot be passed as a start position, so the next neighbour
    // is skipped.
    if (o.UpdateNext && End(e) <= INT32_MAX)
      update(TrkPartStartingAt(CurArr, track, static_cast<int32_t>(End(e))), false, e.GainEnd);
  }
  if (message != 0) arredit::Refuse(message);
}

// Refuses before the dialog opens if any selected Part is not Audio.
int ArrVolumeTool(int32_t part, DcHandle dc) {
  bool notAudio = false;
  arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t, const PartRec& p) {
    if (Sel(p) && p.TakeKind != kTakeAudio) notAudio = true;
  });
  if (notAudio) return arredit::Refuse(IDS_AUDIO_PARTS_ONLY);
  VolumeDlg dlg(part);
  const int ok = ArrEditWnd().RunVolumeDialog(dlg) == 1;
  // The link box is remembered even when the dialog is cancelled.
  VolOptions().LinkState = dlg.Levels.Link();
  // The dialog changes nothing until OK, so the step is recorded only then.
  if (!ok) {
    // On Cancel, the selection is cleared unless KeepSel is set.
    if (!KeepSel) ArrClearSelection(CurArr, dc, 1);
    return 0;
  }
  if (!arredit::BeginStep(IDS_UNDO_VOLUME_CHANGE)) return 0;
  ArrVolumeApply(dlg, dc);
  arredit::SelectionToKeepSel(CurArr);
  ArrRedrawWindows();
  arredit::RebuildPlay();
  ArrChangeCountRaise();
  return 1;
}

// ---- Part information ----

InfoDlg::InfoDlg(int32_t part) : part_(part) {
  // A free slot leaves every field at its default value.
  const PartRec* p = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part));
  if (p == nullptr) return;
  // Copies the whole name buffer and terminates it, so a name with no terminator is cut at the
  // last byte.
  std::memcpy(Name, p->Name, sizeof Name);
  Name[sizeof Name - 1] = '\0';
  // Channels outside 1..128, muted ones included, show as "Muted" (0). outputChanged_ stays 0, so
  // Ok leaves such a channel as it is.
  output_ = p->PlayChannel >= 1 && p->PlayChannel <= kMenuChannels ? p->PlayChannel : 0;
  Timelock = (p->Flags & kPartTimelocked) ? 1 : 0;
  Phase = (p->Flags & kPartPhaseInvert) ? 1 : 0;
  Curve = p->FadeCurve;
  Knob = p->AutoMapValue;
  Levels = LevelPair(p->GainStart, p->GainEnd);
  Levels.SetLink(VolOptions().LinkState);
}

// Reads the Part anew on each call, so after ApplyField the fields show the applied values; an
// unknown field or a free slot gives 0.
int32_t InfoDlg::Field(int field) const {
  const PartRec* p = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part_));
  if (p == nullptr) return 0;
  switch (field) {
    case kInfoStart: return p->Start;
    case kInfoLength: return p->Length;
    case kInfoOffset: return p->Offset;
    case kInfoSnap: return p->SnapPoint;
  }
  return 0;
}

// Accepts 0..128 only; outputChanged_ tells Ok to write the channel.
void InfoDlg::ChooseOutput(int index) {
  if (index < 0 || index > kMenuChannels) return;
  output_ = index;
  outputChanged_ = 1;
}

namespace {

// A selected Part with its track, collected by SelectedParts in walk order.
struct Sel_ {
  uint32_t Track, Slot;
};

std::vector<Sel_> SelectedParts() {
  std::vector<Sel_> out;
  arrlist::WalkAll(CurArr, [&](uint32_t t, uint32_t s, const PartRec& p) {
    if (Sel(p)) out.push_back({t, s});
  });
  return out;
}

// 1 when a Part of the track on the layer of `p`, not among the moved ones,
// overlaps [start, end).
bool LayerOverlap(uint32_t track, uint32_t slot, int16_t layer, int64_t start, int64_t end) {
  bool hit = false;
  // Returns !hit so that the walk can end at the first overlap found.
  arrlist::WalkTrack(CurArr, track, [&](uint32_t s, const PartRec& o) {
    if (s != slot && !Sel(o) && o.Layer == layer && arrlist::SpansOverlap(start, end, o.Start, End(o)))
      hit = true;
    return !hit;
  });
  return hit;
}

int Refuse(uint32_t id) { return arredit::Refuse(id); }

}  // namespace

// Checks every selected Part before changing any, so a refusal leaves all of them unchanged; then
// the same delta is applied to each.
int InfoDlg::ApplyField(int field, int32_t samples, DcHandle dc) {
  const PartRec* clicked = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part_));
  if (clicked == nullptr) return 0;
  // One rule for the length: below 1 is refused, 1..9 becomes 10.
  if (field == kInfoLength) {
    if (samples < 1) return Refuse(IDS_PART_ZERO_LENGTH);
    samples = std::max(samples, kMinLength);
  }
  // The change is relative. For example, if the clicked Part starts at 1000 and the field says
  // 1500, every selected Part moves by 500. delta is 64-bit, so the sums below cannot overflow.
  const int64_t delta = int64_t{samples} - Field(field);
  // An unchanged field is accepted with no check and no redraw.
  if (delta == 0) return 1;
  const std::vector<Sel_> sel = SelectedParts();
  // Overlaps on the same layer are refused only when EditOverlapMode holds this value.
  const bool overlapCheck = EditOverlapMode == 40892;
  for (const Sel_& m : sel) {
    const PartRec& p = *ArrPart(CurArr, m.Slot);
    const bool locked = (p.Flags & kPartTimelocked) != 0;
    switch (field) {
      case kInfoStart: {
        if (locked) return Refuse(IDS_TIMELOCKED_NO_MOVE);
        const int64_t s = p.Start + delta, e = End(p) + delta;
        // The moved span must stay within 0..EndOfTime.
        if (s < 0 || e > EndOfTime) return Refuse(IDS_PARTS_OUT_OF_RANGE);
        if (overlapCheck && LayerOverlap(m.Track, m.Slot, p.Layer, s, e))
          return Refuse(IDS_PARTS_CANNOT_OVERLAP);
        break;
      }
      case kInfoLength: {
        const int64_t len = p.Length + delta;
        if (len < 1) return Refuse(IDS_PART_ZERO_LENGTH);
        if (p.Start + len > EndOfTime) return Refuse(IDS_PARTS_OUT_OF_RANGE);
        // The Part may not run past the extent of its Take.
        if (p.Offset + len > arredit::TakeExtent(p)) return Refuse(IDS_TAKE_RANGE_EXCEEDED);
        if (overlapCheck && LayerOverlap(m.Track, m.Slot, p.Layer, p.Start, p.Start + len))
          return Refuse(IDS_PARTS_CANNOT_OVERLAP);
        break;
      }
      case kInfoOffset: {
        if (locked) return Refuse(IDS_TIMELOCKED_NO_MOVE);
        const int64_t off = p.Offset + delta;
        // The offset must keep the whole Part inside its Take, so it stays in 0..TakeExtent -
        // Length.
        if (off < 0 || off > arredit::TakeExtent(p) - p.Length) return Refuse(IDS_TAKE_RANGE_EXCEEDED);
        break;
      }
      case kInfoSnap: {
        const int64_t snap = p.SnapPoint + delta;
        // The snap point must lie inside the Part, in 0..Length-1.
        if (snap < 0 || snap > p.Length - 1) return Refuse(IDS_SNAP_OUTSIDE_PART);
        break;
      }
      default:
        return 0;
    }
  }
  bool tooLong = false;
  for (const Sel_& m : sel) {
    PartRec& p = *ArrPart(CurArr, m.Slot);
    switch (field) {
      case kInfoStart:
        p.Start = static_cast<int32_t>(p.Start + delta);
        break;
      case kInfoLength:
        p.Length = static_cast<int32_t>(p.Length + delta);
        // A Part grown to the long size loses its fade: both ends take the louder of its two
        // gains, and the refusal is shown after the apply.
        if (p.TakeKind == kTakeAudio && Long(p)) {
          p.GainStart = p.GainEnd = std::max(p.GainStart, p.GainEnd);
          tooLong = true;
        }
        break;
      case kInfoOffset:
        p.Offset = static_cast<int32_t>(p.Offset + delta);
        break;
      case kInfoSnap:
        p.SnapPoint = static_cast<int32_t>(p.SnapPoint + delta);
        break;
    }
    // A shortened Part can leave its snap point outside it; the snap point is then reset to 0.
    if (p.SnapPoint >= p.Length) p.SnapPoint = 0;
    Draw(dc, m.Slot, m.Track);
  }
  // Moved Parts are put back in order on their tracks before the overlaps are relinked.
  if (field == kInfoStart)
    for (const Sel_& m : sel) arredit::ResortPart(CurArr, m.Slot, m.Track);
  // A new start or length changes what overlaps what, so links, layers, crossfades and same-output
  // mutes are worked out again.
  if (field == kInfoStart || field == kInfoLength) {
    ArrRelinkOverlaps(CurArr);
    ArrRaiseSelLayers(CurArr, 1, 1);
    ArrCheckXfades(CurArr, 1);
    arredit::MuteSelectedOverlaps(CurArr, dc);
  }
  // applied_ tells ArrInfoTool to keep the undo step even on Cancel.
  applied_ = 1;
  if (tooLong) Refuse(IDS_PARTS_TOO_LONG_TO_FADE);
  return 1;
}

int InfoDlg::Ok(DcHandle dc) {
  PartRec* clicked = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part_));
  if (clicked == nullptr) return 0;
  // Trailing blanks go; a bad name keeps the dialog open.
  Name[sizeof Name - 1] = '\0';
  for (size_t n = std::strlen(Name); n > 0 && Name[n - 1] == ' '; --n) Name[n - 1] = '\0';
  uint32_t id = 0;
  // A refused name returns before anything is changed.
  if (!CheckNameChars(Name, &id)) return Refuse(id);
  const int32_t self = ArrTrackOfPart(CurArr, static_cast<uint32_t>(part_));
  // Writes the dialog's name into one Part. With the speaker option on and a linked group of two
  // or more, the channel extension for the Part's place in its group is appended.
  auto name = [&](uint32_t slot, uint32_t track) {
    PartRec& p = *ArrPart(CurArr, slot);
    std::snprintf(p.Name, sizeof p.Name, "%s", Name);
    uint32_t head = track;
    const uint32_t count = PartIsChannelLinked(p) ? ArrLinkCount(CurArr, slot, track, &head) : 1;
    if (InfoAppendSpeakerExt && count >= 2 && track >= head) {
      char ext[16];
      if (MakeChannelNames(ext, sizeof ext, static_cast<int32_t>(track - head),
                           static_cast<int32_t>(count), 0)) {
        // The copy is cut at 61 characters for a pair and at 59 otherwise, then the extension is
        // appended within the room left in the Part's name.
        p.Name[count == 2 ? 61 : 59] = '\0';
        std::strncat(p.Name, ext, sizeof p.Name - std::strlen(p.Name) - 1);
      }
    }
  };
  // Either every selected Part takes the name, or only the clicked Part does.
  if (InfoUpdateAllNames) {
    for (const Sel_& m : SelectedParts()) name(m.Slot, m.Track);
  } else if (self >= 0) {
    name(static_cast<uint32_t>(part_), static_cast<uint32_t>(self));
  }
  // Each selected Part's Take gets that Part's name, which may include the extension.
  if (InfoUpdateTakeNames)
    for (const Sel_& m : SelectedParts()) {
      const PartRec& p = *ArrPart(CurArr, m.Slot);
      if (TakeRec* take = TakeFromRef(p.Take))
        TakeSetAttr(take, 0, reinterpret_cast<uintptr_t>(p.Name), nullptr);
    }
  uint32_t message = 0;
  if (clicked->TakeKind == kTakeAudio) {
    // Linked faders that kept their gap shift both ends by the begin delta in one pass.
    if (Levels.Link() && Levels.MovedTogether()) {
      ArrAddGainDelta(CurArr, 2, Levels.OpenGain(0), Levels.Gain(0), dc, &message);
    } else {
      ArrAddGainDelta(CurArr, 0, Levels.OpenGain(0), Levels.Gain(0), dc, &message);
      ArrAddGainDelta(CurArr, 1, Levels.OpenGain(1), Levels.Gain(1), dc, &message);
    }
    VolOptions().LinkState = Levels.Link();
  }
  clicked = ArrPart(CurArr, static_cast<uint32_t>(part_));
  clicked->Flags = Timelock ? (clicked->Flags | kPartTimelocked) : (clicked->Flags & ~kPartTimelocked);
  if (clicked->TakeKind == kTakeAudio) {
    clicked->Flags = Phase ? (clicked->Flags | kPartPhaseInvert) : (clicked->Flags & ~kPartPhaseInvert);
    // The curve is clamped into 0..7.
    clicked->FadeCurve = static_cast<uint8_t>(std::clamp(Curve, 0, 7));
  }
  // A negative knob index becomes 0.
  if (clicked->TakeKind == kTakeAutom) clicked->AutoMapValue = static_cast<uint16_t>(std::max(Knob, 0));
  // The list offers only "Muted" and tracks 1..128: a channel it cannot
  // show (129..192, or muted above 192) stays unless the user chose one.
  if (outputChanged_) clicked->PlayChannel = output_;
  ArrCheckPartLinks(CurArr, 1, dc);
  arredit::MuteSelectedOverlaps(CurArr, dc);
  if (self >= 0) Draw(dc, static_cast<uint32_t>(part_), static_cast<uint32_t>(self));
  if (message != 0) Refuse(message);
  return 1;
}

int ArrInfoTool(int32_t part, DcHandle dc) {
  if (arrlist::UsedPart(CurArr, static_cast<uint32_t>(part)) == nullptr) return 0;
  // Time fields apply while the dialog is open, so the step comes first.
  if (!arredit::BeginStep(IDS_UNDO_INFO_CHANGE)) return 0;
  InfoDlg dlg(part);
  const int ok = ArrEditWnd().RunInfoDialog(dlg) == 1;
  if (!ok && !dlg.Applied()) {
    UndoApply(0);  // nothing changed: no step is left
    return 0;
  }
  arredit::RebuildPlay();
  ArrChangeCountRaise();
  // Cancel after applied fields returns 0, but the undo step and the raised change count stay.
  return ok;
}

// A Take path with no separator gives an empty folder: no search runs, and the list holds only the
// Part's own name.
std::vector<std::string> ArrInfoTakeList(int32_t part, int* current) {
  std::vector<std::string> names;
  *current = -1;
  const PartRec* p = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part));
  TakeRec* own = p != nullptr ? TakeFromRef(p->Take) : nullptr;
  if (own == nullptr) return names;
  const std::string path = own->path;
  const size_t cut = path.find_last_of("\\/");
  const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string ownName = path.substr(cut == std::string::npos ? 0 : cut + 1);
  if (!dir.empty()) {
    for (TakeRec* t = TakeFindFirst(dir.c_str()); t != nullptr; t = TakeFindNext(t)) {
      if (t->kind != p->TakeKind) continue;
      const std::string tp = t->path;
      const size_t c = tp.find_last_of("\\/");
      names.push_back(tp.substr(c == std::string::npos ? 0 : c + 1));
    }
    TakeFindClose();
  }
  // The Part's own name is added if the folder search did not return it, so the find after sorting
  // always succeeds.
  if (std::find(names.begin(), names.end(), ownName) == names.end()) names.push_back(ownName);
  std::sort(names.begin(), names.end());
  *current = static_cast<int>(std::find(names.begin(), names.end(), ownName) - names.begin());
  return names;
}
