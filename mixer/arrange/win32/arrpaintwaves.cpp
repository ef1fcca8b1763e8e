// The waveforms of Audio Parts: display points from the Take's overview
// file or from its samples, and their picture, filled or outlined.
#include <algorithm>
#include <cstring>
#include <vector>

#include "mixer/arrange/arrdrawseams.h"
#include "mixer/arrange/wavepoints.h"
#include "mixer/arrange/win32/arrpaintpriv.h"
#include "mixer/model/takeattr.h"
#include "common/util/fileio.h"
#include "common/util/strutil.h"
#include "mixer/model/wvfcache.h"
#include "mixer/shell/services.h"
#include "common/program/mainsettings.h"
#include "mixer/units/services.h"

namespace arrpaint {

namespace {

// The overviews read, by Take: each file is read whole, once, however
// many Parts play from its Take, and kept for later paints. A full paint
// checks each kept one against its file (name, size, time written) the
// first time it draws from it, and reads a changed file again; single-Part
// redraws draw from what is kept.
struct CachedOverview {
  uint32_t take;
  bool checked;  // in the running full paint
  char path[kTakePathSize];
  uint64_t size;
  FILETIME written;
  std::vector<WvfEntry> entries;
};
std::vector<CachedOverview> overviewCache;
constexpr size_t kOverviewCacheTakes = 64;
// Whether the running paint may read Take samples (SamplesReadable); -1
// not asked yet.
int samplesReadable = -1;

// The size and time written of a file; false when it cannot be had.
bool FileStamp(const char* path, uint64_t* size, FILETIME* written) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return false;
  *size = (uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow;
  *written = a.ftLastWriteTime;
  return true;
}

bool ReadOverview(const char* path, std::vector<WvfEntry>* entries) {
  const FioHandle file = FioOpen(path, kFioRead);
  if (file == kFioInvalid) return false;
  uint64_t size = 0;
  uint32_t got = 0;
  WvfFile h{};
  std::vector<uint8_t> bytes;
  bool ok = FioGetSize(file, &size) && size >= kWvfHeaderSize && size <= (uint64_t{1} << 30);
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = FioReadAt(file, 0, bytes.data(), static_cast<uint32_t>(size), &got) && got == size &&
         WvfParseHeader(bytes.data(), bytes.size(), size, &h);
  }
  FioClose(file);
  if (!ok) return false;
  entries->resize(h.entries);
  for (uint32_t i = 0; i < h.entries; ++i) {
    const uint8_t* b = &bytes[kWvfHeaderSize + 4 * static_cast<size_t>(i)];
    (*entries)[i] = {static_cast<int16_t>(b[0] | (b[1] << 8)), static_cast<int16_t>(b[2] | (b[3] << 8))};
  }
  return true;
}

const std::vector<WvfEntry>* Overview(TakeRec* take, uint32_t ref) {
  auto kept = std::find_if(overviewCache.begin(), overviewCache.end(),
                           [ref](const CachedOverview& c) { return c.take == ref; });
  if (kept != overviewCache.end() && (kept->checked || !PaintRunning())) return &kept->entries;
  CachedOverview c{ref, true, {}, 0, {}, {}};
  StrCopyN(c.path, GetWvFormFilePath(), sizeof c.path);
  const bool exists = WvfCacheExists(take, c.path, sizeof c.path) && FileStamp(c.path, &c.size, &c.written);
  if (exists && kept != overviewCache.end() && !std::strcmp(kept->path, c.path) && kept->size == c.size &&
      CompareFileTime(&kept->written, &c.written) == 0) {
    kept->checked = true;
    return &kept->entries;
  }
  if (kept != overviewCache.end()) overviewCache.erase(kept);
  if (!exists || !ReadOverview(c.path, &c.entries)) return nullptr;
  if (overviewCache.size() >= kOverviewCacheTakes) overviewCache.erase(overviewCache.begin());
  overviewCache.push_back(std::move(c));
  return &overviewCache.back().entries;
}

// Display points of `columns` pixel columns over `length` samples of the
// Take from `start`, from its overview.
bool WavePointsFromOverview(TakeRec* take, uint32_t ref, int64_t start, int32_t columns, int64_t length,
                        std::vector<int16_t>* out) {
  if (take == nullptr || columns <= 0 || length <= 0 || start < 0) return false;
  const std::vector<WvfEntry>* e = Overview(take, ref);
  if (e == nullptr) return false;
  out->assign(2 * static_cast<size_t>(columns), 0);
  return WvfPointsFromEntries(e->data(), static_cast<uint32_t>(e->size()), start, columns, length, out->data()) != 0;
}

// Display points from the peaks of the Take's samples, which the native
// devices read; false when they cannot now.
bool WavePointsFromSamples(TakeRec* take, int64_t start, int32_t columns, int64_t length, std::vector<int16_t>* out) {
  const ArrDrawSeams& seams = ArrDrawSeamsNow();
  if (seams.samplePeaks == nullptr || take == nullptr || columns <= 0 || length <= 0 || start < 0) return false;
  const WavePeakFetch f = WavePeaksFor(start, columns, length);
  if (f.count <= 0 || f.count > (int64_t{1} << 22) || f.from > UINT32_MAX || f.step > UINT32_MAX) return false;
  std::vector<int16_t> raw(2 * static_cast<size_t>(f.count));
  if (!seams.samplePeaks(take, static_cast<uint32_t>(f.count), static_cast<uint32_t>(f.step),
                         static_cast<uint32_t>(f.from), raw.data()))
    return false;
  std::vector<WvfEntry> e(static_cast<size_t>(f.count));
  for (size_t i = 0; i < e.size(); ++i) e[i] = {raw[2 * i], raw[2 * i + 1]};
  out->assign(2 * static_cast<size_t>(columns), 0);
  return WavePointsFromSteps(e.data(), static_cast<uint32_t>(e.size()), f.step, f.startInFetch, columns, length,
                             out->data()) != 0;
}

// Whether the Takes' samples may be read now: a native device holds its
// play buffers prepared while the units run on their own clock, or every
// device becomes idle within 5 s. Asked once per paint: a device that stays
// busy would otherwise hold each Part's drawing for the whole wait.
constexpr uint32_t kSampleWaitMs = 5000;
constexpr int32_t kSyncInInternal = 40501;

bool SamplesReadable() {
  if (PaintRunning() && samplesReadable >= 0) return samplesReadable != 0;
  const ArrDrawSeams& seams = ArrDrawSeamsNow();
  const bool prepared = seams.devicesPrepared != nullptr && seams.devicesPrepared() &&
                        RadioValue(kGrpSyncIn) == kSyncInInternal;
  const bool readable =
      prepared || seams.waitDevicesIdle == nullptr || seams.waitDevicesIdle(kSampleWaitMs) != 0;
  if (PaintRunning()) samplesReadable = readable ? 1 : 0;
  return readable;
}

}  // namespace

// Display points of a stretch of a Take. At close zoom, while the
// transport is neither playing nor recording, they come from the Take's
// samples, or there are none when the devices are busy; when no device
// reads samples at all (none is open), from the overview. Otherwise from
// the Take's overview, when it has one; the view then owes a repaint from
// the samples for when the transport stops.
bool TakePoints(TakeRec* take, uint32_t ref, int64_t start, int32_t columns, int64_t length,
                std::vector<int16_t>* out) {
  if (take == nullptr) return false;
  ArrViewRec& v = ArrView();
  const int state = TransportState();
  const bool moving = state == kTransportPlaying || state == kTransportRecording;
  const bool overview = TakeGetAttr(take, kTakeAttrWaveExists) != 0;
  if (v.CloseZoom && !moving) {
    if (!SamplesReadable()) return false;
    if (WavePointsFromSamples(take, start, columns, length, out)) {
      v.SamplesDrawn = 1;
      return true;
    }
    return overview && WavePointsFromOverview(take, ref, start, columns, length, out);
  }
  v.WavesDeferred = 1;
  return overview && WavePointsFromOverview(take, ref, start, columns, length, out);
}

namespace {

// The filled picture's span of each column, top to bottom inclusive: from
// its maximum to its minimum, stretched to meet the previous column's own
// span so that the shape has no gaps. Calls fn(column, top, bottom).
template <typename Y, typename Fn> void ForEachFilledColumn(const std::vector<int16_t>& pts, Y y, Fn fn) {
  const size_t n = pts.size() / 2;
  int prevTop = 0, prevBottom = 0;
  for (size_t i = 0; i < n; ++i) {
    const int a = y(pts[2 * i]), b = y(pts[2 * i + 1]);
    const int ownTop = std::min(a, b), ownBottom = std::max(a, b);
    int top = ownTop, bottom = ownBottom;
    if (i > 0) top = std::min(top, prevBottom), bottom = std::max(bottom, prevTop);
    prevTop = ownTop;
    prevBottom = ownBottom;
    fn(static_cast<int>(i), top, bottom);
  }
}

}  // namespace

void DrawWavePoints(HDC dc, int x, int centre, int half, const std::vector<int16_t>& pts, int inverted,
                    COLORREF colour, int filled, const RECT& hidden) {
  const int zoom = 1 << std::clamp(ArrView().WaveZoom, 0, 8);
  const int sign = inverted ? -1 : 1;
  const PaintScope scope;
  const size_t n = pts.size() / 2;
  auto y = [&](int16_t v) {
    // Rounded, so that full scale reaches the row's half-height.
    const int64_t n = int64_t{v} * half * zoom;
    const int64_t d = (n >= 0 ? n + 16384 : n - 16384) / 32768;
    return centre - sign * static_cast<int>(std::clamp<int64_t>(d, -half, half));
  };
  Pixels px;
  if (filled && DirectPixels(dc, &px)) {
    // The columns straight into the bitmap's pixels: what the segments
    // below would draw, without a GDI call per column.
    SyncPixels();
    const uint32_t value = PixelOf(colour);
    ForEachFilledColumn(pts, y, [&](int i, int top, int bottom) {
      const int c = x + i;
      if (c < hidden.left || c >= hidden.right || bottom < hidden.top || top >= hidden.bottom) {
        FillPixels(px, c, top, c + 1, bottom + 1, value);
        return;
      }
      // Above and below the hidden rows.
      FillPixels(px, c, top, c + 1, std::min<int>(bottom + 1, hidden.top), value);
      FillPixels(px, c, std::max<int>(top, hidden.bottom), c + 1, bottom + 1, value);
    });
    return;
  }
  // One call per picture: a vertical segment per column (filled), or the
  // line through the maxima and the line through the minima (outline).
  std::vector<POINT> line;
  HGDIOBJ old = SelectObject(dc, PenOf(colour));
  if (filled) {
    line.reserve(2 * n);
    ForEachFilledColumn(pts, y, [&](int i, int top, int bottom) {
      line.push_back({x + i, top});
      line.push_back({x + i, bottom + 1});
    });
    std::vector<DWORD> counts(n, 2);
    if (n > 0) PolyPolyline(dc, line.data(), counts.data(), static_cast<DWORD>(n));
  } else {
    for (int j = 0; j < 2; ++j) {
      line.clear();
      for (size_t i = 0; i < n; ++i) line.push_back({x + static_cast<int>(i), y(pts[2 * i + j])});
      if (n == 1) line.push_back({x + 1, line[0].y});
      if (!line.empty()) Polyline(dc, line.data(), static_cast<int>(line.size()));
    }
  }
  SelectObject(dc, old);
}

void ForgetOverviews() {
  for (CachedOverview& c : overviewCache) c.checked = false;
}

void ForgetSamplesReadable() { samplesReadable = -1; }

}  // namespace arrpaint
