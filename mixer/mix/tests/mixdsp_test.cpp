#include <gtest/gtest.h>

#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/tests/mixfake.h"
#include "common/util/strtab.h"
#include "kernel/mixdspcmd.h"

namespace {

struct Dsp : ::testing::Test {
  MixFixture f;
  MixDoc* doc = nullptr;
  void SetUp() override {
    f.host.mixerDsps = 2;
    doc = MixDocCreate(0);
    FakeLoads().clear();
  }
  void TearDown() override { MixDocDestroy(doc); }
  // A column of an input on unit `unit` and n effects.
  MixColumn* Strip(int number, int effects, int unit = 0) {
    MixColumn* c = MixColumnCreate(doc, number, "s", 0, 0);
    MixElemCreate(kFakeInput, c, 0, 0, 0, 0)->Routing = MixEncodeRouting(unit, 1, 0);
    for (int i = 0; i < effects; ++i) MixElemCreate(kFakeEffect, c, 30 + 30 * i, 0, 0, 0);
    return c;
  }
  std::vector<MixElem*> Elems(MixColumn* c) {
    std::vector<MixElem*> v;
    for (MixElem* e = c->First; e; e = e->Next) v.push_back(e);
    return v;
  }
};

TEST_F(Dsp, ElementsFillTheirPreferredDspThenTheNextWithAlignedAreas) {
  f.host.dspCap.Load = 230;
  MixColumn* c = Strip(0, 4);
  f.host.dspBlocks.clear();
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  std::vector<MixElem*> e = Elems(c);
  std::vector<int> dsps;
  for (MixElem* x : e) dsps.push_back(x->DspNumber);
  // Loads 10 + 100 + 100 fit the first DSP's 230; the third effect goes on.
  EXPECT_EQ(dsps, (std::vector<int>{1, 1, 1, 2, 2}));
  EXPECT_EQ(e[1]->Dsp->AreaBase[0], 0u);
  EXPECT_EQ(e[2]->Dsp->AreaBase[0], 300u);
  EXPECT_EQ(e[2]->Dsp->SampleBase, 256u);  // 256-word delay lines aligned to 256
  EXPECT_EQ(e[3]->Dsp->SampleBase, 0u);
  // Each effect wrote its 300 words on load, in blocks of 255 and 45.
  EXPECT_EQ(f.host.dspBlocks[2], "u0 d0 op5 @300 x255");
  EXPECT_EQ(f.host.dspBlocks[3], "u0 d0 op5 @555 x45");
  EXPECT_TRUE(f.host.messages.empty());

  // A new allocation takes every element off its DSP first; deleting one
  // unloads it.
  FakeLoads().clear();
  MixerDspAllocate(doc);
  EXPECT_EQ(FakeLoads()[0], "100 off");
  EXPECT_EQ(FakeLoads()[5], "100 dsp 1");
  FakeLoads().clear();
  MixElemDelete(e[4]);
  EXPECT_EQ(FakeLoads(), (std::vector<std::string>{"101 off"}));
}

TEST_F(Dsp, LimitsReachedAreReportedOnceAndLeaveTheStateAtTwo) {
  struct Case {
    const char* what;
    uint32_t load, data, program;
    int dsps;
    std::vector<uint32_t> messages;
  } cases[] = {
      {"processing", 150, 0x4000, 0x8000, 2, {}},
      {"data memory", 1000, 500, 0x8000, 2, {IDS_MIX_DSP_MEMORY}},
      {"program memory", 1000, 0x4000, 100, 2, {IDS_MIX_DSP_PROGRAM}},
      {"no mixer DSP", 1000, 0x4000, 0x8000, 0, {IDS_MIX_NO_DSP}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    f.host.dspCap.Load = k.load;
    f.host.dspCap.Words[kAreaData0] = k.data;
    f.host.dspCap.Words[kAreaProgram] = k.program;
    f.host.mixerDsps = k.dsps;
    MixColumn* c = Strip(0, 3);
    f.host.messages.clear();
    MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
    EXPECT_EQ(f.host.messages, k.messages);
    EXPECT_EQ(MixDspState(), 2);
    f.host.messages.clear();
    EXPECT_EQ(MixCheckDspLimit(), 1);
    EXPECT_EQ(MixCheckDspLimit(), 1);
    EXPECT_EQ(f.host.messages, (std::vector<uint32_t>{IDS_MIX_DSP_LIMIT}));
    // Elements that found no room are not loaded.
    for (MixElem* e = c->First; e && k.dsps > 0; e = e->Next) {
      if (!e->Dsp) {
        EXPECT_EQ(e->Kind, kMixEffect);
      }
    }
    MixColumnDelete(doc, 0);
    MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
    EXPECT_EQ(MixCheckDspLimit(), 0);
  }
}

TEST_F(Dsp, BlockedElementsAndUnitsThatAreNotThereAreNotPlaced) {
  MixColumn* gone = Strip(0, 1, 3);  // unit 3 of 1
  MixColumn* c = MixColumnCreate(doc, 1, "b", 0, 0);
  MixElem* blocked = MixElemCreate(kFakeEffect, c, 0, 1, 0, 0);
  MixElem* rec = MixElemCreate(kFakeNatRec, c, 30, 0, 0, 0);
  EXPECT_EQ(MixerDspAllocate(doc), 1);
  for (MixElem* e : {gone->First, gone->First->Next, blocked, rec}) EXPECT_EQ(e->Dsp, nullptr);
  EXPECT_TRUE(FakeLoads().empty());
  // A unit counted whose device did not open: no DSP to miss, no message.
  f.host.present = 0;
  f.host.mixerDsps = 0;
  MixColumn* lost = Strip(2, 1);
  EXPECT_EQ(MixerDspAllocate(doc), 1);
  EXPECT_EQ(lost->First->Dsp, nullptr);
  EXPECT_TRUE(f.host.messages.empty());
}

TEST_F(Dsp, EachDspRunsItsElementsInTheDocumentsOrderOnTheLinesTheirRoutingNames) {
  f.host.dspCap.Load = 230;
  MixColumn* a = Strip(3, 2);  // input IN 1, two effects
  MixElem* out = MixElemCreate(kFakeOutput, a, 100, 0, 0, 0);
  out->Routing = MixEncodeRouting(0, 2, 5);
  MixColumn* b = Strip(4, 1);
  b->First->Routing = MixEncodeRouting(0, 5, 7);  // track 8
  MixElem* send = MixElemCreate(kFakeSend, b, 100, 0, 0, 0);
  send->Routing = MixEncodeRouting(0, 3, 2);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  // Loads 10 + 100 + 100 + 10 and the next input's 10 fill the first
  // DSP's 230; the second column's effect and send go on the second.
  auto record = [&](int dsp, uint32_t r) {
    const std::vector<uint32_t>& run = f.host.runOrders[dsp];
    return std::vector<uint32_t>(run.begin() + kMixRunFirst + r * kMixRunRecordWords,
                                 run.begin() + kMixRunFirst + (r + 1) * kMixRunRecordWords);
  };
  ASSERT_EQ(f.host.runOrders.size(), 2u);
  EXPECT_EQ(f.host.runOrders[0][0], 5u);
  EXPECT_EQ(f.host.runOrders[1][0], 2u);
  struct Want {
    int dsp;
    uint32_t r, order, in, out, flags;
  } wants[] = {
      {0, 0, 0, kMixLineInput + 0, kMixLineColumn + 24, 0},       // input IN 1 into column 3
      {0, 1, 1, kMixLineColumn + 24, kMixLineColumn + 24, 0},    // effect on the column
      {0, 2, 2, kMixLineColumn + 24, kMixLineColumn + 24, 0},
      {0, 3, 3, kMixLineColumn + 24, kMixLineOutput + 5, kMixRunAdds},  // output OUT 6
      {0, 4, 4, kMixLinePlay + 7, kMixLineColumn + 32, 0},       // track 8's playback into column 4
      {1, 0, 5, kMixLineColumn + 32, kMixLineColumn + 32, 0},
      {1, 1, 6, kMixLineColumn + 32, kMixLineBus + 2, kMixRunAdds},  // send to BUS 3
  };
  for (const Want& w : wants) {
    const std::vector<uint32_t> r = record(w.dsp, w.r);
    EXPECT_EQ(r[kMixRunOrder], w.order) << w.order;
    EXPECT_EQ(r[kMixRunIns], 1u) << w.order;
    EXPECT_EQ(r[kMixRunOuts], 1u) << w.order;
    EXPECT_EQ(r[kMixRunInLines], w.in) << w.order;
    EXPECT_EQ(r[kMixRunInLines + 1], kMixLineNone) << w.order;
    EXPECT_EQ(r[kMixRunOutLines], w.out) << w.order;
    EXPECT_EQ(r[kMixRunFlags], w.flags) << w.order;
  }
  // A record carries its element's placement.
  EXPECT_EQ(record(0, 2)[kMixRunAreaBase + 0], a->First->Next->Next->Dsp->AreaBase[0]);
  EXPECT_EQ(record(0, 2)[kMixRunAreaType + 1], uint32_t{kAreaProgram});
  EXPECT_EQ(record(0, 2)[kMixRunAreaSize + 1], 200u);
  // A new allocation stops every DSP first.
  f.host.runOrders.clear();
  MixElemDelete(send);
  MixElemDelete(out);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  EXPECT_EQ(f.host.runOrders[0][0], 4u);
  EXPECT_EQ(f.host.runOrders[1][0], 1u);

  // A column headed by a native track element, which the host runs: its
  // first DSP element hears the track's playback, the next the column.
  MixColumn* n = MixColumnCreate(doc, 6, "n", 0, 0);
  MixElemCreate(kFakeNatRec, n, 0, 0, 0, 0)->Routing = MixEncodeRouting(0, 5, 10);
  MixElemCreate(kFakeEffect, n, 30, 0, 0, 0);
  MixElem* nout = MixElemCreate(kFakeOutput, n, 60, 0, 0, 0);
  nout->Routing = MixEncodeRouting(0, 2, 0);
  f.host.dspCap.Load = 1000;
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  // (the second column's effect keeps its place on the second DSP)
  ASSERT_EQ(f.host.runOrders[0][0], 6u);
  EXPECT_EQ(record(0, 4)[kMixRunInLines], kMixLinePlay + 10);
  EXPECT_EQ(record(0, 4)[kMixRunOutLines], kMixLineColumn + 48);
  EXPECT_EQ(record(0, 5)[kMixRunInLines], kMixLineColumn + 48);
  EXPECT_EQ(record(0, 5)[kMixRunOutLines], kMixLineOutput);

  // A native record element below a DSP element records the column: a
  // pass record, on the DSP of the element that wrote the column last and
  // in the column's order, carries both lines to the host record channels
  // of its tracks (tracks 5 and 6). One in a column with nothing written
  // before it gets none (its tracks record their card inputs).
  MixColumn* m = MixColumnCreate(doc, 7, "m", 0, 0);
  MixElem* in = MixElemCreate(kFakeInput, m, 0, 0, 0, 0);
  in->Routing = MixEncodeRouting(0, 2, 0);  // OUT 1
  MixElemCreate(kFakeNatRec, m, 30, 0, 0, 0)->Routing = MixEncodeRouting(0, 5, 4);
  MixElem* after = MixElemCreate(kFakeOutput, m, 60, 0, 0, 0);
  after->Routing = MixEncodeRouting(0, 3, 0);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  ASSERT_EQ(f.host.runOrders[0][0], 9u);
  const std::vector<uint32_t> pass = record(0, 7);
  EXPECT_EQ(pass[kMixRunOrder], 8u);
  EXPECT_EQ(pass[kMixRunFlags], kMixRunPass);
  EXPECT_EQ(pass[kMixRunIns], 2u);
  EXPECT_EQ(pass[kMixRunOuts], 2u);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(pass[kMixRunInLines + c], kMixLineColumn + 56 + c);
    EXPECT_EQ(pass[kMixRunOutLines + c], kMixLineRecord + 4 + c);
  }
  for (uint32_t k = 0; k < kElemAreaCount; ++k) EXPECT_EQ(pass[kMixRunAreaSize + k], 0u);
  EXPECT_EQ(record(0, 6)[kMixRunOutLines], kMixLineColumn + 56);  // the input before it
  EXPECT_EQ(record(0, 8)[kMixRunInLines], kMixLineColumn + 56);   // the output after it
  EXPECT_EQ(record(0, 8)[kMixRunFlags], kMixRunAdds);
}

TEST_F(Dsp, AnElementWhoseLoadTheDspFailsIsTakenOffWithACommunicationMessage) {
  MixColumn* c = Strip(1, 2);
  ASSERT_EQ(MixerDspAllocate(doc), 1);
  std::vector<MixElem*> e = Elems(c);
  e[2]->DspNumber = 2;  // its choice, kept through the failure
  const int changed = MixIsChanged(doc);
  f.host.dspAccept = 0;
  f.host.dspBlocks.clear();
  f.host.messages.clear();
  FakeLoads().clear();
  // Room was found: the state stays OK and message 303 does not follow.
  MixSetDspState(MixerDspAllocate(doc) ? 1 : 2);
  EXPECT_EQ(MixDspState(), 1);
  EXPECT_EQ(MixCheckDspLimit(), 0);
  EXPECT_EQ(f.host.messages, (std::vector<uint32_t>{IDS_CARD_COMM_ERROR}));
  // Each effect's first block failed and was not sent again; the effects
  // were unloaded, the input runs.
  EXPECT_EQ(f.host.dspBlocks.size(), 2u);
  EXPECT_NE(e[0]->Dsp, nullptr);
  EXPECT_EQ(e[1]->Dsp, nullptr);
  EXPECT_EQ(e[2]->Dsp, nullptr);
  EXPECT_EQ(e[2]->DspNumber, 2);
  EXPECT_EQ(FakeLoads().back(), "101 off");
  EXPECT_EQ(MixIsChanged(doc), changed);
  // With the DSP answering again the next allocation loads them.
  f.host.dspAccept = 1;
  f.host.messages.clear();
  EXPECT_EQ(MixerDspAllocate(doc), 1);
  EXPECT_NE(e[2]->Dsp, nullptr);
  EXPECT_TRUE(f.host.messages.empty());
}

TEST(DspCallback, RequestsBecomeBlocksWithinTheElementsAreas) {
  MixFixture f;
  MixDspPlacement p{};
  p.Unit = 1;
  p.Dsp = 2;
  const uint32_t types[4] = {kAreaData0, kAreaProgram, kAreaSample, kAreaTwoBank};
  const uint32_t bases[4] = {100, 0, 512, 40};
  const uint32_t sizes[4] = {10, 300, 256, 8};
  for (int i = 0; i < 4; ++i) {
    p.AreaType[i] = types[i];
    p.AreaBase[i] = bases[i];
    p.AreaSize[i] = sizes[i];
  }
  uint32_t words[300] = {};
  struct Case {
    uint32_t op, area, offset, count;
    int32_t result;
    std::vector<std::string> blocks;
  } cases[] = {
      {kDspWrite, 0, 2, 8, 0, {"u1 d2 op5 @102 x8"}},
      {kDspWrite, 0, 2, 9, -2, {}},  // one word past the area
      {kDspWriteRunning, 3, 0x20000 + 3, 5, 0, {"u1 d2 op15 @51 x5"}},  // second bank
      {kDspProgram, 1, 0, 300, 0, {"u1 d2 op45 @0 x255", "u1 d2 op45 @255 x45"}},
      {kDspProgram, 0, 0, 1, -2, {}},
      {kDspReadMeter, 1, 0, 1, -2, {}},
      {kDspClear, 2, 0, 256, 0, {"u1 d2 op40 @512 x255 null", "u1 d2 op40 @767 x1 null"}},
      {99, 0, 0, 1, -2, {}},
      {kDspWrite, 6, 0, 1, -2, {}},
      // The host's own codes are accepted; no element command reaches a DSP.
      {0, 0, 0, 1, 0, {}},
      {10, 0, 0, 1, 0, {}},
      {20, 0, 0, 1, 0, {}},
      {52, 0, 0, 1, 0, {}},
      {53, 0, 0, 1, 0, {}},
      {56, 0, 0, 1, 0, {}},
      {51, 0, 0, 1, -2, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.op) + " area " + std::to_string(k.area));
    f.host.dspBlocks.clear();
    EXPECT_EQ(DspCommandBlock(&p, k.op, k.area, k.offset, k.count, words), k.result);
    EXPECT_EQ(f.host.dspBlocks, k.blocks);
  }
  EXPECT_EQ(DspCommandBlock(nullptr, kDspWrite, 0, 0, 1, words), -1);
  // Words read back arrive sign-extended; a refused block fails the call.
  ASSERT_EQ(DspCommandBlock(&p, kDspRead, 0, 0, 2, words), 0);
  EXPECT_EQ(words[1], 0xFFFFFFFFu);
  f.host.dspAccept = 0;
  EXPECT_EQ(DspCommandBlock(&p, kDspWrite, 0, 0, 1, words), -2);
}

}  // namespace
