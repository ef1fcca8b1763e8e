// The polyphase resampler gives the samples of its plain form: the loop
// below, one output sample at a time, each a sum of 32 products in long
// double. Every ratio, block split, channel count and kind of signal here
// must come out identical to the last bit, and so must whole conversions
// and pitch shifts through the module (pinned by checksums, the same in
// every build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tm_fakehost.h"
#include "timemodule/tmconv.h"
#include "timemodule/tmdsp.h"
#include "timemodule/tmmodule.h"

using namespace tmod;

namespace {

// The resampler as a plain loop: the phase walk and, per output sample and
// channel, the sum over the taps in long double, held to the 32-bit range
// and rounded down.
class PlainResampler {
 public:
  PlainResampler(const double* filter, int64_t a, int64_t e)
      : h_(filter), e_(e < 1 ? 1 : e), step_(kResPhases * a / e_), stepRem_((kResPhases * a) % e_) {}

  TmStretchResult Run(int32_t channels, const int32_t* const* in, int64_t c, int32_t n, int32_t* const* out,
                      int32_t room) {
    if (c == 0) phase_ = rem_ = index_ = 0;
    int32_t written = 0, used = 0;
    while (written < room) {
      const int64_t savePhase = phase_, saveRem = rem_, saveIndex = index_;
      phase_ += step_;
      rem_ += stepRem_;
      if (rem_ >= e_) {
        rem_ -= e_;
        phase_ += 1;
      }
      while (phase_ >= kResPhases) {
        phase_ -= kResPhases;
        ++index_;
      }
      const int64_t j = index_ - c;
      if (int64_t{n} - kResTaps < j || j < 0) {
        phase_ = savePhase;
        rem_ = saveRem;
        index_ = saveIndex;
        break;
      }
      const double* hp = h_ + (kResPhases - phase_ - 1);
      for (int32_t ch = 0; ch < channels; ++ch) {
        const int32_t* x = in[ch] + j;
        long double acc = 0;
        for (int32_t k = 0; k < kResTaps; ++k) acc += static_cast<long double>(x[k]) * hp[kResPhases * k];
        if (acc >= 2147483647.0L) acc = 2147483647.0L;
        if (acc <= -2147483648.0L) acc = -2147483648.0L;
        out[ch][written] = static_cast<int32_t>(std::floor(acc));
      }
      ++written;
      used = static_cast<int32_t>(j);
    }
    return {used, written};
  }

 private:
  const double* h_;
  int64_t e_, step_, stepRem_;
  int64_t phase_ = 0, rem_ = 0, index_ = 0;
};

uint32_t Next(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }

enum class Kind { Noise, FullSquare, Sine, Quiet, Silence, Bursts };

// A signal of n samples of one kind; channel ch varies the seed and phase.
std::vector<int32_t> MakeSignal(Kind kind, int32_t n, int32_t ch) {
  std::vector<int32_t> x(static_cast<size_t>(n));
  uint32_t seed = 12345u + 977u * static_cast<uint32_t>(ch);
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    switch (kind) {
      case Kind::Noise: v = static_cast<int32_t>(Next(seed)); break;
      // Full scale: the filter's ringing overshoots, and the sums are held.
      case Kind::FullSquare: v = ((i + 13 * ch) / 37) % 2 ? 2147483647 : -2147483647 - 1; break;
      case Kind::Sine: v = static_cast<int32_t>(1.9e9 * std::sin(0.0123 * i + ch)); break;
      // A few steps of the smallest values: sums near small integers.
      case Kind::Quiet: v = static_cast<int32_t>(Next(seed) >> 30) - 2; break;
      case Kind::Silence: v = 0; break;
      // Silence with short loud bursts: windows that are wholly or partly zero.
      case Kind::Bursts: v = (i / 50) % 4 == 1 ? static_cast<int32_t>(Next(seed) & 0xffffff00u) : 0; break;
    }
    x[static_cast<size_t>(i)] = v;
  }
  return x;
}

// Runs one resampler over the padded input the way a conversion does:
// blocks of at most `block` input samples, the next block starting at the
// input the last one used, `room` output samples per block.
template <typename R>
std::vector<std::vector<int32_t>> Drive(R& r, const std::vector<std::vector<int32_t>>& x, int32_t block,
                                        int32_t room, int64_t N) {
  const int32_t channels = static_cast<int32_t>(x.size());
  const int64_t length = static_cast<int64_t>(x[0].size());
  std::vector<std::vector<int32_t>> y(x.size());
  std::vector<std::vector<int32_t>> out(x.size(), std::vector<int32_t>(static_cast<size_t>(room)));
  std::vector<const int32_t*> inP(x.size());
  std::vector<int32_t*> outP(x.size());
  for (size_t ch = 0; ch < x.size(); ++ch) outP[ch] = out[ch].data();
  int64_t c = 0;
  while (static_cast<int64_t>(y[0].size()) < N) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, length - c));
    if (n <= 0) break;
    for (size_t ch = 0; ch < x.size(); ++ch) inP[ch] = x[ch].data() + c;
    const TmStretchResult res = r.Run(channels, inP.data(), c, n, outP.data(), room);
    if (res.written <= 0) break;
    for (size_t ch = 0; ch < x.size(); ++ch) y[ch].insert(y[ch].end(), out[ch].begin(), out[ch].begin() + res.written);
    c += res.used;
  }
  return y;
}

TEST(TimeModuleResampler, SameSamplesAsThePlainLoop) {
  struct Case {
    int64_t a, e;      // ratio input length : output length
    int32_t length;    // input samples, padding included
    int32_t channels;
    int32_t block, room;
  } cases[] = {
      {44100, 48000, 8033, 1, 64768, 64768},   {48000, 44100, 8033, 1, 64768, 64768},
      {44101, 48001, 6001, 2, 1999, 3001},     {48001, 44101, 6001, 3, 3001, 1999},
      {10007, 12345, 3001, 5, 777, 1000},      {12345, 10007, 3001, 1, 64768, 13},
      {3, 7, 501, 2, 100, 200},                {7, 3, 1001, 1, 250, 64},
      {1000, 4000, 1500, 1, 511, 64768},       {4000, 1000, 6000, 2, 64768, 64768},
      {88200, 44100, 8001, 1, 2048, 1024},     {22050, 96000, 2001, 1, 64768, 64768},
      {1008, 1009, 5000, 1, 1200, 1300},       {33, 34, 33, 1, 64768, 64768},
      {5, 4, 36, 2, 64768, 64768},             {44100, 48000, 31, 1, 64768, 64768},
      // Ten input samples an output: a stretch of outputs ends on its input.
      {10000, 1000, 30001, 2, 7001, 64768},
  };
  for (const Case& cs : cases) {
    const std::vector<double> h = TmDesignFilter(cs.a, cs.e);
    for (Kind kind : {Kind::Noise, Kind::FullSquare, Kind::Sine, Kind::Quiet, Kind::Silence, Kind::Bursts}) {
      SCOPED_TRACE(testing::Message() << cs.a << ":" << cs.e << " length " << cs.length << " channels "
                                      << cs.channels << " kind " << static_cast<int>(kind));
      std::vector<std::vector<int32_t>> x;
      for (int32_t ch = 0; ch < cs.channels; ++ch) x.push_back(MakeSignal(kind, cs.length, ch));
      const int64_t N = (cs.length - 32) * cs.e / cs.a + 1;
      PlainResampler plain(h.data(), cs.a, cs.e);
      const auto want = Drive(plain, x, cs.block, cs.room, N);
      // The vectors the processor has, and SSE2 alone.
      for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "SSE2");
        TmResampler fast(h.data(), cs.a, cs.e, wide);
        const auto got = Drive(fast, x, cs.block, cs.room, N);
        for (int32_t ch = 0; ch < cs.channels; ++ch) {
          ASSERT_EQ(got[ch].size(), want[ch].size());
          for (size_t i = 0; i < want[ch].size(); ++i)
            ASSERT_EQ(got[ch][i], want[ch][i]) << "channel " << ch << " sample " << i;
        }
      }
    }
  }
}

// A block that starts again at input position 0 resets the walk, and one
// whose input cannot feed a single output sample writes none.
TEST(TimeModuleResampler, RestartsAndEmptyBlocks) {
  const std::vector<double> h = TmDesignFilter(44100, 48000);
  std::vector<int32_t> x = MakeSignal(Kind::Noise, 4000, 0);
  const int32_t* in[] = {x.data()};
  std::vector<int32_t> a(5000), b(5000);
  int32_t* outA[] = {a.data()};
  int32_t* outB[] = {b.data()};
  TmResampler r(h.data(), 44100, 48000);
  PlainResampler p(h.data(), 44100, 48000);
  for (int pass = 0; pass < 2; ++pass) {
    const TmStretchResult got = r.Run(1, in, 0, 4000, outA, 5000);
    const TmStretchResult want = p.Run(1, in, 0, 4000, outB, 5000);
    EXPECT_EQ(got.used, want.used);
    ASSERT_EQ(got.written, want.written);
    EXPECT_EQ(a, b);
  }
  const TmStretchResult none = r.Run(1, in, 0, 31, outA, 5000);
  EXPECT_EQ(none.written, 0);
  EXPECT_EQ(none.used, 0);
}

// ---- Whole conversions through the module ----

uint64_t Fnv(const std::vector<int32_t>& words) {
  uint64_t f = 1469598103934665603ull;
  for (int32_t w : words)
    for (int s = 0; s < 32; s += 8) f = (f ^ ((static_cast<uint32_t>(w) >> s) & 0xff)) * 1099511628211ull;
  return f;
}

struct RunCase {
  uint32_t mode;
  uint32_t from, to;  // rates: the new length is L0 x to / from
  int32_t L0;
  int32_t offset;     // the Part's start in its Take
  int32_t parts;
  uint32_t bits;
  uint64_t checksum;  // of every new Take's words, one after the other
};

// Each Part's Take: a sine sweep with noise, channel p shifted and scaled.
int32_t RunSample(int32_t i, int32_t p, uint32_t bits) {
  uint32_t s = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(p) * 40503u;
  const double v = 0.7 * std::sin(1e-6 * double(i) * double(i) + p) + 0.2 * ((s >> 8) / 8388608.0 - 1.0);
  return bits == 16 ? static_cast<int32_t>(v * 32000) : static_cast<int32_t>(v * 8000000) * 256;
}

uint64_t RunChecksum(const RunCase& rc) {
  Fake() = FakeHostState();
  Fake().projRate = rc.to;
  for (int32_t p = 0; p < rc.parts; ++p) {
    FakeTake t;
    t.bits = rc.bits;
    t.rate = rc.from;
    t.name = "Src";
    for (int32_t i = 0; i < rc.L0 + rc.offset + 100; ++i) t.words.push_back(RunSample(i - rc.offset, p, rc.bits));
    Fake().takes.push_back(t);
    FakePart part;
    part.length = rc.L0;
    part.take = static_cast<uint32_t>(p + 1);
    part.offset = rc.offset;
    Fake().parts.push_back(part);
  }
  for (int32_t p = 0; p + 1 < rc.parts; ++p) Fake().parts[static_cast<size_t>(p)].partner = static_cast<uint32_t>(p + 2);
  TestUi ui;
  ui.answer = TmMulDiv(rc.L0, static_cast<int32_t>(rc.to), static_cast<int32_t>(rc.from));
  EOPHOSTFUNCS host = FakeTable();
  if (TmProcess(rc.mode, 0, &host, ui) != 1) return 0;
  std::vector<int32_t> all;
  for (int32_t p = 0; p < rc.parts; ++p) {
    const auto& w = Fake().takes[Fake().parts[static_cast<size_t>(p)].take - 1].words;
    all.insert(all.end(), w.begin(), w.end());
  }
  return Fnv(all);
}

// The checksums were recorded from the module when its resampler was still
// the plain loop above (PlainResampler), one output sample at a time, in
// every build alike: a regression guard that the polyphase form, and the
// rest of the conversion path around it, still give those samples to the
// bit. (The sample-for-sample comparison with the plain loop is above; this
// covers whole Takes through the module, which the loop alone does not.)
TEST(TimeModuleResampler, WholeConversionsKeepTheirSamples) {
  const RunCase cases[] = {
      {kEopRateConvert, 44100, 48000, 80001, 0, 1, 24, 13659922902598839677ull},
      {kEopRateConvert, 48000, 44100, 80001, 0, 1, 24, 11444749355439266647ull},
      {kEopRateConvert, 44100, 48000, 30001, 333, 2, 16, 10461603160992068360ull},
      {kEopRateConvert, 48000, 44100, 20001, 0, 3, 24, 14212711860996099112ull},
      {kEopRateConvert, 44100, 96000, 20003, 7, 1, 24, 3107737083847755962ull},
      {kEopRateConvert, 96000, 22050, 40001, 0, 1, 16, 4552906524951667076ull},
      {kEopRateConvert, 44100, 48000, 17, 0, 1, 24, 11072359677022554243ull},
      {kEopRateConvert, 48000, 44100, 33, 5, 2, 24, 7305718771469208076ull},
      {kEopPitchShift, 44100, 48000, 70001, 0, 1, 24, 10438250420277391614ull},
      {kEopPitchShift, 48000, 44100, 30001, 11, 2, 16, 8232319132028847372ull},
  };
  for (const RunCase& rc : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << rc.mode << " " << rc.from << "->" << rc.to << " L0 " << rc.L0
                                    << " parts " << rc.parts);
    EXPECT_EQ(RunChecksum(rc), rc.checksum);
  }
}

}  // namespace
