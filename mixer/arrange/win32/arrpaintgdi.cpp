// The objects and pixels of one paint of the arrange window: pens and
// brushes made once per paint, the direct pixels of a DIB section, and the
// fills and lines drawn through either.
#include <algorithm>
#include <vector>

#include "mixer/arrange/win32/arrpaintpriv.h"

namespace arrpaint {

namespace {

// The bitmap whose row order was last found, while a paint runs.
HGDIOBJ directBitmap = nullptr;
void* directBits = nullptr;
bool directTopDown = true;
// The DC whose direct pixels were last looked at in the running paint.
HDC directDc = nullptr;

// Pens and brushes of one paint (or one Part's redraw), by kind and
// colour: each is made once and deleted when the outermost paint ends, so
// that 2000 Parts in a few dozen colours cost a few dozen objects. Every
// drawing routine selects its previous objects back before it returns.
struct CachedObj {
  int kind;  // 0 pen, 1 solid brush, 2.. hatched brush (style + 2)
  int style;
  COLORREF colour;
  HGDIOBJ obj;
};
std::vector<CachedObj> gdiCache;
int paintDepth = 0;
// The thread's GDI batch limit before the outermost paint began: a paint
// runs with batching off, so that every GDI call has reached the pixels
// when it returns and direct writes need no flush between them.
DWORD batchKept = 0;

// The stock objects asked for in the running paint, by number; null not
// asked yet.
HGDIOBJ stock[STOCK_LAST + 1] = {};

HGDIOBJ Cached(int kind, int style, COLORREF colour) {
  for (const CachedObj& o : gdiCache)
    if (o.kind == kind && o.style == style && o.colour == colour) return o.obj;
  HGDIOBJ obj = kind == 0   ? static_cast<HGDIOBJ>(CreatePen(style, 1, colour))
                : kind == 1 ? static_cast<HGDIOBJ>(CreateSolidBrush(colour))
                            : static_cast<HGDIOBJ>(CreateHatchBrush(style, colour));
  gdiCache.push_back({kind, style, colour, obj});
  return obj;
}

// Clipped redraws (ClipScope) that run; direct writes would pass their
// clip.
int clipDepth = 0;
bool directOk = false;
Pixels directPx;

bool DirectPixelsOf(HDC dc, Pixels* out) {
  HGDIOBJ bm = GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION ds{};
  if (bm == nullptr || GetObjectA(bm, sizeof ds, &ds) != static_cast<int>(sizeof ds)) return false;
  if (ds.dsBm.bmBits == nullptr || ds.dsBm.bmBitsPixel != 32 || ds.dsBmih.biCompression != BI_RGB) return false;
  if (GetMapMode(dc) != MM_TEXT || GetROP2(dc) != R2_COPYPEN) return false;
  POINT vp{}, wo{};
  GetViewportOrgEx(dc, &vp);
  GetWindowOrgEx(dc, &wo);
  if (vp.x != 0 || vp.y != 0 || wo.x != 0 || wo.y != 0) return false;
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  const int clipped = GetClipRgn(dc, clip);
  DeleteObject(clip);
  if (clipped != 0) return false;
  out->bits = static_cast<uint8_t*>(ds.dsBm.bmBits);
  out->w = ds.dsBm.bmWidth;
  out->h = ds.dsBm.bmHeight;
  if (out->w <= 0 || out->h <= 0) return false;
  const int64_t pitch = ds.dsBm.bmWidthBytes;
  // Which memory row is the top line: the header's sign does not always
  // tell (some systems report a top-down section with a positive height),
  // so the first row's first pixel is changed for a moment and read back.
  // Once per bitmap and paint.
  if (directBitmap != bm || directBits != out->bits) {
    GdiFlush();
    uint32_t* first = reinterpret_cast<uint32_t*>(out->bits);
    const uint32_t saved = *first;
    const COLORREF before = GetPixel(dc, 0, 0);
    *first = saved ^ 0x00FFFFFFu;
    directTopDown = GetPixel(dc, 0, 0) != before;
    *first = saved;
    directBitmap = bm;
    directBits = out->bits;
  }
  out->stride = directTopDown ? pitch : -pitch;
  out->row0 = directTopDown ? out->bits : out->bits + pitch * (out->h - 1);
  return true;
}

}  // namespace

void VLine(HDC dc, int x, int y0, int y1) {
  MoveToEx(dc, x, y0, nullptr);
  LineTo(dc, x, y1);
}
void HLine(HDC dc, int x0, int x1, int y) {
  MoveToEx(dc, x0, y, nullptr);
  LineTo(dc, x1, y);
}

HGDIOBJ PenOf(COLORREF c, int style) { return Cached(0, style, c); }
HBRUSH BrushOf(COLORREF c) { return static_cast<HBRUSH>(Cached(1, 0, c)); }
HBRUSH HatchOf(int style, COLORREF c) { return static_cast<HBRUSH>(Cached(2, style, c)); }

HGDIOBJ StockOf(int which) {
  if (paintDepth == 0 || which < 0 || which > STOCK_LAST) return GetStockObject(which);
  if (stock[which] == nullptr) stock[which] = GetStockObject(which);
  return stock[which];
}

PaintScope::PaintScope() {
  if (paintDepth++ > 0) return;
  GdiFlush();
  batchKept = GdiSetBatchLimit(1);
  KeepGlyphsIfTextUnchanged();
}

PaintScope::~PaintScope() {
  if (--paintDepth > 0) return;
  if (batchKept != 0) GdiSetBatchLimit(batchKept);
  for (const CachedObj& o : gdiCache) DeleteObject(o.obj);
  gdiCache.clear();
  std::fill(std::begin(stock), std::end(stock), nullptr);
  directBitmap = nullptr;
  directBits = nullptr;
  directDc = nullptr;
  ForgetSamplesReadable();
}

bool PaintRunning() { return paintDepth > 0; }

void SyncPixels() {
  if (paintDepth == 0 || batchKept == 0) GdiFlush();
}

ClipScope::ClipScope() { ++clipDepth; }
ClipScope::~ClipScope() { --clipDepth; }

bool DirectPixels(HDC dc, Pixels* out) {
  if (clipDepth > 0) return false;
  if (paintDepth == 0 || dc != directDc) {
    directOk = DirectPixelsOf(dc, &directPx);
    directDc = paintDepth > 0 ? dc : nullptr;
  }
  *out = directPx;
  return directOk;
}

// A COLORREF as a 32-bit DIB pixel.
uint32_t PixelOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Fills [x0, x1) x [y0, y1) with a colour.
void FillSolid(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  const PaintScope scope;
  Pixels px;
  if (DirectPixels(dc, &px)) {
    SyncPixels();
    FillPixels(px, x0, y0, x1, y1, PixelOf(c));
    return;
  }
  const RECT r = {x0, y0, x1, y1};
  FillRect(dc, &r, BrushOf(c));
}

void FillOver(HDC dc, const RECT& outer, COLORREF outerColour, const RECT& inner, COLORREF innerColour) {
  const bool within = inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
                      inner.bottom <= outer.bottom && inner.left < inner.right && inner.top < inner.bottom;
  if (!within) {
    FillSolid(dc, outer.left, outer.top, outer.right, outer.bottom, outerColour);
    FillSolid(dc, inner.left, inner.top, inner.right, inner.bottom, innerColour);
    return;
  }
  FillSolid(dc, outer.left, outer.top, outer.right, inner.top, outerColour);
  FillSolid(dc, outer.left, inner.top, inner.left, inner.bottom, outerColour);
  FillSolid(dc, inner.left, inner.top, inner.right, inner.bottom, innerColour);
  FillSolid(dc, inner.right, inner.top, outer.right, inner.bottom, outerColour);
  FillSolid(dc, outer.left, inner.bottom, outer.right, outer.bottom, outerColour);
}

void DrawSegs(HDC dc, COLORREF c, const Seg* segs, int n) {
  const PaintScope scope;
  Pixels px;
  if (DirectPixels(dc, &px)) {
    SyncPixels();
    const uint32_t v = PixelOf(c);
    for (int i = 0; i < n; ++i) {
      const Seg& g = segs[i];
      if (g.ya == g.yb) {
        const int a = g.xa <= g.xb ? g.xa : g.xb + 1, b = g.xa <= g.xb ? g.xb : g.xa + 1;
        FillPixels(px, a, g.ya, b, g.ya + 1, v);
      } else if (g.xa == g.xb) {
        const int a = g.ya <= g.yb ? g.ya : g.yb + 1, b = g.ya <= g.yb ? g.yb : g.ya + 1;
        FillPixels(px, g.xa, a, g.xa + 1, b, v);
      }
    }
    return;
  }
  std::vector<POINT> pts;
  std::vector<DWORD> counts;
  for (int i = 0; i < n; ++i) {
    pts.push_back({segs[i].xa, segs[i].ya});
    pts.push_back({segs[i].xb, segs[i].yb});
    counts.push_back(2);
  }
  if (n <= 0) return;
  HGDIOBJ old = SelectObject(dc, PenOf(c));
  PolyPolyline(dc, pts.data(), counts.data(), static_cast<DWORD>(n));
  SelectObject(dc, old);
}

}  // namespace arrpaint
