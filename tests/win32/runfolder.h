// Starting the real HRL Mixer.exe from a run folder of its own, for the
// program's test and its start-up benchmark: the folder holds copies of the
// program and its device library from beside the caller and an ini file.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace runfolder {

// The folder of the running program, with its trailing backslash.
inline std::string ProgramDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::string s(path, n);
  return s.substr(0, s.rfind('\\') + 1);
}

// Copies `from` to `to`; on failure says which and the system's error
// (a file in use, a full disk), which a test that then fails would not.
inline bool Copy(const std::string& from, const std::string& to) {
  if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return true;
  std::fprintf(stderr, "copying %s to %s: error %lu\n", from.c_str(), to.c_str(), GetLastError());
  return false;
}

// Makes <temp>\<name>\ with the program, its library and an ini file of
// `iniText`; the folder, or empty when a step failed (said on stderr).
inline std::string Prepare(const char* name, const char* iniText) {
  char temp[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, temp)) return {};
  std::string run = std::string(temp) + name + "\\";
  CreateDirectoryA(run.c_str(), nullptr);
  const std::string from = ProgramDir();
  for (const char* file : {"HRL Mixer.exe", "Qvdrv.dll"})
    if (!Copy(from + file, run + file)) return {};
  FILE* ini = std::fopen((run + "HRLMixerDef.INI").c_str(), "wb");
  bool written = ini && std::fputs(iniText, ini) >= 0;
  if (!ini || std::fclose(ini) != 0 || !written) {
    std::fprintf(stderr, "writing %sHRLMixerDef.INI failed\n", run.c_str());
    return {};
  }
  return run;
}

// Starts the program `exe` (HRL Mixer.exe unless given) in `run`; false
// when it could not be started.
inline bool Start(const std::string& run, PROCESS_INFORMATION* pi, const char* exe = "HRL Mixer.exe") {
  std::string cmd = "\"" + run + exe + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  *pi = {};
  return CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, run.c_str(), &si,
                        pi) != 0;
}

struct FrameSearch {
  DWORD pid;
  bool shownOnly;
  HWND wnd;
  const char* cls = "QV_WC200";
};

// True when `wnd` belongs to process `pid`, is of class `cls` and, with
// `shownOnly`, is visible.
inline bool IsWindowOf(HWND wnd, DWORD pid, const char* cls, bool shownOnly) {
  DWORD owner = 0;
  char name[256];
  GetWindowThreadProcessId(wnd, &owner);
  return owner == pid && (!shownOnly || IsWindowVisible(wnd)) && GetClassNameA(wnd, name, sizeof name) &&
         std::strcmp(name, cls) == 0;
}

inline BOOL CALLBACK FindFrameOf(HWND wnd, LPARAM lParam) {
  auto* s = reinterpret_cast<FrameSearch*>(lParam);
  if (!IsWindowOf(wnd, s->pid, s->cls, s->shownOnly)) return TRUE;
  s->wnd = wnd;
  return FALSE;
}

// The main frame (class QV_WC200, or `cls`) of process `pid`, or null;
// with `shownOnly` only once it is visible.
inline HWND FindMainFrame(DWORD pid, bool shownOnly, const char* cls = "QV_WC200") {
  FrameSearch s = {pid, shownOnly, nullptr, cls};
  EnumWindows(FindFrameOf, reinterpret_cast<LPARAM>(&s));
  return s.wnd;
}

}  // namespace runfolder
