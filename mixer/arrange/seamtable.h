#pragma once
// The services the arrangement calls back into the program through (the
// recorder, the waveform cache, the mixdown mixer, the processing dialogs)
// are tables of function pointers that start-up fills. A table member left
// unset makes its operation fail quietly (it is cancelled), so start-up and
// a test ask ArrUnsetSeams() for the tables that are not whole.
#include <cstring>
#include <string>
#include <vector>

// 1 when every member of `table`, a struct holding only function pointers,
// is set.
template <class Table>
bool SeamTableWhole(const Table& table) {
  using Fn = void (*)();
  static_assert(sizeof(Table) % sizeof(Fn) == 0, "a seam table holds function pointers only");
  Fn slots[sizeof(Table) / sizeof(Fn)];
  std::memcpy(slots, &table, sizeof table);
  for (Fn slot : slots)
    if (slot == nullptr) return false;
  return true;
}

// Whether each start-up seam of the arrangement is set (one per module).
bool RecPassSeamsWhole();
bool WaveformSeamsWhole();
bool ArrDrawSeamsWhole();
bool MixdownSeamsWhole();
bool ProcRunSeamsWhole();
bool ConsRendererSet();
bool GateScannerSet();
bool ThinCopierSet();
bool ArrAutomEditorSet();

// The names of the start-up seams not (wholly) set, in a fixed order; empty
// when start-up set them all. `extra` adds the checks of layers above the
// arrangement (the mixdown dialog's mixer hooks live in the Windows layer).
struct SeamCheck {
  const char* name;
  bool (*whole)();
};
std::vector<std::string> ArrUnsetSeams(const SeamCheck* extra = nullptr, int extraCount = 0);
