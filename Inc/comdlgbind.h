// The common dialogs (files, colour, font), bound from their library when
// one is first shown rather than imported: loading that library also
// loads the printing system, which a program's start-up need not wait
// for. Each call answers FALSE, as a cancelled dialog does, when the
// library or its function cannot be had.
#pragma once

#include <windows.h>
#include <commdlg.h>

namespace comdlgbind {

inline HMODULE Library() {
  static const HMODULE dll = LoadLibraryA("comdlg32.dll");
  return dll;
}

template <typename Fn, typename Arg> BOOL Call(const char* name, Arg* arg) {
  HMODULE dll = Library();
  auto fn = dll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
  return fn ? fn(arg) : FALSE;
}

}  // namespace comdlgbind

inline BOOL OpenFileDialog(OPENFILENAMEA* ofn) {
  return comdlgbind::Call<BOOL(WINAPI*)(OPENFILENAMEA*)>("GetOpenFileNameA", ofn);
}
inline BOOL SaveFileDialog(OPENFILENAMEA* ofn) {
  return comdlgbind::Call<BOOL(WINAPI*)(OPENFILENAMEA*)>("GetSaveFileNameA", ofn);
}
inline BOOL OpenFileDialog(OPENFILENAMEW* ofn) {
  return comdlgbind::Call<BOOL(WINAPI*)(OPENFILENAMEW*)>("GetOpenFileNameW", ofn);
}
inline BOOL SaveFileDialog(OPENFILENAMEW* ofn) {
  return comdlgbind::Call<BOOL(WINAPI*)(OPENFILENAMEW*)>("GetSaveFileNameW", ofn);
}
inline BOOL ColourDialog(CHOOSECOLORA* cc) { return comdlgbind::Call<BOOL(WINAPI*)(CHOOSECOLORA*)>("ChooseColorA", cc); }
inline BOOL FontDialog(CHOOSEFONTA* cf) { return comdlgbind::Call<BOOL(WINAPI*)(CHOOSEFONTA*)>("ChooseFontA", cf); }
