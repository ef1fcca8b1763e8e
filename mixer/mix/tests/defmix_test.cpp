// The default mix of the run folder opened by the mixer and run on a
// card's mixer DSPs, against the reference of mixref.h: the mix file as
// HRLDemo writes it, read by the mixer's own reader with the main element
// module and a stand-in for the native track element (which the host runs:
// its column hears its track's playback line), every element placed; the
// card's stereo output compared with the reference at the default knobs,
// with EQ, volume and pan moved, and with a knob moved between two blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mixer/demo/demomix.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdown.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixfile.h"
#include "mixer/mix/tests/cardhost.h"
#include "mixer/mix/tests/mixref.h"

namespace {

constexpr uint32_t kFrames = 64, kBlocks = 200, kRate = 48000;

// The native track element as the mixer sees it: kind 6, one channel, run
// by the host (no DSP areas), its state its length word alone.
uint32_t ELEMAPI NatInit(ElemDspCallback, ElemNotifyCallback, ELEMMODINFO* info) {
  std::strcpy(info->Name, "native");
  info->Version = 103;
  info->TypeCount = 1;
  return 1;
}
uint32_t ELEMAPI NatType(uint32_t i) { return i == 0 ? demo::kMixTrackType : 0; }
uint32_t ELEMAPI NatProps(uint32_t code, ELEMTYPEPROPINFO* p) {
  if (code != demo::kMixTrackType) return 0;
  std::memset(p, 0, sizeof *p);
  p->Size = kElemTypePropSize;
  p->Kind = 6;
  std::strcpy(p->Name, "Native Track\t(Mono)");
  p->LittleHeight = 20;
  p->StateSize = 4;
  p->Inputs = p->Outputs = 1;
  return 1;
}
uint32_t ELEMAPI NatKnob(uint32_t, uint32_t, ELEMKNOBPROPINFO*) { return 0; }
uint32_t g_natState = 4;
ElemHandle ELEMAPI NatCreate(uint32_t code, void*) { return code == demo::kMixTrackType ? &g_natState : nullptr; }
WndHandle ELEMAPI NatWindows(ElemHandle, WndHandle, ElemPoint*, int32_t) { return nullptr; }
uint32_t ELEMAPI NatLoad(ElemHandle, void*, void*) { return 1; }
uint32_t ELEMAPI NatSet(ElemHandle, uint32_t, uintptr_t) { return 1; }
uint32_t ELEMAPI NatGet(ElemHandle, uint32_t code, void* out) {
  if (code == kGetStateLength) return 4;
  if (code == kGetState) std::memcpy(out, &g_natState, 4);
  return code == kGetState ? 1 : 0;
}
uint32_t ELEMAPI NatDelete(ElemHandle) { return 1; }

// The main element module and the native stand-in, as two libraries.
class Loader : public cardmix::LinkedLoader {
 public:
  std::vector<std::string> ListDlls(const std::string&) override { return {"QVMXEL1.DLL", "QVNATREC.DLL"}; }
  void* Load(const std::string& path) override { return path.find("QVNATREC") != std::string::npos ? static_cast<void*>(&nat_) : this; }
  void* Find(void* module, const char* name) override {
    if (module != &nat_) return LinkedLoader::Find(module, name);
    void* const entries[kElemExportCount] = {
        reinterpret_cast<void*>(&NatInit),   reinterpret_cast<void*>(&NatType),
        reinterpret_cast<void*>(&NatProps),  reinterpret_cast<void*>(&NatKnob),
        reinterpret_cast<void*>(&NatCreate), reinterpret_cast<void*>(&NatWindows),
        reinterpret_cast<void*>(&NatLoad),   reinterpret_cast<void*>(&NatSet),
        reinterpret_cast<void*>(&NatGet),    reinterpret_cast<void*>(&NatDelete)};
    for (int i = 0; i < kElemExportCount; ++i)
      if (std::strcmp(name, kElemExportNames[i]) == 0) return entries[i];
    return nullptr;
  }

 private:
  int nat_ = 0;
};

int32_t ELEMAPI Notify(void*, uint32_t code, uintptr_t) { return code <= 8 ? 1 : 0; }

// Eight different signals, about -12 dBFS each, so that eight at unity
// stay below full scale: two tones and a little noise per track.
int32_t Signal(int track, uint32_t n) {
  const double t = double(n) / kRate;
  const double v = 0.12 * std::sin(2 * mixref::kPi * (110.0 + 97 * track) * t) +
                   0.08 * std::sin(2 * mixref::kPi * (3000.0 + 1300 * track) * t + track) +
                   0.01 * (double((n * 2654435761u + uint32_t(track) * 40503u) >> 8 & 0xFFFF) / 32768 - 1);
  return int32_t(std::lround(v * mixref::kFullScale / 2));
}

std::vector<std::vector<int32_t>> Tracks(int count) {
  std::vector<std::vector<int32_t>> tracks(size_t(count), std::vector<int32_t>(size_t{kBlocks} * kFrames));
  for (int t = 0; t < count; ++t)
    for (uint32_t n = 0; n < kBlocks * kFrames; ++n) tracks[size_t(t)][n] = Signal(t, n);
  return tracks;
}

struct DefaultMix : ::testing::Test {
  cardmix::CardHost host{4};
  Loader loader;
  MixDoc* doc = nullptr;
  void SetUp() override {
    MixSetHost(&host);
    ElemSetHostCallbacks(&DspCommandBlock, &Notify);
    ASSERT_EQ(ScanElementFolder(loader, "mixelems\\"), 2);
  }
  void TearDown() override {
    MixDocDestroy(doc);
    FreeElementLibraries();
    MixSetHost(nullptr);
  }
  // Opens the mix file's image of `strips` as the program opens a mix.
  void Open(const std::vector<demo::MixStrip>& strips) {
    MixDocDestroy(doc);
    std::vector<uint8_t> image = demo::MixImage(strips);
    doc = MixOpenImage(image.data(), uint32_t(image.size()), 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(MixDspState(), 1);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  }
  MixElem* Elem(int column, int index) {
    MixColumn* c = MixColumnFind(doc, column);
    MixElem* e = c ? c->First : nullptr;
    for (int i = 0; e && i < index; ++i) e = e->Next;
    return e;
  }
  // Runs the card over every block with the tracks on their host playback
  // lines; the stereo output 1-2 as 24-bit samples. `between` runs before
  // each block with its number.
  template <typename Between>
  std::vector<int32_t> Run(const std::vector<std::vector<int32_t>>& tracks, Between between) {
    std::vector<int32_t> out;
    std::vector<uint32_t> play(size_t{16} * kFrames), inputs(play.size()), played(play.size());
    for (uint32_t k = 0; k < kBlocks; ++k) {
      between(k);
      for (uint32_t f = 0; f < kFrames; ++f)
        for (size_t t = 0; t < tracks.size(); ++t) play[f * 16 + t] = uint32_t(tracks[t][k * kFrames + f]) << 8;
      EXPECT_TRUE(host.dsps.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
      for (uint32_t f = 0; f < kFrames; ++f) {
        out.push_back(int32_t(played[f * 16]) >> 8);
        out.push_back(int32_t(played[f * 16 + 1]) >> 8);
      }
    }
    return out;
  }
  std::vector<int32_t> Run(const std::vector<std::vector<int32_t>>& tracks) {
    return Run(tracks, [](uint32_t) {});
  }
};

std::vector<demo::MixStrip> Moved() {
  std::vector<demo::MixStrip> strips = demo::DefaultMixStrips();
  const int32_t volumes[] = {20000, 40000, 32768, 12000, 50000, 26000, 32768, 9000};
  const int32_t pans[] = {0, 128, 30, 100, 64, 10, 90, 64};
  for (size_t i = 0; i < strips.size(); ++i) {
    strips[i].volume = volumes[i];
    strips[i].pan = pans[i];
    strips[i].freq[0] = 400 + 150 * int32_t(i);
    strips[i].freq[1] = 6000 + 900 * int32_t(i);
    strips[i].q[0] = 100 + 10 * int32_t(i);
    strips[i].q[1] = 150;
    strips[i].gain[0] = i % 2 ? 60 : -45;
    strips[i].gain[1] = i % 3 ? -90 : 30;
  }
  return strips;
}

}  // namespace

// The default mix: eight columns of native track element, EQ and output,
// every element placed; EQ flat and every gain at unity, so the output is
// the sum of the tracks to the sample on both sides.
TEST_F(DefaultMix, OpensWithEveryElementPlacedAndSumsTheTracksExactly) {
  const std::vector<demo::MixStrip> strips = demo::DefaultMixStrips();
  Open(strips);
  for (int c = 0; c < demo::kMixStrips; ++c) {
    MixElem* track = Elem(c, 0);
    ASSERT_TRUE(track && track->Next && track->Next->Next) << c;
    EXPECT_EQ(track->Type, demo::kMixTrackType);
    EXPECT_EQ(MixDecodeRouting(track->Routing).Class, 5);
    EXPECT_EQ(MixDecodeRouting(track->Routing).Index, c);
    EXPECT_EQ(track->Next->Type, demo::kMixEqType);
    EXPECT_EQ(track->Next->Next->Type, demo::kMixOutputType);
    EXPECT_NE(track->Next->Dsp, nullptr) << c;
    EXPECT_NE(track->Next->Next->Dsp, nullptr) << c;
  }
  const auto tracks = Tracks(demo::kMixStrips);
  const std::vector<int32_t> got = Run(tracks);
  const mixref::Difference d = mixref::Compare(got, mixref::Mix(strips, tracks, kRate, got.size() / 2));
  EXPECT_EQ(d.worst, 0.0);
}

// Volume and pan away from unity, EQ bypassed: each column's gain is one
// floored product, so the output lies within 1 LSB of the reference for
// each column that sounds; a column alone within 1 LSB.
TEST_F(DefaultMix, VolumeAndPanAgreeWithinOneStepPerColumn) {
  std::vector<demo::MixStrip> strips = Moved();
  for (demo::MixStrip& s : strips) s.bypass = 1;
  Open(strips);
  const auto tracks = Tracks(demo::kMixStrips);
  std::vector<int32_t> got = Run(tracks);
  mixref::Difference d = mixref::Compare(got, mixref::Mix(strips, tracks, kRate, got.size() / 2));
  EXPECT_LE(d.worst, double(demo::kMixStrips));
  EXPECT_LE(d.rms, 4.0);
  // One column sounding: 1 LSB.
  const std::vector<std::vector<int32_t>> one = {tracks[0]};
  got = Run(one);
  d = mixref::Compare(got, mixref::Mix(strips, one, kRate, got.size() / 2));
  EXPECT_LE(d.worst, 1.0);
}

// EQ, volume and pan moved: the output follows the reference within the
// bound the EQ's word lengths give and below -110 dBFS, and differs from
// the default mix's output as far as the reference says it should.
TEST_F(DefaultMix, MovedKnobsChangeTheOutputAsTheReferenceSays) {
  const std::vector<demo::MixStrip> strips = Moved();
  Open(strips);
  const auto tracks = Tracks(demo::kMixStrips);
  const std::vector<int32_t> got = Run(tracks);
  const std::vector<double> want = mixref::Mix(strips, tracks, kRate, got.size() / 2);
  const mixref::Difference d = mixref::Compare(got, want);
  const double bound = mixref::RoundingBound(strips, kRate);
  EXPECT_LE(d.rms, 2 * bound + double(demo::kMixStrips)) << "bound " << bound;
  EXPECT_LT(mixref::Dbfs(d.rms), -110.0) << d.rms << " steps";
  const std::vector<double> flat = mixref::Mix(demo::DefaultMixStrips(), tracks, kRate, got.size() / 2);
  const mixref::Difference change = mixref::Compare(got, flat);
  double expected = 0;
  for (size_t i = 0; i < want.size(); ++i) expected += (want[i] - flat[i]) * (want[i] - flat[i]);
  expected = std::sqrt(expected / double(want.size()));
  EXPECT_GT(expected, 1e5);
  EXPECT_NEAR(change.rms, expected, 2 * bound + double(demo::kMixStrips));
}

// A knob moved between two blocks (the output's volume of column 0, then
// its pan) is heard from the next block on: the blocks before follow the
// old setting, the blocks from the move on the new one, each to within the
// floored products.
TEST_F(DefaultMix, AKnobMovedBetweenBlocksIsHeardFromTheNextBlock) {
  std::vector<demo::MixStrip> strips = demo::DefaultMixStrips();
  Open(strips);
  const std::vector<std::vector<int32_t>> one = {Tracks(1)[0]};
  constexpr uint32_t kMove = 77;
  const std::vector<int32_t> got = Run(one, [&](uint32_t k) {
    if (k != kMove) return;
    ELEMKNOBVALUE volume{2, 16384}, pan{0, 32};
    CallSetElement(Elem(0, 2)->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&volume));
    CallSetElement(Elem(0, 2)->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&pan));
  });
  const size_t at = 2 * size_t{kMove} * kFrames;
  const std::vector<double> before = mixref::Mix(strips, one, kRate, got.size() / 2);
  strips[0].volume = 16384;
  strips[0].pan = 32;
  const std::vector<double> after = mixref::Mix(strips, one, kRate, got.size() / 2);
  const std::vector<int32_t> head(got.begin(), got.begin() + long(at));
  EXPECT_EQ(mixref::Compare(head, std::vector<double>(before.begin(), before.begin() + long(at))).worst, 0.0);
  EXPECT_LE(mixref::Compare(got, after, at).worst, 1.0);
  // The two settings differ audibly over the block of the move.
  const std::vector<int32_t> block(got.begin() + long(at), got.begin() + long(at + 2 * kFrames));
  EXPECT_GT(mixref::Compare(block, std::vector<double>(before.begin() + long(at), before.begin() + long(at + 2 * kFrames))).rms, 1000.0);
}

// A low band (100 Hz, bandwidth 1.00, -3 dB) keeps its poles close to
// z = 1: once its track falls silent, the state's rounding must not hold it
// humming in its dead band; the output dies away to exact silence.
TEST_F(DefaultMix, TheEqFallsSilentWhenItsTrackDoes) {
  std::vector<demo::MixStrip> strips = demo::DefaultMixStrips();
  strips[0].freq[0] = 100;
  strips[0].gain[0] = -30;
  strips[0].gain[1] = 60;
  Open(strips);
  std::vector<std::vector<int32_t>> one = {Tracks(1)[0]};
  constexpr size_t kSilentFrom = 60 * kFrames, kQuietFrom = 140 * kFrames;
  std::fill(one[0].begin() + long(kSilentFrom), one[0].end(), 0);
  const std::vector<int32_t> got = Run(one);
  const mixref::Difference sounding =
      mixref::Compare(std::vector<int32_t>(got.begin(), got.begin() + long(2 * kSilentFrom)),
                      std::vector<double>(2 * kSilentFrom, 0.0));
  EXPECT_GT(sounding.rms, 1e5);
  for (size_t i = 2 * kQuietFrom; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "frame " << i / 2;
}

// The mixdown mixer built on a mix with its knobs moved, two tracks
// sounding, to record output 1-2 on record tracks 3 and 4 (whose columns
// go): the output is what the mix alone puts out, to the sample, and every
// block the host record channels of tracks 3 and 4 carry outputs 1 and 2
// exactly, while the other record channels carry the card's inputs.
TEST_F(DefaultMix, TheMixdownMixerCarriesTheOutputToItsTracksRecordChannels) {
  const std::vector<demo::MixStrip> strips = Moved();
  Open(strips);
  const auto tracks = Tracks(2);
  const std::vector<int32_t> alone = Run(tracks);
  const int32_t output = MixEncodeRouting(0, 2, 0), recTracks[2] = {3, 4};
  ASSERT_EQ(MixBuildMixdownMixer(doc, output, 2, recTracks), doc);
  EXPECT_EQ(MixDspState(), 1);
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  EXPECT_EQ(MixColumnFind(doc, 2), nullptr);
  EXPECT_EQ(MixColumnFind(doc, 3), nullptr);
  ASSERT_NE(MixColumnFind(doc, 9), nullptr);
  std::vector<uint32_t> play(size_t{16} * kFrames), inputs(play.size()), played(play.size());
  for (uint32_t f = 0; f < kFrames; ++f)
    for (uint32_t c = 0; c < 16; ++c) inputs[f * 16 + c] = uint32_t(int32_t(f * 100 + c)) << 8;
  uint32_t wrong = 0;
  for (uint32_t k = 0; k < kBlocks; ++k) {
    for (uint32_t f = 0; f < kFrames; ++f)
      for (size_t t = 0; t < tracks.size(); ++t) play[f * 16 + t] = uint32_t(tracks[t][k * kFrames + f]) << 8;
    ASSERT_TRUE(host.dsps.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
    for (uint32_t f = 0; f < kFrames; ++f)
      for (uint32_t c = 0; c < 2; ++c) {
        const int32_t out = alone[2 * (size_t{k} * kFrames + f) + c];
        if ((int32_t(played[f * 16 + c]) >> 8 != out || host.dsps.RecordLine(2 + c)[f] != out) && wrong++ < 5)
          ADD_FAILURE() << "block " << k << " frame " << f << " channel " << c;
      }
    EXPECT_EQ(host.dsps.RecordsUsed().count(), 2u);
    EXPECT_EQ(host.dsps.RecordLine(0)[5], 500);
    EXPECT_EQ(host.dsps.RecordLine(4)[5], 504);
  }
  EXPECT_EQ(wrong, 0u);
}
