/*
 * Turns the small windows' inputs into positions, numbers and texts without drawing anything. It
 * covers the status bar's x positions from label widths and bar width, the audio buffer's bar
 * length and percentage, and the big clock's settings line read into and written back from a
 * packed font record. It also makes the clock texts, clamps setup-dialog entries, and edits the
 * tool page and the four mouse slots. Each function works only on its arguments and the records it
 * is given. ToolSlotX measures slot edges from the widths of earlier slots, and ToolPageEnd and
 * ToolPageDrop use it for hit tests.
 */
#include "mixer/shell/wndlogic.h"

#include <cstdio>
#include <cstring>

#include "mixer/model/ini.h"
#include "mixer/model/musical.h"
#include "mixer/model/timecode.h"

// Fixed field width of each status item; StatusLayout adds it after the item's measured label
// width.
const int32_t kStatusFieldWidth[kStatusItems] = {128, 80, 104, 73, 78, 44, 172, 108};

// Items are packed left to right from x 6 as label, a 4-pixel gap, the fixed field, then another 4
// pixels. With label widths 50 and 40, item 0's label is at 6 and its field at 60. Item 1's label
// is then at 60+128+4 = 192 and its field at 236.
void StatusLayout(const int32_t labelWidth[kStatusItems], int32_t width, StatusLayoutRec* out) {
  // Items 4 ("FRate") and 6 ("MClk") give way on narrow bars.
  const bool hideFrame = width < 906;
  // The clock's threshold lies above the frame rate's, so a bar 906..1107 pixels wide hides only
  // item 6, and a narrower one hides both.
  const bool hideClock = width < 1108;
  int32_t x = 6;
  for (int i = 0; i < kStatusItems; ++i) {
    if ((i == 4 && hideFrame) || (i == 6 && hideClock)) {
      // A hidden item does not advance x, so the next item takes its place.
      out->labelX[i] = out->fieldX[i] = -1000;
      continue;
    }
    out->labelX[i] = x;
    out->fieldX[i] = x + labelWidth[i] + 4;
    x = out->fieldX[i] + kStatusFieldWidth[i] + 4;
  }
}

// An empty buffer gives 0, and a reserve above the buffer fills the bar. The 64-bit product keeps
// reserve times 168 in range: 3000 of 4096 gives 504000/4096 = 123 pixels.
int32_t AudBufBarLength(uint32_t reserve, uint32_t bufSize) {
  if (bufSize == 0) return 0;
  if (reserve > bufSize) reserve = bufSize;
  return static_cast<int32_t>(static_cast<uint64_t>(reserve) * kAudBufBar / bufSize);
}

void AudBufPercentText(uint32_t lowest, uint32_t bufSize, char* out, int size) {
  // The result is tenths of a percent, truncated: 1234 of 4096 gives 1234000/4096 = 301, printed
  // as 30.1%. Capping lowest at bufSize keeps the text at most 100.0%, and an empty buffer prints
  // 0.0%.
  const uint64_t v = bufSize ? static_cast<uint64_t>(lowest > bufSize ? bufSize : lowest) * 1000 / bufSize : 0;
  std::snprintf(out, static_cast<size_t>(size), "%ld.%01ld%%", static_cast<long>(v / 10),
                static_cast<long>(v % 10));
}

// Up to 15 numbers are read with blanks between them, and ParseNumber advances p past each one.
// Once the line runs out, every remaining value takes its default, so a short line keeps its
// leading values.
void BigClockParse(const char* line, uint32_t sysColour15, BigClockSettings* out) {
  const char* p = line ? line : "";
  // Defaults: black on the system colour, height 64, width 32, weight
  // 700, quality 2, pitch and family 32.
  uint32_t values[15];
  const uint32_t defaults[15] = {0, sysColour15, 64, 32, 0, 0, 700, 0, 0, 0, 0, 0, 0, 2, 32};
  for (int i = 0; i < 15; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') {
      values[i] = defaults[i];
      continue;
    }
    values[i] = static_cast<uint32_t>(ParseNumber(&p));
  }
  *out = BigClockSettings{};
  out->textColour = values[0];
  out->background = values[1];
  for (int i = 0; i < 5; ++i) out->font[i] = values[2 + i];
  // Eight byte fields packed into two words, as the font record lays them.
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(values[7 + i]);
  // The eight bytes go into font[5] and font[6] in memory order, which is the order BigClockFormat
  // copies them back out.
  std::memcpy(&out->font[5], bytes, 8);
  // The face: the rest of the line after the one character that follows
  // the last number.
  const char* face = "Arial";
  // When the line ends at or just after the last number, the face stays "Arial".
  if (*p != '\0' && p[1] != '\0') face = p + 1;
  char* dst = reinterpret_cast<char*>(&out->font[7]);
  // At most 31 characters are copied into the eight words. The forced last byte keeps a cut name
  // terminated, and strncpy zero-fills after a short one.
  std::strncpy(dst, face, kBigClockFaceWords * 4 - 1);
  dst[kBigClockFaceWords * 4 - 1] = '\0';
}

const char* BigClockFace(const BigClockSettings& s) {
  return reinterpret_cast<const char*>(&s.font[7]);
}

// Prints the 15 numbers in the order BigClockParse reads them, then the face after a single space.
void BigClockFormat(const BigClockSettings& s, char* out, int size) {
  uint8_t b[8];
  std::memcpy(b, &s.font[5], 8);
  char face[kBigClockFaceWords * 4];
  std::memcpy(face, &s.font[7], sizeof face);
  // Terminates the copy so that a record not filled by BigClockParse still prints a bounded face.
  face[sizeof face - 1] = '\0';
  std::snprintf(out, static_cast<size_t>(size), "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %s",
                static_cast<int>(s.textColour), static_cast<int>(s.background),
                static_cast<int>(s.font[0]), static_cast<int>(s.font[1]),
                static_cast<int>(s.font[2]), static_cast<int>(s.font[3]),
                static_cast<int>(s.font[4]), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], face);
}

// Each part is held to 0..99, so every field prints as exactly two digits and the 11 characters
// plus terminator fit in out.
void BigClockTcText(int32_t h, int32_t m, int32_t s, int32_t f, char out[12]) {
  auto two = [](int32_t v) { return v < 0 ? 0 : v > 99 ? 99 : v; };
  std::snprintf(out, 12, "%02d:%02d:%02d:%02d", static_cast<int>(two(h)), static_cast<int>(two(m)),
                static_cast<int>(two(s)), static_cast<int>(two(f)));
}

// %5d and %2d pad with spaces, so bar 12, beat 3, tick 7 prints "   12. 3.  7", which is 12
// characters.
void BigClockBarsText(int32_t bar, int32_t beat, int32_t tick, char out[13]) {
  auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  std::snprintf(out, 13, "%5d.%2d.%3d", static_cast<int>(clamp(bar, 99999)),
                static_cast<int>(clamp(beat, 99)), static_cast<int>(clamp(tick, 999)));
}

int32_t SlvMtcPrepFromEntry(int32_t value) { return value < 100 ? 100 : value > 4000 ? 4000 : value; }

int32_t DropOutFromMs(int32_t ms, uint32_t rate) {
  if (ms <= 0) return 0;
  // Adding 999 rounds up: 1 ms at 44100 gives (44100+999)/1000 = 45 samples. The 64-bit product
  // keeps large entries in range before the 960000 cap.
  const int64_t samples = (static_cast<int64_t>(ms) * rate + 999) / 1000;
  return samples > 960000 ? 960000 : static_cast<int32_t>(samples);
}

int32_t SetupPositionLimit(int32_t position) {
  if (position < 0) return 0;
  return position >= EndOfTime ? EndOfTime - 1 : position;
}

// Slots past the end of the text stay empty, and out-of-range values and 36 become kToolEmpty. The
// second pass keeps only the first slot of each real tool, while separators and empties may
// repeat. For example, "0 1 0 98 98" gives 0 1 99 98 98 and 99 in the rest.
void ToolPageParse(const char* text, ToolPage* page) {
  const char* p = text ? text : kToolPageDefault;
  for (int i = 0; i < kToolPageSlots; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    int32_t v = kToolEmpty;
    if (*p != '\0') v = ParseNumber(&p);
    if (v < 0 || (v >= kToolCount && v != kToolSeparator) || v == 36) v = kToolEmpty;
    page->slot[i] = v;
  }
  for (int i = 0; i < kToolPageSlots; ++i) {
    const int32_t v = page->slot[i];
    if (v >= kToolCount) continue;
    for (int j = i + 1; j < kToolPageSlots; ++j)
      if (page->slot[j] == v) page->slot[j] = kToolEmpty;
  }
}

// Every slot is written, empties included, in the blank-separated form ToolPageParse reads. The
// loop stops once the written length reaches size.
void ToolPageFormat(const ToolPage& page, char* out, int size) {
  int n = 0;
  out[0] = '\0';
  for (int i = 0; i < kToolPageSlots && n < size; ++i)
    n += std::snprintf(out + n, static_cast<size_t>(size - n), i ? " %d" : "%d",
                       static_cast<int>(page.slot[i]));
}

int32_t ToolSlotWidth(int32_t tool) { return tool == kToolSeparator ? 12 : 24; }

// Sums the widths of the slots before slot, and empty slots count 24. After a tool and a
// separator, slot 2 starts at 40+24+12 = 76.
int32_t ToolSlotX(const ToolPage& page, int slot) {
  int32_t x = 40;
  for (int i = 0; i < slot && i < kToolPageSlots; ++i) x += ToolSlotWidth(page.slot[i]);
  return x;
}

int32_t ToolPageEnd(const ToolPage& page) { return ToolSlotX(page, kToolPageSlots); }

// Separators and empties, both at or above kToolCount, are skipped. n 0 gives the first real tool,
// and a negative n gives kToolEmpty.
int32_t ToolPageAt(const ToolPage& page, int n) {
  for (int i = 0; i < kToolPageSlots; ++i) {
    if (page.slot[i] >= kToolCount) continue;
    if (n-- == 0) return page.slot[i];
  }
  return kToolEmpty;
}

// The target is the last slot whose left edge lies at or before x.
int ToolPageDrop(ToolPage* page, int32_t tool, int32_t x, int32_t y, int32_t clientWidth) {
  const bool real = tool >= 0 && tool < kToolCount && tool != 36;
  if (!real && tool != kToolSeparator) return 0;
  if (y < 4 || y > 28 || x < 40 || x >= clientWidth || x >= ToolPageEnd(*page)) return 0;
  int target = 0;
  for (int i = 0; i < kToolPageSlots; ++i)
    if (ToolSlotX(*page, i) <= x) target = i;
  // A real tool already on the page is emptied out of its old slot first, so it never appears
  // twice. The slot it leaves stays empty instead of closing up.
  if (real) {
    for (int i = 0; i < kToolPageSlots; ++i)
      if (page->slot[i] == tool) page->slot[i] = kToolEmpty;
  }
  const int32_t held = page->slot[target];
  // Only a real tool in the target is pushed right, and the last slot's content falls off. An
  // empty slot or separator there is simply overwritten, which is also the case for a tool dropped
  // onto its own slot.
  if (held >= 0 && held < kToolCount) {
    for (int i = kToolPageSlots - 1; i > target; --i) page->slot[i] = page->slot[i - 1];
  }
  page->slot[target] = tool;
  return 1;
}

namespace {
// Writes and flags the slot only when the tool actually differs.
void Assign(ToolSlots* s, int slot, int32_t tool, int changed[4]) {
  if (s->tool[slot] == tool) return;
  s->tool[slot] = tool;
  if (changed) changed[slot] = 1;
}
}  // namespace

// Context edit fills all four slots; any other tool selected while it holds slot 0 sets that slot
// and restores the other three from saved. From {1,2,3,4}, selecting 43 saves them and gives
// {43,43,43,43}, and selecting 7 into slot 1 then gives {1,7,3,4}.
void ToolSlotsSelect(ToolSlots* s, int slot, int32_t tool, int changed[4]) {
  if (changed) std::memset(changed, 0, 4 * sizeof(int));
  // A bad slot or tool, including the separator and empty, changes nothing and leaves changed all
  // zero.
  if (slot < 0 || slot > 3 || tool < 0 || tool >= kToolCount) return;
  if (tool == kToolContextEdit) {
    // Testing slot 0 keeps a repeated context-edit selection from overwriting saved with context
    // edits.
    if (s->tool[0] != kToolContextEdit) std::memcpy(s->saved, s->tool, sizeof s->saved);
    for (int i = 0; i < 4; ++i) Assign(s, i, tool, changed);
    return;
  }
  const bool restore = s->tool[0] == kToolContextEdit;
  Assign(s, slot, tool, changed);
  if (restore)
    for (int i = 0; i < 4; ++i)
      if (i != slot) Assign(s, i, s->saved[i], changed);
}

int32_t StatusDistanceOnGrid(int32_t distance, int bars) {
  constexpr int32_t kNear = 2;
  // Negative distances, and those within 2 of the int32 maximum, are returned as they are, so that
  // adding 2 cannot wrap.
  if (distance < 0 || distance > 0x7FFFFFFF - kNear) return distance;
  const int32_t ahead = distance + kNear;
  if (bars) {
    // Ticks are shown cut down: a tick that starts within the 2 samples
    // after the distance is the one to show.
    BbtRec at, next;
    LocToBbt(&at, distance, 1);
    LocToBbt(&next, ahead, 1);
    return at.Bar != next.Bar || at.Beat != next.Beat || at.Tick != next.Tick ? ahead : distance;
  }
  // A frame that starts within 2 samples either side.
  TcRec tc;
  LocToTimeCode(&tc, ahead, 0);
  // With SubFrames 3 the result is distance-1; with 5 or more the distance stands.
  return tc.SubFrames <= 2 * kNear ? ahead - tc.SubFrames : distance;
}
