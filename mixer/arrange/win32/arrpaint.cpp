// The arrange window's full paints: the Part area (ruler, grid, marker
// strip, every visible section, locators) and the track column's headers,
// into the device context given, a window's or a memory bitmap's alike.
// The pieces are drawn by the arrpaint*.cpp files.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "mixer/arrange/arrdrawseams.h"
#include "mixer/arrange/win32/arrpaint.h"
#include "mixer/arrange/win32/arrpaintpriv.h"
// The shell's time format, not the system's date-format call of that name.
#undef GetTimeFormat
#include "mixer/model/marker.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"
#include "mixer/model/trkcolors.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"

using namespace arrpaint;

HBRUSH ArrHeaderBrush();

namespace {

constexpr uint32_t kTimeFormatBars = 40518;

// The Part area's background below the top rows, except under the boxes of
// the sections that will be drawn: a box covers its columns over its
// track's whole row band, whatever lay there, so filling there first would
// only write those pixels twice (more than half the area of a full
// arrangement).
void FillBackground(HDC dc, const ArrRec* arr, int w, int h, COLORREF colour) {
  const ArrViewRec& v = ArrView();
  int y = v.TopHeight;  // the rows above y are done
  std::vector<std::pair<int, int>> boxes;
  for (int32_t r = 0; r < v.VisibleRows && y < h; ++r) {
    const int32_t t = v.FirstTrack + r;
    if (t < 0 || t >= static_cast<int32_t>(kArrTracks)) break;
    // The row band: from the pixel above the row to the pixel below it,
    // where the next row's band begins.
    const int top = ArrRowTop(v, r) - 1, bottom = std::min(ArrRowTop(v, r) + v.Vzoom + 1, h);
    if (top != y || bottom <= top) break;
    boxes.clear();
    ForEachSection(arr, static_cast<uint32_t>(t), [&](const Section& s) {
      int x0 = 0, x1 = 0;
      if (KindDrawn(ArrPart(arr, s.slot)->TakeKind) && SectionColumns(arr, s, static_cast<uint32_t>(t), &x0, &x1))
        boxes.push_back({x0, x1});
    });
    std::sort(boxes.begin(), boxes.end());
    int x = 0;  // the columns left of x are filled or boxed
    for (const auto& [x0, x1] : boxes) {
      if (x0 > x) FillSolid(dc, x, top, std::min(x0, w), bottom, colour);
      x = std::max(x, x1);
      if (x >= w) break;
    }
    if (x < w) FillSolid(dc, x, top, w, bottom, colour);
    y = bottom;
  }
  if (y < h) FillSolid(dc, 0, y, w, h, colour);
}

}  // namespace

void ArrPaintPartArea(HDC dc, int w, int h) {
  const PaintScope scope;
  ArrViewRec& v = ArrView();
  if (v.PartAreaWidth != w || v.PartAreaHeight != h) ArrResizeCalc(v, w, h);
  ForgetOverviews();
  // The whole picture is new: only what this paint draws from overviews
  // owes a repaint.
  v.WavesDeferred = 0;
  const ArrRec* arr = CurArr;
  FillBackground(dc, arr, w, h, v.Color[0]);
  const int showPunch = TransportState() == kTransportRecording;
  if (GetTimeFormat() == kTimeFormatBars) {
    const ArrGridRec g = ArrBbtGrid();
    ArrDrawBbtRuler(dc, g, showPunch);
    if (v.Grid) ArrDrawBbtGrid(dc, g);
  } else {
    const ArrGridRec g = ArrTcGrid();
    ArrDrawTcRuler(dc, g, showPunch);
    if (v.Grid) ArrDrawTcGrid(dc, g);
  }
  // The locators' lines cross the strip with the rest of the area below.
  if (v.MrkBar) ArrDrawMarkerStrip(dc, CurMrkList, 0);
  for (int32_t r = 0; r < v.VisibleRows; ++r) {
    const int32_t t = v.FirstTrack + r;
    if (t < 0 || t >= static_cast<int32_t>(kArrTracks)) break;
    ForEachSection(arr, static_cast<uint32_t>(t),
                   [&](const Section& s) { DrawSection(dc, arr, s, static_cast<uint32_t>(t), 0); });
  }
  ForgetLocFlags();
  ArrDrawLocFlag(dc, 0, Locs().NowLoc, 0);
  ArrDrawLocFlag(dc, 1, Locs().LeftLoc, 0);
  ArrDrawLocFlag(dc, 2, Locs().RightLoc, 0);
}

// ---- Track column ----

void ArrDrawTrkHeader(HDC dc, int32_t track, int32_t row) {
  const ArrViewRec& v = ArrView();
  if (CurArr == nullptr || track < 0 || track >= static_cast<int32_t>(kArrTracks)) return;
  const TrkRec& t = CurArr->Trk[track];
  const int y0 = ArrRowTop(v, row), y1 = y0 + v.Vzoom;
  if (t.RecTrack == 0) return;
  const int k = KindIndex(t.RecKind);
  const uint32_t* table = k == 0 ? TrkColors : k == 1 ? CautomTrkColors : MidevTrkColors;
  const uint32_t max = k == 0 ? 192 : 128;
  const COLORREF colour = t.RecTrack <= max ? table[t.RecTrack - 1] : kDefaultPart;
  const bool sel = (t.Flags & kTrkSelected) != 0;
  FillSolid(dc, 0, y0 - 1, 28, y1 + 1, sel ? kSelectedFill : colour);
  char label[16];
  std::snprintf(label, sizeof label, "%c%u", k == 0 ? 'A' : k == 1 ? 'C' : 'M', t.RecTrack);
  RECT r = {0, y0 - 1, 28, y1 + 1};
  {
    const DcColours colours(dc, TRANSPARENT, sel ? colour : (k == 0 ? 0 : k == 1 ? RGB(128, 0, 0) : RGB(0, 128, 0)));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(v.Vzoom < 10 ? ANSI_VAR_FONT : DEFAULT_GUI_FONT));
    DrawTextA(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
  }
  RECT b = {29, y0, 40, std::min(y1, y0 + 11)};
  const int state = RecTrkGetState(static_cast<int32_t>(t.RecKind), static_cast<int32_t>(t.RecTrack));
  DrawEdge(dc, &b, state == 2 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (state >= 1) {
    const int d = v.Vzoom < 13 ? 5 : 7, cx = 34 + (state == 2), cy = (b.top + b.bottom) / 2 + (state == 2);
    // Armed: red while the mixer records, else black.
    const ArrDrawSeams& seams = ArrDrawSeamsNow();
    const int recording = seams.mixRecState != nullptr && seams.mixRecState() == 2;
    const COLORREF dot = state == 2 ? (recording ? RGB(255, 0, 0) : 0) : GetSysColor(COLOR_BTNSHADOW);
    Gdi br(CreateSolidBrush(dot));
    Gdi pn(CreatePen(PS_SOLID, 1, dot));
    HGDIOBJ ob = SelectObject(dc, br), op = SelectObject(dc, pn);
    Ellipse(dc, cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d);
    SelectObject(dc, ob);
    SelectObject(dc, op);
  }
}

void ArrPaintColumn(HDC dc, int w, int h) {
  const ArrViewRec& v = ArrView();
  const RECT all = {0, 0, w, h};
  HBRUSH header = ArrHeaderBrush();
  Gdi own(header ? nullptr : CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
  FillRect(dc, &all, header ? header : static_cast<HBRUSH>(own.obj));
  RECT top = {0, 0, w, v.TopHeight};
  DrawEdge(dc, &top, EDGE_RAISED, BF_RECT);
  Gdi sep(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
  HGDIOBJ o = SelectObject(dc, sep);
  for (int32_t r = 0; r < v.VisibleRows; ++r) {
    HLine(dc, 0, w, ArrRowTop(v, r) - 1);
    ArrDrawTrkHeader(dc, v.FirstTrack + r, r);
  }
  ArrDrawTrkLinks(dc);
  SelectObject(dc, o);
}

void ArrPaintBuffered(HDC dc, int w, int h, void (*paint)(HDC, int, int)) {
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, std::max(w, 1), std::max(h, 1));
  HGDIOBJ old = SelectObject(mem, bm);
  paint(mem, w, h);
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
}
