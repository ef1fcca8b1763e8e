// The TCP connections of the remote device service's clients, relayed to
// the RPC runtime. The runtime's own TCP endpoint would hold each
// connection and every byte of a request until the client ends it, with
// no way for the service to see a connection, bound a request or end a
// connection. So the runtime listens on a local endpoint of its own, and
// the service listens on the TCP ports and relays each connection to that
// endpoint (the pipe the runtime serves it on), each fragment collected
// whole, judged, and written as one pipe message (relayframe.h):
//   - a request is bounded by what its procedure can take; a connection
//     that sends past the bound, or what is no PDU, is closed at once, and
//     nothing of what was refused reaches the runtime;
//   - a connection is keyed once a unit was opened over it, or once its
//     requests named the context handle of an open unit: its own doing,
//     never that of another connection of its group;
//   - connections are accepted as fast as they come: one that has sent
//     nothing yet costs no thread, the acceptor holds it (Admit) and
//     gives it its threads once its first bytes come (Reserve, Launch);
//   - at most kMaxConnections connections are relayed at once; of those
//     not keyed, at most kMaxSilent have sent nothing yet (Admit), at
//     most kMaxWaiting wait for a place to speak and at most kMaxKeyless
//     speak to the runtime (Speak). A client on its way to its key speaks
//     at once and then waits for the service's answers all along, so the
//     ones closed for newcomers are those that wait on their own client,
//     and never one that waits on the service; one not keyed within
//     kKeyWaitMs is closed, whatever it waits on. A closed connection
//     ends at once, its client told;
//   - a bind the runtime could not take is refused before it reaches the
//     runtime, its client told so (relayframe.h);
//   - when the last connection of an association group of the runtime
//     ends, the sessions opened over the group end at once (their requests
//     at work are cancelled), as a dead client's connections do.
// The runtime's local endpoint is the relay's alone: its name is random and
// published nowhere (server.cpp keeps it from the endpoint mapper).
// Where the settings keep the service to this computer, only loopback
// clients are accepted (the ports are bound to loopback alone): the
// runtime sees every relayed call as a local one.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/relayframe.h"
#include "Drv/Qvdrv/service.h"

#include <ntsecapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qvserver {

constexpr size_t kMaxConnections = 256;
constexpr size_t kMaxSilent = 32;   // that have sent nothing yet
constexpr size_t kMaxKeyless = 32;  // that have spoken, without a key
constexpr size_t kMaxWaiting = 32;  // that wait for a place to speak
constexpr DWORD kKeyWaitMs = 10000;
// Connections the system holds for the acceptor: no more than it takes in
// well under a second when the machine is loaded (about 70 a second), so
// that a connection never waits long behind a flood: past them, the
// system turns new ones away until the acceptor catches up.
constexpr int kListenQueue = 64;

// One relayed connection: its two directions run on two threads (the one
// from the service starts with the connection's first bytes); the
// client's frees it when both have ended.
struct RelayedConnection {
  SOCKET socket = INVALID_SOCKET;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE closed = nullptr;       // set to end it: its transfers are cancelled (made with its threads)
  bool threaded = false;         // its threads run (else the acceptor holds it: it has sent nothing)
  HANDLE fromService = nullptr;  // the thread relaying the runtime's answers
  DWORD since = 0;               // tick of its accept
  std::atomic<DWORD> heard{0};   // tick of its last bytes, either way
  bool keyed = false;            // see above
  bool spoken = false;           // it has a place among those that speak (Speak)
  uint64_t waiting = 0;          // its turn for one, while it waits (0: none)
  std::atomic<bool> served{false};  // it has its end of the runtime's pipe
  bool closing = false;          // closed by the relay: it ends on its own
  uint64_t group = 0;            // its group's key (0: none yet)
  std::mutex wireLock;  // the two directions' reading of the PDUs
  qvrelay::Connection wire{TheService().relay.names};
};

uint32_t RandomWord() {
  uint32_t word = 0;
  while (!RtlGenRandom(&word, sizeof word)) Sleep(1);
  return word;
}

namespace {

constexpr size_t kChunk = 16384;
constexpr DWORD kPipeWaitMs = 10000;
constexpr DWORD kTurnPollMs = 20;
constexpr SIZE_T kThreadStack = 64 * 1024;

RelayState& Relay() { return TheService().relay; }

// Waits for an overlapped transfer that `started` (done or pending) on the
// connection's socket or pipe; false when it failed, or when the
// connection is closed or the relay stops first (it is cancelled then).
bool Await(RelayedConnection& c, HANDLE h, bool socket, OVERLAPPED& o, bool started, DWORD* bytes) {
  *bytes = 0;
  if (!started) return false;
  const HANDLE waits[3] = {o.hEvent, c.closed, Relay().stop};
  const bool done = WaitForMultipleObjects(3, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
  if (!done) CancelIoEx(h, &o);
  DWORD flags = 0;
  const bool ok = socket ? WSAGetOverlappedResult(reinterpret_cast<SOCKET>(h), &o, bytes, TRUE, &flags) != FALSE
                         : GetOverlappedResult(h, &o, bytes, TRUE) || GetLastError() == ERROR_MORE_DATA;
  return done && ok;
}

// The transfers of one direction, each waited for on its own event.
struct Transfers {
  RelayedConnection& c;
  OVERLAPPED o{};
  explicit Transfers(RelayedConnection& connection) : c(connection) {
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~Transfers() {
    if (o.hEvent) CloseHandle(o.hEvent);
  }
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;
  void Next() {
    const HANDLE event = o.hEvent;
    o = OVERLAPPED{};
    o.hEvent = event;
    ResetEvent(event);
  }
  // Bytes from the socket: 0 when the client ended or the transfer failed.
  DWORD Receive(uint8_t* buffer, size_t size) {
    Next();
    WSABUF b{static_cast<ULONG>(size), reinterpret_cast<char*>(buffer)};
    DWORD n = 0, flags = 0;
    const bool started = WSARecv(c.socket, &b, 1, nullptr, &flags, &o, nullptr) == 0 ||
                         WSAGetLastError() == WSA_IO_PENDING;
    return Await(c, reinterpret_cast<HANDLE>(c.socket), true, o, started, &n) ? n : 0;
  }
  bool Send(const uint8_t* data, size_t size) {
    while (size) {
      Next();
      WSABUF b{static_cast<ULONG>(std::min(size, kChunk)), reinterpret_cast<char*>(const_cast<uint8_t*>(data))};
      DWORD n = 0;
      const bool started =
          WSASend(c.socket, &b, 1, nullptr, 0, &o, nullptr) == 0 || WSAGetLastError() == WSA_IO_PENDING;
      if (!Await(c, reinterpret_cast<HANDLE>(c.socket), true, o, started, &n) || !n) return false;
      data += n;
      size -= n;
    }
    return true;
  }
  // Bytes from the pipe: 0 when the runtime ended or the transfer failed.
  DWORD Read(uint8_t* buffer, size_t size) {
    Next();
    DWORD n = 0;
    const bool started = ReadFile(c.pipe, buffer, static_cast<DWORD>(size), nullptr, &o) ||
                         GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA;
    return Await(c, c.pipe, false, o, started, &n) ? n : 0;
  }
  // One fragment to the pipe, as one message.
  bool Write(const uint8_t* data, size_t size) {
    Next();
    DWORD n = 0;
    const bool started =
        WriteFile(c.pipe, data, static_cast<DWORD>(size), nullptr, &o) || GetLastError() == ERROR_IO_PENDING;
    return Await(c, c.pipe, false, o, started, &n) && n == size;
  }
};

// The group's record (made when missing), under the relay's lock.
RelayState::Group& GroupLocked(uint64_t id) {
  auto& groups = Relay().groups;
  auto it = std::find_if(groups.begin(), groups.end(), [id](const RelayState::Group& g) { return g.id == id; });
  if (it != groups.end()) return *it;
  groups.push_back({id, 0, {}});
  return groups.back();
}

// Whether one of the context handles is an open session.
bool NamesSession(const std::vector<qvrelay::Connection::Uuid>& contexts) {
  return std::any_of(contexts.begin(), contexts.end(),
                     [](const qvrelay::Connection::Uuid& c) { return ContextOfWire(c.data()) != nullptr; });
}

// Notes what the connection's PDUs told: the group it joined, the units
// opened over it, and the open units its requests named (either of which
// makes it keyed).
void Learn(RelayedConnection& c) {
  uint64_t group;
  std::vector<qvrelay::Connection::Uuid> opened, named;
  {
    std::lock_guard<std::mutex> wire(c.wireLock);
    group = c.wire.group();
    opened = c.wire.TakeOpened();
    named = c.wire.TakeNamed();
  }
  RelayState& relay = Relay();
  std::lock_guard<std::mutex> lock(relay.lock);
  if (!c.keyed) c.keyed = NamesSession(opened) || NamesSession(named);
  if (!group && !opened.empty()) group = c.group ? c.group : (uint64_t{1} << 32) + ++relay.lastOwnGroup;
  if (!group) return;
  if (group != c.group) {
    if (c.group) --GroupLocked(c.group).connections;
    c.group = group;
    ++GroupLocked(group).connections;
  }
  RelayState::Group& g = GroupLocked(group);
  if (!opened.empty()) {
    // Sessions closed since are forgotten, so the list stays as long as
    // the group's open units.
    g.contexts.erase(std::remove_if(g.contexts.begin(), g.contexts.end(),
                                    [](const std::array<uint8_t, 16>& u) { return !ContextOfWire(u.data()); }),
                     g.contexts.end());
    g.contexts.insert(g.contexts.end(), opened.begin(), opened.end());
  }
}

DWORD WINAPI FromService(LPVOID param) {
  auto& c = *static_cast<RelayedConnection*>(param);
  uint8_t* buffer = new (std::nothrow) uint8_t[kChunk];
  std::vector<uint8_t> out;
  Transfers io(c);
  for (DWORD n; buffer && io.o.hEvent && (n = io.Read(buffer, kChunk)) > 0;) {
    out.clear();
    bool more;
    {
      std::lock_guard<std::mutex> wire(c.wireLock);
      more = c.wire.FromService(buffer, n, [&](const uint8_t* f, size_t size) {
        out.insert(out.end(), f, f + size);
        return true;
      });
    }
    c.heard = GetTickCount();
    Learn(c);
    if ((!out.empty() && !io.Send(out.data(), out.size())) || !more) break;
  }
  delete[] buffer;
  SetEvent(c.closed);  // the client's direction ends too
  return 0;
}

// The runtime's end of a new connection, and the thread of its answers.
// The runtime serves its pipe one instance at a time: connections that try
// together take turns (one at a time, rather than all waking for each free
// instance and most failing), each trying for at most kPipeWaitMs. One the
// relay closes meanwhile gives up at once, its turn come or not: its client
// learns of the close then, not after the turns of those before it.
bool ConnectToService(RelayedConnection& c) {
  static const HANDLE turns = CreateMutexA(nullptr, FALSE, nullptr);
  const HANDLE waits[3] = {turns, c.closed, Relay().stop};
  const DWORD turn = turns ? WaitForMultipleObjects(3, waits, FALSE, INFINITE) : WAIT_FAILED;
  if (turn != WAIT_OBJECT_0 && turn != WAIT_ABANDONED_0) return false;
  const char* pipe = Relay().pipe;
  const DWORD start = GetTickCount();
  for (;;) {
    if (WaitForSingleObject(c.closed, 0) != WAIT_TIMEOUT) break;
    c.pipe = CreateFileA(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD spent = GetTickCount() - start;
    if (c.pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY || spent >= kPipeWaitMs) break;
    WaitNamedPipeA(pipe, std::min<DWORD>(kPipeWaitMs - spent, 100));
  }
  ReleaseMutex(turns);
  if (c.pipe == INVALID_HANDLE_VALUE) return false;
  c.served = true;
  c.fromService = CreateThread(nullptr, kThreadStack, FromService, &c, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return c.fromService != nullptr;
}

// The connection has ended: out of the list and its group; when it was the
// group's last, the sessions opened over the group end.
void Forget(RelayedConnection& c) {
  RelayState& relay = Relay();
  std::vector<std::array<uint8_t, 16>> orphaned;
  {
    std::lock_guard<std::mutex> lock(relay.lock);
    relay.connections.erase(std::remove(relay.connections.begin(), relay.connections.end(), &c),
                            relay.connections.end());
    if (c.group) {
      auto& groups = relay.groups;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const RelayState::Group& g) { return g.id == c.group; });
      if (it != groups.end() && --it->connections <= 0) {
        orphaned.swap(it->contexts);
        groups.erase(it);
        if (c.group < (uint64_t{1} << 32)) relay.names.Forget(static_cast<uint32_t>(c.group));
      }
    }
    if (relay.connections.empty() && relay.none) SetEvent(relay.none);
  }
  for (const auto& uuid : orphaned) {
    void* context = ContextOfWire(uuid.data());
    DWORD status;
    if (context && EndSession(context, &status)) Report(0x80051388, 0, &context, 4);
  }
}

bool Speak(RelayedConnection& c);

// The client's direction: once it has a place to speak in (Speak), its
// fragments pass to the runtime, each whole and as one pipe message, as
// far as the reading of them allows; the connection ends with it.
DWORD WINAPI FromClient(LPVOID param) {
  auto* c = static_cast<RelayedConnection*>(param);
  uint8_t* buffer = new (std::nothrow) uint8_t[kChunk];
  std::vector<uint8_t> out;
  std::vector<size_t> ends;
  {
    Transfers io(*c);
    for (DWORD n; buffer && io.o.hEvent && (n = io.Receive(buffer, kChunk)) > 0;) {
      if (!c->spoken && !Speak(*c)) break;
      out.clear();
      ends.clear();
      bool more;
      std::vector<uint8_t> refusal;
      {
        std::lock_guard<std::mutex> wire(c->wireLock);
        more = c->wire.FromClient(buffer, n, [&](const uint8_t* f, size_t size) {
          out.insert(out.end(), f, f + size);
          ends.push_back(out.size());
          return true;
        });
        if (!more) refusal = c->wire.refusal();
      }
      c->heard = GetTickCount();
      Learn(*c);
      if (!ends.empty() && c->pipe == INVALID_HANDLE_VALUE && !ConnectToService(*c)) break;
      size_t from = 0;
      for (size_t end : ends) {
        if (!io.Write(out.data() + from, end - from)) break;
        from = end;
      }
      if (from < out.size()) break;
      if (!more) {
        if (!refusal.empty()) io.Send(refusal.data(), refusal.size());
        break;
      }
    }
  }
  delete[] buffer;
  SetEvent(c->closed);
  if (c->fromService) {
    WaitForSingleObject(c->fromService, INFINITE);
    CloseHandle(c->fromService);
  }
  if (c->pipe != INVALID_HANDLE_VALUE) CloseHandle(c->pipe);
  Forget(*c);  // first: out of the list, no one closes it any more
  closesocket(c->socket);
  CloseHandle(c->closed);
  delete c;
  return 0;
}

bool IsLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  return false;
}

// What a connection waits for: 2 the answer to a call it sent whole, 1
// the answer to its bind, 0 nothing (the relay's lock is taken before a
// connection's own).
int Awaiting(RelayedConnection& c) {
  std::lock_guard<std::mutex> wire(c.wireLock);
  return c.wire.awaiting() ? 2 : c.wire.bindAwaited() ? 1 : 0;
}

// Ends a connection from outside its threads, under the relay's lock.
void Close(RelayedConnection& c) {
  c.closing = true;
  if (c.closed) SetEvent(c.closed);
}

// Whether tick count `a` came before `b` (across the count's wrap).
bool TickBefore(DWORD a, DWORD b) { return static_cast<LONG>(a - b) < 0; }

// Whether `a` has waited on its own client longer than `b` (null: no one).
bool IdleLonger(const RelayedConnection& a, const RelayedConnection* b) { return !b || TickBefore(a.heard, b->heard); }

// A connection the acceptor holds (it has sent nothing, it has no
// threads) ends, under the relay's lock: out of the list, closed, freed.
void FreeHeld(RelayedConnection* c) {
  RelayState& relay = Relay();
  relay.connections.erase(std::remove(relay.connections.begin(), relay.connections.end(), c),
                          relay.connections.end());
  closesocket(c->socket);
  delete c;
  if (relay.connections.empty() && relay.none) SetEvent(relay.none);
}

// Whether a held connection's client has sent bytes (or ended: its
// threads see that at once).
bool HasSpoken(SOCKET s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval now{0, 0};
  return select(0, &readable, nullptr, nullptr, &now) == 1;
}

// A held connection has sent its first bytes: it is to get its threads,
// and wait for a place to speak (Speak). Past kMaxWaiting such it is
// closed at once. Under the relay's lock; false when it was closed. Its
// threads start outside the lock (Launch): no other thread touches it
// before they run, but for a close (which its thread then sees).
bool Reserve(RelayedConnection* c) {
  RelayState& relay = Relay();
  size_t waiting = 0;
  for (RelayedConnection* k : relay.connections) waiting += k->threaded && !k->spoken && !k->closing;
  if (waiting >= kMaxWaiting) {
    FreeHeld(c);
    return false;
  }
  c->threaded = true;
  return true;
}

void Launch(RelayedConnection* c) {
  // Its threads block on the socket; the acceptor's events leave it.
  WSAEventSelect(c->socket, nullptr, 0);
  u_long blocking = 0;
  ioctlsocket(c->socket, FIONBIO, &blocking);
  HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  RelayState& relay = Relay();
  {
    std::lock_guard<std::mutex> lock(relay.lock);
    c->closed = closed;
    if (closed && c->closing) SetEvent(closed);
  }
  HANDLE t = closed ? CreateThread(nullptr, kThreadStack, FromClient, c, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                    : nullptr;
  if (t) {
    CloseHandle(t);
    return;
  }
  std::lock_guard<std::mutex> lock(relay.lock);
  if (closed) CloseHandle(closed);
  FreeHeld(c);
}

// The held connections whose clients have sent bytes get their threads.
void PromoteSpoken() {
  RelayState& relay = Relay();
  std::vector<RelayedConnection*> launch;
  {
    std::lock_guard<std::mutex> lock(relay.lock);
    fd_set readable;
    FD_ZERO(&readable);
    for (RelayedConnection* k : relay.connections)
      if (!k->threaded && readable.fd_count < FD_SETSIZE) FD_SET(k->socket, &readable);
    if (!readable.fd_count) return;
    timeval now{0, 0};
    if (select(0, &readable, nullptr, nullptr, &now) <= 0) return;
    std::vector<RelayedConnection*> spoken;
    for (RelayedConnection* k : relay.connections)
      if (!k->threaded && FD_ISSET(k->socket, &readable)) spoken.push_back(k);
    for (RelayedConnection* k : spoken) {
      // A client that ended without a byte ends here.
      char byte;
      if (recv(k->socket, &byte, 1, MSG_PEEK) == 0)
        FreeHeld(k);
      else if (Reserve(k))
        launch.push_back(k);
    }
  }
  for (RelayedConnection* k : launch) Launch(k);
}

// A new connection: refused when it comes from elsewhere while the service
// is kept to this computer, or when the relay holds its most connections.
// Until it sends its first bytes it costs neither the runtime nor the
// relay a thread: the acceptor holds it, and at most kMaxSilent such. A
// new one past them closes the oldest of them at once (one that has sent
// its bytes meanwhile gets its threads instead), so the acceptor takes
// connections as fast as they come and the listen queue never fills.
void Admit(SOCKET s, const sockaddr_storage& from, std::vector<RelayedConnection*>* launch) {
  RelayState& relay = Relay();
  if (!RemoteConfig().allowNetwork && !IsLoopback(from)) {
    closesocket(s);
    return;
  }
  std::lock_guard<std::mutex> lock(relay.lock);
  for (;;) {
    size_t open = 0, held = 0;
    RelayedConnection* oldest = nullptr;
    for (RelayedConnection* k : relay.connections) {
      if (k->closing) continue;
      ++open;
      if (k->threaded) continue;
      ++held;
      if (!oldest || TickBefore(k->since, oldest->since)) oldest = k;
    }
    if (open >= kMaxConnections && held < kMaxSilent) {
      closesocket(s);
      return;
    }
    if (held < kMaxSilent) break;
    if (!HasSpoken(oldest->socket))
      FreeHeld(oldest);
    else if (Reserve(oldest))
      launch->push_back(oldest);
  }
  auto* c = new (std::nothrow) RelayedConnection;
  if (!c) {
    closesocket(s);
    return;
  }
  c->socket = s;
  c->since = c->heard = GetTickCount();
  relay.connections.push_back(c);
  ResetEvent(relay.none);
}

// A connection's first bytes have come: it takes a place among those
// without a key that speak to the runtime (each costs the runtime a thread
// of its own). At most kMaxKeyless hold one; past them, the newcomer takes
// the place of the one that has waited on its own client longest (it
// waits for no answer of the service). A connection that waits for the
// service's answer (its bind's, or its call's: a client on its way to its
// key) keeps its place, except the newest whose bind still waits for its
// turn at the runtime's pipe, when the runtime takes connections slower
// than they come (it costs the runtime nothing yet). Where every place is
// so held, newcomers wait for one, the first come first served. False when
// the connection was closed meanwhile.
bool Speak(RelayedConnection& c) {
  RelayState& relay = Relay();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(relay.lock);
      if (c.closing) return false;
      if (!c.waiting) c.waiting = ++relay.lastTurn;
      size_t speaking = 0;
      bool earlier = false;
      RelayedConnection *idle = nullptr, *queued = nullptr;  // the candidates to close
      for (RelayedConnection* k : relay.connections) {
        if (k->closing || k->keyed || k == &c) continue;
        earlier = earlier || (k->waiting && k->waiting < c.waiting);
        if (!k->spoken) continue;
        ++speaking;
        const int waits = Awaiting(*k);
        if (!waits && IdleLonger(*k, idle)) idle = k;
        if (waits == 1 && !k->served && (!queued || IdleLonger(*queued, k))) queued = k;
      }
      RelayedConnection* const closed = idle ? idle : queued;
      if (!earlier && (speaking < kMaxKeyless || closed)) {
        if (speaking >= kMaxKeyless) Close(*closed);
        c.spoken = true;
        c.waiting = 0;
        return true;
      }
    }
    const HANDLE waits[2] = {c.closed, relay.stop};
    if (WaitForMultipleObjects(2, waits, FALSE, kTurnPollMs) != WAIT_TIMEOUT) return false;
  }
}

// Closes the connections that opened no unit in time, whatever they
// wait on.
void CloseLateKeyless(DWORD now) {
  RelayState& relay = Relay();
  std::lock_guard<std::mutex> lock(relay.lock);
  std::vector<RelayedConnection*> late;
  for (RelayedConnection* c : relay.connections)
    if (!c->keyed && !c->closing && now - c->since > kKeyWaitMs) late.push_back(c);
  for (RelayedConnection* c : late) {
    if (c->threaded)
      Close(*c);
    else
      FreeHeld(c);
  }
}

// Takes every connection as it comes. A held connection's socket signals
// the acceptor's event when its first bytes come (or its client ends), so
// that it gets its threads then.
DWORD WINAPI Accept(LPVOID) {
  RelayState& relay = Relay();

  HANDLE ready = WSACreateEvent();
  if (ready == WSA_INVALID_EVENT) return 1;
  for (uintptr_t l : relay.listeners) WSAEventSelect(static_cast<SOCKET>(l), ready, FD_ACCEPT);
  const HANDLE waits[2] = {relay.stop, ready};
  for (;;) {
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 500);
    if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) break;
    WSAResetEvent(ready);
    PromoteSpoken();
    for (uintptr_t l : relay.listeners)
      for (;;) {
        sockaddr_storage from{};
        int size = sizeof from;
        SOCKET s = accept(static_cast<SOCKET>(l), reinterpret_cast<sockaddr*>(&from), &size);
        if (s == INVALID_SOCKET) break;
        // An accepted socket inherits the listener's events: it signals
        // its own from now on.
        WSAEventSelect(s, ready, FD_READ | FD_CLOSE);
        std::vector<RelayedConnection*> launch;
        Admit(s, from, &launch);
        for (RelayedConnection* c : launch) Launch(c);
      }
    CloseLateKeyless(GetTickCount());
  }
  {
    // The held connections end with the acceptor; the others on their own.
    std::lock_guard<std::mutex> lock(relay.lock);
    std::vector<RelayedConnection*> held;
    for (RelayedConnection* c : relay.connections)
      if (!c->threaded) held.push_back(c);
    for (RelayedConnection* c : held) FreeHeld(c);
  }
  WSACloseEvent(ready);
  return 0;
}

// A TCP port to listen on (0: one the system hands out); false when it is
// taken or cannot be bound.
bool Listen(RelayState& relay, u_short port, bool everyAddress) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
  at.sin_port = htons(port);
  int size = sizeof at;
  if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) || listen(s, kListenQueue) ||
      getsockname(s, reinterpret_cast<sockaddr*>(&at), &size)) {
    closesocket(s);
    return false;
  }
  relay.listeners.push_back(static_cast<uintptr_t>(s));
  relay.ports.push_back(ntohs(at.sin_port));
  return true;
}

// The runtime's local endpoint for the relay, made once a process (the
// runtime keeps its endpoints): a name no one guesses, as any program of
// this computer may reach it.
bool UseLocalEndpoint(RelayState& relay) {
  if (relay.endpoint[0]) return true;
  uint8_t random[8];
  if (!RtlGenRandom(random, sizeof random)) return false;
  char name[sizeof relay.endpoint];
  int at = std::snprintf(name, sizeof name, "qvrelay-%lu-", GetCurrentProcessId());
  for (uint8_t b : random) at += std::snprintf(name + at, sizeof name - at, "%02x", b);
  RPC_STATUS st = RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc")), 8,
                                         reinterpret_cast<RPC_CSTR>(name), nullptr);
  if (st != RPC_S_OK && st != RPC_S_DUPLICATE_ENDPOINT) return false;
  std::memcpy(relay.endpoint, name, sizeof name);
  std::snprintf(relay.pipe, sizeof relay.pipe, "\\\\.\\pipe\\lrpc\\%s", name);
  return true;
}

void CloseListeners(RelayState& relay) {
  for (uintptr_t l : relay.listeners) closesocket(static_cast<SOCKET>(l));
  relay.listeners.clear();
  relay.ports.clear();
}

}  // namespace

bool UseRelay(ServiceState& service, const RemoteSettings& s) {
  RelayState& relay = service.relay;
  if (!UseLocalEndpoint(relay)) return false;
  // The runtime serves its local endpoint on that pipe (Wine's does): the
  // pipe must be there, busy or not.
  if (!WaitNamedPipeA(relay.pipe, 1) && GetLastError() != ERROR_SEM_TIMEOUT) return false;
  if (!relay.winsock) {
    WSADATA wsa;
    relay.winsock = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    if (!relay.winsock) return false;
  }
  const bool everyAddress = RemoteConfig().allowNetwork != 0;
  char* end = nullptr;
  const unsigned long port = std::strtoul(s.endpoint, &end, 10);
  Listen(relay, 0, everyAddress);
  if (s.endpoint[0] && !*end && port && port <= 0xFFFF) Listen(relay, static_cast<u_short>(port), everyAddress);
  return !relay.listeners.empty();
}

bool IsRelayEndpoint(RPC_BINDING_HANDLE binding) {
  const RelayState& relay = TheService().relay;
  RPC_CSTR text = nullptr, sequence = nullptr, endpoint = nullptr;
  const bool relays = relay.endpoint[0] && RpcBindingToStringBindingA(binding, &text) == RPC_S_OK &&
                      RpcStringBindingParseA(text, nullptr, &sequence, nullptr, &endpoint, nullptr) == RPC_S_OK &&
                      !lstrcmpiA(reinterpret_cast<char*>(sequence), "ncalrpc") && endpoint &&
                      !lstrcmpiA(reinterpret_cast<char*>(endpoint), relay.endpoint);
  for (RPC_CSTR* t : {&text, &sequence, &endpoint})
    if (*t) RpcStringFreeA(t);
  return relays;
}

bool StartRelay(ServiceState& service) {
  RelayState& relay = service.relay;
  if (relay.listeners.empty()) return true;
  relay.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  relay.none = relay.none ? relay.none : CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (!relay.stop || !relay.none) return false;
  relay.acceptor = CreateThread(nullptr, kThreadStack, Accept, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return relay.acceptor != nullptr;
}

// The acceptor ends, then every connection: their sessions end as they go.
// A connection still at work after `waitMs` keeps the stop's event and the
// relay's sockets library.
void StopRelay(ServiceState& service, DWORD waitMs) {
  RelayState& relay = service.relay;
  if (relay.acceptor) {
    SetEvent(relay.stop);
    WaitForSingleObject(relay.acceptor, waitMs);
    CloseHandle(relay.acceptor);
    relay.acceptor = nullptr;
  }
  CloseListeners(relay);
  {
    std::lock_guard<std::mutex> lock(relay.lock);
    for (RelayedConnection* c : relay.connections) Close(*c);
  }
  const bool ended = !relay.none || WaitForSingleObject(relay.none, waitMs) == WAIT_OBJECT_0;
  if (ended && relay.stop) {
    CloseHandle(relay.stop);
    relay.stop = nullptr;
  }
  if (ended && relay.winsock) {
    WSACleanup();
    relay.winsock = false;
  }
}

}  // namespace qvserver
