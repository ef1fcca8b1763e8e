#include "mixer/arrange/recpass.h"
#include "mixer/arrange/seamtable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mixer/arrange/editpriv.h"
#include "mixer/arrange/partlink.h"
#include "mixer/arrange/partspan.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/model/recchan.h"
#include "mixer/arrange/reclay.h"
#include "mixer/arrange/rectrk.h"
#include "mixer/arrange/services.h"
#include "mixer/arrange/takerefs.h"
#include "mixer/model/arr.h"
#include "mixer/model/host.h"
#include "mixer/model/options.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/taketime.h"
#include "mixer/model/undo.h"
#include "common/util/fileio.h"
#include "common/util/paths.h"
#include "common/util/speaker.h"
#include "common/util/strtab.h"
#include "common/util/strutil.h"
#include "mixer/mix/services.h"
#include "mixer/shell/services.h"

namespace {

constexpr uint32_t kIdsNoFolder = 178;
constexpr uint32_t kIdsLocatorsNotSet = 267;
constexpr uint32_t kUndoRecord = 88;
constexpr uint32_t kIdsDefaultAudioName = 616;
constexpr uint32_t kIdsDefaultMidiName = 618;
constexpr uint32_t kIdsDefaultAutomName = 619;
constexpr uint32_t kTakeAttrRecordedMark = 16;

RecPassSeams g_seams;
bool g_pending = false;  // a pass laid Parts that the stop has not settled
int32_t g_pass = 0;      // the pass being recorded
int32_t g_start = 0;     // where the recording started
int32_t g_end = 0;       // where it ends, and the stacks of its passes
int32_t g_stacks = 1;
// Takes created ahead of the pass, by record track: the first channel of the
// track records into it.
std::vector<std::pair<int32_t, TakeRec*>> g_ahead;

TakeRec* AheadTake(int32_t rec) {
  for (const auto& a : g_ahead)
    if (a.first == rec) return a.second;
  return nullptr;
}

constexpr uint32_t kIdsTimelocked = 317;
constexpr int kWaitSleepMs = 10;
// Looks without progress after which the recorder is taken to have stopped
// writing (3 seconds): the wait ends rather than hang the program.
constexpr int kWaitStallLooks = 300;

bool Reached(int64_t target, const std::vector<int32_t>* tracks) {
  return g_seams.recTransferReached(target, tracks ? tracks->data() : nullptr,
                                    tracks ? static_cast<int32_t>(tracks->size()) : 0) != 0;
}

// Waits until the recorder's transfers have reached `target` (on every
// recording track, or on the loop pass's), keeping the position displays
// moving. A recorder whose transfers stop moving short of the target ends
// the wait.
void WaitForTransfer(int64_t target, const std::vector<int32_t>* tracks = nullptr) {
  if (!g_seams.recTransferReached) return;
  int32_t last = g_seams.recTransferLoc ? g_seams.recTransferLoc() : 0;
  for (int still = 0; !Reached(target, tracks) && still < kWaitStallLooks;) {
    const int32_t at = g_seams.currentLoc ? g_seams.currentLoc() : static_cast<int32_t>(target);
    if (g_seams.showPosition) g_seams.showPosition(at);
    if (g_seams.sleep) g_seams.sleep(kWaitSleepMs);
    const int32_t now = g_seams.recTransferLoc ? g_seams.recTransferLoc() : last;
    still = now > last ? 0 : still + 1;
    last = now;
  }
}

// Where an audio recording of a range ending at `end` takes its input up to:
// what the inputs hear while a location plays reaches the record tracks the
// mixer's play offset later, so the range's Takes record that much further
// (the stream goes on taking input that long past a stop, a punch-out or a
// pass's end), and the offset cut off their heads at the stop leaves each
// Part holding everything heard up to the range's end.
int32_t AudioRecordEnd(int32_t end) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{end} + std::max(MixGetPlayOffset(), 0), INT32_MAX));
}

int32_t Width(int32_t rec) {
  const int32_t w = g_seams.groupWidth ? g_seams.groupWidth(rec) : 1;
  return std::clamp(w, 1, 8);
}

// The first Virtual Track recording `kind` onto `rec`, or -1.
int32_t VirtualTrackOf(int32_t rec, int32_t kind = kRecKindAudio) {
  for (uint32_t t = 0; t < kArrTracks; ++t)
    if (CurArr->Trk[t].RecTrack == static_cast<uint32_t>(rec) &&
        CurArr->Trk[t].RecKind == static_cast<uint32_t>(kind))
      return static_cast<int32_t>(t);
  return -1;
}

std::vector<int32_t> ArmedTracks(int32_t kind) {
  std::vector<int32_t> armed;
  for (int32_t r = 1; r <= RecTrkCount(kind); ++r)
    if (RecTrkGetState(kind, r) == kRecTrkReady) armed.push_back(r);
  return armed;
}
std::vector<int32_t> ArmedAudioTracks() { return ArmedTracks(kRecKindAudio); }

// The record tracks a pass lays Parts for, by kind: the armed ones, or the
// ones a punch-in names.
struct PassTracks {
  std::vector<int32_t> audio, autom, midi;
  const std::vector<int32_t>& Of(int32_t kind) const {
    return kind == kRecKindAudio ? audio : kind == kRecKindMidi ? midi : autom;
  }
};
PassTracks ArmedPassTracks() {
  return {ArmedTracks(kRecKindAudio), ArmedTracks(kRecKindAutom), ArmedTracks(kRecKindMidi)};
}

// The record-track kind of a Part's Take kind (the kinds share their numbers).
int32_t RecKindOf(const PartRec& p) { return p.TakeKind; }

// The mixer's record time code of `start`; null when none.
const TcRec* RecordTimeCode(int32_t start, TcRec* tc) {
  return g_seams.recordTimeCode && g_seams.recordTimeCode(start, tc) ? tc : nullptr;
}

// A recorded Part of `take` over [start, end) with the defaults of a new
// recording.
PartRec RecordedPart(const char* name, int32_t start, int32_t end, uint32_t take, uint16_t kind) {
  PartRec p;
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.Name, sizeof p.Name, "%s", name);
  p.Start = start;
  p.Length = RecordedPartLength(RecordTakeSamples(start, end));
  p.Take = take;
  p.TakeKind = kind;
  p.GainStart = p.GainEnd = 32768;
  p.OverlapLink = p.XfadeInPartner = p.XfadeOutPartner = kArrNoLink;
  p.XfadeInWindow[1] = p.XfadeOutWindow[1] = 255;
  p.Next = kArrNoSlot;
  return p;
}

void TakeName(int32_t rec, int32_t member, int32_t width, char* out) {
  const char* column = g_seams.columnName ? g_seams.columnName(rec) : nullptr;
  char stem[64] = {};
  if (column && *column) {
    std::strncpy(stem, column, 50);
  } else {
    const char* d = StrText(kIdsDefaultAudioName);
    std::strncpy(stem, d && *d ? d : "Audio", 50);
  }
  char stamp[24] = {};
  if (ProcOpts().appendLocalTime && g_seams.localTimeStamp) {
    stamp[0] = ' ';
    g_seams.localTimeStamp(stamp + 1, sizeof stamp - 1);
  }
  char suffix[12] = {};
  if (width > 1) MakeChannelNames(suffix, sizeof suffix, member, width, 0);
  std::snprintf(out, 64, "%.*s%.14s%.11s", stamp[0] ? 36 : 50, stem, stamp, suffix);
  ReplaceBadNameChars(out);
}

// Lays one Part and one empty Take for every armed Midi (or Automation)
// record track of the pass on the given stack: a log Take has one channel,
// its Part the record track's recording channel; the log fills it while
// the transport records. A recorded Midi Take has no tick resolution: its
// events and its length count samples, and it is made as long as its Part,
// which it must hold for an arrangement that plays it to be read back. 0
// after a message.
int LayLogPass(int32_t kind, const std::vector<int32_t>& tracks, int32_t start, int32_t end, int32_t pass,
               int32_t stacks, bool wide) {
  const ProcOptions& o = ProcOpts();
  for (int32_t rec : tracks) {
    const int32_t first = VirtualTrackOf(rec, kind);
    if (first < 0) continue;
    const int32_t vt = first + (stacks > 1 ? pass % stacks : 0);
    if (vt >= static_cast<int32_t>(kArrTracks) || CurArr->Trk[vt].RecTrack != static_cast<uint32_t>(rec) ||
        CurArr->Trk[vt].RecKind != static_cast<uint32_t>(kind))
      continue;
    uint32_t error = 0;
    if (!ArrReserveParts(&CurArr, 1, 1, &error)) {
      MessageBoxById(nullptr, error, kMbWarnOk);
      return 0;
    }
    char name[64] = {};
    const char* d = StrText(kind == kRecKindMidi ? kIdsDefaultMidiName : kIdsDefaultAutomName);
    char stamp[24] = {};
    if (ProcOpts().appendLocalTime && g_seams.localTimeStamp) {
      stamp[0] = ' ';
      g_seams.localTimeStamp(stamp + 1, sizeof stamp - 1);
    }
    std::snprintf(name, sizeof name, "%.36s%.14s", d && *d ? d : (kind == kRecKindMidi ? "Midi" : "Autom"),
                  stamp);
    ReplaceBadNameChars(name);
    NewTakeName(o.folder.c_str(), name);
    TcRec tcRec{};
    const TcRec* tc = RecordTimeCode(start, &tcRec);
    PartRec p = RecordedPart(name, start, end, 0, static_cast<uint16_t>(kind));
    TakeRec* take = kind == kRecKindMidi
                        ? TakeCreateMidi(o.folder.c_str(), 0, static_cast<uint32_t>(p.Length), 0, 0, 0, 0, 0, 1,
                                         name, "", tc, nullptr, &error)
                        : TakeCreateAutom(o.folder.c_str(), 0, 0, 0, 0, 0, 0, 0, 1, name, "", tc, nullptr, &error);
    if (take == nullptr) {
      MessageBoxById(nullptr, error, kMbWarnOk, o.folder.c_str());
      return 0;
    }
    const uint32_t track = static_cast<uint32_t>(vt);
    p.Take = TakeRef(take);
    if (wide || pass > 0) p.Flags |= kPartPassMark;
    p.PlayChannel = RecPlayChannel(rec, pass);
    p.Layer = static_cast<int16_t>(TrkTopLayerInRange(track, CurArr, start, end, 0) + 1);
    if (!ArrInsertPart(&CurArr, p, nullptr, track, &error)) {
      MessageBoxById(nullptr, error, kMbWarnOk);
      return 0;
    }
  }
  return 1;
}

// Lays one Part per channel of every record track of the pass (the armed
// ones) on the given stack; 0 after a message.
int LayPass(int32_t start, int32_t end, int32_t pass, int32_t stacks, int* conflict,
            const PassTracks& tracks = ArmedPassTracks()) {
  const std::vector<int32_t>& armed = tracks.audio;
  const int32_t recordEnd = AudioRecordEnd(end);
  const uint32_t rate = Settings().SampleRate;
  const bool wide = static_cast<int32_t>(armed.size()) > (rate >= 50000 ? 8 : 16);
  const ProcOptions& o = ProcOpts();
  for (int32_t rec : armed) {
    const int32_t first = VirtualTrackOf(rec);
    // A record track carried by a member of a link group below its head
    // records with the head's group, not again on its own.
    if (first < 0 || !ArrTrkIsGroupHead(CurArr, static_cast<uint32_t>(first))) continue;
    const int32_t width = Width(rec);
    const int32_t vt = first + (stacks > 1 ? (pass % stacks) * width : 0);
    if (vt + width > static_cast<int32_t>(kArrTracks)) continue;
    if (CurArr->Trk[vt].RecTrack != static_cast<uint32_t>(rec) || CurArr->Trk[vt].RecKind != kRecKindAudio) continue;
    uint32_t error = 0;
    if (!ArrReserveParts(&CurArr, static_cast<uint32_t>(width), 1, &error)) {
      MessageBoxById(nullptr, error, kMbWarnOk);
      return 0;
    }
    TcRec tcRec{};
    const TcRec* tc = RecordTimeCode(start, &tcRec);
    for (int32_t k = 0; k < width; ++k) {
      char name[64];
      TakeName(rec, k, width, name);
      char unique[64] = {};
      StrCopyN(unique, name, sizeof unique);
      NewTakeName(o.folder.c_str(), unique);
      TakeRec* ahead = k == 0 ? AheadTake(rec) : nullptr;
      TakeRec* take = ahead;
      if (ahead != nullptr) {
        // The Take made ahead already records; it takes the pass's name.
        if (!TakeSetAttr(ahead, kTakeAttrName, reinterpret_cast<uintptr_t>(unique), &error) ||
            (tc && !TakeSetAttr(ahead, kTakeAttrTcStamp, reinterpret_cast<uintptr_t>(tc), &error))) {
          MessageBoxById(nullptr, error, kMbWarnOk, o.folder.c_str());
          return 0;
        }
      } else {
        take = TakeCreateAudio(o.folder.c_str(), o.rec24Bit ? 3 : 2,
                               static_cast<uint32_t>(RecordTakeSamples(start, recordEnd)), 0, 0, 0, 1, unique, "",
                               tc, nullptr, &error);
      }
      if (take == nullptr) {
        MessageBoxById(nullptr, error, kMbWarnOk, o.folder.c_str());
        return 0;
      }
      const uint32_t track = static_cast<uint32_t>(vt + k);
      PartRec p = RecordedPart(unique, start, recordEnd, TakeRef(take), kTakeAudio);
      p.Flags = CurArr->Trk[track].Flags & (kPartLinkNext | kPartLinkPrev);
      if (wide || pass > 0) p.Flags |= kPartPassMark;
      const int32_t member = RecMemberTrack(rec, k);
      p.PlayChannel = RecPlayChannel(member, pass);
      int32_t top = -1;
      for (int32_t m = 0; m < width; ++m)
        top = std::max(top, TrkTopLayerInRange(static_cast<uint32_t>(vt + m), CurArr, start, recordEnd, 0));
      p.Layer = static_cast<int16_t>(top + 1);
      if (conflict) {
        ArrForEachTrackPart(CurArr, track, [&](uint32_t, const PartRec& q) {
          if (q.TakeKind != kTakeAudio || q.Start >= end || arredit::End(q) <= start) return;
          const int32_t qc = q.PlayChannel < 0 ? RecChannelTrack(q.PlayChannel) : q.PlayChannel;
          if (qc >= 1 && (qc - 1) % 192 + 1 == member) *conflict = 1;
        });
      }
      if (!ArrInsertPart(&CurArr, p, nullptr, track, &error)) {
        MessageBoxById(nullptr, error, kMbWarnOk);
        return 0;
      }
      if (g_seams.playTake && ahead == nullptr) g_seams.playTake(member, p.Take, start);
    }
  }
  g_pending = true;
  return LayLogPass(kRecKindMidi, tracks.midi, start, end, pass, stacks, wide) &&
         LayLogPass(kRecKindAutom, tracks.autom, start, end, pass, stacks, wide);
}

// Whether the recording laid Parts for `pass` that are still there.
bool PassHasParts(int32_t pass) {
  bool has = false;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t, const PartRec& q) {
      if (q.PlayChannel < 0 && RecChannelPass(q.PlayChannel) == pass) has = true;
    });
  return has;
}

// Removes the Parts at (slot, track) with their Take files.
void RemoveWithTakes(const std::vector<std::pair<uint32_t, uint32_t>>& parts) {
  for (const auto& r : parts) {
    if (TakeRec* take = TakeFromRef(ArrPart(CurArr, r.first)->Take)) TakeDeleteFile(take);
    ArrUnlinkPart(CurArr, r.first, r.second);
  }
}

// Trims the Parts being recorded in `pass` at `position` (an audio Part
// where its input heard up to there ends, AudioRecordEnd): a Part starting
// there or later is removed with its Take; one reaching past it ends there.
// pass -1: the Parts of every pass whose record track is no longer armed.
// With `only`, just the Parts of the listed record tracks of their kind.
void TrimPass(int32_t stopPosition, int32_t pass, const PassTracks* only = nullptr) {
  const int32_t audioEnd = AudioRecordEnd(stopPosition);
  std::vector<std::pair<uint32_t, uint32_t>> remove;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t slot, const PartRec& q) {
      if (q.PlayChannel >= 0) return;
      if (pass >= 0 && RecChannelPass(q.PlayChannel) != pass) return;
      if (pass < 0 && RecTrkGetState(RecKindOf(q), RecChannelTrack(q.PlayChannel)) != kRecTrkSafe) return;
      if (only) {
        const std::vector<int32_t>& listed = only->Of(RecKindOf(q));
        if (std::find(listed.begin(), listed.end(), RecChannelTrack(q.PlayChannel)) == listed.end()) return;
      }
      PartRec& p = *ArrPart(CurArr, slot);
      const int32_t position = p.TakeKind == kTakeAudio ? audioEnd : stopPosition;
      if (p.Start >= position) {
        remove.push_back({slot, t});
      } else if (arredit::End(p) > position) {
        p.Length = position - p.Start;
        // An Audio Take's length is its samples, as a recording of the
        // shortened range makes it; a Midi Take ends with its Part (one
        // whose header cannot be written keeps its longer length, which
        // still holds the Part); an Automation Take's length counts its
        // events.
        uint32_t error = 0;
        if (p.TakeKind == kTakeAudio)
          TakeSetAttr(TakeFromRef(p.Take), kTakeAttrLength,
                      static_cast<uintptr_t>(RecordTakeSamples(p.Start, position)), &error);
        else if (p.TakeKind == kTakeMidi)
          TakeSetLenAtKind(TakeFromRef(p.Take), kTakeMidi, p.Start - p.Offset, p.Offset + p.Length, &error);
      }
    });
  RemoveWithTakes(remove);
}

// What the inputs hear while location X plays reaches the record tracks at
// X + the mixer's play offset (the stream's buffer and the card's blocks
// lie between). Once the last audio is on disk, the head of every audio
// Take just recorded is cut by that offset, so that each Part holds at
// each location what was heard while that location played; recorded that
// much past its stop (AudioRecordEnd), the Part ends at the stop again. A
// Part no longer than the offset recorded nothing that was heard and goes
// with its Take. A Take whose header cannot be written keeps its Part as
// recorded, after the message.
void CutRecordLatency() {
  const int32_t offset = MixGetPlayOffset();
  if (offset <= 0) return;
  std::vector<std::pair<uint32_t, uint32_t>> remove;
  uint32_t failed = 0;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t slot, const PartRec& q) {
      if (q.PlayChannel >= 0 || q.TakeKind != kTakeAudio) return;
      PartRec& p = *ArrPart(CurArr, slot);
      TakeRec* take = TakeFromRef(p.Take);
      if (take == nullptr) return;
      if (p.Length <= offset) {
        remove.push_back({slot, t});
        return;
      }
      const uint64_t data = TakeGetAttr(take, kTakeAttrDataStart) +
                            uint64_t{TakeGetAttr(take, kTakeAttrBytesPerSample)} * static_cast<uint32_t>(offset);
      uint32_t error = 0;
      if (data > UINT32_MAX || !TakeSetAttr(take, kTakeAttrDataStart, static_cast<uintptr_t>(data), &error)) {
        if (failed == 0) failed = error ? error : kIdsNoFolder;
        return;
      }
      p.Length -= offset;
    });
  RemoveWithTakes(remove);
  if (failed != 0) MessageBoxById(nullptr, failed, kMbWarnOk, ProcOpts().folder.c_str());
}

// A recording's Take was made one sample longer than its range, which the
// recorder never writes (it records up to its end, not at it): once the
// last audio is on disk every audio Take just recorded is cut to end where
// its Part ends, so that the Take holds what was heard, to its last
// sample, and nothing else.
void EndTakesWithTheirParts() {
  uint32_t failed = 0;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t, const PartRec& p) {
      if (p.PlayChannel >= 0 || p.TakeKind != kTakeAudio) return;
      TakeRec* take = TakeFromRef(p.Take);
      const int64_t end = int64_t{p.Offset} + std::max(p.Length, 0);
      if (take == nullptr || end <= 0 || static_cast<int64_t>(TakeGetAttr(take, kTakeAttrLength)) <= end) return;
      uint32_t error = 0;
      if (!TakeSetAttr(take, kTakeAttrLength, static_cast<uintptr_t>(end), &error) && failed == 0)
        failed = error ? error : kIdsNoFolder;
    });
  if (failed != 0) MessageBoxById(nullptr, failed, kMbWarnOk, ProcOpts().folder.c_str());
}

// Settles a recorded Part with its surroundings: with Parts not allowed to
// overlap, the Parts under it are cut away on every track of its
// channel-link group (ArrLayRecordedParts, from the group's head; a
// timelocked Part stays, with message 317 once); with play channels not
// allowed to overlap across tracks, the other tracks' Parts on its channel
// are muted. The other Parts of the recording carry the pass mark and stay.
void SettleRecordedPart(uint32_t slot, uint32_t track, bool* timelockShown) {
  const PartRec r = *ArrPart(CurArr, slot);
  if (EditOverlapMode == 40892 && !(r.Flags & kPartLinkPrev)) {
    uint32_t result = 0;
    if (!ArrLayRecordedParts(nullptr, &result, &CurArr, slot, r.Start, static_cast<int32_t>(arredit::End(r)),
                            track) &&
        result != 0 && !(result == kIdsTimelocked && *timelockShown)) {
      MessageBoxById(nullptr, result, kMbWarnOk);
      *timelockShown = *timelockShown || result == kIdsTimelocked;
    }
  }
  if (EditMultiOutMode == 40896) ArrMuteSameOutputOverlaps(CurArr, slot, track, nullptr, 0);
}

}  // namespace

namespace {

std::vector<int32_t> Listed(const int32_t* tracks, int32_t count) {
  return tracks != nullptr && count > 0 ? std::vector<int32_t>(tracks, tracks + count) : std::vector<int32_t>();
}

// Lays the Parts of the pass being recorded for `tracks` from `position` to
// the recording's end; a failure rolls the recording back.
int LayPassDuringRecording(int32_t position, const PassTracks& tracks) {
  if (!LayPass(position, g_end, g_pass, g_stacks, nullptr, tracks)) {
    ArrRecordRollback();
    return 0;
  }
  ArrRelinkOverlaps(CurArr);
  ArrSyncTakeRefs(CurArr, 0);
  arredit::RebuildPlay();
  return 1;
}

void TrimListed(int32_t position, const PassTracks& only) {
  if (!g_pending || (only.audio.empty() && only.autom.empty() && only.midi.empty())) return;
  TrimPass(position, g_pass, &only);
  ArrRelinkOverlaps(CurArr);
  arredit::RebuildPlay();
}

}  // namespace

void ArrTrimRecordParts(int32_t position, const int32_t* audioTracks, int32_t count) {
  TrimListed(position, {Listed(audioTracks, count), {}, {}});
}

void ArrTrimRecordTracks(int32_t position, const int32_t* audio, int32_t audioCount, const int32_t* autom,
                         int32_t automCount, const int32_t* midi, int32_t midiCount) {
  TrimListed(position, {Listed(audio, audioCount), Listed(autom, automCount), Listed(midi, midiCount)});
}

void ArrRedrawRecordParts(DcHandle dc) {
  if (!g_pending || dc == nullptr) return;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t slot, const PartRec& p) {
      if (p.PlayChannel < 0) ArrDrawPart(dc, CurArr, slot, t, 1, 0);
    });
}

void RecSetPassSeams(const RecPassSeams& seams) { g_seams = seams; }
const SeamEntry kRecPassSeamEntry("RecSetPassSeams", [] { return SeamTableWhole(g_seams); });

int ArrRecordRollback() {
  UndoSuspend(0);
  if (!g_pending) return 0;
  g_pending = false;
  UndoApply(0);
  ArrSyncTakeRefs(CurArr, 0);
  arredit::RebuildPlay();
  return 1;
}

// Creates one Take per armed record track before the recording starts,
// named from the time stamp and the track, and directs the recording into
// it from `start`; then moves the start up to where the recorder already
// is. 0 after a message, or when nothing is left to record.
int CreateTakesAhead(int32_t* start, int32_t end) {
  const ProcOptions& o = ProcOpts();
  char stamp[24] = "";
  if (g_seams.localTimeStamp) g_seams.localTimeStamp(stamp, sizeof stamp);
  for (int32_t rec : ArmedAudioTracks()) {
    char name[64];
    std::snprintf(name, sizeof name, "%s %d", stamp, static_cast<int>(rec));
    ReplaceBadNameChars(name);
    NewTakeName(o.folder.c_str(), name);
    uint32_t error = 0;
    TakeRec* take = TakeCreateAudio(o.folder.c_str(), o.rec24Bit ? 3 : 2,
                                    static_cast<uint32_t>(RecordTakeSamples(*start, AudioRecordEnd(end))), 0, 0,
                                    0, 1, name, "", nullptr, nullptr, &error);
    if (take == nullptr) {
      MessageBoxById(nullptr, error, kMbWarnOk, o.folder.c_str());
      return 0;
    }
    g_ahead.push_back({rec, take});
    if (g_seams.playTake) g_seams.playTake(rec, TakeRef(take), *start);
  }
  const int32_t at = g_seams.currentLoc ? g_seams.currentLoc() : *start;
  if (at <= *start) return 1;
  if (at >= end) return 0;
  // The recorder has passed the start: the Takes' valid data begin that
  // much later.
  for (const auto& a : g_ahead) {
    const uint64_t bps = TakeGetAttr(a.second, kTakeAttrBytesPerSample);
    const uint64_t data = TakeGetAttr(a.second, kTakeAttrDataStart) + bps * static_cast<uint64_t>(at - *start);
    uint32_t error = 0;
    if (data > UINT32_MAX || !TakeSetAttr(a.second, kTakeAttrDataStart, static_cast<uintptr_t>(data), &error)) {
      MessageBoxById(nullptr, error ? error : kIdsNoFolder, kMbWarnOk, o.folder.c_str());
      return 0;
    }
  }
  *start = at;
  return 1;
}

int ArrRecordPass(int32_t* start, int32_t* end, int createTakes, int* conflict) {
  if (*start >= *end) return arredit::Refuse(kIdsLocatorsNotSet);
  const ProcOptions& o = ProcOpts();
  if (o.folder.empty() || !FioDirExists(o.folder.c_str())) {
    MessageBoxById(nullptr, kIdsNoFolder, kMbWarnOk, o.folder.c_str());
    return 0;
  }
  if (!arredit::BeginStep(kUndoRecord)) return 0;
  UndoSuspend(1);
  g_pending = true;
  g_pass = 0;
  g_ahead.clear();
  if (conflict) *conflict = 0;
  // Play/record mode bit 3 records without Takes made ahead.
  if (createTakes && !(Settings().PlayRecMode & kModeOption3) && !CreateTakesAhead(start, *end)) {
    g_ahead.clear();
    ArrRecordRollback();
    return 0;
  }
  const int laid = LayPass(*start, *end, 0, 1, conflict);
  g_ahead.clear();
  g_start = *start;
  g_end = *end;
  g_stacks = 1;
  if (!laid) {
    ArrRecordRollback();
    return 0;
  }
  ArrRelinkOverlaps(CurArr);
  ArrSyncTakeRefs(CurArr, 0);
  arredit::RebuildPlay();
  ArrChangeCountRaise();
  return 1;
}

int ArrRecordLoopStep(int32_t position, int32_t end, int32_t pass, int32_t stacks) {
  TrimPass(position, -1);  // punched out
  if (position >= end) return 0;
  // A stream that stopped at the pass's end took the input heard up to
  // there; one that wrapped to the loop's start without stopping (the
  // seamless loop) records the next pass from there, and what it records
  // for the play offset after the wrap, heard before it, still goes to
  // this pass's Takes (the recorder writes it past the loop's end).
  const int32_t folded = g_seams.currentLoc ? g_seams.currentLoc() : end;
  const bool wrapped = g_pending && folded < end;
  // The pass's Takes are directed to the tracks only once the recorder has
  // passed the pass start; after a wrap, once what it recorded before the
  // wrap and the play offset after it is on disk: the record lists map the
  // loop's locations, so what is written after the switch goes to the
  // next pass's Takes. The wrap lies behind the recorder's unfolded
  // location as far as its location lies past the pass start.
  const std::vector<int32_t> armed = ArmedAudioTracks();
  const int64_t unfolded = g_seams.recorderLoc ? g_seams.recorderLoc() : -1;
  WaitForTransfer(wrapped && unfolded >= 0
                      ? unfolded - std::max(folded - position, 0) + std::max(MixGetPlayOffset(), 0)
                      : position,
                  &armed);
  g_pass = pass;
  g_end = end;
  g_stacks = std::max(stacks, 1);
  return LayPassDuringRecording(position, ArmedPassTracks());
}

int32_t ArrRecordPassStart() { return g_start; }
int ArrRecordPassPending() { return g_pending ? 1 : 0; }

int ArrRecordPunchIn(int32_t position, const int32_t* audio, int32_t audioCount, const int32_t* autom,
                     int32_t automCount, const int32_t* midi, int32_t midiCount) {
  if (!g_pending || position >= g_end) return 0;
  return LayPassDuringRecording(position,
                                {Listed(audio, audioCount), Listed(autom, automCount), Listed(midi, midiCount)});
}

int ArrRecordStop(int32_t stopPosition, int32_t lastPass) {
  UndoSuspend(0);
  if (!g_pending) return 0;
  g_pending = false;
  TrimPass(stopPosition, lastPass);
  // The last audio, heard up to the stop and taken the play offset past it,
  // must reach the disk before the Takes are cut and the play data rebuilt.
  const int64_t recorder = g_seams.recorderLoc ? g_seams.recorderLoc() : -1;
  WaitForTransfer((recorder >= 0 ? recorder : stopPosition) + std::max(MixGetPlayOffset(), 0));
  CutRecordLatency();
  EndTakesWithTheirParts();
  // A stop right where a loop pass began leaves that pass empty: the pass
  // before it is the one heard.
  const int32_t audible = !PassHasParts(lastPass) && lastPass > 0 ? lastPass - 1 : lastPass;
  // The pass marks of earlier recordings go; this one's Parts get theirs.
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t slot, const PartRec&) {
      ArrPart(CurArr, slot)->Flags &= ~kPartPassMark;
    });
  std::vector<std::pair<uint32_t, uint32_t>> recorded;
  for (uint32_t t = 0; t < kArrTracks; ++t)
    ArrForEachTrackPart(CurArr, t, [&](uint32_t slot, const PartRec& q) {
      if (q.PlayChannel >= 0) return;
      recorded.push_back({slot, t});
      PartRec& p = *ArrPart(CurArr, slot);
      const int32_t rec = RecChannelTrack(p.PlayChannel);
      // The last pass plays; earlier passes stay as silent members of the stack.
      p.PlayChannel = RecChannelPass(p.PlayChannel) == audible ? rec : rec + 192;
      p.Flags |= kPartPassMark;
      uint32_t error = 0;
      TakeSetAttr(TakeFromRef(p.Take), kTakeAttrRecordedMark, 100, &error);
      if (p.TakeKind == kTakeAutom && g_seams.automKnobRef) p.AutoMapValue = g_seams.automKnobRef(p.Take);
    });
  ArrRelinkOverlaps(CurArr);
  bool timelockShown = false;
  for (const auto& [slot, track] : recorded) {
    const PartRec* p = ArrPart(CurArr, slot);
    if (p != nullptr && p->Start != kPartFreeStart && p->TakeKind == kTakeAudio && p->PlayChannel >= 1 &&
        p->PlayChannel <= 192)
      SettleRecordedPart(slot, track, &timelockShown);
  }
  ArrRelinkOverlaps(CurArr);
  ArrSyncTakeRefs(CurArr, 0);
  arredit::RebuildPlay();
  ArrChangeCountRaise();
  return 1;
}
