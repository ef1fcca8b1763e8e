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

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const QVDEVHANDLE Invalid = static_cast<QVDEVHANDLE>(INVALID_HANDLE_VALUE);
const char kKey[] = "the loopback test's access key";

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
