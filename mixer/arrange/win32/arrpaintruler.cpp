// The ruler band, the grid over the rows, the marker strip and the
// locators' flags, in the arrange window and in windows laid out like its
// Part area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mixer/arrange/arrruler.h"
#include "mixer/arrange/win32/arrpaint.h"
#include "mixer/arrange/win32/arrpaintpriv.h"
#include "mixer/model/marker.h"
#include "mixer/model/settings.h"
#include "mixer/units/services.h"

using namespace arrpaint;

namespace {

struct Tick {
  int x;
  int label;
  const char* text;
};

// The span of the view in samples: from its left column (at least 0) to
// its right column.
void ViewSpan(int64_t* from, int64_t* to) {
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  *from = std::max<int64_t>(0, int64_t{v.Origin} - kArrTimeShift);
  *to = int64_t{v.Origin} - kArrTimeShift + int64_t{v.PartAreaWidth} * hz;
}

// The ticks of grid pair `pair` over the view, as pixel columns of the
// view; `store` keeps the label texts.
std::vector<Tick> ViewTicks(const ArrGridRec& g, int bars, int pair, std::vector<ArrRulerTick>* store) {
  int64_t from, to;
  ViewSpan(&from, &to);
  const ArrRulerCtx c = ArrRulerCtxNow();
  store->clear();
  if (bars)
    ArrBbtTicks(c, g, pair, from, to, store);
  else
    ArrTcTicks(c, g, pair, from, to, store);
  std::vector<Tick> ticks;
  ticks.reserve(store->size());
  const ArrViewRec& v = ArrView();
  for (const ArrRulerTick& t : *store)
    ticks.push_back({ArrXOfPos(v, static_cast<int32_t>(std::min<int64_t>(t.Pos, INT32_MAX))), t.Label, t.Text});
  return ticks;
}

// The ruler band: face, the punch range hatched while recording, the
// bottom shadow, then the ticks with the labels that fit.
void DrawRulerBand(HDC dc, const ArrGridRec& g, int bars, int showPunch) {
  const ArrViewRec& v = ArrView();
  const int w = v.PartAreaWidth;
  FillSolid(dc, 0, 0, w, kArrRulerHeight, GetSysColor(COLOR_3DFACE));
  if (showPunch) {
    const int64_t in = TransportPunchInLoc(), out = TransportPunchOutLoc();
    const int x0 = static_cast<int>(std::clamp<int64_t>(ArrXOfPos(v, static_cast<int32_t>(in)), -1, w + 1));
    const int x1 = static_cast<int>(std::clamp<int64_t>(ArrXOfPos(v, static_cast<int32_t>(out)), -1, w + 1));
    if (x1 > x0) {
      Gdi hatch(CreateHatchBrush(HS_BDIAGONAL, GetSysColor(COLOR_3DDKSHADOW)));
      const RECT r = {x0, 0, x1, kArrRulerHeight};
      const DcColours colours(dc, OPAQUE, CLR_INVALID, GetSysColor(COLOR_3DFACE));
      FillRect(dc, &r, static_cast<HBRUSH>(hatch.obj));
    }
  }
  Gdi shadow(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW)));
  Gdi light(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DHILIGHT)));
  HGDIOBJ old = SelectObject(dc, shadow);
  HLine(dc, 0, w, kArrRulerHeight - 1);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  const DcColours colours(dc, TRANSPARENT, GetSysColor(COLOR_BTNTEXT));
  int labelEnd = INT32_MIN;
  std::vector<ArrRulerTick> store;
  // Two polylines' worth of segments: the shadow lines and the highlight
  // lines of every tick, each colour in one call.
  std::vector<POINT> dark, bright;
  std::vector<DWORD> counts;
  for (const Tick& t : ViewTicks(g, bars, 1, &store)) {
    bool labelled = false;
    if (t.label && t.x > labelEnd) {
      const int n = static_cast<int>(std::strlen(t.text));
      SIZE sz{};
      GetTextExtentPoint32A(dc, t.text, n, &sz);
      TextOutA(dc, t.x + 2, 0, t.text, n);
      labelEnd = t.x + sz.cx + 2;
      labelled = true;
    }
    const int top = labelled ? 0 : (kArrRulerHeight + 1) / 2;
    dark.push_back({t.x, top});
    dark.push_back({t.x, kArrRulerHeight - 1});
    bright.push_back({t.x + 1, top});
    bright.push_back({t.x + 1, kArrRulerHeight - 1});
    counts.push_back(2);
  }
  if (!counts.empty()) {
    SelectObject(dc, shadow);
    PolyPolyline(dc, dark.data(), counts.data(), static_cast<DWORD>(counts.size()));
    SelectObject(dc, light);
    PolyPolyline(dc, bright.data(), counts.data(), static_cast<DWORD>(counts.size()));
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, old);
}

// Grid lines over the rows and the row separators, in the grid colour:
// straight into the pixels where they may be written (a line through
// every row costs GDI a call to fill per row).
void DrawGridLines(HDC dc, const ArrGridRec& g, int bars) {
  const ArrViewRec& v = ArrView();
  const int w = v.PartAreaWidth, h = v.PartAreaHeight;
  std::vector<ArrRulerTick> store;
  std::vector<Seg> segs;
  for (const Tick& t : ViewTicks(g, bars, 2, &store)) segs.push_back({t.x, v.TopHeight, t.x, h});
  for (int i = 0; i <= v.VisibleRows; ++i) {
    const int y = v.TopHeight + i * (v.Vzoom + kArrRowGap);
    segs.push_back({0, y, w, y});
  }
  DrawSegs(dc, v.Color[1], segs.data(), static_cast<int>(segs.size()));
}

// Grid ticks inside a band of another window laid out like the Part area.
void DrawBandTicks(HDC dc, const ArrGridRec& g, int bars, const RECT& band) {
  Gdi shadow(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW)));
  HGDIOBJ old = SelectObject(dc, shadow);
  const int half = band.top + (band.bottom - band.top + 1) / 2;
  std::vector<ArrRulerTick> store;
  std::vector<POINT> pts;
  std::vector<DWORD> counts;
  for (const Tick& t : ViewTicks(g, bars, 1, &store)) {
    const int x = band.left + t.x;
    if (x < band.left || x >= band.right) continue;
    pts.push_back({x, t.label ? band.top : half});
    pts.push_back({x, band.bottom});
    counts.push_back(2);
  }
  if (!counts.empty()) PolyPolyline(dc, pts.data(), counts.data(), static_cast<DWORD>(counts.size()));
  SelectObject(dc, old);
}

// The last drawn column of each locator; INT32_MIN none.
int lastLocX[3] = {INT32_MIN, INT32_MIN, INT32_MIN};

// The locator's flag in the ruler's lower half and its line from the
// ruler's foot down, both inverted: the same call again takes them away.
void InvertLocator(HDC dc, int k, int x) {
  const ArrViewRec& v = ArrView();
  HBRUSH pattern = ArrLocatorBrush(k);
  HDC flag = ArrLocatorFlagDc(k);
  if (pattern == nullptr || flag == nullptr) return;
  const POINT org = ArrLocatorBrushOrigin();
  POINT oldOrg;
  SetBrushOrgEx(dc, org.x, org.y, &oldOrg);
  HGDIOBJ o = SelectObject(dc, pattern);
  BitBlt(dc, x - 7, 8, 15, 8, flag, 0, 0, SRCINVERT);
  PatBlt(dc, x, kArrRulerHeight, 1, std::max(v.PartAreaHeight - kArrRulerHeight, 0), PATINVERT);
  SelectObject(dc, o);
  SetBrushOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
}

}  // namespace

ArrGridRec ArrBbtGrid() {
  const ArrViewRec& v = ArrView();
  // The pixel width of two bars: the start of bar 3.
  const int64_t twoBars = BbtGridCeil(ArrRulerCtxNow(), 0, 2, 1);
  return ArrBbtGridFor(twoBars / std::max(v.Hzoom, 1));
}

ArrGridRec ArrTcGrid() {
  const ProjectSettings& st = Settings();
  return ArrTcGridFor(std::max<uint32_t>(st.SampleRate, 1), std::max(ArrView().Hzoom, 1), st.CurFrameRate);
}

void ArrDrawBbtRuler(HDC dc, const ArrGridRec& g, int showPunch) { DrawRulerBand(dc, g, 1, showPunch); }
void ArrDrawTcRuler(HDC dc, const ArrGridRec& g, int showPunch) { DrawRulerBand(dc, g, 0, showPunch); }
void ArrDrawBbtGrid(HDC dc, const ArrGridRec& g) { DrawGridLines(dc, g, 1); }
void ArrDrawTcGrid(HDC dc, const ArrGridRec& g) { DrawGridLines(dc, g, 0); }
void ArrDrawBbtTicks(HDC dc, const ArrGridRec& g, const RECT& band) { DrawBandTicks(dc, g, 1, band); }
void ArrDrawTcTicks(HDC dc, const ArrGridRec& g, const RECT& band) { DrawBandTicks(dc, g, 0, band); }

void ArrDrawMarkerStrip(HDC dc, const MrkList* markers, int drawLocators) {
  const ArrViewRec& v = ArrView();
  const int w = v.PartAreaWidth;
  FillSolid(dc, 0, kArrRulerHeight, w, v.TopHeight, GetSysColor(COLOR_3DFACE));
  Gdi shadow(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW)));
  Gdi light(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DHILIGHT)));
  HGDIOBJ old = SelectObject(dc, light);
  HLine(dc, 0, w, kArrRulerHeight);
  SelectObject(dc, shadow);
  HLine(dc, 0, w, v.TopHeight - 1);
  struct M {
    uint32_t n;
    int32_t pos;
    const char* name;
  };
  std::vector<M> list;
  MrkForEach(markers, [&](uint32_t n, const MrkRec& m) { list.push_back({n, m.Position, m.Name}); });
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  const DcColours colours(dc, TRANSPARENT, 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const int64_t x = (int64_t{list[i].pos} + kArrTimeShift - v.Origin) / std::max(v.Hzoom, 1);
    const int64_t nextX = i + 1 < list.size()
                              ? (int64_t{list[i + 1].pos} + kArrTimeShift - v.Origin) / std::max(v.Hzoom, 1)
                              : x + 32767;
    if (x < 0 && (x <= -1024 || nextX < 0)) continue;
    if (x > w) continue;
    const int xi = static_cast<int>(x);
    ArrDrawRulerTick(dc, xi, v.TopHeight - 1);
    char num[8];
    std::snprintf(num, sizeof num, "%u", list[i].n);
    SIZE sz{};
    GetTextExtentPoint32A(dc, num, static_cast<int>(std::strlen(num)), &sz);
    FillSolid(dc, xi + 2, kArrRulerHeight + 1, xi + 4 + sz.cx, kArrRulerHeight + 1 + sz.cy, 0);
    SetTextColor(dc, 0x00FFFF);
    TextOutA(dc, xi + 3, kArrRulerHeight + 1, num, static_cast<int>(std::strlen(num)));
    SetTextColor(dc, 0);
    RECT r = {xi + 6 + sz.cx, kArrRulerHeight + 1,
              static_cast<int>(std::min<int64_t>({nextX, x + 32767, int64_t{w}})), v.TopHeight - 1};
    // The number in the small font, the name in the normal one.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextA(dc, list[i].name, -1, &r, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, old);
  if (drawLocators) {
    const int32_t locs[3] = {Locs().NowLoc, Locs().LeftLoc, Locs().RightLoc};
    for (int k = 0; k < 3; ++k) {
      HBRUSH pattern = ArrLocatorBrush(k);
      if (pattern == nullptr || !ArrPosVisible(v, locs[k])) continue;
      HGDIOBJ o = SelectObject(dc, pattern);
      PatBlt(dc, ArrXOfPos(v, locs[k]), kArrRulerHeight, 1, v.TopHeight - kArrRulerHeight, PATINVERT);
      SelectObject(dc, o);
    }
  }
}

void arrpaint::ForgetLocFlags() {
  for (int& x : lastLocX) x = INT32_MIN;
}

int ArrDrawLocFlag(HDC dc, int k, int32_t position, int keep) {
  if (k < 0 || k > 2 || dc == nullptr) return 0;
  const ArrViewRec& v = ArrView();
  const bool visible = ArrPosVisible(v, position) != 0;
  const int x = visible ? ArrXOfPos(v, position) : INT32_MIN;
  if (keep && lastLocX[k] == x) return visible ? 1 : 0;
  if (keep && lastLocX[k] != INT32_MIN) InvertLocator(dc, k, lastLocX[k]);
  lastLocX[k] = INT32_MIN;
  if (!visible) return 0;
  InvertLocator(dc, k, x);
  lastLocX[k] = x;
  return 1;
}

void ArrDrawRulerTick(HDC dc, int x, int bottom) {
  VLine(dc, x, bottom - 8, bottom);
  HLine(dc, x, x + 4, bottom - 8);
  HLine(dc, x, x + 3, bottom - 7);
  HLine(dc, x, x + 2, bottom - 6);
}

void DrawXorRect(HDC dc, const RECT& r) {
  const ArrViewRec& v = ArrView();
  const int l = std::clamp<int>(r.left, -10000, 10000), rr = std::clamp<int>(r.right, -10000, 10000);
  const int t = std::clamp<int>(std::max<int>(r.top, v.TopHeight - 1), -10000, 10000);
  const int b = std::clamp<int>(r.bottom, -10000, 10000);
  const int old = SetROP2(dc, R2_XORPEN);
  HGDIOBJ op = SelectObject(dc, GetStockObject(WHITE_PEN));
  if (t != v.TopHeight) HLine(dc, l, rr, t);
  HLine(dc, l, rr + 1, b);
  VLine(dc, l, t + 1, b);
  VLine(dc, rr, t + 1, b);
  SelectObject(dc, op);
  SetROP2(dc, old);
}
