// The main of the Windows test programs: GoogleTest's, with a watchdog. A
// test that runs past a minute (or a program that hangs before its first
// test or between two) is named on the output and the process ends with
// code 1 at once, with every process it started: a hung test fails within
// a minute and says which it was, instead of running into CTest's time-out
// with nothing to tell. The environment variable HRL_TEST_LIMIT sets another
// limit in seconds (the watchdog's own test uses it).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>

namespace {

// Shared with the watchdog thread, which outlives main's objects: never
// destroyed.
struct Watch {
  std::chrono::seconds limit{60};
  std::mutex lock;
  std::condition_variable changed;
  std::string where = "before the first test";
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();

  void Enter(std::string what) {
    std::lock_guard<std::mutex> lk(lock);
    where = std::move(what);
    since = std::chrono::steady_clock::now();
    changed.notify_all();
  }

  [[noreturn]] void Run() {
    std::unique_lock<std::mutex> lk(lock);
    for (;;) {
      std::chrono::steady_clock::time_point due = since + limit;
      if (changed.wait_until(lk, due) == std::cv_status::no_timeout) continue;
      if (std::chrono::steady_clock::now() < since + limit) continue;
      std::fflush(stdout);
      std::fprintf(stdout, "\n[ TIMEOUT  ] %s: still running after %d s; the test program stops here\n",
                   where.c_str(), static_cast<int>(limit.count()));
      std::fflush(stdout);
      std::fflush(stderr);
      // No exit handlers: a hung thread may hold any lock they need.
      TerminateProcess(GetCurrentProcess(), 1);
    }
  }
};

class WatchListener : public ::testing::EmptyTestEventListener {
 public:
  explicit WatchListener(Watch* watch) : m_watch(watch) {}
  void OnTestStart(const ::testing::TestInfo& t) override {
    m_watch->Enter(std::string("test ") + t.test_suite_name() + "." + t.name());
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    m_watch->Enter(std::string("after test ") + t.test_suite_name() + "." + t.name());
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { m_watch->Enter("after the last test"); }

 private:
  Watch* m_watch;
};

// Puts this process in a job that ends every process it starts (a service,
// the program under test) when this one ends, however it ends: a child left
// running would keep the output pipe open, and CTest would wait for it until
// its own time-out although the watchdog had already stopped the test.
void EndChildrenWithThisProcess() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
      !AssignProcessToJobObject(job, GetCurrentProcess()))
    CloseHandle(job);
  // Otherwise the handle stays open for the life of the process.
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  EndChildrenWithThisProcess();
  auto* watch = new Watch;
  if (const char* limit = std::getenv("HRL_TEST_LIMIT"); limit && std::atoi(limit) > 0)
    watch->limit = std::chrono::seconds(std::atoi(limit));
  std::thread([watch] { watch->Run(); }).detach();
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchListener(watch));
  return RUN_ALL_TESTS();
}
