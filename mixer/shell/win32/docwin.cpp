// The document commands on the Windows side: the file and folder dialogs,
// the arrangement read dialog and writer, the mix file, the tempo map
// import and removal, the last files remembered at shutdown, and the host
// that the document rules run over.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "mixer/arrange/arrcopy.h"
#include "mixer/arrange/partlink.h"
#include "mixer/arrange/services.h"
#include "mixer/arrange/takerefs.h"
#include "mixer/arrange/win32/arrwnd.h"
#include "mixer/mix/mixfile.h"
#include "mixer/mix/services.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/docnames.h"
#include "mixer/model/host.h"
#include "mixer/model/ini.h"
#include "mixer/model/marker.h"
#include "mixer/model/mrkdir.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/tempoimport.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/arrange/win32/arrfiledlg.h"
#include "mixer/model/win32/filedlg.h"
#include "mixer/shell/docs.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/services.h"
#include "mixer/shell/win32/mainwnd.h"
#include "common/program/mainsettings.h"
#include "mixer/shell/win32/shell.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

namespace {

// Every dialog and question raised from this file is owned by the main frame's window, taken from
// the window table.
HWND Main() { return WndTable[kMainWnd]; }

// Rebuilds in a fixed order at the now position: the play lists first, then the automation refresh
// against the current mix document, then the MIDI play buffers.
void Rebuild() {
  RebuildAndPrepPlayLists(CurArr, Locs().NowLoc);
  MxaRefreshAfterEdit(CurArr, CurMixDoc(), Locs().NowLoc);
  MidiRebuildAndPrep(CurArr, Locs().NowLoc);
}

// The tempo and map that the last tempo-map import set aside; a merge
// takes that tempo.
bool tempoAside = false;
// Holds Settings().Tempo as it was at the last import. It is read only when tempoAside is set, so
// its zero start value is never applied.
uint32_t asideTempo = 0;

// Binds the DocHost callbacks to this program's Windows dialogs and message boxes, to the CurArr
// and CurMrkList globals, and to the mix services.
class WinDocHost : public DocHost {
 public:
  int Ask(uint32_t id, uint32_t flags) override { return MessageBoxById(Main(), id, flags); }
  int SaveDialog(char* path, int size, int keepName, int mix) override {
    return FileDialogById(kFileDlgSave, OFN_OVERWRITEPROMPT, keepName, path, size,
                          mix ? IDS_MIX_FILTER : IDS_ARR_FILTER, mix ? IDS_MIX_EXT : IDS_ARR_EXT, Main());
  }
  void CurrentDir(char* out, int size) override {
    // Passing size - 1 keeps one byte free for the backslash appended below. A return of 0 means
    // failure, and a return of size - 1 or more means the path did not fit, so the output is
    // emptied. For example, with size 260 and C:\work, n is 7 and the result becomes C:\work\.
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size - 1), out);
    if (n == 0 || n >= static_cast<DWORD>(size - 1)) {
      out[0] = '\0';
      return;
    }
    if (out[n - 1] != '\\') std::strcat(out, "\\");
  }
  int ArrNew(uint32_t* error) override {
    // Both new objects are made before anything is replaced, so a failure leaves the current
    // arrangement and markers untouched. If the marker list fails, the new arrangement is freed
    // and the locator is still reset.
    ArrRec* arr = ::ArrNew(error);
    if (!arr) return 0;
    MrkList* markers = MrkListNew(error);
    if (!markers) {
      ArrHeap.Free(arr);
      SetLocator(1, 0);
      return 0;
    }
    ArrRec* oldArr = CurArr;
    MrkList* oldMarkers = CurMrkList;
    CurArr = arr;
    CurMrkList = markers;
    // The old objects are freed only after the globals point at the new ones. On the first call
    // they may be null.
    if (oldArr) ArrHeap.Free(oldArr);
    if (oldMarkers) MrkHeap.Free(oldMarkers);
    return 1;
  }
  void ArrAfterNew(int refreshTakes) override {
    UndoDiscard(0);
    if (refreshTakes) ArrSyncTakeRefs(CurArr, 1);
    ArrUpdateCaption();
    ArrRedrawWindows();
    MrkDirRefresh(kMrkDirRebuild, 0);
    MixSyncRecTrkAssign();
    Rebuild();
    SetLocator(1, 0);
  }
  // An open reads straight into CurArr and CurMrkList. A merge reads into locals, drops the file's
  // markers, and appends the loaded arrangement to the current one. The wait cursor covers the
  // whole read and is restored on both paths. The error reaches warning even when ok is nonzero.
  int ArrRead(const char* path, int merge, uint32_t* warning) override {
    HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    uint32_t error = 0;
    int ok;
    if (!merge) {
      ArrReadRequest r = {path, &CurArr, &CurMrkList, 1, nullptr, &error};
      ok = ReadArrFileDlg(r);
    } else {
      ArrRec* loaded = nullptr;
      MrkList* markers = nullptr;
      ArrReadRequest r = {path, &loaded, &markers, 0, nullptr, &error};
      ok = ReadArrFileDlg(r);
      if (ok) {
        if (markers) MrkHeap.Free(markers);
        UndoDiscard(0);
        // Only a tempo that an import set aside replaces the current one.
        if (tempoAside) SetArrParam(4, asideTempo);
        uint32_t appendError = 0;
        // ArrAppendArr returns the arrangement that becomes current. A nonzero append error
        // replaces the read's error.
        CurArr = ArrAppendArr(CurArr, loaded, &appendError);
        if (appendError) error = appendError;
        if (loaded) ArrHeap.Free(loaded);
      }
    }
    SetCursor(old);
    *warning = error;
    return ok;
  }
  // Only an open discards undo here (a merge already did so while reading), offers to retime
  // tempo-bound MIDI parts when a tempo map exists, and resyncs the record-track assignment. A
  // merge leaves the locator where it was.
  void ArrAfterRead(int merge) override {
    if (!merge) {
      UndoDiscard(0);
      ArrSyncTakeRefs(CurArr, 1);
      if (TempoMap && ArrHasTempoMidiParts() &&
          MessageBoxById(Main(), IDS_ADJUST_MIDI_PARTS, MB_YESNO | MB_ICONQUESTION) == IDYES)
        ArrRetimeMidiParts();
      MixSyncRecTrkAssign();
    } else {
      ArrSyncTakeRefs(CurArr, 1);
    }
    Rebuild();
    ArrUpdateCaption();
    ArrRedrawWindows();
    MrkDirRefresh(kMrkDirRebuild, 0);
    if (!merge) SetLocator(1, 0);
  }
  void ArrReadFailed() override {
    ArrUpdateCaption();
    SetLocator(1, 0);
  }
  int ArrWrite(const char* path, int selectedOnly) override {
    return WriteArrFile(path, CurArr, CurMrkList, selectedOnly);
  }
  int ArrSelectedParts() override {
    // Returns zero when there is no arrangement.
    return CurArr ? static_cast<int>(ArrCountSelParts(CurArr, kArrCountAll, 0)) : 0;
  }
  void ArrClearSelection() override {
    if (CurArr) ::ArrClearSelection(CurArr, nullptr, 1);
  }
  void ArrSetCaption() override {
    ArrUpdateCaption();
    ArrRedrawWindows();
  }
  int KeepSelection() override { return KeepSel; }
  int MixWrite(const char* path) override {
    MixDoc* doc = CurMixDoc();
    // Returns zero when there is no current mix document; otherwise it returns whether the write
    // succeeded.
    return doc && MixWriteFile(doc, path);
  }
  int MixRead(const char* path) override { return MixOpenCurrent(path); }
  void MixNew() override { MixDocCreateCurrent(); }
  int DetectElemChanges() override { return DetMixElemChanges; }
  int MixElemsChanged() override { return MixElemStatesChanged(); }
  void MixSnapshot() override { MixSnapshotStates(); }
  void MainCaption() override { MixUpdateMainCaption(); }
};

// There is a single static host. DocCommand, DocAutoSave and the two OpenLast functions install it
// before calling the document rules.
WinDocHost host;

void UseHost() { DocSetHost(&host); }
}  // namespace

// Lets DocCloseQuery install the host without seeing the anonymous namespace.
void DocUseWinHost() { UseHost(); }

namespace {

// The record/process folder and the eight domain folders.
char domainFolders[9][MAX_PATH];
// The folders are read from the ini once, on first use by a folder command or by SaveLastFiles.
bool foldersRead = false;

// Index 0 uses the record/process key; indexes 1 to 8 use the eight keys that follow it.
void ReadFolders() {
  if (foldersRead) return;
  foldersRead = true;
  for (int i = 0; i < 9; ++i)
    ReadIniString(Shell().iniPath, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_RECORD_PROCESS_DIRECTORY + i,
                  domainFolders[i], MAX_PATH);
}

void FolderCommand(uint32_t id) {
  ReadFolders();
  // Ids 41900 to 41908 map to indexes 0 to 8. For example, 41903 gives index 3, which the code
  // below passes to TakeSetDomainDirectory as domain 2 (n - 1).
  const int n = static_cast<int>(id - 41900);
  char folder[MAX_PATH];
  // The dialog browses a copy, so a cancelled browse leaves the stored folder unchanged.
  std::snprintf(folder, sizeof folder, "%s", domainFolders[n]);
  if (!BrowseFolder(folder, sizeof folder, IDS_SELECT_RECPROC_FOLDER + static_cast<uint32_t>(n))) return;
  std::snprintf(domainFolders[n], MAX_PATH, "%s", folder);
  if (n > 0) TakeSetDomainDirectory(n - 1, folder);
  else ProcSetFolder(folder);
  char text[MAX_PATH + 64];
  // The menu item shows the new folder; domain items also show their number.
  if (n == 0) std::snprintf(text, sizeof text, StrText(IDS_RECPROC_FOLDER_ITEM), folder);
  else std::snprintf(text, sizeof text, StrText(IDS_DOMAIN_FOLDER_ITEM), n, folder);
  MainMenuSetItem(id, text, 1);
}

// Tempo map refresh after an import (ask) or a removal (no question). The
// replaced map stays ArrPrevTempo's until the next replacement, for this
// retime and for those of a later open or drop.
void TempoRefresh(bool imported) {
  TransportShowNowBars();
  TransportShowTempo(1);
  TransportShowMeter(1);
  MixSendTempoToElems();
  ArrUpdateCaption();
  ArrRedrawWindows();
  // The locator displays are refreshed only when the timebar radio group holds 40518.
  if (RadioValue(kGrpTimebar) == 40518) {
    TransportShowLeftLoc();
    TransportShowRightLoc();
  }
  if (ArrHasTempoMidiParts()) {
    // After a removal the parts are retimed without asking; after an import they are retimed only
    // on Yes. Play lists and automation are rebuilt only when the retime reports a change, while
    // the MIDI buffers are always rebuilt.
    const bool yes = !imported || MessageBoxById(Main(), IDS_ADJUST_MIDI_PARTS, MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (yes && ArrRetimeMidiParts()) {
      RebuildAndPrepPlayLists(CurArr, Locs().NowLoc);
      MxaRefreshAfterEdit(CurArr, CurMixDoc(), Locs().NowLoc);
    }
  }
  MidiRebuildAndPrep(CurArr, Locs().NowLoc);
  ArrRedrawWindows();
  MrkDirRefresh(kMrkDirRebuild, 0);
  // The units get their play flags and the now position last, after all rebuilding.
  UnitsSetPlayFlags(static_cast<uint32_t>(SyncOut));
  UnitsLocate(Locs().NowLoc);
}

void TempoImport() {
  // The remembered MIDI folder entry is itself the dialog's buffer, so the chosen file's path
  // stays in it. SaveLastFiles writes that path while a tempo map exists.
  char* path = Folders[kFolderMidi];
  if (!FileDialogById(kFileDlgOpen, OFN_FILEMUSTEXIST, 0, path, sizeof Folders[kFolderMidi], IDS_MIDI_FILTER,
                      IDS_MIDI_EXT, Main()))
    return;
  // The tempo is set aside before the map replaces it, even if the file turns out to hold no map.
  tempoAside = true;
  asideTempo = Settings().Tempo;
  ArrReplaceTempoMap(ImportTempoMap(path));
  // A file without a map is reported, but the refresh still runs.
  if (!TempoMap) MessageBoxById(Main(), IDS_NO_TEMPO_MAP, MB_ICONEXCLAMATION);
  TempoRefresh(true);
}

void TempoRemove() {
  // With no map there is nothing to remove and nothing to refresh.
  if (!TempoMap) return;
  ArrReplaceTempoMap(nullptr);
  TempoRefresh(false);
}

}  // namespace

// Dispatches the document menu commands, with mainWnd owning the open dialogs. Opening an
// arrangement or a mix first asks whether to save the current one and stops on Cancel. A merge
// does not ask, because the current arrangement stays. Each dialog starts from the current
// document's name, or from the remembered folder when the document has none.
void DocCommand(void* mainWnd, uint32_t id) {
  UseHost();
  HWND wnd = static_cast<HWND>(mainWnd);
  switch (id) {
    case 41000:
      ArrNewCmd(1);
      return;
    case 41001: {
      if (ArrSavePrompt() == kIdCancel) return;
      char path[MAX_PATH];
      // A zero length from ArrNameGet means the arrangement has no name.
      if (ArrNameGet(path, sizeof path) == 0) std::snprintf(path, sizeof path, "%s", Folders[kFolderArr]);
      if (!FileDialogById(kFileDlgOpen, OFN_FILEMUSTEXIST, 0, path, sizeof path, IDS_ARR_FILTER, IDS_ARR_EXT, wnd))
        return;
      ArrOpenCmd(path);
      return;
    }
    case 41002: {
      // The chosen file is read into the arrangement; its name is not the
      // arrangement's.
      char path[MAX_PATH];
      if (ArrNameGet(path, sizeof path) == 0) std::snprintf(path, sizeof path, "%s", Folders[kFolderArr]);
      if (!FileDialogById(kFileDlgOpen, OFN_FILEMUSTEXIST, 0, path, sizeof path, IDS_ARR_FILTER, IDS_ARR_EXT, wnd))
        return;
      ArrMergeCmd(path);
      return;
    }
    case 41003: ArrSaveCmd(); return;
    case 41004: ArrSaveAsCmd(); return;
    case 41008:
      // The new mix is shown in the mixer window.
      if (MixNewCmd()) MixWndCreate(1);
      return;
    case 41009: {
      if (MixSavePrompt() == kIdCancel) return;
      char path[MAX_PATH];
      if (MixNameGet(path, sizeof path) == 0) std::snprintf(path, sizeof path, "%s", Folders[kFolderMix]);
      if (!FileDialogById(kFileDlgOpen, OFN_FILEMUSTEXIST, 0, path, sizeof path, IDS_MIX_FILTER, IDS_MIX_EXT, wnd))
        return;
      MixOpenCmd(path);
      return;
    }
    case 41010: MixSaveCmd(); return;
    case 41011: MixSaveAsCmd(); return;
    case 41017: TempoImport(); return;
    case 41018: TempoRemove(); return;
    default:
      // Ids outside the folder range are ignored.
      if (id >= 41900 && id <= 41908) FolderCommand(id);
      return;
  }
}

void DocAutoSave() {
  UseHost();
  // Saves the arrangement first, then the mix.
  ArrAutoSave();
  MixAutoSave();
}

void SaveLastFiles() {
  // The folders are read first so that a list no command touched is written back as read rather
  // than as empty strings.
  ReadFolders();
  const char* ini = Shell().iniPath;
  char name[MAX_PATH];
  // An unnamed arrangement, or a name that cannot be fetched, writes an empty entry, which
  // OpenLastArr skips.
  const bool arr = ArrIsNamed() && ArrNameGet(name, sizeof name) > 0;
  WriteIniValue(ini, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_ACT_ARR, "%s", arr ? name : "");
  const bool mix = MixIsNamed() && MixNameGet(name, sizeof name) > 0;
  WriteIniValue(ini, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_ACT_MIX, "%s", mix ? name : "");
  // The video service keeps its file itself; the last video folder stands
  // for it while a file is open.
  WriteIniValue(ini, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_ACT_VIDEO, "%s",
                VideoFileIsOpen() ? Folders[kFolderVideo] : "");
  // The MIDI entry is written only while a tempo map is loaded.
  WriteIniValue(ini, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_ACT_MIDI, "%s",
                TempoMap ? Folders[kFolderMidi] : "");
  for (int i = 0; i < 9; ++i)
    WriteIniValue(ini, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_RECORD_PROCESS_DIRECTORY + static_cast<uint32_t>(i),
                  "%s", domainFolders[i]);
}

void OpenLastArr() {
  UseHost();
  char path[MAX_PATH] = "";
  ReadIniString(Shell().iniPath, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_ACT_ARR, path, sizeof path);
  // Only an existing file that is not a directory is opened. An empty or missing path leaves the
  // arrangement created at start-up.
  const DWORD attributes = path[0] ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    ArrOpenCmd(path);
}

void OpenLastMix() {
  UseHost();
  char path[MAX_PATH] = "";
  ReadIniString(Shell().iniPath, IDS_INI_SEC_MAIN_WND, IDS_INI_KEY_ACT_MIX, path, sizeof path);
  // Falls back to a new mix when no name was stored or the open fails.
  if (path[0] == '\0' || !MixOpenCmd(path)) MixNewCmd();
}
