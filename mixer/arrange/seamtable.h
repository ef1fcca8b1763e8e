#pragma once
// The services the arrangement calls back into the program through (the
// recorder, the waveform cache, the mixdown mixer, the processing dialogs)
// are tables of function pointers that start-up fills. A table member left
// unset makes its operation fail quietly (it is cancelled), so start-up and
// a test ask ArrUnsetSeams() for the tables that are not whole. Each table
// enters itself into the list that asks, beside its own definition (a
// SeamEntry), so that a new table cannot be left out of the check.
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

// One start-up seam, entered into the checked list when the program starts
// (a static object in the file that defines the table): `name` is the
// function that sets it, `whole` says whether it is set now.
class SeamEntry {
 public:
  SeamEntry(const char* name, bool (*whole)());
};

// The names of the start-up seams the program holds that are not (wholly)
// set, in the order of their names; empty when start-up set them all.
std::vector<std::string> ArrUnsetSeams();
