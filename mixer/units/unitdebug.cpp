// The debug log: each host unit's debug word (unit operation slot 30) and
// the halves each native device's stream missed, appended to "QVBUG.LOG" in
// the log folder the main ini file names. The timer asks every half second,
// and the transport for the missed runs before the native devices start
// again (a start clears the runs its recorder kept); a unit's line is
// written only when its word changed, so that a running program does not
// fill the disk with the same words, and each missed run once. A missed run is a play dropout the card played from what its
// buffer held (and, while recording, input lost, which the failed Take
// reports too); a half filled late, no halves missed but the head the card
// played before the fill; the transport plays on.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "mixer/model/ini.h"
#include "common/util/strtab.h"
#include "mixer/units/natlink.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"

namespace {
constexpr int64_t kNoWord = -1;
int64_t lastWord[kUnitSlots] = {kNoWord, kNoWord, kNoWord, kNoWord};
// Runs of each device already written, and when its first run came: a
// recorder that starts again begins a new list.
int32_t runsWritten[kNatMaxDevices] = {};
uint32_t firstRunMs[kNatMaxDevices] = {};

// The log opened for appending on first use; null without a log folder.
class DebugLog {
 public:
  ~DebugLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* file() {
    if (file_ != nullptr || tried_) return file_;
    tried_ = true;
    char path[300] = {};
    ReadIniString(MainIniPath(), IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_LOG_FILE_PATH, path, 260);
    const size_t n = std::strlen(path);
    if (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') std::strcat(path, "\\");
    std::strcat(path, "QVBUG.LOG");
    file_ = std::fopen(path, "ab");
    return file_;
  }

 private:
  std::FILE* file_ = nullptr;
  bool tried_ = false;
};

void WriteUnits(DebugLog& log) {
  for (int unit = 1; unit <= kUnitSlots; ++unit) {
    UnitHandle h = kNoUnitHandle;
    const UnitOps* ops = UnitInterface(unit, &h);
    uint32_t word = 0;
    if (ops == nullptr || h == kNoUnitHandle || !ops->UnitOpGetDebugStatus(h, &word)) continue;
    if (lastWord[unit - 1] == word) continue;
    if (log.file() == nullptr) return;  // no log folder: nothing is kept
    lastWord[unit - 1] = word;
    std::fprintf(log.file(), "Unit %d debug status %06X\r\n", unit, word & 0xFFFFFF);
  }
}

void WriteMissed(DebugLog& log) {
  if (NatLinkApi() == nullptr) return;
  RecMissed runs[RecMissedLog::kKept];
  for (int32_t k = 0; k < NatLinkDeviceCount() && k < kNatMaxDevices; ++k) {
    const int32_t noted = NatLinkMissed(k, runs, RecMissedLog::kKept);
    if (noted < runsWritten[k] || (noted > 0 && runs[0].tickMs != firstRunMs[k])) runsWritten[k] = 0;
    if (noted > 0) firstRunMs[k] = runs[0].tickMs;
    const int32_t kept = noted < RecMissedLog::kKept ? noted : RecMissedLog::kKept;
    for (int32_t i = runsWritten[k]; i < kept; ++i) {
      if (log.file() == nullptr) return;
      const RecMissed& r = runs[i];
      char late[64] = "";
      if (RecMissedHead(r) != 0)
        std::snprintf(late, sizeof late, ", filled late: its first %u frames played stale", RecMissedHead(r));
      // The place in the loop for a reader; the location the stream ran
      // through besides it where a seamless loop had wrapped, for the
      // readers that follow the card's output.
      char unfolded[48] = "";
      if (r.place != r.location)
        std::snprintf(unfolded, sizeof unfolded, ", unfolded location %" PRId64, r.location);
      std::fprintf(log.file(), "Native device %d missed %u halves at %u ms: half %u, location %" PRId64 "%s%s%s%s\r\n",
                   k + 1, r.halves, r.tickMs, r.firstHalf, r.place,
                   (r.flags & kRecMissedPlayed) != 0 ? ", played" : "",
                   (r.flags & kRecMissedRecorded) != 0 ? ", recorded" : "", late, unfolded);
    }
    if (noted > kept && log.file() != nullptr && runsWritten[k] < noted)
      std::fprintf(log.file(), "Native device %d missed %d runs in all\r\n", k + 1, noted);
    runsWritten[k] = noted;
  }
}

}  // namespace

void UnitsWriteDebugLog() {
  DebugLog log;
  WriteUnits(log);
  WriteMissed(log);
}

void UnitsWriteMissedRuns() {
  DebugLog log;
  WriteMissed(log);
}
