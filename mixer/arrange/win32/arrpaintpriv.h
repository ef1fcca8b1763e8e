// What the arrange window's drawing files share: the pens, brushes and
// direct pixels of one paint, the Parts' colours, and the pieces of a
// section's picture (box, frame, marks, waveforms, curves) that the
// drawers of each Take kind put together.
#pragma once

#include <emmintrin.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mixer/arrange/arrview.h"
#include "mixer/arrange/win32/arrwnd.h"
#include "mixer/model/arr.h"
#include "mixer/model/take.h"

namespace arrpaint {

constexpr COLORREF kSelectedFill = 0x808080;
constexpr COLORREF kDefaultPart = 0xC0C0C0;

inline int KindIndex(uint32_t kind) { return kind == kTakeAudio ? 0 : kind == kTakeAutom ? 1 : 2; }

struct Gdi {
  HGDIOBJ obj;
  explicit Gdi(HGDIOBJ o) : obj(o) {}
  ~Gdi() {
    if (obj) DeleteObject(obj);
  }
  operator HGDIOBJ() const { return obj; }
};

// The background mode and the text and background colours set for one
// drawing step and given back when it ends: drawing leaves the DC's own as
// it found them. CLR_INVALID leaves a colour alone.
class DcColours {
 public:
  DcColours(HDC dc, int mode, COLORREF text, COLORREF back = CLR_INVALID)
      : dc_(dc),
        mode_(SetBkMode(dc, mode)),
        text_(text != CLR_INVALID ? SetTextColor(dc, text) : CLR_INVALID),
        back_(back != CLR_INVALID ? SetBkColor(dc, back) : CLR_INVALID) {}
  ~DcColours() {
    if (back_ != CLR_INVALID) SetBkColor(dc_, back_);
    if (text_ != CLR_INVALID) SetTextColor(dc_, text_);
    SetBkMode(dc_, mode_);
  }
  DcColours(const DcColours&) = delete;
  DcColours& operator=(const DcColours&) = delete;

 private:
  HDC dc_;
  int mode_;
  COLORREF text_, back_;
};

void VLine(HDC dc, int x, int y0, int y1);
void HLine(HDC dc, int x0, int x1, int y);

// ---- One paint's objects and pixels (arrpaintgdi.cpp) ----

// Pens and brushes of the running paint, by colour (and style): made once,
// deleted when the outermost paint ends.
HGDIOBJ PenOf(COLORREF c, int style = PS_SOLID);
// A stock object, asked for once per paint: asking for a stock font costs
// a call into the system for its dots per inch each time.
HGDIOBJ StockOf(int which);
HBRUSH BrushOf(COLORREF c);
HBRUSH HatchOf(int style, COLORREF c);

// Open while a paint runs; the outermost one frees the cached objects and
// forgets what the paint found out (direct pixels, whether samples may be
// read).
struct PaintScope {
  PaintScope();
  ~PaintScope();
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
};
// Whether a paint (a PaintScope) is open.
bool PaintRunning();
// Before pixels are read or written directly: GDI's calls so far have
// reached them. Free while a paint runs (batching is off then).
void SyncPixels();

// Open while a clipped redraw of the drawing's own runs (a Part redrawn in
// a crossfade region only): direct writes would pass the clip.
struct ClipScope {
  ClipScope();
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;
};

// The pixels of a 32-bit DIB section selected into a DC that drawing may
// write directly: no clipping region of the application's, no origin
// offsets, text mapping, plain copy mode. Anything else (a window's DC, a
// device-dependent bitmap, a clipped redraw) is drawn through GDI calls;
// both give the same picture.
struct Pixels {
  uint8_t* bits = nullptr;
  int w = 0, h = 0;
  int64_t stride = 0;  // bytes from one row to the next, negative bottom-up
  uint8_t* row0 = nullptr;
  uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(row0 + stride * y); }
};
bool DirectPixels(HDC dc, Pixels* out);

// A COLORREF as a 32-bit DIB pixel.
uint32_t PixelOf(COLORREF c);

// Sets n pixels from p on, four a store (both Windows builds have SSE2).
inline void FillRun(uint32_t* p, int n, uint32_t v) {
  const __m128i four = _mm_set1_epi32(static_cast<int>(v));
  uint32_t* const end = p + std::max(n, 0);
  for (; end - p >= 4; p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four);
  while (p < end) *p++ = v;
}

// Fills [x0, x1) x [y0, y1) of the pixels, clipped to them, with a pixel.
// Inline: a waveform fills one short column per call.
inline void FillPixels(const Pixels& px, int x0, int y0, int x1, int y1, uint32_t v) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, px.w), y1 = std::min(y1, px.h);
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t* row = reinterpret_cast<uint8_t*>(px.Row(y0) + x0);
  if (x1 - x0 == 1) {
    for (int y = y0; y < y1; ++y, row += px.stride) *reinterpret_cast<uint32_t*>(row) = v;
    return;
  }
  for (int y = y0; y < y1; ++y, row += px.stride) FillRun(reinterpret_cast<uint32_t*>(row), x1 - x0, v);
}
// Fills [x0, x1) x [y0, y1) with a colour.
void FillSolid(HDC dc, int x0, int y0, int x1, int y1, COLORREF c);
// What filling `outer` and then `inner` gives, each pixel written once
// where `inner` lies within `outer`.
void FillOver(HDC dc, const RECT& outer, COLORREF outerColour, const RECT& inner, COLORREF innerColour);

// Horizontal and vertical one-pixel lines in a colour, each from its first
// point up to (not including) its second, as LineTo draws them.
struct Seg {
  int xa, ya, xb, yb;
};
void DrawSegs(HDC dc, COLORREF c, const Seg* segs, int n);

// ---- Names written straight into the pixels (arrpaintglyphs.cpp) ----

struct Glyph;
// A name laid out in kept characters, to be written into the pixels: its
// characters, place, clip and background, and the rectangle whose every
// pixel writing it sets (its background, clipped), which what is drawn
// under it beforehand may leave alone. Written before the next name is
// laid out (which may forget the kept characters).
struct NameLine {
  const Glyph* glyph[256];
  size_t n;
  int x, y, end, height;
  RECT clip;
  uint32_t back;
  RECT covered;
};
// The name at (x, y) in `font` (a stock font), opaque on `back` in `ink`,
// clipped to `clip`, laid out; false when it must be left to the text call.
bool LayOutName(const Pixels& px, HGDIOBJ font, int x, int y, const RECT& clip, const char* name, COLORREF ink,
                COLORREF back, NameLine* out);
void WriteName(const Pixels& px, const NameLine& line);
// At the start of a paint: the characters kept by earlier paints are
// forgotten when the system's text drawing settings changed since.
void KeepGlyphsIfTextUnchanged();

// ---- Waveforms (arrpaintwaves.cpp) ----

// Display points of a stretch of a Take; false when there are none now.
bool TakePoints(TakeRec* take, uint32_t ref, int64_t start, int32_t columns, int64_t length,
                std::vector<int16_t>* out);
// The points' picture from column x about the centre line, filled or as
// two outlines.
// Pixels in `hidden`, which is drawn over whole later, may be left alone.
void DrawWavePoints(HDC dc, int x, int centre, int half, const std::vector<int16_t>& pts, int inverted,
                    COLORREF colour, int filled, const RECT& hidden = RECT{0, 0, 0, 0});
// A full paint checks each kept overview against its file again.
void ForgetOverviews();
// The end of a paint: whether samples may be read is asked again.
void ForgetSamplesReadable();

// ---- Envelopes and curves (arrpaintcurves.cpp) ----

RECT FlatEnvelope(int64_t start, int64_t length, int centre, int half, uint32_t g, int extra);
void DrawGainEnvelope(HDC dc, int64_t start, int64_t length, int centre, int half, uint32_t g0, uint32_t g1,
                      int curve, int extra);
void OutlineGainEnvelope(HDC dc, int64_t start, int64_t length, int centre, int half, uint32_t g0, uint32_t g1,
                         int curve, COLORREF colour, int left, int right);
void DrawXfadeEnvelope(HDC dc, int64_t fadeStart, int64_t fadeLength, int curve, uint32_t from, uint32_t to,
                       int64_t secStart, int64_t secEnd, int centre, int half, int extra);
void DrawMidiNotes(HDC dc, const PartRec& p, int64_t start, int64_t end, int top, int bottom, const RECT& clip,
                   COLORREF ink);
void DrawAutomCurve(HDC dc, const PartRec& p, int64_t start, int64_t end, int top, int bottom, const RECT& clip,
                    COLORREF ink);

// ---- A section's box, frame and marks (arrpaintbox.cpp) ----

struct Colours {
  COLORREF fill, ink, frame;
  int greyed;
  int hatch;  // -1 solid, else the hatch style
};
Colours PartColours(const PartRec& p);
HBRUSH BrushOf(const Colours& c);

struct Section {
  uint32_t slot;
  int64_t start, length;
};

// A crossfade stretch of a section: the partner whose overlap it lies in,
// on which side of the Part (the crossfade-in or the crossfade-out), its
// stretch [start, end) of the time line and its columns [x0, x1).
struct XfadeStretch {
  const PartRec* partner;
  bool in;
  int64_t start, end;
  int x0, x1;
};

// A section's place and looks, worked out once for the drawer of its kind:
// its columns [x0, x1) and rows, colours, gains at its ends, the crossfade
// stretches it holds and the plain stretch between them, its edges, and
// whether and where its name goes.
struct SectionBox {
  const PartRec* p;
  int x0, x1, y0, y1, rh;
  Colours c;
  bool selected, envelope, linkPrev, linkNext, leftEdge, rightEdge, nameWanted, nameFits;
  uint32_t g0, g1;
  int centre, half;
  XfadeStretch xf[2];
  int nXf;
  int plainX0, plainX1;
  Seg edges[2];
  int nEdges;
  HGDIOBJ font;
  char name[72];
};

// The crossfade partner `link` of `p` when it lies on a lower layer.
const PartRec* LowerPartner(const ArrRec* arr, const PartRec& p, uint16_t link);
// The column of a time-line position, not clamped.
int64_t SectionX(int64_t pos);
// The columns [x0, x1) of a section's box; false when the section does
// not show. The box covers them whole over the track's row band, from one
// pixel above the row to one below it.
bool SectionColumns(const ArrRec* arr, const Section& s, uint32_t track, int* x0, int* x1);
bool DrawSectionBox(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, SectionBox* b);
void DrawSectionName(HDC dc, const SectionBox& b, RECT r, UINT format);
void DrawSectionMarks(HDC dc, const SectionBox& b, int drawLocators);

// ---- Sections by kind (arrpaintsections.cpp) ----

// A section by the drawer of its Part's Take kind.
void DrawSection(HDC dc, const ArrRec* arr, const Section& s, uint32_t track, int drawLocators);
// Whether DrawSection draws a Part of this Take kind at all.
bool KindDrawn(uint32_t kind);

// Calls fn(section) for every visible section of the track that meets the
// view.
template <typename Fn> void ForEachSection(const ArrRec* arr, uint32_t track, Fn fn) {
  ArrSection s{-1, 0, 0};
  const ArrViewRec& v = ArrView();
  const int64_t first = int64_t{v.Origin} - kArrTimeShift, last = first + v.Span;
  while (ArrNxtVisibleSection(arr, track, &s)) {
    if (s.Part < 0) break;
    if (int64_t{s.Start} + s.Length < first) continue;
    if (s.Start > last) break;
    fn(Section{static_cast<uint32_t>(s.Part), s.Start, s.Length});
  }
}

// ---- Ruler, grid, markers, locators (arrpaintruler.cpp) ----

// A full paint draws every locator anew.
void ForgetLocFlags();

}  // namespace arrpaint
