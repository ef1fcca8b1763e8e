// The main menu's arrangement-wide commands on the current arrangement, as
// the dispatcher hands them over by command id, and the re-timing of the
// tempo-following Midi Parts after a tempo or rate change.
#include <cstdint>

#include "mixer/arrange/globalcmd.h"
#include "mixer/arrange/services.h"
#include "mixer/model/arr.h"

namespace {

// The commands that work from the selection and need one.
bool NeedsSelection(uint32_t id) { return (id >= 41453 && id <= 41456) || (id >= 41459 && id <= 41461); }

}  // namespace

int ArrGlobalCommand(uint32_t id) {
  if (CurArr == nullptr) return 1;
  if (NeedsSelection(id) && ArrCountSelParts(CurArr, kArrCountAll, 0) == 0) return 0;
  using Command = int (*)();
  static const Command kCommands[] = {
      ArrGlobalCutAndInsert,        ArrGlobalCutAndDelete,        ArrGlobalCutAndSelect,
      ArrGlobalCutAtNowLoc,         [] { return ArrMoveCopySelToLeftLoc(0); },
      [] { return ArrMoveCopySelToLeftLoc(1); },
      ArrSelectAllParts,            ArrSelectPartsInLocRange,     ArrSelectPartsAfterLeftLoc,
      ArrSelectPartsWithoutPlayChan, ArrSelectTimelockedParts,    ArrSelectPartsOnSelTrks,
      ArrSelectPartsOfSamePlayChan, ArrSelectPartsOfSameTake,     ArrSelectPartsFromFirstSel,
      ArrDeselectAllCmd,            ArrInvertPartSelection,       ArrSetLocsToSelection,
      ArrSetLeftLocToSelEnd,        ArrSetRightLocToSelStart,
  };
  static_assert(sizeof kCommands / sizeof kCommands[0] == 41461 - 41442 + 1, "one routine per command id");
  if (id == 41846) {
    ArrFlatten();
  } else if (id >= 41442 && id <= 41461) {
    kCommands[id - 41442]();
  }
  return 1;
}

int ArrHasTempoMidiParts() { return CurArr != nullptr && ArrHasTempoMidiParts(CurArr) ? 1 : 0; }

int ArrRetimeMidiParts() { return CurArr != nullptr ? ArrRetimeMidiParts(&CurArr) : 0; }
