/*
 * Puts the dispatcher's lock and wake-up and the host's clock readings on the host platform. Under
 * Windows the lock and condition are a slim reader/writer lock and a condition variable, kept in
 * the pointer-sized fields the header declares. Elsewhere they are a std::mutex and a
 * condition_variable_any. Each lock and unlock is reported to the lock-order check: the taking
 * before the lock is asked for, the release after it is let go. HostCounter gives ticks and, when
 * asked, ticks per second; HostSystemTime gives 100-ns units since 1601 on both sides.
 */
#include "kernel/km/km_wake.h"

// The lock-order check (kmsim.h, which does not go with the platform's
// headers): the dispatcher's lock is one of the locks it sees.
namespace km {
void LockTaken(const void* lock, const char* kind);
void LockReleased(const void* lock);
}  // namespace km

#if defined(_WIN32)
#include <windows.h>

namespace km {

// The header keeps each object as a void* set to null, so the casts below hold only while the
// sizes match; a zero word is the lock's unlocked state and the condition's empty state.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void WakeLock::lock() {
  // Reported before acquiring, so the order is recorded even when this acquisition would block
  // forever.
  LockTaken(this, "dispatcher lock");
  AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&m_lock));
}
void WakeLock::unlock() {
  ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&m_lock));
  LockReleased(this);
}
void WakeCondition::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition)); }
void WakeCondition::Sleep(WakeLock& held) {
  // The platform call lets the lock go and retakes it itself, without going through WakeLock::lock
  // and unlock, so the lock-order check is not told of either; flag 0 means the lock is held
  // exclusively.
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition),
                            reinterpret_cast<PSRWLOCK>(&held.m_lock), INFINITE, 0);
}
void WakeCondition::SleepFor(WakeLock& held, uint32_t ms) {
  // The result is dropped, so the caller cannot tell a time-out from a wake-up.
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition),
                            reinterpret_cast<PSRWLOCK>(&held.m_lock), ms, 0);
}

int64_t HostCounter(int64_t* frequency) {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  if (frequency) {
    QueryPerformanceFrequency(&f);
    *frequency = f.QuadPart;
  }
  return c.QuadPart;
}

int64_t HostSystemTime() {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  // The high and low halves joined: high 1 and low 0 give 4294967296.
  return int64_t(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime);
}

}  // namespace km

#else

#include <chrono>

namespace km {

int64_t HostCounter(int64_t* frequency) {
  // Nanosecond ticks, so the frequency is one billion per second.
  if (frequency) *frequency = 1000000000;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t HostSystemTime() {
  // The gap between the 1601 and 1970 epochs in 100-ns units; nanoseconds divided by 100 are
  // added, so one second after 1970 adds 10000000.
  constexpr int64_t From1601To1970 = 116444736000000000;
  return From1601To1970 + std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                                  .count() /
                              100;
}

void WakeLock::lock() {
  LockTaken(this, "dispatcher lock");
  m_lock.lock();
}
void WakeLock::unlock() {
  m_lock.unlock();
  LockReleased(this);
}
void WakeCondition::notify_all() { m_condition.notify_all(); }
// condition_variable_any calls WakeLock's own unlock and lock, so the check sees the release and
// the retake.
void WakeCondition::Sleep(WakeLock& held) { m_condition.wait(held); }
void WakeCondition::SleepFor(WakeLock& held, uint32_t ms) {
  m_condition.wait_for(held, std::chrono::milliseconds(ms));
}

}  // namespace km

#endif
