/*
 * Picks, once per process, the table of device I/O functions every caller uses: either the
 * platform's file, control and SetupAPI calls, or the same entry points bound from QvSim.dll. The
 * QVDRV_SIMULATION variable decides when it holds a short value; otherwise the presence of the
 * Qvdev service key decides. If the library cannot load or any export is missing, the platform's
 * table is used. The platform's installer routines open a fresh device-information set on each
 * call, rebuilding it from an interface path where needed. DeviceInterfacePath works on whichever
 * table was chosen, and retries once with a buffer of the reported size.
 */
#include "Drv/Qvdrv/deviceio.h"

#include <setupapi.h>

#include <cstdlib>
#include <cstring>

namespace {

// ---- the platform's device installer ----

LONG Error() {
  DWORD e = GetLastError();
  // A zero last error becomes ERROR_GEN_FAILURE, so a failed call can never report ERROR_SUCCESS.
  return e ? static_cast<LONG>(e) : ERROR_GEN_FAILURE;
}

LONG WINAPI PlatformEnumInterface(const GUID* cls, LPCWSTR enumerator, DWORD index, LPWSTR path, DWORD chars,
                                  DWORD* needed, DWORD* token, DWORD* flags) {
  HDEVINFO set = SetupDiGetClassDevsW(cls, enumerator, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return Error();
  SP_DEVICE_INTERFACE_DATA itf{};
  itf.cbSize = sizeof itf;
  LONG e = ERROR_SUCCESS;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, cls, index, &itf)) {
    e = Error();
  } else {
    // The token is the low 32 bits of the interface data's Reserved field.
    if (token) *token = static_cast<DWORD>(itf.Reserved);
    if (flags) *flags = itf.Flags & SPINT_ACTIVE ? DeviceInterfaceActive : 0;
    DWORD size = 0;
    // This call only sizes the detail record: it fails with the required byte count in size, and
    // its result is ignored.
    SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &size, nullptr);
    auto* detail = size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
                       ? static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(calloc(1, size))
                       : nullptr;
    if (!detail) {
      // A size of zero means the sizing call failed, so its error is returned; a nonzero size
      // means calloc failed or the size was below the record's fixed part.
      e = size ? ERROR_NOT_ENOUGH_MEMORY : Error();
    } else {
      // cbSize must be the fixed record size, not the allocated size.
      detail->cbSize = sizeof *detail;
      if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, size, nullptr, nullptr)) {
        e = Error();
      } else {
        // n counts the terminator: a 40-character path gives n = 41, so chars must be at least 41.
        DWORD n = static_cast<DWORD>(lstrlenW(detail->DevicePath)) + 1;
        if (needed) *needed = n;
        // *needed is set even when the buffer is short; DeviceInterfacePath relies on this to size
        // its retry.
        if (!path || chars < n) e = ERROR_INSUFFICIENT_BUFFER;
        else memcpy(path, detail->DevicePath, n * sizeof(WCHAR));
      }
      free(detail);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return e;
}

// The device interface of a path in a new device-information set.
struct InterfaceOfPath {
  explicit InterfaceOfPath(LPCWSTR path) {
    set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return;
    itf.cbSize = sizeof itf;
    // If the set could not be created, found stays FALSE and the destructor skips the destroy.
    found = SetupDiOpenDeviceInterfaceW(set, path, 0, &itf);
  }
  ~InterfaceOfPath() {
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
  HDEVINFO set;
  SP_DEVICE_INTERFACE_DATA itf = {};
  BOOL found = FALSE;
};

LONG WINAPI PlatformInterfaceValue(LPCWSTR path, LPCWSTR name, BOOL write, DWORD* type, BYTE* data, DWORD* size) {
  InterfaceOfPath device(path);
  if (!device.found) return Error();
  HKEY key = SetupDiOpenDeviceInterfaceRegKey(device.set, &device.itf, 0, write ? KEY_WRITE : KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return Error();
  LONG rc =
      write ? RegSetValueExW(key, name, 0, *type, data, *size) : RegQueryValueExW(key, name, nullptr, type, data, size);
  RegCloseKey(key);
  return rc;
}

LONG WINAPI PlatformDeviceProperty(LPCWSTR path, DWORD id, BOOL write, DWORD* type, BYTE* data, DWORD* size) {
  InterfaceOfPath device(path);
  if (!device.found) return Error();
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  // A set built from one path holds only that interface's device, at index 0.
  if (!SetupDiEnumDeviceInfo(device.set, 0, &info)) return Error();
  BOOL ok = write ? SetupDiSetDeviceRegistryPropertyW(device.set, &info, id, data, *size)
                  : SetupDiGetDeviceRegistryPropertyW(device.set, &info, id, type, data, *size, size);
  return ok ? ERROR_SUCCESS : Error();
}

// ---- the choice ----

bool DriverInstalled() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Qvdev", 0, KEY_QUERY_VALUE, &key))
    return false;
  RegCloseKey(key);
  return true;
}

bool SimulationWanted() {
  char value[8];
  DWORD n = GetEnvironmentVariableA("QVDRV_SIMULATION", value, sizeof value);
  // The call returns 0 when the variable is unset, or a count of sizeof value or more when the
  // value is too long; both cases fall through to the driver check. Any fitting value other than
  // "0", such as "1", chooses simulation.
  if (n > 0 && n < sizeof value) return std::strcmp(value, "0") != 0;
  return !DriverInstalled();
}

// QvSim.dll is looked for beside this library first, then on the search path.
HMODULE LoadSimulatedMachine() {
  char path[MAX_PATH];
  HMODULE self = nullptr;
  // Finds the module that contains DeviceIo, which is this library, without adding a reference.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&DeviceIo), &self);
  DWORD n = GetModuleFileNameA(self, path, sizeof path);
  if (n > 0 && n < sizeof path) {
    char* slash = std::strrchr(path, '\\');
    // Checks that the name fits: the offset after the slash plus 10 bytes, including the
    // terminator, must not exceed MAX_PATH.
    if (slash && static_cast<size_t>(slash + 1 - path) + sizeof "QvSim.dll" <= sizeof path) {
      std::strcpy(slash + 1, "QvSim.dll");
      if (HMODULE m = LoadLibraryA(path)) return m;
    }
  }
  return LoadLibraryA("QvSim.dll");
}

template <class F>
bool Bind(HMODULE m, const char* name, F* to) {
  FARPROC p = GetProcAddress(m, name);
  if (!p) return false;
  *to = reinterpret_cast<F>(reinterpret_cast<void*>(p));
  return true;
}

// The platform's cancel of a handle's requests from any thread, where the
// platform has it.
BOOL WINAPI PlatformCancel(HANDLE h) {
  using CancelIoExFunc = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);
  // Resolved once; if it is absent, every cancel fails with ERROR_NOT_SUPPORTED.
  static const auto cancel = reinterpret_cast<CancelIoExFunc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CancelIoEx")));
  if (!cancel) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return cancel(h, nullptr);
}

DeviceIoFunctions Choose() {
  DeviceIoFunctions platform{CreateFileA,           DeviceIoControl,        CloseHandle,
                             PlatformEnumInterface, PlatformInterfaceValue, PlatformDeviceProperty,
                             PlatformCancel,        false};
  if (!SimulationWanted()) return platform;
  HMODULE sim = LoadSimulatedMachine();
  if (!sim) return platform;
  // The table starts zeroed, and only a table with all seven entries bound is returned.
  DeviceIoFunctions simulated{};
  simulated.simulated = true;
  if (Bind(sim, "QvSimCreateFile", &simulated.Open) && Bind(sim, "QvSimDeviceIoControl", &simulated.IoControl) &&
      Bind(sim, "QvSimCloseHandle", &simulated.Close) &&
      Bind(sim, "QvSimEnumDeviceInterface", &simulated.EnumInterface) &&
      Bind(sim, "QvSimInterfaceValue", &simulated.InterfaceValue) &&
      Bind(sim, "QvSimDeviceProperty", &simulated.DeviceProperty) && Bind(sim, "QvSimCancelIo", &simulated.Cancel))
    return simulated;
  FreeLibrary(sim);
  return platform;
}

}  // namespace

const DeviceIoFunctions& DeviceIo() {
  // The function-local static makes Choose run once, even with concurrent first calls.
  static const DeviceIoFunctions chosen = Choose();
  return chosen;
}

BSTR DeviceInterfacePath(const GUID* cls, LPCWSTR enumerator, DWORD index, DWORD* token, DWORD* flags) {
  WCHAR small[MAX_PATH];
  DWORD needed = 0;
  LONG e = DeviceIo().EnumInterface(cls, enumerator, index, small, MAX_PATH, &needed, token, flags);
  if (e == ERROR_SUCCESS) return SysAllocString(small);
  // Any other error, or a short-buffer answer that claims to fit MAX_PATH, is returned as the
  // thread's last error.
  if (e != ERROR_INSUFFICIENT_BUFFER || needed <= MAX_PATH) {
    SetLastError(static_cast<DWORD>(e));
    return nullptr;
  }
  // This allocates needed - 1 characters plus a terminator: needed 300 gives room for exactly 300
  // WCHARs.
  BSTR path = SysAllocStringLen(nullptr, needed - 1);
  if (!path) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The list can change between the two calls, so this call can still fail, and the string is then
  // freed.
  e = DeviceIo().EnumInterface(cls, enumerator, index, path, needed, &needed, token, flags);
  if (e == ERROR_SUCCESS) return path;
  SysFreeString(path);
  SetLastError(static_cast<DWORD>(e));
  return nullptr;
}
