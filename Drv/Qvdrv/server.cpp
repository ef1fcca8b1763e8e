// The registration of the remote device service with the RPC runtime: its
// start, its stop and the lookup of services in the name service. The
// service's state is one record (service.h), made on first use.
//
// A start goes in this order, and a stop undoes it in the reverse one:
//   1. the protocol sequences (the runtime's endpoints; for TCP the relay's
//      ports and the runtime's local endpoint it relays to),
//   2. the interface, registered with the runtime,
//   3. the bindings, registered with the endpoint mapper,
//   4. the name-service entry, when an address is configured,
//   5. Windows authentication, where the platform has it,
//   6. the listening, the reaper of silent clients' sessions, the waiter
//      for the listening's end and the relay's accepting.
// A stop first ends the relay's connections, the reaper and every session (the requests at work on
// their devices are cancelled, so that the calls waiting on them return),
// then the listening, then 4 to 2. The protocol sequences stay with the
// runtime, which has no call to give them back.
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/service.h"

#include "qvrpc.h"

#include <rpcnsi.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qvserver {

ServiceState::ServiceState() : calls(PlatformServerCalls()) {
  InitializeCriticalSection(&lock);
  MakeInterface(*this);
}

ServiceState& TheService() {
  static ServiceState service;
  return service;
}

void Report(DWORD messageId, DWORD status, const void* data, DWORD dataLen, LPCSTR s2, LPCSTR s3) {
  DWORD n = s3 ? 2 : s2 ? 1 : 0;
  SetLastError(status);  // an informational report carries no error
  qvDevError(0, QvdrvModule(), messageId, const_cast<void*>(data), data ? dataLen : 0, n, status, s2, s3, nullptr);
  SetLastError(status);
}

namespace {

// How long a stop waits for the runtime's listening to end once the calls
// on the service's devices were cancelled. A call the runtime never
// finishes (a reply it cannot send) keeps that wait, and the stop goes on.
constexpr DWORD kStopWaitMs = 3000;

struct Lock {
  Lock() { EnterCriticalSection(&TheService().lock); }
  ~Lock() { LeaveCriticalSection(&TheService().lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

RPC_IF_HANDLE Interface() { return &TheService().iface; }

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
const NameService* Ns() {
  static const NameService bound = [] {
    NameService ns{};
    HMODULE dll = LoadLibraryA("rpcns4.dll");
    if (!dll) return ns;
    auto bind = [dll](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          reinterpret_cast<void*>(GetProcAddress(dll, name)));
      return slot != nullptr;
    };
    if (bind(ns.exportBinding, "RpcNsBindingExportA") && bind(ns.unexportBinding, "RpcNsBindingUnexportA") &&
        bind(ns.lookupBegin, "RpcNsBindingLookupBeginA") && bind(ns.lookupNext, "RpcNsBindingLookupNext") &&
        bind(ns.select, "RpcNsBindingSelect") && bind(ns.lookupDone, "RpcNsBindingLookupDone"))
      return ns;
    FreeLibrary(dll);
    return NameService{};
  }();
  return bound.exportBinding ? &bound : nullptr;
}

// The bindings a start publishes (to the endpoint mapper and the name
// service): all of the runtime's but the relay's local endpoint, which is
// no one's to reach but the relay's. The vector holds them first; while
// this lives, its count is theirs.
class Published {
 public:
  explicit Published(RPC_BINDING_VECTOR* v) : m_v(v), m_all(v->Count) {
    RPC_BINDING_HANDLE* end = std::stable_partition(v->BindingH, v->BindingH + v->Count,
                                                    [](RPC_BINDING_HANDLE b) { return !IsRelayEndpoint(b); });
    v->Count = static_cast<unsigned long>(end - v->BindingH);
  }
  ~Published() { m_v->Count = m_all; }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  RPC_BINDING_VECTOR* vector() const { return m_v; }
  bool empty() const { return !m_v->Count; }

 private:
  RPC_BINDING_VECTOR* m_v;
  unsigned long m_all;
};

DWORD WINAPI WaitForListenEnd(LPVOID waiting) {
  SetEvent(waiting);
  return static_cast<DWORD>(RpcMgmtWaitServerListen());
}

// Ends the sessions of clients silent past their lease, while the service
// listens.
DWORD WINAPI Reap(LPVOID stop) {
  for (;;) {
    const DWORD period = std::max<DWORD>(50, std::min<DWORD>(1000, LeaseMs() / 4));
    if (WaitForSingleObject(stop, period) != WAIT_TIMEOUT) return 0;
    ReleaseSilentClients(GetTickCount());
  }
}

// Start, step 1: the protocol sequences of the settings, each with its
// well-known endpoint beside the dynamic one (taken when free); one that
// fails is reported and the next is tried. TCP goes through the relay
// where the runtime serves a local endpoint it can reach.
void UseProtocols(ServiceState& service, const RemoteSettings& s) {
  for (const char* p = s.protocol; *p && p < s.protocol + sizeof s.protocol; p += strlen(p) + 1) {
    Report(0x40051392, 0, nullptr, 0, p);
    if (!lstrcmpiA(p, "ncacn_ip_tcp") && service.relay.listeners.empty() && UseRelay(service, s)) continue;
    RPC_STATUS st = RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(p)), 8, nullptr);
    if (st != RPC_S_OK) {
      Report(0xC005139C, st, nullptr, 0, p);
      continue;
    }
    if (const char* known = RemoteKnownEndpoint(s, p))
      RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(p)), 8,
                             reinterpret_cast<RPC_CSTR>(const_cast<char*>(known)), nullptr);
  }
}

// Start, step 6 after the runtime listens: the reaper and the waiter, and
// the event a stop sets once it has done its work. False with the last
// error when one cannot be made.
bool StartThreads(ServiceState& service) {
  if (!StartRelay(service)) return false;
  service.reaperStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  service.reaper = service.reaperStop ? CreateThread(nullptr, 0, Reap, service.reaperStop, 0, nullptr) : nullptr;
  if (!service.reaper) return false;
  service.waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  service.waiter = service.waiting ? CreateThread(nullptr, 0, WaitForListenEnd, service.waiting, 0, nullptr) : nullptr;
  if (!service.waiter) return false;
  service.stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return service.stopped != nullptr;
}

// The reaper ends at its next wait; one still at work on a device after
// the stop's wait keeps its event.
void StopReaper(ServiceState& service) {
  bool ended = true;
  if (service.reaper) {
    SetEvent(service.reaperStop);
    ended = WaitForSingleObject(service.reaper, kStopWaitMs) == WAIT_OBJECT_0;
    CloseHandle(service.reaper);
    service.reaper = nullptr;
  }
  if (service.reaperStop && ended) CloseHandle(service.reaperStop);
  service.reaperStop = nullptr;
}

void StopListening(ServiceState& service) {
  if (!service.listening) return;
  // A stop that comes before anyone waits for the end of listening leaves
  // the platform's runtime (Wine's) listening for good, and the later
  // wait never returns: the stop follows the waiter into its wait.
  if (service.waiting && WaitForSingleObject(service.waiting, 5000) == WAIT_OBJECT_0) Sleep(100);
  RpcMgmtStopServerListening(nullptr);
  if (service.waiter) {
    WaitForSingleObject(service.waiter, kStopWaitMs);
    CloseHandle(service.waiter);
  }
  if (service.waiting) CloseHandle(service.waiting);
  service.waiter = service.waiting = nullptr;
  service.listening = false;
}

// Stops what a start made, in the reverse order; idempotent.
void StopLocked() {
  ServiceState& service = TheService();
  StopRelay(service, kStopWaitMs);
  StopReaper(service);
  EndEverySession();
  StopListening(service);
  EndEverySession();  // opened by a call that was at work as the stop came
  if (service.bindings) {
    RemoteSettings& s = RemoteConfig();
    if (service.exported && Ns())
      Ns()->unexportBinding(RPC_C_NS_SYNTAX_DEFAULT, reinterpret_cast<RPC_CSTR>(s.entryName), Interface(), nullptr);
    {
      Published published(service.bindings);
      if (!published.empty()) RpcEpUnregister(Interface(), published.vector(), nullptr);
    }
    RpcBindingVectorFree(&service.bindings);
    service.bindings = nullptr;
  }
  service.exported = false;
  if (service.registered) {
    RpcServerUnregisterIf(Interface(), nullptr, FALSE);
    service.registered = false;
  }
  if (service.stopped) {
    SetEvent(service.stopped);
    CloseHandle(service.stopped);
    service.stopped = nullptr;
  }
}

// Starts the service in the order above, under the lock. False with the
// last error when a step failed (what was started is stopped again).
BOOL StartLocked(const RemoteSettings& s) {
  ServiceState& service = TheService();
  const auto text = [](const char* t) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(t)); };
  UseProtocols(service, s);
  auto fail = [&](DWORD code, RPC_STATUS status) {
    Report(code, status, nullptr, 0, s.description);
    StopLocked();
    SetLastError(status);
    return FALSE;
  };
  Report(0x40051393, 0, nullptr, 0, s.description);
  RPC_STATUS st = RpcServerRegisterIfEx(Interface(), nullptr, nullptr, RPC_IF_ALLOW_CALLBACKS_WITH_NO_AUTH, 0,
                                        RpcSecurityCallback);
  if (st != RPC_S_OK) {
    RPC_IF_HANDLE spec = Interface();
    Report(0xC005139D, st, &spec, 4, s.description);
    SetLastError(st);
    return FALSE;
  }
  service.registered = true;
  st = RpcServerInqBindings(&service.bindings);
  if (st != RPC_S_OK) {
    service.bindings = nullptr;
    return fail(0xC005139E, st);
  }
  Report(0x40051395, 0, nullptr, 0, s.description);
  {
    Published published(service.bindings);
    st = published.empty() ? RPC_S_OK
                           : RpcEpRegisterA(Interface(), published.vector(), nullptr, text(s.description));
  }
  if (st != RPC_S_OK) return fail(0xC005139F, st);
  if (s.nameServiceAddress[0]) {
    Report(0x40051396, 0, nullptr, 0, s.entryName, s.nameServiceAddress);
    Published published(service.bindings);
    st = !Ns() ? RPC_S_NAME_SERVICE_UNAVAILABLE
               : Ns()->exportBinding(RPC_C_NS_SYNTAX_DEFAULT, text(s.entryName), Interface(), published.vector(),
                                     nullptr);
    if (st == RPC_S_OK)
      service.exported = true;
    else
      Report(0x800513A0, st, nullptr, 0, s.entryName, s.nameServiceAddress);
  }
  // Windows authentication for the callers that bring it; where the
  // platform has none, calls carry no identity and only a client that
  // proves the configured access key is let in.
  service.authenticates = RpcServerRegisterAuthInfoA(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr) == RPC_S_OK &&
                          WindowsAuthenticationAvailable();
  // The report names the relay's TCP ports (its data, one word each).
  const std::vector<DWORD>& ports = service.relay.ports;
  Report(0x40051397, 0, ports.empty() ? nullptr : ports.data(), static_cast<DWORD>(ports.size() * sizeof(DWORD)),
         s.description);
  st = RpcServerListen(1, 8, TRUE);
  if (st != RPC_S_OK) return fail(0xC00513A1, st);
  service.listening = true;
  if (!StartThreads(service)) return fail(0xC00513A1, GetLastError());
  return TRUE;
}

}  // namespace
}  // namespace qvserver

extern "C" void WINAPI qvServerEnd() {
  qvserver::Lock lock;
  qvserver::StopLocked();
}

extern "C" BOOL WINAPI qvServerListen(BOOL dontWait) {
  using namespace qvserver;
  RemoteSettings& s = RemoteConfig();
  ServiceState& service = TheService();
  HANDLE waits[2] = {};  // the waiter, the stop's end
  BindSecurityLibrary();  // before the lock and the runtime: see serversecurity.cpp
  {
    Lock lock;
    if (service.listening) {
      SetLastError(RPC_S_ALREADY_LISTENING);
      return FALSE;
    }
    ApplyRemoteEnvironment(s);
    if (!StartLocked(s)) return FALSE;
    if (!dontWait) {
      const HANDLE self = GetCurrentProcess();
      const auto dup = [&](HANDLE from, HANDLE* to) {
        return DuplicateHandle(self, from, self, to, SYNCHRONIZE, FALSE, 0) != FALSE;
      };
      if (!dup(service.waiter, &waits[0]) || !dup(service.stopped, &waits[1])) {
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
  // Blocks until the service is ended (qvServerEnd) or the runtime stops;
  // a stop that had to leave the runtime's wait ends it too.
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
  const qvserver::NameService* ns = qvserver::Ns();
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
