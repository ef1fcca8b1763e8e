// The free space a recording may fill: four fifths of what the volume of
// the record/process folder the main ini file names (or of the current
// folder) has free.
#include "mixer/model/ini.h"
#include "mixer/model/take.h"
#include "mixer/model/takes.h"
#include "common/util/strtab.h"

uint64_t TakeRecFolderFreeBytes() {
  char dir[260] = {};
  ReadIniString(MainIniPath(), IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_RECORD_PROCESS_DIRECTORY, dir, sizeof dir);
  return DiskFreeUsable(dir[0] ? dir : ".");
}
