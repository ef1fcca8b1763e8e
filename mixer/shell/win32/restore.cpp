// The option restore of the main frame's creation: each value read with its
// default and range, radio choices sent to the frame as the command of the
// chosen item so that stored and chosen settings take one road, on/off
// options stored and shown by their check marks.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "mixer/arrange/services.h"
#include "mixer/mix/services.h"
#include "mixer/model/ini.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/files.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/services.h"
#include "mixer/shell/unitopts.h"
#include "mixer/shell/win32/mainwnd.h"
#include "common/program/mainsettings.h"
#include "mixer/shell/win32/shell.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

namespace {

const char* Ini() { return Shell().iniPath; }

// Reads one number from the main window's section. Whatever is stored comes back within lo..hi,
// and def is used where the key is absent; most options of the restore come through here.
int32_t ReadMain(uint32_t key, int32_t def, int32_t lo, int32_t hi) {
  return ReadIniInt(Ini(), IDS_INI_SEC_MAIN_WND, key, def, lo, hi);
}

// The choice goes through the frame's own command handling, as if picked from the menu.
// SendMessageA returns only once the frame has handled the command, so each later step of the
// restore already sees that command's effect.
void Command(HWND wnd, int32_t id) { SendMessageA(wnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }

// A radio group's stored id, kept to the group's own ids, sent as its
// command.
void RestoreGroup(HWND wnd, GroupIndex g) {
  // Each group carries its own bounds and default. For example, the sample-rate row {41580, 41590,
  // 41583} gives 41583 when the key is absent, and a stored id is kept within 41580..41590 before
  // it is sent.
  const RadioGroup& r = RadioGroups[g];
  Command(wnd, ReadIniInt(Ini(), r.section, r.key, r.value, static_cast<int32_t>(r.first),
                          static_cast<int32_t>(r.last)));
}

// An on/off option is read as 0 or 1 and shown as its menu check. The caller receives the value
// and stores it in the option's variable.
int32_t ReadCheck(uint32_t section, uint32_t key, int32_t def, uint32_t checkId) {
  int32_t v = ReadIniInt(Ini(), section, key, def, 0, 1);
  MainMenuCheck(checkId, v);
  return v;
}

// The console link is asked for only where COM came up apartment-threaded
// through CoInitializeEx; the option holds whether the link succeeded.
void RestoreConsole() {
  // Cleared first, so that without CoInitializeEx or with the option off it stays 0.
  ConsoleEnable = 0;
  if (Shell().comEx && ReadMain(IDS_INI_KEY_CONSOLE_ENABLE, 0, 0, 1))
    ConsoleEnable = ConsoleRegister() ? 1 : 0;
  // The check shows whether the link was made, not what was stored. SaveMainSettings writes
  // ConsoleEnable back, so a failed link is saved as off.
  MainMenuCheck(41814, ConsoleEnable);
}

void RestoreSync(HWND wnd) {
  // Without a sync board on unit 0, VSyncedMClk is not read and command 40490 is not sent.
  if (UnitHasSyncBoard(0)) {
    VSyncedMClk = ReadMain(IDS_INI_KEY_VSYNCED_MCLK, 0, 0, 1);
    if (VSyncedMClk) Command(wnd, 40490);
  }
  // The per-unit restore left the last unit's clock in the status bar.
  if (UnitCount() > 1) StatusUpdate(5, GetMClkUnit(0), 1);
  StatusRedrawAll();
  SyncInTrigOnly = ReadMain(IDS_INI_KEY_SYNC_IN_TRIG_ONLY, 0, 0, 1);
  // Trigger-only is forced on when unit 0's clock is anything but its first choice 40408, or when
  // the master clock is video-synced. The stored value is then overridden.
  if (GetMClkUnit(0) != 40408 || VSyncedMClk) SyncInTrigOnly = 1;
  Command(wnd, SyncInTrigOnly ? 40511 : 40512);
  // The upper bound depends on the sync board: 40501..40505 with one, 40501..40502 without. A
  // stored 40504 on a unit without a board is therefore kept within 40501..40502.
  Command(wnd, ReadMain(IDS_INI_KEY_SYNC_IN, 40501, 40501, UnitHasSyncBoard(0) ? 40505 : 40502));
  // Four output bits are kept with a sync board and two without. For example, a stored 13 (binary
  // 1101) on a unit without a board becomes 13 & 3 = 1.
  SyncOut = ReadMain(IDS_INI_KEY_SYNC_OUT, 0, 0, 255) & (UnitHasSyncBoard(0) ? 0xF : 0x3);
  // Bit k checks item 40506 + k. Without a board, bits 2 and 3 are already zero, so those items
  // come out unchecked.
  for (uint32_t k = 0; k < 4; ++k) MainMenuCheck(40506 + k, (SyncOut >> k) & 1);
  UnitsSetPlayFlags(static_cast<uint32_t>(SyncOut));
  UnitsLocate(Locs().NowLoc);
  SyncInAutoPlayStop = ReadMain(IDS_INI_KEY_SYNC_IN_AUTO_PLAY_STOP, 0, 0, 1);
  // Default 2500, kept within 100..4000.
  SlvMtcPrepDurat = ReadMain(IDS_INI_KEY_SLV_MTC_PREP_DURAT, 2500, 100, 4000);
}

// AlwaysOnTop index 0 is the big clock, 1 the video window, 2 the 9-pin window and 3 the mix
// window. WriteWindowOptions writes them under the same sections, so both sides must keep this
// mapping.
void RestoreWindows(HWND wnd) {
  RestoreGroup(wnd, kGrpMrkSort);
  AlwaysOnTop[0] = ReadCheck(IDS_INI_SEC_BIG_CLOC_WND, IDS_INI_KEY_ALWAYS_ON_TOP, 1, 41839);
  RestoreGroup(wnd, kGrpVideoSize);
  AlwaysOnTop[1] = ReadCheck(IDS_INI_SEC_VIDEO_WND, IDS_INI_KEY_ALWAYS_ON_TOP, 1, 41842);
  AlwaysOnTop[2] = ReadCheck(IDS_INI_SEC_9_PIN_WND, IDS_INI_KEY_ALWAYS_ON_TOP, 1, 41843);
  RecBtnEnable = ReadCheck(IDS_INI_SEC_9_PIN_WND, IDS_INI_KEY_REC_BTN_ENABLE, 0, 41844);
  NinePinSetActive(RecBtnEnable);
  AlwaysOnTop[3] = ReadCheck(IDS_INI_SEC_MIX_WND, IDS_INI_KEY_ALWAYS_ON_TOP, 1, 41845);
}

void RestoreEngineOptions(HWND wnd) {
  AlignOutElemsWFader = ReadMain(IDS_INI_KEY_ALIGN_OUT_ELEMS_WFADER, 0, 0, 1);
  AlignOutElemsWNoInp = ReadMain(IDS_INI_KEY_ALIGN_OUT_ELEMS_WNO_INP, 0, 0, 1);
  // The two alignment options exclude each other. If both were stored on, the one for elements
  // with no input wins.
  if (AlignOutElemsWFader && AlignOutElemsWNoInp) AlignOutElemsWFader = 0;
  MainMenuCheck(41826, AlignOutElemsWFader);
  MainMenuCheck(41827, AlignOutElemsWNoInp);
  // Runs only after both alignment flags are settled.
  MixReallocDsp();
  // Default 128, kept within 64..8192.
  StreamSmpBufSize = ReadMain(IDS_INI_KEY_STREAM_SMP_BUF_SIZE, 128, 64, 8192);
  ProChStat = ReadMain(IDS_INI_KEY_PRO_CH_STAT, 0, 0, 1);
  Command(wnd, ProChStat ? 41791 : 41790);
  UseNumSpExt = ReadMain(IDS_INI_KEY_USE_NUM_SP_EXT, 0, 0, 1);
  Command(wnd, UseNumSpExt ? 41793 : 41792);
  UndoLoadLevels();
  // Default 2, kept within 0..60.
  AutoSave = ReadMain(IDS_INI_KEY_AUTO_SAVE, 2, 0, 60);
  static const uint32_t kToolKeys[4] = {IDS_INI_KEY_LTOOL, IDS_INI_KEY_RTOOL,
                                        IDS_INI_KEY_ALT_LTOOL, IDS_INI_KEY_ALT_RTOOL};
  // The ini order (left, right, alt left, alt right) maps to tool slots 1, 0, 3, 2. WriteTools
  // uses the same slot table, so the two tables must change together. Each tool is kept within
  // 0..48.
  static const int kSlots[4] = {1, 0, 3, 2};
  static const int32_t kDefaults[4] = {0, 20, 1, 19};
  for (int i = 0; i < 4; ++i) ToolSelect(kSlots[i], ReadMain(kToolKeys[i], kDefaults[i], 0, 48));
}

// Reads a per-unit option and sends it as a command after the remap.
void RestoreUnitChoice(HWND wnd, int unit, int group, uint32_t lowest,
                       uint32_t (*remap)(uint32_t, const UnitHardware&), const UnitHardware& hw) {
  const UnitGroup& g = UnitGroups[group];
  // Ids of unit n lie stride * n above unit 0's ids, and one key per unit follows g.key.
  const uint32_t shift = g.stride * static_cast<uint32_t>(unit);
  // For example, in the Io96K group (first 40384, stride 6, count 6), unit 1 gives a shift of 6, a
  // lowest id of 40390 and an upper bound of 40390 + 6 - 1 = 40395.
  const int32_t v = ReadMain(g.key + static_cast<uint32_t>(unit), static_cast<int32_t>(lowest),
                             static_cast<int32_t>(lowest),
                             static_cast<int32_t>(UnitFirstId(g, unit) + g.count - 1));
  uint32_t id = static_cast<uint32_t>(v);
  // The remap works on unit-0 ids and the unit's hardware. Its result is moved back into this
  // unit's block.
  if (remap) id = remap(id - shift, hw) + shift;
  Command(wnd, static_cast<int32_t>(id));
}

void RestoreUnit(HWND wnd, int n) {
  // The hardware queries take one-based unit numbers, while n counts from zero.
  const UnitHardware hw = {UnitHasHostUnit(n + 1), UnitHasMixDsps(n + 1), UnitHwKind(n + 1)};
  const uint32_t un = static_cast<uint32_t>(n);
  RestoreUnitChoice(wnd, n, kUgClockOut, 40360 + 6 * un, RemapClockOut, hw);
  RestoreUnitChoice(wnd, n, kUgIo96K, 40384 + 6 * un, RemapIo96K, hw);
  // MADI and AES input options are read, checked and sent only for units without a host unit. For
  // other units their menu items are left as they are.
  if (!hw.hasHost) {
    RestoreUnitChoice(wnd, n, kUgMadi96K, 45000 + 2 * un, nullptr, hw);
    RestoreUnitChoice(wnd, n, kUgMadiMode, 45020 + 2 * un, nullptr, hw);
    // A 4-bit mask, 0..15. Bit k checks item 45040 + 4n + k. For example, a mask of 5 on unit 1
    // checks items 45044 and 45046.
    IoAESInpSRC[n] = ReadMain(IDS_INI_KEY_IO_AESINP_SRC0 + un, 0, 0, 15);
    for (uint32_t k = 0; k < 4; ++k) MainMenuCheck(45040 + 4 * un + k, (IoAESInpSRC[n] >> k) & 1);
    UnitCardSetAesSrc(n, static_cast<uint32_t>(IoAESInpSRC[n]));
  }
  // Units after the first have no "Internal": their lowest choice is AES/EBU.
  const uint32_t lowest = n == 0 ? 40408 : 40409 + 14 * un;
  RestoreUnitChoice(wnd, n, kUgMClk, lowest, RemapMasterClock, hw);
}

}  // namespace

// Fills each remembered path from the ini file and makes it absolute.
void ReadRememberedFolders() {
  for (int i = 0; i < kFolderCount; ++i) {
    char* path = Folders[i];
    ReadIniString(Ini(), IDS_INI_SEC_MAIN_WND, kFolderKeys[i], path, MAX_PATH);
    PathMakeAbsolute(path, MAX_PATH, nullptr);
    // Only the kinds marked as files get the "(untitled)" name. sizeof counts the terminator (10
    // characters + 1), so a 249-character path still takes it (249 + 11 = 260) and a 250-character
    // one does not.
    if (kFolderIsFile[i] && std::strlen(path) + sizeof "(untitled)" <= MAX_PATH)
      std::strcat(path, "(untitled)");
  }
  // The noise gate keeps its own current file in the folder read.
  char folder[MAX_PATH];
  std::snprintf(folder, sizeof folder, "%s", Folders[kFolderNgt]);
  // Cut just after the last backslash, so the folder keeps its trailing separator. With no
  // backslash, the whole text is kept.
  if (char* slash = std::strrchr(folder, '\\')) slash[1] = 0;
  NgtSetPathFolder(folder);
}

void RestoreOptions(HWND wnd) {
  RestoreGroup(wnd, kGrpRecResol);
  const int units = UnitCount();
  // At most four units, matching the four-entry per-unit tables.
  for (int n = 0; n < units && n < 4; ++n) RestoreUnit(wnd, n);
  RestoreSync(wnd);
  for (GroupIndex g : {kGrpSrate, kGrpFrate, kGrpTimebar, kGrpWavAxis}) RestoreGroup(wnd, g);
  // The inverse is stored, so that the toggle leads to the value read.
  Settings().SnapEnable = ReadMain(IDS_INI_KEY_SNAP_ENABLE, 0, 0, 1) ? 0 : 1;
  Command(wnd, 40510);
  RestoreGroup(wnd, kGrpSnap);
  MutedSoloAudOut = ReadMain(IDS_INI_KEY_MUTED_SOLO_AUD_OUT, 1, 1, 192);
  // Values 1..192 map to the radio items 46000..46191 (value + 45999): 1 checks 46000 and 192
  // checks 46191. MIDI below does the same with 1..128 on 44000..44127.
  MainMenuCheckRadio(46000, 46191, 45999 + static_cast<uint32_t>(MutedSoloAudOut));
  MutedSoloMidiOut = ReadMain(IDS_INI_KEY_MUTED_SOLO_MIDI_OUT, 1, 1, 128);
  MainMenuCheckRadio(44000, 44127, 43999 + static_cast<uint32_t>(MutedSoloMidiOut));
  RestoreWindows(wnd);
  for (GroupIndex g : {kGrpScrubMode, kGrpProcRefATk, kGrpProcDelATk, kGrpProcRefCTk,
                       kGrpProcDelCTk, kGrpProcRefMTk, kGrpProcDelMTk, kGrpOverlap, kGrpMultiOut,
                       kGrp9PinMode})
    RestoreGroup(wnd, g);
  RestoreConsole();
  RestoreEngineOptions(wnd);
  // Each table row's value pointer receives the number read, and its checkId gets the menu check.
  for (int i = 0; i < kCheckOptionCount; ++i) {
    const CheckOption& o = kCheckOptions[i];
    *o.value = ReadCheck(IDS_INI_SEC_MAIN_WND, o.key, o.defaultValue, o.checkId);
  }
  ArrSetFollowButton(!FollowCloc);
  // Runs last, once every option above is read.
  ProcOptionsFromSettings();
}
