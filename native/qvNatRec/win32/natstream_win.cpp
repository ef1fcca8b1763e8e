// The native tracks' road to and from the card: one wave stream of the
// device library per recorder, on the wave device \\.\Qvwave, whose
// outputs are the host playback channels of the recorder's attached
// tracks and whose inputs are the host record channels of the same
// numbers. The stream thread's block callback fills the half of the
// buffer that the driver has just played with the next samples of every
// attached track and hands the half the driver has just recorded to the
// tracks' record rings at the same locations, all in one call, and so
// also drives the recorder's clock (the first attached track's client).
// What a track records therefore lies one buffer (kStreamFrames) after the
// location that was playing when the card heard it.
//
// Attaching or detaching a track maps the stream anew: stopped, mapped
// with the new set of channels, started again.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Drv/Qvdrv/qvdrv.h"
#include "native/qvNatRec/elemnatlink.h"
#include "native/qvNatRec/natgroup.h"
#include "native/qvNatRec/natroad.h"
#include "native/qvNatRec/natsync.h"
#include "native/qvNatRec/recclient.h"

namespace {

// Frames of the stream buffer (two halves).
constexpr uint32_t kStreamFrames = kNatElemStreamFrames;
constexpr uint32_t kHalfFrames = kStreamFrames / 2;

// The stream's buffer: the map carries its address as 32 bits, so on a
// 64-bit build it is placed below 4 GB.
uint8_t* AllocLow(SIZE_T bytes) {
  if (sizeof(void*) == 4)
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  for (uint64_t at = 0x10000000; at + bytes < 0x100000000ull; at += 0x01000000) {
    void* p = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(at)), bytes, MEM_RESERVE | MEM_COMMIT,
                           PAGE_READWRITE);
    if (p) return static_cast<uint8_t*>(p);
  }
  return nullptr;
}

std::string LastErrorText(const char* what) {
  char text[256];
  std::snprintf(text, sizeof text, "%s (error %lu)", what, static_cast<unsigned long>(GetLastError()));
  return text;
}

class NatTrackStream final : public CQvWave {
 public:
  // The input heard while a location plays reaches the tracks the record
  // latency later: each track takes that much input past its end.
  explicit NatTrackStream(Recorder* rec) : group_(rec, [this] { Restart(); }, kNatElemRecordLatency) {}
  ~NatTrackStream() {
    std::lock_guard<std::mutex> hold(restartLock_);
    Release();
  }
  void* Delete(unsigned flags) override { return DeleteAs(this, flags); }

  NatTrackGroup& group() { return group_; }

  bool OpenDevice(std::string* error) {
    if (Open("Qvwave", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, nullptr)) return true;
    *error = LastErrorText("the wave device \\\\.\\Qvwave does not open");
    return false;
  }

  // Stops the stream and maps it to the group's lines, as record and
  // playback channels; starts it again when there are any. Where the card
  // has no record channels of those numbers the tracks are played alone
  // (and record nothing). False with the reason when the map or the start
  // fails (the stream is left stopped and unmapped).
  bool Remap(std::string* error) {
    std::lock_guard<std::mutex> hold(restartLock_);
    Release();
    const std::vector<int32_t> lines = group_.Lines();
    if (lines.empty()) return true;
    if (lines.size() > 127 || lines.back() > 255) {
      *error = "more host playback channels than one stream carries";
      return false;
    }
    if (MapLines(lines, true, error)) return true;
    Report(lines.front(), *error + "; the tracks record nothing");
    return MapLines(lines, false, error);
  }

  // Maps and starts the stream again, from its first half with the buffer
  // silent and the card's stream started anew: the recorder starts from
  // standing, its start location is the first thing the stream plays, and
  // what it records begins a few blocks after the card's inputs started.
  // Tracks that just ended (a pass of a loop reached the right locator)
  // handed their last samples to the stream up to a buffer before the card
  // plays them: the card plays those out first.
  void Restart() {
    std::lock_guard<std::mutex> hold(restartLock_);
    if (memory_ == nullptr) return;
    WaitPlayedOut();
    const std::vector<int32_t> lines = lines_;
    const bool record = inputs_ != 0;
    Release();
    std::string error;
    if (!MapLines(lines, record, &error)) Report(lines.front(), error);
  }

  static void Report(int32_t line, const std::string& error) {
    char text[400];
    std::snprintf(text, sizeof text, "qvNatRec: native track %d: %s\n", line + 1, error.c_str());
    OutputDebugStringA(text);
  }

 private:
  // Maps the lines as playback channels, and with `record` as record
  // channels too (the record runs first in the buffer), and starts.
  bool MapLines(const std::vector<int32_t>& lines, bool record, std::string* error) {
    const size_t inputs = record ? lines.size() : 0;
    const SIZE_T bytes = SIZE_T{kStreamFrames} * 4 * (inputs + lines.size());
    memory_ = AllocLow(bytes);
    if (memory_ == nullptr) {
      *error = "no memory below 4 GB for the stream buffer";
      return false;
    }
    std::vector<uint8_t> map(12 + inputs + lines.size());
    map[0] = 4;  // 32-bit samples
    map[1] = static_cast<uint8_t>(inputs);
    map[2] = static_cast<uint8_t>(lines.size());
    map[3] = 0;
    const uint32_t frames = kStreamFrames;
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory_));
    std::memcpy(&map[4], &frames, 4);
    std::memcpy(&map[8], &address, 4);
    for (size_t i = 0; i < inputs; ++i) map[12 + i] = static_cast<uint8_t>(lines[i]);
    for (size_t i = 0; i < lines.size(); ++i) map[12 + inputs + i] = static_cast<uint8_t>(lines[i]);
    qvChannelInfo info{};
    if (!Map(reinterpret_cast<qvChannelMap*>(map.data()), &info)) {
      *error = LastErrorText(record ? "the card's host record and playback channels could not be mapped"
                                    : "the card's host playback channels could not be mapped");
    } else {
      lines_ = lines;
      inputs_ = inputs;
      runs_.assign(lines.size(), nullptr);
      taken_.assign(inputs, std::vector<int32_t>(kHalfFrames));
      inRuns_.clear();
      for (const std::vector<int32_t>& run : taken_) inRuns_.push_back(run.data());
      {
        std::lock_guard<std::mutex> hold(switchLock_);
        switches_ = 0;
        sounding_ = false;
        started_ = false;
        playedTo_ = -1;
      }
      {
        std::lock_guard<std::mutex> hold(blockLock_);
        serving_ = true;
      }
      if (Start()) return true;
      *error = LastErrorText("the stream did not start");
    }
    Release();
    return false;
  }

  // Waits until the card has played every half a track played into, and
  // the driver's play lead after it; at most kPlayOutWaitMs, for a stream
  // whose thread or card stopped meanwhile.
  void WaitPlayedOut() {
    std::unique_lock<std::mutex> hold(switchLock_);
    if (!sounding_) return;
    switched_.wait_for(hold, std::chrono::milliseconds(kPlayOutWaitMs),
                       [this] { return ((switches_ - lastSound_) & kHalvesMask) >= kPlayOutHalves; });
    sounding_ = false;
  }

  // Stops the stream and frees its mapping and buffer. A driver that
  // refuses to stop leaves the stream's thread waiting on it, and the card
  // may still take the buffer: the thread is told to end at its next wake
  // without touching anything (Block holds blockLock_ throughout), given
  // kPlayOutWaitMs to do so and otherwise ended here, as the device
  // library ends a thread it cannot reach; the buffer is left to the card,
  // not freed.
  void Release() {
    if (memory_ == nullptr) return;
    const bool stopped = Stop();
    const std::string refused = stopped ? std::string() : LastErrorText("the stream did not stop");
    {
      std::lock_guard<std::mutex> hold(blockLock_);
      serving_ = false;
    }
    if (!stopped && m_thread != nullptr) {
      if (WaitForSingleObject(m_thread, kPlayOutWaitMs) != WAIT_OBJECT_0) TerminateThread(m_thread, 0xFFFFFFFF);
      CloseHandle(m_thread);
      m_thread = nullptr;
      Report(lines_.empty() ? 0 : lines_.front(), refused + "; its buffer is left to the card");
    } else {
      Map(nullptr, nullptr);
      VirtualFree(memory_, 0, MEM_RELEASE);
    }
    memory_ = nullptr;
    lines_.clear();
    inputs_ = 0;
  }

  // On the stream thread: the driver has played and recorded one half and
  // moved on to the other; the half just played gets the next samples, and
  // the half just recorded goes to the record rings at the same locations.
  // Which half that is comes from the driver's position (frames since the
  // start, whole halves at a switch): a thread that wakes late for a switch
  // is told only of the last one, and counting wakes would from then on
  // fill the half the driver is playing and take the half it is recording.
  // The halves it missed were played and recorded unseen: the tracks skip
  // them, and a recording learns that those samples are lost. The position
  // is read again once the half just recorded is copied out of the buffer:
  // a thread held up past the next switch (before or during the copy) took
  // the head of that half after the driver had begun to record over it.
  // Those frames are silenced in the copy and noted lost before the tracks
  // take it, so no disk worker stores them as a good recording. Read once
  // more after the fill, the position tells as much of the half just
  // filled: the card took its head before the fill reached it, and played
  // what the buffer held there; the run is noted with that head.
  BOOL WINAPI Block() override {
    std::lock_guard<std::mutex> serve(blockLock_);
    if (!serving_) return FALSE;  // released: the thread ends
    const uint32_t finished = Position() / kHalfFrames;
    // The first wake sets the stream's time: until then the card played
    // the silent buffer, and what it plays and records from here on lies
    // one buffer apart whenever the thread first came.
    uint32_t handled = 0;
    {
      std::lock_guard<std::mutex> hold(switchLock_);
      if (!started_) {
        started_ = true;
        switches_ = finished - 1;
      }
      handled = switches_;
    }
    const uint32_t missed = (finished - handled - 1) & kHalvesMask;
    if (finished == handled || missed > kHalvesMask / 2) return TRUE;  // no new switch
    if (missed != 0) NoteMissed(handled + 1, missed);
    const uint32_t half = (finished - 1) & 1;
    auto* words = reinterpret_cast<int32_t*>(memory_);
    for (size_t i = 0; i < inputs_; ++i)
      std::memcpy(taken_[i].data(), words + i * kStreamFrames + half * kHalfFrames, kHalfFrames * sizeof(int32_t));
    const uint32_t over = inputs_ != 0 ? TakenAgain(finished) : 0;
    for (size_t i = 0; i < inputs_; ++i) std::memset(taken_[i].data(), 0, over * sizeof(int32_t));
    for (size_t i = 0; i < lines_.size(); ++i)
      runs_[i] = words + (inputs_ + i) * kStreamFrames + half * kHalfFrames;
    // Learnt with the run itself: a track that reaches its end in this half
    // stops playing, and a start that comes just before the run plays it.
    int64_t lead = -1;
    const bool played =
        group_.Render(lines_, kHalfFrames, runs_.data(), inputs_ != 0 ? inRuns_.data() : nullptr, over, &lead);
    const uint32_t staleHead = TakenAgain(finished);
    if (staleHead != 0) NoteLateFill(finished, staleHead, lead, played);
    {
      std::lock_guard<std::mutex> hold(switchLock_);
      switches_ = finished;
      if (played) {
        sounding_ = true;
        lastSound_ = finished;
      }
    }
    if (played && lead >= 0) {
      playedTo_ = lead + kHalfFrames;
      playedAt_ = finished;
    }
    switched_.notify_all();
    return TRUE;
  }

  // The `missed` halves from switch `first` on were played and recorded
  // unseen: the tracks skip them, and the recorder notes the run with where
  // the tracks were and when, for the program's report.
  // Where no track runs any more (they ended, or the transport stands),
  // nothing was recorded there, and the card played what the buffer held
  // a buffer before: the tracks' last samples only when they filled that
  // half (StaleSound), otherwise silence, which was due. Only the former is
  // a loss, placed where the time line would have been, counted on from
  // the last half a track played into. The run is noted before the tracks
  // learn of their loss: the program, told of a Take that failed for it,
  // finds the run already noted.
  void NoteMissed(uint32_t first, uint32_t missed) {
    group_.Skip(lines_, missed * kHalfFrames, [&](int64_t from) {
      uint32_t flags = 0;
      if (from >= 0) {
        flags = kRecMissedPlayed | (inputs_ != 0 ? kRecMissedRecorded : 0);
      } else if (StaleSound(first)) {
        flags = kRecMissedPlayed;
        from = CountedLocation(first);
      } else {
        return;
      }
      RecorderNoteMissed(group_.recorder(), {first, missed, from, NatTickMs(), flags, from});
    });
  }

  // The half filled at switch `finished` (from location `lead`, -1 where no
  // track ran) was filled after the card had taken its first `head` frames,
  // which played what the buffer held a buffer before.
  void NoteLateFill(uint32_t finished, uint32_t head, int64_t lead, bool played) {
    if (lead < 0 && !StaleSound(finished)) return;
    const int64_t from = lead >= 0 ? lead : CountedLocation(finished);
    const uint32_t flags = RecMissedLateFlags(head) | (played ? kRecMissedPlayed : 0);
    RecorderNoteMissed(group_.recorder(), {finished, 0, from, NatTickMs(), flags, from});
  }

  // Whether the half due at switch `at` held, when the thread missed it or
  // filled it late, what a track played into it a buffer before (the same
  // half, two switches earlier), or a later fill.
  bool StaleSound(uint32_t at) const {
    return playedTo_ >= 0 && static_cast<int32_t>(at - playedAt_) <= 2;
  }

  // The location of the half filled (or due) at switch `at`, counted on
  // from the last half a track played into; -1: none since the start.
  int64_t CountedLocation(uint32_t at) const {
    return playedTo_ >= 0 ? playedTo_ + int64_t{at - playedAt_ - 1} * kHalfFrames : -1;
  }

  // The driver's frames since the start: now, or as the wake told them
  // when the driver does not answer.
  uint32_t Position() {
    DWORD words[9] = {};
    DWORD got = 0;
    if (IoControl(IOCTL_QV_WAVE_POSITION, nullptr, 0, words, sizeof words, &got) && got >= 4) return words[0];
    return m_status[0];
  }

  // Frames of the half handled at switch `finished` that the driver has
  // taken again since it came back to that half at the switch after next:
  // recorded over (before the copy out) or played (before the fill).
  uint32_t TakenAgain(uint32_t finished) {
    const auto past = static_cast<int32_t>(Position() - (finished + 1) * kHalfFrames);
    return past <= 0 ? 0 : std::min(static_cast<uint32_t>(past), kHalfFrames);
  }

  std::mutex restartLock_;  // the map and the buffer against a restart
  // The stream thread's work on the buffer against its release: held by
  // Block throughout; serving_ false tells the thread to end.
  std::mutex blockLock_;
  bool serving_ = false;
  NatTrackGroup group_;
  uint8_t* memory_ = nullptr;
  std::vector<int32_t> lines_;
  std::vector<int32_t*> runs_;
  size_t inputs_ = 0;  // record runs ahead of the playback runs: 0 or one per line
  std::vector<std::vector<int32_t>> taken_;  // the half just recorded, copied out per line
  std::vector<const int32_t*> inRuns_;       // taken_'s runs
  // The switches, as the stream thread handles them, against a restart
  // waiting for the card to play out.
  std::mutex switchLock_;
  std::condition_variable switched_;
  uint32_t switches_ = 0;   // the driver's half switches handled since the start
  uint32_t lastSound_ = 0;  // the last switch at which a track played into the buffer
  bool sounding_ = false;   // since the start, a track played into the buffer
  bool started_ = false;    // the first wake since the start came
  // The location the tracks reached in the last half they played into, and
  // the switch at which it was filled (the stream's thread only); -1: none
  // since the start.
  int64_t playedTo_ = -1;
  uint32_t playedAt_ = 0;
  // Half switches as the 32-bit position counts them.
  static constexpr uint32_t kHalvesMask = 0xFFFFFFFFu / kHalfFrames;
  static_assert(kHalfFrames < (1u << (32 - kRecMissedHeadShift)), "a late fill's head fits its flags");
  // A half filled at a switch is played between the next two; the driver
  // copies it to the card a few blocks ahead of playing, so the half after
  // it has gone to the card too once a third switch came.
  static constexpr uint32_t kPlayOutHalves = 3;
  // Three halves at the slowest rate the boards run, with room to spare.
  static constexpr uint32_t kPlayOutWaitMs = 1000;
};

// The streams by recorder. Never destroyed: a stream still open when the
// process ends is not stopped from the library's unload, where the driver
// it would ask may be gone already.
std::mutex& g_lock = *new std::mutex;
std::map<Recorder*, std::unique_ptr<NatTrackStream>>& g_streams = *new std::map<Recorder*, std::unique_ptr<NatTrackStream>>;

void Report(int32_t line, const std::string& error) { NatTrackStream::Report(line, error); }

}  // namespace

bool NatRoadAttach(Recorder* rec, int32_t channel, int32_t line, std::string* error) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::unique_ptr<NatTrackStream>& stream = g_streams[rec];
  if (!stream) {
    stream = std::make_unique<NatTrackStream>(rec);
    if (!stream->OpenDevice(error)) {
      Report(line, *error);
      g_streams.erase(rec);
      return false;
    }
  }
  if (!stream->group().Attach(channel, line)) {
    *error = "the recorder's track channel cannot be attached";
  } else if (stream->Remap(error)) {
    return true;
  } else {
    stream->group().Detach(line);
    std::string again;
    stream->Remap(&again);
  }
  Report(line, *error);
  if (stream->group().empty()) g_streams.erase(rec);
  return false;
}

void NatRoadDetach(Recorder* rec, int32_t line) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto it = g_streams.find(rec);
  if (it == g_streams.end()) return;
  it->second->group().Detach(line);
  if (it->second->group().empty()) {
    g_streams.erase(it);
    return;
  }
  std::string error;
  if (!it->second->Remap(&error)) Report(line, error);
}
