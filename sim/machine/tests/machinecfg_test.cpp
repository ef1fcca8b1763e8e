// The simulated machine's configuration file: defaults, the keys, and
// values that do not read.
#include <gtest/gtest.h>

#include "kernel/protocol.h"
#include "common/util/profile.h"
#include "sim/machine/machinecfg.h"

using namespace simmachine;

namespace {

// Each test writes keys into an in-memory profile under the name "QvSim.ini" and reads them back
// through ReadMachineConfig into `c`, with any message landing in `error`.
struct Config : ::testing::Test {
  MemProfile ini;
  MachineConfig c;
  std::string error;
  void Set(const char* section, const char* key, const char* value) {
    ini.WriteString("QvSim.ini", section, key, value);
  }
  // `present` false tells the reader the file is not there, so whatever the profile holds is not
  // consulted.
  bool Read(bool present = true) { return ReadMachineConfig(ini, "QvSim.ini", present, &c, &error); }
};

}  // namespace

// The reader does not look at the Boards key here, which is why "Tavrion" still yields the default
// Corbelle with mixer mask 0x0F and no input.
TEST_F(Config, WithoutTheFileOneRecorderUnitAndOneCorbelleWithMixerDsps) {
  Set("Machine", "Boards", "Tavrion");  // not read: the file is not there
  ASSERT_TRUE(Read(false));
  EXPECT_EQ(c.recorderUnits, 1);
  ASSERT_EQ(c.boards.size(), 1u);
  EXPECT_EQ(c.boards[0].boardId, BoardIdCbl);
  EXPECT_EQ(c.boards[0].mixerDsps, 0x0Fu);
  EXPECT_EQ(c.boards[0].input, "");
}

TEST_F(Config, KeysAndTheirDefaults) {
  // A file without keys: the default machine.
  ASSERT_TRUE(Read());
  EXPECT_EQ(c.recorderUnits, 1);
  EXPECT_FALSE(c.lockOrder);
  ASSERT_EQ(c.boards.size(), 1u);
  EXPECT_EQ(c.boards[0].boardId, BoardIdCbl);
  EXPECT_EQ(c.boards[0].mixerDsps, 0x0Fu);
  // "Boards=" written empty: no boards.
  Set("Machine", "Boards", "");
  ASSERT_TRUE(Read()) << error;
  EXPECT_TRUE(c.boards.empty());

  // Spaces around values, any letter case in board names and hex numbers all read; boards keep the
  // order of the Boards line, so corbelle, Tavrion2 and MIXERIO become indexes 0, 1 and 2.
  Set("Machine", "RecorderUnits", " 2 ");
  Set("Machine", "ClockHold", "2000");
  Set("Machine", "LockOrder", "1");
  Set("Machine", "Boards", "  corbelle   Tavrion2 MIXERIO ");
  Set("Board1", "MixerDsps", "0x0a");
  Set("Board1", "Input", "ramp");
  Set("Board1", "LateWake", "1500");
  Set("Board3", "Input", "C:\\Takes\\in.wav");
  ASSERT_TRUE(Read()) << error;
  EXPECT_EQ(c.recorderUnits, 2);
  EXPECT_EQ(c.clockHoldMs, 2000u);
  EXPECT_TRUE(c.lockOrder);
  ASSERT_EQ(c.boards.size(), 3u);
  EXPECT_EQ(c.boards[0].boardId, BoardIdCbl);
  EXPECT_EQ(c.boards[0].mixerDsps, 0x0Au);
  EXPECT_EQ(c.boards[0].input, "ramp");
  EXPECT_EQ(c.boards[0].lateWakeMs, 1500u);
  // A board without LateWake gets 0.
  EXPECT_EQ(c.boards[1].lateWakeMs, 0u);
  EXPECT_EQ(c.boards[1].boardId, BoardIdTv2);
  // A board named on the Boards line without MixerDsps gets 0, not the default card's 0x0F.
  EXPECT_EQ(c.boards[1].mixerDsps, 0u);
  EXPECT_EQ(c.boards[2].boardId, BoardIdMio);
  EXPECT_EQ(c.boards[2].input, "C:\\Takes\\in.wav");
}

// Every case starts from a fresh profile holding one Corbelle plus a single bad value, and the
// error must contain "QvSim.ini: " followed by the section, key and value; for five Corbelles only
// "[Machine] Boards=" is checked.
TEST_F(Config, AValueThatDoesNotReadNamesItsKeyAndGivesNoMachine) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* named;
  } cases[] = {
      {"Machine", "RecorderUnits", "5", "[Machine] RecorderUnits=5"},
      {"Machine", "RecorderUnits", "one", "[Machine] RecorderUnits=one"},
      {"Machine", "RecorderUnits", "-1", "[Machine] RecorderUnits=-1"},
      {"Machine", "Boards", "Corbelle Lumora", "[Machine] Boards=Corbelle Lumora"},
      {"Machine", "Boards", "Corbelle Corbelle Corbelle Corbelle Corbelle", "[Machine] Boards="},
      {"Board1", "MixerDsps", "0x100", "[Board1] MixerDsps=0x100"},
      {"Board1", "MixerDsps", "3 DSPs", "[Board1] MixerDsps=3 DSPs"},
      {"Board1", "LateWake", "3600001", "[Board1] LateWake=3600001"},
      {"Board1", "LateWake", "soon", "[Board1] LateWake=soon"},
      {"Machine", "ClockHold", "0.2", "[Machine] ClockHold=0.2"},
      {"Machine", "LockOrder", "2", "[Machine] LockOrder=2"},
  };
  for (const Case& k : cases) {
    ini.Clear();
    Set("Machine", "Boards", "Corbelle");
    Set(k.section, k.key, k.value);
    // `recorderUnits` is preset to 9, so a failed read that wrote anything, even the default 1,
    // makes the check below fail.
    c = MachineConfig{};
    c.recorderUnits = 9;
    error.clear();
    EXPECT_FALSE(Read()) << k.value;
    EXPECT_NE(error.find(std::string("QvSim.ini: ") + k.named), std::string::npos) << error;
    EXPECT_EQ(c.recorderUnits, 9);  // nothing taken, the default neither
  }
}

// Only a board section, without a Boards line: it describes the default
// machine's card; a section past the boards the machine has names itself.
TEST_F(Config, ABoardSectionWithoutABoardsLineDescribesTheDefaultCard) {
  // With no Boards line, a Board1 section applies to the default card and leaves its type and
  // mixer mask as they were.
  Set("Board1", "Input", "Z:\\home\\you\\song.wav");
  ASSERT_TRUE(Read()) << error;
  EXPECT_EQ(c.recorderUnits, 1);
  ASSERT_EQ(c.boards.size(), 1u);
  EXPECT_EQ(c.boards[0].boardId, BoardIdCbl);
  EXPECT_EQ(c.boards[0].mixerDsps, 0x0Fu);
  EXPECT_EQ(c.boards[0].input, "Z:\\home\\you\\song.wav");

  // A section numbered past the board count fails, and the message gives the count: a missing
  // Boards line means 1 board, an empty one 0, and "Corbelle Tavrion" 2.
  struct Case {
    const char* boards;  // null: no Boards line
    const char* section;
    const char* key;
    const char* named;
  } cases[] = {
      {nullptr, "Board2", "Input", "[Board2] Input=ramp does not read: the machine has 1 board"},
      {"", "Board1", "LateWake", "[Board1] LateWake=ramp does not read: the machine has 0 boards"},
      {"Corbelle Tavrion", "Board4", "MixerDsps", "[Board4] MixerDsps=ramp does not read: the machine has 2 boards"},
  };
  for (const Case& k : cases) {
    ini.Clear();
    if (k.boards) Set("Machine", "Boards", k.boards);
    Set(k.section, k.key, "ramp");
    error.clear();
    EXPECT_FALSE(Read()) << k.named;
    EXPECT_NE(error.find(std::string("QvSim.ini: ") + k.named), std::string::npos) << error;
  }
}
