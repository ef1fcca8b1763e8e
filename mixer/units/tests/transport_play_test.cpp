// Play pressed on the program's transport: an arrangement of Takes on disk
// is compiled to play lists, sent through qvNatDev.dll to qvNatRec.dll, the
// transport's Play and Stop commands run as the menu runs them, and what the
// recorder played reaches the simulated machine's (QvSim.dll) Corbelle card
// through the mixer's stereo native track element (the first two tracks)
// and its output element into outputs 1-2, which the machine writes to a
// WAV file. Each output must equal, sample for sample, the sound computed
// here from the Parts' gains of its track, both from the same frame on.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mixer/arrange/arrview.h"
#include "mixer/arrange/seamtable.h"
#include "mixer/units/win32/transport_host.h"
#include "mixer/model/arr.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/marker.h"
#include "mixer/arrange/services.h"
#include "mixer/mix/mixdoc.h"
#include "mixer/mix/mixdsp.h"
#include "mixer/mix/services.h"
#include "mixer/mix/win32/mixwin.h"
#include "mixer/model/options.h"
#include "mixer/model/recready.h"
#include "mixer/model/settings.h"
#include "mixer/model/take.h"
#include "mixer/model/takeattr.h"
#include "mixer/model/takeio.h"
#include "mixer/model/undo.h"
#include "tests/win32/runfolder.h"
#include "mixer/shell/services.h"
#include "mixer/shell/win32/arrseams_win.h"
#include "mixer/units/natlink.h"
#include "mixer/mix/tests/cardhost.h"
#include "mixer/mix/tests/mixfake.h"
#include "kernel/mixdspcmd.h"
#include "mixer/units/services.h"
#include "mixer/units/tests/wavdata.h"
#include "mixer/units/transportbar.h"
#include "mixer/units/win32/transportbar_win.h"
#include "native/qvNatRec/fade.h"
#include "Drv/Qvdrv/qvdrv.h"
#include "kernel/protocol.h"
#include "sim/machine/simmachine.h"
#include "sim/pcidsp/hostif.h"
#include "tests/dropout.h"
#include "tests/win32/shot.h"
#include "mixer/units/tests/arrplay.h"

namespace fs = std::filesystem;

// The main frame's services that the unit binding and the dialogs reach;
// this test opens no units and shows no dialog.
int FatalDspError(HANDLE, int code) {
  ADD_FAILURE() << "fatal DSP error " << code;
  return 0;
}
void* MainAccelTable() { return nullptr; }

namespace {

using namespace arrplay;

std::string ModelDir(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s + "\\";
}

// The bar's pixels as it draws itself, top-down rows of 0x00RRGGBB; saved as
// a BMP when HRL_BAR_SHOT names a file.
std::vector<uint32_t> Snapshot(HWND wnd, int* width, int* height) {
  RECT r;
  GetClientRect(wnd, &r);
  *width = r.right;
  *height = r.bottom;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = *width;
  bi.bmiHeader.biHeight = -*height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  PrintWindow(wnd, dc, PW_CLIENTONLY);
  GdiFlush();
  std::vector<uint32_t> px(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + *width * *height);
  char shot[MAX_PATH];
  if (GetEnvironmentVariableA("HRL_BAR_SHOT", shot, sizeof shot) > 0)
    hrl_test::WriteBmp(shot, bi.bmiHeader, px.data(), px.size() * 4);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return px;
}

std::string FieldText(HWND bar, int id) {
  char text[64] = {};
  GetDlgItemTextA(bar, id, text, sizeof text);
  return text;
}

// The mixer's host: one unit whose card is the simulated machine's first
// board, its mixer DSPs taking the blocks as the card's commands (under the
// card's bus lock, as its stream engine runs them).
class CardHost : public RecordingHost {
 public:
  simpcidsp::HostInterface* card = nullptr;
  CardHost() { mixerDsps = 4; }
  int DspBlock(int, int dsp, uint32_t memory, uint32_t op, uint32_t address, uint32_t count,
               uint32_t* words) override {
    std::lock_guard hold(card->BusLock());
    return cardmix::CardDspBlock(card->mixer, dsp, memory, op, address, count, words);
  }
};

class TransportPlay : public ::testing::Test {
 protected:
  // The simulated machine's card, and the current mix: a stereo native
  // track element on tracks 1-2 and a stereo output into outputs 1-2 (which
  // passes its inputs unchanged at its defaults). The element modules are
  // the test's folder's: qvNatRec.dll, which qvNatDev.dll loads from there
  // too, and the main module.
  void SetUp() override {
    root = fs::temp_directory_path() / ("hrl-transport-play-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root);
    DeleteFileA(kOutputs);
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    simmachine::Reset();
    simmachine::CheckLockOrder();
    ASSERT_NE(simmachine::AddPciBoard(BoardIdCbl), nullptr);
    host.card = simmachine::PciBoardInterface(0);
    host.card->mixer.population = 0x0F;  // mixer DSPs at positions 0 to 3
    // Opened as the units open it, the card boots.
    card = qvDevOpen("Qvcbl0", GENERIC_READ | GENERIC_WRITE, 0, 0);
    ASSERT_NE(card, nullptr);
    MixLoadElemLibs(runfolder::ProgramDir().c_str());
    MixSetHost(&host);
    MixDoc* doc = MixDocCreate(0);
    ASSERT_NE(doc, nullptr);
    MixCurrentDoc() = doc;
    MixColumn* col = MixColumnCreate(doc, 0, "Tracks 1-2", 0, 0);
    MixElem* nat = col ? MixElemCreate(221, col, 0, 0, 0, 0) : nullptr;
    MixElem* out = col ? MixElemCreate(922, col, 30, 0, 0, 0) : nullptr;
    ASSERT_TRUE(nat && out) << "qvNatRec.dll and Qvmxel1.dll beside the test";
    nat->Routing = MixEncodeRouting(0, 5, 0);
    out->Routing = MixEncodeRouting(0, 2, 0);
    ASSERT_EQ(MixerDspAllocate(doc), 1);
    ASSERT_NE(out->Dsp, nullptr);
    ASSERT_TRUE(host.messages.empty());
    ASSERT_EQ(TakeStoreOpen(), 1);
    Settings().SampleRate = 48000;
  }
  void TearDown() override {
    NatDevCloseAll();
    MixDocDestroy(MixCurrentDoc());
    MixCurrentDoc() = nullptr;
    MixFreeElemLibs();
    MixSetHost(nullptr);
    if (card) qvDevClose(card);
    if (CurArr) ArrHeap.Free(CurArr);
    CurArr = nullptr;
    TakeStoreClose();
    std::error_code ec;
    fs::remove_all(root, ec);
    EXPECT_EQ(simmachine::LockOrderInversions(), "") << "locks taken in two orders";
  }
  static constexpr const char* kOutputs = "QvSim board 0 out 1-2.wav";
  CardHost host;
  QVDEVHANDLE card = nullptr;
  fs::path root;
};

TEST(ProgramSeams, StartUpSetsEverySeamOfTheArrangement) {
  ProgramLinksInit();
  EXPECT_EQ(ArrUnsetSeams(), std::vector<std::string>{});
}

TEST_F(TransportPlay, PlayAndStopCaptureTheArrangementSampleExactly) {
  std::vector<int32_t> words[2];
  TakeRec* takes[2] = {MakeTake(ModelDir(root), 0, kTakeSamples, &words[0]),
                       MakeTake(ModelDir(root), 1, kTakeSamples, &words[1])};
  ASSERT_TRUE(takes[0] && takes[1]);
  CurArr = MakeArr(takes);
  ASSERT_NE(CurArr, nullptr);

  const NatDiskCallbacks disk = {TakeReadSamples, TakeWriteSamples};
  ASSERT_EQ(NatDevOpenAll(128, &disk), 1);
  ASSERT_EQ(NatLinkDeviceCount(), 2) << "qvNatDev.dll and qvNatRec.dll beside the test";
  // The device opened: the mix's native track element attached to it.
  ASSERT_TRUE(host.messages.empty()) << "the native track element cannot play (message " << host.messages[0] << ")";
  Locs().NowLoc = 0;
  RebuildAndPrepPlayLists(CurArr, 0);

  // The transport bar under a frame of its own shows the lamps and fields.
  HWND frame = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 760, 60, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  RegisterTapeTransWnd(GetModuleHandleA(nullptr));
  HWND bar = TransportBarCreate(frame);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(FieldText(bar, kFieldNowTimecode), "00:00:00:00");
  EXPECT_EQ(FieldText(bar, kFieldNowBars), "0001.01.000");
  EXPECT_EQ(FieldText(bar, kFieldMeter), "04/04");
  EXPECT_EQ(FieldText(bar, kFieldTempo), "120.00");

  TransportCommand(13);  // Play, as the menu's Play runs it
  EXPECT_EQ(TransportState(), kTransportPlaying);
  {
    // The play lamp (the fourth button, after rewind, fast forward and
    // stop) is lit green; the record lamp (the fifth) is dark.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = Snapshot(bar, &w, &h);
    ASSERT_EQ(h, kTransportBarHeight);
    const auto at = [&](int x, int y) { return px[static_cast<size_t>(y * w + x)] & 0xFFFFFF; };
    EXPECT_EQ(at(4 + 3 * 38 + 4, 8), 0x00DC00u);
    EXPECT_EQ(at(4 + 4 * 38 + 4, 8), 0x404040u);
  }
  for (int i = 0; i < 2000 && GetCurrentLoc() < kSpan + 4800; ++i) Sleep(10);
  EXPECT_GE(GetCurrentLoc(), kSpan) << "the recorder's clock did not run";
  // The arrange view at close zoom, drawn from samples before the play
  // and from overviews during it.
  ArrViewRec& view = ArrView();
  const ArrViewRec savedView = view;
  view.CloseZoom = 1;
  view.SamplesDrawn = 1;
  view.WavesDeferred = 1;
  TransportCommand(3);  // Stop, as the menu's Stop runs it
  TransportCommand(5);
  EXPECT_EQ(TransportState(), kTransportStopped);
  EXPECT_GE(Locs().NowLoc, kSpan) << "stop leaves the now position where play stopped";
  // The stop refreshes the arrange window as after a locate: the waveforms
  // owed to the samples are repainted, and none counts as drawn from them.
  EXPECT_EQ(view.WavesDeferred, 0);
  EXPECT_EQ(view.SamplesDrawn, 0);
  view = savedView;
  EXPECT_NE(FieldText(bar, kFieldNowTimecode), "00:00:00:00") << "the stop position is shown";
  DestroyWindow(frame);

  // The outputs' file is complete once the mix is gone: the native tracks'
  // stream stops, and with it the card's outputs.
  MixDocDestroy(MixCurrentDoc());
  MixCurrentDoc() = nullptr;
  std::vector<int32_t> played;
  for (int i = 0; i < 500 && played.size() < 2 * static_cast<size_t>(kSpan); ++i) {
    Sleep(10);
    played = ReadWavWords(kOutputs);
  }
  const size_t frames = played.size() / 2;
  ASSERT_GE(frames, static_cast<size_t>(kSpan));
  // Where track 1's first Part begins on the left; both tracks from there,
  // as the card's 24-bit samples.
  const std::vector<int32_t> want[2] = {Reference(words, 1), Reference(words, 2)};
  const auto step = [](std::vector<int32_t> v) {
    for (int32_t& x : v) x &= ~0xFF;
    return v;
  };
  size_t at = 0;
  while (at + kSpan <= frames && played[2 * (at + 1000)] == 0) ++at;
  ASSERT_LE(at + kSpan, frames) << "track 1 is not on the left output";
  // Sample for sample, but for the halves the native stream reported it
  // missed (its thread woke too late on a loaded machine), each as the
  // card plays such a half; the Play started at location 0.
  const std::vector<int32_t> exact[2] = {step(want[0]), step(want[1])};
  const auto right = [&](size_t t) {
    return played[2 * (at + t)] == exact[0][t] && played[2 * (at + t) + 1] == exact[1][t];
  };
  RecMissed runs[RecMissedLog::kKept] = {};
  const int32_t noted = NatLinkMissed(0, runs, RecMissedLog::kKept);
  EXPECT_EQ(dropout::WrongFrames(played, 2, int64_t(at), kSpan, right, dropout::FromRuns(runs, noted, 0)), 0);
}

// Record pressed on the program's transport with record track 1 armed on
// Virtual Track 2: the record pass lays a Part over a Take made ahead in the
// record folder and directs track 1's recording into it while the transport
// runs; Stop leaves the Part playing channel 1, ending where the recording
// stopped, its Take as long as the Part. (The simulated machine feeds the
// recorder no input, so the stop's wait for the last audio ends on the
// recorder standing still.)
TEST_F(TransportPlay, RecordLaysTheNewPartAndStopSettlesIt) {
  std::vector<int32_t> words[2];
  TakeRec* takes[2] = {MakeTake(ModelDir(root), 0, kTakeSamples, &words[0]),
                       MakeTake(ModelDir(root), 1, kTakeSamples, &words[1])};
  ASSERT_TRUE(takes[0] && takes[1]);
  CurArr = MakeArr(takes);
  ASSERT_NE(CurArr, nullptr);
  const fs::path recDir = root / "rec";
  fs::create_directories(recDir);
  const NatDiskCallbacks disk = {TakeReadSamples, TakeWriteSamples};
  ASSERT_EQ(NatDevOpenAll(128, &disk), 1);
  TransportCommand(3);  // the program's transport bound and stopped
  TransportCommand(5);
  ProcSetFolder(ModelDir(recDir).c_str());
  uint32_t error = 0;
  CurMrkList = MrkListNew(&error);  // the undo step keeps the markers too
  ASSERT_NE(CurMrkList, nullptr);
  CurArr->Trk[2].RecTrack = 1;
  CurArr->Trk[2].RecKind = kRecKindAudio;
  RecTrkSetState(kRecKindAudio, 1, kRecTrkReady);
  Locs().NowLoc = 0;
  Locs().LeftLoc = 0;
  Locs().RightLoc = 96000;
  RebuildAndPrepPlayLists(CurArr, 0);

  TransportCommand(15);  // Record, as the menu's Record runs it
  ASSERT_EQ(TransportState(), kTransportRecording);
  std::vector<PartRec> laid;
  ArrForEachTrackPart(CurArr, 2, [&](uint32_t, const PartRec& p) { laid.push_back(p); });
  ASSERT_EQ(laid.size(), 1u);
  EXPECT_EQ(laid[0].PlayChannel, -1);
  EXPECT_EQ(laid[0].TakeKind, kTakeAudio);
  for (int i = 0; i < 2000 && GetCurrentLoc() < 24000; ++i) Sleep(10);
  TransportCommand(3);  // Stop
  TransportCommand(5);
  EXPECT_EQ(TransportState(), kTransportStopped);

  laid.clear();
  ArrForEachTrackPart(CurArr, 2, [&](uint32_t, const PartRec& p) { laid.push_back(p); });
  ASSERT_EQ(laid.size(), 1u);
  EXPECT_EQ(laid[0].PlayChannel, 1);
  EXPECT_EQ(laid[0].Start, 0);
  // The stop cuts the mixer's play offset (the native record latency) off
  // the head of the Take: the Part is that much shorter than the run.
  EXPECT_GE(laid[0].Length, 24000 - MixGetPlayOffset());
  EXPECT_LT(laid[0].Length, 96000);
  TakeRec* take = TakeFromRef(laid[0].Take);
  ASSERT_NE(take, nullptr);
  // The stop cuts the Take to end where its Part ends: every sample it
  // keeps is one the recording heard.
  EXPECT_EQ(TakeGetAttr(take, kTakeAttrLength), static_cast<uint64_t>(laid[0].Length));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(recDir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  RecTrkSetState(kRecKindAudio, 1, kRecTrkAbsent);
  UndoForgetAll();
  MrkHeap.Free(CurMrkList);
  CurMrkList = nullptr;
}

}  // namespace
