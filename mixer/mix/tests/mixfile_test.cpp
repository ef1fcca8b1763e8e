/*
 * Tests of the mix image reader and writer. Img builds images by hand from the record layout,
 * MixOpenImage reads them against the fake modules, host and automation of a MixFixture, and
 * MixBuildImage writes them back so the result can be compared byte for byte with what was built.
 * Every test makes its own fixture, and the host messages and automation calls it records show
 * what the reader decided. The cases cover malformed images, which must be refused, upgrades of
 * the oldest layout, unknown element types kept as dummies, units that are not present, and
 * reading and writing through real files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixfile.h"
#include "mixer/mix/tests/mixfake.h"
#include "common/util/strtab.h"

namespace {

// Builds images from the record layout, independently of the writer.
struct Img {
  std::vector<uint8_t> b;
  // Appends raw bytes in the machine's byte order, so W and H lay words out as the reader would
  // see them in memory.
  void Bytes(const void* p, size_t n) { b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
  void W(uint32_t v) { Bytes(&v, 4); }
  void H(int16_t v) { Bytes(&v, 2); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  void Text(const char* t, size_t n) {
    std::vector<uint8_t> f(n, 0);
    std::memcpy(f.data(), t, std::strlen(t));
    Bytes(f.data(), n);
  }
  // Always 60 bytes: the 8-byte magic, eight view words at offsets 8 to 36, the column count at
  // 40, the flags at 44 and 12 zero bytes.
  void Header(const char* magic, uint32_t columns, uint32_t flags = 1) {
    Text(magic, 8);
    W(11); W(22); W(8); W(0); W(90);
    W(273 - 21);                  // content height 273
    W(273 + 2 * 4 + 40 - 25);     // window height 273
    W(0 - 16);                    // no vertical scroll
    W(columns); W(flags);
    Zeros(12);
  }
  void Column(uint32_t number, const char* name, uint32_t elems, uint32_t text = 0xFF, uint32_t back = 0xEE00) {
    // Always 88 bytes. The element count sits at offset 68 of the column, after the number and the
    // 64-byte name.
    W(number); Text(name, 64); W(elems); W(text); W(back); Zeros(8);
  }
  // An element whose state is the fake module's: {16, type, knob0, knob1}.
  void Elem(uint32_t type, int32_t ypos, int32_t unit, int32_t cls, int32_t index, int32_t knob0,
            std::vector<std::pair<int32_t, int32_t>> knobs = {}) {
    W(type); W(0); W(static_cast<uint32_t>(ypos)); W(unit); W(cls); W(index);
    W(16); W(static_cast<uint32_t>(knobs.size())); W(1); W(0); W(0);
    // The 16-byte state. Its first word repeats the length, at +44 of the element, which is where
    // the hostile case "state length word" aims.
    W(16); W(type); W(static_cast<uint32_t>(knob0)); W(0);
    for (auto [mode, over] : knobs) {
      // Each knob record is 32 bytes: the mode, the override and 24 zero bytes.
      W(mode); W(over); Zeros(24);
    }
  }
};

// Goes through memcpy, so the offset need not be aligned.
uint32_t At(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

// The buffer grows in 512-byte steps and may be longer than the real length it reports, so it is
// cut to that length before it is compared.
std::vector<uint8_t> Write(MixDoc* doc) {
  std::vector<uint8_t> image;
  uint32_t length = 0;
  EXPECT_TRUE(MixBuildImage(doc, &image, &length));
  EXPECT_EQ(image.size() % 512, 0u);
  image.resize(length);
  return image;
}

// Takes the image by value, so the bytes stay alive for the whole call.
MixDoc* Open(std::vector<uint8_t> image) {
  return MixOpenImage(image.data(), static_cast<uint32_t>(image.size()), 0);
}

TEST(MixFile, EmptyDocumentsMatchTheLayoutByteForByte) {
  MixFixture f;
  Img none;
  none.Header("MFFV2.1", 0);
  MixDoc* doc = Open(none.b);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->EditLock, 1);
  EXPECT_EQ(doc->WndHeight, 273);
  EXPECT_EQ(doc->ContentHeight, 273);
  EXPECT_EQ(Write(doc), none.b);
  // With no columns, the header alone is the image: 60 bytes.
  EXPECT_EQ(Write(doc).size(), 60u);

  Img one;
  one.Header("MFFV2.1", 1);
  one.Column(4, "Drums", 0);
  MixDocDestroy(doc);
  doc = Open(one.b);
  ASSERT_NE(doc, nullptr);
  std::vector<uint8_t> block;
  uint32_t length = 0;
  ASSERT_TRUE(MixBuildImage(doc, &block, &length));
  // 60 bytes of header plus one 88-byte column, in one 512-byte block.
  EXPECT_EQ(length, 148u);
  EXPECT_EQ(block.size(), 512u);
  block.resize(length);
  EXPECT_EQ(block, one.b);
  MixDocDestroy(doc);
}

// The view words' transforms wrap, so extreme stored values read back and
// write out unchanged.
TEST(MixFile, ExtremeViewWordsRoundTrip) {
  MixFixture f;
  for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    Img img;
    img.Header("MFFV2.1", 0);
    // Offsets 28, 32 and 36 hold the content height, window height and scroll words, which are the
    // ones with transforms.
    for (size_t off : {28, 32, 36}) std::memcpy(img.b.data() + off, &v, 4);
    MixDoc* doc = Open(img.b);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Write(doc), img.b);
    MixDocDestroy(doc);
    // A strip width no window could have reads as the full view.
    std::memcpy(img.b.data() + 24, &v, 4);
    doc = Open(img.b);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->StripWidth, 90);
    // The pitch is the strip width plus 2, so 90 gives 92, as 56 gives 58 for the old file below.
    EXPECT_EQ(MixColumnPitch(), 92);
    MixDocDestroy(doc);
  }
}

// The control surface may ask for a document's structure only while it is
// whole: not while its elements are being read from an image, nor while it
// is taken down; the surface told of the opened document may ask at once.
TEST(MixFile, TheStructureIsRebuildingWhileReadAndWhileTakenDown) {
  MixFixture f;
  struct Watch : RecordingHost {
    std::vector<std::string> seen;
    // Each change only: the units are asked once per element and DSP pass.
    void Note(const char* what) {
      // Records the name of each probe together with the rebuilding flag at that moment.
      const std::string note = std::string(what) + " " + std::to_string(MixDocRebuilding());
      if (seen.empty() || seen.back() != note) seen.push_back(note);
    }
    int UnitMixerDspCount(int unit) override {
      Note("element");
      return RecordingHost::UnitMixerDspCount(unit);
    }
    void ConsoleNotifyMixer(MixDoc*) override { Note("console"); }
    void DestroyWnd(WndHandle) override { Note("window"); }
  } watch;
  MixSetHost(&watch);
  Img img;
  img.Header("MFFV2.1", 1);
  img.Column(0, "c", 1);
  img.Elem(kFakeInput, 0, 0, 1, 0, 5);
  MixDoc* doc = Open(img.b);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(MixDocRebuilding(), 0);
  // Any non-null handle makes the teardown call DestroyWnd, which gives the "window 1" note.
  doc->Wnd = reinterpret_cast<WndHandle>(uintptr_t{1});
  MixDocDestroy(doc);
  EXPECT_EQ(MixDocRebuilding(), 0);
  // Read (1), placed on the DSPs and told to the surface when whole (0),
  // taken down (1).
  EXPECT_EQ(watch.seen, (std::vector<std::string>{"element 1", "element 0", "console 0", "window 1", "element 1"}));
  // Puts the fixture's host back before the local watch goes out of scope.
  MixSetHost(&f.host);
}

TEST(MixFile, OneByteMoreOrLessIsRefused) {
  MixFixture f;
  Img img;
  img.Header("MFFV2.2", 1);
  img.Column(0, "c", 2);
  img.Elem(kFakeInput, 0, 0, 1, 0, 5, {{2, 0}, {2, 0}});
  img.Elem(kFakeOutput, 40, 0, 2, 1, 6);
  char magic[8];
  // The check returns 1 for a good image and copies the 8 magic bytes into the buffer.
  EXPECT_EQ(MixCheckImage(img.b.data(), static_cast<uint32_t>(img.b.size()), magic), 1);
  EXPECT_EQ(std::string(magic, 7), "MFFV2.2");
  for (int delta : {-1, 1}) {
    std::vector<uint8_t> b = img.b;
    // The element counts no longer match the byte count, so both the check and the open must fail,
    // and the open reports IDS_MIX_INVALID exactly once.
    b.resize(b.size() + delta);
    EXPECT_EQ(MixCheckImage(b.data(), static_cast<uint32_t>(b.size()), nullptr), 0) << delta;
    f.host.messages.clear();
    EXPECT_EQ(Open(b), nullptr);
    EXPECT_EQ(f.host.messages, std::vector<uint32_t>{IDS_MIX_INVALID});
  }
}

TEST(MixFile, HostileCountsAndLengthsAreRefused) {
  MixFixture f;
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"column count", 40, 0xFFFFFFFF},
      {"element count", 60 + 68, 0x7FFFFFFF},
      {"state length", 60 + 88 + 24, 0xFFFFFFF0},
      {"knob count", 60 + 88 + 28, 0x08000000},
      {"state length word", 60 + 88 + 44, 12},
      {"state shorter than its length word", 60 + 88 + 24, 2},
  };
  Img img;
  img.Header("MFFV2.0", 1);
  img.Column(0, "c", 1);
  img.Elem(kFakeInput, 0, 0, 1, 0, 5);
  // Each case changes one word of an otherwise valid image. The offsets follow the layout: 40 is
  // the column count, 60+68 the column's element count, and 60+88+n a field of the first element.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = img.b;
    std::memcpy(b.data() + c.offset, &c.value, 4);
    EXPECT_EQ(MixCheckImage(b.data(), static_cast<uint32_t>(b.size()), nullptr), 0) << c.what;
  }
  // Lengths 0 to 7 cannot even hold the magic.
  for (uint32_t n = 0; n < 8; ++n)
    EXPECT_EQ(MixCheckImage(img.b.data(), n, nullptr), 0) << n;
  Img bad;
  bad.Header("MFFV3.0", 0);
  // Version 3.0 is refused even though the header is complete.
  EXPECT_EQ(MixCheckImage(bad.b.data(), 60, nullptr), 0);
  Img far;
  far.Header("MFFV2.1", 1);
  far.Column(200, "out of range", 0);
  EXPECT_EQ(Open(far.b), nullptr);
  // A refused open must leave no fake element alive.
  EXPECT_EQ(FakeLiveElements(), 0);
}

TEST(MixFile, ElementsRoundTripWithStatesRoutingAndKnobSettings) {
  MixFixture f;
  f.host.units = 2;
  MixDoc* doc = MixDocCreate(0);
  doc->AutomEnable = 1;
  doc->DelayComp = 1;
  MixColumn* col = MixColumnCreate(doc, 9, "Vocal", 1, 2);
  MixElem* in = MixElemCreate(kFakeInput, col, 0, 0, 0, 33);
  MixElem* fx = MixElemCreate(kFakeEffect, col, 30, 0, 0, 0);
  MixElem* out = MixElemCreate(kFakeOutput, col, 60, 0, 0, 0);
  in->Routing = MixEncodeRouting(1, 2, 17);
  fx->Routing = in->Routing;
  out->Routing = MixEncodeRouting(1, 4, 3);
  FakeSetKnob(kFakeInput, 0, 1234);
  in->Knobs[1].TrackOverride = 5;
  in->Knobs[0].EnableMode = 0;
  in->DspNumber = fx->DspNumber = out->DspNumber = 1;
  const std::vector<uint8_t> image = Write(doc);
  MixDocDestroy(doc);
  // The knob records follow each fake module: 2 knobs for the input and the output (64 bytes
  // each), 1 for the effect (32 bytes).
  ASSERT_EQ(image.size(), 60u + 88 + (44 + 16 + 64) + (44 + 16 + 32) + (44 + 16 + 64));
  // The effect is written with its column's unit, class 0 and index 0.
  const size_t fxAt = 60 + 88 + 44 + 16 + 64;
  EXPECT_EQ(At(image, fxAt + 12), 1u);
  EXPECT_EQ(At(image, fxAt + 16), 0u);
  // The flags word after AutomEnable and DelayComp are both set to 1.
  EXPECT_EQ(At(image, 44), 3u);

  f.aut.calls.clear();
  doc = Open(image);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->DelayComp, 1);
  MixColumn* c = MixColumnFind(doc, 9);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->Name, "Vocal");
  MixElem* e = c->First;
  EXPECT_EQ(e->Routing, MixEncodeRouting(1, 2, 17));
  EXPECT_EQ(e->Knobs[0].EnableMode, 0);
  EXPECT_EQ(e->Knobs[1].TrackOverride, 5);
  EXPECT_EQ(e->Word2, 33);
  EXPECT_EQ(e->DspNumber, 1);
  EXPECT_EQ(e->Next->Routing, e->Routing);
  EXPECT_EQ(e->Next->Next->Routing, MixEncodeRouting(1, 4, 3));
  const std::vector<std::string> tracks = f.aut.Matching("track");
  ASSERT_GE(tracks.size(), 2u);
  // The track call for knob 0 names column 9, and the one for knob 1 names track 4, taken from its
  // override of 5.
  EXPECT_EQ(tracks[0].substr(tracks[0].size() - 4), " 9 0");
  EXPECT_EQ(tracks[1].substr(tracks[1].size() - 4), " 4 0");  // override 5 = track 4
  EXPECT_EQ(MixIsChanged(doc), 0);
  EXPECT_EQ(Write(doc), image);
  FakeSetKnob(kFakeInput, 0, 99);
  // Changing a live element's knob marks the document as changed, with no edit to the document
  // itself.
  EXPECT_EQ(MixIsChanged(doc), 1);
  MixDocDestroy(doc);
}

TEST(MixFile, UnknownTypesRoundTripAsDummiesApartFromThreeWords) {
  MixFixture f;
  Img img;
  img.Header("MFFV2.1", 1);
  img.Column(0, "c", 3);
  img.Elem(kFakeInput, 0, 0, 1, 2, 5, {{2, 0}, {2, 1}});
  img.Elem(4321, 30, 0, 0, 0, 7, {{2, 3}});
  img.Elem(kFakeOutput, 60, 0, 4, 1, 6, {{2, 0}, {0, 0}});
  MixDoc* doc = Open(img.b);
  ASSERT_NE(doc, nullptr);
  // The unknown type is reported once and kept as a dummy with its record, so the image written
  // back is identical.
  EXPECT_EQ(f.host.messages, std::vector<uint32_t>{IDS_MIX_UNKNOWN_ELEMS});
  MixElem* dummy = doc->First->First->Next;
  EXPECT_EQ(dummy->Type, kMixDummyType);
  EXPECT_EQ(Write(doc), img.b);
  // The size pass counts the dummy as 44 + its record: 488 + 44 bytes need
  // a second 512-byte step, though 488 are written.
  std::vector<uint8_t> block;
  uint32_t length = 0;
  ASSERT_TRUE(MixBuildImage(doc, &block, &length));
  // 60 + 88 + 124 + 92 + 124 = 488 bytes.
  EXPECT_EQ(length, 488u);
  EXPECT_EQ(block.size(), 1024u);
  dummy->YPos = 35;
  dummy->Blocked = 1;
  std::vector<uint8_t> moved = Write(doc);
  std::vector<uint8_t> want = img.b;
  const size_t at = 60 + 88 + 44 + 16 + 64;
  // Only Blocked (+4) and YPos (+8) of the dummy's header follow the edited fields. The rest of
  // its record is written as it was read.
  want[at + 4] = 1;
  want[at + 8] = 35;
  EXPECT_EQ(moved, want);
  MixDocDestroy(doc);

  // An unknown first or last element, or an unknown track type, drops the column.
  for (uint32_t type : {4321u, 201u}) {
    Img edge;
    edge.Header("MFFV2.1", 2);
    edge.Column(0, "kept", 1);
    edge.Elem(kFakeInput, 0, 0, 1, 2, 5);
    edge.Column(1, "dropped", 3);
    edge.Elem(kFakeInput, 0, 0, 1, 2, 5);
    edge.Elem(type, 30, 0, 0, 0, 7);
    edge.Elem(type == 201u ? kFakeOutput : type, 60, 0, 4, 1, 6);
    f.host.messages.clear();
    doc = Open(edge.b);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(MixColumnCount(doc), 1);
    EXPECT_EQ(f.host.messages.back(), IDS_MIX_COLUMNS_DROPPED);
    MixDocDestroy(doc);
  }
  // Dropped columns free their elements too.
  EXPECT_EQ(FakeLiveElements(), 0);
}

TEST(MixFile, UnavailableUnitsAskOnceThenBlockOrDrop) {
  MixFixture f;
  Img img;
  img.Header("MFFV2.1", 2);
  img.Column(0, "a", 1);
  img.Elem(kFakeInput, 0, 3, 1, 0, 5);
  img.Column(1, "b", 1);
  img.Elem(kFakeInput, 0, 2, 1, 0, 5);
  f.host.answer = kMixAnswerYes;
  MixDoc* doc = Open(img.b);
  ASSERT_NE(doc, nullptr);
  // The units 3 and 2 are both missing when units is 1, yet only one question is asked for the
  // whole document.
  EXPECT_EQ(f.host.messages, std::vector<uint32_t>{IDS_MIX_UNIT_UNAVAILABLE});
  EXPECT_EQ(MixColumnCount(doc), 2);
  EXPECT_EQ(doc->First->First->Blocked, 1);
  // Yes keeps the column but blocks the element and routes it to unit 0.
  EXPECT_EQ(MixDecodeRouting(doc->First->First->Routing).Unit, 0);
  MixDocDestroy(doc);
  f.host.messages.clear();
  f.host.answer = kMixAnswerNo;
  doc = Open(img.b);
  ASSERT_NE(doc, nullptr);
  // No drops every column that uses a missing unit, and the drop is reported.
  EXPECT_EQ(MixColumnCount(doc), 0);
  EXPECT_EQ(f.host.messages, (std::vector<uint32_t>{IDS_MIX_UNIT_UNAVAILABLE, IDS_MIX_COLUMNS_DROPPED}));
  MixDocDestroy(doc);
}

// A file of the oldest version: 32-byte header, 72-byte columns, 20-byte
// elements with the older routing code and no knob records.
Img OldFile(uint32_t middleType) {
  // The 32 bytes are the magic, four words, two 16-bit view words (content height less 21, then
  // strip width) and the column count at 671.
  Img img;
  img.Text("MFFV1.B", 8);
  img.W(1); img.W(2); img.W(6); img.W(0);
  img.H(250 - 21); img.H(56);
  img.W(1);
  // A 72-byte column: the number, the name and the element count, with no colour words.
  img.W(3); img.Text("Old strip", 64); img.W(3);
  auto elem = [&img](uint32_t type, int32_t ypos, int32_t code) {
    // 20 bytes: type, a zero word, ypos, the routing code and the state length, followed by the
    // 16-byte state.
    img.W(type); img.W(0); img.W(static_cast<uint32_t>(ypos)); img.W(static_cast<uint32_t>(code)); img.W(16);
    img.W(16); img.W(type); img.W(9); img.W(0);
  };
  elem(kFakeInput, 0, 12);      // class 2, index 2
  elem(middleType, 30, 0);
  elem(kFakeOutput, 60, 40);    // class 4, index 2
  return img;
}

TEST(MixFile, OldFilesAreUpgradedAndRewrittenInTheNewLayout) {
  MixFixture f;
  MixDoc* doc = Open(OldFile(kFakeEffect).b);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->StripWidth, 56);
  EXPECT_EQ(MixColumnPitch(), 58);
  EXPECT_EQ(doc->ContentHeight, 250);
  EXPECT_EQ(doc->VScroll, 0);
  // Old files have no flags word, but the document still comes out with automation on.
  EXPECT_EQ(doc->AutomEnable, 1);
  MixColumn* c = doc->First;
  EXPECT_EQ(c->Colors[0], kMixDefaultNameText);
  EXPECT_EQ(c->First->Routing, MixEncodeRouting(0, 2, 2));
  EXPECT_EQ(c->Last->Routing, MixEncodeRouting(0, 4, 2));
  const std::vector<uint8_t> image = Write(doc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "MFFV2.1");
  // Rewritten in the 2.x layout, every element gains a 44-byte header and one knob record per knob
  // of its fake module: 2 + 1 + 2.
  EXPECT_EQ(image.size(), 60u + 88 + 3 * (44 + 16) + (2 + 1 + 2) * 32);
  MixDocDestroy(doc);
  doc = Open(image);
  ASSERT_NE(doc, nullptr);
  // A second round trip of the upgraded image must change nothing.
  EXPECT_EQ(Write(doc), image);
  MixDocDestroy(doc);
}

TEST(MixFile, AnOldUnknownElementIsSavedInTheNewLayoutAndReadsBack) {
  MixFixture f;
  MixDoc* doc = Open(OldFile(4321).b);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->First->First->Next->Type, kMixDummyType);
  const std::vector<uint8_t> image = Write(doc);
  MixDocDestroy(doc);
  EXPECT_EQ(MixCheckImage(image.data(), static_cast<uint32_t>(image.size()), nullptr), 1);
  const size_t dummyAt = 60 + 88 + 44 + 16 + 64;
  EXPECT_EQ(At(image, dummyAt), 4321u);
  EXPECT_EQ(At(image, dummyAt + 24), 16u);  // state length in its 2.x place
  EXPECT_EQ(At(image, dummyAt + 28), 0u);
  EXPECT_EQ(At(image, dummyAt + 44), 16u);  // the state follows the 44-byte header
  f.host.messages.clear();
  doc = Open(image);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->First->First->Next->Type, kMixDummyType);
  EXPECT_EQ(Write(doc), image);
  MixDocDestroy(doc);
}

TEST(MixFile, OlderTrackTypesAreConverted) {
  MixFixture f;
  f.host.units = 2;
  Img img;
  img.Header("MFFV2.0", 1);
  img.Column(0, "t", 2);
  img.Elem(200, 0, 1, 5, 3, 0);  // track element of unit 1: type 220, track 35 of unit 0
  img.Elem(kFakeOutput, 40, 0, 4, 0, 0);
  // Type 220 is not offered here, so the first element drops the column,
  // but the conversion is still noted.
  MixDoc* doc = Open(img.b);
  ASSERT_NE(doc, nullptr);
  // The conversion message comes before the drop message, in that order.
  EXPECT_EQ(f.host.messages, (std::vector<uint32_t>{IDS_MIX_TRK_CONVERTED, IDS_MIX_COLUMNS_DROPPED}));
  MixDocDestroy(doc);
}

TEST(MixFile, FilesAreWrittenAndReadThroughTheFileLayer) {
  MixFixture f;
  MixDoc* doc = MixDocCreate(0);
  MixElemCreate(kFakeEffect, MixColumnCreate(doc, 2, "fx", 0, 0), 0, 0, 0, 0);
  const std::string path = ::testing::TempDir() + "mixfile_test.MIX";
  // Writing returns 1 on success, and reading returns the document or null.
  ASSERT_EQ(MixWriteFile(doc, path.c_str()), 1);
  MixDocDestroy(doc);
  doc = MixReadFile(path.c_str(), 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(MixColumnFind(doc, 2)->First->Type, kFakeEffect);
  MixDocDestroy(doc);
  std::remove(path.c_str());
  EXPECT_EQ(MixReadFile(path.c_str(), 0), nullptr);
  // A missing file reads as null and reports IDS_MIX_NOT_FOUND.
  EXPECT_EQ(f.host.messages.back(), IDS_MIX_NOT_FOUND);
  doc = MixDocCreate(0);
  // A path inside a directory that does not exist makes the write return 0 and report
  // IDS_MIX_CANT_OPEN.
  EXPECT_EQ(MixWriteFile(doc, (::testing::TempDir() + "no/such/dir/x.MIX").c_str()), 0);
  EXPECT_EQ(f.host.messages.back(), IDS_MIX_CANT_OPEN);
  MixDocDestroy(doc);
}

}  // namespace
