/*
 * Loads element libraries from folders into one fixed-size table of module records. For each
 * library it binds the ten named entry points, calls its Init with the host's DSP and notify
 * callbacks, and keeps it only if it reports one of two interface versions. Type lookups ask each
 * kept module in table order, so the earliest module that answers wins. An element ref stores its
 * module's table index, and the Call* functions dispatch through that index, so refs only make
 * sense while the table they were created from is loaded.
 */
#include "mixer/mix/elemmod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixhost.h"
#include "common/util/strtab.h"

// The order must match EntrySlot, because BindElementLibrary stores the export found under name i
// into slot i.
const char* const kElemBindNames[kEntCount] = {
    "_QVInitElemModule@12",  "_QVGetElemType@4",    "_QVGetElemTypeProperties@8",
    "_QVGetElemTypeKnobProperties@12", "_QVCreateElement@8", "_QVDeleteElement@4",
    "_QVLoadElement@12",     "_QVSetElement@12",    "_QVGetElement@12",
    "_QVCreateElementWindows@16",
};

namespace {

struct ModuleTable {
  // Only the first `count` records hold bound, initialised modules; ScanFolder fills the record at
  // index `count` and advances `count` only when it keeps that module.
  ElemModuleRec* recs = nullptr;  // kElemModuleMax records, zero-filled
  int count = 0;
  // FreeElementLibraries frees every module through this loader, which is the one passed to the
  // latest scan.
  ElemLoader* loader = nullptr;
  // Folders are compared as exact strings, so the same folder spelt differently is scanned twice.
  std::vector<std::string> scanned;  // folders scanned into the table
};
ModuleTable g_table;
// The mixer's own DSP callback unless the program sets another.
ElemDspCallback g_dsp = &DspCommandBlock;
// Each module gets these callbacks only once, in its Init during the scan, so a later
// ElemSetHostCallbacks does not reach modules already loaded.
ElemNotifyCallback g_notify = nullptr;

// `i` must be in [0, kEntCount).
void** EntrySlot(ElemModuleRec* rec, int i) {
  void** slots[kEntCount] = {
      reinterpret_cast<void**>(&rec->Calls.Init),
      reinterpret_cast<void**>(&rec->Calls.GetElemType),
      reinterpret_cast<void**>(&rec->Calls.GetElemTypeProperties),
      reinterpret_cast<void**>(&rec->Calls.GetElemTypeKnobProperties),
      reinterpret_cast<void**>(&rec->Calls.CreateElement),
      reinterpret_cast<void**>(&rec->Calls.DeleteElement),
      reinterpret_cast<void**>(&rec->Calls.LoadElement),
      reinterpret_cast<void**>(&rec->Calls.SetElement),
      reinterpret_cast<void**>(&rec->Calls.GetElement),
      reinterpret_cast<void**>(&rec->Calls.CreateElementWindows),
  };
  return slots[i];
}

// For example, "C:\Mix\Eq.dll" gives "Eq.dll", and a path with no '\' or ':' is returned whole.
const char* FileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == ':') name = p + 1;
  return name;
}

// Allocates the table once and leaves an existing one untouched; on failure it tells the host and
// returns false.
bool CreateTable() {
  if (g_table.recs) return true;
  g_table.recs = static_cast<ElemModuleRec*>(std::calloc(kElemModuleMax, sizeof(ElemModuleRec)));
  if (!g_table.recs) {
    MixHostGet().Message(IDS_HEAP_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return false;
  }
  g_table.count = 0;
  g_table.scanned.clear();
  return true;
}

// The file name is appended directly to `folder`, so `folder` must end in a separator. The folder
// is recorded even if the table fills partway through it.
void ScanFolder(ElemLoader& loader, const std::string& folder) {
  g_table.scanned.push_back(folder);
  g_table.loader = &loader;
  for (const std::string& file : loader.ListDlls(folder)) {
    if (g_table.count >= kElemModuleMax) return;
    ElemModuleRec* rec = &g_table.recs[g_table.count];
    std::memset(rec, 0, sizeof *rec);
    const std::string path = folder + file;
    // A failed bind may have filled some slots; the memset for the next file clears them.
    if (!BindElementLibrary(loader, path.c_str(), rec)) continue;
    rec->Info.Size = kElemModInfoSize;
    rec->Calls.Init(g_dsp, g_notify, &rec->Info);
    // A module reporting any other version is freed and its record zeroed, so the next file reuses
    // the same index.
    if (rec->Info.Version == kElemIfVersionOld || rec->Info.Version == kElemIfVersion) {
      ++g_table.count;
    } else {
      loader.Free(rec->Module);
      std::memset(rec, 0, sizeof *rec);
    }
  }
}

const ElemModuleRec* Rec(int i) { return (i >= 0 && i < g_table.count) ? &g_table.recs[i] : nullptr; }

}  // namespace

void ElemSetHostCallbacks(ElemDspCallback dsp, ElemNotifyCallback notify) {
  g_dsp = dsp;
  g_notify = notify;
}

// Returns 1 with rec->Module set once every export is found; if the load or any lookup fails, it
// frees the module and returns 0.
int BindElementLibrary(ElemLoader& loader, const char* path, ElemModuleRec* rec) {
  char text[300];
  std::snprintf(text, sizeof text, StrText(IDS_LOADING_MIXER_LIBRARY), FileNamePart(path));
  MixHostGet().StartupText(text);
  void* module = loader.Load(path);
  if (!module) return 0;
  for (int i = 0; i < kEntCount; ++i) {
    void* entry = loader.Find(module, kElemBindNames[i]);
    if (!entry) {
      loader.Free(module);
      return 0;
    }
    *EntrySlot(rec, i) = entry;
  }
  rec->Module = module;
  return 1;
}

// A folder that was already scanned returns the current count without loading anything again.
int ScanElementFolder(ElemLoader& loader, const char* folder) {
  if (!CreateTable()) return 0;
  for (const std::string& f : g_table.scanned)
    if (f == folder) return g_table.count;
  if (g_table.count < kElemModuleMax) ScanFolder(loader, folder);
  return g_table.count;
}

// Because the table is emptied first, the first folder's modules sit ahead of the second's and win
// any type that both provide.
int ScanElementLibraries(ElemLoader& loader, const char* first, const char* second) {
  FreeElementLibraries();
  if (!CreateTable()) return 0;
  ScanElementFolder(loader, first);
  ScanElementFolder(loader, second);
  return g_table.count;
}

void FreeElementLibraries() {
  if (!g_table.recs) return;
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.loader && g_table.recs[i].Module) g_table.loader->Free(g_table.recs[i].Module);
  std::free(g_table.recs);
  // Resetting clears the pointer, count, loader and folder list, so the next CreateTable allocates
  // a fresh table.
  g_table = ModuleTable{};
}

int ElemModuleCount() { return g_table.count; }
const ElemModuleRec* ElemModuleAt(int index) { return Rec(index); }

// Always copies kElemTextSize - 1 bytes, so `out` must hold kElemTextSize bytes; an invalid index
// leaves `out` untouched.
void ElemModuleName(int index, char* out) {
  const ElemModuleRec* rec = Rec(index);
  if (!rec) return;
  std::memcpy(out, rec->Info.Name, kElemTextSize - 1);
  out[kElemTextSize - 1] = '\0';
}

// Clears the scratch record before each module is asked; returns -1 when no module accepts the
// type.
int ElemModuleOfType(uint32_t type) {
  ELEMTYPEPROPINFO scratch;
  for (int i = 0; i < g_table.count; ++i) {
    std::memset(&scratch, 0, sizeof scratch);
    scratch.Size = kElemTypePropSize;
    if (g_table.recs[i].Calls.GetElemTypeProperties(type, &scratch)) return i;
  }
  return -1;
}

// The index counts across modules in table order. With TypeCounts 3 and 4, index 5 becomes the
// second module's index 2. An index past the total gives 0.
uint32_t ElemTypeByIndex(uint32_t index) {
  for (int i = 0; i < g_table.count; ++i) {
    const ElemModuleRec& rec = g_table.recs[i];
    if (index < rec.Info.TypeCount) return rec.Calls.GetElemType(index);
    index -= rec.Info.TypeCount;
  }
  return 0;
}

namespace {
uint32_t Get32(const uint8_t* p, int off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
void Put32(uint8_t* p, int off, uint32_t v) { std::memcpy(p + off, &v, 4); }
void CopyText(uint8_t* to, const uint8_t* from) {
  // A zero-terminated text of at most 63 characters in a 64-byte field.
  int n = 0;
  while (n < kElemTextSize - 1 && from[n]) ++n;
  std::memcpy(to, from, n);
  to[n] = 0;
}
}  // namespace

// Maps the old 300-byte layout onto the current one: it sets a new size word, copies 4..207,
// rewrites 204 as a 16-bit flag, copies 208..247, writes 2 at 248, moves old 248..271 to 252 and
// old 272..295 to 280, and puts old 296 at 308.
void ElemConvertOldTypeRecord(uint32_t type, const uint8_t* old, ELEMTYPEPROPINFO* out) {
  uint8_t* n = reinterpret_cast<uint8_t*>(out);
  std::memset(n, 0, sizeof *out);
  Put32(n, 0, kElemTypePropSize);
  Put32(n, 4, Get32(old, 4));
  CopyText(n + 8, old + 8);
  CopyText(n + 72, old + 72);
  Put32(n, 200, Get32(old, 200));
  const uint16_t flag = Get32(old, 204) != 0 ? 1 : 0;
  std::memcpy(n + 204, &flag, 2);
  std::memcpy(n + 208, old + 208, 248 - 208);
  Put32(n, 248, 2);
  std::memcpy(n + 252, old + 248, 272 - 248);
  std::memcpy(n + 280, old + 272, 296 - 272);
  Put32(n, 308, Get32(old, 296));
  // Offset 292 holds old offset 284, raised here to at least 5 for these two types.
  if (type == 0x901 || type == 0x902) {
    int32_t v;
    std::memcpy(&v, n + 292, 4);
    if (v < 5) v = 5;
    std::memcpy(n + 292, &v, 4);
  }
  if (type == 0x802 || type == 0x803) Put32(n, 212, 1);
}

// An old-version module is given a zeroed 300-byte buffer whose first word is 300, and the result
// is converted into `out`; a current-version module writes into `out` directly.
int FindElementType(uint32_t type, ELEMTYPEPROPINFO* out) {
  for (int i = 0; i < g_table.count; ++i) {
    const ElemModuleRec& rec = g_table.recs[i];
    if (rec.Info.Version == kElemIfVersion) {
      if (rec.Calls.GetElemTypeProperties(type, out)) return 1;
    } else {
      alignas(4) uint8_t old[300] = {};
      Put32(old, 0, 300);
      if (rec.Calls.GetElemTypeProperties(type, reinterpret_cast<ELEMTYPEPROPINFO*>(old))) {
        ElemConvertOldTypeRecord(type, old, out);
        return 1;
      }
    }
  }
  return 0;
}

int FindElemTypeKnob(uint32_t type, uint32_t knob, ELEMKNOBPROPINFO* out) {
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.recs[i].Calls.GetElemTypeKnobProperties(type, knob, out)) return 1;
  return 0;
}

// Returns null when no module owns the type or creation fails; if the ref cannot be allocated, the
// new element is deleted again.
ElemRef* CreateElementRef(uint32_t type, void* hostContext) {
  const int m = ElemModuleOfType(type);
  if (m < 0) return nullptr;
  const ElemModuleRec& rec = g_table.recs[m];
  ElemHandle h = rec.Calls.CreateElement(type, hostContext);
  if (!h) return nullptr;
  ElemRef* ref = static_cast<ElemRef*>(std::calloc(1, sizeof(ElemRef)));
  if (!ref) {
    rec.Calls.DeleteElement(h);
    return nullptr;
  }
  ref->Module = m;
  ref->Handle = h;
  return ref;
}

// Must run before the table is freed or rescanned, because ref->Module indexes the current table.
void DeleteElementRef(ElemRef* ref) {
  if (!ref) return;
  g_table.recs[ref->Module].Calls.DeleteElement(ref->Handle);
  std::free(ref);
}

// `ref` must be non-null and come from CreateElementRef while the same table is loaded; none of
// the Call* functions check it.
uint32_t CallLoadElement(const ElemRef* ref, void* dspHandle, void* placement) {
  return g_table.recs[ref->Module].Calls.LoadElement(ref->Handle, dspHandle, placement);
}
uint32_t CallSetElement(const ElemRef* ref, uint32_t code, uintptr_t data) {
  return g_table.recs[ref->Module].Calls.SetElement(ref->Handle, code, data);
}
uint32_t CallGetElement(const ElemRef* ref, uint32_t code, void* out) {
  return g_table.recs[ref->Module].Calls.GetElement(ref->Handle, code, out);
}
WndHandle CallCreateElementWindows(const ElemRef* ref, WndHandle parent, ElemPoint* position, int32_t width) {
  return g_table.recs[ref->Module].Calls.CreateElementWindows(ref->Handle, parent, position, width);
}
