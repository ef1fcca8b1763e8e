// The start-up check of the arrangement's seams: a table with one member
// unset is reported by name, a whole one is not.
#include "mixer/arrange/seamtable.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "mixer/arrange/procthin.h"
#include "mixer/arrange/recpass.h"

namespace {

bool Listed(const std::string& name) {
  const std::vector<std::string> unset = ArrUnsetSeams();
  return std::find(unset.begin(), unset.end(), name) != unset.end();
}

void Never() {}

// A table with every slot set (to a function never called): what start-up
// leaves, whatever members the table has.
template <class Table>
Table WholeTable() {
  using Fn = void (*)();
  Fn slots[sizeof(Table) / sizeof(Fn)];
  for (Fn& slot : slots) slot = Never;
  Table table{};
  std::memcpy(&table, slots, sizeof table);
  return table;
}

int Copy(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) { return 1; }

}  // namespace

TEST(SeamTable, ATableWithOneMemberUnsetIsNamedAndAWholeOneIsNot) {
  RecPassSeams rec = WholeTable<RecPassSeams>();
  RecSetPassSeams(rec);
  EXPECT_FALSE(Listed("RecSetPassSeams"));
  rec.sleep = nullptr;  // a member in the middle: every slot is looked at
  RecSetPassSeams(rec);
  EXPECT_TRUE(Listed("RecSetPassSeams"));

  ThinSetCopier(nullptr);
  EXPECT_TRUE(Listed("ThinSetCopier"));
  ThinSetCopier(Copy);
  EXPECT_FALSE(Listed("ThinSetCopier"));

  RecSetPassSeams({});  // as a program starts
  ThinSetCopier(nullptr);
}

// Seams entered by a layer the arrangement does not know (here, this
// test's own) are checked with its own, all named in the order of their
// names whatever order they entered in.
namespace {
bool g_zSet = false;
bool g_aSet = false;
const SeamEntry kTestSeamZ("ZTestSetSeam", [] { return g_zSet; });
const SeamEntry kTestSeamA("ATestSetSeam", [] { return g_aSet; });
}  // namespace

TEST(SeamTable, EverySeamEnteredIsCheckedAndNamedInOrder) {
  const std::vector<std::string> unset = ArrUnsetSeams();
  EXPECT_TRUE(std::is_sorted(unset.begin(), unset.end()));
  EXPECT_TRUE(Listed("ATestSetSeam"));
  EXPECT_TRUE(Listed("ZTestSetSeam"));
  g_aSet = true;
  EXPECT_FALSE(Listed("ATestSetSeam"));
  EXPECT_TRUE(Listed("ZTestSetSeam"));
  g_zSet = true;
  EXPECT_FALSE(Listed("ZTestSetSeam"));
  g_aSet = g_zSet = false;
}
