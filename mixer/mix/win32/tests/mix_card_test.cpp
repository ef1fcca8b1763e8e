// Under Wine: a mix of the main module's elements placed on the mixer DSPs
// of a simulated Corbelle card, through the mixer's DSP callback, the
// units' DSP command layer, the device library, the driver and the card's
// firmware; and a card that fails the blocks.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "kernel/protocol.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/tests/mixfake.h"
#include "mixer/mix/win32/tests/unitcard.h"
#include "mixer/mix/win32/winlib.h"
#include "common/util/strtab.h"
#include "tests/win32/runfolder.h"
#include "mixer/units/mixdspio.h"
#include "mixer/units/unittable.h"
#include "mixer/units/win32/devlib.h"
#include "sim/machine/simmachine.h"
#include "sim/pcidsp/hostif.h"

namespace {

using unitcard::CardHost;
using unitcard::NoFatal;
using unitcard::Notify;

struct MixCard : ::testing::Test {
  Win32ElemLoader loader;
  CardHost host;
  UnitDevApi api = DeviceLibraryUnitApi(NoFatal);
  simpcidsp::HostInterface* card = nullptr;
  void SetUp() override {
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    simmachine::Reset();
    simmachine::CheckLockOrder();
    ASSERT_NE(simmachine::AddPciBoard(BoardIdCbl), nullptr);
    card = simmachine::PciBoardInterface(0);
    card->mixer.population = 0x06;  // mixer DSPs at positions 1 and 2
    SetUnitDevApi(&api);
    int numbers[4] = {}, multi = 0;
    ASSERT_EQ(OpenUnitsFrom("", "Qvcbl0", numbers, &multi), 1);
    MixSetHost(&host);
    ElemSetHostCallbacks(&DspCommandBlock, &Notify);
    ASSERT_EQ(ScanElementFolder(loader, (runfolder::ProgramDir() + "mixelems\\").c_str()), 1);
  }
  void TearDown() override {
    FreeElementLibraries();
    MixSetHost(nullptr);
    CloseUnitTable();
    simmachine::Shutdown();
    EXPECT_EQ(simmachine::LockOrderInversions(), "") << "locks taken in two orders";
  }
  // The words of an element's area as the card's DSP holds them.
  uint32_t CardWord(const MixElem* e, uint32_t area, uint32_t offset) {
    const MixDspPlacement* p = e->Dsp;
    return card->mixer.Word(UnitMixDspSlot(1, static_cast<int>(p->Dsp)), p->AreaType[area],
                            p->AreaBase[area] + offset);
  }
  int ProgramArea(const MixElem* e) {
    for (int i = 0; i < kElemAreaCount; ++i)
      if (e->Dsp->AreaType[i] == kAreaProgram && e->Dsp->AreaSize[i]) return i;
    return -1;
  }
};

}  // namespace

TEST_F(MixCard, ElementsArePlacedOnTheCardsMixerDspsAndTheirKnobsReachThem) {
  MixDoc* doc = MixDocCreate(0);
  MixColumn* col = MixColumnCreate(doc, 0, "EQ", 0, 0);
  MixElem* first = MixElemCreate(300, col, 0, 0, 0, 0);
  MixElem* second = MixElemCreate(300, col, 40, 0, 0, 0);
  ASSERT_TRUE(first && second);
  second->DspNumber = 2;
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  EXPECT_EQ(MixDspState(), 1);
  EXPECT_TRUE(host.messages.empty());
  ASSERT_TRUE(first->Dsp && second->Dsp);
  EXPECT_EQ(first->Dsp->Dsp, 0u);
  EXPECT_EQ(second->Dsp->Dsp, 1u);
  // The program words stand in the program memory of each element's DSP.
  const int program = ProgramArea(first);
  ASSERT_GE(program, 0);
  uint32_t words = 0;
  for (uint32_t i = 0; i < first->Dsp->AreaSize[program]; ++i) words += CardWord(first, program, i) != 0;
  EXPECT_GT(words, 0u);
  EXPECT_EQ(CardWord(first, program, 0), CardWord(second, program, 0));
  EXPECT_EQ(card->mixer.Word(1, kAreaProgram, first->Dsp->AreaBase[program]),
            card->mixer.Word(2, kAreaProgram, second->Dsp->AreaBase[program]));

  // A knob moved on the second element changes words on its DSP only.
  auto memories = [this](uint32_t position) {
    std::vector<uint32_t> all;
    for (uint32_t memory = 0; memory < 6; ++memory)
      for (uint32_t a = 0; a < simpcidsp::MixerDsps::MemoryWords[memory]; ++a)
        all.push_back(card->mixer.Word(position, memory, a));
    return all;
  };
  const std::vector<uint32_t> firstBefore = memories(1), secondBefore = memories(2);
  // Each knob to both ends of its range: some move the EQ's words.
  ELEMTYPEPROPINFO type{};
  type.Size = kElemTypePropSize;
  ASSERT_EQ(FindElementType(300, &type), 1);
  for (uint32_t k = 0; k < type.KnobCount; ++k) {
    ELEMKNOBPROPINFO knob{};
    knob.Size = sizeof knob;
    ASSERT_EQ(FindElemTypeKnob(300, k, &knob), 1);
    for (int32_t value : {knob.RawMin, knob.RawMax}) {
      ELEMKNOBVALUE kv{k, value};
      CallSetElement(second->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv));
    }
  }
  EXPECT_EQ(memories(1), firstBefore);
  EXPECT_NE(memories(2), secondBefore);
  MixDocDestroy(doc);
}

TEST_F(MixCard, ACardThatFailsTheBlocksLeavesTheElementsOffAndTheMixUnchanged) {
  MixDoc* doc = MixDocCreate(0);
  MixElem* eq = MixElemCreate(300, MixColumnCreate(doc, 0, "EQ", 0, 0), 0, 0, 0, 0);
  ASSERT_NE(eq, nullptr);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  ASSERT_NE(eq->Dsp, nullptr);
  const int changed = MixIsChanged(doc);
  card->mixer.failCommands = -1;
  const uint32_t failedBefore = card->mixer.failed, carriedBefore = card->mixer.carried;
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  EXPECT_EQ(MixDspState(), 1);
  EXPECT_EQ(host.messages, (std::vector<uint32_t>{IDS_CARD_COMM_ERROR}));
  EXPECT_EQ(eq->Dsp, nullptr);
  EXPECT_EQ(eq->DspNumber, 1);
  EXPECT_EQ(MixIsChanged(doc), changed);
  // Every command of the load failed; none was carried out.
  EXPECT_GT(card->mixer.failed, failedBefore);
  EXPECT_EQ(card->mixer.carried, carriedBefore);
  // A knob of the element that is off its DSP changes only its own state.
  const uint32_t failedAfter = card->mixer.failed;
  ELEMKNOBVALUE kv{0, 10};
  CallSetElement(eq->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv));
  EXPECT_EQ(card->mixer.failed, failedAfter);
  card->mixer.failCommands = 0;
  host.messages.clear();
  EXPECT_EQ(MixerDspAllocate(doc), 1);
  EXPECT_NE(eq->Dsp, nullptr);
  EXPECT_TRUE(host.messages.empty());
  MixDocDestroy(doc);
}

namespace {

int32_t Signed(uint32_t word) { return int32_t((word & 0xFFFFFF) ^ 0x800000) - 0x800000; }
// A gain step of the element programs: -(x x word), doubled `shift` times.
int64_t Gain(int64_t x, uint32_t word, int shift) { return (-(x * Signed(word)) * (int64_t{1} << shift)) >> 23; }

}  // namespace

TEST_F(MixCard, TheCardsMixerDspsRunTheStripFromTheTracksPlaybackToItsOutput) {
  MixDoc* doc = MixDocCreate(0);
  MixColumn* col = MixColumnCreate(doc, 2, "Strip", 0, 0);
  MixElem* in = MixElemCreate(102, col, 0, 0, 0, 0);     // input (stereo)
  MixElem* eq = MixElemCreate(302, col, 30, 0, 0, 0);    // two-band EQ
  MixElem* fader = MixElemCreate(602, col, 100, 0, 0, 0);
  MixElem* out = MixElemCreate(922, col, 130, 0, 0, 0);  // output (stereo)
  ASSERT_TRUE(in && eq && fader && out);
  in->Routing = MixEncodeRouting(0, 5, 2);    // tracks 3-4
  out->Routing = MixEncodeRouting(0, 2, 4);   // outputs 5-6
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  ASSERT_EQ(MixDspState(), 1);
  ASSERT_TRUE(host.messages.empty());
  for (MixElem* e : {in, eq, fader, out}) ASSERT_NE(e->Dsp, nullptr);

  constexpr uint32_t kFrames = 64;
  std::vector<uint32_t> play(kFrames * 16), inputs(kFrames * 16), played(kFrames * 16);
  for (uint32_t f = 0; f < kFrames; ++f) {
    play[f * 16 + 2] = uint32_t(int32_t(f * 40000 - 1000000) << 8);
    play[f * 16 + 3] = uint32_t(int32_t(2000000 - f * 30000) << 8);
    play[f * 16 + 4] = uint32_t(123456 << 8);  // a track no strip takes
  }
  // The strip as its elements' words on the card say: input gain, the EQ
  // (flat: its bands add nothing), the fader's doubled gain, the output's
  // gain per channel.
  auto expect = [&](uint32_t f, uint32_t c) {
    int64_t x = int32_t(play[f * 16 + 2 + c]) >> 8;
    x = Gain(x, CardWord(in, 2, 0), 0);
    x = Gain(x, CardWord(fader, 2, 0), 1);
    return Gain(x, CardWord(out, 2, c), 0);
  };
  ASSERT_TRUE(card->mixer.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
  EXPECT_EQ(card->mixer.RecordsRun(), 4u);
  uint32_t heard = 0;
  for (uint32_t f = 0; f < kFrames; ++f) {
    for (uint32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(int32_t(played[f * 16 + 4 + c]) >> 8, expect(f, c)) << f << " " << c;
      heard += expect(f, c) != 0;
    }
    for (uint32_t c : {0u, 1u, 2u, 3u, 6u}) EXPECT_EQ(played[f * 16 + c], 0u);
  }
  EXPECT_GT(heard, kFrames);

  // The fader moved down is heard from the next block on.
  const std::vector<uint32_t> before = played;
  ELEMKNOBVALUE kv{0, 20000};
  CallSetElement(fader->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&kv));
  ASSERT_TRUE(card->mixer.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
  EXPECT_NE(played, before);
  for (uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(int32_t(played[f * 16 + 4]) >> 8, expect(f, 0)) << f;
  // An EQ band raised changes the sound.
  const std::vector<uint32_t> flat = played;
  ELEMKNOBVALUE gain{3, 120};
  CallSetElement(eq->Ref, kSetKnob, reinterpret_cast<uintptr_t>(&gain));
  ASSERT_TRUE(card->mixer.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
  EXPECT_NE(played, flat);

  // Without a document the DSPs run nothing.
  MixDocDestroy(doc);
  MixDoc* empty = MixDocCreate(0);
  EXPECT_FALSE(card->mixer.RunBlock(play.data(), inputs.data(), 16, kFrames, played.data()));
  MixDocDestroy(empty);
}
