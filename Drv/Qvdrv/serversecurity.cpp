// Who a client of the remote device service is: where it calls from, the
// Windows identity it brings, and the nonces of the keyed open.
//
// The service lets a client in only when it can say who the client is:
// a client of this computer (or of any, when the settings open the service
// to the network) that either brings a Windows identity allowed to read the
// access key's registry key, or proves the configured access key by its
// keyed hash over a one-time nonce. Everything else is refused.
#include "Drv/Qvdrv/deviceio.h"
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/service.h"

#define SECURITY_WIN32
#include <security.h>
#include <ntsecapi.h>

#include <algorithm>
#include <cstring>

namespace qvserver {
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
bool ClientsAuthenticate() { return TheService().authenticates; }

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
const Security& SecurityLibrary() {
  static const Security bound = [] {
    Security s{};
    if (HMODULE dll = LoadLibraryA("secur32.dll")) {
      s.acquire = reinterpret_cast<decltype(&AcquireCredentialsHandleA)>(
          reinterpret_cast<void*>(GetProcAddress(dll, "AcquireCredentialsHandleA")));
      s.release = reinterpret_cast<decltype(&FreeCredentialsHandle)>(
          reinterpret_cast<void*>(GetProcAddress(dll, "FreeCredentialsHandle")));
    }
    return s;
  }();
  return bound;
}

// The nonces of the keyed open. A nonce carries its own proof of origin: its
// issue tick and random bytes, then the first half of the service's keyed
// hash over them, made with a secret of this run. So the service keeps no
// list of the nonces it issued that one client could crowd another's out
// of; it remembers only the nonces that came back with a valid proof, until
// they expire, so that none opens twice. All under the session lock.
constexpr DWORD kNonceLifeMs = 30000;
constexpr size_t kNonceMarkAt = 16;
constexpr size_t kMaxUsedNonces = 4096;

void NonceMark(const ServiceState& service, const uint8_t nonce[qvkey::kNonceSize],
               uint8_t mark[qvkey::kDigestSize]) {
  qvkey::HmacSha256(service.nonceSecret, sizeof service.nonceSecret, nonce, kNonceMarkAt, mark);
}
DWORD NonceTick(const uint8_t* nonce) {
  return DWORD{nonce[0]} | DWORD{nonce[1]} << 8 | DWORD{nonce[2]} << 16 | DWORD{nonce[3]} << 24;
}

}  // namespace

void BindSecurityLibrary() { SecurityLibrary(); }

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

bool WindowsIdentities() { return QvdrvIsNt() && TheService().calls.clientsAuthenticate(); }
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
  const ServerCalls& calls = TheService().calls;
  if (!RemoteConfig().allowNetwork && !calls.clientIsLocal(call)) return RPC_S_ACCESS_DENIED;
  RPC_STATUS status = RPC_S_ACCESS_DENIED;
  if (WindowsIdentities()) {
    status = calls.impersonate(call);
    if (status == RPC_S_OK) {
      calls.revert(call);
      return RPC_S_OK;
    }
  }
  return KeyConfigured() ? RPC_S_OK : status;
}

// Without Windows authentication on this platform the scope runs in the
// server's identity.
Impersonation::Impersonation(RPC_BINDING_HANDLE call) : m_call(call) {
  const ServerCalls& calls = TheService().calls;
  if (!QvdrvIsNt() || !calls.clientsAuthenticate()) return;
  m_status = calls.impersonate(call);
  m_active = m_status == RPC_S_OK;
}
Impersonation::~Impersonation() {
  if (m_active) TheService().calls.revert(m_call);
}

DWORD IssueNonce(uint8_t nonce[qvkey::kNonceSize]) {
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  if (!service.haveNonceSecret)
    service.haveNonceSecret = RtlGenRandom(service.nonceSecret, sizeof service.nonceSecret);
  if (!service.haveNonceSecret || !RtlGenRandom(nonce + 4, kNonceMarkAt - 4)) return ERROR_GEN_FAILURE;
  const DWORD now = GetTickCount();
  for (int i = 0; i < 4; ++i) nonce[i] = static_cast<uint8_t>(now >> (8 * i));
  uint8_t mark[qvkey::kDigestSize];
  NonceMark(service, nonce, mark);
  std::memcpy(nonce + kNonceMarkAt, mark, qvkey::kNonceSize - kNonceMarkAt);
  return 0;
}

bool NonceIssued(const uint8_t nonce[qvkey::kNonceSize], DWORD now) {
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  if (!service.haveNonceSecret) return false;
  uint8_t mark[qvkey::kDigestSize], given[qvkey::kDigestSize] = {}, expected[qvkey::kDigestSize] = {};
  NonceMark(service, nonce, mark);
  std::memcpy(given, nonce + kNonceMarkAt, qvkey::kNonceSize - kNonceMarkAt);
  std::memcpy(expected, mark, qvkey::kNonceSize - kNonceMarkAt);
  return qvkey::SameDigest(given, expected) && now - NonceTick(nonce) <= kNonceLifeMs;
}

DWORD UseNonce(const uint8_t nonce[qvkey::kNonceSize], DWORD now) {
  ServiceState& service = TheService();
  std::lock_guard<std::mutex> lock(service.sessionLock);
  std::vector<UsedNonce>& used = service.usedNonces;
  used.erase(std::remove_if(used.begin(), used.end(),
                            [now](const UsedNonce& u) { return now - u.issued > kNonceLifeMs; }),
             used.end());
  for (const UsedNonce& u : used)
    if (!std::memcmp(u.bytes, nonce, qvkey::kNonceSize)) return ERROR_ACCESS_DENIED;
  if (used.size() >= kMaxUsedNonces) return RPC_S_SERVER_TOO_BUSY;
  UsedNonce u;
  std::memcpy(u.bytes, nonce, sizeof u.bytes);
  u.issued = NonceTick(nonce);
  used.push_back(u);
  return 0;
}

}  // namespace qvserver

ServerCalls PlatformServerCalls() {
  using namespace qvserver;
  return {ClientsAuthenticate, Impersonate, Revert,        OpenAccessKey,       qvDevOpen,
          qvDevClose,          qvDevIoControl, ClientIsLocal, CancelDeviceRequests};
}
ServerCalls& ServerSeams() { return qvserver::TheService().calls; }
