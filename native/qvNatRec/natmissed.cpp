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

void RecorderNoteMissed(Recorder* rec, const RecMissed& run) {
  if (rec != nullptr && (run.halves != 0 || RecMissedHead(run) != 0)) rec->missed.Note(run);
}

int32_t RecorderGetMissed(Recorder* rec, RecMissed* out, int32_t max) {
  return rec == nullptr ? 0 : rec->missed.Copy(out, max);
}
