// The drawers of a Part's sections by Take kind (Audio: waveforms and the
// name; Automation and Midi: the name band and the events), and the single
// Part's redraw and erasure the editor calls.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/program/mainsettings.h"
#include "mixer/arrange/services.h"
#include "mixer/arrange/win32/arrpaintpriv.h"
#include "mixer/model/trkcolors.h"

namespace arrpaint {

namespace {

// The name in a low row: vertically centred in the plain stretch.
void DrawLowRowName(HDC dc, const SectionBox& b) {
  if (b.nameFits) DrawSectionName(dc, b, {b.plainX0 + 2, b.y0, b.plainX1 - 1, b.y1}, DT_VCENTER);
}

// An Audio section: the box with its gain envelope and crossfade regions,
// the waveforms (a crossfade partner's first), the name and the marks.
void ArrDrawAudioSection(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, int drawLocators) {
  SectionBox b;
  if (!DrawSectionBox(dc, arr, s, track, &b)) return;
  const PartRec& p = *b.p;
  const ArrViewRec& v = ArrView();
  const int x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1, rh = b.rh, centre = b.centre, half = b.half;
  const Colours& c = b.c;
  const bool selected = b.selected, envelope = b.envelope, nameFits = b.nameFits;
  const uint32_t g0 = b.g0, g1 = b.g1;
  const XfadeStretch* xf = b.xf;
  const int nXf = b.nXf, plainX0 = b.plainX0, plainX1 = b.plainX1, nEdges = b.nEdges;
  const Seg* edges = b.edges;
  HGDIOBJ font = b.font;
  const char* name = b.name;
  auto xOf = SectionX;
  if (rh > 13) {
    TakeRec* take = TakeFromRef(p.Take);
    // The points of the Part and of each crossfade partner over its stretch
    // (with their first column): kept from section to section, so that a
    // paint does not ask the heap for them once a Part.
    static std::vector<int16_t> pts, partnerPts[2];
    pts.clear();
    for (std::vector<int16_t>& q : partnerPts) q.clear();
    int partnerX[2] = {0, 0};
    // The name, one line at the top left clipped to the box: laid out
    // first when it goes straight into the pixels, where it sets every
    // pixel of its background's rectangle, so that the waveforms leave
    // those alone. Else the text call itself, without the formatting pass
    // (names hold no prefixes or breaks).
    const bool nameShown = nameFits && ShowNameInWave;
    const RECT nameBox = {plainX0 + 2, y0 + 1, plainX1 - 1, y1 - 1};
    const COLORREF nameBack = selected ? 0 : c.greyed ? kDefaultPart : 0xFFFFFF;
    Pixels px;
    NameLine line;
    const bool nameDirect = nameShown && DirectPixels(dc, &px) &&
                            LayOutName(px, font, nameBox.left, nameBox.top, nameBox, name, c.ink, nameBack, &line);
    const RECT hidden = nameDirect ? line.covered : RECT{0, 0, 0, 0};
    const int cols = x1 - x0 - 2;
    const int64_t first = std::max<int64_t>(s.start, ArrPosOfX(v, x0 + 1));
    const int64_t last = std::min<int64_t>(s.start + s.length, int64_t{ArrPosOfX(v, x1 - 1)});
    // In a crossfade the partner's waveform goes first, in grey (or, for a
    // selected Part, in its channel colour lightened).
    COLORREF grey = c.greyed ? kDefaultPart : kSelectedFill;
    if (selected && p.PlayChannel >= 1 && p.PlayChannel <= 192) {
      const COLORREF ch = TrkColors[p.PlayChannel - 1];
      auto up = [](int v) { return std::min(v + 96, 255); };
      grey = RGB(up(GetRValue(ch)), up(GetGValue(ch)), up(GetBValue(ch)));
    }
    for (int k = 0; k < nXf; ++k) {
      const PartRec& q = *xf[k].partner;
      TakeRec* ptake = TakeFromRef(q.Take);
      if (p.PlayChannel < 0 || ptake == nullptr || cols <= 0) continue;
      const int64_t pfirst = std::max(first, xf[k].start), plast = std::min(last, xf[k].end);
      const int px0 = static_cast<int>(std::clamp<int64_t>(xOf(pfirst), x0 + 1, x1 - 1));
      const int pcols = static_cast<int>(std::clamp<int64_t>(xOf(plast), x0 + 1, x1 - 1)) - px0;
      const int64_t takeAt = int64_t{q.Offset} + (pfirst - q.Start);
      if (pcols > 0 && plast > pfirst && TakePoints(ptake, q.Take, takeAt, pcols, plast - pfirst, &partnerPts[k])) {
        DrawWavePoints(dc, px0, centre, half, partnerPts[k], (q.Flags & kPartPhaseInvert) != 0, grey, FillWvForm,
                       hidden);
        partnerX[k] = px0;
      } else {
        partnerPts[k].clear();
      }
    }
    if (p.PlayChannel >= 0 && take != nullptr && cols > 0) {
      const int64_t takeAt = int64_t{p.Offset} + (first - p.Start);
      if (last > first && TakePoints(take, p.Take, takeAt, cols, last - first, &pts))
        DrawWavePoints(dc, x0 + 1, centre, half, pts, (p.Flags & kPartPhaseInvert) != 0, c.ink, FillWvForm, hidden);
    }
    if (FillWvForm) {
      // A filled waveform covers what lies under it: the partners'
      // waveforms are outlined again on top, and the gain envelope's
      // outline over the plain stretch (the crossfades stand in for it
      // elsewhere) and the box's side edges, which that outline's own sides
      // cover, are drawn again.
      for (int k = 0; k < nXf; ++k)
        if (!partnerPts[k].empty())
          DrawWavePoints(dc, partnerX[k], centre, half, partnerPts[k],
                         (xf[k].partner->Flags & kPartPhaseInvert) != 0, grey, 0);
      if (envelope) {
        OutlineGainEnvelope(dc, s.start, s.length, centre, half, g0, g1, p.FadeCurve, c.fill, plainX0, plainX1);
        DrawSegs(dc, c.frame, edges, nEdges);
      }
    }
    if (nameDirect) {
      WriteName(px, line);
    } else if (nameShown) {
      const DcColours colours(dc, OPAQUE, c.ink, nameBack);
      HGDIOBJ oldFont = SelectObject(dc, font);
      ExtTextOutA(dc, nameBox.left, nameBox.top, ETO_CLIPPED, &nameBox, name, static_cast<UINT>(std::strlen(name)),
                  nullptr);
      SelectObject(dc, oldFont);
    }
  } else {
    DrawLowRowName(dc, b);
  }
  DrawSectionMarks(dc, b, drawLocators);
}

// An Automation or Midi section: the box, the name band and under it the
// section's contents (the automation curve or the notes), or in a low row
// the name alone; then the marks.
void DrawEventSection(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, int drawLocators,
                      void (*contents)(HDC, const PartRec&, int64_t, int64_t, int, int, const RECT&, COLORREF)) {
  SectionBox b;
  if (!DrawSectionBox(dc, arr, s, track, &b)) return;
  const PartRec& p = *b.p;
  const int x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1, rh = b.rh;
  const Colours& c = b.c;
  const bool selected = b.selected, leftEdge = b.leftEdge, rightEdge = b.rightEdge, nameWanted = b.nameWanted;
  auto drawText = [&](RECT r, UINT format) { DrawSectionName(dc, b, r, format); };
  if (rh > 13) {
    const bool band = ShowNameInWave && x1 - x0 > 2;
    if (band) {
      // The band runs over the whole section; the text only where the
      // Part's name belongs.
      RECT r = {x0 + (leftEdge ? 1 : 0), y0 + 1, x1 - (rightEdge ? 1 : 0), y0 + 14};
      FillSolid(dc, r.left, r.top, r.right, r.bottom, selected ? 0 : c.greyed ? kDefaultPart : 0xFFFFFF);
      if (nameWanted) {
        r.left = x0 + 2;
        drawText(r, DT_TOP);
      }
    }
    if (!band || rh > 20) {
      const int top = band ? y0 + 16 : y0 + 3, bottom = y1 - 4;
      const RECT clip = {x0, y0 - 2, x1, y1 + 3};
      contents(dc, p, s.start, s.start + s.length, top, bottom, clip, c.ink);
    }
  } else {
    DrawLowRowName(dc, b);
  }
  DrawSectionMarks(dc, b, drawLocators);
}

void ArrDrawAutomSection(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, int drawLocators) {
  DrawEventSection(dc, arr, s, track, drawLocators, DrawAutomCurve);
}

void ArrDrawMidiSection(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, int drawLocators) {
  DrawEventSection(dc, arr, s, track, drawLocators, DrawMidiNotes);
}

}  // namespace

bool KindDrawn(uint32_t kind) { return kind == kTakeAudio || kind == kTakeAutom || kind == kTakeMidi; }

// A section by the drawer of its Part's Take kind; Parts of other kinds
// have no picture.
void DrawSection(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, int drawLocators) {
  const PaintScope scope;
  switch (ArrPart(arr, s.slot)->TakeKind) {
    case kTakeAudio: ArrDrawAudioSection(dc, arr, s, track, drawLocators); break;
    case kTakeAutom: ArrDrawAutomSection(dc, arr, s, track, drawLocators); break;
    case kTakeMidi: ArrDrawMidiSection(dc, arr, s, track, drawLocators); break;
    default: break;
  }
}

}  // namespace arrpaint

using namespace arrpaint;

void ArrDrawPart(DcHandle dc, const ArrRec* arr, uint32_t slot, uint32_t track, int drawLocators, int mode) {
  if (dc == nullptr || arr == nullptr || track >= kArrTracks) return;
  const PartRec* p = ArrPart(arr, slot);
  if (p == nullptr || p->Start == kPartFreeStart) return;
  HDC hdc = reinterpret_cast<HDC>(dc);
  const PaintScope scope;
  // A crossfade region belongs to the higher Part of the pair: in mode 1
  // such a partner redraws its region first, showing this Part's selection.
  if (mode == 1) {
    const uint16_t partners[2] = {p->XfadeInPartner, p->XfadeOutPartner};
    for (int k = 0; k < 2; ++k) {
      if (partners[k] == kArrNoLink) continue;
      auto* q = const_cast<PartRec*>(ArrPart(arr, partners[k]));
      if (q == nullptr || q->Start == kPartFreeStart || q->Layer <= p->Layer) continue;
      const uint32_t keep = q->Flags;
      q->Flags = (q->Flags & ~kPartSelected) | (p->Flags & kPartSelected);
      ArrDrawPart(dc, arr, partners[k], track, drawLocators, k == 0 ? 3 : 2);
      q->Flags = keep;
    }
  }
  // Modes 2 and 3 draw only the crossfade-in or crossfade-out region.
  int64_t from = INT64_MIN, to = INT64_MAX;
  if (mode == 2 || mode == 3) {
    const PartRec* q = LowerPartner(arr, *p, mode == 2 ? p->XfadeInPartner : p->XfadeOutPartner);
    if (q == nullptr) return;
    from = mode == 2 ? int64_t{p->Start} : int64_t{q->Start};
    to = mode == 2 ? int64_t{q->Start} + q->Length : int64_t{p->Start} + p->Length;
    if (to <= from) return;
  }
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  ForEachSection(arr, track, [&](const Section& s) {
    if (s.slot != slot || s.start + s.length <= from || s.start >= to) return;
    if (from == INT64_MIN) {
      DrawSection(hdc, arr, s, track, drawLocators);
      return;
    }
    const int saved = SaveDC(hdc);
    auto xOf = [&](int64_t pos) {
      return static_cast<int>(std::clamp<int64_t>((pos + kArrTimeShift - v.Origin) / hz, -2, 32000));
    };
    IntersectClipRect(hdc, xOf(from), 0, xOf(to), 32000);
    {
      const ClipScope clip;
      DrawSection(hdc, arr, s, track, drawLocators);
    }
    RestoreDC(hdc, saved);
  });
}

void ArrErasePart(DcHandle dc, const ArrRec* arr, uint32_t slot, uint32_t track, int) {
  const PartRec* p = ArrPart(arr, slot);
  if (dc == nullptr || p == nullptr || p->Start == kPartFreeStart) return;
  const ArrViewRec& v = ArrView();
  const int32_t row = static_cast<int32_t>(track) - v.FirstTrack;
  if (row < 0 || row > v.VisibleRows) return;
  const int x0 = std::max(-1, ArrXOfPos(v, p->Start));
  const int x1 = std::min(v.PartAreaWidth + 1, ArrXOfPos(v, static_cast<int32_t>(std::min<int64_t>(
                                                          int64_t{p->Start} + p->Length, INT32_MAX))) + 1);
  const int y0 = ArrRowTop(v, row);
  FillSolid(reinterpret_cast<HDC>(dc), x0, y0 - 1, x1, y0 + v.Vzoom + 1, v.Color[0]);
}
