/*
 * Turns a processing list into engine jobs on the native device of engine track 1 and follows them
 * to the end. ProcSendSpanLists sends each span's source stretch as the play list, then reuses the
 * same event array as the record list into the new Takes. The normalize, DC-removal, render and
 * gate-scan starters look the device up on each call and set g_passStart and g_passTotal only once
 * the engine has accepted the job. ProcEnginePosition clamps the engine's location into that
 * range. The peak, gate-list and RenderAll calls wait for idle before they read results.
 */
#include "mixer/arrange/procengine.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <new>

#include "mixer/model/arrheap.h"
#include "mixer/model/engineopts.h"
#include "mixer/model/timecode.h"
#include "mixer/model/host.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/units/natlink.h"
#include "mixer/units/playlist.h"

namespace {

constexpr uint32_t kIdsHeapAlloc = 195;
constexpr int32_t kIdsNoNativeDevice = 145;
constexpr int32_t kEngineTrack = 1;

// Samples before the valid data of a Take (its data start in samples).
uint64_t DataStartSamples(uint32_t ref) {
  // The data start attribute counts bytes, so it is divided by bytes per sample; for example, 96
  // bytes at 3 bytes per sample is 32 samples. An unknown Take or a zero sample size gives 0.
  TakeRec* t = TakeFromRef(ref);
  if (t == nullptr) return 0;
  const uint64_t bps = TakeGetAttr(t, kTakeAttrBytesPerSample);
  return bps ? TakeGetAttr(t, kTakeAttrDataStart) / bps : 0;
}

}  // namespace

int64_t ProcSendSpanLists(const ProcList* list) {
  const int32_t count = list->Count;
  // An empty or oversized list returns 0 with no message, which callers read as nothing to
  // process.
  if (count <= 0 || count > kProcSpanMax) return 0;
  PlayList* events = PlayListNew(static_cast<uint32_t>(count), 0);
  if (events == nullptr) {
    MessageBoxById(nullptr, kIdsHeapAlloc, kMbWarnOk);
    return 0;
  }
  int64_t total = 0;
  // Only the low 16 bits reach the events, so 32768 passes unchanged but any higher bits are
  // dropped.
  const uint16_t gain = static_cast<uint16_t>(list->PlayGain & 0xFFFF);
  for (int32_t i = 0; i < count; ++i) {
    const ProcSpan& s = list->Span[i];
    PlayEvent& e = events->List0[i];
    e.Take = s.Take;
    // The engine reads from the Take's head, so the span offset is shifted past the data start.
    e.Offset = DataStartSamples(s.Take) + static_cast<uint64_t>(s.Offset());
    e.Length = s.Length;
    e.GainStart = e.GainEnd = gain;
    e.Flags = 0;
    // Summed in 64 bits so that many long spans cannot wrap before ProcEngineStartPass checks the
    // total against INT32_MAX.
    total += s.Length;
  }
  int ok = SendTrackPlayList(kEngineTrack, events, 0);
  // The play list has been sent, so the same events can be rewritten as the record list. Each new
  // Take gets its span's length from its own data start, so it receives exactly what its source
  // span plays.
  for (int32_t i = 0; i < count; ++i) {
    const ProcSpan& s = list->Span[i];
    PlayEvent& e = events->List0[i];
    e.Take = s.NewTake;
    e.Offset = DataStartSamples(s.NewTake);
    e.Length = s.Length;
    e.GainStart = e.GainEnd = gain;
    e.Flags = kPlayEventRecord;
  }
  int32_t track = 0;
  NatDevice* dev = NatLinkDevice(kEngineTrack, &track);
  // Short-circuits, so the record list is never sent when the play list was refused or no device
  // was found.
  ok = ok && dev != nullptr && Nat1SetAudPlayListRecOnly(dev, 0, track, count, events->List0);
  PlayListFree(events);
  return ok ? total : 0;
}

namespace {
// Reset to 0 by every starter before it tries, so a failed start leaves the position reading 0.
int32_t g_passTotal = 0;  // where the running job's position ends
int32_t g_passStart = 0;
// Looked up on every call, so a device that has gone away yields null rather than a stale pointer.
NatDevice* EngineDevice() {
  int32_t track = 0;
  return NatLinkDevice(kEngineTrack, &track);
}
}  // namespace

int32_t NatDevNormProcess(int32_t from, int32_t total, int32_t gain, int32_t mode) {
  NatDevice* dev = EngineDevice();
  return dev ? Nat1NORMProcess(dev, from, total, gain, mode) : 0;
}

int32_t NatDevRemDcProcess(int32_t from, int32_t total, int32_t gain, int32_t mode) {
  NatDevice* dev = EngineDevice();
  return dev ? Nat1REMDCProcess(dev, from, total, gain, mode) : 0;
}

int32_t NatDevRenderProcess(int32_t from, int32_t to) {
  NatDevice* dev = EngineDevice();
  return dev ? Nat1RenderProcess(dev, from, to) : 0;
}

void NatDevSetAsyncHoldLoc(int32_t position) {
  if (NatDevice* dev = EngineDevice()) Nat1SetAsyncHoldLoc(dev, position);
}

int32_t NatDevGetMaxPeak() {
  NatDevice* dev = EngineDevice();
  return dev ? Nat1GetMaxPeak(dev) : 0;
}

int32_t NatDevNoiseGateScan(int32_t from, int32_t to, int32_t onLevel, int32_t offLevel, int32_t holdSamples) {
  NatDevice* dev = EngineDevice();
  return dev ? Nat1NoiseGateScan(dev, from, to, onLevel, offLevel, holdSamples) : 0;
}

// Without a device, the caller still gets an error id through *error, along with no block.
void* NatDevGetNoiseGateOnList(int32_t* error) {
  NatDevice* dev = EngineDevice();
  if (dev == nullptr) {
    *error = kIdsNoNativeDevice;
    return nullptr;
  }
  return Nat1GetNoiseGateOnList(dev, error);
}

int32_t ProcEngineStartPass(ProcDialog dialog, ProcList* list) {
  g_passTotal = 0;
  // Only normalize and DC removal have an engine pass; any other dialog starts nothing.
  if (dialog != kProcNormProcess && dialog != kProcRemDcProcess) return 0;
  const int64_t total = ProcSendSpanLists(list);
  NatDevice* dev = EngineDevice();
  // Engine positions are 32-bit, so a larger total is refused rather than truncated.
  if (total <= 0 || total > INT32_MAX || dev == nullptr) return 0;
  const int32_t end = static_cast<int32_t>(total);
  const int started = dialog == kProcNormProcess
                          ? NatDevNormProcess(0, end, list->ProcessGain, list->Mode)
                          : NatDevRemDcProcess(0, end, list->ProcessGain, list->Mode);
  if (!started) return 0;
  g_passStart = 0;
  g_passTotal = end;
  return end;
}

int ProcEngineIdle() {
  NatDevice* dev = EngineDevice();
  // Busy (4100) and prepared (4099) share the idle value's bit: compare whole.
  return dev == nullptr || NatXGetStatus(dev) == kNatDevIdle;
}

// Once the engine is idle, this reports the job's full end, so a progress display finishes at 100
// percent. While the job runs, the location is clamped; for example, a location of 1200 in a job
// of 0..1000 reads 1000.
int32_t ProcEnginePosition() {
  NatDevice* dev = EngineDevice();
  if (dev == nullptr || ProcEngineIdle()) return g_passTotal;
  const int32_t at = Nat1GetCloc(dev);
  return at < g_passStart ? g_passStart : (at > g_passTotal ? g_passTotal : at);
}

int32_t ProcEnginePeak(ProcDialog dialog) {
  NatDevice* dev = EngineDevice();
  if (dev == nullptr) return 0;
  // The peak is only final after the pass ends. The DC-removal value is divided by 32 to match the
  // normalize scale, so 320000 becomes 10000.
  NatXWaitUntilIdle(dev);
  const int32_t peak = NatDevGetMaxPeak();
  return dialog == kProcRemDcProcess ? peak >> 5 : peak;
}

void ProcEngineStop() {
  if (NatDevice* dev = EngineDevice()) {
    Nat1Stop(dev);
    NatXWaitUntilIdle(dev);
  }
}

int ProcEngineRunPass(ProcDialog dialog, ProcList* list) {
  // The start returns 0 both for nothing to run and for an engine refusal, and both become
  // kIdCancel.
  if (ProcEngineStartPass(dialog, list) <= 0) return kIdCancel;
  list->Result = ProcEnginePeak(dialog);
  return kIdOk;
}

namespace {

constexpr int32_t kRecordTrack = 2;
constexpr uint32_t kIdsGlobalAlloc = 192;

void StartJobRange(int32_t from, int32_t to) {
  g_passStart = from;
  g_passTotal = to;
}

}  // namespace

int ProcEngineCompileChannel(const ArrRec* arr, int32_t channel) {
  // A copy of the arrangement in which only the channel's selected Parts
  // play, all on output track 1.
  const size_t bytes = ArrBlockSize(arr->PartCount);
  // A nothrow allocation lets a lack of memory fail as 0 instead of throwing. CurArr itself is
  // never touched.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
  if (!block) return 0;
  std::memcpy(block.get(), arr, bytes);
  ArrRec* copy = reinterpret_cast<ArrRec*>(block.get());
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(copy, t, [&](uint32_t slot, const PartRec& p) {
      PartRec* q = ArrPart(copy, slot);
      // Every Part of the copy is rewritten: selected Parts on the channel go to engine track 1,
      // and all others get channel 0 and stay silent.
      q->PlayChannel = ((p.Flags & kPartSelected) && p.PlayChannel == channel) ? kEngineTrack : 0;
    });
  return CompileTrackPlayList(copy, kEngineTrack, -1);
}

namespace {

// Replaceable through ProcEngineSetWindowEndSource; passing null restores the native link's
// source.
ProcWindowEndFn g_windowEnd = NatLinkListWindowEnd;

// Compiles the channel onto engine track 1 and sets the render's hold
// position for the window that list covers. The hold is always sent, so
// that one left from an earlier channel or job cannot stop this one.
int CompileAndHold(const ArrRec* arr, int32_t channel, const ConsChannel& ch, int32_t* hold) {
  if (!ProcEngineCompileChannel(arr, channel)) return 0;
  const int32_t h = ConsHoldPosition(g_windowEnd(kEngineTrack), AudBufSize());
  *hold = h < ch.End ? h : EndOfTime;
  NatDevSetAsyncHoldLoc(*hold);
  return 1;
}

}  // namespace

void ProcEngineSetWindowEndSource(ProcWindowEndFn fn) { g_windowEnd = fn ? fn : NatLinkListWindowEnd; }

int ProcEngineStartRender(const ArrRec* arr, int32_t channel, const ConsChannel& ch, int32_t* hold) {
  g_passTotal = 0;
  *hold = EndOfTime;
  NatDevice* dev = EngineDevice();
  if (dev == nullptr || ch.NewTake == 0 || ch.End <= ch.Start) return 0;
  NatXWaitUntilIdle(dev);
  if (!CompileAndHold(arr, channel, ch, hold)) return 0;
  // The destination Take is placed on record track 2 at the span's start before the render begins,
  // so the render's output lands from ch.Start on.
  if (!PlayTakeOnTrack(kRecordTrack, static_cast<uint32_t>(ch.Start), ch.NewTake, 0)) return 0;
  if (!NatDevRenderProcess(ch.Start, ch.End)) return 0;
  StartJobRange(ch.Start, ch.End);
  return 1;
}

int ProcEngineRenderResume(const ArrRec* arr, int32_t channel, const ConsChannel& ch, int32_t* hold) {
  NatDevice* dev = EngineDevice();
  if (dev == nullptr) return 0;
  // A window that ends no further on would hold the render for ever.
  const int32_t was = *hold;
  return CompileAndHold(arr, channel, ch, hold) && *hold > was;
}

void ProcEngineReleaseHold() {
  NatDevSetAsyncHoldLoc(EndOfTime);
}

int ProcEngineStartGateScan(const ArrRec* arr, int32_t channel, int32_t from, int32_t to, int32_t onLevel,
                            int32_t offLevel, int32_t holdSamples) {
  g_passTotal = 0;
  NatDevice* dev = EngineDevice();
  if (dev == nullptr || to <= from) return 0;
  NatXWaitUntilIdle(dev);
  if (!ProcEngineCompileChannel(arr, channel)) return 0;
  if (!NatDevNoiseGateScan(from, to, onLevel, offLevel, holdSamples)) return 0;
  StartJobRange(from, to);
  return 1;
}

int ProcEngineGateList(std::vector<GatePair>* onList) {
  onList->clear();
  NatDevice* dev = EngineDevice();
  if (dev == nullptr) return kIdCancel;
  NatXWaitUntilIdle(dev);
  int32_t error = 0;
  void* block = NatDevGetNoiseGateOnList(&error);
  // A null block with error 0 is a successful scan with an empty list.
  if (block == nullptr) return error != 0 ? static_cast<int>(error) : kIdOk;  // no block: the gate never opened
  const int32_t* words = NatGlobalLock(block);
  int answer = kIdOk;
  if (words == nullptr) {
    answer = static_cast<int>(kIdsGlobalAlloc);
  } else {
    // The block holds a count followed by start,end pairs. Each pair is stored as start and
    // length, pairs with end at or before start are skipped, and at most kGateListMax pairs are
    // kept. For example, {2, 100,250, 300,300} yields one pair {100,150}.
    const int32_t count = words[0];
    for (int32_t i = 0; i < count && onList->size() < kGateListMax; ++i) {
      const int32_t start = words[1 + 2 * i], end = words[2 + 2 * i];
      if (end > start) onList->push_back({start, end - start});
    }
    NatGlobalUnlock(block);
  }
  // Freed even when the lock failed, so the block never outlives the call.
  NatGlobalFree(block);
  return answer;
}

int ProcEngineRenderAll(ConsChannel* table) {
  int answer = kIdOk;
  for (int c = 0; c < kConsChannels && answer == kIdOk; ++c) {
    // Channels with no first Part are skipped; a table index c renders as play channel c+1.
    if (table[c].FirstPart < 0) continue;
    int32_t hold = EndOfTime;
    if (!ProcEngineStartRender(CurArr, c + 1, table[c], &hold)) {
      answer = kIdCancel;
      break;
    }
    NatDevice* dev = EngineDevice();
    // Paused at the hold: the list is compiled again from there and the
    // next hold set, until the channel's end is in reach.
    while (dev != nullptr && !ProcEngineIdle()) {
      // The list is compiled again only once the engine has actually reached a hold that lies
      // before the end. A failed resume stops the engine; the break leaves the polling loop, and
      // the answer then ends the channel loop.
      if (hold < table[c].End && Nat1GetCloc(dev) >= hold) {
        if (!ProcEngineRenderResume(CurArr, c + 1, table[c], &hold)) {
          ProcEngineStop();
          answer = kIdCancel;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Idle status comes before the recorded blocks are on disk.
    if (dev != nullptr) NatXWaitUntilIdle(dev);
  }
  // Sent after every outcome, including a cancel, so no hold stays on the device for a later job.
  ProcEngineReleaseHold();
  return answer;
}

int ProcEngineGateScan(int32_t channel, int32_t from, int32_t to, int32_t onLevel, int32_t offLevel,
                       int32_t holdSamples, std::vector<GatePair>* onList) {
  if (!ProcEngineStartGateScan(CurArr, channel, from, to, onLevel, offLevel, holdSamples)) return kIdCancel;
  return ProcEngineGateList(onList);
}
