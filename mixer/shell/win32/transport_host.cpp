// The transport, the control-surface link and MIDI bound to the program:
// what each drives is the program's own services, the native devices, the
// outside libraries and the model's state.
#include "mixer/units/win32/transport_host.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "mixer/arrange/arrview.h"
#include "mixer/arrange/genwave.h"
#include "mixer/arrange/recpass.h"
#include "mixer/arrange/services.h"
#include "mixer/arrange/win32/arrwnd.h"
#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixnotify.h"
#include "mixer/mix/services.h"
#include "mixer/model/arr.h"
#include "mixer/model/marker.h"
#include "mixer/model/recready.h"
#include "mixer/model/host.h"
#include "mixer/model/settings.h"
#include "mixer/model/snap.h"
#include "mixer/model/take.h"
#include "mixer/model/undo.h"
#include "common/util/strtab.h"
#include "mixer/model/win32/appwnd.h"
#include "mixer/shell/services.h"
#include "mixer/shell/win32/arrseams_win.h"
#include "mixer/shell/win32/smallwnd.h"
#include "mixer/units/console.h"
#include "mixer/units/midiplay.h"
#include "mixer/units/natlink.h"
#include "mixer/units/playlist.h"
#include "mixer/units/services.h"
#include "mixer/units/solo.h"
#include "mixer/units/transport.h"
#include "mixer/units/win32/natdev_win.h"

namespace {

constexpr int32_t kEndOfTime = 0x7FFF05FF;
// The sync command under which the transport loops.
constexpr uint32_t kSyncInternal = 40501;
// Longest wait for the native devices' buffers to fill before a start.
constexpr uint32_t kPrepareLimitMs = 10000;

void SleepMs(uint32_t ms) { Sleep(ms); }

int32_t ClockOrNow() { return NatLinkDeviceCount() > 0 ? NatLinkGetCloc() : Locs().NowLoc; }

class ProgramTransport final : public TransportHost {
 public:
  int32_t NowLoc() override { return Locs().NowLoc; }
  void SetNowLoc(int32_t p) override { Locs().NowLoc = std::clamp(p, 0, kEndOfTime - 1); }
  int32_t LeftLoc() override { return Locs().LeftLoc; }
  int32_t RightLoc() override { return Locs().RightLoc; }
  int SeamlessLoopOn() override { return IsSeamlessLoopOn(); }
  int LoopOn() override { return (Settings().PlayRecMode & kModeLoop) != 0; }
  int32_t SampleRate() override { return static_cast<int32_t>(Settings().SampleRate); }
  uint32_t TickMs() override { return timeGetTime(); }

  void UnitsStop() override { ::UnitsStop(); }
  void UnitsLocate(int32_t p) override { ::UnitsLocate(p); }
  void UnitsPrepPlayBufs(int32_t p) override { ::UnitsPrepPlayBufs(p); }
  void UnitsWaitUntilIdle() override { ::UnitsWaitUntilIdle(); }
  int UnitsStartPlayRec(int record) override { return ::UnitsStartPlayRec(record); }
  void UnitsWind(int32_t speed) override { ::UnitsWind(speed); }
  void UnitsSetLoop(int kind, int on, int flag) override { ::UnitsSetLoop(kind, on, flag); }
  void CardsSyncCommand(int32_t p) override { ::CardsSyncCommand(Settings().SampleRate, 0, p, 0, 0, 0); }

  int32_t NatDevGetClocAll() override { return ClockOrNow(); }
  void NatDevStopAll() override {
    if (NatLinkApi()) NatLinkStopAll();
  }
  void NatDevPrepAll(int32_t p) override {
    if (NatLinkApi()) NatLinkPrepAll(p);
  }
  void NatDevWaitPrepared() override {
    if (NatLinkApi()) NatLinkWaitPrepared(10, kPrepareLimitMs, SleepMs);
  }
  // The runs the devices' streams missed since the timer's last tick go
  // to the debug log first: the start clears them.
  void NatDevStartAll() override {
    if (!NatLinkApi()) return;
    UnitsWriteMissedRuns();
    NatLinkStartAll();
  }
  void RefreshPlayLists(int32_t p) override { ::RefreshPlayLists(p); }
  void RebuildAllPlayLists() override {
    if (NatLinkApi() && CurArr) CompileAllPlayLists(CurArr);
  }
  void SetPlayEnd(int32_t p) override {
    if (NatLinkApi()) NatLinkSetEnd(p);
  }
  void UnitsPrepScrubBufs(int32_t from, int32_t to) override { ::UnitsPrepScrubBufs(from, to); }
  void UnitsStartScrub(int mode) override { ::UnitsStartScrub(mode); }
  void SetScrubSyncMode() override { ProgramScrubSyncMode(); }
  void RestoreSyncMode() override { ProgramSyncMode(); }
  void RestorePlayFlags() override { ProgramRestorePlayFlags(); }
  void UnitsLoopPunchOff() override { ::UnitsSetLoop(1, 0, 0); }

  void MxaStopPlayRec(int32_t p) override { ::MxaStopPlayRec(p); }
  void MxaStartPlayRec() override { ::MxaStartPlayRec(1); }
  void MxaSetNowLoc(int32_t p) override { ::MxaSetNowLoc(p); }
  void MxaLocate(int32_t p) override { ::MxaLocate(p); }
  void MxaWriteChangedTakes() override { ::MxaWriteChangedTakes(1); }
  void MxaRebuildPlayMaps() override { MxaRefreshAfterEdit(CurArr, CurMixDoc(), Locs().NowLoc); }
  int MixHasNatRecElem() override { return ::MixHasNatRecElem(); }
  void MixSetRecMonState(int state) override { ::MixSetTrkRecState(state, 0, 0); }
  // The native recorder elements are armed (1) while the transport
  // records and idle (0) otherwise; whether their lamps are lit (2) is the
  // timer's to say, by the punch range, and a pass that starts again keeps
  // what it says.
  void MixSetTrkRecState() override {
    const bool recording = TransportStateOf(TransportLampState()) == 4;
    ::MixSetTrkRecState(recording ? std::max(::MixTrkRecState(), 1) : 0, 0, 0);
  }

  void MidiStopPlayRec(int32_t p) override { ::MidiStopPlayRec(p); }
  void MidiPrepPlayBufs(int32_t p) override { MidiPrepPlay(p); }
  void MidiStartPlayRec() override { MidiStartPlay(); }
  void MidiSetLoop(int kind, int prepare) override { MidiSetLoopRange(kind, prepare); }
  void MidiSaveLogs() override { ::MidiSaveLogs(0); }
  void MidiBuildPlayLists(int after) override { ::MidiBuildPlayLists(CurArr, after, 0, -1, 0, 0); }

  void VideoStop() override { ProgramVideoStop(); }
  void VideoPrepPlay(int32_t p) override { ::VideoPrepPlay(p); }
  void VideoStart() override { ProgramVideoStart(); }

  int NinePinLeads() override { return NinePinLeadsTransport(); }
  int NinePinLockMode() override { return NinePinIsLockMode(); }
  void NinePinWind(int cmd) override { ::NinePinWind(cmd); }
  int32_t NinePinGetMachinePos() override {
    int32_t position = Locs().NowLoc;
    int status = 0;
    NinePinWindPosition(&position, &status);
    return position;
  }
  void NinePinTransportEvent(int e, int32_t p) override { ::NinePinTransportEvent(e, p); }

  void ConsoleNotifyTransport(int state) override { ConsoleSendTransport(state); }
  void ConsoleNotifyModes() override { ConsoleSendModes(Settings().PlayRecMode, 0x119); }

  // The record pass: Takes made ahead of the pass, one pass per loop turn
  // stacked on the record tracks' Virtual Tracks, the last one heard.
  void ArrRecordStop(int32_t p) override { ProgramRecordStop(p); }
  void ArrUpdateRuler() override { ArrRedrawWindows(); }
  int ArrRecordPass(int32_t start, int32_t end) override { return ProgramRecordPass(start, end, 1); }
  int32_t PunchOutLoc() override { return TransportPunchOutLoc(); }
  void ArrRecordLoopStep() override {
    const int32_t pass = TransportPassCount() + 1;
    TransportSetPassCount(pass);
    PlayListSetRecordPass(pass);
    ::ArrRecordLoopStep(Locs().LeftLoc, Locs().RightLoc, pass, std::max<int32_t>(TransportPassLimit(), 1));
  }
  void ArrRedrawRecordParts() override { ArrRedrawWindows(); }
  void ArrRefreshAfterLocate() override { ::ArrRefreshAfterLocate(); }
  void ArrGenTakeWaveforms() override {
    if (CurArr) ::ArrGenTakeWaveforms(nullptr, 1, 1, 0);
  }
  int32_t ArrNxtSectionEdge(int32_t p) override { return CurArr ? ::ArrNxtSectionEdge(p, 1) : p; }
  int32_t ArrPrevSectionEdge(int32_t p) override { return CurArr ? ::ArrNxtSectionEdge(p, 0) : p; }
  int32_t SnapStep(int32_t p, int direction) override {
    const int32_t moved = std::clamp(p + direction, 0, kEndOfTime - 1);
    return SnapLoc(moved, 0, direction, CurArr, CurMrkList, 0, 1);
  }
  int32_t ArrStartLoc() override { return ::ArrStartLoc(CurArr); }
  int32_t ArrEndLoc() override { return std::min(::ArrEndLoc(CurArr), kEndOfTime - 1); }
  uint32_t RecTimeAvailable() override { return ::RecTimeAvailable(); }
  int RecTracksFit() override { return UnitsRecLoopStackFits(MaxTrksPerRecTrack()); }

  void ShowNowBars() override { TransportShowNowBars(); }
  void ShowNowTimecode() override { TransportShowNowTimecode(); }
  void ShowLamps() override { TransportShowModeLamps(); }
  void UpdateRecLamps() override { TransportUpdateRecLamps(); }
  void StatusRefresh() override { StatusRedrawAll(); }
  void UpdateEndLoc() override { TransportUpdateEndLoc(); }
};

}  // namespace

int ProgramRecordPass(int32_t start, int32_t end, int aheadTakes) {
  TransportSetPassCount(0);
  PlayListSetRecordPass(0);
  // The recorded Parts reach the play offset past their range (what was
  // heard there comes in that much later), while the pass runs: a
  // mixdown's Parts have a record tail of their own.
  PlayListSetRecordTail(MixGetPlayOffset());
  const int laid = ::ArrRecordPass(&start, &end, aheadTakes, nullptr);
  if (!laid) PlayListSetRecordTail(0);
  return laid;
}

// The Takes whose transfers failed are named as the recording stops, before
// the transport says it stopped: the timer would name them only at its next
// slow tick, after a save or a close perhaps.
void ProgramRecordStop(int32_t position) {
  ::ArrRecordStop(position, TransportPassCount());
  PlayListSetRecordTail(0);
  TakeCheckIoError();
}

namespace {

// The mixer document the surface is being told about: a document being
// made is described before it becomes the current one.
MixDoc* gDescribedMix = nullptr;
MixDoc* ConsoleMix() { return gDescribedMix ? gDescribedMix : CurMixDoc(); }

class ProgramConsole final : public ConsoleHost {
 public:
  int MouseCaptured() override { return GetCapture() != nullptr; }
  // Windows held disabled by anything but the surface's own motion.
  int ModalOpen() override { return AppWindowsDisabled() && ConsoleMotionState() == kMotionNone; }
  int NinePinDriveArmed() override { return ::NinePinDriveArmed(); }
  int TransportState() override { return TransportStateOf(TransportLampState()); }
  uint32_t SampleRate() override { return Settings().SampleRate; }
  uint32_t FrameRateCode() override { return Settings().CurFrameRate; }
  uint32_t TimecodeOffset() override { return Settings().TcOffset; }
  int32_t NowLoc() override { return Locs().NowLoc; }
  int32_t ClockLoc() override { return ClockOrNow(); }
  int32_t LeftLoc() override { return Locs().LeftLoc; }
  int32_t RightLoc() override { return Locs().RightLoc; }
  uint32_t PlayRecMode() override { return Settings().PlayRecMode; }
  void SetPlayRecMode(uint32_t mode) override { SetArrParam(7, mode); }
  int32_t Zoom() override { return ArrView().Hzoom; }  // the arrange view's samples per pixel
  int RecState(int32_t track) override { return RecTrkGetState(kRecKindAudio, track); }
  int MarkerValid(int32_t n) override { return MrkIsValid(CurMrkList, static_cast<uint32_t>(n)); }
  void Marker(int32_t n, ConsoleMarkerRec* out) override {
    if (const MrkRec* m = MrkSlot(CurMrkList, static_cast<uint32_t>(n - 1))) {
      out->position = m->Position;
      std::memcpy(out->name, m->Name, std::min(sizeof out->name, sizeof m->Name));
    }
  }
  void MarkerEdit(int code, int32_t n, int32_t p) override {
    MrkEdit(static_cast<uint32_t>(code), static_cast<uint32_t>(n), p);
  }
  void UndoRecord(int create) override { ::UndoRecord(create ? IDS_UNDO_CREATE : IDS_UNDO_MOVE); }
  // The mixer as the surface numbers it: strips in column order, elements
  // over the whole document.
  int MixRebuilding() override { return MixDocRebuilding(); }
  int32_t MixStripCount() override { return MixConsoleStripCount(ConsoleMix()); }
  int MixStrip(int32_t strip, ConsoleStripRec* out) override {
    const MixColumn* c = MixConsoleStrip(ConsoleMix(), strip);
    if (!c) return 0;
    out->index = c->Number;
    out->elements = MixConsoleStripElemCount(c);
    std::memcpy(out->name, c->Name, sizeof out->name - 1);
    out->name[sizeof out->name - 1] = '\0';
    return 1;
  }
  int MixElem(int32_t strip, int32_t index, ConsoleElemRec* out) override {
    int32_t number = 0;
    const ::MixElem* e = MixConsoleStripElem(ConsoleMix(), strip, index, &number);
    if (!e) return 0;
    *out = {strip, number, static_cast<int32_t>(e->Type), e->KnobCount};
    return 1;
  }
  // Structure queries: 0 the strip count, 1 a strip and 2 an element (the
  // record's strip and index words say which), 3 the element count.
  int MixQuery(int32_t a, intptr_t out) override {
    switch (a) {
      case 0: *reinterpret_cast<int32_t*>(out) = MixStripCount(); return 1;
      case 1: {
        auto* rec = reinterpret_cast<ConsoleStripRec*>(out);
        return MixStrip(rec->index, rec);
      }
      case 2: {
        auto* rec = reinterpret_cast<ConsoleElemRec*>(out);
        return MixElem(rec->strip, rec->index, rec);
      }
      case 3: *reinterpret_cast<int32_t*>(out) = MixConsoleElemCount(ConsoleMix()); return 1;
      default: return 0;
    }
  }
  int KnobShift(int32_t elem, int32_t knob) override {
    return std::max(MixConsoleKnobShift(ConsoleMix(), elem, knob), 0);
  }
  int KnobValue(int32_t elem, int32_t knob, int32_t* value) override {
    return MixConsoleKnobValue(ConsoleMix(), elem, knob, value);
  }
  int SetKnob(int32_t elem, int32_t knob, int32_t value) override {
    return MixConsoleSetKnob(ConsoleMix(), elem, knob, value);
  }
  void MxaSetKnobValue(int32_t elem, int32_t knob, int32_t value) override {
    MixConsoleKnobAutomation(ConsoleMix(), elem, knob, value);
  }
  int ElemSet(int32_t elem, int32_t code, intptr_t b) override {
    return MixConsoleElemSet(ConsoleMix(), elem, static_cast<uint32_t>(code), static_cast<uintptr_t>(b));
  }
  void TransportCommand(int cmd) override { TransportRun(cmd); }
  void EnableAppWindows(int on) override { ::EnableAppWindows(on); }
  // The model's locators (the member below is the surface's numbering).
  void LocateNow(int32_t p) override { ::SetLocator(kLocNowLocate, p); }
  void SetNowView(int32_t p) override { ::SetLocator(kLocNowView, p); }
  void SetLocator(int which, int32_t p) override { ::SetLocator(which == 2 ? kLocLeft : kLocRight, p); }
  // The surface's scrub moves the video; its end parks the video's scrub.
  void ScrubStep(int32_t target) override { VideoSetScrubLoc(target); }
  void ScrubEnd() override { VideoSetScrubLoc(-1); }
  // The arrange frame's scroll bars get their scroll message, its buttons
  // a press and a release.
  void WindowMessage(int32_t a, intptr_t b) override {
    HWND frame = ArrFrameWnd();
    if (!frame) return;
    if (a == kArrHScroll || a == kArrVScroll) {
      SendMessageA(frame, a == kArrHScroll ? WM_HSCROLL : WM_VSCROLL, static_cast<WPARAM>(b), 0);
      return;
    }
    const bool right = b == 1;
    SendMessageA(frame, right ? kArrMsgBtnRightDown : kArrMsgBtnLeftDown, static_cast<WPARAM>(a), 0);
    SendMessageA(frame, right ? kArrMsgBtnRightUp : kArrMsgBtnLeftUp, static_cast<WPARAM>(a), 0);
  }
  void ToolButton(intptr_t b) override { ToolWndClick(b == 9 ? 1 : 0); }
  int ToolAtIndex(int32_t n) override { return ::ToolAtIndex(n); }
  void ToolSelect(int slot, int tool) override { ::ToolSelect(slot, tool); }
  void SetRecReady(int32_t track, int state) override {
    ::SetRecReady(kRecKindAudio, track, track, state == 2 ? kRecReadyArm : kRecReadySafe);
  }
  // The loop as the surface left the mode: on or off.
  void SeamlessLoopChanged() override {
    const int on = (Settings().PlayRecMode & kModeLoop) ? 1 : 0;
    UnitsSetLoop(1, on, 0);
    MidiSetLoopRange(on, 1);
    TransportUpdateEndLoc();
  }
  int LoopAllowed() override { return GetSyncIn() == kSyncInternal; }
  void MenuCheck(uint32_t id, int checked) override { MainMenuCheck(id, checked); }
  void ShowModeLamps() override { TransportShowModeLamps(); }
  uint32_t TimeMs() override { return GetTickCount(); }
};

// MIDI's view of the program.
const MidiPlayHost kMidiHost = {
    [] { return TransportStateOf(TransportLampState()); },
    [] { return ArrRecordPassPending(); },
    [] { return IsSeamlessLoopOn(); },
    [] { return Locs().NowLoc; },
    [] { return Locs().LeftLoc; },
    [] { return Locs().RightLoc; },
    [] { return Settings().PlayRecMode; },
    [] { return static_cast<int32_t>(Settings().PreRoll); },
    [] { return static_cast<int32_t>(Settings().PostRoll); },
    [] { return TransportPassCount(); },
    [] { return std::max<int32_t>(TransportPassLimit(), 1); },
    [](uint32_t id, const char* arg) {
      if (arg) MessageBoxById(nullptr, id, kMbWarnOk, arg);
      else MessageBoxById(nullptr, id, kMbWarnOk);
    },
};

ProgramTransport gTransport;
ProgramConsole gConsole;

}  // namespace

void ProgramLinksInit() {
  static bool done = false;
  if (done) return;
  done = true;
  TransportBind(&gTransport);
  ProgramArrangeSeamsInit();
  ConsoleBind(ProgramConsoleLib(), &gConsole);
  MidiSetHost(&kMidiHost);
  MidiBindLib(ProgramMidiLib());
}

void ConsoleNotifyKnob(int32_t elem, int32_t knob, int32_t value) {
  ProgramLinksInit();
  ConsoleSendKnob(elem, knob, value);
}

void ConsoleNotifyMixer(MixDoc* doc) {
  ProgramLinksInit();
  gDescribedMix = doc;
  ConsoleNotifyMixer();
  gDescribedMix = nullptr;
}
