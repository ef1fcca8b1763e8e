// Under Wine, in one process: the native recorder plays Takes on tracks
// that native track elements of qvNatRec.dll attach, their wave stream
// carries them through the device library and the driver to the host
// playback channels of a simulated Corbelle card, and the card's mixer
// DSPs run the mix's output element into outputs 1-2, which the simulated
// machine writes to its output WAV file. The same stream records the
// card's host record channels into the tracks' Takes. Also the element's
// attachment around its device, the recorder's stop, a machine without a
// card, and the module's element contract.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "elements/harness/win32/elemload.h"
#include "kernel/protocol.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdown.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/tests/mixfake.h"
#include "mixer/mix/win32/tests/holdthreads.h"
#include "mixer/mix/win32/tests/unitcard.h"
#include "mixer/mix/win32/winlib.h"
#include "common/util/strtab.h"
#include "tests/win32/runfolder.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/unittable.h"
#include "mixer/units/win32/devlib.h"
#include "native/qvNatRec/elemnatlink.h"
#include "native/qvNatRec/recclient.h"
#include "native/qvNatRec/recorder.h"
#include "sim/machine/simmachine.h"
#include "sim/pcidsp/hostif.h"
#include "sim/pcidsp/streams.h"
#include "tests/dropout.h"

namespace {

using unitcard::CardHost;
using unitcard::NoFatal;
using unitcard::Notify;

// Two Takes of 24-bit samples in 32-bit words, never 0 and different on
// every sample, so that where they land in the output shows.
constexpr uint32_t kTakeLength = 24000;
// Takes 4 and 5: Takes 1 and 2 played on for three seconds.
constexpr uint32_t kLongTakeLength = 3 * 48000;
int32_t TakeSample(int32_t take, uint32_t i) {
  const uint32_t v = (i * 7919u + uint32_t(take) * 1000003u) % 0x3FFFFFu + 1;
  return int32_t(take == 1 ? v : 0u - v) * 256;
}

// Take 3: a click track, one sample of kClick every kClickPeriod frames
// from kClickPhase (a period that no block or buffer size divides).
constexpr uint32_t kClickTake = 3, kClickPeriod = 997, kClickPhase = 333;
constexpr uint32_t kClick = 0x40000000;
bool IsClick(uint64_t at) { return at < kTakeLength && at % kClickPeriod == kClickPhase; }

int32_t ReadTake(int32_t take, uint64_t position, int32_t count, uint32_t* ring, uint32_t, uint32_t,
                            void*) {
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t at = position + uint64_t(i);
    if (take == int32_t{kClickTake})
      ring[i] = IsClick(at) ? kClick : 0;
    else
      ring[i] = take >= 1 && take <= 2 && at < kTakeLength       ? uint32_t(TakeSample(take, uint32_t(at)))
                : take >= 4 && take <= 5 && at < kLongTakeLength ? uint32_t(TakeSample(take - 3, uint32_t(at)))
                                                                 : 0;
  }
  return 1;
}
// What the recorder wrote, by Take.
std::mutex g_writtenLock;
std::map<int32_t, std::vector<uint32_t>> g_written;
int32_t WriteTake(int32_t take, uint64_t position, int32_t count, uint32_t* ring, uint32_t, uint32_t,
                             void*) {
  std::lock_guard<std::mutex> hold(g_writtenLock);
  std::vector<uint32_t>& t = g_written[take];
  if (t.size() < position + uint64_t(count)) t.resize(size_t(position) + size_t(count));
  std::memcpy(t.data() + position, ring, size_t(count) * 4);
  return 1;
}
std::vector<uint32_t> Written(int32_t take) {
  std::lock_guard<std::mutex> hold(g_writtenLock);
  return g_written[take];
}
const RecorderDiskCallbacks kTakes = {ReadTake, WriteTake};

// The recorder's exports as the native device layer binds them, from the
// element module's library: one library serves both.
struct RecorderCalls {
  Recorder*(HRL_RECAPI* open)(uint32_t, const RecorderDiskCallbacks*) = nullptr;
  int32_t(HRL_RECAPI* close)(Recorder*) = nullptr;
  int32_t(HRL_RECAPI* setDisk0)(Recorder*, int32_t, int32_t, const RecSeg*) = nullptr;
  int32_t(HRL_RECAPI* setDiskR)(Recorder*, int32_t, int32_t, const RecSeg*) = nullptr;
  int32_t(HRL_RECAPI* setEnd)(Recorder*, int64_t) = nullptr;
  int32_t(HRL_RECAPI* prep)(Recorder*, int64_t) = nullptr;
  int32_t(HRL_RECAPI* start)(Recorder*) = nullptr;
  int32_t(HRL_RECAPI* stop)(Recorder*) = nullptr;
  int32_t(HRL_RECAPI* status)(Recorder*) = nullptr;
  int64_t(HRL_RECAPI* cloc)(Recorder*) = nullptr;
  int32_t(HRL_RECAPI* diskError)(Recorder*, int32_t*) = nullptr;
  const RecorderClientApi*(HRL_RECAPI* clientApi)() = nullptr;
  bool Bind(HMODULE lib) {
    auto bind = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
      return fn != nullptr;
    };
    return bind(open, "_OpenRecorder@8") && bind(close, "_CloseRecorder@4") &&
           bind(setDisk0, "_RecorderSetDisk0List@16") && bind(setDiskR, "_RecorderSetDiskRList@16") && bind(setEnd, "_RecorderSetPlayRecEndLoc@12") &&
           bind(prep, "_RecorderPrepAudPlayBufs@12") && bind(start, "_RecorderStartPlayRec@4") &&
           bind(stop, "_RecorderStop@4") && bind(status, "_RecorderGetStatus@4") &&
           bind(cloc, "_RecorderGetCloc@4") && bind(diskError, "_RecorderGetDiskErrorStat@8") &&
           bind(clientApi, "_RecorderGetClientApi@0");
  }
};

// Waits up to 20 s for the condition.
template <class Fn>
bool WaitFor(Fn done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

// The frames of the board's output WAV of outputs 1-2 once its header is
// written (the host stopped the outputs): two samples each, as words with
// the 24-bit sample in their top bits.
std::vector<int32_t> OutputFrames(const std::string& path) {
  std::vector<int32_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  std::vector<uint8_t> all;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) all.insert(all.end(), chunk, chunk + n);
  std::fclose(f);
  for (size_t at = 12; at + 8 <= all.size();) {
    uint32_t size;
    std::memcpy(&size, &all[at + 4], 4);
    if (std::memcmp(&all[at], "data", 4) == 0) {
      // 24-bit samples, packed: each as a word with the sample in its top bits.
      if (size == 0 || at + 8 + size > all.size()) return out;
      for (size_t i = at + 8; i + 3 <= at + 8 + size; i += 3)
        out.push_back(int32_t(uint32_t(all[i]) << 8 | uint32_t(all[i + 1]) << 16 | uint32_t(all[i + 2]) << 24));
      return out;
    }
    at += 8 + size;
  }
  return out;
}

int32_t Signed(uint32_t word) { return int32_t((word & 0xFFFFFF) ^ 0x800000) - 0x800000; }
// A gain step of the element programs: -(x x word), floored to 24 bits.
int64_t Gain(int64_t x, uint32_t word) { return (-(x * Signed(word))) >> 23; }

struct NatPlay : ::testing::Test {
  Win32ElemLoader loader;
  CardHost host;
  UnitDevApi api = DeviceLibraryUnitApi(NoFatal);
  simpcidsp::HostInterface* card = nullptr;
  simpcidsp::StreamEngine* engine = nullptr;
  RecorderCalls rc;
  Recorder* rec = nullptr;
  MixDoc* doc = nullptr;
  const std::string wav = "QvSim board 0 out 1-2.wav";

  // The simulated machine, with a Corbelle card or none; the element
  // modules; a recorder for native device 0.
  void Boot(bool withCard) {
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    DeleteFileA(wav.c_str());
    simmachine::Reset();
    {
      std::lock_guard<std::mutex> hold(g_writtenLock);
      g_written.clear();
    }
    SetUnitDevApi(&api);
    if (withCard) {
      engine = simmachine::AddPciBoard(BoardIdCbl);
      ASSERT_NE(engine, nullptr);
      card = simmachine::PciBoardInterface(0);
      card->mixer.population = 0x0F;  // mixer DSPs at positions 0 to 3
      int numbers[4] = {}, multi = 0;
      ASSERT_EQ(OpenUnitsFrom("", "Qvcbl0", numbers, &multi), 1);
    }
    MixSetHost(&host);
    ElemSetHostCallbacks(&DspCommandBlock, &Notify);
    ASSERT_EQ(ScanElementFolder(loader, (runfolder::ProgramDir() + "natelems\\").c_str()), 2);
    HMODULE lib = GetModuleHandleA("qvNatRec.dll");
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(rc.Bind(lib));
    rec = rc.open(0, &kTakes);
    ASSERT_NE(rec, nullptr);
    MixSetNativeDevice(0, rec);
    doc = MixDocCreate(0);
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    if (doc) MixDocDestroy(doc);
    MixSetNativeDevice(0, nullptr);
    if (rec) {
      EXPECT_EQ(rc.close(rec), 1);
    }
    FreeElementLibraries();
    MixSetHost(nullptr);
    CloseUnitTable();
    simmachine::Shutdown();
  }
  // A column headed by a native track element on `track` (1-based).
  MixElem* NativeColumn(int number, uint32_t type, int track) {
    MixColumn* col = MixColumnCreate(doc, number, "Native", 0, 0);
    MixElem* nat = col ? MixElemCreate(type, col, 0, 0, 0, 0) : nullptr;
    if (nat) nat->Routing = MixEncodeRouting(0, 5, track - 1);
    return nat;
  }
  void PlayTake(int32_t channel, int32_t take, uint32_t length = kTakeLength) {
    const RecSeg list[] = {{0, 0, 0, take, 0}, {int64_t{length}, 0, 0, 0, kRecSegClosing}};
    ASSERT_EQ(rc.setDisk0(rec, channel, 2, list), 1);
  }
  // Records [from, from + length) of the time line into `take` from its
  // position 0.
  void RecordTake(int32_t channel, int32_t take, int64_t from, int64_t length) {
    const RecSeg list[] = {{0, 0, 0, 0, 0}, {from, 0, 0, take, 0}, {from + length, 0, 0, 0, kRecSegClosing}};
    const int skip = from == 0 ? 1 : 0;
    ASSERT_EQ(rc.setDiskR(rec, channel, 3 - skip, list + skip), 1);
  }
  void Prepare(int64_t end) {
    ASSERT_EQ(rc.setEnd(rec, end), 1);
    ASSERT_EQ(rc.prep(rec, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; }));
  }
  // The Takes the recorder reported as failed since the last call.
  std::set<int32_t> FailedTakes() {
    std::set<int32_t> failed;
    int32_t take = 0;
    for (int i = 0; i < 64 && rc.diskError(rec, &take) == 1; ++i) failed.insert(take);
    return failed;
  }
  // Locations [from, to) whose input a loss took.
  using Runs = std::vector<std::pair<int64_t, int64_t>>;
  // A machine too loaded to wake the stream's thread in time loses input:
  // the recorder holds silence there and reports the Take as failed. The
  // runs of silence where `expect(position)` had a sample, in a Take of
  // `failed`, added to `lost` as locations (`base` + position), each named.
  static void NoteLost(const std::vector<uint32_t>& take, int32_t id, const std::set<int32_t>& failed,
                       const std::function<uint32_t(int64_t)>& expect, int64_t base, Runs* lost) {
    if (!failed.count(id)) return;
    for (size_t i = 0; i < take.size();) {
      size_t n = 0;
      while (i + n < take.size() && take[i + n] == 0 && expect(int64_t(i + n)) != 0) ++n;
      if (n) {
        std::printf("Take %d: input lost (reported) at positions %zu to %zu\n", id, i, i + n - 1);
        lost->push_back({base + int64_t(i), base + int64_t(i + n)});
      }
      i += n ? n : 1;
    }
  }
  static bool Within(const Runs& runs, int64_t at) {
    return std::any_of(runs.begin(), runs.end(), [at](const auto& r) { return at >= r.first && at < r.second; });
  }
  // Counts the samples of Take `id` (position 0 at location `base`) that
  // are not `expect(position)`, with a failure for each of the first few.
  // No fault: silence in a Take of `failed` where `lost` says the input was
  // lost.
  static uint32_t WrongSamples(const std::vector<uint32_t>& take, int32_t id, const std::set<int32_t>& failed,
                               const std::function<uint32_t(int64_t)>& expect, int64_t base = 0,
                               const Runs& lost = {}) {
    uint32_t wrong = 0;
    for (size_t i = 0; i < take.size(); ++i) {
      const int64_t at = base + int64_t(i);
      const uint32_t want = expect(int64_t(i));
      if (take[i] == want || (take[i] == 0 && failed.count(id) && Within(lost, at))) continue;
      if (wrong++ < 5) ADD_FAILURE() << "Take " << id << " position " << i << ": " << take[i] << " not " << want;
    }
    return wrong;
  }
  // Holds the stream's threads while the card runs two and a half halves
  // of the stream's buffer: they wake past the switch after the one they
  // were due at, as on a machine too loaded to run them in time. False when
  // the card did not run on meanwhile (within 20 s): a thread held inside
  // the driver stops the card's interrupt too, and nothing was forced.
  // `heldBlock` gets the card's block count once the threads stood: a test
  // thread that ran late itself may suspend them halves after it chose to.
  bool HoldLate(const std::set<DWORD>& threads, uint64_t* heldBlock = nullptr) {
    uint64_t from = 0;
    const bool ran = holdthreads::Hold(threads, [&] {
      from = engine->Blocks();
      if (heldBlock != nullptr) *heldBlock = from;
      return WaitFor([&] { return engine->Blocks() >= from + 5 * kNatElemStreamFrames / 4 / 64; });
    });
    if (!ran) std::printf("the card stood while the stream's thread was held: no late wake forced\n");
    return ran;
  }
  // Holds the threads at time-critical priority that `before` did not
  // hold (the stream's), as HoldLate does.
  bool HoldStream(const std::set<DWORD>& before, uint64_t* heldBlock = nullptr) {
    std::set<DWORD> stream = holdthreads::Critical(GetCurrentProcessId());
    for (DWORD id : before) stream.erase(id);
    EXPECT_FALSE(stream.empty()) << "no stream thread";
    return !stream.empty() && HoldLate(stream, heldBlock);
  }
  void PlayTakesToOutputs(int64_t holdAt, uint32_t lateServeMs = 0);
  std::vector<dropout::Missed> ReportedMissed(bool held, int64_t judgedTo = INT64_MAX);
  // What the card kept of a channel: what its inputs heard (in a loopback,
  // what it played) or what it played on a host playback channel.
  using Kept = const std::vector<uint32_t>& (simpcidsp::StreamEngine::*)(uint32_t) const;
  static constexpr Kept kHeard = &simpcidsp::StreamEngine::Heard;
  static constexpr Kept kPlayed = &simpcidsp::StreamEngine::Played;
  // The frames kept so far, and the card's block count with them.
  size_t KeptFrames(Kept kept, uint64_t* blocks = nullptr) {
    std::lock_guard hold(card->BusLock());
    if (blocks != nullptr) *blocks = engine->Blocks();
    return (engine->*kept)(0).size();
  }
  // What the card played of Takes 1 and 2 (tracks 1 and 2 on host
  // playback channels 0 and 1), from its frame `from` on, as `kept` holds
  // it, by location.
  struct CardPlay {
    std::vector<uint32_t> channel[2];
    int64_t origin = 0;    // the kept frame that played location 0
    int64_t head = 0;      // the first location the card played
    size_t reported = 0;   // runs the recorder reported missed inside the Takes
    // What channel `c` played at `location`: silence outside what was kept.
    uint32_t At(size_t c, int64_t location) const {
      const int64_t k = origin + location;
      return k >= 0 && k < int64_t(channel[c].size()) ? channel[c][size_t(k)] : 0u;
    }
  };
  // Reads what the card played and judges it by the shared dropout rule:
  // from location 0, each channel holds its Take sample for sample and
  // silence after it, but for the halves the recorder reported missed,
  // which hold whole what the card plays for such a half. The Takes are
  // found by their first sample played (every sample of a Take differs),
  // and judged from their first location: a first wake of
  // the stream's thread late in its half fills that half after the card
  // took its head, which then plays silent, and the recorder reports that
  // late fill with its head. Called once the recorder stopped at location
  // `to`, which it judges up to: the stream had filled the card's buffer
  // up to there, which the card plays within two buffers.
  void JudgePlayed(uint64_t from, Kept kept, int64_t to, CardPlay* play) {
    const uint64_t blocks = engine->Blocks();
    ASSERT_TRUE(WaitFor([&] { return engine->Blocks() >= blocks + 2 * kNatElemStreamFrames / 64; }));
    {
      std::lock_guard hold(card->BusLock());
      for (uint32_t c = 0; c < 2; ++c) {
        const std::vector<uint32_t>& all = (engine->*kept)(c);
        if (from < all.size()) play->channel[c].assign(all.begin() + ptrdiff_t(from), all.end());
      }
    }
    const std::vector<uint32_t>& left = play->channel[0];
    size_t f = 0;
    while (f < left.size() && left[f] == 0) ++f;
    ASSERT_LT(f, left.size()) << "the card played nothing";
    int64_t location = -1;
    for (uint32_t i = 0; i < kTakeLength && location < 0; ++i)
      if (uint32_t(TakeSample(1, i)) == left[f]) location = i;
    ASSERT_GE(location, 0) << "the card did not play Take 1";
    play->origin = int64_t(f) - location;
    play->head = location;
    const int64_t end = std::min<int64_t>(to,
                                          int64_t(std::min(left.size(), play->channel[1].size())) - play->origin);
    ASSERT_GT(end, location);
    std::vector<int32_t> frames;
    for (int64_t l = 0; l < end; ++l)
      for (size_t c = 0; c < 2; ++c) frames.push_back(int32_t(play->At(c, l)));
    const auto right = [&](size_t l) {
      for (size_t c = 0; c < 2; ++c) {
        const int32_t want = l < kTakeLength ? TakeSample(int32_t(c) + 1, uint32_t(l)) : 0;
        if (frames[2 * l + c] != want) return false;
      }
      return true;
    };
    std::vector<dropout::Missed> missed = ReportedMissed(false, end);
    for (const dropout::Missed& m : missed)
      if (m.from < kTakeLength && m.halves != 0) ++play->reported;
    EXPECT_EQ(dropout::WrongFrames(frames, 2, 0, end, right, missed), 0);
  }
};

}  // namespace

// Two tracks of a stereo native element, through the card's output element
// into outputs 1-2: each output holds its Take sample for sample (the
// output's gain step applied), both Takes start on the same frame, silence
// follows them, and the recorder's clock has run to the end. A half the
// stream's thread did not fill in time (held from the wake at which the
// recorder's clock reached `holdAt`, as a loaded machine may keep it) plays
// silent or stale: what the card played there a buffer before, which after
// the Takes' end is their tail. The recorder reports each such run, which
// the output may show there and nowhere else.
void NatPlay::PlayTakesToOutputs(int64_t holdAt, uint32_t lateServeMs) {
  // With the card's late-wake switch on, the long Takes: the switch fires
  // after whole seconds.
  const uint32_t length = lateServeMs != 0 ? kLongTakeLength : kTakeLength;
  const int32_t firstTake = lateServeMs != 0 ? 4 : 1;
  Boot(true);
  const std::set<DWORD> before = holdthreads::Critical(GetCurrentProcessId());
  MixElem* nat = NativeColumn(0, 221, 1);
  ASSERT_NE(nat, nullptr);
  EXPECT_EQ(nat->Kind, kMixNatRec);
  MixElem* out = MixElemCreate(922, nat->Column, 30, 0, 0, 0);  // output (stereo)
  ASSERT_NE(out, nullptr);
  out->Routing = MixEncodeRouting(0, 2, 0);  // outputs 1-2
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  ASSERT_NE(out->Dsp, nullptr);
  ASSERT_EQ(MixDspState(), 1);
  EXPECT_EQ(nat->Dsp, nullptr);  // the host runs it

  PlayTake(0, firstTake, length);
  PlayTake(1, firstTake + 1, length);
  Prepare(length);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_NE(rc.status(rec), 0);
  if (lateServeMs != 0) {
    // Once the stream runs: the card's inputs started with it, and the
    // switch counts from there.
    ASSERT_TRUE(WaitFor([&] { return rc.cloc(rec) > 0; }));
    std::lock_guard hold(card->BusLock());
    engine->lateServeMs = lateServeMs;
  }
  if (holdAt >= 0) {
    int64_t heldAt = 0;
    ASSERT_TRUE(WaitFor([&] { return (heldAt = rc.cloc(rec)) >= holdAt; }));
    if (HoldStream(before)) std::printf("the stream's thread held from location %lld\n", (long long)heldAt);
  }
  // The stream plays to the end location; the clients end there and stop
  // the disk workers.
  ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; })) << rc.cloc(rec);
  EXPECT_EQ(rc.cloc(rec), int64_t{length});
  {
    std::lock_guard hold(card->BusLock());
    engine->lateServeMs = 0;
  }
  // The last halves reach the card up to a stream's buffer after the
  // recorder's clock ended: the card plays on for two buffers.
  const uint64_t played = engine->Blocks();
  ASSERT_TRUE(WaitFor([&] { return engine->Blocks() >= played + 2 * kNatElemStreamFrames / 64; }));
  const uint32_t gain[2] = {
      card->mixer.Word(UnitMixDspSlot(1, int(out->Dsp->Dsp)), out->Dsp->AreaType[2], out->Dsp->AreaBase[2]),
      card->mixer.Word(UnitMixDspSlot(1, int(out->Dsp->Dsp)), out->Dsp->AreaType[2], out->Dsp->AreaBase[2] + 1)};
  // The stereo output at its defaults passes each channel unchanged.
  EXPECT_EQ(Signed(gain[0]), -0x800000);
  EXPECT_EQ(Signed(gain[1]), -0x800000);
  // Without the element the stream closes, the outputs stop and the file
  // is complete.
  MixDocDestroy(doc);
  doc = nullptr;
  // The file's header is kept current as the card plays: read until it
  // holds the Takes' length from their first frame.
  std::vector<int32_t> frames;
  size_t first = 0;
  WaitFor([&] {
    frames = OutputFrames(wav);
    for (first = 0; first + 1 < frames.size() && frames[first] == 0 && frames[first + 1] == 0;) first += 2;
    return frames.size() >= first + 2 * size_t{length};
  });
  ASSERT_GE(frames.size(), first + 2 * size_t{length}) << "the Takes did not reach the outputs";
  EXPECT_NE(frames[first], 0);
  EXPECT_NE(frames[first + 1], 0);
  // A dropout (a half filled late is taken by the driver as far as each
  // channel's part was filled; a held thread misses halves) is named; any
  // other wrong frame is counted.
  const size_t total = (frames.size() - first) / 2;
  const auto at = [&](size_t i, int c) { return frames[first + 2 * i + size_t(c)]; };
  const auto right = [&](size_t i) {
    if (i >= length) return at(i, 0) == 0 && at(i, 1) == 0;
    return at(i, 0) == Gain(TakeSample(1, uint32_t(i)) >> 8, gain[0]) * 256 &&
           at(i, 1) == Gain(TakeSample(2, uint32_t(i)) >> 8, gain[1]) * 256;
  };
  const std::vector<dropout::Missed> missed = ReportedMissed(holdAt >= 0 || lateServeMs != 0);
  EXPECT_EQ(dropout::WrongFrames(frames, 2, int64_t(first / 2), int64_t(total), right, missed), 0);
}

// The halves the stream reported missed in the last play, placed in the
// output's frames by the location the tracks had reached, or would have
// after they ended (the output's frame t played location t). A held stream reported
// a run; a play from location 0 misses whole halves of it, each that starts
// before location `judgedTo` (the end of what the caller judges).
std::vector<dropout::Missed> NatPlay::ReportedMissed(bool held, int64_t judgedTo) {
  RecMissed runs[RecMissedLog::kKept] = {};
  const int32_t noted = rc.clientApi()->getMissed(rec, runs, RecMissedLog::kKept);
  EXPECT_LE(noted, RecMissedLog::kKept);
  if (held) EXPECT_GE(noted, 1) << "the held stream reported no missed half";
  std::vector<dropout::Missed> missed;
  for (int32_t i = 0; i < noted && i < RecMissedLog::kKept; ++i) {
    const RecMissed& r = runs[i];
    std::printf("the stream reported %u halves missed from its half %u, location %lld, at %u ms, head %u\n",
                r.halves, r.firstHalf, (long long)r.location, r.tickMs, RecMissedHead(r));
    if (r.location < 0) continue;
    if (r.location < judgedTo) EXPECT_EQ(r.location % (kNatElemStreamFrames / 2), 0);
    missed.push_back({r.location, int64_t(r.halves), int64_t(RecMissedHead(r))});
  }
  return missed;
}

TEST_F(NatPlay, TheTakesReachTheCardsOutputsThroughTheWaveStreamAligned) { PlayTakesToOutputs(-1); }

// Held inside the Takes, the stream's thread misses halves the tracks play
// in: the recorder reports them where the tracks were, and the card played
// them stale or silent.
TEST_F(NatPlay, AStreamHeldInsideTheTakesReportsTheHalvesItMissed) { PlayTakesToOutputs(kTakeLength / 4); }

// With the simulated card's late-wake switch on (after every 1.5 s of its
// inputs' running the machine serves the card's interrupt 0.4 s late), the
// stream's thread misses the halves that pass meanwhile, three or four
// each time, twice within the Takes: the recorder reports them where the
// tracks were, and the card played them stale or silent.
TEST_F(NatPlay, ACardServedLateReportsTheHalvesItsStreamMissed) { PlayTakesToOutputs(-1, 1500); }

// Held over the Takes' end, the stream's thread misses the halves after it:
// the card plays stale halves there, which hold the Takes' tail.
TEST_F(NatPlay, AStreamHeldOverTheTakesEndPlaysItsTailStaleThenSilence) {
  PlayTakesToOutputs(kTakeLength - kNatElemStreamFrames / 2);
}

// Each track records its host record channel: with the card's inputs
// hearing what it plays, a track that plays one Take and records another
// writes the played Take into the recorded one sample for sample, 8384
// frames after the location where it played (the card hears it in the
// block it plays it; the stream's buffer of 8192 frames and three of the
// driver's 64-frame blocks lie between), the same on every track and in
// every run. The record list's range bounds what is written. A stream
// thread that wakes late (held here, before the punch-in and inside it)
// loses a recorded half on every track, which the Takes recording there
// report; the half it did not play in time is heard a latency later, in
// whatever Take records then, as what the card played.
TEST_F(NatPlay, TheTracksRecordTheirHostRecordChannelsAtAFixedLatency) {
  Boot(true);
  engine->input = simpcidsp::StreamEngine::Input::Loopback;
  engine->KeepHeard(true);
  const std::set<DWORD> before = holdthreads::Critical(GetCurrentProcessId());
  MixElem* nat = NativeColumn(0, 221, 1);
  ASSERT_NE(nat, nullptr);
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  constexpr int64_t kLatency = 8384;
  static_assert(kNatElemRecordLatency == kLatency);
  // The tracks play on in silence past what they record, so that the
  // play judged is four times the four halves a held thread misses at most.
  constexpr int64_t kPlayedTo = kTakeLength + 2 * kLatency + 4 * kNatElemStreamFrames;
  // Track 1 records all of the Take's play and past it; track 2 a range
  // inside it (a punch-in).
  constexpr int64_t punchIn = 5000 + kLatency, punchOut = 15000 + kLatency;
  // Where the stream's thread is held late: not at all; as soon as the
  // tracks run (what it did not record lies before the punch-in, what it
  // did not play is heard inside the punch); a buffer before the punch-in,
  // so that the halves it misses, a buffer on, lie inside the punch.
  const int64_t holdAt[] = {-1, 1, punchIn - kNatElemStreamFrames};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const int32_t takes[2] = {11 + 10 * run, 12 + 10 * run};
    PlayTake(0, 1);
    PlayTake(1, 2);
    RecordTake(0, takes[0], 0, kTakeLength + 2 * kLatency);
    RecordTake(1, takes[1], punchIn, punchOut - punchIn);
    Prepare(kPlayedTo);
    uint64_t startBlock = 0, heldBlock = 0;
    const uint64_t startFrame = KeptFrames(kHeard, &startBlock);
    ASSERT_EQ(rc.start(rec), 1);
    bool held = false;
    int64_t heldAt = 0;
    if (holdAt[run] >= 0) {
      ASSERT_TRUE(WaitFor([&] { return (heldAt = rc.cloc(rec)) >= holdAt[run]; }));
      held = HoldStream(before, &heldBlock);
    }
    ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; })) << rc.cloc(rec);
    const std::vector<uint32_t> whole = Written(takes[0]);
    const std::vector<uint32_t> punched = Written(takes[1]);
    ASSERT_EQ(whole.size(), size_t(kTakeLength + 2 * kLatency));
    ASSERT_EQ(punched.size(), size_t(punchOut - punchIn));
    const std::set<int32_t> failed = FailedTakes();
    // What the card played, judged by the shared rule; the Takes record it
    // a latency later, sample for sample.
    CardPlay play;
    JudgePlayed(startFrame, kHeard, kPlayedTo, &play);
    ASSERT_FALSE(HasFatalFailure());
    const int64_t origin = play.origin;
    const auto wholeWant = [&](int64_t i) { return play.At(0, i - kLatency); };
    const auto punchedWant = [&](int64_t i) { return play.At(1, punchIn - kLatency + i); };
    // The played Take first shows in the recording a latency after the
    // first location the card played of it.
    const int64_t head = play.head;
    size_t first = 0;
    while (first < whole.size() && whole[first] == 0) ++first;
    if (!failed.count(takes[0])) {
      EXPECT_EQ(first, size_t(kLatency + head));
    }
    // Held while the card played two and a half halves, the thread misses
    // a half that plays within a buffer of the location where it stood (it
    // had filled no further ahead): one inside the Take plays silent or
    // stale, which the inputs hear. Where the thread stood is counted from
    // the card's blocks, as the test thread may suspend it halves after it
    // read the clock; held later, the missed half plays after the Take,
    // where stale and right may both be silence, and only its loss in the
    // whole Take, which records on, shows.
    if (held) {
      const int64_t stood = int64_t(heldBlock - startBlock) * 64 - origin;
      std::printf("the thread held at clock %lld stood from location %lld\n", (long long)heldAt, (long long)stood);
      if (stood + kNatElemStreamFrames <= kTakeLength) {
        EXPECT_NE(play.reported, 0u) << "the thread held at " << stood << " reported no missed half in the Takes";
      }
      if (stood + 3 * kNatElemStreamFrames / 2 <= kTakeLength + 2 * kLatency) {
        EXPECT_TRUE(failed.count(takes[0])) << "the loss of the thread held at " << stood << " went unreported";
      }
    }
    Runs lost;
    NoteLost(whole, takes[0], failed, wholeWant, 0, &lost);
    NoteLost(punched, takes[1], failed, punchedWant, punchIn, &lost);
    EXPECT_EQ(WrongSamples(whole, takes[0], failed, wholeWant, 0, lost), 0u);
    EXPECT_EQ(WrongSamples(punched, takes[1], failed, punchedWant, punchIn, lost), 0u);
  }
}

// A loopback (the card's inputs hear what its outputs play): track 1 plays
// a click track through the card's mixer to output 2; track 2 records card
// input 2 (a native record element heads its column). The mix's play
// offset is the latency between the two, which the record code cuts off
// the head of a recorded Take: read from there, the Take holds each click
// at the location where track 1 played it, to the sample, and nothing
// else. A stream half that a loaded machine could not serve in time loses
// clicks and may echo stale ones, in a Take reported as failed only.
TEST_F(NatPlay, ARecordedLoopbackOfAClickTrackLiesWhereTheClickPlayed) {
  Boot(true);
  engine->input = simpcidsp::StreamEngine::Input::Loopback;
  MixElem* player = NativeColumn(0, 220, 1);
  ASSERT_NE(player, nullptr);
  MixElem* out = MixElemCreate(920, player->Column, player->Height, 0, 0, 0);  // output (mono)
  ASSERT_NE(out, nullptr);
  out->Routing = MixEncodeRouting(0, 2, 1);  // output 2
  ASSERT_NE(NativeColumn(1, 220, 2), nullptr);
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  ASSERT_EQ(MixDspState(), 1);
  const int64_t offset = doc->PlayOffset;
  ASSERT_EQ(offset, int64_t{kNatElemRecordLatency});

  // A pass that lost most clicks, reported, shows nothing of where the
  // clicks land: it is judged like any other and then made again, up to
  // three passes, each into a Take of its own. Each records silence for two
  // buffers after the click track, so that the span judged is four times
  // the two halves a held thread typically misses.
  const RecSeg click[] = {{0, 0, 0, int32_t{kClickTake}, 0}, {kTakeLength, 0, 0, 0, kRecSegClosing}};
  constexpr int64_t kJudged = kTakeLength + 2 * kNatElemStreamFrames;
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    const int32_t recorded = 50 + pass;
    ASSERT_EQ(rc.setDisk0(rec, 0, 2, click), 1);
    RecordTake(1, recorded, 0, kJudged + offset);
    Prepare(kJudged + offset);
    ASSERT_EQ(rc.start(rec), 1);
    ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; })) << rc.cloc(rec);
    const std::vector<uint32_t> take = Written(recorded);
    ASSERT_EQ(take.size(), size_t(kJudged + offset));
    // The recorded Take from the play offset on, location by location. A
    // half the stream's thread woke too late for is lost on the record side
    // (the Take is reported: its clicks may be missing) and plays as the
    // card plays such a half, which the loopback records a latency later:
    // only in the halves the recorder reported missed (the shared dropout
    // rule).
    // What the card played is judged: outside the halves reported missed,
    // a click lost on the record side (in a reported Take) is taken as
    // played, as a reported half a buffer later repeats it from the card's
    // buffer.
    const bool reported = FailedTakes().count(recorded) == 1;
    const std::vector<dropout::Missed> missed = ReportedMissed(false, kJudged);
    const auto inMissed = [&](int64_t at) {
      return std::any_of(missed.begin(), missed.end(), [&](const dropout::Missed& m) {
        return at >= m.from && at < m.from + m.halves * kNatElemStreamFrames / 2;
      });
    };
    std::vector<uint32_t> heard;
    std::vector<int32_t> words(take.begin(), take.end());
    for (uint32_t at = 0; at < kTakeLength; ++at)
      if (IsClick(at) && take[size_t(at + offset)] == 0) {
        heard.push_back(at);  // a click not heard
        if (reported && !inMissed(at)) words[size_t(at + offset)] = int32_t(kClick);
      }
    const auto right = [&](size_t i) { return uint32_t(words[i + size_t(offset)]) == (IsClick(i) ? kClick : 0u); };
    EXPECT_EQ(dropout::WrongFrames(words, 1, offset, kJudged, right, missed), 0);
    // Nothing is heard before the recording's range begins to hold the clicks.
    for (int64_t p = 0; p < offset; ++p) ASSERT_EQ(take[size_t(p)], 0u) << "Take position " << p;
    if (heard.empty()) break;
    EXPECT_TRUE(reported) << "clicks lost without a report";
    std::printf("note: pass %d: stream halves were not served in time; clicks lost from %u to %u\n", pass,
                heard.front(), heard.back());
    if (heard.size() < kTakeLength / kClickPeriod / 2) break;
    EXPECT_LT(pass, 3) << "most clicks lost in three passes";
  }
}

// With a WAV file on the card's inputs, the file starts as the recorder
// starts (the stream starts again, the card's record channels with it):
// each track's Take holds its input channel's samples sample for sample,
// both tracks from the same frame of the file, at a whole block. That
// frame lies where the stream's thread first woke after the card's inputs
// started: a few blocks in on a quiet machine, whole halves of the stream
// later on a loaded one (said, not failed). The file's frame 0 lies among
// the blocks the card ran since this recording was prepared: the file
// started again.
TEST_F(NatPlay, ARecordingOfWavInputsHoldsTheFileSampleForSample) {
  Boot(true);
  constexpr uint32_t kFrames = 48000;
  auto wavSample = [](uint32_t frame, uint32_t channel) {
    return int16_t(((frame * 31 + channel * 9973) % 65521) - 32760);
  };
  const std::string path = "natrec inputs.wav";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto put = [f](uint32_t v, int bytes) { std::fwrite(&v, 1, size_t(bytes), f); };
    std::fwrite("RIFF", 1, 4, f);
    put(36 + kFrames * 4, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
    std::fwrite("data", 1, 4, f);
    put(kFrames * 4, 4);
    for (uint32_t n = 0; n < kFrames; ++n)
      for (uint32_t c = 0; c < 2; ++c) put(uint16_t(wavSample(n, c)), 2);
    std::fclose(f);
  }
  ASSERT_TRUE(engine->ReadInputs(path));
  MixElem* nat = NativeColumn(0, 221, 1);
  ASSERT_NE(nat, nullptr);
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  constexpr int64_t kStart = 10000, kLength = 20000;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int64_t lead = 0;
    for (int32_t c = 0; c < 2; ++c) RecordTake(c, 31 + c + 10 * run, kStart, kLength);
    ASSERT_EQ(rc.setEnd(rec, kStart + kLength), 1);
    const uint64_t blocksBefore = engine->Blocks();
    ASSERT_EQ(rc.prep(rec, kStart), 1);
    ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; }));
    ASSERT_EQ(rc.start(rec), 1);
    ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; })) << rc.cloc(rec);
    const int64_t framesRun = 64 * int64_t(engine->Blocks() - blocksBefore);
    const std::set<int32_t> failed = FailedTakes();
    for (int32_t c = 0; c < 2; ++c) {
      const std::vector<uint32_t> take = Written(31 + c + 10 * run);
      ASSERT_EQ(take.size(), size_t(kLength));
      // The Take's first sample of the file, and the file's frame there.
      size_t first = 0;
      while (first < take.size() && take[first] == 0) ++first;
      ASSERT_LT(first, take.size());
      uint32_t frame = 0;
      while (frame < kFrames && uint32_t(uint16_t(wavSample(frame, uint32_t(c)))) << 16 != take[first]) ++frame;
      ASSERT_LT(frame, kFrames);
      const int64_t at = int64_t(first) - int64_t(frame);  // where the file's frame 0 lies in the Take
      if (c == 0) lead = at;
      EXPECT_EQ(at, lead) << "channel " << c;
      EXPECT_EQ(at % 64, 0);
      EXPECT_LE(at, 0);
      EXPECT_LE(kLength - at, framesRun) << "the file did not start again with the recording";
      if (c == 0 && at <= -kNatElemStreamFrames)
        std::printf("the stream's thread first woke %lld frames after the inputs started\n", (long long)-at);
      const auto want = [&](int64_t i) {
        const int64_t n = i - at;
        return n >= 0 && n < kFrames ? uint32_t(uint16_t(wavSample(uint32_t(n), uint32_t(c)))) << 16 : 0u;
      };
      Runs lost;
      NoteLost(take, 31 + c + 10 * run, failed, want, 0, &lost);
      EXPECT_EQ(WrongSamples(take, 31 + c + 10 * run, failed, want, 0, lost), 0u);
    }
  }
  DeleteFileA(path.c_str());
}

// The mixdown mixer on the card: a mix of tracks 1-2 through the stereo
// output into outputs 1-2, with the mixdown's columns (an input on each
// output and a native record element below it, tracks 3 and 4) after it.
// The DSPs carry each column to its track's host record channel, so the
// tracks record the mix sample for sample, at the native record latency
// that a mixdown cuts off, while the card's inputs hear something else.
// Once more with the stream's thread held as soon as the tracks run: it
// wakes past a switch, within a half, after the driver took that half's
// head on both sides.
TEST_F(NatPlay, TheMixdownMixerRecordsTheOutputOnItsTracks) {
  Boot(true);
  engine->input = simpcidsp::StreamEngine::Input::Ramp;
  engine->KeepPlayed(true);
  const std::set<DWORD> before = holdthreads::Critical(GetCurrentProcessId());
  MixElem* nat = NativeColumn(0, 221, 1);
  ASSERT_NE(nat, nullptr);
  MixElem* out = MixElemCreate(922, nat->Column, 30, 0, 0, 0);  // output (stereo)
  ASSERT_NE(out, nullptr);
  const int32_t outputs = MixEncodeRouting(0, 2, 0);
  out->Routing = outputs;
  const int32_t tracks[2] = {3, 4};
  ASSERT_EQ(MixBuildMixdownMixer(doc, outputs, 2, tracks), doc);
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  ASSERT_EQ(MixDspState(), 1);
  ASSERT_EQ(MixGetPathDelay(doc, outputs), kNatElemRecordLatency);
  const int64_t kLatency = kNatElemRecordLatency;
  // As in the loopback above: the play judged is four times four halves.
  const int64_t kPlayedTo = kTakeLength + 2 * kLatency + 4 * kNatElemStreamFrames;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const int32_t take = 41 + 10 * run;
    PlayTake(0, 1);
    PlayTake(1, 2);
    for (int32_t c = 0; c < 2; ++c) RecordTake(2 + c, take + c, 0, kTakeLength + 2 * kLatency);
    Prepare(kPlayedTo);
    const uint64_t startFrame = KeptFrames(kPlayed);
    ASSERT_EQ(rc.start(rec), 1);
    bool held = false;
    if (run == 1) {
      ASSERT_TRUE(WaitFor([&] { return rc.cloc(rec) > 0; }));
      held = HoldStream(before);
    }
    ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; })) << rc.cloc(rec);
    // The mix reaches the tracks as a loopback does: what the card played,
    // judged by the shared rule (a half the stream did not fill in time
    // plays as the card plays such a half), is recorded a latency later
    // sample for sample.
    CardPlay play;
    JudgePlayed(startFrame, kPlayed, kPlayedTo, &play);
    ASSERT_FALSE(HasFatalFailure());
    const auto want = [&](int32_t c) { return [&play, c](int64_t i) { return play.At(size_t(c), i - kLatency); }; };
    const std::set<int32_t> failed = FailedTakes();
    Runs lost;
    std::vector<uint32_t> takes[2];
    for (int32_t c = 0; c < 2; ++c) {
      takes[c] = Written(take + c);
      ASSERT_EQ(takes[c].size(), size_t(kTakeLength + 2 * kLatency));
      NoteLost(takes[c], take + c, failed, want(c), 0, &lost);
      if (held) {
        EXPECT_TRUE(failed.count(take + c)) << "the held thread's loss went unreported";
      }
    }
    for (int32_t c = 0; c < 2; ++c)
      EXPECT_EQ(WrongSamples(takes[c], take + c, failed, want(c), 0, lost), 0u) << c;
  }
}

// The element attaches to its recorder channel only while the link names an
// open device: with a client attached the recorder starts playing (and
// answers its stop through the client within its time-out); without one,
// start does nothing. Deleting the element lets go of the channel.
TEST_F(NatPlay, TheElementAttachesWhileItsDeviceIsLinkedAndAnswersTheStop) {
  Boot(true);
  MixElem* nat = NativeColumn(3, 220, 4);
  ASSERT_NE(nat, nullptr);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  PlayTake(3, 1);
  Prepare(int64_t{1} << 40);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_EQ(rc.status(rec), 2);
  ASSERT_TRUE(WaitFor([&] { return rc.cloc(rec) > 4096; })) << "the stream does not run";
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(rc.stop(rec), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
  ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; }));
  const int64_t stoppedAt = rc.cloc(rec);
  // Nothing may come: real time must pass (more than a block of the card)
  // for a stream left running to move the location.
  Sleep(100);
  EXPECT_EQ(rc.cloc(rec), stoppedAt);

  // The device closes: the element lets go, and start finds no client.
  MixSetNativeDevice(0, nullptr);
  MixDocSendNativeLinks(doc);
  Prepare(int64_t{1} << 40);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_EQ(rc.status(rec), 0);
  // Open again: attached again.
  MixSetNativeDevice(0, rec);
  MixDocSendNativeLinks(doc);
  Prepare(int64_t{1} << 40);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_EQ(rc.status(rec), 2);
  EXPECT_EQ(rc.stop(rec), 1);
  ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; }));

  // Deleted: the channel is free again, for another element.
  MixElemDelete(nat);
  Prepare(int64_t{1} << 40);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_EQ(rc.status(rec), 0);
  MixElem* again = NativeColumn(4, 220, 4);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  Prepare(int64_t{1} << 40);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_EQ(rc.status(rec), 2);
  EXPECT_EQ(rc.stop(rec), 1);
  ASSERT_TRUE(WaitFor([&] { return rc.status(rec) == 0; }));
  EXPECT_TRUE(host.messages.empty());
}

// Without a card the stream has no channels to play on: the element's link
// fails, the mixer says which track, nothing attaches and nothing crashes;
// the document keeps the element.
TEST_F(NatPlay, WithoutACardTheLinkFailsWithAMessage) {
  Boot(false);
  MixElem* nat = NativeColumn(0, 221, 1);
  ASSERT_NE(nat, nullptr);
  MixerDspAllocate(doc);
  EXPECT_EQ(host.messages, (std::vector<uint32_t>{IDS_NAT_TRACK_NO_STREAM}));
  EXPECT_EQ(doc->First->First, nat);
  PlayTake(0, 1);
  Prepare(kTakeLength);
  ASSERT_EQ(rc.start(rec), 1);
  EXPECT_EQ(rc.status(rec), 0);
  // A link without a device asks nothing of the stream.
  host.messages.clear();
  MixSetNativeDevice(0, nullptr);
  MixDocSendNativeLinks(doc);
  EXPECT_TRUE(host.messages.empty());
}

// The element module face walked through the contract as any module is: the
// two types, their records, create, load, set and get, delete; it asks
// nothing of a DSP.
TEST(NatTrackModule, KeepsTheElementContract) {
  ElemModuleCalls calls;
  HMODULE module = ElemModuleLoad((runfolder::ProgramDir() + "natelems\\qvNatRec.dll").c_str(), &calls);
  ASSERT_NE(module, nullptr);
  SimDsp dsp;
  const ElemContractReport r = RunElemContract(calls, dsp, ElemContractOptions{});
  std::string faults;
  for (const std::string& f : r.Faults) faults += f + "\n";
  EXPECT_TRUE(r.Faults.empty()) << faults;
  EXPECT_EQ(r.Codes, (std::vector<uint32_t>{220, 221}));
  EXPECT_EQ(r.DspCalls, 0u);
  ELEMTYPEPROPINFO type{};
  type.Size = kElemTypePropSize;
  ASSERT_EQ(calls.GetElemTypeProperties(221, &type), 1u);
  EXPECT_EQ(type.Kind, 6u);
  EXPECT_EQ(type.Outputs, 2u);
  EXPECT_EQ(type.StateSize, 4u);
  FreeLibrary(module);
}
