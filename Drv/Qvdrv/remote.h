// The remote device service, both halves: the settings, the three remote
// procedures as the client calls them, and the calls the server's manager
// routines make (the platform's or a test's).
#pragma once
#include "Drv/Qvdrv/qvdrv.h"
#include "Drv/Qvdrv/remotewire.h"

#include <rpc.h>

// The remote-access settings, read when the library is loaded: the protocol
// sequences (a multi-string), the name-service entry, the server's
// description and the name-service address (empty: none configured); the
// service's endpoint (a TCP port, or a local RPC name), its access key
// (empty, or shorter than qvkey::kMinKeyLength: none), whether clients of
// other computers are let in, the lease of an open device in milliseconds,
// and how long a client waits for the service's answer to one call
// (RemoteCallTimeoutMs; no value of its own).
struct RemoteSettings {
  char protocol[128];
  char entryName[128];
  char description[128];
  char nameServiceAddress[128];
  char endpoint[64];
  char accessKey[128];
  DWORD allowNetwork;
  DWORD leaseMs;
  DWORD callTimeoutMs;
};
RemoteSettings& RemoteConfig();
// The environment variables QVDRV_RPC_ENDPOINT and QVDRV_RPC_KEY, when set,
// stand for the endpoint and the access key in this process (the service
// reads them when it starts, a client at every remote open).
void ApplyRemoteEnvironment(RemoteSettings& s);

// The well-known endpoint of settings `s` on which the service also listens
// for a protocol sequence and to which clients bind without an endpoint
// lookup (null: none): the configured endpoint, for TCP and local RPC.
const char* RemoteKnownEndpoint(const RemoteSettings& s, const char* protocolSequence);

// The remote interface's three procedures as the client calls them: open on
// a binding (out context handle), close (in/out context) and I/O control.
// Each returns a Win32 error status; a failure of the call itself (no
// server, a broken connection) comes back as its RPC status.
struct RemoteProcedures {
  DWORD (*open)(void* binding, HANDLE* context, const char* name, DWORD access, DWORD share, DWORD flags);
  DWORD (*close)(HANDLE* context);
  DWORD (*ioControl)(HANDLE context, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                     LPDWORD returned, DWORD reserved);
  void* interfaceSpec;  // for resolving the endpoint outside the NT family
  // The keyed open: a one-time nonce of the service, then the open with the
  // proof of the access key over it; and the renewal of an open device's
  // lease, which answers the lease's length.
  DWORD (*challenge)(void* binding, BYTE nonce[32]);
  DWORD (*openKeyed)(void* binding, HANDLE* context, const char* name, DWORD access, DWORD share, DWORD flags,
                     const BYTE nonce[32], const BYTE proof[32]);
  DWORD (*renew)(HANDLE context, DWORD* leaseMs);
};
RemoteProcedures& RemoteCalls();
// The stubs of the remote interface.
RemoteProcedures RemoteStubs();

// What the server's manager routines call: impersonation of the calling
// client and its end, the access check (open the access key for reading as
// whoever the thread is; a Win32 error), the local device functions, and
// whether a call comes from this computer.
// The security callback the interface is registered with.
struct ServerCalls {
  // Whether calls carry a Windows identity at all on this platform (decided
  // when the service starts); when not, the work runs in the service's own.
  bool (*clientsAuthenticate)();
  RPC_STATUS (*impersonate)(RPC_BINDING_HANDLE call);
  RPC_STATUS (*revert)(RPC_BINDING_HANDLE call);
  LONG (*openAccessKey)();
  QVDEVHANDLE(WINAPI* open)(LPCSTR name, DWORD access, DWORD share, DWORD flags);
  BOOL(WINAPI* close)(QVDEVHANDLE h);
  BOOL(WINAPI* ioControl)(QVDEVHANDLE h, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                          LPDWORD returned, LPOVERLAPPED ov);
  // Null: the call this thread serves.
  bool (*clientIsLocal)(RPC_BINDING_HANDLE call);
  // Cancels the requests at work on a device (of a session that ended).
  BOOL(WINAPI* cancel)(QVDEVHANDLE h);
};
ServerCalls& ServerSeams();
ServerCalls PlatformServerCalls();

// The manager routines of the interface, as the server stubs call them.
extern "C" {
DWORD RpcDevOpen(RPC_BINDING_HANDLE call, void** context, const char* name, unsigned long access,
                 unsigned long share, unsigned long flags);
DWORD RpcDevClose(void** context);
DWORD RpcDevIoControl(void* context, unsigned long code, unsigned char* in, unsigned long inLength,
                      unsigned char* out, unsigned long outLength, unsigned long* returned, unsigned long reserved);
DWORD RpcDevChallenge(RPC_BINDING_HANDLE call, unsigned char nonce[32]);
DWORD RpcDevOpenKeyed(RPC_BINDING_HANDLE call, void** context, const char* name, unsigned long access,
                      unsigned long share, unsigned long flags, unsigned char nonce[32], unsigned char proof[32]);
DWORD RpcDevRenew(void* context, unsigned long* leaseMs);
void RpcDevRundown(void* context);
RPC_STATUS CALLBACK RpcSecurityCallback(RPC_IF_HANDLE iface, void* context);
}

// The largest in or out buffer a client may name in one I/O control; the
// server refuses a larger length before it allocates anything.
constexpr unsigned long RemoteMaxBuffer = qvwire::MaxBuffer;
// At most this many devices open to clients, this many opens at work at
// once, and this many calls at work on one open device; a call past any of
// them is refused with RPC_S_SERVER_TOO_BUSY.
constexpr int RemoteMaxClients = 64;
constexpr int RemoteMaxCalls = 8;
// How long a client waits for the service's answer to one call.
constexpr unsigned long RemoteCallTimeoutMs = 60000;
// The lease of an open device when none is configured.
constexpr DWORD RemoteDefaultLeaseMs = 30000;

// Ends the sessions of clients silent for longer than the lease at tick
// `now` (the service does so on its own while it listens): their requests
// at work are cancelled, their devices closed, their slots free. Returns
// how many.
int ReleaseSilentClients(DWORD now);

// Checks a request of the I/O control procedure as it arrived (the NDR
// stub data, little-endian when littleEndian): every length in it agrees
// with the data that came. Returns 0 or the RPC status of the refusal.
RPC_STATUS CheckIoControlRequest(const unsigned char* data, unsigned long size, bool littleEndian);
