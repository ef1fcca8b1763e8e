// The sessions of the remote device service: a client's open device, the
// calls at work on it, its lease and its end. All under the service's
// session lock.
#include "Drv/Qvdrv/service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace qvserver {
namespace {

// The session this thread's last open made (0: none), until its answer is
// sent: the answer carries the session's context handle.
thread_local uintptr_t t_opened = 0;

std::vector<Session*>::iterator FindLocked(ServiceState& service, void* context) {
  const auto id = reinterpret_cast<uintptr_t>(context);
  return std::find_if(service.sessions.begin(), service.sessions.end(),
                      [id](const Session* s) { return s->id == id; });
}

// Closes an ended session's device and frees it; the close's status.
DWORD Finish(Session* s) {
  BOOL ok = TheService().calls.close(s->device);
  DWORD status = ok ? 0 : GetLastError();
  if (!ok && !status) status = ERROR_GEN_FAILURE;
  delete s;
  return status;
}

// Ends the sessions `pick` chooses, under the lock: out of the list (their
// slots free), marked ended. Those with no call at work are returned to be
// finished; the requests of the others are cancelled and their last call
// finishes them.
template <class Pick>
std::vector<Session*> EndSessions(Pick pick) {
  ServiceState& service = TheService();
  std::vector<Session*> idle, busy;
  std::lock_guard<std::mutex> lock(service.sessionLock);
  for (auto it = service.sessions.begin(); it != service.sessions.end();) {
    Session* s = *it;
    if (!pick(s)) {
      ++it;
      continue;
    }
    it = service.sessions.erase(it);
    s->ended = true;
    (s->calls ? busy : idle).push_back(s);
  }
  // Cancelled under the lock: the device stays open until the last call
  // has left, and it leaves only under the lock.
  for (Session* s : busy)
    if (service.calls.cancel) service.calls.cancel(s->device);
  return idle;
}

}  // namespace

DWORD LeaseMs() { return RemoteConfig().leaseMs ? RemoteConfig().leaseMs : RemoteDefaultLeaseMs; }

Opening::Opening() {
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  m_in = service.opening < RemoteMaxCalls;
  if (m_in) ++service.opening;
}
Opening::~Opening() {
  if (!m_in) return;
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  --service.opening;
}

DWORD OpenSession(void** context, const char* name, unsigned long access, unsigned long share,
                  unsigned long flags) {
  ServiceState& service = TheService();
  const DWORD words[3] = {access, share, flags};
  {
    std::lock_guard<std::mutex> lock(service.sessionLock);
    if (service.sessions.size() >= static_cast<size_t>(RemoteMaxClients)) {
      Report(0xC005138B, RPC_S_SERVER_TOO_BUSY, words, sizeof words, name);
      return RPC_S_SERVER_TOO_BUSY;
    }
  }
  QVDEVHANDLE h = service.calls.open(name, access, share, flags);
  DWORD status = GetLastError();
  if (h == INVALID_HANDLE_VALUE) {
    if (!status) status = ERROR_GEN_FAILURE;
    Report(0xC005138B, status, words, sizeof words, name);
    SetLastError(status);
    return status;
  }
  auto* session = new (std::nothrow) Session{0, h, GetTickCount(), 0, false, {}};
  if (!session) {
    service.calls.close(h);
    Report(0xC005138B, ERROR_NOT_ENOUGH_MEMORY, words, sizeof words, name);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(service.sessionLock);
    // Neither null nor INVALID_HANDLE_VALUE, nor a number in use.
    do session->id = ++service.lastSessionId;
    while (session->id == 0 || session->id == ~uintptr_t{0} ||
           FindLocked(service, reinterpret_cast<void*>(session->id)) != service.sessions.end());
    service.sessions.push_back(session);
  }
  char text[24];
  // The report names the device handle the open gave, as the client's
  // context stands for it.
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  *context = reinterpret_cast<void*>(session->id);
  t_opened = session->id;
  Report(0x4005138A, 0, words, sizeof words, name, text);
  SetLastError(0);
  return 0;
}

uintptr_t TakeOpenedSession() {
  const uintptr_t id = t_opened;
  t_opened = 0;
  return id;
}

void NoteWireContext(uintptr_t id, const uint8_t uuid[16]) {
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  auto it = FindLocked(service, reinterpret_cast<void*>(id));
  if (it != service.sessions.end()) std::memcpy((*it)->wire, uuid, sizeof (*it)->wire);
}

void* ContextOfWire(const uint8_t uuid[16]) {
  static const uint8_t kNil[16] = {};
  if (!std::memcmp(uuid, kNil, sizeof kNil)) return nullptr;
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  for (const Session* s : service.sessions)
    if (!std::memcmp(s->wire, uuid, sizeof s->wire)) return reinterpret_cast<void*>(s->id);
  return nullptr;
}

Session* BeginCall(void* context, DWORD* status) {
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  auto it = FindLocked(service, context);
  *status = it == service.sessions.end()       ? ERROR_INVALID_HANDLE
            : (*it)->calls >= RemoteMaxCalls ? RPC_S_SERVER_TOO_BUSY
                                             : 0;
  if (*status) return nullptr;
  ++(*it)->calls;
  (*it)->heard = GetTickCount();
  return *it;
}

void EndCall(Session* s) {
  bool last;
  {
    std::lock_guard<std::mutex> lock(TheService().sessionLock);
    --s->calls;
    s->heard = GetTickCount();
    last = s->ended && !s->calls;
  }
  if (last) Finish(s);
}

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

// The requests at work on the sessions' devices are cancelled, so that the
// calls waiting on them return and the runtime's listening can end.
void EndEverySession() {
  for (Session* s : EndSessions([](const Session*) { return true; })) Finish(s);
}

}  // namespace qvserver

// Ends the sessions of clients that fell silent: no call for longer than
// the lease at tick `now`. Returns how many.
int ReleaseSilentClients(DWORD now) {
  using namespace qvserver;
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
