// Writing and reading the arrangement file of a full arrangement: 16384
// Parts over 64 Takes and 999 markers (the read also of 1024 Parts over the
// same Takes, to show how its time grows with the Parts), each beside a plain write (with the
// flush to disk) or a plain read of as many bytes in the same run
// (of_plain_write, of_plain_read). The write also shows apart the time it
// waited rather than ran (wait_ms: mostly the flush to disk), and of the
// time it ran, the part spent in the system (system_ms: the file's pages,
// the flush's own work, the rename).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/beside.h"
#include "bench/scratch_folder.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/blockheap.h"
#include "mixer/model/marker.h"
#include "mixer/model/take.h"

namespace {

constexpr uint32_t kBenchTakes = 64;
constexpr uint32_t kSmallParts = 1024;

// Made once: the store, a folder of Takes, the arrangement and its markers.
struct BenchArr {
  std::filesystem::path folder;
  std::string path;
  ArrRec* arr = nullptr;
  ArrRec* small = nullptr;  // the first 1024 Parts, on their tracks
  MrkList* markers = nullptr;

  BenchArr() {
    folder = BenchScratchFolder("hrl-arrfile-bench");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    TakeStoreOpen();
    const std::string dir = folder.string() + "\\";
    std::vector<TakeRec*> takes;
    for (uint32_t i = 0; i < kBenchTakes; ++i) {
      uint32_t error = 0;
      const std::string name = "Take " + std::to_string(i);
      takes.push_back(TakeCreateAudio(dir.c_str(), 3, 48000 * 600, 0, 48000, 25, 1, name.c_str(),
                                      nullptr, nullptr, nullptr, &error));
    }
    arr = ArrNew(nullptr);
    ArrReserveParts(&arr, kArrMaxParts, 1, nullptr);
    PartRec part;
    std::memset(&part, 0, sizeof part);
    part.TakeKind = 3;
    part.PlayChannel = 1;
    part.GainStart = part.GainEnd = 32768;
    part.OverlapLink = part.XfadeInPartner = part.XfadeOutPartner = kArrNoLink;
    std::strcpy(part.Name, "Part");
    ArrSlotHint slots;
    small = ArrNew(nullptr);
    ArrReserveParts(&small, kSmallParts, 1, nullptr);
    ArrSlotHint smallSlots;
    for (uint32_t i = 0; i < kArrMaxParts; ++i) {
      const uint32_t track = i % 128;
      part.Start = int32_t(i / 128) * 48000;
      part.Length = 40000;
      part.Offset = part.Start;
      part.PlayChannel = int32_t(track + 1);
      part.Take = TakeRef(takes[i % kBenchTakes]);
      ArrInsertPart(&arr, part, nullptr, track, nullptr, &slots);
      if (i < kSmallParts) ArrInsertPart(&small, part, nullptr, track, nullptr, &smallSlots);
    }
    ArrRelinkOverlaps(arr);
    ArrRelinkOverlaps(small);
    markers = MrkListNew(nullptr);
    MrkRec mrk;
    std::memset(&mrk, 0, sizeof mrk);
    for (uint32_t n = 1; n <= kMrkMaxNumber; ++n) {
      mrk.Position = int32_t(n) * 4800;
      MrkInsert(&markers, mrk, n, nullptr);
    }
    path = folder.string() + "\\bench.arr";
  }
  ~BenchArr() {
    TakeStoreClose();
    std::filesystem::remove_all(folder);
  }
};

BenchArr& Bench() {
  static BenchArr bench;
  return bench;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ThreadSystemSeconds() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return double(use.ru_stime.tv_sec) + double(use.ru_stime.tv_usec) * 1e-6;
}

// The bytes of the arrangement file as written.
std::vector<char> FileBytes(const std::string& path) {
  std::vector<char> bytes(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  return bytes;
}

// The same bytes written into a new file and flushed to disk, or read back.
void PlainWrite(const std::string& path, const std::vector<char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
  fsync(fileno(f));
  std::fclose(f);
}

void PlainRead(const std::string& path, std::vector<char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
}

void BM_WriteArrFile(benchmark::State& state) {
  BenchArr& b = Bench();
  WriteArrFile(b.path.c_str(), b.arr, b.markers, 0);
  const std::vector<char> bytes = FileBytes((b.folder / "bench.arr").string());
  const std::string plain = (b.folder / "plain.bin").string();
  const auto began = std::chrono::steady_clock::now();
  const double cpuBegan = ThreadCpuSeconds();
  const double systemBegan = ThreadSystemSeconds();
  double cpu = 0, wall = 0, system = 0;
  bench::RunBeside(
      state, "of_plain_write",
      [&] {
        benchmark::DoNotOptimize(WriteArrFile(b.path.c_str(), b.arr, b.markers, 0));
        cpu = ThreadCpuSeconds() - cpuBegan;
        system = ThreadSystemSeconds() - systemBegan;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      },
      [&] { PlainWrite(plain, bytes); });
  const double per = state.iterations() ? 1e3 / double(state.iterations()) : 0;
  state.counters["wait_ms"] = (wall - cpu) * per;
  state.counters["system_ms"] = system * per;
}
BENCHMARK(BM_WriteArrFile)->Unit(benchmark::kMillisecond);

// Argument: the Parts of the arrangement read.
void BM_ReadArrFile(benchmark::State& state) {
  BenchArr& b = Bench();
  WriteArrFile(b.path.c_str(), state.range(0) == kSmallParts ? b.small : b.arr, b.markers, 0);
  const std::string native = (b.folder / "bench.arr").string();
  std::vector<char> bytes = FileBytes(native);
  bench::RunBeside(
      state, "of_plain_read",
      [&] {
        ArrRec* arr = nullptr;
        MrkList* markers = nullptr;
        uint32_t error = 0;
        ArrReadRequest req{b.path.c_str(), &arr, &markers, 0, nullptr, &error};
        benchmark::DoNotOptimize(ReadArrFile(req, nullptr));
        ArrHeap.Free(arr);
        MrkHeap.Free(markers);
      },
      [&] { PlainRead(native, bytes); });
}
BENCHMARK(BM_ReadArrFile)->Arg(kSmallParts)->Arg(kArrMaxParts)->Unit(benchmark::kMillisecond);

}  // namespace
