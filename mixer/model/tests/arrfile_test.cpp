// The arrangement file: golden images of each written version, upgrades of
// the old versions, damaged and hostile files, safe saving, selection-only
// writes, merging and flattening (runs natively and under Wine).
#include <algorithm>
#include <cmath>
#include <csignal>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/util/strtab.h"
#include "mixer/model/options.h"
#include "mixer/model/tests/arrfile_fixture.h"
#include "tests/fakes/host_fake.h"

namespace {

// Reads `name` into fresh outs; the result of ReadArrFile.
struct ReadResult {
  int ok = 0;
  ArrRec* arr = nullptr;
  MrkList* markers = nullptr;
  uint32_t error = 0;
  uint32_t tempo = 0;
  ~ReadResult() {
    ArrHeap.Free(arr);
    MrkHeap.Free(markers);
  }
};

// "" when equal; else the first differing offset and both bytes there.
std::string FirstDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", offset " +
         std::to_string(i) + ": " + (i < got.size() ? std::to_string(got[i]) : "end") + " want " +
         (i < want.size() ? std::to_string(want[i]) : "end");
}

class CancelAfter : public ArrReadProgress {
 public:
  explicit CancelAfter(int32_t n) : n_(n) {}
  void SetRange(int32_t parts) override { range = parts; }
  int Step(int32_t done) override {
    steps.push_back(done);
    return done >= n_;
  }
  int32_t range = -1;
  std::vector<int32_t> steps;

 private:
  int32_t n_;
};

class ArrFileRw : public ArrFileTest {
 protected:
  void SetUp() override {
    ArrFileTest::SetUp();
    Host().Reset();
  }
  static bool Boxed(uint32_t id) {
    for (const HostBox& b : Host().boxes)
      if (b.id == id) return true;
    return false;
  }
  void Read(const char* name, ReadResult& r, int apply = 0, ArrReadProgress* progress = nullptr) {
    const std::string path = Path(name);
    ArrReadRequest req{path.c_str(), &r.arr, &r.markers, apply, &r.tempo, &r.error};
    r.ok = ReadArrFile(req, progress);
  }
  std::vector<uint8_t> Golden(const FileLayout& f) const { return BuildImage(f, Settings(), Locs()).bytes; }
};

// Writes the arrangement of each case, compares it byte for byte with the
// image built from the layout, reads it back and writes it again.
TEST_F(ArrFileRw, GoldenVersionsWriteReadRewrite) {
  struct Case {
    const char* what;
    FileLayout memory;  // what the arrangement holds (fields the writer keeps)
    FileLayout file;    // what the file must hold
  };
  FilePart a{0, 1000, 500, 0};
  FilePart b{0, 4000, 500, 1};
  FilePart aNew = a;  // in memory: fields that "AFFV2.2" cannot hold
  aNew.xinCurve = 3;
  aNew.xoutCurve = 5;
  aNew.layer = 2;
  FilePart over1{0, 1000, 3000, 0}, over2{0, 2000, 3000, 1, 1, 0, 1};
  FilePart over1File = over1, over2File = over2;
  over1File.overlap = 1;
  over2File.overlap = 0;
  FilePart ch0{0, 1000, 3000, 0, 5}, ch1{1, 2000, 3000, 1, 5};
  ch0.overlap = ch1.overlap = kArrNoLink;
  FilePart midi{0, 1000, 3000, 0, 1};
  midi.overlap = kArrNoLink;
  FilePart plain = a;
  plain.overlap = kArrNoLink;
  FilePart plainB = b;
  plainB.overlap = kArrNoLink;
  const std::vector<FileMarker> mk = {{1, 48000, "Verse"}, {3, 96000, "Chorus"}};
  // Tracks 1 to 3 record tracks 4 to 6 as one link group; track 2 links both ways.
  const std::vector<FileTrack> multi = {
      {1, 4, kTrkLinkNext, 3}, {2, 5, kTrkLinkNext | kTrkLinkPrev, 3}, {3, 6, kTrkLinkPrev, 3}};
  const FileTrack midiTrk{5, 1, 0, 21};

  std::vector<Case> cases = {
      {"2.2 zeroes the new fields", {"", {}, {aNew, b}, mk, {}}, {"AFFV2.2", {}, {a, b}, mk, {}}},
      {"2.4 for an overlap", {"", {}, {over1, over2}, {}, {}}, {"AFFV2.4", {}, {over1File, over2File}, {}, {}}},
      {"2.5 for a shared play channel", {"", {}, {ch0, ch1}, {}, {}}, {"AFFV2.5", {}, {ch0, ch1}, {}, {}}},
      {"2.6 for a multi-channel link", {"", multi, {plain, plainB}, {}, {}},
       {"AFFV2.6", multi, {plain, plainB}, {}, {}}},
      {"2.7 for Midi", {"", {midiTrk}, {midi}, {}, {}}, {"AFFV2.7", {midiTrk}, {midi}, {}, {}}},
  };
  Settings().SampleRate = 48000;
  Settings().Tempo = 9950;
  Settings().AutoTouchTimeout = 700;
  Settings().SnapshotFlags = 5;
  Locs().LeftLoc = 123;
  Locs().RightLoc = 4567;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Settings().SampleRate = 48000;
    Settings().Tempo = 9950;
    Settings().AutoTouchTimeout = 700;
    Settings().SnapshotFlags = 5;
    Locs().LeftLoc = 123;
    Locs().RightLoc = 4567;
    Fill(c.memory);
    ASSERT_EQ(WriteArrFile(Path("a.arr").c_str(), arr, markers, 0), 1);
    // The Take table follows the order of the Takes in use; the writer marks
    // every Part it stored with flag bit 6.
    std::vector<TakeRec*> ring;
    for (TakeRec* t = TakeRingFirst(); t; t = TakeRingNext(t)) {
      ring.push_back(t);
      c.file.takes.push_back(*reinterpret_cast<const TakeId*>(TakeGetAttr(t, kTakeAttrId)));
    }
    for (FilePart& p : c.file.parts) {
      p.take = uint32_t(std::find(ring.begin(), ring.end(), takes_[p.take]) - ring.begin());
      ASSERT_LT(p.take, ring.size());
      p.flags |= kPartPassMark;
    }
    const std::vector<uint8_t> golden = Golden(c.file);
    EXPECT_EQ(FirstDiff(ReadBytes("a.arr"), golden), "");

    ReadResult r;
    Read("a.arr", r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.error, 0u);
    ASSERT_EQ(WriteArrFile(Path("b.arr").c_str(), r.arr, r.markers, 0), 1);
    EXPECT_EQ(FirstDiff(ReadBytes("b.arr"), golden), "");
    EXPECT_TRUE(Host().boxes.empty());
  }
}

TEST_F(ArrFileRw, OldVersionsAreUpgraded) {
  FilePart p{0, 1000, 500, 0};
  p.kind = 0;  // not stored before 2.2
  p.layer = 7;
  p.xinPartner = 3;
  p.xoutPartner = 4;
  p.xinWin[1] = p.xoutWin[1] = 9;
  p.snap = 100;
  p.autoValue = 6;
  p.reserved = 0x55;
  const FileTrack rec{5, 2, 0, 0};
  for (const char* version : {"AFFV2.1", "AFFV2.2", "AFFV2.3"}) {
    SCOPED_TRACE(version);
    Settings() = ProjectSettings();
    Settings().SampleRate = 48000;
    Settings().AutoTouchTimeout = 5;
    Settings().SnapshotPartLen = 7;
    FileLayout f{version, {rec}, {p}, {}, {IdOf(0)}};
    FilePart& fp = f.parts[0];
    if (std::strcmp(version, "AFFV2.1") != 0) {
      fp.kind = 3;
      fp.layer = 0;  // 2.2 stores layer 0
      f.tracks[0].recKind = 3;
    }
    WriteBytes("old.arr", Golden(f));
    Settings() = ProjectSettings();
    ReadResult r;
    Read("old.arr", r, 1);
    ASSERT_EQ(r.ok, 1);
    const PartRec& got = *ArrPart(r.arr, r.arr->ListHead[0]);
    EXPECT_EQ(got.TakeKind, 3);
    EXPECT_EQ(got.Layer, 0);
    EXPECT_EQ(got.XfadeInPartner, kArrNoLink);
    EXPECT_EQ(got.XfadeOutPartner, kArrNoLink);
    EXPECT_EQ(got.XfadeInWindow[0], 0);
    EXPECT_EQ(got.XfadeInWindow[1], 255);
    EXPECT_EQ(got.XfadeOutWindow[1], 255);
    EXPECT_EQ(got.Reserved, 0u);
    EXPECT_EQ(got.Take, TakeRef(takes_[0]));
    const bool v21 = std::strcmp(version, "AFFV2.1") == 0;
    EXPECT_EQ(got.SnapPoint, v21 ? 0 : 100);
    EXPECT_EQ(got.AutoMapValue, v21 ? 0 : 6);
    EXPECT_EQ(r.arr->Trk[5].RecKind, 3u);  // 2.1 stores none
    // Settings from offset 56 on are not in a 2.1 file.
    EXPECT_EQ(Settings().SampleRate, 48000u);
    EXPECT_EQ(Settings().AutoTouchTimeout, v21 ? 1000u : 5u);
    EXPECT_EQ(Settings().AutoReturnTime, v21 ? 1000u : 0u);
    EXPECT_EQ(Settings().SnapshotPartLen, v21 ? 48000u : 7u);
  }
}

TEST_F(ArrFileRw, ApplyingSettingsTellsTheNeighbours) {
  FileLayout f{"AFFV2.2", {}, {}, {{2, 500, "M"}}, {}};
  Settings().CurFrameRate = 30;
  Settings().TcOffset = 99;
  WriteBytes("s.arr", Golden(f));
  Settings() = ProjectSettings();
  Services().arrChangeCount = Services().mixChangeCount = 5;
  ReadResult r;
  Read("s.arr", r, 1);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(Settings().CurFrameRate, 30u);
  EXPECT_EQ(Settings().TcOffset, 99u);
  EXPECT_TRUE(Services().Called("ConsoleNotifyFrameRate(30)")) << Services().Joined();
  EXPECT_TRUE(Services().Called("ConsoleNotifyTimecodeOffset(99)"));
  EXPECT_TRUE(Services().Called("NinePinSetTimecodeFormat(30)"));
  EXPECT_EQ(Services().Count("ConsoleNotifyMarker("), 999);
  EXPECT_TRUE(Services().Called("ConsoleNotifyMarker(2, 500)"));
  EXPECT_EQ(Services().arrChangeCount, 0u);
  EXPECT_EQ(Services().mixChangeCount, 0u);
}

// Damaged and hostile files: refused with their message, nothing handed
// back, the caller's arrangement untouched.
TEST_F(ArrFileRw, DamagedFilesAreRefused) {
  FilePart a{0, 1000, 500, 0}, b{0, 4000, 500, 0}, c{1, 100, 50, 0};
  a.overlap = b.overlap = c.overlap = kArrNoLink;
  const FileLayout f{"AFFV2.2", {}, {a, b, c}, {{1, 10, "A"}, {2, 20, "B"}}, {IdOf(0)}};
  const std::vector<uint8_t> good = Golden(f);
  const size_t arrAt = 8, heads = arrAt + 12292, slots = arrAt + 13316;
  const size_t mrkAt = slots + 3 * 128;
  struct Case {
    const char* what;
    std::function<void(ArrImage&)> damage;
    uint32_t message;
  };
  const std::vector<Case> cases = {
      {"one byte too many", [](ArrImage& i) { i.bytes.push_back(0); }, IDS_ARR_INVALID},
      {"one byte too few", [](ArrImage& i) { i.bytes.pop_back(); }, IDS_ARR_INVALID},
      {"unknown version", [](ArrImage& i) { i.U8(6, '8'); }, IDS_ARR_INVALID},
      {"slot count beyond the file", [&](ArrImage& i) { i.U32(arrAt, 0x7FFFFFFF); }, IDS_ARR_INVALID},
      {"marker count beyond 999", [&](ArrImage& i) { i.U32(mrkAt, 1000); }, IDS_ARR_INVALID},
      {"list head outside the slots", [&](ArrImage& i) { i.U32(heads + 4, 3); }, IDS_ARR_INVALID},
      {"next link outside the slots", [&](ArrImage& i) { i.U32(slots + 128 + 124, 77); }, IDS_ARR_INVALID},
      {"list cycle", [&](ArrImage& i) { i.U32(slots + 128 + 124, 0); }, IDS_ARR_INVALID},
      {"slot in two lists", [&](ArrImage& i) { i.U32(heads + 4, 1); }, IDS_ARR_INVALID},
      {"free slot in a list", [&](ArrImage& i) { i.I32(slots + 0, -1); }, IDS_ARR_INVALID},
      {"negative length", [&](ArrImage& i) { i.I32(slots + 96, -5); }, IDS_ARR_INVALID},
      {"play channel beyond 384", [&](ArrImage& i) { i.I32(slots + 72, 385); }, IDS_ARR_INVALID},
      {"marker chain cycle", [&](ArrImage& i) { i.U32(mrkAt + 8 + 88 + 84, 0); }, IDS_ARR_INVALID},
      {"marker chain outside", [&](ArrImage& i) { i.U32(mrkAt + 4, 9); }, IDS_ARR_INVALID},
      {"free marker in the chain", [&](ArrImage& i) { i.I32(mrkAt + 8 + 88, -1); }, IDS_ARR_INVALID},
      // Values that later arithmetic relies on.
      {"negative Take offset", [&](ArrImage& i) { i.I32(slots + 92, -1); }, IDS_ARR_INVALID},
      {"Take span past 32 bits", [&](ArrImage& i) { i.I32(slots + 92, 0x7FFFFF00); }, IDS_ARR_INVALID},
      {"Part end past 32 bits", [&](ArrImage& i) { i.I32(slots + 0, 0x7FFFFF00); }, IDS_ARR_INVALID},
      {"fade curve 8", [&](ArrImage& i) { i.U8(slots + 76, 8); }, IDS_ARR_INVALID},
      {"crossfade-in curve 8 (2.4)", [&](ArrImage& i) { i.U8(6, '4'); i.U8(slots + 77, 8); }, IDS_ARR_INVALID},
      {"crossfade-out curve 8 (2.4)", [&](ArrImage& i) { i.U8(6, '4'); i.U16(slots + 78, 8); }, IDS_ARR_INVALID},
      {"gain at start above 65536", [&](ArrImage& i) { i.U32(slots + 80, 65537); }, IDS_ARR_INVALID},
      {"gain at end above 65536", [&](ArrImage& i) { i.U32(slots + 84, 0x80000000); }, IDS_ARR_INVALID},
      {"negative layer", [&](ArrImage& i) { i.U16(slots + 106, 0xFFFF); }, IDS_ARR_INVALID},
      {"marker chain out of position order", [&](ArrImage& i) { i.I32(mrkAt + 8 + 88, 5); }, IDS_ARR_INVALID},
      {"used marker outside the chain", [&](ArrImage& i) { i.U32(mrkAt + 4, 1); }, IDS_ARR_INVALID},
      {"negative marker position", [&](ArrImage& i) { i.I32(mrkAt + 8, -7); }, IDS_ARR_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArrImage img{good};
    c.damage(img);
    WriteBytes("bad.arr", img.bytes);
    Host().Reset();
    ReadResult r;
    r.arr = ArrNew(nullptr);
    ArrRec* before = r.arr;
    Read("bad.arr", r);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.arr, before);
    EXPECT_EQ(r.markers, nullptr);
    ASSERT_EQ(Host().boxes.size(), 1u);
    EXPECT_EQ(Host().boxes[0].id, c.message);
  }
  EXPECT_EQ(IsArrFile(Path("bad.arr").c_str()), 1);  // the last damage keeps the sizes
  ArrImage longer{good};
  longer.bytes.push_back(0);
  WriteBytes("long.arr", longer.bytes);
  EXPECT_EQ(IsArrFile(Path("long.arr").c_str()), 0);
  EXPECT_EQ(IsArrFile(Path("none.arr").c_str()), 0);

  Host().Reset();
  ReadResult missing;
  Read("none.arr", missing);
  EXPECT_EQ(missing.ok, 0);
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].id, IDS_ARR_NOT_FOUND);
}

TEST_F(ArrFileRw, TooManySlotsGives216) {
  FileLayout f{"AFFV2.2", {}, {}, {}, {}};
  f.parts.assign(kArrMaxParts + 1, FilePart{0, 0, 0, 0});
  for (uint32_t i = 0; i < f.parts.size(); ++i) f.parts[i].start = int32_t(i);
  WriteBytes("big.arr", Golden(f));
  ReadResult r;
  Read("big.arr", r);
  EXPECT_EQ(r.ok, 0);
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].id, IDS_MAX_PARTS_REACHED);
  // A caller that checks first (a dropped file) sees an arrangement file, so
  // that reading it shows this message and not "not an arrangement".
  EXPECT_EQ(IsArrFile(Path("big.arr").c_str()), 1);
}

// Parts whose Take entry matches no Take, lies outside the table, or whose
// Take is too short are dropped; the rest loads, and 172 follows.
TEST_F(ArrFileRw, MissingTakesDropOnlyTheirParts) {
  TakeId unknown{{0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0xFF, 0xFF}};
  FilePart keep{0, 1000, 500, 0}, lost{0, 2000, 500, 1}, outside{1, 0, 10, 7},
      tooLong{2, 0, 1000001, 0};
  const FileLayout f{"AFFV2.2", {}, {keep, lost, outside, tooLong}, {}, {IdOf(0), unknown}};
  WriteBytes("m.arr", Golden(f));
  ReadResult r;
  Read("m.arr", r);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.error, IDS_ARR_TAKES_MISSING);
  EXPECT_TRUE(Host().boxes.empty());
  int count = 0;
  ArrForEachPart(r.arr, [&](uint32_t track, uint32_t, const PartRec& p) {
    ++count;
    EXPECT_EQ(track, 0u);
    EXPECT_EQ(p.Start, 1000);
    EXPECT_EQ(p.Take, TakeRef(takes_[0]));
  });
  EXPECT_EQ(count, 1);

  // Without an error pointer the message is shown.
  ArrRec* a = nullptr;
  const std::string path = Path("m.arr");
  ArrReadRequest req{path.c_str(), &a, nullptr, 0, nullptr, nullptr};
  ASSERT_EQ(ReadArrFile(req, nullptr), 1);
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].id, IDS_ARR_TAKES_MISSING);
  ArrHeap.Free(a);
}

// A Take still open in the store (the arrangement played it) whose file
// was deleted since, or cut short, counts as missing: its Parts are
// dropped and 172 follows, as for a Take that was never there.
TEST_F(ArrFileRw, AnOpenTakeWhoseFileWentIsMissing) {
  WriteBytes("gone.arr", Golden(FileLayout{"AFFV2.2", {}, {FilePart{0, 1000, 500, 0}}, {}, {IdOf(0)}}));
  const std::string path = takes_[0]->path;
  std::vector<char> bytes;
  FioHandle file = FioOpen(path.c_str(), kFioRead);
  ASSERT_NE(file, kFioInvalid);
  uint64_t size = 0;
  uint32_t got = 0;
  EXPECT_TRUE(FioGetSize(file, &size));
  bytes.resize(size);
  EXPECT_TRUE(FioReadAt(file, 0, bytes.data(), static_cast<uint32_t>(size), &got) && got == size);
  FioClose(file);
  auto put = [&](size_t n) {
    FioHandle out = FioOpen(path.c_str(), kFioCreateAlways);
    ASSERT_NE(out, kFioInvalid);
    EXPECT_TRUE(FioWrite(out, bytes.data(), static_cast<uint32_t>(n)));
    FioClose(out);
  };
  for (const char* how : {"deleted", "cut short"}) {
    if (std::string(how) == "deleted") ASSERT_EQ(FioDelete(path.c_str()), 1);
    else put(bytes.size() - 2);
    ReadResult r;
    Read("gone.arr", r);
    ASSERT_EQ(r.ok, 1) << how;
    EXPECT_EQ(r.error, IDS_ARR_TAKES_MISSING) << how;
    int count = 0;
    ArrForEachPart(r.arr, [&](uint32_t, uint32_t, const PartRec&) { ++count; });
    EXPECT_EQ(count, 0) << how;
  }
  put(bytes.size());
  ReadResult whole;
  Read("gone.arr", whole);
  EXPECT_EQ(whole.error, 0u);
}

// A Part dropped for its missing Take changes no other Part: a Part muted
// on its channel (channel + 192) stays muted, whether it lay under the
// dropped Part (muted by hand or by a recording over it: the file cannot
// tell) or apart from it, in both play channel modes; so a save after the
// read stores it muted.
TEST_F(ArrFileRw, APartDroppedForItsTakeLeavesMutedPartsMuted) {
  TakeId unknown{{0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0xFF, 0xFF}};
  FilePart recorded{7, 0, 5000, 1, 1};     // its Take is missing
  FilePart under{0, 0, 1000, 0, 193};      // under it, muted on its channel
  FilePart later{2, 10000, 500, 0, 193};   // muted, apart from it
  FilePart covered{3, 3000, 500, 0, 193};  // also under a Part that stays
  FilePart stays{4, 2500, 2000, 0, 1};
  FilePart otherChannel{5, 0, 5000, 0, 194};
  std::vector<FilePart> parts = {recorded, under, later, covered, stays, otherChannel};
  for (FilePart& p : parts) p.overlap = kArrNoLink;
  WriteBytes("mute.arr", Golden(FileLayout{"AFFV2.5", {}, parts, {}, {IdOf(0), unknown}}));
  const std::vector<std::pair<uint32_t, int32_t>> kept = {{0, 193}, {2, 193}, {3, 193}, {4, 1}, {5, 194}};
  auto channels = [](const ArrRec* arr) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    ArrForEachPart(arr, [&](uint32_t track, uint32_t, const PartRec& p) { out.emplace_back(track, p.PlayChannel); });
    return out;
  };
  for (const int32_t mode : {40896, 40897}) {
    EditMultiOutMode = mode;
    ReadResult r;
    Read("mute.arr", r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.error, IDS_ARR_TAKES_MISSING);
    EXPECT_EQ(channels(r.arr), kept) << mode;
    const std::string saved = Path("mute-saved.arr");
    ASSERT_EQ(WriteArrFile(saved.c_str(), r.arr, r.markers, 0), 1);
    ReadResult again;
    Read("mute-saved.arr", again);
    ASSERT_EQ(again.ok, 1);
    EXPECT_EQ(again.error, 0u);
    EXPECT_EQ(channels(again.arr), kept) << mode;
  }
  EditMultiOutMode = 40896;
}

// An Automation Part and its Take are saved and read back whole, in the
// same session (the Take still open) and after a restart (the Take found in
// its folder by its id). Its Take, as a recording leaves it, is a knob
// table and three knob events; its length counts those events, far fewer
// than the samples the Part spans, and that is no reason to drop the Part.
TEST_F(ArrFileRw, AutomationPartsAndTheirTakesComeBackWhole) {
  uint32_t error = 0;
  TakeRec* autom = TakeCreateAutom(dir_.c_str(), 0, 0, 0, 0, 0, 48000, 0, 1, "Autom #04", "", nullptr,
                                   nullptr, &error);
  ASSERT_NE(autom, nullptr) << error;
  std::vector<uint8_t> data(256 + 3 * 16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint32_t bytes = static_cast<uint32_t>(data.size());
  ASSERT_EQ(TakeSetAttr(autom, kTakeAttrDataBytes, bytes, &error), 1) << error;
  ASSERT_EQ(TakeDataIo(autom, 1, 0, bytes, data.data(), &error), 1) << error;
  ASSERT_EQ(TakeSetAttr(autom, kTakeAttrLength, 3, &error), 1) << error;
  const TakeId automId = *reinterpret_cast<const TakeId*>(TakeGetAttr(autom, kTakeAttrId));
  takes_.push_back(autom);

  FilePart audio{0, 1000, 500, 0};
  FilePart knobs{4, 48000, 96000, 2, 3};
  knobs.kind = kTakeAutom;
  knobs.autoValue = 5;
  audio.overlap = knobs.overlap = kArrNoLink;
  const FileTrack automTrk{4, 1, 0, kTakeAutom};
  Fill(FileLayout{"", {automTrk}, {audio, knobs}, {}, {}});
  ASSERT_EQ(WriteArrFile(Path("autom.arr").c_str(), arr, nullptr, 0), 1);

  // The file holds both Parts, each with its Take's entry in the table.
  FileLayout file{"AFFV2.2", {automTrk}, {audio, knobs}, {}, {}};
  for (FilePart& p : file.parts) p.overlap = 0;  // "AFFV2.2" stores no overlap links
  std::vector<TakeRec*> ring;
  for (TakeRec* t = TakeRingFirst(); t; t = TakeRingNext(t)) {
    ring.push_back(t);
    file.takes.push_back(*reinterpret_cast<const TakeId*>(TakeGetAttr(t, kTakeAttrId)));
  }
  for (FilePart& p : file.parts) {
    p.take = uint32_t(std::find(ring.begin(), ring.end(), takes_[p.take]) - ring.begin());
    ASSERT_LT(p.take, ring.size());
    p.flags |= kPartPassMark;
  }
  EXPECT_EQ(FirstDiff(ReadBytes("autom.arr"), Golden(file)), "");

  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in the same session");
    if (restart) {
      TakeStoreClose();
      ASSERT_EQ(TakeStoreOpen(), 1);
    }
    ReadResult r;
    Read("autom.arr", r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.error, 0u);
    EXPECT_TRUE(Host().boxes.empty());
    EXPECT_EQ(r.arr->Trk[4].RecKind, uint32_t{kTakeAutom});
    std::vector<PartRec> parts;
    std::vector<uint32_t> tracks;
    ArrForEachPart(r.arr, [&](uint32_t track, uint32_t, const PartRec& p) {
      tracks.push_back(track);
      parts.push_back(p);
    });
    ASSERT_EQ(tracks, (std::vector<uint32_t>{0, 4}));
    const PartRec& got = parts[1];
    EXPECT_EQ(got.Start, 48000);
    EXPECT_EQ(got.Length, 96000);
    EXPECT_EQ(got.Offset, 0);
    EXPECT_EQ(got.TakeKind, kTakeAutom);
    EXPECT_EQ(got.AutoMapValue, 5);
    EXPECT_EQ(got.PlayChannel, 3);
    TakeRec* take = TakeFromRef(got.Take);
    ASSERT_NE(take, nullptr);
    if (!restart) EXPECT_EQ(take, autom);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const TakeId*>(TakeGetAttr(take, kTakeAttrId)), &automId, sizeof automId), 0);
    EXPECT_EQ(TakeGetAttr(take, kTakeAttrKind), uint32_t{kTakeAutom});
    EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), 3u);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(TakeGetAttr(take, kTakeAttrDataBytes), bytes);
    ASSERT_EQ(TakeDataIo(take, 0, 0, bytes, back.data(), &error), 1) << error;
    EXPECT_EQ(back, data);
  }
}

// A recorded Midi Take counts samples (no tick resolution) and is measured
// against its Parts like an Audio Take: one shorter than its Part drops it.
// Older recordings left their Midi Takes without a length (0) however long
// the Part: such a Take holds its Parts, whose events carry their own
// positions, so that the recording opens again. Read after a restart, the
// Takes from their files.
TEST_F(ArrFileRw, RecordedMidiTakesHoldTheirPartsWithoutALengthOrLongEnough) {
  struct Case {
    const char* what;
    uint32_t length;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"no length, as older recordings left it", 0, true},
      {"as long as its Part", 500, true},
      {"one sample short", 499, false},
  };
  const std::vector<uint8_t> events(3 * 12, 0x2A);
  FileLayout f{"AFFV2.7", {}, {}, {}, {}};
  for (size_t i = 0; i < cases.size(); ++i) {
    uint32_t error = 0;
    TakeRec* t = TakeCreateMidi(dir_.c_str(), 0, cases[i].length, 3, uint32_t(events.size()), 0, 48000, 0, 1,
                                ("Midi " + std::to_string(i)).c_str(), "", nullptr, nullptr, &error);
    ASSERT_NE(t, nullptr) << error;
    ASSERT_EQ(TakeDataIo(t, 1, 0, uint32_t(events.size()), const_cast<uint8_t*>(events.data()), &error), 1);
    f.takes.push_back(*reinterpret_cast<const TakeId*>(TakeGetAttr(t, kTakeAttrId)));
    f.tracks.push_back({uint32_t(i), uint32_t(i + 1), 0, kTakeMidi});
    FilePart part{uint32_t(i), 1000, 500, uint32_t(i), int32_t(i + 1)};
    part.kind = kTakeMidi;
    part.overlap = kArrNoLink;
    f.parts.push_back(part);
  }
  WriteBytes("midi.arr", Golden(f));
  TakeStoreClose();
  ASSERT_EQ(TakeStoreOpen(), 1);
  ReadResult r;
  Read("midi.arr", r);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.error, IDS_ARR_TAKES_MISSING);
  std::vector<bool> kept(cases.size(), false);
  ArrForEachPart(r.arr, [&](uint32_t track, uint32_t, const PartRec& p) {
    ASSERT_LT(track, kept.size());
    kept[track] = true;
    TakeRec* take = TakeFromRef(p.Take);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(TakeGetAttr(take, kTakeAttrKind), uint32_t{kTakeMidi});
    EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), cases[track].length);
    EXPECT_EQ(p.Length, 500);
  });
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(kept[i], cases[i].kept) << cases[i].what;
}

// A Part whose kind is not its Take's kind is dropped like a Part without
// its Take: bound to an open Take of another kind it would load, while the
// folder search (by the kind's extension) would not find that Take.
TEST_F(ArrFileRw, APartOfAnotherKindThanItsTakeIsDropped) {
  FilePart keep{0, 1000, 500, 0}, midi{1, 0, 100, 1};
  midi.kind = 21;
  WriteBytes("k.arr", Golden(FileLayout{"AFFV2.7", {}, {keep, midi}, {}, {IdOf(0), IdOf(1)}}));
  ReadResult r;
  Read("k.arr", r);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.error, IDS_ARR_TAKES_MISSING);
  std::vector<uint32_t> tracks;
  ArrForEachPart(r.arr, [&](uint32_t track, uint32_t, const PartRec&) { tracks.push_back(track); });
  EXPECT_EQ(tracks, std::vector<uint32_t>{0});
}

// A snap point outside its Part reads as none; one inside is kept.
TEST_F(ArrFileRw, ASnapPointOutsideItsPartIsCleared) {
  FilePart after{0, 0, 500, 0}, before{1, 0, 500, 0}, inside{2, 0, 500, 0}, atEnd{3, 0, 500, 0};
  after.snap = 600;
  before.snap = -3;
  inside.snap = 100;
  atEnd.snap = 500;
  WriteBytes("s.arr", Golden(FileLayout{"AFFV2.2", {}, {after, before, inside, atEnd}, {}, {IdOf(0)}}));
  ReadResult r;
  Read("s.arr", r);
  ASSERT_EQ(r.ok, 1);
  std::vector<int32_t> snaps;
  ArrForEachPart(r.arr, [&](uint32_t, uint32_t, const PartRec& p) { snaps.push_back(p.SnapPoint); });
  EXPECT_EQ(snaps, (std::vector<int32_t>{0, 0, 100, 0}));
}

// Names that cannot stand are mended as the arrangement is read: bad
// characters become blanks, leading blanks go, and a name left empty takes
// its Take's; usable names stay as they are.
TEST_F(ArrFileRw, UnusableNamesAreMendedOnReading) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Lead", "Lead"}, {"a:b|c", "a b c"}, {"  Bass", "Bass"}, {"", "Snare"}, {" ?", "Kick"}, {"Last", "Last"}};
  for (const bool onlyUsable : {false, true}) {
    FileLayout layout{"AFFV2.4", {}, {}, {}, {IdOf(0), IdOf(1)}};
    for (size_t i = 0; i < (onlyUsable ? 1 : cases.size()); ++i) {
      FilePart part{uint32_t(i), 0, 500, uint32_t(i % 2)};
      part.name = cases[i].first;
      layout.parts.push_back(part);
    }
    WriteBytes("n.arr", Golden(layout));
    ReadResult r;
    Read("n.arr", r);
    ASSERT_EQ(r.ok, 1);
    std::vector<std::string> names, want;
    ArrForEachPart(r.arr, [&](uint32_t, uint32_t, const PartRec& p) { names.push_back(p.Name); });
    for (size_t i = 0; i < layout.parts.size(); ++i) want.push_back(cases[i].second);
    EXPECT_EQ(names, want);
  }
}

// Links the file holds that do not stand are taken away as the
// arrangement is read, those that stand are kept: a crossfade pair, a
// crossfade to a Part that is not there, a channel link to a next track
// that holds no partner; and a file with none of them reads as written.
TEST_F(ArrFileRw, LinksThatDoNotStandAreTakenAwayOnReading) {
  FilePart a{0, 0, 500, 0}, b{0, 300, 500, 0}, lone{1, 0, 500, 0}, linked{2, 0, 500, 0};
  a.xoutPartner = 1;
  b.xinPartner = 0;
  lone.xoutPartner = 7;
  linked.flags = kPartLinkNext;
  for (const bool withLinks : {true, false}) {
    FileLayout layout{"AFFV2.4", {}, {a, b, lone, linked}, {}, {IdOf(0)}};
    if (!withLinks)
      for (FilePart& p : layout.parts) {
        p.xinPartner = p.xoutPartner = kArrNoLink;
        p.flags = 0;
      }
    WriteBytes("l.arr", Golden(layout));
    ReadResult r;
    Read("l.arr", r);
    ASSERT_EQ(r.ok, 1);
    std::vector<std::vector<uint32_t>> links;
    ArrForEachPart(r.arr, [&](uint32_t, uint32_t, const PartRec& p) {
      links.push_back({p.XfadeInPartner, p.XfadeOutPartner, p.Flags & (kPartLinkNext | kPartLinkPrev)});
    });
    const uint32_t no = kArrNoLink;
    const std::vector<std::vector<uint32_t>> want =
        withLinks ? std::vector<std::vector<uint32_t>>{{no, 1, 0}, {0, no, 0}, {no, no, 0}, {no, no, 0}}
                  : std::vector<std::vector<uint32_t>>(4, {no, no, 0});
    EXPECT_EQ(links, want) << (withLinks ? "with links" : "without");
  }
}

// Without the arrangement asked for, its block and the Take table are
// skipped: no Part is bound (so none is missing), and the markers, the
// settings and the tempo are read all the same.
TEST_F(ArrFileRw, ReadingWithoutTheArrangementSkipsItsBlock) {
  TakeId unknown{{0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0xFF, 0xFF}};
  Settings().Tempo = 14000;
  Settings().SampleRate = 96000;
  WriteBytes("n.arr", Golden(FileLayout{"AFFV2.2", {}, {FilePart{0, 0, 10, 0}},
                                        {{1, 10, "A"}, {4, 40, "D"}}, {unknown}}));
  Settings() = ProjectSettings();
  MrkList* markersOut = nullptr;
  uint32_t error = 0, tempo = 0;
  const std::string path = Path("n.arr");
  ArrReadRequest req{path.c_str(), nullptr, &markersOut, 1, &tempo, &error};
  ASSERT_EQ(ReadArrFile(req, nullptr), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(Host().boxes.empty());
  EXPECT_EQ(tempo, 14000u);
  EXPECT_EQ(Settings().SampleRate, 96000u);
  std::vector<int32_t> positions;
  MrkForEach(markersOut, [&](uint32_t, const MrkRec& m) { positions.push_back(m.Position); });
  EXPECT_EQ(positions, (std::vector<int32_t>{10, 40}));
  MrkHeap.Free(markersOut);
}

TEST_F(ArrFileRw, CancelLeavesTheCallersArrangement) {
  FilePart a{0, 1000, 500, 0}, b{0, 4000, 500, 0};
  WriteBytes("c.arr", Golden(FileLayout{"AFFV2.2", {}, {a, b}, {{1, 5, "x"}}, {IdOf(0)}}));
  ReadResult r;
  r.arr = arr;
  arr = nullptr;
  r.markers = MrkListNew(nullptr);
  ArrRec* beforeArr = r.arr;
  MrkList* beforeMrk = r.markers;
  const uint32_t arrBlocks = ArrHeap.Blocks(), mrkBlocks = MrkHeap.Blocks();
  CancelAfter cancel(1);
  Read("c.arr", r, 1, &cancel);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(cancel.range, 2);
  EXPECT_EQ(cancel.steps, std::vector<int32_t>{1});
  EXPECT_EQ(r.arr, beforeArr);
  EXPECT_EQ(r.markers, beforeMrk);
  EXPECT_EQ(ArrHeap.Blocks(), arrBlocks);
  EXPECT_EQ(MrkHeap.Blocks(), mrkBlocks);
  EXPECT_TRUE(Services().log.empty()) << Services().Joined();  // no settings applied
}

TEST_F(ArrFileRw, PendingPassIsStoredMutedOnItsChannel) {
  FilePart rec{0, 1000, 500, 0, -3};
  Fill(FileLayout{"", {}, {rec}, {}, {}});
  ASSERT_EQ(WriteArrFile(Path("p.arr").c_str(), arr, nullptr, 0), 1);
  ReadResult r;
  Read("p.arr", r);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(ArrPart(r.arr, r.arr->ListHead[0])->PlayChannel, 195);
  EXPECT_EQ(ArrPart(arr, arr->ListHead[0])->PlayChannel, -3);  // the arrangement is not changed
}

TEST_F(ArrFileRw, SelectedOnlyWritesANewArrangementOfThem) {
  FilePart s1{0, 1000, 500, 0, 1, kPartSelected}, u{0, 3000, 500, 1}, s2{4, 200, 50, 0, 1, kPartSelected};
  Fill(FileLayout{"", {}, {s1, u, s2}, {}, {}});
  ASSERT_EQ(WriteArrFile(Path("sel.arr").c_str(), arr, nullptr, 1), 1);
  EXPECT_EQ(ArrCountSelParts(arr, kArrCountAll, 0), 2u);
  EXPECT_TRUE(ArrPart(arr, 0)->Flags & kPartSelected);
  EXPECT_TRUE(ArrPart(arr, 2)->Flags & kPartSelected);
  ReadResult r;
  Read("sel.arr", r);
  ASSERT_EQ(r.ok, 1);
  std::vector<std::pair<uint32_t, int32_t>> got;
  ArrForEachPart(r.arr, [&](uint32_t track, uint32_t, const PartRec& p) {
    got.push_back({track, p.Start});
    EXPECT_EQ(p.Flags & kPartSelected, 0u);
  });
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int32_t>>{{0, 1000}, {4, 200}}));
}

// A save that fails keeps the previous file; a save never touches a file of
// the user's that bears a name the save could use for its temporary file.
TEST_F(ArrFileRw, SafeSaveKeepsTheOldFileAndTheUsersFiles) {
  Fill(FileLayout{"", {}, {FilePart{0, 1000, 500, 0}}, {}, {}});
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::vector<uint8_t> users = {'m', 'i', 'n', 'e'};
  WriteBytes("keep.arr", old);
  // The temporary file cannot be created: the folder does not exist.
  EXPECT_EQ(WriteArrFile(Path("missing\\keep.arr").c_str(), arr, nullptr, 0), 0);
  EXPECT_TRUE(Boxed(IDS_ARR_CANT_OPEN));
  EXPECT_EQ(ReadBytes("keep.arr"), old);

  // Files and a folder under the names a temporary file might take.
  for (const char* name : {"keep.arr.tmp", "keep.arr.~1", "keep.arr.~3"}) WriteBytes(name, users);
  std::filesystem::create_directory(NativePath("keep.arr.~2"));
  Host().Reset();
  EXPECT_EQ(WriteArrFile(Path("keep.arr").c_str(), arr, nullptr, 0), 1);
  EXPECT_TRUE(Host().boxes.empty());
  EXPECT_EQ(IsArrFile(Path("keep.arr").c_str()), 1);
  for (const char* name : {"keep.arr.tmp", "keep.arr.~1", "keep.arr.~3"})
    EXPECT_EQ(ReadBytes(name), users) << name;
  EXPECT_TRUE(std::filesystem::is_directory(NativePath("keep.arr.~2")));
  EXPECT_FALSE(std::filesystem::exists(NativePath("keep.arr.~4")));

#ifdef __linux__
  // The disk fills during the write (a file size limit stands in): the old
  // file stays and no temporary file is left behind.
  WriteBytes("full.arr", old);
  Host().Reset();
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit small = limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int written = WriteArrFile(Path("full.arr").c_str(), arr, nullptr, 0);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(Boxed(IDS_ARR_RW_ERROR));
  EXPECT_EQ(ReadBytes("full.arr"), old);
  EXPECT_FALSE(std::filesystem::exists(NativePath("full.arr.~1")));
#endif
}

// A save removes what earlier saves that were cut short left beside the
// file (empty, or begun with a version text), and nothing else.
TEST_F(ArrFileRw, SafeSaveRemovesOnlyItsOwnLeftovers) {
  Fill(FileLayout{"", {}, {FilePart{0, 1000, 500, 0}}, {}, {}});
  const std::vector<uint8_t> users = {'m', 'i', 'n', 'e'};
  std::vector<uint8_t> begun = {'A', 'F', 'F', 'V', '2', '.', '7', 0};
  begun.resize(5000, 0xAB);
  WriteBytes("song.arr.~1", users);
  WriteBytes("song.arr.~2", {});
  WriteBytes("song.arr.~3", begun);
  WriteBytes("song.arr.~1000", begun);
  // Not a name a save takes.
  for (const char* name : {"song.arr.~03", "song.arr.~1001", "song.arr.~4x", "other.arr.~4"})
    WriteBytes(name, begun);
  std::filesystem::create_directory(NativePath("song.arr.~5"));

  ASSERT_EQ(WriteArrFile(Path("song.arr").c_str(), arr, nullptr, 0), 1);
  EXPECT_TRUE(Host().boxes.empty());
  EXPECT_EQ(IsArrFile(Path("song.arr").c_str()), 1);
  EXPECT_EQ(ReadBytes("song.arr.~1"), users);
  for (const char* name : {"song.arr.~2", "song.arr.~3", "song.arr.~1000"})
    EXPECT_FALSE(std::filesystem::exists(NativePath(name))) << name;
  for (const char* name : {"song.arr.~03", "song.arr.~1001", "song.arr.~4x", "other.arr.~4"})
    EXPECT_EQ(ReadBytes(name), begun) << name;
  EXPECT_TRUE(std::filesystem::is_directory(NativePath("song.arr.~5")));
}

#ifdef __linux__
}  // namespace

// Every fsync of the test program, recorded: whether its descriptor was a
// folder, and which file or folder it was.
namespace fsyncs {
struct Entry {
  bool dir;
  ino_t inode;
};
std::vector<Entry> log;
}  // namespace fsyncs

extern "C" __attribute__((weak)) int fsync(int fd) {
  struct stat st{};
  if (fstat(fd, &st) == 0) fsyncs::log.push_back({S_ISDIR(st.st_mode), st.st_ino});
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

// The new file is flushed before the rename and its folder after it, so
// that a crash cannot take the new name away again.
TEST_F(ArrFileRw, SafeSaveFlushesTheFileAndThenItsFolder) {
  Fill(FileLayout{"", {}, {FilePart{0, 1000, 500, 0}}, {}, {}});
  WriteBytes("flush.arr", {'o', 'l', 'd'});
  fsyncs::log.clear();
  ASSERT_EQ(WriteArrFile(Path("flush.arr").c_str(), arr, nullptr, 0), 1);
  // A static link may have taken the C library's fsync over this one.
  if (fsyncs::log.empty()) GTEST_SKIP() << "fsync calls cannot be seen in this build";
  struct stat file{}, dir{};
  ASSERT_EQ(stat(NativePath("flush.arr").c_str(), &file), 0);
  ASSERT_EQ(stat(root_.string().c_str(), &dir), 0);
  ASSERT_EQ(fsyncs::log.size(), 2u);
  EXPECT_FALSE(fsyncs::log[0].dir);
  EXPECT_EQ(fsyncs::log[0].inode, file.st_ino);
  EXPECT_TRUE(fsyncs::log[1].dir);
  EXPECT_EQ(fsyncs::log[1].inode, dir.st_ino);
}
#endif

// The first save over a file whose read dropped Parts keeps that file
// beside the new one and says where; later saves replace as usual.
TEST_F(ArrFileRw, FirstSaveAfterDroppedPartsKeepsTheFileAsOpened) {
  TakeId unknown{{0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0xFF, 0xFF}};
  const FileLayout f{"AFFV2.2", {}, {FilePart{0, 1000, 500, 0}, FilePart{1, 0, 500, 1}}, {}, {IdOf(0), unknown}};
  const std::vector<uint8_t> opened = Golden(f);
  WriteBytes("lost.arr", opened);
  WriteBytes("lost (kept).arr", {'m', 'i', 'n', 'e'});
  ReadResult r;
  Read("lost.arr", r);
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(r.error, IDS_ARR_TAKES_MISSING);

  ASSERT_EQ(WriteArrFile(Path("lost.arr").c_str(), r.arr, nullptr, 0), 1);
  EXPECT_EQ(ReadBytes("lost (kept 2).arr"), opened);
  EXPECT_EQ(ReadBytes("lost (kept).arr"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].id, IDS_ARR_KEPT_AS_OPENED);
  EXPECT_NE(Host().boxes[0].text.find("lost (kept 2).arr"), std::string::npos) << Host().boxes[0].text;
  EXPECT_EQ(IsArrFile(Path("lost.arr").c_str()), 1);
  EXPECT_NE(ReadBytes("lost.arr"), opened);

  Host().Reset();
  ASSERT_EQ(WriteArrFile(Path("lost.arr").c_str(), r.arr, nullptr, 0), 1);
  EXPECT_TRUE(Host().boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(NativePath("lost (kept 3).arr")));

  // A file read in full is replaced at once.
  WriteBytes("whole.arr", Golden(FileLayout{"AFFV2.2", {}, {FilePart{0, 1000, 500, 0}}, {}, {IdOf(0)}}));
  ReadResult whole;
  Read("whole.arr", whole);
  ASSERT_EQ(whole.error, 0u);
  ASSERT_EQ(WriteArrFile(Path("whole.arr").c_str(), whole.arr, nullptr, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(NativePath("whole (kept).arr")));
  EXPECT_TRUE(Host().boxes.empty());
}

TEST_F(ArrFileRw, AppendCopiesEveryPartAtTheNowPosition) {
  Fill(FileLayout{"", {}, {FilePart{0, 100, 50, 0, 1, kPartSelected}}, {}, {}});
  ArrRec* loaded = ArrNew(nullptr);
  PartRec p = *ArrPart(arr, 0);
  p.Flags = 0;
  p.Start = 0;
  ArrInsertPart(&loaded, p, nullptr, 2, nullptr);
  p.Start = 500;
  ArrInsertPart(&loaded, p, nullptr, 3, nullptr);
  Locs().NowLoc = 10000;
  uint32_t error = 0;
  arr = ArrAppendArr(arr, loaded, &error);
  ArrHeap.Free(loaded);
  EXPECT_EQ(error, 0u);
  std::vector<std::pair<uint32_t, int32_t>> got;
  ArrForEachPart(arr, [&](uint32_t track, uint32_t, const PartRec& q) {
    got.emplace_back(track, q.Start);
    if (track == 0) {
      EXPECT_EQ(q.Flags & kPartSelected, 0u);  // the target's selection is cleared
    }
  });
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int32_t>>{{0, 100}, {2, 10000}, {3, 10500}}));
}

// A higher layer over the middle of a lower Part flattens to three Parts on
// layer 0, the lower Part's gain ramp cut at the section ends.
TEST_F(ArrFileRw, FlattenKeepsOnlyTheVisibleSections) {
  Fill(FileLayout{"", {}, {FilePart{0, 0, 300, 0}, FilePart{0, 100, 100, 1, 1, 0, 1}}, {}, {}});
  ArrPart(arr, 0)->GainStart = 0;
  ArrPart(arr, 0)->GainEnd = 30000;
  ArrPart(arr, 0)->SnapPoint = 250;
  uint32_t error = 0;
  arr = ArrFlattenCopy(arr, &error);
  EXPECT_EQ(error, 0u);
  struct Want {
    int32_t start, length, offset;
    uint32_t gainStart, gainEnd;
    int32_t snap;
  };
  // The linear ramp from 0 to 30000 over 300 samples, at 100 and 200:
  // the shape x = position / length in 2^23 fixed point, truncated, then
  // from + floor(shape x 2^-23 x (to - from)).
  auto linear = [](double position, double from, double to, double length) {
    const double shape = std::trunc(position / length * 8388608.0);
    return uint32_t(from + std::floor(shape / 8388608.0 * (to - from)));
  };
  const uint32_t at100 = linear(100, 0, 30000, 300);  // 9999
  const uint32_t at200 = linear(200, 0, 30000, 300);  // 19999
  std::vector<Want> want = {
      {0, 100, 0, 0, at100, 0}, {100, 100, 0, 32768, 32768, 0}, {200, 100, 200, at200, 30000, 50}};
  std::vector<PartRec> got;
  ArrForEachTrackPart(arr, 0, [&](uint32_t, const PartRec& q) { got.push_back(q); });
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Start, want[i].start);
    EXPECT_EQ(got[i].Length, want[i].length);
    EXPECT_EQ(got[i].Offset, want[i].offset);
    EXPECT_EQ(got[i].GainStart, want[i].gainStart);
    EXPECT_EQ(got[i].GainEnd, want[i].gainEnd);
    EXPECT_EQ(got[i].SnapPoint, want[i].snap);
    EXPECT_EQ(got[i].Layer, 0);
    EXPECT_EQ(got[i].XfadeInPartner, kArrNoLink);
  }
}

// Sections of Parts whose snap point lies near -2^31 or whose Take offset
// lies near 2^31 (possible in memory, refused or repaired when read) are cut
// in 64-bit arithmetic: the snap point falls outside and becomes none, the
// offset stops at the largest position.
TEST_F(ArrFileRw, FlattenCutsFarOutFieldsWithoutOverflow) {
  Fill(FileLayout{"", {}, {FilePart{0, 0, 300, 0}, FilePart{0, 0, 100, 1, 1, 0, 1},
                           FilePart{1, 0, 300, 0}, FilePart{1, 0, 100, 1, 1, 0, 1}},
                  {}, {}});
  ArrPart(arr, 0)->SnapPoint = INT32_MIN + 10;
  ArrPart(arr, 2)->Offset = INT32_MAX - 50;
  uint32_t error = 0;
  arr = ArrFlattenCopy(arr, &error);
  EXPECT_EQ(error, 0u);
  std::vector<PartRec> got;
  for (uint32_t track : {0u, 1u})
    ArrForEachTrackPart(arr, track, [&](uint32_t, const PartRec& q) { got.push_back(q); });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].Start, 100);
  EXPECT_EQ(got[1].SnapPoint, 0);
  EXPECT_EQ(got[3].Start, 100);
  EXPECT_EQ(got[3].Offset, INT32_MAX);
}

}  // namespace
