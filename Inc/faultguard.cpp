/*
 * Turns a fault inside a guarded stretch into a longjmp back to the guard. FaultGuardEnter
 * installs a vectored handler and pushes the guard onto a per-thread chain, and FaultGuardLeave
 * undoes both. GuardedFault consults only the innermost guard (t_guard). It acts only when the
 * exception code and address pass IsFaultCode and IsOwnCodeAddress and the guard's filter accepts.
 * In that case it pops the guard itself, so a later FaultGuardLeave on it does nothing.
 */
#include "Inc/faultguard.h"

#include <cwchar>

namespace {

thread_local FaultGuard* t_guard = nullptr;

LONG CALLBACK GuardedFault(EXCEPTION_POINTERS* e) {
  FaultGuard* guard = t_guard;
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (!guard || !IsFaultCode(r->ExceptionCode) || !IsOwnCodeAddress(r->ExceptionAddress))
    return EXCEPTION_CONTINUE_SEARCH;
  // Each guard of the thread has a handler of its own: one exception is
  // judged once.
  if (guard->seen == r) return EXCEPTION_CONTINUE_SEARCH;
  guard->seen = r;
  if (!guard->filter || !guard->filter(guard, e)) return EXCEPTION_CONTINUE_SEARCH;
  guard->code = r->ExceptionCode;
  // The guard is popped and its handler removed before the jump, because nothing after setjmp
  // returns would do it; FaultGuardLeave then sees a null handler and returns.
  t_guard = guard->outer;
  RemoveVectoredExceptionHandler(guard->handler);
  guard->handler = nullptr;
  std::longjmp(guard->jump, 1);
}

// The folder of the main program, with its closing backslash.
size_t ProgramFolder(wchar_t* path, size_t size) {
  DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(size));
  if (n == 0 || n >= size) return 0;
  while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
  path[n] = 0;
  return n;
}

}  // namespace

bool FaultGuardEnter(FaultGuard* guard) {
  guard->seen = nullptr;
  guard->handler = AddVectoredExceptionHandler(1, GuardedFault);
  if (!guard->handler) return false;
  guard->outer = t_guard;
  t_guard = guard;
  return true;
}

void FaultGuardLeave(FaultGuard* guard) {
  if (!guard->handler) return;
  t_guard = guard->outer;
  RemoveVectoredExceptionHandler(guard->handler);
  guard->handler = nullptr;
}

// Both top bits are the error severity: 0xC0000005 passes, while 0x80000003 has only the top bit
// set and fails.
bool IsFaultCode(DWORD code) { return (code & 0xC0000000) == 0xC0000000; }

bool IsOwnCodeAddress(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return true;
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  size_t n = ProgramFolder(folder, MAX_PATH);
  DWORD m = GetModuleFileNameW(module, file, MAX_PATH);
  if (n == 0 || m == 0 || m >= MAX_PATH || m < n) return false;
  // This is a case-insensitive prefix match, so modules in subfolders of the program's folder
  // count too.
  return _wcsnicmp(folder, file, n) == 0;
}
