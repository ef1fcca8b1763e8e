#include "native/qvNatRec/natmissed.h"

#include <algorithm>

#include "native/qvNatRec/recobj.h"

void RecMissedLog::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  runs_.clear();
  noted_ = 0;
}

void RecMissedLog::Note(const RecMissed& run) {
  std::lock_guard<std::mutex> hold(lock_);
  if (runs_.size() < static_cast<size_t>(kKept)) runs_.push_back(run);
  if (noted_ < INT32_MAX) ++noted_;
}

int32_t RecMissedLog::Copy(RecMissed* out, int32_t max) {
  std::lock_guard<std::mutex> hold(lock_);
  const size_t n = out == nullptr ? 0 : std::min(runs_.size(), static_cast<size_t>(std::max(max, 0)));
  std::copy_n(runs_.begin(), n, out);
  return noted_;
}

// Where an expanded location lies on the time line under the recorder's
// loop as it is now: a location past the loop's end lies in a later pass.
static int64_t LoopPlace(Recorder& rec, int64_t location) {
  std::lock_guard<std::mutex> hold(rec.loopLock);
  if (!rec.loopEnable || rec.loopEnd <= rec.loopStart || location < rec.loopEnd) return location;
  return rec.loopStart + (location - rec.loopEnd) % (rec.loopEnd - rec.loopStart);
}

void RecorderNoteMissed(Recorder* rec, const RecMissed& run) {
  if (rec == nullptr || (run.halves == 0 && RecMissedHead(run) == 0)) return;
  RecMissed noted = run;
  noted.place = run.location >= 0 ? LoopPlace(*rec, run.location) : run.location;
  rec->missed.Note(noted);
}

int32_t RecorderGetMissed(Recorder* rec, RecMissed* out, int32_t max) {
  return rec == nullptr ? 0 : rec->missed.Copy(out, max);
}
