// The tracks of one recorder that native track elements play, as one group
// that a single stream callback advances: every attached track is read for
// the same span of samples in the same callback, so the tracks stay
// aligned to the sample with each other and with the recorder's clock.
//
// A group's clients are the recorder's plain stream clients, one per track
// channel. The recorder starts its clients one after the other; a client of
// a group starts the whole group at once instead, so that no callback can
// advance one track before the others have started. A group that starts
// from standing first calls its restart hook (the stream that carries it
// starts again), so that the start location is played and recorded from
// the stream's first block.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "native/qvNatRec/ringclient.h"

class NatTrackGroup {
 public:
  // `recordTail`: how many samples after the location that plays the input
  // heard there reaches the tracks; a track takes that much input past its
  // end or stop location (RingClient::SetRecordTail), so that a recording
  // keeps everything heard up to there.
  explicit NatTrackGroup(Recorder* rec, std::function<void()> restart = nullptr, uint32_t recordTail = 0)
      : rec_(rec), restart_(std::move(restart)), recordTail_(recordTail) {}
  ~NatTrackGroup();
  Recorder* recorder() const { return rec_; }

  // Attaches track channel `channel` (0..127) of the recorder, played on
  // host playback line `line`. False when the channel cannot be attached
  // (out of range, already taken, no buffers) or the line is taken.
  bool Attach(int32_t channel, int32_t line);
  void Detach(int32_t line);
  bool empty();
  // The lines of the attached tracks, in ascending order.
  std::vector<int32_t> Lines();

  // Plays `n` samples of the tracks on `lines` into `out` (one run of n
  // words per line; a line without a track, or a track that is not
  // playing, gives silence) and, with `in` (one run per line, as `out`),
  // takes each track's run of input into its record ring at the same
  // locations, where the recorder's record list finds it. Every playing
  // track moves on all n samples, in step with the card: what its rings did
  // not hold in time (the disk workers fell behind) it plays as silence and
  // skips (RingClient::Skip). A track that lags behind the others (it
  // started late) skips ahead to them first, which counts as lost input;
  // without `in`, all a track records is lost. Render takes no lock that a
  // disk worker holds across a disk transfer, and allocates nothing once
  // it has served a call of n samples. Answers whether any track played.
  // The first `lostHead` samples of every run of `in` are not what the card
  // heard there (the stream's thread came so late that the driver had
  // begun to record over them; the caller gives silence in their place):
  // the tracks learn that they are lost before the run reaches their record
  // rings, so a disk worker never stores them as a good recording.
  // `playedFrom`, when given, gets the expanded location of the run's first
  // sample (the furthest of the running tracks, as they caught up; counted
  // on through their record tail), -1 when no track runs: learnt under the
  // same lock as the run, so that a track that starts just before it
  // cannot play it unplaced.
  bool Render(const std::vector<int32_t>& lines, uint32_t n, int32_t* const* out,
              const int32_t* const* in = nullptr, uint32_t lostHead = 0, int64_t* playedFrom = nullptr);
  // `n` samples the stream played and recorded without a callback: every
  // playing track moves on past them, learning that their input is lost.
  // Answers the expanded location of the first sample skipped (the furthest
  // of the playing tracks, as Render aligns them), -1 when none played.
  // In a track's record tail that is where the stream stands, past the
  // location where its play ended. `noteFirst`, when given, hears that
  // location before any track learns of its loss: what the caller notes
  // there comes before a disk worker can store the loss as a failed Take,
  // and so before any report of that failure.
  int64_t Skip(const std::vector<int32_t>& lines, uint32_t n,
               const std::function<void(int64_t from)>& noteFirst = nullptr);
  // The expanded location the running tracks have reached (the furthest of
  // them, counted on through their record tail), -1 when none runs.
  int64_t Lead();

 private:
  // A stream client whose start starts its whole group.
  class Client : public RingClient {
   public:
    Client(NatTrackGroup* group, Recorder* rec, int32_t channel) : RingClient(rec, channel), group_(group) {}
    void Start(bool timeCodeSlave, int32_t tcA, int32_t tcB) override;
    void StartAlone(bool timeCodeSlave, int32_t tcA, int32_t tcB) { RingClient::Start(timeCodeSlave, tcA, tcB); }

   private:
    NatTrackGroup* group_;
  };
  void StartAll(bool timeCodeSlave, int32_t tcA, int32_t tcB);

  std::mutex lock_;
  Recorder* rec_;
  std::function<void()> restart_;  // called without the lock: the stream's thread takes it
  uint32_t recordTail_;
  std::map<int32_t, std::unique_ptr<Client>> clients_;  // by line
  std::vector<int32_t> silence_;
};
