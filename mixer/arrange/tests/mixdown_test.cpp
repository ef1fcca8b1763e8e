// Mixdown over a fake mixer output: the new Takes and Parts, the path delay
// cut off their heads, and Cancel leaving everything as it was.
#include <cstdio>
#include <filesystem>
#include <string>

#include "edit_fixture.h"
#include "mixer/arrange/mixdown.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/undo.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kDelay = 64;
int32_t g_channels = 2;
int g_answer = kIdOk;
std::vector<int32_t> g_recTracks;
int32_t g_preRoll = -1, g_end = -1;
// While the run records: each new Part's length and its Take's length.
std::vector<std::pair<int32_t, uint32_t>> g_running;

// The fake output: channel i records the value 1000 x (i + 1) + sample index
// from the start of the recording, so the delay is visible.
int FakeRun(int32_t, const int32_t* recTracks, int32_t n, int32_t preRoll, int32_t end) {
  g_recTracks.assign(recTracks, recTracks + n);
  EXPECT_EQ(ArrMixdownRunning(), 1);
  g_preRoll = preRoll;
  g_end = end;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t, const PartRec& p) {
      if (p.PlayChannel >= 0) return;
      const int32_t i = static_cast<int32_t>(std::find(recTracks, recTracks + n, -p.PlayChannel) - recTracks);
      TakeRec* take = TakeFromRef(p.Take);
      g_running.push_back({p.Length, static_cast<uint32_t>(TakeGetAttr(take, kTakeAttrLength))});
      std::vector<int16_t> v(TakeGetAttr(take, kTakeAttrLength));
      for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<int16_t>(1000 * (i + 1) + k);
      uint32_t error = 0;
      TakeDataIo(take, 1, 0, static_cast<uint32_t>(v.size() * 2), v.data(), &error);
    });
  return g_answer;
}

class Mixdown : public FolderFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    MakeFolder("mixdown_", {}, "");
    ProcOpts().rec24Bit = 0;
    g_channels = 2;
    g_answer = kIdOk;
    g_recTracks.clear();
    g_running.clear();
    Settings().SampleRate = 48000;
    Settings().CurFrameRate = 25;
    Settings().TcOffset = 0;
    MixdownSeams s;
    s.pickOutput = [](int32_t* n) {
      *n = g_channels;
      return int32_t{0};  // a routing code like any other
    };
    s.stereoPartner = [](int32_t r) { return r == 1 ? int32_t{2} : int32_t{0}; };
    s.pathDelay = [](int32_t) { return kDelay; };
    s.run = FakeRun;
    s.localTimeStamp = [](char* out, int size) { return std::snprintf(out, static_cast<size_t>(size), "261211-101500"); };
    MixdownSetSeams(s);
    Locs().LeftLoc = 1000;
    Locs().RightLoc = 3000;
  }
  void TearDown() override {
    MixdownSetSeams(MixdownSeams());
    FolderFixture::TearDown();
  }
};

TEST_F(Mixdown, TheOutputBecomesNewPartsWithoutThePathDelay) {
  Add(0, NewPart(0, 5000, 1, kTakeAudio));  // plays channel 1 (partner 2) in the range
  P(0).PlayChannel = 1;
  Add(5, NewPart(2500, 1000, 1, kTakeAudio));  // under the second new Part
  ProcOpts().appendLocalTime = 1;
  ASSERT_EQ(ArrMixdown(2000, kTestDc, 4), 1);
  EXPECT_EQ(g_recTracks, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(g_preRoll, 488);  // four stream buffers of 128 ahead of the left locator
  // The units play and record to right + delay + 1; while they run each
  // Take holds that many samples from the left locator and its Part one
  // less.
  EXPECT_EQ(g_end, 3000 + kDelay + 1);
  EXPECT_EQ(ArrMixdownRunning(), 0);
  EXPECT_EQ(g_running, (std::vector<std::pair<int32_t, uint32_t>>(2, {2000 + kDelay, 2000 + kDelay + 1})));
  for (uint32_t i = 0; i < 2; ++i) {
    PartRec p{};
    ArrForEachTrackPart(CurArr, 4 + i, [&](uint32_t, const PartRec& q) {
      if (q.Start == 1000) p = q;
    });
    EXPECT_EQ(p.Start, 1000);
    EXPECT_EQ(p.Length, 2000);
    EXPECT_EQ(p.PlayChannel, static_cast<int32_t>(3 + i));
    EXPECT_EQ(p.Layer, 1);  // above the highest layer under any of the new Parts
    EXPECT_EQ(p.Flags & (kPartLinkNext | kPartLinkPrev), i == 0 ? kPartLinkNext : kPartLinkPrev);
    int16_t first = 0;
    uint32_t error = 0;
    ASSERT_EQ(TakeDataIo(TakeFromRef(p.Take), 0, 0, 2, &first, &error), 1);
    EXPECT_EQ(first, 1000 * (i + 1) + kDelay);  // the delay is cut off the head
    // Less the delay cut off its head, the Take holds the range and the
    // end sample.
    EXPECT_EQ(TakeGetAttr(TakeFromRef(p.Take), kTakeAttrLength), 2000u + 1);
    EXPECT_EQ(std::string(p.Name).rfind("Mixdown 261211-101500", 0), 0u) << p.Name;
    // Stamped with the left locator's time code: 1000 samples at 48 kHz
    // and 25 frames are 00:00:00:00 and 1000 samples into the frame.
    const auto* tc = reinterpret_cast<const TcRec*>(TakeGetAttr(TakeFromRef(p.Take), kTakeAttrTcStamp));
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->Frames, 0);
    EXPECT_EQ(tc->SubFrames, 1000);
  }
}

// The channel names of a four-channel output: the first layout of that
// width, or with the numbered-suffix option the numbered one.
TEST_F(Mixdown, ChannelNamesFollowTheNumberedSuffixOption) {
  for (int numbered : {0, 1}) {
    Reset();
    g_channels = 4;
    ProcOpts().useNumSpExt = numbered;
    ASSERT_EQ(ArrMixdown(2000, kTestDc, 4), 1);
    std::vector<std::string> names;
    for (uint32_t t = 4; t < 8; ++t)
      ArrForEachTrackPart(CurArr, t, [&](uint32_t, const PartRec& q) {
        const std::string name = q.Name;
        names.push_back(name.substr(0, name.find(" #")));  // less the unique number
      });
    const std::vector<std::string> want =
        numbered ? std::vector<std::string>{"Mixdown 1_4", "Mixdown 2_4", "Mixdown 3_4", "Mixdown 4_4"}
                 : std::vector<std::string>{"Mixdown L", "Mixdown R", "Mixdown C", "Mixdown Cs"};
    EXPECT_EQ(names, want) << numbered;
  }
}

TEST_F(Mixdown, CancelAndRefusalsLeaveEverythingAsItWas) {
  Add(4, NewPart(0, 5000, 1, kTakeAudio));
  const std::vector<uint8_t> before = Image();
  const uint32_t levels = UndoGetLevel();
  g_answer = kIdCancel;
  EXPECT_EQ(ArrMixdown(2000, kTestDc, 4), 0);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(UndoGetLevel(), levels);
  EXPECT_TRUE(fs::is_empty(root_));

  g_answer = kIdOk;
  MixdownSeams none;
  none.pickOutput = [](int32_t* n) {
    *n = 2;
    return int32_t{-1};  // the menu closed without a choice
  };
  MixdownSetSeams(none);
  EXPECT_EQ(ArrMixdown(2000, kTestDc, 4), 0);
  Reset();
  Add(4, NewPart(0, 5000, 1, kTakeAudio));
  EXPECT_EQ(ArrMixdown(3000, kTestDc, 4), 0);  // outside [L, R)
  EXPECT_EQ(ArrMixdown(999, kTestDc, 4), 0);
  EXPECT_EQ(ArrMixdown(2000, kTestDc, 255), 0);
  EditOverlapMode = 40892;
  EXPECT_EQ(ArrMixdown(2000, kTestDc, 4), 0);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{227, 187}));
  EXPECT_EQ(Image(), before);
  EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
