// The mixer running on a card's mixer DSPs: 64 tracks, each through a track
// element, the two-band EQ and an output fader with pan into one stereo
// output at 48 kHz, placed by the mixer's allocation and loaded by the main
// element module through the mixer's DSP callback and the card's commands,
// then run block by block as the card runs them; beside it a plain sum of
// the same 64 tracks into the same two channels. The counter "x_realtime"
// is the seconds of audio made per second of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elements/elemexports.h"
#include "mixer/mix/dspcmd.h"
#include "mixer/mix/elemmod.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/tests/mixfake.h"
#include "mixer/units/mixdspcmd.h"
#include "sim/pcidsp/mixdsps.h"

namespace {

constexpr uint32_t kTracks = 64, kFrames = 64, kRate = 48000;

// The main element module, linked in, found as a library of one folder.
class LinkedLoader : public ElemLoader {
 public:
  std::vector<std::string> ListDlls(const std::string&) override { return {"QVMXEL1.DLL"}; }
  void* Load(const std::string&) override { return this; }
  void* Find(void*, const char* name) override {
    void* const entries[kElemExportCount] = {
        reinterpret_cast<void*>(&QVInitElemModule),        reinterpret_cast<void*>(&QVGetElemType),
        reinterpret_cast<void*>(&QVGetElemTypeProperties), reinterpret_cast<void*>(&QVGetElemTypeKnobProperties),
        reinterpret_cast<void*>(&QVCreateElement),         reinterpret_cast<void*>(&QVCreateElementWindows),
        reinterpret_cast<void*>(&QVLoadElement),           reinterpret_cast<void*>(&QVSetElement),
        reinterpret_cast<void*>(&QVGetElement),            reinterpret_cast<void*>(&QVDeleteElement)};
    for (int i = 0; i < kElemExportCount; ++i)
      if (std::strcmp(name, kElemExportNames[i]) == 0) return entries[i];
    return nullptr;
  }
  void Free(void*) override {}
};

// One unit whose card has eight mixer DSPs; the blocks travel as the
// card's write, read and clear commands. The load figure is raised so that
// the 64 strips fit one card's lines.
class CardHost : public RecordingHost {
 public:
  simpcidsp::MixerDsps dsps;
  CardHost() {
    units = 1;
    mixerDsps = 8;
    dspCap.Load = 100000;
    dsps.population = 0xFF;
  }
  int DspBlock(int, int dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
               uint32_t* words) override {
    std::vector<uint32_t> reply;
    const uint32_t where = MixDspWhere(uint32_t(dsp), memory);
    if (op == kDspClear) return dsps.Execute(kMixDspCmdClear, {where, address, count}, &reply);
    const bool read = op == kDspRead || op == kDspReadAlt || op == kDspReadMeter;
    for (uint32_t done = 0; done < count; done += kMixDspCmdWords) {
      const uint32_t n = std::min(kMixDspCmdWords, count - done);
      std::vector<uint32_t> c = {where, address + done};
      if (read) c.push_back(n);
      else c.insert(c.end(), words + done, words + done + n);
      if (!dsps.Execute(read ? kMixDspCmdRead : kMixDspCmdWrite, c, &reply)) return 0;
      if (read) std::copy(reply.begin(), reply.end(), words + done);
    }
    return 1;
  }
};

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

void Realtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_MixerDspsRun64Strips(benchmark::State& state) {
  CardHost host;
  LinkedLoader loader;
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
  for (auto _ : state) {
    host.dsps.RunBlock(play.data(), inputs.data(), kTracks, kFrames, out.data());
    benchmark::DoNotOptimize(out.data());
  }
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
  for (auto _ : state) {
    for (uint32_t f = 0; f < kFrames; ++f) {
      int64_t sum = 0;
      for (uint32_t c = 0; c < kTracks; ++c) sum += int32_t(play[(c / 16) * kFrames * 16 + f * 16 + c % 16]) >> 8;
      const int32_t v = int32_t(std::clamp<int64_t>(sum, -0x800000, 0x7FFFFF));
      out[2 * f] = v;
      out[2 * f + 1] = v;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Realtime(state);
}
BENCHMARK(BM_PlainSum64Tracks);
