// Dialogs VOLUME and AUDPARTINFO on the system's dialog code, driven with
// real messages through the tools that open them.
#include <windows.h>

#include <string>

#include "mixer/arrange/editpriv.h"
#include "mixer/arrange/partdlg.h"
#include "mixer/arrange/tests/partcmds_fixture.h"
#include "mixer/arrange/win32/partdlgs_win.h"
#include "common/util/gain.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/tests/modal_closer.h"
#include "common/program/wndtable.h"

namespace {

// Reads a control's text through a 128-byte buffer, so longer text comes back cut short; a control
// that is not found leaves the buffer as "".
std::string ItemText(HWND dlg, int id) {
  char text[128] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  return text;
}

// Drops leading spaces only, e.g. " 2. 1.  0" gives "2. 1.  0"; for an all-space or empty string
// find_first_not_of gives npos, which std::min clamps to the size, so the result is "".
std::string Trimmed(const std::string& s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); }

// The arrange window's side of the seam: the real dialogs.
class DialogWindow : public CmdWindow {
 public:
  // Owner of both dialogs; SetUp points it at the main window before any tool can open one.
  HWND owner = nullptr;
  // Returns what the real dialog returns, which the tools see in place of the seam's usual answer.
  int RunVolumeDialog(VolumeDlg& d) override { return ArrRunVolumeDlg(owner, d); }
  int RunInfoDialog(InfoDlg& d) override { return ArrRunInfoDlg(owner, d); }
};

// Creates a visible top-level main window, enters it in WndTable as kMainWnd and installs wnd as
// the edit seam, so the tools open the real dialogs over it; TearDown undoes these in reverse
// before the base fixture tears down.
class PartDialogs : public CmdFixture {
 protected:
  DialogWindow wnd;
  HWND main_ = nullptr;
  void SetUp() override {
    CmdFixture::SetUp();
    main_ = CreateWindowExA(0, "STATIC", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 80, 700,
                            500, nullptr, nullptr, nullptr, nullptr);
    // Cleared again in TearDown so no later test finds a destroyed handle here.
    WndTable[kMainWnd] = main_;
    wnd.owner = main_;
    // From here on ArrVolumeTool and ArrInfoTool reach the dialogs through wnd; routines comes
    // from CmdFixture.
    ArrSetEditSeams(&wnd, &routines);
  }
  void TearDown() override {
    DestroyWindow(main_);
    WndTable[kMainWnd] = nullptr;
    CmdFixture::TearDown();
  }
};

// Both gains start at -60 deci-dB, shown as "-6.0 dB"; moving the begin bar to 0 shows "-0.0 dB"
// and stores 32768 as GainStart while GainEnd stays at -60; curve button 1 is named "Cosine"; OK
// leaves one undo level.
TEST_F(PartDialogs, VolumeFadersCurveAndOkReachTheSelectedParts) {
  PartRec a = NewPart(0, 100, 1, 3, S);
  a.GainStart = a.GainEnd = DeciDbToGain(-60);
  const uint32_t sa = Add(0, a);
  std::string shown, moved, name;
  // The lambda reads and drives the dialog while it is open; IDOK is what the closer ends it with,
  // so the changes it made are applied.
  ModalCloser closer(IDOK, [&](HWND dlg) {
    shown = ItemText(dlg, kPdBeginText);
    HWND bar = GetDlgItem(dlg, kPdBeginBar);
    // The bar's handle in lParam is how the dialog tells which bar moved; thumb position 0 reads
    // as 0 dB.
    SendMessageA(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(bar));
    moved = ItemText(dlg, kPdBeginText);
    SendMessageA(GetDlgItem(dlg, kPdCurve0 + 1), BM_CLICK, 0, 0);
    name = ItemText(dlg, kPdFade);
  });
  ASSERT_EQ(ArrVolumeTool(static_cast<int32_t>(sa), nullptr), 1);
  EXPECT_EQ(shown, "-6.0 dB");
  EXPECT_EQ(moved, "-0.0 dB");
  EXPECT_EQ(name, "Cosine");
  EXPECT_EQ(P(sa).GainStart, 32768u);
  EXPECT_EQ(GainToDeciDb(P(sa).GainEnd), -60);
  EXPECT_EQ(P(sa).FadeCurve, 1);
  EXPECT_EQ(UndoGetLevel(), 1u);
}

// Channel 150 has no entry in the output list, so the combo shows index 0, "Muted", yet OK keeps
// 150; a zero length typed in is refused with one message box and the length stays 1000.
TEST_F(PartDialogs, InfoShowsMutedForAChannelBeyondItsListAndKeepsIt) {
  const uint32_t t = Take(100000);
  PartRec a = NewPart(0, 1000, t, 3, S);
  a.PlayChannel = 150;
  const uint32_t sa = Add(0, a);
  int outputSel = -1;
  std::string outputText;
  std::vector<uint32_t> boxesAfterZero;
  ModalCloser closer(IDOK, [&](HWND dlg) {
    outputSel = static_cast<int>(SendDlgItemMessageA(dlg, kPdOutput, CB_GETCURSEL, 0, 0));
    char text[32] = "";
    SendDlgItemMessageA(dlg, kPdOutput, CB_GETLBTEXT, static_cast<WPARAM>(outputSel),
                        reinterpret_cast<LPARAM>(text));
    outputText = text;
    // A length of 0 is refused.
    SetDlgItemTextA(dlg, kInfoLength, "00:00:00:00.0");
    // The notification is sent by hand because focus never moves here; the dialog checks the typed
    // length on it.
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kInfoLength, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, kInfoLength)));
    // Read inside the dialog, so only the box raised by the zero length is counted.
    boxesAfterZero = BoxIds();
    SetDlgItemTextA(dlg, kPdName, "Lead");
    SendMessageA(GetDlgItem(dlg, kPdTimelock), BM_CLICK, 0, 0);
  });
  ASSERT_EQ(ArrInfoTool(static_cast<int32_t>(sa), nullptr), 1);
  EXPECT_EQ(outputSel, 0);
  EXPECT_EQ(outputText, "Muted");
  EXPECT_EQ(boxesAfterZero, std::vector<uint32_t>{IDS_PART_ZERO_LENGTH});
  EXPECT_EQ(P(sa).Length, 1000);
  EXPECT_EQ(P(sa).PlayChannel, 150);
  EXPECT_STREQ(P(sa).Name, "Lead");
  EXPECT_TRUE(P(sa).Flags & kPartTimelocked);
}

// The name options show the switches the dialog follows, and a click on
// one is what the next OK (and the next dialog) goes by.
TEST_F(PartDialogs, InfoNameOptionsShowAndSetTheSwitches) {
  // The dialog writes these switches back on OK, so they are saved here and put back at the end.
  const int saved[3] = {InfoUpdateAllNames, InfoAppendSpeakerExt, InfoUpdateTakeNames};
  InfoUpdateAllNames = 1;
  InfoAppendSpeakerExt = 0;
  InfoUpdateTakeNames = 0;
  const uint32_t t = Take(100000);
  const uint32_t sa = Add(0, NewPart(0, 1000, t, 3, S));
  const uint32_t sb = Add(1, NewPart(0, 1000, t, 3, S));
  UINT shown[3] = {};
  ModalCloser closer(IDOK, [&](HWND dlg) {
    // Relies on the three check boxes having consecutive ids in the same order as saved.
    for (int i = 0; i < 3; ++i) shown[i] = IsDlgButtonChecked(dlg, kPdUpdateAllNames + i);
    SendMessageA(GetDlgItem(dlg, kPdUpdateAllNames), BM_CLICK, 0, 0);
    SetDlgItemTextA(dlg, kPdName, "Solo");
  });
  ASSERT_EQ(ArrInfoTool(static_cast<int32_t>(sa), nullptr), 1);
  EXPECT_EQ(shown[0], static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(shown[1], static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(shown[2], static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(InfoUpdateAllNames, 0);
  EXPECT_STREQ(P(sa).Name, "Solo");
  // The click cleared UpdateAllNames before OK, so only the Part the tool was opened on takes the
  // name.
  EXPECT_STRNE(P(sb).Name, "Solo");  // the other selected Part keeps its name
  InfoUpdateAllNames = saved[0];
  InfoAppendSpeakerExt = saved[1];
  InfoUpdateTakeNames = saved[2];
}

TEST_F(PartDialogs, InfoTimesReadAndWriteBarsBeatsAndTicks) {
  const uint32_t t = Take(441000);
  // With a bar of 88200 samples and a beat of 22050, start 88200 is one bar in and reads bar 2,
  // beat 1, tick 0, while length 22050 reads 0 bars, 1 beat.
  const uint32_t sa = Add(0, NewPart(88200, 22050, t, 3, S));  // bar 2; a beat long
  std::string start, length, takeLength;
  ModalCloser closer(IDOK, [&](HWND dlg) {
    // The +1 field is the bars/beats/ticks twin of the time field.
    start = ItemText(dlg, kInfoStart + 1);
    length = ItemText(dlg, kInfoLength + 1);
    takeLength = ItemText(dlg, kPdTakeLength);
    // Two bars long, typed as bars/beats/ticks.
    SetDlgItemTextA(dlg, kInfoLength + 1, "2 0 0");
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kInfoLength + 1, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, kInfoLength + 1)));
  });
  ASSERT_EQ(ArrInfoTool(static_cast<int32_t>(sa), nullptr), 1);
  // The fields pad their numbers with spaces, so only the trimmed text is compared.
  EXPECT_EQ(Trimmed(start), "2. 1.  0") << start;
  EXPECT_EQ(Trimmed(length), "0. 1.  0") << length;
  // A prefix check: 441000 samples read as 00:00:10:00 here, and what follows that text is not
  // checked.
  EXPECT_EQ(takeLength.rfind("00:00:10:00", 0), 0u) << takeLength;
  // "2 0 0" is two whole bars, 2 * 88200 = 176400 samples.
  EXPECT_EQ(P(sa).Length, 2 * 88200);
}

// An Automation Take's length counts its knob events, and an older
// recording's Midi Take has no length: the dialog shows no time for either,
// and a Part may be made longer than that count in samples, or shorter.
TEST_F(PartDialogs, InfoShowsNoTimeForATakeLengthThatCountsNoTime) {
  struct Case {
    const char* name;
    bool autom;
    const char* typed;  // the Part's new length, bars beats ticks
    // The length expected after OK, in samples.
    int32_t length;
  };
  const Case cases[] = {
      {"Automation Take of 150 events", true, "2 0 0", 2 * 88200},
      {"Midi Take without a length", false, "0 1 0", 88200 / 4},
  };
  for (const Case& c : cases) {
    Reset();
    // Each Part starts at 88200 and lasts two beats, over a Take whose length counts no samples.
    const uint32_t sa = c.autom ? Add(0, NewPart(88200, 2 * 22050, AutomTake(150), kTakeAutom, S))
                                : Add(0, NewPart(88200, 2 * 22050, MidiTake(0, 0), kTakeMidi, S));
    std::string takeLength = "?", takeBbt = "?";
    ModalCloser closer(IDOK, [&](HWND dlg) {
      takeLength = ItemText(dlg, kPdTakeLength);
      takeBbt = ItemText(dlg, kPdTakeLength + 1);
      SetDlgItemTextA(dlg, kInfoLength + 1, c.typed);
      SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kInfoLength + 1, EN_KILLFOCUS),
                   reinterpret_cast<LPARAM>(GetDlgItem(dlg, kInfoLength + 1)));
    });
    ASSERT_EQ(ArrInfoTool(static_cast<int32_t>(sa), nullptr), 1) << c.name;
    EXPECT_EQ(takeLength, "") << c.name;
    EXPECT_EQ(takeBbt, "") << c.name;
    // "2 0 0" gives 176400, longer than the 150 events; "0 1 0" gives one beat, 88200 / 4 = 22050,
    // shorter than the Part's two beats.
    EXPECT_EQ(P(sa).Length, c.length) << c.name;
    // No message box in either case: neither length is refused against the Take.
    EXPECT_EQ(BoxIds(), std::vector<uint32_t>{}) << c.name;
  }
}

}  // namespace
