/*
 * Advances one recorder's attached tracks together from a single stream callback. The clients are
 * kept by playback line under `lock_`. Attach builds a client outside that lock. Render first
 * brings the running tracks up to the furthest cursor, then advances each requested line. Skip and
 * Lead report that furthest cursor. A client's Start goes to StartAll, which calls the restart
 * hook only when no client runs, and then starts every client on its own.
 */
#include "native/qvNatRec/natgroup.h"

#include <algorithm>
#include <cstring>

void NatTrackGroup::Client::Start(bool timeCodeSlave, int32_t tcA, int32_t tcB) {
  group_->StartAll(timeCodeSlave, tcA, tcB);
}

NatTrackGroup::~NatTrackGroup() {
  std::lock_guard<std::mutex> hold(lock_);
  clients_.clear();
}

bool NatTrackGroup::Attach(int32_t channel, int32_t line) {
  if (channel < 0 || channel >= 128) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only an early check: the lock is dropped while the client is built, so the emplace below
    // checks the line again.
    if (clients_.count(line) != 0) return false;
  }
  // Made without the lock: a channel's first attachment commits and locks
  // its rings, which the stream's thread, rendering the other tracks under
  // the lock meanwhile, should not wait for.
  auto client = std::make_unique<Client>(this, rec_, channel);
  if (!client->attached()) return false;
  client->SetRecordTail(recordTail_);
  std::lock_guard<std::mutex> hold(lock_);
  // If another call took the line meanwhile, emplace fails and the new client is destroyed here.
  return clients_.emplace(line, std::move(client)).second;
}

void NatTrackGroup::Detach(int32_t line) {
  std::lock_guard<std::mutex> hold(lock_);
  clients_.erase(line);
}

bool NatTrackGroup::empty() {
  std::lock_guard<std::mutex> hold(lock_);
  return clients_.empty();
}

std::vector<int32_t> NatTrackGroup::Lines() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int32_t> lines;
  for (const auto& c : clients_) lines.push_back(c.first);
  return lines;
}

int64_t NatTrackGroup::Skip(const std::vector<int32_t>& lines, uint32_t n,
                            const std::function<void(int64_t from)>& noteFirst) {
  std::lock_guard<std::mutex> hold(lock_);
  // Stays -1 when none of the listed lines has a running track.
  int64_t from = -1;
  for (int32_t line : lines) {
    const auto it = clients_.find(line);
    if (it != clients_.end() && it->second->running()) from = std::max(from, it->second->Cursor());
  }
  // Called under the lock and before any track skips, so the caller's note comes first.
  if (noteFirst) noteFirst(from);
  for (int32_t line : lines) {
    const auto it = clients_.find(line);
    if (it != clients_.end()) it->second->Skip(n, nullptr);
  }
  return from;
}

int64_t NatTrackGroup::Lead() {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t lead = -1;
  for (auto& c : clients_)
    if (c.second->running()) lead = std::max(lead, c.second->Cursor());
  return lead;
}

void NatTrackGroup::StartAll(bool timeCodeSlave, int32_t tcA, int32_t tcB) {
  // An empty group also counts as standing, so its restart hook runs.
  bool standing = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& c : clients_) standing = standing && !c.second->running();
  }
  if (standing && restart_) restart_();
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& c : clients_) c.second->StartAlone(timeCodeSlave, tcA, tcB);
}

bool NatTrackGroup::Render(const std::vector<int32_t>& lines, uint32_t n, int32_t* const* out,
                           const int32_t* const* in, uint32_t lostHead, int64_t* playedFrom) {
  std::lock_guard<std::mutex> hold(lock_);
  // The playing tracks catch up with the one furthest on.
  int64_t lead = INT64_MIN;
  for (auto& c : clients_)
    if (c.second->running()) lead = std::max(lead, c.second->Cursor());
  for (auto& c : clients_) {
    if (!c.second->running()) continue;
    const int64_t behind = lead - c.second->Cursor();
    // A lag longer than the ring is not skipped. Example: lead 1000 and cursor 900 skip 100.
    if (behind > 0 && behind <= int64_t{kRecRingSamples}) c.second->Skip(static_cast<uint32_t>(behind), nullptr);
  }
  // A stream that carries no record channels records nothing: a track
  // that records there takes silence and learns that its input is lost.
  if (in == nullptr) silence_.assign(n, 0);
  bool played = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto it = clients_.find(lines[i]);
    uint32_t got = 0;
    if (it != clients_.end()) {
      Client& c = *it->second;
      const int64_t from = c.Cursor();
      // Clamped to the run: lostHead 300 with n 256 notes 256 samples.
      if (in != nullptr && lostHead != 0) RecorderNoteLost(rec_, c.Track(), from, std::min(lostHead, n));
      got = c.Advance(n, out[i], in != nullptr ? in[i] : silence_.data());
      if (in == nullptr) RecorderNoteLost(rec_, c.Track(), from, got);
      // Example: n 256 and got 200 skip 56, handing on input from in[i] + 200.
      const uint32_t skipped = got < n ? c.Skip(n - got, in != nullptr ? in[i] + got : nullptr) : 0;
      // A scrub step is tried only when the track neither advanced nor skipped.
      if (got == 0 && skipped == 0) got = c.ScrubStep(n, out[i]);
    }
    played = played || got != 0;
    if (got < n) std::memset(out[i] + got, 0, size_t{n - got} * sizeof(int32_t));
  }
  if (playedFrom != nullptr) *playedFrom = lead != INT64_MIN ? lead : -1;
  return played;
}
