// A test's way to make a process's audio stream wake late, as a machine too
// loaded to run its threads in time does: the stream threads run at
// time-critical priority, and the test suspends them for a while.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <vector>

namespace holdthreads {

// The threads of process `pid` at time-critical priority.
inline std::set<DWORD> Critical(DWORD pid) {
  std::set<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (t != nullptr && GetThreadPriority(t) == THREAD_PRIORITY_TIME_CRITICAL) ids.insert(entry.th32ThreadID);
    if (t != nullptr) CloseHandle(t);
  }
  CloseHandle(snap);
  return ids;
}

// Suspends `threads` while `wait()` runs, then resumes them. True when a
// thread was held and `wait()` said its wait was met. A suspension takes
// effect when the thread next runs; reading the thread's context waits for
// that, so `wait()` starts with every thread held stopped.
template <class Wait>
bool Hold(const std::set<DWORD>& threads, Wait wait) {
  std::vector<HANDLE> held;
  for (DWORD id : threads) {
    HANDLE t = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
    if (t != nullptr && SuspendThread(t) != DWORD(-1)) held.push_back(t);
    else if (t != nullptr) CloseHandle(t);
  }
  for (HANDLE t : held) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(t, &context);
  }
  const bool met = wait();
  for (HANDLE t : held) {
    ResumeThread(t);
    CloseHandle(t);
  }
  return met && !held.empty();
}

}  // namespace holdthreads
