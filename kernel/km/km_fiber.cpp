// The one-thread form of the simulated kernel: its system threads, DPC and
// work-item queues run as fibers of the caller's thread, switched only
// where a thread of the kernel would wait (a wait on an object not
// signalled, a delay, a queue's wait for work), so that a run is the same
// every time and costs no thread of the host. A fiber runs its wait again
// after each switch back; when every fiber waits and none can go on, the
// kernel stops as a hung machine would never finish.
#include "kernel/km/km_private.h"

#include <algorithm>
#include <vector>

#if !defined(_WIN32)
#include <ucontext.h>
#if defined(__SANITIZE_ADDRESS__)
#define KM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KM_FIBER_ASAN 1
#endif
#endif
#if KM_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#endif

namespace {
bool g_oneThread = false;
}  // namespace

#if !defined(_WIN32)
namespace {
constexpr size_t StackBytes = 256 * 1024;

struct Fiber {
  ucontext_t context;
  void (*fn)(void*);
  void* arg;
  uint8_t* stack;  // null for the caller's own thread
  const void* stackBottom;
  size_t stackSize;
  bool done;
  km::FiberReady ready;  // null: runnable
  void* readyArg;
  KIRQL irql;
  uint64_t thread;
  km::LocksHeld locks;  // none at the start
  void* fakeStack;
};

std::vector<Fiber*> g_fibers;  // the caller's thread first
Fiber* g_current = nullptr;
Fiber* g_previous = nullptr;

Fiber* Caller() {
  if (!g_current) {
    auto* f = new Fiber();
    f->thread = km::ThreadSlot();
    g_fibers.push_back(f);
    g_current = f;
  }
  return g_current;
}

// After a switch, in the fiber switched to: the sanitizer learns the stack,
// the caller's thread its own bounds, and fibers that ended are freed.
void Arrived(void* fakeStack) {
#if KM_FIBER_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  if (g_previous && !g_previous->stack) {
    g_previous->stackBottom = bottom;
    g_previous->stackSize = size;
  }
#else
  (void)fakeStack;
#endif
  for (size_t i = 0; i < g_fibers.size();) {
    Fiber* f = g_fibers[i];
    if (f->done && f != g_current) {
      g_fibers.erase(g_fibers.begin() + static_cast<ptrdiff_t>(i));
      delete[] f->stack;
      delete f;
    } else {
      ++i;
    }
  }
}

void SwitchTo(Fiber* to) {
  Fiber* from = g_current;
  from->irql = km::IrqlSlot();
  from->thread = km::ThreadSlot();
  from->locks = km::LocksHeldSlot();
  g_previous = from;
  g_current = to;
  km::IrqlSlot() = to->irql;
  km::ThreadSlot() = to->thread;
  km::LocksHeldSlot() = to->locks;
#if KM_FIBER_ASAN
  __sanitizer_start_switch_fiber(from->done ? nullptr : &from->fakeStack, to->stackBottom, to->stackSize);
#endif
  swapcontext(&from->context, &to->context);
  Arrived(from->fakeStack);
}

// The next fiber that can run, in turn after the current one (itself last).
Fiber* Next() {
  const size_t n = g_fibers.size();
  const size_t at = static_cast<size_t>(std::find(g_fibers.begin(), g_fibers.end(), g_current) - g_fibers.begin());
  for (size_t k = 1; k <= n; ++k) {
    Fiber* f = g_fibers[(at + k) % n];
    if (f->done) continue;
    if (!f->ready || f->ready(f->readyArg, f->thread)) return f;
  }
  return nullptr;
}

void Entry() {
  Arrived(nullptr);
  Fiber* self = g_current;
  self->fn(self->arg);
  self->done = true;
  Fiber* next = Next();
  if (!next) km::BugCheck("every thread of the machine waits and none can go on");
  SwitchTo(next);  // never returns: the fiber is freed by the next one
  __builtin_trap();
}
}  // namespace
#endif

namespace km {

bool OneThread() { return g_oneThread; }

bool SetOneThread(bool on) {
#if defined(_WIN32)
  return !on;
#else
  g_oneThread = on;
  return true;
#endif
}

#if !defined(_WIN32)
void* FiberStart(void (*fn)(void*), void* arg) {
  Caller();
  auto* f = new Fiber();
  f->fn = fn;
  f->arg = arg;
  f->stack = new uint8_t[StackBytes];
  f->stackBottom = f->stack;
  f->stackSize = StackBytes;
  f->thread = NewThreadNumber();
  f->irql = PASSIVE_LEVEL;
  getcontext(&f->context);
  f->context.uc_stack.ss_sp = f->stack;
  f->context.uc_stack.ss_size = StackBytes;
  f->context.uc_link = nullptr;
  makecontext(&f->context, Entry, 0);
  g_fibers.push_back(f);
  return f;
}

void* CurrentFiber() { return g_current; }

void FiberWaitUntil(FiberReady ready, void* arg) {
  Fiber* self = Caller();
  if (ready(arg, self->thread)) return;
  self->ready = ready;
  self->readyArg = arg;
  Fiber* next = Next();
  if (!next) BugCheck("every thread of the machine waits and none can go on");
  SwitchTo(next);
  self->ready = nullptr;
}

void FiberYield() {
  Caller();
  Fiber* next = Next();
  if (next && next != g_current) SwitchTo(next);
}
#else
void* FiberStart(void (*)(void*), void*) { return nullptr; }
void* CurrentFiber() { return nullptr; }
void FiberWaitUntil(FiberReady, void*) {}
void FiberYield() {}
#endif

}  // namespace km
