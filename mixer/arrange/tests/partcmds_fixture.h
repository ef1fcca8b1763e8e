// Set-up shared by the Part command and crossfade tests: Take records
// without files, a window stand-in that answers the number dialog and runs
// a scripted crossfade dialog, and an undo/redo round trip check.
#pragma once

#include <functional>

#include "mixer/arrange/arrcopy.h"
#include "mixer/arrange/partcmds.h"
#include "mixer/arrange/partdlg.h"
#include "mixer/arrange/tests/edit_fixture.h"
#include "mixer/arrange/xfade.h"

class CmdWindow : public RecWindow {
 public:
  int inputResult = 1;
  int32_t inputValue = 1;
  std::function<int(int32_t)> xfadeDialog;  // the user's actions; returns OK (1) or Cancel (0)
  int InputNumber(uint32_t caption, int32_t* value) override {
    FakeLog("InputNumber(%u, %d)", caption, *value);
    *value = inputValue;
    return inputResult;
  }
  std::function<int(VolumeDlg&)> volumeDialog;
  std::function<int(InfoDlg&)> infoDialog;
  int RunVolumeDialog(VolumeDlg& d) override { return volumeDialog ? volumeDialog(d) : 0; }
  int RunInfoDialog(InfoDlg& d) override { return infoDialog ? infoDialog(d) : 0; }
  int RunCrossfadeDialog(int32_t first) override {
    FakeLog("RunCrossfadeDialog(%d)", first);
    return xfadeDialog ? xfadeDialog(first) : 0;
  }
  void DrawMoveOutline(DcHandle, const int32_t* w) override { FakeLog("DrawMoveOutline(%d)", w[2]); }
  void DrawSlipFeedback(DcHandle, const int32_t* w) override { FakeLog("DrawSlipFeedback(%d)", w[0]); }
};

class CmdFixture : public EditFixture {
 protected:
  CmdWindow cmdWindow;
  static constexpr uint32_t S = kPartSelected;

  void SetUp() override {
    EditFixture::SetUp();
    ArrSetEditSeams(&cmdWindow, &routines);
    XfadeDefaults = XfadeSettings();
    XfadeLast() = XfadeLastDlg();
    VolOptions() = VolDlgOptions();
    InfoUpdateAllNames = InfoAppendSpeakerExt = InfoUpdateTakeNames = 0;
  }
  // A snapped copy of the selected Part on track 0, 5000 samples on: the
  // copy's length, or the copy's error negated.
  int64_t CopiedLength() {
    int32_t offset = 5000;
    uint32_t error = 0;
    CurArr = ArrCopyParts(nullptr, CurArr, CurArr, &offset, 0, 1, 1, 0, 0, 0, 0, &error);
    const auto spans = Spans(0);
    return error == 0 && spans.size() == 2 ? int64_t{spans[1].second} : -int64_t{error};
  }
  // An edit on a Part laid afresh for it (`lay` gives its slot; the view a
  // sample a pixel): what it allows or leaves, and the messages it showed.
  struct ReachCase {
    const char* name;
    std::function<int64_t(uint32_t slot)> run;
    int64_t expected;
    std::vector<uint32_t> boxes;
  };
  void ExpectReach(const std::vector<ReachCase>& cases, const std::function<uint32_t()>& lay) {
    for (const ReachCase& c : cases) {
      Reset();
      ArrView().Hzoom = 1;
      const uint32_t slot = lay();
      EXPECT_EQ(c.run(slot), c.expected) << c.name;
      EXPECT_EQ(BoxIds(), c.boxes) << c.name;
    }
  }
  // An open Take record of `kind` with the given header words and no file
  // behind it; its reference, as a Part holds it.
  uint32_t OpenTake(uint32_t kind, const char* ext, uint32_t word1, uint32_t word2, uint32_t word4,
                    uint32_t dataEnd) {
    static int serial = 0;
    TakeImage image{};
    std::snprintf(image.path, sizeof image.path, "C:\\Takes\\T%d.%s", ++serial, ext);
    image.kind = kind;
    image.word1 = word1;
    image.word2 = word2;
    image.word4 = word4;
    image.dataEnd = dataEnd;
    TakeRec* take = TakeAlloc(image);
    EXPECT_NE(take, nullptr);
    return TakeRef(take);
  }
  // An Audio Take of `samples` 16-bit samples.
  uint32_t Take(uint32_t samples) { return OpenTake(3, "ATAK", samples, 0, 2, samples * 2); }
  // An Automation Take of `events` knob events: its length counts the
  // events.
  uint32_t AutomTake(uint32_t events) { return OpenTake(kTakeAutom, "CTAK", events, 0, 0, 0); }
  // A Midi Take of `ticks` ticks of `resolution` ticks per quarter note.
  uint32_t MidiTake(uint32_t ticks, uint32_t resolution) {
    return OpenTake(kTakeMidi, "MTAK", ticks, resolution, 0, 0);
  }
  // The operation ran as one undo step: Undo gives back `before` byte for
  // byte and Redo gives back the result.
  void ExpectUndoRedo(const std::vector<uint8_t>& before) {
    const auto after = Image();
    ASSERT_EQ(UndoGetLevel(), 1u);
    ASSERT_EQ(UndoApply(1), 1);
    EXPECT_EQ(Image(), before);
    ASSERT_EQ(RedoApply(), 1);
    EXPECT_EQ(Image(), after);
  }
};
