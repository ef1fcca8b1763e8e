// The arrangement's hot walks on a full arrangement: 16384 Parts over 192
// tracks, overlapping in random layers, each beside a plain walk of every
// Part of every list in the same run (of_plain_walk).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench/beside.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrheap.h"

namespace {

constexpr uint32_t kBenchTracks = 192;

// Built once: about 85 Parts a track, starts spread over 10 minutes at
// 48 kHz, lengths from 0.2 s to 8 s, so that neighbours overlap in layers
// 0..15.
ArrRec* FullArrangement() {
  static ArrRec* arr = [] {
    ArrRec* a = ArrNew(nullptr);
    ArrReserveParts(&a, kArrMaxParts, 1, nullptr);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> start(0, 600 * 48000);
    std::uniform_int_distribution<int32_t> length(10000, 400000);
    std::uniform_int_distribution<int> layer(0, 15);
    PartRec part;
    std::memset(&part, 0, sizeof part);
    part.TakeKind = 3;
    part.XfadeInPartner = part.XfadeOutPartner = kArrNoLink;
    ArrSlotHint slots;
    for (uint32_t i = 0; i < kArrMaxParts; ++i) {
      part.Start = start(rng);
      part.Length = length(rng);
      part.Layer = static_cast<int16_t>(layer(rng));
      part.Take = i + 1;
      ArrInsertPart(&a, part, nullptr, i % kBenchTracks, nullptr, &slots);
    }
    ArrRelinkOverlaps(a);
    return a;
  }();
  return arr;
}

// Every Part of every track, along its list: the least any walk does.
void PlainWalk(const ArrRec* arr) {
  int64_t length = 0;
  for (uint32_t track = 0; track < kBenchTracks; ++track)
    ArrForEachTrackPart(arr, track, [&](uint32_t, const PartRec& part) { length += part.Length; });
  benchmark::DoNotOptimize(length);
}

// Every visible section of every track, as the play-list compiler walks them.
void BM_WalkVisibleSections(benchmark::State& state) {
  const ArrRec* arr = FullArrangement();
  bench::RunBeside(
      state, "of_plain_walk",
      [&] {
        int64_t sections = 0;
        for (uint32_t track = 0; track < kBenchTracks; ++track) {
          ArrSection s = {-1, 0, 0};
          while (ArrNxtVisibleSection(arr, track, &s)) ++sections;
        }
        benchmark::DoNotOptimize(sections);
      },
      [&] { PlainWalk(arr); });
}
BENCHMARK(BM_WalkVisibleSections)->Unit(benchmark::kMicrosecond);

void BM_RelinkOverlaps(benchmark::State& state) {
  ArrRec* arr = FullArrangement();
  bench::RunBeside(
      state, "of_plain_walk",
      [&] {
        ArrRelinkOverlaps(arr);
        benchmark::ClobberMemory();
      },
      [&] { PlainWalk(arr); });
}
BENCHMARK(BM_RelinkOverlaps)->Unit(benchmark::kMicrosecond);

}  // namespace

// A full arrangement built Part by Part, as a copy or a flattening builds
// one (a run of insertions through one slot hint), beside a plain copy of
// the same records into a block.
void BM_BuildPartByPart(benchmark::State& state) {
  const ArrRec* full = FullArrangement();
  std::vector<std::pair<uint32_t, PartRec>> parts;
  ArrForEachPart(full, [&](uint32_t track, uint32_t, const PartRec& part) { parts.emplace_back(track, part); });
  std::vector<PartRec> plain(parts.size());
  bench::RunBeside(
      state, "of_plain_copy",
      [&] {
        ArrRec* a = ArrNew(nullptr);
        ArrReserveParts(&a, static_cast<uint32_t>(parts.size()), 1, nullptr);
        ArrSlotHint slots;
        for (const auto& [track, part] : parts) ArrInsertPart(&a, part, nullptr, track, nullptr, &slots);
        benchmark::DoNotOptimize(a->PartCount);
        ArrHeap.Free(a);
      },
      [&] {
        for (size_t i = 0; i < parts.size(); ++i) plain[i] = parts[i].second;
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_BuildPartByPart)->Unit(benchmark::kMicrosecond);
