#include "kernel/km/km_wake.h"

#if defined(_WIN32)
#include <windows.h>

namespace km {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void WakeLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&m_lock)); }
void WakeLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&m_lock)); }
void WakeCondition::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition)); }
void WakeCondition::Sleep(WakeLock& held) {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition),
                            reinterpret_cast<PSRWLOCK>(&held.m_lock), INFINITE, 0);
}

}  // namespace km

#else

namespace km {

void WakeLock::lock() { m_lock.lock(); }
void WakeLock::unlock() { m_lock.unlock(); }
void WakeCondition::notify_all() { m_condition.notify_all(); }
void WakeCondition::Sleep(WakeLock& held) { m_condition.wait(held); }

}  // namespace km

#endif
