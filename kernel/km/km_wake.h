// The host's services the simulated kernel stands on: its counter, and
// the lock and the wake-up of the kernel's dispatcher objects.
// Under Windows they are the platform's slim lock and condition variable:
// those wake a waiting thread straight away, where the threads library's
// mutex and condition variable wait on kernel objects, which under Wine are
// each a round trip to its server; a stream's thread is woken through
// them for every half the board completes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace km {

// The host's own high-resolution counter and its ticks per second: the
// performance counter under Windows (the counter a user-mode program of
// the same machine reads), the steady clock elsewhere.
int64_t HostCounter(int64_t* frequency);
// The host's time of day, 100-ns units since 1601.
int64_t HostSystemTime();

class WakeLock {
 public:
  void lock();
  void unlock();

 private:
  friend class WakeCondition;
#if defined(_WIN32)
  void* m_lock = nullptr;  // an SRWLOCK, unlocked when 0
#else
  std::mutex m_lock;
#endif
};

class WakeCondition {
 public:
  template <typename Ready>
  void wait(std::unique_lock<WakeLock>& held, Ready ready) {
    while (!ready()) Sleep(*held.mutex());
  }
  void notify_all();
  // Lets the held lock go, sleeps until woken (or without cause) or for
  // about `ms` milliseconds, takes it again.
  void SleepFor(WakeLock& held, uint32_t ms);

 private:
  // Lets the held lock go, sleeps until woken (or without cause), takes it again.
  void Sleep(WakeLock& held);
#if defined(_WIN32)
  void* m_condition = nullptr;  // a CONDITION_VARIABLE, none waiting when 0
#else
  std::condition_variable_any m_condition;
#endif
};

}  // namespace km
