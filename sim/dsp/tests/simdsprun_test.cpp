// Programs run on the simulated DSP: the instruction words against hand
// computed samples, saturation, and words that name what the element does
// not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "elements/dspcode.h"
#include "sim/dsp/simdsprun.h"

namespace {

// Data words in area 1 (8 words), sample memory in area 2 (16 words, sized
// by the host), a program of 16 words in area 5.
class SimDspRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ELEMTYPEPROPINFO t{};
    t.AreaType[1] = kAreaData0;
    t.AreaSize[1] = 8;
    t.AreaType[2] = kAreaSample;
    t.AreaType[5] = kAreaProgram;
    t.AreaSize[5] = 16;
    const uint32_t sizes[6] = {0, 0, 16, 0, 0, 0};
    e = dsp.Place(t, sizes);
  }
  void Program(std::vector<uint32_t> words) {
    words.resize(16, kDspNop);
    ASSERT_EQ(DspCommandBlock(e, kDspProgram, 5, 0, 16, words.data()), kDspOk);
  }
  std::vector<int32_t> Run(const std::vector<int32_t>& in, uint32_t inCh, uint32_t outCh) {
    std::vector<int32_t> out(in.size() / inCh * outCh, 99);
    SimDspProcess(e, in.data(), inCh, out.data(), outCh, uint32_t(in.size() / inCh));
    return out;
  }
  SimDsp dsp;
  SimDspElement* e = nullptr;
};

TEST_F(SimDspRunTest, GainWordsCarryMinusTheGain) {
  dsp.Poke(e, 1, 0, 0xC00000);  // -0.5
  Program({DspLd(0), DspMul(1, 0, 0), DspSt(0), DspLd(0), DspMul(1, 0, 1), DspSt(1), DspLd(0), DspMul(1, 0, 2),
           DspSt(2)});
  EXPECT_EQ(Run({1000, -3000}, 1, 3), (std::vector<int32_t>{500, 1000, 2000, -1500, -3000, -6000}));
  // Doubled past full scale the store saturates.
  EXPECT_EQ(Run({0x700000}, 1, 3), (std::vector<int32_t>{0x380000, 0x700000, 0x7FFFFF}));
}

TEST_F(SimDspRunTest, MixPeakAndInvert) {
  dsp.Poke(e, 1, 0, 0x800000);  // -1.0: unity
  dsp.Poke(e, 1, 1, 0xC00000);
  Program({DspZero(), DspMac(0, 1, 0, 0), DspMac(1, 1, 1, 0), DspPeak(1, 4), DspSt(0), DspNeg(0)});
  EXPECT_EQ(Run({100, 1000, 256 * 300, -256 * 900}, 2, 1), (std::vector<int32_t>{-600, -(256 * 300 - 256 * 450)}));
  EXPECT_EQ(dsp.Word(e, 1, 4), 150);  // the larger |sum| / 256 of the two frames
}

TEST_F(SimDspRunTest, DelayLinesAndWordsOutOfReach) {
  // {end, pointer, base} over 3 words of the sample memory: a delay of 3.
  const uint32_t a = e->Placement.SampleBase;
  dsp.Poke(e, 1, 0, a + 3);
  dsp.Poke(e, 1, 1, a);
  dsp.Poke(e, 1, 2, a);
  Program({DspLd(0), DspDla(0, 2), DspSt(0)});
  EXPECT_EQ(Run({1, 2, 3, 4, 5, 6}, 1, 1), (std::vector<int32_t>{0, 0, 0, 1, 2, 3}));
  // A pointer outside its line, or words the element lacks, pass samples through.
  dsp.Poke(e, 1, 1, a + 7);
  EXPECT_EQ(Run({7, 8}, 1, 1), (std::vector<int32_t>{7, 8}));
  Program({DspLd(5), DspMul(4, 0, 0), DspEq(6, 0, 7, 1), DspSt(0), DspSt(6)});
  EXPECT_EQ(Run({7, 8}, 1, 1), (std::vector<int32_t>{0, 0}));
}

// Two EQ bands in a row over a block give what the first band alone, then
// the second alone over its output, give: samples and the bands' states.
TEST(SimDspRunBlock, BandsInARowEqualBandsOneByOne) {
  std::mt19937 rng(6702);
  constexpr uint32_t kArea = 8, kFrames = 48;
  // Area 1: two bands' coefficients; areas 2 and 3: their states; area 5: the program.
  auto run = [&](std::vector<uint32_t>& mem, std::vector<uint32_t> program, const std::vector<int32_t>& in) {
    std::copy(program.begin(), program.end(), mem.begin() + 5 * kArea);
    SimDspView view{};
    for (uint32_t a = 1; a <= 5; ++a) {
      SimDspAreaView& v = view.Areas[a];
      v.Type = a == 5 ? kAreaProgram : kAreaData0;
      v.Size = a == 5 ? static_cast<uint32_t>(program.size()) : kArea;
      v.Base = a * kArea;
      v.Banks[0] = mem.data() + a * kArea;
    }
    std::vector<int32_t> out(in.size());
    SimDspRun(view, in.data(), 1, out.data(), 1, static_cast<uint32_t>(in.size()));
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<uint32_t> mem(6 * kArea);
    for (uint32_t i = kArea; i < 2 * kArea; ++i) mem[i] = (rng() & 0x3FFFFF) | (rng() & 1 ? 0xC00000 : 0);
    std::vector<int32_t> in(kFrames);
    for (int32_t& v : in) v = static_cast<int32_t>(rng() % 0x1000000) - 0x800000;
    std::fill(in.begin() + 16, in.begin() + 40, 0);  // the dead band after silence
    const uint32_t band1 = DspEq(1, 0, 2, 0), band2 = DspEq(1, 4, 3, 0);
    std::vector<uint32_t> chained = mem, alone = mem;
    const std::vector<int32_t> both = run(chained, {DspLd(0), band1, band2, DspSt(0)}, in);
    const std::vector<int32_t> first = run(alone, {DspLd(0), band1, DspSt(0), DspWord(kDspNop)}, in);
    EXPECT_EQ(both, run(alone, {DspLd(0), band2, DspSt(0), DspWord(kDspNop)}, first)) << "round " << round;
    EXPECT_EQ(std::vector<uint32_t>(chained.begin() + kArea, chained.begin() + 4 * kArea),
              std::vector<uint32_t>(alone.begin() + kArea, alone.begin() + 4 * kArea))
        << "round " << round;
  }
}

// One band over a block against its arithmetic written out in doubles:
// coefficients and states over the whole 24-bit range (their ends too),
// inputs beyond it, and silence where the band's recursion runs free. The
// state is two values of 48 bits counting 2^-24 of a sample, each a high
// word (signed) and a low word; a coefficient's product with one is
// c 2^-22 s to the nearest 2^-24, halves up, and each product of a word
// with one half of the value is exact in doubles.
TEST(SimDspRunBlock, TheBandIsItsArithmeticInDoubles) {
  std::mt19937 rng(6703);
  constexpr uint32_t kArea = 8, kFrames = 96;
  constexpr double kStep = 16777216.0;  // 2^24
  auto clamp24 = [](int64_t v) { return std::clamp<int64_t>(v, -0x800000, 0x7FFFFF); };
  auto clamp48 = [&](double s) { return std::clamp(s, -8388608.0 * kStep, 8388608.0 * kStep - 1); };
  auto word = [](uint32_t w) { return double(int32_t(w << 8) >> 8); };
  auto product = [&](double c, double s) {
    const double high = std::floor(s / kStep), low = s - high * kStep;
    return 4 * c * high + std::floor(c * low / 4194304.0 + 0.5);
  };
  // Quarters make sums that end in halves: the ties of the rounding.
  auto pick = [&] {
    switch (rng() % 8) {
      case 0: return 0x800000u;
      case 1: return 0x7FFFFFu;
      case 2: return 0x200000u;
      case 3: return 0xE00000u;
      default: return uint32_t(rng() & 0xFFFFFF);
    }
  };
  for (int round = 0; round < 200; ++round) {
    // Area 1: the coefficients; area 2: the state; area 5: the program.
    std::vector<uint32_t> mem(6 * kArea);
    for (uint32_t i = 0; i < 4; ++i) mem[kArea + i] = pick();
    for (uint32_t i = 0; i < 4; ++i) mem[2 * kArea + i] = round % 3 ? pick() : 0;
    const std::vector<uint32_t> program = {DspLd(0), DspEq(1, 0, 2, 0), DspSt(0), DspWord(kDspNop)};
    std::copy(program.begin(), program.end(), mem.begin() + 5 * kArea);
    std::vector<int32_t> in(kFrames);
    for (int32_t& v : in) v = static_cast<int32_t>(rng() % 0x1400000) - 0xA00000;
    if (round % 2) std::fill(in.begin() + 8, in.end(), 0);
    double c[4];
    for (int k = 0; k < 4; ++k) c[k] = word(mem[kArea + k]);
    double s1 = word(mem[2 * kArea]) * kStep + double(mem[2 * kArea + 1]);
    double s2 = word(mem[2 * kArea + 2]) * kStep + double(mem[2 * kArea + 3]);
    std::vector<int32_t> want(kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) {
      const double x = double(clamp24(in[f])), input = 4 * c[0] * x, v = input + s1;
      s1 = clamp48(product(c[2], v) + s2);
      s2 = clamp48(-input - product(c[1], v));
      const double high = std::floor(v / kStep), low = v - high * kStep;
      const double gained = 8 * c[3] * high + std::floor(c[3] * low / 2097152.0);
      want[f] = int32_t(clamp24(int64_t(x + std::floor((gained + kStep / 2) / kStep))));
    }
    SimDspView view{};
    for (uint32_t a : {1u, 2u, 5u}) {
      SimDspAreaView& v = view.Areas[a];
      v.Type = a == 5 ? kAreaProgram : kAreaData0;
      v.Size = a == 5 ? static_cast<uint32_t>(program.size()) : kArea;
      v.Base = a * kArea;
      v.Banks[0] = mem.data() + a * kArea;
    }
    std::vector<int32_t> got(kFrames);
    SimDspRun(view, in.data(), 1, got.data(), 1, kFrames);
    ASSERT_EQ(got, want) << "round " << round;
    const double state[4] = {std::floor(s1 / kStep), s1 - std::floor(s1 / kStep) * kStep, std::floor(s2 / kStep),
                             s2 - std::floor(s2 / kStep) * kStep};
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(k % 2 ? double(mem[2 * kArea + k]) : word(mem[2 * kArea + k]), state[k])
          << "round " << round << " state " << k;
  }
}

// A block run at once, the same block run frame by frame and run over
// columns of samples give the same samples and leave the same words:
// random programs of the words a mixer
// strip uses, over data areas (one of two banks) that share words with each
// other and with the program in some rounds and lie apart in others.
TEST(SimDspRunBlock, AtOnceEqualsFrameByFrame) {
  std::mt19937 rng(67);
  constexpr uint32_t kWords = 72, kProgramAt = 56, kProgramWords = 16, kFrames = 24, kIn = 3, kOut = 3;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint32_t> memory(kWords);
    for (uint32_t& w : memory) w = rng() & 0xFFFFFF;
    const bool apart = round % 2 == 0;
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    uint32_t bases[kElemAreaCount];
    for (uint32_t a = 0; a < kElemAreaCount; ++a) bases[a] = apart ? a * 10 : pick(kWords - 10);
    bases[5] = kProgramAt;
    std::vector<uint32_t> program;
    while (program.size() < kProgramWords) {
      const uint32_t area = pick(5), off = pick(6), ch = pick(4), shift = pick(3);
      switch (pick(12)) {
        case 0: program.push_back(DspLd(ch)); break;
        case 1: program.push_back(DspSt(ch)); break;
        case 2: program.push_back(DspMul(area, off, shift)); break;
        case 3: program.push_back(DspMac(ch, area, off, shift)); break;
        case 4: program.push_back(DspPeak(area, off)); break;
        case 5:
          program.push_back(DspEq(area, off, pick(5), pick(2)));
          // Bands in a row, as an EQ element chains them, in every fourth round.
          if (round % 4 == 0 && program.size() < kProgramWords) program.push_back(DspEq(pick(5), pick(6), pick(5), pick(2)));
          break;
        case 6: program.push_back(DspNeg(ch)); break;
        case 7: program.push_back(DspGainAll(ch, area, off, shift)); break;
        case 8: program.push_back(DspPeakAll(ch, area, off)); break;
        case 9: program.push_back(DspZero()); break;
        case 10: program.push_back(DspSkip()); break;
        default: program.push_back(DspWord(kDspNop)); break;
      }
    }
    std::copy(program.begin(), program.end(), memory.begin() + kProgramAt);
    std::vector<int32_t> in(size_t{kFrames} * kIn);
    for (int32_t& v : in) v = static_cast<int32_t>(rng() % 0x1000000) - 0x800000;
    if (round % 3 == 0) std::fill(in.begin() + kIn * 8, in.begin() + kIn * 16, 0);  // silence for the EQ's dead band

    enum Way { kAtOnce, kFrameByFrame, kColumns };
    auto run = [&](std::vector<uint32_t>& mem, Way way) {
      SimDspView view{};
      for (uint32_t a = 0; a < kElemAreaCount; ++a) {
        SimDspAreaView& v = view.Areas[a];
        v.Type = a == 5 ? kAreaProgram : a == 3 ? kAreaTwoBank : kAreaData0;
        v.Size = a == 5 ? kProgramWords : 5;
        v.Base = bases[a];
        v.Banks[0] = mem.data() + bases[a];
        v.Banks[1] = a == 3 ? mem.data() + bases[a] + 5 : nullptr;
      }
      std::vector<int32_t> out(size_t{kFrames} * kOut, 99);
      if (way == kAtOnce) {
        SimDspRun(view, in.data(), kIn, out.data(), kOut, kFrames);
      } else if (way == kFrameByFrame) {
        for (uint32_t f = 0; f < kFrames; ++f) SimDspRun(view, &in[f * kIn], kIn, &out[f * kOut], kOut, 1);
      } else {
        // The last input channel as a null column, which reads 0 as the
        // zeros it holds in the other ways.
        std::vector<int32_t> columns(size_t{kFrames} * (kIn + kOut), 99);
        const int32_t* from[kIn];
        int32_t* to[kOut];
        for (uint32_t c = 0; c < kIn; ++c) from[c] = c + 1 < kIn ? &columns[c * kFrames] : nullptr;
        for (uint32_t c = 0; c < kOut; ++c) to[c] = &columns[(kIn + c) * kFrames];
        for (uint32_t f = 0; f < kFrames; ++f)
          for (uint32_t c = 0; c + 1 < kIn; ++c) columns[c * kFrames + f] = in[f * kIn + c];
        SimDspRunColumns(view, from, kIn, to, kOut, kFrames);
        for (uint32_t f = 0; f < kFrames; ++f)
          for (uint32_t c = 0; c < kOut; ++c) out[f * kOut + c] = to[c][f];
      }
      return out;
    };
    std::vector<uint32_t> a = memory, b = memory, c = memory;
    const std::vector<int32_t> atOnce = run(a, kAtOnce);
    ASSERT_EQ(atOnce, run(b, kFrameByFrame)) << "round " << round;
    ASSERT_EQ(a, b) << "round " << round;
    for (uint32_t f = 0; f < kFrames; ++f) in[f * kIn + kIn - 1] = 0;
    a = memory;
    ASSERT_EQ(run(a, kAtOnce), run(c, kColumns)) << "round " << round;
    ASSERT_EQ(a, c) << "round " << round;
  }
}

}  // namespace
