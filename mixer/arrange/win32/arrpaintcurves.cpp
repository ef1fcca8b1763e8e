// The curves drawn over a Part's box: gain and crossfade envelopes, a Midi
// Part's notes and an Automation Part's knob curve.
#include <algorithm>
#include <vector>

#include "mixer/arrange/arrdrawseams.h"
#include "mixer/model/partedit.h"
#include "mixer/arrange/win32/arrchild.h"
#include "mixer/arrange/win32/arrpaintpriv.h"
#include "common/util/strutil.h"
#include "common/program/mainsettings.h"
#include "mixer/units/midiplay.h"
#include "mixer/units/services.h"

namespace arrpaint {

namespace {

constexpr uint32_t kWavAxisLog = 40724;

int LogAxis() { return RadioValue(kGrpWavAxis) == static_cast<int32_t>(kWavAxisLog) ? 1 : 0; }

}  // namespace

// The envelope of a gain that does not change over [start, start +
// length) of a row: a rectangle about the centre line, half-height by the
// fader law.
RECT FlatEnvelope(int64_t start, int64_t length, int centre, int half, uint32_t g, int extra) {
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  auto xOf = [&](int64_t p) {
    return static_cast<int>(std::clamp<int64_t>((p + kArrTimeShift - v.Origin) / hz, -1, 10000));
  };
  const int hh = std::min(GainToPixels(static_cast<int32_t>(std::min<uint32_t>(g, 65536)), 32768, half, LogAxis()), half);
  const int x0 = xOf(start), x1 = xOf(start + length);
  return {x0, centre - hh - extra, std::max(x1, x0 + 1), centre + hh + extra + 1};
}

// The envelope polygon of a gain ramp over [start, start + length) of a
// row: symmetric about the centre line, half-height by the fader law.
void DrawGainEnvelope(HDC dc, int64_t start, int64_t length, int centre, int half, uint32_t g0, uint32_t g1,
                      int curve, int extra) {
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  const int logAxis = LogAxis();
  auto h = [&](uint32_t g) {
    return GainToPixels(static_cast<int32_t>(std::min<uint32_t>(g, 65536)), 32768, half, logAxis);
  };
  auto xOf = [&](int64_t p) {
    return static_cast<int>(std::clamp<int64_t>((p + kArrTimeShift - v.Origin) / hz, -1, 10000));
  };
  if (g0 == g1) {
    const RECT r = FlatEnvelope(start, length, centre, half, g0, extra);
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    return;
  }
  std::vector<POINT> upper;
  upper.push_back({xOf(start), centre - std::min(h(g0), half) - extra});
  for (int i = 1; i <= 64; ++i) {
    int64_t p = start + length * i / 64;
    p = std::min<int64_t>(p, start + length - hz);
    const int x = xOf(p);
    if (x <= upper.back().x) continue;
    const int32_t g = FadeCurveValue(static_cast<int32_t>(p - start), curve, static_cast<int32_t>(g0),
                                     static_cast<int32_t>(g1), static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
    upper.push_back({x, centre - std::min(h(static_cast<uint32_t>(std::max(g, 0))), half) - extra});
    if (x >= v.PartAreaWidth) break;
  }
  std::vector<POINT> poly = upper;
  for (auto it = upper.rbegin(); it != upper.rend(); ++it) poly.push_back({it->x, 2 * centre - it->y});
  Polygon(dc, poly.data(), static_cast<int>(poly.size()));
}

// The outline alone of the gain envelope above, in `colour`, over the
// columns [left, right) only: what the envelope's pen drew, drawn again.
void OutlineGainEnvelope(HDC dc, int64_t start, int64_t length, int centre, int half, uint32_t g0, uint32_t g1,
                         int curve, COLORREF colour, int left, int right) {
  if (right <= left) return;
  if (g0 == g1) {
    // The flat envelope's rectangle: its four sides as the pen draws them.
    const RECT r = FlatEnvelope(start, length, centre, half, g0, 0);
    const int l = std::max<int>(r.left, left), rr = std::min<int>(r.right, right);
    if (l >= rr) return;
    Seg segs[4] = {{l, r.top, rr, r.top}, {l, r.bottom - 1, rr, r.bottom - 1}};
    int n = 2;
    if (r.left >= left) segs[n++] = {r.left, r.top, r.left, r.bottom};
    if (r.right - 1 < right) segs[n++] = {r.right - 1, r.top, r.right - 1, r.bottom};
    DrawSegs(dc, colour, segs, n);
    return;
  }
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, left, 0, right, 32000);
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  SelectObject(dc, PenOf(colour));
  DrawGainEnvelope(dc, start, length, centre, half, g0, g1, curve, 0);
  RestoreDC(dc, saved);
}

// One fade of a crossfade as an envelope over the section [secStart,
// secEnd): the from gain before the fade, the to gain after it, the fade's
// curve in between, sampled at 64 points over the fade. Drawn with the
// current pen and brush.
void DrawXfadeEnvelope(HDC dc, int64_t fadeStart, int64_t fadeLength, int curve, uint32_t from, uint32_t to,
                       int64_t secStart, int64_t secEnd, int centre, int half, int extra) {
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  const int logAxis = LogAxis();
  auto h = [&](int64_t g) {
    return std::min(GainToPixels(static_cast<int32_t>(std::clamp<int64_t>(g, 0, 65536)), 32768, half, logAxis),
                    half);
  };
  auto xOf = [&](int64_t p) {
    return static_cast<int>(std::clamp<int64_t>((p + kArrTimeShift - v.Origin) / hz, -1, 10000));
  };
  const int64_t fadeEnd = fadeStart + std::max<int64_t>(fadeLength, 0);
  auto gainAt = [&](int64_t p) -> int64_t {
    if (p <= fadeStart) return from;
    if (p >= fadeEnd) return to;
    return FadeCurveValue(static_cast<int32_t>(p - fadeStart), curve, static_cast<int32_t>(from),
                          static_cast<int32_t>(to), static_cast<int32_t>(std::min<int64_t>(fadeLength, INT32_MAX)));
  };
  if (secEnd <= fadeStart || secStart >= fadeEnd) {
    const int hh = h(secEnd <= fadeStart ? from : to);
    const int x0 = xOf(secStart), x1 = xOf(secEnd);
    Rectangle(dc, x0, centre - hh - extra, std::max(x1, x0 + 1), centre + hh + extra + 1);
    return;
  }
  std::vector<POINT> upper;
  auto add = [&](int64_t p) {
    const int x = xOf(p);
    if (!upper.empty() && x <= upper.back().x) return;
    upper.push_back({x, centre - h(gainAt(p)) - extra});
  };
  add(secStart);
  for (int i = 0; i <= 64; ++i) {
    const int64_t p = fadeStart + fadeLength * i / 64;
    if (p > secStart && p < secEnd) add(p);
    if (upper.back().x >= v.PartAreaWidth) break;
  }
  add(secEnd);
  std::vector<POINT> poly = upper;
  for (auto it = upper.rbegin(); it != upper.rend(); ++it) poly.push_back({it->x, 2 * centre - it->y});
  Polygon(dc, poly.data(), static_cast<int>(poly.size()));
}

// The notes and other events of a Midi Part's log over the section
// [start, end) of the time line, inside the content band [top, bottom] and
// clipped to `clip`. Higher notes stand higher; a line in `ink` runs
// through the values of the events other than notes.
void DrawMidiNotes(HDC dc, const PartRec& p, int64_t start, int64_t end, int top, int bottom,
                   const RECT& clip, COLORREF ink) {
  MidiTakeLog* rec = MidiTakeLogOf(TakeFromRef(p.Take));
  const int h = bottom - top;
  if (rec == nullptr || h <= 0 || end <= start) return;
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  const int64_t viewEnd = int64_t{v.Origin} - kArrTimeShift + int64_t{v.PartAreaWidth + 2} * hz;
  const int64_t last = std::min(end, viewEnd);
  auto xOf = [&](int64_t pos) {
    return static_cast<int>(std::clamp<int64_t>((pos + kArrTimeShift - v.Origin) / hz, -2, 32000));
  };
  auto yOf = [&](int32_t value) { return bottom - MulDiv(std::clamp(value, 0, 127), h, 128); };
  const int32_t origin = static_cast<int32_t>(int64_t{p.Start} - p.Offset);
  const int32_t from = static_cast<int32_t>(std::max<int64_t>(start, int64_t{v.Origin} - kArrTimeShift - hz));
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  Gdi pen(CreatePen(PS_SOLID, 1, ink));
  SelectObject(dc, pen);
  int32_t pos = from, value = 0, len = 0, note = 0;
  bool first = true;
  for (MidiEventHandle n = MidiPartFirstEventEx(rec, origin, &pos, &value); n != 0 && pos < last;
       n = MidiPartNextEventEx(rec, origin, n, &pos, &value)) {
    if (first)
      MoveToEx(dc, xOf(pos), yOf(value), nullptr);
    else
      LineTo(dc, xOf(pos), yOf(value));
    first = false;
  }
  Gdi brush(CreateSolidBrush(ink));
  const int nh = std::max(2, h / 128 + 1);
  pos = from;
  for (MidiEventHandle n = MidiPartFirstEvent(rec, origin, &pos, &len, &note); n != 0 && pos < last;
       n = MidiPartNextEvent(rec, origin, n, &pos, &len, &note)) {
    if (int64_t{pos} + len < start) continue;
    const int xa = xOf(std::max<int64_t>(pos, start)), xb = xOf(std::min<int64_t>(int64_t{pos} + len, end));
    const int yb = yOf(note);
    const RECT r = {xa, yb - nh + 1, std::max(xb, xa + 1), yb + 1};
    FillRect(dc, &r, static_cast<HBRUSH>(brush.obj));
  }
  RestoreDC(dc, saved);
}

// The curve of the knob an Automation Part shows (its displayed knob) over
// the section [start, end) of the time line, in the content band [top,
// bottom] and clipped to `clip`: a stepped line through the events'
// values, started by the event before the section, each event marked by a
// small cross. The events come from the mixer's automation log.
void DrawAutomCurve(HDC dc, const PartRec& p, int64_t start, int64_t end, int top, int bottom, const RECT& clip,
                    COLORREF ink) {
  const ArrDrawSeams& seams = ArrDrawSeamsNow();
  const int h = bottom - top;
  if (seams.automEvents == nullptr || h <= 0 || end <= start) return;
  const ArrViewRec& v = ArrView();
  const int32_t hz = std::max(v.Hzoom, 1);
  const int64_t viewStart = int64_t{v.Origin} - kArrTimeShift - hz;
  const int64_t viewEnd = int64_t{v.Origin} - kArrTimeShift + int64_t{v.PartAreaWidth + 2} * hz;
  const int64_t from = std::max(start, viewStart), to = std::min(end, viewEnd);
  if (to <= from) return;
  // Take location 0 lies at the Part's start less its offset.
  const int64_t origin = int64_t{p.Start} - p.Offset;
  const int64_t tFrom = std::clamp<int64_t>(from - origin, 0, INT32_MAX);
  const int64_t tTo = std::clamp<int64_t>(to - origin, 0, INT32_MAX);
  if (tTo <= tFrom) return;
  // The events in chunks; each further chunk starts after the last event
  // and leaves out the event before it, which the previous chunk holds.
  constexpr int kChunk = 4096;
  std::vector<ArrAutomPoint> ev;
  std::vector<ArrAutomPoint> chunk(kChunk);
  for (int64_t at = tFrom; at < tTo;) {
    const int got = seams.automEvents(p.Take, p.AutoMapValue, static_cast<int32_t>(at), static_cast<int32_t>(tTo), h,
                                      chunk.data(), kChunk);
    if (got <= 0) break;
    int k = 0;
    if (at != tFrom && chunk[0].Location < at) k = 1;
    int64_t last = at - 1;
    for (; k < std::min(got, kChunk); ++k) {
      ev.push_back(chunk[k]);
      last = std::max<int64_t>(last, chunk[k].Location);
    }
    if (got < kChunk || last < at) break;
    at = last + 1;
  }
  const int n = static_cast<int>(ev.size());
  if (n <= 0) return;
  auto xOf = [&](int64_t pos) {
    return static_cast<int>(std::clamp<int64_t>((pos + kArrTimeShift - v.Origin) / hz, -2, 32000));
  };
  auto yOf = [&](int32_t value) { return bottom - std::clamp(value, 0, h); };
  std::vector<POINT> line;
  line.reserve(2 * static_cast<size_t>(n) + 2);
  int i = 0;
  if (ev[0].Location < tFrom) {
    line.push_back({xOf(from), yOf(ev[0].Value)});
    i = 1;
  }
  for (int k = i; k < n; ++k) {
    const int x = xOf(origin + ev[k].Location);
    if (!line.empty()) line.push_back({x, line.back().y});
    line.push_back({x, yOf(ev[k].Value)});
  }
  line.push_back({xOf(to), line.back().y});
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  Gdi pen(CreatePen(PS_SOLID, 1, ink));
  SelectObject(dc, pen);
  Polyline(dc, line.data(), static_cast<int>(line.size()));
  Gdi brush(CreateSolidBrush(ink));
  SelectObject(dc, brush);
  for (int k = i; k < n; ++k) {
    const int x = xOf(origin + ev[k].Location), y = yOf(ev[k].Value);
    PatBlt(dc, x - 1, y - 2, 3, 5, PATCOPY);
    PatBlt(dc, x - 2, y - 1, 5, 3, PATCOPY);
  }
  RestoreDC(dc, saved);
}

}  // namespace arrpaint

// The same envelope for the volume drag's XOR feedback (arrchild.h).
void ArrDrawGainEnvelope(HDC dc, int64_t start, int64_t length, int centre, int half, uint32_t g0, uint32_t g1,
                         int curve, int extra) {
  arrpaint::DrawGainEnvelope(dc, start, length, centre, half, g0, g1, curve, extra);
}
