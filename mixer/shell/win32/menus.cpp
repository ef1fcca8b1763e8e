// The shell services of the main menu, the wait cursor and the message pump
// that the model calls.
#include <windows.h>

#include "mixer/model/docnames.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/undo.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/mix/services.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/menuinit.h"
#include "mixer/shell/menusetup.h"
#include "common/util/win32/winstr.h"
#include "mixer/shell/services.h"
#include "mixer/shell/win32/shell.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

namespace {

// Yields null while the main window is absent from WndTable, so every menu service below quietly
// does nothing before the frame exists or after it is gone.
HMENU MainMenu() { return WndTable[kMainWnd] ? GetMenu(WndTable[kMainWnd]) : nullptr; }

// Holds only the cursor that was showing before the latest MainCursorWait or MainCursorArrow, and
// MainCursorRestore puts that one back; two waits in a row followed by one restore leave the wait
// cursor, since the second wait saved the first one's cursor.
HCURSOR savedCursor = nullptr;

}  // namespace

// CheckMenuRadioItem marks `chosen` and clears every other item whose id lies in first..last, so
// callers pass the whole group's range.
void MainMenuCheckRadio(uint32_t first, uint32_t last, uint32_t chosen) {
  if (HMENU menu = MainMenu()) CheckMenuRadioItem(menu, first, last, chosen, MF_BYCOMMAND);
}

void MainMenuCheck(uint32_t id, int checked) {
  if (HMENU menu = MainMenu())
    CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// ModifyMenuA keeps the item's id but replaces its text and its enabled or grey state in one call.
void MainMenuSetItem(uint32_t id, const char* text, int enabled) {
  HMENU menu = MainMenu();
  if (!menu) return;
  UINT flags = MF_BYCOMMAND | MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED);
  ModifyMenuA(menu, id, flags, id, text);
}

void MainCursorWait() { savedCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

void MainCursorArrow() { savedCursor = SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }

void MainCursorRestore() { SetCursor(savedCursor); }

void DispatchPendingMessages() {
  // Bounded, so that a flood of messages cannot hold the caller's walk.
  PumpWaitingMessages(64);
}

namespace {

// Takes one snapshot of the model and unit state for MainMenuInitItems, which decides what is
// enabled. A change count is reduced to "changed or not", so any nonzero count counts as changed.
MenuInitState GatherMenuState() {
  MenuInitState s;
  s.transport = TransportState();
  s.arrChanged = ArrChangeCountGet() != 0;
  s.arrNamed = ArrIsNamed();
  s.mixChanged = MixChangeCountGet() != 0;
  s.mixNamed = MixIsNamed();
  s.videoOpen = VideoFileIsOpen();
  s.tempoMap = TempoMap != nullptr;
  s.tapeTransBar = WndTable[kTapeTransBar] != nullptr;
  s.playRecMode = Settings().PlayRecMode;
  s.syncIn = GetSyncIn();
  s.mclkUnit1 = GetMClkUnit(0);
  s.videoSynced = VSyncedMClk;
  s.syncInTrigOnly = SyncInTrigOnly;
  s.unit1Host = UnitCount() > 0 && UnitHasHostUnit(1);
  s.canUndo = UndoGetLevel() > 0;
  s.canRedo = UndoHasRedo();
  s.syncBoard = UnitCount() > 0 && UnitHasSyncBoard(0);
  s.syncSetupFlag = 0;
  s.unit1Answer = UnitsClockLinkedToFirst();
  s.nineSync = NinePinSyncEnabled();
  s.syncOut = static_cast<uint32_t>(SyncOut);
  s.arrangeWnd = WndTable[kArrangeWnd] != nullptr;
  // At most the first four units are asked, numbered from 1 for UnitHasMixDsps, and the flag is
  // set when any of them has mix DSPs.
  for (int u = 0; u < UnitCount() && u < 4; ++u) s.anyMixDsps |= UnitHasMixDsps(u + 1) ? 1 : 0;
  s.snapOn = Settings().SnapEnable != 0;
  return s;
}

// Items are reached in three ways. The File popup has no command id, so it is item 0 of the bar by
// position. Ids from kMenuSettingsSub up to 0x100 past it stand for positions inside the Settings
// popup, the position being the id minus that base. Any other id is a plain command id.
void EnableItem(HMENU menu, const MenuItemState& item) {
  const UINT state = item.enabled ? MF_ENABLED : MF_GRAYED;
  if (item.id == kMenuFilePopup) {
    EnableMenuItem(menu, 0, MF_BYPOSITION | state);
  } else if (item.id >= kMenuSettingsSub && item.id < kMenuSettingsSub + 0x100) {
    if (HMENU settings = GetSubMenu(menu, kMenuSettingsPos))
      EnableMenuItem(settings, item.id - kMenuSettingsSub, MF_BYPOSITION | state);
  } else {
    EnableMenuItem(menu, item.id, MF_BYCOMMAND | state);
  }
}

}  // namespace

// Before the snapshot is taken, when DetMixElemChanges is on and no mix change is counted yet, a
// changed mix element state sets the count to 1. The menu then treats the mix as changed.
void MainMenuInit(HWND wnd) {
  if (DetMixElemChanges && MixChangeCountGet() == 0 && MixElemStatesChanged())
    MixChangeCountSet(1);
  HMENU menu = GetMenu(wnd);
  if (!menu) return;
  for (const MenuItemState& item : MainMenuInitItems(GatherMenuState())) EnableItem(menu, item);
}

namespace {

// Goes from the bar to the Settings popup, then to entry path.settings, then to path.io when it is
// 0 or more. The io step is skipped when an earlier level is missing.
HMENU SettingsSubMenu(HMENU bar, const MenuPath& path) {
  HMENU sub = GetSubMenu(GetSubMenu(bar, kMenuSettingsPos), path.settings);
  return path.io >= 0 && sub ? GetSubMenu(sub, path.io) : sub;
}

// Edits by id search the whole bar. Edits by position go through the settings path and are dropped
// when that submenu is not there.
void ApplyEdit(HMENU bar, const MenuEdit& e) {
  switch (e.kind) {
    case kMenuDeleteId:
      DeleteMenu(bar, e.id, MF_BYCOMMAND);
      break;
    case kMenuRenameId:
      MenuSetTextById(bar, e.id, MF_BYCOMMAND, e.id, e.text);
      break;
    case kMenuDeletePos:
      if (HMENU sub = SettingsSubMenu(bar, e.path)) DeleteMenu(sub, e.pos, MF_BYPOSITION);
      break;
    case kMenuGreyPos:
      if (HMENU sub = SettingsSubMenu(bar, e.path))
        EnableMenuItem(sub, e.pos, MF_BYPOSITION | MF_GRAYED);
      break;
    case kMenuGreyId:
      EnableMenuItem(bar, e.id, MF_BYCOMMAND | MF_GRAYED);
      break;
  }
}

}  // namespace

// Describes at most four units to MainMenuSetupEdits, and the slots after `count` stay zeroed. The
// first field of each unit is 0 when it has a host unit and 1 otherwise.
void MainMenuTailor() {
  HMENU bar = MainMenu();
  if (!bar) return;
  MenuUnit units[4] = {};
  const int count = UnitCount() < 4 ? UnitCount() : 4;
  for (int u = 0; u < count; ++u)
    units[u] = {UnitHasHostUnit(u + 1) ? 0 : 1, int32_t(UnitIoType(u + 1)), UnitHwKind(u + 1), UnitHasMixDsps(u + 1),
                UnitRate96kCapable(u + 1)};
  for (const MenuEdit& e : MainMenuSetupEdits(units, count)) ApplyEdit(bar, e);
}
