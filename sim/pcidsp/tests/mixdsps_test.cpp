// The simulated card's mixer DSPs: the fitted positions, their memories,
// the commands and the firmware's error answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "elements/dspcode.h"
#include "kernel/mixdspcmd.h"
#include "sim/dsp/simdsp.h"
#include "sim/pcidsp/streams.h"
#include "sim/bus/simbus.h"

#include <cstdio>
#include <mutex>
#include <string>
#include "sim/pcidsp/mixdsps.h"
#include "sim/pcidsp/tests/soxi.h"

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
  // A meter read answers the words and starts their next peak at 0; a
  // plain read leaves them.
  ASSERT_TRUE(dsps.Execute(kMixDspCmdWrite, {where, 0x100, 0x1234, 0x56}, &reply));
  ASSERT_TRUE(dsps.Execute(kMixDspCmdReadMeter, {where, 0x100, 2}, &reply));
  EXPECT_EQ(reply, (std::vector<uint32_t>{0x1234, 0x56}));
  EXPECT_EQ(dsps.Word(3, 5, 0x100), 0u);
  EXPECT_EQ(dsps.Word(3, 5, 0x101), 0u);
  ASSERT_TRUE(dsps.Execute(kMixDspCmdReadMeter, {where, 0x100, 1}, &reply));
  EXPECT_EQ(reply, (std::vector<uint32_t>{0}));
  // Each DSP and memory is its own.
  EXPECT_EQ(dsps.Word(1, 5, 0x3FFE), 0u);
  EXPECT_EQ(dsps.Word(3, 1, 0x3FFE), 0u);

  struct Case {
    uint32_t command;
    std::vector<uint32_t> words;
  } refused[] = {
      {kMixDspCmdWrite, {MixDspWhere(0, 1), 0, 1}},          // position 0 is not fitted
      {kMixDspCmdWrite, {MixDspWhere(1, 4), 0x2000, 1}},     // past the running order's end
      {kMixDspCmdWrite, {MixDspWhere(1, 6), 0, 1}},          // no memory 6
      {kMixDspCmdWrite, {where, 0x3FFF, 1, 2}},              // past the memory's end
      {kMixDspCmdRead, {where, 0, 11}},                      // more than a reply holds
      {kMixDspCmdReadMeter, {where, 0, 11}},                 // the same for meters
      {kMixDspCmdClear, {where, 0, 256}},                    // more than a block
      {kMixDspCmdRead, {where, 0}},                          // no count
      {kMixDspCmdWrite, {where}},                            // no address
  };
  for (const Case& c : refused) EXPECT_FALSE(dsps.Execute(c.command, c.words, &reply)) << c.words[0];
  EXPECT_EQ(dsps.failed, 9u);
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

namespace {

// Writes words through the card's write commands, ten at a time.
void Put(MixerDsps& dsps, uint32_t position, uint32_t memory, uint32_t address, const std::vector<uint32_t>& words) {
  std::vector<uint32_t> reply;
  for (size_t i = 0; i < words.size(); i += kMixDspCmdWords) {
    std::vector<uint32_t> c = {MixDspWhere(position, memory), uint32_t(address + i)};
    for (size_t k = i; k < words.size() && k < i + kMixDspCmdWords; ++k) c.push_back(words[k]);
    ASSERT_TRUE(dsps.Execute(kMixDspCmdWrite, c, &reply));
  }
}

// A record of one channel in and out: program (area 1) at `program`, one
// data word (area 0) at `data`.
std::vector<uint32_t> Record(uint32_t order, uint32_t program, uint32_t words, uint32_t data, uint32_t in,
                             uint32_t out, uint32_t flags) {
  std::vector<uint32_t> r(kMixRunRecordWords, 0);
  r[kMixRunOrder] = order;
  r[kMixRunIns] = 1;
  r[kMixRunOuts] = 1;
  r[kMixRunFlags] = flags;
  r[kMixRunAreaType + 0] = 0;
  r[kMixRunAreaBase + 0] = data;
  r[kMixRunAreaSize + 0] = 1;
  r[kMixRunAreaType + 1] = 2;
  r[kMixRunAreaBase + 1] = program;
  r[kMixRunAreaSize + 1] = words;
  for (uint32_t c = 0; c < 8; ++c) {
    r[kMixRunInLines + c] = c ? kMixLineNone : in;
    r[kMixRunOutLines + c] = c ? kMixLineNone : out;
  }
  return r;
}

}  // namespace

TEST(SimMixerDsps, TheRunningOrdersOfAllDspsRunInOrderOverTheCardsLines) {
  MixerDsps dsps;
  dsps.population = 0x05;  // positions 0 and 2
  constexpr uint32_t kFrames = 64, kChannels = 16;
  std::vector<uint32_t> play(kFrames * kChannels), inputs(kFrames * kChannels), out(kFrames * kChannels, 7);
  for (uint32_t f = 0; f < kFrames; ++f) {
    play[f * 16 + 3] = uint32_t(int32_t(f * 1000 - 30000) << 8);
    play[f * 16 + 4] = uint32_t(int32_t(f * 7) << 8);
    inputs[f * 16 + 1] = uint32_t(int32_t(0x7FF000) << 8);
  }
  // Nothing runs yet: the block is not the mixer's.
  EXPECT_FALSE(dsps.RunBlock(play.data(), inputs.data(), kChannels, kFrames, out.data()));
  EXPECT_EQ(out[0], 7u);

  // DSP 0: a half gain on playback channel 3 into column 0, then column 0
  // added into output 0. DSP 2, running between them by their order
  // words: playback channel 4 added into output 0 and input 1 twice into
  // output 1 (saturating).
  const std::vector<uint32_t> gain = {DspLd(0), DspMul(0, 0, 0), DspSt(0)};
  const std::vector<uint32_t> pass = {DspLd(0), DspSt(0)};
  const std::vector<uint32_t> twice = {DspLd(0), DspMul(0, 0, 1), DspSt(0)};
  Put(dsps, 0, 2, 0x100, gain);
  Put(dsps, 0, 0, 0x20, {DspWordStore(uint32_t(-0x400000))});
  Put(dsps, 0, 2, 0x200, pass);
  Put(dsps, 2, 2, 0x0, pass);
  Put(dsps, 2, 2, 0x10, twice);
  Put(dsps, 2, 0, 0x0, {0x800000});  // minus unity, doubled by the shift
  std::vector<uint32_t> run0 = Record(1, 0x100, 3, 0x20, kMixLinePlay + 3, kMixLineColumn, 0);
  const std::vector<uint32_t> r01 = Record(9, 0x200, 2, 0x20, kMixLineColumn, kMixLineOutput, kMixRunAdds);
  run0.insert(run0.end(), r01.begin(), r01.end());
  std::vector<uint32_t> run2 = Record(5, 0x0, 2, 0, kMixLinePlay + 4, kMixLineOutput, kMixRunAdds);
  const std::vector<uint32_t> r21 = Record(6, 0x10, 3, 0, kMixLineInput + 1, kMixLineOutput + 1, kMixRunAdds);
  run2.insert(run2.end(), r21.begin(), r21.end());
  // A record whose area lies past its memory is passed over.
  std::vector<uint32_t> bad = Record(7, 0x7FFF, 3, 0, kMixLinePlay + 4, kMixLineOutput, kMixRunAdds);
  run2.insert(run2.end(), bad.begin(), bad.end());
  Put(dsps, 0, 4, kMixRunFirst, run0);
  Put(dsps, 2, 4, kMixRunFirst, run2);
  Put(dsps, 0, 4, 0, {2});
  Put(dsps, 2, 4, 0, {3});

  ASSERT_TRUE(dsps.RunBlock(play.data(), inputs.data(), kChannels, kFrames, out.data()));
  EXPECT_EQ(dsps.RecordsRun(), 4u);
  for (uint32_t f = 0; f < kFrames; ++f) {
    const int32_t want = (int32_t(f * 1000) - 30000) / 2 + int32_t(f * 7);
    EXPECT_EQ(int32_t(out[f * 16]) >> 8, want) << f;
    EXPECT_EQ(int32_t(out[f * 16 + 1]) >> 8, 0x7FFFFF) << f;
    EXPECT_EQ(out[f * 16 + 2], 0u);
    EXPECT_EQ(dsps.OutputLine(0)[f], want);
  }
  EXPECT_TRUE(dsps.OutputsUsed()[0] && dsps.OutputsUsed()[1] && !dsps.OutputsUsed()[2]);

  // A new gain word is heard from the next block on; a count of 0 stops a DSP.
  Put(dsps, 0, 0, 0x20, {DspWordStore(uint32_t(-0x200000))});
  Put(dsps, 2, 4, 0, {0});
  ASSERT_TRUE(dsps.RunBlock(play.data(), inputs.data(), kChannels, kFrames, out.data()));
  EXPECT_EQ(int32_t(out[10 * 16]) >> 8, (10000 - 30000) / 4);
  EXPECT_EQ(out[10 * 16 + 1], 0u);
  Put(dsps, 0, 4, 0, {0});
  EXPECT_FALSE(dsps.RunBlock(play.data(), inputs.data(), kChannels, kFrames, out.data()));
}

namespace {

// A board streaming from host memory of its own, with mixer DSPs.
class MixBoard : public simpcidsp::StreamBoard {
 public:
  MixBoard() : memory(32768, 0) { simbus::PlaceSystemMemory(kAt, memory.data(), 32768); }
  ~MixBoard() override { simbus::UnplaceSystemMemory(kAt); }
  uint64_t StreamMemory() override { return kAt; }
  simpcidsp::BoardLock& BusLock() override { return lock; }
  void RaiseBlock() override {}
  void AttachEngine(simpcidsp::StreamEngine*) override {}
  uint32_t ActiveBlocks() override { return active; }
  MixerDsps* Mixer() override { return &dsps; }
  static constexpr uint64_t kAt = 0x7F000000;
  std::vector<uint8_t> memory;
  simpcidsp::BoardLock lock{"test board bus"};
  uint32_t active = 1;
  MixerDsps dsps;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  return bytes;
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24 : 0;
}

}  // namespace

TEST(SimMixerDsps, TheBoardPlaysWhatLeavesTheMixerAndWritesEachOutputPairItFeeds) {
  MixBoard board;
  board.dsps.population = 1;
  const std::string base = ::testing::TempDir() + "mixdsps_engine out";
  {
    simpcidsp::StreamEngine engine(&board, 16);
    engine.MixOutputsTo(base);
    // Playback channel 0, at half gain, into output 4 (the pair 3-4).
    Put(board.dsps, 0, 2, 0, {DspLd(0), DspMul(0, 0, 0), DspSt(0)});
    Put(board.dsps, 0, 0, 0, {DspWordStore(uint32_t(-0x400000))});
    Put(board.dsps, 0, 4, kMixRunFirst, Record(0, 0, 3, 0, kMixLinePlay, kMixLineOutput + 3, kMixRunAdds));
    Put(board.dsps, 0, 4, 0, {1});
    for (uint32_t k = 0; k < 3; ++k) {
      auto* slot = reinterpret_cast<uint32_t*>(board.memory.data() + (k % 8) * 4096);
      for (uint32_t f = 0; f < 64; ++f) slot[f * 16] = uint32_t(int32_t(k * 64 + f) * 1000) << 8;
      engine.Block();
    }
    ASSERT_EQ(engine.Played(3).size(), 192u);
    for (uint32_t n = 0; n < 192; ++n) {
      EXPECT_EQ(int32_t(engine.Played(3)[n]) >> 8, int32_t(n) * 500) << n;
      EXPECT_EQ(engine.Played(0)[n], 0u);  // the host's channel itself is not played
    }
    // The host stops the outputs: the file is finished.
    board.active = 0;
    engine.Block();
    const std::vector<uint8_t> wav = ReadFile(engine.MixOutputFile(1));
    // Plain integer PCM, 24-bit samples packed: what common tools read.
    ASSERT_EQ(wav.size(), 44u + 192 * 6);
    EXPECT_EQ(U32(wav, 16), 16u);
    EXPECT_EQ(U32(wav, 20), 0x20001u);  // integer PCM, two channels
    EXPECT_EQ(U32(wav, 24), 48000u);
    EXPECT_EQ(U32(wav, 28), 48000u * 6);
    EXPECT_EQ(U32(wav, 32), 0x180006u);  // 6 bytes a frame, 24 bits a sample
    EXPECT_EQ(U32(wav, 40), 192u * 6);
    auto sample = [&wav](size_t at) {
      return int32_t((uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16) << 8) >> 8;
    };
    for (uint32_t n = 0; n < 192; ++n) {
      EXPECT_EQ(sample(44 + n * 6), 0);
      EXPECT_EQ(sample(47 + n * 6), int32_t(n) * 500) << n;
    }
    if (SoxiPresent()) {
      const std::string path = engine.MixOutputFile(1);
      EXPECT_EQ(Soxi("-c", path), "2");
      EXPECT_EQ(Soxi("-r", path), "48000");
      EXPECT_EQ(Soxi("-b", path), "24");
      EXPECT_EQ(Soxi("-s", path), "192");
      EXPECT_EQ(Soxi("-e", path), "Signed Integer PCM");
    }
    EXPECT_TRUE(ReadFile(engine.MixOutputFile(0)).empty());
    // Started again (a loop's next pass, the next Play), the file goes on
    // at its end; standing, it takes nothing.
    board.active = 1;
    engine.Block();
    board.active = 0;
    for (int i = 0; i < 10; ++i) engine.Block();
    const std::vector<uint8_t> twice = ReadFile(engine.MixOutputFile(1));
    ASSERT_EQ(twice.size(), 44u + 256 * 6);
    EXPECT_EQ(U32(twice, 40), 256u * 6);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), twice.begin() + 44)) << "the first start's samples kept";
    // Removed while the outputs stand: the next start begins it anew.
    std::remove(engine.MixOutputFile(1).c_str());
    board.active = 1;
    engine.Block();
  }
  EXPECT_EQ(ReadFile(base + " 3-4.wav").size(), 44u + 64 * 6);
  std::remove((base + " 3-4.wav").c_str());
}

// What the board plays goes to its play file only while the host has
// outputs started, and no file of what it played grows past its limit.
TEST(SimMixerDsps, TheFilesOfWhatTheBoardPlayedGrowOnlyWhileTheOutputsRunAndWithinTheirLimit) {
  MixBoard board;
  board.dsps.population = 1;
  const std::string base = ::testing::TempDir() + "mixdsps_bounded", play = base + " play.wav";
  {
    simpcidsp::StreamEngine engine(&board, 16);
    ASSERT_TRUE(engine.PlayTo(play));
    engine.MixOutputsTo(base + " out");
    Put(board.dsps, 0, 2, 0, {DspLd(0), DspMul(0, 0, 0), DspSt(0)});
    Put(board.dsps, 0, 0, 0, {DspWordStore(uint32_t(-0x400000))});
    Put(board.dsps, 0, 4, kMixRunFirst, Record(0, 0, 3, 0, kMixLinePlay, kMixLineOutput, kMixRunAdds));
    Put(board.dsps, 0, 4, 0, {1});
    board.active = 0;
    for (int i = 0; i < 300; ++i) engine.Block();  // standing
    EXPECT_EQ(ReadFile(play).size(), 44u);
    EXPECT_TRUE(ReadFile(engine.MixOutputFile(0)).empty());
    board.active = 1;
    for (int i = 0; i < 3; ++i) engine.Block();
    board.active = 0;
    for (int i = 0; i < 300; ++i) engine.Block();
    const std::vector<uint8_t> played = ReadFile(play);
    ASSERT_EQ(played.size(), 44u + 3 * 64 * 16 * 2) << "three blocks of 16 channels";
    EXPECT_EQ(U32(played, 40), 3u * 64 * 16 * 2) << "the header counts them once the outputs stop";
    // Five blocks of the output pair's file: the play file, past it
    // already, takes no more.
    engine.fileLimit = 5 * 64 * 6;
    board.active = 1;
    for (int i = 0; i < 10; ++i) engine.Block();
    board.active = 0;
    engine.Block();
    const std::vector<uint8_t> out = ReadFile(engine.MixOutputFile(0));
    ASSERT_EQ(out.size(), 44u + 5 * 64 * 6) << "the limit holds";
    EXPECT_EQ(U32(out, 40), 5u * 64 * 6);
  }
  EXPECT_EQ(ReadFile(play).size(), 44u + 3 * 64 * 16 * 2);
  std::remove(play.c_str());
  std::remove((base + " out 1-2.wav").c_str());
}

// While the machine's transport stands, the files take what the host had
// sent before the stop (the tail) and then nothing, though the host's
// outputs run on; once the transport runs again they go on at their end,
// the headers counting all they hold.
TEST(SimMixerDsps, TheFilesOfWhatTheBoardPlayedTakeNothingWhileTheTransportStandsPastItsTail) {
  MixBoard board;
  board.dsps.population = 1;
  const std::string base = ::testing::TempDir() + "mixdsps_stands", play = base + " play.wav";
  constexpr size_t kPlayBlock = 64 * 16 * 2, kOutBlock = 64 * 6;
  {
    simpcidsp::StreamEngine engine(&board, 16);
    ASSERT_TRUE(engine.PlayTo(play));
    engine.MixOutputsTo(base + " out");
    Put(board.dsps, 0, 2, 0, {DspLd(0), DspMul(0, 0, 0), DspSt(0)});
    Put(board.dsps, 0, 0, 0, {DspWordStore(uint32_t(-0x400000))});
    Put(board.dsps, 0, 4, kMixRunFirst, Record(0, 0, 3, 0, kMixLinePlay, kMixLineOutput, kMixRunAdds));
    Put(board.dsps, 0, 4, 0, {1});
    board.active = 1;  // the host's outputs run throughout
    for (int i = 0; i < 4; ++i) engine.Block();
    // A tail of 3 ms at 48 kHz: 144 frames, so the third block standing is
    // the first the files leave out.
    engine.standTailMs = 3;
    engine.transportStands = true;
    for (int i = 0; i < 500; ++i) engine.Block();
    EXPECT_EQ(ReadFile(play).size(), 44u + 6 * kPlayBlock);
    EXPECT_EQ(U32(ReadFile(play), 40), 6u * kPlayBlock) << "the header counts what the file holds";
    EXPECT_EQ(ReadFile(engine.MixOutputFile(0)).size(), 44u + 6 * kOutBlock);
    engine.transportStands = false;
    for (int i = 0; i < 5; ++i) engine.Block();
    board.active = 0;
    engine.Block();
    const std::vector<uint8_t> out = ReadFile(engine.MixOutputFile(0));
    ASSERT_EQ(out.size(), 44u + 11 * kOutBlock) << "the Play after the stand goes on at the file's end";
    EXPECT_EQ(U32(out, 40), 11u * kOutBlock);
    EXPECT_EQ(ReadFile(play).size(), 44u + 11 * kPlayBlock);
  }
  std::remove(play.c_str());
  std::remove((base + " out 1-2.wav").c_str());
}

namespace {
// A pass record, second in the run order, that carries one line to host
// record channel 2.
std::vector<uint32_t> PassToRecordChannel2(uint32_t line) {
  std::vector<uint32_t> pass(kMixRunRecordWords, 0);
  pass[kMixRunOrder] = 1;
  pass[kMixRunIns] = pass[kMixRunOuts] = 1;
  pass[kMixRunFlags] = kMixRunPass;
  for (uint32_t c = 0; c < 8; ++c) {
    pass[kMixRunInLines + c] = c ? kMixLineNone : line;
    pass[kMixRunOutLines + c] = c ? kMixLineNone : kMixLineRecord + 2;
  }
  return pass;
}
}  // namespace

// A pass record carries a column's signal to a host record channel as it
// is, and the host records that channel's line; the record channels no
// record writes carry the card input of their number, as without the DSPs.
TEST(SimMixerDsps, TheHostRecordsWhatTheDspsRouteToItsRecordChannels) {
  MixBoard board;
  board.dsps.population = 1;
  board.active = 3;  // block 0 plays and records
  simpcidsp::StreamEngine engine(&board, 16);
  engine.input = simpcidsp::StreamEngine::Input::Ramp;
  // Playback channel 0 at half gain into column 5, which a pass record
  // carries to host record channel 2.
  Put(board.dsps, 0, 2, 0, {DspLd(0), DspMul(0, 0, 0), DspSt(0)});
  Put(board.dsps, 0, 0, 0, {DspWordStore(uint32_t(-0x400000))});
  std::vector<uint32_t> run = Record(0, 0, 3, 0, kMixLinePlay, kMixLineColumn + 40, 0);
  const std::vector<uint32_t> pass = PassToRecordChannel2(kMixLineColumn + 40);
  run.insert(run.end(), pass.begin(), pass.end());
  Put(board.dsps, 0, 4, kMixRunFirst, run);
  Put(board.dsps, 0, 4, 0, {2});
  for (uint32_t k = 0; k < 2; ++k) {
    auto* slot = reinterpret_cast<uint32_t*>(board.memory.data() + (k % 8) * 4096);
    for (uint32_t f = 0; f < 64; ++f)
      for (uint32_t c = 0; c < 4; ++c) slot[f * 16 + c] = uint32_t(int32_t(k * 64 + f + 1) * (1000 + int32_t(c))) << 8;
    engine.Block();
    ASSERT_EQ(board.dsps.RecordsRun(), 2u);
    EXPECT_TRUE(board.dsps.RecordsUsed()[2]);
    EXPECT_EQ(board.dsps.RecordsUsed().count(), 1u);
    // The ring's slot now holds what the host records.
    for (uint32_t f = 0; f < 64; ++f) {
      const int32_t n = int32_t(k * 64 + f + 1);
      EXPECT_EQ(int32_t(slot[f * 16 + 2]) >> 8, n * 500) << f;
      for (uint32_t c : {1u, 3u}) EXPECT_EQ(slot[f * 16 + c], simpcidsp::StreamEngine::RampSample(k * 64 + f, c)) << f;
    }
  }
}

// A loopback through the mixer: the host records on each channel what the
// output of its number plays in that block (the file of what the board
// played holds the same), while the mixer's own input lines hear the
// outputs a block later, so that nothing it makes from them is heard in
// the block it makes it.
TEST(SimMixerDsps, ALoopbackRecordsTheMixersOutputsInTheBlockTheyPlay) {
  MixBoard board;
  board.dsps.population = 1;
  board.active = 3;  // block 0 plays and records
  simpcidsp::StreamEngine engine(&board, 16);
  engine.input = simpcidsp::StreamEngine::Input::Loopback;
  // Playback channel 0 at half gain into output 0; input line 0 passed to
  // host record channel 2.
  Put(board.dsps, 0, 2, 0, {DspLd(0), DspMul(0, 0, 0), DspSt(0)});
  Put(board.dsps, 0, 0, 0, {DspWordStore(uint32_t(-0x400000))});
  std::vector<uint32_t> run = Record(0, 0, 3, 0, kMixLinePlay, kMixLineOutput, 0);
  const std::vector<uint32_t> pass = PassToRecordChannel2(kMixLineInput);
  run.insert(run.end(), pass.begin(), pass.end());
  Put(board.dsps, 0, 4, kMixRunFirst, run);
  Put(board.dsps, 0, 4, 0, {2});
  for (uint32_t k = 0; k < 3; ++k) {
    auto* slot = reinterpret_cast<uint32_t*>(board.memory.data() + (k % 8) * 4096);
    for (uint32_t f = 0; f < 64; ++f)
      for (uint32_t c = 0; c < 4; ++c) slot[f * 16 + c] = uint32_t(int32_t(k * 64 + f + 1) * 1000) << 8;
    engine.Block();
    for (uint32_t f = 0; f < 64; ++f) {
      const int32_t n = int32_t(k * 64 + f + 1);
      EXPECT_EQ(int32_t(engine.Played(0)[k * 64 + f]) >> 8, n * 500) << f;
      EXPECT_EQ(int32_t(slot[f * 16 + 0]) >> 8, n * 500) << "block " << k << " frame " << f;
      EXPECT_EQ(int32_t(slot[f * 16 + 2]) >> 8, k ? (n - 64) * 500 : 0) << "block " << k << " frame " << f;
      EXPECT_EQ(slot[f * 16 + 1], 0u) << "output 1 plays nothing";
    }
  }
}

// The host's reads of the words of a record writing an output line are
// counted (a column's record is not), and the stream writes the count of
// each second of output beside the output files.
TEST(SimMixerDsps, ReadsOfAnOutputRecordsWordsAreLoggedPerSecondOfOutput) {
  MixBoard board;
  board.dsps.population = 1;
  const std::string base = ::testing::TempDir() + "mixdsps_reads out";
  std::remove((base + " reads.txt").c_str());
  Put(board.dsps, 0, 2, 0, {DspLd(0), DspSt(0)});
  std::vector<uint32_t> run = Record(0, 0, 2, 0x40, kMixLinePlay, kMixLineColumn, 0);
  const std::vector<uint32_t> out = Record(1, 0, 2, 0x20, kMixLineColumn, kMixLineOutput, kMixRunAdds);
  run.insert(run.end(), out.begin(), out.end());
  Put(board.dsps, 0, 4, kMixRunFirst, run);
  Put(board.dsps, 0, 4, 0, {2});
  std::vector<uint32_t> reply;
  simpcidsp::StreamEngine engine(&board, 16);
  engine.MixOutputsTo(base);
  const uint32_t blocksPerSecond = 48000 / 64;
  for (uint32_t k = 0; k < 2 * blocksPerSecond; ++k) {
    // Three reads of the output record's word in the first second, one in
    // the second; the column record's word is read in both.
    if (k == 1 || k == 2 || k == 3 || k == blocksPerSecond + 5) {
      ASSERT_TRUE(board.dsps.Execute(kMixDspCmdRead, {MixDspWhere(0, 0), 0x20, 1}, &reply));
    }
    ASSERT_TRUE(board.dsps.Execute(kMixDspCmdRead, {MixDspWhere(0, 0), 0x40, 1}, &reply));
    engine.Block();
  }
  const std::vector<uint8_t> log = ReadFile(base + " reads.txt");
  EXPECT_EQ(std::string(log.begin(), log.end()), "48000 3\n96000 1\n");
  board.active = 0;
  engine.Block();
  std::remove((base + " reads.txt").c_str());
  std::remove((base + " 1-2.wav").c_str());
}
