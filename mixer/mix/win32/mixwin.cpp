#include "mixer/mix/win32/mixwin.h"

#include <windows.h>

#include <algorithm>

#include "mixer/model/automviews.h"
#include "mixer/model/recchan.h"
#include "mixer/arrange/services.h"
#include "mixer/mix/dspaccess.h"
#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/mixnotify.h"
#include "mixer/mix/win32/winlib.h"
#include "mixer/model/host.h"
#include "mixer/model/arr.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/trkcolors.h"
#include "mixer/mix/framelayout.h"
#include "common/program/wndtable.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"

namespace {

uint32_t FlagsOf(uint32_t kind) {
  switch (kind) {
    case kMixMsgYesNo: return MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL;
    case kMixMsgYesNoCancel: return MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL;
    default: return MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL;
  }
}

class ProgramHost : public MixHost {
 public:
  int Message(uint32_t id, uint32_t kind, const char* arg) override {
    return MessageBoxById(nullptr, id, FlagsOf(kind), arg ? arg : "");
  }
  void ConsoleNotifyMixer(MixDoc* doc) override { ::ConsoleNotifyMixer(doc); }
  void ConsoleNotifyKnob(MixElem* elem, int32_t knob, int32_t value) override {
    const int32_t number = MixConsoleElemNumber(MixCurrentDoc(), elem);
    if (number >= 0) ::ConsoleNotifyKnob(number, knob, value);
  }
  void RedrawTrackHeaders() override { ArrRedrawWindows(); }
  void DestroyWnd(WndHandle wnd) override { DestroyWindow(static_cast<HWND>(wnd)); }
  void SetRecReady(int t, int arm) override {
    ::SetRecReady(kRecKindAudio, t + 1, t + 1, arm ? kRecReadyArm : kRecReadySafe);
  }
  void UnitMessage(uint32_t id, int unit) override { MessageBoxById(nullptr, id, FlagsOf(kMixMsgExclamation), unit); }
  int UnitCount() override { return ::UnitCount(); }
  // The mixer counts units from 0, the unit table from 1.
  int UnitHasMixerDsps(int unit) override { return UnitHasMixDsps(unit + 1); }
  int UnitMixerDspCount(int unit) override { return static_cast<int>(UnitMixDspCount(unit + 1)); }
  // A unit whose card did not open has no DSPs to run its elements on
  // (start-up said the card did not open): they are shown greyed.
  // A unit in use whose card alone opened (a slot with neither is no unit).
  int UnitCardOnly(int unit) override { return UnitIsOpen(unit + 1) && UnitIsCardOnly(unit + 1); }
  void StartupText(const char* text) override { SetStartupText(text, 0); }
  int UnitPresent(int unit) override { return UnitIsOpen(unit + 1) && !UnitCardFailed(unit + 1); }
  uint32_t SampleRate() override { return Settings().SampleRate; }
  uint32_t TempoX100AtStart() override { return Settings().Tempo; }
  void MeterAtStart(uint32_t meter[2]) override {
    meter[0] = Settings().MeterNum;
    meter[1] = Settings().MeterDen;
  }
  int TransportState() override { return ::TransportState(); }
  int FrameBorder() override { return MainFrameLayout().FrameBorder; }
  int MixerTopOffset() override { return MainFrameLayout().MixerTopOffset; }
  uint32_t TimerCount() override { return GetTickCount(); }
  int32_t LeftLocator() override { return Locs().LeftLoc; }
  int32_t RightLocator() override { return Locs().RightLoc; }

  int AutRecTrackState(int t) override { return RecTrkGetState(kRecKindAutom, t + 1); }
  int AudioRecTrackState(int t) override { return RecTrkGetState(kRecKindAudio, t + 1); }
  void SetAudioRecTrackState(int t, int state) override { RecTrkSetState(kRecKindAudio, t + 1, state); }
  void SetAutRecTrackState(int t, int state) override { RecTrkSetState(kRecKindAutom, t + 1, state); }
  // The automation record command with the transport stopped records its
  // range as the transport records one: Parts laid on the armed record
  // tracks, settled at the end. Nothing plays meanwhile: the range is laid
  // whole, wherever the transport stands.
  int RecordPass(int32_t start, int32_t end) override { return ProgramRecordPass(start, end, 0); }
  // Its Take is written at once, as the transport writes the automation
  // Takes a recording changed when it stops: nothing else would write it
  // before the program ends.
  void RecordStop(int32_t position) override {
    ProgramRecordStop(position);
    MxaWriteChangedTakes(1);
  }
  // After it: the arrange windows show the new Parts, the transport bar
  // and status bar the positions.
  void RefreshDisplays() override {
    ArrRedrawWindows();
    TransportShowNowBars();
    TransportShowNowTimecode();
    StatusRedrawAll();
  }
  MixAutRecordSettings AutRecordSettings() override {
    MixAutRecordSettings s;
    s.firstTimeMs = Settings().AutoTouchTimeout;
    s.secondTimeMs = Settings().AutoReturnTime;
    return s;
  }
  // The stretches of Automation Parts that play (a covered Part's stretch
  // does not): their play channel is their automation track (1..128); those
  // being recorded carry their automation record track in their negative
  // play channel.
  void AutomationParts(std::vector<MixAutPart>* out) override {
    out->clear();
    for (const ArrAutomView& v : ArrAutomationViews(CurArr)) {
      TakeRec* take = TakeFromRef(ArrPart(CurArr, v.slot)->Take);
      if (take)
        out->push_back({v.track, static_cast<uint32_t>(v.start), static_cast<uint32_t>(v.length),
                        static_cast<uint32_t>(v.offset), take, v.recording});
    }
  }
  // Knob moves while recording are placed at the recorder's location.
  uint32_t RecordingUnitClock() override { return static_cast<uint32_t>(std::max(GetCurrentLoc(), 0)); }
  uint32_t AudioTrackColor(int t) override { return t >= 0 && t < kTrkColorCount ? TrkColors[t] : 0; }

  uint32_t TakeWord(void* take, uint32_t attr) override {
    return static_cast<uint32_t>(TakeGetAttr(static_cast<TakeRec*>(take), attr));
  }
  int TakeSetWord(void* take, uint32_t attr, uint32_t value) override {
    return TakeSetAttr(static_cast<TakeRec*>(take), attr, value, nullptr);
  }
  int TakeData(void* take, int write, uint32_t pos, uint32_t count, void* buf) override {
    return TakeDataIo(static_cast<TakeRec*>(take), write, pos, count, buf, nullptr);
  }

  void SetMenuChecks(MixDoc* doc) override {
    HMENU menu = GetMenu(static_cast<HWND>(WndTable[kMainWnd]));
    if (!menu || !doc) return;
    // Edit mode is on while the edit lock is 0.
    const int marks[3][2] = {{41558, !doc->EditLock}, {41559, doc->AutomEnable != 0}, {41560, doc->DelayComp != 0}};
    for (const auto& m : marks) CheckMenuItem(menu, m[0], MF_BYCOMMAND | (m[1] ? MF_CHECKED : MF_UNCHECKED));
  }
  // Blocks for a mixer DSP go through the units' DSP command layer.
  int DspBlock(int unit, int dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
               uint32_t* words) override {
    return UnitMixDspBlock(unit + 1, dsp, memory, MixDspAccessOfOp(op), address, count, words);
  }
};

// The element callback: solo and record requests, knob moves and the rest.
int32_t ELEMAPI MixElemNotify(void* hostContext, uint32_t code, uintptr_t value) {
  return MixDocElemNotify(static_cast<MixElem*>(hostContext), code, value);
}

ProgramHost g_host;

}  // namespace

void MixProgramSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  MixSetHost(&g_host);
  MixSetAutLib(&DllAutLib());
  ElemSetHostCallbacks(&DspCommandBlock, &MixElemNotify);
}

MixDoc*& MixCurrentDoc() {
  static MixDoc* doc = nullptr;
  return doc;
}

std::string& MixCurrentPath() {
  static std::string path;
  return path;
}
