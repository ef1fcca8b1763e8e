// Names written straight into a DIB section's pixels from characters drawn
// once by the text call and kept.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "mixer/arrange/win32/arrpaintpriv.h"
#include "mixer/model/win32/draw.h"

namespace arrpaint {

// A character drawn once by the text call and kept (see below).
struct Glyph {
  int advance;               // pixels the pen moves
  int left, top, w, h;       // the drawn pixels' box, from the pen's position
  std::vector<uint32_t> px;  // w x h, the background's pixel where nothing is drawn
};

namespace {

// ---- Names written straight into the pixels ----
//
// A name is one line of text, opaque on its background, clipped to its
// box: what ExtTextOut draws. The text call is by far the dearest part of a
// Part's drawing, so on a DIB section each character is drawn by
// ExtTextOut once (alone, on the name's background, in its ink), kept for
// later paints, and the names are put together from those pictures. The
// fonts are stock fonts, which keep their handles for the program's run;
// a change of the system's font smoothing forgets every picture. Put together
// they give the same pixels as the text call as long as no two characters'
// pictures share a column; a name where they would is left to the text
// call.

// The characters of one font in one ink on one background, by character:
// the kept picture (in `glyphs`), null before the character was drawn or
// when its picture could not be kept, which `tried` tells apart.
struct GlyphSet {
  HGDIOBJ font;
  COLORREF ink, back;
  int height;  // the font's line height
  const Glyph* kept[256];
  bool tried[256];
};
// Deques: a name holds its set and its glyphs by address while more are
// added. At most kGlyphSets sets are kept (a set per font, ink and
// background): one more forgets them all.
std::deque<GlyphSet> glyphSets;
std::deque<Glyph> glyphs;
constexpr size_t kGlyphSets = 64;
// The font smoothing the kept pictures were drawn with.
UINT keptSmoothing[3] = {~0u, ~0u, ~0u};

// A scratch section that each character is drawn into alone, made by
// the first paint that draws a name and kept for the program's run.
constexpr int kGlyphCell = 64, kGlyphPen = 16;
struct GlyphScratch {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  uint32_t* bits = nullptr;
  bool Open() {
    if (dc) return bits != nullptr;
    dc = CreateCompatibleDC(nullptr);
    void* b = nullptr;
    bm = dc ? CreateDib32(dc, kGlyphCell, kGlyphCell, &b) : nullptr;
    if (bm) SelectObject(dc, bm);
    bits = static_cast<uint32_t*>(b);
    return bits != nullptr;
  }
} glyphScratch;

void ForgetGlyphs() {
  glyphSets.clear();
  glyphs.clear();
}

}  // namespace

void KeepGlyphsIfTextUnchanged() {
  UINT now[3] = {0, 0, 0};
  SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &now[0], 0);
  SystemParametersInfoA(SPI_GETFONTSMOOTHINGTYPE, 0, &now[1], 0);
  SystemParametersInfoA(SPI_GETFONTSMOOTHINGCONTRAST, 0, &now[2], 0);
  if (std::equal(std::begin(now), std::end(now), std::begin(keptSmoothing))) return;
  ForgetGlyphs();
  std::copy(std::begin(now), std::end(now), std::begin(keptSmoothing));
}

namespace {

GlyphSet* GlyphSetOf(HGDIOBJ font, COLORREF ink, COLORREF back) {
  for (GlyphSet& set : glyphSets)
    if (set.font == font && set.ink == ink && set.back == back) return set.height >= 0 ? &set : nullptr;
  if (glyphSets.size() >= kGlyphSets) ForgetGlyphs();
  GlyphSet set{font, ink, back, -1, {}, {}};
  if (glyphScratch.Open()) {
    HGDIOBJ old = SelectObject(glyphScratch.dc, font);
    TEXTMETRICA tm{};
    if (GetTextMetricsA(glyphScratch.dc, &tm)) set.height = static_cast<int>(tm.tmHeight);
    SelectObject(glyphScratch.dc, old);
  }
  glyphSets.push_back(set);
  return set.height >= 0 ? &glyphSets.back() : nullptr;
}

// The character drawn alone by the text call; null when its picture
// cannot be kept.
const Glyph* GlyphOf(GlyphSet& set, uint8_t ch) {
  if (set.kept[ch] != nullptr || set.tried[ch]) return set.kept[ch];
  set.tried[ch] = true;
  HDC dc = glyphScratch.dc;
  const uint32_t bk = PixelOf(set.back);
  SyncPixels();
  FillRun(glyphScratch.bits, kGlyphCell * kGlyphCell, bk);
  HGDIOBJ old = SelectObject(dc, set.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, set.ink);
  const char text[1] = {static_cast<char>(ch)};
  SIZE size{};
  const bool ok =
      GetTextExtentPoint32A(dc, text, 1, &size) && ExtTextOutA(dc, kGlyphPen, kGlyphPen, 0, nullptr, text, 1, nullptr);
  SelectObject(dc, old);
  SyncPixels();
  // A character reaching the cell's edge may have been cut: not kept.
  if (!ok || size.cx < 0 || size.cx > kGlyphCell - 2 * kGlyphPen) return nullptr;
  int x0 = kGlyphCell, y0 = kGlyphCell, x1 = -1, y1 = -1;
  for (int y = 0; y < kGlyphCell; ++y)
    for (int x = 0; x < kGlyphCell; ++x)
      if (glyphScratch.bits[y * kGlyphCell + x] != bk)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 >= 0 && (x0 == 0 || y0 == 0 || x1 == kGlyphCell - 1 || y1 == kGlyphCell - 1)) return nullptr;
  Glyph g{size.cx, 0, 0, 0, 0, {}};
  if (x1 >= 0) {
    g.left = x0 - kGlyphPen, g.top = y0 - kGlyphPen, g.w = x1 - x0 + 1, g.h = y1 - y0 + 1;
    g.px.resize(static_cast<size_t>(g.w) * g.h);
    for (int y = 0; y < g.h; ++y)
      std::copy_n(glyphScratch.bits + (y0 + y) * kGlyphCell + x0, g.w, g.px.begin() + y * g.w);
  }
  glyphs.push_back(std::move(g));
  set.kept[ch] = &glyphs.back();
  return set.kept[ch];
}

// n pixels from `from` to `to`, four a step: a character's row is a few
// pixels, too short for a call to the library's copy.
void CopyPixels(uint32_t* to, const uint32_t* from, int n) {
  int i = 0;
  for (; n - i >= 4; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  for (; i < n; ++i) to[i] = from[i];
}

}  // namespace

bool LayOutName(const Pixels& px, HGDIOBJ font, int x, int y, const RECT& clip, const char* name, COLORREF ink,
                COLORREF back, NameLine* out) {
  GlyphSet* set = GlyphSetOf(font, ink, back);
  const size_t n = std::strlen(name);
  if (set == nullptr || n > 255) return false;
  int pen = x, drawnTo = INT32_MIN;
  for (size_t i = 0; i < n; ++i) {
    const Glyph* g = GlyphOf(*set, static_cast<uint8_t>(name[i]));
    if (g == nullptr) return false;
    if (g->w > 0) {
      if (pen + g->left < drawnTo) return false;  // would meet the character before
      drawnTo = pen + g->left + g->w;
    }
    out->glyph[i] = g;
    pen += g->advance;
  }
  out->n = n;
  out->x = x, out->y = y, out->end = pen, out->height = set->height;
  out->clip = {std::max<int>(clip.left, 0), std::max<int>(clip.top, 0), std::min<int>(clip.right, px.w),
               std::min<int>(clip.bottom, px.h)};
  out->back = PixelOf(back);
  out->covered = {std::max<int>(x, out->clip.left), std::max<int>(y, out->clip.top),
                  std::min<int>(pen, out->clip.right), std::min<int>(y + set->height, out->clip.bottom)};
  return true;
}

void WriteName(const Pixels& px, const NameLine& line) {
  const int cl = line.clip.left, ct = line.clip.top, cr = line.clip.right, cb = line.clip.bottom;
  const int x = line.x, y = line.y, lineEnd = line.end;
  const uint32_t bk = line.back;
  SyncPixels();
  // The background behind the whole line, then each character's pixels.
  FillPixels(px, line.covered.left, line.covered.top, line.covered.right, line.covered.bottom, bk);
  int pen = x;
  for (size_t i = 0; i < line.n; ++i) {
    const Glyph& g = *line.glyph[i];
    const int gx = pen + g.left, gy = y + g.top;
    pen += g.advance;
    // A picture within the background just filled is copied whole: its
    // background pixels are that background's. Parts reaching past it
    // keep what lies there.
    const bool inside = gx >= x && gx + g.w <= lineEnd && gy >= y && gy + g.h <= y + line.height;
    const int c0 = std::max(0, cl - gx), c1 = std::min(g.w, cr - gx);
    for (int r = std::max(0, ct - gy); r < g.h && gy + r < cb; ++r) {
      const uint32_t* src = &g.px[static_cast<size_t>(r) * g.w];
      uint32_t* row = px.Row(gy + r);
      if (inside)
        CopyPixels(row + (gx + c0), src + c0, c1 - c0);
      else
        for (int c = c0; c < c1; ++c)
          if (src[c] != bk) row[gx + c] = src[c];
    }
  }
}

}  // namespace arrpaint
