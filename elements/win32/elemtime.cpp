/*
 * Small timing and input helpers over Win32: key state, elapsed tick count, a busy wait on the
 * performance counter and debug output.
 */
#include <cstdarg>

#include "elements/win32/elemwin.h"
#include "common/util/format.h"

int ElemKeyDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) ? 1 : 0; }

DWORD ElemTicksSince(DWORD start) {
  // Two equal reads in a row: the count did not change under the read.
  DWORD now = GetTickCount();
  for (DWORD again = GetTickCount(); again != now; again = GetTickCount()) now = again;
  // Unsigned subtraction stays correct across one wrap of the tick count.
  return now - start;
}

void ElemWaitCounts(int64_t n) {
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < n);
}

void ElemDebugPrint(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  OutputDebugStringA(text);
}
