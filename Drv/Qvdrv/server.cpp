// The server half of the remote device service: registration, listening
// and its end, the name-service lookup, the security callback and the
// manager routines that carry out a client's open, close and I/O control
// with the local device functions.
//
// The service lets a client in only when it can say who the client is:
// a client of this computer (or of any, when the settings open the service
// to the network) that either brings a Windows identity allowed to read the
// access key's registry key, or proves the configured access key by its
// keyed hash over a one-time nonce. Everything else is refused.
#include "Drv/Qvdrv/accesskey.h"
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/remote.h"
#include "Drv/Qvdrv/remotewire.h"

#include "qvrpc.h"

#include <rpcdce.h>
#include <rpcnsi.h>
#define SECURITY_WIN32
#include <security.h>
#include <ntsecapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace {

const char kAccessKey[] = "Software\\Quorvale\\Interface";

LONG OpenAccessKey() {
  HKEY key;
  LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAccessKey, 0, KEY_QUERY_VALUE, &key);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return r;
}

RPC_STATUS Impersonate(RPC_BINDING_HANDLE call) { return RpcImpersonateClient(call); }
RPC_STATUS Revert(RPC_BINDING_HANDLE call) { return RpcRevertToSelfEx(call); }

bool g_authenticates = true;
bool ClientsAuthenticate() { return g_authenticates; }

// Whether the call comes from this computer: local RPC, or TCP from a
// loopback address. An address that cannot be told is not local.
bool ClientIsLocal(RPC_BINDING_HANDLE call) {
  RPC_BINDING_HANDLE client = nullptr;
  if (RpcBindingServerFromClient(call, &client) != RPC_S_OK) return false;
  RPC_CSTR text = nullptr, protocol = nullptr, address = nullptr;
  bool local = false;
  if (RpcBindingToStringBindingA(client, &text) == RPC_S_OK &&
      RpcStringBindingParseA(text, nullptr, &protocol, &address, nullptr, nullptr) == RPC_S_OK)
    local = !lstrcmpiA(reinterpret_cast<char*>(protocol), "ncalrpc") ||
            qvkey::IsLoopbackAddress(reinterpret_cast<char*>(address));
  if (protocol) RpcStringFreeA(&protocol);
  if (address) RpcStringFreeA(&address);
  if (text) RpcStringFreeA(&text);
  RpcBindingFree(&client);
  return local;
}

ServerCalls g_calls = PlatformServerCalls();

// Registration state, under one lock: listen and end may come from the
// service's control thread and from the end of a blocking listen.
CRITICAL_SECTION g_lock;
INIT_ONCE g_lockOnce = INIT_ONCE_STATIC_INIT;
BOOL CALLBACK InitLock(INIT_ONCE*, void*, void**) {
  InitializeCriticalSection(&g_lock);
  return TRUE;
}
struct Lock {
  Lock() {
    InitOnceExecuteOnce(&g_lockOnce, InitLock, nullptr, nullptr);
    EnterCriticalSection(&g_lock);
  }
  ~Lock() { LeaveCriticalSection(&g_lock); }
};
RPC_BINDING_VECTOR* g_bindings = nullptr;
bool g_exported = false;     // the entry went to the name service
bool g_registered = false;   // the interface is registered with the runtime
bool g_listening = false;
// The thread that waits for the runtime's listening to end; its exit code
// is the wait's status. A stop is only complete once a wait returned.
HANDLE g_waiter = nullptr;
HANDLE g_waiting = nullptr;  // set by the waiter just before it waits

DWORD WINAPI WaitForListenEnd(LPVOID waiting) {
  SetEvent(waiting);
  return static_cast<DWORD>(RpcMgmtWaitServerListen());
}


// Windows authentication exists when its package gives the service
// credentials to accept clients with.
bool WindowsAuthenticationAvailable() {
  CredHandle credentials;
  TimeStamp expiry;
  SECURITY_STATUS st = AcquireCredentialsHandleA(nullptr, const_cast<char*>("NTLM"), SECPKG_CRED_INBOUND, nullptr,
                                                 nullptr, nullptr, nullptr, &credentials, &expiry);
  if (st != SEC_E_OK) return false;
  FreeCredentialsHandle(&credentials);
  return true;
}

// The name-service calls come from the platform's name-service library,
// bound when first needed; where the platform has none, every one of them
// answers that the name service is unavailable.
struct NameService {
  RPC_STATUS(RPC_ENTRY* exportBinding)(unsigned long, RPC_CSTR, RPC_IF_HANDLE, RPC_BINDING_VECTOR*, UUID_VECTOR*);
  RPC_STATUS(RPC_ENTRY* unexportBinding)(unsigned long, RPC_CSTR, RPC_IF_HANDLE, UUID_VECTOR*);
  RPC_STATUS(RPC_ENTRY* lookupBegin)(unsigned long, RPC_CSTR, RPC_IF_HANDLE, UUID*, unsigned long, RPC_NS_HANDLE*);
  RPC_STATUS(RPC_ENTRY* lookupNext)(RPC_NS_HANDLE, RPC_BINDING_VECTOR**);
  RPC_STATUS(RPC_ENTRY* select)(RPC_BINDING_VECTOR*, RPC_BINDING_HANDLE*);
  RPC_STATUS(RPC_ENTRY* lookupDone)(RPC_NS_HANDLE*);
};
INIT_ONCE g_nsOnce = INIT_ONCE_STATIC_INIT;
NameService g_ns{};
BOOL CALLBACK BindNameService(INIT_ONCE*, void*, void**) {
  HMODULE dll = LoadLibraryA("rpcns4.dll");
  if (!dll) return TRUE;
  NameService ns;
  auto bind = [dll](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return slot != nullptr;
  };
  if (bind(ns.exportBinding, "RpcNsBindingExportA") && bind(ns.unexportBinding, "RpcNsBindingUnexportA") &&
      bind(ns.lookupBegin, "RpcNsBindingLookupBeginA") && bind(ns.lookupNext, "RpcNsBindingLookupNext") &&
      bind(ns.select, "RpcNsBindingSelect") && bind(ns.lookupDone, "RpcNsBindingLookupDone"))
    g_ns = ns;
  else
    FreeLibrary(dll);
  return TRUE;
}
const NameService* Ns() {
  InitOnceExecuteOnce(&g_nsOnce, BindNameService, nullptr, nullptr);
  return g_ns.exportBinding ? &g_ns : nullptr;
}

RPC_IF_HANDLE RegisteredInterface();
RPC_IF_HANDLE Interface() { return RegisteredInterface(); }

void Report(DWORD messageId, DWORD status, const void* data, DWORD dataLen, LPCSTR s2 = nullptr,
            LPCSTR s3 = nullptr) {
  DWORD n = s3 ? 2 : s2 ? 1 : 0;
  SetLastError(status);  // an informational report carries no error
  qvDevError(0, QvdrvModule(), messageId, const_cast<void*>(data), data ? dataLen : 0, n, status, s2, s3, nullptr);
  SetLastError(status);
}

// Runs `call` in the client's identity, reverting afterwards; without
// Windows authentication on this platform it runs in the server's.
struct Impersonation {
  explicit Impersonation(RPC_BINDING_HANDLE call) : m_call(call) {
    if (!QvdrvIsNt()) return;
    if (!g_calls.clientsAuthenticate()) return;
    m_status = g_calls.impersonate(call);
    m_active = m_status == RPC_S_OK;
  }
  ~Impersonation() {
    if (m_active) g_calls.revert(m_call);
  }
  RPC_BINDING_HANDLE m_call;
  RPC_STATUS m_status = RPC_S_OK;
  bool m_active = false;
};

}  // namespace

const char* RemoteKnownEndpoint(const char* protocolSequence) {
  const char* endpoint = RemoteConfig().endpoint;
  return protocolSequence && !lstrcmpiA(protocolSequence, "ncacn_ip_tcp") && endpoint[0] ? endpoint : nullptr;
}

ServerCalls PlatformServerCalls() {
  return {ClientsAuthenticate, Impersonate, Revert, OpenAccessKey, qvDevOpen, qvDevClose, qvDevIoControl,
          ClientIsLocal};
}
ServerCalls& ServerSeams() { return g_calls; }

namespace {

bool WindowsIdentities() { return QvdrvIsNt() && g_calls.clientsAuthenticate(); }
bool KeyConfigured() { return std::strlen(RemoteConfig().accessKey) >= qvkey::kMinKeyLength; }

// A client's open device: what its context handle stands for. The device is
// released (null) when the client fell silent: no call and no renewal for
// the length of the lease.
struct Session {
  QVDEVHANDLE device;
  DWORD heard;  // tick of the client's last call
  int calls;    // calls at work on it
};
std::mutex g_sessionLock;
std::vector<Session*> g_sessions;
int g_working = 0;  // calls at work on the service, under the same lock

// The nonces handed out and not yet used: each is good for one keyed open
// within kNonceLifeMs; the oldest goes when more are asked for.
struct Nonce {
  uint8_t bytes[qvkey::kNonceSize];
  DWORD issued;
};
constexpr size_t kMaxNonces = 16;
constexpr DWORD kNonceLifeMs = 30000;
std::vector<Nonce> g_nonces;

DWORD LeaseMs() { return RemoteConfig().leaseMs ? RemoteConfig().leaseMs : RemoteDefaultLeaseMs; }

// A call at work on the service: at most RemoteMaxCalls at once.
struct Work {
  Work() {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    m_in = g_working < RemoteMaxCalls;
    if (m_in) ++g_working;
  }
  ~Work() {
    if (!m_in) return;
    std::lock_guard<std::mutex> lock(g_sessionLock);
    --g_working;
  }
  bool m_in;
};

// Takes the session of a context for one call: null when the context is no
// session of this service or its device was released.
Session* BeginCall(void* context) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  auto it = std::find(g_sessions.begin(), g_sessions.end(), static_cast<Session*>(context));
  if (it == g_sessions.end() || !(*it)->device) return nullptr;
  ++(*it)->calls;
  (*it)->heard = GetTickCount();
  return *it;
}
void EndCall(Session* s) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  --s->calls;
  s->heard = GetTickCount();
}
// Takes the session out of the list: null when the context is none.
Session* RemoveSession(void* context) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  auto it = std::find(g_sessions.begin(), g_sessions.end(), static_cast<Session*>(context));
  if (it == g_sessions.end()) return nullptr;
  Session* s = *it;
  g_sessions.erase(it);
  return s;
}

// Opens the device for a client that was let in; the context becomes its
// session. The number of sessions is bounded.
DWORD OpenSession(void** context, const char* name, unsigned long access, unsigned long share,
                  unsigned long flags) {
  const DWORD words[3] = {access, share, flags};
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    if (g_sessions.size() >= static_cast<size_t>(RemoteMaxClients)) {
      Report(0xC005138B, RPC_S_SERVER_TOO_BUSY, words, sizeof words, name);
      return RPC_S_SERVER_TOO_BUSY;
    }
  }
  QVDEVHANDLE h = g_calls.open(name, access, share, flags);
  DWORD status = GetLastError();
  if (h == INVALID_HANDLE_VALUE) {
    if (!status) status = ERROR_GEN_FAILURE;
    Report(0xC005138B, status, words, sizeof words, name);
    SetLastError(status);
    return status;
  }
  auto* session = new (std::nothrow) Session{h, GetTickCount(), 0};
  if (!session) {
    g_calls.close(h);
    Report(0xC005138B, ERROR_NOT_ENOUGH_MEMORY, words, sizeof words, name);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    g_sessions.push_back(session);
  }
  char text[24];
  // The report names the device handle the open gave, as the client's
  // context stands for it.
  snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  *context = session;
  Report(0x4005138A, 0, words, sizeof words, name, text);
  SetLastError(0);
  return 0;
}

DWORD Refuse(DWORD status, const DWORD words[3], const char* name) {
  Report(0x80051389, status, words, 12, name);
  SetLastError(status);
  return status;
}

}  // namespace

// Releases the devices of clients that fell silent: no call for longer than
// the lease at tick `now`. Returns how many were released.
int ReleaseSilentClients(DWORD now) {
  std::vector<std::pair<Session*, QVDEVHANDLE>> silent;
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    const DWORD lease = LeaseMs();
    for (Session* s : g_sessions)
      if (s->device && !s->calls && static_cast<LONG>(now - s->heard) > static_cast<LONG>(lease)) {
        silent.push_back({s, s->device});
        s->device = nullptr;
      }
  }
  for (auto& [session, device] : silent) {
    g_calls.close(device);
    void* context = session;
    Report(0x80051388, 0, &context, 4);
  }
  return static_cast<int>(silent.size());
}

// A call is let in only from where the settings allow (this computer unless
// opened to the network), and only when the client can say who it is: by a
// Windows identity that the service can take on (given back at once, each
// routine takes it again for its work), or, when an access key is
// configured, by the key's proof that the keyed open asks for.
extern "C" RPC_STATUS CALLBACK RpcSecurityCallback(RPC_IF_HANDLE, void* context) {
  if (!RemoteConfig().allowNetwork && !g_calls.clientIsLocal(context)) return RPC_S_ACCESS_DENIED;
  RPC_STATUS status = RPC_S_ACCESS_DENIED;
  if (WindowsIdentities()) {
    status = g_calls.impersonate(context);
    if (status == RPC_S_OK) {
      g_calls.revert(context);
      return RPC_S_OK;
    }
  }
  return KeyConfigured() ? RPC_S_OK : status;
}

extern "C" DWORD RpcDevOpen(RPC_BINDING_HANDLE call, void** context, const char* name, unsigned long access,
                            unsigned long share, unsigned long flags) {
  const DWORD words[3] = {access, share, flags};
  *context = nullptr;
  Work work;
  if (!work.m_in) return Refuse(RPC_S_SERVER_TOO_BUSY, words, name);
  // Without a Windows identity this open has no one to check: refused.
  if (!WindowsIdentities()) return Refuse(ERROR_ACCESS_DENIED, words, name);
  Impersonation as(call);
  if (as.m_status != RPC_S_OK) return Refuse(as.m_status, words, name);
  LONG r = g_calls.openAccessKey();
  if (r != ERROR_SUCCESS) return Refuse(static_cast<DWORD>(r), words, name);
  return OpenSession(context, name, access, share, flags);
}

extern "C" DWORD RpcDevChallenge(RPC_BINDING_HANDLE, unsigned char nonce[32]) {
  std::memset(nonce, 0, qvkey::kNonceSize);
  if (!KeyConfigured()) return ERROR_ACCESS_DENIED;
  Nonce n;
  if (!RtlGenRandom(n.bytes, sizeof n.bytes)) return ERROR_GEN_FAILURE;
  n.issued = GetTickCount();
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    if (g_nonces.size() >= kMaxNonces) g_nonces.erase(g_nonces.begin());
    g_nonces.push_back(n);
  }
  std::memcpy(nonce, n.bytes, sizeof n.bytes);
  return 0;
}

extern "C" DWORD RpcDevOpenKeyed(RPC_BINDING_HANDLE, void** context, const char* name, unsigned long access,
                                 unsigned long share, unsigned long flags, unsigned char nonce[32],
                                 unsigned char proof[32]) {
  const DWORD words[3] = {access, share, flags};
  *context = nullptr;
  Work work;
  if (!work.m_in) return Refuse(RPC_S_SERVER_TOO_BUSY, words, name);
  if (!KeyConfigured()) return Refuse(ERROR_ACCESS_DENIED, words, name);
  // The nonce is used up by this attempt, whatever its proof.
  bool issued = false;
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    const DWORD now = GetTickCount();
    for (auto it = g_nonces.begin(); it != g_nonces.end(); ++it)
      if (!std::memcmp(it->bytes, nonce, qvkey::kNonceSize)) {
        issued = now - it->issued <= kNonceLifeMs;
        g_nonces.erase(it);
        break;
      }
  }
  uint8_t expected[qvkey::kDigestSize];
  qvkey::OpenProof(RemoteConfig().accessKey, nonce, name, access, share, flags, expected);
  if (!issued || !qvkey::SameDigest(expected, proof)) return Refuse(ERROR_ACCESS_DENIED, words, name);
  return OpenSession(context, name, access, share, flags);
}

extern "C" DWORD RpcDevRenew(void* context, unsigned long* leaseMs) {
  *leaseMs = 0;
  Session* s = BeginCall(context);
  if (!s) return ERROR_INVALID_HANDLE;
  EndCall(s);
  *leaseMs = LeaseMs();
  return 0;
}

extern "C" DWORD RpcDevClose(void** context) {
  DWORD status = 0;
  void* h = *context;
  Session* s = h && h != INVALID_HANDLE_VALUE ? RemoveSession(h) : nullptr;
  if (s && s->device) {
    Impersonation as(nullptr);
    BOOL ok = g_calls.close(s->device);
    status = ok ? 0 : GetLastError();
    if (ok && !status)
      Report(0x4005138C, 0, &h, 4);
    else
      Report(0xC005138D, status ? status : ERROR_GEN_FAILURE, &h, 4);
    if (!ok && !status) status = ERROR_GEN_FAILURE;
  }
  delete s;
  *context = nullptr;
  SetLastError(status);
  return status;
}

extern "C" DWORD RpcDevIoControl(void* context, unsigned long code, unsigned char* in, unsigned long inLength,
                                 unsigned char* out, unsigned long outLength, unsigned long* returned,
                                 unsigned long) {
  DWORD bytes = 0;
  if (returned) *returned = 0;
  if (inLength > RemoteMaxBuffer || outLength > RemoteMaxBuffer) return ERROR_INVALID_PARAMETER;
  if (!in) inLength = 0;
  Work work;
  if (!work.m_in) return RPC_S_SERVER_TOO_BUSY;
  Session* s = BeginCall(context);
  if (!s) return ERROR_INVALID_HANDLE;  // released: the client was silent past its lease
  BOOL ok = g_calls.ioControl(s->device, code, in, inLength, out, outLength, &bytes, nullptr);
  DWORD status = ok ? 0 : GetLastError();
  EndCall(s);
  if (ok) {
    if (returned) *returned = bytes;
    SetLastError(0);
    return 0;
  }
  if (!status) status = ERROR_GEN_FAILURE;
  const DWORD words[6] = {static_cast<DWORD>(reinterpret_cast<uintptr_t>(context)), code,
                          static_cast<DWORD>(reinterpret_cast<uintptr_t>(in)), inLength,
                          static_cast<DWORD>(reinterpret_cast<uintptr_t>(out)), outLength};
  Report(0xC005138E, status, words, sizeof words);
  return status;
}

extern "C" void RpcDevRundown(void* context) {
  Session* s = context && context != INVALID_HANDLE_VALUE ? RemoveSession(context) : nullptr;
  if (s && s->device) g_calls.close(s->device);
  delete s;
  Report(0x80051388, 0, &context, 4);
}

// The stub data of an I/O control request, checked in its portable form
// (remotewire.h): every length must agree with what arrived.
RPC_STATUS CheckIoControlRequest(const unsigned char* data, unsigned long size, bool littleEndian) {
  return qvwire::CheckIoControl(data, size, littleEndian, nullptr);
}

namespace {

// The interface as registered: the generated one, with the I/O control's
// dispatch checking the request before the stub reads it.
RPC_DISPATCH_FUNCTION g_generatedIoControl = nullptr;

void __RPC_STUB CheckedIoControl(PRPC_MESSAGE message) {
  RPC_STATUS st = CheckIoControlRequest(static_cast<const unsigned char*>(message->Buffer), message->BufferLength,
                                        (message->DataRepresentation & 0xF0) == 0x10);
  if (st != RPC_S_OK) RpcRaiseException(st);
  g_generatedIoControl(message);
}

RPC_SERVER_INTERFACE g_interface;
RPC_DISPATCH_FUNCTION g_dispatch[8];
RPC_DISPATCH_TABLE g_dispatchTable;
INIT_ONCE g_interfaceOnce = INIT_ONCE_STATIC_INIT;
BOOL CALLBACK MakeInterface(INIT_ONCE*, void*, void**) {
  const auto* generated = static_cast<const RPC_SERVER_INTERFACE*>(QvRpcIface_v1_0_s_ifspec);
  g_interface = *generated;
  const RPC_DISPATCH_TABLE* table = generated->DispatchTable;
  const unsigned n = std::min<unsigned>(table->DispatchTableCount, sizeof g_dispatch / sizeof g_dispatch[0] - 1);
  for (unsigned i = 0; i < n; ++i) g_dispatch[i] = table->DispatchTable[i];
  g_generatedIoControl = g_dispatch[2];
  g_dispatch[2] = CheckedIoControl;
  g_dispatchTable = *table;
  g_dispatchTable.DispatchTableCount = n;
  g_dispatchTable.DispatchTable = g_dispatch;
  g_interface.DispatchTable = &g_dispatchTable;
  return TRUE;
}

RPC_IF_HANDLE RegisteredInterface() {
  InitOnceExecuteOnce(&g_interfaceOnce, MakeInterface, nullptr, nullptr);
  return &g_interface;
}

// The reaper of silent clients' devices, while the service listens.
HANDLE g_reaper = nullptr;
HANDLE g_reaperStop = nullptr;
DWORD WINAPI Reap(LPVOID stop) {
  for (;;) {
    const DWORD period = std::max<DWORD>(50, std::min<DWORD>(1000, LeaseMs() / 4));
    if (WaitForSingleObject(stop, period) != WAIT_TIMEOUT) return 0;
    ReleaseSilentClients(GetTickCount());
  }
}

}  // namespace

namespace {

// Ends what registration made; idempotent.
void EndLocked() {
  if (g_listening) {
    // A stop that comes before anyone waits for the end of listening leaves
    // the platform's runtime (Wine's) listening for good, and the later
    // wait never returns: the stop follows the waiter into its wait.
    if (g_waiting && WaitForSingleObject(g_waiting, 5000) == WAIT_OBJECT_0) Sleep(100);
    RpcMgmtStopServerListening(nullptr);
    if (g_waiter) {
      WaitForSingleObject(g_waiter, 10000);
      CloseHandle(g_waiter);
    }
    if (g_waiting) CloseHandle(g_waiting);
    g_waiter = g_waiting = nullptr;
    g_listening = false;
  }
  if (g_reaper) {
    SetEvent(g_reaperStop);
    WaitForSingleObject(g_reaper, 10000);
    CloseHandle(g_reaper);
    g_reaper = nullptr;
  }
  if (g_reaperStop) CloseHandle(g_reaperStop);
  g_reaperStop = nullptr;
  if (g_bindings) {
    RemoteSettings& s = RemoteConfig();
    if (g_exported && Ns())
      Ns()->unexportBinding(RPC_C_NS_SYNTAX_DEFAULT, reinterpret_cast<RPC_CSTR>(s.entryName), Interface(), nullptr);
    RpcEpUnregister(Interface(), g_bindings, nullptr);
    RpcBindingVectorFree(&g_bindings);
    g_bindings = nullptr;
  }
  g_exported = false;
  if (g_registered) {
    RpcServerUnregisterIf(Interface(), nullptr, FALSE);
    g_registered = false;
  }
}

}  // namespace

extern "C" void WINAPI qvServerEnd() {
  Lock lock;
  EndLocked();
}

extern "C" BOOL WINAPI qvServerListen(BOOL dontWait) {
  RemoteSettings& s = RemoteConfig();
  HANDLE waiter = nullptr;
  {
    Lock lock;
    if (g_listening) {
      SetLastError(RPC_S_ALREADY_LISTENING);
      return FALSE;
    }
    ApplyRemoteEnvironment(s);
    for (const char* p = s.protocol; *p && p < s.protocol + sizeof s.protocol; p += strlen(p) + 1) {
      Report(0x40051392, 0, nullptr, 0, p);
      RPC_STATUS st = RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(p)), 8, nullptr);
      if (st != RPC_S_OK) {
        Report(0xC005139C, st, nullptr, 0, p);
        continue;
      }
      // The well-known endpoint beside the dynamic one; taken when free.
      if (const char* known = RemoteKnownEndpoint(p))
        RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(p)), 8,
                               reinterpret_cast<RPC_CSTR>(const_cast<char*>(known)), nullptr);
    }
    // A step that fails after the registration ends what was started and
    // leaves its status as the last error.
    auto fail = [&](DWORD code, RPC_STATUS status) {
      Report(code, status, nullptr, 0, s.description);
      EndLocked();
      SetLastError(status);
      return FALSE;
    };
    Report(0x40051393, 0, nullptr, 0, s.description);
    RPC_STATUS st = RpcServerRegisterIfEx(Interface(), nullptr, nullptr, RPC_IF_ALLOW_CALLBACKS_WITH_NO_AUTH, 0,
                                          RpcSecurityCallback);
    if (st != RPC_S_OK) {
      RPC_IF_HANDLE spec = Interface();
      Report(0xC005139D, st, &spec, 4, s.description);
      return FALSE;
    }
    g_registered = true;
    st = RpcServerInqBindings(&g_bindings);
    if (st != RPC_S_OK) {
      g_bindings = nullptr;
      return fail(0xC005139E, st);
    }
    Report(0x40051395, 0, nullptr, 0, s.description);
    st = RpcEpRegisterA(Interface(), g_bindings, nullptr, reinterpret_cast<RPC_CSTR>(s.description));
    if (st != RPC_S_OK) return fail(0xC005139F, st);
    if (s.nameServiceAddress[0]) {
      Report(0x40051396, 0, nullptr, 0, s.entryName, s.nameServiceAddress);
      st = !Ns() ? RPC_S_NAME_SERVICE_UNAVAILABLE
                 : Ns()->exportBinding(RPC_C_NS_SYNTAX_DEFAULT, reinterpret_cast<RPC_CSTR>(s.entryName), Interface(),
                               g_bindings, nullptr);
      if (st == RPC_S_OK)
        g_exported = true;
      else
        Report(0x800513A0, st, nullptr, 0, s.entryName, s.nameServiceAddress);
    }
    // Windows authentication for the callers that bring it; where the
    // platform has none, calls carry no identity and only a client that
    // proves the configured access key is let in.
    g_authenticates = RpcServerRegisterAuthInfoA(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr) == RPC_S_OK &&
                      WindowsAuthenticationAvailable();
    Report(0x40051397, 0, nullptr, 0, s.description);
    st = RpcServerListen(1, 8, TRUE);
    if (st != RPC_S_OK) return fail(0xC00513A1, st);
    g_listening = true;
    g_reaperStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_reaper = g_reaperStop ? CreateThread(nullptr, 0, Reap, g_reaperStop, 0, nullptr) : nullptr;
    if (!g_reaper) return fail(0xC00513A1, GetLastError());
    g_waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_waiter = g_waiting ? CreateThread(nullptr, 0, WaitForListenEnd, g_waiting, 0, nullptr) : nullptr;
    if (!g_waiter) return fail(0xC00513A1, GetLastError());
    if (!dontWait && !DuplicateHandle(GetCurrentProcess(), g_waiter, GetCurrentProcess(), &waiter, SYNCHRONIZE,
                                      FALSE, 0))
      waiter = nullptr;
  }
  if (dontWait) {
    SetLastError(0);
    return TRUE;
  }
  // Blocks until the service is ended (qvServerEnd) or the runtime stops.
  DWORD st = RPC_S_OK;
  if (waiter) {
    WaitForSingleObject(waiter, INFINITE);
    GetExitCodeThread(waiter, &st);
    CloseHandle(waiter);
  }
  qvServerEnd();
  SetLastError(st);
  return st == RPC_S_OK;
}

extern "C" BOOL WINAPI qvServerEnum(QvServerEnumCallback callback, LPVOID a, LPVOID b, LPVOID c) {
  RemoteSettings& s = RemoteConfig();
  RPC_NS_HANDLE lookup = nullptr;
  const NameService* ns = Ns();
  if (!ns) {
    SetLastError(RPC_S_NAME_SERVICE_UNAVAILABLE);
    return FALSE;
  }
  RPC_STATUS st = ns->lookupBegin(RPC_C_NS_SYNTAX_DEFAULT, reinterpret_cast<RPC_CSTR>(s.entryName),
                                           c_QvRpcIface_v1_0_c_ifspec, nullptr, 8, &lookup);
  if (st != RPC_S_OK) {
    SetLastError(st);
    return FALSE;
  }
  RPC_BINDING_VECTOR* vector = nullptr;
  while (ns->lookupNext(lookup, &vector) == RPC_S_OK && vector) {
    RPC_BINDING_HANDLE binding = nullptr;
    while (ns->select(vector, &binding) == RPC_S_OK && binding) {
      if (RpcEpResolveBinding(binding, c_QvRpcIface_v1_0_c_ifspec) == RPC_S_OK) {
        RPC_CSTR text = nullptr;
        if (RpcBindingToStringBindingA(binding, &text) == RPC_S_OK) {
          if (callback) callback(a, b, c, reinterpret_cast<LPCSTR>(text));
          RpcStringFreeA(&text);
        }
      }
      RpcBindingFree(&binding);
      binding = nullptr;
    }
    RpcBindingVectorFree(&vector);
    vector = nullptr;
  }
  ns->lookupDone(&lookup);
  SetLastError(0);
  return TRUE;
}
