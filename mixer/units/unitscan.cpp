/*
 * Tries each name stem with the numbers 0 to kUnitScanNumbers - 1 through OpenUnitDevice, closes
 * each device that opens at once and keeps its path. The split and join helpers convert between a
 * blank-separated path list and a vector.
 */
#include "mixer/units/unitscan.h"

#include "mixer/units/unittable.h"

namespace {

struct Stem {
  const char* name;
  uint32_t type;
};
constexpr Stem kHostStems[] = {{"Qvdev", kUnitTypeHost}};
constexpr Stem kCardStems[] = {{"Qvcbl", kUnitTypeCorbelle}, {"Qvdnv", kUnitTypeDunvell}};

template <size_t N>
void Probe(const Stem (&stems)[N], std::vector<std::string>* found) {
  for (const Stem& stem : stems)
    for (int n = 0; n < kUnitScanNumbers; ++n) {
      const std::string path = stem.name + std::to_string(n);
      uint32_t error = 0;
      const UnitHandle h = OpenUnitDevice(path.c_str(), stem.type, &error);
      if (h == kNoUnitHandle) continue;
      UnitDev().close(h);
      found->push_back(path);
    }
}

}  // namespace

UnitScan ScanUnitDevices() {
  UnitScan scan;
  Probe(kHostStems, &scan.hosts);
  Probe(kCardStems, &scan.cards);
  return scan;
}

std::vector<std::string> SplitUnitPaths(const char* list) {
  std::vector<std::string> paths;
  std::string word;
  // A null list reads as empty, and the terminating 0 also ends the last word, so " a  b " gives a
  // and b with no empty entries.
  for (const char* c = list ? list : "";; ++c) {
    if (*c == ' ' || *c == 0) {
      if (!word.empty()) paths.push_back(word);
      word.clear();
      if (*c == 0) break;
    } else {
      word += *c;
    }
  }
  return paths;
}

std::string JoinUnitPaths(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& p : paths) list += (list.empty() ? "" : " ") + p;
  return list;
}
