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
#include "Drv/Qvdrv/deviceio.h"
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

// Whether the call comes from this computer: local RPC, or TCP over a
// loopback address. The client's address where the runtime tells it; where
// it does not (Wine's), the address of this computer the connection came
// in on, which is a loopback address only for a client of this computer.
// An address that cannot be told is not local. Without a binding, the call
// this thread serves.
bool ClientIsLocal(RPC_BINDING_HANDLE call) {
  if (!call) call = I_RpcGetCurrentCallHandle();
  if (!call) return false;
  RPC_BINDING_HANDLE client = nullptr;
  if (RpcBindingServerFromClient(call, &client) != RPC_S_OK) client = nullptr;
  RPC_CSTR text = nullptr;
  bool local = RpcBindingToStringBindingA(client ? client : call, &text) == RPC_S_OK &&
               qvkey::IsLocalStringBinding(reinterpret_cast<char*>(text));
  if (text) RpcStringFreeA(&text);
  if (client) RpcBindingFree(&client);
  return local;
}

// Cancels the requests at work on a device of this computer.
BOOL WINAPI CancelDeviceRequests(QVDEVHANDLE h) {
  const DeviceIoFunctions& io = DeviceIo();
  if (!h || h == INVALID_HANDLE_VALUE || h->IoControl != io.IoControl || !io.Cancel) return FALSE;
  return io.Cancel(h->handle);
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
// Set when a stop has done its work, whether or not the wait returned: a
// call the runtime never finishes (a reply it cannot send) keeps the wait,
// and a blocking listen returns all the same.
HANDLE g_stopped = nullptr;
// How long a stop waits for the runtime's listening to end once the calls
// on the service's devices were cancelled.
constexpr DWORD kStopWaitMs = 3000;

DWORD WINAPI WaitForListenEnd(LPVOID waiting) {
  SetEvent(waiting);
  return static_cast<DWORD>(RpcMgmtWaitServerListen());
}


// The security library, bound by a service alone: loading it starts every
// security package of the system (under Wine one of them runs a helper
// program), which a program that opens no service should not wait for. A
// service binds it before it takes its lock or calls the RPC runtime, so
// the packages start while the service has no thread of the runtime's at
// work, as they did when the library was bound at load; it stays loaded
// (the runtime authenticates through it from then on).
struct Security {
  decltype(&AcquireCredentialsHandleA) acquire;
  decltype(&FreeCredentialsHandle) release;
};
INIT_ONCE g_securityOnce = INIT_ONCE_STATIC_INIT;
Security g_security{};
BOOL CALLBACK BindSecurity(INIT_ONCE*, void*, void**) {
  HMODULE dll = LoadLibraryA("secur32.dll");
  if (!dll) return TRUE;
  g_security.acquire = reinterpret_cast<decltype(&AcquireCredentialsHandleA)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "AcquireCredentialsHandleA")));
  g_security.release = reinterpret_cast<decltype(&FreeCredentialsHandle)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "FreeCredentialsHandle")));
  return TRUE;
}
const Security& SecurityLibrary() {
  InitOnceExecuteOnce(&g_securityOnce, BindSecurity, nullptr, nullptr);
  return g_security;
}

// Windows authentication exists when its package gives the service
// credentials to accept clients with.
bool WindowsAuthenticationAvailable() {
  const Security& sec = SecurityLibrary();
  if (!sec.acquire || !sec.release) return false;
  CredHandle credentials;
  TimeStamp expiry;
  SECURITY_STATUS st = sec.acquire(nullptr, const_cast<char*>("NTLM"), SECPKG_CRED_INBOUND, nullptr, nullptr,
                                   nullptr, nullptr, &credentials, &expiry);
  if (st != SEC_E_OK) return false;
  sec.release(&credentials);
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

ServerCalls PlatformServerCalls() {
  return {ClientsAuthenticate, Impersonate, Revert,        OpenAccessKey,       qvDevOpen,
          qvDevClose,          qvDevIoControl, ClientIsLocal, CancelDeviceRequests};
}
ServerCalls& ServerSeams() { return g_calls; }

namespace {

bool WindowsIdentities() { return QvdrvIsNt() && g_calls.clientsAuthenticate(); }
bool KeyConfigured() { return std::strlen(RemoteConfig().accessKey) >= qvkey::kMinKeyLength; }

// Whether a call may be served at all: it comes from where the settings
// allow (this computer unless opened to the network), and its client can
// say who it is: by a Windows identity that the service can take on (given
// back at once; each routine takes it again for its work), or, when an
// access key is configured, by the key's proof that the keyed open asks
// for. Every routine asks this itself, as not every RPC runtime calls the
// interface's security callback, for the call it serves (null: the binding
// handle a routine is given is not one every runtime's stubs can inspect).
RPC_STATUS Admit(RPC_BINDING_HANDLE call) {
  if (!RemoteConfig().allowNetwork && !g_calls.clientIsLocal(call)) return RPC_S_ACCESS_DENIED;
  RPC_STATUS status = RPC_S_ACCESS_DENIED;
  if (WindowsIdentities()) {
    status = g_calls.impersonate(call);
    if (status == RPC_S_OK) {
      g_calls.revert(call);
      return RPC_S_OK;
    }
  }
  return KeyConfigured() ? RPC_S_OK : status;
}

// A client's open device: what its context handle stands for (the context
// is the session's number, never reused while the service runs, so that a
// context that outlived its session finds nothing). A session ends by its
// close, its connection's rundown or the end of its lease; its slot is free
// at once, its device's requests at work are cancelled and the device is
// closed when the last of them has returned.
struct Session {
  uintptr_t id;
  QVDEVHANDLE device;
  DWORD heard;  // tick of the client's last call
  int calls;    // calls at work on it
  bool ended;
  // The UUID of the context handle the runtime gave the client for it, as
  // the open's answer carried it (all zero until then).
  uint8_t wire[16];
};
std::mutex g_sessionLock;
std::vector<Session*> g_sessions;  // the open sessions: each holds a client slot
uintptr_t g_lastSessionId = 0;
int g_opening = 0;  // opens at work on the service, under the same lock

DWORD LeaseMs() { return RemoteConfig().leaseMs ? RemoteConfig().leaseMs : RemoteDefaultLeaseMs; }

// An open at work on the service: at most RemoteMaxCalls at once. Calls on
// an open device (which may wait on it) do not count here.
struct Opening {
  Opening() {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    m_in = g_opening < RemoteMaxCalls;
    if (m_in) ++g_opening;
  }
  ~Opening() {
    if (!m_in) return;
    std::lock_guard<std::mutex> lock(g_sessionLock);
    --g_opening;
  }
  bool m_in;
};

std::vector<Session*>::iterator FindLocked(void* context) {
  const auto id = reinterpret_cast<uintptr_t>(context);
  return std::find_if(g_sessions.begin(), g_sessions.end(), [id](const Session* s) { return s->id == id; });
}

// Takes the session of a context for one call: null with ERROR_INVALID_HANDLE
// when the context is no open session, with RPC_S_SERVER_TOO_BUSY when the
// session has RemoteMaxCalls calls at work already.
Session* BeginCall(void* context, DWORD* status) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  auto it = FindLocked(context);
  *status = it == g_sessions.end() ? ERROR_INVALID_HANDLE : (*it)->calls >= RemoteMaxCalls ? RPC_S_SERVER_TOO_BUSY : 0;
  if (*status) return nullptr;
  ++(*it)->calls;
  (*it)->heard = GetTickCount();
  return *it;
}

// The session this thread's open made (0: none), until its answer is sent:
// the answer carries the session's context handle.
thread_local uintptr_t t_opened = 0;

// Notes the UUID of the context handle that stands for session `id`.
void NoteWireContext(uintptr_t id, const uint8_t uuid[16]) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  auto it = FindLocked(reinterpret_cast<void*>(id));
  if (it != g_sessions.end()) std::memcpy((*it)->wire, uuid, sizeof (*it)->wire);
}

// The context (session number) whose context handle has UUID `uuid`; null
// when no open session has it.
void* ContextOfWire(const uint8_t uuid[16]) {
  static const uint8_t kNil[16] = {};
  if (!std::memcmp(uuid, kNil, sizeof kNil)) return nullptr;
  std::lock_guard<std::mutex> lock(g_sessionLock);
  for (const Session* s : g_sessions)
    if (!std::memcmp(s->wire, uuid, sizeof s->wire)) return reinterpret_cast<void*>(s->id);
  return nullptr;
}

// Closes an ended session's device and frees it; the close's status.
DWORD Finish(Session* s) {
  BOOL ok = g_calls.close(s->device);
  DWORD status = ok ? 0 : GetLastError();
  if (!ok && !status) status = ERROR_GEN_FAILURE;
  delete s;
  return status;
}

void EndCall(Session* s) {
  bool last;
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    --s->calls;
    s->heard = GetTickCount();
    last = s->ended && !s->calls;
  }
  if (last) Finish(s);
}

// Ends the sessions `pick` chooses, under the lock: out of the list (their
// slots free), marked ended. Those with no call at work are returned to be
// finished; the requests of the others are cancelled and their last call
// finishes them.
template <class Pick>
std::vector<Session*> EndSessions(Pick pick) {
  std::vector<Session*> idle, busy;
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    for (auto it = g_sessions.begin(); it != g_sessions.end();) {
      Session* s = *it;
      if (!pick(s)) {
        ++it;
        continue;
      }
      it = g_sessions.erase(it);
      s->ended = true;
      (s->calls ? busy : idle).push_back(s);
    }
    // Cancelled under the lock: the device stays open until the last call
    // has left, and it leaves only under the lock.
    for (Session* s : busy)
      if (g_calls.cancel) g_calls.cancel(s->device);
  }
  return idle;
}

// Ends the session of a context; whether there was one, and the status of
// its device's close (0 while calls at work keep it open).
bool EndSession(void* context, DWORD* status) {
  bool found = false;
  std::vector<Session*> idle = EndSessions([&](const Session* s) {
    const bool it = s->id == reinterpret_cast<uintptr_t>(context);
    found = found || it;
    return it;
  });
  *status = idle.empty() ? 0 : Finish(idle[0]);
  return found;
}

// The nonces of the keyed open. A nonce carries its own proof of origin: its
// issue tick and random bytes, then the first half of the service's keyed
// hash over them, made with a secret of this run. So the service keeps no
// list of the nonces it issued that one client could crowd another's out
// of; it remembers only the nonces that came back with a valid proof, until
// they expire, so that none opens twice.
constexpr DWORD kNonceLifeMs = 30000;
constexpr size_t kNonceMarkAt = 16;
constexpr size_t kMaxUsedNonces = 4096;
struct UsedNonce {
  uint8_t bytes[qvkey::kNonceSize];
  DWORD issued;
};
std::vector<UsedNonce> g_usedNonces;
uint8_t g_nonceSecret[32];
bool g_haveNonceSecret = false;

void NonceMark(const uint8_t nonce[qvkey::kNonceSize], uint8_t mark[qvkey::kDigestSize]) {
  qvkey::HmacSha256(g_nonceSecret, sizeof g_nonceSecret, nonce, kNonceMarkAt, mark);
}
DWORD NonceTick(const uint8_t* nonce) {
  return DWORD{nonce[0]} | DWORD{nonce[1]} << 8 | DWORD{nonce[2]} << 16 | DWORD{nonce[3]} << 24;
}

// A nonce of this service, issued no longer ago than its life.
bool NonceIssued(const uint8_t nonce[qvkey::kNonceSize], DWORD now) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  if (!g_haveNonceSecret) return false;
  uint8_t mark[qvkey::kDigestSize], given[qvkey::kDigestSize] = {}, expected[qvkey::kDigestSize] = {};
  NonceMark(nonce, mark);
  std::memcpy(given, nonce + kNonceMarkAt, qvkey::kNonceSize - kNonceMarkAt);
  std::memcpy(expected, mark, qvkey::kNonceSize - kNonceMarkAt);
  return qvkey::SameDigest(given, expected) && now - NonceTick(nonce) <= kNonceLifeMs;
}

// Uses up a nonce whose proof was valid: false when it was used already (or
// too many are remembered: the service is busy).
DWORD UseNonce(const uint8_t nonce[qvkey::kNonceSize], DWORD now) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  g_usedNonces.erase(std::remove_if(g_usedNonces.begin(), g_usedNonces.end(),
                                    [now](const UsedNonce& u) { return now - u.issued > kNonceLifeMs; }),
                     g_usedNonces.end());
  for (const UsedNonce& u : g_usedNonces)
    if (!std::memcmp(u.bytes, nonce, qvkey::kNonceSize)) return ERROR_ACCESS_DENIED;
  if (g_usedNonces.size() >= kMaxUsedNonces) return RPC_S_SERVER_TOO_BUSY;
  UsedNonce u;
  std::memcpy(u.bytes, nonce, sizeof u.bytes);
  u.issued = NonceTick(nonce);
  g_usedNonces.push_back(u);
  return 0;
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
  auto* session = new (std::nothrow) Session{0, h, GetTickCount(), 0, false, {}};
  if (!session) {
    g_calls.close(h);
    Report(0xC005138B, ERROR_NOT_ENOUGH_MEMORY, words, sizeof words, name);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    // Neither null nor INVALID_HANDLE_VALUE, nor a number in use.
    do session->id = ++g_lastSessionId;
    while (session->id == 0 || session->id == ~uintptr_t{0} ||
           FindLocked(reinterpret_cast<void*>(session->id)) != g_sessions.end());
    g_sessions.push_back(session);
  }
  char text[24];
  // The report names the device handle the open gave, as the client's
  // context stands for it.
  snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  *context = reinterpret_cast<void*>(session->id);
  t_opened = session->id;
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

// Ends the sessions of clients that fell silent: no call for longer than
// the lease at tick `now`. Returns how many.
int ReleaseSilentClients(DWORD now) {
  const DWORD lease = LeaseMs();
  std::vector<uintptr_t> ids;
  std::vector<Session*> idle = EndSessions([&](const Session* s) {
    const bool silent = static_cast<LONG>(now - s->heard) > static_cast<LONG>(lease);
    if (silent) ids.push_back(s->id);
    return silent;
  });
  for (Session* s : idle) Finish(s);
  for (uintptr_t id : ids) {
    void* context = reinterpret_cast<void*>(id);
    Report(0x80051388, 0, &context, 4);
  }
  return static_cast<int>(ids.size());
}

extern "C" RPC_STATUS CALLBACK RpcSecurityCallback(RPC_IF_HANDLE, void* context) { return Admit(context); }

extern "C" DWORD RpcDevOpen(RPC_BINDING_HANDLE call, void** context, const char* name, unsigned long access,
                            unsigned long share, unsigned long flags) {
  const DWORD words[3] = {access, share, flags};
  *context = nullptr;
  if (RPC_STATUS st = Admit(nullptr)) return Refuse(st, words, name);
  Opening opening;
  if (!opening.m_in) return Refuse(RPC_S_SERVER_TOO_BUSY, words, name);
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
  if (!KeyConfigured() || Admit(nullptr)) return ERROR_ACCESS_DENIED;
  uint8_t n[qvkey::kNonceSize];
  {
    std::lock_guard<std::mutex> lock(g_sessionLock);
    if (!g_haveNonceSecret) g_haveNonceSecret = RtlGenRandom(g_nonceSecret, sizeof g_nonceSecret);
    if (!g_haveNonceSecret || !RtlGenRandom(n + 4, kNonceMarkAt - 4)) return ERROR_GEN_FAILURE;
    const DWORD now = GetTickCount();
    for (int i = 0; i < 4; ++i) n[i] = static_cast<uint8_t>(now >> (8 * i));
    uint8_t mark[qvkey::kDigestSize];
    NonceMark(n, mark);
    std::memcpy(n + kNonceMarkAt, mark, qvkey::kNonceSize - kNonceMarkAt);
  }
  std::memcpy(nonce, n, sizeof n);
  return 0;
}

extern "C" DWORD RpcDevOpenKeyed(RPC_BINDING_HANDLE, void** context, const char* name, unsigned long access,
                                 unsigned long share, unsigned long flags, unsigned char nonce[32],
                                 unsigned char proof[32]) {
  const DWORD words[3] = {access, share, flags};
  *context = nullptr;
  if (!KeyConfigured()) return Refuse(ERROR_ACCESS_DENIED, words, name);
  if (RPC_STATUS st = Admit(nullptr)) return Refuse(st, words, name);
  Opening opening;
  if (!opening.m_in) return Refuse(RPC_S_SERVER_TOO_BUSY, words, name);
  const DWORD now = GetTickCount();
  uint8_t expected[qvkey::kDigestSize];
  qvkey::OpenProof(RemoteConfig().accessKey, nonce, name, access, share, flags, expected);
  if (!NonceIssued(nonce, now) || !qvkey::SameDigest(expected, proof)) return Refuse(ERROR_ACCESS_DENIED, words, name);
  if (DWORD st = UseNonce(nonce, now)) return Refuse(st, words, name);
  return OpenSession(context, name, access, share, flags);
}

extern "C" DWORD RpcDevRenew(void* context, unsigned long* leaseMs) {
  *leaseMs = 0;
  if (Admit(nullptr)) return ERROR_ACCESS_DENIED;
  DWORD status;
  Session* s = BeginCall(context, &status);
  if (!s) return status;
  EndCall(s);
  *leaseMs = LeaseMs();
  return 0;
}

extern "C" DWORD RpcDevClose(void** context) {
  if (Admit(nullptr)) return ERROR_ACCESS_DENIED;
  void* h = *context;
  DWORD status = 0;
  bool found;
  {
    Impersonation as(nullptr);
    found = h && h != INVALID_HANDLE_VALUE && EndSession(h, &status);
  }
  if (found && !status)
    Report(0x4005138C, 0, &h, 4);
  else if (found)
    Report(0xC005138D, status, &h, 4);
  *context = nullptr;
  SetLastError(status);
  return status;
}

extern "C" DWORD RpcDevIoControl(void* context, unsigned long code, unsigned char* in, unsigned long inLength,
                                 unsigned char* out, unsigned long outLength, unsigned long* returned,
                                 unsigned long) {
  DWORD bytes = 0;
  if (returned) *returned = 0;
  if (Admit(nullptr)) return ERROR_ACCESS_DENIED;
  if (inLength > RemoteMaxBuffer || outLength > RemoteMaxBuffer) return ERROR_INVALID_PARAMETER;
  if (!in) inLength = 0;
  DWORD status;
  Session* s = BeginCall(context, &status);
  if (!s) return status;  // ended (the client was silent past its lease), or busy
  const bool callerMemory = qvwire::CarriesCallerAddress(code, in, inLength);
  BOOL ok = !callerMemory && g_calls.ioControl(s->device, code, in, inLength, out, outLength, &bytes, nullptr);
  status = ok ? 0 : callerMemory ? ERROR_NOT_SUPPORTED : GetLastError();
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
  DWORD status;
  if (context && context != INVALID_HANDLE_VALUE) EndSession(context, &status);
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
const RPC_DISPATCH_TABLE* g_generated = nullptr;

void __RPC_STUB CheckedIoControl(PRPC_MESSAGE message) {
  RPC_STATUS st = CheckIoControlRequest(static_cast<const unsigned char*>(message->Buffer), message->BufferLength,
                                        (message->DataRepresentation & 0xF0) == 0x10);
  if (st != RPC_S_OK) RpcRaiseException(st);
  g_generatedIoControl(message);
}

// The opens, as generated, and then the UUID of the context handle their
// answer carries noted for the session they made.
void __RPC_STUB OpenNotingContext(PRPC_MESSAGE message) {
  t_opened = 0;
  g_generated->DispatchTable[message->ProcNum](message);
  const uintptr_t opened = t_opened;
  t_opened = 0;
  // The answer: the context handle (attributes, UUID), then the status.
  if (opened && message->BufferLength >= 24)
    NoteWireContext(opened, static_cast<const unsigned char*>(message->Buffer) + 4);
}

// The renewal of a lease runs beside the other calls on its context. The
// runtime runs the calls that name one context handle one at a time, so a
// renewal sent while a long call is at work on the same context (a DSP
// command may wait a minute) would wait behind that call past the lease,
// and the session of a live client would end. So the renewal finds its
// session by the UUID of the context handle it names, as the open's answer
// gave it, and not through the runtime. The request is the context handle
// alone; the answer the lease and the status, in this computer's order.
void __RPC_STUB UnserializedRenew(PRPC_MESSAGE message) {
  if (message->BufferLength < 20) RpcRaiseException(RPC_X_BAD_STUB_DATA);
  const auto* in = static_cast<const uint8_t*>(message->Buffer);
  uint8_t uuid[16];
  std::memcpy(uuid, in + 4, sizeof uuid);
  // The UUID's first three fields are numbers in the client's order.
  if ((message->DataRepresentation & 0xF0) != 0x10) {
    std::reverse(uuid, uuid + 4);
    std::reverse(uuid + 4, uuid + 6);
    std::reverse(uuid + 6, uuid + 8);
  }
  unsigned long lease = 0;
  const DWORD status = RpcDevRenew(ContextOfWire(uuid), &lease);
  message->BufferLength = 8;
  if (RPC_STATUS st = I_RpcGetBuffer(message)) RpcRaiseException(st);
  auto* out = static_cast<unsigned char*>(message->Buffer);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>(lease >> (8 * i));
    out[4 + i] = static_cast<unsigned char>(status >> (8 * i));
  }
}

// A procedure number the interface does not have runs nothing. Some
// runtimes (Wine's) answer a number past the table's count and then call
// the table's entry anyway, so the table has an entry for every number a
// request can carry (16 bits) and says so: the runtime hands every number
// to it, and the entries past the interface's procedures answer that the
// procedure does not exist, once.
void __RPC_STUB NoSuchProcedure(PRPC_MESSAGE) { RpcRaiseException(RPC_S_PROCNUM_OUT_OF_RANGE); }

RPC_SERVER_INTERFACE g_interface;
RPC_DISPATCH_FUNCTION g_dispatch[0x10000];
RPC_DISPATCH_TABLE g_dispatchTable;
INIT_ONCE g_interfaceOnce = INIT_ONCE_STATIC_INIT;
BOOL CALLBACK MakeInterface(INIT_ONCE*, void*, void**) {
  const auto* generated = static_cast<const RPC_SERVER_INTERFACE*>(QvRpcIface_v1_0_s_ifspec);
  g_interface = *generated;
  const RPC_DISPATCH_TABLE* table = generated->DispatchTable;
  g_generated = table;
  const unsigned n = table->DispatchTableCount;
  for (unsigned i = 0; i < sizeof g_dispatch / sizeof g_dispatch[0]; ++i)
    g_dispatch[i] = i < n ? table->DispatchTable[i] : NoSuchProcedure;
  g_generatedIoControl = g_dispatch[2];
  g_dispatch[2] = CheckedIoControl;
  g_dispatch[0] = g_dispatch[4] = OpenNotingContext;
  g_dispatch[5] = UnserializedRenew;
  g_dispatchTable = *table;
  g_dispatchTable.DispatchTableCount = sizeof g_dispatch / sizeof g_dispatch[0];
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

// Ends every session: the service stops. The requests at work on their
// devices are cancelled, so that the calls waiting on them return and the
// runtime's listening can end while a client still waits on its device.
void EndEverySession() {
  for (Session* s : EndSessions([](const Session*) { return true; })) Finish(s);
}

// Ends what registration made; idempotent.
void EndLocked() {
  if (g_listening) {
    EndEverySession();
    // A stop that comes before anyone waits for the end of listening leaves
    // the platform's runtime (Wine's) listening for good, and the later
    // wait never returns: the stop follows the waiter into its wait.
    if (g_waiting && WaitForSingleObject(g_waiting, 5000) == WAIT_OBJECT_0) Sleep(100);
    RpcMgmtStopServerListening(nullptr);
    if (g_waiter) {
      WaitForSingleObject(g_waiter, kStopWaitMs);
      CloseHandle(g_waiter);
    }
    if (g_waiting) CloseHandle(g_waiting);
    g_waiter = g_waiting = nullptr;
    g_listening = false;
    EndEverySession();  // opened by a call that was at work as the stop came
  }
  if (g_stopped) {
    SetEvent(g_stopped);
    CloseHandle(g_stopped);
    g_stopped = nullptr;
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
  HANDLE waits[2] = {};  // the waiter, the stop's end
  SecurityLibrary();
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
      if (const char* known = RemoteKnownEndpoint(s, p))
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
    g_stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_stopped) return fail(0xC00513A1, GetLastError());
    if (!dontWait) {
      const HANDLE self = GetCurrentProcess();
      const auto ok = [&](HANDLE from, HANDLE* to) {
        return DuplicateHandle(self, from, self, to, SYNCHRONIZE, FALSE, 0) != FALSE;
      };
      if (!ok(g_waiter, &waits[0]) || !ok(g_stopped, &waits[1])) {
        for (HANDLE& h : waits)
          if (h) CloseHandle(h);
        waits[0] = waits[1] = nullptr;
      }
    }
  }
  if (dontWait) {
    SetLastError(0);
    return TRUE;
  }
  // Blocks until the service is ended (qvServerEnd) or the runtime stops.
  DWORD st = RPC_S_OK;
  if (waits[0]) {
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (GetExitCodeThread(waits[0], &st) && st == STILL_ACTIVE) st = RPC_S_OK;
    for (HANDLE h : waits) CloseHandle(h);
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
