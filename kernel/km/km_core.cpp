// Lists, strings, pool, IRQL and spin locks, dispatcher objects, the
// clock, DPCs and interrupts of the simulated kernel.
#include "kernel/km/km_counts.h"
#include "kernel/km/km_private.h"
#include "kernel/km/km_wake.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

// ---- lists -------------------------------------------------------------

void InitializeListHead(LIST_ENTRY* head) { head->Flink = head->Blink = head; }
bool IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
  entry->Flink = head;
  entry->Blink = head->Blink;
  head->Blink->Flink = entry;
  head->Blink = entry;
}
void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
  entry->Blink = head;
  entry->Flink = head->Flink;
  head->Flink->Blink = entry;
  head->Flink = entry;
}
void RemoveEntryList(LIST_ENTRY* entry) {
  entry->Blink->Flink = entry->Flink;
  entry->Flink->Blink = entry->Blink;
  entry->Flink = entry->Blink = entry;
}
LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
  LIST_ENTRY* e = head->Flink;
  RemoveEntryList(e);
  return e;
}

// ---- strings -----------------------------------------------------------

void RtlInitUnicodeString(UNICODE_STRING* s, const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  if (n > 0x7FFE) n = 0x7FFE;
  s->Buffer = const_cast<WCHAR*>(text);
  s->Length = static_cast<uint16_t>(n * 2);
  s->MaximumLength = text ? static_cast<uint16_t>(n * 2 + 2) : 0;
}

bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// ---- pool --------------------------------------------------------------

namespace {
// Every block carries this header in front, so that freeing checks the tag
// and the accounting knows the size. Blocks come from operator new, as the
// rest of the simulated machine's memory does, so that a program hosting
// the machine serves all of it from one place.
struct alignas(16) PoolHeader {
  uint32_t magic;
  uint32_t tag;
  uint64_t bytes;
};
constexpr uint32_t PoolMagic = 0x6C6F6F50;
std::mutex g_poolLock;
std::map<uint32_t, km::PoolUse> g_poolUse;
int32_t g_failAfter = -1;
}  // namespace

void* ExAllocatePoolWithTag(POOL_TYPE, size_t bytes, uint32_t tag) {
  std::lock_guard<std::mutex> lk(g_poolLock);
  if (g_failAfter >= 0 && g_failAfter-- == 0) return nullptr;
  if (bytes > (size_t(1) << 30)) return nullptr;
  auto* h = static_cast<PoolHeader*>(::operator new(sizeof(PoolHeader) + bytes, std::nothrow));
  if (!h) return nullptr;
  // Pool comes back as it was left, never cleared: a fill pattern makes a
  // read of unset pool show.
  std::memset(h + 1, 0xA5, bytes);
  h->magic = PoolMagic;
  h->tag = tag;
  h->bytes = bytes;
  auto& use = g_poolUse[tag];
  use.blocks++;
  use.bytes += static_cast<int64_t>(bytes);
  return h + 1;
}

void ExFreePoolWithTag(void* block, uint32_t) { ExFreePool(block); }

void ExFreePool(void* block) {
  if (!block) return;
  auto* h = static_cast<PoolHeader*>(block) - 1;
  if (h->magic != PoolMagic) km::BugCheck("ExFreePool: not a pool block");
  std::lock_guard<std::mutex> lk(g_poolLock);
  auto& use = g_poolUse[h->tag];
  use.blocks--;
  use.bytes -= static_cast<int64_t>(h->bytes);
  h->magic = 0;
  ::operator delete(h);
}

[[noreturn]] void ExRaiseStatus(NTSTATUS status) { throw KmException{status}; }

namespace km {
PoolUse PoolInUse(uint32_t tag) {
  std::lock_guard<std::mutex> lk(g_poolLock);
  auto it = g_poolUse.find(tag);
  return it == g_poolUse.end() ? PoolUse{0, 0} : it->second;
}
void FailPoolAfter(int32_t n) {
  std::lock_guard<std::mutex> lk(g_poolLock);
  g_failAfter = n;
}
[[noreturn]] void BugCheck(const char* why) {
  std::fprintf(stderr, "simulated kernel stop: %s\n", why);
  std::abort();
}
}  // namespace km

// ---- IRQL, spin locks, interlocked --------------------------------------

namespace {
thread_local KIRQL t_irql = PASSIVE_LEVEL;
std::atomic<uint64_t> g_threadNumbers{0};
thread_local uint64_t t_thread = ++g_threadNumbers;
}  // namespace

KIRQL KeGetCurrentIrql() { return t_irql; }
void KeRaiseIrql(KIRQL to, KIRQL* old) {
  *old = t_irql;
  t_irql = to;
}
void KeLowerIrql(KIRQL to) { t_irql = to; }

void KeInitializeSpinLock(KSPIN_LOCK* lock) { lock->Held.store(0); }

namespace {
// A spin lock as the lock-order check names it ("spin lock", "interrupt lock").
void AcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old, const char* kind) {
  KeRaiseIrql(DISPATCH_LEVEL, old);
  km::LockTaken(lock, kind);
  while (lock->Held.exchange(1, std::memory_order_acquire)) {
    // One thread: the holder is a fiber that waits, and would never let go.
    if (km::OneThread()) km::BugCheck("a spin lock is held by a waiting thread");
    std::this_thread::yield();
  }
}
}  // namespace

void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old) { AcquireSpinLock(lock, old, nullptr); }
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL old) {
  lock->Held.store(0, std::memory_order_release);
  km::LockReleased(lock);
  KeLowerIrql(old);
}

// ---- lock order --------------------------------------------------------

namespace {
std::atomic<bool> g_orderOn{false};
std::mutex g_orderLock;
std::set<std::pair<const void*, const void*>> g_orderSeen;  // (held, then taken)
std::set<std::pair<const void*, const void*>> g_orderInverted;
std::vector<std::string> g_inversions;
std::map<const void*, const char*> g_lockKinds;  // the kind each lock was last taken as; none: a spin lock
// The locks this thread holds, innermost last. Plain data on purpose, as
// every thread variable of this library: one with a destructor has the
// C++ runtime register it for the thread's end, and a thread made by the
// runtime then ends holding the threads library's lock while it waits for
// the loader's, as a system thread ending holds the loader's lock and waits
// for that one. The two would wait for each other for good.
using km::LocksHeld;
static_assert(std::is_trivially_destructible<LocksHeld>::value, "a thread variable holds plain data");
thread_local LocksHeld t_locksHeld;

// With g_orderLock held.
std::string LockName(const void* lock) {
  if (lock == km::CancelLockId()) return "cancel lock";
  auto kind = g_lockKinds.find(lock);
  char text[80];
  std::snprintf(text, sizeof text, "%s %p", kind == g_lockKinds.end() ? "spin lock" : kind->second, lock);
  return text;
}

// The devices' locks of the simulated machine reach the check through the bus.
struct WatchDeviceLocks {
  WatchDeviceLocks() {
    simbus::WatchLocks([](const void* lock, const char* kind) { km::LockTaken(lock, kind); },
                       [](const void* lock) { km::LockReleased(lock); });
  }
} g_watchDeviceLocks;
}  // namespace

namespace km {
void CheckLockOrder(bool on) {
  std::lock_guard<std::mutex> lk(g_orderLock);
  g_orderSeen.clear();
  g_orderInverted.clear();
  g_inversions.clear();
  g_lockKinds.clear();
  g_orderOn = on;
}
std::vector<std::string> LockOrderInversions() {
  std::lock_guard<std::mutex> lk(g_orderLock);
  return g_inversions;
}
std::vector<std::string> LockOrdersSeen() {
  std::lock_guard<std::mutex> lk(g_orderLock);
  std::vector<std::string> seen;
  for (const auto& [held, taken] : g_orderSeen) seen.push_back(LockName(held) + " then " + LockName(taken));
  return seen;
}
LocksHeld& LocksHeldSlot() { return t_locksHeld; }
void LockTaken(const void* lock, const char* kind) {
  if (!g_orderOn) return;
  {
    std::lock_guard<std::mutex> lk(g_orderLock);
    if (kind)
      g_lockKinds[lock] = kind;
    else
      g_lockKinds.erase(lock);  // a spin lock where another lock once was
    const size_t held = std::min(t_locksHeld.count, kMostLocksHeld);
    for (size_t i = 0; i < held; ++i) {
      const void* const outer = t_locksHeld.lock[i];
      if (outer == lock) continue;
      if (g_orderSeen.count({lock, outer}) && g_orderInverted.insert({outer, lock}).second)
        g_inversions.push_back(LockName(outer) + " then " + LockName(lock));
      g_orderSeen.insert({outer, lock});
    }
  }
  if (t_locksHeld.count < kMostLocksHeld) t_locksHeld.lock[t_locksHeld.count] = lock;
  ++t_locksHeld.count;
}
void LockReleased(const void* lock) {
  LocksHeld& h = t_locksHeld;
  if (!h.count) return;
  if (h.count > kMostLocksHeld) {
    --h.count;  // one of the unchecked deeper ones
    return;
  }
  for (size_t i = h.count; i-- > 0;)
    if (h.lock[i] == lock) {
      std::copy(h.lock + i + 1, h.lock + h.count, h.lock + i);
      --h.count;
      return;
    }
}
}  // namespace km

int32_t InterlockedIncrement(std::atomic<int32_t>* v) { return ++*v; }
int32_t InterlockedDecrement(std::atomic<int32_t>* v) { return --*v; }
int32_t InterlockedExchange(std::atomic<int32_t>* v, int32_t value) { return v->exchange(value); }
int32_t InterlockedCompareExchange(std::atomic<int32_t>* v, int32_t exchange, int32_t comparand) {
  v->compare_exchange_strong(comparand, exchange);
  return comparand;
}
int32_t InterlockedExchangeAdd(std::atomic<int32_t>* v, int32_t add) { return v->fetch_add(add); }

// ---- dispatcher objects and the clock ----------------------------------------

namespace {
km::WakeLock g_dispatcher;
km::WakeCondition g_signalled;
// The clock: the host's counter, or (the fault switch) a virtual one that
// only bus accesses, stalls and timed waits move.
std::atomic<bool> g_virtualClock{false};
std::atomic<int64_t> g_now{0};  // the virtual clock, 100-ns units
constexpr int64_t SystemTimeBase = 126000000000000000;  // 100 ns since 1601, the virtual clock's start
std::atomic<int64_t> g_hostStart{0};  // the host's counter at the kernel's reset

// Counter ticks to 100-ns units without overflow for centuries of uptime.
int64_t TicksTo100ns(int64_t ticks, int64_t frequency) {
  return ticks / frequency * 10000000 + ticks % frequency * 10000000 / frequency;
}
// 100-ns units since the kernel's reset on the host's counter.
int64_t HostNow() {
  int64_t frequency;
  int64_t ticks = km::HostCounter(&frequency) - g_hostStart.load();
  return TicksTo100ns(ticks, frequency);
}

bool IsSignalledFor(const DISPATCHER_HEADER* h, uint64_t thread) {
  if (h->Type == KmMutant) return h->SignalState > 0 || h->OwnerThread == thread;
  return h->SignalState > 0;
}
bool IsSignalled(const DISPATCHER_HEADER* h) { return IsSignalledFor(h, t_thread); }
void Acquire(DISPATCHER_HEADER* h) {
  if (h->Type == KmEventSynchronization) h->SignalState = 0;
  if (h->Type == KmMutant) {
    h->SignalState--;
    h->OwnerThread = t_thread;
  }
}
// The time (km::Now) a wait's time-out names: relative when negative,
// else a system time.
int64_t Deadline(const int64_t* timeout) {
  if (*timeout < 0) return km::Now() - *timeout;
  int64_t system;
  KeQuerySystemTime(&system);
  return km::Now() + (*timeout - system);
}
// Milliseconds to sleep for a wait to reach its deadline (at least 1).
uint32_t SleepMs(int64_t deadline) {
  int64_t left = deadline - km::Now();
  if (left <= 0) return 1;
  int64_t ms = (left + 9999) / 10000;
  return ms > 0x7FFFFFF0 ? 0x7FFFFFF0u : uint32_t(ms);
}
void AdvanceTo(int64_t when) {
  int64_t now = g_now.load();
  while (when > now && !g_now.compare_exchange_weak(now, when)) {
  }
}
}  // namespace

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, bool state) {
  event->Header.Type = type == NotificationEvent ? KmEventNotification : KmEventSynchronization;
  event->Header.SignalState = state ? 1 : 0;
  event->Header.OwnerThread = 0;
}

// The waiters are woken after the lock is let go: woken under it, each
// would wait for the lock at once, a second sleep and wake on the thread
// that serves the stream.
int32_t KeSetEvent(KEVENT* event, int32_t, bool) {
  std::unique_lock<km::WakeLock> lk(g_dispatcher);
  int32_t old = event->Header.SignalState;
  event->Header.SignalState = 1;
  lk.unlock();
  g_signalled.notify_all();
  return old;
}

void KeClearEvent(KEVENT* event) {
  std::lock_guard<km::WakeLock> lk(g_dispatcher);
  event->Header.SignalState = 0;
}

int32_t KeResetEvent(KEVENT* event) {
  std::lock_guard<km::WakeLock> lk(g_dispatcher);
  int32_t old = event->Header.SignalState;
  event->Header.SignalState = 0;
  return old;
}

int32_t KeReadStateEvent(KEVENT* event) {
  std::lock_guard<km::WakeLock> lk(g_dispatcher);
  return event->Header.SignalState;
}

void KeInitializeMutex(KMUTEX* mutex, uint32_t) {
  mutex->Header.Type = KmMutant;
  mutex->Header.SignalState = 1;
  mutex->Header.OwnerThread = 0;
}

int32_t KeReleaseMutex(KMUTEX* mutex, bool) {
  int32_t old;
  {
    std::lock_guard<km::WakeLock> lk(g_dispatcher);
    if (mutex->Header.OwnerThread != t_thread) km::BugCheck("KeReleaseMutex: not the owner");
    old = mutex->Header.SignalState;
    if (++mutex->Header.SignalState == 1) {
      mutex->Header.OwnerThread = 0;
      g_signalled.notify_all();
    }
  }
  km::LockReleased(mutex);  // one level of a mutex taken again by its owner
  return old;
}

namespace {
NTSTATUS WaitForObject(DISPATCHER_HEADER* h, const int64_t* timeout);
}  // namespace

// A mutex is a lock to the lock-order check: noted as the thread asks for
// it, before the dispatcher's lock, under which it is never taken.
NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON, KPROCESSOR_MODE, bool, const int64_t* timeout) {
  auto* h = static_cast<DISPATCHER_HEADER*>(object);
  const bool mutex = h->Type == KmMutant;
  if (mutex) km::LockTaken(h, "kernel mutex");
  const NTSTATUS status = WaitForObject(h, timeout);
  if (mutex && status != STATUS_SUCCESS) km::LockReleased(h);
  return status;
}

namespace {
NTSTATUS WaitForObject(DISPATCHER_HEADER* h, const int64_t* timeout) {
  std::unique_lock<km::WakeLock> lk(g_dispatcher);
  if (!IsSignalled(h)) {
    if (timeout && g_virtualClock) {
      // Virtual time: nobody else moves the clock while this thread waits,
      // so the wait runs out at once at its deadline.
      AdvanceTo(Deadline(timeout));
      return STATUS_TIMEOUT;
    }
    if (timeout) {
      const int64_t deadline = Deadline(timeout);
      while (!IsSignalled(h)) {
        if (km::Now() >= deadline) return STATUS_TIMEOUT;
        if (km::OneThread()) {
          lk.unlock();
          km::FiberYield();
          lk.lock();
          if (IsSignalled(h)) break;
          lk.unlock();
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          lk.lock();
        } else {
          g_signalled.SleepFor(*lk.mutex(), SleepMs(deadline));
        }
      }
      Acquire(h);
      return STATUS_SUCCESS;
    }
    if (km::OneThread()) {
      lk.unlock();
      km::FiberWaitUntil(
          [](void* o, uint64_t thread) { return IsSignalledFor(static_cast<DISPATCHER_HEADER*>(o), thread); }, h);
      lk.lock();
    } else {
      g_signalled.wait(lk, [h] { return IsSignalled(h); });
    }
  }
  Acquire(h);
  return STATUS_SUCCESS;
}
}  // namespace

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, bool, const int64_t* interval) {
  const int64_t deadline = Deadline(interval);
  if (g_virtualClock) {
    AdvanceTo(deadline);
    if (km::OneThread())
      km::FiberYield();
    else
      std::this_thread::yield();
    return STATUS_SUCCESS;
  }
  if (km::OneThread()) km::FiberYield();
  for (int64_t left; (left = deadline - km::Now()) > 0;)
    std::this_thread::sleep_for(std::chrono::microseconds((left + 9) / 10));
  return STATUS_SUCCESS;
}

int64_t KeQueryPerformanceCounter(int64_t* frequency) {
  // The virtual counter ticks at the host's frequency, so that a driver
  // that read the frequency before the clock was switched still scales it.
  int64_t f;
  const int64_t host = km::HostCounter(&f);
  if (frequency) *frequency = f;
  if (!g_virtualClock) return host;
  // 100-ns units to counter ticks without overflow for centuries of uptime.
  int64_t t = g_now.load();
  return t / 10000000 * f + t % 10000000 * f / 10000000;
}

void KeQuerySystemTime(int64_t* time) {
  *time = g_virtualClock ? SystemTimeBase + g_now.load() : km::HostSystemTime();
}

// A busy wait, as on a processor: it holds the thread for the time asked.
void KeStallExecutionProcessor(uint32_t microseconds) {
  if (g_virtualClock) {
    g_now += int64_t(microseconds) * 10;
    return;
  }
  const int64_t until = km::Now() + int64_t(microseconds) * 10;
  while (km::Now() < until) std::this_thread::yield();
}

namespace km {

int64_t Now() { return g_virtualClock ? g_now.load() : HostNow(); }
void Advance(int64_t units) {
  if (g_virtualClock) g_now += units;
}
void UseVirtualClock(bool on) {
  g_now = 0;
  g_virtualClock = on;
}
void ResetClock() {
  g_now = 0;
  g_hostStart = HostCounter(nullptr);
  g_virtualClock = false;
}
void SignalThreadObject(DISPATCHER_HEADER* h) {
  std::lock_guard<km::WakeLock> lk(g_dispatcher);
  h->SignalState = 1;
  g_signalled.notify_all();
}
uint64_t CurrentThreadNumber() { return t_thread; }
KIRQL& IrqlSlot() { return t_irql; }
uint64_t& ThreadSlot() { return t_thread; }
uint64_t NewThreadNumber() { return ++g_threadNumbers; }
}  // namespace km

// ---- DPCs --------------------------------------------------------------

namespace {
std::atomic<uint32_t> g_dpcDelay{0};  // microseconds
std::atomic<uint32_t> g_dpcStall{0};  // microseconds, the next DPC only
std::atomic<void (*)()> g_dpcThreadStart{nullptr};
// To the lock-order check, running a DPC holds this, and a wait for the
// DPCs to have run takes it: a thread that waits for them while it holds a
// lock that a DPC takes waits for good.
const char g_dpcsRunning = 0;
// The DPC being run, as it was when it left the queue: an interrupt may
// queue it again (with new arguments) while its routine runs.
struct DpcCall {
  PKDEFERRED_ROUTINE routine;
  void *context, *arg1, *arg2;
} g_dpcCall;  // the running DPC's alone
// Interrupts the calling thread is serving: the DPCs they queue run when
// the last of them returns, on this thread, as a processor runs the DPCs
// its interrupt queued once its level drops below dispatch level; the DPC
// thread stands for the processors that run the rest.
thread_local uint32_t t_serving = 0;
thread_local bool t_dpcHere = false;
// One DPC runs at a time, in the order queued, at dispatch level.
km::SerialQueue<KDPC> g_dpcs(
    [](KDPC* dpc) {
      dpc->Inserted = false;
      g_dpcCall = {dpc->DeferredRoutine, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2};
    },
    [](KDPC* dpc) {
      thread_local bool started = false;
      if (!started && !t_dpcHere) {
        started = true;
        if (void (*start)() = g_dpcThreadStart) start();
      }
      if (t_dpcHere)
        ++km::Counts().dpcsHere;
      else
        ++km::Counts().dpcsThread;
      DpcCall call = g_dpcCall;
      if (uint32_t us = g_dpcDelay) std::this_thread::sleep_for(std::chrono::microseconds(us));
      if (uint32_t us = g_dpcStall.exchange(0)) std::this_thread::sleep_for(std::chrono::microseconds(us));
      KIRQL old;
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      km::LockTaken(&g_dpcsRunning, "running DPCs");
      call.routine(dpc, call.context, call.arg1, call.arg2);
      km::LockReleased(&g_dpcsRunning);
      KeLowerIrql(old);
    });
}  // namespace

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, void* context) {
  dpc->DeferredRoutine = routine;
  dpc->DeferredContext = context;
  dpc->Inserted = false;
}

bool KeInsertQueueDpc(KDPC* dpc, void* arg1, void* arg2) {
  std::lock_guard<std::mutex> lk(g_dpcs.Lock());
  if (dpc->Inserted) {
    ++km::Counts().insertsRefused;
    return false;
  }
  dpc->Inserted = true;
  dpc->SystemArgument1 = arg1;
  dpc->SystemArgument2 = arg2;
  g_dpcs.PushLocked(dpc, t_serving == 0);
  return true;
}

bool KeRemoveQueueDpc(KDPC* dpc) {
  std::lock_guard<std::mutex> lk(g_dpcs.Lock());
  if (!dpc->Inserted) return false;
  g_dpcs.EraseLocked(dpc);
  dpc->Inserted = false;
  return true;
}

void KeFlushQueuedDpcs() {
  km::LockTaken(&g_dpcsRunning, "running DPCs");
  g_dpcs.WaitDone();
  km::LockReleased(&g_dpcsRunning);
}

namespace km {
void StopDpcThread() { g_dpcs.Quiesce(); }
void DelayDpcs(uint32_t microseconds) { g_dpcDelay = microseconds; }
void StallNextDpc(uint32_t microseconds) { g_dpcStall = microseconds; }
void SetDpcThreadStart(void (*start)()) { g_dpcThreadStart = start; }
}  // namespace km

// ---- interrupts --------------------------------------------------------

namespace {
std::mutex g_interruptLock;
std::vector<KINTERRUPT*> g_interrupts;
// The list of connected interrupts, held while their service routines run,
// as the lock-order check sees it.
class InterruptListLock {
 public:
  InterruptListLock() {
    km::LockTaken(&g_interruptLock, "interrupt list lock");
    g_interruptLock.lock();
  }
  ~InterruptListLock() {
    g_interruptLock.unlock();
    km::LockReleased(&g_interruptLock);
  }
};
constexpr const char* kInterruptLock = "interrupt lock";
}  // namespace

NTSTATUS IoConnectInterrupt(KINTERRUPT** out, PKSERVICE_ROUTINE routine, void* context, KSPIN_LOCK*,
                            uint32_t vector, KIRQL irql, KIRQL, KINTERRUPT_MODE mode, bool shareVector,
                            uint64_t, bool) {
  InterruptListLock lk;
  for (KINTERRUPT* i : g_interrupts)
    if (i->Vector == vector && !(i->ShareVector && shareVector)) return STATUS_INVALID_PARAMETER;
  auto* i = new (std::nothrow) KINTERRUPT();
  if (!i) return STATUS_INSUFFICIENT_RESOURCES;
  i->ServiceRoutine = routine;
  i->ServiceContext = context;
  i->Vector = vector;
  i->Irql = irql;
  i->Mode = mode;
  i->ShareVector = shareVector;
  g_interrupts.push_back(i);
  *out = i;
  return STATUS_SUCCESS;
}

void IoDisconnectInterrupt(KINTERRUPT* interrupt) {
  InterruptListLock lk;
  std::erase(g_interrupts, interrupt);
  delete interrupt;
}

bool KeSynchronizeExecution(KINTERRUPT* interrupt, PKSYNCHRONIZE_ROUTINE routine, void* context) {
  KIRQL old;
  AcquireSpinLock(&interrupt->Lock, &old, kInterruptLock);
  bool r = routine(context);
  KeReleaseSpinLock(&interrupt->Lock, old);
  return r;
}

KIRQL KeAcquireInterruptSpinLock(KINTERRUPT* interrupt) {
  KIRQL old;
  AcquireSpinLock(&interrupt->Lock, &old, kInterruptLock);
  return old;
}

void KeReleaseInterruptSpinLock(KINTERRUPT* interrupt, KIRQL old) { KeReleaseSpinLock(&interrupt->Lock, old); }

// The DPCs the service routines queued run next on this thread when it
// runs below dispatch level and no DPC is to wait (a stall or delay set, one
// running elsewhere); else the DPC thread runs them.
void km::RaiseInterrupt(uint32_t vector) {
  ++Counts().interrupts;
  {
    InterruptListLock lk;
    ++t_serving;
    for (KINTERRUPT* i : g_interrupts) {
      if (i->Vector != vector) continue;
      KIRQL old;
      AcquireSpinLock(&i->Lock, &old, kInterruptLock);
      i->ServiceRoutine(i, i->ServiceContext);
      KeReleaseSpinLock(&i->Lock, old);
    }
    --t_serving;
  }
  if (t_serving || t_dpcHere) return;  // an interrupt raised inside another's service or a DPC
  bool ran = false;
  if (t_irql < DISPATCH_LEVEL && !g_dpcStall && !g_dpcDelay) {
    t_dpcHere = true;
    ran = g_dpcs.RunHere();
    t_dpcHere = false;
  }
  if (!ran) g_dpcs.Wake();
}

// ---- counts ------------------------------------------------------------

namespace km {
StreamCounts& Counts() {
  static StreamCounts counts;
  return counts;
}
std::string CountsLine() {
  StreamCounts& c = Counts();
  size_t queued = 0;
  bool running = false;
  g_dpcs.State(&queued, &running);
  char text[512];
  std::snprintf(text, sizeof text,
                "interrupts %llu claimed %llu stateDpcs %llu stateSkipped %llu insertsRefused %llu dpcsHere %llu "
                "dpcsThread %llu dpcQueued %zu dpcRunning %d halves %llu waitsQueued %llu waitsAnswered %llu "
                "waitsCompleted %llu waitsRefused %llu starts %llu pauses %llu stops %llu running %u lastState %u",
                (unsigned long long)c.interrupts, (unsigned long long)c.claimed, (unsigned long long)c.stateDpcs,
                (unsigned long long)c.stateSkipped, (unsigned long long)c.insertsRefused,
                (unsigned long long)c.dpcsHere, (unsigned long long)c.dpcsThread, queued, running ? 1 : 0,
                (unsigned long long)c.halves, (unsigned long long)c.waitsQueued, (unsigned long long)c.waitsAnswered,
                (unsigned long long)c.waitsCompleted, (unsigned long long)c.waitsRefused,
                (unsigned long long)c.starts, (unsigned long long)c.pauses, (unsigned long long)c.stops,
                unsigned(c.runningStreams), unsigned(c.lastState));
  return text;
}
}  // namespace km
