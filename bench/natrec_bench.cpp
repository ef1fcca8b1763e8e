// 128 tracks of 24-bit audio with fades and crossfades, streamed from Take
// files through the recorder and read by 128 stream clients as fast as the
// engine fills, against a plain read of the same files; and 64 tracks
// recorded into Take files, against a plain write of the same bytes.
// Reported: multiples of real time at 48 kHz (by the wall clock, and per
// core by the process's CPU time), megabytes of Take data per second, and
// that speed as a part of the plain read or write made in the same run;
// and the part of the CPU time spent in the system (system_part). The
// streaming benchmark also gives the floor of its CPU time: the three
// transfers no stream of these Takes can leave out (read the bytes, unpack
// them into a ring, copy them out to the client), done plainly by one
// thread in the same run (floor_x_realtime_per_core, of_floor_per_core).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch_folder.h"
#include "mixer/model/options.h"
#include "mixer/model/take.h"
#include "mixer/model/takeio.h"
#include "mixer/units/takedisk.h"
#include "native/qvNatRec/recorder.h"
#include "native/qvNatRec/ringclient.h"
#include "sim/pcidsp/streams.h"

namespace {

constexpr int32_t kTracks = 128;
constexpr uint32_t kSamples = 240000;  // 5 s at 48 kHz per Take
constexpr double kRate = 48000.0;
constexpr int32_t kUnity = -0x800000;

// The Take store, opened once for all the benchmarks of the program (an
// opening closes the Takes of the one before).
void OpenTakeStoreOnce() {
  static const int opened = TakeStoreOpen();
  (void)opened;
}

// 128 Takes, made once and removed when the program ends.
struct BenchTakes {
  std::filesystem::path folder;
  std::vector<std::string> files;
  std::vector<int32_t> refs;

  BenchTakes() {
    folder = BenchScratchFolder("hrl-natrec-bench");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    OpenTakeStoreOnce();
    std::vector<uint8_t> data(size_t{kSamples} * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::string dir = folder.string() + "\\";
    for (int32_t k = 0; k < kTracks; ++k) {
      const std::string name = "Track" + std::to_string(k);
      uint32_t error = 0;
      TakeRec* take = TakeCreateAudio(dir.c_str(), 3, kSamples, 0, 48000, 25, 0, name.c_str(),
                                      nullptr, nullptr, nullptr, &error);
      if (take == nullptr) return;
      files.push_back((folder / (name + ".ATAK")).string());
      refs.push_back(static_cast<int32_t>(TakeRef(take)));
      FILE* f = std::fopen(files.back().c_str(), "r+b");
      std::fseek(f, kTakeDataOffset, SEEK_SET);
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
  }
  ~BenchTakes() {
    TakeStoreClose();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  bool ok() const { return refs.size() == kTracks; }
};

BenchTakes& Takes() {
  static BenchTakes takes;
  return takes;
}

RecSeg Seg(int64_t start, int32_t a, int32_t b, int32_t kind, bool closing = false) {
  return {start, a, b, kind, closing ? kRecSegClosing : 0u};
}

// Each track: its own Take in layer 0 to the middle, then a 32-sample
// crossfade into the next track's Take in layer 1 at half level, with a
// ramp in at the start and a shaped fade out over the last second.
void SendLists(Recorder* rec, const std::vector<int32_t>& refs) {
  const int64_t mid = kSamples / 2, xf = mid - 32, fadeOut = kSamples - 48000;
  for (int32_t k = 0; k < kTracks; ++k) {
    const RecSeg d0[] = {Seg(0, 0, 0, refs[k]), Seg(mid, 0, 0, 0, true)};
    const RecSeg f0[] = {Seg(0, 0, kUnity, kFadeRampIn), Seg(32, kUnity, 0, kFadeLevel),
                         Seg(xf, kUnity, 0, kFadeRampOut), Seg(mid, 0, 0, 0, true)};
    const RecSeg d1[] = {Seg(0, 0, 0, 0), Seg(xf, 0, 0, refs[(k + 1) % kTracks]),
                         Seg(kSamples, 0, 0, 0, true)};
    const RecSeg f1[] = {Seg(0, 0, 0, kFadeLevel), Seg(xf, 0, -0x400000, kFadeRampIn),
                         Seg(mid, -0x400000, 0, kFadeLevel), Seg(fadeOut, -0x400000, 0, kFadeLinear + 2),
                         Seg(kSamples, 0, 0, 0, true)};
    RecorderSetDisk0List(rec, k, 2, d0);
    RecorderSetFade0List(rec, k, 4, f0);
    RecorderSetDisk1List(rec, k, 3, d1);
    RecorderSetFade1List(rec, k, 5, f1);
  }
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The process's processor time spent in the system (its file reads and
// writes, its waits and wakes), for the part of the run the engine itself
// cannot shorten.
double SystemSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_stime.tv_sec) + static_cast<double>(use.ru_stime.tv_usec) * 1e-6;
}

// The times of the engine's runs, each followed by the plain transfer of
// the same bytes, and the counters made of them.
struct RunClock {
  double wall = 0, cpu = 0, system = 0, plainWall = 0, plainBytes = 0;
  std::chrono::steady_clock::time_point began;
  double cpuBegan = 0, systemBegan = 0;

  void Begin() {
    began = std::chrono::steady_clock::now();
    cpuBegan = CpuSeconds();
    systemBegan = SystemSeconds();
  }
  // Ends the engine's run, then times `plain` (which answers its bytes).
  template <class Plain>
  void End(benchmark::State& state, Plain plain) {
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(w);
    wall += w;
    cpu += CpuSeconds() - cpuBegan;
    system += SystemSeconds() - systemBegan;
    const auto plainBegan = std::chrono::steady_clock::now();
    plainBytes += plain();
    plainWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - plainBegan).count();
  }
  // Multiples of real time for `audio` seconds, megabytes a second for
  // `bytes`, and that speed as a part of the plain transfer's (`plainName`),
  // by the wall clock and per core.
  void Report(benchmark::State& state, double audio, double bytes, const std::string& plainName) const {
    state.counters["x_realtime"] = audio / wall;
    state.counters["x_realtime_per_core"] = audio / cpu;
    state.counters["system_part"] = system / cpu;
    state.counters["MB_per_s"] = bytes / wall / 1e6;
    const double plainSpeed = plainBytes / plainWall;
    state.counters[plainName] = bytes / wall / plainSpeed;
    state.counters[plainName + "_per_core"] = bytes / cpu / plainSpeed;
  }
};

// Reads every Take's data plainly, file after file, in blocks of the
// engine's fill size; the bytes read.
double PlainReadTakes(const BenchTakes& takes) {
  static std::vector<uint8_t> buffer(kFillBlock * 3);
  double bytes = 0;
  for (const std::string& file : takes.files) {
    FILE* f = std::fopen(file.c_str(), "rb");
    std::fseek(f, kTakeDataOffset, SEEK_SET);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) bytes += static_cast<double>(n);
    std::fclose(f);
  }
  benchmark::DoNotOptimize(buffer.data());
  return bytes;
}

// The floor of a stream's work, plainly: every Take read in blocks of the
// engine's fill size, each block unpacked into a ring of the engine's size
// and copied out of it in the stream clients' blocks, one track after the
// other through one ring (kept in cache, so the floor is if anything low).
// The process's CPU seconds it took.
double PlainStreamTakes(const BenchTakes& takes) {
  static std::vector<uint8_t> buffer(kFillBlock * 3);
  static std::vector<uint32_t> ring(kRecRingSamples);
  static std::vector<uint32_t> block(4096);
  const double began = CpuSeconds();
  uint32_t at = 0;
  for (const std::string& file : takes.files) {
    FILE* f = std::fopen(file.c_str(), "rb");
    std::fseek(f, kTakeDataOffset, SEEK_SET);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
      const uint32_t samples = static_cast<uint32_t>(n / 3);
      RingUnpackSamples(buffer.data(), samples, 3, ring.data(), kRecRingSamples, at);
      for (uint32_t done = 0; done < samples;) {
        const uint32_t from = (at + done) % kRecRingSamples;
        const uint32_t k = std::min({samples - done, 4096u, kRecRingSamples - from});
        std::copy_n(ring.data() + from, k, block.data());
        benchmark::DoNotOptimize(block.data());
        done += k;
      }
      at = (at + samples) % kRecRingSamples;
    }
    std::fclose(f);
  }
  return CpuSeconds() - began;
}

// A recorder over the Take store with a stream client on each of its first
// `n` channels, and the keep-Takes-open switch as asked while it lives.
struct BenchRecorder {
  Recorder* rec;
  std::vector<std::unique_ptr<RingClient>> clients;

  BenchRecorder(int32_t n, int64_t keepTakesOpen) : rec(OpenRecorder(0, &kTakeDiskCallbacks)) {
    KeepTakesOpen = static_cast<int32_t>(keepTakesOpen);
    for (int32_t k = 0; k < n; ++k) clients.push_back(std::make_unique<RingClient>(rec, k));
  }
  ~BenchRecorder() {
    clients.clear();
    CloseRecorder(rec);
    KeepTakesOpen = 0;
  }
};

// Argument: the keep-Takes-open switch (-O): 0 opens and closes a Take file
// for each transfer, 1 keeps its handle.
void BM_Stream128Tracks(benchmark::State& state) {
  BenchTakes& takes = Takes();
  if (!takes.ok()) {
    state.SkipWithError("no Takes");
    return;
  }
  BenchRecorder bench(kTracks, state.range(0));
  Recorder* rec = bench.rec;
  auto& clients = bench.clients;
  SendLists(rec, takes.refs);
  RecorderSetPlayRecEndLoc(rec, kSamples);
  std::vector<int32_t> block(4096);
  int64_t mix = 0;
  RunClock clock;
  double floorCpu = 0;
  for (auto _ : state) {
    clock.Begin();
    RecorderPrepAudPlayBufs(rec, 0);
    RecorderWaitUntilIdle(rec);
    RecorderStartPlayRec(rec);
    for (bool any = true; any;) {
      any = false;
      uint32_t moved = 0;
      for (auto& c : clients) {
        if (!c->running()) continue;
        any = true;
        const uint32_t n = c->Advance(4096, block.data(), nullptr);
        moved += n;
        if (n != 0) mix += block[n - 1];
      }
      // Nothing buffered yet: wait for the fill without spinning, so that the
      // CPU time counted is the engine's.
      if (any && moved == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    RecorderWaitUntilIdle(rec);
    // The plain read of the same files in the same run, for the ratios.
    clock.End(state, [&] { return PlainReadTakes(takes); });
    floorCpu += PlainStreamTakes(takes);
  }
  benchmark::DoNotOptimize(mix);
  const double audio = kSamples / kRate * static_cast<double>(state.iterations());
  const double bytes = 3.0 * kSamples * kTracks * static_cast<double>(state.iterations());
  clock.Report(state, audio, bytes, "of_plain_read");
  state.counters["floor_x_realtime_per_core"] = audio / floorCpu;
  state.counters["of_floor_per_core"] = floorCpu / clock.cpu;
}
BENCHMARK(BM_Stream128Tracks)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same bytes read plainly, file after file, in blocks of the engine's
// fill size.
void BM_PlainRead128Takes(benchmark::State& state) {
  BenchTakes& takes = Takes();
  if (!takes.ok()) {
    state.SkipWithError("no Takes");
    return;
  }
  double bytes = 0;
  for (auto _ : state) bytes += PlainReadTakes(takes);
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRead128Takes)->Iterations(3)->Unit(benchmark::kMillisecond);

// Recording: 64 tracks of the simulated card's inputs (its ramp input, the
// words the card's record ring carries) handed to 64 stream clients in the
// native track element's blocks of 2048 samples, as fast as the engine
// takes them, and written by its disk workers into 64 Take files; against
// a plain write of the same bytes into 64 files of the same size, file
// after file, in the engine's largest write block, made in the same run.
constexpr int32_t kRecTracks = 64;
constexpr uint32_t kRecSamples = 240000;  // 5 s at 48 kHz per Take
constexpr uint32_t kElementBlock = 2048;  // the element's half buffer
constexpr uint32_t kWriteBlock = 0x10000;  // samples: the engine's largest write to a Take

// 64 Takes of `bytes` per sample and 64 plain files of the same size, made
// (and written through once) when first asked for, removed when the
// program ends.
struct RecordFiles {
  std::filesystem::path folder;
  std::vector<std::string> takeFiles, plainFiles;
  std::vector<int32_t> refs;
  uint32_t bytes;

  explicit RecordFiles(uint32_t bytesPerSample) : bytes(bytesPerSample) {
    folder = BenchScratchFolder(bytes == 2 ? "hrl-natrec-rec16" : "hrl-natrec-rec24");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    OpenTakeStoreOnce();
    const std::vector<uint8_t> zeros(size_t{kRecSamples} * bytes);
    const std::string dir = folder.string() + "\\";
    for (int32_t k = 0; k < kRecTracks; ++k) {
      const std::string name = "Rec" + std::to_string(k);
      uint32_t error = 0;
      TakeRec* take = TakeCreateAudio(dir.c_str(), bytes, kRecSamples, 0, 48000, 25, 0, name.c_str(), nullptr,
                                      nullptr, nullptr, &error);
      if (take == nullptr) return;
      refs.push_back(static_cast<int32_t>(TakeRef(take)));
      takeFiles.push_back((folder / (name + ".ATAK")).string());
      plainFiles.push_back((folder / ("Plain" + std::to_string(k) + ".bin")).string());
      // Both kinds of file hold their bytes on disk before the runs, so
      // that each run writes over what is there.
      FILE* t = std::fopen(takeFiles.back().c_str(), "r+b");
      FILE* p = std::fopen(plainFiles.back().c_str(), "wb");
      if (t == nullptr || p == nullptr) return;
      std::fseek(t, kTakeDataOffset, SEEK_SET);
      std::fwrite(zeros.data(), 1, zeros.size(), t);
      std::fwrite(zeros.data(), 1, size_t{kTakeDataOffset} + zeros.size(), p);
      std::fclose(t);
      std::fclose(p);
    }
  }
  ~RecordFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  bool ok() const { return refs.size() == kRecTracks; }
};

RecordFiles& RecordFilesOf(uint32_t bytes) {
  static RecordFiles sixteen(2), twentyFour(3);
  return bytes == 2 ? sixteen : twentyFour;
}

// The same bytes written plainly into the plain files, file after file.
double PlainWrite(const RecordFiles& files) {
  static std::vector<uint8_t> block(size_t{kWriteBlock} * 3, 0x5A);
  double written = 0;
  for (const std::string& file : files.plainFiles) {
    FILE* f = std::fopen(file.c_str(), "r+b");
    std::fseek(f, kTakeDataOffset, SEEK_SET);
    for (uint32_t at = 0; at < kRecSamples; at += kWriteBlock) {
      const size_t n = size_t{std::min(kWriteBlock, kRecSamples - at)} * files.bytes;
      written += static_cast<double>(std::fwrite(block.data(), 1, n, f));
    }
    std::fclose(f);
  }
  return written;
}

// Arguments: bytes per sample (2 or 3), and the keep-Takes-open switch.
void BM_Record64Tracks(benchmark::State& state) {
  RecordFiles& files = RecordFilesOf(static_cast<uint32_t>(state.range(0)));
  if (!files.ok()) {
    state.SkipWithError("no Takes");
    return;
  }
  BenchRecorder bench(kRecTracks, state.range(1));
  Recorder* rec = bench.rec;
  auto& clients = bench.clients;
  for (int32_t k = 0; k < kRecTracks; ++k) {
    const RecSeg record[] = {Seg(0, 0, 0, files.refs[k]), Seg(kRecSamples, 0, 0, 0, true)};
    RecorderSetDiskRList(rec, k, 2, record);
  }
  // The stream runs a block past the recording, so that the recording's
  // last block is taken to disk while the stream still runs.
  const uint32_t streamEnd = kRecSamples + kElementBlock;
  RecorderSetPlayRecEndLoc(rec, streamEnd);
  std::vector<int32_t> in(kElementBlock), out(kElementBlock);
  std::vector<uint32_t> at(kRecTracks);
  RunClock clock;
  for (auto _ : state) {
    clock.Begin();
    RecorderPrepAudPlayBufs(rec, 0);
    RecorderWaitUntilIdle(rec);
    RecorderStartPlayRec(rec);
    std::fill(at.begin(), at.end(), 0u);
    // Every track one element block at a time, none further on than the
    // others by more than a block; a full record ring waits for the disk.
    for (uint32_t front = 0; front < streamEnd;) {
      const uint32_t to = std::min(front + kElementBlock, streamEnd);
      bool moved = false;
      for (int32_t k = 0; k < kRecTracks; ++k) {
        const uint32_t n = to - at[k];
        if (n == 0) continue;
        for (uint32_t i = 0; i < n; ++i)
          in[i] = static_cast<int32_t>(simpcidsp::StreamEngine::RampSample(at[k] + i, static_cast<uint32_t>(k)));
        const uint32_t got = clients[k]->Advance(n, out.data(), in.data());
        at[k] += got;
        moved = moved || got != 0;
      }
      if (*std::min_element(at.begin(), at.end()) == to) front = to;
      else if (!moved) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    RecorderWaitUntilIdle(rec);
    clock.End(state, [&] { return PlainWrite(files); });
  }
  // The last sample of the last track is on disk.
  {
    FILE* f = std::fopen(files.takeFiles.back().c_str(), "rb");
    uint8_t got[3] = {};
    std::fseek(f, long{kTakeDataOffset} + long{kRecSamples - 1} * files.bytes, SEEK_SET);
    const size_t n = std::fread(got, 1, files.bytes, f);
    std::fclose(f);
    const uint32_t word = simpcidsp::StreamEngine::RampSample(kRecSamples - 1, kRecTracks - 1);
    const uint32_t want = files.bytes == 3 ? word >> 8 : word >> 16;
    const uint32_t have = files.bytes == 3 ? uint32_t(got[0] | got[1] << 8 | got[2] << 16) : uint32_t(got[0] | got[1] << 8);
    if (n != files.bytes || have != want) state.SkipWithError("the recording did not reach the Takes");
  }
  const double audio = kRecSamples / kRate * static_cast<double>(state.iterations());
  const double bytes = double{kRecSamples} * files.bytes * kRecTracks * static_cast<double>(state.iterations());
  clock.Report(state, audio, bytes, "of_plain_write");
}
BENCHMARK(BM_Record64Tracks)
    ->ArgsProduct({{2, 3}, {0, 1}})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
