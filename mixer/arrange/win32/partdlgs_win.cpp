/*
 * Runs the VOLUME dialog and the three Part information dialogs over a VolumeDlg or an InfoDlg
 * that the caller passes as the dialog parameter. Each dialog procedure stores that pointer in a
 * window property at WM_INITDIALOG, reads it back on every message (null before then), and removes
 * it at WM_DESTROY. Both dialogs share the two level faders: ShowLevels draws a LevelPair, and
 * ScrollLevels turns scroll messages into LevelPair moves. Time fields show as time code and as
 * bars/beats/ticks. They are applied through InfoDlg::ApplyField when an edit loses focus or on
 * OK, and then all of them are shown again.
 */
#include "partdlgs_win.h"

#include <algorithm>
#include <cstdio>

#include "mixer/arrange/editseams.h"
#include "mixer/arrange/partdlg.h"
#include "mixer/arrange/win32/xfadedlg.h"
#include "mixer/arrange/win32/xfdisp.h"
#include "mixer/model/arr.h"
#include "mixer/model/take.h"
#include "mixer/model/taketime.h"
#include "mixer/model/tempomap.h"
#include "mixer/model/musical.h"
#include "mixer/model/win32/dlgitems.h"
#include "mixer/model/textfields.h"
#include "mixer/model/timecode.h"
#include "common/util/strtab.h"
#include "mixer/arrange/win32/arrdraw.h"
#include "mixer/model/win32/dialogs.h"

namespace {

// The property name under which both dialog procedures keep their model pointer, one per dialog
// window.
constexpr char kProp[] = "HrlPartDlg";
// Both colours passed to DrawFadeShapeButton for every curve button.
constexpr COLORREF kCurveColour = 0xFF0000;
// How far one page click moves a level fader, in fader positions.
constexpr int kPageStep = 19;
// Item ids of the time-code edits; each field's bars/beats/ticks edit is the next id, as ShowTimes
// and PartInfoDlgProc assume.
constexpr int kTimeFields[] = {kInfoStart, kInfoLength, kInfoOffset, kInfoSnap};

// Two digits for each unit and the subframe after a dot; for example 1 h 2 min 3 s, frame 4,
// subframe 5 gives "01:02:03:04.5".
void TcText(int32_t samples, char* text, int size) {
  TcRec tc{};
  LocToTimeCode(&tc, samples, 0);
  std::snprintf(text, static_cast<size_t>(size), "%02u:%02u:%02u:%02u.%u", tc.Hours, tc.Minutes,
                tc.Seconds, tc.Frames, static_cast<unsigned>(tc.SubFrames));
}

// Parses the edit's text as time code and converts it back to a sample location.
int32_t ReadTc(HWND dlg, int id) {
  char text[64] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  TcRec tc{};
  TextToTimeCode(text, &tc, 1);
  return TimeCodeToLoc(tc, 0);
}

// The two level faders: scroll bars run 0..512 loud at the top.
void ShowLevels(HWND dlg, const LevelPair& l) {
  // Side 0 is the begin level and side 1 the end level, matching LevelPair's side index.
  const int bars[2] = {kPdBeginBar, kPdEndBar}, texts[2] = {kPdBeginText, kPdEndText};
  for (int side = 0; side < 2; ++side) {
    HWND bar = GetDlgItem(dlg, bars[side]);
    // A dialog template without a fader skips that side.
    if (bar == nullptr) continue;
    SetScrollRange(bar, SB_CTL, 0, kVolFaderRange, FALSE);
    // The thumb is the inverse of the LevelPair position, so a loud level sits near the top.
    SetScrollPos(bar, SB_CTL, kVolFaderRange - l.Position(side), TRUE);
    char text[32];
    ArrLevelText(l.Gain(side), text, sizeof text);
    SetDlgItemTextA(dlg, texts[side], text);
  }
  CheckDlgButton(dlg, kPdLink, l.Link() ? BST_CHECKED : BST_UNCHECKED);
}

// A scroll message on one of the faders; 1 when it was one.
int ScrollLevels(HWND dlg, LevelPair& l, WPARAM wParam, LPARAM lParam) {
  // lParam is the scroll bar's handle; scrolls from any other control return 0, so the dialog
  // procedure answers FALSE.
  const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
  if (id != kPdBeginBar && id != kPdEndBar) return 0;
  const int side = id == kPdBeginBar ? 0 : 1;
  // Works in thumb coordinates, where up is smaller and louder, so the line and page steps move
  // the same way as the bar.
  int pos = kVolFaderRange - l.Position(side);
  switch (LOWORD(wParam)) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= kPageStep; break;
    case SB_PAGEDOWN: pos += kPageStep; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = HIWORD(wParam); break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = kVolFaderRange; break;
    // Other codes, such as SB_ENDSCROLL, count as handled but change nothing.
    default: return 1;
  }
  // Clamps to the bar's range before converting back; for example page up from thumb 10 gives -9,
  // which becomes 0.
  if (pos < 0) pos = 0;
  if (pos > kVolFaderRange) pos = kVolFaderRange;
  l.Move(side, kVolFaderRange - pos);
  // Redraws both sides from the LevelPair, so any change Move makes to the other side shows as
  // well.
  ShowLevels(dlg, l);
  return 1;
}

void ShowCurveName(HWND dlg, int curve) {
  // The eight curve names are consecutive strings from IDS_FADE_LINEAR; a curve outside 0..7
  // blanks the text.
  SetDlgItemTextA(dlg, kPdFade, curve >= 0 && curve < 8 ? StrText(IDS_FADE_LINEAR + static_cast<uint32_t>(curve)) : "");
}

// Bars count from 1 for the start in the arrangement, from 0 for the
// lengths and offsets.
int32_t BbtBase(int field) { return field == kInfoStart ? 1 : 0; }

// A time as time code into `tcItem` and, without a tempo map, as
// bars/beats/ticks into `bbtItem` (with one, the placeholder, disabled).
void ShowTime(HWND dlg, int tcItem, int bbtItem, int32_t samples, int32_t base) {
  char text[32];
  TcText(samples, text, sizeof text);
  SetDlgItemTextA(dlg, tcItem, text);
  if (TempoMap == nullptr) {
    BbtRec bbt{};
    LocToBbt(&bbt, samples, base);
    SetDlgItemBbt(dlg, bbtItem, bbt);
  } else {
    SetDlgItemNoBbt(dlg, bbtItem);
  }
  EnableWindow(GetDlgItem(dlg, bbtItem), TempoMap == nullptr);
}

void ShowTimes(HWND dlg, const InfoDlg& d) {
  // The base makes the Start field count bars from 1 and the other fields from 0.
  for (int field : kTimeFields) ShowTime(dlg, field, field + 1, d.Field(field), BbtBase(field));
}

int32_t ReadBbt(HWND dlg, int id, int32_t base) {
  char text[64] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  BbtRec bbt{};
  TextToBbt(text, &bbt, base);
  return BbtToLoc(bbt, base);
}

}  // namespace

INT_PTR CALLBACK VolumeDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // GetPropA gives null for messages that come before WM_INITDIALOG, so each handler below checks
  // d.
  auto* d = static_cast<VolumeDlg*>(GetPropA(dlg, kProp));
  switch (msg) {
    case WM_INITDIALOG:
      d = reinterpret_cast<VolumeDlg*>(lParam);
      SetPropA(dlg, kProp, d);
      CenterOverWindow(GetParent(dlg), dlg);
      ShowLevels(dlg, d->Levels);
      ShowCurveName(dlg, d->Curve);
      // The three option boxes edit the VolOptions switches directly, so a change stays even when
      // the dialog is cancelled.
      CheckDlgButton(dlg, kPdGlobalFade, VolOptions().GlobalFade ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dlg, kPdUpdatePrev, VolOptions().UpdatePrev ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dlg, kPdUpdateNext, VolOptions().UpdateNext ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_VSCROLL:
      return d != nullptr && ScrollLevels(dlg, d->Levels, wParam, lParam);
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The owner-drawn curve buttons kPdCurve0..+7 map to curves 0..7; any other owner-drawn item
      // is left to the default.
      const int curve = static_cast<int>(di->CtlID) - kPdCurve0;
      if (d == nullptr || curve < 0 || curve > 7) return FALSE;
      // The button of the chosen curve is drawn selected.
      DrawFadeShapeButton(di->hDC, di->rcItem, curve, curve == d->Curve, (di->itemState & ODS_FOCUS) != 0,
                          (di->itemState & ODS_DISABLED) != 0, 0, kCurveColour, kCurveColour);
      return TRUE;
    }
    case WM_COMMAND: {
      if (d == nullptr) return FALSE;
      const int id = LOWORD(wParam);
      if (id >= kPdCurve0 && id < kPdCurve0 + 8) {
        d->Curve = id - kPdCurve0;
        ShowCurveName(dlg, d->Curve);
        // Redraws all eight buttons so that the old choice loses its highlight and the new one
        // gains it.
        for (int i = 0; i < 8; ++i) InvalidateRect(GetDlgItem(dlg, kPdCurve0 + i), nullptr, FALSE);
      } else if (id == kPdLink) {
        d->Levels.SetLink(IsDlgButtonChecked(dlg, kPdLink) == BST_CHECKED);
      } else if (id == kPdGlobalFade) {
        VolOptions().GlobalFade = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
      } else if (id == kPdUpdatePrev) {
        VolOptions().UpdatePrev = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
      } else if (id == kPdUpdateNext) {
        VolOptions().UpdateNext = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
      } else if (id == IDOK || id == IDCANCEL) {
        // Ends with 1 for OK and 0 for Cancel; ArrRunVolumeDlg tests for 1.
        EndDialog(dlg, id == IDOK ? 1 : 0);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_DESTROY:
      RemovePropA(dlg, kProp);
      return FALSE;
  }
  return FALSE;
}

namespace {

// The name options' check boxes and the switches they show, which stay
// as the user leaves them for the rest of the run.
struct NameOption {
  int id;
  int* value;
};
// The switches are written as soon as a box is clicked, so a cancelled dialog keeps them.
const NameOption kNameOptions[] = {{kPdUpdateAllNames, &InfoUpdateAllNames},
                                   {kPdAppendSpeakerExt, &InfoAppendSpeakerExt},
                                   {kPdUpdateTakeNames, &InfoUpdateTakeNames}};

void InitInfo(HWND dlg, InfoDlg& d) {
  // The Part can be null; the layer then shows 0 and every Take section below is skipped.
  const PartRec* p = ArrPart(CurArr, static_cast<uint32_t>(d.Part()));
  SendDlgItemMessageA(dlg, kPdName, EM_LIMITTEXT, 63, 0);
  SetDlgItemTextA(dlg, kPdName, d.Name);
  for (const NameOption& o : kNameOptions) CheckDlgButton(dlg, o.id, *o.value ? BST_CHECKED : BST_UNCHECKED);
  ShowTimes(dlg, d);
  HWND out = GetDlgItem(dlg, kPdOutput);
  // Index 0 is "Muted" and indices 1..128 are tracks 1..128, so OutputIndex selects directly; for
  // example index 3 is track 3.
  SendMessageA(out, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Muted"));
  for (int i = 1; i <= 128; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, StrText(IDS_TRACK_N), i);
    SendMessageA(out, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendMessageA(out, CB_SETCURSEL, static_cast<WPARAM>(d.OutputIndex()), 0);
  CheckDlgButton(dlg, kPdTimelock, d.Timelock ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemInt(dlg, kPdLayer, p != nullptr ? static_cast<UINT>(p->Layer) : 0, TRUE);
  // The fade list, phase box and level faders are filled only for an Audio Take and only when the
  // template has the fade list.
  if (HWND fade = GetDlgItem(dlg, kPdFade); fade != nullptr && p != nullptr && p->TakeKind == kTakeAudio) {
    for (uint32_t c = 0; c < 8; ++c)
      SendMessageA(fade, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StrText(IDS_FADE_LINEAR + c)));
    // The list follows the curve numbers, so the curve number is the selection index.
    SendMessageA(fade, CB_SETCURSEL, static_cast<WPARAM>(d.Curve), 0);
    CheckDlgButton(dlg, kPdPhase, d.Phase ? BST_CHECKED : BST_UNCHECKED);
    ShowLevels(dlg, d.Levels);
  }
  // The knob list is filled only for an Automation Take, with the names the edit routines give for
  // that Take's knobs.
  if (HWND knob = GetDlgItem(dlg, kPdKnob); knob != nullptr && p != nullptr && p->TakeKind == kTakeAutom) {
    const int n = ArrEditRtn().KnobCount(p->Take);
    for (int i = 0; i < n; ++i) {
      char name[64];
      ArrEditRtn().KnobName(p->Take, i, name, sizeof name);
      SendMessageA(knob, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SendMessageA(knob, CB_SETCURSEL, static_cast<WPARAM>(d.Knob), 0);
  }
  if (p != nullptr) {
    TakeRec* take = TakeFromRef(p->Take);
    // ArrInfoTakeList sets current to the Take in use; if it stays -1, CB_SETCURSEL with -1 leaves
    // nothing selected.
    int current = -1;
    for (const std::string& name : ArrInfoTakeList(d.Part(), &current))
      SendDlgItemMessageA(dlg, kPdTakeName, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendDlgItemMessageA(dlg, kPdTakeName, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
    const uint32_t type = p->TakeKind == kTakeAudio   ? IDS_AUDIO_TAKE
                          : p->TakeKind == kTakeAutom ? IDS_AUTOM_TAKE
                          : p->TakeKind == kTakeMidi  ? IDS_MIDI_TAKE
                                                      : IDS_UNKNOWN_TAKE;
    SetDlgItemTextA(dlg, kPdTakeType, StrText(type));
    // An Automation Take's length counts its knob events, not time, and an
    // older recording's Midi Take has none: their length fields stay empty.
    // A Midi Take's ticks count from where the Take begins on the time line.
    if (take != nullptr && TakeLengthBoundsParts(p->TakeKind) && !TakeLengthUnrecorded(take, p->TakeKind)) {
      // The Take starts on the time line at the Part's start minus its offset. This is computed in
      // 64 bits and clamped, so start 1000 with offset 1500 gives 0 and not -500.
      const int64_t takeStart = std::clamp<int64_t>(int64_t{p->Start} - p->Offset, 0, INT32_MAX);
      const int64_t length = TakeLenAtKind(take, p->TakeKind, static_cast<int32_t>(takeStart));
      // The length is clamped to 0..INT32_MAX and shown with base 0, because it is a length and
      // not a position.
      ShowTime(dlg, kPdTakeLength, kPdTakeLength + 1,
               static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX)), 0);
    }
  }
}

// Applies a time field from its time code (item `field`) or its
// bars/beats/ticks (item field + 1); on a refusal the focus goes back to it.
void ApplyTime(HWND dlg, InfoDlg& d, int field, int item) {
  // The time-code item is read as time code; the bars/beats/ticks item is read with the field's
  // base.
  const int32_t value = item == field ? ReadTc(dlg, field) : ReadBbt(dlg, item, BbtBase(field));
  // Whether or not the value was accepted, ShowTimes then shows the values InfoDlg holds, so a
  // refused entry reverts.
  if (!d.ApplyField(field, value, nullptr)) SetFocus(GetDlgItem(dlg, item));
  ShowTimes(dlg, d);
}

}  // namespace

INT_PTR CALLBACK PartInfoDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* d = static_cast<InfoDlg*>(GetPropA(dlg, kProp));
  switch (msg) {
    case WM_INITDIALOG:
      d = reinterpret_cast<InfoDlg*>(lParam);
      SetPropA(dlg, kProp, d);
      CenterOverWindow(GetParent(dlg), dlg);
      InitInfo(dlg, *d);
      return TRUE;
    case WM_VSCROLL:
      return d != nullptr && ScrollLevels(dlg, d->Levels, wParam, lParam);
    case WM_COMMAND: {
      if (d == nullptr) return FALSE;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // Time edits are applied when the edit loses focus, not on every keystroke.
      for (int field : kTimeFields)
        if ((id == field || id == field + 1) && code == EN_KILLFOCUS) {
          ApplyTime(dlg, *d, field, id);
          return TRUE;
        }
      for (const NameOption& o : kNameOptions)
        if (id == o.id) {
          *o.value = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
          return TRUE;
        }
      if (id == kPdOutput && code == CBN_SELCHANGE) {
        // The combo index goes straight to ChooseOutput: 0 is muted and n is track n.
        d->ChooseOutput(static_cast<int>(SendDlgItemMessageA(dlg, kPdOutput, CB_GETCURSEL, 0, 0)));
      } else if (id == kPdFade && code == CBN_SELCHANGE) {
        d->Curve = static_cast<int>(SendDlgItemMessageA(dlg, kPdFade, CB_GETCURSEL, 0, 0));
      } else if (id == kPdKnob && code == CBN_SELCHANGE) {
        d->Knob = static_cast<int>(SendDlgItemMessageA(dlg, kPdKnob, CB_GETCURSEL, 0, 0));
      } else if (id == kPdTimelock) {
        d->Timelock = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
      } else if (id == kPdPhase) {
        d->Phase = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
      } else if (id == kPdLink) {
        d->Levels.SetLink(IsDlgButtonChecked(dlg, id) == BST_CHECKED);
      } else if (id == IDOK) {
        // Enter sends IDOK without moving focus, so no EN_KILLFOCUS arrives for the focused time
        // edit; it is applied here before the name is read.
        for (int field : kTimeFields)
          for (int item : {field, field + 1})
            if (GetFocus() == GetDlgItem(dlg, item)) ApplyTime(dlg, *d, field, item);
        GetDlgItemTextA(dlg, kPdName, d->Name, sizeof d->Name);
        // When Ok refuses, the dialog stays open with the whole name selected for retyping.
        if (!d->Ok(nullptr)) {
          SetFocus(GetDlgItem(dlg, kPdName));
          SendDlgItemMessageA(dlg, kPdName, EM_SETSEL, 0, -1);
          return TRUE;
        }
        EndDialog(dlg, 1);
      } else if (id == IDCANCEL) {
        EndDialog(dlg, 0);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_DESTROY:
      RemovePropA(dlg, kProp);
      return FALSE;
  }
  return FALSE;
}

int ArrRunCrossfadeDlg(HWND owner, int32_t first) {
  // Registers the window class of the crossfade display control before the template creates it;
  // `first` is the dialog parameter.
  RegisterXfadeDisplayClass(GetModuleHandleA(nullptr));
  return DoDialogParam(owner, "CROSSFADE", CrossfadeDlgProc, first) == 1;
}

int ArrRunVolumeDlg(HWND owner, VolumeDlg& dlg) {
  return DoDialogParam(owner, "VOLUME", VolumeDlgProc, reinterpret_cast<LPARAM>(&dlg)) == 1;
}

int ArrRunInfoDlg(HWND owner, InfoDlg& dlg) {
  // Without a Part at that index, no dialog opens and the result is Cancel.
  const PartRec* p = ArrPart(CurArr, static_cast<uint32_t>(dlg.Part()));
  if (p == nullptr) return 0;
  // Picks the template by Take kind; any kind other than Automation or MIDI uses the Audio
  // template.
  const char* name = p->TakeKind == kTakeAutom  ? "CAMPARTINFO"
                     : p->TakeKind == kTakeMidi ? "MIVPARTINFO"
                                                : "AUDPARTINFO";
  return DoDialogParam(owner, name, PartInfoDlgProc, reinterpret_cast<LPARAM>(&dlg)) == 1;
}
