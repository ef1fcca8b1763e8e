// The module list and the runs of a module's process.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "mixer/arrange/editpriv.h"
#include "mixer/arrange/editseams.h"
#include "mixer/arrange/eophost.h"
#include "mixer/arrange/genwave.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/arrange/proclist.h"
#include "mixer/arrange/takerefs.h"
#include "mixer/model/arrlist.h"
#include "mixer/model/host.h"
#include "mixer/model/mrkdir.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/units/services.h"

namespace eophost {
// Installed through EopSetPlatform; every call below goes through it without a null check.
extern EopPlatform* g_platform;
}
using eophost::g_platform;

namespace {

// A block of kEopMaxModules records made by EopScanModules, of which only the first g_count hold
// bound modules. It is null before the first scan and after EopFreeModules.
EopModuleRec* g_mods = nullptr;
int g_count = 0;

// Caps the process count a module declares, so a module that reports 5000 processes still takes
// only 1024 slots.
constexpr uint32_t kMaxProcessesPerModule = 1024;
// Main-menu command ids run from 41320 to 41335, one for each kind-1 process in slot order; a
// kind-1 process past the 16th gets no command.
constexpr uint32_t kMainMenuFirst = 41320;
constexpr int kMainMenuItems = 16;

// Every slot computation uses this same capped count, so EopPlugInCount, EopFindPlugIn and the
// lookups built on them agree on the numbering.
uint32_t ProcessCount(const EopModuleRec& m) { return std::min(m.Info.ProcessCount, kMaxProcessesPerModule); }

// Taken before a run, so the Takes the ring held can still be found afterwards even when the run
// has taken them out of the ring.
std::vector<uint32_t> TakeSnapshot() {
  std::vector<uint32_t> s;
  for (TakeRec* t = TakeRingFirst(); t != nullptr; t = TakeRingNext(t)) s.push_back(TakeRef(t));
  return s;
}

// Takes of the snapshot that are of the kind and no longer in the ring.
std::vector<TakeRec*> Unreferenced(const std::vector<uint32_t>& snapshot, int32_t kind) {
  std::vector<TakeRec*> out;
  for (uint32_t ref : snapshot) {
    // References that no longer resolve, closed Takes and Takes of other kinds are skipped.
    TakeRec* t = TakeFromRef(ref);
    if (t && TakeIsOpen(t) && TakeGetAttr(t, kTakeAttrKind) == static_cast<uintptr_t>(kind) && !TakeInRing(t))
      out.push_back(t);
  }
  return out;
}

// Moves the snapshot's Takes of a kind that nothing names any more (no
// Part, no earlier undo step, not the saved arrangement file) into the
// recycle folder when the kind's setting says always, or says ask and the
// user agrees.
void PurgeKind(const std::vector<uint32_t>& snapshot, bool ownStep, int32_t kind, int32_t mode, int32_t always,
               int32_t ask, uint32_t question) {
  std::vector<uint32_t> refs;
  for (TakeRec* t : Unreferenced(snapshot, kind)) refs.push_back(TakeRef(t));
  // ProcUnreferencedTakes narrows the candidates to those nothing names. The question below is
  // asked only when something is left.
  const std::vector<uint32_t> unused = ProcUnreferencedTakes(refs, ownStep);
  if (unused.empty()) return;
  // Any mode other than the kind's always or ask value keeps the Takes.
  if (mode == always || (mode == ask && MessageBoxById(nullptr, question, kMbAskYesNo) == kIdYes))
    for (uint32_t t : unused) TakeMoveToReBin(TakeFromRef(t));
}

// `ownStep`: the run recorded an undo step of its own.
void PurgeUnreferenced(const std::vector<uint32_t>& snapshot, bool ownStep, bool audioOnly) {
  const ProcOptions& o = ProcOpts();
  PurgeKind(snapshot, ownStep, kTakeAudio, o.delUnRefATk, 40883, 40885, 245);
  // Automatic rate conversion purges only audio Takes. The tool runs also purge automation and
  // MIDI Takes, each under its own setting.
  if (audioOnly) return;
  PurgeKind(snapshot, ownStep, kTakeAutom, o.delUnRefCTk, 40889, 40891, 246);
  PurgeKind(snapshot, ownStep, kTakeMidi, o.delUnRefMTk, 43303, 43305, 247);
}

// Every Part playing a Take of this run takes the Take's "#nn" suffix.
void CarrySuffixes() {
  const std::vector<uint32_t>& takes = EopRunTakes();
  arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t, PartRec& p) {
    // Parts playing Takes that were not created in this run keep their names.
    if (std::find(takes.begin(), takes.end(), p.Take) == takes.end()) return;
    TakeRec* t = TakeFromRef(p.Take);
    const char* name = t ? reinterpret_cast<const char*>(TakeGetAttr(t, kTakeAttrName)) : nullptr;
    if (name) CarryTakeSuffix(p.Name, name);
  });
}

// A run that failed leaves no Take of its own behind.
void RemoveRunTakes() {
  // Takes that are already closed are left alone.
  for (uint32_t ref : EopRunTakes())
    if (TakeRec* t = TakeFromRef(ref); t && TakeIsOpen(t)) TakeDeleteFile(t);
}

// The first Take of a selected Audio Part whose samples cannot be read
// (its file gone or cut short), or null: a process reading it would make
// its new Takes from silence.
TakeRec* UnreadableSelectedTake() {
  TakeRec* lost = nullptr;
  arrlist::WalkAll(CurArr, [&](uint32_t, uint32_t, PartRec& p) {
    // Once a Take is found, the rest of the walk does nothing, so the first hit in walk order is
    // kept.
    if (lost != nullptr || !(p.Flags & kPartSelected) || p.TakeKind != kTakeAudio) return;
    TakeRec* t = TakeFromRef(p.Take);
    if (t != nullptr && !TakeFileIntact(t)) lost = t;
  });
  return lost;
}

uint32_t UndoName(uint32_t processId) {
  // Each of the four standard processes gets its own undo name; every other process id shares one
  // name.
  switch (processId) {
    case kEopIdTimeStretch: return 110;
    case kEopIdRateConvert: return 111;
    case kEopIdPitchShift: return 112;
    case kEopIdReverse: return 113;
    default: return 114;
  }
}

}  // namespace

int EopScanModules(const std::string& folder) {
  // A rescan frees the previous modules first, so the slots are renumbered from scratch.
  EopFreeModules();
  // The records are value-initialised, so the unused ones are zeroed. If allocation fails, a
  // warning is shown and 0 modules are reported.
  g_mods = new (std::nothrow) EopModuleRec[kEopMaxModules]();
  if (g_mods == nullptr) {
    MessageBoxById(nullptr, 195, kMbWarnOk);
    return 0;
  }
  for (const std::string& name : g_platform->ListModules(folder)) {
    // After 32 modules are kept, the remaining files are not loaded at all.
    if (g_count == kEopMaxModules) break;
    char text[300];
    std::snprintf(text, sizeof text, StrText(404), name.c_str());
    SetStartupText(text, 0);
    void* lib = g_platform->Load(folder + name);
    if (lib == nullptr) continue;
    EopModuleRec& m = g_mods[g_count];
    m = EopModuleRec{};
    m.Library = lib;
    m.GetModuleInfo = reinterpret_cast<EopGetModuleInfoFn>(g_platform->Bind(lib, "_QVEOP_GetModuleInfo@4"));
    m.GetPlugInInfo = reinterpret_cast<EopGetPlugInInfoFn>(g_platform->Bind(lib, "_QVEOP_GetPlugInInfo@8"));
    m.Process = reinterpret_cast<EopProcessFn>(g_platform->Bind(lib, "_QVEOP_Process@16"));
    // All three exports are needed. A module that lacks one is freed and its record cleared, and
    // g_count does not advance, so the next file reuses the record.
    if (!m.GetModuleInfo || !m.GetPlugInInfo || !m.Process) {
      g_platform->Free(lib);
      m = EopModuleRec{};
      continue;
    }
    // Size is set before the call, so the module is told how large a record it may fill.
    m.Info.Size = kEopModInfoSize;
    m.GetModuleInfo(&m.Info);
    if (m.Info.Version != kEopInterfaceVersion) {
      g_platform->Free(lib);
      m = EopModuleRec{};
      continue;
    }
    ++g_count;
  }
  return g_count;
}

void EopFreeModules() {
  // The g_mods test lets this run before any scan; only the kept records hold libraries to free.
  for (int i = 0; g_mods && i < g_count; ++i) g_platform->Free(g_mods[i].Library);
  delete[] g_mods;
  g_mods = nullptr;
  g_count = 0;
}

int EopModuleCount() { return g_count; }
// Returns null when the index is out of range.
const EopModuleRec* EopModule(int index) { return index >= 0 && index < g_count ? &g_mods[index] : nullptr; }

int EopPlugInCount() {
  int n = 0;
  for (int i = 0; i < g_count; ++i) n += static_cast<int>(ProcessCount(g_mods[i]));
  return n;
}

// Example: for modules with 3 and 4 processes, slot 5 is not below 3, so it becomes 2, which is
// below 4, giving module 1 and index 2. Slot 7 falls past both and gives -1.
int EopFindPlugIn(int slot, int* index) {
  if (slot < 0) return -1;
  for (int i = 0; i < g_count; ++i) {
    const int n = static_cast<int>(ProcessCount(g_mods[i]));
    if (slot < n) {
      if (index) *index = slot;
      return i;
    }
    slot -= n;
  }
  return -1;
}

int EopGetPlugInInfo(int slot, EOPPLUGININFO* info) {
  int index = 0;
  const int m = EopFindPlugIn(slot, &index);
  if (m < 0 || info == nullptr) return 0;
  // The record is zeroed and sized before the module is asked, so any field the module leaves
  // stays 0. A module call that returns false gives 0.
  std::memset(info, 0, sizeof *info);
  info->Size = kEopPlugInInfoSize;
  return g_mods[m].GetPlugInInfo(static_cast<uint32_t>(index), info) ? 1 : 0;
}

int EopModuleRevision(int slot, uint32_t* revision) {
  const int m = EopFindPlugIn(slot, nullptr);
  if (m < 0) return 0;
  if (revision) *revision = g_mods[m].Info.Revision;
  return 1;
}

int EopFindProcessId(uint32_t id) {
  EOPPLUGININFO info;
  // Each module is queried for each slot in turn, so the lowest slot with the id wins.
  for (int s = 0; s < EopPlugInCount(); ++s)
    if (EopGetPlugInInfo(s, &info) && info.ProcessId == id) return s;
  return -1;
}

int EopMainMenuSlot(uint32_t id) {
  EOPPLUGININFO info;
  uint32_t k = 0;
  // Only kind-1 processes count. Example: with kind-1 processes at slots 2 and 6, id 41320 gives
  // slot 2 and 41321 gives slot 6. Counting stops at 16.
  for (int s = 0; s < EopPlugInCount() && k < kMainMenuItems; ++s) {
    if (!EopGetPlugInInfo(s, &info) || info.Kind != kEopKindMainMenu) continue;
    if (kMainMenuFirst + k == id) return s;
    ++k;
  }
  return -1;
}

std::vector<std::string> EopMainMenuNames() {
  std::vector<std::string> names;
  EOPPLUGININFO info;
  for (int s = 0; s < EopPlugInCount() && names.size() < kMainMenuItems; ++s)
    if (EopGetPlugInInfo(s, &info) && info.Kind == kEopKindMainMenu) {
      // Forces a terminator, so a name that fills the whole array does not read past it.
      info.Name[sizeof info.Name - 1] = 0;
      names.push_back(info.Name);
    }
  return names;
}

int EopCallProcess(int slot, uintptr_t a, uint32_t b) {
  int index = 0;
  const int m = EopFindPlugIn(slot, &index);
  if (m < 0) return 0;
  EOPPLUGININFO info{};
  EopGetPlugInInfo(slot, &info);
  // The slot, the module's revision and the process id are stored before the call, so the services
  // can read them while Process runs. Process receives the index within its module and the service
  // table.
  eophost::RunState& run = eophost::Run();
  run.slot = slot;
  run.revision = g_mods[m].Info.Revision;
  run.processId = info.ProcessId;
  return g_mods[m].Process(static_cast<uint32_t>(index), a, b, &EopHostFuncs());
}

int EopRunToolSlot(uintptr_t window, int tool, uint32_t id, int pick) {
  int slot = -1;
  // Any other tool leaves the slot at -1 and runs nothing. Tool -3 takes id as a slot directly,
  // which the range check below bounds.
  switch (tool) {
    case 32: slot = EopFindProcessId(kEopIdTimeStretch); break;
    case 33: slot = EopFindProcessId(kEopIdRateConvert); break;
    case 34: slot = EopFindProcessId(kEopIdPitchShift); break;
    case 35: slot = EopFindProcessId(kEopIdReverse); break;
    case -1: slot = pick; break;
    case -2: slot = EopMainMenuSlot(id); break;
    case -3: slot = static_cast<int>(id); break;
  }
  // Nothing runs while another off-line run is active.
  if (slot < 0 || slot >= EopPlugInCount() || ArrOfflineRunActive()) return 0;
  EOPPLUGININFO info{};
  EopGetPlugInInfo(slot, &info);

  std::vector<uint32_t> snapshot;
  // Only tool-kind processes check the selected Takes, snapshot the ring and purge afterwards.
  const bool withSnapshot = info.Kind == kEopKindTool;
  if (withSnapshot) {
    if (TakeRec* lost = UnreadableSelectedTake()) {
      TakeReportIoError(lost->path);
      return 0;
    }
    ArrSyncTakeRefs(CurArr, 0);
    snapshot = TakeSnapshot();
  }
  // The undo step is recorded before the run, so a failed run can be rolled back by UndoApply(0).
  // If no step can be recorded, nothing runs.
  if (!UndoRecord(UndoName(info.ProcessId))) return 0;
  // The run starts with revision 8; EopCallProcess replaces it with the module's own revision.
  eophost::BeginRun(slot, 8, info.ProcessId);
  // The directory is saved before the module runs and restored after it, since the module may
  // change it.
  const std::string dir = g_platform->CurrentDir();
  g_platform->EnableWindows(0);
  int result;
  {
    OfflineRunScope running;
    result = EopCallProcess(slot, window, 0);
  }
  g_platform->EnableWindows(1);
  g_platform->SetCurrentDir(dir);
  // Whatever the result, the Take folder scan is closed and any audition the module left playing
  // is stopped.
  TakeFindClose();
  EopStopAudition();
  // A module that carried on past a failed transfer made nothing usable.
  if (result != 0 && !eophost::Run().failedTake.empty()) {
    TakeReportIoError(eophost::Run().failedTake.c_str());
    result = 0;
  }

  if (result != 0) {
    CarrySuffixes();
    ArrSyncTakeRefs(CurArr, 1);
    ArrEditWnd().UpdateScrollRanges();
    MrkDirRefresh(kMrkDirRebuild, 0);
    if (withSnapshot) PurgeUnreferenced(snapshot, true, false);
    if (ProcOpts().autoGenWaveforms) ArrGenTakeWaveforms(nullptr, 1, 0, 0);
    if (eophost::Run().linksBroken) MessageBoxById(nullptr, 264, kMbWarnOk);
    arredit::Finish(nullptr);
  } else {
    // The run's Takes are deleted before the recorded undo step is reverted.
    RemoveRunTakes();
    UndoApply(0);
    arredit::SelectionToKeepSel(CurArr);
  }
  ArrRedrawWindows();
  eophost::EndRun();
  // Both the success and the failure paths end by resetting the time-code statics and rebuilding
  // playback.
  NatDevSetTimeCodeStatics(Settings().CurFrameRate, Settings().TcOffset);
  arredit::RebuildPlay();
  return result;
}

int EopRunToolFrom(uintptr_t window, int x, int y, uint32_t id, int tool) {
  // Only tool -1 shows the pop-up, and there id serves as the mouse button.
  const int pick = tool == -1 ? g_platform->ToolMenu(static_cast<int>(id), window, x, y) : -1;
  return EopRunToolSlot(window, tool, id, pick);
}

int EopAutoConvertRate(uintptr_t argument, int32_t* error) {
  const int slot = EopFindProcessId(kEopIdRateConvert);
  if (slot < 0) {
    if (error) *error = 344;
    return 0;
  }
  ArrSyncTakeRefs(CurArr, 0);
  const std::vector<uint32_t> snapshot = TakeSnapshot();
  // No undo step is recorded and the current directory is not saved, so a failure cannot be rolled
  // back; hence the filtered delete below.
  eophost::BeginRun(slot, 8, kEopIdRateConvert);
  g_platform->EnableWindows(0);
  // Passing 1 as the second argument runs the process without its dialog.
  const int result = EopCallProcess(slot, argument, 1);
  g_platform->EnableWindows(1);
  TakeFindClose();
  if (result != 0) {
    CarrySuffixes();
    ArrSyncTakeRefs(CurArr, 1);
    ArrRedrawWindows();
    // False tells the purge that this run recorded no undo step of its own.
    PurgeUnreferenced(snapshot, false, true);
    if (eophost::Run().linksBroken) MessageBoxById(nullptr, 264, kMbWarnOk);
  } else {
    // No undo step holds this run: only the Takes that no Part plays can go.
    for (uint32_t ref : EopRunTakes())
      if (TakeRec* t = TakeFromRef(ref); t && TakeIsOpen(t) && ArrTakeIsUnreferenced(CurArr, ref)) TakeDeleteFile(t);
    if (error) *error = -1;
  }
  eophost::EndRun();
  return result;
}
