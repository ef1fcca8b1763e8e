/*
 * Answers the units queries from the shared UnitsFake. NatDevAllIdle counts its calls, and
 * UnitAboutTexts copies a unit's two configured texts, failing for units outside 0..kMaxUnits-1 or
 * an empty first text.
 */
#include "units_fake.h"

#include "common/util/format.h"

UnitsFake& Units() {
  static UnitsFake fake;
  return fake;
}

int NatDevAllIdle() {
  ++Units().natDevAllIdleCalls;
  return Units().natDevAllIdle;
}

int UnitAboutTexts(int unit, char* first, int firstSize, char* second, int secondSize) {
  if (unit < 0 || unit >= kMaxUnits || Units().about[unit][0].empty()) return 0;
  FormatText(first, firstSize, "%s", Units().about[unit][0].c_str());
  FormatText(second, secondSize, "%s", Units().about[unit][1].c_str());
  return 1;
}

int EngineSmallBufFlag() { return Units().engineSmallBuf; }
