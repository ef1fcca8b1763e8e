// Start-up time of HRL Mixer.exe: from CreateProcess to the main frame
// (class QV_WC200) shown, over several runs from a prepared run folder, then
// closed with WM_CLOSE. In turns with each run the peer, startup_peer.exe
// (the plainest program that shows a window), is started and timed the same
// way, so that what Wine spends on any process start is measured beside the
// program's own. Prints each run, the medians in milliseconds and their
// ratio. Usage: startup_bench [runs]   (HRL Mixer.exe, Qvdrv.dll, QvSim.dll
// and startup_peer.exe beside it)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win32/runfolder.h"

namespace {

const char kPeer[] = "startup_peer.exe";

// Milliseconds from starting `exe` in `run` until its window of class `cls`
// showed, or -1.
double RunOnce(const std::string& run, const char* exe, const char* cls) {
  PROCESS_INFORMATION pi;
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  if (!runfolder::Start(run, &pi, exe)) return -1;
  HWND frame = nullptr;
  for (int i = 0; i < 20000 && !frame; ++i) {
    frame = runfolder::FindMainFrame(pi.dwProcessId, true, cls);
    if (!frame) Sleep(1);
  }
  QueryPerformanceCounter(&t1);
  if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return frame ? 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / freq.QuadPart : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The run folder names its unit, the simulated machine's (a start with
  // none would wait in the units configuration dialog).
  std::string run =
      runfolder::Prepare("hrl_startup_bench", "[MainWnd]\r\nIffv=IFFV1.3\r\nQV32DevicePath=Qvdev0\r\n");
  SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
  if (run.empty() || !CopyFileA((runfolder::ProgramDir() + kPeer).c_str(), (run + kPeer).c_str(), FALSE) ||
      !CopyFileA((runfolder::ProgramDir() + "QvSim.dll").c_str(), (run + "QvSim.dll").c_str(), FALSE)) {
    std::printf("cannot prepare the run folder\n");
    return 1;
  }
  std::vector<double> program, peer;
  for (int i = 0; i < runs; ++i) {
    double ms = RunOnce(run, "HRL Mixer.exe", "QV_WC200");
    double peerMs = RunOnce(run, kPeer, "HRL_STARTUP_PEER");
    std::printf("run %d: %.1f ms (peer %.1f ms)\n", i + 1, ms, peerMs);
    if (ms < 0 || peerMs < 0) return 1;
    program.push_back(ms);
    peer.push_back(peerMs);
  }
  std::sort(program.begin(), program.end());
  double median = Median(program), peerMedian = Median(peer);
  std::printf("start-up to main window shown: median %.1f ms (min %.1f, max %.1f; target 2000)\n", median,
              program.front(), program.back());
  std::printf("peer, a plain window program: median %.1f ms; program %.2fx the peer, %.1f ms beyond it\n",
              peerMedian, median / peerMedian, median - peerMedian);
  return 0;
}
