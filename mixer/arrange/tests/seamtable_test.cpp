// The start-up check of the arrangement's seams: a table with one member
// unset is reported by name, a whole one is not.
#include "mixer/arrange/seamtable.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "mixer/arrange/procthin.h"
#include "mixer/arrange/recpass.h"

namespace {

bool Listed(const std::string& name) {
  const std::vector<std::string> unset = ArrUnsetSeams();
  return std::find(unset.begin(), unset.end(), name) != unset.end();
}

int32_t Width(int32_t) { return 1; }
const char* Column(int32_t) { return ""; }
void Play(int32_t, uint32_t, int32_t) {}
int Stamp(char*, int) { return 0; }
int32_t Loc() { return 0; }
void Show(int32_t) {}
void Sleep(int) {}
int Tc(int32_t, TcRec*) { return 0; }
uint16_t Knob(uint32_t) { return 0; }
int Copy(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) { return 1; }

}  // namespace

TEST(SeamTable, ATableWithOneMemberUnsetIsNamedAndAWholeOneIsNot) {
  RecPassSeams rec{Width, Column, Play, Stamp, Loc, Loc, Show, Sleep, Tc, Knob};
  RecSetPassSeams(rec);
  EXPECT_FALSE(Listed("RecSetPassSeams"));
  rec.sleep = nullptr;  // the last but two: every slot is looked at
  RecSetPassSeams(rec);
  EXPECT_TRUE(Listed("RecSetPassSeams"));

  ThinSetCopier(nullptr);
  EXPECT_TRUE(Listed("ThinSetCopier"));
  ThinSetCopier(Copy);
  EXPECT_FALSE(Listed("ThinSetCopier"));

  RecSetPassSeams({});  // as a program starts
  ThinSetCopier(nullptr);
}

TEST(SeamTable, ExtraChecksOfTheLayersAboveAreAddedInOrder) {
  const SeamCheck extra[] = {{"Above", [] { return false; }}, {"Set", [] { return true; }}};
  const std::vector<std::string> unset = ArrUnsetSeams(extra, 2);
  ASSERT_FALSE(unset.empty());
  EXPECT_EQ(unset.back(), "Above");
  EXPECT_EQ(std::count(unset.begin(), unset.end(), "Set"), 0);
}
