// The real HRL Mixer.exe with the simulated machine beside it: its run
// folder names the recorder unit and a unit that does not exist, so the
// start-up scan opens unit 1 and reports the second path as unit 2.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/win32/runfolder.h"
#include "tests/win32/appdrive.h"

namespace {

BOOL CALLBACK CollectText(HWND child, LPARAM lParam) {
  char text[256];
  if (GetWindowTextA(child, text, sizeof text) > 0) *reinterpret_cast<std::string*>(lParam) += text;
  return TRUE;
}

// A message box of the process whose text holds `part`.
struct Box {
  DWORD pid;
  const char* part;
  HWND wnd;
  std::string text;
};

BOOL CALLBACK FindBox(HWND wnd, LPARAM lParam) {
  auto* b = reinterpret_cast<Box*>(lParam);
  DWORD owner = 0;
  char cls[16];
  GetWindowThreadProcessId(wnd, &owner);
  if (owner != b->pid || !GetClassNameA(wnd, cls, sizeof cls) || std::strcmp(cls, "#32770") != 0)
    return TRUE;
  std::string text;
  EnumChildWindows(wnd, CollectText, reinterpret_cast<LPARAM>(&text));
  b->text += "[" + text + "]";
  if (text.find(b->part) == std::string::npos) return TRUE;
  b->wnd = wnd;
  return FALSE;
}

TEST(UnitsApp, StartsWithTheSimulatedUnitOpenAndClosesCleanly) {
  std::string run = runfolder::Prepare(
      "hrl_units_run",
      "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0 Qvdev7\r\n");
  ASSERT_FALSE(run.empty());
  ASSERT_TRUE(runfolder::Copy(runfolder::ProgramDir() + "QvSim.dll", run + "QvSim.dll"));
  SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(runfolder::Start(run, &pi));

  // Unit 1 opened, so the missing path is reported for unit 2.
  Box box = {pi.dwProcessId, "Quorvale unit 2 (Qvdev7) can not be opened!", nullptr, {}};
  appdrive::WaitFor(
      [&] {
        box.text.clear();
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
        return box.wnd != nullptr;
      },
      [] {});
  ASSERT_NE(box.wnd, nullptr) << "no message for the missing unit; boxes: " << box.text;
  PostMessageA(box.wnd, WM_COMMAND, IDOK, 0);

  const HWND frame = appdrive::WaitForFrame(pi.dwProcessId);
  ASSERT_NE(frame, nullptr) << "no main frame";
  EXPECT_EQ(appdrive::CloseAndWait(pi, frame), 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// Starts the program in `run` on the default simulated machine (no
// QvSim.ini) and waits for its main frame (null when none came).
void StartOnTheDefaultMachine(const std::string& run, PROCESS_INFORMATION* pi, HWND* frame) {
  *frame = nullptr;
  ASSERT_TRUE(runfolder::Copy(runfolder::ProgramDir() + "QvSim.dll", run + "QvSim.dll"));
  DeleteFileA((run + "QvSim.ini").c_str());
  SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
  ASSERT_TRUE(runfolder::Start(run, pi));
  *frame = appdrive::WaitForFrame(pi->dwProcessId);
}

// The default machine of a run folder without QvSim.ini: the recorder unit
// and the Corbelle card with its mixer DSPs open without a message.
TEST(UnitsApp, TheDefaultMachinesUnitAndCardOpenWithoutAMessage) {
  std::string run = runfolder::Prepare(
      "hrl_units_card_run",
      "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\n"
      "CorbDevicePath=Qvcbl0\r\n");
  ASSERT_FALSE(run.empty());
  PROCESS_INFORMATION pi;
  HWND frame = nullptr;
  StartOnTheDefaultMachine(run, &pi, &frame);
  ASSERT_NE(frame, nullptr) << "no main frame";
  // Start-up goes on after the frame shows: every box shown until it has
  // settled is read (and closed).
  appdrive::Boxes boxes;
  boxes.pid = pi.dwProcessId;
  EXPECT_TRUE(appdrive::WaitUntilSettled(pi.dwProcessId, frame,
                                         [&] { EnumWindows(appdrive::CollectBoxes, reinterpret_cast<LPARAM>(&boxes)); }))
      << "start-up did not settle";
  for (const std::string& text : boxes.texts) ADD_FAILURE() << "message at start-up: " << text;
  EXPECT_EQ(appdrive::CloseAndWait(pi, frame), 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// The lines of a text file the simulated machine wrote.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines)
    if (l.rfind(head, 0) == 0) return true;
  return false;
}

// A start with no unit named runs the units configuration dialog, which
// lists the simulated machine's unit; chosen and OK, it is written to the
// ini file and opened in the same start (the unit hears its settings);
// cancelled, nothing is written and the program starts on its native
// engine.
TEST(UnitsApp, AStartWithNoUnitOffersTheUnitsAndOpensTheChosenOne) {
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "Qvdev0 chosen" : "cancelled");
    std::string run = runfolder::Prepare("hrl_units_none_run",
                                         "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\n");
    ASSERT_FALSE(run.empty());
    const std::string settings = run + "QvSim unit 1 settings.txt";
    DeleteFileA(settings.c_str());
    ASSERT_TRUE(runfolder::Copy(runfolder::ProgramDir() + "QvSim.dll", run + "QvSim.dll"));
    DeleteFileA((run + "QvSim.ini").c_str());
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(runfolder::Start(run, &pi));

    HWND dlg = nullptr;
    appdrive::WaitFor([&] { return (dlg = appdrive::UnitsDialog(pi.dwProcessId)) != nullptr; }, [] {});
    ASSERT_NE(dlg, nullptr) << "no units configuration dialog";
    EXPECT_EQ(runfolder::FindMainFrame(pi.dwProcessId, false), nullptr) << "the frame came before the dialog";
    const HWND hosts = GetDlgItem(dlg, appdrive::kUnitsHostList);
    const LRESULT at = SendMessageA(hosts, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>("Qvdev0"));
    EXPECT_NE(at, LB_ERR) << "the dialog does not list the machine's unit";
    EXPECT_EQ(SendMessageA(hosts, LB_GETSELCOUNT, 0, 0), 0) << "a unit is chosen though none is named";
    if (choose && at != LB_ERR) SendMessageA(hosts, LB_SETSEL, TRUE, at);
    PostMessageA(dlg, WM_COMMAND, choose ? IDOK : IDCANCEL, 0);
    EXPECT_TRUE(appdrive::WaitFor([&] { return !IsWindow(dlg); }, [] {})) << "the dialog did not close";

    bool again = false;
    const HWND frame = appdrive::WaitForFrame(pi.dwProcessId, [] {}, &again);
    ASSERT_NE(frame, nullptr) << "no main frame";
    EXPECT_FALSE(again) << "the dialog came twice";
    EXPECT_NE(appdrive::CloseAndWait(pi, frame), DWORD{STILL_ACTIVE});
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    char named[64] = "";
    GetPrivateProfileStringA("MainWnd", "QV32DevicePath", "", named, sizeof named, (run + "HRLMixerDef.INI").c_str());
    EXPECT_STREQ(named, choose ? "Qvdev0" : "");
    EXPECT_EQ(AnyStartsWith(Lines(settings), "sync "), choose) << "the unit's settings: " << settings;
  }
}

// What the program tells the unit of clocks and sync at start-up and what
// the 9-pin engine hears, read back from the simulated machine's records:
// the sync configuration at the project's rate, the sync mode and clocks,
// the option and play flags; with the 9-pin link driving the machine, the
// mode and, after a locate move, the now position.
TEST(UnitsApp, TheUnitGetsItsClocksAndSyncAndTheNinePinEngineHearsTheTransport) {
  std::string run = runfolder::Prepare(
      "hrl_units_sync_run",
      "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\nQV32DevicePath=Qvdev0\r\n"
      "CorbDevicePath=Qvcbl0\r\nSyncOut=2\r\nS9PinMode=40904\r\n");
  ASSERT_FALSE(run.empty());
  PROCESS_INFORMATION pi;
  HWND frame = nullptr;
  StartOnTheDefaultMachine(run, &pi, &frame);
  ASSERT_NE(frame, nullptr) << "no main frame";
  SendMessageA(frame, WM_COMMAND, 41410, 0);  // a locate move
  EXPECT_NE(appdrive::CloseAndWait(pi, frame), DWORD{STILL_ACTIVE});
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  const std::vector<std::string> settings = Lines(run + "QvSim unit 1 settings.txt");
  std::string all;
  for (const std::string& l : settings) all += l + "; ";
  EXPECT_TRUE(AnyStartsWith(settings, "sync ")) << all;
  EXPECT_TRUE(AnyStartsWith(settings, "syncmode ")) << all;
  EXPECT_TRUE(AnyStartsWith(settings, "options ")) << all;
  EXPECT_TRUE(AnyStartsWith(settings, "playflags ")) << all;

  const std::vector<std::string> nine = Lines(run + "QvSim unit 1 9-pin.txt");
  std::string heard;
  for (const std::string& l : nine) heard += l + "; ";
  EXPECT_TRUE(AnyStartsWith(nine, "BB 04")) << heard;  // drive mode
  EXPECT_TRUE(AnyStartsWith(nine, "30 ")) << heard;    // the now position after the move
}

}  // namespace
