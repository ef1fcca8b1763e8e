/*
 * Runs a mixdown as a modal progress dialog driven by the mixer's hooks. The start hook must
 * succeed before the dialog opens, and the finish hook always runs afterwards. The dialog drives
 * its work loop by posting WMU_STARTWORK to itself; each step calls the work hook once, dispatches
 * one waiting message, waits for a timer tick and advances the progress bar. The fade resolution
 * is lowered for the run and restored from g_fadeResolTime when it ends. RunOpDlg marks the
 * running dialog while it exists.
 */
#include "mixer/arrange/win32/mixdowndlg.h"
#include "mixer/arrange/seamtable.h"

#include <algorithm>
#include <cstdio>

#include "common/program/wndtable.h"
#include "mixer/arrange/win32/procdlgs.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/arrange/win32/progressbar.h"

namespace {

MixdownMixerHooks g_hooks;
// In milliseconds; this is the value restored when a run ends.
int32_t g_fadeResolTime = 40;

// Lives on MixdownRunWin's stack for the dialog's lifetime, reached through DWLP_USER.
struct MixdownRun {
  int32_t output;
  int32_t preRoll;
  int32_t end;
  HANDLE timer;
};

int32_t Location() { return g_hooks.location ? g_hooks.location() : 0; }

// Restores the normal fade resolution before the dialog closes, on OK and Cancel alike.
void EndRun(HWND dlg, int id) {
  if (g_hooks.setFadeResolution) g_hooks.setFadeResolution(g_fadeResolTime);
  EndDialog(dlg, id);
}

// One step of the work loop.
void WorkStep(HWND dlg, MixdownRun& run) {
  const int32_t at = Location();
  if (g_hooks.work) g_hooks.work(at);
  // One waiting message of the program, so that its windows stay alive and
  // Cancel can be pressed.
  MSG msg;
  // Dialog messages go through IsDialogMessageA, so Cancel works from the keyboard as well.
  if (TakeWaitingMessage(&msg)) {
    if (!IsDialogMessageA(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The message may have ended the dialog. Returning without reposting then stops the loop.
  if (!IsWindow(dlg)) return;
  // With the timer, each step waits for its next tick or for input. Without it, each step waits at
  // most 10 ms.
  if (run.timer != nullptr) {
    MsgWaitForMultipleObjects(1, &run.timer, FALSE, INFINITE, QS_ALLINPUT);
  } else {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  // What the main timer procedure does for a running off-line operation.
  ProgressStep(Location());
  // Reposting is what keeps the loop going, and it happens only while this dialog is still the
  // running operation.
  if (IsWindow(dlg) && RunOpDlg == dlg) PostMessageA(dlg, WMU_STARTWORK, 0, 0);
}

}  // namespace

void MixdownSetMixerHooks(const MixdownMixerHooks& hooks) { g_hooks = hooks; }
const SeamEntry kMixerHooksSeamEntry("MixdownSetMixerHooks", [] { return SeamTableWhole(g_hooks); });
void MixdownSetFadeResolTime(int32_t ms) { g_fadeResolTime = ms; }

INT_PTR CALLBACK MixdownRunDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Before WM_INITDIALOG stores the pointer, this is null, which the later checks allow for.
  MixdownRun* run = reinterpret_cast<MixdownRun*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      run = reinterpret_cast<MixdownRun*>(lParam);
      SetWindowLongPtrA(dlg, DWLP_USER, lParam);
      CenterOverWindow(WndTable[kMainWnd], dlg);
      char routing[256] = "";
      if (g_hooks.routingText) g_hooks.routingText(run->output, routing, sizeof routing);
      SetDlgItemTextA(dlg, kPdlRouting, routing);
      RunOpDlg = dlg;
      ProgressSetRange(dlg, kPdlProgress, run->preRoll, run->end);
      // With the default 40, resol is 20, the fade resolution becomes 5 and the timer period 10
      // ms. With 3, the fade resolution becomes 0 and the period 1 ms.
      const int32_t resol = std::min<int32_t>(g_fadeResolTime, 20);
      if (g_hooks.setFadeResolution) g_hooks.setFadeResolution(resol / 4);
      run->timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
      if (run->timer != nullptr) {
        LARGE_INTEGER due;
        const LONG period = std::max<LONG>(resol / 2, 1);
        // A negative due time is relative and counts 100 ns units, so this is `period`
        // milliseconds.
        due.QuadPart = -10000LL * period;
        // If the timer cannot be set, run.timer is null and the work loop falls back to its 10 ms
        // wait.
        if (!SetWaitableTimer(run->timer, &due, period, nullptr, nullptr, FALSE)) {
          CloseHandle(run->timer);
          run->timer = nullptr;
        }
      }
      // The work loop keeps the queue busy, so the dialog loop would never
      // find the idle moment at which it shows the dialog.
      ShowWindow(dlg, SW_SHOW);
      PostMessageA(dlg, WMU_STARTWORK, 0, 0);
      return TRUE;
    }
    case WMU_STARTWORK:
      if (run) WorkStep(dlg, *run);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          EndRun(dlg, LOWORD(wParam));
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (run && run->timer) {
        CancelWaitableTimer(run->timer);
        CloseHandle(run->timer);
        run->timer = nullptr;
      }
      if (RunOpDlg == dlg) RunOpDlg = nullptr;
      return FALSE;
  }
  return FALSE;
}

int MixdownRunWin(int32_t output, const int32_t* recTracks, int32_t n, int32_t preRoll, int32_t end) {
  // When start fails or is missing, finish still runs with 0, no dialog opens and IDCANCEL is
  // returned.
  if (!g_hooks.start || !g_hooks.start(output, recTracks, n, preRoll, end)) {
    if (g_hooks.finish) g_hooks.finish(0);
    return IDCANCEL;
  }
  // The dialog template follows the channel count: 1 is mono, 2 is stereo, and any other count is
  // multichannel.
  const char* name = n == 1 ? "MONOMERGE_PROCESS" : n == 2 ? "STEREOMERGE_PROCESS" : "MULTICHANMERGE_PROCESS";
  MixdownRun run{output, preRoll, end, nullptr};
  const INT_PTR answer = DoDialogParam(WndTable[kMainWnd], name, MixdownRunDlgProc, reinterpret_cast<LPARAM>(&run));
  const int ok = answer == IDOK;
  // IDOK only when the dialog ended with OK and the finish hook, if set, returns nonzero.
  const int stands = g_hooks.finish ? g_hooks.finish(ok) : ok;
  return ok && stands ? IDOK : IDCANCEL;
}
