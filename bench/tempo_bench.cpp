// Importing a tempo map of 160,000 tempo events from a standard MIDI file
// whose events come out of order: 16 tracks of 10,000 tempo changes each,
// every track earlier in time than the one before it, so that each event a
// track brings lies before all those already read. The file is read
// through the MidiFile library as the program does; the map's conversions
// are checked once at the end of the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempoimport.h"
#include "mixer/model/tempomap.h"
#include "outside/MidiFile/midifile.h"

namespace {

constexpr int kTracks = 16;
constexpr int kPerTrack = 10000;
constexpr uint32_t kTicksApart = 12;  // ticks between tempo changes

void Put32(std::string* s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>(v >> shift));
}

void PutVarLen(std::string* s, uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7F);
  while (v >>= 7) bytes[n++] = static_cast<char>(0x80 | (v & 0x7F));
  while (n) s->push_back(bytes[--n]);
}

// Tempo of event n of the whole map (in tick order): 100 to 140 BPM.
uint32_t TempoOf(uint32_t n) { return 428572 + (n * 7919) % 171428; }

// Format 1, 480 ticks per quarter; track t holds events n = (kTracks - 1 -
// t) x kPerTrack .. + kPerTrack - 1 at tick n x kTicksApart.
std::string MidiFile() {
  std::string file = "MThd";
  Put32(&file, 6);
  file += std::string{0, 1, 0, static_cast<char>(kTracks), 0x01, static_cast<char>(0xE0)};  // 480
  for (int t = 0; t < kTracks; ++t) {
    std::string track;
    const uint32_t first = static_cast<uint32_t>(kTracks - 1 - t) * kPerTrack;
    uint32_t at = 0;
    for (uint32_t n = first; n < first + kPerTrack; ++n) {
      PutVarLen(&track, n * kTicksApart - at);
      at = n * kTicksApart;
      const uint32_t us = TempoOf(n);
      track += std::string{static_cast<char>(0xFF), 0x51, 3, static_cast<char>(us >> 16), static_cast<char>(us >> 8),
                           static_cast<char>(us)};
    }
    track += std::string{0, static_cast<char>(0xFF), 0x2F, 0};
    file += "MTrk";
    Put32(&file, static_cast<uint32_t>(track.size()));
    file += track;
  }
  return file;
}

struct BenchFile {
  std::filesystem::path folder = BenchScratchFolder("hrl_tempo_bench");
  std::string path;
  BenchFile() {
    std::filesystem::create_directories(folder);
    path = (folder / "tempo.mid").string();
    const std::string bytes = MidiFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  ~BenchFile() { std::filesystem::remove_all(folder); }
};

// The map holds every event in order, with its tempo.
bool Whole(const TempoMapRec* map) {
  if (map == nullptr || map->Tempos.size() != size_t{kTracks} * kPerTrack) return false;
  for (uint32_t n = 0; n < map->Tempos.size(); ++n)
    if (map->Tempos[n].Tick != static_cast<int32_t>(n * kTicksApart) || map->Tempos[n].UsPerQuarter != TempoOf(n))
      return false;
  return true;
}

void BM_TempoImportOutOfOrder(benchmark::State& state) {
  static const BenchFile file;
  Settings() = ProjectSettings{};
  const MidiFileApi api{MidiReadFile, MidiGetErr};
  bool whole = true;
  for (auto _ : state) {
    TempoMapRec* map = ImportTempoMapWith(api, file.path.c_str());
    state.PauseTiming();
    whole = whole && Whole(map);
    TempoMapFree(map);
    state.ResumeTiming();
  }
  if (!whole) state.SkipWithError("the imported map is not the file's");
  state.counters["events"] = double{kTracks} * kPerTrack;
}
BENCHMARK(BM_TempoImportOutOfOrder)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
