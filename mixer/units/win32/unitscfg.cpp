// The unit configuration dialog (SUNITS_CONFIG): the host-interface units and
// cards this machine offers, the ones the ini file names chosen; OK writes
// the chosen ones to QV32DevicePath and CorbDevicePath, which OpenUnits reads
// at the next start.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/program/wndtable.h"
#include "common/util/strtab.h"
#include "mixer/model/ini.h"
#include "mixer/model/win32/dialogs.h"
#include "mixer/units/services.h"
#include "mixer/units/unitscan.h"
#include "mixer/units/unittable.h"

namespace {

constexpr int kHostList = 101;
constexpr int kCardList = 102;
constexpr int kIniListMax = 512;  // the longest value OpenUnits reads

struct UnitsConfig {
  std::vector<std::string> named[2];    // the keys' paths at the start
  std::vector<std::string> offered[2];  // the lists' items, in order
  int changed = 0;
};

const uint32_t kKeys[2] = {IDS_INI_KEY_QV32_DEVICE_PATH, IDS_INI_KEY_CORB_DEVICE_PATH};
const int kLists[2] = {kHostList, kCardList};

// The named paths first, in their order (a card's place is its unit
// number), then the other devices found.
std::vector<std::string> Offered(const std::vector<std::string>& named, const std::vector<std::string>& found) {
  std::vector<std::string> items = named;
  for (const std::string& p : found)
    if (std::find(items.begin(), items.end(), p) == items.end()) items.push_back(p);
  return items;
}

void FillList(HWND dlg, int id, const std::vector<std::string>& items, size_t chosen) {
  HWND list = GetDlgItem(dlg, id);
  for (size_t i = 0; i < items.size(); ++i) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].c_str()));
    if (i < chosen) SendMessageA(list, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
  }
}

std::vector<std::string> Chosen(HWND dlg, int id, const std::vector<std::string>& items) {
  std::vector<std::string> chosen;
  HWND list = GetDlgItem(dlg, id);
  for (size_t i = 0; i < items.size(); ++i)
    if (SendMessageA(list, LB_GETSEL, i, 0) > 0) {
      // At most four units, and no more than the key holds.
      if (chosen.size() == kUnitSlots) break;
      if (JoinUnitPaths(chosen).size() + 1 + items[i].size() > kIniListMax) break;
      chosen.push_back(items[i]);
    }
  return chosen;
}

void Write(UnitsConfig* cfg, HWND dlg) {
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::string> chosen = Chosen(dlg, kLists[k], cfg->offered[k]);
    if (chosen == cfg->named[k]) continue;
    WriteIniValue(MainIniPath(), IDS_INI_SEC_MAIN_WND, kKeys[k], "%s", JoinUnitPaths(chosen).c_str());
    cfg->changed = 1;
  }
}

INT_PTR CALLBACK UnitsConfigProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* cfg = reinterpret_cast<UnitsConfig*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      cfg = reinterpret_cast<UnitsConfig*>(lParam);
      SetWindowLongPtrA(dlg, DWLP_USER, lParam);
      for (int k = 0; k < 2; ++k) FillList(dlg, kLists[k], cfg->offered[k], cfg->named[k].size());
      // Over the main frame; at start-up, before the frame, on the screen.
      CenterOverWindow(WndTable[kMainWnd], dlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        Write(cfg, dlg);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int UnitsConfigDialog() {
  UnitsConfig cfg;
  const UnitScan scan = ScanUnitDevices();
  const std::vector<std::string>* found[2] = {&scan.hosts, &scan.cards};
  for (int k = 0; k < 2; ++k) {
    char value[kIniListMax + 1] = {};
    ReadIniString(MainIniPath(), IDS_INI_SEC_MAIN_WND, kKeys[k], value, sizeof value);
    cfg.named[k] = SplitUnitPaths(value);
    cfg.offered[k] = Offered(cfg.named[k], *found[k]);
  }
  DoDialogParam(WndTable[kMainWnd], "SUNITS_CONFIG", UnitsConfigProc, reinterpret_cast<LPARAM>(&cfg));
  return cfg.changed;
}
