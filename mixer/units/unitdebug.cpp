// The units' debug status in the debug log: each host unit's debug word
// (unit operation slot 30), appended to "QVBUG.LOG" in the log folder the
// main ini file names. The timer asks every half second; a line is
// written only when a unit's word changed, so that a running program does
// not fill the disk with the same words.
#include <cstdio>
#include <cstring>

#include "mixer/model/ini.h"
#include "mixer/model/util/strtab.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"

namespace {
constexpr int64_t kNoWord = -1;
int64_t lastWord[kUnitSlots] = {kNoWord, kNoWord, kNoWord, kNoWord};
}  // namespace

void UnitsWriteDebugLog() {
  char path[300] = {};
  std::FILE* log = nullptr;
  for (int unit = 1; unit <= kUnitSlots; ++unit) {
    UnitHandle h = kNoUnitHandle;
    const UnitOps* ops = UnitInterface(unit, &h);
    uint32_t word = 0;
    if (ops == nullptr || h == kNoUnitHandle || !ops->UnitOpGetDebugStatus(h, &word)) continue;
    if (lastWord[unit - 1] == word) continue;
    if (log == nullptr) {
      ReadIniString(MainIniPath(), IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_LOG_FILE_PATH, path, 260);
      const size_t n = std::strlen(path);
      if (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') std::strcat(path, "\\");
      std::strcat(path, "QVBUG.LOG");
      log = std::fopen(path, "ab");
      if (log == nullptr) return;  // no log folder: nothing is kept
    }
    lastWord[unit - 1] = word;
    std::fprintf(log, "Unit %d debug status %06X\r\n", unit, word & 0xFFFFFF);
  }
  if (log != nullptr) std::fclose(log);
}
