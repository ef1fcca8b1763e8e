// The server half of the remote device service, inside the library: its
// state, one record with one owner, and the parts that work on it:
//   serversecurity.cpp  who a client is: where it calls from, its Windows
//                      identity, and the nonces of the keyed open;
//   sessions.cpp       the sessions of the clients' open devices;
//   dispatch.cpp       the interface as registered and its manager routines;
//   relay.cpp          the TCP connections of clients, relayed to the
//                      runtime's local endpoint: their requests bounded,
//                      their number bounded, and their end ending the
//                      sessions opened over them;
//   server.cpp         the registration with the RPC runtime: the start, the
//                      stop and the lookup in the name service.
#pragma once
#include "Drv/Qvdrv/accesskey.h"
#include "Drv/Qvdrv/relayframe.h"
#include "Drv/Qvdrv/remote.h"

#include <rpc.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qvserver {

// A client's open device: what its context handle stands for (the context
// is the session's number, never reused while the service runs, so that a
// context that outlived its session finds nothing). A session ends by its
// close, its connection's rundown, the end of its lease or the service's
// stop; its slot is free at once, its device's requests at work are
// cancelled and the device is closed when the last of them has returned.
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

// A nonce whose proof was valid, remembered until it expires.
struct UsedNonce {
  uint8_t bytes[qvkey::kNonceSize];
  DWORD issued;
};

// The relay of the service's TCP connections (relay.cpp), under its own
// lock: the runtime listens on a local endpoint of its own and the service
// on the TCP ports, so that it sees each connection and the PDUs on it.
struct RelayedConnection;
uint32_t RandomWord();
struct RelayState {
  char endpoint[48] = {};  // the runtime's local endpoint for the relay ("": none yet)
  char pipe[80] = {};      // and the pipe it is served on
  std::vector<uintptr_t> listeners;  // the sockets listening on the TCP ports
  std::vector<DWORD> ports;
  bool winsock = false;
  HANDLE acceptor = nullptr, stop = nullptr;  // the thread that accepts, and its stop
  std::mutex lock;
  std::vector<RelayedConnection*> connections;
  HANDLE none = nullptr;  // set while no connection is relayed
  // The association groups of the runtime the connections are in, with
  // the context handles opened over them (as they travel). A connection
  // the runtime names no group for is a group of its own.
  struct Group {
    uint64_t id;  // the runtime's number, or past 32 bits: a connection's own
    int connections;
    std::vector<std::array<uint8_t, 16>> contexts;
  };
  std::vector<Group> groups;
  uint64_t lastOwnGroup = 0;
  uint64_t lastTurn = 0;  // of the connections waiting for a place to speak
  // The groups' numbers as the clients know them (locked on their own).
  qvrelay::GroupNames names{RandomWord};
};

// The whole state of the service. Made once, on first use, and kept while
// the library is loaded; each part says which lock guards it.
struct ServiceState {
  ServiceState();

  // The calls the manager routines make (the platform's, or a test's), and
  // whether calls carry a Windows identity here (found at each start).
  ServerCalls calls;
  bool authenticates = true;

  // Registration, under `lock`: a start and a stop may come from the
  // service's control thread and from the end of a blocking listen.
  CRITICAL_SECTION lock;
  RPC_BINDING_VECTOR* bindings = nullptr;
  bool registered = false;  // the interface is registered with the runtime
  bool exported = false;    // the entry went to the name service
  bool listening = false;
  HANDLE reaper = nullptr, reaperStop = nullptr;  // ends silent clients' sessions
  // The thread that waits for the runtime's listening to end (its exit code
  // is the wait's status), the event it sets just before it waits, and the
  // event a stop sets once it has done its work.
  HANDLE waiter = nullptr, waiting = nullptr, stopped = nullptr;

  RelayState relay;

  // Sessions and nonces, under `sessionLock`.
  std::mutex sessionLock;
  std::vector<Session*> sessions;  // the open sessions: each holds a client slot
  uintptr_t lastSessionId = 0;
  int opening = 0;  // opens at work
  std::vector<UsedNonce> usedNonces;
  uint8_t nonceSecret[32] = {};
  bool haveNonceSecret = false;

  // The interface as registered: the generated one with the dispatch
  // table of dispatch.cpp. Written by the constructor alone.
  RPC_SERVER_INTERFACE iface{};
  RPC_DISPATCH_TABLE dispatchTable{};
  RPC_DISPATCH_FUNCTION dispatch[0x10000] = {};
  const RPC_DISPATCH_TABLE* generated = nullptr;
};
ServiceState& TheService();

// Reports through the library's error function; the status is also the
// thread's last error afterwards.
void Report(DWORD messageId, DWORD status, const void* data, DWORD dataLen, LPCSTR s2 = nullptr,
            LPCSTR s3 = nullptr);

// serversecurity.cpp
// Binds the security library (loading it starts every security package of
// the system): a start does so before it takes its lock.
void BindSecurityLibrary();
// Whether Windows authentication gives the service credentials to accept
// clients with.
bool WindowsAuthenticationAvailable();
bool WindowsIdentities();  // calls carry an identity the service can take on
bool KeyConfigured();      // an access key of the least length is configured
// Whether a call may be served at all (null: the call this thread serves).
RPC_STATUS Admit(RPC_BINDING_HANDLE call);
// Runs a scope in the client's identity where calls carry one.
struct Impersonation {
  explicit Impersonation(RPC_BINDING_HANDLE call);
  ~Impersonation();
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;
  RPC_BINDING_HANDLE m_call;
  RPC_STATUS m_status = RPC_S_OK;
  bool m_active = false;
};
// A new nonce of this service; 0 or the status of the failure.
DWORD IssueNonce(uint8_t nonce[qvkey::kNonceSize]);
// A nonce of this service, issued no longer ago than its life.
bool NonceIssued(const uint8_t nonce[qvkey::kNonceSize], DWORD now);
// Uses up a nonce whose proof was valid: ERROR_ACCESS_DENIED when it was
// used already, RPC_S_SERVER_TOO_BUSY when too many are remembered.
DWORD UseNonce(const uint8_t nonce[qvkey::kNonceSize], DWORD now);

// sessions.cpp
DWORD LeaseMs();
// An open at work on the service: at most RemoteMaxCalls at once. Calls on
// an open device (which may wait on it) do not count here.
struct Opening {
  Opening();
  ~Opening();
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;
  bool m_in;
};
// Opens the device for a client that was let in; the context becomes its
// session. The number of sessions is bounded.
DWORD OpenSession(void** context, const char* name, unsigned long access, unsigned long share,
                  unsigned long flags);
// The session this thread's last open made (0: none), taken once: the
// open's answer carries the session's context handle.
uintptr_t TakeOpenedSession();
// Notes the UUID of the context handle that stands for session `id`.
void NoteWireContext(uintptr_t id, const uint8_t uuid[16]);
// The context whose context handle has UUID `uuid` (null: no open session).
void* ContextOfWire(const uint8_t uuid[16]);
// Takes the session of a context for one call: null with ERROR_INVALID_HANDLE
// when the context is no open session, with RPC_S_SERVER_TOO_BUSY when the
// session has RemoteMaxCalls calls at work already.
Session* BeginCall(void* context, DWORD* status);
void EndCall(Session* s);
// Ends the session of a context; whether there was one, and the status of
// its device's close (0 while calls at work keep it open).
bool EndSession(void* context, DWORD* status);
// Ends every session: the service stops.
void EndEverySession();

// relay.cpp
// Start, step 1 for TCP: the runtime's local endpoint for the relay and the
// TCP ports the service listens on (the configured one when free, and one
// the system hands out). False when the runtime serves no local endpoint
// the relay can reach: the runtime then listens on TCP itself.
bool UseRelay(ServiceState& service, const RemoteSettings& s);
// Start, step 6: accepts and relays connections. Stop: ends every relayed
// connection (and so the sessions opened over them) and the listening.
bool StartRelay(ServiceState& service);
// Whether a binding of the runtime is the relay's local endpoint.
bool IsRelayEndpoint(RPC_BINDING_HANDLE binding);
void StopRelay(ServiceState& service, DWORD waitMs);

// dispatch.cpp
// Makes the interface as registered in `service`.
void MakeInterface(ServiceState& service);

}  // namespace qvserver
