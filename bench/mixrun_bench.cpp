// The mixer running on a card's mixer DSPs: 64 tracks, each through a track
// element, the two-band EQ and an output fader with pan into one stereo
// output at 48 kHz, placed by the mixer's allocation and loaded by the main
// element module through the mixer's DSP callback and the card's commands,
// then run block by block as the card runs them; beside it a plain sum of
// the same 64 tracks into the same two channels. The counter "x_realtime"
// is the seconds of audio made per second of one core; "of_plain_sum" the
// mixer's speed as a part of the plain sum's, timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/beside.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/tests/cardhost.h"

namespace {

constexpr uint32_t kTracks = 64, kFrames = 64, kRate = 48000;

int32_t ELEMAPI Notify(void*, uint32_t code, uintptr_t) { return code <= 8 ? 1 : 0; }

// The tracks' playback as the card's rings hold it: 64 channels, one run
// of kFrames x 16 words per 16 channels, 24-bit samples in the upper bits.
std::vector<uint32_t> Playback(uint32_t block) {
  std::vector<uint32_t> play(size_t{kTracks} * kFrames);
  for (uint32_t c = 0; c < kTracks; ++c)
    for (uint32_t f = 0; f < kFrames; ++f) {
      const int32_t v = int32_t(((block * kFrames + f) * (c + 3) * 2654435761u) >> 12) - 0x80000;
      play[(c / 16) * kFrames * 16 + f * 16 + c % 16] = uint32_t(v) << 8;
    }
  return play;
}

// The plain sum of one block of the 64 tracks into two channels.
void PlainSum(const std::vector<uint32_t>& play, std::vector<int32_t>& out) {
  for (uint32_t f = 0; f < kFrames; ++f) {
    int64_t sum = 0;
    for (uint32_t c = 0; c < kTracks; ++c) sum += int32_t(play[(c / 16) * kFrames * 16 + f * 16 + c % 16]) >> 8;
    const int32_t v = int32_t(std::clamp<int64_t>(sum, -0x800000, 0x7FFFFF));
    out[2 * f] = v;
    out[2 * f + 1] = v;
  }
  benchmark::DoNotOptimize(out.data());
}

void Realtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_MixerDspsRun64Strips(benchmark::State& state) {
  // Eight mixer DSPs, the load figure raised so that the 64 strips fit one
  // card's lines.
  cardmix::CardHost host(8);
  host.dspCap.Load = 100000;
  cardmix::LinkedLoader loader;
  MixSetHost(&host);
  ElemSetHostCallbacks(&DspCommandBlock, &Notify);
  if (ScanElementFolder(loader, "mixelems\\") != 1) {
    state.SkipWithError("the main element module did not bind");
    return;
  }
  MixDoc* doc = MixDocCreate(0);
  for (uint32_t t = 0; t < kTracks; ++t) {
    MixColumn* col = MixColumnCreate(doc, int(t), "Track", 0, 0);
    MixElem* track = MixElemCreate(200, col, 0, 0, 0, 0);   // track (mono)
    MixElemCreate(300, col, 30, 0, 0, 0);                   // two-band EQ (mono)
    MixElem* out = MixElemCreate(901, col, 100, 0, 0, 0);   // output with fader and pan (mono to stereo)
    track->Routing = MixEncodeRouting(0, 5, int(t));
    out->Routing = MixEncodeRouting(0, 2, 0);
  }
  if (!MixerDspAllocate(doc)) {
    state.SkipWithError("the strips were not all placed");
    return;
  }
  const std::vector<uint32_t> play = Playback(0);
  std::vector<uint32_t> inputs(play.size()), out(play.size());
  std::vector<int32_t> sum(size_t{2} * kFrames);
  bench::RunBeside(
      state, "of_plain_sum",
      [&] {
        host.dsps.RunBlock(play.data(), inputs.data(), kTracks, kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
      },
      [&] { PlainSum(play, sum); });
  state.counters["records"] = host.dsps.RecordsRun();
  // Left-channel samples of the block that are heard (the strips pass sound).
  uint32_t heard = 0;
  for (uint32_t f = 0; f < kFrames; ++f) heard += out[f * 16] != 0;
  state.counters["heard"] = heard;
  Realtime(state);
  MixDocDestroy(doc);
  FreeElementLibraries();
  MixSetHost(nullptr);
}
BENCHMARK(BM_MixerDspsRun64Strips);

static void BM_PlainSum64Tracks(benchmark::State& state) {
  const std::vector<uint32_t> play = Playback(0);
  std::vector<int32_t> out(size_t{2} * kFrames);
  for (auto _ : state) PlainSum(play, out);
  Realtime(state);
}
BENCHMARK(BM_PlainSum64Tracks);
