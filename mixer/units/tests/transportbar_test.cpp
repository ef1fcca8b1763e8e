// The transport bar's field texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/units/transportbar.h"

namespace {

TEST(TransportBar, FieldTexts) {
  Settings() = ProjectSettings{};
  Settings().SampleRate = 48000;
  Settings().CurFrameRate = 25;
  char text[32];
  const struct {
    int32_t position;
    uint32_t offset;
    const char* want;
  } codes[] = {{0, 0, "00:00:00:00"},
               {48000 * 61 + 1920 * 3, 0, "00:01:01:03"},
               {-5, 0, "00:00:00:00"},
               {0, 48000u * 3600, "01:00:00:00"}};
  for (const auto& c : codes) {
    TransportTimecodeText(text, sizeof text, c.position, c.offset);
    EXPECT_STREQ(text, c.want) << c.position;
  }
  TransportBarsText(text, sizeof text, 0);
  EXPECT_STREQ(text, "0001.01.000");
  // One 4/4 bar at 120 BPM is two seconds.
  TransportBarsText(text, sizeof text, 96000);
  EXPECT_STREQ(text, "0002.01.000");
  TransportMeterText(text, sizeof text, 3, 4);
  EXPECT_STREQ(text, "03/04");
  TransportMeterText(text, sizeof text, 0, 8);
  EXPECT_STREQ(text, "04/04");
  TransportTempoText(text, sizeof text, 13350);
  EXPECT_STREQ(text, "133.50");
  TransportTempoText(text, sizeof text, 0);
  EXPECT_STREQ(text, "120.00");
}

// The tempo and meter fields: the project's without a map; with one, the
// map's at the position, before and after its changes and back again.
TEST(TransportBar, TempoAndMeterFollowTheMap) {
  Settings() = ProjectSettings{};
  Settings().SampleRate = 48000;
  Settings().Tempo = 9000;
  Settings().MeterNum = 6;
  Settings().MeterDen = 8;
  uint32_t tempo = 0, num = 0, den = 0;
  TransportTempoMeterAt(96000, &tempo, &num, &den);
  EXPECT_EQ(std::vector<uint32_t>({tempo, num, den}), std::vector<uint32_t>({9000, 6, 8}));

  // Bar 1 in 4/4 at 120 BPM (two seconds), then 3/4 at 60 BPM.
  TempoMapRec* map = TempoMapNew();
  ASSERT_NE(map, nullptr);
  TempoMapSetPpq(map, 960);
  TempoMapAddTempo(map, 0, 500000);
  TempoMapAddTempo(map, 3840, 1000000);
  TempoMapAddMeter(map, 0, 4, 4);
  TempoMapAddMeter(map, 3840, 3, 4);
  ASSERT_TRUE(TempoMapFinish(map, 12000, 4, 4));
  TempoMap = map;
  const struct {
    int32_t at;
    uint32_t tempo, num, den;
  } cases[] = {{0, 12000, 4, 4}, {95999, 12000, 4, 4}, {96000, 6000, 3, 4}, {500000, 6000, 3, 4}, {10, 12000, 4, 4}};
  for (const auto& c : cases) {
    TransportTempoMeterAt(c.at, &tempo, &num, &den);
    EXPECT_EQ(std::vector<uint32_t>({tempo, num, den}), std::vector<uint32_t>({c.tempo, c.num, c.den})) << c.at;
  }
  TempoMap = nullptr;
  TempoMapFree(map);
}

// A map as a file holds it: 90 BPM (666667 microseconds per quarter) in
// 3/4 to bar 5, then 140 BPM (428571) in 4/4, 480 ticks per quarter. The
// fields show what the tempos meant put at each position, worked out here
// in whole numbers from the BPM: ticks = seconds x BPM x 480 / 60.
TEST(TransportBar, FieldsShowTheMapsTemposAsMeant) {
  Settings() = ProjectSettings{};
  constexpr int64_t kRate = 44100, kPpq = 480, kChange = 5760;  // bar 5 in 3/4
  Settings().SampleRate = kRate;
  TempoMapRec* map = TempoMapNew();
  ASSERT_NE(map, nullptr);
  TempoMapSetPpq(map, kPpq);
  TempoMapAddTempo(map, 0, 666667);
  TempoMapAddTempo(map, kChange, 428571);
  TempoMapAddMeter(map, 0, 3, 4);
  TempoMapAddMeter(map, kChange, 4, 4);
  ASSERT_TRUE(TempoMapFinish(map, 12000, 4, 4));
  TempoMap = map;

  // The reference: the whole ticks at sample p, the BPM there, and the
  // position counted from 1 under the meter there.
  const int64_t changeAt = kChange * 60 * kRate / (90 * kPpq);  // 8 s: 352800, a whole sample
  const auto reference = [&](int64_t p, uint32_t* bpm) {
    long long ticks = 0;
    if (p < changeAt) {
      ticks = p * 90 * kPpq / (60 * kRate);
      *bpm = 9000;
    } else {
      ticks = kChange + (p - changeAt) * 140 * kPpq / (60 * kRate);
      *bpm = 14000;
    }
    char text[32];
    if (ticks < kChange)
      std::snprintf(text, sizeof text, "%04lld.%02lld.%03lld", ticks / 1440 + 1, ticks % 1440 / kPpq + 1, ticks % kPpq);
    else
      std::snprintf(text, sizeof text, "%04lld.%02lld.%03lld", 5 + (ticks - kChange) / 1920,
                    (ticks - kChange) % 1920 / kPpq + 1, (ticks - kChange) % kPpq);
    return std::string(text);
  };
  // Beats, a sample before and after beats, points inside beats, on both
  // sides of the change. The file's 90 BPM puts beat 3 of bar 4 (7.333 s)
  // and the change at bar 5 (8.000 s) a fraction of a sample late.
  const int64_t beat90 = 29400, beat140 = 18900;
  const int64_t cases[] = {0,
                           1,
                           beat90 - 1,
                           beat90,
                           11 * beat90 - 1,
                           11 * beat90,
                           11 * beat90 + 1,
                           changeAt - 1,
                           changeAt,
                           changeAt + 1,
                           changeAt + beat140 - 1,
                           changeAt + beat140,
                           changeAt + 37 * beat140,
                           changeAt + 37 * beat140 + 9450,
                           3 * kRate + 12345,
                           kRate * 60};
  char text[32];
  for (int64_t p : cases) {
    uint32_t bpm = 0, tempo = 0, num = 0, den = 0;
    const std::string want = reference(p, &bpm);
    TransportBarsText(text, sizeof text, static_cast<int32_t>(p));
    EXPECT_EQ(std::string(text), want) << "sample " << p;
    TransportTempoMeterAt(static_cast<int32_t>(p), &tempo, &num, &den);
    EXPECT_EQ(tempo, bpm) << "sample " << p;
    EXPECT_EQ(num, p < changeAt ? 3u : 4u) << "sample " << p;
  }
  // The tempo field: 90.00 before the change (89.99995 in the file), 140.00
  // from it.
  for (const auto& [p, want] : {std::pair<int64_t, const char*>{changeAt - 1, "090.00"}, {changeAt, "140.00"}}) {
    uint32_t tempo = 0, num = 0, den = 0;
    TransportTempoMeterAt(static_cast<int32_t>(p), &tempo, &num, &den);
    TransportTempoText(text, sizeof text, tempo);
    EXPECT_STREQ(text, want) << "sample " << p;
  }
  TempoMap = nullptr;
  TempoMapFree(map);
}

TEST(TransportBar, TypedPositionsAreReadBackOrRefused) {
  Settings().SampleRate = 48000;
  Settings().CurFrameRate = 25;
  Settings().MeterNum = 4;
  Settings().MeterDen = 4;
  Settings().Tempo = 12000;
  int32_t position = -1;
  // What the fields show reads back to the same position.
  char text[32];
  TransportTimecodeText(text, sizeof text, 48000 * 61 + 1920 * 3, 0);
  ASSERT_EQ(TransportParseTimecode(text, 0, &position), 1);
  EXPECT_EQ(position, 48000 * 61 + 1920 * 3);
  ASSERT_EQ(TransportParseTimecode(" 00:00:02.00 ", 0, &position), 1);
  EXPECT_EQ(position, 96000);
  ASSERT_EQ(TransportParseBars("2.1.0", &position), 1);
  EXPECT_EQ(position, 96000);
  // Anything else changes nothing.
  for (const char* bad : {"", "1:2:3", "00:00:00:00:00", "00:61:00:00", "24:00:00:00", "0a:00:00:00",
                          "00:00:00:25", "999999:0:0:0"}) {
    position = -7;
    EXPECT_EQ(TransportParseTimecode(bad, 0, &position), 0) << bad;
  }
  for (const char* bad : {"0.1.0", "1.0.0", "1.1", "x"}) EXPECT_EQ(TransportParseBars(bad, &position), 0) << bad;
}

}  // namespace
