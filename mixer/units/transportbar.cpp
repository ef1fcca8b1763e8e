/*
 * Formats the transport bar's fields as text and turns typed time code or bars back into
 * positions, both through the model's conversions. ParseFields splits typed text into bounded
 * numbers, which each parser then range-checks. A typed time code is accepted only when converting
 * its position back gives the same fields. Tempo and meter start from the project settings and are
 * replaced by the tempo map's values when a map is loaded.
 */
#include "mixer/units/transportbar.h"

#include <cstdio>

#include "mixer/model/musical.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/timecode.h"

void TransportTimecodeText(char* out, size_t size, int32_t position, uint32_t tcOffset) {
  TcRec tc{};
  LocToTimeCode(&tc, position, tcOffset);
  std::snprintf(out, size, "%02d:%02d:%02d:%02d", tc.Hours, tc.Minutes, tc.Seconds, tc.Frames);
}

void TransportBarsText(char* out, size_t size, int32_t position) {
  BbtRec bbt{};
  LocToBbt(&bbt, position, 1);
  std::snprintf(out, size, "%04ld.%02d.%03d", static_cast<long>(bbt.Bar), bbt.Beat, bbt.Tick);
}

void TransportMeterText(char* out, size_t size, uint32_t num, uint32_t den) {
  // A zero on either side sets both parts to 4, so 0/7 shows "04/04".
  if (num == 0 || den == 0) num = den = 4;
  std::snprintf(out, size, "%02u/%02u", num, den);
}

void TransportTempoText(char* out, size_t size, uint32_t tempo) {
  // The tempo is in 1/100 BPM, so 9950 shows "099.50".
  if (tempo == 0) tempo = 12000;
  std::snprintf(out, size, "%03u.%02u", tempo / 100, tempo % 100);
}

void TransportTempoMeterAt(int32_t position, uint32_t* tempo, uint32_t* num, uint32_t* den) {
  const ProjectSettings& s = Settings();
  *tempo = s.Tempo;
  *num = s.MeterNum;
  *den = s.MeterDen;
  // Without a tempo map, the settings' fixed tempo and meter stand.
  if (TempoMap == nullptr) return;
  // The conversion walks the map to the position; the map then tells the
  // tempo and meter it found there.
  BbtRec bbt{};
  LocToBbt(&bbt, position, 1);
  TempoGetBpm(TempoMap, tempo);
  TempoGetMeter(TempoMap, num, den);
}

namespace {

// Up to `count` unsigned numbers separated by one of `separators`; false on
// any other character, a missing number or a number above 99999.
bool ParseFields(const char* text, const char* separators, int count, int32_t* out) {
  const char* p = text;
  while (*p == ' ') ++p;
  for (int i = 0; i < count; ++i) {
    if (*p < '0' || *p > '9') return false;
    int32_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      // The check runs after every digit, so v never overflows; "100000" fails on its sixth digit.
      if (v > 99999) return false;
    }
    out[i] = v;
    if (i + 1 < count) {
      bool sep = false;
      // Any listed separator is accepted between any two fields, so "01.02:03:04" parses like
      // "01:02:03:04".
      for (const char* s = separators; *s; ++s) sep = sep || *p == *s;
      if (!sep) return false;
      ++p;
    }
  }
  while (*p == ' ') ++p;
  // Trailing spaces pass; any other leftover character fails the whole text.
  return *p == 0;
}

}  // namespace

int TransportParseTimecode(const char* text, uint32_t tcOffset, int32_t* position) {
  int32_t f[4];
  if (!ParseFields(text, ":.", 4, f)) return 0;
  if (f[0] > 23 || f[1] > 59 || f[2] > 59 || f[3] > 29) return 0;
  TcRec tc{static_cast<uint8_t>(f[0]), static_cast<uint8_t>(f[1]), static_cast<uint8_t>(f[2]),
           static_cast<uint8_t>(f[3]), 0};
  const int32_t at = TimeCodeToLoc(tc, tcOffset);
  if (at < 0 || at > kMaxSettableLoc) return 0;
  // A frame number beyond the frame rate's count does not name a frame.
  TcRec back{};
  LocToTimeCode(&back, at, tcOffset);
  if (back.Hours != tc.Hours || back.Minutes != tc.Minutes || back.Seconds != tc.Seconds ||
      back.Frames != tc.Frames)
    return 0;
  *position = at;
  return 1;
}

int TransportParseBars(const char* text, int32_t* position) {
  int32_t f[3];
  // Only bar and beat must be at least 1; a tick of 0 is allowed, so "5.1.0" is valid.
  if (!ParseFields(text, ".:", 3, f) || f[0] < 1 || f[1] < 1) return 0;
  BbtRec bbt{};
  bbt.Bar = f[0];
  bbt.Beat = f[1];
  bbt.Tick = f[2];
  const int32_t at = BbtToLoc(bbt, 1);
  if (at < 0 || at > kMaxSettableLoc) return 0;
  *position = at;
  return 1;
}
