// The recorder's exports: opening and closing, the lists, the transport
// commands (prepare, start, stop, scrub) and the off-line jobs.
#include "native/qvNatRec/recorder.h"

#include <algorithm>
#include <functional>
#include <new>

#include "native/qvNatRec/fade.h"
#include "native/qvNatRec/natplat.h"
#include "native/qvNatRec/recobj.h"

namespace {

// Every open recorder, in the order opened. Opening and closing happen on
// one thread, so the list has no lock.
Recorder* gRecorders = nullptr;

// CreateEvents asks the platform's fault hook once per event, so this count is how many chances a
// test has to make an open fail at this step.
constexpr uint32_t kEventCount = 17;

// Walks the whole list each call. OpenRecorder calls it before the new recorder is appended, so
// the count covers only the recorders already open.
uint32_t CountOpen() {
  uint32_t n = 0;
  for (Recorder* r = gRecorders; r != nullptr; r = r->next) ++n;
  return n;
}

// Walking a pointer to the link, rather than the node, lets an empty list and a non-empty one be
// handled alike: the final null link, whether the head or a tail's next, is overwritten.
void Append(Recorder* rec) {
  Recorder** at = &gRecorders;
  while (*at != nullptr) at = &(*at)->next;
  *at = rec;
}

// Answers false when the recorder is not on the list. CloseRecorder ignores that answer and
// destroys the recorder anyway.
bool Unlink(Recorder* rec) {
  for (Recorder** at = &gRecorders; *at != nullptr; at = &(*at)->next) {
    if (*at == rec) {
      *at = rec->next;
      return true;
    }
  }
  return false;
}

// The events are members of the recorder; what can fail is only the
// platform's refusal, which tests provoke.
bool CreateEvents() {
  // Stops at the first refusal, so a test that fails the n-th request leaves the later ones
  // unasked.
  for (uint32_t i = 0; i < kEventCount; ++i)
    if (NatShouldFail(NatFault::kEvent)) return false;
  return true;
}

// The buffer is committed and locked in two steps. transferLocked records whether the lock took,
// so Destroy unlocks only locked memory but still releases a buffer whose lock failed.
bool GetTransferBuffer(Recorder& r) {
  r.transfer = static_cast<uint8_t*>(NatCommit(kTransferBytes));
  if (r.transfer == nullptr) return false;
  r.transferLocked = NatLock(r.transfer, kTransferBytes);
  return r.transferLocked;
}

// Every channel is bound to the same callbacks and shared transfer buffer. Only channel 0 gets its
// buffers here; other channels get theirs when a client attaches in RecorderAttachClient. The
// first failure stops the walk.
bool BindChannels(Recorder& r, const RecorderDiskCallbacks& disk) {
  for (TrackChannel& ch : r.channels)
    if (!ChannelBind(ch, disk, r.transfer, r.transferLocks)) return false;
  return ChannelGetBuffers(r.channels[0]);
}

// Releases everything a recorder holds, whatever step its opening reached.
void Destroy(Recorder* r) {
  // Workers are stopped before the channel buffers and the transfer memory are freed.
  StopWorkers(*r);
  for (TrackChannel& ch : r->channels) ChannelFreeBuffers(ch);
  if (r->transferLocked) NatUnlock(r->transfer, kTransferBytes);
  if (r->transfer != nullptr) NatRelease(r->transfer, kTransferBytes);
  delete r;
}

// Only the low byte of a state word is compared by Status and the job test in
// RecorderSetAsyncHoldLoc. RecorderStop ORs kRecStopBit into the word.
uint32_t LowByte(uint32_t word) { return word & 0xFF; }

// The larger of the two sides' low bytes, so it is zero only when both sides' low bytes are zero.
// WaitIdle polls this every 10 ms with no timeout.
int32_t Status(Recorder& r) {
  return static_cast<int32_t>(std::max(LowByte(r.state[kPlaySide].load()), LowByte(r.state[kRecordSide].load())));
}

// Two separate stores, so a reader between them sees the sides differ. RecorderStop treats
// differing sides as nothing to do.
void SetStates(Recorder& r, uint32_t state) {
  r.state[kPlaySide].store(state);
  r.state[kRecordSide].store(state);
}

void WaitIdle(Recorder& r) {
  while (Status(r) != 0) NatSleepMs(10);
}

// Clamped to [0, kRecTracks] so the stored counts never index past the channel array.
int32_t ActiveCount(Recorder& r) { return std::clamp<int32_t>(r.active.load(), 0, kRecTracks); }
int32_t ConfiguredCount(Recorder& r) { return std::clamp<int32_t>(r.configured.load(), 0, kRecTracks); }

// The clients are called outside the list's lock: a client may call back.
std::vector<RecorderClient*> Clients(Recorder& r) {
  // Returns a copy taken under the lock, so callers iterate without holding clientLock.
  std::lock_guard<std::mutex> hold(r.clientLock);
  return r.clients;
}

void ForEachClient(Recorder& r, const std::function<void(RecorderClient&)>& fn) {
  for (RecorderClient* c : Clients(r)) fn(*c);
}

// A null result is used throughout as the test for whether any client is attached.
RecorderClient* FirstClient(Recorder& r) {
  std::lock_guard<std::mutex> hold(r.clientLock);
  return r.clients.empty() ? nullptr : r.clients.front();
}

// True with no clients at all, so RecorderClientEnded with an empty list still signals the stops.
bool AllStopped(Recorder& r) {
  for (RecorderClient* c : Clients(r))
    if (!c->IsStopped()) return false;
  return true;
}

// Reads the loop fields under loopLock, so each channel sees one consistent set of them. Channels
// [0, count) get the loop, or the full range when the loop is off.
void ApplyLoopToChannels(Recorder& r, int32_t count) {
  std::lock_guard<std::mutex> hold(r.loopLock);
  for (int32_t c = 0; c < count; ++c) {
    if (r.loopEnable)
      ChannelSetLoop(r.channels[c], r.loopStart, r.loopEnd, r.loopEndLoc);
    else
      ChannelSetFullRange(r.channels[c]);
  }
}

bool LoopEnabled(Recorder& r) {
  std::lock_guard<std::mutex> hold(r.loopLock);
  return r.loopEnable != 0;
}

// Both disk workers' stop command, each after the stop bit on its word.
void SignalStops(Recorder& r) {
  SignalDiskCommand(r, kPlaySide, 3);
  SignalDiskCommand(r, kRecordSide, 3);
}

// Used by StopPlaying as the longest wait, in milliseconds, before clients are halted.
constexpr uint32_t kStopWaitMs = 1000;

// State 2: every client is told to stop at the current location; the
// clients' own end signals bring the workers to idle. A client that has not
// answered within the wait is halted and the workers are stopped here.
int32_t StopPlaying(Recorder& r) {
  // With no client there is nothing to stop. Every path of this function answers 1.
  if (FirstClient(r) == nullptr) return 1;
  // RecorderGetCloc gives the folded time-line location, which StopAt expects; inside a loop the
  // clients then stop when they next reach it.
  const int64_t now = RecorderGetCloc(&r);
  ForEachClient(r, [now](RecorderClient& c) {
    c.SetEnd(now);
    c.StopAt(now);
  });
  const uint32_t began = NatTickMs();
  // The elapsed time is an unsigned difference, so a tick counter wrapping mid-wait still measures
  // right. Example: began 0xFFFFFF00, now 0x00000100 gives 0x200 = 512 ms.
  while (!AllStopped(r)) {
    if (NatTickMs() - began > kStopWaitMs) {
      ForEachClient(r, [](RecorderClient& c) { c.Halt(); });
      SignalStops(r);
      return 1;
    }
    NatSleepMs(1);
  }
  return 1;
}

int32_t SetList(Recorder* r, ListKind kind, int32_t track, int32_t count, const RecSeg* entries) {
  if (r == nullptr) return 0;
  // Applies only while the play side's low byte is the render job, that is after
  // RecorderRenderProcess. Otherwise lists go to the named track.
  if (kind == kListRecord && LowByte(r->state[kPlaySide].load()) == kRecJobRender) {
    // A prepared render takes only the destination (engine track 2), and
    // keeps it on its job channel. A list that records nothing (the record
    // lane of a play list compiled again for engine track 1 while the
    // render holds) leaves the destination as it is.
    if (track != 1) {
      // A negative count gives recordsNothing false. Example, with a render prepared: track 0 with
      // all entries of kind 0, or count 0, answers 1 and changes nothing; track 0 recording
      // anything, or track 2, answers 0; track 1 is written to channel 0.
      const bool recordsNothing =
          count >= 0 && std::all_of(entries, entries + count, [](const RecSeg& s) { return s.kind == 0; });
      return track == 0 && recordsNothing ? 1 : 0;
    }
    track = 0;
  }
  // Checked after the render remap, so track 1 under a render has become 0 and passes.
  if (track < 0 || track >= kRecTracks) return 0;
  // The list is replaced against the current expanded location, which is the job position while a
  // job runs.
  return ChannelReplaceList(r->channels[track], kind, count, entries, RecorderCurrentExpanded(*r)) ? 1 : 0;
}

// gate is filled only for the noise gate scan. word and flag come from the caller only for
// normalise and remove DC.
struct JobArgs {
  uint32_t job;
  int64_t start;
  int64_t end;
  int32_t word;
  int32_t flag;
  GateParams gate;
};

// WaitIdle runs first, so a previous run has finished with channel 0 before it is reset.
int32_t StartJob(Recorder* r, const JobArgs& a) {
  if (r == nullptr) return 0;
  WaitIdle(*r);
  r->startLoc.Set(a.start);
  r->jobEnd.Set(a.end);
  // A job uses channel 0 only.
  r->active.store(1);
  TrackChannel& ch = r->channels[0];
  ChannelSetFullRange(ch);
  ChannelSetStreamEnd(ch, a.end);
  ChannelSetStart(ch, a.start);
  ch.dc = DcState{};
  ch.gate = GateState{};
  // The render destination's record list is copied from channel 1, where it was set before the
  // render state existed. Later record lists go straight to channel 0 through SetList.
  if (a.job == kRecJobRender) ChannelCopyRecordList(ch, r->channels[1]);
  SetStates(*r, a.job);
  r->jobPos.Exchange(a.start);
  // The peak is reset only for the jobs that report one through RecorderGetMaxPeak.
  if (a.job == kRecJobNormalise || a.job == kRecJobRemoveDc) r->peak.store(0);
  r->gateListValid = false;
  r->jobWord.store(a.word);
  r->scrubPrepared = (a.job == kRecJobNormalise || a.job == kRecJobRemoveDc) && a.flag != 0;
  // The gate parameters are stored and the old list cleared only for a gate scan. Other jobs leave
  // both, but gateListValid is false for every job.
  if (a.job == kRecJobNoiseGate) {
    r->gate = a.gate;
    r->gateList.clear();
  }
  // Set after jobPos holds the start, so a location reader that sees a running job reads the new
  // start. Only the play side's worker is signalled.
  r->jobRunning = true;
  SignalDiskCommand(*r, kPlaySide, 2);
  return 1;
}

}  // namespace

// Chooses in order: the job position during a job, the first client's expanded (unfolded)
// location, and the stored start otherwise. RecorderGetCloc follows the same order but uses the
// client's folded location.
int64_t RecorderCurrentExpanded(Recorder& r) {
  if (r.jobRunning.load()) return r.jobPos.Get();
  if (RecorderClient* c = FirstClient(r)) return c->ExpandedLocation();
  return r.startLoc.Get();
}

extern "C" {

Recorder* HRL_RECAPI OpenRecorder(uint32_t context, const RecorderDiskCallbacks* callbacks) {
  if (callbacks == nullptr) return nullptr;
  // Counted before the new recorder exists, so the working set request sees only the recorders
  // already open.
  const uint32_t open = CountOpen();
  Recorder* r = new (std::nothrow) Recorder;
  if (r == nullptr) return nullptr;
  const NatWorkingSet ws = NatWorkingSetRequest(open, sizeof(size_t) * 8);
  // The steps run in order and stop at the first failure. Destroy copes with whatever step was
  // reached, and a failed recorder is never appended.
  if (!CreateEvents() || !StartWorkers(*r) || !NatRaiseWorkingSet(ws.minBytes, ws.maxBytes) ||
      !GetTransferBuffer(*r) || !BindChannels(*r, *callbacks)) {
    Destroy(r);
    return nullptr;
  }
  // The context is set and the recorder listed only after every step has succeeded.
  r->context = context;
  Append(r);
  return r;
}

// Answers 1 even for a recorder that was not on the list, and destroys it all the same.
int32_t HRL_RECAPI CloseRecorder(Recorder* rec) {
  if (rec == nullptr) return 0;
  Unlink(rec);
  Destroy(rec);
  return 1;
}

// The five list setters differ only in the list kind passed to SetList, so all share its render
// remapping and range checks.
int32_t HRL_RECAPI RecorderSetDisk0List(Recorder* rec, int32_t track, int32_t count,
                                        const RecSeg* entries) {
  return SetList(rec, kListDisk0, track, count, entries);
}

int32_t HRL_RECAPI RecorderSetDisk1List(Recorder* rec, int32_t track, int32_t count,
                                        const RecSeg* entries) {
  return SetList(rec, kListDisk1, track, count, entries);
}

int32_t HRL_RECAPI RecorderSetFade0List(Recorder* rec, int32_t track, int32_t count,
                                        const RecSeg* entries) {
  return SetList(rec, kListFade0, track, count, entries);
}

int32_t HRL_RECAPI RecorderSetFade1List(Recorder* rec, int32_t track, int32_t count,
                                        const RecSeg* entries) {
  return SetList(rec, kListFade1, track, count, entries);
}

int32_t HRL_RECAPI RecorderSetDiskRList(Recorder* rec, int32_t track, int32_t count,
                                        const RecSeg* entries) {
  return SetList(rec, kListRecord, track, count, entries);
}

// The recorder argument is unused. FadeCurveSetRow takes no recorder, so a row set here is not
// tied to any one recorder.
int32_t HRL_RECAPI RecorderSetFadeCurvTable(Recorder*, int32_t row, const int32_t* points) {
  return FadeCurveSetRow(row, points) ? 1 : 0;
}

int32_t HRL_RECAPI RecorderGetStatus(Recorder* rec) { return rec != nullptr ? Status(*rec) : 0; }

// Always answers 0, and blocks until idle with no timeout.
int32_t HRL_RECAPI RecorderWaitUntilIdle(Recorder* rec) {
  if (rec != nullptr) WaitIdle(*rec);
  return 0;
}

int32_t HRL_RECAPI RecorderGetDiskErrorStat(Recorder* rec, int32_t* takeId) {
  if (rec == nullptr || takeId == nullptr) return 0;
  const int32_t active = ActiveCount(*rec);
  for (int32_t c = 0; c < active; ++c) {
    // The exchange clears each error as it is read. Only the first erroring active channel is
    // reported, and later ones stay for the next call.
    const int32_t take = rec->channels[c].diskError.exchange(0);
    if (take != 0) {
      *takeId = take;
      return 1;
    }
  }
  return 0;
}

int64_t HRL_RECAPI RecorderGetCloc(Recorder* rec) {
  if (rec == nullptr) return 0;
  if (rec->jobRunning.load()) return rec->jobPos.Get();
  if (RecorderClient* c = FirstClient(*rec)) return c->Location();
  return rec->startLoc.Get();
}

int64_t HRL_RECAPI RecorderGetExpandedCloc(Recorder* rec) {
  return rec != nullptr ? RecorderCurrentExpanded(*rec) : 0;
}

int32_t HRL_RECAPI RecorderGetAudioBufMinimum(Recorder* rec) {
  // Reported when the recorder is null or the sides are not both playing.
  constexpr int64_t kNone = 0x7FFFFFFF;
  if (rec == nullptr || rec->state[kPlaySide].load() != kRecPlaying ||
      rec->state[kRecordSide].load() != kRecPlaying)
    return static_cast<int32_t>(kNone);
  int64_t least = kNone;
  const int32_t active = ActiveCount(*rec);
  for (int32_t c = 0; c < active; ++c) {
    TrackChannel& ch = rec->channels[c];
    // Channels without buffers, which have never had a client attach, are skipped.
    if (ch.ring[0] == nullptr) continue;
    least = std::min({least, ChannelPlayReserve(ch), ChannelRecordRoom(ch)});
  }
  // Only a lower clamp is needed: least starts at kNone, so it never exceeds what fits in 32 bits.
  return static_cast<int32_t>(std::max<int64_t>(least, INT32_MIN));
}

// The caller's array must hold ActiveCount entries.
int32_t HRL_RECAPI RecorderGetAudioRecTfrLocs(Recorder* rec, int64_t* locations) {
  if (rec == nullptr || locations == nullptr) return 0;
  const int64_t start = rec->startLoc.Get();
  const int32_t active = ActiveCount(*rec);
  // No channel is reported before the start. Example: written 500 with start 1000 reports 1000.
  for (int32_t c = 0; c < active; ++c) locations[c] = std::max(rec->channels[c].written.Get(), start);
  return 1;
}

// Answers 1 whatever the recorder.
int32_t HRL_RECAPI RecorderGetPlayListState(Recorder*) { return 1; }

// Accepts 0 to kRecTracks. After the wait, channels from tracks upward are cleared, so a count of
// 0 clears every channel.
int32_t HRL_RECAPI RecorderSetAudTrkCfg(Recorder* rec, int32_t tracks) {
  if (rec == nullptr || tracks < 0 || tracks > kRecTracks) return 0;
  WaitIdle(*rec);
  rec->configured.store(tracks);
  rec->active.store(tracks);
  for (int32_t c = tracks; c < kRecTracks; ++c) ChannelClear(rec->channels[c]);
  return 1;
}

// Stored for the clients' Start calls in RecorderStartPlayRec and the time-code arm.
int32_t HRL_RECAPI RecorderSetTimeCodeStatics(Recorder* rec, int32_t a, int32_t b) {
  if (rec == nullptr) return 0;
  rec->tcA.store(a);
  rec->tcB.store(b);
  return 1;
}

int32_t HRL_RECAPI RecorderSetPlayRecEndLoc(Recorder* rec, int64_t end) {
  if (rec == nullptr) return 0;
  rec->endLoc.Set(end);
  ForEachClient(*rec, [end](RecorderClient& c) { c.SetEnd(end); });
  // A running job keeps its own end; otherwise a later end lets the fill on.
  if (!rec->jobRunning.load())
    for (int32_t c = 0; c < ConfiguredCount(*rec); ++c) ChannelSetStreamEnd(rec->channels[c], end);
  return 1;
}

int32_t HRL_RECAPI RecorderSetSeamlessLoopParams(Recorder* rec, int32_t enable, int64_t loopStart,
                                                 int64_t loopEnd, int64_t end) {
  if (rec == nullptr) return 0;
  // The loop turns on only with enable set and loopStart before both loopEnd and end. Example:
  // enable 1, loopStart 100, loopEnd 100 gives off, and channels then get the full range. The
  // fields are stored even when it is off.
  const int32_t on = enable != 0 && loopStart < loopEnd && loopStart < end ? 1 : 0;
  {
    std::lock_guard<std::mutex> hold(rec->loopLock);
    rec->loopEnable = on;
    rec->loopStart = loopStart;
    rec->loopEnd = loopEnd;
    rec->loopEndLoc = end;
  }
  ForEachClient(*rec, [=](RecorderClient& c) { c.SetLoop(on, loopStart, loopEnd, end); });
  ApplyLoopToChannels(*rec, ConfiguredCount(*rec));
  return 1;
}

// Waits for idle, then sets the location, clients' end and channel ranges before the state becomes
// prepared. Clients are located and both workers get command 1 last, after everything they read is
// in place.
int32_t HRL_RECAPI RecorderPrepAudPlayBufs(Recorder* rec, int64_t start) {
  if (rec == nullptr) return 0;
  WaitIdle(*rec);
  rec->startLoc.Set(start);
  const int64_t end = rec->endLoc.Get();
  ForEachClient(*rec, [end](RecorderClient& c) { c.SetEnd(end); });
  rec->active.store(rec->configured.load());
  // Loop ranges are reapplied because active may have grown since they were last set. With the
  // loop off, channels keep the ranges set when it went off.
  if (LoopEnabled(*rec)) ApplyLoopToChannels(*rec, ActiveCount(*rec));
  const int32_t active = ActiveCount(*rec);
  for (int32_t c = 0; c < active; ++c) {
    ChannelSetStreamEnd(rec->channels[c], end);
    ChannelSetStart(rec->channels[c], start);
  }
  SetStates(*rec, kRecPrepared);
  rec->gateListValid = false;
  rec->scrubPrepared = false;
  rec->jobRunning = false;
  ForEachClient(*rec, [start](RecorderClient& c) { c.Locate(start); });
  SignalDiskCommand(*rec, kPlaySide, 1);
  SignalDiskCommand(*rec, kRecordSide, 1);
  return 1;
}

// With no client the state is left unchanged. States turn to playing before any client starts, so
// each stream sees the playing state.
int32_t HRL_RECAPI RecorderStartPlayRec(Recorder* rec) {
  if (rec == nullptr) return 0;
  if (FirstClient(*rec) == nullptr) return 1;
  rec->missed.Clear();
  SetStates(*rec, kRecPlaying);
  const int32_t a = rec->tcA.load(), b = rec->tcB.load();
  ForEachClient(*rec, [a, b](RecorderClient& c) { c.Start(false, a, b); });
  return 1;
}

int32_t HRL_RECAPI RecorderStop(Recorder* rec) {
  if (rec == nullptr) return 0;
  const uint32_t play = rec->state[kPlaySide].load();
  // While the two sides differ, nothing is done.
  if (play != rec->state[kRecordSide].load()) return 1;
  switch (play) {
    case kRecPrepared:
    case kRecScrubPrepared:
      // A prepared recorder only gets the stop bit ORed into both words.
      SetStates(*rec, play | kRecStopBit);
      return 1;
    case kRecPlaying:
      return StopPlaying(*rec);
    case kRecScrubbing:
      // A scrub is halted at once: no stop location and no wait.
      ForEachClient(*rec, [](RecorderClient& c) { c.Halt(); });
      SignalStops(*rec);
      return 1;
    case kRecJobNormalise:
    case kRecJobRemoveDc:
    case kRecJobRender:
    case kRecJobNoiseGate:
      SignalStops(*rec);
      return 1;
    default:
      return 1;
  }
}

// Speed and target are stored separately, so a reader may pair the new target with the old speed
// or the reverse.
int32_t HRL_RECAPI RecorderSetScrubParam(Recorder* rec, int64_t target, int32_t speed) {
  if (rec == nullptr) return 0;
  rec->scrubSpeed.store(speed);
  rec->scrubTarget.Exchange(target);
  return 1;
}

int32_t HRL_RECAPI RecorderPrepScrubBufs(Recorder* rec, int64_t location, int32_t a, int32_t b) {
  if (rec == nullptr) return 0;
  WaitIdle(*rec);
  rec->startLoc.Set(location);
  rec->active.store(rec->configured.load());
  const int32_t active = ActiveCount(*rec);
  for (int32_t c = 0; c < active; ++c) {
    // A scrub may move anywhere, so each channel gets the full range and an end of kEndOfTime
    // rather than the play end.
    ChannelSetFullRange(rec->channels[c]);
    ChannelSetStreamEnd(rec->channels[c], kEndOfTime);
    ChannelSetStart(rec->channels[c], location);
  }
  rec->gateListValid = false;
  rec->jobRunning = false;
  SetStates(*rec, kRecScrubPrepared);
  rec->scrubPrepared = true;
  ForEachClient(*rec, [=](RecorderClient& c) {
    c.PrepareScrub(a, b);
    c.Locate(location);
  });
  // Both workers get command 4, after the clients are located.
  SignalDiskCommand(*rec, kPlaySide, 4);
  SignalDiskCommand(*rec, kRecordSide, 4);
  return 1;
}

int32_t HRL_RECAPI RecorderStartScrub(Recorder* rec, int32_t mode) {
  if (rec == nullptr) return 0;
  {
    // Cleared under speedLock, the lock RecorderNoteScrubSpeed averages under, so the first speeds
    // of a scrub are not averaged with the last scrub's.
    std::lock_guard<std::mutex> hold(rec->speedLock);
    std::fill(std::begin(rec->speedHistory), std::end(rec->speedHistory), 0);
    rec->speedCount = 0;
  }
  rec->scrubMode.store(mode);
  rec->scrubTarget.Exchange(0);
  // Mode and target are reset even with no client, but the state changes only when one is
  // attached.
  if (FirstClient(*rec) == nullptr) return 1;
  SetStates(*rec, kRecScrubbing);
  ForEachClient(*rec, [](RecorderClient& c) { c.Scrub(); });
  return 1;
}

int32_t HRL_RECAPI RecorderSetAsyncHoldLoc(Recorder* rec, int64_t location) {
  if (rec == nullptr) return 0;
  rec->hold.Exchange(location);
  const uint32_t st = LowByte(rec->state[kPlaySide].load());
  // Every state from kRecJobNormalise through kRecJobNoiseGate counts as a job here, so the job
  // states must remain consecutive numbers for this test.
  if (st >= kRecJobNormalise && st <= kRecJobNoiseGate) SignalJob(*rec, st - 4);
  return 1;
}

int32_t HRL_RECAPI RecorderNORMProcess(Recorder* rec, int64_t start, int64_t end, int32_t word,
                                       int32_t flag) {
  return StartJob(rec, {kRecJobNormalise, start, end, word, flag, {}});
}

int32_t HRL_RECAPI RecorderREMDCProcess(Recorder* rec, int64_t start, int64_t end, int32_t word,
                                        int32_t flag) {
  return StartJob(rec, {kRecJobRemoveDc, start, end, word, flag, {}});
}

int32_t HRL_RECAPI RecorderRenderProcess(Recorder* rec, int64_t start, int64_t end) {
  if (rec == nullptr) return 0;
  // Render and the gate scan reuse the stored job word from the last normalise or remove DC run.
  return StartJob(rec, {kRecJobRender, start, end, rec->jobWord.load(), 0, {}});
}

int32_t HRL_RECAPI RecorderNoiseGateScan(Recorder* rec, int64_t start, int64_t end, int32_t p1,
                                         int32_t p2, int32_t p3) {
  if (rec == nullptr) return 0;
  return StartJob(rec, {kRecJobNoiseGate, start, end, rec->jobWord.load(), 0, {start, end, p1, p2, p3}});
}

// Reset only by StartJob for normalise and remove DC.
int32_t HRL_RECAPI RecorderGetMaxPeak(Recorder* rec) { return rec != nullptr ? rec->peak.load() : 0; }

const RecGateOn* HRL_RECAPI RecorderGetNoiseGateOnList(Recorder* rec, int32_t* count) {
  if (rec == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  // Waits until idle so a running scan has finished.
  WaitIdle(*rec);
  const bool valid = rec->gateListValid.load() && !rec->gateList.empty();
  if (count != nullptr) *count = valid ? static_cast<int32_t>(rec->gateList.size()) : 0;
  // Null with count 0 when the list is invalid or empty. The data stays owned by the recorder, and
  // the next gate scan clears it.
  return valid ? rec->gateList.data() : nullptr;
}

int32_t HRL_RECAPI RecorderTimeCodeSlaveArmPlayRec(Recorder* rec, int64_t location, int32_t prepare,
                                                   int32_t) {
  if (rec == nullptr) return 0;
  // Stops whatever runs first, with the same rules as RecorderStop.
  RecorderStop(rec);
  // The stop's own completion comes first: a stop command still queued
  // would otherwise clear the new run's state.
  WaitIdle(*rec);
  // Without prepare, only the location and stream ends change and no disk command is sent, so the
  // buffers must already hold data for this location.
  if (prepare != 0) {
    RecorderPrepAudPlayBufs(rec, location);
    WaitIdle(*rec);
  } else {
    rec->startLoc.Set(location);
    ForEachClient(*rec, [location](RecorderClient& c) { c.Locate(location); });
    const int64_t end = rec->endLoc.Get();
    for (int32_t c = 0; c < ActiveCount(*rec); ++c) ChannelSetStreamEnd(rec->channels[c], end);
  }
  SetStates(*rec, kRecPlaying);
  const int32_t a = rec->tcA.load(), b = rec->tcB.load();
  ForEachClient(*rec, [a, b](RecorderClient& c) { c.Start(true, a, b); });
  return 1;
}

}  // extern "C"

// What stream clients use of the recorder.

int32_t RecorderAttachClient(Recorder* rec, RecorderClient* client, int32_t track) {
  // Returns 0 for a channel that already has a client. The claim happens under clientLock, so two
  // attaches cannot both take one channel.
  if (rec == nullptr || client == nullptr || track < 0 || track >= kRecTracks) return 0;
  TrackChannel& ch = rec->channels[track];
  std::lock_guard<std::mutex> hold(rec->clientLock);
  // The channel gets its buffers here on first attach.
  if (ch.client != nullptr || !ChannelGetBuffers(ch)) return 0;
  ch.client = client;
  ch.recTail.store(0);  // until the client says it has one
  rec->clients.push_back(client);
  return 1;
}

// Removes the client from the list and from every channel that points to it. The channel buffers
// stay allocated.
void RecorderDetachClient(Recorder* rec, RecorderClient* client) {
  if (rec == nullptr || client == nullptr) return;
  std::lock_guard<std::mutex> hold(rec->clientLock);
  std::erase(rec->clients, client);
  for (TrackChannel& ch : rec->channels)
    if (ch.client == client) ch.client = nullptr;
}

// Play layers come from ring 0 and ring 1, and the record ring from ring 2. Answers 0 until the
// channel has buffers.
int32_t RecorderGetChannelView(Recorder* rec, int32_t track, RecorderChannelView* view) {
  if (rec == nullptr || view == nullptr || track < 0 || track >= kRecTracks) return 0;
  TrackChannel& ch = rec->channels[track];
  if (ch.ring[0] == nullptr) return 0;
  *view = {{ch.ring[0], ch.ring[1]}, ch.ring[2]};
  return 1;
}

// The marks point into the channel itself, so they stay valid for as long as the recorder is open.
int32_t RecorderGetSilentMarks(Recorder* rec, int32_t track, const SilentMarks* marks[2]) {
  if (rec == nullptr || marks == nullptr || track < 0 || track >= kRecTracks) return 0;
  TrackChannel& ch = rec->channels[track];
  if (ch.ring[0] == nullptr) return 0;
  marks[0] = &ch.layer[0].silent;
  marks[1] = &ch.layer[1].silent;
  return 1;
}

// Both values are read under bufferLock, so back and fill belong to the same moment. A layer other
// than 0 or 1 leaves the outputs untouched.
void RecorderLayerSpan(Recorder* rec, int32_t track, int32_t layer, int64_t* back, int64_t* fill) {
  if (rec == nullptr || track < 0 || track >= kRecTracks || layer < 0 || layer > 1) return;
  TrackChannel& ch = rec->channels[track];
  std::lock_guard<std::mutex> hold(ch.bufferLock);
  if (back != nullptr) *back = ch.layer[layer].back.Get();
  if (fill != nullptr) *fill = ch.layer[layer].fill.Get();
}

void RecorderSetReadPosition(Recorder* rec, int32_t track, int64_t location) {
  if (rec == nullptr || track < 0 || track >= kRecTracks) return;
  rec->channels[track].read.Set(location);
}

void RecorderSetCaptured(Recorder* rec, int32_t track, int64_t location) {
  if (rec == nullptr || track < 0 || track >= kRecTracks) return;
  TrackChannel& ch = rec->channels[track];
  std::lock_guard<std::mutex> hold(ch.bufferLock);
  ch.captured.Set(location);
}

void RecorderNoteLost(Recorder* rec, int32_t track, int64_t from, int64_t count) {
  // Non-positive counts are ignored. The lost span is [from, from + count).
  if (rec == nullptr || track < 0 || track >= kRecTracks || count <= 0) return;
  TrackChannel& ch = rec->channels[track];
  std::lock_guard<std::mutex> hold(ch.bufferLock);
  ch.lost.Add(from, from + count);
}

void RecorderSetRecordTail(Recorder* rec, int32_t track, uint32_t samples) {
  if (rec == nullptr || track < 0 || track >= kRecTracks) return;
  rec->channels[track].recTail.store(samples);
}

int64_t RecorderGetWritten(Recorder* rec, int32_t track) {
  if (rec == nullptr || track < 0 || track >= kRecTracks) return 0;
  return rec->channels[track].written.Get();
}

int64_t RecorderGetScrubTarget(Recorder* rec, int32_t* speed) {
  if (rec == nullptr) return 0;
  if (speed != nullptr) *speed = rec->scrubSpeed.load();
  return rec->scrubTarget.Get();
}

// A null recorder gets its speed straight back.
int32_t RecorderNoteScrubSpeed(Recorder* rec, int32_t speed) {
  if (rec == nullptr) return speed;
  std::lock_guard<std::mutex> hold(rec->speedLock);
  // The slot index wraps at 16, so the 17th call overwrites slot 0.
  rec->speedHistory[rec->speedCount % 16] = speed;
  ++rec->speedCount;
  // Averages at most the last 16 speeds. Example: speeds 10, 20, 30 give n 3 and sum 60, so the
  // answer is 20.
  const uint32_t n = std::min<uint32_t>(rec->speedCount, 16);
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += rec->speedHistory[i];
  return static_cast<int32_t>(sum / n);
}

void RecorderKickFill(Recorder* rec, bool scrub) {
  if (rec == nullptr) return;
  // Scrubbing wakes both workers with command 5, playing with command 2.
  SignalDiskCommand(*rec, kPlaySide, scrub ? 5 : 2);
  SignalDiskCommand(*rec, kRecordSide, scrub ? 5 : 2);
}

// The workers' stop hands the rest of every channel's recording to disk
// once and leaves them idle, so it comes with the last client to end: a
// client still running may yet hand its last block to its record ring (the
// clients of a group end one after another in one stream callback, plain
// clients each on its own thread). Each client reports itself stopped before
// it asks, so of clients ending together at least one sees them all stopped.
void RecorderClientEnded(Recorder* rec) {
  // Called by each client that ends; only a call that finds every client stopped sends the stops.
  if (rec != nullptr && AllStopped(*rec)) SignalStops(*rec);
}

const RecorderClientApi* HRL_RECAPI RecorderGetClientApi() {
  // The table is built once and its address handed out. Its initialiser is positional, so the
  // entries must follow the struct's member order.
  static const RecorderClientApi api = {
      RecorderAttachClient,   RecorderDetachClient,  RecorderGetChannelView, RecorderLayerSpan,
      RecorderSetReadPosition, RecorderSetCaptured,  RecorderGetWritten,     RecorderGetScrubTarget,
      RecorderNoteScrubSpeed, RecorderKickFill,      RecorderClientEnded,    RecorderGetSilentMarks,
      RecorderNoteLost,       RecorderGetMissed,     RecorderSetRecordTail,
  };
  return &api;
}
