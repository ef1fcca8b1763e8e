/*
 * Crossfade logic behind the arrange window: stored defaults and their ini text, the gain a Part
 * takes across its crossfades, the dialog's working state, the tool click, the preview's waveforms
 * and handle geometry, and the audition. A pair is a Part and its XfadeOutPartner, and its overlap
 * runs from the second Part's start to the first Part's end. The 0..255 window fractions scale
 * that overlap. Dialog calls write straight into CurArr's selected pairs as each control changes.
 * Cancel therefore depends on the undo step ArrCrossfadeTool begins before running the dialog.
 */
#include "xfade.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "editpriv.h"
#include "mixer/arrange/editseams.h"
#include "mixer/arrange/partcmds.h"
#include "mixer/arrange/partlink.h"
#include "mixer/arrange/partops.h"
#include "mixer/arrange/wavepoints.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/ini.h"
#include "mixer/model/options.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/settings.h"
#include "common/util/fileio.h"
#include "common/util/numbers.h"
#include "common/util/strutil.h"
#include "mixer/model/wvf.h"
#include "mixer/mix/services.h"
#include "mixer/model/wvfcache.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"
#include "mixer/units/solo.h"

using arredit::End;
using arredit::Sel;

// Used by the dialog opened without a Part and replaced by its Ok.
XfadeSettings XfadeDefaults;
int32_t XfadePreviewChannel = 1;

// A function-local static, so it exists on first use from any caller.
XfadeLastDlg& XfadeLast() {
  static XfadeLastDlg last;
  return last;
}

namespace {

// kUnity is full gain. Lengths under kMinLength are raised by SetLength and replaced by the
// default when read from the ini file.
constexpr int32_t kUnity = 32768;
constexpr int32_t kMinLength = 10;

// Truncates. For length 44100 and fraction 128: 44100 * 128 / 255 = 22136. The 64-bit product
// cannot overflow for 32-bit lengths.
int32_t MulDiv255(int64_t length, int32_t fraction) {
  return static_cast<int32_t>(length * fraction / 255);
}

// Every selected Part whose end partner is selected too, with that partner.
template <typename Fn> void ForSelectedPairs(ArrRec* arr, Fn fn) {
  arrlist::WalkAll(arr, [&](uint32_t track, uint32_t slot, PartRec& p) {
    if (!Sel(p)) return;
    PartRec* g = arrlist::UsedPart(arr, arrlist::LinkSlot(p.XfadeOutPartner));
    if (g != nullptr && Sel(*g)) fn(track, slot, p, *g);
  });
}

// A link mode fits only when both windows span the whole overlap and the fade-in curve is the
// linked partner of the fade-out curve. Otherwise the constructor drops to None.
bool ObeysLink(const XfadeSettings& v) {
  if (v.Link == kXfLinkNone) return true;
  if (v.OutStart != 0 || v.OutEnd != 255 || v.InStart != 0 || v.InEnd != 255) return false;
  return XfadeCurveAllowed(v.Link, v.OutCurve) && XfadeLinkedCurve(v.Link, v.OutCurve) == v.InCurve;
}

}  // namespace

void ReadXfadeDefaults(const char* iniFile) {
  XfadeSettings d;
  int32_t* values[9] = {&d.Length, &d.OutCurve, &d.OutStart, &d.OutEnd, &d.InCurve,
                        &d.InStart, &d.InEnd,   &d.View,     &d.Link};
  // View and Link are stored as offsets from kXfViewNone and kXfLinkNone. Turning the defaults
  // into offsets before parsing and back after means a missing number returns as its default. For
  // example, a stored 2 for View becomes 726.
  d.View -= kXfViewNone;
  d.Link -= kXfLinkNone;
  char buf[256] = {};
  ReadIniString(iniFile, IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_XFDEF, buf, sizeof buf);
  const char* cursor = buf;
  for (int32_t* v : values) {
    // Parsing stops once IniTextLeft reports no text left, so trailing numbers may be absent.
    if (!IniTextLeft(cursor)) break;
    *v = ParseNumber(&cursor);
  }
  d.View += kXfViewNone;
  d.Link += kXfLinkNone;
  // A stored value out of its range takes its default rather than reach the
  // Part records or the dialog's controls.
  const XfadeSettings def;
  if (d.Length < kMinLength) d.Length = def.Length;
  for (int32_t* c : {&d.OutCurve, &d.InCurve})
    if (*c < 0 || *c > 7) *c = 0;
  for (int32_t* f : {&d.OutStart, &d.OutEnd, &d.InStart, &d.InEnd}) *f = std::clamp(*f, 0, 255);
  // An empty or reversed window, such as 200..100, becomes the full 0..255.
  if (d.OutStart >= d.OutEnd) d.OutStart = 0, d.OutEnd = 255;
  if (d.InStart >= d.InEnd) d.InStart = 0, d.InEnd = 255;
  if (d.View < kXfViewNone || d.View > kXfViewOverlaid) d.View = def.View;
  if (d.Link < kXfLinkNone || d.Link > kXfLinkEqualPower) d.Link = def.Link;
  XfadeDefaults = d;
  // The loaded view and link also seed the remembered last dialog.
  XfadeLast().View = d.View;
  XfadeLast().Link = d.Link;
  XfadePreviewChannel =
      ReadIniInt(iniFile, IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_XF_PREV_CHAN, 1, 1, 192);
}

void WriteXfadeDefaults(const char* iniFile) {
  const XfadeSettings& d = XfadeDefaults;
  // Same order and offset form that ReadXfadeDefaults parses.
  WriteIniValue(iniFile, IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_XFDEF, "%d %d %d %d %d %d %d %d %d",
                d.Length, d.OutCurve, d.OutStart, d.OutEnd, d.InCurve, d.InStart, d.InEnd,
                d.View - kXfViewNone, d.Link - kXfLinkNone);
  WriteIniValue(iniFile, IDS_INI_SEC_ARRANGE_WND, IDS_INI_KEY_XF_PREV_CHAN, "%d",
                XfadePreviewChannel);
}

int XfadeCurveAllowed(int32_t link, int32_t curve) {
  if (curve < 0 || curve > 7) return 0;
  // Curves are 0..7. Equal power allows only 0, 4 and 6.
  return link != kXfLinkEqualPower || curve == 0 || curve == 4 || curve == 6;
}

int32_t XfadeLinkedCurve(int32_t link, int32_t curve) {
  if (!XfadeCurveAllowed(link, curve)) return -1;
  // Equal power swaps 0 and 6 and keeps 4. Equal gain keeps 0 and 1 and flips the low bit of the
  // rest, so 2 pairs with 3 and 4 with 5. Applying it twice gives back the curve.
  if (link == kXfLinkEqualPower) return curve == 0 ? 6 : curve == 6 ? 0 : 4;
  if (link == kXfLinkEqualGain) return curve < 2 ? curve : (curve ^ 1);
  return curve;
}

// Multiplies a fade-in factor and a fade-out factor, each 0..32768. A missing partner leaves its
// factor at unity.
int32_t XfadeGainAt(const ArrRec* arr, uint32_t slot, int32_t position) {
  const PartRec* p = arrlist::UsedPart(arr, slot);
  if (p == nullptr) return kUnity;
  int64_t gain = kUnity;
  if (const PartRec* f = arrlist::UsedPart(arr, arrlist::LinkSlot(p->XfadeInPartner))) {
    // Fade-in over the overlap from this Part's start to its in-partner's end. For start 1000,
    // partner end 2000 and window 0..255, positions before 1000 are silent and those from 2000 on
    // are full. When e equals b, no position is inside the ramp, so FadeCurveValue never gets a
    // zero span.
    const int64_t len = End(*f) - p->Start;
    const int64_t b = p->Start + MulDiv255(len, p->XfadeInWindow[0]);
    const int64_t e = p->Start + MulDiv255(len, p->XfadeInWindow[1]);
    int64_t g = kUnity;
    if (position < b) g = 0;
    else if (position < e)
      g = FadeCurveValue(static_cast<int32_t>(position - b), p->XfadeInCurve, 0, kUnity,
                         static_cast<int32_t>(e - b));
    gain = gain * g / kUnity;
  }
  if (const PartRec* g2 = arrlist::UsedPart(arr, arrlist::LinkSlot(p->XfadeOutPartner))) {
    // The mirror case: fade-out over the overlap from the out-partner's start to this Part's end,
    // falling from unity to silence.
    const int64_t len = End(*p) - g2->Start;
    const int64_t b = g2->Start + MulDiv255(len, p->XfadeOutWindow[0]);
    const int64_t e = g2->Start + MulDiv255(len, p->XfadeOutWindow[1]);
    int64_t g = 0;
    if (position < b) g = kUnity;
    else if (position < e)
      g = FadeCurveValue(static_cast<int32_t>(position - b), p->XfadeOutCurve, kUnity, 0,
                         static_cast<int32_t>(e - b));
    gain = gain * g / kUnity;
  }
  return static_cast<int32_t>(gain);
}

// For a pair, values come from the records. The length is the overlap clamped to 0..INT32_MAX,
// curves are masked to 0..7, and the view and link come from the last dialog. Otherwise the
// defaults are used and first_ stays -1.
XfadeDlg::XfadeDlg(int32_t first) : first_(-1) {
  const PartRec* f = first >= 0 ? arrlist::UsedPart(CurArr, static_cast<uint32_t>(first)) : nullptr;
  const PartRec* g = f != nullptr ? arrlist::UsedPart(CurArr, arrlist::LinkSlot(f->XfadeOutPartner)) : nullptr;
  if (g == nullptr) {
    v_ = XfadeDefaults;
  } else {
    first_ = first;
    v_.Length = static_cast<int32_t>(std::clamp<int64_t>(End(*f) - g->Start, 0, INT32_MAX));
    v_.OutCurve = f->XfadeOutCurve & 7;
    v_.OutStart = f->XfadeOutWindow[0];
    v_.OutEnd = f->XfadeOutWindow[1];
    v_.InCurve = g->XfadeInCurve & 7;
    v_.InStart = g->XfadeInWindow[0];
    v_.InEnd = g->XfadeInWindow[1];
    v_.View = XfadeLast().View;
    v_.Link = XfadeLast().Link;
  }
  // A link the loaded values do not obey is dropped.
  if (!ObeysLink(v_)) v_.Link = kXfLinkNone;
}

void XfadeDlg::ApplyCurves(int side) {
  // The defaults dialog has no Parts to write.
  if (first_ < 0) return;
  ForSelectedPairs(CurArr, [&](uint32_t, uint32_t, PartRec& f, PartRec& g) {
    if (side == 0) f.XfadeOutCurve = static_cast<uint16_t>(v_.OutCurve);
    else g.XfadeInCurve = static_cast<uint8_t>(v_.InCurve);
  });
}

void XfadeDlg::PressCurve(int side, int32_t curve) {
  // A curve the link mode refuses changes nothing.
  if (!XfadeCurveAllowed(v_.Link, curve)) return;
  (side == 0 ? v_.OutCurve : v_.InCurve) = curve;
  ApplyCurves(side);
  if (v_.Link == kXfLinkNone) return;
  // For example, under equal power pressing 6 for the fade-out sets the fade-in to 0, and both
  // sides are written into the pairs.
  const int32_t other = XfadeLinkedCurve(v_.Link, curve);
  (side == 0 ? v_.InCurve : v_.OutCurve) = other;
  ApplyCurves(1 - side);
}

void XfadeDlg::SetLink(int32_t link) {
  if (link < kXfLinkNone || link > kXfLinkEqualPower) return;
  v_.Link = link;
  // Re-pressing the fade-out curve, or 0 when it is refused, makes the fade-in curve its linked
  // partner.
  if (link != kXfLinkNone) PressCurve(0, XfadeCurveAllowed(link, v_.OutCurve) ? v_.OutCurve : 0);
}

void XfadeDlg::SetView(int32_t view) {
  if (view >= kXfViewNone && view <= kXfViewOverlaid) v_.View = view;
}

int XfadeDlg::SetLength(int32_t samples, DcHandle dc) {
  // Lengths under 10 samples are raised. An unchanged length returns early, keeping the dragged
  // windows.
  const int32_t length = std::max(samples, kMinLength);
  int ok = 1;
  if (length != v_.Length) {
    if (first_ < 0) {
      v_.Length = length;
    } else {
      std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (track, first Part)
      // Pairs are gathered before any Part is changed, so the resizing does not run inside the
      // walk.
      ForSelectedPairs(CurArr, [&](uint32_t t, uint32_t s, PartRec&, PartRec&) { pairs.push_back({t, s}); });
      for (const auto& pr : pairs) {
        PartRec* f = arrlist::UsedPart(CurArr, pr.second);
        if (f == nullptr) continue;
        uint32_t g = arrlist::LinkSlot(f->XfadeOutPartner);
        // The return value is the length reached. A shortfall for any pair fails the call, and the
        // field shows the first pair's reached length when it is positive.
        const int32_t reached = ArrMakeAdjXfade(&CurArr, pr.second, &g, pr.first, length);
        if (reached != length) ok = 0;
        if (pr.second == static_cast<uint32_t>(first_) && reached > 0) v_.Length = reached;
      }
      // Run once after all pairs have changed.
      ArrRelinkOverlaps(CurArr);
      ArrRaiseSelLayers(CurArr, 1, 1);
      ArrCheckPartLinks(CurArr, 1, dc);
      ArrRedrawMarked(dc, CurArr);
    }
    // A new length starts the fades over the whole overlap again; leaving
    // the field unchanged keeps the handles where they were dragged.
    v_.OutStart = v_.InStart = 0;
    v_.OutEnd = v_.InEnd = 255;
    // Writes the reset full windows into the selected pairs.
    ReleaseHandles();
  }
  if (!ok) arredit::Refuse(IDS_XFADE_LENGTH_FAILED);
  return ok;
}

void XfadeDlg::DragHandle(int side, int end, int32_t fraction) {
  if (v_.Link != kXfLinkNone) return;
  int32_t& s = side == 0 ? v_.OutStart : v_.InStart;
  int32_t& e = side == 0 ? v_.OutEnd : v_.InEnd;
  // For example, a start of 300 with end 255 becomes 254, and an end of 0 with start 10 becomes
  // 11. This needs start <= 254 and end >= 1, which the earlier clamps keep.
  if (end == 0) s = std::clamp(fraction, 0, e - 1);
  else e = std::clamp(fraction, s + 1, 255);
}

void XfadeDlg::ReleaseHandles() {
  if (first_ < 0) return;
  ForSelectedPairs(CurArr, [&](uint32_t, uint32_t, PartRec& f, PartRec& g) {
    // The uint8_t casts rely on the fractions staying in 0..255, which DragHandle and the reader
    // ensure.
    f.XfadeOutWindow[0] = static_cast<uint8_t>(v_.OutStart);
    f.XfadeOutWindow[1] = static_cast<uint8_t>(v_.OutEnd);
    g.XfadeInWindow[0] = static_cast<uint8_t>(v_.InStart);
    g.XfadeInWindow[1] = static_cast<uint8_t>(v_.InEnd);
  });
}

void XfadeDlg::Ok() {
  // View and link are remembered whether or not the dialog had a Part.
  if (first_ < 0) XfadeDefaults = v_;
  XfadeLast().View = v_.View;
  XfadeLast().Link = v_.Link;
}

namespace {

// Marks each selected Part and every lower-layer Part of its track that it overlaps, so a redraw
// of the marked Parts also covers what lies beneath.
void MarkSelectedAndUnder(ArrRec* arr) {
  for (uint32_t track = 0; track < kArrTracks; ++track)
    arrlist::WalkTrack(arr, track, [&](uint32_t, PartRec& p) {
      if (!Sel(p)) return true;
      p.Flags |= kPartTempMark;
      arrlist::WalkTrack(arr, track, [&](uint32_t, PartRec& o) {
        if (o.Layer < p.Layer && arrlist::PartsOverlap(o, p)) o.Flags |= kPartTempMark;
        return true;
      });
      return true;
    });
}

}  // namespace

int ArrCrossfadeTool(int32_t position, uint32_t track, DcHandle dc, int32_t part) {
  bool notAudio = false;
  // Any selected non-audio Part refuses the tool.
  arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t, const PartRec& p) {
    if (Sel(p) && p.TakeKind != kTakeAudio) notAudio = true;
  });
  if (notAudio) return arredit::Refuse(IDS_AUDIO_PARTS_ONLY);
  const PartRec* p = arrlist::UsedPart(CurArr, static_cast<uint32_t>(part));
  if (p == nullptr) return 0;
  const uint32_t aSlot = arrlist::LinkSlot(p->XfadeInPartner);
  const uint32_t bSlot = arrlist::LinkSlot(p->XfadeOutPartner);
  const PartRec* a = arrlist::UsedPart(CurArr, aSlot);
  const PartRec* b = arrlist::UsedPart(CurArr, bSlot);
  // The click counts for A when it falls between this Part's start and A's end. It counts for B
  // when it falls between B's start and this Part's end.
  const bool aCounts = a != nullptr && p->Start <= position && position < End(*a);
  const bool bCounts = b != nullptr && b->Start <= position && position < End(*p);
  // Decided before the undo step, so that a click on neither leaves none.
  if (!aCounts && !bCounts) return 0;
  if (!arredit::BeginStep(IDS_UNDO_CROSSFADE)) return 0;
  // The partner that counts and is not selected yet joins the selection,
  // A before B: with A selected already, B may still join.
  const uint32_t other = aCounts && !Sel(*a) ? aSlot : bCounts && !Sel(*b) ? bSlot : kArrNoSlot;
  if (other != kArrNoSlot) {
    ArrPart(CurArr, other)->Flags |= kPartSelected;
    const int32_t otherTrack = ArrTrackOfPart(CurArr, other);
    if (dc != nullptr && otherTrack >= 0)
      ArrDrawPart(dc, CurArr, other, static_cast<uint32_t>(otherTrack), 1, 0);
  }
  ArrExtendSelectionToLinks(dc, CurArr);
  // The dialog opens on A's pair when the click fell in A's overlap, otherwise on this Part's pair
  // with B.
  const int32_t first = aCounts ? static_cast<int32_t>(aSlot) : part;
  (void)track;
  ArrClearTempMarks(CurArr);
  // Marked before the dialog, so its length changes redraw these Parts too.
  MarkSelectedAndUnder(CurArr);
  const int ok = ArrEditWnd().RunCrossfadeDialog(first) == 1;
  if (ok) {
    MarkSelectedAndUnder(CurArr);
    ArrRedrawMarked(dc, CurArr);
    ArrClearTempMarks(CurArr);
    arredit::MuteSelectedOverlaps(CurArr, dc);
    arredit::SelectionToKeepSel(CurArr);
    ArrChangeCountRaise();
  } else {
    // Undoes the step begun above, taking back every write the dialog made and the selection
    // change.
    UndoApply(0);
    if (!KeepSel) ArrClearSelection(CurArr, dc, 1);
  }
  // Play data is rebuilt after both OK and Cancel.
  arredit::RebuildPlay();
  return ok;
}

// ---- Preview ----

namespace {

constexpr int32_t kHandleBox = 128;
constexpr int32_t kTopBoxAbove = 61;
constexpr int32_t kBottomBoxAbove = 67;
constexpr int32_t kOverviewStepMin = 256;
constexpr int32_t kSamplesSecondsMax = 20;

// Half-open and centred in x. For hx 100, x from 36 to 163 answers.
bool InBox(int32_t hx, int32_t boxTop, int32_t x, int32_t y) {
  return x >= hx - kHandleBox / 2 && x < hx + kHandleBox / 2 && y >= boxTop &&
         y < boxTop + kHandleBox;
}

// The handle of a row nearer in x among those whose box holds the point;
// 0 when none does.
int PickInRow(int32_t x0, int32_t x1, int32_t boxTop, int32_t x, int32_t y, int* which) {
  const bool h0 = InBox(x0, boxTop, x, y), h1 = InBox(x1, boxTop, x, y);
  if (!h0 && !h1) return 0;
  *which = h0 && h1 ? (std::abs(x - x0) <= std::abs(x - x1) ? 0 : 1) : (h0 ? 0 : 1);
  return 1;
}

// `columns` peak pairs of [position, position + length) of the Take from
// its overview file: each column merges the 512-sample blocks it covers.
bool WavePointsFromOverview(TakeRec* take, int64_t position, int64_t length, int32_t columns,
                        std::vector<int16_t>* out) {
  char path[kTakePathSize];
  StrCopyN(path, GetWvFormFilePath(), sizeof path);
  if (!WvfCacheExists(take, path, sizeof path)) return false;
  const FioHandle file = FioOpen(path, kFioRead);
  if (file == kFioInvalid) return false;
  uint8_t head[kWvfHeaderSize];
  uint64_t size = 0;
  uint32_t got = 0;
  WvfFile h{};
  bool ok = FioGetSize(file, &size) && FioReadAt(file, 0, head, sizeof head, &got) &&
            got == sizeof head && WvfParseHeader(head, sizeof head, size, &h) && h.entries > 0;
  // Entry indices are limited to the file. A position past its end makes first exceed last, and
  // the load fails.
  const int64_t first = std::max<int64_t>(0, position / kWvfSamplesPerEntry);
  const int64_t last =
      std::min<int64_t>(h.entries - 1, (position + std::max<int64_t>(length, 1) - 1) / kWvfSamplesPerEntry);
  std::vector<uint8_t> bytes;
  if (ok && first <= last) {
    // One read for the whole stretch.
    bytes.resize(static_cast<size_t>(last - first + 1) * kWvfEntryBytes);
    ok = FioReadAt(file, kWvfHeaderSize + static_cast<uint64_t>(first) * kWvfEntryBytes, bytes.data(),
                   static_cast<uint32_t>(bytes.size()), &got) &&
         got == bytes.size();
  } else {
    ok = false;
  }
  FioClose(file);
  if (!ok) return false;
  auto entry = [&](int64_t b, int j) {
    const size_t at = static_cast<size_t>(b - first) * kWvfEntryBytes + 2 * j;
    // Entries hold little-endian 16-bit {maximum, minimum} values.
    return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
  };
  out->assign(2 * static_cast<size_t>(columns), 0);
  for (int32_t i = 0; i < columns; ++i) {
    const int64_t from = position + length * i / columns;
    const int64_t to = position + length * (i + 1) / columns;
    const int64_t b0 = std::clamp<int64_t>(from / kWvfSamplesPerEntry, first, last);
    // max(to, from + 1) makes a column narrower than one sample still cover one entry, and b1
    // never falls below b0.
    const int64_t b1 = std::clamp<int64_t>((std::max(to, from + 1) - 1) / kWvfSamplesPerEntry, b0, last);
    int16_t hi = INT16_MIN, lo = INT16_MAX;
    for (int64_t b = b0; b <= b1; ++b) {
      hi = std::max(hi, entry(b, 0));
      lo = std::min(lo, entry(b, 1));
    }
    (*out)[2 * static_cast<size_t>(i)] = hi;
    (*out)[2 * static_cast<size_t>(i) + 1] = lo;
  }
  return true;
}

// The same from the Take's samples, one peak pair per column from the
// native devices.
bool WavePointsFromSamples(TakeRec* take, int64_t position, int64_t length, int32_t columns,
                       std::vector<int16_t>* out) {
  // Samples per column, at least 1. For example, 44100 samples over 300 columns gives 147.
  // Positions beyond 32 bits fail, since the device call takes uint32.
  const int64_t step = std::max<int64_t>(1, length / columns);
  out->assign(2 * static_cast<size_t>(columns), 0);
  return position >= 0 && position <= UINT32_MAX &&
         NatDevGetEnvelopes(static_cast<uint32_t>(columns), static_cast<uint32_t>(step), take,
                            static_cast<uint32_t>(position), out->data()) != 0;
}

}  // namespace

// For width 300 and fraction 128: 300 * 128 / 255 = 150.59, rounded to 151.
int32_t XfadeHandleX(int32_t width, int32_t fraction) { return MulDivNearest(width, fraction, 255); }

int32_t XfadeFractionAt(int32_t width, int32_t x) {
  // A zero width would divide by zero. x outside the preview clamps to 0 or 255.
  if (width <= 0) return 0;
  return std::clamp(MulDivNearest(x, 255, width), 0, 255);
}

int XfadeHandleAt(const XfadeSettings& v, int32_t width, int32_t height, int32_t x, int32_t y,
                  int* side, int* end) {
  int top = 0, bottom = 0;
  // Top row: fade-out start, fade-in end. Bottom row: fade-out end, fade-in start.
  const bool hitTop = PickInRow(XfadeHandleX(width, v.OutStart), XfadeHandleX(width, v.InEnd),
                                -kTopBoxAbove, x, y, &top) != 0;
  const bool hitBottom = PickInRow(XfadeHandleX(width, v.OutEnd), XfadeHandleX(width, v.InStart),
                                   height - kBottomBoxAbove, x, y, &bottom) != 0;
  // Top row: fade-out start (side 0, end 0) and fade-in end (side 1, end 1). Bottom row: fade-out
  // end (side 0, end 1) and fade-in start (side 1, end 0).
  if (!hitTop && !hitBottom) return 0;
  // The boxes are 128 tall, so on a short preview both rows can answer. The upper half then takes
  // the top row.
  const bool useTop = hitTop && (!hitBottom || y < height / 2);
  if (useTop) {
    *side = top == 0 ? 0 : 1;
    *end = top == 0 ? 0 : 1;
  } else {
    *side = bottom == 0 ? 0 : 1;
    *end = bottom == 0 ? 1 : 0;
  }
  return 1;
}

int XfadeLoadWaves(const XfadeDlg& dlg, int32_t columns, XfadeWaves* out) {
  // Cleared first, so a failure or an empty view leaves no stale points.
  FreeWavePoints(&out->First);
  FreeWavePoints(&out->Second);
  if (dlg.First() < 0 || dlg.Values().View == kXfViewNone || columns <= 0) return 1;
  const PartRec* f = arrlist::UsedPart(CurArr, static_cast<uint32_t>(dlg.First()));
  const PartRec* g = f != nullptr ? arrlist::UsedPart(CurArr, arrlist::LinkSlot(f->XfadeOutPartner)) : nullptr;
  if (g == nullptr) return 0;
  TakeRec* tf = TakeFromRef(f->Take);
  TakeRec* tg = TakeFromRef(g->Take);
  const int64_t length = End(*f) - g->Start;
  if (tf == nullptr || tg == nullptr || length <= 0) return 0;
  // Both Takes are read from the overlap's start. For example, first Part start 0, offset 1000 and
  // second Part start 5000 give fPos 6000.
  const int64_t fPos = int64_t{f->Offset} + (g->Start - f->Start);
  const int64_t gPos = g->Offset;
  const bool busy = NatDevAllIdle() == 0;
  const bool overviews = TakeGetAttr(tf, kTakeAttrWaveExists) && TakeGetAttr(tg, kTakeAttrWaveExists);
  bool ok = false;
  // For example, 48000 samples over 300 columns is 160 per column, under 256. Samples are then
  // used if the overlap is within 20 seconds and the devices are idle. A busy device without
  // overviews yields 0.
  if ((length / columns >= kOverviewStepMin || busy) && overviews) {
    ok = WavePointsFromOverview(tf, fPos, length, columns, &out->First) &&
         WavePointsFromOverview(tg, gPos, length, columns, &out->Second);
  } else if (length <= int64_t{kSamplesSecondsMax} * Settings().SampleRate && !busy) {
    ok = WavePointsFromSamples(tf, fPos, length, columns, &out->First) &&
         WavePointsFromSamples(tg, gPos, length, columns, &out->Second);
  }
  // One wave without the other is discarded, so both load or neither does.
  if (!ok) {
    FreeWavePoints(&out->First);
    FreeWavePoints(&out->Second);
  }
  return ok ? 1 : 0;
}

void XfadeFadeWaves(const XfadeSettings& v, int32_t columns, XfadeWaves* waves) {
  const auto span = [&](int32_t from, int32_t to, int32_t* k, int32_t* m) {
    *k = XfadeHandleX(columns, from);
    *m = std::max(0, XfadeHandleX(columns, to) - *k);
  };
  int32_t k = 0, m = 0;
  // Converts each window to a start column k and a width m. A wave whose size does not match the
  // columns, such as one left empty after a failed load, is skipped.
  if (waves->First.size() == 2 * static_cast<size_t>(columns)) {
    span(v.OutStart, v.OutEnd, &k, &m);
    XfdApplyFade(columns, k, m, 32768, 0, v.OutCurve, waves->First.data());
  }
  if (waves->Second.size() == 2 * static_cast<size_t>(columns)) {
    span(v.InStart, v.InEnd, &k, &m);
    XfdApplyFade(columns, k, m, 0, 32768, v.InCurve, waves->Second.data());
  }
}

// ---- Audition ----

namespace {

constexpr int16_t kTopLayer = 32767;
constexpr int32_t kAudioChannels = 192;

}  // namespace

XfadeAudition* XfadeAuditionStart(int button, uint32_t first, uint32_t second) {
  // Button 719 plays the first Part alone with its links cut, and 723 the second alone. 720 keeps
  // the first at full gain and silences the second, 721 keeps both full, and 722 silences the
  // first.
  if (button < 719 || button > 723) return nullptr;
  const auto secondGroup = arredit::LinkGroup(CurArr, second);
  auto* a = new (std::nothrow) XfadeAudition;
  if (a == nullptr) return nullptr;
  // Members of the first Part's link group are kept only when the second's group has one with the
  // same first field. Each kept pair's records are copied before anything changes.
  for (const auto& m : arredit::LinkGroup(CurArr, first)) {
    const bool covered = std::any_of(secondGroup.begin(), secondGroup.end(),
                                     [&](const auto& o) { return o.first == m.first; });
    if (!covered) continue;
    const PartRec& f = *ArrPart(CurArr, m.second);
    const PartRec* g = arrlist::UsedPart(CurArr, arrlist::LinkSlot(f.XfadeOutPartner));
    if (g == nullptr) break;
    a->Pairs.push_back({m.second, f.XfadeOutPartner, f, *g});
  }
  if (a->Pairs.empty()) {
    delete a;
    return nullptr;
  }
  const int32_t pairs = static_cast<int32_t>(a->Pairs.size());
  // Keeps the run of one channel per pair within 1..192. For example, 3 pairs and preview channel
  // 191 start at 190.
  int32_t nextChannel = std::clamp(XfadePreviewChannel, 1, kAudioChannels + 1 - pairs);
  for (const auto& pr : a->Pairs) {
    PartRec& f = *ArrPart(CurArr, pr.First);
    PartRec& g = *ArrPart(CurArr, pr.Second);
    auto unity = [](PartRec& p, uint32_t gain) { p.GainStart = p.GainEnd = gain; };
    switch (button) {
      case 719:
        f.Layer = kTopLayer, unity(f, 32768);
        f.XfadeOutPartner = kArrNoLink;
        g.XfadeInPartner = kArrNoLink;
        break;
      case 720: f.Layer = kTopLayer, unity(f, 32768), unity(g, 0); break;
      case 721: f.Layer = kTopLayer, unity(f, 32768), unity(g, 32768); break;
      case 722: f.Layer = kTopLayer, unity(f, 0), unity(g, 32768); break;
      case 723:
        g.XfadeInPartner = kArrNoLink;
        f.XfadeOutPartner = kArrNoLink;
        g.Layer = kTopLayer, unity(g, 32768);
        break;
    }
    // The higher-layer Part plays on its own channel, or on the next of the
    // audition's run.
    PartRec& top = g.Layer > f.Layer ? g : f;
    // Only a top Part without a valid channel takes the next channel of the run.
    if (top.PlayChannel < 1 || top.PlayChannel > kAudioChannels) top.PlayChannel = nextChannel++;
  }
  const XfadeAudition::Pair& p0 = a->Pairs.front();
  const int32_t from = p0.SecondRec.Start;
  // Only the top Parts sound: every channel is silenced, then the channels
  // of the top Parts are compiled alone, with the mixer's play offset as
  // the compilation's position.
  UnitsStop();
  SoloSilenceAll();
  const int32_t playOffset = MixGetPlayOffset();
  for (const auto& pr : a->Pairs) {
    const PartRec& f = *ArrPart(CurArr, pr.First);
    const PartRec& g = *ArrPart(CurArr, pr.Second);
    const int32_t ch = (g.Layer > f.Layer ? g : f).PlayChannel;
    SoloCompileTrack(CurArr, ch, playOffset, ch, -1);
  }
  // Playback spans the first pair's overlap, from the second Part's start to the first Part's end.
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(End(p0.FirstRec), INT32_MAX));
  if (!TransportStartAudition(from, end)) {
    // Stop puts the saved Parts back and rebuilds the play lists.
    XfadeAuditionStop(a);
    return nullptr;
  }
  return a;
}

void XfadeAuditionStop(XfadeAudition* audition) {
  if (audition == nullptr) return;
  TransportStopAudition();
  for (const auto& pr : audition->Pairs) {
    // Each record is restored by slot from its copy, which undoes the layer, gain, link and
    // channel changes.
    if (PartRec* f = ArrPart(CurArr, pr.First)) *f = pr.FirstRec;
    if (PartRec* g = ArrPart(CurArr, pr.Second)) *g = pr.SecondRec;
  }
  // The audition's lists held only its own channels, compiled from the
  // altered copies: the arrangement's own lists come back.
  RebuildAllPlayLists(CurArr, Locs().NowLoc, 0);
  delete audition;
}
