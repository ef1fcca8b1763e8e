// The client calls of the remote interface over its generated stubs, the
// memory the stubs take, and the rundown hook of the context handle.
#include "Drv/Qvdrv/remote.h"

#include "qvrpc.h"

#include <csetjmp>
#include <cstring>

namespace {

// A call of the remote interface raises its RPC status when the call itself
// fails (no server, a broken connection, data the other side refused).
// The compiler has no structured exception frames, so a vectored handler,
// present only while such a call runs, takes the thread back to the call's
// start with the status; the unwind runs the runtime's own clean-up.
struct CallGuard {
  std::jmp_buf jump;
  DWORD status;
};
thread_local CallGuard* t_guard = nullptr;

LONG CALLBACK RaisedStatus(EXCEPTION_POINTERS* e) {
  CallGuard* guard = t_guard;
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  // RPC statuses are Win32 error codes; exceptions with a severity (access
  // violations and the like) are not the call's to handle.
  if (!guard || code == 0 || code > 0xFFFF) return EXCEPTION_CONTINUE_SEARCH;
  guard->status = code;
  t_guard = nullptr;
  std::longjmp(guard->jump, 1);
}

// The call time-out, kept by the client itself: the binding asks the
// runtime for it, but a runtime may ignore the option (Wine's does, and
// there a call over TCP can even wait for good on a busy machine, its
// server's reply never sent: see Drv/Qvdrv/tests/loopback_test.cpp). A
// timer cancels the calling thread's call when the time-out passes while it
// runs; the call then fails with RPC_S_CALL_CANCELLED, the status of a call
// the runtime timed out.
class CallTimer {
 public:
  CallTimer() {
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return;
    const DWORD ms = RemoteConfig().callTimeoutMs ? RemoteConfig().callTimeoutMs : RemoteCallTimeoutMs;
    if (!CreateTimerQueueTimer(&m_timer, nullptr, Cancel, this, ms, 0, WT_EXECUTEONLYONCE)) m_timer = nullptr;
  }
  // The call has returned: no cancel comes after this. Whether one came.
  bool Stop() {
    const bool cancelled = InterlockedExchange(&m_state, kReturned) == kCancelled;
    if (m_timer) DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);  // waits for a running cancel
    m_timer = nullptr;
    return cancelled;
  }
  ~CallTimer() {
    Stop();
    if (m_thread) CloseHandle(m_thread);
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

 private:
  static constexpr LONG kRunning = 0, kCancelled = 1, kReturned = 2;
  static VOID CALLBACK Cancel(PVOID self, BOOLEAN) {
    auto* t = static_cast<CallTimer*>(self);
    if (InterlockedCompareExchange(&t->m_state, kCancelled, kRunning) == kRunning) RpcCancelThreadEx(t->m_thread, 0);
  }
  HANDLE m_thread = nullptr;
  HANDLE m_timer = nullptr;
  volatile LONG m_state = kRunning;
};

template <class Call>
DWORD Guarded(Call call) {
  CallGuard guard{};
  CallGuard* const outer = t_guard;
  void* const handler = AddVectoredExceptionHandler(1, RaisedStatus);
  if (!handler) return GetLastError();
  CallTimer timer;
  DWORD status;
  if (setjmp(guard.jump) == 0) {
    t_guard = &guard;
    status = call();
  } else {
    status = guard.status;
  }
  t_guard = outer;
  RemoveVectoredExceptionHandler(handler);
  // A call that failed once its time-out had cancelled it timed out; one
  // that ended as the cancel came keeps its own result.
  if (timer.Stop() && status != 0) status = RPC_S_CALL_CANCELLED;
  return status;
}

DWORD StubOpen(void* binding, HANDLE* context, const char* name, DWORD access, DWORD share, DWORD flags) {
  return Guarded([&] {
    return static_cast<DWORD>(c_RpcDevOpen(binding, reinterpret_cast<QVRPC_CONTEXT*>(context), name, access,
                                           share, flags));
  });
}

DWORD StubClose(HANDLE* context) {
  DWORD status = Guarded([&] { return static_cast<DWORD>(c_RpcDevClose(reinterpret_cast<QVRPC_CONTEXT*>(context))); });
  // A close that never reached the server leaves the client's context:
  // drop it here, the server's rundown ends the device there.
  if (status != 0 && *context) {
    RpcSsDestroyClientContext(context);
  }
  return status;
}

DWORD StubIoControl(HANDLE context, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen, LPDWORD returned,
                    DWORD reserved) {
  if (!out && outLen) return ERROR_INVALID_PARAMETER;
  unsigned char scratch = 0;  // the out buffer is a reference: never null on the wire
  unsigned long count = 0;
  DWORD status = Guarded([&] {
    return static_cast<DWORD>(c_RpcDevIoControl(context, code, static_cast<unsigned char*>(in), in ? inLen : 0,
                                                out ? static_cast<unsigned char*>(out) : &scratch, outLen,
                                                &count, reserved));
  });
  if (returned) *returned = status == 0 ? count : 0;
  return status;
}

DWORD StubChallenge(void* binding, BYTE nonce[32]) {
  return Guarded([&] { return static_cast<DWORD>(c_RpcDevChallenge(binding, nonce)); });
}

DWORD StubOpenKeyed(void* binding, HANDLE* context, const char* name, DWORD access, DWORD share, DWORD flags,
                    const BYTE nonce[32], const BYTE proof[32]) {
  BYTE n[32], p[32];
  std::memcpy(n, nonce, sizeof n);
  std::memcpy(p, proof, sizeof p);
  return Guarded([&] {
    return static_cast<DWORD>(
        c_RpcDevOpenKeyed(binding, reinterpret_cast<QVRPC_CONTEXT*>(context), name, access, share, flags, n, p));
  });
}

DWORD StubRenew(HANDLE context, DWORD* leaseMs) {
  unsigned long lease = 0;
  DWORD status = Guarded([&] { return static_cast<DWORD>(c_RpcDevRenew(context, &lease)); });
  if (leaseMs) *leaseMs = status == 0 ? lease : 0;
  return status;
}

}  // namespace

RemoteProcedures RemoteStubs() {
  return {StubOpen, StubClose, StubIoControl, c_QvRpcIface_v1_0_c_ifspec, StubChallenge, StubOpenKeyed, StubRenew};
}

// The stubs' memory: fixed global memory.
extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) { return GlobalAlloc(GMEM_FIXED, size); }
extern "C" void __RPC_USER MIDL_user_free(void* p) {
  if (p) GlobalFree(p);
}

// A client that vanished without closing.
extern "C" void __RPC_USER QVRPC_CONTEXT_rundown(QVRPC_CONTEXT context) { RpcDevRundown(context); }
