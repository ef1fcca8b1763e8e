// The mixer running on a card's mixer DSPs against a reference of its own:
// two strips of the main element module (input, two-band EQ, fader,
// output with fader and pan), placed and loaded through the mixer and the
// card's commands and run block by block as the card runs them, compared
// with the same mix computed here in double precision from the elements'
// documented arithmetic (the EQ's peaking bands from frequency, bandwidth
// and gain; fader, volume and pan as gains) and not from the DSP's words.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixfile.h"
#include "mixer/mix/mixnotify.h"
#include "mixer/mix/tests/cardhost.h"
#include "mixer/mix/tests/mixref.h"

namespace {

constexpr uint32_t kFrames = 64, kBlocks = 300, kRate = 48000;
using mixref::kPi;

int32_t ELEMAPI Notify(void*, uint32_t code, uintptr_t) { return code <= 8 ? 1 : 0; }

using mixref::Band;

struct Strip {
  int track;
  bool eq;
  double freq[2], q[2], gain[2];
  int32_t fader;  // fader scale, 32768 = 0 dB
  int32_t volume, pan;
};

// The linear pan of the output with fader: the side away from the pan
// keeps the volume, the other falls off linearly to 0 at the end.
void PanGains(const Strip& s, double* left, double* right) {
  *left = s.pan > 64 ? double(s.volume * (128 - s.pan) / 64) : s.volume;
  *right = s.pan < 64 ? double(s.volume * s.pan / 64) : s.volume;
}

int32_t Signal(int track, uint32_t n) {
  // Two tones and a little noise per track, about -9 dBFS.
  const double t = double(n) / kRate;
  const double v = 0.2 * std::sin(2 * kPi * (220.0 + 330 * track) * t) +
                   0.15 * std::sin(2 * kPi * (5000.0 + 1700 * track) * t + track) +
                   0.02 * (double((n * 2654435761u + uint32_t(track) * 40503u) >> 8 & 0xFFFF) / 32768 - 1);
  return int32_t(std::lround(v * 8388608));
}

struct MixRun : ::testing::Test {
  cardmix::CardHost host{4};
  cardmix::LinkedLoader loader;
  MixDoc* doc = nullptr;
  void SetUp() override {
    MixSetHost(&host);
    ElemSetHostCallbacks(&DspCommandBlock, &Notify);
    ASSERT_EQ(ScanElementFolder(loader, "mixelems\\"), 1);
    doc = MixDocCreate(0);
  }
  void TearDown() override {
    MixDocDestroy(doc);
    FreeElementLibraries();
    MixSetHost(nullptr);
  }
  static void Knob(MixElem* e, uint32_t knob, int32_t value) {
    ELEMKNOBVALUE kv{knob, value};
    CallSetElement(e->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv));
  }
  void Build(const std::vector<Strip>& strips) {
    for (size_t i = 0; i < strips.size(); ++i) {
      const Strip& s = strips[i];
      MixColumn* c = MixColumnCreate(doc, int(i), "Strip", 0, 0);
      MixElem* in = MixElemCreate(100, c, 0, 0, 0, 0);
      MixElem* eq = MixElemCreate(300, c, 30, 0, 0, 0);
      MixElem* fader = MixElemCreate(600, c, 100, 0, 0, 0);
      MixElem* out = MixElemCreate(901, c, 130, 0, 0, 0);
      ASSERT_TRUE(in && eq && fader && out);
      in->Routing = MixEncodeRouting(0, 5, s.track);
      out->Routing = MixEncodeRouting(0, 2, 0);
      Knob(eq, 0, s.eq ? 0 : 1);
      for (int b = 0; b < 2; ++b) {
        Knob(eq, 1 + 3 * b, int32_t(s.freq[b]));
        Knob(eq, 2 + 3 * b, int32_t(s.q[b]));
        Knob(eq, 3 + 3 * b, int32_t(s.gain[b]));
      }
      Knob(fader, 0, s.fader);
      Knob(out, 0, s.pan);
      Knob(out, 2, s.volume);
    }
    MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
    ASSERT_EQ(MixDspState(), 1);
    ASSERT_TRUE(host.messages.empty());
  }
  // The card's two outputs over every block.
  std::vector<int32_t> Run(int tracks) {
    std::vector<int32_t> out;
    std::vector<uint32_t> play(size_t{16} * kFrames), inputs(play.size()), played(play.size());
    for (uint32_t k = 0; k < kBlocks; ++k) {
      for (uint32_t f = 0; f < kFrames; ++f)
        for (int t = 0; t < tracks; ++t) play[f * 16 + uint32_t(t)] = uint32_t(Signal(t, k * kFrames + f)) << 8;
      EXPECT_TRUE(host.dsps.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
      for (uint32_t f = 0; f < kFrames; ++f) {
        out.push_back(int32_t(played[f * 16]) >> 8);
        out.push_back(int32_t(played[f * 16 + 1]) >> 8);
      }
    }
    return out;
  }
  static std::vector<double> Reference(const std::vector<Strip>& strips) {
    std::vector<double> out(size_t{2} * kBlocks * kFrames, 0.0);
    for (const Strip& s : strips) {
      Band bands[2] = {{s.freq[0], s.q[0], s.gain[0], kRate}, {s.freq[1], s.q[1], s.gain[1], kRate}};
      double left, right;
      PanGains(s, &left, &right);
      for (uint32_t n = 0; n < kBlocks * kFrames; ++n) {
        double x = Signal(s.track, n);
        if (s.eq) x = bands[1].Run(bands[0].Run(x));
        x *= s.fader / 32768.0;
        out[2 * n] += x * left / 32768.0;
        out[2 * n + 1] += x * right / 32768.0;
      }
    }
    return out;
  }
};

}  // namespace

// Gains, pan and the output sum: the card floors each product to its
// 24-bit sample, so each of a path's two gain steps (fader, then volume
// and pan) may lose up to one step of the last bit; the sum of two strips
// lies within four of the reference, and mostly much closer.
TEST_F(MixRun, GainsPanAndTheOutputSumAgreeWithTheReference) {
  const std::vector<Strip> strips = {
      {0, false, {1000, 8000}, {100, 200}, {60, -90}, 20000, 30000, 40},
      {1, false, {1000, 8000}, {100, 200}, {0, 0}, 40000, 32768, 100},
  };
  Build(strips);
  const std::vector<int32_t> got = Run(2);
  const std::vector<double> want = Reference(strips);
  ASSERT_EQ(got.size(), want.size());
  double worst = 0, sum = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const double d = got[i] - want[i];
    worst = std::max(worst, std::fabs(d));
    sum += d * d;
  }
  EXPECT_LE(worst, 4.0);
  EXPECT_LE(std::sqrt(sum / double(got.size())), 2.0);
  // Each path alone: within 1 LSB per gain step.
  Strip solo = strips[1];
  solo.pan = 64;
  MixDocDestroy(doc);
  doc = MixDocCreate(0);
  Build({solo});
  const std::vector<int32_t> one = Run(2);
  const std::vector<double> ref = Reference({solo});
  for (size_t i = 0; i < one.size(); ++i) ASSERT_LE(std::fabs(one[i] - ref[i]), 2.0) << i;
}

// The EQ's recursive bands on 24-bit words: coefficients truncated to 23
// fraction bits and the band's states kept with 24 bits below the sample.
// The rounding of the band's two state products (at most half of 2^-24 of
// a step each, power 1/12 of that squared) enters its recursion every frame
// and reaches the output as (G - 1) x v through 1 / D(z), the recursion's
// denominator; the rounded output of each band adds 1/12 of a step squared.
// The expected difference is the root of their sum over the bands, each
// carried on by the gains after it.
double RoundingBound(const std::vector<Strip>& strips) {
  double power = 0;
  for (const Strip& s : strips) {
    double left, right;
    PanGains(s, &left, &right);
    const double after = s.fader / 32768.0 * std::max(left, right) / 32768.0;
    for (int b = 0; b < 2 && s.eq; ++b) {
      const Band band(s.freq[b], s.q[b], s.gain[b], kRate);
      const double ng = band.RecursionPowerGain();
      power += (band.g * band.g * ng * 2 * mixref::kStateStep * mixref::kStateStep + 1) / 12 * after * after;
    }
  }
  return std::sqrt(power);
}

double DifferenceRms(const std::vector<int32_t>& got, const std::vector<double>& want) {
  double diff = 0;
  for (size_t i = 0; i < got.size(); ++i) diff += (got[i] - want[i]) * (got[i] - want[i]);
  return std::sqrt(diff / double(got.size()));
}

// Bands as a mix sets them: the difference stays within twice the bound
// and a step, and below -110 dBFS.
TEST_F(MixRun, TheEqAgreesWithTheReferenceWithinItsWordLengths) {
  const std::vector<Strip> strips = {
      {0, true, {1000, 8000}, {100, 200}, {60, -90}, 32768, 32768, 64},
      {1, true, {400, 12000}, {150, 150}, {-60, 45}, 24000, 30000, 90},
  };
  Build(strips);
  const std::vector<int32_t> got = Run(2);
  const std::vector<double> want = Reference(strips);
  const double rms = DifferenceRms(got, want), bound = RoundingBound(strips);
  EXPECT_LE(rms, 2 * bound + 1) << "bound " << bound;
  EXPECT_LT(20 * std::log10(rms / 8388608.0 + 1e-30), -110.0) << "difference RMS " << rms << " steps";
  double signal = 0;
  for (double v : want) signal += v * v;
  EXPECT_GT(std::sqrt(signal / double(want.size())), 1e5);  // the mix is heard
  // The EQ changes the sound: away from its flat setting the output differs
  // from the same strips with the EQ bypassed by far more than the bound.
  std::vector<Strip> flat = strips;
  for (Strip& s : flat) s.eq = false;
  EXPECT_GT(DifferenceRms(got, Reference(flat)), 1000.0);
}

// A low, narrow band puts its poles close to the unit circle and carries
// the rounding of its state much further than a wide one: with the state
// kept 24 bits below the sample, that stays far below a step, and the
// difference within the bound the word lengths give and below -110 dBFS.
TEST_F(MixRun, ALowNarrowBandStaysWithinTheBoundOfItsWordLengths) {
  const std::vector<Strip> strips = {{0, true, {150, 8000}, {300, 200}, {-120, 0}, 32768, 32768, 64}};
  Build(strips);
  const double rms = DifferenceRms(Run(1), Reference(strips)), bound = RoundingBound(strips);
  EXPECT_LE(rms, 2 * bound + 1) << "bound " << bound;
  EXPECT_LT(20 * std::log10(rms / 8388608.0 + 1e-30), -110.0) << "difference RMS " << rms << " steps";
}

namespace {

// The mixer's own answers to its elements, the group logic among them.
int32_t ELEMAPI MixerNotify(void* hostContext, uint32_t code, uintptr_t value) {
  return MixDocElemNotify(static_cast<MixElem*>(hostContext), code, value);
}

// Strip 1 sends its track post-fader into bus 1 and its own output to the
// card's outputs 3-4; strip 2's input reads bus 1 to outputs 1-2. What
// reaches outputs 1-2 is the send's contribution alone. The mix is opened
// from its image, so that the send was made before its output heard of it.
struct PostSend : MixRun {
  MixElem* out = nullptr;       // strip 1's output with fader
  MixElem* busOut = nullptr;    // strip 2's
  void SetUp() override {
    MixSetHost(&host);
    ElemSetHostCallbacks(&DspCommandBlock, &MixerNotify);
    ASSERT_EQ(ScanElementFolder(loader, "mixelems\\"), 1);
    doc = MixDocCreate(0);
  }
  void OpenMix(int32_t volume) {
    MixColumn* c = MixColumnCreate(doc, 0, "Track", 0, 0);
    MixElem* in = MixElemCreate(100, c, 0, 0, 0, 0);
    MixElem* send = MixElemCreate(800, c, 30, 0, 0, 0);
    MixElem* o = MixElemCreate(901, c, 70, 0, 0, 0);
    MixColumn* r = MixColumnCreate(doc, 1, "Return", 0, 0);
    MixElem* busIn = MixElemCreate(100, r, 0, 0, 0, 0);
    MixElem* ro = MixElemCreate(901, r, 30, 0, 0, 0);
    ASSERT_TRUE(in && send && o && busIn && ro);
    in->Routing = MixEncodeRouting(0, 5, 0);
    send->Routing = MixEncodeRouting(0, 3, 0);
    o->Routing = MixEncodeRouting(0, 2, 2);
    busIn->Routing = MixEncodeRouting(0, 3, 0);
    ro->Routing = MixEncodeRouting(0, 2, 0);
    Knob(send, 1, 32768);  // 0 dB
    Knob(send, 3, 1);      // post fader
    for (MixElem* e : {o, ro}) Knob(e, 0, 64);
    Knob(o, 2, volume);
    Knob(ro, 2, 32768);
    std::vector<uint8_t> image;
    uint32_t length = 0;
    ASSERT_TRUE(MixBuildImage(doc, &image, &length));
    MixDocDestroy(doc);
    doc = MixOpenImage(image.data(), length, 0);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(MixDspState(), 1);
    out = MixColumnFind(doc, 0)->Last;
    busOut = MixColumnFind(doc, 1)->Last;
    ASSERT_TRUE(out->Kind == kMixOutput && busOut->Kind == kMixOutput);
  }
  // The level at outputs 1-2 over the second half of a run.
  double Level() {
    const std::vector<int32_t> got = Run(1);
    double sum = 0;
    for (size_t i = got.size() / 2; i < got.size(); ++i) sum += double(got[i]) * got[i];
    return std::sqrt(sum / double(got.size() - got.size() / 2));
  }
};

}  // namespace

// The send's contribution scales with its output's fader from the moment
// the mix is open, and goes silent with the output's mute and when another
// strip's solo mutes the output.
TEST_F(PostSend, FollowsItsOutputsFaderMuteAndSoloFromTheOpen) {
  OpenMix(8192);  // -12 dB
  const double quarter = Level();
  ASSERT_GT(quarter, 1000.0);
  Knob(out, 2, 32768);
  const double full = Level();
  EXPECT_NEAR(full / quarter, 32768.0 / 8192.0, 0.02) << "the fader's factor";
  Knob(out, 2, 16384);
  EXPECT_NEAR(Level() / full, 0.5, 0.01);
  Knob(out, 3, 1);  // mute
  EXPECT_EQ(Level(), 0.0);
  Knob(out, 3, 0);
  EXPECT_NEAR(Level() / full, 0.5, 0.01);
  Knob(busOut, 1, 1);  // the return strip solos: strip 1's output is muted by it
  EXPECT_EQ(out->Solo, 2);
  EXPECT_EQ(Level(), 0.0);
  Knob(busOut, 1, 0);
  EXPECT_NEAR(Level() / full, 0.5, 0.01);
}
