#include "sim/dsp/simdsprun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "elements/dspcode.h"

namespace {

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, kSimSampleMin, kSimSampleMax)); }

using View = SimDspView;

// Rounded to the nearest, halves away from zero, as std::llround, without
// its call into the C library; the rare value beyond 2^52 goes to the
// library. Below it, |v| + h with h the double just below one half, rounded
// to a double, reaches the next whole number exactly when |v|'s part below
// the whole number is at least one half: a half gives 1 - 2^-54 above the
// whole number, which is a tie between 1 - 2^-53 and 1 when that number is
// 0 (and goes to 1, the even one) and nearer to 1 above it; a part just
// below one half, at least a spacing of |v| away from it, stays below.
// Truncating that sum is the rounded value.
int64_t RoundNearestBelow2To52(double v) { return static_cast<int64_t>(v + std::copysign(0.49999999999999994, v)); }

int64_t RoundNearest(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return std::llround(v);
  return RoundNearestBelow2To52(v);
}

// The cell of a data word, or null when the element has no such word.
uint32_t* Cell(const View* e, uint32_t area, uint32_t bank, uint32_t offset) {
  if (area >= kElemAreaCount) return nullptr;
  const SimDspAreaView& a = e->Areas[area];
  if (bank && a.Type != kAreaTwoBank) return nullptr;
  uint32_t* b = a.Banks[bank];
  return b && offset < a.Size ? &b[offset] : nullptr;
}

int32_t Load(const View* e, uint32_t area, uint32_t bank, uint32_t offset) {
  const uint32_t* c = Cell(e, area, bank, offset);
  return c ? DspWordLoad(*c) : 0;
}

void Store(const View* e, uint32_t area, uint32_t bank, uint32_t offset, int64_t v) {
  if (uint32_t* c = Cell(e, area, bank, offset)) *c = DspWordStore(static_cast<uint32_t>(Saturate(v)));
}

// -(x x word) as a 24-bit fraction product, doubled `shift` times.
int64_t GainProduct(int64_t x, int32_t word, uint32_t shift) {
  return (-(x * word) * (int64_t{1} << shift)) >> 23;
}

int32_t CellLoad(const uint32_t* c) { return c ? DspWordLoad(*c) : 0; }

void CellStore(uint32_t* c, int64_t v) {
  if (c) *c = DspWordStore(static_cast<uint32_t>(Saturate(v)));
}

// The sample delay line: index word and delay word in area 1, 256 words of
// sample memory; a delay of 0 passes the sample straight through.
int64_t Delay(const View* e, uint32_t w, int64_t x) {
  const uint32_t idxOff = DspOffOf(w) & 0xF, dlyOff = DspOffOf(w) >> 4, mem = DspAreaOf(w);
  const uint32_t index = static_cast<uint32_t>(Load(e, 1, 0, idxOff)) % kDspDelayWords;
  const uint32_t delay = static_cast<uint32_t>(Load(e, 1, 0, dlyOff)) % kDspDelayWords;
  Store(e, mem, 0, index, x);
  const int64_t y = Load(e, mem, 0, (index + kDspDelayWords - delay) % kDspDelayWords);
  Store(e, 1, 0, idxOff, (index + 1) % kDspDelayWords);
  return y;
}

// A delay line over absolute sample-memory addresses {end, pointer, base}:
// the word at the pointer is the sample from one trip round the line ago.
int64_t DelayAbsolute(const View* e, uint32_t w, int64_t x) {
  const uint32_t off = DspOffOf(w), mem = DspAreaOf(w);
  if (mem >= kElemAreaCount) return x;
  const uint32_t areaBase = e->Areas[mem].Base;
  const uint32_t end = static_cast<uint32_t>(Load(e, 1, 0, off)) & 0xFFFFFF;
  const uint32_t ptr = static_cast<uint32_t>(Load(e, 1, 0, off + 1)) & 0xFFFFFF;
  const uint32_t base = static_cast<uint32_t>(Load(e, 1, 0, off + 2)) & 0xFFFFFF;
  if (end <= base || ptr < base || ptr >= end || ptr < areaBase) return x;
  uint32_t* cell = Cell(e, mem, 0, ptr - areaBase);
  if (!cell) return x;
  const int64_t y = DspWordLoad(*cell);
  *cell = DspWordStore(static_cast<uint32_t>(Saturate(x)));
  Store(e, 1, 0, off + 1, ptr + 1 >= end ? base : ptr + 1);
  return y;
}

// The meter word keeps the largest |sample| / 256 (0..32768) since it was read.
void Peak(uint32_t* cell, int64_t x) {
  const int64_t level = std::min<int64_t>(std::llabs(int64_t{Saturate(x)}) >> 8, 32768);
  if (level > CellLoad(cell)) CellStore(cell, level);
}

// The dynamics processor of DYN over channels 0..n-1 of the frame; with the
// side-chain flag, channels n..2n-1 are the side chain and `operand` names
// the side-chain input and listen words.
void Dynamics(const View* e, const SimDspAreaView& program, uint32_t w, uint32_t operand, const int32_t* src,
              uint32_t inChannels, int32_t* dst, uint32_t outChannels) {
  const uint32_t n = std::min<uint32_t>(DspChOf(w) + 1, 4);
  const uint32_t* words = program.Banks[0];
  auto programWord = [&](uint32_t at, uint32_t& out) {
    if (at >= program.Size) return false;
    out = words[at] & 0xFFFFFF;
    return true;
  };
  uint32_t word = 0;
  const bool processing = programWord(DspDynBypassOf(w), word) && (word & 0x80);
  bool keyed = false, listen = false;
  if (w & kDspDynSideChain) {
    const uint32_t width = n > 1 ? 1 : 0;
    keyed = programWord(operand & 0xFFF, word) && word == kDspDynScInputOn[width];
    listen = programWord(operand >> 12 & 0xFFF, word) && word == kDspDynScListenOn[width];
  }
  const uint32_t bankArea = programWord(1, word) && word == 0x227400 ? 1 : 2;
  auto bank = [&](uint32_t i) { return double(Load(e, bankArea, 0, i)); };
  const double inGain = Load(e, 4, 0, 0) / 524288.0, outGain = Load(e, 4, 0, 1) / 524288.0;
  double x[4] = {}, key[4] = {};
  double level = 0, keyLevel = 0;
  for (uint32_t c = 0; c < n; ++c) {
    x[c] = (c < inChannels ? src[c] : 0) * (processing ? inGain : 1.0);
    level = std::max(level, std::fabs(x[c]));
    // The side chain reaches the detector as it comes, without the input gain.
    key[c] = keyed ? (n + c < inChannels ? src[n + c] : 0) : x[c];
    keyLevel = std::max(keyLevel, std::fabs(key[c]));
  }
  Store(e, 3, 1, 0, std::max<int64_t>(Load(e, 3, 1, 0), std::min<int64_t>(int64_t(level), 0x7FFFFF)));
  double gc = 1, gg = 1;
  if (processing) {
    // Compressor over the envelope of the detector.
    double env = Load(e, 3, 0, 0);
    if (keyLevel > env) env = bank(2) != 0 ? keyLevel : env + (keyLevel - env) * bank(5) / 16777216.0;
    else env -= env * bank(6) / 4294967296.0;
    Store(e, 3, 0, 0, int64_t(env));
    const double ln = std::log(std::max(env, 1.0) / 8388608.0);
    const double over = ln - bank(0) / 1048576.0;
    if (over > 0) gc = std::exp(-over * (1 + bank(1) / 8388608.0));
    // Gate or expander over the same envelope: open at its threshold (held
    // open down to the hysteresis below it), then open for the hold time,
    // then its gain falls by the slope down to the range.
    const double threshold = bank(8) / 524288.0;
    bool open = Load(e, 3, 0, 2) != 0;
    int64_t hold = Load(e, 3, 0, 1);
    double target = 1;
    if (ln >= threshold - (open ? bank(7) / 524288.0 : 0)) {
      open = true;
      hold = int64_t(bank(11));
    } else if (hold > 0) {
      --hold;
    } else {
      open = false;
      target = std::exp(std::max(bank(10) / 1048576.0, (ln - threshold) * -bank(9) / 262144.0));
    }
    gg = Load(e, 3, 0, 4) / 4194304.0;
    if (target > gg) gg = std::min(target, gg + bank(13) / 16777216.0);
    else gg += (target - gg) * bank(12) / 4294967296.0;
    Store(e, 3, 0, 1, hold);
    Store(e, 3, 0, 2, open);
    Store(e, 3, 0, 4, RoundNearest(gg * 4194304.0));
    Store(e, 4, 0, 2, RoundNearest(gc * 4194304.0));
    Store(e, 4, 0, 3, RoundNearest(gg * 4194304.0));
  }
  const double g = processing ? gc * gg * bank(14) / 524288.0 * outGain : 1.0;
  double outPeak = 0;
  for (uint32_t c = 0; c < n && c < outChannels; ++c) {
    dst[c] = Saturate(RoundNearest(listen ? key[c] : x[c] * g));
    outPeak = std::max(outPeak, std::fabs(double(dst[c])));
  }
  const uint32_t outAt = n > 1 ? 16 : 9;
  Store(e, 3, 1, outAt, std::max<int64_t>(Load(e, 3, 1, outAt), int64_t(outPeak)));
}

// A program word with the data words it names resolved to their cells (null
// where the element has no such word), once per run rather than per frame
// (again when the word changes):
// gain words (one), EQ bands (coefficients and state), meters (one per
// channel).
struct Step {
  uint32_t w;
  uint32_t* cells[8];
};

// Only the cells the word's operation reads are set.
void Resolve(const View* e, uint32_t w, Step& s) {
  s.w = w;
  switch (DspOpOf(w)) {
    case kDspMul:
    case kDspMac:
    case kDspGainAll:
      s.cells[0] = Cell(e, DspAreaOf(w), DspBankOf(w), DspOffOf(w));
      break;
    case kDspEq:
      for (uint32_t i = 0; i < 4; ++i) {
        s.cells[i] = Cell(e, DspAreaOf(w), 0, DspOffOf(w) + i);
        s.cells[4 + i] = Cell(e, DspChOf(w), DspBankOf(w), i);
      }
      break;
    case kDspPeak:
    case kDspPeakAll:
      for (uint32_t c = 0; c < 8; ++c) s.cells[c] = Cell(e, DspAreaOf(w), DspBankOf(w), DspOffOf(w) + c);
      break;
    default:
      break;
  }
}

// Whether the program may run one word at a time over every frame of the
// run instead of frame by frame: it holds only the words below, no word
// writes a data word that another word reads or writes (each EQ band keeps
// its own state, each meter its own word), and none writes into the
// program. Then every word the program reads but does not write keeps one
// value for the whole run, and the result is the same in either order.
// Hands each data word the program's words use to use(cell, write); false
// (at once) when the program holds a word that runs frame by frame only.
template <class Use> bool ForEachUse(const Step* steps, uint32_t end, Use use) {
  for (uint32_t i = 0; i < end; ++i) {
    const Step& st = steps[i];
    switch (DspOpOf(st.w)) {
      case kDspMul:
      case kDspMac:
      case kDspGainAll:
        use(st.cells[0], false);
        break;
      case kDspEq:
        for (int k = 0; k < 4; ++k) {
          use(st.cells[k], false);
          use(st.cells[4 + k], true);
        }
        break;
      case kDspPeak:
        use(st.cells[0], true);
        break;
      case kDspPeakAll:
        for (uint32_t c = 0; c <= DspChOf(st.w); ++c) use(st.cells[c], true);
        break;
      case kDspDly:
      case kDspDla:
      case kDspDyn:
        return false;
      default:
        break;
    }
  }
  return true;
}

bool RunsByWord(const Step* steps, const uint32_t* words, uint32_t end) {
  struct Use {
    const uint32_t* cell;
    bool write;
  };
  // A strip's program uses a few dozen words at most: those are checked
  // pair by pair from the stack; more are sorted first.
  constexpr size_t kFew = 48;
  Use few[kFew];
  size_t n = 0;
  if (!ForEachUse(steps, end, [&](const uint32_t* cell, bool write) {
        if (!cell) return;
        if (n < kFew) few[n] = {cell, write};
        ++n;
      }))
    return false;
  const auto from = reinterpret_cast<uintptr_t>(words), to = from + size_t{end} * sizeof *words;
  auto inProgram = [&](const uint32_t* cell) {
    const auto at = reinterpret_cast<uintptr_t>(cell);
    return at >= from && at < to;
  };
  // A written word lies outside the program and is used once only: by its
  // own meter or band state.
  if (n <= kFew) {
    for (size_t i = 0; i < n; ++i) {
      if (few[i].write && inProgram(few[i].cell)) return false;
      for (size_t j = i + 1; j < n; ++j)
        if (few[j].cell == few[i].cell && (few[i].write || few[j].write)) return false;
    }
    return true;
  }
  // Scratch of the call's own: a thread variable with a destructor would
  // make the thread's end wait on the loader (see kernel/km/km_core.cpp).
  std::vector<Use> many;
  ForEachUse(steps, end, [&](const uint32_t* cell, bool write) {
    if (cell) many.push_back({cell, write});
  });
  std::sort(many.begin(), many.end(),
            [](const Use& a, const Use& b) { return std::less<const uint32_t*>()(a.cell, b.cell); });
  for (size_t i = 0; i < many.size(); ++i) {
    if (!many[i].write) continue;
    if (inProgram(many[i].cell)) return false;
    if ((i > 0 && many[i - 1].cell == many[i].cell) || (i + 1 < many.size() && many[i + 1].cell == many[i].cell))
      return false;
  }
  return true;
}

// One meter word over a column of samples (stride apart): written at the
// end, only when it rose.
// The largest |sample| of the column is that of its largest or its
// smallest sample (saturating keeps the order of each sign's magnitudes),
// so the column is scanned for those two alone.
void PeakColumn(uint32_t* cell, const int64_t* xs, const int32_t* ys, size_t stride, uint32_t frames) {
  if (cell == nullptr || frames == 0) return;
  int64_t most = xs ? xs[0] : ys[0], least = most;
  if (xs) {
    for (uint32_t f = 1; f < frames; ++f) {
      most = std::max(most, xs[f]);
      least = std::min(least, xs[f]);
    }
  } else {
    for (uint32_t f = 1; f < frames; ++f) {
      most = std::max<int64_t>(most, ys[f * stride]);
      least = std::min<int64_t>(least, ys[f * stride]);
    }
  }
  const int64_t magnitude = std::max(std::llabs(int64_t{Saturate(most)}), std::llabs(int64_t{Saturate(least)}));
  const int64_t before = CellLoad(cell), level = std::max(before, std::min<int64_t>(magnitude >> 8, 32768));
  if (level > before) CellStore(cell, level);
}

// One peaking band: v = (1-a)/2 (x - x2) + b(1+a) v1 - a v2 and
// y = x + (G-1) v, with the coefficients stored halved, (G-1) quartered.
// The band runs transposed: v = k0 x + s1, then s1 = k2 v + s2 and
// s2 = -k0 x - k1 v (k0, k1, k2 the halved coefficients doubled), so that
// its whole state is s1 and s2, each kept double precision: a high word
// (the whole sample, signed) and a low word (24 bits of fraction below it).
// A narrow low band's input term is a small fraction of a step: with the
// state rounded to whole samples it would never leave zero on a quiet
// signal, and its gain would wander with the signal's level. `cells`: the
// four coefficients, then the state s1 high, s1 low, s2 high, s2 low.
// The band runs over a column of samples with its state kept in locals: a
// state word reads back as stored (the high words saturated), or 0 when the
// element has no such word; Store writes the state back.
//
// Values count 2^-24 of a sample: below 2^48 for the state and 2^50 for v.
// A coefficient's product with such a value is taken as the DSP takes a
// double-precision product, from the value's high and low halves (each
// product of two 24-bit words exact in 64-bit integers), rounded once at
// 2^-24 of a sample.
class EqBandColumn {
 public:
  explicit EqBandColumn(uint32_t* const* cells) : state_(cells + 4) {
    k0_ = CellLoad(cells[0]);
    k1_ = CellLoad(cells[1]);
    k2_ = CellLoad(cells[2]);
    g_ = CellLoad(cells[3]);
    for (int k = 0; k < 4; ++k) kept_[k] = state_[k] ? -1 : 0;
    s1_ = Join(0);
    s2_ = Join(2);
  }
  // Whether the element has all four state words.
  bool Whole() const { return (kept_[0] & kept_[1] & kept_[2] & kept_[3]) != 0; }
  // Inlined, so that the bands of a run keep their state in registers;
  // Whole: as Whole() says, which spares the masks.
  template <bool Whole> [[gnu::always_inline]] int64_t Step(int64_t in) {
    const int64_t x = Saturate(in);
    const int64_t input = 4 * k0_ * x;  // (2 c0) x, exact
    const int64_t v = input + s1_;
    const int64_t s1 = SaturateState(Product(k2_, v) + s2_);
    const int64_t s2 = SaturateState(-input - Product(k1_, v));
    s1_ = Whole ? s1 : Kept(s1, 0);
    s2_ = Whole ? s2 : Kept(s2, 2);
    // (G-1) v = 4 c3 2^-23 v: its high half exact, its low half floored at
    // 2^-24, the sum rounded to the nearest sample, halves up.
    const int64_t gained = 8 * g_ * (v >> kFraction) + ((g_ * (v & kLow)) >> 21);
    return x + ((gained + (int64_t{1} << (kFraction - 1))) >> kFraction);
  }
  void Store() const {
    const int64_t words[4] = {s1_ >> kFraction, s1_ & kLow, s2_ >> kFraction, s2_ & kLow};
    for (int k = 0; k < 4; ++k)
      if (state_[k]) *state_[k] = DspWordStore(static_cast<uint32_t>(words[k]));
  }

 private:
  static constexpr int kFraction = 24;
  static constexpr int64_t kLow = (int64_t{1} << kFraction) - 1;
  static constexpr int64_t kStateMax = (int64_t{kSimSampleMax} << kFraction) | kLow;
  static constexpr int64_t kStateMin = int64_t{kSimSampleMin} * (int64_t{1} << kFraction);
  static int64_t SaturateState(int64_t s) { return std::clamp(s, kStateMin, kStateMax); }
  // (2 c) s for a coefficient word c: c 2^-22 s, rounded to the nearest
  // 2^-24 of a sample, halves up.
  static int64_t Product(int64_t c, int64_t s) {
    return 4 * c * (s >> kFraction) + ((c * (s & kLow) + (int64_t{1} << 21)) >> 22);
  }
  // The state from its high word at `at` and its low word after it.
  int64_t Join(int at) const {
    const int64_t high = CellLoad(state_[at]);
    const int64_t low = state_[at + 1] ? int64_t{*state_[at + 1] & 0xFFFFFF} : 0;
    return high * (int64_t{1} << kFraction) + low;
  }
  // The state as it reads back from words the element may lack.
  int64_t Kept(int64_t s, int at) const {
    return ((s >> kFraction) & kept_[at]) * (int64_t{1} << kFraction) + (s & kLow & kept_[at + 1]);
  }
  uint32_t* const* state_;
  int64_t k0_, k1_, k2_, g_;
  int64_t s1_, s2_;
  int64_t kept_[4];  // all ones where the element has the state word, else 0
};

// N EQ bands in a row over the accumulators of every frame, frame by frame:
// each band's recursion waits on its own last state only, so the bands'
// work of neighbouring frames overlaps. Each band computes what it would
// alone.
template <uint32_t N, bool Whole> void EqColumns(std::array<EqBandColumn, N>& bands, int64_t* xs, uint32_t frames) {
  for (uint32_t f = 0; f < frames; ++f) {
    int64_t x = xs[f];
    // Unrolled, so that each band's state lives in registers rather than
    // going through memory from one frame to the next.
#pragma GCC unroll 4
    for (uint32_t b = 0; b < N; ++b) x = bands[b].template Step<Whole>(x);
    xs[f] = x;
  }
}

template <uint32_t N> void EqColumns(const Step* steps, int64_t* xs, uint32_t frames) {
  auto make = [&]<size_t... I>(std::index_sequence<I...>) {
    return std::array<EqBandColumn, N>{EqBandColumn(steps[I].cells)...};
  };
  std::array<EqBandColumn, N> bands = make(std::make_index_sequence<N>{});
  if (std::all_of(bands.begin(), bands.end(), [](const EqBandColumn& b) { return b.Whole(); }))
    EqColumns<N, true>(bands, xs, frames);
  else
    EqColumns<N, false>(bands, xs, frames);
  for (uint32_t b = 0; b < N; ++b) bands[b].Store();
}

// The run of EQ words from steps[0] (at most `count`), two bands at a time;
// returns how many words it ran.
uint32_t EqRun(const Step* steps, uint32_t count, int64_t* xs, uint32_t frames) {
  uint32_t n = 0;
  while (n < count && DspOpOf(steps[n].w) == kDspEq) ++n;
  uint32_t done = 0;
  for (; done + 2 <= n; done += 2) EqColumns<2>(steps + done, xs, frames);
  if (done < n) EqColumns<1>(steps + done, xs, frames);
  return n;
}

// Where a run's samples lie: input channel c's sample of frame f at
// in[c][f * inStep] (null: the channel reads 0), output channel c's at
// out[c][f * outStep] for c below outChannels. A word names channels 0..7.
constexpr uint32_t kChannels = 8;
struct Io {
  const int32_t* in[kChannels] = {};
  int32_t* out[kChannels] = {};
  uint32_t outChannels = 0;
  size_t inStep = 1, outStep = 1;
};

// The program run one word at a time over all frames (see RunsByWord);
// Unit: every column's frames lie next to each other.
template <bool Unit>
void RunByWord(const Step* steps, uint32_t end, const Io& io, uint32_t frames) {
  constexpr uint32_t kFewFrames = 256;
  int64_t few[kFewFrames];
  std::vector<int64_t> many;
  if (frames > kFewFrames) many.resize(frames);
  int64_t* xs = frames > kFewFrames ? many.data() : few;
  std::fill_n(xs, frames, 0);
  const size_t is = Unit ? 1 : io.inStep, os = Unit ? 1 : io.outStep;
  const uint32_t outs = io.outChannels;
  for (uint32_t pc = 0; pc < end; ++pc) {
    const Step& step = steps[pc];
    const uint32_t w = step.w, ch = DspChOf(w), shift = DspShiftOf(w);
    const int32_t* src = io.in[ch];
    switch (DspOpOf(w)) {
      case kDspLd:
        if (src)
          for (uint32_t f = 0; f < frames; ++f) xs[f] = src[f * is];
        else
          std::fill_n(xs, frames, 0);
        break;
      case kDspSt:
        if (ch < outs)
          for (uint32_t f = 0; f < frames; ++f) io.out[ch][f * os] = Saturate(xs[f]);
        break;
      case kDspMul: {
        const int32_t g = CellLoad(step.cells[0]);
        for (uint32_t f = 0; f < frames; ++f) xs[f] = GainProduct(xs[f], g, shift);
        break;
      }
      case kDspMac: {
        // A channel that reads 0 adds 0.
        const int32_t g = CellLoad(step.cells[0]);
        if (src)
          for (uint32_t f = 0; f < frames; ++f) xs[f] += GainProduct(src[f * is], g, shift);
        break;
      }
      case kDspPeak:
        PeakColumn(step.cells[0], xs, nullptr, 0, frames);
        break;
      case kDspEq:
        pc += EqRun(&step, end - pc, xs, frames) - 1;
        break;
      case kDspNeg:
        if (ch < outs)
          for (uint32_t f = 0; f < frames; ++f) {
            int32_t& y = io.out[ch][f * os];
            y = Saturate(-int64_t{y});
          }
        break;
      case kDspGainAll: {
        const int32_t g = CellLoad(step.cells[0]);
        for (uint32_t c = 0; c <= ch && c < outs; ++c) {
          const int32_t* from = io.in[c];
          int32_t* to = io.out[c];
          for (uint32_t f = 0; f < frames; ++f) to[f * os] = Saturate(GainProduct(from ? from[f * is] : 0, g, shift));
        }
        break;
      }
      case kDspPeakAll:
        for (uint32_t c = 0; c <= ch && c < outs; ++c) PeakColumn(step.cells[c], nullptr, io.out[c], os, frames);
        break;
      case kDspZero:
        std::fill_n(xs, frames, 0);
        break;
      case kDspSkip:
        ++pc;
        break;
      default:
        break;
    }
  }
}

const SimDspAreaView* ProgramArea(const View* e) {
  for (const SimDspAreaView& a : e->Areas)
    if (a.Type == kAreaProgram && a.Size && a.Banks[0]) return &a;
  return nullptr;
}

}  // namespace

SimDspView SimDspViewOf(SimDspElement* element) {
  SimDspView v{};
  for (int i = 0; element && i < kElemAreaCount; ++i) {
    SimDspArea& a = element->Areas[i];
    SimDspAreaView& w = v.Areas[i];
    w.Type = a.Type;
    w.Base = a.Base;
    w.Size = a.Size;
    for (int b = 0; b < 2; ++b) w.Banks[b] = a.Banks[b].size() >= a.Size && a.Size ? a.Banks[b].data() : nullptr;
  }
  return v;
}

void SimDspProcess(SimDspElement* element, const int32_t* in, uint32_t inChannels, int32_t* out,
                   uint32_t outChannels, uint32_t frames) {
  const SimDspView v = SimDspViewOf(element);
  SimDspRun(v, in, inChannels, out, outChannels, frames);
}

namespace {

// Runs the program over the samples the columns hold; the output columns
// are cleared.
void Run(const View* e, const Io& io, uint32_t frames) {
  const SimDspAreaView* program = ProgramArea(e);
  if (!program) return;
  // The no-operation words a program is padded with at its end do nothing.
  uint32_t end = program->Size;
  while (end > 0 && DspOpOf(program->Banks[0][end - 1]) == kDspNop) --end;
  constexpr uint32_t kFewSteps = 32;
  Step few[kFewSteps];
  std::vector<Step> many;
  if (end > kFewSteps) many.resize(end);
  Step* steps = end > kFewSteps ? many.data() : few;
  for (uint32_t pc = 0; pc < end; ++pc) Resolve(e, program->Banks[0][pc], steps[pc]);
  if (RunsByWord(steps, program->Banks[0], end)) {
    if (io.inStep == 1 && io.outStep == 1)
      RunByWord<true>(steps, end, io, frames);
    else
      RunByWord<false>(steps, end, io, frames);
    return;
  }
  const uint32_t outChannels = io.outChannels;
  for (uint32_t f = 0; f < frames; ++f) {
    // The frame's samples: every channel a word can name, 0 where none
    // comes in.
    int32_t src[kChannels], dst[kChannels] = {};
    for (uint32_t c = 0; c < kChannels; ++c) src[c] = io.in[c] ? io.in[c][f * io.inStep] : 0;
    int64_t x = 0;
    for (uint32_t pc = 0; pc < end; ++pc) {
      // A program that writes into its own words is run as it changes.
      const uint32_t w = program->Banks[0][pc];
      if (steps[pc].w != w) Resolve(e, w, steps[pc]);
      const Step& step = steps[pc];
      switch (DspOpOf(w)) {
        case kDspLd:
          x = src[DspChOf(w)];
          break;
        case kDspSt:
          if (DspChOf(w) < outChannels) dst[DspChOf(w)] = Saturate(x);
          break;
        case kDspMul:
          x = GainProduct(x, CellLoad(step.cells[0]), DspShiftOf(w));
          break;
        case kDspMac:
          x += GainProduct(src[DspChOf(w)], CellLoad(step.cells[0]), DspShiftOf(w));
          break;
        case kDspPeak:
          Peak(step.cells[0], x);
          break;
        case kDspEq: {
          EqBandColumn band(step.cells);
          x = band.Step<false>(x);
          band.Store();
          break;
        }
        case kDspDly:
          x = Delay(e, w, Saturate(x));
          break;
        case kDspDla:
          x = DelayAbsolute(e, w, Saturate(x));
          break;
        case kDspNeg:
          if (DspChOf(w) < outChannels) dst[DspChOf(w)] = Saturate(-int64_t{dst[DspChOf(w)]});
          break;
        case kDspGainAll:
          for (uint32_t c = 0; c <= DspChOf(w) && c < outChannels; ++c)
            dst[c] = Saturate(GainProduct(src[c], CellLoad(step.cells[0]), DspShiftOf(w)));
          break;
        case kDspPeakAll:
          for (uint32_t c = 0; c <= DspChOf(w) && c < outChannels; ++c) Peak(step.cells[c], dst[c]);
          break;
        case kDspZero:
          x = 0;
          break;
        case kDspSkip:
          ++pc;
          break;
        case kDspDyn: {
          uint32_t operand = 0;
          if (w & kDspDynSideChain) {
            if (pc + 1 < program->Size) operand = program->Banks[0][pc + 1];
            ++pc;
          }
          Dynamics(e, *program, w, operand, src, kChannels, dst, outChannels);
          break;
        }
        default:
          break;
      }
    }
    for (uint32_t c = 0; c < outChannels; ++c) io.out[c][f * io.outStep] = dst[c];
  }
}

}  // namespace

void SimDspRun(const SimDspView& view, const int32_t* in, uint32_t inChannels, int32_t* out, uint32_t outChannels,
               uint32_t frames) {
  std::fill(out, out + size_t{outChannels} * frames, 0);
  Io io;
  for (uint32_t c = 0; c < kChannels; ++c) {
    if (c < inChannels) io.in[c] = in + c;
    if (c < outChannels) io.out[c] = out + c;
  }
  io.outChannels = std::min(outChannels, kChannels);
  io.inStep = inChannels;
  io.outStep = outChannels;
  Run(&view, io, frames);
}

void SimDspRunColumns(const SimDspView& view, const int32_t* const* in, uint32_t inChannels, int32_t* const* out,
                      uint32_t outChannels, uint32_t frames) {
  Io io;
  io.outChannels = std::min(outChannels, kChannels);
  for (uint32_t c = 0; c < kChannels; ++c) {
    if (c < inChannels) io.in[c] = in[c];
    if (c < io.outChannels) {
      io.out[c] = out[c];
      std::fill_n(out[c], frames, 0);
    }
  }
  Run(&view, io, frames);
}
