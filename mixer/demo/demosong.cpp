#include "mixer/demo/demosong.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace demo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// floor(v) for |v| < 2^31, the same double, through a truncation: the
// library's floor of the 32-bit builds goes through the x87 unit, which the
// emulated test builds run slowly.
double Floor(double v) {
  const double t = static_cast<double>(static_cast<int32_t>(v));
  return t > v ? t - 1.0 : t;
}

// The sine of `phase` from a table of one period with linear interpolation:
// the synthesis makes millions of them, and the emulated test builds run
// the library's own sine slowly.
double Sine(double phase) {
  constexpr int kSize = 4096;
  static const std::vector<double> table = [] {
    std::vector<double> t(kSize + 1);
    for (int i = 0; i <= kSize; ++i) t[static_cast<size_t>(i)] = std::sin(2 * kPi * i / kSize);
    return t;
  }();
  double turns = phase / (2 * kPi);
  turns -= Floor(turns);
  const double pos = turns * kSize;
  // A phase a hair below a whole turn can round up to the table's end.
  const size_t i = std::min(static_cast<size_t>(pos), static_cast<size_t>(kSize - 1));
  const double f = pos - static_cast<double>(i);
  return table[i] + f * (table[i + 1] - table[i]);
}

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A mono buffer covering song time [from, to), mixed in doubles.
struct Track {
  int32_t from;
  uint32_t rate;
  std::vector<double> s;
  Track(int32_t a, int32_t b, uint32_t hz) : from(a), rate(hz), s(static_cast<size_t>(b - a), 0.0) {}
  // Adds voice(i, t) for the voice's sample i at time t = i / rate, from
  // song sample `at` for `len` samples.
  template <typename Fn> void Add(int32_t at, int32_t len, Fn voice) {
    for (int32_t i = 0; i < len; ++i) {
      const int64_t k = int64_t{at} + i - from;
      if (k < 0) continue;
      if (k >= static_cast<int64_t>(s.size())) break;
      s[static_cast<size_t>(k)] += voice(i, static_cast<double>(i) / rate);
    }
  }
  // Rounded half away from zero and clipped, as std::round then a clamp;
  // clipped first, the value's whole part is a 32-bit truncation and its
  // fraction exact.
  std::vector<int16_t> Pcm() const {
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      double v = s[i] * 32767.0;
      v = v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v);
      int32_t r = static_cast<int32_t>(v);
      const double f = v - r;
      r += f >= 0.5 ? 1 : (f <= -0.5 ? -1 : 0);
      out[i] = static_cast<int16_t>(r);
    }
    return out;
  }
};

// White noise in -1..1 from a fixed linear congruential sequence.
struct Noise {
  uint32_t state = 0x1234567u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// exp(-t / tau) at t = i / rate for the first `n` samples of a note: every
// note of a voice starts its envelope anew, so a part computes it once, and
// the library's exponential is slow in the emulated test builds.
std::vector<double> Decay(uint32_t rate, double tau, int32_t n) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::exp(-(static_cast<double>(i) / rate) / tau);
  return v;
}

// The drum sounds at one rate: the kick whole (it is the same every time),
// the envelopes of the snare and the hat (their noise differs each time).
struct DrumKit {
  std::vector<double> kick, snareBody, snareNoise, hat;
  explicit DrumKit(uint32_t rate)
      : snareBody(Decay(rate, 0.05, static_cast<int32_t>(rate / 4))),
        snareNoise(Decay(rate, 0.07, static_cast<int32_t>(rate / 4))),
        hat(Decay(rate, 0.018, static_cast<int32_t>(rate / 16))) {
    const std::vector<double> sweep = Decay(rate, 0.04, static_cast<int32_t>(rate / 2));
    const std::vector<double> level = Decay(rate, 0.16, static_cast<int32_t>(rate / 2));
    kick.resize(sweep.size());
    for (size_t i = 0; i < kick.size(); ++i) {
      const double x = static_cast<double>(i) / rate;
      // The pitch falls from 130 to 45 Hz; its phase is the integral.
      const double phase = 2 * kPi * (45.0 * x + 85.0 * 0.04 * (1.0 - sweep[i]));
      kick[i] = 0.3 * level[i] * Sine(phase);
    }
  }
};

void Kick(Track& t, int32_t at, const DrumKit& kit) {
  t.Add(at, static_cast<int32_t>(kit.kick.size()), [&kit](int32_t i, double) { return kit.kick[i]; });
}

void Snare(Track& t, int32_t at, double level, Noise& n, const DrumKit& kit) {
  t.Add(at, static_cast<int32_t>(kit.snareBody.size()), [level, &n, &kit](int32_t i, double x) {
    const double body = Sine(2 * kPi * 185.0 * x) * kit.snareBody[i];
    return level * (0.6 * n.Next() * kit.snareNoise[i] + 0.4 * body);
  });
}

void Hat(Track& t, int32_t at, double level, Noise& n, const DrumKit& kit) {
  double last = 0;
  t.Add(at, static_cast<int32_t>(kit.hat.size()), [level, &n, &last, &kit](int32_t i, double) {
    const double w = n.Next();
    const double high = w - last;  // a first difference keeps the highs
    last = w;
    return level * high * kit.hat[i];
  });
}

// Drums over [from, to): pattern A (straight) or B (busier, with a fill in
// its last bar).
Track Drums(const SongTime& st, int32_t from, int32_t to, bool busy) {
  const int32_t beat = st.beat, barLen = st.bar;
  Track t(from, to, st.rate);
  const DrumKit kit(st.rate);
  Noise n;
  const int32_t first = from / barLen - 1;
  for (int32_t bar = first < 0 ? 0 : first; bar * barLen < to; ++bar) {
    const int32_t b0 = bar * barLen;
    Kick(t, b0, kit);
    Kick(t, b0 + 2 * beat, kit);
    if (busy) Kick(t, b0 + 2 * beat + beat / 2 + beat / 4, kit);
    Snare(t, b0 + beat, 0.2, n, kit);
    Snare(t, b0 + 3 * beat, 0.2, n, kit);
    const int steps = busy ? 16 : 8;
    for (int k = 0; k < steps; ++k)
      Hat(t, b0 + k * (barLen / steps), (k % 2 == 0) ? 0.09 : 0.05, n, kit);
    if (busy && bar == kBars - 2) {
      for (int k = 0; k < 6; ++k) Snare(t, b0 + 3 * beat + k * (beat / 6), 0.08 + 0.02 * k, n, kit);
    }
  }
  return t;
}

// The chords of the song, one a bar: C, A minor, F, G.
constexpr int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
constexpr int kRoots[4] = {36, 33, 29, 31};

Track Bass(const SongTime& st) {
  const int32_t beat = st.beat, barLen = st.bar;
  Track t(0, st.length, st.rate);
  // Eighth notes: root, root, octave, root, fifth, root, octave, fifth.
  static const int kSteps[8] = {0, 0, 12, 0, 7, 0, 12, 7};
  const std::vector<double> decay = Decay(st.rate, 0.2, beat / 2);
  for (int32_t bar = 2; bar < kBars; ++bar) {
    for (int k = 0; k < 8; ++k) {
      const double hz = NoteHz(kRoots[bar % 4] + kSteps[k]);
      t.Add(bar * barLen + k * (beat / 2), beat / 2, [hz, &decay](int32_t i, double x) {
        double v = 0;
        for (int h = 1; h <= 5; ++h) v += Sine(2 * kPi * hz * h * x) / h;
        const double attack = x < 0.004 ? x / 0.004 : 1.0;
        return 0.14 * attack * decay[static_cast<size_t>(i)] * v;
      });
    }
  }
  return t;
}

Track Chords(const SongTime& st) {
  const int32_t barLen = st.bar;
  const double len = static_cast<double>(barLen) / st.rate;
  Track t(0, st.length, st.rate);
  for (int32_t bar = 0; bar < kBars; ++bar) {
    for (int note : kChords[bar % 4]) {
      const double hz = NoteHz(note);
      t.Add(bar * barLen, barLen, [hz, len](int32_t, double x) {
        const double attack = x < 0.25 ? x / 0.25 : 1.0;
        const double release = x > len - 0.1 ? (len - x) / 0.1 : 1.0;
        // Two voices a little apart in pitch, with a soft second harmonic.
        const double v = Sine(2 * kPi * hz * x) + Sine(2 * kPi * hz * 1.004 * x) +
                         0.3 * Sine(4 * kPi * hz * x);
        return 0.04 * attack * release * v;
      });
    }
  }
  return t;
}

Track Lead(const SongTime& st, int32_t from) {
  const int32_t beat = st.beat, barLen = st.bar;
  Track t(from, st.length, st.rate);
  // A melody over the chorus, in eighths: a note number or -1 for a rest;
  // a note lasts until the next entry. The rests leave the line's phrases
  // apart, in the sound and in the Part's waveform.
  static const int kTune[4][8] = {{72, -1, 76, 79, 76, -1, 74, 72},
                                  {69, -1, 72, 76, 74, 72, 69, -1},
                                  {65, 69, 72, -1, 77, 76, 74, -1},
                                  {74, -1, 71, 74, 79, -1, 77, 74}};
  for (int32_t bar = from / barLen; bar < kBars; ++bar) {
    const int* row = kTune[bar % 4];
    for (int k = 0; k < 8; ++k) {
      if (row[k] < 0) continue;
      const double hz = NoteHz(row[k]);
      const int32_t samples = beat / 2;
      const double end = static_cast<double>(samples) / st.rate;
      t.Add(bar * barLen + k * (beat / 2), samples, [hz, end](int32_t, double x) {
        const double vib = 1.0 + 0.004 * Sine(2 * kPi * 5.5 * x);
        const double p = 2 * kPi * hz * vib * x;
        // The odd harmonics of a soft square wave.
        const double v = Sine(p) + Sine(3 * p) / 4 + Sine(5 * p) / 9;
        const double attack = x < 0.01 ? x / 0.01 : 1.0;
        const double release = x > end - 0.03 ? (end - x) / 0.03 : 1.0;
        return 0.14 * attack * release * v;
      });
    }
  }
  return t;
}

}  // namespace

std::vector<DemoTake> DemoTakes(uint32_t rate) {
  // Synthesised once a process for each rate: the same samples every time.
  static std::mutex lock;
  static std::map<uint32_t, std::vector<DemoTake>> made;
  const std::lock_guard<std::mutex> hold(lock);
  std::vector<DemoTake>& t = made[rate];
  if (t.empty()) {
    const SongTime st = TimeAt(rate);
    t.push_back({"Demo Drums A", Drums(st, 0, 4 * st.bar + st.beat, false).Pcm()});
    t.push_back({"Demo Drums B", Drums(st, 4 * st.bar - st.beat, st.length, true).Pcm()});
    t.push_back({"Demo Bass", Bass(st).Pcm()});
    t.push_back({"Demo Chords", Chords(st).Pcm()});
    t.push_back({"Demo Lead", Lead(st, 4 * st.bar).Pcm()});
  }
  return t;
}

DemoPlan DemoArrangement(uint32_t rate) {
  const SongTime st = TimeAt(rate);
  const int32_t beat = st.beat, barLen = st.bar;
  constexpr uint32_t kUnity = 32768;
  constexpr uint8_t kCosine = 1;
  DemoPlan plan;
  // Drums: pattern A crossfades into pattern B across the beat around the
  // chorus' first downbeat (Take B starts a beat before bar 5).
  plan.parts.push_back({"Drums A", 0, 0, 0, 0, 4 * barLen + beat / 2, 1, kUnity, kUnity, 0, 0});
  plan.parts.push_back({"Drums B", 0, 1, 4 * barLen - beat / 2, beat / 2, 4 * barLen + beat / 2, 1,
                        kUnity, kUnity, 0, 1});
  plan.xfades.push_back({0, 1, kCosine});
  // Bass from the verse, faded out over the last bar.
  plan.parts.push_back({"Bass", 1, 2, 2 * barLen, 2 * barLen, 5 * barLen, 2, kUnity, kUnity, 0, 0});
  plan.parts.push_back({"Bass fade-out", 1, 2, 7 * barLen, 7 * barLen, barLen, 2, kUnity, 0, kCosine, 0});
  // Chords faded in over the intro and out over the last bar.
  plan.parts.push_back({"Chords fade-in", 2, 3, 0, 0, 2 * barLen, 3, 0, kUnity, kCosine, 0});
  plan.parts.push_back({"Chords", 2, 3, 2 * barLen, 2 * barLen, 5 * barLen, 3, kUnity, kUnity, 0, 0});
  plan.parts.push_back({"Chords fade-out", 2, 3, 7 * barLen, 7 * barLen, barLen, 3, kUnity, 0, kCosine, 0});
  // The melody over the chorus.
  plan.parts.push_back({"Lead", 3, 4, 4 * barLen, 0, 4 * barLen, 4, kUnity, kUnity, 0, 0});
  plan.markers = {{1, 0, "Intro"}, {2, 2 * barLen, "Verse"}, {3, 4 * barLen, "Chorus"},
                  {4, 7 * barLen, "Outro"}};
  return plan;
}

}  // namespace demo
