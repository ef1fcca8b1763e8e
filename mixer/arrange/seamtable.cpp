#include "mixer/arrange/seamtable.h"

#include <algorithm>

namespace {

struct Seam {
  const char* name;
  bool (*whole)();
};

// Filled by the entries' constructors before main, in no set order; built
// on first use, so that an entry constructed before this file's own
// statics finds it.
std::vector<Seam>& Seams() {
  static std::vector<Seam> seams;
  return seams;
}

}  // namespace

SeamEntry::SeamEntry(const char* name, bool (*whole)()) { Seams().push_back({name, whole}); }

std::vector<std::string> ArrUnsetSeams() {
  std::vector<std::string> unset;
  for (const Seam& s : Seams())
    if (!s.whole()) unset.emplace_back(s.name);
  std::sort(unset.begin(), unset.end());
  return unset;
}
