// Shared set-up of the edit operation tests: a fresh current arrangement and
// marker list, an empty undo store, the program options at their defaults,
// and recording stand-ins for the window and its editing routines. Every
// stand-in call is logged as one line in Services().log; questions are
// answered from Host().answers (OK when empty, which counts as No).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "mixer/arrange/arrview.h"
#include "mixer/arrange/editseams.h"
#include "mixer/arrange/procdrv.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/marker.h"
#include "mixer/model/options.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/undo.h"
#include "tests/fakes/host_fake.h"
#include "tests/fakes/services_fake.h"
#include "tests/fakes/startup_fake.h"
#include "tests/tempfolder.h"

inline DcHandle const kTestDc = reinterpret_cast<DcHandle>(0x1000);

class RecWindow : public ArrEditWindow {
 public:
  // Returned by Exists(); a test sets it to 0 to make the window count as gone.
  int exists = 1;
  std::deque<int> menuPicks;           // TrackMenu answers
  std::deque<int32_t> partMenuPicks;  // TrackPartMenu answers
  int Exists() override { return exists; }
  void UpdateScrollRanges() override { FakeLog("UpdateScrollRanges()"); }
  void RedrawNow() override { FakeLog("RedrawNow()"); }
  void EraseSlipFeedback(DcHandle) override { FakeLog("EraseSlipFeedback()"); }
  // Encodes tool and zone into a fake cursor pointer as 0x10000 + tool * 100 + zone, so the logged
  // ShowCursor number shows both; tool 42, zone 3 gives 65536 + 4200 + 3 = 69739.
  void* ToolCursor(int tool, int zone) override {
    return reinterpret_cast<void*>(static_cast<intptr_t>(0x10000 + tool * 100 + zone));
  }
  // Logs the pointer as an int, so a null cursor appears as ShowCursor(0).
  void ShowCursor(void* c) override {
    FakeLog("ShowCursor(%d)", static_cast<int>(reinterpret_cast<intptr_t>(c)));
  }
  // Logs the item texts joined by commas, with a star before each checked item, plus the current
  // index. It then returns the front pick and drops it, or -1 once the queue is empty.
  int TrackMenu(const ArrMenuItem* items, int count, int current, int, int, int) override {
    std::string names;
    for (int i = 0; i < count; ++i) names += std::string(i ? "," : "") + (items[i].Checked ? "*" : "") + items[i].Text;
    FakeLog("TrackMenu(%s, %d)", names.c_str(), current);
    if (menuPicks.empty()) return -1;
    int pick = menuPicks.front();
    menuPicks.pop_front();
    return pick;
  }
  // Logs only the menu id; picks are taken from the front one at a time, and an empty queue gives
  // -1.
  int32_t TrackPartMenu(uint32_t menuId, int, int) override {
    FakeLog("TrackPartMenu(%u)", menuId);
    if (partMenuPicks.empty()) return -1;
    int32_t pick = partMenuPicks.front();
    partMenuPicks.pop_front();
    return pick;
  }
  void RubberBandStart(int x, int y, int moveNow) override {
    FakeLog("RubberBandStart(%d, %d, %d)", x, y, moveNow);
  }
};

class RecRoutines : public ArrEditRoutines {
 public:
  int zone = 0;            // ArrCseZone's answer
  int contextTool = -1;    // ContextTool's answer
  int result = 1;          // what the logged routines return
  void* dragHandle = reinterpret_cast<void*>(0x77);
  // Knobs by Take reference: names.
  std::vector<std::pair<uint32_t, std::vector<std::string>>> knobs;

  int ArrCseZone(uint32_t, int32_t, int32_t, const ArrRec*, int32_t) override { return zone; }
  int ContextTool(int32_t part, int z, uint32_t track) override {
    FakeLog("ContextTool(%d, %d, %u)", part, z, track);
    return contextTool;
  }
  // Computes the tool as 40 + kind * 2 + alt without logging; automation (kind 1) without Alt
  // gives 42.
  int CursorTool(int kind, int alt, int) override { return 40 + kind * 2 + alt; }
  int IoAssignMenu(WndHandle, DcHandle, int, int, int32_t p, int b) override { return Log("IoAssignMenu(%d, %d)", p, b); }
  void* BeginMoveCopy(DcHandle, int, int, int mode, int copy) override {
    FakeLog("BeginMoveCopy(%d, %d)", mode, copy);
    return dragHandle;
  }
  void* BeginTrim(DcHandle, int, int, int32_t p, int z, int op) override {
    FakeLog("BeginTrim(%d, %d, %d)", p, z, op);
    return dragHandle;
  }
  void* BeginSlip(DcHandle, int, int) override {
    FakeLog("BeginSlip()");
    return dragHandle;
  }
  void* BeginGainDrag(DcHandle, int, int, int32_t p) override {
    FakeLog("BeginGainDrag(%d)", p);
    return dragHandle;
  }
  void* BeginAutomEdit(DcHandle, int, int, int32_t p, int z) override {
    FakeLog("BeginAutomEdit(%d, %d)", p, z);
    return dragHandle;
  }
  int CutParts(DcHandle, int32_t pos, int op) override { return Log("CutParts(%d, %d)", pos, op); }
  int CropParts(DcHandle) override { return Log("CropParts()"); }
  int FadeParts(int32_t p, DcHandle, int op) override { return Log("FadeParts(%d, %d)", p, op); }
  int CrossfadeAtPointer(DcHandle) override { return Log("CrossfadeAtPointer()"); }
  int CrossfadeDialog(int32_t pos, int32_t p, uint32_t t, DcHandle) override {
    return Log("CrossfadeDialog(%d, %d, %u)", pos, p, t);
  }
  int VolumeDialog(int32_t p, DcHandle) override { return Log("VolumeDialog(%d)", p); }
  int InfoDialog(int32_t p, DcHandle) override { return Log("InfoDialog(%d)", p); }
  int RepeatParts(DcHandle) override { return Log("RepeatParts()"); }
  int StereoLinkCmd(int32_t p, DcHandle) override { return Log("StereoLinkCmd(%d)", p); }
  int MultiLinkCmd(int32_t p, DcHandle) override { return Log("MultiLinkCmd(%d)", p); }
  int ToggleWaveforms(int32_t p, DcHandle) override { return Log("ToggleWaveforms(%d)", p); }
  int SoloPart(DcHandle, int32_t p, uint32_t t, int32_t pos) override {
    return Log("SoloPart(%d, %u, %d)", p, t, pos);
  }
  int SoloPartSpan(int32_t pos, DcHandle, int32_t p, uint32_t t) override {
    return Log("SoloPartSpan(%d, %d, %u)", pos, p, t);
  }
  int SoloScrub(DcHandle, uint32_t t, int, int, int32_t p, int32_t pos) override {
    return Log("SoloScrub(%u, %d, %d)", t, p, pos);
  }
  int ScrubAll(DcHandle, int32_t pos, int, int) override { return Log("ScrubAll(%d)", pos); }
  int Mixdown(WndHandle, DcHandle, int, int, int b) override { return Log("Mixdown(%d)", b); }
  int Consolidate(DcHandle) override { return Log("Consolidate()"); }
  int NoiseGateDialog() override { return Log("NoiseGateDialog()"); }
  int NoiseGateScan(DcHandle) override { return Log("NoiseGateScan()"); }
  int ProcessAudio(DcHandle, uint32_t name, int routine) override {
    return Log("ProcessAudio(%u, %d)", name, routine);
  }
  int ProcessAutomation(DcHandle, uint32_t name) override { return Log("ProcessAutomation(%u)", name); }
  int ToolRunner(WndHandle, int, int, int32_t a, int32_t b) override { return Log("ToolRunner(%d, %d)", a, b); }
  // Linear search of knobs for the Take; a Take not listed has 0 knobs.
  int KnobCount(uint32_t take) override {
    for (auto& k : knobs)
      if (k.first == take) return static_cast<int>(k.second.size());
    return 0;
  }
  // Copies the named knob's text into the buffer, cut to size; the buffer is left as it was when
  // the Take is not listed.
  void KnobName(uint32_t take, int knob, char* buffer, int size) override {
    for (auto& k : knobs)
      if (k.first == take) std::snprintf(buffer, size, "%s", k.second[knob].c_str());
  }
  // Every knob of every Take has id 7.
  uint32_t KnobId(uint32_t, int) override { return 7; }

 private:
  // Logs through FakeLog and returns result, so one field sets the return value of every logged
  // routine at once.
  template <typename... A> int Log(const char* fmt, A... a) {
    FakeLog(fmt, a...);
    return result;
  }
};

// Builds a Part with test defaults: name "P<start>" (a Part at 1000 is "P1000"), play channel 1,
// both gains 32768, no crossfade or overlap links and no next slot; kind 3 and Take 1 unless
// given.
inline PartRec NewPart(int32_t start, int32_t length, uint32_t take = 1, uint16_t kind = 3,
                       uint32_t flags = 0) {
  PartRec p;
  // Zeroes the record first, so each field not set below (Layer, Offset, SnapPoint and the rest)
  // starts at 0.
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.Name, sizeof p.Name, "P%d", start);
  p.Start = start;
  p.Length = length;
  p.Take = take;
  p.TakeKind = kind;
  p.Flags = flags;
  p.PlayChannel = 1;
  p.GainStart = p.GainEnd = 32768;
  // Leaves the Part unconnected, so ArrInsertPart gets no stale link or list slot.
  p.OverlapLink = p.XfadeInPartner = p.XfadeOutPartner = kArrNoLink;
  p.Next = kArrNoSlot;
  return p;
}

class EditFixture : public ::testing::Test {
 protected:
  RecWindow window;
  RecRoutines routines;

  void SetUp() override {
    Services().Reset();
    Host().Reset();
    Startup().log.clear();
    // An ASSERT failure here ends SetUp at once, so nothing after it runs for that test.
    ASSERT_EQ(TakeStoreOpen(), 1);
    // Undo recording is set going again, with 100 levels, and every stored step is dropped, so
    // each test starts at undo level 0.
    UndoSuspend(0);
    UndoLevels = 100;
    UndoDiscard(0);
    CurArr = ArrNew(nullptr);
    CurMrkList = MrkListNew(nullptr);
    ASSERT_NE(CurArr, nullptr);
    ASSERT_NE(CurMrkList, nullptr);
    KeepSel = 0;
    // Overlap and multi-out modes start at these values; single tests change them.
    EditOverlapMode = 40893;
    EditMultiOutMode = 40896;
    Settings() = ProjectSettings();
    Settings().SnapMode = 0;
    Locs() = Locators();
    ArrView() = ArrViewRec();
    // From here the code under test reaches RecWindow and RecRoutines; TearDown unhooks them
    // first.
    ArrSetEditSeams(&window, &routines);
  }
  // Unhooks the seams and drops the undo steps before the arrangement and marker list are freed,
  // then closes the Take store opened in SetUp.
  void TearDown() override {
    ArrSetEditSeams(nullptr, nullptr);
    UndoDiscard(0);
    ArrHeap.Free(CurArr);
    MrkHeap.Free(CurMrkList);
    CurArr = nullptr;
    CurMrkList = nullptr;
    TakeStoreClose();
  }

  // TearDown and SetUp are virtual, so in a derived fixture Reset also runs its overrides; under
  // FolderFixture the old folder is removed and a new one made.
  void Reset() {
    TearDown();
    SetUp();
  }

  // Returns the slot the insert reported, or kArrNoSlot if it reported none; a failed insert is a
  // non-fatal test failure.
  uint32_t Add(uint32_t track, const PartRec& part) {
    uint32_t slot = kArrNoSlot;
    EXPECT_EQ(ArrInsertPart(&CurArr, part, &slot, track, nullptr), 1);
    return slot;
  }
  // Shorthand for a Part of Take 1, kind 3.
  uint32_t Add(uint32_t track, int32_t start, int32_t length, uint32_t flags = 0) {
    return Add(track, NewPart(start, length, 1, 3, flags));
  }
  // Looks the slot up again in the current block on each call.
  PartRec& P(uint32_t slot) { return *ArrPart(CurArr, slot); }

  // The Parts of a track as {start, length} pairs in list order.
  std::vector<std::pair<int32_t, int32_t>> Spans(uint32_t track) const {
    std::vector<std::pair<int32_t, int32_t>> spans;
    ArrForEachTrackPart(CurArr, track, [&](uint32_t, const PartRec& p) { spans.push_back({p.Start, p.Length}); });
    return spans;
  }
  // The selected bits of a track's Parts in list order.
  std::vector<int> SelBits(uint32_t track) const {
    std::vector<int> bits;
    ArrForEachTrackPart(CurArr, track, [&](uint32_t, const PartRec& p) { bits.push_back(p.Flags & kPartSelected ? 1 : 0); });
    return bits;
  }
  // Copies the whole arrangement block, sized from its Part count, so a test can check byte for
  // byte that a refused or failed operation changed nothing.
  std::vector<uint8_t> Image() const {
    const auto* b = reinterpret_cast<const uint8_t*>(CurArr);
    return {b, b + ArrBlockSize(CurArr->PartCount)};
  }
  // Answers the next questions in order.
  void Answer(std::initializer_list<int> answers) {
    for (int a : answers) Host().answers.push_back(a);
  }
  // Ids of the message boxes shown so far, in the order shown.
  std::vector<uint32_t> BoxIds() const {
    std::vector<uint32_t> ids;
    for (const HostBox& b : Host().boxes) ids.push_back(b.id);
    return ids;
  }
  bool Logged(const std::string& line) const { return Services().Called(line); }
  // Play lists rebuilt since the last look; the log is emptied.
  int PlayRebuilds() {
    const int n = Startup().Count("RebuildAndPrepPlayLists(");
    Startup().log.clear();
    return n;
  }
};

// A path as the model writes it, with backslashes.
inline std::string ModelPath(const std::filesystem::path& p) {
  // Turns each forward slash into a backslash; "a/b" becomes "a\b".
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The edit fixture with a fresh folder of the test's own, removed after it,
// and the processing options at their defaults.
class FolderFixture : public EditFixture {
 protected:
  std::filesystem::path root_;

  // Makes a new folder of the test's own (named from prefix) with the
  // sub-folders given; the processing folder is root_/processing ("" for
  // root_).
  void MakeFolder(const char* prefix, std::initializer_list<const char*> subs, const char* processing) {
    namespace fs = std::filesystem;
    // Made anew for each test, named from prefix.
    root_ = NewTestFolder(prefix);
    for (const char* sub : subs) fs::create_directories(root_ / sub);
    // Resets every processing option to its default before the folder is set.
    ProcOpts() = ProcOptions();
    // An empty processing name picks root_ itself; a trailing backslash is always added, so "proc"
    // gives root_\proc\.
    ProcOpts().folder = ModelPath(*processing ? root_ / processing : root_) + "\\";
  }
  // The base TearDown runs before the folder is removed; the error_code overload keeps a missing
  // or busy folder from throwing.
  void TearDown() override {
    EditFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
};
