// A test that never ends, run only by the watchdog's own test (see
// tests/CMakeLists.txt), which expects the watchdog to name it and stop it
// within its limit. Before hanging it starts a copy of this program that
// would run far longer and shares its output: the test program's end must
// end that child too, or CTest would wait for the output to close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <windows.h>

// The child's only test; skipped in the program CTest runs.
TEST(Watchdog, ChildRunsForALongTime) {
  if (std::getenv("HRL_WATCHDOG_CHILD") == nullptr) GTEST_SKIP() << "runs only as the child";
  for (;;) {
    std::printf("child still running\n");
    std::fflush(stdout);
    Sleep(500);
  }
}

TEST(Watchdog, HangsUntilStopped) {
  char self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  std::string command = std::string("\"") + self + "\" --gtest_filter=Watchdog.ChildRunsForALongTime";
  SetEnvironmentVariableA("HRL_WATCHDOG_CHILD", "1");
  // Past CTest's limit for this test (60 s), so that a child the job left
  // running fails it; the child's own watchdog still ends it after that.
  SetEnvironmentVariableA("HRL_TEST_LIMIT", "120");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &child))
      << GetLastError();
  CloseHandle(child.hThread);
  Sleep(INFINITE);
}
