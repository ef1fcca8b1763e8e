// What every section of a Part shows whatever its kind: the box in the
// Part's colours or its gain envelope, the crossfade regions, the frame,
// the name's place, the snap point, the row separator and the locators.
#include <algorithm>
#include <cstring>
#include <optional>

#include "common/program/mainsettings.h"
#include "mixer/model/partedit.h"
#include "mixer/arrange/win32/arrpaintpriv.h"
#include "mixer/model/settings.h"
#include "mixer/model/trkcolors.h"
#include "mixer/units/services.h"

namespace arrpaint {

namespace {

constexpr COLORREF kGreyInk[3] = {0x808080, 0x9898C0, 0x98C098};  // Audio, Automation, Midi
constexpr COLORREF kInk[3] = {0x000000, 0x000080, 0x008000};

}  // namespace

Colours PartColours(const PartRec& p) {
  const int k = KindIndex(p.TakeKind);
  const int32_t max = k == 0 ? 192 : 128;
  const uint32_t* table = k == 0 ? TrkColors : k == 1 ? CautomTrkColors : MidevTrkColors;
  Colours c{kDefaultPart, kGreyInk[k], kGreyInk[k], 1, -1};
  int32_t ch = p.PlayChannel;
  if (k == 0 && ch > 192 && ch <= 384) ch -= 192;  // muted keeps its pattern
  if (ch < 0) {
    // A loop-recorded Part shows its channel's colour only while its pass
    // lies on the stack the recorder is laying now. Passes are counted on
    // and not wrapped, so both sides are taken modulo the stacks.
    const int64_t m = -int64_t{ch};
    const int32_t c0 = static_cast<int32_t>((m - 1) % 192 + 1);
    const int64_t pass = (m - 1) / 192, stacks = std::max<int32_t>(TransportPassLimit(), 1);
    const bool current = pass % stacks == std::max<int32_t>(TransportPassCount(), 0) % stacks;
    c = {current ? table[std::min(c0, max) - 1] : kDefaultPart, kInk[k], kInk[k], 0, HS_BDIAGONAL};
  } else if (p.PlayChannel >= 1 && p.PlayChannel <= max) {
    c = {table[ch - 1], kInk[k], kInk[k], 0, -1};
  } else if (k == 0 && p.PlayChannel > 192 && p.PlayChannel <= 384) {
    c = {kDefaultPart, kGreyInk[k], kGreyInk[k], 1, -1};
  }
  if (k == 0 && ch >= 129 && ch <= 192) c.hatch = HS_DIAGCROSS;
  if (p.Flags & kPartSelected) {
    c.ink = c.fill;
    c.fill = kSelectedFill;
    c.frame = 0;
  }
  return c;
}

HBRUSH BrushOf(const Colours& c) { return c.hatch >= 0 ? HatchOf(c.hatch, c.fill) : BrushOf(c.fill); }

// The crossfade partner `link` of `p` when it lies on a lower layer.
const PartRec* LowerPartner(const ArrRec* arr, const PartRec& p, uint16_t link) {
  const PartRec* q = link != kArrNoLink ? ArrPart(arr, link) : nullptr;
  return q != nullptr && q->Start != kPartFreeStart && q->Layer < p.Layer ? q : nullptr;
}

namespace {

// Both fades of a crossfade over its stretch: the Part's own fade filled
// with `brush` and outlined with `fillPen`, the partner's fade outlined
// over it with `framePen`, so that both curves show. The overlap is [S,
// inEnd) for the crossfade-in and [outStart, E) for the crossfade-out; the
// fades' windows are 255ths of it.
void DrawXfadeFades(HDC dc, const PartRec& p, const XfadeStretch& x, int64_t inEnd, int64_t outStart, int centre,
                    int half, HGDIOBJ brush, HGDIOBJ fillPen, HGDIOBJ framePen) {
  const PartRec& q = *x.partner;
  const int64_t S = p.Start, E = int64_t{p.Start} + p.Length;
  const int64_t regionStart = x.in ? S : outStart, X = x.in ? inEnd - S : E - outStart;
  auto at = [&](const uint8_t* window, int k) { return regionStart + MulDiv(static_cast<int>(X), window[k], 255); };
  struct Fade {
    int64_t start, length;
    int curve;
    uint32_t from, to;
  };
  const uint8_t* mine = x.in ? p.XfadeInWindow : p.XfadeOutWindow;
  const uint8_t* theirs = x.in ? q.XfadeOutWindow : q.XfadeInWindow;
  // The Part fades in from nothing to its gain at the overlap's end, or
  // out from its gain at the overlap's start; the partner the other way.
  const Fade own = x.in ? Fade{at(mine, 0), at(mine, 1) - at(mine, 0), p.XfadeInCurve, 0,
                               ArrPartGainAt(static_cast<int32_t>(X), p)}
                        : Fade{at(mine, 0), at(mine, 1) - at(mine, 0), static_cast<int>(p.XfadeOutCurve),
                               ArrPartGainAt(static_cast<int32_t>(outStart - S), p), 0};
  const Fade other = x.in ? Fade{at(theirs, 0), at(theirs, 1) - at(theirs, 0), static_cast<int>(q.XfadeOutCurve),
                                 ArrPartGainAt(static_cast<int32_t>(S - q.Start), q), 0}
                          : Fade{at(theirs, 0), at(theirs, 1) - at(theirs, 0), q.XfadeInCurve, 0,
                                 ArrPartGainAt(static_cast<int32_t>(X), q)};
  HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, fillPen);
  DrawXfadeEnvelope(dc, own.start, own.length, own.curve, own.from, own.to, x.start, x.end, centre, half, 0);
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  SelectObject(dc, framePen);
  DrawXfadeEnvelope(dc, other.start, other.length, other.curve, other.from, other.to, x.start, x.end, centre, half,
                    0);
  SelectObject(dc, ob);
  SelectObject(dc, op);
}

// A crossfade region of an Audio section: a stretch of the overlap of this
// Part (the higher layer) with its crossfade-in partner (side 1) or its
// crossfade-out partner (side 0). In rows above 13 pixels the box there
// gets the default colour (black when selected) and both fades as
// envelopes: the Part's own filled in its channel's brush, the partner's
// outlined over it. The section drawer around it draws the frame, the
// edges (first, last) and the waveforms.
void ArrDrawXfadeSection(const ArrRec* arr, const Section& s, uint32_t track, HDC dc, int /*drawLocators*/,
                         int /*first*/, int /*last*/, int /*coveredAtStart*/, int side) {
  const ArrViewRec& v = ArrView();
  const PartRec& p = *ArrPart(arr, s.slot);
  const int rh = v.Vzoom;
  // The fades take the gain envelope's place there; low rows show no
  // envelope, the region keeps the plain box.
  if (rh <= 13) return;
  const PartRec* in = LowerPartner(arr, p, p.XfadeInPartner);
  const PartRec* out = LowerPartner(arr, p, p.XfadeOutPartner);
  const PartRec* partner = side ? in : out;
  if (partner == nullptr) return;
  const int64_t inEnd = in ? int64_t{in->Start} + in->Length : INT64_MIN;
  const int64_t outStart = out ? out->Start : INT64_MAX;
  XfadeStretch x = {partner, side != 0, s.start, s.start + s.length, 0, 0};
  x.x0 = static_cast<int>(std::clamp<int64_t>(SectionX(x.start), -1, v.PartAreaWidth + 1));
  x.x1 = static_cast<int>(std::clamp<int64_t>(SectionX(x.end), -1, v.PartAreaWidth + 1));
  const int y0 = ArrRowTop(v, static_cast<int32_t>(track) - v.FirstTrack), y1 = y0 + rh;
  const Colours c = PartColours(p);
  FillSolid(dc, x.x0, y0 - 1, x.x1, y1 + 1, (p.Flags & kPartSelected) ? 0 : kDefaultPart);
  DrawXfadeFades(dc, p, x, inEnd, outStart, y0 + rh / 2, rh / 2 - 1, BrushOf(c), PenOf(c.fill), PenOf(c.frame));
}

}  // namespace

// The column of a time-line position, not clamped.
int64_t SectionX(int64_t pos) {
  const ArrViewRec& v = ArrView();
  return (pos + kArrTimeShift - v.Origin) / std::max(v.Hzoom, 1);
}

bool SectionColumns(const ArrRec* arr, const Section& s, uint32_t track, int* x0, int* x1) {
  const ArrViewRec& v = ArrView();
  const PartRec& p = *ArrPart(arr, s.slot);
  if (static_cast<int32_t>(track) < v.FirstTrack || static_cast<int32_t>(track) > v.FirstTrack + v.VisibleRows)
    return false;
  const int64_t xa = SectionX(s.start), xb = SectionX(s.start + s.length);
  if (xb < -1 || xa > v.PartAreaWidth + 1) return false;
  *x0 = static_cast<int>(std::max<int64_t>(-1, xa));
  *x1 = static_cast<int>(std::min<int64_t>(v.PartAreaWidth + 1, xb));
  const bool whole = s.start == p.Start && s.length == p.Length;
  if (*x1 < *x0 || *x1 == 0) return false;
  if (*x1 == *x0) {
    if (!whole) return false;
    *x1 = *x0 + 1;
  }
  return true;
}

// What every section drawer draws first: the box (filled, or the gain
// envelope over the default colour), an Audio section's crossfade regions,
// and the frame. False, drawing nothing, when the section does not show.
bool DrawSectionBox(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, SectionBox* b) {
  const ArrViewRec& v = ArrView();
  const PartRec& p = *ArrPart(arr, s.slot);
  int x0 = 0, x1 = 0;
  if (!SectionColumns(arr, s, track, &x0, &x1)) return false;
  auto xOf = SectionX;
  const bool whole = s.start == p.Start && s.length == p.Length;
  const int rh = v.Vzoom;
  const int y0 = ArrRowTop(v, static_cast<int32_t>(track) - v.FirstTrack);
  const int y1 = y0 + rh;
  const Colours c = PartColours(p);
  const bool audio = p.TakeKind == kTakeAudio;
  const bool selected = (p.Flags & kPartSelected) != 0;
  const int64_t offsetIn = s.start - p.Start;
  const uint32_t g0 = whole ? p.GainStart : ArrPartGainAt(static_cast<int32_t>(offsetIn), p);
  const uint32_t g1 = whole ? p.GainEnd : ArrPartGainAt(static_cast<int32_t>(offsetIn + s.length), p);
  // The centre line: half a row below the row's top.
  const int centre = y0 + rh / 2;
  const int half = rh / 2 - 1;

  // A hatched brush fills the gaps between its lines with the default
  // colour, whatever the DC held before.
  std::optional<DcColours> hatchGaps;
  if (c.hatch >= 0) hatchGaps.emplace(dc, OPAQUE, CLR_INVALID, kDefaultPart);
  const bool envelope = audio && rh >= 14 && (selected || ShowPartVol) && p.PlayChannel >= 1 && p.PlayChannel <= 192;
  if (envelope) {
    const RECT box = {x0, y0 - 1, x1, y1 + 1};
    const COLORREF under = selected ? 0 : kDefaultPart;
    if (g0 == g1 && c.hatch < 0) {
      // Pen and brush of one colour: the rectangle is a fill.
      FillOver(dc, box, under, FlatEnvelope(s.start, s.length, centre, half, g0, 0), c.fill);
    } else {
      FillSolid(dc, box.left, box.top, box.right, box.bottom, under);
      HGDIOBJ ob = SelectObject(dc, BrushOf(c)), op = SelectObject(dc, PenOf(c.fill));
      DrawGainEnvelope(dc, s.start, s.length, centre, half, g0, g1, p.FadeCurve, 0);
      SelectObject(dc, ob);
      SelectObject(dc, op);
    }
  } else if (c.hatch < 0) {
    FillSolid(dc, x0, y0 - 1, x1, y1 + 1, c.fill);
  } else {
    HGDIOBJ ob = SelectObject(dc, BrushOf(c));
    PatBlt(dc, x0, y0 - 1, x1 - x0, rh + 2, PATCOPY);
    SelectObject(dc, ob);
  }

  // Crossfade regions: in each overlap with a partner this section meets,
  // the partner's fade and this Part's (its fade-in over the crossfade-in,
  // its fade-out over the crossfade-out) as envelopes over the box. Where
  // the two overlaps meet, the crossfade-in keeps their common stretch.
  // Only a partner on a lower layer gives this Part a region: a higher or
  // equal one draws the region itself, or neither Part does.
  const PartRec* in = LowerPartner(arr, p, p.XfadeInPartner);
  const PartRec* out = LowerPartner(arr, p, p.XfadeOutPartner);
  const int64_t inEnd = in ? int64_t{in->Start} + in->Length : INT64_MIN;
  const int64_t outStart = out ? out->Start : INT64_MAX;
  const int64_t sEnd = s.start + s.length;
  // Covered at its start: the first Part the start overlaps begins
  // earlier.
  const PartRec* under = p.OverlapLink != kArrNoLink ? ArrPart(arr, p.OverlapLink) : nullptr;
  const bool coveredAtStart = under != nullptr && under->Start != kPartFreeStart && under->Start < p.Start;
  XfadeStretch xf[2];
  int nXf = 0;
  if (audio && s.start < inEnd) xf[nXf++] = {in, true, s.start, std::min(sEnd, inEnd), 0, 0};
  if (audio && outStart != INT64_MAX) {
    const int64_t from = std::max({s.start, outStart, inEnd});
    if (from < sEnd) xf[nXf++] = {out, false, from, sEnd, 0, 0};
  }
  for (int k = 0; k < nXf; ++k) {
    XfadeStretch& x = xf[k];
    x.x0 = static_cast<int>(std::clamp<int64_t>(xOf(x.start), x0, x1));
    x.x1 = static_cast<int>(std::clamp<int64_t>(xOf(x.end), x0, x1));
    const Section region = {s.slot, x.start, x.end - x.start};
    const int64_t spanEnd = x.in ? inEnd : int64_t{p.Start} + p.Length;
    ArrDrawXfadeSection(arr, region, track, dc, 0, x.start == p.Start, x.end == spanEnd, coveredAtStart,
                        x.in ? 1 : 0);
  }
  hatchGaps.reset();
  // The plain stretch between the crossfade regions, in columns.
  const bool xfFirst = nXf > 0 && xf[0].in, xfLast = nXf > 0 && !xf[nXf - 1].in;
  const int plainX0 = xfFirst ? xf[0].x1 : x0, plainX1 = xfLast ? xf[nXf - 1].x0 : x1;

  // Frame.
  const bool linkPrev = (p.Flags & kPartLinkPrev) != 0, linkNext = (p.Flags & kPartLinkNext) != 0;
  // The edge mark: the name stands there, at the end of the crossfade-in
  // partner on whichever layer it lies, else at the Part's start. A section
  // starting there in the start's own column still shows the left edge.
  const PartRec* inAny = p.XfadeInPartner != kArrNoLink ? ArrPart(arr, p.XfadeInPartner) : nullptr;
  const int64_t edgeMark = inAny != nullptr && inAny->Start != kPartFreeStart
                               ? std::max<int64_t>(p.Start, int64_t{inAny->Start} + inAny->Length)
                               : int64_t{p.Start};
  const bool leftEdge = s.start == p.Start || (s.start == edgeMark && xOf(edgeMark) == xOf(p.Start));
  const bool rightEdge = s.start + s.length == int64_t{p.Start} + p.Length;
  const int ey0 = linkPrev ? y0 - 1 : y0 + 1, ey1 = linkNext ? y1 + 1 : y1 - 1;
  Seg edges[2];
  int nEdges = 0;
  if (leftEdge) edges[nEdges++] = {x0, ey0, x0, ey1};
  if (rightEdge) edges[nEdges++] = {x1 - 1, ey0, x1 - 1, ey1};
  {
    // The frame: the top edge's black line, then the frame colour's lines,
    // one call each.
    Seg segs[6];
    int n = 0;
    if (!linkPrev) {
      const Seg top = {x0, y0 - 1, x1, y0 - 1};
      if (c.frame == 0)
        segs[n++] = top;
      else
        DrawSegs(dc, 0, &top, 1);
      segs[n++] = {x0, y0, x1, y0};
    }
    for (int i = 0; i < nEdges; ++i) segs[n++] = edges[i];
    if (!linkNext) {
      segs[n++] = {x0, y1 - 1, x1, y1 - 1};
      segs[n++] = {x0 + 1, y1, x1, y1};
    }
    DrawSegs(dc, c.frame, segs, n);
    // The corner pixel marks a start that no other Part of the track lies
    // under.
    if (!linkNext && leftEdge && !coveredAtStart) {
      const Seg corner = {x0, y1, x0 + 1, y1};
      DrawSegs(dc, 0x404040, &corner, 1);
    }
  }

  // Contents. The font goes into the DC only around the text calls
  // themselves: selecting one is among the dearest calls of a Part.
  HGDIOBJ font = StockOf(rh < 10 ? ANSI_VAR_FONT : DEFAULT_GUI_FONT);
  // The name stands at the Part's start, or right after its crossfade-in
  // region, inside the plain stretch.
  const int64_t plainStart = xfFirst ? xf[0].end : s.start, plainEnd = xfLast ? xf[nXf - 1].start : sEnd;
  const bool nameWanted = plainStart < plainEnd && plainStart == edgeMark;
  const bool nameFits = nameWanted && plainX1 - plainX0 >= 4;
  // The name and a time lock's mark, put together by hand: the formatted
  // print costs more than the rest of the box.
  char name[72];
  const size_t nameLength = strnlen(p.Name, sizeof p.Name);
  std::memcpy(name, p.Name, nameLength);
  const char* mark = (p.Flags & kPartTimelocked) ? " *" : "";
  std::memcpy(name + nameLength, mark, std::strlen(mark) + 1);
  *b = SectionBox{};
  b->p = &p;
  b->x0 = x0;
  b->x1 = x1;
  b->y0 = y0;
  b->y1 = y1;
  b->rh = rh;
  b->c = c;
  b->selected = selected;
  b->envelope = envelope;
  b->linkPrev = linkPrev;
  b->linkNext = linkNext;
  b->leftEdge = leftEdge;
  b->rightEdge = rightEdge;
  b->nameWanted = nameWanted;
  b->nameFits = nameFits;
  b->g0 = g0;
  b->g1 = g1;
  b->centre = centre;
  b->half = half;
  std::copy(xf, xf + nXf, b->xf);
  b->nXf = nXf;
  b->plainX0 = plainX0;
  b->plainX1 = plainX1;
  std::copy(edges, edges + nEdges, b->edges);
  b->nEdges = nEdges;
  b->font = font;
  std::memcpy(b->name, name, sizeof name);
  return true;
}

// The name transparent over the box, in the text colour.
void DrawSectionName(HDC dc, const SectionBox& b, RECT r, UINT format) {
  const DcColours colours(dc, TRANSPARENT, b.c.ink);
  HGDIOBJ oldFont = SelectObject(dc, b.font);
  DrawTextA(dc, b.name, -1, &r, format | DT_SINGLELINE | DT_LEFT | DT_NOPREFIX);
  SelectObject(dc, oldFont);
}

// What every section drawer draws last: the snap point, the row separator
// and the locators that fall on the section.
void DrawSectionMarks(HDC dc, const SectionBox& b, int drawLocators) {
  const PartRec& p = *b.p;
  const int x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1, rh = b.rh;
  const Colours& c = b.c;
  const bool linkPrev = b.linkPrev, linkNext = b.linkNext;
  auto xOf = SectionX;
  // Snap point.
  if (p.SnapPoint != 0) {
    const int64_t sx = xOf(int64_t{p.Start} + p.SnapPoint);
    if (sx > x0 && sx < x1) {
      // The box shows between the dots.
      const DcColours colours(dc, TRANSPARENT, CLR_INVALID);
      HGDIOBJ op = SelectObject(dc, PenOf(c.frame, PS_DOT));
      VLine(dc, static_cast<int>(sx), linkNext ? y1 - 2 : y1, y0);
      SelectObject(dc, op);
    }
  }
  if (ArrView().Grid && !linkPrev) {
    const Seg sep = {x0, y0 - 1, x1, y0 - 1};
    DrawSegs(dc, ArrView().Color[1], &sep, 1);
  }
  if (drawLocators) {
    const int32_t locs[3] = {Locs().NowLoc, Locs().LeftLoc, Locs().RightLoc};
    for (int k = 0; k < 3; ++k) {
      const int64_t lx = xOf(locs[k]);
      HBRUSH pattern = ArrLocatorBrush(k);
      if (lx < x0 || lx >= x1 || pattern == nullptr) continue;
      HGDIOBJ o = SelectObject(dc, pattern);
      PatBlt(dc, static_cast<int>(lx), y0 - 1, 1, rh + 2, PATINVERT);
      SelectObject(dc, o);
    }
  }
}

}  // namespace arrpaint
