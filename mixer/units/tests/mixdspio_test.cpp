// The mixer DSPs' command layer over a recording fake of the device calls:
// the card is attached once, a block travels as commands of at most ten
// words to the DSP at its position, and a failure ends the block at once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/mixdspcmd.h"
#include "mixer/units/cardclock.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/unittable.h"
#include "tests/fakes/host_fake.h"

namespace {

struct Sent {
  uint32_t code;
  std::vector<uint32_t> in;
  uint32_t outLen;
};

struct Card {
  uint32_t type = kUnitTypeCorbelle;
  std::vector<Sent> sent;
  int failAt = -1;  // the pass-through call that fails (its index among them)
  uint32_t shortReply = 0;
  uint32_t lastError = 0;
} card;

UnitHandle Open(const char*, uint32_t, uint32_t, uint32_t) { return 7; }
int Ioctl(UnitHandle, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* got) {
  *got = 0;
  if (code == kIoGetId) {
    const uint32_t id[3] = {kUnitInterfaceVersion, 0, card.type};
    std::memcpy(out, id, 12);
    *got = 12;
    return 1;
  }
  if (code == kIoGetStatus) {
    uint32_t status[45] = {};
    status[3] = 0x0A;  // mixer DSPs at positions 1 and 3
    std::memcpy(out, status, outLen < sizeof status ? outLen : sizeof status);
    *got = outLen;
    return 1;
  }
  if (code == kIoTimeout || code == kIoWaveMap) return 1;
  Sent s{code, std::vector<uint32_t>(inLen / 4), outLen};
  if (inLen) std::memcpy(s.in.data(), in, inLen);
  card.sent.push_back(s);
  if (static_cast<int>(card.sent.size()) - 1 == card.failAt) {
    card.lastError = 0x1F;  // as the device library sets it
    return 0;
  }
  // Read answers: word i of a read from address a is a + i, 24 bits.
  uint32_t* words = static_cast<uint32_t*>(out);
  for (uint32_t i = 0; i < outLen / 4; ++i) words[i] = (s.in[1] + i) | 0xFF000000u;
  *got = outLen - card.shortReply;
  return 1;
}
int Close(UnitHandle) { return 1; }
const char* Text() { return ""; }
void SetError(uint32_t e) { card.lastError = e; }
void Sleep(uint32_t) {}
int Fatal(UnitHandle, int) { return 0; }
uint32_t IoType(UnitHandle) { return 1; }
const UnitDevApi kApi = {Open, Ioctl, Close, Text, SetError, Sleep, Fatal, nullptr, IoType};

class MixDspIo : public ::testing::Test {
 protected:
  void SetUp() override {
    card = Card{};
    SetUnitDevApi(&kApi);
    Host().Reset();
    int numbers[4] = {}, multi = 0;
    ASSERT_EQ(OpenUnitsFrom("", "\\\\.\\Qvcbl0", numbers, &multi), 1);
    card.sent.clear();
  }
  void TearDown() override { CloseUnitTable(); }
};

}  // namespace

TEST_F(MixDspIo, ABlockTravelsInCommandsOfTenWordsToTheDspsPosition) {
  std::vector<uint32_t> words(25);
  for (uint32_t i = 0; i < 25; ++i) words[i] = 0x100 + i;
  // Mixer DSP 1 sits at position 3; memory 5 (two-bank data).
  ASSERT_EQ(UnitMixDspBlock(1, 1, 5, MixDspAccess::Write, 0x40, 25, words.data()), 1);
  ASSERT_EQ(card.sent.size(), 4u);
  EXPECT_EQ(card.sent[0].code, 0x83AE2100u);  // the first block attaches the card
  const uint32_t where = 3 | 5 << 4;
  for (int k = 0; k < 3; ++k) {
    const Sent& s = card.sent[1 + k];
    EXPECT_EQ(s.code, 0x83AE3000u + kMixDspCmdWrite * 4);
    const uint32_t n = k < 2 ? 10 : 5;
    ASSERT_EQ(s.in.size(), 2 + n);
    EXPECT_EQ(s.in[0], where);
    EXPECT_EQ(s.in[1], 0x40u + 10 * k);
    EXPECT_EQ(s.in[2], 0x100u + 10 * k);
    EXPECT_EQ(s.outLen, 0u);
  }
  // Reads and clears; the card stays attached.
  card.sent.clear();
  std::vector<uint32_t> back(12);
  ASSERT_EQ(UnitMixDspBlock(1, 0, 1, MixDspAccess::Read, 0x200, 12, back.data()), 1);
  ASSERT_EQ(card.sent.size(), 2u);
  EXPECT_EQ(card.sent[0].code, 0x83AE3000u + kMixDspCmdRead * 4);
  EXPECT_EQ(card.sent[0].in, (std::vector<uint32_t>{1 | 1 << 4, 0x200, 10}));
  EXPECT_EQ(card.sent[1].in, (std::vector<uint32_t>{1 | 1 << 4, 0x20A, 2}));
  EXPECT_EQ(back[11], 0xFF00020Bu);
  // An element's meter read (op 30) goes as the card's meter read.
  ASSERT_EQ(UnitMixDspBlock(1, 0, 1, MixDspAccessOfOp(kDspReadMeter), 0x300, 2, back.data()), 1);
  EXPECT_EQ(card.sent.back().code, 0x83AE3000u + kMixDspCmdReadMeter * 4);
  EXPECT_EQ(card.sent.back().in, (std::vector<uint32_t>{1 | 1 << 4, 0x300, 2}));
  ASSERT_EQ(UnitMixDspBlock(1, 0, 3, MixDspAccess::Clear, 0x1000, 255, nullptr), 1);
  EXPECT_EQ(card.sent.back().in, (std::vector<uint32_t>{1 | 3 << 4, 0x1000, 255}));
}

TEST_F(MixDspIo, AFailureEndsTheBlockWithTheErrorKeptAndNothingRetried) {
  std::vector<uint32_t> words(30, 1);
  card.failAt = 2;  // the second write command
  EXPECT_EQ(UnitMixDspBlock(1, 0, 0, MixDspAccess::Write, 0, 30, words.data()), 0);
  EXPECT_EQ(card.sent.size(), 3u);
  EXPECT_EQ(card.lastError, 0x1Fu);
  // A reply shorter than asked fails the read.
  card.failAt = -1;
  card.shortReply = 4;
  EXPECT_EQ(UnitMixDspBlock(1, 0, 0, MixDspAccess::Read, 0, 3, words.data()), 0);
  EXPECT_EQ(card.lastError, kErrorInvalidData);
}

TEST_F(MixDspIo, RequestsTheLayerRefuses) {
  std::vector<uint32_t> words(256, 0);
  struct Case {
    int unit, dsp;
    uint32_t memory, count;
    bool nullWords;
  } cases[] = {
      {2, 0, 0, 1, false},    // a unit without a card
      {0, 0, 0, 1, false},    // unit numbers start at 1
      {1, 2, 0, 1, false},    // the card has two mixer DSPs
      {1, -1, 0, 1, false},
      {1, 0, 6, 1, false},    // no such memory
      {1, 0, 0, 256, false},  // more than a block
      {1, 0, 0, 1, true},     // a write without words
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnitMixDspBlock(c.unit, c.dsp, c.memory, MixDspAccess::Write, 0, c.count,
                              c.nullWords ? nullptr : words.data()),
              0)
        << c.unit << " " << c.dsp << " " << c.memory << " " << c.count;
  EXPECT_TRUE(card.sent.empty());
}

TEST(MixDspIoDunvell, TheDunvellCardsProgramHasNoMixerDspCommands) {
  card = Card{};
  card.type = kUnitTypeDunvell;
  SetUnitDevApi(&kApi);
  int numbers[4] = {}, multi = 0;
  ASSERT_EQ(OpenUnitsFrom("", "\\\\.\\QVDNV0", numbers, &multi), 1);
  card.sent.clear();
  uint32_t w = 0;
  EXPECT_EQ(UnitMixDspBlock(1, 0, 0, MixDspAccess::Write, 0, 1, &w), 0);
  EXPECT_TRUE(card.sent.empty());
  CloseUnitTable();
}

// A Dunvell card's parameter words: the register read marks the clock
// valid; only an external clock the register names gives a rate.
TEST(DunvellCardParams, ClockAndExternalRate) {
  struct Case {
    uint32_t control, clockWord;
    int32_t valid;
    uint32_t rate;
  } cases[] = {
      {0xC0000000u, 0x4, 1, 44100},  {0xC0000003u, 0x8, 1, 96000}, {0xC0000005u, 0xC, 1, 192000},
      {0xC0000006u, 0x4, 1, 0},      // no rate of that nibble
      {0x80000001u, 0x4, 1, 0},      // internal clock
      {0xC0000001u, 0x3, 1, 0},      // the clock word names no external source
      {0x40000001u, 0x4, 0, 0},      // the register was not read
  };
  for (const Case& c : cases) {
    const CardParams p = DunvellCardParams(c.control, c.clockWord);
    EXPECT_EQ(p.clockValid, c.valid) << std::hex << c.control;
    EXPECT_EQ(p.sampleRate, c.rate) << std::hex << c.control;
  }
}
