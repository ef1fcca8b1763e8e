// The console and video stand-ins, loaded by name as the program loads them.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/win32/ownwindow.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using CommandFn = int32_t(__stdcall*)(int32_t, int32_t, intptr_t);
using QueryFn = int32_t(__stdcall*)(int32_t, int32_t, intptr_t);
using RegisterFn = int32_t(__stdcall*)(int32_t, CommandFn, QueryFn);
using NotifyFn = void(__stdcall*)(int32_t, int32_t, intptr_t);
using UnregisterFn = void(__stdcall*)();

// Each call to Command appends "kind,a,b;" here, so the test can check both the order and the
// arguments the library passed on. Nothing clears it, so the expected string assumes this is the
// only test that registers Command.
std::string commands;

int32_t __stdcall Command(int32_t kind, int32_t a, intptr_t b) {
  commands += std::to_string(kind) + "," + std::to_string(a) + "," + std::to_string(b) + ";";
  // Only kind 1 answers 1. That lets the test see whether the library hands the callback's return
  // back: the WM_APP + 1 send expects 1 and the WM_APP + 2 send expects 0.
  return kind == 1 ? 1 : 0;
}
// Answers 0 to every query; the tests need it only so the library has a query callback to
// register.
int32_t __stdcall Query(int32_t, int32_t, intptr_t) { return 0; }

std::string TempFile(const char* name) {
  char dir[MAX_PATH];
  // GetTempPathA's path ends in a backslash, so appending the name gives a file inside the
  // temporary directory.
  GetTempPathA(sizeof dir, dir);
  return std::string(dir) + name;
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class Fn>
Fn Get(HMODULE lib, const char* name) {
  // GetProcAddress returns a FARPROC. The detour through void* converts it to the wanted function
  // type, and an absent export comes back null for the ASSERT_TRUE checks to catch.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

TEST(QvConInt, RecordsWhatItIsToldAndSendsCommandsOnTheRegisteringThread) {
  const std::string log = TempFile("hrl-qvcin-test.log");
  // The old log is removed and QVCIN_LOG is set before the library loads, so the final comparison
  // sees this run's lines only.
  std::remove(log.c_str());
  SetEnvironmentVariableA("QVCIN_LOG", log.c_str());
  HMODULE lib = LoadLibraryA("QvConInt.dll");
  ASSERT_NE(lib, nullptr);
  auto reg = Get<RegisterFn>(lib, "QVCIN_RegisterConsole");
  auto notify = Get<NotifyFn>(lib, "QVCIN_NotifyConsole");
  auto unreg = Get<UnregisterFn>(lib, "QVCIN_UnRegisterConsole");
  ASSERT_TRUE(reg && notify && unreg);

  // The log holds a single "register" line although reg is called three times, so only the
  // accepted registration is recorded.
  EXPECT_EQ(reg(1, Command, Query), 0);
  ASSERT_EQ(reg(0, Command, Query), 0x2010000);
  EXPECT_EQ(reg(0, Command, Query), 0) << "a second program is refused";
  notify(0, 2, 0);
  // The library logs 4800 for this notify, which is the int at the start of the structure its last
  // argument points to.
  struct {
    int32_t position;
    char name[64];
  } marker = {4800, "Intro"};
  notify(5, 3, reinterpret_cast<intptr_t>(&marker));

  // The library's message-only window turns a message into a Command call: WM_APP + k gives kind
  // k, with wParam as a and lParam as b. The sends below therefore produce "1,1,0;" and
  // "2,0,9000;".
  HWND wnd = ownwindow::FindMessageOnly("QvConIntWnd");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(SendMessageA(wnd, WM_APP + 1, 1, 0), 1);
  EXPECT_EQ(SendMessageA(wnd, WM_APP + 2, 0, 9000), 0);
  EXPECT_EQ(commands, "1,1,0;2,0,9000;");
  unreg();
  // Unregistering destroys that window.
  EXPECT_EQ(ownwindow::FindMessageOnly("QvConIntWnd"), nullptr);
  // Each "command" line records the kind, the first argument and the callback's answer.
  EXPECT_EQ(ReadAll(log), "register\nwindow " + std::to_string(reinterpret_cast<intptr_t>(wnd)) +
                              "\nnotify 0 2 0\nnotify 5 3 4800\ncommand 1 1 -> 1\ncommand 2 0 -> 0\nunregister\n");
  FreeLibrary(lib);
  SetEnvironmentVariableA("QVCIN_LOG", nullptr);
  std::remove(log.c_str());
}

TEST(QvVPlayer, KeepsItsSettingsAndPosition) {
  const std::string ini = TempFile("hrl-qvvp-test.ini");
  std::remove(ini.c_str());
  HMODULE lib = LoadLibraryA("QvVPlayer.dll");
  ASSERT_NE(lib, nullptr);
  auto setIni = Get<void(__stdcall*)(const char*)>(lib, "QVVPLAYER_SetIniFileName");
  auto setRate = Get<void(__stdcall*)(uint32_t)>(lib, "QVVPLAYER_SetSampleRate");
  auto save = Get<void(__stdcall*)()>(lib, "QVVPLAYER_SaveSettings");
  auto start = Get<void(__stdcall*)(int32_t)>(lib, "QVVPLAYER_StartPlayRec");
  auto stop = Get<void(__stdcall*)()>(lib, "QVVPLAYER_StopPlayRec");
  ASSERT_TRUE(setIni && setRate && save && start && stop);

  setIni(ini.c_str());
  setRate(48000);
  start(0);
  // The player's position follows real time, which must pass.
  Sleep(120);
  stop();
  save();
  const UINT rate = GetPrivateProfileIntA("QvVPlayer", "SampleRate", 0, ini.c_str());
  const UINT position = GetPrivateProfileIntA("QvVPlayer", "Position", 0, ini.c_str());
  EXPECT_EQ(rate, 48000u);
  // At 48000 samples a second, 100 ms is 4800 samples. Sleeping 120 ms leaves 20 ms of slack for
  // timer granularity.
  EXPECT_GE(position, 48000u * 100 / 1000);
  // Stopped, the position stays (real time must pass for a position left
  // running to move); a new start of the library reads it back.
  Sleep(50);
  save();
  EXPECT_EQ(GetPrivateProfileIntA("QvVPlayer", "Position", 0, ini.c_str()), position);
  // Setting the ini name again reads the saved settings back, so the unsaved 44100 is replaced by
  // 48000 before the save.
  setRate(44100);
  setIni(ini.c_str());
  save();
  EXPECT_EQ(GetPrivateProfileIntA("QvVPlayer", "SampleRate", 0, ini.c_str()), 48000u);
  EXPECT_EQ(GetPrivateProfileIntA("QvVPlayer", "Position", 0, ini.c_str()), position);
  FreeLibrary(lib);
  std::remove(ini.c_str());
}

}  // namespace
