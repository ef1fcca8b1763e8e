// Faults raised inside a guarded stretch of code. The compilers of this
// project have no structured exception frames, and a fault inside a
// callback that the system calls (a timer procedure) is swallowed by the
// system's own handler there: the process would go on as if nothing had
// happened. A guard, entered and left on one thread, installs a vectored
// handler for its stretch; a fault raised there (an exception of error
// severity, never a C++ throw) at an address in one of the program's own
// modules is handed to the guard's filter. The filter reports it and either
// ends the process itself or answers nonzero, and the thread goes on at the
// guard's setjmp with `code` set.
#pragma once
#include <windows.h>

#include <csetjmp>

struct FaultGuard {
  // Nonzero: handled, the thread jumps back to `jump`; 0: not handled.
  int (*filter)(FaultGuard* guard, EXCEPTION_POINTERS* pointers) = nullptr;
  void* context = nullptr;  // the filter's own
  DWORD code = 0;           // the fault's code, once handled
  std::jmp_buf jump;
  // Kept by FaultGuardEnter/FaultGuardLeave.
  FaultGuard* outer = nullptr;
  void* handler = nullptr;
  const EXCEPTION_RECORD* seen = nullptr;
};

// The guard counts for the calling thread until it leaves it. Enter and
// leave pair up on one thread, the inner guard first. False when no
// handler could be installed (the stretch then runs unguarded).
bool FaultGuardEnter(FaultGuard* guard);
void FaultGuardLeave(FaultGuard* guard);

// An exception a guard acts for: error severity (the two top bits set),
// which leaves out C++ throws, debugger messages and breakpoints.
bool IsFaultCode(DWORD code);
// The address lies in a module loaded from the main program's folder or
// one below it, or in no module at all (a call through a bad pointer);
// the system's modules lie elsewhere.
bool IsOwnCodeAddress(const void* address);
