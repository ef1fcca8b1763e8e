/*
 * Gives the plug-in module code its Windows side. WinPlatform does the platform-neutral
 * interface's file listing, library loading, binding and freeing with Win32 calls, and
 * EopWinPlatform hands out one static instance of it. The menu functions list the popup-kind
 * plug-ins with command ids offset from a base, so that a chosen id maps back to a plug-in slot.
 * The main menu's reserved ids are renamed to the module names, and any ids left unused are
 * deleted. A Part's context menu gets the plug-in sub-menu only for the audio menu, and
 * EopPartMenuCommand decodes what was picked.
 */
#include "mixer/arrange/win32/eopwin.h"

#include <cstring>
#include <string>

#include "common/util/strtab.h"
#include "mixer/model/win32/appwnd.h"

namespace {

// Sixteen reserved main-menu ids, 41320..41335, one per module name.
constexpr UINT kMainMenuFirst = 41320;
constexpr UINT kMainMenuLast = 41335;
constexpr int kFirstPopupGreyItem = 12;

class WinPlatform : public EopPlatform {
 public:
  std::vector<std::string> ListModules(const std::string& folder) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    // The pattern is appended directly, so `folder` must end with a path separator. Only files are
    // listed, not directories.
    HANDLE find = FindFirstFileA((folder + "*.DLL").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    return names;
  }
  void* Load(const std::string& path) override {
    // A module's own start-up may change the current directory.
    const std::string dir = CurrentDir();
    // The directory is saved first and restored afterwards, so that a module's start-up does not
    // leave the program in another directory.
    HMODULE lib = LoadLibraryA(path.c_str());
    SetCurrentDir(dir);
    return lib;
  }
  void* Bind(void* library, const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
  }
  void Free(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }
  void EnableWindows(int enable) override { EnableAppWindows(enable); }
  std::string CurrentDir() override {
    char dir[MAX_PATH] = {};
    // If GetCurrentDirectoryA fails the buffer stays zeroed, giving an empty string, which
    // SetCurrentDir ignores.
    GetCurrentDirectoryA(sizeof dir, dir);
    return dir;
  }
  void SetCurrentDir(const std::string& dir) override {
    if (!dir.empty()) SetCurrentDirectoryA(dir.c_str());
  }
  int ToolMenu(int button, uintptr_t window, int x, int y) override {
    return EopToolMenu(button, reinterpret_cast<HWND>(window), x, y);
  }
};

// Only plug-ins of kind kEopKindPopup get an entry. Each entry's id is `first` plus its slot, so
// slot numbers hold even when other kinds are skipped. Name is force-terminated before use. The
// caller owns the returned popup.
HMENU KindZeroPopup(UINT first) {
  HMENU popup = CreatePopupMenu();
  EOPPLUGININFO info;
  for (int s = 0; s < EopPlugInCount(); ++s)
    if (EopGetPlugInInfo(s, &info) && info.Kind == kEopKindPopup) {
      info.Name[sizeof info.Name - 1] = 0;
      AppendMenuA(popup, MF_STRING, first + static_cast<UINT>(s), info.Name);
    }
  return popup;
}

}  // namespace

EopPlatform& EopWinPlatform() {
  static WinPlatform platform;
  return platform;
}

void EopFillMainMenu(HWND mainWnd) {
  HMENU menu = GetMenu(mainWnd);
  if (menu == nullptr) return;
  const std::vector<std::string> names = EopMainMenuNames();
  for (size_t k = 0; k < names.size(); ++k) {
    const UINT id = kMainMenuFirst + static_cast<UINT>(k);
    ModifyMenuA(menu, id, MF_BYCOMMAND | MF_STRING, id, names[k].c_str());
  }
  if (names.empty()) EnableMenuItem(GetSubMenu(menu, 0), kFirstPopupGreyItem, MF_BYPOSITION | MF_GRAYED);
  // With three names, for example, ids 41320..41322 stay and 41323..41335 are deleted.
  for (UINT id = kMainMenuFirst + static_cast<UINT>(names.size()); id <= kMainMenuLast; ++id)
    DeleteMenu(menu, id, MF_BYCOMMAND);
  DrawMenuBar(mainWnd);
}

int EopToolMenu(int button, HWND wnd, int x, int y) {
  // Command ids are slot + 1, so that slot 0 differs from "nothing chosen".
  HMENU popup = KindZeroPopup(1);
  // Raising y by half an item's height centres the first entry on the pointer; with an SM_CYMENU
  // of 19, the point moves up 8 pixels.
  POINT pt{x, y - (GetSystemMetrics(SM_CYMENU) - 3) / 2};
  ClientToScreen(wnd, &pt);
  const UINT flags = TPM_CENTERALIGN | TPM_RETURNCMD | TPM_NONOTIFY | (button == 1 ? TPM_LEFTBUTTON : TPM_RIGHTBUTTON);
  const int chosen = static_cast<int>(TrackPopupMenu(popup, flags, pt.x, pt.y, 0, wnd, nullptr));
  DestroyMenu(popup);
  return chosen > 0 ? chosen - 1 : -1;
}

void EopAddSubMenu(HMENU menu, UINT first) {
  AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(KindZeroPopup(first)), StrText(386));
}

int EopRunToolAt(HWND wnd, int x, int y, uint32_t id, int tool) {
  // A tool of -1 means the user picks from the popup, with `id` serving as the button. Otherwise
  // pick stays -1. The slot choice is made by EopRunToolSlot.
  const int pick = tool == -1 ? EopToolMenu(static_cast<int>(id), wnd, x, y) : -1;
  return EopRunToolSlot(reinterpret_cast<uintptr_t>(wnd), tool, id, pick);
}

void EopAttachPartMenu(HMENU popup) {
  // The "Process" pop-up is the popup's last sub-menu.
  for (int i = GetMenuItemCount(popup) - 1; i >= 0; --i)
    if (HMENU process = GetSubMenu(popup, i)) {
      EopAddSubMenu(process, kPartMenuModuleFirst);
      return;
    }
}

int32_t EopPartMenuCommand(UINT cmd) {
  // Operation ids are checked first, so any id at or above kPartMenuOpFirst passes through
  // unchanged. An id in the module range becomes its slot, and anything else, including 0 for
  // nothing chosen, gives -1.
  if (cmd >= kPartMenuOpFirst) return static_cast<int32_t>(cmd);
  if (cmd >= kPartMenuModuleFirst && static_cast<int>(cmd - kPartMenuModuleFirst) < EopPlugInCount())
    return static_cast<int32_t>(cmd - kPartMenuModuleFirst);
  return -1;
}

int32_t EopTrackPartMenu(HWND child, HMENU popup, int x, int y) {
  POINT pt{x, y};
  ClientToScreen(child, &pt);
  const UINT cmd = static_cast<UINT>(
      TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0, child, nullptr));
  return EopPartMenuCommand(cmd);
}

int32_t EopPartContextMenu(HWND child, uint32_t menuId, int x, int y) {
  // The menu comes from the program's own resources, and its first sub-menu is the popup.
  // DestroyMenu frees the whole menu, the appended plug-in sub-menu included.
  HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(menuId));
  if (menu == nullptr) return -1;
  HMENU popup = GetSubMenu(menu, 0);
  int32_t cmd = -1;
  if (popup != nullptr) {
    if (menuId == kPartMenuAudio) EopAttachPartMenu(popup);
    cmd = EopTrackPartMenu(child, popup, x, y);
  }
  DestroyMenu(menu);
  return cmd;
}
