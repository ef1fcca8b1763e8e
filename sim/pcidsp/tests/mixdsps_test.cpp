// The simulated card's mixer DSPs: the fitted positions, their memories,
// the three commands and the firmware's error answers.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/units/mixdspcmd.h"
#include "sim/pcidsp/mixdsps.h"

using simpcidsp::MixerDsps;

TEST(SimMixerDsps, CommandsReachTheMemoriesOfFittedDsps) {
  MixerDsps dsps;
  dsps.population = 0x0A;
  std::vector<uint32_t> reply;
  const uint32_t where = MixDspWhere(3, 5);
  ASSERT_TRUE(dsps.Execute(kMixDspCmdWrite, {where, 0x3FFE, 0x12345678, 0xFFFFFF}, &reply));
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(dsps.Word(3, 5, 0x3FFE), 0x345678u);  // 24-bit words
  ASSERT_TRUE(dsps.Execute(kMixDspCmdRead, {where, 0x3FFE, 2}, &reply));
  EXPECT_EQ(reply, (std::vector<uint32_t>{0x345678, 0xFFFFFF}));
  ASSERT_TRUE(dsps.Execute(kMixDspCmdClear, {where, 0x3FFF, 1}, &reply));
  EXPECT_EQ(dsps.Word(3, 5, 0x3FFF), 0u);
  EXPECT_EQ(dsps.Word(3, 5, 0x3FFE), 0x345678u);
  // Each DSP and memory is its own.
  EXPECT_EQ(dsps.Word(1, 5, 0x3FFE), 0u);
  EXPECT_EQ(dsps.Word(3, 1, 0x3FFE), 0u);

  struct Case {
    uint32_t command;
    std::vector<uint32_t> words;
  } refused[] = {
      {kMixDspCmdWrite, {MixDspWhere(0, 1), 0, 1}},          // position 0 is not fitted
      {kMixDspCmdWrite, {MixDspWhere(1, 4), 0, 1}},          // memory 4 is empty
      {kMixDspCmdWrite, {MixDspWhere(1, 6), 0, 1}},          // no memory 6
      {kMixDspCmdWrite, {where, 0x3FFF, 1, 2}},              // past the memory's end
      {kMixDspCmdRead, {where, 0, 11}},                      // more than a reply holds
      {kMixDspCmdClear, {where, 0, 256}},                    // more than a block
      {kMixDspCmdRead, {where, 0}},                          // no count
      {kMixDspCmdWrite, {where}},                            // no address
  };
  for (const Case& c : refused) EXPECT_FALSE(dsps.Execute(c.command, c.words, &reply)) << c.words[0];
  EXPECT_EQ(dsps.failed, 8u);
}

TEST(SimMixerDsps, TheFaultSwitchFailsTheNextCommands) {
  MixerDsps dsps;
  dsps.population = 1;
  std::vector<uint32_t> reply;
  dsps.failCommands = 2;
  const std::vector<uint32_t> write = {MixDspWhere(0, 0), 5, 7};
  EXPECT_FALSE(dsps.Execute(kMixDspCmdWrite, write, &reply));
  EXPECT_FALSE(dsps.Execute(kMixDspCmdWrite, write, &reply));
  EXPECT_EQ(dsps.Word(0, 0, 5), 0u);
  EXPECT_TRUE(dsps.Execute(kMixDspCmdWrite, write, &reply));
  EXPECT_EQ(dsps.Word(0, 0, 5), 7u);
  dsps.failCommands = -1;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(dsps.Execute(kMixDspCmdWrite, write, &reply));
}
