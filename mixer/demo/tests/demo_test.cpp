// The demo arrangement: written through the model, read back as the program
// reads it, with its Takes found, its fades, crossfade and markers kept and
// sound in every Take under its Parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "mixer/demo/demoarr.h"
#include "mixer/demo/demosong.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/blockheap.h"
#include "mixer/model/marker.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeio.h"
#include "tests/fakes/services_fake.h"

namespace {

std::string ModelPath(const std::filesystem::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The loudest sample of the Take under [offset, offset + length).
int32_t Peak(TakeRec* take, int32_t offset, int32_t length) {
  std::vector<uint32_t> ring(static_cast<size_t>(length));
  std::vector<uint8_t> scratch(static_cast<size_t>(length) * 2);
  if (!TakeReadSamples(take, static_cast<uint64_t>(offset), length, ring.data(),
                       static_cast<uint32_t>(length), 0, scratch.data()))
    return -1;
  int32_t peak = 0;
  for (uint32_t w : ring) peak = std::max(peak, std::abs(static_cast<int32_t>(w) >> 16));
  return peak;
}

TEST(Demo, EveryPartLiesInsideItsTakeAndPlays) {
  const auto takes = demo::DemoTakes();
  for (const demo::DemoPart& p : demo::DemoArrangement().parts) {
    SCOPED_TRACE(p.name);
    ASSERT_LT(p.take, takes.size());
    EXPECT_GE(p.offset, 0);
    EXPECT_LE(int64_t{p.offset} + p.length, static_cast<int64_t>(takes[p.take].samples.size()));
    EXPECT_LE(p.start + p.length, demo::kSongLength);
  }
}


// The melody rests between its phrases: with the whole song in the arrange
// window (about 500 pixel columns), some columns of the Lead Part's
// waveform are silent, so that the line shows its shape and not one flat
// band of a steady level.
TEST(Demo, TheLeadsWaveformShowsItsRestsAtWholeSongZoom) {
  const auto takes = demo::DemoTakes();
  const demo::DemoPlan plan = demo::DemoArrangement();
  const auto lead = std::find_if(plan.parts.begin(), plan.parts.end(),
                                 [](const demo::DemoPart& p) { return std::strcmp(p.name, "Lead") == 0; });
  ASSERT_NE(lead, plan.parts.end());
  const std::vector<int16_t>& s = takes[lead->take].samples;
  const int32_t column = demo::kSongLength / 500;
  int loudest = 0, silent = 0;
  for (int32_t at = lead->offset; at + column <= lead->offset + lead->length; at += column) {
    int peak = 0;
    for (int32_t i = at; i < at + column; ++i) peak = std::max(peak, std::abs(int{s[static_cast<size_t>(i)]}));
    loudest = std::max(loudest, peak);
    if (peak < 100) ++silent;
  }
  EXPECT_GT(loudest, 3000);
  EXPECT_GE(silent, 8);
}
// At other rates the song keeps its time: 16 s at 120 BPM, every Part and
// Take at the same time as at 44.1 kHz.
TEST(Demo, AtEveryRateTheSongLastsSixteenSecondsAtItsTempo) {
  const demo::DemoPlan base = demo::DemoArrangement();
  const auto baseTakes = demo::DemoTakes();
  for (const uint32_t rate : {48000u, 88200u, 96000u}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(demo::TimeAt(rate).length, int32_t(16 * rate));
    EXPECT_EQ(demo::TimeAt(rate).beat, int32_t(rate / 2));
    const auto at = [rate](int64_t samples) { return samples * rate / demo::kRate; };
    const demo::DemoPlan plan = demo::DemoArrangement(rate);
    ASSERT_EQ(plan.parts.size(), base.parts.size());
    for (size_t i = 0; i < plan.parts.size(); ++i) {
      EXPECT_EQ(plan.parts[i].start, at(base.parts[i].start)) << plan.parts[i].name;
      EXPECT_EQ(plan.parts[i].offset, at(base.parts[i].offset)) << plan.parts[i].name;
      EXPECT_EQ(plan.parts[i].length, at(base.parts[i].length)) << plan.parts[i].name;
    }
    const auto takes = demo::DemoTakes(rate);
    ASSERT_EQ(takes.size(), baseTakes.size());
    for (size_t i = 0; i < takes.size(); ++i)
      EXPECT_EQ(int64_t(takes[i].samples.size()), at(int64_t(baseTakes[i].samples.size()))) << takes[i].name;
  }
}

TEST(Demo, WrittenArrangementReadsBackWithItsTakes) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("demo_test_" + std::to_string(stamp));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "Takes");
  const std::string takeDir = ModelPath(root / "Takes") + "\\";
  const std::string arrPath = ModelPath(root / "Demo.ARR");
  Services().Reset();
  for (int i = 0; i < 8; ++i) TakeSetDomainDirectory(i, "");
  uint32_t error = 0;
  ASSERT_EQ(MakeDemoArrangement(takeDir.c_str(), arrPath.c_str(), &error), 1) << error;
  // A second run replaces the Takes instead of adding numbered copies.
  ASSERT_EQ(MakeDemoArrangement(takeDir.c_str(), arrPath.c_str(), &error), 1) << error;
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(root / "Takes")) files += e.is_regular_file();
  EXPECT_EQ(files, demo::DemoTakes().size());

  TakeSetDomainDirectory(0, takeDir.c_str());
  ASSERT_EQ(TakeStoreOpen(), 1);
  ArrRec* arr = nullptr;
  MrkList* markers = nullptr;
  uint32_t tempo = 0, readError = 0;
  // Read with its settings, as the program opens it.
  Settings().PlayRecMode = 0;
  ArrReadRequest req{arrPath.c_str(), &arr, &markers, 1, &tempo, &readError};
  ASSERT_EQ(ReadArrFile(req, nullptr), 1);
  EXPECT_EQ(readError, 0u);
  // The seamless loop is chosen, the loop itself left off.
  EXPECT_EQ(Settings().PlayRecMode, uint32_t{kModeSeamless});

  std::map<std::string, std::pair<uint32_t, PartRec>> parts;
  ArrForEachPart(arr, [&](uint32_t track, uint32_t slot, const PartRec& p) {
    parts[p.Name] = {track, p};
    (void)slot;
  });
  const demo::DemoPlan plan = demo::DemoArrangement();
  ASSERT_EQ(parts.size(), plan.parts.size());
  for (const demo::DemoPart& want : plan.parts) {
    SCOPED_TRACE(want.name);
    ASSERT_EQ(parts.count(want.name), 1u);
    const auto& [track, p] = parts[want.name];
    EXPECT_EQ(track, want.track);
    EXPECT_EQ(p.Start, want.start);
    EXPECT_EQ(p.Length, want.length);
    EXPECT_EQ(p.GainStart, want.gainStart);
    EXPECT_EQ(p.GainEnd, want.gainEnd);
    TakeRec* take = TakeFromRef(p.Take);
    ASSERT_NE(take, nullptr);
    EXPECT_GT(Peak(take, p.Offset, p.Length), 3000);
  }
  // The drums' crossfade pair, mutual, with the later Part above.
  const PartRec& a = parts["Drums A"].second;
  const PartRec& b = parts["Drums B"].second;
  ASSERT_NE(a.XfadeOutPartner, kArrNoLink);
  ASSERT_NE(b.XfadeInPartner, kArrNoLink);
  EXPECT_STREQ(ArrPart(arr, a.XfadeOutPartner)->Name, "Drums B");
  EXPECT_STREQ(ArrPart(arr, b.XfadeInPartner)->Name, "Drums A");
  EXPECT_GT(b.Layer, a.Layer);

  std::vector<std::pair<int32_t, std::string>> got;
  MrkForEach(markers, [&](uint32_t, const MrkRec& m) { got.push_back({m.Position, m.Name}); });
  ASSERT_EQ(got.size(), plan.markers.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, plan.markers[i].position);
    EXPECT_EQ(got[i].second, plan.markers[i].name);
  }
  ArrHeap.Free(arr);
  MrkHeap.Free(markers);
  TakeStoreClose();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
