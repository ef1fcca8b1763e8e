/*
 * Reads an arrangement file inside a modal dialog so the progress bar and Cancel keep working.
 * WM_INITDIALOG clears the cancel flag and posts kReadArrStartMsg with the request, so the read
 * starts only once the dialog runs. That handler runs ReadArrFile with a DialogProgress and ends
 * the dialog with its result. Each Step moves the bar and pumps waiting messages so that Cancel
 * can be clicked. It then returns the flag that Cancel or WM_DESTROY sets.
 */
#include "arrfiledlg.h"

#include "mixer/model/win32/dialogs.h"
#include "common/util/paths.h"
#include "common/util/strtab.h"
#include "common/program/wndtable.h"
#include "progressbar.h"

namespace {

// Messages handed on after each Part.
constexpr int kMessagesPerPart = 20;

// Set by Cancel and by WM_DESTROY, cleared when a read starts; read by the
// reader after each Part.
int ReadArrCancel = 0;

class DialogProgress : public ArrReadProgress {
 public:
  explicit DialogProgress(HWND dlg) : dlg_(dlg) {}
  void SetRange(int32_t parts) override { ProgressSetRange(dlg_, kReadArrProgressItem, 0, parts); }
  int Step(int32_t done) override {
    ProgressSetPos(dlg_, kReadArrProgressItem, done);
    PumpWaitingMessages(kMessagesPerPart);
    return ReadArrCancel;
  }

 private:
  HWND dlg_;
};

}  // namespace

INT_PTR CALLBACK ReadArrFileDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterOverWindow(WndTable[kMainWnd], dlg);
      ReadArrCancel = 0;
      PostMessageA(dlg, kReadArrStartMsg, 0, lParam);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        // The button disables itself after the first click.
        EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
        SetDlgItemTextA(dlg, kReadArrStatusItem, StrText(IDS_ABORTED));
        ReadArrCancel = 1;
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      ReadArrCancel = 1;
      return FALSE;
    case kReadArrStartMsg: {
      const auto* request = reinterpret_cast<const ArrReadRequest*>(lParam);
      SetDlgItemTextA(dlg, kReadArrNameItem, request->Path ? PathFindName(request->Path) : "");
      DialogProgress progress(dlg);
      EndDialog(dlg, ReadArrFile(*request, &progress));
      return TRUE;
    }
  }
  return FALSE;
}

int ReadArrFileDlg(const ArrReadRequest& request) {
  // The value passed to EndDialog comes back here, and only 1 counts as a read.
  return DoDialogParam(WndTable[kMainWnd], "READARRFILE", ReadArrFileDlgProc,
                       reinterpret_cast<LPARAM>(&request)) == 1;
}
