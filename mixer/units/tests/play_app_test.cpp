// The real HRL Mixer.exe from a run folder with the native engine, the
// simulated machine and the console stand-in beside it: Play and Stop are
// pressed through the program's own command path (the main menu's
// commands), the console hears the transport, and the card's outputs 1-2,
// fed by a mix of native track elements, EQs and output faders that the
// program opens as its last mix, hold what the native devices played: in
// silence with no arrangement, and the reference render of each track on
// its own side with an arrangement of real Take files opened through the
// program's own Open command and file dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mixer/demo/demomix.h"
#include "mixer/model/arrfile.h"
#include "mixer/model/arrheap.h"
#include "mixer/model/settings.h"
#include "tests/win32/runfolder.h"
#include "mixer/units/tests/wavdata.h"
#include "tests/win32/appdrive.h"
#include "mixer/units/tests/arrplay.h"

namespace {

// The card's output file of outputs 1-2, in the program's current folder.
constexpr const char* kOutputs = "QvSim board 0 out 1-2.wav";

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Dismisses message boxes of the process (a missing-unit note and the like).
BOOL CALLBACK CloseBoxes(HWND wnd, LPARAM lParam) {
  DWORD owner = 0;
  char cls[16];
  GetWindowThreadProcessId(wnd, &owner);
  if (owner == static_cast<DWORD>(lParam) && GetClassNameA(wnd, cls, sizeof cls) &&
      std::strcmp(cls, "#32770") == 0 && IsWindowVisible(wnd))
    PostMessageA(wnd, WM_COMMAND, IDOK, 0);
  return TRUE;
}

struct DialogSearch {
  DWORD pid;
  HWND wnd;
};

// A shown dialog of the process, or null.
BOOL CALLBACK FindDialogOf(HWND wnd, LPARAM lParam) {
  auto* s = reinterpret_cast<DialogSearch*>(lParam);
  DWORD owner = 0;
  char cls[16];
  GetWindowThreadProcessId(wnd, &owner);
  if (owner != s->pid || !IsWindowVisible(wnd) || !GetClassNameA(wnd, cls, sizeof cls) ||
      std::strcmp(cls, "#32770") != 0)
    return TRUE;
  s->wnd = wnd;
  return FALSE;
}
HWND ShownDialog(DWORD pid) {
  DialogSearch s = {pid, nullptr};
  EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&s));
  return s.wnd;
}

// The text of a dialog and of its static items, for a failure message.
std::string DialogText(HWND dlg) {
  char text[512] = "";
  GetWindowTextA(dlg, text, sizeof text);
  std::string out = text;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (SendMessageTimeoutA(c, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000,
                            nullptr) && text[0])
      out += std::string(" | ") + text;
  }
  return out;
}

// The program started in the run folder with the native engine, the
// simulated machine and the console stand-in beside it, until its main frame
// shows (message boxes of the start-up dismissed) and the engine has
// settled.
struct Program {
  PROCESS_INFORMATION pi = {};
  HWND frame = nullptr;
  std::string log;  // the console stand-in's log

  bool Start(const std::string& run, const std::string& console) {
    for (const char* dll : {"QvSim.dll", "qvNatDev.dll", "qvNatRec.dll", "QvConInt.dll"})
      if (!runfolder::Copy(runfolder::ProgramDir() + dll, run + dll)) return false;
    DeleteFileA(console.c_str());
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    SetEnvironmentVariableA("QVCIN_LOG", console.c_str());
    if (!runfolder::Start(run, &pi)) return false;
    log = console;
    const auto poll = [this] { EnumWindows(CloseBoxes, static_cast<LPARAM>(pi.dwProcessId)); };
    if (!appdrive::WaitFor([&] { return (frame = runfolder::FindMainFrame(pi.dwProcessId, false)) != nullptr; }, poll))
      return false;
    EXPECT_TRUE(appdrive::WaitUntilSettled(pi.dwProcessId, frame, poll)) << "start-up did not settle";
    return true;
  }
  // Play until the card's outputs 1-2 (the file `outputs`) have played a
  // second and a half more, then Stop, until the console hears it.
  void PlayAndStop(const std::string& outputs) {
    appdrive::OutputCounter played(outputs);
    PostMessageA(frame, WM_COMMAND, 41419, 0);  // Play
    EXPECT_TRUE(appdrive::WaitFor([&] { return played.Update() >= 72000; }, [] {})) << "the outputs did not play";
    PostMessageA(frame, WM_COMMAND, 41418, 0);  // Stop
    EXPECT_TRUE(appdrive::WaitFor(
        [&] {
          const std::vector<int> states = appdrive::TransportNotices(log);
          return !states.empty() && states.back() == appdrive::kTransportStopped;
        },
        [] {}))
        << "the transport did not stop";
  }
  ~Program() {
    if (!pi.hProcess) return;
    if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, appdrive::kStepMs), WAIT_OBJECT_0);
    if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    SetEnvironmentVariableA("QVCIN_LOG", nullptr);
  }
};

// The card (the simulated machine's Corbelle) with its mixer, and the mix
// the program opens at start: tracks 1 and 2 each through a native track
// element, an EQ without bands and an output fader at 0 dB, panned to the
// left and to the right of outputs 1-2. The main element module in the
// mixer's module folder; the native track element is found in the
// program's own folder (the second module folder), where qvNatDev.dll
// loads qvNatRec.dll. The card's output file of outputs 1-2 is removed.
bool PrepareMix(const std::string& run) {
  const std::string ini = run + "HRLMixerDef.INI", mix = run + "Play.MIX";
  CreateDirectoryA((run + "MixElem").c_str(), nullptr);
  if (!runfolder::Copy(runfolder::ProgramDir() + "Qvmxel1.dll", run + "MixElem\\Qvmxel1.dll")) return false;
  std::vector<demo::MixStrip> strips = {{0, 1, {100, 8000}, {100, 100}, {0, 0}, 32768, 0, 0},
                                        {1, 1, {100, 8000}, {100, 100}, {0, 0}, 32768, 128, 0}};
  DeleteFileA((run + kOutputs).c_str());
  return demo::WriteMixFile(mix.c_str(), strips) == 1 &&
         WritePrivateProfileStringA("MainWnd", "CorbDevicePath", "Qvcbl0", ini.c_str()) &&
         WritePrivateProfileStringA("MainWnd", "MixElemLibPath", "MixElem\\", ini.c_str()) &&
         WritePrivateProfileStringA("MainWnd", "MixElemLibPath2", ".\\", ini.c_str()) &&
         WritePrivateProfileStringA("MainWnd", "ActMix", mix.c_str(), ini.c_str());
}

TEST(PlayApp, PlayAndStopRunTheTransportAndTheCardsOutputs) {
  std::string run = runfolder::Prepare(
      "hrl_play_run",
      "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\nConsoleEnable=1\r\n");
  ASSERT_FALSE(run.empty());
  ASSERT_TRUE(PrepareMix(run));
  const std::string console = run + "console.log";
  {
    Program app;
    ASSERT_TRUE(app.Start(run, console)) << "no main frame";
    app.PlayAndStop(run + kOutputs);
    // Nor after the play: the building of the waveform overviews ends
    // without a box.
    HWND late = nullptr;
    EXPECT_TRUE(appdrive::WaitFor([&] { return (late = ShownDialog(app.pi.dwProcessId)) == nullptr; }, [] {}))
        << DialogText(late);
  }
  const std::vector<int32_t> played = ReadWavWords(run + kOutputs);

  // The outputs ran from the mix's start until the program's shutdown reset
  // the mixer DSPs, through the play time, more than a second at the card's
  // rate, all silence.
  ASSERT_GE(played.size(), 2 * 48000u) << "the native tracks' stream did not run";
  size_t loud = 0;
  for (int32_t v : played) loud += v != 0;
  EXPECT_EQ(loud, 0u);
  // The console was registered, heard play (4 - 3) and then stop (4 - 2).
  const std::string log = ReadAll(console);
  const size_t reg = log.find("register\n");
  const size_t play = log.find("notify 0 1 0\n", reg);
  const size_t stop = log.find("notify 0 2 0\n", play);
  EXPECT_NE(reg, std::string::npos) << log.substr(0, 200);
  EXPECT_NE(play, std::string::npos);
  EXPECT_NE(stop, std::string::npos);
  EXPECT_NE(log.find("unregister\n", stop), std::string::npos);
}

// The lines of the console log from `from` on that start with `head`.
size_t CountLines(const std::string& log, const std::string& head, size_t from = 0) {
  size_t n = 0;
  for (size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1))
    n += at == 0 || log[at - 1] == '\n';
  return n;
}

// Commands of the surface reach the program's windows and modes: the
// arrange frame's zoom button zooms (the surface hears the new zoom), the
// tool window's button is pressed, the loop mode bit (the play/record
// mode's bit 0x1) and the option bits are set and reported back.
TEST(PlayApp, SurfaceCommandsZoomTheArrangeWindowAndSetTheModes) {
  std::string run = runfolder::Prepare(
      "hrl_console_run",
      "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\nConsoleEnable=1\r\n");
  ASSERT_FALSE(run.empty());
  const std::string console = run + "console.log";
  std::string log;
  {
    Program app;
    ASSERT_TRUE(app.Start(run, console)) << "no main frame";
    const HWND surface = appdrive::WaitForSurface(app.pi.dwProcessId, console, [] {});
    ASSERT_NE(surface, nullptr);
    const size_t registered = ReadAll(console).size();
    auto command = [&](int kind, WPARAM a, LPARAM b) {
      return SendMessageTimeoutA(surface, WM_APP + kind, a, b, SMTO_ABORTIFHUNG, 5000, nullptr);
    };
    ASSERT_NE(command(5, 2, 0), 0);      // horizontal zoom out
    ASSERT_NE(command(9, 1 | 4, 1 | 4), 0);  // loop and the second option on
    ASSERT_NE(command(9, 4, 0), 0);      // the second option off again
    log = ReadAll(console).substr(registered);
  }
  EXPECT_EQ(CountLines(log, "notify 8 0 "), 1u) << log;
  EXPECT_NE(log.find("command 5 2 -> 1"), std::string::npos) << log;
  EXPECT_NE(log.find("notify 11 5 7\ncommand 9 5 -> 1"), std::string::npos) << log;
  EXPECT_NE(log.find("notify 11 1 7\ncommand 9 4 -> 1"), std::string::npos) << log;
}

// The arrangement file and its Takes, written by the model as the program
// writes them: the Takes in the run folder's Take folder, the arrangement
// in the run folder.
TEST(PlayApp, AnOpenedArrangementPlaysAsTheReferenceRender) {
  std::string run = runfolder::Prepare(
      "hrl_play_arr_run",
      "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\nConsoleEnable=1\r\n");
  ASSERT_FALSE(run.empty());
  ASSERT_TRUE(PrepareMix(run));
  const std::string takeDir = run + "Takes\\";
  ASSERT_TRUE(WritePrivateProfileStringA("MainWnd", "DomainDirectory1", takeDir.c_str(),
                                         (run + "HRLMixerDef.INI").c_str()));
  const std::string arrPath = run + "played.ARR";
  for (const char* old : {"T0", "T1"}) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((takeDir + old + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) continue;
    do DeleteFileA((takeDir + fd.cFileName).c_str());
    while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  CreateDirectoryA(takeDir.c_str(), nullptr);
  // The debug log, where the program reports the halves its native stream
  // missed.
  CreateDirectoryA((run + "Log").c_str(), nullptr);
  DeleteFileA((run + "Log\\QVBUG.LOG").c_str());
  // The waveform overviews of the opened Takes are built there (the
  // default folder, as an installation has it).
  CreateDirectoryA((run + "Wvf").c_str(), nullptr);
  DeleteFileA(arrPath.c_str());

  std::vector<int32_t> words[2];
  {
    ASSERT_EQ(TakeStoreOpen(), 1);
    Settings().SampleRate = 48000;
    TakeRec* takes[2] = {arrplay::MakeTake(takeDir, 0, arrplay::kTakeSamples, &words[0]),
                         arrplay::MakeTake(takeDir, 1, arrplay::kTakeSamples, &words[1])};
    ArrRec* arr = takes[0] && takes[1] ? arrplay::MakeArr(takes) : nullptr;
    const int written = arr ? WriteArrFile(arrPath.c_str(), arr, nullptr, 0) : 0;
    if (arr) ArrHeap.Free(arr);
    TakeStoreClose();
    ASSERT_EQ(written, 1);
  }

  const std::string console = run + "console.log";
  {
    Program app;
    ASSERT_TRUE(app.Start(run, console)) << "no main frame";
    // Open, answered in the file dialog with the arrangement's path.
    PostMessageA(app.frame, WM_COMMAND, 41001, 0);
    HWND dlg = nullptr;
    appdrive::WaitFor([&] { return (dlg = ShownDialog(app.pi.dwProcessId)) && GetDlgItem(dlg, 0x47c); }, [] {});
    ASSERT_TRUE(dlg && GetDlgItem(dlg, 0x47c)) << "no file dialog";
    SetDlgItemTextA(dlg, 0x47c, arrPath.c_str());  // the file-name field
    SetDlgItemTextA(dlg, 0x480, arrPath.c_str());
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
    appdrive::WaitFor([&] { return !IsWindow(dlg); }, [] {});
    ASSERT_FALSE(IsWindow(dlg)) << "the file dialog stays";
    // The read runs in a progress dialog of its own; nothing else may ask.
    EXPECT_TRUE(appdrive::WaitUntilSettled(app.pi.dwProcessId, app.frame, [] {})) << "the read did not end";
    const HWND other = ShownDialog(app.pi.dwProcessId);
    ASSERT_EQ(other, nullptr) << DialogText(other);
    app.PlayAndStop(run + kOutputs);
    // Nor after the play: the building of the waveform overviews ends
    // without a box.
    HWND late = nullptr;
    EXPECT_TRUE(appdrive::WaitFor([&] { return (late = ShownDialog(app.pi.dwProcessId)) == nullptr; }, [] {}))
        << DialogText(late);
  }
  const std::vector<int32_t> played = ReadWavWords(run + kOutputs);

  // Track 1 on the left, track 2 on the right, from the same frame on: the
  // reference render of each track's Parts, as 24-bit samples, within the
  // few steps the EQ's rounding may add.
  const std::vector<int32_t> want[2] = {arrplay::Reference(words, 1), arrplay::Reference(words, 2)};
  const auto close = [](int32_t got, int32_t ref) { return std::abs(int64_t{got} - (ref & ~0xFF)) <= 8 * 256; };
  const size_t frames = played.size() / 2;
  ASSERT_GE(frames, static_cast<size_t>(arrplay::kSpan)) << "the native tracks' stream did not run";
  size_t at = 0;
  const auto fits = [&](size_t o) {
    for (size_t t = 1100; t < 1300; ++t)
      if (!close(played[2 * (o + t)], want[0][t])) return false;
    return true;
  };
  while (at + arrplay::kSpan <= frames && !fits(at)) ++at;
  ASSERT_LE(at + arrplay::kSpan, frames) << "track 1's Parts are not on the left output";
  // Only the halves the program reported its native stream missed (its
  // thread woke too late on a loaded machine) may differ, each as the card
  // plays such a half; the Play started at location 0.
  const auto right = [&](size_t t) {
    return close(played[2 * (at + t)], want[0][t]) && close(played[2 * (at + t) + 1], want[1][t]);
  };
  EXPECT_EQ(dropout::WrongFrames(played, 2, int64_t(at), arrplay::kSpan, right, appdrive::ReportedMissed(run, 0)), 0);
}

}  // namespace
