// The transport bar's field texts.
#include <gtest/gtest.h>

#include <string>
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
