#include "timemodule/tmdsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tmod {

// A raised-cosine fade-in from 427 to exactly 2^23, computed once in exact
// arithmetic: double arithmetic gives 4194303 for entry 109, whose exact
// value is 2^22.
const int32_t kXfadeTable[kXfadeLen] = {
    427, 1710, 3848, 6840, 10686, 15385, 20937, 27339,
    34591, 42691, 51638, 61430, 72064, 83539, 95852, 109001,
    122983, 137796, 153435, 169898, 187182, 205283, 224198, 243922,
    264452, 285782, 307910, 330831, 354539, 379030, 404300, 430342,
    457151, 484723, 513051, 542130, 571953, 602515, 633810, 665830,
    698571, 732023, 766182, 801040, 836590, 872825, 909737, 947318,
    985562, 1024460, 1064004, 1104187, 1145000, 1186435, 1228483, 1271135,
    1314384, 1358220, 1402635, 1447619, 1493162, 1539257, 1585893, 1633061,
    1680751, 1728953, 1777659, 1826857, 1876538, 1926692, 1977308, 2028376,
    2079885, 2131826, 2184188, 2236959, 2290129, 2343688, 2397624, 2451927,
    2506584, 2561586, 2616921, 2672578, 2728544, 2784810, 2841363, 2898192,
    2955286, 3012632, 3070218, 3128035, 3186068, 3244307, 3302740, 3361355,
    3420139, 3479082, 3538170, 3597392, 3656736, 3716189, 3775740, 3835376,
    3895085, 3954856, 4014675, 4074531, 4134411, 4194304, 4254196, 4314076,
    4373932, 4433751, 4493522, 4553231, 4612867, 4672418, 4731871, 4791215,
    4850437, 4909525, 4968468, 5027252, 5085867, 5144300, 5202539, 5260572,
    5318389, 5375975, 5433321, 5490415, 5547244, 5603797, 5660063, 5716029,
    5771686, 5827021, 5882023, 5936680, 5990983, 6044919, 6098478, 6151648,
    6204419, 6256781, 6308722, 6360231, 6411299, 6461915, 6512069, 6561750,
    6610948, 6659654, 6707856, 6755546, 6802714, 6849350, 6895445, 6940988,
    6985972, 7030387, 7074223, 7117472, 7160124, 7202172, 7243607, 7284420,
    7324603, 7364147, 7403045, 7441289, 7478870, 7515782, 7552017, 7587567,
    7622425, 7656584, 7690036, 7722777, 7754797, 7786092, 7816654, 7846477,
    7875556, 7903884, 7931456, 7958265, 7984307, 8009577, 8034068, 8057776,
    8080697, 8102825, 8124155, 8144685, 8164409, 8183324, 8201425, 8218709,
    8235172, 8250811, 8265624, 8279606, 8292755, 8305068, 8316543, 8327177,
    8336969, 8345916, 8354016, 8361268, 8367670, 8373222, 8377921, 8381767,
    8384759, 8386897, 8388180, 8388608,
};

namespace {

// Absolute difference sum of ref and sig over n samples, abandoned (any
// value above `limit`) once it passes `limit`.
int64_t Cost(const int32_t* ref, const int32_t* sig, int32_t n, int64_t limit) {
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t d = int64_t{ref[i]} - sig[i];
    sum += d < 0 ? -d : d;
    if (sum > limit) return sum;
  }
  return sum;
}

// 1 when offset k beats the best so far on an equal cost: offsets below the
// preferred one come first, the largest of them; then the smallest at or
// above it.
bool TieBetter(int32_t k, int32_t best, int32_t preferred) {
  const bool kBelow = k < preferred, bestBelow = best < preferred;
  if (kBelow != bestBelow) return kBelow;
  return kBelow ? k > best : k < best;
}

}  // namespace

int64_t TmSearch(const int32_t* ref, const int32_t* sig, int32_t n, int32_t lo, int32_t hi,
                 int32_t step, int32_t* preferred) {
  const int32_t p = *preferred;
  if (step < 1) step = 1;
  int64_t bestCost = std::numeric_limits<int64_t>::max();
  int32_t best = -1;
  auto consider = [&](int32_t k) {
    const int64_t cost = Cost(ref, sig + k, n, bestCost);
    if (best < 0 || cost < bestCost || (cost == bestCost && TieBetter(k, best, p))) {
      bestCost = cost;
      best = k;
    }
  };
  for (int32_t k = lo; k < hi; k += step) consider(k);
  const int32_t centre = best < 0 ? lo : best;
  const int32_t from = std::max(centre - step, lo), to = std::min(hi, centre + step);
  for (int32_t k = from; k <= to; ++k) consider(k);
  *preferred = best < 0 ? lo : best;
  return bestCost;
}

void TmFitPiece(const int32_t* src, int32_t a, int32_t* out, int32_t n) {
  auto mix = [](int32_t x, int32_t y, int32_t w) {
    return static_cast<int32_t>((int64_t{x} * (kXfadeOne - w)) / kXfadeOne + (int64_t{y} * w) / kXfadeOne);
  };
  if (n == a) {
    std::memcpy(out, src, sizeof(int32_t) * static_cast<size_t>(n));
  } else if (n > a) {
    int32_t k = 2 * a - n;
    if (k > kXfadeLen || k < 0) k = kXfadeLen;
    if (k > a) k = a;
    const int32_t extra = n - a;
    std::memcpy(out, src, sizeof(int32_t) * static_cast<size_t>(a - k));
    for (int32_t i = 0; i < k; ++i) {
      const int32_t j = a - k + i;
      // Before the start of the source there is nothing to fade from: the
      // repeat then begins at the source's first sample.
      const int32_t back = j - extra < 0 ? 0 : j - extra;
      out[j] = mix(src[j], src[back], kXfadeTable[i]);
    }
    for (int32_t j = a; j < n; ++j) out[j] = src[j - extra < 0 ? 0 : j - extra];
  } else {
    const int32_t k = std::min(n, kXfadeLen);
    std::memcpy(out, src, sizeof(int32_t) * static_cast<size_t>(n - k));
    for (int32_t i = 0; i < k; ++i) out[n - k + i] = mix(src[n - k + i], src[a - k + i], kXfadeTable[i]);
  }
}

void TmAnalysisSignal(int32_t channels, const int32_t* const* in, int32_t n, int32_t* dst) {
  int shift = 0;
  while ((1 << shift) < channels) ++shift;
  for (int32_t i = 0; i < n; ++i) {
    int32_t sum = 0;
    for (int32_t c = 0; c < channels; ++c) sum += in[c][i] >> shift;
    dst[i] = sum;
  }
}

TmStretchResult TmStretch(const TmStretchBlock& b) {
  const bool expanding = b.g < b.h;
  // Positions are compared on the output's scale when expanding and on the
  // input's scale, stretched by old : new, when compressing.
  const int64_t rn = expanding ? b.h : b.g, rd = expanding ? b.g : b.h;
  constexpr int32_t d = kStretchSegment, e = kStretchRange;
  constexpr int32_t maxShift = d - kXfadeLen;
  int32_t o = 0, m = 0;
  int32_t limit = kStretchCandidates;
  bool full = false;
  auto target = [&]() -> int64_t {
    const int64_t bm = b.B + m;
    if (expanding || bm == 0) return bm;
    const int64_t ao = b.A + o;
    return ao * ao / bm;
  };
  auto copy = [&](int32_t from, int32_t to, int32_t count) {
    for (int32_t c = 0; c < b.channels; ++c)
      std::memcpy(b.out[c] + to, b.in[c] + from, sizeof(int32_t) * static_cast<size_t>(count));
  };
  if (rd <= 0 || rn <= 0) return {0, 0};
  for (;;) {
    const int64_t u = target();
    int32_t count = 0;
    for (int32_t j = limit - 1; j >= 0; --j) {
      const int64_t C = int64_t{d} * (kStretchStepPct * j) / 100;
      const int64_t D = (d + C + b.A + o) * rn / rd;
      const int64_t need = std::min<int64_t>(C + 2 * d - kXfadeLen, std::max<int64_t>(e + D - u, 0)) + o;
      if (b.avail >= need) {
        count = j + 1;
        break;
      }
    }
    if (count == 0) break;
    if (full && count < limit) break;
    if (count == limit) full = true;
    limit = count;

    int64_t bestCost = std::numeric_limits<int64_t>::max();
    int32_t bestT = -1, bestShift = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t sh = d * (kStretchStepPct * k) / 100;
      const int32_t t = o + sh;
      int64_t I = (b.A + d + t) * rn / rd - (u + sh + d);
      if (I < 0) I = 0;
      const int32_t pref = static_cast<int32_t>(std::min<int64_t>(I, std::numeric_limits<int32_t>::max() / 2));
      const int32_t lo = std::min(std::max(pref - e, 0), maxShift);
      // Kept inside the block: the search and the piece never read past the
      // input that is there.
      const int32_t hi = std::min({maxShift, e + pref, b.avail - t - d});
      if (hi < lo) continue;
      int32_t p = pref;
      const int64_t cost = TmSearch(b.analysis + t, b.analysis + t, d, lo, hi, kStretchCoarse, &p);
      if (cost < bestCost) {
        bestCost = cost;
        bestT = t;
        bestShift = p;
      }
      if (cost == 0) break;
    }
    if (bestT < 0) break;
    if (m + (bestT - o) > b.room) break;
    copy(o, m, bestT - o);
    m += bestT - o;
    o = bestT;
    const int32_t a = expanding ? d : d + bestShift;
    const int32_t n = expanding ? d + bestShift : d;
    if (m + n > b.room || o + a > b.avail) break;
    for (int32_t c = 0; c < b.channels; ++c) TmFitPiece(b.in[c] + o, a, b.out[c] + m, n);
    m += n;
    o += a;
  }
  if (m == 0) {
    const int32_t k = std::max(0, std::min(b.avail, b.room));
    copy(0, 0, k);
    o = m = k;
  }
  return {o, m};
}

namespace {

constexpr double kFilterPi = 3.14159265358979323846;

// The 4-term Blackman-Harris window over the filter's 32 x 1008
// coefficients. It depends on no rate: computed once, not in every run.
const std::vector<double>& FilterWindow() {
  static const std::vector<double> window = [] {
    constexpr int64_t N = int64_t{kResTaps} * kResPhases;
    std::vector<double> w(static_cast<size_t>(N));
    for (int64_t j = 0; j < N; ++j) {
      const double th = 2 * kFilterPi * static_cast<double>(j) / static_cast<double>(N);
      w[static_cast<size_t>(j)] =
          0.35875 - 0.48829 * std::cos(th) + 0.14128 * std::cos(2 * th) - 0.01168 * std::cos(3 * th);
    }
    return w;
  }();
  return window;
}

}  // namespace

std::vector<double> TmDesignFilter(int64_t a, int64_t e) {
  constexpr int64_t P = kResPhases, t = kResTaps, N = t * P;
  static_assert(N % 2 == 0, "the filter's halves mirror each other");
  const std::vector<double>& window = FilterWindow();
  int64_t c = a < 1 ? 1 : a;
  int64_t f = std::min(a, e) * 200 / 441;
  while (P * c > 2147483647) {
    c /= 2;
    f /= 2;
  }
  std::vector<double> h(static_cast<size_t>(N));
  const double w = 2.0 * static_cast<double>(f) / (static_cast<double>(P) * static_cast<double>(c));
  // The sinc at j and at N - 1 - j is taken at x and -x: sin being odd, the
  // two are the same to the bit, so each is computed once (N is even: x is
  // never 0).
  for (int64_t j = 0; j < N / 2; ++j) {
    const int64_t l = 2 * j + 1 - N;
    const double x = static_cast<double>(l) * kFilterPi / 2;
    const double s = P * std::sin(w * x) / x;
    h[static_cast<size_t>(j)] = s * window[static_cast<size_t>(j)];
    h[static_cast<size_t>(N - 1 - j)] = s * window[static_cast<size_t>(N - 1 - j)];
  }
  return h;
}

namespace {

#if defined(__SSE2__)
// The floors of the two lanes, each held to -2^31 .. 2^31 - 1 first (which
// holding after the floor would give too), as 32-bit words in lanes 0 and
// 1: a truncation to 32 bits, less one where it rounded up.
inline __m128i FloorHeld2(__m128d y) {
  y = _mm_min_pd(_mm_max_pd(y, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
  const __m128i t = _mm_cvttpd_epi32(y);
  // -1 in the lanes that the truncation rounded up.
  const __m128d up = _mm_cmplt_pd(y, _mm_cvtepi32_pd(t));
  return _mm_add_epi32(t, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
}
#else
inline int32_t FloorHeld(double y) {
  y = std::min(std::max(y, -2147483648.0), 2147483647.0);
  const int32_t t = static_cast<int32_t>(y);
  return t - (y < t ? 1 : 0);
}
#endif

// The floor of every number within `bound` of v, held to the 32-bit range,
// when they all share it.
bool Settled(double v, double bound, int32_t* result) {
#if defined(__SSE2__)
  const __m128i f = FloorHeld2(_mm_set_pd(v + bound, v - bound));
  const int32_t lo = _mm_cvtsi128_si32(f), hi = _mm_cvtsi128_si32(_mm_srli_si128(f, 4));
#else
  const int32_t lo = FloorHeld(v - bound), hi = FloorHeld(v + bound);
#endif
  *result = lo;
  return lo == hi;
}

// The sum of |x[k] * taps[k]| over the 32 taps in doubles.
double Magnitude(const int32_t* x, const double* taps) {
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
  for (int32_t k = 0; k < kResTaps; k += 4) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    const __m128d p0 = _mm_mul_pd(_mm_cvtepi32_pd(x0), _mm_load_pd(taps + k));
    const __m128d p1 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(x0, x0)), _mm_load_pd(taps + k + 2));
    s0 = _mm_add_pd(s0, _mm_andnot_pd(sign, p0));
    s1 = _mm_add_pd(s1, _mm_andnot_pd(sign, p1));
  }
  const __m128d s = _mm_add_pd(s0, s1);
  return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
#else
  double s = 0;
  for (int32_t k = 0; k < kResTaps; ++k) s += std::fabs(x[k] * taps[k]);
  return s;
#endif
}

// The n words at x as doubles at d, four at a time (each exact).
void ToDoubles(const int32_t* x, int32_t n, double* d) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    _mm_storeu_pd(d + i, _mm_cvtepi32_pd(w));
    _mm_storeu_pd(d + i + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(w, w)));
  }
#endif
  for (; i < n; ++i) d[i] = x[i];
}

// Both sums of 32 products, the double one and the long double one, lie
// within 32 roundings of the exact sum: each within 32 x 2^-53 of the sum
// of the products' magnitudes (the long double one within 32 x 2^-64, or
// 32 x 2^-53 where the FPU rounds to doubles), so within 2^-47 of it of
// each other, whatever the order of the additions and whether a product is
// rounded before its addition or with it. The bounds take twice that,
// which also covers rounding v +- bound.
constexpr double kSumSpread = 1.0 / (double(1ll << 46) * 0.99);

// The output sample of the 32 input samples at x and the taps of one phase
// whose double sum v left an integer within the filter's bound.
int32_t NearInteger(const int32_t* x, const double* taps, double v) {
  // The bound again from these samples' own magnitudes (0 for silence,
  // whose sums are exactly 0); else the long double sum.
  int32_t result;
  if (Settled(v, Magnitude(x, taps) * kSumSpread, &result)) return result;
  long double acc = 0;
  for (int32_t k = 0; k < kResTaps; ++k) acc += static_cast<long double>(x[k]) * taps[k];
  if (acc >= 2147483647.0L) acc = 2147483647.0L;
  if (acc <= -2147483648.0L) acc = -2147483648.0L;
  return static_cast<int32_t>(std::floor(acc));
}

// Four outputs' windows side by side: lane l's first input sample, phase
// and remainder.
struct Lanes {
  struct Step {
    int64_t index, phase, rem;
  };
  int64_t index[4], phase[4], rem[4];
};

// Where a walk writes the stretch: per output the taps row and the
// window's first sample.
struct StretchTables {
  int32_t* row;
  int32_t* from;
};

// One channel's walked stretch: its input as doubles and as it came, the
// taps, per output the row and window (repeated up to a group of four past
// the last), and the filter's bound.
struct Stretch {
  const double* words;
  const int32_t* x;
  const double* taps;
  const int32_t* row;
  const int32_t* from;
  double bound;
  int32_t m;
};

// Writes the outputs of group g (count of them, from output i) whose lanes
// did not settle, from their double sums.
void Unsettled(const Stretch& s, int32_t i, int32_t count, const double* v, uint32_t settled, int32_t* out) {
  for (int32_t l = 0; l < count; ++l)
    if (!(settled >> l & 1u)) out[l] = NearInteger(s.x + s.from[i + l], s.taps + s.row[i + l], v[l]);
}

// The outputs two at a time in SSE2 doubles: each sum in two running sums
// of two lanes.
void StretchOutputs(const Stretch& s, int32_t* out) {
#if defined(__SSE2__)
  for (int32_t i = 0; i < s.m; i += 2) {
    const double *x0 = s.words + s.from[i], *x1 = s.words + s.from[i + 1];
    const double *t0 = s.taps + s.row[i], *t1 = s.taps + s.row[i + 1];
    __m128d a0 = _mm_setzero_pd(), b0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), b1 = _mm_setzero_pd();
    for (int32_t k = 0; k < kResTaps; k += 4) {
      a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(x0 + k), _mm_load_pd(t0 + k)));
      a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(x1 + k), _mm_load_pd(t1 + k)));
      b0 = _mm_add_pd(b0, _mm_mul_pd(_mm_loadu_pd(x0 + k + 2), _mm_load_pd(t0 + k + 2)));
      b1 = _mm_add_pd(b1, _mm_mul_pd(_mm_loadu_pd(x1 + k + 2), _mm_load_pd(t1 + k + 2)));
    }
    const __m128d s0 = _mm_add_pd(a0, b0), s1 = _mm_add_pd(a1, b1);
    const __m128d v = _mm_add_pd(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1));
    const __m128d b = _mm_set1_pd(s.bound);
    const __m128i lo = FloorHeld2(_mm_sub_pd(v, b));
    const uint32_t settled =
        static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, FloorHeld2(_mm_add_pd(v, b)))))) & 3u;
    int32_t lanes[2];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), lo);
    const int32_t count = std::min(2, s.m - i);
    if (settled != 3u) {
      double vs[2];
      _mm_storeu_pd(vs, v);
      Unsettled(s, i, count, vs, settled, lanes);
    }
    std::memcpy(out + i, lanes, sizeof(int32_t) * static_cast<size_t>(count));
  }
#else
  for (int32_t i = 0; i < s.m; ++i) {
    const double *x = s.words + s.from[i], *t = s.taps + s.row[i];
    double r[4] = {};
    for (int32_t k = 0; k < kResTaps; ++k) r[k % 4] += x[k] * t[k];
    const double v = (r[0] + r[1]) + (r[2] + r[3]);
    if (!Settled(v, s.bound, out + i)) out[i] = NearInteger(s.x + s.from[i], s.taps + s.row[i], v);
  }
#endif
}

#if defined(__SSE2__) && (defined(__i386__) || defined(__x86_64__))
#define HRL_RES_WIDE 1

// The outputs four at a time in 32-byte vectors, one running sum of four
// lanes each, the products added as they are made; the four sums gathered
// into one vector and settled with the rounding instruction (holding and
// the floor commute, the range's ends being integers). Few registers, so
// that nothing 32 bytes wide is kept on the stack.
__attribute__((target("avx2,fma"))) void StretchOutputsWide(const Stretch& s, int32_t* out) {
  const __m256d least = _mm256_set1_pd(-2147483648.0), most = _mm256_set1_pd(2147483647.0);
  for (int32_t i = 0; i < s.m; i += 4) {
    const double *x0 = s.words + s.from[i], *x1 = s.words + s.from[i + 1], *x2 = s.words + s.from[i + 2],
                 *x3 = s.words + s.from[i + 3];
    const double *t0 = s.taps + s.row[i], *t1 = s.taps + s.row[i + 1], *t2 = s.taps + s.row[i + 2],
                 *t3 = s.taps + s.row[i + 3];
    __m256d s0 = _mm256_mul_pd(_mm256_loadu_pd(x0), _mm256_load_pd(t0));
    __m256d s1 = _mm256_mul_pd(_mm256_loadu_pd(x1), _mm256_load_pd(t1));
    __m256d s2 = _mm256_mul_pd(_mm256_loadu_pd(x2), _mm256_load_pd(t2));
    __m256d s3 = _mm256_mul_pd(_mm256_loadu_pd(x3), _mm256_load_pd(t3));
    for (int32_t k = 4; k < kResTaps; k += 4) {
      s0 = _mm256_fmadd_pd(_mm256_loadu_pd(x0 + k), _mm256_load_pd(t0 + k), s0);
      s1 = _mm256_fmadd_pd(_mm256_loadu_pd(x1 + k), _mm256_load_pd(t1 + k), s1);
      s2 = _mm256_fmadd_pd(_mm256_loadu_pd(x2 + k), _mm256_load_pd(t2 + k), s2);
      s3 = _mm256_fmadd_pd(_mm256_loadu_pd(x3 + k), _mm256_load_pd(t3 + k), s3);
    }
    // [s0 s1 s2 s3], each the sum of its four lanes.
    const __m256d h01 = _mm256_hadd_pd(s0, s1), h23 = _mm256_hadd_pd(s2, s3);
    const __m256d v =
        _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20), _mm256_permute2f128_pd(h01, h23, 0x31));
    const __m256d b = _mm256_set1_pd(s.bound);
    const __m256d lo = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(_mm256_sub_pd(v, b)), least), most);
    const __m256d hi = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(_mm256_add_pd(v, b)), least), most);
    const uint32_t settled = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(lo, hi, _CMP_EQ_OQ)));
    const __m128i words = _mm256_cvttpd_epi32(lo);
    if (settled == 15u && s.m - i >= 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
      continue;
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), words);
    const int32_t count = std::min(4, s.m - i);
    double vs[4];
    _mm256_storeu_pd(vs, v);
    Unsettled(s, i, count, vs, settled, lanes);
    std::memcpy(out + i, lanes, sizeof(int32_t) * static_cast<size_t>(count));
  }
}

// Walks whole groups of four outputs while the room and the input last,
// four lanes in one vector each for the windows' first samples, phases and
// remainders; writes the stretch's tables and leaves the lanes at the next
// group. Returns the outputs walked.
__attribute__((target("avx2"))) int32_t WalkGroupsWide(Lanes* lanes, Lanes::Step four, int64_t e, int64_t end,
                                                       int64_t base, int32_t most, const StretchTables& t) {
  __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes->index));
  __m256i phase = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes->phase));
  __m256i rem = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes->rem));
  const __m256i stepIndex = _mm256_set1_epi64x(four.index), stepPhase = _mm256_set1_epi64x(four.phase),
                stepRem = _mm256_set1_epi64x(four.rem), ends = _mm256_set1_epi64x(end),
                bases = _mm256_set1_epi64x(base), es = _mm256_set1_epi64x(e),
                phases = _mm256_set1_epi64x(kResPhases);
  // The low words of the four 64-bit lanes.
  const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  int32_t m = 0;
  while (m + 4 <= most && !_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(index, ends)))) {
    const __m256i rows = _mm256_permutevar8x32_epi32(_mm256_slli_epi64(phase, 5), low);
    const __m256i from = _mm256_permutevar8x32_epi32(_mm256_sub_epi64(index, bases), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t.row + m), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t.from + m), _mm256_castsi256_si128(from));
    m += 4;
    // The step of four outputs, each part carrying at most once (-1 in
    // the lanes that carry).
    rem = _mm256_add_epi64(rem, stepRem);
    const __m256i carry = _mm256_cmpgt_epi64(rem, _mm256_sub_epi64(es, _mm256_set1_epi64x(1)));
    rem = _mm256_sub_epi64(rem, _mm256_and_si256(carry, es));
    phase = _mm256_sub_epi64(_mm256_add_epi64(phase, stepPhase), carry);
    const __m256i wrap = _mm256_cmpgt_epi64(phase, _mm256_sub_epi64(phases, _mm256_set1_epi64x(1)));
    phase = _mm256_sub_epi64(phase, _mm256_and_si256(wrap, phases));
    index = _mm256_sub_epi64(_mm256_add_epi64(index, stepIndex), wrap);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->index), index);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->phase), phase);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->rem), rem);
  return m;
}

bool HasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#endif

}  // namespace

TmResampler::TmResampler(const double* filter, int64_t a, int64_t e, bool wide) : e_(e < 1 ? 1 : e) {
#if defined(HRL_RES_WIDE)
  wide_ = wide && HasWideVectors();
#else
  (void)wide;
  wide_ = false;
#endif
  phasesPerOutput_ = kResPhases * (a < 0 ? 0 : a);
  one_ = After(1);
  four_ = After(4);
  // Phase p reads the filter at (P - p - 1) + P k: its row holds those
  // taps in order. Rows start on 64 bytes so that a row takes 4 cache lines.
  store_.assign(static_cast<size_t>(kResPhases * kResTaps + 8), 0.0);
  const uintptr_t at = reinterpret_cast<uintptr_t>(store_.data());
  taps_ = store_.data() + ((64 - at % 64) % 64) / sizeof(double);
  // One bound for every phase, from the largest sum of a row's magnitudes:
  // an output whose sum then lies near an integer is rare, and one bound
  // spares the walk looking up each output's.
  double magnitude = 0;
  for (int32_t p = 0; p < kResPhases; ++p) {
    double* row = taps_ + kResTaps * p;
    double rowMagnitude = 0;
    for (int32_t k = 0; k < kResTaps; ++k) {
      row[k] = filter[(kResPhases - p - 1) + kResPhases * k];
      rowMagnitude += std::fabs(row[k]);
    }
    magnitude = std::max(magnitude, rowMagnitude);
  }
  // Samples reach 2^31 in magnitude.
  bound_ = magnitude * 2147483648.0 * kSumSpread;
  words_.assign(static_cast<size_t>(kStretchInput), 0.0);
}

TmResampler::Position TmResampler::After(int64_t k) const {
  const int64_t phases = phasesPerOutput_ * k;
  return {phases / e_ / kResPhases, phases / e_ % kResPhases, phases % e_};
}

inline TmResampler::Position TmResampler::Next(Position at, Position step) const {
  // Each part carries at most once (both below their wrap); the carries
  // taken without branches, their pattern following the ratio.
  const int64_t rem = at.rem + step.rem, carry = rem >= e_ ? 1 : 0;
  const int64_t phase = at.phase + step.phase + carry, wrap = phase >= kResPhases ? 1 : 0;
  return {at.index + step.index + wrap, phase - (kResPhases & -wrap), rem - (e_ & -carry)};
}

int32_t TmResampler::Walk(int64_t c, int32_t n, int32_t room) {
  const int32_t most = std::min(kStretchOutputs, room);
  // Four walks side by side, each four outputs a step: lane l holds output
  // m + l (a walk one output at a time waits on each carry).
  Lanes lanes;
  Position at = last_;
  for (int32_t l = 0; l < 4; ++l) {
    at = Next(at, one_);
    lanes.index[l] = at.index;
    lanes.phase[l] = at.phase;
    lanes.rem[l] = at.rem;
  }
  const int64_t first = lanes.index[0] - c;
  if (most <= 0 || first < 0 || first > int64_t{n} - kResTaps) return 0;
  // The windows move forward: the walk ends at the first that ends past
  // the input or past the stretch.
  const int64_t end = c + std::min<int64_t>(int64_t{n} - kResTaps, first + kStretchInput - kResTaps);
  const StretchTables tables{row_, from_};
  int32_t m = 0;
#if defined(HRL_RES_WIDE)
  if (wide_) m = WalkGroupsWide(&lanes, {four_.index, four_.phase, four_.rem}, e_, end, c + first, most, tables);
#endif
  for (;;) {
    int32_t l = 0;
    for (; l < 4 && m + l < most && lanes.index[l] <= end; ++l) {
      row_[m + l] = static_cast<int32_t>(kResTaps * lanes.phase[l]);
      from_[m + l] = static_cast<int32_t>(lanes.index[l] - c - first);
    }
    m += l;
    if (l < 4) break;
    for (int32_t k = 0; k < 4; ++k) {
      const Position p = Next({lanes.index[k], lanes.phase[k], lanes.rem[k]}, four_);
      lanes.index[k] = p.index;
      lanes.phase[k] = p.phase;
      lanes.rem[k] = p.rem;
    }
  }
  last_ = Next(last_, After(m));
  first_ = first;
  // The last output again up to a whole group of four.
  for (int32_t i = m; i % 4 != 0; ++i) {
    row_[i] = row_[m - 1];
    from_[i] = from_[m - 1];
  }
  return m;
}

TmStretchResult TmResampler::Run(int32_t channels, const int32_t* const* in, int64_t c, int32_t n,
                                 int32_t* const* out, int32_t room) {
  if (c == 0) last_ = Position{};
  int32_t written = 0, used = 0;
  while (written < room) {
    const int32_t m = Walk(c, n, room - written);
    if (m == 0) break;
    const int32_t span = from_[m - 1] + kResTaps;
    for (int32_t ch = 0; ch < channels; ++ch) {
      const int32_t* x = in[ch] + first_;
      ToDoubles(x, span, words_.data());
      const Stretch s{words_.data(), x, taps_, row_, from_, bound_, m};
#if defined(HRL_RES_WIDE)
      if (wide_) {
        StretchOutputsWide(s, out[ch] + written);
        continue;
      }
#endif
      StretchOutputs(s, out[ch] + written);
    }
    written += m;
    used = static_cast<int32_t>(first_ + from_[m - 1]);
  }
  return {used, written};
}

}  // namespace tmod
