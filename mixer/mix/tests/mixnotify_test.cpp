// The mixer's answers to its elements' notifications, what a new document
// tells its neighbours, and the mixer as the control surface reads it.
#include <gtest/gtest.h>

#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixnotify.h"
#include "mixer/mix/tests/mixfake.h"

namespace {

std::vector<std::string> Calls(uint32_t code) {
  const std::string head = "set " + std::to_string(code) + " ";
  std::vector<std::string> out;
  for (const std::string& c : FakeElemCalls())
    if (c.rfind(head, 0) == 0) out.push_back(c.substr(head.size()));
  return out;
}

TEST(MixNotify, NewDocumentTellsTheSurfaceThenTheRecordInputsThenTheMenus) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(f.host.docEvents, (std::vector<std::string>{"console", "headers", "menus"}));

  // The record inputs: a stereo recorder on track 5 feeds tracks 5 and 6;
  // a second one on track 6 does not take track 6 from it.
  MixColumn* c = MixColumnCreate(doc, 0, "Vox", 0, 0);
  MixElem* rec = MixElemCreate(kFakeNatRec, c, 0, 0, 0, 0);
  MixElem* late = MixElemCreate(kFakeNatRec, c, 40, 0, 0, 0);
  rec->Routing = MixEncodeRouting(0, 5, 4);
  late->Routing = MixEncodeRouting(0, 5, 5);
  f.host.docEvents.clear();
  FakeElemCalls().clear();
  // Track 6 was armed and stays so; track 9 has no input and goes.
  f.host.audioStates[5] = 2;
  f.host.audioStates[8] = 1;
  // Automation record tracks: present where a knob that automation records
  // lies on their automation track (the output's on track 3, armed ones
  // staying armed); the recorders' column has none.
  MixElemCreate(kFakeOutput, MixColumnCreate(doc, 3, "Out", 0, 0), 0, 0, 0, 0);
  f.host.autStates[0] = 1;
  f.host.autStates[3] = 2;
  f.host.docEvents.clear();
  MixDocSyncRecTrkAssign(doc);
  EXPECT_EQ((std::vector<int>{f.host.autStates[0], f.host.autStates[2], f.host.autStates[3]}),
            (std::vector<int>{0, 0, 2}));
  f.host.autStates[3] = 0;
  MixDocSyncRecTrkAssign(doc);
  EXPECT_EQ(f.host.autStates[3], 1);
  f.host.docEvents.clear();
  FakeElemCalls().clear();
  MixDocSyncRecTrkAssign(doc);
  EXPECT_EQ((std::vector<int>{f.host.audioStates[3], f.host.audioStates[4], f.host.audioStates[5],
                              f.host.audioStates[6], f.host.audioStates[7], f.host.audioStates[8]}),
            (std::vector<int>{0, 1, 2, 1, 0, 0}))
      << "record tracks 4 to 9: present only where a record input feeds them";
  int channel = -1;
  EXPECT_EQ(MixRecInputOf(5, &channel), rec);
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(MixRecInputOf(6, &channel), rec);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(MixRecInputOf(7, &channel), late);
  EXPECT_EQ(MixRecInputOf(4, nullptr), nullptr);
  EXPECT_EQ(Calls(kSetTrackColors).size(), 2u);
  EXPECT_EQ(Calls(kSetRecord).size(), 2u);
  EXPECT_EQ(f.host.docEvents, (std::vector<std::string>{"headers"}));
  // A deleted element leaves the table.
  MixElemDelete(rec);
  EXPECT_EQ(MixRecInputOf(5, nullptr), nullptr);
  EXPECT_EQ(MixRecInputOf(7, nullptr), late);
  MixDocDestroy(doc);
  EXPECT_EQ(MixRecInputOf(7, nullptr), nullptr);
}

// Outputs a, b, c in one column: the solo logic answers with set code 3.
TEST(MixNotify, SoloRequestsAreAnsweredByTheSoloLogic) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixColumn* col = MixColumnCreate(doc, 0, "c", 0, 0);
  MixElem* in = MixElemCreate(kFakeInput, col, 0, 0, 0, 0);
  MixElem* a = MixElemCreate(kFakeOutput, col, 30, 0, 0, 0);
  MixElem* b = MixElemCreate(kFakeOutput, col, 60, 0, 0, 0);
  MixElem* c = MixElemCreate(kFakeOutput, col, 90, 0, 0, 0);
  auto states = [&] { return std::vector<int32_t>{a->Solo, b->Solo, c->Solo}; };
  struct Step {
    MixElem* who;
    uint32_t request;
    std::vector<int32_t> after;
    std::vector<std::string> answers;  // set code 3 values, in document order
  };
  const Step steps[] = {
      {a, 1, {1, 2, 2}, {"1", "2", "2"}},  // a solo: the others muted by it
      {b, 1, {1, 1, 2}, {"1"}},            // b too: only b answered
      {c, 3, {2, 2, 3}, {"2", "2", "3"}},  // c exclusive: the others' solos cleared
      {a, 1, {1, 2, 2}, {"1", "2"}},       // a plain solo ends c's exclusive one
      {a, 1, {1, 2, 2}, {"1"}},            // the same again: only a answered
      {a, 0, {0, 0, 0}, {"0", "0", "0"}},  // no solo left: all off
      {b, 0, {0, 0, 0}, {"0"}},
  };
  for (const Step& s : steps) {
    FakeElemCalls().clear();
    EXPECT_EQ(MixDocElemNotify(s.who, kNotifySolo, s.request), 1);
    EXPECT_EQ(states(), s.after) << s.request;
    EXPECT_EQ(Calls(kSetSolo), s.answers) << s.request;
  }
  EXPECT_EQ(in->Solo, 0);
  MixDocDestroy(doc);
}

TEST(MixNotify, RecordArmGoesToTheTrackAndEveryElementOnItHearsTheAnswer) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixColumn* col = MixColumnCreate(doc, 0, "c", 0, 0);
  MixElem* track = MixElemCreate(kFakeInput, col, 0, 0, 0, 0);
  MixElem* rec = MixElemCreate(kFakeNatRec, col, 30, 0, 0, 0);
  MixColumn* other = MixColumnCreate(doc, 1, "d", 0, 0);
  MixElem* loose = MixElemCreate(kFakeInput, other, 0, 0, 0, 0);
  track->Routing = rec->Routing = MixEncodeRouting(0, 5, 3);

  f.host.docEvents.clear();
  FakeElemCalls().clear();
  EXPECT_EQ(MixDocElemNotify(track, kNotifyRecArm, 1), 1);
  EXPECT_EQ(f.host.docEvents, (std::vector<std::string>{"arm 3 1"}));
  EXPECT_EQ(Calls(kSetRecord), (std::vector<std::string>{"1", "1"}));
  // While recording the answer is 3; disarming answers 0.
  MixSetTrkRecStateValue(2, 0, 0);
  FakeElemCalls().clear();
  MixDocElemNotify(rec, kNotifyRecArm, 1);
  EXPECT_EQ(Calls(kSetRecord), (std::vector<std::string>{"3", "3"}));
  FakeElemCalls().clear();
  MixDocElemNotify(track, kNotifyRecArm, 0);
  EXPECT_EQ(Calls(kSetRecord), (std::vector<std::string>{"0", "0"}));
  MixSetTrkRecStateValue(0, 0, 0);
  // An element routed to no track cannot be armed.
  f.host.docEvents.clear();
  FakeElemCalls().clear();
  EXPECT_EQ(MixDocElemNotify(loose, kNotifyRecArm, 1), 1);
  EXPECT_TRUE(f.host.docEvents.empty());
  EXPECT_EQ(Calls(kSetRecord), (std::vector<std::string>{"0"}));
  MixDocDestroy(doc);
}

TEST(MixNotify, OtherCodesAreStoredAndCodesFromNineChangeNothing) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixElem* out = MixElemCreate(kFakeOutput, MixColumnCreate(doc, 0, "c", 0, 0), 0, 0, 0, 0);
  const struct {
    uint32_t code;
    uintptr_t value;
    int32_t MixElem::*field;
    int32_t stored;
  } cases[] = {
      {kNotifyBigWindow, 1, &MixElem::BigClosed, 1}, {kNotifyVolume, 4096, &MixElem::OutVolume, 4096},
      {kNotifyMute, 1, &MixElem::OutMute, 1},        {kNotifySoloMuted, 1, &MixElem::OutSoloMuted, 1},
      {kNotifyTouch, 1, &MixElem::Touch, 1},         {kNotifySoloGroup, 7, &MixElem::SoloGroup, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MixDocElemNotify(out, c.code, c.value), 1) << c.code;
    EXPECT_EQ(out->*c.field, c.stored) << c.code;
  }
  FakeElemCalls().clear();
  EXPECT_EQ(MixDocElemNotify(out, kNotifyFaderGroup, 3), 0);
  EXPECT_EQ(MixDocElemNotify(out, 40, 3), 0);
  EXPECT_EQ(MixDocElemNotify(nullptr, kNotifySolo, 1), 0);
  EXPECT_TRUE(FakeElemCalls().empty());
  MixDocDestroy(doc);
}

TEST(MixNotify, TheSurfaceNumbersStripsAndElementsAndSetsKnobs) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixColumn* c3 = MixColumnCreate(doc, 3, "Bass", 0, 0);
  MixColumn* c1 = MixColumnCreate(doc, 1, "Drums", 0, 0);
  MixElemCreate(kFakeInput, c1, 0, 0, 0, 0);
  MixElem* fx = MixElemCreate(kFakeEffect, c1, 30, 0, 0, 0);
  MixElem* in3 = MixElemCreate(kFakeInput, c3, 0, 0, 0, 0);
  EXPECT_EQ(MixConsoleStripCount(doc), 2);
  EXPECT_EQ(MixConsoleStrip(doc, 0), c1);
  EXPECT_EQ(MixConsoleStrip(doc, 1), c3);
  EXPECT_EQ(MixConsoleStrip(doc, 2), nullptr);
  EXPECT_EQ(MixConsoleStripElemCount(c1), 2);
  int32_t number = -1;
  EXPECT_EQ(MixConsoleStripElem(doc, 1, 0, &number), in3);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(MixConsoleStripElem(doc, 0, 2, &number), nullptr);
  EXPECT_EQ(MixConsoleElem(doc, 1), fx);
  EXPECT_EQ(MixConsoleElem(doc, 3), nullptr);
  EXPECT_EQ(MixConsoleElemCount(doc), 3);
  EXPECT_EQ(MixConsoleElemNumber(doc, in3), 2);
  EXPECT_EQ(MixConsoleElemNumber(doc, nullptr), -1);

  // A knob the element reports moved is told to the surface by the host.
  ELEMKNOBVALUE moved{0, 0x1234};
  MixDocElemNotify(in3, kNotifyKnob, reinterpret_cast<uintptr_t>(&moved));
  ASSERT_EQ(f.host.knobNotices.size(), 1u);
  EXPECT_EQ(f.host.knobNotices[0].elem, in3);
  EXPECT_EQ(f.host.knobNotices[0].knob, 0);
  EXPECT_EQ(f.host.knobNotices[0].value, 0x1234);

  // A knob's shift count is its automation knob's.
  EXPECT_EQ(MixConsoleKnobShift(doc, 2, 0), in3->Knobs[0].ValueShift);
  EXPECT_EQ(MixConsoleKnobShift(doc, 2, 5), -1);
  EXPECT_EQ(MixConsoleKnobShift(doc, 7, 0), -1);
  FakeElemCalls().clear();
  ASSERT_EQ(MixConsoleSetKnob(doc, 2, 0, 0x2000), 1);
  EXPECT_EQ(FakeElemCalls(), (std::vector<std::string>{"set 7 0 8192"}));
  int32_t value = 0;
  ASSERT_EQ(MixConsoleKnobValue(doc, 2, 0, &value), 1);
  EXPECT_EQ(value, 0x2000);
  EXPECT_EQ(MixConsoleSetKnob(doc, 2, 9, 1), 0);
  f.aut.calls.clear();
  MixConsoleKnobAutomation(doc, 2, 0, 0x2000);
  EXPECT_EQ(f.aut.calls.size(), MxaKnobAutomatable(&in3->Knobs[0]) ? 1u : 0u);
  FakeElemCalls().clear();
  EXPECT_EQ(MixConsoleElemSet(doc, 1, kSetKnobColor, 0), 1);
  EXPECT_EQ(FakeElemCalls(), (std::vector<std::string>{"set 16 0"}));
  EXPECT_EQ(MixConsoleElemSet(doc, 9, kSetKnobColor, 0), 0);
  MixDocDestroy(doc);
}

// The group logic: every send follows the first output below it in its
// column, at each change the output reports, and a send made after its
// output (as a file may order them) hears what the output last told.
TEST(MixNotify, SendsFollowTheOutputBelowThem) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixColumn* c = MixColumnCreate(doc, 0, "Aux", 0, 0);
  MixElem* outA = MixElemCreate(kFakeOutput, c, 100, 0, 0, 0);
  MixElem* outB = MixElemCreate(kFakeOutput, c, 300, 0, 0, 0);
  MixElem* other = MixElemCreate(kFakeOutput, MixColumnCreate(doc, 1, "Other", 0, 0), 0, 0, 0, 0);
  MixDocElemNotify(outA, kNotifyMute, 1);  // before any send exists
  FakeElemCalls().clear();
  ASSERT_TRUE(MixElemCreate(kFakeSend, c, 0, 0, 0, 0) && MixElemCreate(kFakeSend, c, 40, 0, 0, 0) &&
              MixElemCreate(kFakeSend, c, 200, 0, 0, 0));
  EXPECT_EQ(Calls(kSetColumnMute), (std::vector<std::string>{"1", "1", "1", "1", "1", "0"}))
      << "each new send hears the column's outputs again: A muted (to its sends), B not";
  struct Case {
    MixElem* out;
    uint32_t notify, set;
    uintptr_t value;
    std::vector<std::string> heard;  // what the sends were told
  };
  const Case cases[] = {
      {outA, kNotifyVolume, kSetColumnVolume, 16384, {"16384", "16384"}},  // the two sends above A
      {outB, kNotifyVolume, kSetColumnVolume, 9000, {"9000"}},             // only the send between A and B
      {outA, kNotifyMute, kSetColumnMute, 0, {"0", "0"}},
      {outB, kNotifySoloMuted, kSetColumnSoloMuted, 1, {"1"}},
      {other, kNotifyVolume, kSetColumnVolume, 5, {}},  // a column without sends
  };
  for (const Case& k : cases) {
    FakeElemCalls().clear();
    EXPECT_EQ(MixDocElemNotify(k.out, k.notify, k.value), 1);
    EXPECT_EQ(Calls(k.set), k.heard) << "notification " << k.notify << " of value " << k.value;
  }
  // Told again as a whole (after a file is opened): the stored state of
  // each output, and the volume the element answers.
  FakeElemCalls().clear();
  MixDocSyncSends(doc);
  EXPECT_EQ(Calls(kSetColumnVolume), (std::vector<std::string>{"777", "777", "777"}));
  EXPECT_EQ(Calls(kSetColumnSoloMuted), (std::vector<std::string>{"0", "0", "1"}));
  MixDocDestroy(doc);
}

// The idle refresh while the window is open: outputs with a window on
// every tick, other elements with one on every third, none without.
TEST(MixNotify, IdleRefreshReachesOpenWindowsAtTheirRates) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixColumn* c = MixColumnCreate(doc, 0, "Strip", 0, 0);
  MixElem* in = MixElemCreate(kFakeInput, c, 0, 0, 0, 0);
  MixElem* fx = MixElemCreate(kFakeEffect, c, 40, 0, 0, 0);
  MixElem* out = MixElemCreate(kFakeOutput, c, 100, 0, 0, 0);
  ASSERT_TRUE(in && fx && out);
  // Any handle stands for a window here: nothing draws.
  static int windows[3];
  auto wnd = [](int& w) { return reinterpret_cast<WndHandle>(&w); };
  fx->Wnd = wnd(windows[1]);
  out->Wnd = wnd(windows[2]);
  FakeElemCalls().clear();
  for (int i = 0; i < 6; ++i) MixDocIdleRefresh(doc);
  EXPECT_TRUE(Calls(kSetRefresh).empty()) << "no mixer window: no refresh";
  doc->Wnd = wnd(windows[0]);
  for (int i = 0; i < 6; ++i) MixDocIdleRefresh(doc);
  EXPECT_EQ(Calls(kSetRefresh).size(), 6u + 2u) << "the output six times, the effect twice, the input never";
  doc->Wnd = nullptr;
  fx->Wnd = out->Wnd = nullptr;
  MixDocDestroy(doc);
}

}  // namespace
