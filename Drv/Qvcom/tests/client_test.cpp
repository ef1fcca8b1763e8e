// A COM client of the library as a program would be: the library registered
// with regsvr32, a device object made by its ProgID, a simulated recorder
// unit opened and attached through IQVDevice, a mixer device opened by its
// interface class, and the registration removed; the element modules
// registered as plug-ins and everything taken back; an ASIO host finding the
// driver under the ASIO key, its control panel and its property page.
#include "Drv/Qvcom/asio.h"
#include "Drv/Qvcom/qvdevice.h"
#include "Drv/Qvcom/tests/asio_trace.h"
#include "sim/machine/simmachine.h"
#include "tests/win32/shot.h"
#include "tests/win32/ownwindow.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <strmif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const IID kIQvAsioSettings = {0x5AC6EFA1, 0x4264, 0x11D2, {0xAC, 0x7F, 0x00, 0xA0, 0x24, 0xCF, 0xC2, 0x58}};
const IID kIQVDevice = {0x5AC6EF02, 0x4264, 0x11D2, {0xAC, 0x7F, 0x00, 0xA0, 0x24, 0xCF, 0xC2, 0x58}};

const wchar_t* const kProgIds[] = {
    L"Quorvale.Asio",           L"Quorvale.Wave",           L"Quorvale.Device",          L"Quorvale.MixerDevice",
    L"Quorvale.MixGraph",       L"Quorvale.Plugins",        L"Quorvale.DeviceTvr.Prop",  L"Quorvale.DeviceTv2.Prop",
    L"Quorvale.DeviceCbl.Prop", L"Quorvale.DeviceDnv.Prop", L"Quorvale.DeviceDnv.Stat",  L"Quorvale.Asio.Prop",
    L"Quorvale.Lumora.Prop",    L"Quorvale.LumoraPreset.Prop"};

// A program's exit code (0xFFFFFFFF when it did not start or end in time),
// run in `folder` (null: this one).
DWORD RunProgram(std::string command, const char* folder = nullptr, DWORD limitMs = 45000) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) return 0xFFFFFFFF;
  if (WaitForSingleObject(pi.hProcess, limitMs) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0xFFFFFFFF);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// ---- an ASIO host ----

std::vector<int32_t> g_messages;
int32_t HostMessage(int32_t selector, int32_t, void*, double*) {
  g_messages.push_back(selector);
  return 0;
}
void HostSwitch(int32_t, ASIOBool) {}
ASIOCallbacks g_host = {HostSwitch, nullptr, HostMessage, nullptr};

std::string Text(HWND dialog, int id) {
  char text[64] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  for (LRESULT i = 0, n = SendMessageA(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
    char text[64] = "";
    SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

BOOL CALLBACK FindDialog(HWND wnd, LPARAM found) {
  char cls[16] = "";
  GetClassNameA(wnd, cls, sizeof cls);
  if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(wnd)) return TRUE;
  *reinterpret_cast<HWND*>(found) = wnd;
  return FALSE;
}

struct PanelSeen {
  std::string title, size;
  std::vector<std::string> devices, types;
  std::string device, type;
  BOOL devicesEnabled = FALSE;
} g_panel;

VOID CALLBACK ReadPanel(HWND, UINT, UINT_PTR id, DWORD) {
  static int ticks = 0;
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog || ++ticks < 4) return;
  KillTimer(nullptr, id);
  char title[64] = "";
  GetWindowTextA(dialog, title, sizeof title);
  g_panel.title = title;
  g_panel.devices = ComboItems(GetDlgItem(dialog, 1020));
  g_panel.types = ComboItems(GetDlgItem(dialog, 1021));
  g_panel.device = Text(dialog, 1020);
  g_panel.type = Text(dialog, 1021);
  g_panel.size = Text(dialog, 1022);
  g_panel.devicesEnabled = IsWindowEnabled(GetDlgItem(dialog, 1020));
  std::string shot = hrl_test::ShotPath("asio_panel");
  if (!shot.empty()) hrl_test::SaveWindowShot(dialog, shot, hrl_test::ShotFrom::kWindow);
  // A new buffer size and the 16-bit type, then OK.
  SetDlgItemTextA(dialog, 1022, "100");
  SendDlgItemMessageA(dialog, 1021, CB_SETCURSEL, 0, 0);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

void AsioPage(IUnknown* driver) {
  CLSID pageClass;
  ASSERT_EQ(CLSIDFromProgID(L"Quorvale.Asio.Prop", &pageClass), S_OK);
  ISpecifyPropertyPages* specify = nullptr;
  ASSERT_EQ(driver->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
  CAUUID pages = {};
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_TRUE(IsEqualCLSID(pages.pElems[0], pageClass));
  CoTaskMemFree(pages.pElems);
  specify->Release();

  IPropertyPage* page = nullptr;
  ASSERT_EQ(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             reinterpret_cast<void**>(&page)),
            S_OK);
  HWND frame = CreateWindowExA(0, "STATIC", "ASIO page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 360, 300,
                               nullptr, nullptr, nullptr, nullptr);
  RECT rect = {0, 0, 340, 260};
  EXPECT_EQ(page->Activate(frame, &rect, TRUE), E_UNEXPECTED) << "no object yet";
  IUnknown* two[2] = {driver, driver};
  EXPECT_EQ(page->SetObjects(2, two), E_INVALIDARG);
  ASSERT_EQ(page->SetObjects(1, &driver), S_OK);
  ASSERT_EQ(page->Activate(frame, &rect, TRUE), S_OK);
  page->Show(SW_SHOW);
  HWND dialog = GetWindow(frame, GW_CHILD);
  ASSERT_NE(dialog, nullptr);
  HWND tree = GetDlgItem(dialog, 1023);
  std::vector<std::string> items;
  for (HTREEITEM board = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); board;
       board = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                        reinterpret_cast<LPARAM>(board)))) {
    for (HTREEITEM item = board; item;
         item = item == board ? reinterpret_cast<HTREEITEM>(
                                    SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(board)))
                              : reinterpret_cast<HTREEITEM>(
                                    SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      char text[32] = "";
      TVITEMA tv = {};
      tv.mask = TVIF_TEXT;
      tv.hItem = item;
      tv.pszText = text;
      tv.cchTextMax = sizeof text;
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
      if (items.size() < 3 || item == board) items.push_back(text);
    }
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Tavrion 1", "STR 1-2", "STR 3-4", "Tavrion 2"}));
  EXPECT_EQ(ComboItems(GetDlgItem(dialog, 1020)), (std::vector<std::string>{"Tavrion 1", "Tavrion 2"}));
  EXPECT_EQ(Text(dialog, 1021), "16 bit");
  EXPECT_EQ(Text(dialog, 1022), "128");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  SetDlgItemTextA(dialog, 1022, "256");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  std::string shot = hrl_test::ShotPath("asio_page");
  if (!shot.empty()) {
    // Painted before the picture: the update is done when RedrawWindow
    // returns, and what it posted is handled.
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    hrl_test::SaveWindowShot(frame, shot, hrl_test::ShotFrom::kWindow);
  }
  page->Deactivate();
  page->SetObjects(0, nullptr);
  EXPECT_EQ(page->Release(), 0u);
  DestroyWindow(frame);
}

void AsioHost() {
  // Hosts find the driver under the ASIO key and ask for it by its class id.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Asio\\Quorvale ASIO", 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[64] = "";
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key, "CLSID", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "{5AC6EFA0-4264-11D2-AC7F-00A024CFC258}");
  size = sizeof text;
  RegQueryValueExA(key, "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  EXPECT_STREQ(text, "2.0");
  size = sizeof text;
  RegQueryValueExA(key, "Description", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  EXPECT_STREQ(text, "HRL Quorvale ASIO");
  RegCloseKey(key);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(L"{5AC6EFA0-4264-11D2-AC7F-00A024CFC258}", &clsid), S_OK);
  IASIO* asio = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&asio)), S_OK);

  // The mixer software boots the boards before a host streams through them.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(simmachine::AddPciBoard(BoardIdTvr), nullptr);
    ASSERT_TRUE(simmachine::BootPciBoard(i));
  }
  IQvAsioSettings* settings = nullptr;
  ASSERT_EQ(asio->QueryInterface(kIQvAsioSettings, reinterpret_cast<void**>(&settings)), S_OK);
  settings->SetDevice(0xFFFFFFFF);
  settings->SetBufferSize(1000);
  settings->SetSampleType(18);
  ASSERT_EQ(asio->init(nullptr), ASIOTrue);
  ASIOBufferInfo out = {ASIOFalse, 0, {}};
  ASSERT_EQ(asio->createBuffers(&out, 1, 256, &g_host), ASE_OK);

  // The control panel: its lists, then a new size and type taken with OK,
  // and the host asked to reset the driver.
  g_messages.clear();
  UINT_PTR timer = SetTimer(nullptr, 0, 50, ReadPanel);
  EXPECT_EQ(asio->controlPanel(), ASE_OK);
  KillTimer(nullptr, timer);
  EXPECT_EQ(g_panel.title, "HRL Quorvale ASIO Panel");
  EXPECT_EQ(g_panel.devices, (std::vector<std::string>{"Tavrion", "Tavrion 2", "All Devices"}));
  EXPECT_EQ(g_panel.device, "All Devices");
  EXPECT_TRUE(g_panel.devicesEnabled);
  EXPECT_EQ(g_panel.types, (std::vector<std::string>{"16 bit", "24 bit"}));
  EXPECT_EQ(g_panel.type, "24 bit");
  EXPECT_EQ(g_panel.size, "1024");
  EXPECT_EQ(g_messages, (std::vector<int32_t>{kAsioResetRequest}));
  DWORD value = 0;
  settings->GetBufferSize(&value);
  EXPECT_EQ(value, 128u);
  settings->GetSampleType(&value);
  EXPECT_EQ(value, 16u);

  AsioPage(asio);
  asio->disposeBuffers();
  settings->Release();
  EXPECT_EQ(asio->Release(), 0u);
}

std::string Folder();
DWORD Regsvr32(const char* arguments) {
  return RunProgram(std::string("regsvr32.exe /s ") + arguments + " \"" + Folder() + "\\Qvdrv.dll\"");
}
DWORD Rundll(const char* entry) { return RunProgram("rundll32.exe \"" + Folder() + "\\Qvdrv.dll\"," + entry); }

std::string Folder() {
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  *strrchr(module, '\\') = 0;
  return module;
}

// A value of HKEY_LOCAL_MACHINE (or "<none>").
std::string Machine(const char* key, const char* name) {
  char data[MAX_PATH] = {};
  DWORD size = sizeof data - 1;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return "<none>";
  return data;
}
bool MachineKey(const std::string& key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}
int WaveSlotsNamingTheDriver() {
  int n = 0;
  for (int i = 1; i <= 9; ++i) {
    std::string name = "Wave" + std::to_string(i);
    if (!lstrcmpiA(Machine("Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", name.c_str()).c_str(),
                   "QvMMedia.dll"))
      ++n;
  }
  return n;
}

// The plug-in filter classes of the element modules in the folder named
// by "Mixer Element Path V1.03": each type's class with its module path,
// the input and output lists, the library keys; regsvr32 /u takes them
// back with everything else registration added.
TEST(Client, RegistrationListsTheElementModulesAsPluginsAndTakesEverythingBack) {
  const std::string elements = Folder() + "\\MixElem";
  HKEY quorvale;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvale", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &quorvale, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(quorvale, "Mixer Element Path V1.03", 0, REG_SZ, reinterpret_cast<const BYTE*>(elements.c_str()),
                 static_cast<DWORD>(elements.size() + 1));

  ASSERT_EQ(Regsvr32(""), 0u);
  EXPECT_EQ(WaveSlotsNamingTheDriver(), 1);
  const char kBuilder[] = "Software\\Classes\\Interface\\{652F84C4-90F3-49B1-8D6C-9E080BAB0A35}";
  EXPECT_EQ(Machine(kBuilder, nullptr), "IQVMixBuilder");

  // Every plug-in class names its module and type; the input and output
  // lists and the library keys are there.
  HKEY classes;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID", 0, KEY_READ, &classes), ERROR_SUCCESS);
  std::vector<std::string> plugins;
  char name[64];
  for (DWORD i = 0; RegEnumKeyA(classes, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    if (!strncmp(name, "{DF87", 5) && strcmp(name, "{DF870000-8085-42C0-B4BF-A1D67B7C0732}") && strstr(name, "-8085-42C0-B4BF-A1D67B7C0732}"))
      plugins.push_back(name);
  RegCloseKey(classes);
  EXPECT_GE(plugins.size(), 30u);  // the three modules offer some forty types
  int qvmxel1 = 0, hrlcd = 0;
  for (const std::string& p : plugins) {
    std::string key = "Software\\Classes\\CLSID\\" + p + "\\Element";
    std::string path = Machine(key.c_str(), "Path");
    EXPECT_NE(Machine(key.c_str(), nullptr), "<none>") << p;
    qvmxel1 += path == elements + "\\Qvmxel1.dll";
    hrlcd += path == elements + "\\HRLCD.dll";
  }
  EXPECT_GT(qvmxel1, 0);
  EXPECT_GT(hrlcd, 0);
  HKEY list;
  DWORD inputs = 0, outputs = 0, libraries = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\Quorvale.Plugins\\Inputs", 0, KEY_READ, &list) == 0) {
    RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &inputs, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(list);
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\Quorvale.Plugins\\Outputs", 0, KEY_READ, &list) == 0) {
    RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &outputs, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(list);
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\Quorvale.Plugins\\Libraries", 0, KEY_READ, &list) ==
      0) {
    RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, &libraries, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(list);
  }
  EXPECT_GT(inputs, 0u);
  EXPECT_GT(outputs, 0u);
  EXPECT_EQ(libraries, 3u);

  ASSERT_EQ(Regsvr32("/u"), 0u);
  EXPECT_EQ(WaveSlotsNamingTheDriver(), 0);
  EXPECT_FALSE(MachineKey(kBuilder));
  EXPECT_FALSE(MachineKey("Software\\Classes\\Quorvale.Plugins"));
  for (const std::string& p : plugins) EXPECT_FALSE(MachineKey("Software\\Classes\\CLSID\\" + p)) << p;

  RegDeleteValueA(quorvale, "Mixer Element Path V1.03");
  RegCloseKey(quorvale);
}

// The installer's rundll entries: on this platform (not NT 4) the install
// registers the classes without services, the removal takes them back,
// and the class removal drops the uninstall entry (no devices here).
TEST(Client, RundllInstallRemoveAndClassRemove) {
  CLSID clsid;
  ASSERT_EQ(Rundll("qvDevInstall"), 0u);
  EXPECT_EQ(CLSIDFromProgID(L"Quorvale.Device", &clsid), S_OK);
  ASSERT_EQ(Rundll("qvDevRemove"), 0u);
  EXPECT_NE(CLSIDFromProgID(L"Quorvale.Device", &clsid), S_OK);

  const char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvale Driver";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(Rundll("ClassRemove"), 0u);
  EXPECT_FALSE(MachineKey(kUninstall));
}

// The firmware update entry exists and fails plainly: a box that says so
// and ERROR_CALL_NOT_IMPLEMENTED.
std::string g_boxText;
VOID CALLBACK CloseUpdateBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = ownwindow::Find("#32770", "Quorvale Driver", true);
  if (!box) return;
  char text[512] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  g_boxText = text;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  KillTimer(nullptr, id);
}

TEST(Client, UpdateEntryReportsThatNoFirmwareUpdateExists) {
  HMODULE qvdrv = LoadLibraryA((Folder() + "\\Qvdrv.dll").c_str());
  ASSERT_NE(qvdrv, nullptr);
  using RundllEntry = void(CALLBACK*)(HWND, HINSTANCE, LPSTR, int);
  auto update = reinterpret_cast<RundllEntry>(reinterpret_cast<void*>(GetProcAddress(qvdrv, "Update")));
  ASSERT_NE(update, nullptr);
  g_boxText.clear();
  UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseUpdateBox);
  char none[] = "";
  SetLastError(0);
  update(nullptr, nullptr, none, SW_SHOWNORMAL);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  KillTimer(nullptr, timer);
  EXPECT_NE(g_boxText.find("Update Firmware is not available"), std::string::npos) << g_boxText;
  FreeLibrary(qvdrv);
}

TEST(Client, RegisteredClassesOpenASimulatedUnit) {
  SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
  simmachine::Reset();
  simmachine::AddIoUnit(simunit::Generation::Second, 0x300);
  ASSERT_TRUE(simmachine::AddPciBoard(0xAB2345));  // a Tavrion board
  ASSERT_EQ(Regsvr32(""), 0u);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  for (const wchar_t* progId : kProgIds) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
  }

  CLSID device;
  ASSERT_EQ(CLSIDFromProgID(L"Quorvale.Device", &device), S_OK);
  IQVDevice* d = nullptr;
  ASSERT_EQ(CoCreateInstance(device, nullptr, CLSCTX_INPROC_SERVER, kIQVDevice, reinterpret_cast<void**>(&d)), S_OK);
  EXPECT_EQ(d->IsClosed(), S_FALSE);
  ASSERT_EQ(d->Open(L"Qvdev0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0), S_OK);
  uint32_t id[3] = {};
  EXPECT_EQ(d->Attach(id), S_OK);
  EXPECT_EQ(d->Detach(), S_OK);
  EXPECT_EQ(d->Check(L"Qvdev0"), S_OK);
  IPersistPropertyBag* bag = nullptr;
  ASSERT_EQ(d->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
  CLSID asked = {};
  EXPECT_EQ(bag->GetClassID(&asked), S_OK);
  EXPECT_TRUE(IsEqualCLSID(asked, device));
  bag->Release();
  EXPECT_EQ(d->Release(), 0u);

  // A mixer device opens the first board of its interface class and
  // answers for its board unit object.
  CLSID mixerDevice;
  ASSERT_EQ(CLSIDFromProgID(L"Quorvale.MixerDevice", &mixerDevice), S_OK);
  ASSERT_EQ(CoCreateInstance(mixerDevice, nullptr, CLSCTX_INPROC_SERVER, kIQVDevice, reinterpret_cast<void**>(&d)),
            S_OK);
  ASSERT_EQ(d->OpenInterface(&mixerDevice, nullptr), S_OK);
  VARIANT name;
  VariantInit(&name);
  EXPECT_EQ(d->GetProperty(SPDRP_FRIENDLYNAME, &name), S_OK);
  if (name.vt == VT_BSTR) {
    EXPECT_STREQ(name.bstrVal, L"Tavrion");
  }
  VariantClear(&name);
  ISpecifyPropertyPages* pages = nullptr;
  EXPECT_EQ(d->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  if (pages) pages->Release();
  EXPECT_EQ(d->Release(), 0u);

  // The mixer graph: its builder interface and, through the graph it
  // aggregates, the filter graph's own.
  CLSID mixGraph;
  ASSERT_EQ(CLSIDFromProgID(L"Quorvale.MixGraph", &mixGraph), S_OK);
  const IID kIQVMixBuilder = {0x652F84C4, 0x90F3, 0x49B1, {0x8D, 0x6C, 0x9E, 0x08, 0x0B, 0xAB, 0x0A, 0x35}};
  IUnknown* mixer = nullptr;
  ASSERT_EQ(CoCreateInstance(mixGraph, nullptr, CLSCTX_INPROC_SERVER, kIQVMixBuilder,
                             reinterpret_cast<void**>(&mixer)),
            S_OK);
  // Its builder interface is registered by name with the graph class as
  // its distributor.
  char text[64] = {};
  DWORD size = sizeof text;
  const char* kInterfaceKey = "Interface\\{652F84C4-90F3-49B1-8D6C-9E080BAB0A35}";
  EXPECT_EQ(RegGetValueA(HKEY_CLASSES_ROOT, kInterfaceKey, nullptr, RRF_RT_REG_SZ, nullptr, text, &size), 0);
  EXPECT_STREQ(text, "IQVMixBuilder");
  size = sizeof text;
  EXPECT_EQ(RegGetValueA(HKEY_CLASSES_ROOT, kInterfaceKey, "Distributor", RRF_RT_REG_SZ, nullptr, text, &size), 0);
  EXPECT_STREQ(text, "{3323C797-C820-40FB-A18B-F7321BF41453}");
  IUnknown* graph = nullptr;
  EXPECT_EQ(mixer->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
  if (graph) graph->Release();
  EXPECT_EQ(mixer->Release(), 0u);

  // The enumerator's registration removes its keys: it is not registered.
  CLSID enumerator;
  EXPECT_NE(CLSIDFromProgID(L"Quorvale.DeviceEnum", &enumerator), S_OK);
  CoUninitialize();

  ASSERT_EQ(Regsvr32("/u"), 0u);
  CLSID gone;
  EXPECT_NE(CLSIDFromProgID(L"Quorvale.Device", &gone), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kInterfaceKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  simmachine::Shutdown();
}

// A COM client on a fresh run folder (no QvSim.ini): the default machine's
// Corbelle card is the mixer device it finds.
TEST(Client, AMixerDeviceOpensTheDefaultMachinesCard) {
  SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
  ASSERT_EQ(GetFileAttributesA("QvSim.ini"), INVALID_FILE_ATTRIBUTES);
  simmachine::Shutdown();
  ASSERT_EQ(Regsvr32(""), 0u);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CLSID mixerDevice;
  ASSERT_EQ(CLSIDFromProgID(L"Quorvale.MixerDevice", &mixerDevice), S_OK);
  IQVDevice* d = nullptr;
  ASSERT_EQ(CoCreateInstance(mixerDevice, nullptr, CLSCTX_INPROC_SERVER, kIQVDevice, reinterpret_cast<void**>(&d)),
            S_OK);
  EXPECT_EQ(d->OpenInterface(&mixerDevice, nullptr), S_OK);
  VARIANT name;
  VariantInit(&name);
  EXPECT_EQ(d->GetProperty(SPDRP_FRIENDLYNAME, &name), S_OK);
  EXPECT_EQ(name.vt, VT_BSTR);
  if (name.vt == VT_BSTR) {
    EXPECT_STREQ(name.bstrVal, L"Corbelle");
  }
  VariantClear(&name);
  EXPECT_EQ(d->Release(), 0u);
  CoUninitialize();
  ASSERT_EQ(Regsvr32("/u"), 0u);
  simmachine::Shutdown();
}

// An ASIO host on a machine of two Tavrion boards.
TEST(Client, AsioHostFindsTheDriverItsPanelAndItsPage) {
  SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
  simmachine::Reset();
  ASSERT_EQ(Regsvr32(""), 0u);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  AsioHost();
  CoUninitialize();
  ASSERT_EQ(Regsvr32("/u"), 0u);
  simmachine::Shutdown();
}

// A fresh folder of the library and the simulated machine, the library
// registered with regsvr32 from there; taken away again when it goes.
struct HostFolder {
  std::string run;
  // `machine`: the QvSim.ini the folder gets, or none.
  bool Prepare(const char* name, const char* machine = nullptr) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    run = std::string(temp) + name + " " + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(run.c_str(), nullptr);
    for (const char* file : {"Qvdrv.dll", "QvSim.dll"})
      if (!CopyFileA((Folder() + "\\" + file).c_str(), (run + "\\" + file).c_str(), FALSE)) return false;
    if (machine) {
      FILE* f = fopen((run + "\\QvSim.ini").c_str(), "w");
      if (!f) return false;
      fputs(machine, f);
      fclose(f);
    }
    return RunProgram("regsvr32.exe /s \"" + run + "\\Qvdrv.dll\"") == 0u;
  }
  // Runs asio_host.exe there with `arguments` after its report's path; its
  // exit code, and the report's "name value" lines in *seen.
  DWORD Host(const std::string& arguments, std::map<std::string, std::string>* seen, DWORD limitMs = 45000) {
    const std::string report = run + "\\report.txt";
    const DWORD code =
        RunProgram("\"" + Folder() + "\\asio_host.exe\" \"" + report + "\" " + arguments, run.c_str(), limitMs);
    // Lines of any length: the list of late buffers can be long.
    std::ifstream f(report);
    for (std::string line; std::getline(f, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t space = line.find(' ');
      if (space != std::string::npos) (*seen)[line.substr(0, space)] = line.substr(space + 1);
    }
    return code;
  }
  ~HostFolder() {
    if (run.empty()) return;
    RunProgram("regsvr32.exe /s /u \"" + run + "\\Qvdrv.dll\"");
    WIN32_FIND_DATAA found;
    HANDLE files = FindFirstFileA((run + "\\*").c_str(), &found);
    for (BOOL more = files != INVALID_HANDLE_VALUE; more; more = FindNextFileA(files, &found))
      DeleteFileA((run + "\\" + found.cFileName).c_str());
    if (files != INVALID_HANDLE_VALUE) FindClose(files);
    RemoveDirectoryA(run.c_str());
  }
};

// Runs the outside host in a fresh folder whose card's inputs hear its
// outputs, with `arguments`, and judges the card's play file and the host's
// trace: every buffer the card played is the host's for that place or was
// told to the host, every jump of the sample position was told, and every
// input buffer is what the card played the reported latencies before it,
// unless a told gap or a late switch explains it. The time info's system
// time is the host's own clock at the end of the switch's half: never
// ahead of the host's timeGetTime as the switch comes, never stepping
// back, for half the switches or more within 2 ms of it (a switch the
// machine served late is as late behind), and its slope against the sample
// position is the rate within 0.1 %, where the card keeps time. The
// simulated card's clock is a thread of the host, which a loaded host or a
// fault switch can hold: its counts file says how far behind the wall
// clock it was on the mean over each second (clockBehindMeanUs), and the
// stamps, which follow the card, stray from a straight line by that lag.
// A lag e(t) over a stretch of D seconds moves the fitted slope by at
// most 6/D^2 times its integral: the bound grows by that. The report's
// lines in *seen.
asiotrace::Verdict StreamAndJudge(const std::string& arguments, const char* machine,
                                  std::map<std::string, std::string>* seen) {
  asiotrace::Verdict v;
  HostFolder folder;
  EXPECT_TRUE(folder.Prepare("hrl asio stream", machine));
  if (folder.run.empty()) return v;
  const DWORD code = folder.Host(arguments, seen, 600000);
  EXPECT_EQ(code, 0u) << "failed at: " << (*seen)["failed"] << ", driver error: " << (*seen)["error"];
  uint32_t fileRate = 0;
  std::string why;
  EXPECT_TRUE(asiotrace::JudgeRun(folder.run, *seen, &v, &fileRate, &why)) << why;
  EXPECT_EQ(std::to_string(fileRate), (*seen)["rate"]) << "the card ran at the rate the driver reports";
  std::printf("%s: %zu buffers, %zu gaps (%zu untold), %zu untold jumps, %zu of %zu inputs wrong (%zu untold), "
              "%s resync requests\n",
              arguments.c_str(), v.judged, v.gaps, v.untoldGaps, v.untoldJumps, v.wrongInputs, v.inputsJudged,
              v.untoldInputs, (*seen)["resyncs"].c_str());
  for (const std::string& f : v.faults) ADD_FAILURE() << f;
  EXPECT_EQ(v.untoldGaps + v.untoldJumps + v.untoldInputs, 0u);
  size_t stamps = 0;
  long back = -1, ahead = -1, late = -1;
  double p50 = -1, most = -1, slopeRate = 0, spanS = 0;
  EXPECT_EQ(sscanf((*seen)["systime"].c_str(), "%zu %ld %ld %lf %lf %ld %lf %lf", &stamps, &back, &ahead, &p50,
                   &most, &late, &slopeRate, &spanS),
            8)
      << "the report's system times";
  // The lag's integral in seconds squared: each line is a second's mean.
  double lagArea = 0;
  size_t lagSeconds = 0;
  std::ifstream counts(folder.run + "\\QvSim stream counts.txt");
  for (std::string line; std::getline(counts, line);) {
    const char key[] = " clockBehindMeanUs ";
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    lagArea += std::atof(line.c_str() + at + sizeof key - 1) / 1e6;
    ++lagSeconds;
  }
  EXPECT_GT(lagSeconds, 0u) << "the machine's counts file says how far its clock was behind";
  const double rate = atof((*seen)["rate"].c_str());
  const double bound = 0.001 + (spanS > 0 ? 6 * lagArea / (spanS * spanS) : 0.0);
  std::printf("system time: %zu switches over %.1f s, %ld steps back, %ld ahead of timeGetTime, behind it p50 %.0f "
              "ms max %.0f ms, %ld more than 2 ms behind, rate from its slope %.2f (%+.4f %%, bound %.4f %%: the "
              "card's clock %.2f ms behind on the mean over %zu s)\n",
              stamps, spanS, back, ahead, p50, most, late, slopeRate, rate > 0 ? 100 * (slopeRate / rate - 1) : 0.0,
              100 * bound, lagSeconds ? 1e3 * lagArea / double(lagSeconds) : 0.0, lagSeconds);
  EXPECT_EQ(back, 0) << "steps back";
  EXPECT_EQ(ahead, 0) << "switches whose system time is ahead of the host's clock";
  EXPECT_LE(p50, 2.0) << "ms behind the host's clock, half the switches";
  EXPECT_GT(spanS, 0.0) << "the stretch of the stamps";
  EXPECT_NEAR(slopeRate / rate, 1.0, bound) << "the rate from the system time's slope";
  EXPECT_GT(v.judged, 0u);
  EXPECT_GT(v.inputsJudged, 0u) << "input buffers judged";
  return v;
}

// The judge on made-up streams of 4-frame buffers whose inputs hear the
// outputs 12 frames later: a clean stream passes; a stale buffer, a jump
// and an input from later frames fail unless told; a told one passes.
TEST(Client, TheStreamJudgeFailsWhatTheHostWasNotTold) {
  constexpr uint32_t Size = 4;
  constexpr int64_t RoundTrip = 12;
  // A stream of `count` switches: what the card played in some places (a
  // buffer number; elsewhere the host's buffer for the place), switches
  // left out, lines put before a switch, and inputs that start with another
  // buffer than the loopback's.
  struct Made {
    std::vector<uint16_t> code, place;
    std::string trace;
  };
  struct Edits {
    std::map<size_t, int> played;
    std::set<size_t> skipped;
    std::map<size_t, std::string> before;
    std::map<size_t, size_t> input;
  };
  const auto make = [](size_t count, const Edits& e) {
    // The host numbers its buffers in the order it writes them: 0 and 1
    // before the start, then one a switch made.
    std::map<int64_t, size_t> numberAt = {{-8, 0}, {-4, 1}};
    for (size_t k = 0, n = 2; k < count; ++k)
      if (!e.skipped.count(k)) numberAt[int64_t(k * Size)] = n++;
    Made m;
    for (int i = 0; i < 3; ++i) m.code.push_back(0), m.place.push_back(0);  // silence before the stream
    for (size_t chunk = 0; chunk < count + 2; ++chunk) {
      const auto p = e.played.find(chunk);
      const auto w = numberAt.find(int64_t(chunk * Size) - 8);
      const size_t number = p != e.played.end() ? size_t(p->second) : w != numberAt.end() ? w->second : 0;
      for (uint32_t i = 0; i < Size; ++i) {
        m.code.push_back(uint16_t(asiotrace::Code(number)));
        m.place.push_back(uint16_t(i));
      }
    }
    for (size_t k = 0; k < count; ++k) {
      if (e.before.count(k)) m.trace += e.before.at(k);
      if (e.skipped.count(k)) continue;
      // The input of the switch at 4k: what was written 12 frames before.
      const auto w = numberAt.find(int64_t(k * Size) - RoundTrip);
      size_t number = w != numberAt.end() ? w->second : 0;
      if (e.input.count(k)) number = e.input.at(k);
      m.trace += "S " + std::to_string(k * Size) + " " + std::to_string(asiotrace::Code(number)) + " 0 1\n";
    }
    return m;
  };
  const struct {
    const char* what;
    Edits edits;
    bool passes;
  } cases[] = {
      {"a clean stream", {}, true},
      {"a stale buffer untold", {{{6, 4}}, {}, {}, {}}, false},
      {"a stale buffer told after its switch", {{{6, 4}}, {}, {{5, "R\n"}}, {}}, true},
      {"a jump untold", {{{6, 4}}, {4}, {}, {}}, false},
      {"a jump told", {{{6, 4}}, {4}, {{4, "R\n"}}, {}}, true},
      {"an input from two buffers later", {{}, {}, {}, {{8, 9}}}, false},
      {"an input from two buffers later, its switch told late", {{}, {}, {{9, "R\n"}}, {{8, 9}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Made m = make(12, c.edits);
    const asiotrace::Verdict v =
        asiotrace::Judge(m.code, m.place, asiotrace::ReadTrace(m.trace), Size, RoundTrip, true);
    EXPECT_EQ(v.untoldGaps + v.untoldJumps + v.untoldInputs == 0, c.passes)
        << v.untoldGaps << " " << v.untoldJumps << " " << v.untoldInputs << "\n" << m.trace;
    EXPECT_GE(v.judged, 12u);
    EXPECT_GE(v.inputsJudged, 6u);
  }
}

constexpr char kLoopback[] = "[Board1]\nInput=loopback\n";

// An outside host sets a rate the driver offers on the default machine's
// Corbelle card, before the buffers or under them, and streams twenty
// seconds at 512 frames: every buffer the card played is the host's for its place,
// or one the driver told the host of; every input buffer is what the card
// played the reported latencies before. A rate no board runs, and a change
// under the running stream, are refused. (One test a rate: each runs
// within the test programs' minute.)
void StreamsAtTheRateItSets(uint32_t rate, const char* when) {
  std::map<std::string, std::string> seen;
  StreamAndJudge("20 rate=" + std::to_string(rate) + ":" + when, kLoopback, &seen);
  EXPECT_EQ(seen["canSampleRate"], "0");
  EXPECT_EQ(seen["setSampleRate"], "running -997") << "refused under the running stream";
  EXPECT_EQ(seen["rate"], std::to_string(rate));
  EXPECT_EQ(seen["refused"], "-995 -995") << "1 Hz and 1 MHz";
  EXPECT_EQ(seen["buffer"], "64 65536 512 64");
  double timeRate = 0;
  sscanf(seen["timeinfo"].c_str(), "%lf", &timeRate);
  EXPECT_EQ(timeRate, double(rate)) << "the switches' time info";
}

TEST(Client, AnOutsideAsioHostStreamsAt44100ItSetsBeforeTheBuffers) { StreamsAtTheRateItSets(44100, "before"); }
TEST(Client, AnOutsideAsioHostStreamsAt48000ItSetsBeforeTheBuffers) { StreamsAtTheRateItSets(48000, "before"); }
TEST(Client, AnOutsideAsioHostStreamsAt96000ItSetsUnderTheBuffers) { StreamsAtTheRateItSets(96000, "after"); }

// The same at the smallest buffers and at 256 frames, and with the
// machine's fault switches: its deferred calls served 0.4 s late every two
// seconds (the stream's thread learns late of what the card did: buffers
// are lost, and told), and the simulator's own clock thread held 0.2 s
// every two seconds, which a card never does: the card then makes up the
// time at most half as fast again as its rate, and whatever the host
// misses is told.
TEST(Client, AnOutsideAsioHostIsToldOfEveryGapAtTheSmallestBuffers) {
  std::map<std::string, std::string> seen;
  StreamAndJudge("5 size=64", kLoopback, &seen);
}

TEST(Client, AnOutsideAsioHostIsToldOfEveryGapAt256Frames) {
  std::map<std::string, std::string> seen;
  StreamAndJudge("5 size=256", kLoopback, &seen);
}

TEST(Client, AnOutsideAsioHostIsToldOfEveryGapWhenTheMachineServesTheCardLate) {
  std::map<std::string, std::string> seen;
  const asiotrace::Verdict v = StreamAndJudge("8", "[Board1]\nInput=loopback\nLateWake=2000\n", &seen);
  EXPECT_GT(v.gaps, 0u) << "the late serves cost buffers";
}

TEST(Client, AnOutsideAsioHostIsToldOfEveryGapWhenTheSimulatorsClockIsHeld) {
  std::map<std::string, std::string> seen;
  StreamAndJudge("8", "[Machine]\nClockHold=2000\n[Board1]\nInput=loopback\n", &seen);
}

// An outside host on a fresh folder of the library and the simulated
// machine (no machine description there: the default machine, its
// Corbelle card as it comes up, running no program). The host knows only
// the published interface and the driver key; the library registered with
// regsvr32 from that folder. It streams two inputs and two outputs for at
// least two seconds of samples at the card's rate.
TEST(Client, AnOutsideAsioHostStreamsOnTheDefaultMachine) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string run = std::string(temp) + "hrl asio host " + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(run.c_str(), nullptr);
  for (const char* file : {"Qvdrv.dll", "QvSim.dll"})
    ASSERT_TRUE(CopyFileA((Folder() + "\\" + file).c_str(), (run + "\\" + file).c_str(), FALSE)) << file;
  ASSERT_EQ(RunProgram("regsvr32.exe /s \"" + run + "\\Qvdrv.dll\""), 0u);
  const std::string report = run + "\\report.txt";
  const DWORD code = RunProgram("\"" + Folder() + "\\asio_host.exe\" \"" + report + "\" 2", run.c_str());

  std::map<std::string, std::string> seen;
  if (FILE* f = fopen(report.c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      line[strcspn(line, "\r\n")] = 0;
      const char* space = strchr(line, ' ');
      if (space) seen[std::string(line, static_cast<size_t>(space - line))] = space + 1;
    }
    fclose(f);
  }
  EXPECT_EQ(code, 0u) << "failed at: " << seen["failed"] << ", driver error: " << seen["error"];
  EXPECT_EQ(seen["key"], "Quorvale ASIO");
  EXPECT_EQ(seen["driver"], "HRL Quorvale ASIO");
  EXPECT_EQ(seen["buffer"], "64 65536 512 64");
  EXPECT_EQ(seen["createBuffers"], "0");
  EXPECT_EQ(seen["start"], "0");
  EXPECT_EQ(seen["stop"], "0");
  EXPECT_EQ(seen["disposeBuffers"], "0");
  // At least two seconds of samples at the card's rate: the switches' time
  // info one buffer on from the last, the rate the card's. The
  // switches come with the card's clock, never faster than it (a tenth
  // for the measure); a loaded machine may deliver them late, so only half
  // the rate is asked for.
  const double rate = atof(seen["rate"].c_str()), samples = atof(seen["samples"].c_str()),
               seconds = atof(seen["seconds"].c_str());
  EXPECT_EQ(rate, 44100.0);
  EXPECT_GE(samples, 2 * rate);
  double timeRate = 0;
  long steps = 0, missteps = -1;
  sscanf(seen["timeinfo"].c_str(), "%lf %ld %ld", &timeRate, &steps, &missteps);
  EXPECT_EQ(timeRate, rate);
  // Each switch is one buffer on from the one before, but where the
  // stream's thread came too late for a half (a loaded machine): the
  // position then jumps past it, and the host is told.
  EXPECT_GE(missteps, 0);
  EXPECT_LE(missteps, atol(seen["resyncs"].c_str())) << steps << " switches one buffer on";
  EXPECT_GE(steps, missteps);
  ASSERT_GT(seconds, 0.0);
  EXPECT_LT(samples / seconds, rate * 1.1) << samples << " samples in " << seconds << " s";
  EXPECT_GT(samples / seconds, rate * 0.5) << samples << " samples in " << seconds << " s";

  EXPECT_EQ(RunProgram("regsvr32.exe /s /u \"" + run + "\\Qvdrv.dll\""), 0u);
  WIN32_FIND_DATAA found;
  HANDLE files = FindFirstFileA((run + "\\*").c_str(), &found);
  for (BOOL more = files != INVALID_HANDLE_VALUE; more; more = FindNextFileA(files, &found))
    DeleteFileA((run + "\\" + found.cFileName).c_str());
  if (files != INVALID_HANDLE_VALUE) FindClose(files);
  EXPECT_TRUE(RemoveDirectoryA(run.c_str())) << "the host left a folder in the run folder";
}

}  // namespace
