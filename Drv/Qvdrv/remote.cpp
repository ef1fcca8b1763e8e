// The client half of remote devices: the settings, the binding to a
// server's remote device service, authentication and its retry.
#include "Drv/Qvdrv/accesskey.h"
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/remote.h"

#include <cstring>
#include <new>

namespace {

RemoteSettings g_settings = {"ncacn_ip_tcp", "/.:/Quorvale", "Quorvale RPC server", "", "11725", "", 0,
                              RemoteDefaultLeaseMs, RemoteCallTimeoutMs};
char* const g_protocol = g_settings.protocol;
char* const g_entryName = g_settings.entryName;
char* const g_description = g_settings.description;
char* const g_nameServiceAddress = g_settings.nameServiceAddress;

// The one binding slot shared by the client calls of the remote interface:
// opens take it one at a time.
RPC_BINDING_HANDLE g_binding = nullptr;
CRITICAL_SECTION g_bindingLock;
INIT_ONCE g_bindingLockOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitBindingLock(INIT_ONCE*, void*, void**) {
  InitializeCriticalSection(&g_bindingLock);
  return TRUE;
}

// A value of at most size - 1 bytes; the rest of the buffer is cleared, so a
// multi-string always ends in two NULs and keeps nothing of the default.
void ReadValue(HKEY key, const char* name, char* to, DWORD size) {
  DWORD type = 0, n = size - 1;
  char value[128] = {};
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &n) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_MULTI_SZ) && n > 0 && n < size) {
    std::memset(to, 0, size);
    std::memcpy(to, value, n);
  }
}

void ReadWord(HKEY key, const char* name, DWORD& to) {
  DWORD type = 0, value = 0, n = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &n) == ERROR_SUCCESS &&
      type == REG_DWORD && n == sizeof value)
    to = value;
}

RemoteProcedures g_procedures = RemoteStubs();

}  // namespace

void ApplyRemoteEnvironment(RemoteSettings& s) {
  char value[128];
  DWORD n = GetEnvironmentVariableA("QVDRV_RPC_ENDPOINT", value, sizeof value);
  if (n > 0 && n < sizeof s.endpoint) std::memcpy(s.endpoint, value, n + 1);
  n = GetEnvironmentVariableA("QVDRV_RPC_KEY", value, sizeof value);
  if (n > 0 && n < sizeof s.accessKey) std::memcpy(s.accessKey, value, n + 1);
  SecureZeroMemory(value, sizeof value);
}

const char* RemoteKnownEndpoint(const RemoteSettings& s, const char* protocolSequence) {
  if (!protocolSequence || !s.endpoint[0]) return nullptr;
  return !lstrcmpiA(protocolSequence, "ncacn_ip_tcp") || !lstrcmpiA(protocolSequence, "ncalrpc") ? s.endpoint : nullptr;
}

RemoteProcedures& RemoteCalls() { return g_procedures; }
RemoteSettings& RemoteConfig() { return g_settings; }

void ReadRemoteSettings() {
  HKEY key;
  LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvale\\Interface", 0, KEY_QUERY_VALUE, &key);
  if (r == ERROR_FILE_NOT_FOUND) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvale\\Interface", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      char multi[sizeof "ncacn_ip_tcp" + 1] = "ncacn_ip_tcp";  // a multi-string: double NUL
      RegSetValueExA(key, "RpcProtocol", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
      RegSetValueExA(key, "RpcEntryName", 0, REG_SZ, reinterpret_cast<const BYTE*>(g_entryName),
                     static_cast<DWORD>(std::strlen(g_entryName) + 1));
      RegSetValueExA(key, "RpcDescription", 0, REG_SZ, reinterpret_cast<const BYTE*>(g_description),
                     static_cast<DWORD>(std::strlen(g_description) + 1));
      RegCloseKey(key);
    }
  } else if (r == ERROR_SUCCESS) {
    ReadValue(key, "RpcProtocol", g_protocol, sizeof g_settings.protocol);
    ReadValue(key, "RpcEntryName", g_entryName, sizeof g_settings.entryName);
    ReadValue(key, "RpcDescription", g_description, sizeof g_settings.description);
    ReadValue(key, "RpcEndpoint", g_settings.endpoint, sizeof g_settings.endpoint);
    ReadValue(key, "RpcAccessKey", g_settings.accessKey, sizeof g_settings.accessKey);
    ReadWord(key, "RpcAllowNetwork", g_settings.allowNetwork);
    DWORD seconds = 0;
    ReadWord(key, "RpcLeaseSeconds", seconds);
    if (seconds >= 1 && seconds <= 3600) g_settings.leaseMs = seconds * 1000;
    RegCloseKey(key);
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Rpc\\NameService", 0, KEY_QUERY_VALUE, &key) ==
      ERROR_SUCCESS) {
    ReadValue(key, "ServerNetworkAddress", g_nameServiceAddress, sizeof g_settings.nameServiceAddress);
    RegCloseKey(key);
  }
}

namespace {

// What a remote device handle holds: the context handle of the service and
// the timer that renews the open device's lease there (null when the
// service grants no lease).
struct RemoteDevice {
  HANDLE context = nullptr;
  HANDLE renewal = nullptr;
};

VOID CALLBACK RenewLease(PVOID device, BOOLEAN) {
  DWORD lease = 0;
  if (g_procedures.renew) g_procedures.renew(static_cast<RemoteDevice*>(device)->context, &lease);
}

// Renews the lease three times within its length, so one lost renewal does
// not cost the device.
void StartRenewal(RemoteDevice* device) {
  DWORD lease = 0;
  if (!g_procedures.renew || g_procedures.renew(device->context, &lease) != 0 || lease == 0) return;
  const DWORD period = lease / 3 ? lease / 3 : 1;
  if (!CreateTimerQueueTimer(&device->renewal, nullptr, RenewLease, device, period, period, WT_EXECUTEDEFAULT))
    device->renewal = nullptr;
}

BOOL WINAPI RpcIoControlWrapper(HANDLE h, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                            LPDWORD returned, LPOVERLAPPED) {
  HANDLE context = static_cast<RemoteDevice*>(h)->context;
  DWORD status = g_procedures.ioControl ? g_procedures.ioControl(context, code, in, inLen, out, outLen, returned, 0)
                                        : static_cast<DWORD>(RPC_S_UNKNOWN_IF);
  SetLastError(status);
  return status == 0;
}

BOOL WINAPI RpcCloseWrapper(HANDLE h) {
  auto* device = static_cast<RemoteDevice*>(h);
  // The timer is gone, its last renewal ended, before the context goes.
  if (device->renewal) DeleteTimerQueueTimer(nullptr, device->renewal, INVALID_HANDLE_VALUE);
  DWORD status = g_procedures.close ? g_procedures.close(&device->context) : RPC_S_UNKNOWN_IF;
  delete device;
  SetLastError(status);
  return status == 0;
}

// With an access key: the keyed open on the slot's binding, the key proved
// over the service's nonce and never sent. RPC_S_PROCNUM_OUT_OF_RANGE: a
// service that knows no keyed open.
DWORD KeyedOpenOnBinding(const char* key, HANDLE* context, const char* localName, DWORD access, DWORD share,
                         DWORD flags) {
  if (!g_procedures.challenge || !g_procedures.openKeyed) return RPC_S_PROCNUM_OUT_OF_RANGE;
  RpcBindingSetAuthInfoA(g_binding, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_AUTHN_NONE, nullptr, 0);
  BYTE nonce[qvkey::kNonceSize] = {}, proof[qvkey::kDigestSize];
  DWORD status = g_procedures.challenge(g_binding, nonce);
  if (status != 0) return status;
  qvkey::OpenProof(key, nonce, localName, access, share, flags, proof);
  return g_procedures.openKeyed(g_binding, context, localName, access, share, flags, nonce, proof);
}

// Procedure 0 on the slot's binding, once more without authentication when
// the server knows no authentication service; with an access key, the
// keyed open first.
DWORD OpenOnBinding(HANDLE* context, const char* localName, DWORD access, DWORD share, DWORD flags) {
  RemoteSettings settings = g_settings;
  ApplyRemoteEnvironment(settings);
  if (std::strlen(settings.accessKey) >= qvkey::kMinKeyLength) {
    DWORD status = KeyedOpenOnBinding(settings.accessKey, context, localName, access, share, flags);
    SecureZeroMemory(settings.accessKey, sizeof settings.accessKey);
    if (status != RPC_S_PROCNUM_OUT_OF_RANGE) return status;
  }
  RpcBindingSetAuthInfoA(g_binding, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_AUTHN_WINNT, nullptr, 0);
  auto open = [&] {
    return g_procedures.open ? g_procedures.open(g_binding, context, localName, access, share, flags)
                             : static_cast<DWORD>(RPC_S_UNKNOWN_IF);
  };
  DWORD status = open();
  if (status == RPC_S_UNKNOWN_AUTHN_SERVICE) {
    RpcBindingSetAuthInfoA(g_binding, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_AUTHN_NONE, nullptr, 0);
    status = open();
  }
  return status;
}

// The endpoint the client binds to directly (empty: none, the endpoint is
// looked up).
void KnownEndpoint(char (&endpoint)[sizeof RemoteSettings::endpoint]) {
  RemoteSettings settings = g_settings;
  ApplyRemoteEnvironment(settings);
  SecureZeroMemory(settings.accessKey, sizeof settings.accessKey);
  endpoint[0] = 0;
  if (const char* known = RemoteKnownEndpoint(settings, g_protocol)) std::memcpy(endpoint, known, sizeof endpoint);
}

}  // namespace

QVDEVHANDLE qvDevOpenRemote(const char* server, const char* localName, DWORD access, DWORD share, DWORD flags) {
  auto* block = static_cast<QVDEVHANDLE>(GlobalAlloc(GMEM_FIXED, sizeof(QvDevBlock)));
  if (!block) return static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
  auto* device = new (std::nothrow) RemoteDevice;
  if (!device) {
    GlobalFree(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
  }
  block->handle = device;
  block->IoControl = RpcIoControlWrapper;
  block->Close = RpcCloseWrapper;

  InitOnceExecuteOnce(&g_bindingLockOnce, InitBindingLock, nullptr, nullptr);
  EnterCriticalSection(&g_bindingLock);
  // The service's configured endpoint when the protocol has one (TCP, local
  // RPC): the binding goes there directly, since an endpoint mapper may
  // answer with an endpoint left over from an earlier service (under Wine
  // its entries outlive the process that made them). Otherwise the
  // endpoint is looked up.
  char endpoint[sizeof RemoteSettings::endpoint];
  KnownEndpoint(endpoint);
  RPC_CSTR stringBinding = nullptr;
  DWORD status = RpcStringBindingComposeA(nullptr, reinterpret_cast<RPC_CSTR>(g_protocol),
                                          reinterpret_cast<RPC_CSTR>(const_cast<char*>(server)),
                                          endpoint[0] ? reinterpret_cast<RPC_CSTR>(endpoint) : nullptr, nullptr,
                                          &stringBinding);
  if (status == RPC_S_OK) status = RpcBindingFromStringBindingA(stringBinding, &g_binding);
  // A service that accepts a call and never answers does not hold the
  // client for good (where the runtime ignores the option, as Wine's does,
  // the client's calls end themselves: RemoteStubs).
  if (status == RPC_S_OK) RpcBindingSetOption(g_binding, RPC_C_OPT_CALL_TIMEOUT, g_settings.callTimeoutMs);
  if (status == RPC_S_OK && !endpoint[0] && !QvdrvIsNt() && g_procedures.interfaceSpec)
    status = RpcEpResolveBinding(g_binding, g_procedures.interfaceSpec);
  if (status == RPC_S_OK) {
    status = OpenOnBinding(&device->context, localName, access, share, flags);
    if (status != RPC_S_OK && device->context && g_procedures.close) g_procedures.close(&device->context);
  }
  if (g_binding) RpcBindingFree(&g_binding);
  g_binding = nullptr;
  if (stringBinding) RpcStringFreeA(&stringBinding);
  LeaveCriticalSection(&g_bindingLock);

  if (status == RPC_S_OK) {
    StartRenewal(device);
    SetLastError(0);
    return block;
  }
  delete device;
  GlobalFree(block);
  SetLastError(status);
  return static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
}
