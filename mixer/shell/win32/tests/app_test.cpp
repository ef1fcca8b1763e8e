// The real HRL Mixer.exe, started in a prepared run folder, found by its
// frame class and closed as a user would close it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/win32/runfolder.h"
#include "tests/win32/appdrive.h"

namespace {

TEST(App, StartsFromARunFolderAndClosesCleanly) {
  std::string run = runfolder::Prepare(
      "hrl_app_run", "[MainWnd]\r\nIffv=IFFV1.3\r\nWindow=1 10 10 640 480 1\r\n");
  ASSERT_FALSE(run.empty());
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(runfolder::Start(run, &pi));
  // The run folder names no unit and this machine has none: start-up runs
  // the units configuration dialog before the frame (cancelled here).
  bool unitsOffered = false;
  const HWND frame = appdrive::WaitForFrame(pi.dwProcessId, [] {}, &unitsOffered);
  ASSERT_NE(frame, nullptr) << "no main frame";
  EXPECT_TRUE(unitsOffered) << "no units configuration dialog at a start with no unit";
  char title[64];
  GetWindowTextA(frame, title, sizeof title);
  EXPECT_STREQ(title, "HRL Mixer");
  EXPECT_NE(GetMenu(frame), nullptr);
  EXPECT_EQ(appdrive::CloseAndWait(pi, frame), 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
