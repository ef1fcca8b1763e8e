// What the files of the simulated kernel share.
#pragma once
#include "kernel/km/kmsim.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace km {

[[noreturn]] void BugCheck(const char* why);
uint64_t CurrentThreadNumber();
// The calling thread's IRQL and thread number, and a number for a new
// thread of the kernel.
KIRQL& IrqlSlot();
uint64_t& ThreadSlot();
uint64_t NewThreadNumber();

// The locks a thread holds as the lock-order check saw them taken,
// innermost last; each fiber of the one-thread form keeps its own.
constexpr size_t kMostLocksHeld = 32;
struct LocksHeld {
  const void* lock[kMostLocksHeld];
  size_t count;  // may pass kMostLocksHeld: the deeper ones go unchecked
};
LocksHeld& LocksHeldSlot();

// The one-thread form (km_fiber.cpp; SetOneThread in kmsim.h): a fiber
// starts ready and first runs when the running one waits or yields.
bool OneThread();
using FiberReady = bool (*)(void* arg, uint64_t thread);
void* FiberStart(void (*fn)(void*), void* arg);
void* CurrentFiber();
// Runs the other fibers until ready(arg, the caller's thread number) holds.
void FiberWaitUntil(FiberReady ready, void* arg);
void FiberYield();
void SignalThreadObject(DISPATCHER_HEADER* h);
void ResetClock();
// The cancel lock, as the lock-order check names it.
const void* CancelLockId();
void ResetRegistry();
void ResetIo();
void ResetSystem();
void ResetViews();
// The system buffer of a buffered or direct I/O-control request: `size`
// bytes from the pool with the input copied to its front (nothing for size
// 0). False when the pool has none; the request is then the caller's to free.
bool AttachSystemBuffer(IRP* irp, const void* in, uint32_t inLen, uint32_t size);

// Kernel handles: registry keys and threads.
enum class HandleKind { Key, Thread, Section };
HANDLE NewHandle(HandleKind kind, void* object);
void* HandleObject(HANDLE h, HandleKind kind);
bool CloseHandleEntry(HANDLE h, HandleKind* kind, void** object);

// Objects that ObReferenceObject and ObDereferenceObject accept.
enum class ObjectKind { Device, File, Thread };
void RegisterObject(void* object, ObjectKind kind);
void UnregisterObject(void* object);
void DereferenceThread(void* thread);
void ReferenceThread(void* thread);

// The name of a unicode string as a standard string.
std::u16string Str(const UNICODE_STRING* s);
// Copies text into a pool-allocated unicode string (freed with ExFreePool on Buffer).
bool MakePoolString(const std::u16string& text, UNICODE_STRING* out);

// The last step of a request's completion, by who built it.
enum IrpOrigin : int32_t { IrpAllocated = 0, IrpBuiltSync = 1, IrpUser = 2 };
void FinishUserIrp(IRP* irp);  // in um.cpp

NTSTATUS OpenFile(const std::u16string& name, ACCESS_MASK access, uint32_t share, FILE_OBJECT** out);
NTSTATUS SendFileRequest(FILE_OBJECT* file, uint8_t major, ACCESS_MASK access, uint32_t share);

// The bus driver behind every physical device object.
DRIVER_OBJECT* BusDriver();

// A worker thread, started at the first item, that runs queued items one at
// a time in queue order: the DPC queue and the work-item queue. `taken` runs
// under the queue's lock as an item leaves the queue; `run` runs unlocked.
template <typename T> class SerialQueue {
 public:
  using Fn = void (*)(T*);
  SerialQueue(Fn taken, Fn run) : taken_(taken), run_(run) {}
  ~SerialQueue() {
#if defined(_WIN32)
    // A library's statics go after the process's other threads were ended,
    // the worker perhaps inside this queue's lock or its wait: neither the
    // lock nor the thread can be used any more (taking the lock hung the
    // process's exit once the DPC thread had run).
    if (thread_.joinable()) thread_.detach();
#else
    {
      std::lock_guard<std::mutex> lk(lock_);
      if (!items_.empty()) WakeLocked();  // one queued for a caller that has not yet run it
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
#endif
  }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  std::mutex& Lock() { return lock_; }
  // With Lock() held. `wake` false leaves the queue's thread asleep: the
  // caller runs the item itself (RunHere) or wakes the thread (Wake). Nor
  // does it start the thread: a thread started now would find the item
  // and could run it before the caller.
  void PushLocked(T* item, bool wake = true) {
    items_.push_back({item, ++next_});
    if (OneThread()) {
      if (!fiber_) fiber_ = FiberStart([](void* self) { static_cast<SerialQueue*>(self)->RunFiber(); }, this);
      return;
    }
    if (wake) WakeLocked();
  }
  // Items waiting, and whether one runs now.
  void State(size_t* queued, bool* running) {
    std::lock_guard<std::mutex> lk(lock_);
    *queued = items_.size();
    *running = running_;
  }
  void Wake() {
    std::lock_guard<std::mutex> lk(lock_);
    if (!items_.empty()) WakeLocked();
  }
  // Runs the queued items in order on the calling thread, unless the
  // queue's thread runs one now (it then runs the rest); false when the
  // caller ran none.
  bool RunHere() {
    if (OneThread()) return false;
    std::unique_lock<std::mutex> lk(lock_);
    bool ran = false;
    while (!running_ && !items_.empty()) {
      RunFront(lk);
      ran = true;
    }
    if (ran) done_.notify_all();
    if (ran && stop_) wake_.notify_all();  // the queue's thread waited for this one to end
    return ran;
  }
  // With Lock() held: takes a waiting item out; false when it is not queued.
  bool EraseLocked(T* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->item == item) {
        items_.erase(it);
        done_.notify_all();
        return true;
      }
    return false;
  }
  // Runs what is queued, then ends the thread; the next item starts another.
  void Quiesce() {
    if (OneThread()) {
      {
        std::lock_guard<std::mutex> lk(lock_);
        stop_ = true;
      }
      FiberWaitUntil([](void* self, uint64_t) { return !static_cast<SerialQueue*>(self)->fiber_; }, this);
      std::lock_guard<std::mutex> lk(lock_);
      stop_ = false;
      return;
    }
    {
      std::lock_guard<std::mutex> lk(lock_);
      if (!items_.empty()) WakeLocked();  // one queued for a caller that has not yet run it
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lk(lock_);
    stop_ = false;
  }
  // Returns once every item queued before the call, and the one running
  // then, has run or was taken out; items queued later are not waited for,
  // so a queue that other threads keep feeding cannot hold the caller. On
  // the queue's own thread it returns at once: the running item is the
  // caller itself.
  void WaitDone() {
    if (OneThread()) {
      if (fiber_ && CurrentFiber() == fiber_) return;
      struct Until {
        SerialQueue* q;
        uint64_t last;
      } until{this, 0};
      {
        std::lock_guard<std::mutex> lk(lock_);
        until.last = next_;
      }
      FiberWaitUntil(
          [](void* arg, uint64_t) {
            auto* u = static_cast<Until*>(arg);
            return u->q->DoneUpTo(u->last);
          },
          &until);
      return;
    }
    std::unique_lock<std::mutex> lk(lock_);
    if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) return;
    uint64_t last = next_;
    done_.wait(lk, [this, last] { return DoneUpTo(last); });
  }

 private:
  // With the lock held (or in the one-thread form): every item up to the
  // ticket has run or was taken out.
  bool DoneUpTo(uint64_t last) const {
    return (items_.empty() || items_.front().ticket > last) && !(running_ && runningTicket_ <= last);
  }

  // The one-thread form of Run: the queue's fiber, ended by a stop once the
  // queue is empty.
  void RunFiber() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
      if (items_.empty()) {
        if (stop_) break;
        lk.unlock();
        FiberWaitUntil(
            [](void* self, uint64_t) {
              auto* q = static_cast<SerialQueue*>(self);
              return q->stop_ || !q->items_.empty();
            },
            this);
        lk.lock();
        continue;
      }
      RunFront(lk);
    }
    fiber_ = nullptr;
  }

  // With the lock held and an item queued: takes the first item out and runs
  // it without the lock.
  void RunFront(std::unique_lock<std::mutex>& lk) {
    T* item = items_.front().item;
    runningTicket_ = items_.front().ticket;
    items_.pop_front();
    if (taken_) taken_(item);
    running_ = true;
    lk.unlock();
    run_(item);
    lk.lock();
    running_ = false;
  }

  // With the lock held: starts the queue's thread, or wakes it.
  void WakeLocked() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
      // An item another thread runs (RunHere) keeps the order: the next
      // waits for it.
      wake_.wait(lk, [this] { return !running_ && (stop_ || !items_.empty()); });
      if (items_.empty()) return;
      RunFront(lk);
      done_.notify_all();
    }
  }

  Fn taken_;
  Fn run_;
  std::mutex lock_;
  std::condition_variable wake_;  // the queue's thread waits for an item
  std::condition_variable done_;  // WaitDone waits for items to have run
  struct Entry {
    T* item;
    uint64_t ticket;  // its place in the order of queueing
  };
  std::deque<Entry> items_;
  uint64_t next_ = 0;
  uint64_t runningTicket_ = 0;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
  void* fiber_ = nullptr;  // the one-thread form's runner
};

}  // namespace km
