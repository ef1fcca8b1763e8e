// The remote device interface as the service registers it, and its manager
// routines: a client's open (by its Windows identity, or keyed by the
// access key's proof over a nonce), its calls on the open device, the
// renewal of its lease, its close and its connection's rundown.
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/remotewire.h"
#include "Drv/Qvdrv/service.h"

#include "qvrpc.h"

#include <algorithm>
#include <cstring>

namespace qvserver {
namespace {

DWORD Refuse(DWORD status, const DWORD words[3], const char* name) {
  Report(0x80051389, status, words, 12, name);
  SetLastError(status);
  return status;
}

}  // namespace
}  // namespace qvserver

extern "C" RPC_STATUS CALLBACK RpcSecurityCallback(RPC_IF_HANDLE, void* context) { return qvserver::Admit(context); }

extern "C" DWORD RpcDevOpen(RPC_BINDING_HANDLE call, void** context, const char* name, unsigned long access,
                            unsigned long share, unsigned long flags) {
  using namespace qvserver;
  const DWORD words[3] = {access, share, flags};
  *context = nullptr;
  if (RPC_STATUS st = Admit(nullptr)) return Refuse(st, words, name);
  Opening opening;
  if (!opening.m_in) return Refuse(RPC_S_SERVER_TOO_BUSY, words, name);
  // Without a Windows identity this open has no one to check: refused.
  if (!WindowsIdentities()) return Refuse(ERROR_ACCESS_DENIED, words, name);
  Impersonation as(call);
  if (as.m_status != RPC_S_OK) return Refuse(as.m_status, words, name);
  LONG r = TheService().calls.openAccessKey();
  if (r != ERROR_SUCCESS) return Refuse(static_cast<DWORD>(r), words, name);
  return OpenSession(context, name, access, share, flags);
}

extern "C" DWORD RpcDevChallenge(RPC_BINDING_HANDLE, unsigned char nonce[32]) {
  using namespace qvserver;
  std::memset(nonce, 0, qvkey::kNonceSize);
  if (!KeyConfigured() || Admit(nullptr)) return ERROR_ACCESS_DENIED;
  uint8_t n[qvkey::kNonceSize];
  if (DWORD st = IssueNonce(n)) return st;
  std::memcpy(nonce, n, sizeof n);
  return 0;
}

extern "C" DWORD RpcDevOpenKeyed(RPC_BINDING_HANDLE, void** context, const char* name, unsigned long access,
                                 unsigned long share, unsigned long flags, unsigned char nonce[32],
                                 unsigned char proof[32]) {
  using namespace qvserver;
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
  using namespace qvserver;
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
  using namespace qvserver;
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
  using namespace qvserver;
  DWORD bytes = 0;
  if (returned) *returned = 0;
  if (Admit(nullptr)) return ERROR_ACCESS_DENIED;
  if (inLength > RemoteMaxBuffer || outLength > RemoteMaxBuffer) return ERROR_INVALID_PARAMETER;
  if (!in) inLength = 0;
  DWORD status;
  Session* s = BeginCall(context, &status);
  if (!s) return status;  // ended (the client was silent past its lease), or busy
  const bool callerMemory = qvwire::CarriesCallerAddress(code, in, inLength);
  const ServerCalls& calls = TheService().calls;
  BOOL ok = !callerMemory && calls.ioControl(s->device, code, in, inLength, out, outLength, &bytes, nullptr);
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
  using namespace qvserver;
  DWORD status;
  if (context && context != INVALID_HANDLE_VALUE) EndSession(context, &status);
  Report(0x80051388, 0, &context, 4);
}

// The stub data of an I/O control request, checked in its portable form
// (remotewire.h): every length must agree with what arrived.
RPC_STATUS CheckIoControlRequest(const unsigned char* data, unsigned long size, bool littleEndian) {
  return qvwire::CheckIoControl(data, size, littleEndian, nullptr);
}

// The interface as registered is the generated one with its own dispatch
// table: the I/O control's request is checked before the stub reads it, the
// opens note their context handle, the renewal runs beside the other calls
// and a number past the procedures runs nothing.
namespace qvserver {
namespace {

void __RPC_STUB CheckedIoControl(PRPC_MESSAGE message) {
  RPC_STATUS st = CheckIoControlRequest(static_cast<const unsigned char*>(message->Buffer), message->BufferLength,
                                        (message->DataRepresentation & 0xF0) == 0x10);
  if (st != RPC_S_OK) RpcRaiseException(st);
  TheService().generated->DispatchTable[2](message);
}

// The opens, as generated, and then the UUID of the context handle their
// answer carries noted for the session they made.
void __RPC_STUB OpenNotingContext(PRPC_MESSAGE message) {
  TakeOpenedSession();
  TheService().generated->DispatchTable[message->ProcNum](message);
  const uintptr_t opened = TakeOpenedSession();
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

}  // namespace

void MakeInterface(ServiceState& service) {
  const auto* generated = static_cast<const RPC_SERVER_INTERFACE*>(QvRpcIface_v1_0_s_ifspec);
  service.iface = *generated;
  const RPC_DISPATCH_TABLE* table = generated->DispatchTable;
  service.generated = table;
  const unsigned n = table->DispatchTableCount;
  constexpr unsigned kNumbers = sizeof service.dispatch / sizeof service.dispatch[0];
  for (unsigned i = 0; i < kNumbers; ++i) service.dispatch[i] = i < n ? table->DispatchTable[i] : NoSuchProcedure;
  service.dispatch[0] = service.dispatch[4] = OpenNotingContext;
  service.dispatch[2] = CheckedIoControl;
  service.dispatch[5] = UnserializedRenew;
  service.dispatchTable = *table;
  service.dispatchTable.DispatchTableCount = kNumbers;
  service.dispatchTable.DispatchTable = service.dispatch;
  service.iface.DispatchTable = &service.dispatchTable;
}

}  // namespace qvserver
