// The real HRL Mixer.exe started from a test's run folder and driven from
// outside: the program's message boxes read and closed, its control surface
// stand-in's window found, and the simulated card's output files read.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mixer/model/arrfile.h"
#include "mixer/model/take.h"
#include "tests/win32/runfolder.h"
#include "native/qvNatRec/elemnatlink.h"
#include "tests/dropout.h"
#include "missedline.h"  // kMissedLinePattern, built in

namespace appdrive {

// Header of the card's output files: RIFF, a 16-byte integer PCM "fmt "
// chunk, then "data" with its size at 40 and the frames from 44, each two
// 24-bit samples packed in 3 bytes.
constexpr long kOutData = 44;
constexpr size_t kOutFrameBytes = 6;
// The frames the card's output may have played that are not on disk yet:
// the simulated machine writes the file through the C library's buffer of
// 4096 bytes, flushed every 256 blocks.
constexpr size_t kOutUnflushedFrames = (4096 + kOutFrameBytes - 1) / kOutFrameBytes;
// The progress bar's item in the run dialogs (the processing tools'), and
// the file name's item of the arrangement's read dialog.
constexpr int kRunDialogProgress = 160;
constexpr int kReadArrangementName = 401;

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The runs of halves the program's native streams reported missed (and the
// halves they filled late, with their heads), from its debug log in run
// folder `dir` (read once the program has closed: it writes the log every
// half second), as tests/missedline.txt defines their lines, placed in the
// frames of a comparison whose frame 0 played location `origin`.
inline std::vector<dropout::Missed> ReportedMissed(const std::string& dir, int64_t origin) {
  static const std::regex kLine(kMissedLinePattern, std::regex::extended);
  std::vector<dropout::Missed> missed;
  std::istringstream log(ReadAll(dir + "Log\\QVBUG.LOG"));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    std::printf("the program reported: %s\n", line.c_str());
    const int64_t head = m[9].matched ? std::atoll(m[9].str().c_str()) : 0;
    // The card played it where the stream ran, past a seamless loop's end.
    const std::string& location = m[11].matched ? m[11].str() : m[5].str();
    missed.push_back({std::atoll(location.c_str()) - origin, std::atoll(m[2].str().c_str()), head});
  }
  return missed;
}

// Deletes the files (not the folders) of `dir` (ending in a backslash) that
// match one of the patterns: what an earlier run left in a run folder.
inline void DeleteMatching(const std::string& dir, std::initializer_list<const char*> patterns) {
  for (const char* pattern : patterns) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) continue;
    do
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir + fd.cFileName).c_str());
    while (FindNextFileA(h, &fd));
    FindClose(h);
  }
}

// A run folder of the program's: the folder `name` with the program, the
// simulated machine, the native recorder, the console stand-in, the
// automation library and the main element module (in MixElem\), and
// nothing an earlier run left there (its arrangements, mixes, output and
// logs). Its path ending in a backslash, or empty after a failure.
inline std::string PrepareProgramFolder(const char* name) {
  const std::string dir = runfolder::Prepare(name, "");
  if (dir.empty()) return dir;
  DeleteMatching(dir, {"*.ARR", "*.MIX", "*.wav", "*.log"});
  // The debug log, where the program reports the halves its native
  // streams missed (ReportedMissed).
  CreateDirectoryA((dir + "Log").c_str(), nullptr);
  DeleteFileA((dir + "Log\\QVBUG.LOG").c_str());
  const std::string from = runfolder::ProgramDir();
  for (const char* dll : {"QvSim.dll", "qvNatDev.dll", "qvNatRec.dll", "QvConInt.dll", "qvMxAut.dll"})
    if (!runfolder::Copy(from + dll, dir + dll)) return std::string();
  CreateDirectoryA((dir + "MixElem").c_str(), nullptr);
  if (!runfolder::Copy(from + "Qvmxel1.dll", dir + "MixElem\\Qvmxel1.dll")) return std::string();
  return dir;
}

// The arrangement the program saved at `path`, read with the Take store
// opened for it (the caller frees it and closes the store); null when
// either fails.
inline ArrRec* ReadSavedArr(const std::string& path) {
  if (TakeStoreOpen() != 1) return nullptr;
  ArrRec* arr = nullptr;
  uint32_t error = 0;
  const ArrReadRequest request = {path.c_str(), &arr, nullptr, 0, nullptr, &error};
  if (ReadArrFile(request, nullptr) != 1) arr = nullptr;
  EXPECT_NE(arr, nullptr) << "reading " << path << ": error " << error;
  return arr;
}

// The frames of an output file as 24-bit samples, left and right in turn;
// empty when the file is missing or not of that shape.
inline std::vector<int32_t> ReadOutput(const std::string& path) {
  const std::string bytes = ReadAll(path);
  std::vector<int32_t> out;
  if (bytes.size() < size_t{kOutData} || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0)
    return out;
  for (size_t at = kOutData; at + 3 <= bytes.size(); at += 3) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    out.push_back(int32_t((uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16) << 8) >> 8);
  }
  if (out.size() % 2) out.pop_back();
  return out;
}

// The frames the output file holds on disk now.
inline size_t OutputFrames(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) || a.nFileSizeLow < uint32_t(kOutData)) return 0;
  return (a.nFileSizeLow - uint32_t(kOutData)) / kOutFrameBytes;
}

// The frames the card's output file gains after this object is made, also
// across the file being begun anew (the transport's start may open it
// again).
struct OutputCounter {
  std::string path;
  size_t last = 0, played = 0;
  explicit OutputCounter(std::string file) : path(std::move(file)), last(OutputFrames(path)) {}
  size_t Update() {
    const size_t now = OutputFrames(path);
    played += now >= last ? now - last : now;
    last = now;
    return played;
  }
};

// The texts of the process's shown message boxes (the dialogs with a
// message text item), each closed after it is read; other dialogs (the
// arrangement's read progress, the run dialogs with their progress bar)
// are left alone. A box whose message shows no text yet is still being
// made: it is read on the next call, and closed then whatever it says.
struct Boxes {
  DWORD pid = 0;
  std::vector<std::string> texts;
  std::vector<HWND> unread;  // shown without text on the last call
};
inline BOOL CALLBACK CollectBoxes(HWND wnd, LPARAM lParam) {
  auto* b = reinterpret_cast<Boxes*>(lParam);
  if (!runfolder::IsWindowOf(wnd, b->pid, "#32770", true) || !GetDlgItem(wnd, 0xFFFF) ||
      GetDlgItem(wnd, kRunDialogProgress))
    return TRUE;
  std::string text;
  char part[512];
  for (HWND c = GetWindow(wnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (SendMessageTimeoutA(c, WM_GETTEXT, sizeof part, reinterpret_cast<LPARAM>(part), SMTO_ABORTIFHUNG, 1000,
                            nullptr) &&
        part[0])
      text += std::string(part) + " | ";
  char message[8] = "";
  const bool made = SendMessageTimeoutA(GetDlgItem(wnd, 0xFFFF), WM_GETTEXT, sizeof message,
                                        reinterpret_cast<LPARAM>(message), SMTO_ABORTIFHUNG, 1000, nullptr) &&
                    message[0];
  if (!made && std::find(b->unread.begin(), b->unread.end(), wnd) == b->unread.end()) {
    b->unread.push_back(wnd);
    return TRUE;
  }
  b->texts.push_back(text.empty() ? "(a box without text)" : text);
  PostMessageA(wnd, WM_COMMAND, IDOK, 0);
  return TRUE;
}

// A window of the process (or a child of one) whose caption ends with
// `tail`.
struct Caption {
  DWORD pid;
  std::string tail;
  bool found;
};
inline bool CaptionEndsWith(HWND wnd, const std::string& tail) {
  char text[700];
  const int n = GetWindowTextA(wnd, text, sizeof text);
  return n >= int(tail.size()) && tail.compare(0, tail.size(), text + n - tail.size()) == 0;
}
inline BOOL CALLBACK FindChildCaption(HWND wnd, LPARAM lParam) {
  auto* c = reinterpret_cast<Caption*>(lParam);
  c->found = CaptionEndsWith(wnd, c->tail);
  return !c->found;
}
inline BOOL CALLBACK FindCaption(HWND wnd, LPARAM lParam) {
  auto* c = reinterpret_cast<Caption*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(wnd, &owner);
  if (owner != c->pid) return TRUE;
  c->found = CaptionEndsWith(wnd, c->tail);
  if (!c->found) EnumChildWindows(wnd, FindChildCaption, lParam);
  return !c->found;
}

// What ProcessWindow looks for, and the enumeration's test of one window
// (a named function: a lambda has the wrong calling convention on i686).
struct ProcessWindowFind {
  DWORD pid;
  const char* cls;
  int item;
  HWND found;
};
inline BOOL CALLBACK ProcessWindowMatch(HWND wnd, LPARAM lParam) {
  auto* f = reinterpret_cast<ProcessWindowFind*>(lParam);
  if (!runfolder::IsWindowOf(wnd, f->pid, f->cls, true) || (f->item && !GetDlgItem(wnd, f->item))) return TRUE;
  f->found = wnd;
  return FALSE;
}

// The first shown top-level window of the process of that class, or null.
inline HWND ProcessWindow(DWORD pid, const char* cls, int item = 0) {
  ProcessWindowFind find = {pid, cls, item, nullptr};
  EnumWindows(ProcessWindowMatch, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// How long one driving step may wait for what it waits on (the main frame,
// start-up settling, a transport state, a saved file, the program's end):
// a third of the watchdog's limit of these tests (HRL_TEST_LIMIT, set in
// this folder's CMakeLists.txt), so a step that never comes fails with its
// own message and the test goes on to its end, and the watchdog is left for
// a hang.
constexpr DWORD kStepMs = 60000;

// Calls `poll` and then asks `done`, every 20 ms, until `done` holds (true)
// or `limitMs` have passed (false).
template <typename Done, typename Poll>
bool WaitFor(Done done, Poll poll, DWORD limitMs = kStepMs) {
  const ULONGLONG until = GetTickCount64() + limitMs;
  for (;;) {
    poll();
    if (done()) return true;
    if (GetTickCount64() >= until) return false;
    Sleep(20);
  }
}

// The frame shows while it is still being created: start-up then opens the
// mix and the last arrangement (under its read dialog) before the program's
// message loop runs, and on a loaded machine that takes seconds. Settled
// once the frame answers twice in a row, 100 ms apart, with no read dialog
// up; `poll` runs between the two (it reads the boxes shown meanwhile).
template <typename Poll>
bool WaitUntilSettled(DWORD pid, HWND frame, Poll poll) {
  int calm = 0;
  return WaitFor(
      [&] {
        DWORD_PTR r = 0;
        const bool answered = SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, 100, &r) != 0;
        calm = answered && !ProcessWindow(pid, "#32770", kReadArrangementName) ? calm + 1 : 0;
        if (calm < 2) Sleep(80);
        return calm >= 2;
      },
      poll);
}

// The units configuration dialog ("Unit Configurator", its lists of the
// host units and of the cards) of the process when it shows, else null:
// start-up runs it when no unit opened.
constexpr int kUnitsHostList = 101;
constexpr int kUnitsCardList = 102;
inline HWND UnitsDialog(DWORD pid) {
  const HWND dlg = ProcessWindow(pid, "#32770", kUnitsCardList);
  char caption[64] = "";
  return dlg && GetDlgItem(dlg, kUnitsHostList) && GetWindowTextA(dlg, caption, sizeof caption) &&
                 std::strcmp(caption, "Unit Configurator") == 0
             ? dlg
             : nullptr;
}

// Answers the units configuration dialog with Cancel when it shows (the
// program then starts on its native engine); true when it did.
inline bool CancelUnitsDialog(DWORD pid) {
  const HWND dlg = UnitsDialog(pid);
  if (dlg) PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
  return dlg != nullptr;
}

// The main frame of the process once it is there (null when it did not
// come within the step limit); `poll` runs between the looks (it may read
// and close the boxes start-up shows before the frame). A units
// configuration dialog on the way is cancelled, and `unitsOffered` (when
// given) tells whether one came.
template <typename Poll>
HWND WaitForFrame(DWORD pid, Poll poll, bool* unitsOffered = nullptr) {
  HWND frame = nullptr;
  bool offered = false;
  WaitFor([&] { return (frame = runfolder::FindMainFrame(pid, false)) != nullptr; },
          [&] {
            poll();
            offered = CancelUnitsDialog(pid) || offered;
          });
  if (unitsOffered) *unitsOffered = offered;
  return frame;
}
inline HWND WaitForFrame(DWORD pid) {
  return WaitForFrame(pid, [] {});
}

// Closes the program as a user would (its frame's close) and waits for it
// to end; its exit code, or STILL_ACTIVE when it did not end within the
// step limit (a loaded machine takes a while to shut the simulated
// machine down).
inline DWORD CloseAndWait(const PROCESS_INFORMATION& pi, HWND frame) {
  PostMessageA(frame, WM_CLOSE, 0, 0);
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(pi.hProcess, kStepMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  return code;
}

// The console stand-in's window in process `pid`, from the line "window
// <handle>" it logs to `log` when the program registers it: the
// registration is the event waited for, and the handle reaches the window
// whatever else a message-only window search would find. Null when none
// came within the step limit.
template <typename Poll>
HWND WaitForSurface(DWORD pid, const std::string& log, Poll poll) {
  HWND surface = nullptr;
  WaitFor(
      [&] {
        const std::string text = ReadAll(log);
        const size_t at = text.rfind("\nwindow ");
        long long handle = 0;
        if (at == std::string::npos || std::sscanf(text.c_str() + at + 8, "%lld", &handle) != 1) return false;
        surface = reinterpret_cast<HWND>(static_cast<intptr_t>(handle));
        DWORD owner = 0;
        return IsWindow(surface) && GetWindowThreadProcessId(surface, &owner) && owner == pid;
      },
      poll);
  DWORD owner = 0;
  return surface && IsWindow(surface) && GetWindowThreadProcessId(surface, &owner) && owner == pid ? surface : nullptr;
}

// The transport states the control surface was told of, in order (0
// rewinding .. 4 recording), from the console stand-in's log.
inline std::vector<int> TransportNotices(const std::string& log) {
  std::vector<int> states;
  std::istringstream in(ReadAll(log));
  std::string line;
  while (std::getline(in, line)) {
    int code = 0;
    if (std::sscanf(line.c_str(), "notify 0 %d", &code) == 1) states.push_back(4 - code);
  }
  return states;
}
constexpr int kTransportStopped = 2;

// The time the file was last written, 0 when it is not there.
inline uint64_t WriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return uint64_t{a.ftLastWriteTime.dwHighDateTime} << 32 | a.ftLastWriteTime.dwLowDateTime;
}

// The program started in a run folder until its main frame shows, start-up
// has settled and its control surface stand-in's window is there; every
// box it shows on the way is read and closed. It ends with this object, and
// with the test program even when that is stopped from outside. Each wait
// is bounded by kStepMs and fails the test with what did not come.
struct Program {
  PROCESS_INFORMATION pi = {};
  HWND frame = nullptr;
  HWND surface = nullptr;  // the console stand-in's window of this program
  Boxes boxes;
  HANDLE job = nullptr;
  std::string log;  // the console stand-in's log

  bool Start(const std::string& dir, const std::string& consoleLog) {
    log = consoleLog;
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    SetEnvironmentVariableA("QVCIN_LOG", consoleLog.c_str());
    if (!runfolder::Start(dir, &pi)) return false;
    job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
      AssignProcessToJobObject(job, pi.hProcess);
    boxes.pid = pi.dwProcessId;
    const auto poll = [this] { Poll(); };
    // These run folders name their units: a units configuration dialog
    // would say that none opened (it is cancelled, and the test fails).
    bool unitsOffered = false;
    if (!(frame = WaitForFrame(pi.dwProcessId, poll, &unitsOffered))) {
      ADD_FAILURE() << "no main frame within " << kStepMs << " ms";
      return false;
    }
    EXPECT_FALSE(unitsOffered) << "no unit opened: start-up ran the units configuration dialog";
    surface = WaitForSurface(pi.dwProcessId, log, poll);
    EXPECT_NE(surface, nullptr) << "no control surface window within " << kStepMs << " ms";
    EXPECT_TRUE(WaitUntilSettled(pi.dwProcessId, frame, poll)) << "start-up did not settle within " << kStepMs << " ms";
    return true;
  }
  // Waits until the program has opened the arrangement `file` (a window of
  // the program carries its name in its caption) and its user-interface
  // thread is back in its message loop: the frame shows before start-up
  // reads the documents, and a document read sets the locators and the
  // modes again and refuses the control surface while it runs.
  bool WaitForArrangement(const std::string& file) {
    const bool shown = WaitFor(
        [&] {
          Caption c{pi.dwProcessId, file, false};
          EnumWindows(FindCaption, reinterpret_cast<LPARAM>(&c));
          return c.found && IsWindowEnabled(frame);
        },
        [this] { Poll(); });
    DWORD_PTR r = 0;
    return shown && SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kStepMs, &r) != 0;
  }
  // Posts Stop and waits until the control surface was told the transport
  // stopped (at once when it already was).
  bool Stop() {
    PostMessageA(frame, WM_COMMAND, 41418, 0);
    const bool stopped = WaitFor(
        [&] {
          const std::vector<int> states = TransportNotices(log);
          return !states.empty() && states.back() == kTransportStopped;
        },
        [this] { Poll(); });
    EXPECT_TRUE(stopped) << "the transport did not stop within " << kStepMs << " ms";
    return stopped;
  }
  // Posts Save and waits until the program has written the arrangement file
  // `path` and its user-interface thread answers again (done, or showing a
  // box, which is read and closed).
  bool Save(const std::string& path) {
    const uint64_t before = WriteTime(path);
    PostMessageA(frame, WM_COMMAND, 41003, 0);
    const bool saved = WaitFor(
        [&] {
          DWORD_PTR r = 0;
          return WriteTime(path) != before && SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, 100, &r) != 0;
        },
        [this] { Poll(); });
    Poll();
    EXPECT_TRUE(saved) << "the arrangement was not saved to " << path << " within " << kStepMs << " ms";
    return saved;
  }
  // Reads and closes the boxes shown now.
  void Poll() { EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&boxes)); }
  // Closes the program as a user would (its frame's close) and waits for
  // its end, reading and closing the boxes it shows meanwhile: a box shown
  // one after another (one for each failed Take) is read whole only then.
  void Close() {
    if (!pi.hProcess) return;
    if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
    // (a loaded machine may take a while to shut the simulated machine down)
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, [this] { Poll(); }))
        << "the program did not end within " << kStepMs << " ms of its close";
    if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pi = {};
    if (job) CloseHandle(job);
    job = nullptr;
    SetEnvironmentVariableA("QVCIN_LOG", nullptr);
  }
  ~Program() { Close(); }
};

}  // namespace appdrive
