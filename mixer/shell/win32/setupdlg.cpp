// The setup dialogs SYNCSETUP, PLAYRECSETUP, CAMSETUP and MIDISETUP and the
// custom tool page: each works on the dialog's controls while it is open
// and stores its settings only on OK.
#include <windows.h>

#include <cstdio>

#include "mixer/model/inirecords.h"
#include "mixer/model/musical.h"
#include "mixer/model/settings.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/textfields.h"
#include "mixer/model/timecode.h"
#include "common/util/numtext.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/shell/mainopts.h"
#include "mixer/shell/services.h"
#include "mixer/shell/unitopts.h"
#include "mixer/shell/win32/shell.h"
#include "mixer/shell/win32/smallwnd.h"
#include "mixer/shell/wndlogic.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

namespace {

// Reads up to 63 characters of the control's text and converts them with TextToNumber.
int32_t ReadNumber(HWND dlg, int id) {
  char text[64] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  return TextToNumber(text, 1);
}

void ShowNumber(HWND dlg, int id, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  SetDlgItemTextA(dlg, id, text);
}

bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
void SetCheck(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Position pairs: a time-code field and, beside it, bars.beats.ticks. The
// position itself is kept per pair (by the time-code field's id), since a
// time code wraps at 24 hours and cannot give back every position.
int32_t pairPosition[64];

// Ids 800..863 each get their own slot, for example 810 goes to 10 and 827 to 27. Ids beyond that
// wrap onto lower slots.
int32_t& PairPosition(int tcId) { return pairPosition[(tcId - 800) & 63]; }

// The time code is computed with the project's offset. While TempoMap is set, the bars field
// beside it is emptied and disabled instead of filled.
void ShowPosition(HWND dlg, int tcId, int32_t position) {
  PairPosition(tcId) = position;
  TcRec tc;
  LocToTimeCode(&tc, position, Settings().TcOffset);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", tc.Hours, tc.Minutes, tc.Seconds, tc.Frames);
  SetDlgItemTextA(dlg, tcId, text);
  if (TempoMap) {
    SetDlgItemTextA(dlg, tcId + 1, "");
    EnableWindow(GetDlgItem(dlg, tcId + 1), FALSE);
    return;
  }
  BbtRec b;
  LocToBbt(&b, position, 1);
  std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>(b.Bar), static_cast<int>(b.Beat),
                static_cast<int>(b.Tick));
  SetDlgItemTextA(dlg, tcId + 1, text);
}

// The text is read as bar.beat.tick or as time code according to bbtField. Either way the position
// is passed through SetupPositionLimit.
int32_t ReadPosition(HWND dlg, int id, bool bbtField) {
  char text[64] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  int32_t position;
  if (bbtField) {
    BbtRec b;
    TextToBbt(text, &b, 1);
    position = BbtToLoc(b, 1);
  } else {
    TcRec tc;
    TextToTimeCode(text, &tc, 0);
    position = TimeCodeToLoc(tc, Settings().TcOffset);
  }
  return SetupPositionLimit(position);
}

// A position field lost the focus: its entry shown in both fields.
void PositionFocusLost(HWND dlg, int id, int tcId) {
  // An entry in either field is normalised and stored in PairPosition. OK reads PairPosition
  // rather than the fields' text.
  ShowPosition(dlg, tcId, ReadPosition(dlg, id, id != tcId));
}

// On OK a field that still has the focus is first told it lost it.
void CommitFocus(HWND dlg) {
  // When OK comes by the Enter key, the edit field keeps the focus and no focus-lost notice is
  // sent. The same handler is therefore called here, so that the last entry is normalised and
  // stored before anything is applied.
  HWND focus = GetFocus();
  if (focus && GetParent(focus) == dlg)
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(focus));
}

// Item i shows first + i, so the list index is the value minus first.
void AddItems(HWND combo, int count, int first) {
  for (int i = 0; i < count; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", first + i);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

// Returns CB_ERR (-1) when nothing is selected, which the callers test with >= 0.
int Selection(HWND dlg, int id) {
  return static_cast<int>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0));
}

// ---- SYNCSETUP ----
void SyncInit(HWND dlg) {
  SetCheck(dlg, 800, SyncInAutoPlayStop != 0);
  ShowNumber(dlg, 801, SlvMtcPrepDurat);
  // The drop-out is stored in samples and shown in milliseconds at the project's sample rate.
  ShowNumber(dlg, 802, SamplesToMs(SyncInDropOut, static_cast<int32_t>(Settings().SampleRate)));
  CheckRadioButton(dlg, 803, 804, SyncInMTCQF48 ? 804 : 803);
  HWND vitc = GetDlgItem(dlg, 805);
  for (int i = 0; i < 3; ++i) {
    const LRESULT at = SendMessageA(vitc, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StrText(IDS_VITC_AUTO + i)));
    // The choice is kept as item data, so the stored value is still found even if the combo sorts
    // its items.
    SendMessageA(vitc, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    if (SyncInVITCDec[0] == i) SendMessageA(vitc, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  // These combos list 1..32, 1..2 and 1..10. The decoder settings below use the list index
  // directly.
  for (int id : {806, 808}) AddItems(GetDlgItem(dlg, id), 32, 1);
  for (int id : {807, 809}) AddItems(GetDlgItem(dlg, id), 2, 1);
  AddItems(GetDlgItem(dlg, 810), 10, 1);
  for (int k = 1; k <= 4; ++k) SendDlgItemMessageA(dlg, 805 + k, CB_SETCURSEL, static_cast<WPARAM>(SyncInVITCDec[k]), 0);
  // The burnt-in position is stored 1-based: a position of 3 selects index 2, which shows "3".
  SendDlgItemMessageA(dlg, 810, CB_SETCURSEL, static_cast<WPARAM>(SyncOutBITCPos - 1), 0);
  const bool board = UnitHasSyncBoard(1) != 0;
  // The decoder and burnt-in controls are enabled only when unit 1 reports a sync board.
  for (int id = 805; id <= 810; ++id) EnableWindow(GetDlgItem(dlg, id), board);
}

void SyncFocusLost(HWND dlg, int id) {
  // Shows the entry as SlvMtcPrepFromEntry turns it into a stored value.
  if (id == 801) ShowNumber(dlg, 801, SlvMtcPrepFromEntry(ReadNumber(dlg, 801)));
  if (id == 802) {
    const int32_t rate = static_cast<int32_t>(Settings().SampleRate);
    // Converts milliseconds to samples and back, so the field shows the value as the conversion
    // will store it.
    ShowNumber(dlg, 802, SamplesToMs(DropOutFromMs(ReadNumber(dlg, 802), static_cast<uint32_t>(rate)), rate));
  }
}

void SyncApply(HWND dlg) {
  SyncInAutoPlayStop = Checked(dlg, 800);
  SlvMtcPrepDurat = SlvMtcPrepFromEntry(ReadNumber(dlg, 801));
  SyncInDropOut = DropOutFromMs(ReadNumber(dlg, 802), Settings().SampleRate);
  SyncInMTCQF48 = Checked(dlg, 804);
  const int vitc = Selection(dlg, 805);
  // The decoder mode is taken from the item data written in SyncInit, not from the list position.
  if (vitc >= 0) SyncInVITCDec[0] = static_cast<int32_t>(SendDlgItemMessageA(dlg, 805, CB_GETITEMDATA, static_cast<WPARAM>(vitc), 0));
  for (int k = 1; k <= 4; ++k) {
    const int sel = Selection(dlg, 805 + k);
    // A combo with no selection leaves its stored setting as it is.
    if (sel >= 0) SyncInVITCDec[k] = sel;
  }
  const int bitc = Selection(dlg, 810);
  if (bitc >= 0) SyncOutBITCPos = bitc + 1;
  // Each unit's flags are rebuilt from its MIDI configuration word and the new quarter-frame
  // setting. UnitsSetSync then runs with all of them set.
  for (int n = 0; n < UnitCount() && n < 4; ++n)
    UnitSetOptionFlags(n, UnitOptionFlags(ReadMidiCfgUnit(n + 1), SyncInMTCQF48));
  UnitsSetSync();
}

INT_PTR CALLBACK SyncSetupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterOverWindow(WndTable[kMainWnd], dlg);
      SyncInit(dlg);
      return TRUE;
    case WM_COMMAND:
      // A focus-lost notice is handled whatever field sent it. The dialog returns TRUE so that
      // nothing else handles it.
      if (HIWORD(wParam) == EN_KILLFOCUS) {
        SyncFocusLost(dlg, LOWORD(wParam));
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        CommitFocus(dlg);
        SyncApply(dlg);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      // Cancel stores nothing; all changes lived only in the controls.
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---- PLAYRECSETUP ----
const int kModeBoxes[6] = {808, 809, 816, 817, 818, 819};
const int kModeBits[6] = {1, 2, 5, 6, 7, 8};

INT_PTR CALLBACK PlayRecSetupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      CenterOverWindow(WndTable[kMainWnd], dlg);
      const ProjectSettings& p = Settings();
      for (int i = 0; i < 6; ++i) SetCheck(dlg, kModeBoxes[i], (p.PlayRecMode >> kModeBits[i]) & 1);
      ShowPosition(dlg, 810, static_cast<int32_t>(p.PreRoll));
      ShowPosition(dlg, 812, static_cast<int32_t>(p.PostRoll));
      ShowPosition(dlg, 814, static_cast<int32_t>(p.MaxRecTime));
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_KILLFOCUS) {
        // Either field of a pair maps to the pair's time-code id: 811 gives 810, 813 gives 812 and
        // 814 gives 814.
        if (id >= 810 && id <= 815) PositionFocusLost(dlg, id, id - (id - 810) % 2);
        return TRUE;
      }
      if (id == IDOK) {
        CommitFocus(dlg);
        uint32_t mode = Settings().PlayRecMode;
        for (int i = 0; i < 6; ++i) {
          // Only the six bits paired with boxes are cleared and set; the other bits of PlayRecMode
          // are kept.
          mode &= ~(1u << kModeBits[i]);
          if (Checked(dlg, kModeBoxes[i])) mode |= 1u << kModeBits[i];
        }
        // A pair that was never edited still holds the position ShowPosition stored at init.
        const int32_t pos[3] = {PairPosition(810), PairPosition(812), PairPosition(814)};
        // The mode goes to parameter 7, and pre-roll, post-roll and maximum recording time go to
        // 8, 9 and 10.
        SetArrParam(7, mode);
        for (int i = 0; i < 3; ++i) SetArrParam(8 + i, static_cast<uint32_t>(pos[i]));
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// ---- CAMSETUP ----
void CamEnable(HWND dlg) {
  const bool a = Checked(dlg, 829), b = Checked(dlg, 833), c = Checked(dlg, 834);
  // Fields 830..832 follow box 829. Box 834 follows box 833, and fields 835..837 need both 833 and
  // 834 checked. A disabled box keeps its check.
  for (int id = 830; id <= 832; ++id) EnableWindow(GetDlgItem(dlg, id), a);
  EnableWindow(GetDlgItem(dlg, 834), b);
  for (int id = 835; id <= 837; ++id) EnableWindow(GetDlgItem(dlg, id), b && c);
}

INT_PTR CALLBACK CamSetupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      CenterOverWindow(WndTable[kMainWnd], dlg);
      const ProjectSettings& p = Settings();
      ShowNumber(dlg, 820, static_cast<int32_t>(p.AutoTouchTimeout));
      ShowNumber(dlg, 821, static_cast<int32_t>(p.AutoReturnTime));
      ShowNumber(dlg, 822, static_cast<int32_t>(p.AutoThinFactor));
      // A stored mode above 2 selects the first button.
      CheckRadioButton(dlg, 823, 825, 823 + (p.AutoRecMode > 2 ? 0 : p.AutoRecMode));
      SetCheck(dlg, 826, p.AutoFlags & 1);
      ShowPosition(dlg, 827, static_cast<int32_t>(p.SnapshotPartLen));
      ShowNumber(dlg, 831, static_cast<int32_t>(p.SnapshotFadeIn));
      ShowNumber(dlg, 836, static_cast<int32_t>(p.SnapshotFadeOut));
      // Box 829 shows the inverse of bit 0. On OK, bit 0 is set when the box is unchecked, so the
      // stored value makes the round trip unchanged.
      SetCheck(dlg, 829, !(p.SnapshotFlags & 1));
      SetCheck(dlg, 833, (p.SnapshotFlags >> 1) & 1);
      SetCheck(dlg, 834, (p.SnapshotFlags >> 2) & 1);
      CamEnable(dlg);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_KILLFOCUS) {
        if (id == 827 || id == 828) PositionFocusLost(dlg, id, 827);
        else if (id >= 820 && id <= 836) ShowNumber(dlg, id, ReadNumber(dlg, id));
        return TRUE;
      }
      if (id == 829 || id == 833 || id == 834) {
        CamEnable(dlg);
        return TRUE;
      }
      if (id == IDOK) {
        CommitFocus(dlg);
        // A copy of the settings, taken before any parameter is written, supplies the bits that
        // are kept.
        const ProjectSettings p = Settings();
        int radio = 0;
        // With no button checked, mode 0 is used; otherwise the last checked button wins.
        for (int k = 0; k < 3; ++k)
          if (Checked(dlg, 823 + k)) radio = k;
        // Bits above the three boxes' bits are kept.
        uint32_t flags = p.SnapshotFlags & ~7u;
        if (!Checked(dlg, 829)) flags |= 1;
        if (Checked(dlg, 833)) flags |= 2;
        if (Checked(dlg, 834)) flags |= 4;
        const uint32_t values[9] = {static_cast<uint32_t>(ReadNumber(dlg, 820)),
                                    static_cast<uint32_t>(ReadNumber(dlg, 821)),
                                    static_cast<uint32_t>(ReadNumber(dlg, 822)),
                                    static_cast<uint32_t>(radio),
                                    (p.AutoFlags & ~1u) | (Checked(dlg, 826) ? 1u : 0u),
                                    static_cast<uint32_t>(PairPosition(827)),
                                    static_cast<uint32_t>(ReadNumber(dlg, 831)),
                                    static_cast<uint32_t>(ReadNumber(dlg, 836)),
                                    flags};
        // The nine values go to parameters 11..19 in the order of the array above.
        for (int i = 0; i < 9; ++i) SetArrParam(11 + i, values[i]);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// ---- MIDISETUP ----
INT_PTR CALLBACK MidiSetupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterOverWindow(WndTable[kMainWnd], dlg);
      // The unit index from DoDialogParam is kept in the dialog for the OK handler.
      SetWindowLongPtrA(dlg, DWLP_USER, lParam);
      SetCheck(dlg, 845, ReadMidiCfgUnit(static_cast<int>(lParam) + 1) & 1);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const int unit = static_cast<int>(GetWindowLongPtrA(dlg, DWLP_USER));
        // Only bit 0 of the unit's MIDI configuration word is replaced. The word is written back
        // and the unit's flags are updated at once with the current quarter-frame setting.
        int32_t word = ReadMidiCfgUnit(unit + 1) & ~1;
        if (Checked(dlg, 845)) word |= 1;
        WriteMidiCfgUnit(word, unit + 1);
        UnitSetOptionFlags(unit, UnitOptionFlags(word, SyncInMTCQF48));
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void SetupDialog(void* mainWnd, uint32_t id) {
  HWND wnd = static_cast<HWND>(mainWnd);
  switch (id) {
    case 41608: DoDialogParam(wnd, "SYNCSETUP", SyncSetupDlgProc, 0); return;
    case 41609: DoDialogParam(wnd, "PLAYRECSETUP", PlayRecSetupDlgProc, 0); return;
    case 41610: DoDialogParam(wnd, "CAMSETUP", CamSetupDlgProc, 0); return;
    // Commands 41611..41614 open the MIDI setup for units 0..3.
    case 41611: case 41612: case 41613: case 41614:
      DoDialogParam(wnd, "MIDISETUP", MidiSetupDlgProc, static_cast<LPARAM>(id - 41611));
      return;
    case 41800:
      // The custom tool page opens only while the tool window is open. Any other command id does
      // nothing.
      if (WndTable[kToolWnd]) DoDialogParam(wnd, "CUSTOMTOOLPAGE", CustomToolPageDlgProc, 0);
      return;
  }
}
