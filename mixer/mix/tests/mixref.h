// A reference of the default mix's columns, computed apart from the code
// under test in double precision from the elements' documented arithmetic:
// per column the two-band EQ's peaking bands from centre frequency,
// bandwidth and gain (the bandwidth raised to its minimum and the frequency
// held below half the rate, as the EQ does), then the output's volume and
// linear pan as gains, the columns summed into the stereo output. Nothing
// here reads a DSP word or an element's state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mixer/demo/demomix.h"

namespace mixref {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScale = 8388608.0;  // a 24-bit sample's 1.0
constexpr double kStateStep = 1.0 / 16777216.0;  // the EQ state's last bit, in steps

// One peaking band: 1 + (G - 1) / 2 x (1 - A(z)), A the second-order
// all-pass of the band's centre w and bandwidth, G the band's gain. The DSP
// runs it as v = (1-a)/2 (x - x2) + b(1+a) v1 - a v2 and y = x + (G-1) v,
// with (1-a)/4, a/2, b(1+a)/2 and (G-1)/4 as 24-bit words of 23 fraction
// bits, truncated toward zero: the reference takes those word lengths too
// (one step of a word moves a low narrow band's response by far more than
// the rounding of its state does).
struct Band {
  double a = 0, b = 0, g = 0;
  double k0 = 0, k1 = 0, k2 = 0, gw = 0;  // the four words' values, doubled (G-1 quadrupled)
  double x1 = 0, x2 = 0, v1 = 0, v2 = 0;
  Band(double freq, double q, double tenthsDb, double rate) {
    freq = std::min(freq, std::floor(rate / 2) - 1);
    q = std::max({q, 10.0, std::floor(freq * 400 / rate) + 1});
    const double w = 2 * kPi * freq / rate;
    const double t = std::tan(w / (2 * q / 100));
    a = (1 - t) / (1 + t);
    b = std::cos(w);
    g = std::min(std::pow(10.0, tenthsDb / 200) - 1, 3.999996);
    auto word = [](double v) { return std::trunc(v * 8388608.0) / 8388608.0; };
    k0 = 2 * word((1 - a) / 4);
    k1 = 2 * word(a / 2);
    k2 = 2 * word(b * ((1 + a) / 2));
    gw = 4 * word(g / 4);
  }
  double Run(double x) {
    const double v = k0 * (x - x2) + k2 * v1 - k1 * v2;
    x2 = x1;
    x1 = x;
    v2 = v1;
    v1 = v;
    return x + gw * v;
  }
  // The power gain of 1 / D(z), the band's recursion: its impulse response
  // squared and summed.
  double RecursionPowerGain() const {
    double h1 = 0, h2 = 0, power = 0;
    for (int n = 0; n < 400000; ++n) {
      const double h = (n == 0 ? 1.0 : 0.0) + b * (1 + a) * h1 - a * h2;
      power += h * h;
      h2 = h1;
      h1 = h;
    }
    return power;
  }
};

// The output's linear pan: the side away from the pan keeps the volume, the
// other falls off to 0 at the end; gains as the element computes them, in
// whole steps of the fader scale (32768 = 1.0); 0 on both sides when muted.
inline void PanGains(const demo::MixStrip& s, double* left, double* right) {
  const int64_t v = s.mute ? 0 : s.volume;
  *left = double(s.pan > 64 ? v * (128 - s.pan) / 64 : v) / 32768;
  *right = double(s.pan < 64 ? v * s.pan / 64 : v) / 32768;
}

// The stereo output (interleaved left, right) over `frames` frames of the
// columns `strips`, each hearing tracks[strip.track] (24-bit samples; past
// its end, silence) at `rate`.
inline std::vector<double> Mix(const std::vector<demo::MixStrip>& strips,
                               const std::vector<std::vector<int32_t>>& tracks, double rate, size_t frames) {
  std::vector<double> out(2 * frames, 0.0);
  for (const demo::MixStrip& s : strips) {
    Band bands[2] = {{double(s.freq[0]), double(s.q[0]), double(s.gain[0]), rate},
                     {double(s.freq[1]), double(s.q[1]), double(s.gain[1]), rate}};
    double left, right;
    PanGains(s, &left, &right);
    const std::vector<int32_t>* in =
        s.track >= 0 && size_t(s.track) < tracks.size() ? &tracks[size_t(s.track)] : nullptr;
    for (size_t n = 0; n < frames; ++n) {
      double x = in && n < in->size() ? (*in)[n] : 0.0;
      if (!s.bypass) x = bands[1].Run(bands[0].Run(x));
      out[2 * n] += x * left;
      out[2 * n + 1] += x * right;
    }
  }
  return out;
}

// The RMS difference the DSP's word lengths allow a mix of EQ'd columns
// beyond its coefficient words' (which the reference takes): the EQ keeps
// its states with 24 bits below the sample, so each band's two
// state products are rounded every frame to 2^-24 of a step (power 1/12 of
// that squared each), reaching the output as (G - 1) v through 1 / D(z),
// the band's recursion, and each band's rounded output adds 1/12 of a step
// squared; carried on by the gains after it.
inline double RoundingBound(const std::vector<demo::MixStrip>& strips, double rate) {
  double power = 0;
  for (const demo::MixStrip& s : strips) {
    if (s.bypass) continue;
    double left, right;
    PanGains(s, &left, &right);
    const double after = std::max(left, right);
    for (int k = 0; k < 2; ++k) {
      const Band band(s.freq[k], s.q[k], s.gain[k], rate);
      const double ng = band.RecursionPowerGain();
      power += (band.g * band.g * ng * 2 * kStateStep * kStateStep + 1) / 12 * after * after;
    }
  }
  return std::sqrt(power);
}

struct Difference {
  double worst = 0, rms = 0;
  size_t at = 0;     // the sample of the worst difference
  size_t first = 0;  // the first sample more than 64 steps off (or the end)
};
// How far `got` (24-bit samples) lies from `want` over want's length from
// sample `from` on.
inline Difference Compare(const std::vector<int32_t>& got, const std::vector<double>& want, size_t from = 0) {
  Difference d;
  d.first = want.size();
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < want.size(); ++i, ++n) {
    const double e = (i < got.size() ? got[i] : 0) - want[i];
    if (std::fabs(e) > 64 && d.first == want.size()) d.first = i;
    if (std::fabs(e) > d.worst) {
      d.worst = std::fabs(e);
      d.at = i;
    }
    sum += e * e;
  }
  d.rms = n ? std::sqrt(sum / double(n)) : 0;
  return d;
}

inline double Dbfs(double steps) { return 20 * std::log10(steps / kFullScale + 1e-30); }

}  // namespace mixref
