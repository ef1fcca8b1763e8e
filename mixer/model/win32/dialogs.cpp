/*
 * Runs dialogs and the colour and font choosers with the modal count raised, and places windows on
 * the screen. DoDialogParam keeps the focus, raises the modal count and disables the program's
 * windows around DialogBoxParamA. Its scopes are declared in that order, so they end in reverse
 * once the windows are enabled again, and FocusReturn gives the focus back last. SimpleDlgProc
 * records the open plain dialog in a shared variable that OpenDialog reads and WM_DESTROY clears.
 */
#include "dialogs.h"

#include "Inc/comdlgbind.h"

#include "appwnd.h"
#include "common/program/wndtable.h"
#include "mixer/units/services.h"

INT_PTR DoDialog(HWND owner, const char* name, DLGPROC proc) {
  return DoDialogParam(owner, name, proc, 0);
}

INT_PTR DoDialogParam(HWND owner, const char* name, DLGPROC proc, LPARAM param) {
  // This is taken before the windows are disabled and given back after they are enabled, since
  // focus is never given back to a disabled window.
  FocusReturn focus;
  ModalScope modal;
  EnableAppWindows(0);
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), name, owner, proc, param);
  EnableAppWindows(1);
  return result;
}

static HWND g_openDialog = nullptr;

HWND OpenDialog() { return g_openDialog; }

INT_PTR CALLBACK SimpleDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterOverWindow(WndTable[kMainWnd], dlg);
      g_openDialog = dlg;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // The record is cleared only when it still names this dialog, so another plain dialog
      // recorded since then stays recorded.
      if (g_openDialog == dlg) g_openDialog = nullptr;
      return FALSE;
  }
  return FALSE;
}

static void ShowUnitTexts(HWND dlg) {
  for (int unit = 0; unit < kMaxUnits; ++unit) {
    char first[128];
    char second[128];
    // A unit without texts shows "-" in both items. The item ids run from the two base ids by unit
    // index, so index 2 fills items 950 and 954.
    if (!UnitAboutTexts(unit, first, sizeof first, second, sizeof second)) {
      lstrcpyA(first, "-");
      lstrcpyA(second, "-");
    }
    SetDlgItemTextA(dlg, kAboutFirstText + unit, first);
    SetDlgItemTextA(dlg, kAboutSecondText + unit, second);
  }
}

INT_PTR CALLBACK AboutDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterOverWindow(WndTable[kMainWnd], dlg);
      ShowUnitTexts(dlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

static void ScreenRect(RECT* rc) {
  SetRect(rc, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

static void MoveTopLeft(HWND wnd, int left, int top) {
  SetWindowPos(wnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterOnScreen(HWND wnd) {
  RECT screen, rc;
  ScreenRect(&screen);
  if (!GetWindowRect(wnd, &rc)) return;
  MoveTopLeft(wnd, (screen.right - (rc.right - rc.left)) / 2,
              (screen.bottom - (rc.bottom - rc.top)) / 2);
}

void CenterOverWindow(HWND reference, HWND wnd) {
  RECT screen, ref, rc;
  ScreenRect(&screen);
  if (!GetWindowRect(wnd, &rc)) return;
  // Without a reference, or when its rectangle cannot be read, the window is centred over the
  // whole screen.
  if (!reference || !GetWindowRect(reference, &ref)) ref = screen;
  int width = rc.right - rc.left;
  int height = rc.bottom - rc.top;
  // For example, a window 400 wide over a reference at left 100 that is 1000 wide gets left 100 +
  // (1000 - 400) / 2 = 400.
  int left = ref.left + ((ref.right - ref.left) - width) / 2;
  int top = ref.top + ((ref.bottom - ref.top) - height) / 2;
  // Right and bottom first, so that a window larger than the screen keeps
  // its caption and left edge visible.
  if (left + width > screen.right) left = screen.right - width;
  if (top + height > screen.bottom) top = screen.bottom - height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  MoveTopLeft(wnd, left, top);
}

COLORREF PickColor(HWND owner, COLORREF initial) {
  // This is static, so the custom colours the chooser writes in one call are offered again in the
  // next.
  static COLORREF custom[16];
  CHOOSECOLORA cc = {};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = initial;
  cc.lpCustColors = custom;
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  ModalScope modal;
  return ColourDialog(&cc) ? cc.rgbResult : initial;
}

LOGFONTA PickFont(HWND owner, const LOGFONTA& font, COLORREF* colour) {
  // The chooser writes into this copy, so the caller's `font` is returned untouched when nothing
  // is chosen.
  LOGFONTA copy = font;
  CHOOSEFONTA cf = {};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = owner;
  cf.lpLogFont = &copy;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_FORCEFONTEXIST;
  cf.rgbColors = colour ? *colour : 0;
  ModalScope modal;
  if (!FontDialog(&cf)) return font;
  if (colour) *colour = cf.rgbColors;
  return copy;
}

bool TakeWaitingMessage(MSG* msg) {
  if (!PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg->message != WM_QUIT) return true;
  PostQuitMessage(static_cast<int>(msg->wParam));
  return false;
}
