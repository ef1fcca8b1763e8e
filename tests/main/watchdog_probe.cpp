// A test that never ends, run only by the watchdog's own test (see
// tests/CMakeLists.txt), which expects the watchdog to name it and stop it.
#include <gtest/gtest.h>

#include <windows.h>

TEST(Watchdog, HangsUntilStopped) { Sleep(INFINITE); }
