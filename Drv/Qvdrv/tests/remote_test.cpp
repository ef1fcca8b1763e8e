// The remote half of the device API: the binding it makes for a server, the
// authentication it asks for and its retry without it, the release of a
// half-opened context, one open at a time on the shared binding slot, and
// the call time-out the client keeps itself.
// The keyed open with the access key and the renewal of the lease.
// The server half: the manager routines over a fake device and access key,
// the security callback, who is let in, the lease of a silent client, the
// check of a request's lengths, and the service's start and end in this
// process, live on the platform's runtime.
#include "Drv/Qvdrv/accesskey.h"
#include "Drv/Qvdrv/qvdrv_private.h"
#include "Drv/Qvdrv/remote.h"
#include "Drv/Qvdrv/tests/rawclient.h"

#include <winsock2.h>
#include <gtest/gtest.h>
#include <rpc.h>
#include <rpcndr.h>

#include "qvrpc.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Call {
  std::string binding;
  unsigned long level;
  unsigned long service;
  std::string name;
  long inq;
};
std::vector<Call> g_calls;
std::vector<DWORD> g_answers;  // statuses of the next opens, in order
int g_closes = 0;
std::atomic<int> g_inFlight{0};
std::atomic<int> g_overlaps{0};

DWORD FakeOpen(void* binding, HANDLE* context, const char* name, DWORD, DWORD, DWORD) {
  if (++g_inFlight > 1) ++g_overlaps;
  Sleep(2);  // a call that takes a while, so that two calls at once overlap here
  Call c{"", 0, 0, name, 0};
  RPC_CSTR text = nullptr;
  if (RpcBindingToStringBindingA(binding, &text) == RPC_S_OK) {
    c.binding = reinterpret_cast<char*>(text);
    RpcStringFreeA(&text);
  }
  c.inq = RpcBindingInqAuthInfoA(binding, nullptr, &c.level, &c.service, nullptr, nullptr);
  DWORD status = 0;
  if (!g_answers.empty()) {
    status = g_answers.front();
    g_answers.erase(g_answers.begin());
  }
  *context = reinterpret_cast<HANDLE>(0x1234);
  g_calls.push_back(c);
  --g_inFlight;
  return status;
}
DWORD FakeClose(HANDLE* context) {
  ++g_closes;
  *context = nullptr;
  return 0;
}

class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteCalls() = {FakeOpen, FakeClose, nullptr, nullptr, nullptr, nullptr, nullptr};
    g_calls.clear();
    g_answers.clear();
    g_closes = 0;
  }
  void TearDown() override { RemoteCalls() = RemoteStubs(); }
};

TEST_F(Remote, OpensOnABindingToTheServerWithWindowsAuthentication) {
  QVDEVHANDLE h = qvDevOpen("\\\\studio\\Qvdev1", 0, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].binding, "ncacn_ip_tcp:studio[11725]");  // the configured endpoint, no lookup
  EXPECT_EQ(g_calls[0].name, "\\\\.\\Qvdev1");
  // Where the platform has no Windows authentication the binding keeps none
  // (RPC_S_BINDING_HAS_NO_AUTH); elsewhere it carries what was asked.
  if (g_calls[0].inq == RPC_S_OK) {
    EXPECT_EQ(g_calls[0].level, static_cast<unsigned long>(RPC_C_AUTHN_LEVEL_CONNECT));
    EXPECT_EQ(g_calls[0].service, static_cast<unsigned long>(RPC_C_AUTHN_WINNT));
  } else {
    EXPECT_EQ(g_calls[0].inq, RPC_S_BINDING_HAS_NO_AUTH);
  }
  EXPECT_EQ(qvDevLocal(h), nullptr);  // a remote handle has no local file
  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(g_closes, 1);
}

TEST_F(Remote, TheEndpointIsTheConfiguredOneOrLookedUp) {
  const RemoteSettings saved = RemoteConfig();
  struct Case {
    const char* protocol;
    const char* configured;
    const char* environment;
    const char* binding;
  };
  static const Case cases[] = {
      {"ncacn_ip_tcp", "40123", nullptr, "ncacn_ip_tcp:studio[40123]"},
      {"ncacn_ip_tcp", "40123", "40124", "ncacn_ip_tcp:studio[40124]"},
      {"ncacn_ip_tcp", "", nullptr, "ncacn_ip_tcp:studio"},
      {"ncalrpc", "qvlocal", nullptr, "ncalrpc:studio[qvlocal]"},
      {"ncacn_np", "40123", nullptr, "ncacn_np:studio"},  // a pipe name is no port: looked up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    g_calls.clear();
    std::memset(RemoteConfig().protocol, 0, sizeof RemoteConfig().protocol);
    std::strcpy(RemoteConfig().protocol, c.protocol);
    std::strcpy(RemoteConfig().endpoint, c.configured);
    SetEnvironmentVariableA("QVDRV_RPC_ENDPOINT", c.environment);
    QVDEVHANDLE h = qvDevOpen("\\\\studio\\Qvdev1", 0, 0, 0);
    SetEnvironmentVariableA("QVDRV_RPC_ENDPOINT", nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].binding, c.binding);
    qvDevClose(h);
  }
  RemoteConfig() = saved;
}

TEST_F(Remote, RetriesWithoutAuthenticationWhenTheServerKnowsNone) {
  g_answers = {RPC_S_UNKNOWN_AUTHN_SERVICE, 0};
  QVDEVHANDLE h = qvDevOpen("\\\\studio\\Qvdev1", 0, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].service, static_cast<unsigned long>(RPC_C_AUTHN_NONE));
  qvDevClose(h);
}

TEST_F(Remote, AFailedOpenReleasesItsContextAndReportsTheStatus) {
  g_answers = {ERROR_ACCESS_DENIED};
  EXPECT_EQ(qvDevOpen("\\\\studio\\Qvdev1", 0, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(g_closes, 1);
}

TEST_F(Remote, ConcurrentOpensTakeTheBindingOneAtATime) {
  g_overlaps = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 6; ++i) {
    threads.push_back(CreateThread(
        nullptr, 0,
        [](LPVOID) WINAPI -> DWORD {
          for (int k = 0; k < 5; ++k) {
            QVDEVHANDLE h = qvDevOpen("\\\\studio\\Qvdev1", 0, 0, 0);
            if (h != INVALID_HANDLE_VALUE) qvDevClose(h);
          }
          return 0;
        },
        nullptr, 0, nullptr));
  }
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 30000);
  for (HANDLE t : threads) CloseHandle(t);
  EXPECT_EQ(g_overlaps, 0);
}

// A service that takes the connection and never answers: the client's
// calls end after its call time-out with the status of a call the runtime
// timed out (Wine's runtime ignores the binding's time-out; the client
// keeps it itself), and the open fails with it.
TEST(RemoteTimeOut, AnOpenThatIsNeverAnsweredFailsAfterTheCallTimeOut) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET silent = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(silent, INVALID_SOCKET);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof at;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(silent, 4), 0);  // the system completes connections; nothing reads them
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length), 0);
  const RemoteSettings saved = RemoteConfig();
  std::memset(RemoteConfig().protocol, 0, sizeof RemoteConfig().protocol);
  std::strcpy(RemoteConfig().protocol, "ncacn_ip_tcp");
  std::snprintf(RemoteConfig().endpoint, sizeof RemoteConfig().endpoint, "%u", ntohs(at.sin_port));
  for (const char* key : {"", "a key long enough to be proved"}) {
    SCOPED_TRACE(*key ? "keyed" : "plain");
    std::strcpy(RemoteConfig().accessKey, key);
    RemoteConfig().callTimeoutMs = 300;
    EXPECT_EQ(qvDevOpen("\\\\127.0.0.1\\Qvtvr0", 0, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_CALL_CANCELLED));
  }
  RemoteConfig() = saved;
  closesocket(silent);
  WSACleanup();
}

// The keyed open: the fake service's nonce, what came as the proof, and the
// lease it grants; each renewal is counted.
uint8_t g_nonce[32];
uint8_t g_proof[32];
std::string g_keyedName;
std::atomic<int> g_renewals{0};
DWORD g_lease = 0;

DWORD FakeChallenge(void*, BYTE nonce[32]) {
  std::memcpy(nonce, g_nonce, 32);
  return 0;
}
DWORD FakeOpenKeyed(void*, HANDLE* context, const char* name, DWORD, DWORD, DWORD, const BYTE nonce[32],
                    const BYTE proof[32]) {
  g_keyedName = name;
  std::memcpy(g_proof, proof, 32);
  if (std::memcmp(nonce, g_nonce, 32)) return ERROR_ACCESS_DENIED;
  *context = reinterpret_cast<HANDLE>(0x5678);
  return 0;
}
DWORD FakeRenew(HANDLE context, DWORD* lease) {
  if (context == reinterpret_cast<HANDLE>(0x5678)) ++g_renewals;
  *lease = g_lease;
  return 0;
}

class KeyedRemote : public Remote {
 protected:
  void SetUp() override {
    Remote::SetUp();
    RemoteCalls() = {FakeOpen, FakeClose, nullptr, nullptr, FakeChallenge, FakeOpenKeyed, FakeRenew};
    saved = RemoteConfig();
    std::strcpy(RemoteConfig().accessKey, "the studio's access key");
    for (int i = 0; i < 32; ++i) g_nonce[i] = static_cast<uint8_t>(i * 7);
    g_renewals = 0;
    g_lease = 0;
  }
  void TearDown() override {
    RemoteConfig() = saved;
    Remote::TearDown();
  }
  RemoteSettings saved{};
};

TEST_F(KeyedRemote, AClientWithTheKeyProvesItOverTheNonceAndNeverSendsIt) {
  QVDEVHANDLE h = qvDevOpen("\\\\studio\\Qvdev1", 0, 3, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(g_calls.empty()) << "no open without the key's proof";
  EXPECT_EQ(g_keyedName, "\\\\.\\Qvdev1");
  uint8_t expected[32];
  qvkey::OpenProof("the studio's access key", g_nonce, "\\\\.\\Qvdev1", 0xC0000000, 3, 0, expected);
  EXPECT_TRUE(qvkey::SameDigest(g_proof, expected));
  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(g_closes, 1);

  // A key too short to be one: the plain open.
  std::strcpy(RemoteConfig().accessKey, "short");
  h = qvDevOpen("\\\\studio\\Qvdev1", 0, 3, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(g_calls.size(), 1u);
  qvDevClose(h);
}

TEST_F(KeyedRemote, AnOpenDeviceRenewsItsLeaseUntilItIsClosed) {
  g_lease = 30;
  QVDEVHANDLE h = qvDevOpen("\\\\studio\\Qvdev1", 0, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 1000 && g_renewals < 4; ++i) Sleep(10);
  EXPECT_GE(g_renewals, 4);
  EXPECT_TRUE(qvDevClose(h));
  const int renewed = g_renewals;
  // Nothing may come: real time must pass, more than the 30 ms lease, for a
  // renewal left running to show.
  Sleep(100);
  EXPECT_EQ(g_renewals, renewed) << "renewed after the close";
}

}  // namespace

// ---- the server half ----

namespace {

struct Report {
  DWORD id;
  DWORD error;  // as the report's first string cannot show it: the thread's last error
  std::vector<uint8_t> data;
  std::string s2;
  std::string s3;
};
std::mutex g_reportLock;
std::vector<Report> g_reports;

void WINAPI Capture(DWORD, HMODULE, DWORD id, LPVOID data, DWORD dataLen, DWORD n, LPCSTR* strings) {
  std::lock_guard<std::mutex> lock(g_reportLock);
  const auto* bytes = static_cast<const uint8_t*>(data);
  g_reports.push_back({id, GetLastError(), std::vector<uint8_t>(bytes, bytes + (data ? dataLen : 0)),
                       n > 1 && strings[1] ? strings[1] : "", n > 2 && strings[2] ? strings[2] : ""});
}
std::vector<DWORD> ReportIds() {
  std::lock_guard<std::mutex> lock(g_reportLock);
  std::vector<DWORD> ids;
  for (const Report& r : g_reports) ids.push_back(r.id);
  return ids;
}

// The fake device side: what was opened, closed and sent, and the identity
// each call ran in.
struct FakeServer {
  bool authenticates = true;
  RPC_STATUS impersonation = RPC_S_OK;
  LONG keyAnswer = ERROR_SUCCESS;
  DWORD openError = 0;
  int impersonating = 0;  // depth: impersonations not yet reverted
  int impersonations = 0, opens = 0, closes = 0, ioControls = 0, cancels = 0;
  bool openedAsClient = false;
  bool local = true;       // calls come from this computer
  bool exclusive = false;  // a second open of the unit fails with 32
  std::string openedName;
  QvDevBlock block{};
  HANDLE released = nullptr;  // code 3 waits for it, as a request waits on a device
  bool cancelReleases = false;  // a cancel ends the requests waiting on it
  HANDLE closed = nullptr;    // set at each close, when the test made it
};
FakeServer g_fake;

bool FakeAuthenticates() { return g_fake.authenticates; }
RPC_STATUS FakeImpersonate(RPC_BINDING_HANDLE) {
  if (g_fake.impersonation != RPC_S_OK) return g_fake.impersonation;
  ++g_fake.impersonating;
  ++g_fake.impersonations;
  return RPC_S_OK;
}
RPC_STATUS FakeRevert(RPC_BINDING_HANDLE) {
  --g_fake.impersonating;
  return RPC_S_OK;
}
LONG FakeKey() { return g_fake.keyAnswer; }
QVDEVHANDLE WINAPI FakeDevOpen(LPCSTR name, DWORD, DWORD, DWORD) {
  ++g_fake.opens;
  g_fake.openedName = name;
  g_fake.openedAsClient = g_fake.impersonating > 0;
  if (g_fake.openError) {
    SetLastError(g_fake.openError);
    return static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
  }
  if (g_fake.exclusive && g_fake.opens - 1 > g_fake.closes) {
    --g_fake.opens;
    SetLastError(ERROR_SHARING_VIOLATION);
    return static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
  }
  SetLastError(0);
  return &g_fake.block;
}
BOOL WINAPI FakeDevClose(QVDEVHANDLE) {
  InterlockedIncrement(reinterpret_cast<volatile LONG*>(&g_fake.closes));
  if (g_fake.closed) SetEvent(g_fake.closed);
  SetLastError(0);
  return TRUE;
}
bool FakeLocal(RPC_BINDING_HANDLE) { return g_fake.local; }
BOOL WINAPI FakeCancel(QVDEVHANDLE) {
  ++g_fake.cancels;
  if (g_fake.cancelReleases) SetEvent(g_fake.released);
  return TRUE;
}
// Answers 4 bytes 0x11223344 to code 1, fails code 2 with ERROR_BUSY, and
// waits with code 3 until the test releases it (then it was cancelled).
BOOL WINAPI FakeDevIoControl(QVDEVHANDLE, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outLen, LPDWORD returned,
                             LPOVERLAPPED) {
  InterlockedIncrement(reinterpret_cast<volatile LONG*>(&g_fake.ioControls));
  if (code == 3) {
    WaitForSingleObject(g_fake.released, 30000);
    *returned = 0;
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  if (code == 1 && outLen >= 4) {
    const uint32_t v = 0x11223344;
    std::memcpy(out, &v, 4);
    *returned = 4;
    SetLastError(0);
    return TRUE;
  }
  *returned = 0;
  SetLastError(ERROR_BUSY);
  return FALSE;
}

class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeServer{};
    saved = ServerSeams();
    ServerSeams() = {FakeAuthenticates, FakeImpersonate,  FakeRevert, FakeKey,   FakeDevOpen,
                     FakeDevClose,      FakeDevIoControl, FakeLocal,  FakeCancel};
    savedConfig = RemoteConfig();
    RemoteConfig().accessKey[0] = 0;
    RemoteConfig().allowNetwork = 0;
    RemoteConfig().leaseMs = RemoteDefaultLeaseMs;
    {
      std::lock_guard<std::mutex> lock(g_reportLock);
      g_reports.clear();
    }
    previous = qvDevErrFunc(Capture);
  }
  void TearDown() override {
    if (g_fake.released) CloseHandle(g_fake.released);
    qvDevErrFunc(previous);
    ServerSeams() = saved;
    RemoteConfig() = savedConfig;
  }
  void ClearReports() {
    std::lock_guard<std::mutex> lock(g_reportLock);
    g_reports.clear();
  }
  // A keyed open as the service answers it, with the proof made of `key`.
  DWORD KeyedOpen(void** context, const char* key, const char* name = "\\\\.\\Qvtvr0") {
    unsigned char nonce[32], proof[32];
    DWORD st = RpcDevChallenge(nullptr, nonce);
    if (st) return st;
    qvkey::OpenProof(key, nonce, name, 0xC0000000, 3, 0, proof);
    return RpcDevOpenKeyed(nullptr, context, name, 0xC0000000, 3, 0, nonce, proof);
  }
  ServerCalls saved{};
  RemoteSettings savedConfig{};
  QvErrorCallback previous = nullptr;
};

const char kKey[] = "a key of the studio's service";

TEST_F(Server, OpenRunsAsTheClientAndGivesTheIdentityBack) {
  void* context = nullptr;
  EXPECT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0), 0u);
  EXPECT_NE(context, nullptr);
  EXPECT_EQ(g_fake.openedName, "\\\\.\\Qvtvr0");
  EXPECT_TRUE(g_fake.openedAsClient);
  EXPECT_EQ(g_fake.impersonating, 0);  // reverted before the call returned
  ASSERT_EQ(ReportIds(), std::vector<DWORD>{0x4005138A});
  const std::vector<uint8_t> words = {0, 0, 0, 0xC0, 3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(g_reports[0].data, words);
  // The report names the device handle the local open gave.
  char handle[24];
  std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&g_fake.block)));
  EXPECT_EQ(g_reports[0].s3, handle);
  // The close runs as the client too, and nulls the context.
  EXPECT_EQ(RpcDevClose(&context), 0u);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(g_fake.closes, 1);
  EXPECT_EQ(g_fake.impersonations, 4);  // each call's admission, then its work
  EXPECT_EQ(g_fake.impersonating, 0);
  EXPECT_EQ(ReportIds(), (std::vector<DWORD>{0x4005138A, 0x4005138C}));
}

TEST_F(Server, OpenRefusalsOpenNothing) {
  struct Case {
    const char* what;
    RPC_STATUS impersonation;
    LONG key;
    DWORD expected;
  } cases[] = {
      {"the access key is closed to the client", RPC_S_OK, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {"the client cannot be impersonated", RPC_S_NO_CONTEXT_AVAILABLE, ERROR_SUCCESS,
       static_cast<DWORD>(RPC_S_NO_CONTEXT_AVAILABLE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = FakeServer{};
    g_fake.impersonation = c.impersonation;
    g_fake.keyAnswer = c.key;
    {
      std::lock_guard<std::mutex> lock(g_reportLock);
      g_reports.clear();
    }
    void* context = reinterpret_cast<void*>(0x99);
    EXPECT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0, 0, 0), c.expected);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(g_fake.opens, 0);
    EXPECT_EQ(g_fake.impersonating, 0);
    ASSERT_EQ(ReportIds(), std::vector<DWORD>{0x80051389});
    EXPECT_EQ(g_reports[0].data.size(), 12u);
    EXPECT_EQ(g_reports[0].s2, "\\\\.\\Qvtvr0");
  }
}

TEST_F(Server, AFailedLocalOpenIsTheStatusAndNoContext) {
  g_fake.openError = ERROR_BAD_UNIT;
  void* context = nullptr;
  EXPECT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr7", 0, 0, 0), static_cast<DWORD>(ERROR_BAD_UNIT));
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(ReportIds(), std::vector<DWORD>{0xC005138B});
}

TEST_F(Server, WithoutClientIdentitiesOnlyTheAccessKeysProofLetsIn) {
  g_fake.authenticates = false;  // as under Wine: calls carry no identity
  void* context = nullptr;
  // No key configured: nobody is let in, nor opens anything.
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), static_cast<RPC_STATUS>(RPC_S_ACCESS_DENIED));
  EXPECT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0, 0, 0), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  unsigned char nonce[32];
  EXPECT_EQ(RpcDevChallenge(nullptr, nonce), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(KeyedOpen(&context, kKey), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(g_fake.opens, 0);
  EXPECT_EQ(g_fake.impersonations, 0);

  // A key configured: calls come in, but the plain open is still refused,
  // and the keyed one only with the key's proof over an unused nonce.
  std::strcpy(RemoteConfig().accessKey, kKey);
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), RPC_S_OK);
  EXPECT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0, 0, 0), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(KeyedOpen(&context, "a key of the studio's servicf"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  unsigned char proof[32];
  ASSERT_EQ(RpcDevChallenge(nullptr, nonce), 0u);
  qvkey::OpenProof(kKey, nonce, "\\\\.\\Qvtvr1", 0xC0000000, 3, 0, proof);
  EXPECT_EQ(RpcDevOpenKeyed(nullptr, &context, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, nonce, proof),
            static_cast<DWORD>(ERROR_ACCESS_DENIED))
      << "a proof for another device";
  unsigned char forged[32];
  std::memcpy(forged, nonce, sizeof forged);
  forged[8] ^= 1;
  qvkey::OpenProof(kKey, forged, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, proof);
  EXPECT_EQ(RpcDevOpenKeyed(nullptr, &context, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, forged, proof),
            static_cast<DWORD>(ERROR_ACCESS_DENIED))
      << "a nonce the service did not issue";
  unsigned char unissued[32] = {};
  qvkey::OpenProof(kKey, unissued, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, proof);
  EXPECT_EQ(RpcDevOpenKeyed(nullptr, &context, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, unissued, proof),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(g_fake.opens, 0);
  for (Report& r : g_reports) EXPECT_EQ(r.id, 0x80051389u);
  ClearReports();

  // The right proof over a nonce opens once: the same request again (a
  // replay) is refused. Nonces other clients take meanwhile change nothing.
  ASSERT_EQ(RpcDevChallenge(nullptr, nonce), 0u);
  for (int i = 0; i < 100; ++i) {
    unsigned char other[32];
    ASSERT_EQ(RpcDevChallenge(nullptr, other), 0u);
  }
  qvkey::OpenProof(kKey, nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, proof);
  EXPECT_EQ(RpcDevOpenKeyed(nullptr, &context, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, nonce, proof), 0u);
  EXPECT_EQ(g_fake.opens, 1);
  EXPECT_FALSE(g_fake.openedAsClient);
  void* again = nullptr;
  EXPECT_EQ(RpcDevOpenKeyed(nullptr, &again, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, nonce, proof),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(g_fake.opens, 1);
  EXPECT_EQ(RpcDevClose(&context), 0u);
  EXPECT_EQ(g_fake.closes, 1);

  // A key shorter than a key must be is none.
  std::strcpy(RemoteConfig().accessKey, "short key");
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), static_cast<RPC_STATUS>(RPC_S_ACCESS_DENIED));
  EXPECT_EQ(KeyedOpen(&context, "short key"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Server, OnlyClientsOfThisComputerComeInUnlessTheNetworkIsAllowed) {
  g_fake.local = false;
  std::strcpy(RemoteConfig().accessKey, kKey);
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), static_cast<RPC_STATUS>(RPC_S_ACCESS_DENIED));
  EXPECT_EQ(g_fake.impersonations, 0);
  RemoteConfig().allowNetwork = 1;
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), RPC_S_OK);
}

// Every routine applies the rules itself, whether or not the runtime
// called the security callback: a client of another computer while the
// network is off, and any client once neither an identity nor a key can
// let it in, reaches nothing, even on a session opened before.
TEST_F(Server, EveryRoutineRefusesAClientTheRulesDoNotLetIn) {
  struct Case {
    const char* what;
    bool local, authenticates, key;
  } cases[] = {
      {"another computer, with the key", false, false, true},
      {"another computer, with an identity", false, true, false},
      {"no identity and no key", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = FakeServer{};
    std::strcpy(RemoteConfig().accessKey, kKey);
    void* session = nullptr;
    ASSERT_EQ(KeyedOpen(&session, kKey), 0u);
    unsigned char nonce[32], proof[32];
    ASSERT_EQ(RpcDevChallenge(nullptr, nonce), 0u);
    qvkey::OpenProof(kKey, nonce, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, proof);

    g_fake.local = c.local;
    g_fake.authenticates = c.authenticates;
    g_fake.impersonation = c.authenticates ? RPC_S_OK : RPC_S_NO_CONTEXT_AVAILABLE;
    if (!c.key) RemoteConfig().accessKey[0] = 0;
    const DWORD denied = ERROR_ACCESS_DENIED;
    void* context = nullptr;
    EXPECT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0, 0, 0), denied);
    EXPECT_EQ(RpcDevChallenge(nullptr, nonce), denied);
    EXPECT_EQ(RpcDevOpenKeyed(nullptr, &context, "\\\\.\\Qvtvr0", 0xC0000000, 3, 0, nonce, proof), denied);
    uint8_t out[4];
    unsigned long returned = 0, lease = 0;
    EXPECT_EQ(RpcDevIoControl(session, 1, nullptr, 0, out, sizeof out, &returned, 0), denied);
    EXPECT_EQ(RpcDevRenew(session, &lease), denied);
    void* closing = session;
    EXPECT_EQ(RpcDevClose(&closing), denied);
    EXPECT_EQ(g_fake.opens, 1);
    EXPECT_EQ(g_fake.ioControls, 0);
    EXPECT_EQ(g_fake.closes, 0);
    EXPECT_EQ(g_fake.impersonating, 0);
    RpcDevRundown(session);
    EXPECT_EQ(g_fake.closes, 1);
  }
}

TEST_F(Server, ASilentClientsDeviceIsReleasedAfterItsLease) {
  RemoteConfig().leaseMs = 1000;
  void* silent = nullptr;
  void* renewing = nullptr;
  const DWORD before = GetTickCount();
  ASSERT_EQ(RpcDevOpen(nullptr, &silent, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  ASSERT_EQ(RpcDevOpen(nullptr, &renewing, "\\\\.\\Qvtvr1", 0, 0, 0), 0u);
  const DWORD opened = GetTickCount();  // both were heard between the two
  EXPECT_EQ(ReleaseSilentClients(opened), 0);
  for (int i = 0; i < 5000 && GetTickCount() == opened; ++i) Sleep(1);
  ASSERT_NE(GetTickCount(), opened);
  // The renewing client is heard after `opened`, the silent one was not.
  unsigned long lease = 0;
  ASSERT_EQ(RpcDevRenew(renewing, &lease), 0u);
  EXPECT_EQ(lease, 1000u);
  EXPECT_EQ(ReleaseSilentClients(before + 1000), 0) << "within the lease";
  EXPECT_EQ(ReleaseSilentClients(opened + 1001), 1);
  EXPECT_EQ(g_fake.closes, 1);
  EXPECT_EQ(ReportIds(), (std::vector<DWORD>{0x4005138A, 0x4005138A, 0x80051388}));
  EXPECT_EQ(ReleaseSilentClients(GetTickCount() + 1001), 1);
  EXPECT_EQ(g_fake.closes, 2);

  // A released context answers that its handle is gone; its close sends
  // nothing more to the device; a renewal finds nothing to renew.
  uint8_t out[4];
  unsigned long returned = 0;
  EXPECT_EQ(RpcDevIoControl(silent, 1, nullptr, 0, out, sizeof out, &returned, 0),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RpcDevRenew(silent, &lease), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(g_fake.ioControls, 0);
  EXPECT_EQ(RpcDevClose(&silent), 0u);
  EXPECT_EQ(silent, nullptr);
  RpcDevRundown(renewing);
  EXPECT_EQ(g_fake.closes, 2);
}

// A call that waits on its device for longer than the lease: the session
// lives while its client renews, counted from the last renewal and not
// from the call's start, and ends a lease after the last one (its request
// is then cancelled).
TEST_F(Server, ACallAtWorkLongerThanTheLeaseKeepsItsSessionWhileItsClientRenews) {
  RemoteConfig().leaseMs = 1000;
  g_fake.released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  static void* s_context;
  static DWORD s_status;
  s_context = nullptr;
  ASSERT_EQ(RpcDevOpen(nullptr, &s_context, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  const DWORD started = GetTickCount();
  HANDLE call = CreateThread(
      nullptr, 0,
      [](LPVOID) WINAPI -> DWORD {
        unsigned long returned = 0;
        s_status = RpcDevIoControl(s_context, 3, nullptr, 0, nullptr, 0, &returned, 0);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(call, nullptr);
  auto calls = [] { return InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.ioControls), 0, 0); };
  for (int i = 0; i < 3000 && calls() == 0; ++i) Sleep(10);
  ASSERT_EQ(g_fake.ioControls, 1);
  // Real time passes between the call's start and the renewal.
  for (int i = 0; i < 5000 && GetTickCount() - started < 20; ++i) Sleep(1);
  unsigned long lease = 0;
  ASSERT_EQ(RpcDevRenew(s_context, &lease), 0u);
  const DWORD renewed = GetTickCount();
  ASSERT_GE(renewed - started, 20u);
  EXPECT_EQ(ReleaseSilentClients(started + 1001), 0) << "a lease after the call's start, within the renewal's";
  EXPECT_EQ(g_fake.cancels, 0);
  EXPECT_EQ(ReleaseSilentClients(renewed + 1001), 1);
  EXPECT_EQ(g_fake.cancels, 1);
  EXPECT_EQ(g_fake.closes, 0) << "closed under the request at work";
  SetEvent(g_fake.released);
  ASSERT_EQ(WaitForSingleObject(call, 30000), WAIT_OBJECT_0);
  CloseHandle(call);
  EXPECT_EQ(s_status, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(g_fake.closes, 1);
}

TEST_F(Server, TheNumberOfOpenClientsIsBounded) {
  std::vector<void*> contexts(RemoteMaxClients, nullptr);
  for (void*& c : contexts) ASSERT_EQ(RpcDevOpen(nullptr, &c, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  void* one = nullptr;
  EXPECT_EQ(RpcDevOpen(nullptr, &one, "\\\\.\\Qvtvr0", 0, 0, 0), static_cast<DWORD>(RPC_S_SERVER_TOO_BUSY));
  EXPECT_EQ(one, nullptr);
  EXPECT_EQ(g_fake.opens, RemoteMaxClients);
  EXPECT_EQ(RpcDevClose(&contexts[0]), 0u);
  EXPECT_EQ(RpcDevOpen(nullptr, &one, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  contexts[0] = one;
  for (void*& c : contexts) RpcDevClose(&c);
  EXPECT_EQ(g_fake.closes, RemoteMaxClients + 1);

  // As many clients that fall silent give every slot back at their lease's
  // end: the next open comes in.
  for (void*& c : contexts) ASSERT_EQ(RpcDevOpen(nullptr, &c, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  EXPECT_EQ(RpcDevOpen(nullptr, &one, "\\\\.\\Qvtvr0", 0, 0, 0), static_cast<DWORD>(RPC_S_SERVER_TOO_BUSY));
  EXPECT_EQ(ReleaseSilentClients(GetTickCount() + RemoteDefaultLeaseMs + 1), RemoteMaxClients);
  EXPECT_EQ(g_fake.closes, 2 * RemoteMaxClients + 1);
  ASSERT_EQ(RpcDevOpen(nullptr, &one, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  EXPECT_EQ(RpcDevClose(&one), 0u);
}

// Calls that wait on their device take no open's place, nor a slot once
// their session ended: a connection's rundown and a lease's end cancel the
// requests at work, the slot is free at once, and the device closes when
// the last request has returned.
TEST_F(Server, WaitingCallsLeaveOpensFreeAndAnEndedSessionCancelsThem) {
  g_fake.released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Waiter {
    void* context = nullptr;
    HANDLE thread = nullptr;
    DWORD status = 0;
  };
  auto wait = [](LPVOID p) WINAPI -> DWORD {
    auto* w = static_cast<Waiter*>(p);
    unsigned long returned = 0;
    w->status = RpcDevIoControl(w->context, 3, nullptr, 0, nullptr, 0, &returned, 0);
    return 0;
  };
  // One waiting call more than opens may be at work at once.
  std::vector<Waiter> waiters(RemoteMaxCalls + 1);
  for (Waiter& w : waiters) {
    ASSERT_EQ(RpcDevOpen(nullptr, &w.context, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
    w.thread = CreateThread(nullptr, 0, wait, &w, 0, nullptr);
    ASSERT_NE(w.thread, nullptr);
  }
  for (int i = 0; i < 3000 && g_fake.ioControls < RemoteMaxCalls + 1; ++i) Sleep(10);
  ASSERT_EQ(g_fake.ioControls, RemoteMaxCalls + 1);
  void* next = nullptr;
  EXPECT_EQ(RpcDevOpen(nullptr, &next, "\\\\.\\Qvtvr1", 0, 0, 0), 0u) << "the waits took the opens' places";
  EXPECT_EQ(RpcDevClose(&next), 0u);
  EXPECT_EQ(g_fake.closes, 1);

  // The first waiter's connection runs down, the others' leases end.
  RpcDevRundown(waiters[0].context);
  EXPECT_EQ(g_fake.cancels, 1);
  EXPECT_EQ(ReleaseSilentClients(GetTickCount() + RemoteDefaultLeaseMs + 1), RemoteMaxCalls);
  EXPECT_EQ(g_fake.cancels, RemoteMaxCalls + 1);
  EXPECT_EQ(g_fake.closes, 1) << "a device closed under a request at work";
  // Every slot is free while the requests are still returning.
  std::vector<void*> contexts(RemoteMaxClients, nullptr);
  for (void*& c : contexts) EXPECT_EQ(RpcDevOpen(nullptr, &c, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  for (void*& c : contexts) RpcDevClose(&c);

  SetEvent(g_fake.released);
  for (Waiter& w : waiters) {
    ASSERT_EQ(WaitForSingleObject(w.thread, 30000), WAIT_OBJECT_0);
    CloseHandle(w.thread);
    EXPECT_EQ(w.status, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
  EXPECT_EQ(g_fake.closes, 1 + RemoteMaxClients + RemoteMaxCalls + 1);
  unsigned long returned = 0;
  EXPECT_EQ(RpcDevIoControl(waiters[1].context, 1, nullptr, 0, nullptr, 0, &returned, 0),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Server, SecurityCallbackLetsInOnlyAClientItCanImpersonate) {
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), RPC_S_OK);
  EXPECT_EQ(g_fake.impersonating, 0);
  g_fake.impersonation = RPC_S_NO_CONTEXT_AVAILABLE;
  EXPECT_EQ(RpcSecurityCallback(nullptr, nullptr), RPC_S_NO_CONTEXT_AVAILABLE);
}

TEST_F(Server, CloseOfAFailedOpenSendsNothingAndRundownCloses) {
  void* context = INVALID_HANDLE_VALUE;
  EXPECT_EQ(RpcDevClose(&context), 0u);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(g_fake.closes, 0);
  EXPECT_TRUE(ReportIds().empty());

  ASSERT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  ClearReports();
  RpcDevRundown(context);
  EXPECT_EQ(g_fake.closes, 1);
  ASSERT_EQ(ReportIds(), std::vector<DWORD>{0x80051388});
  EXPECT_EQ(g_reports[0].data.size(), 4u);
  // A context the service does not know closes nothing.
  RpcDevRundown(&g_fake.block);
  EXPECT_EQ(g_fake.closes, 1);
}

TEST_F(Server, IoControlAnswersAndReportsFailures) {
  void* context = nullptr;
  ASSERT_EQ(RpcDevOpen(nullptr, &context, "\\\\.\\Qvtvr0", 0, 0, 0), 0u);
  ClearReports();
  uint8_t out[8] = {};
  unsigned long returned = 99;
  EXPECT_EQ(RpcDevIoControl(context, 1, nullptr, 0, out, sizeof out, &returned, 0), 0u);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(out[0], 0x44);
  EXPECT_TRUE(ReportIds().empty());

  EXPECT_EQ(RpcDevIoControl(context, 2, out, 3, out, sizeof out, &returned, 0),
            static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(returned, 0u);
  ASSERT_EQ(ReportIds(), std::vector<DWORD>{0xC005138E});
  EXPECT_EQ(g_reports[0].data.size(), 24u);

  // Records that name memory of the caller's process are not served: in the
  // service that memory would be the service's own. The same codes without
  // an address reach the device.
  const uint8_t explicitMap[16] = {2, 1, 0, 0, 0, 2, 0, 0, 0x00, 0x10, 0, 0, 0};
  const uint8_t groupedMap[16] = {4, 0, 2, 1, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0};
  const uint32_t mapCaller[3] = {20000, 0, 0x10000}, mapCaller2[3] = {20100, 0, 0x10000}, route[3] = {0x403E, 0, 0};
  struct Case {
    const char* what;
    DWORD code;
    const void* in;
    unsigned long inLength;
    bool served;
  } cases[] = {
      {"explicit map", 0x83AE2E00, explicitMap, 13, false},
      {"grouped map", 0x83AE2E00, groupedMap, 13, true},
      {"map of no stream", 0x83AE2E00, nullptr, 0, true},
      {"caller stream", 0x83AE2D80, mapCaller, 12, false},
      {"caller stream, second form", 0x83AE2D80, mapCaller2, 12, false},
      {"routing message", 0x83AE2D80, route, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = g_fake.ioControls;
    std::vector<uint8_t> in(static_cast<const uint8_t*>(c.in), static_cast<const uint8_t*>(c.in) + c.inLength);
    const DWORD status = RpcDevIoControl(context, c.code, c.in ? in.data() : nullptr, c.inLength, out, sizeof out,
                                         &returned, 0);
    EXPECT_EQ(status, c.served ? static_cast<DWORD>(ERROR_BUSY) : static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(g_fake.ioControls - before, c.served ? 1 : 0);
  }
  g_fake.ioControls = 2;

  // A length past the service's bound never reaches the device.
  EXPECT_EQ(RpcDevIoControl(context, 1, nullptr, 0, out, RemoteMaxBuffer + 1, &returned, 0),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A context that is no open device of the service reaches nothing.
  EXPECT_EQ(RpcDevIoControl(&g_fake.block, 1, nullptr, 0, out, sizeof out, &returned, 0),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(g_fake.ioControls, 2);
  RpcDevClose(&context);
}

// An I/O control request as it comes over the wire (little-endian stub
// data): the context handle, the code, the in buffer (pointer word, count,
// bytes, padding), in length, out length, reserved.
std::vector<uint8_t> IoControlRequest(bool hasIn, uint32_t count, uint32_t dataBytes, uint32_t inLength,
                                      uint32_t outLength) {
  std::vector<uint8_t> b(20, 0xAB);
  auto word = [&b](uint32_t v) {
    while (b.size() % 4) b.push_back(0);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  word(1);
  word(hasIn ? 0x20000 : 0);
  if (hasIn) {
    word(count);
    b.insert(b.end(), dataBytes, 0x5A);
  }
  word(inLength);
  word(outLength);
  word(0);
  return b;
}

TEST_F(Server, EveryLengthOfAnIoControlRequestMustAgreeWithWhatArrived) {
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    RPC_STATUS expected;
  } cases[] = {
      {"4 bytes as said", IoControlRequest(true, 4, 4, 4, 16), RPC_S_OK},
      {"3 bytes, padded", IoControlRequest(true, 3, 3, 3, 0), RPC_S_OK},
      {"no in buffer", IoControlRequest(false, 0, 0, 0, 12), RPC_S_OK},
      {"4 bytes, a megabyte said", IoControlRequest(true, 4, 4, 0x100000, 0), RPC_X_BAD_STUB_DATA},
      {"4 bytes, fewer said", IoControlRequest(true, 4, 4, 2, 0), RPC_X_BAD_STUB_DATA},
      {"no in buffer, a length said", IoControlRequest(false, 0, 0, 8, 0), RPC_X_BAD_STUB_DATA},
      {"a count past the data", IoControlRequest(true, 64, 4, 64, 0), RPC_X_BAD_STUB_DATA},
      {"a count past the bound", IoControlRequest(true, 0x100001, 0, 0x100001, 0), RPC_X_INVALID_BOUND},
      {"an out length past the bound", IoControlRequest(false, 0, 0, 0, 0x100001), RPC_X_INVALID_BOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckIoControlRequest(c.request.data(), static_cast<unsigned long>(c.request.size()), true),
              c.expected);
  }
  std::vector<uint8_t> r = IoControlRequest(true, 4, 4, 4, 0);
  for (size_t cut = 0; cut < r.size(); ++cut)
    EXPECT_EQ(CheckIoControlRequest(r.data(), static_cast<unsigned long>(cut), true), RPC_X_BAD_STUB_DATA) << cut;
  // The same request from a big-endian client.
  std::vector<uint8_t> big = r;
  for (size_t at = 20; at + 4 <= big.size(); at += 4)
    if (at != 32) std::swap(big[at], big[at + 3]), std::swap(big[at + 1], big[at + 2]);
  EXPECT_EQ(CheckIoControlRequest(big.data(), static_cast<unsigned long>(big.size()), false), RPC_S_OK);
}

// The service in this process, on the real runtime: a first protocol
// sequence that cannot be used, then local RPC and TCP on a free port.
class Service : public Server {
 protected:
  void SetUp() override {
    Server::SetUp();
    static const char protocols[] = "ncacn_none\0ncalrpc\0ncacn_ip_tcp\0";
    std::memset(RemoteConfig().protocol, 0, sizeof RemoteConfig().protocol);
    std::memcpy(RemoteConfig().protocol, protocols, sizeof protocols);
    RemoteConfig().nameServiceAddress[0] = 0;
    // No endpoint named: the service takes a free TCP port, and the
    // runtime a local endpoint the test gives the clients (ListeningEndpoint).
    RemoteConfig().endpoint[0] = 0;
  }
  void TearDown() override {
    qvServerEnd();
    SetEnvironmentVariableA("QVDRV_RPC_KEY", nullptr);
    Server::TearDown();
  }
};

// The endpoint the runtime of this process listens on for `protocol`, or "".
std::string ListeningEndpoint(const char* protocol) {
  std::string found;
  RPC_BINDING_VECTOR* bindings = nullptr;
  if (RpcServerInqBindings(&bindings) != RPC_S_OK) return found;
  for (unsigned long i = 0; i < bindings->Count && found.empty(); ++i) {
    RPC_CSTR text = nullptr, sequence = nullptr, endpoint = nullptr;
    if (RpcBindingToStringBindingA(bindings->BindingH[i], &text) == RPC_S_OK &&
        RpcStringBindingParseA(text, nullptr, &sequence, nullptr, &endpoint, nullptr) == RPC_S_OK &&
        !lstrcmpiA(reinterpret_cast<char*>(sequence), protocol) && endpoint)
      found = reinterpret_cast<char*>(endpoint);
    for (RPC_CSTR* t : {&text, &sequence, &endpoint})
      if (*t) RpcStringFreeA(t);
  }
  RpcBindingVectorFree(&bindings);
  return found;
}

// A binding to the service's local RPC endpoint, for the stubs' calls made
// bare (the client library's own calls take the same endpoint, below).
RPC_BINDING_HANDLE BindToService() {
  const std::string endpoint = ListeningEndpoint("ncalrpc");
  RPC_CSTR text = nullptr;
  RPC_BINDING_HANDLE b = nullptr;
  if (!endpoint.empty() &&
      RpcStringBindingComposeA(nullptr, reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc")), nullptr,
                               reinterpret_cast<RPC_CSTR>(const_cast<char*>(endpoint.c_str())), nullptr,
                               &text) == RPC_S_OK)
    RpcBindingFromStringBindingA(text, &b);
  if (text) RpcStringFreeA(&text);
  return b;
}

// Sends an I/O control request with `count` bytes of data that says its in
// length is `inLength`, on an open context; the call's status.
RPC_STATUS SendLyingIoControl(HANDLE context, uint32_t count, uint32_t inLength) {
  RPC_MESSAGE m{};
  m.Handle = NDRCContextBinding(context);
  m.RpcInterfaceInformation = c_QvRpcIface_v1_0_c_ifspec;
  m.ProcNum = 2;
  m.DataRepresentation = NDR_LOCAL_DATA_REPRESENTATION;
  m.BufferLength = 20 + 4 + 4 + 4 + ((count + 3) & ~3u) + 12;
  RPC_STATUS st = I_RpcGetBuffer(&m);
  if (st != RPC_S_OK) return st;
  auto* p = static_cast<unsigned char*>(m.Buffer);
  std::memset(p, 0, m.BufferLength);
  NDRCContextMarshall(context, p);
  auto word = [&p](unsigned at, uint32_t v) { std::memcpy(p + at, &v, 4); };
  word(20, 1);        // code
  word(24, 0x20000);  // the in buffer is there
  word(28, count);
  const unsigned at = 32 + ((count + 3) & ~3u);
  word(at, inLength);
  word(at + 4, 4);  // out length
  word(at + 8, 0);
  st = I_RpcSendReceive(&m);
  I_RpcFreeBuffer(&m);
  return st;
}

// Sends a request for procedure `number` with 64 bytes of data on a binding
// to the service; the call's status.
RPC_STATUS SendProcedure(RPC_BINDING_HANDLE binding, unsigned number) {
  RPC_MESSAGE m{};
  m.Handle = binding;
  m.RpcInterfaceInformation = c_QvRpcIface_v1_0_c_ifspec;
  m.ProcNum = number;
  m.DataRepresentation = NDR_LOCAL_DATA_REPRESENTATION;
  m.BufferLength = 64;
  RPC_STATUS st = I_RpcGetBuffer(&m);
  if (st != RPC_S_OK) return st;
  std::memset(m.Buffer, 0x41, m.BufferLength);
  st = I_RpcSendReceive(&m);
  I_RpcFreeBuffer(&m);
  return st;
}

// One start and end per process: the platform's runtime (Wine's) does not
// listen a second time in a process whose listening was stopped. Live: the
// clients that cannot be told are refused, a lying length is refused and
// leaves the service and the device usable, a silent client's device is
// released for the next one, a call that outlasts the lease leaves the
// renewals of its context answered, and the end cancels it.
TEST_F(Service, StartsPastABadFirstProtocolServesAndEndsABlockingListen) {
  g_fake.authenticates = false;  // as under Wine: calls carry no identity
  g_fake.exclusive = true;
  g_fake.closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ServerSeams().clientIsLocal = PlatformServerCalls().clientIsLocal;
  std::strcpy(RemoteConfig().accessKey, kKey);
  RemoteConfig().leaseMs = 2000;
  static HANDLE s_listening;
  s_listening = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  qvDevErrFunc([](DWORD c, HMODULE m, DWORD id, LPVOID d, DWORD dl, DWORD n, LPCSTR* s) WINAPI {
    Capture(c, m, id, d, dl, n, s);
    if (id == 0x40051397) SetEvent(s_listening);
  });
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) WINAPI -> DWORD { return qvServerListen(FALSE) ? 0 : GetLastError() + 1; }, nullptr, 0,
      nullptr);
  ASSERT_EQ(WaitForSingleObject(s_listening, 30000), WAIT_OBJECT_0);
  // Reported just before the runtime is told to listen: wait for that.
  for (const ULONGLONG until = GetTickCount64() + 30000;
       RpcMgmtIsServerListening(nullptr) != RPC_S_OK && GetTickCount64() < until;)
    Sleep(5);
  ASSERT_EQ(RpcMgmtIsServerListening(nullptr), RPC_S_OK) << "the runtime does not listen";
  // TCP is the service's own (it relays each connection to the runtime's
  // local endpoint): the report of the listening names its port.
  EXPECT_TRUE(ListeningEndpoint("ncacn_ip_tcp").empty()) << "the runtime listens on TCP itself";
  // The clients bind straight to the service's local RPC endpoint. Under
  // Wine a call over loopback TCP can hang for good (the runtime's server
  // thread waits to send its reply while its own reading thread holds the
  // socket's events); the client's TCP binding is checked with stubs above
  // and against a real service by the loopback test.
  const std::string local = ListeningEndpoint("ncalrpc");
  ASSERT_FALSE(local.empty()) << "no local RPC endpoint";
  ASSERT_LT(local.size(), sizeof RemoteConfig().endpoint);
  std::strcpy(RemoteConfig().endpoint, local.c_str());
  const std::vector<DWORD> expected = {0x40051392, 0xC005139C, 0x40051392, 0x40051392,
                                       0x40051393, 0x40051395, 0x40051397};
  EXPECT_EQ(ReportIds(), expected);  // no name-service address: no export
  EXPECT_EQ(g_reports[1].s2, "ncacn_none");
  ASSERT_EQ(g_reports[6].data.size(), 4u) << "no TCP port named";
  DWORD port;  // the relay's: the raw clients below connect to it
  std::memcpy(&port, g_reports[6].data.data(), sizeof port);
  EXPECT_GT(port, 0u);
  EXPECT_LE(port, 0xFFFFu);

  // Clients (whose binding takes the first protocol sequence) through the
  // stubs and the runtime: one without the key, one with a wrong key.
  std::memset(RemoteConfig().protocol, 0, sizeof RemoteConfig().protocol);
  std::strcpy(RemoteConfig().protocol, "ncalrpc");
  const char* const unit = "\\\\127.0.0.1\\Qvtvr0";
  SetEnvironmentVariableA("QVDRV_RPC_KEY", "none");
  EXPECT_EQ(qvDevOpen(unit, 0, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetEnvironmentVariableA("QVDRV_RPC_KEY", "a key of another studio");
  EXPECT_EQ(qvDevOpen(unit, 0, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetEnvironmentVariableA("QVDRV_RPC_KEY", nullptr);
  EXPECT_EQ(g_fake.opens, 0);

  // A client with the key that never renews its lease: the stubs bare.
  RemoteProcedures stubs = RemoteStubs();
  RPC_BINDING_HANDLE binding = BindToService();
  ASSERT_NE(binding, nullptr);
  BYTE nonce[32], proof[32];
  ASSERT_EQ(stubs.challenge(binding, nonce), 0u);
  qvkey::OpenProof(kKey, nonce, "\\\\.\\Qvtvr0", 0xC0000000, 0, 0, proof);
  HANDLE silent = nullptr;
  ASSERT_EQ(stubs.openKeyed(binding, &silent, "\\\\.\\Qvtvr0", 0xC0000000, 0, 0, nonce, proof), 0u);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(g_fake.openedName, "\\\\.\\Qvtvr0");

  // Four bytes that say they are a megabyte: refused before the device, and
  // the same context still works.
  EXPECT_EQ(SendLyingIoControl(silent, 4, 0x100000), static_cast<RPC_STATUS>(RPC_X_BAD_STUB_DATA));
  EXPECT_EQ(g_fake.ioControls, 0);
  uint32_t word = 0;
  DWORD returned = 0;
  EXPECT_EQ(stubs.ioControl(silent, 1, nullptr, 0, &word, sizeof word, &returned, 0), 0u);
  EXPECT_EQ(word, 0x11223344u);
  EXPECT_EQ(SendLyingIoControl(silent, 4, 4), RPC_S_OK) << "the same request, honest";
  EXPECT_EQ(g_fake.ioControls, 2);

  // Procedure numbers the interface does not have run nothing, and the
  // service goes on.
  for (unsigned number : {6u, 7u, 8u, 52u, 59u, 1000u, 0xFFFFu}) {
    SCOPED_TRACE(number);
    EXPECT_NE(SendProcedure(binding, number), RPC_S_OK);
  }
  EXPECT_EQ(g_fake.opens, 1);
  EXPECT_EQ(g_fake.impersonations, 0);
  EXPECT_EQ(stubs.ioControl(silent, 1, nullptr, 0, &word, sizeof word, &returned, 0), 0u);
  EXPECT_EQ(g_fake.ioControls, 3);

  // The silent client's device is released after its lease (the service
  // closes it): the test waits for that close, and a client with the key
  // then opens it at once.
  ASSERT_EQ(WaitForSingleObject(g_fake.closed, 30000), WAIT_OBJECT_0) << "the silent client's device was kept";
  EXPECT_EQ(InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.closes), 0, 0), 1);
  QVDEVHANDLE h = qvDevOpen(unit, 0, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(stubs.ioControl(silent, 1, nullptr, 0, &word, sizeof word, &returned, 0),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD ended = 1;
  EXPECT_EQ(stubs.renew(silent, &ended), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ended, 0u);
  EXPECT_EQ(stubs.close(&silent), 0u);
  RpcBindingFree(&binding);

  word = 0;
  EXPECT_TRUE(qvDevIoControl(h, 1, nullptr, 0, &word, sizeof word, &returned, nullptr));
  EXPECT_EQ(word, 0x11223344u);
  EXPECT_FALSE(qvDevIoControl(h, 2, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(g_fake.closes, 2);

  // A client that dies with a call at work on its unit: its connection
  // ends (as the system ends a killed process's), and the service ends its
  // session at once: the call's request is cancelled, the unit closed and
  // another client opens it, within a second and long before its lease.
  RemoteConfig().leaseMs = RemoteCallTimeoutMs;
  g_fake.released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_fake.cancelReleases = true;
  {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET dying = rawclient::Connect(std::to_string(port));
    ASSERT_NE(dying, INVALID_SOCKET);
    const rawclient::Keyed keyed = rawclient::OpenKeyed(dying, kKey, "\\\\.\\Qvtvr0");
    ASSERT_EQ(keyed.context.size(), 20u) << "the keyed open failed";
    const LONG before = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.ioControls), 0, 0);
    const std::string wait = keyed.context + rawclient::Words({{3, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}});
    ASSERT_TRUE(rawclient::SendAll(dying, rawclient::Request(4, 2, wait)));
    for (int i = 0; i < 3000 && InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.ioControls), 0,
                                                           0) == before;
         ++i)
      Sleep(10);
    ASSERT_EQ(g_fake.ioControls, before + 1) << "the call did not reach the device";
    ResetEvent(g_fake.closed);  // set by the close above
    const ULONGLONG died = GetTickCount64();
    closesocket(dying);
    EXPECT_EQ(WaitForSingleObject(g_fake.closed, 1000), WAIT_OBJECT_0) << "the dead client's unit was kept";
    h = qvDevOpen(unit, 0, 0, 0);
    EXPECT_LT(GetTickCount64() - died, 1000u);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(qvDevClose(h));
    EXPECT_EQ(g_fake.closes, 4);
    WSACleanup();
  }

  // A call that waits on its device for longer than the lease (a DSP
  // command may take a minute): the client's renewals on the same context
  // are answered while it waits.
  ResetEvent(g_fake.released);  // the dead client's cancel set it
  binding = BindToService();
  ASSERT_NE(binding, nullptr);
  ASSERT_EQ(stubs.challenge(binding, nonce), 0u);
  qvkey::OpenProof(kKey, nonce, "\\\\.\\Qvtvr0", 0xC0000000, 0, 0, proof);
  static HANDLE s_long;
  s_long = nullptr;
  ASSERT_EQ(stubs.openKeyed(binding, &s_long, "\\\\.\\Qvtvr0", 0xC0000000, 0, 0, nonce, proof), 0u);
  static DWORD s_longStatus;
  s_longStatus = 0;
  const LONG callsBefore = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.ioControls), 0, 0);
  HANDLE waiting = CreateThread(
      nullptr, 0,
      [](LPVOID) WINAPI -> DWORD {
        DWORD n = 0;
        s_longStatus = RemoteStubs().ioControl(s_long, 3, nullptr, 0, nullptr, 0, &n, 0);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(waiting, nullptr);
  for (int i = 0; i < 3000 && InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.ioControls), 0, 0) ==
                                   callsBefore;
       ++i)
    Sleep(10);
  ASSERT_EQ(g_fake.ioControls, callsBefore + 1) << "the long call did not reach the device";
  for (int renewal = 0; renewal < 3; ++renewal) {
    DWORD lease = 0;
    EXPECT_EQ(stubs.renew(s_long, &lease), 0u) << "renewal " << renewal;
    EXPECT_EQ(lease, RemoteCallTimeoutMs);
  }
  EXPECT_EQ(WaitForSingleObject(waiting, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the long call ended early";

  // The end stops the listening while that call still waits: the call's
  // request is cancelled, its device closed, the blocking listen returns
  // with success, and nothing answers any more.
  const int cancelsBefore = g_fake.cancels;
  qvServerEnd();
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0) << "the listen did not return";
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(thread);
  EXPECT_EQ(g_fake.cancels, cancelsBefore + 1);
  ASSERT_EQ(WaitForSingleObject(waiting, 90000), WAIT_OBJECT_0);
  CloseHandle(waiting);
  EXPECT_NE(s_longStatus, 0u);
  EXPECT_EQ(InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_fake.closes), 0, 0), 5)
      << "the long call's device was left open";
  RpcSsDestroyClientContext(&s_long);
  RpcBindingFree(&binding);
  CloseHandle(s_listening);
  CloseHandle(g_fake.closed);
  g_fake.closed = nullptr;
  EXPECT_EQ(qvDevOpen(unit, 0, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(g_fake.opens, 5);
}

TEST_F(Service, EnumWithoutANameServiceSaysSo) {
  if (HMODULE ns = LoadLibraryA("rpcns4.dll")) {
    FreeLibrary(ns);
    GTEST_SKIP() << "the platform has a name service";
  }
  EXPECT_FALSE(qvServerEnum([](LPVOID, LPVOID, LPVOID, LPCSTR) WINAPI {}, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_NAME_SERVICE_UNAVAILABLE));
}

}  // namespace
