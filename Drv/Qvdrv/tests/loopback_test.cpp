// A unit of another computer, over loopback: Qvdev.exe serves its simulated
// machine (one Tavrion board) in a process of its own; this process opens
// \\localhost\Qvtvr0 through qvDevOpen, sends it I/O control and closes it,
// and the service stops when told. The service listens on a TCP port the
// system hands out to its runtime and names it on its standard output, a
// file here; it lets in only clients that prove its access key, which comes
// to it through the environment. This process reaches it through the
// environment's endpoint, set to the port named.
//
// Wine's RPC runtime can lose a reply over TCP on a busy machine, so these
// tests run alone (scripts/test). Its server answers each request on a
// thread of its own, and the reader of the connection and a writer that
// must wait share one socket event. When the client's next request comes
// while the thread that sent the last reply is still finishing its send
// (a millisecond of its being kept off the processor is enough), the new
// reply finds the socket busy and waits for it to become writable; the
// reader, woken by the same event, takes the wake-up, and the reply waits
// for good. The client's call time-out then ends the call.
#include "Drv/Qvdrv/qvdrv.h"
#include "Drv/Qvdrv/tests/rawclient.h"

#include <winsock2.h>
#include <gtest/gtest.h>
#include <rpc.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const QVDEVHANDLE Invalid = static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
const char kKey[] = "the loopback test's access key";

// A test thread's work ends within its calls' own time-outs; one still
// running after kJoinMs past its end hangs in a call, and the program ends
// there with a line that says so (without its summary, so the run fails)
// rather than wait for it for good.
constexpr DWORD kJoinMs = 120000;
void Join(HANDLE thread, const char* what) {
  if (WaitForSingleObject(thread, kJoinMs) == WAIT_OBJECT_0) return;
  std::fprintf(stderr, "FATAL: %s did not end within %lu s of its end; the test ends here\n", what,
               static_cast<unsigned long>(kJoinMs / 1000));
  std::fflush(stderr);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
}

// The whole of a file that may still be open for writing ("" when it
// does not open).
std::string FileText(const std::string& path) {
  std::string text;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char chunk[512];
  for (DWORD n; ReadFile(f, chunk, sizeof chunk, &n, nullptr) && n > 0;) text.append(chunk, n);
  CloseHandle(f);
  return text;
}

struct Service {
  std::string port;
  PROCESS_INFORMATION process{};
  HANDLE ready = nullptr, stop = nullptr, output = INVALID_HANDLE_VALUE;
  std::string outputPath;
  bool started = false;
  // The machine it serves (its options), the folder it works in (empty:
  // beside this program) and where its standard error goes (null: here).
  std::string machine = "-board AB2345";
  std::string workFolder;
  HANDLE errors = nullptr;

  bool Start() {
    char self[MAX_PATH], temp[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder(self);
    folder.resize(folder.rfind('\\') + 1);
    char names[3][MAX_PATH];
    std::snprintf(names[0], sizeof names[0], "QvdevTestReady%lu", GetCurrentProcessId());
    std::snprintf(names[1], sizeof names[1], "QvdevTestStop%lu", GetCurrentProcessId());
    if (!GetTempPathA(sizeof temp, temp)) return false;
    std::snprintf(names[2], sizeof names[2], "%sqvdev-output-%lu.txt", temp, GetCurrentProcessId());
    ready = CreateEventA(nullptr, TRUE, FALSE, names[0]);
    stop = CreateEventA(nullptr, TRUE, FALSE, names[1]);
    outputPath = names[2];
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    std::string command = "\"" + folder + "Qvdev.exe\" " + machine + " -ready " + names[0] + " -stop " + names[1];
    SetEnvironmentVariableA("QVDRV_SIMULATION", "1");
    SetEnvironmentVariableA("QVDRV_RPC_ENDPOINT", nullptr);
    SetEnvironmentVariableA("QVDRV_RPC_KEY", kKey);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = output;
    si.hStdError = errors ? errors : GetStdHandle(STD_ERROR_HANDLE);
    const std::string workIn = workFolder.empty() ? folder : workFolder;
    started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, workIn.c_str(), &si,
                             &process) != FALSE;
    if (!started || WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0) return false;
    // The line is written before the event is set.
    const std::string said = FileText(outputPath);
    const std::string line = "Qvdev: listening on TCP port ";
    const size_t at = said.find(line);
    if (at != std::string::npos) {
      const size_t from = at + line.size();
      port = said.substr(from, said.find_first_of("\r\n", from) - from);
    }
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
      std::printf("Qvdev.exe named no TCP port on its standard output:\n%s\n", said.c_str());
      return false;
    }
    SetEnvironmentVariableA("QVDRV_RPC_ENDPOINT", port.c_str());
    return true;
  }
  // Signals the stop; the exit code, or 259 when it did not end in time.
  DWORD Stop() {
    SetEvent(stop);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    return code;
  }
  ~Service() {
    SetEnvironmentVariableA("QVDRV_RPC_ENDPOINT", nullptr);
    SetEnvironmentVariableA("QVDRV_RPC_KEY", nullptr);
    if (started) {
      if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 60000);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
    if (ready) CloseHandle(ready);
    if (stop) CloseHandle(stop);
    if (output != INVALID_HANDLE_VALUE) {
      CloseHandle(output);
      DeleteFileA(outputPath.c_str());
    }
  }
};

// The service reports that it listens just before it does: a first call may
// still find no endpoint.
QVDEVHANDLE OpenRemote(const char* name) {
  for (int attempt = 0;; ++attempt) {
    QVDEVHANDLE h = qvDevOpen(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    DWORD e = GetLastError();
    if (h != Invalid || attempt == 50 || (e != RPC_S_SERVER_UNAVAILABLE && e != EPT_S_NOT_REGISTERED)) return h;
    Sleep(100);
    SetLastError(e);
  }
}

}  // namespace

// A machine description that does not read: the service's open says so
// at once, with the error a configuration fault has, and the service names
// the value on its standard error (it has no desktop to show a box on).
TEST(RemoteDevice, AMachineDescriptionThatDoesNotReadFailsTheOpenAndIsSaid) {
  char temp[MAX_PATH], folder[MAX_PATH], errorsPath[MAX_PATH];
  ASSERT_TRUE(GetTempPathA(sizeof temp, temp));
  std::snprintf(folder, sizeof folder, "%sqvdev-badini-%lu", temp, GetCurrentProcessId());
  CreateDirectoryA(folder, nullptr);
  const std::string ini = std::string(folder) + "\\QvSim.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Machine", "RecorderUnits", "one", ini.c_str()));
  std::snprintf(errorsPath, sizeof errorsPath, "%s\\errors.txt", folder);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE errors = CreateFileA(errorsPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(errors, INVALID_HANDLE_VALUE);
  {
    Service service;
    service.machine.clear();
    service.workFolder = folder;
    service.errors = errors;
    ASSERT_TRUE(service.Start()) << "Qvdev.exe did not start listening";
    EXPECT_EQ(OpenRemote("\\\\localhost\\Qvtvr0"), Invalid);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_CONFIGURATION));
    EXPECT_EQ(service.Stop(), 0u);
  }
  CloseHandle(errors);
  const std::string said = FileText(errorsPath);
  EXPECT_NE(said.find("[Machine] RecorderUnits=one"), std::string::npos) << said;
  DeleteFileA(errorsPath);
  DeleteFileA(ini.c_str());
  RemoveDirectoryA(folder);
}

TEST(RemoteDevice, AUnitServedByQvdevIsOpenedAndDrivenOverLoopback) {
  Service service;
  ASSERT_TRUE(service.Start()) << "Qvdev.exe did not start listening";

  // A client with another key: refused. (The service's other refusals, and
  // its refusal of a request whose lengths lie, are checked over local RPC
  // by the remote service test: every call over loopback TCP risks the lost
  // reply above, so this test makes the calls it means to check and no more.)
  SetEnvironmentVariableA("QVDRV_RPC_KEY", "the key of another studio");
  EXPECT_EQ(OpenRemote("\\\\localhost\\Qvtvr0"), Invalid);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetEnvironmentVariableA("QVDRV_RPC_KEY", kKey);

  QVDEVHANDLE h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(qvDevLocal(h), nullptr);

  uint32_t id[3] = {};
  DWORD returned = 0;
  ASSERT_TRUE(qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr)) << GetLastError();
  EXPECT_EQ(returned, sizeof id);
  EXPECT_EQ(id[2], BoardIdTvr);

  // An out length beyond what the service allocates for one request is
  // refused there before anything is allocated; the handle stays usable.
  uint32_t small[4] = {};
  EXPECT_FALSE(qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, small, 0x10000000, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_INVALID_BOUND));
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr));

  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(GetLastError(), 0u);

  // Closed, the unit opens again.
  h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr)) << GetLastError();
  EXPECT_TRUE(qvDevClose(h));

  // A unit the served machine does not have: the service's own open error.
  EXPECT_EQ(OpenRemote("\\\\localhost\\Qvtvr5"), Invalid);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_UNIT));

  EXPECT_EQ(service.Stop(), 0u);
  // Stopped: nothing answers any more.
  EXPECT_EQ(qvDevOpen("\\\\localhost\\Qvtvr0", 0, 0, 0), Invalid);
  EXPECT_NE(GetLastError(), 0u);
}

namespace {

struct Cost {
  DWORD threads = 0;
  SIZE_T memory = 0;  // working set
};
Cost CostOf(HANDLE process) {
  Cost c;
  const DWORD pid = GetProcessId(process);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) c.threads += t.th32OwnerProcessID == pid;
  CloseHandle(snap);
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  if (GetProcessMemoryInfo(process, &m, sizeof m)) c.memory = m.WorkingSetSize;
  return c;
}

// Waits (at most a minute) until `done` says so of the service's cost.
template <class Done>
Cost WaitForCost(HANDLE process, Done done) {
  Cost c = CostOf(process);
  for (int wait = 0; wait < 600 && !done(c); ++wait, c = CostOf(process)) Sleep(100);
  return c;
}

// The service started, and one unit opened and closed through it, so that
// what the service holds for a client stands; its cost then.
void StartAndOpenOnce(Service& service, Cost* before) {
  ASSERT_TRUE(service.Start()) << "Qvdev.exe did not start listening";
  QVDEVHANDLE h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  EXPECT_TRUE(qvDevClose(h));
  *before = CostOf(service.process.hProcess);
}

}  // namespace

// Clients that connect and send nothing, 1,000 of them: the service holds
// at most 32 connections that have opened no unit (each new one past them
// closes the oldest) and closes each after 10 s, so its memory stays
// bounded, a client with the key opens and drives a unit all the same,
// and every idle connection is closed by the service.
TEST(RemoteDevice, IdleConnectionsAreBoundedAndClosedAndLeaveTheServiceUsable) {
  constexpr int kIdle = 1000;
  constexpr DWORD kMostKeyless = 32;
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  constexpr DWORD kSlack = 16;  // threads of the runtime's own that come and go

  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  std::vector<SOCKET> idle;
  for (int i = 0; i < kIdle; ++i) {
    SOCKET s = rawclient::Connect(service.port);
    ASSERT_NE(s, INVALID_SOCKET) << i << ": " << WSAGetLastError();
    idle.push_back(s);
  }
  QVDEVHANDLE h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  uint32_t id[3] = {};
  DWORD returned = 0;
  EXPECT_TRUE(qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr)) << GetLastError();
  EXPECT_EQ(id[2], BoardIdTvr);
  EXPECT_TRUE(qvDevClose(h));
  const Cost held = CostOf(service.process.hProcess);
  EXPECT_LE(held.threads, before.threads + kMostKeyless + kSlack);
  EXPECT_LT(held.memory, SIZE_T{200} << 20);

  // Each idle connection ends from the service's side (its read sees the
  // end, or a reset), within the socket's 30 s read time-out.
  int ended = 0;
  for (SOCKET s : idle) {
    char byte;
    const int n = recv(s, &byte, 1, 0);
    ended += n == 0 || (n < 0 && WSAGetLastError() != WSAETIMEDOUT);
    closesocket(s);
  }
  EXPECT_EQ(ended, kIdle);
  WSACleanup();
  const Cost after = WaitForCost(service.process.hProcess, [&](const Cost& c) { return c.threads <= before.threads + kSlack; });
  EXPECT_LE(after.threads, before.threads + kSlack) << "threads held after their connections closed";
  EXPECT_EQ(service.Stop(), 0u);
}

// A client without the key binds the interface and sends a request that
// never ends: a first fragment (an I/O control, its allocation hint 1 MB),
// then middle fragments and never a last one. The service closes the
// connection once the request passes what an I/O control can carry, keeps
// no more of it than that, and serves other clients all the same.
TEST(RemoteDevice, ARequestThatNeverEndsIsCutOffAtItsBoundAndTheConnectionClosed) {
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));

  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = rawclient::Connect(service.port);
  ASSERT_NE(s, INVALID_SOCKET) << WSAGetLastError();
  ASSERT_TRUE(rawclient::SendAll(s, rawclient::Bind(1)));
  const std::string ack = rawclient::Receive(s);
  ASSERT_GT(ack.size(), 2u) << "no answer to the bind";
  ASSERT_EQ(ack[2], 12) << "the bind was not accepted";
  const std::string stub(4000, '\0');
  const std::string header = rawclient::Words({{0x100000, 4}, {0, 2}, {2, 2}});  // hint, context, I/O control
  const std::string first = rawclient::Pdu(0, 1, 2, header + stub), middle = rawclient::Pdu(0, 0, 2, header + stub);
  constexpr size_t kMost = size_t{100} << 20;  // the reproducer's 100 MB
  size_t sent = 0;
  bool open = rawclient::SendAll(s, first);
  for (; open && sent < kMost; sent += middle.size()) open = rawclient::SendAll(s, middle);
  EXPECT_FALSE(open) << "the service took " << sent << " bytes of one request";
  // Beyond the request's bound, only what the sockets' buffers hold.
  EXPECT_LT(sent, size_t{16} << 20);
  closesocket(s);
  WSACleanup();

  const Cost after = CostOf(service.process.hProcess);
  EXPECT_LT(after.memory, before.memory + (SIZE_T{4} << 20));
  QVDEVHANDLE h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(service.Stop(), 0u);
}

// The live probes of the relay in front of the runtime: what a standard
// client sends passes, what no client of the interface sends costs the
// service nothing, and a flood of connections without the key neither
// evicts nor slows the clients that have it. Each runs in a short form in
// the test run; QVDRV_PROBE_SECONDS sets the length of the load (and
// HRL_TEST_LIMIT the watchdog's) for a measurement by hand.
namespace {

const std::string kUnit = "\\\\.\\Qvtvr0";

// The service's address space in use (reserved or committed), its private
// memory and its working set: an allocation the runtime makes for a
// request shows in the first even where it touches no page.
struct Space {
  SIZE_T used = 0, committed = 0, working = 0;
};
Space SpaceOf(HANDLE process) {
  Space s;
  MEMORY_BASIC_INFORMATION m;
  for (const char* at = nullptr; VirtualQueryEx(process, at, &m, sizeof m) == sizeof m;
       at = static_cast<const char*>(m.BaseAddress) + m.RegionSize)
    if (m.State != MEM_FREE) s.used += m.RegionSize;
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof c;
  if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) {
    s.committed = c.PrivateUsage;
    s.working = c.WorkingSetSize;
  }
  return s;
}
constexpr SIZE_T kMB = SIZE_T{1} << 20;

// Whether the service has closed a connection: its end is readable at
// once, and the read sees the end or a reset.
bool ClosedByService(SOCKET s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval now{0, 0};
  if (select(0, &readable, nullptr, nullptr, &now) != 1) return false;
  char byte;
  return recv(s, &byte, 1, MSG_PEEK) <= 0;
}

struct Winsock {
  bool ok;
  Winsock() {
    WSADATA wsa;
    ok = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }
  ~Winsock() {
    if (ok) WSACleanup();
  }
};

// The I/O control that asks a unit its id, on a raw connection: true when
// it was answered with the unit's id.
bool AsksId(SOCKET s, uint32_t call, const std::string& context, const std::string& in, size_t fragment) {
  const std::string request = rawclient::IoControlStub(context, IOCTL_QV_GET_ID, in, 12);
  std::string answer;
  if (!rawclient::SendAll(s, rawclient::Fragmented(call, 2, request, fragment)) || !rawclient::Answer(s, &answer))
    return false;
  // The out buffer (its count, 12 bytes), the bytes returned, the status.
  uint32_t id = 0;
  if (answer.size() != 4 + 12 + 4 + 4) return false;
  std::memcpy(&id, answer.data() + 4 + 8, 4);
  return rawclient::StatusOf(answer) == 0 && id == BoardIdTvr;
}

// Renews the lease of the unit open on a raw connection.
bool Renews(SOCKET s, uint32_t call, const std::string& context) {
  std::string answer;
  return rawclient::SendAll(s, rawclient::Request(call, 5, context)) && rawclient::Answer(s, &answer) &&
         rawclient::StatusOf(answer) == 0;
}

}  // namespace

// A client with the key sends an I/O control with a 1 MB in buffer in the
// 4,280-byte fragments a standard client sends: each of 20 is answered over
// one connection, and so is one over each of three new connections.
TEST(RemoteDevice, AStandardClientsFragmentedRequestsAreAnswered) {
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  const std::string in(0x100000, '\x5A');
  int answered = 0;
  SOCKET kept = rawclient::Connect(service.port);
  ASSERT_NE(kept, INVALID_SOCKET);
  const rawclient::Keyed keyed = rawclient::OpenKeyed(kept, kKey, kUnit);
  ASSERT_EQ(keyed.context.size(), 20u) << "the keyed open failed";
  for (uint32_t call = 10; call < 30; ++call) answered += AsksId(kept, call, keyed.context, in, 4280);
  EXPECT_EQ(answered, 20) << "over one connection";
  closesocket(kept);

  // And over new connections (each 1 MB takes the runtime a second or two
  // under Wine).
  answered = 0;
  for (int i = 0; i < 3; ++i) {
    SOCKET s = rawclient::Connect(service.port);
    const rawclient::Keyed k = rawclient::OpenKeyed(s, kKey, kUnit);
    answered += k.context.size() == 20 && AsksId(s, 5, k.context, in, 4280);
    closesocket(s);
  }
  EXPECT_EQ(answered, 3) << "over new connections";
  EXPECT_EQ(service.Stop(), 0u);
}

// A client without the key that names a group in its bind (the service's
// runtime counts its groups in order, so the numbers of a key holder's are
// easy to guess) is refused; its connections stay connections without a
// key, bounded as they are; the key holder is served throughout, and its
// unit is free again as soon as its connection ends.
TEST(RemoteDevice, AKeylessPeerJoinsNoGroupAndStaysWithinTheKeylessBound) {
  constexpr size_t kMostKeyless = 32, kPeers = 256;
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  SOCKET holder = rawclient::Connect(service.port);
  const rawclient::Keyed keyed = rawclient::OpenKeyed(holder, kKey, kUnit);
  ASSERT_EQ(keyed.context.size(), 20u) << "the keyed open failed";
  ASSERT_NE(keyed.group, 0u);

  // Every group number a peer may guess: the runtime's first ones, and
  // numbers near the one the key holder was told.
  std::vector<uint32_t> guesses = {keyed.group + 1, keyed.group - 1, keyed.group ^ 0x80000000u};
  for (uint32_t g = 1; g <= 16; ++g) guesses.push_back(g);
  int refused = 0;
  for (uint32_t g : guesses) {
    SOCKET s = rawclient::Connect(service.port);
    refused += rawclient::SendAll(s, rawclient::Bind(1, g)) && rawclient::Receive(s).empty();
    closesocket(s);
  }
  EXPECT_EQ(refused, static_cast<int>(guesses.size()));
  EXPECT_TRUE(Renews(holder, 10, keyed.context));

  // Many binds into new groups: as many connections without the key as
  // the bound allows stay.
  std::vector<SOCKET> peers;
  for (size_t i = 0; i < kPeers; ++i) {
    SOCKET s = rawclient::Connect(service.port);
    ASSERT_NE(s, INVALID_SOCKET);
    if (rawclient::SendAll(s, rawclient::Bind(1))) rawclient::Receive(s);
    peers.push_back(s);
    if (i % 32 == 0) EXPECT_TRUE(Renews(holder, 11 + static_cast<uint32_t>(i), keyed.context));
  }
  size_t open = kPeers;
  for (ULONGLONG until = GetTickCount64() + 30000; open > kMostKeyless && GetTickCount64() < until; Sleep(50))
    open = static_cast<size_t>(std::count_if(peers.begin(), peers.end(), [](SOCKET s) { return !ClosedByService(s); }));
  std::printf("%zu of %zu connections without the key left open\n", open, kPeers);
  EXPECT_LE(open, kMostKeyless);
  EXPECT_FALSE(ClosedByService(holder)) << "the key holder's connection was closed for keyless ones";
  EXPECT_TRUE(AsksId(holder, 300, keyed.context, "id?", 4280));
  for (SOCKET s : peers) closesocket(s);

  // Its connection ends: its unit is free for the next client at once.
  closesocket(holder);
  SOCKET next = rawclient::Connect(service.port);
  EXPECT_EQ(rawclient::OpenKeyed(next, kKey, kUnit).context.size(), 20u);
  closesocket(next);
  EXPECT_EQ(service.Stop(), 0u);
}

// What no client of the interface sends costs the service nothing: a
// big-endian request whose lengths the runtime would read otherwise (an
// authentication length of FF 00), and a request of 48 bytes whose
// allocation hint is near 2 GB, each on 32 connections.
TEST(RemoteDevice, RefusedPdusCostTheServiceNothing) {
  Service service;
  Cost cost;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &cost));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  const Space before = SpaceOf(service.process.hProcess);
  // Big-endian: a fragment of 4,096 bytes, its authentication 0xFF00 long.
  std::string bigEndian = std::string{5, 0, 0, 3, 0, 0, 0, 0, 0x10, 0, '\xFF', 0, 0, 0, 0, 2};
  bigEndian += rawclient::Words({{0, 4}, {0, 2}}) + std::string{0, 2};
  bigEndian.resize(4096, '\x33');
  const std::string hint = rawclient::Pdu(0, 1, 2, rawclient::Words({{0x7FFFFFF0, 4}, {0, 2}, {2, 2}}) +
                                                      std::string(24, '\0'));
  ASSERT_EQ(hint.size(), 48u);
  std::vector<SOCKET> connections;
  for (int i = 0; i < 32; ++i)
    for (bool big : {true, false}) {
      SOCKET s = rawclient::Connect(service.port);
      ASSERT_NE(s, INVALID_SOCKET);
      ASSERT_TRUE(rawclient::SendAll(s, rawclient::Bind(1)));
      ASSERT_EQ(rawclient::Receive(s)[2], 12);
      if (big)
        for (int k = 0; k < 256 && rawclient::SendAll(s, bigEndian); ++k) {
        }
      else
        rawclient::SendAll(s, hint);
      connections.push_back(s);
    }
  // Each is closed by the service; its cost then, and after.
  for (SOCKET s : connections) {
    EXPECT_TRUE(rawclient::Receive(s).empty());
    closesocket(s);
  }
  const Space after = SpaceOf(service.process.hProcess);
  std::printf("the service: address space %+lld KB, private %+lld KB, working set %+lld KB\n",
              (static_cast<long long>(after.used) - static_cast<long long>(before.used)) / 1024,
              (static_cast<long long>(after.committed) - static_cast<long long>(before.committed)) / 1024,
              (static_cast<long long>(after.working) - static_cast<long long>(before.working)) / 1024);
  EXPECT_LT(after.used, before.used + 4 * kMB);
  EXPECT_LT(after.committed, before.committed + 4 * kMB);
  QVDEVHANDLE h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(service.Stop(), 0u);
}

namespace {

// A peer without the key that opens `perSecond` connections a second
// (each with a bind where `binds`), until it is stopped (at most `most` of
// them); each is closed at the end.
struct Flood {
  Flood(std::string p, int rate, int atMost, bool bind = false)
      : port(std::move(p)), perSecond(rate), most(atMost), binds(bind) {}
  static constexpr size_t kKept = 512;
  std::string port;
  int perSecond, most;
  bool binds;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr), thread = nullptr;
  std::vector<SOCKET> sockets;
  int opened = 0;
  void Start() {
    thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) WINAPI -> DWORD {
          auto& f = *static_cast<Flood*>(p);
          // Paced by the clock (in microseconds): the next connection is
          // due 1/perSecond after the last; a thread held up catches up
          // at most a tenth of a second, so the rate is the one asked.
          const ULONGLONG step = 1000000 / static_cast<ULONGLONG>(f.perSecond);
          ULONGLONG next = GetTickCount64() * 1000;
          while (f.opened < f.most && WaitForSingleObject(f.stop, 0) == WAIT_TIMEOUT) {
            const ULONGLONG now = GetTickCount64() * 1000;
            if (now < next) {
              WaitForSingleObject(f.stop, static_cast<DWORD>((next - now + 999) / 1000));
              continue;
            }
            next = std::max(next, now - 100000) + step;
            SOCKET s = rawclient::Connect(f.port);
            if (s != INVALID_SOCKET) {
              if (f.binds) rawclient::SendAll(s, rawclient::Bind(1));
              // The service holds far fewer: the oldest past these are
              // closed, so a long flood holds no more sockets here.
              if (f.sockets.size() >= kKept) {
                closesocket(f.sockets.front());
                f.sockets.erase(f.sockets.begin());
              }
              f.sockets.push_back(s);
            }
            ++f.opened;
          }
          return 0;
        },
        this, 0, nullptr);
  }
  ~Flood() {
    SetEvent(stop);
    if (thread) {
      Join(thread, "the flood's thread");
      CloseHandle(thread);
    }
    for (SOCKET s : sockets) closesocket(s);
    CloseHandle(stop);
  }
};

// A probe's length for a measurement by hand, from the environment
// (QVDRV_PROBE_SECONDS the seconds a load runs, QVDRV_PROBE_OPENS the
// opens beside a flood), or its short run (0: none given).
DWORD ProbeLength(const char* variable, DWORD shortRun) {
  char text[16];
  const DWORD n = GetEnvironmentVariableA(variable, text, sizeof text);
  return n && n < sizeof text && std::atoi(text) > 0 ? static_cast<DWORD>(std::atoi(text)) : shortRun;
}

}  // namespace

// A flood of 100 connections a second without the key beside a client
// with it that opens its unit 20 times over (the library's client, each
// open over new connections): every open succeeds, and so does its call.
// The flood's connections crowd out one another, never the key holder's,
// which speaks at once and then waits only on the service. By hand,
// QVDRV_PROBE_BINDING=1 has each of the flood's connections bind too.
TEST(RemoteDevice, AKeyHoldersOpensSucceedBesideAFloodOfKeylessConnections) {
  const int opens = static_cast<int>(ProbeLength("QVDRV_PROBE_OPENS", 20));
  const bool binding = ProbeLength("QVDRV_PROBE_BINDING", 0) != 0;
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  Flood flood(service.port, 100, INT_MAX, binding);
  flood.Start();
  int opened = 0, answered = 0;
  DWORD slowest = 0;
  for (int i = 0; i < opens; ++i) {
    const ULONGLONG start = GetTickCount64();
    QVDEVHANDLE h = qvDevOpen("\\\\localhost\\Qvtvr0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (h == Invalid) {
      const DWORD error = GetLastError();
      std::printf("open %d: %lu after %llu ms\n", i, error, GetTickCount64() - start);
      continue;
    }
    ++opened;
    uint32_t id[3] = {};
    DWORD returned = 0;
    if (qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr) && id[2] == BoardIdTvr)
      ++answered;
    else
      std::printf("call %d: %lu\n", i, GetLastError());
    qvDevClose(h);
    slowest = std::max(slowest, static_cast<DWORD>(GetTickCount64() - start));
  }
  SetEvent(flood.stop);
  std::printf("%d opens beside %d connections without the key: %d opened, %d answered, slowest %lu ms\n", opens,
              flood.opened, opened, answered, slowest);
  EXPECT_EQ(opened, opens);
  EXPECT_EQ(answered, opens);
  EXPECT_EQ(service.Stop(), 0u);
}

namespace {

// The type of the service's first answer to `bind` on a new connection
// (12 accepted, 13 refused), 0 when it closed the connection first.
int BindAnswer(const std::string& port, const std::string& bind) {
  SOCKET s = rawclient::Connect(port);
  if (s == INVALID_SOCKET) return -1;
  int type = 0;
  if (rawclient::SendAll(s, bind)) {
    const std::string answer = rawclient::Receive(s);
    if (answer.size() >= 16) type = answer[2];
  }
  closesocket(s);
  return type;
}

// A key holder on a new connection opens its unit and asks its id.
bool KeyHolderAnswered(const std::string& port) {
  SOCKET s = rawclient::Connect(port);
  if (s == INVALID_SOCKET) return false;
  const rawclient::Keyed k = rawclient::OpenKeyed(s, kKey, kUnit);
  const bool answered = k.context.size() == 20 && AsksId(s, 5, k.context, "id?", 4280);
  closesocket(s);
  return answered;
}

bool Running(const Service& service) { return WaitForSingleObject(service.process.hProcess, 0) == WAIT_TIMEOUT; }

}  // namespace

// Binds of shapes the runtime cannot take (it builds an answer for every
// context item, and 180 of them took it down) never reach it: each is
// refused with a bind_nak, and a key holder is answered right after. Then
// binds of random shapes, grown from the interface's own (QVDRV_PROBE_SEED
// and QVDRV_PROBE_BINDS for another run by hand): each is accepted,
// refused or closed, and the service lives and answers on.
TEST(RemoteDevice, ABindOfAShapeTheRuntimeCannotTakeIsRefusedAndTheServiceAnswersOn) {
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  const struct {
    const char* what;
    std::string bind;
  } refused[] = {
      {"180 context items", rawclient::ShapedBind(1, 180)},
      {"1,000 context items", rawclient::ShapedBind(1, 1000)},
      {"an item of 5 transfer syntaxes", rawclient::ShapedBind(1, 1, 5)},
      {"fragments of 16 bytes", rawclient::ShapedBind(1, 1, 1, 16)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(BindAnswer(service.port, r.bind), 13);
    ASSERT_TRUE(Running(service));
    EXPECT_TRUE(KeyHolderAnswered(service.port));
  }

  const auto seed = ProbeLength("QVDRV_PROBE_SEED", 107);
  const DWORD binds = ProbeLength("QVDRV_PROBE_BINDS", 200);
  std::mt19937 random(seed);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint16_t fragments[] = {16, 1431, 1432, 4280, 5840, 65535};
  int answers[3] = {};  // closed, accepted, refused
  for (DWORD i = 0; i < binds; ++i) {
    const size_t items = pick(4) ? pick(9) : pick(1001);
    std::string bind = rawclient::ShapedBind(1, items, static_cast<uint8_t>(pick(7)), fragments[pick(6)]);
    // Cut short (its length said anew), or a byte of its body changed.
    if (!pick(3)) {
      bind.resize(24 + pick(static_cast<uint32_t>(bind.size() - 23)));
      bind[8] = static_cast<char>(bind.size());
      bind[9] = static_cast<char>(bind.size() >> 8);
    }
    if (!pick(3)) bind[16 + pick(static_cast<uint32_t>(bind.size() - 16))] = static_cast<char>(random());
    const int type = BindAnswer(service.port, bind);
    ASSERT_TRUE(type == 0 || type == 12 || type == 13) << "bind " << i << ": " << type;
    ++answers[type == 12 ? 1 : type == 13 ? 2 : 0];
    ASSERT_TRUE(Running(service)) << "the service ended after bind " << i << " (seed " << seed << ")";
  }
  std::printf("%lu binds of random shapes (seed %lu): %d accepted, %d refused, %d closed\n", binds, seed, answers[1],
              answers[2], answers[0]);
  EXPECT_TRUE(KeyHolderAnswered(service.port));
  EXPECT_EQ(service.Stop(), 0u);
}

// A flood of 1,000 connections a second without the key for 10 s, beside a
// key holder's 20 opens spread over it (the library's client, each open
// over new connections): the relay takes the flood's connections as fast
// as they come, so the listen queue never fills, and every open is
// answered: it succeeds (and so does its call) or fails with a code, never
// by the client's call time-out. How long each took, and whether within
// 1 s, is printed; so is the flood's rate as it came, and an open right
// after it. QVDRV_PROBE_RATE, QVDRV_PROBE_FLOOD_SECONDS, QVDRV_PROBE_OPENS
// and QVDRV_PROBE_BINDING=1 (each of the flood's connections binds) for a
// measurement by hand.
TEST(RemoteDevice, AKeyHoldersOpensAreAnsweredBesideAFastFlood) {
  const int rate = static_cast<int>(ProbeLength("QVDRV_PROBE_RATE", 1000));
  const int seconds = static_cast<int>(ProbeLength("QVDRV_PROBE_FLOOD_SECONDS", 10));
  const int opens = static_cast<int>(ProbeLength("QVDRV_PROBE_OPENS", 20));
  const bool binding = ProbeLength("QVDRV_PROBE_BINDING", 0) != 0;
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  Flood flood(service.port, rate, INT_MAX, binding);
  const ULONGLONG start = GetTickCount64();
  flood.Start();
  struct Open {
    DWORD error;
    ULONGLONG ms;
    bool opened;  // the open succeeded (the error is its call's)
  };
  std::vector<Open> done;
  const auto openOnce = [] {
    const ULONGLONG at = GetTickCount64();
    Open o{0, 0, false};
    QVDEVHANDLE h = qvDevOpen("\\\\localhost\\Qvtvr0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (h == Invalid) {
      o.error = GetLastError();
    } else {
      o.opened = true;
      uint32_t id[3] = {};
      DWORD returned = 0;
      if (!qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr))
        o.error = GetLastError();
      else if (id[2] != BoardIdTvr)
        o.error = ERROR_INVALID_DATA;
      qvDevClose(h);
    }
    o.ms = GetTickCount64() - at;
    return o;
  };
  for (int i = 0; i < opens; ++i) {
    // The opens spread over the flood's length.
    const ULONGLONG due = start + static_cast<ULONGLONG>(seconds) * 1000 * i / opens, now = GetTickCount64();
    if (due > now) WaitForSingleObject(flood.thread, static_cast<DWORD>(due - now));
    done.push_back(openOnce());
  }
  const ULONGLONG end = start + static_cast<ULONGLONG>(seconds) * 1000, now = GetTickCount64();
  if (end > now) WaitForSingleObject(flood.thread, static_cast<DWORD>(end - now));
  SetEvent(flood.stop);
  Join(flood.thread, "the flood's thread");
  const ULONGLONG flooded = GetTickCount64() - start;
  // The flood over, its connections end.
  for (SOCKET s : flood.sockets) closesocket(s);
  flood.sockets.clear();
  const Open after = openOnce();
  int succeeded = 0, within = 0;
  ULONGLONG slowest = 0;
  for (size_t i = 0; i < done.size(); ++i) {
    const Open& o = done[i];
    succeeded += o.error == 0;
    within += o.ms <= 1000;
    slowest = std::max(slowest, o.ms);
    if (o.error) std::printf("open %zu: %s %lu after %llu ms\n", i, o.opened ? "its call" : "", o.error, o.ms);
    EXPECT_TRUE(o.error != RPC_S_CALL_CANCELLED && o.error != ERROR_INVALID_DATA) << "open " << i << ": " << o.error;
  }
  std::printf("%d connections without the key%s in %llu ms (%.0f a second); %d opens beside: %d succeeded, %d "
              "failed with a code, %d within 1 s, slowest %llu ms; an open right after: %s%lu in %llu ms\n",
              flood.opened, binding ? " (each with a bind)" : "", flooded, flood.opened * 1000.0 / flooded, opens,
              succeeded, opens - succeeded, within, slowest, after.opened ? "its call " : "", after.error, after.ms);
  EXPECT_EQ(after.error, 0u);
  EXPECT_EQ(service.Stop(), 0u);
}

// Connections without the key that always have a call waiting for the
// service's answer are closed at their limit all the same, and a key
// holder is answered beside them. Four kinds: one sends its next call
// for a nonce before it reads the answer to its last; one sends a call
// that asks no answer ("maybe"), one a call and then says it is orphaned,
// one a call before any bind.
// The time each took to be closed is printed; a minute without a close is
// a failure.
TEST(RemoteDevice, KeylessConnectionsWithCallsInFlightAreClosedAtTheirLimit) {
  constexpr int kPeers = 32;
  constexpr ULONGLONG kGiveUpMs = 60000;
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  const std::string handle = rawclient::Words({{0, 4}});
  enum Kind { kPipelined, kMaybe, kOrphaned, kUnbound, kKinds };
  const char* const kinds[kKinds] = {"pipelined", "a call asking no answer", "a call then orphaned", "unbound"};
  struct Peer {
    SOCKET s;
    Kind kind;
  };
  std::vector<Peer> peers;
  std::vector<ULONGLONG> closedAfter[kKinds];
  const ULONGLONG start = GetTickCount64();
  for (int i = 0; i < kPeers; ++i) {
    SOCKET s = rawclient::Connect(service.port);
    ASSERT_NE(s, INVALID_SOCKET);
    const auto kind = static_cast<Kind>(i % kKinds);
    std::string sent = kind == kUnbound ? "" : rawclient::Bind(1);
    if (kind == kMaybe)
      sent += rawclient::Pdu(0, 0x43, 2, rawclient::Words({{4, 4}, {0, 2}, {3, 2}}) + handle);
    else
      sent += rawclient::Request(2, 3, handle);
    if (kind == kOrphaned) sent += rawclient::Pdu(19, 3, 2, "");
    ASSERT_TRUE(rawclient::SendAll(s, sent));
    if (kind != kUnbound) ASSERT_EQ(rawclient::Receive(s)[2], 12);
    peers.push_back({s, kind});
  }
  uint32_t call = 3;
  while (!peers.empty() && GetTickCount64() - start < kGiveUpMs) {
    for (size_t i = 0; i < peers.size();) {
      Peer& p = peers[i];
      bool open;
      if (p.kind == kPipelined) {
        // The next call goes out before the last one's answer is read.
        std::string nonce;
        open = rawclient::SendAll(p.s, rawclient::Request(call++, 3, handle)) && rawclient::Answer(p.s, &nonce);
      } else {
        // Waits for its end a while (an answer, should one come, is read).
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(p.s, &readable);
        timeval wait{0, 100000};
        open = select(0, &readable, nullptr, nullptr, &wait) != 1 || !rawclient::Receive(p.s).empty();
      }
      if (open) {
        ++i;
        continue;
      }
      closedAfter[p.kind].push_back(GetTickCount64() - start);
      closesocket(p.s);
      peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const Peer& p : peers) {
    std::printf("still open after %llu ms: %s\n", kGiveUpMs, kinds[p.kind]);
    closesocket(p.s);
  }
  for (int k = 0; k < kKinds; ++k)
    std::printf("%s: %zu closed, after %llu to %llu ms\n", kinds[k], closedAfter[k].size(),
                closedAfter[k].empty() ? 0ull : closedAfter[k].front(),
                closedAfter[k].empty() ? 0ull : closedAfter[k].back());
  EXPECT_TRUE(peers.empty()) << peers.size() << " of " << kPeers << " connections still open";
  EXPECT_TRUE(KeyHolderAnswered(service.port));
  EXPECT_EQ(service.Stop(), 0u);
}

namespace {

// A client under load: its own unit open, the unit's id asked over and
// over until `until`; each call timed.
struct Loaded {
  ULONGLONG until = 0;
  bool reopen = false;  // the checker: a new open (new connections) for every call
  int right = 0, wrong = 0, failed = 0, late = 0;
  DWORD slowest = 0;
  HANDLE thread = nullptr;

  bool Call(QVDEVHANDLE h) {
    uint32_t id[3] = {};
    DWORD returned = 0;
    const ULONGLONG start = GetTickCount64();
    const BOOL ok = qvDevIoControl(h, IOCTL_QV_GET_ID, nullptr, 0, id, sizeof id, &returned, nullptr);
    const auto took = static_cast<DWORD>(GetTickCount64() - start);
    slowest = std::max(slowest, took);
    late += took > 5000;
    if (!ok) return ++failed, false;
    (returned == sizeof id && id[2] == BoardIdTvr ? right : wrong)++;
    return true;
  }
  void Run() {
    QVDEVHANDLE h = Invalid;
    while (GetTickCount64() < until) {
      if (h == Invalid) h = qvDevOpen("\\\\localhost\\Qvtvr0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
      if (h == Invalid) {
        ++failed;
        continue;
      }
      const bool ok = Call(h);
      if (!ok || reopen) {
        qvDevClose(h);
        h = Invalid;
      }
    }
    if (h != Invalid) qvDevClose(h);
  }
};

}  // namespace

// 16 clients with the key, each calling on its open unit, and a checker
// that opens a unit anew for every call, beside a peer without the key
// that opens 20 connections a second: every call is answered, right and
// within 5 s (the service's working set is said, for a long run by hand).
TEST(RemoteDevice, EveryCallIsAnsweredUnderLoad) {
  const DWORD seconds = ProbeLength("QVDRV_PROBE_SECONDS", 5);
  Service service;
  Cost before;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &before));
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  Flood flood(service.port, 20, static_cast<int>(seconds) * 20);
  flood.Start();
  std::vector<Loaded> clients(17);
  clients.back().reopen = true;
  const ULONGLONG until = GetTickCount64() + seconds * 1000ull;
  for (Loaded& c : clients) {
    c.until = until;
    c.thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) WINAPI -> DWORD {
          static_cast<Loaded*>(p)->Run();
          return 0;
        },
        &c, 0, nullptr);
    ASSERT_NE(c.thread, nullptr);
  }
  Loaded all;
  for (Loaded& c : clients) {
    Join(c.thread, "a loaded client's thread");
    CloseHandle(c.thread);
    all.right += c.right;
    all.wrong += c.wrong;
    all.failed += c.failed;
    all.late += c.late;
    all.slowest = std::max(all.slowest, c.slowest);
  }
  SetEvent(flood.stop);
  const Cost after = CostOf(service.process.hProcess);
  std::printf("%lu s: %d right, %d wrong, %d failed, %d past 5 s (slowest %lu ms); checker %d; %d keyless "
              "connections beside; the service's working set %zu KB -> %zu KB\n",
              seconds, all.right, all.wrong, all.failed, all.late, all.slowest, clients.back().right, flood.opened,
              before.memory / 1024, after.memory / 1024);
  EXPECT_GT(clients.back().right, 0);
  for (const Loaded& c : clients) EXPECT_GT(c.right, 0);
  EXPECT_EQ(all.wrong, 0);
  EXPECT_EQ(all.failed, 0);
  EXPECT_EQ(all.late, 0);
  EXPECT_EQ(service.Stop(), 0u);
}

// A client streams through the service: on its unit it asks the stream
// map's record (WAVE_MAP without a map), maps a grouped stream of the
// board's first two outputs, starts it and plays buffers into it (each
// answered once the card has used it up), records from its first two
// inputs the same way, and stops. The library's client, over loopback.
TEST(RemoteDevice, AClientStreamsThroughTheService) {
  Service service;
  ASSERT_TRUE(service.Start()) << "Qvdev.exe did not start listening";
  QVDEVHANDLE h = OpenRemote("\\\\localhost\\Qvtvr0");
  ASSERT_NE(h, Invalid) << GetLastError();
  qvChannelInfo info{};
  DWORD returned = 0;
  ASSERT_TRUE(qvDevIoControl(h, IOCTL_QV_WAVE_MAP, nullptr, 0, &info, sizeof info, &returned, nullptr))
      << GetLastError();
  EXPECT_EQ(returned, sizeof info);
  EXPECT_EQ(info.boardId, BoardIdTvr);
  EXPECT_GT(info.sampleRate, 0u);
  for (bool play : {true, false}) {
    SCOPED_TRACE(play ? "play" : "record");
    // Two channels of 16 bits (4 bytes a frame) at the board's rate, from
    // the board's first channel.
    uint8_t map[14] = {4, static_cast<uint8_t>(play ? 0 : 2), static_cast<uint8_t>(play ? 2 : 0), 1};
    std::memcpy(map + 4, &info.sampleRate, 4);
    map[12] = 0;
    map[13] = 1;
    ASSERT_TRUE(qvDevIoControl(h, IOCTL_QV_WAVE_MAP, map, sizeof map, nullptr, 0, &returned, nullptr))
        << GetLastError();
    ASSERT_TRUE(qvDevIoControl(h, IOCTL_QV_WAVE_START, nullptr, 0, nullptr, 0, &returned, nullptr))
        << GetLastError();
    std::vector<uint8_t> buffer(4096 * 4);
    for (int i = 0; i < 4; ++i) {
      returned = 0;
      EXPECT_TRUE(qvDevIoControl(h, IOCTL_QV_WAVE_BUFFER, nullptr, 0, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &returned, nullptr))
          << i << ": " << GetLastError();
      EXPECT_EQ(returned, buffer.size()) << i;
    }
    EXPECT_TRUE(qvDevIoControl(h, IOCTL_QV_WAVE_STOP, nullptr, 0, nullptr, 0, &returned, nullptr)) << GetLastError();
    EXPECT_TRUE(qvDevIoControl(h, IOCTL_QV_WAVE_MAP, map, 0, nullptr, 0, &returned, nullptr)) << GetLastError();
  }
  EXPECT_TRUE(qvDevClose(h));
  EXPECT_EQ(service.Stop(), 0u);
}

namespace {

// The names of the pipes of this computer that a program can list.
std::vector<std::string> ListedPipes() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA("\\\\.\\pipe\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

// The local RPC endpoint the endpoint mapper gives for the service's
// interface ("": none).
std::string MappedLocalEndpoint() {
  RPC_CLIENT_INTERFACE iface{};
  iface.Length = sizeof iface;
  iface.InterfaceId = {{0xAFDA9740, 0x1B01, 0x11D0, {0x93, 0xA3, 0x00, 0x20, 0xAF, 0xF7, 0xC1, 0x9B}}, {1, 0}};
  iface.TransferSyntax = {{0x8A885D04, 0x1CEB, 0x11C9, {0x9F, 0xE8, 0x08, 0x00, 0x2B, 0x10, 0x48, 0x60}}, {2, 0}};
  RPC_BINDING_HANDLE binding = nullptr;
  std::string endpoint;
  if (RpcBindingFromStringBindingA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc:")), &binding) != RPC_S_OK)
    return endpoint;
  RPC_CSTR text = nullptr, found = nullptr;
  if (RpcEpResolveBinding(binding, &iface) == RPC_S_OK && RpcBindingToStringBindingA(binding, &text) == RPC_S_OK &&
      RpcStringBindingParseA(text, nullptr, nullptr, nullptr, &found, nullptr) == RPC_S_OK && found)
    endpoint = reinterpret_cast<char*>(found);
  for (RPC_CSTR* t : {&text, &found})
    if (*t) RpcStringFreeA(t);
  RpcBindingFree(&binding);
  return endpoint;
}

}  // namespace

// The runtime's local endpoint that the relay writes to is published
// nowhere: the endpoint mapper does not name it and no listing of the
// computer's pipes shows it. A program of this computer that finds a local
// endpoint of the service anyway sends it a request that never ends, 20 MB
// of it, and the service's cost is measured.
TEST(RemoteDevice, TheRuntimesLocalEndpointIsPublishedNowhere) {
  Service service;
  Cost cost;
  ASSERT_NO_FATAL_FAILURE(StartAndOpenOnce(service, &cost));
  const std::string own = "qvrelay-" + std::to_string(GetProcessId(service.process.hProcess)) + "-";
  std::vector<std::string> found;
  const std::string mapped = MappedLocalEndpoint();
  if (!mapped.empty()) found.push_back(mapped);
  const std::vector<std::string> listed = ListedPipes();
  for (const std::string& p : listed)
    if (p.find(own) != std::string::npos) found.push_back(p.substr(p.find(own)));
  std::printf("%zu pipes listed; the endpoint mapper names \"%s\"\n", listed.size(), mapped.c_str());
  for (const std::string& endpoint : found) {
    SCOPED_TRACE(endpoint);
    if (endpoint.compare(0, own.size(), own)) continue;  // another service's
    ADD_FAILURE() << "the relay's endpoint is published";
    const Space before = SpaceOf(service.process.hProcess);
    HANDLE pipe = CreateFileA(("\\\\.\\pipe\\lrpc\\" + endpoint).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::string bind = rawclient::Bind(1), first = rawclient::Pdu(0, 1, 2, rawclient::Words({{0x100000, 4}, {0, 2}, {2, 2}}) + std::string(4000, '\0'));
    const std::string middle = rawclient::Pdu(0, 0, 2, rawclient::Words({{0x100000, 4}, {0, 2}, {2, 2}}) + std::string(4000, '\0'));
    DWORD n;
    bool open = WriteFile(pipe, bind.data(), static_cast<DWORD>(bind.size()), &n, nullptr) &&
                WriteFile(pipe, first.data(), static_cast<DWORD>(first.size()), &n, nullptr);
    size_t sent = 0;
    for (; open && sent < 20 * kMB; sent += middle.size())
      open = WriteFile(pipe, middle.data(), static_cast<DWORD>(middle.size()), &n, nullptr) != FALSE;
    CloseHandle(pipe);
    const Space after = SpaceOf(service.process.hProcess);
    std::printf("sent %zu bytes straight to the runtime: private %+lld KB\n", sent,
                (static_cast<long long>(after.committed) - static_cast<long long>(before.committed)) / 1024);
    EXPECT_LT(after.committed, before.committed + 4 * kMB);
  }
  EXPECT_EQ(service.Stop(), 0u);
}
