// The time module's sample processing: the raised-cosine crossfade table,
// the similarity search, fitting a piece into a longer or shorter span, the
// time-domain stretcher's block driver, the polyphase windowed-sinc filter
// and resampler. Samples are 32-bit words; every product of a sample and a
// table value, and of positions and ratios, is computed in 64 bits.
#pragma once

#include <cstdint>
#include <vector>

namespace tmod {

inline constexpr int kXfadeLen = 220;
inline constexpr int32_t kXfadeOne = 1 << 23;
// Entry i = floor(2^23 (1 - cos(pi (i + 1) / 220)) / 2), exactly.
extern const int32_t kXfadeTable[kXfadeLen];

// Best offset in lo..hi for the reference ref[0..n) against sig[k..k + n)
// (sum of absolute differences, 64-bit, a candidate's sum abandoned once it
// passes the best so far): a coarse pass every `step`, then every offset
// within `step` of the best. Ties go to the largest tying offset below the
// preferred offset, else the smallest at or above it. *preferred receives
// the best offset; the result is its cost. The caller keeps sig[hi + n - 1]
// inside its buffer.
int64_t TmSearch(const int32_t* ref, const int32_t* sig, int32_t n, int32_t lo, int32_t hi,
                 int32_t step, int32_t* preferred);

// Fits a source of a samples into n output samples: copied when n = a; a
// longer output plays the source's last n - a samples again after a
// crossfade; a shorter one crossfades into the source's last samples so
// that it ends with the source's end.
void TmFitPiece(const int32_t* src, int32_t a, int32_t* out, int32_t n);

// One block of the stretcher. in[c] and out[c] are the channels' buffers,
// analysis the signal the search runs on (channel 0's input for a single
// channel). A and B are the input and output positions of the block's
// first samples, avail the input samples in the buffers, room the output
// room, g : h the ratio old length : new length.
struct TmStretchBlock {
  int32_t channels;
  int32_t* const* in;
  int32_t* const* out;
  const int32_t* analysis;
  int64_t A;
  int64_t B;
  int32_t avail;
  int32_t room;
  int64_t g;
  int64_t h;
};
struct TmStretchResult {
  int32_t used;
  int32_t written;
};
inline constexpr int32_t kStretchCandidates = 4;
inline constexpr int32_t kStretchStepPct = 75;
inline constexpr int32_t kStretchSegment = 1500;
inline constexpr int32_t kStretchRange = 600;
inline constexpr int32_t kStretchCoarse = 5;
TmStretchResult TmStretch(const TmStretchBlock& b);

// Sums the channels sample by sample into dst, each shifted right by
// ceil(log2(channels)) bits so that the sum cannot overflow.
void TmAnalysisSignal(int32_t channels, const int32_t* const* in, int32_t n, int32_t* dst);

inline constexpr int32_t kResTaps = 32;
inline constexpr int32_t kResPhases = 1008;

// The resampling filter for input length a and output length e: 1008 phases
// of 32 taps, a windowed sinc with its pass band at 200/441 of the input
// rate (scaled down by the ratio when the output is shorter).
std::vector<double> TmDesignFilter(int64_t a, int64_t e);

// The polyphase resampler from input length a to output length e. Its
// state runs across the blocks of one run; a block at input position 0
// starts it afresh.
//
// Each output sample is the floor of a sum of 32 products taken in long
// double. The resampler sums them in doubles and keeps a bound on how far
// that sum and the long double one can lie apart; only when an integer lies
// within the bound does it take the long double sum, so every sample is the
// long double one's.
//
// It works a stretch of outputs at a time: their phases and input windows
// are walked first, the stretch's input is turned into doubles once (each
// input sample feeds about 32 outputs), and the outputs' sums run side by
// side in vector lanes, settled together.
class TmResampler {
 public:
  // Copies the filter's taps phase by phase (may throw std::bad_alloc).
  // wide: use 32-byte vectors where the processor has them (false keeps to
  // SSE2; both give the same samples).
  TmResampler(const double* filter, int64_t a, int64_t e, bool wide = true);
  TmResampler(const TmResampler&) = delete;
  TmResampler& operator=(const TmResampler&) = delete;
  // c: input position of in[.][0]; n: input samples available; room: output
  // room. used: the input index of the last sample produced (0 when none),
  // where the next block starts.
  TmStretchResult Run(int32_t channels, const int32_t* const* in, int64_t c, int32_t n,
                      int32_t* const* out, int32_t room);

  // Outputs walked at a time, and the input they may span.
  static constexpr int32_t kStretchOutputs = 256;
  static constexpr int32_t kStretchInput = 2048;

 private:
  // Where an output's window lies: its first input sample, its phase, and
  // the remainder below one phase (in 1/e of a phase); also the advance of
  // some outputs, which is where that many outputs lie from the start.
  struct Position {
    int64_t index, phase, rem;
  };
  // `at` advanced by `step` (its rem below e, its phase below 1008).
  Position Next(Position at, Position step) const;
  // Where k outputs lie from the start.
  Position After(int64_t k) const;
  // Walks up to `room` outputs (at most kStretchOutputs) whose windows lie in
  // the n samples at input position c and within kStretchInput of the
  // first; returns how many.
  int32_t Walk(int64_t c, int32_t n, int32_t room);

  std::vector<double> store_;
  double* taps_ = nullptr;  // phase p's taps k = 0..31 at taps_[32 p + k], 64-byte aligned
  double bound_ = 0;  // how far a double sum may lie from the long double one
  int64_t e_;
  int64_t phasesPerOutput_;  // P a: the advance of one output in 1/e of a phase
  Position one_{}, four_{};  // the advance of one output and of four
  Position last_{};          // the last output's window
  bool wide_;
  // The walked stretch: per output its taps row (32 x phase) and its
  // window's first input sample counted from the stretch's first; the last
  // output repeated up to a whole group of four.
  int64_t first_ = 0;
  int32_t row_[kStretchOutputs + 3] = {};
  int32_t from_[kStretchOutputs + 3] = {};
  std::vector<double> words_;  // one channel's stretch of input as doubles
};

}  // namespace tmod
