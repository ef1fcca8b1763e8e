/*
 * Builds the default track colour tables by walking a colour ramp, and loads and saves them as
 * rows of numbers under the main window section of the main ini file. Each of the three tables is
 * described by a ColorGroup holding its first key, size, storage and defaults function. ReadGroup
 * always fills the defaults first and then overwrites entries from each key in turn, so a missing
 * or short value keeps the defaults for the entries it lacks. WriteGroup writes kTrkColorsPerKey
 * numbers per key, and each colour packs red in the low byte, green shifted by 8 and blue by 16.
 */
#include "mixer/model/trkcolors.h"

#include "common/util/format.h"
#include "mixer/model/ini.h"
#include "common/util/strtab.h"
#include "common/util/strutil.h"

uint32_t TrkColors[kTrkColorCount];
uint32_t CautomTrkColors[kCautomTrkColorCount];
uint32_t MidevTrkColors[kMidevTrkColorCount];

namespace {

enum { kRed, kGreen, kBlue };
constexpr int32_t kFullWeight = 256;

// One leg of the walk: `channel` moves by `step` until it reaches 0 or 256.
struct RampLeg {
  int channel;
  int32_t step;
};
// Coarse walk from full red: green rises 0 to 256 in 8 steps of 32, then red falls in 4, blue
// rises in 4, green falls in 8, red rises in 4 and blue falls in 4, so one full cycle is 32
// colours.
constexpr RampLeg kCoarseWalk[6] = {{kGreen, 32}, {kRed, -64}, {kBlue, 64},
                                    {kGreen, -32}, {kRed, 64}, {kBlue, -64}};
// The fine walk starts at full green and uses smaller steps (16+32+16+16+32+16), so one cycle is
// 128 colours.
constexpr RampLeg kFineWalk[6] = {{kBlue, 16}, {kGreen, -8}, {kRed, 16},
                                  {kBlue, -16}, {kGreen, 8}, {kRed, -16}};

// Interpolates from bottom at weight 0 to top at weight 256; for example top 256, bottom 128,
// weight 128 gives 128+128*128/256 = 192, while weight 256 gives 256, which is clamped to 255.
uint32_t Channel(int32_t top, int32_t bottom, int32_t weight) {
  int32_t v = bottom + (top - bottom) * weight / kFullWeight;
  if (v > 255) v = 255;
  if (v < 0) v = 0;
  return static_cast<uint32_t>(v);
}

// Generated defaults of one group of tables.
using DefaultsFn = void (*)(uint32_t* table);

void AudioDefaults(uint32_t* table) { ColorRamp(256, 0, kTrkColorCount, table, 128); }

void AutomationDefaults(uint32_t* table) {
  struct Ramp {
    int32_t top, bottom;
  };
  // Four ramps, each filling one key's worth of entries with its own top and bottom, so the four
  // rows of the automation table differ in brightness.
  constexpr Ramp kRamps[4] = {{256, 208}, {256, 160}, {256, 0}, {208, 0}};
  for (int t = 0; t < 4; ++t)
    ColorRamp(kRamps[t].top, 0, kTrkColorsPerKey, table + t * kTrkColorsPerKey,
              kRamps[t].bottom);
}

void MidiDefaults(uint32_t* table) { ColorRamp(256, 1, kMidevTrkColorCount, table, 208); }

struct ColorGroup {
  uint32_t firstKey;
  int count;
  uint32_t* colors;
  DefaultsFn defaults;
};
const ColorGroup kAudio = {IDS_INI_KEY_TRK_COLORS1, kTrkColorCount, TrkColors, AudioDefaults};
const ColorGroup kAutomation = {IDS_INI_KEY_CAUTOM_TRK_COLORS1, kCautomTrkColorCount,
                                CautomTrkColors, AutomationDefaults};
const ColorGroup kMidi = {IDS_INI_KEY_MIDEV_TRK_COLORS1, kMidevTrkColorCount, MidevTrkColors,
                          MidiDefaults};

void ReadGroup(const ColorGroup& group) {
  group.defaults(group.colors);
  // Each key holds kTrkColorsPerKey entries, and k runs while its first entry is still inside the
  // table.
  for (int k = 0; k * kTrkColorsPerKey < group.count; ++k) {
    char text[kIniValueMax + 1];
    ReadIniString(MainIniPath(), IDS_INI_SEC_MAIN_WND, group.firstKey + k, text, sizeof text);
    const char* cursor = text;
    uint32_t* colors = group.colors + k * kTrkColorsPerKey;
    // Parsing stops when the text runs out, so entries past the last number keep their generated
    // defaults.
    for (int i = 0; i < kTrkColorsPerKey && IniTextLeft(cursor); ++i)
      colors[i] = static_cast<uint32_t>(ParseNumber(&cursor));
  }
}

void WriteGroup(const ColorGroup& group) {
  for (int k = 0; k * kTrkColorsPerKey < group.count; ++k) {
    // 32 numbers of at most 8 digits (colours stay below 2^24) and blanks.
    char text[kIniValueMax + 1] = "";
    const uint32_t* colors = group.colors + k * kTrkColorsPerKey;
    for (int i = 0; i < kTrkColorsPerKey; ++i) {
      char number[16];
      // The first number has no leading blank, so each row is a plain blank-separated list that
      // ReadGroup parses back.
      FormatText(number, sizeof number, i ? " %d" : "%d", static_cast<int>(colors[i]));
      StrCatN(text, number, sizeof text);
    }
    WriteIniValue(MainIniPath(), IDS_INI_SEC_MAIN_WND, group.firstKey + k, "%s", text);
  }
}

}  // namespace

// A leg advances when the channel it moves reaches 0 or 256, and the index wraps modulo 6, so
// tables longer than one cycle repeat the walk; a null table returns at once.
void ColorRamp(int32_t top, int32_t fine, int32_t count, uint32_t* table, int32_t bottom) {
  if (table == nullptr) return;
  const RampLeg* walk = fine ? kFineWalk : kCoarseWalk;
  int32_t weight[3] = {kFullWeight, 0, 0};
  if (fine) {
    weight[kRed] = 0;
    weight[kGreen] = kFullWeight;
  }
  int leg = 0;
  for (int32_t i = 0; i < count; ++i) {
    table[i] = Channel(top, bottom, weight[kRed]) | Channel(top, bottom, weight[kGreen]) << 8 |
               Channel(top, bottom, weight[kBlue]) << 16;
    // The weight is stepped after the colour is stored, so entry 0 is always the start colour:
    // full red for the coarse walk, full green for the fine one.
    int32_t& w = weight[walk[leg].channel];
    w += walk[leg].step;
    if (w <= 0 || w >= kFullWeight) leg = (leg + 1) % 6;
  }
}

void ReadTrkColors() { ReadGroup(kAudio); }
void WriteTrkColors() { WriteGroup(kAudio); }
void ReadCautomTrkColors() { ReadGroup(kAutomation); }
void WriteCautomTrkColors() { WriteGroup(kAutomation); }
void ReadMidevTrkColors() { ReadGroup(kMidi); }
void WriteMidevTrkColors() { WriteGroup(kMidi); }
