// The timer procedure's Windows side: the callback itself and what it asks
// of the windows.
#include <windows.h>
#include <mmsystem.h>

#include <type_traits>

#include "Inc/base.h"
#include "Inc/faultguard.h"
#include "common/program/wndtable.h"
#include "mixer/model/win32/appwnd.h"
#include "mixer/shell/timer.h"
#include "mixer/shell/win32/shell.h"
#include "mixer/shell/win32/smallwnd.h"
#include "mixer/units/services.h"

namespace {
// The window that asked for the blink message, if any.
HWND blinkWnd = nullptr;
}  // namespace

void SetBlinkWnd(HWND wnd) { blinkWnd = wnd; }

namespace {
// The test-only fault switch: the next tick reads through a null pointer
// before its work.
bool tickFault = false;
int* volatile tickFaultAt = nullptr;
volatile int tickFaultRead = 0;

// A fault in the tick (in the program's own code): the system's timer
// dispatch would swallow it, and the program would go on with each tick cut
// short where it faulted. It is reported as the device library's filter
// reports an exception (its text from that library's message table, on the
// standard output), and the program ends with the fault's code.
int EndOnTickFault(FaultGuard*, EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  CReporter reporter;
  reporter.m_module = GetModuleHandleA("Qvdrv.dll");
  if (!reporter.m_module) reporter.m_module = LoadLibraryExA("Qvdrv.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ExceptionReport(&reporter, code, pointers, "MainTimerProc");
  TerminateProcess(GetCurrentProcess(), code);
  return 0;
}
}  // namespace

void SetTickFaultForTest() { tickFault = true; }

void CALLBACK MainTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  FaultGuard guard;
  guard.filter = EndOnTickFault;
  FaultGuardEnter(&guard);
  if (tickFault) {
    tickFault = false;
    tickFaultRead = *tickFaultAt;
  }
  MainTimerTick(timeGetTime());
  FaultGuardLeave(&guard);
}
// The window timer calls it, and the message loop calls it directly.
static_assert(std::is_same_v<decltype(&MainTimerProc), TIMERPROC>);

void TimerPostBlink() {
  if (blinkWnd) PostMessageA(blinkWnd, WMU_BLINK, 0, 0);
}
int TimerMouseCaptured() { return GetCapture() ? 1 : 0; }
int TimerModalOpen() { return ModalCount() > 0 ? 1 : 0; }
void TimerShowAudioReserve(int32_t reserve) {
  if (WndTable[kAudBufWnd]) AudBufUpdate(reserve < 0 ? 0u : static_cast<uint32_t>(reserve));
}
void TimerYield() { Sleep(0); }
void TimerShowNow(int32_t) {
  TransportShowNowBars();
  TransportShowNowTimecode();
}
