/* The stack protector's guard value and its failure handlers, for every
 * Windows program and library of the project. The compiler's own runtime
 * for them takes the guard's random value from a cryptographic provider,
 * which loads the provider's libraries (and under Wine their Unix
 * libraries) in every process and library that starts: a tenth of the
 * program's start-up. The system's random source gives the same value
 * without them. Compiled without the stack protector: these functions run
 * while the guard changes and after it was found overwritten. */
#include <windows.h>
#include <ntsecapi.h>

void *__stack_chk_guard = 0;

/* Ends the process at once with a message on the error output; nothing
 * that the overwritten stack may have reached is run. */
__attribute__((noreturn)) static void Fail(const char *what) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written;
  const char *end = what;
  while (*end) ++end;
  if (err != NULL && err != INVALID_HANDLE_VALUE) WriteFile(err, what, (DWORD)(end - what), &written, NULL);
  OutputDebugStringA(what);
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {
  }
}

void __stack_chk_fail(void) { Fail("*** stack smashing detected ***: terminated\n"); }
void __stack_chk_fail_local(void) { __stack_chk_fail(); }
void __chk_fail(void) { Fail("*** buffer overflow detected ***: terminated\n"); }

/* Set before any other constructor runs (the highest priority a program
 * may take), as the compiler's runtime sets it: no function that stores the
 * guard is running yet but the start-up code, which stores none. Where the
 * random source fails, the guard is mixed from the clock, the process and
 * thread ids and this module's address. A guard is never zero. */
__attribute__((constructor(101))) static void SetStackGuard(void) {
  void *guard = 0;
  if (__stack_chk_guard != 0) return;
  if (!RtlGenRandom(&guard, sizeof guard) || guard == 0) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ULONGLONG mix = (ULONGLONG)now.QuadPart ^ ((ULONGLONG)GetCurrentProcessId() << 32) ^ GetCurrentThreadId() ^
                    (ULONGLONG)(ULONG_PTR)&__stack_chk_guard ^ GetTickCount64();
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9ull;
    mix ^= mix >> 32;
    guard = (void *)(ULONG_PTR)(mix | 0xFF00u);
  }
  __stack_chk_guard = guard;
}
