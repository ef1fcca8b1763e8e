// The machine snapshot of kernel_dispatch_fuzz (machinesnap.h): the arena
// that serves operator new while the machine runs, and the copies of the
// arena and of the machine's data section.
#include "kernel/tests/machinesnap.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <dirent.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// The bounds of the machine's data (machine_state.ld); absent without it.
extern "C" char hrl_machine_state_begin[] __attribute__((weak));
extern "C" char hrl_machine_state_end[] __attribute__((weak));

#define NO_ASAN __attribute__((no_sanitize("address")))
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {
constexpr size_t ArenaBytes = sizeof(void*) == 8 ? size_t(1) << 30 : size_t(256) << 20;
constexpr size_t Granule = 16;  // block alignment; each block's header is one granule
constexpr uint32_t LiveBlock = 0x4B4C424C, FreedBlock = 0x4B4C4246, Padding = 0x4B4C4250;
// New blocks are filled with the sanitizer allocator's pattern, whole, so
// that nothing an earlier input left in the arena shows through.
constexpr int FillByte = 0xBE;

struct Header {
  uint64_t size;
  uint32_t state;
  uint32_t unused;
};
static_assert(sizeof(Header) == Granule);

struct Range {
  size_t at, size;
};
// A block of the ordinary heap that the machine's data refers to: made
// before the arena (at the program's start), kept with the snapshot.
struct Kept {
  uint8_t* block;
  size_t size;
  uint8_t* copy;
};
constexpr size_t MaxKept = 4096;

uint8_t* g_arena = nullptr;
size_t g_top = 0;  // bytes of the arena in use
std::atomic<bool> g_entered{false};
std::mutex g_lock;

// The snapshot.
uint8_t* g_savedArena = nullptr;
size_t g_savedTop = 0;
uint8_t* g_savedData = nullptr;
Range* g_live = nullptr;  // the blocks alive in it
size_t g_liveCount = 0;
Kept* g_kept = nullptr;
size_t g_keptCount = 0;
bool g_taken = false;

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

void* Pages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "machine snapshot: no room for %zu bytes\n", bytes);
    std::abort();
  }
  return p;
}

// The arena at the same address in every run where the host allows, so
// that what the driver derives from its objects' addresses (cookies, lists
// in address order) is the same in every run too.
uint8_t* MakeArena() {
  if (sizeof(void*) == 8) {
    void* want = reinterpret_cast<void*>(uintptr_t(0x510000000000ull));
    void* p = mmap(want, ArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                   -1, 0);
    if (p == want) return static_cast<uint8_t*>(p);
    if (p != MAP_FAILED) munmap(p, ArenaBytes);
  }
  return static_cast<uint8_t*>(Pages(ArenaBytes));
}

bool InArena(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return g_arena && b >= g_arena && b < g_arena + ArenaBytes;
}

NO_ASAN void* ArenaAllocate(size_t size, size_t align) {
  align = std::max(align, Granule);
  uint8_t* block;
  size_t from, at, end;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    if (!g_arena) g_arena = MakeArena();
    from = g_top;
    at = RoundUp(from + sizeof(Header), align);
    end = at + RoundUp(std::max<size_t>(size, 1), Granule);
    if (end > ArenaBytes) return nullptr;
    // Padding before an over-aligned block is marked, so that the blocks
    // can be walked.
    for (size_t pad = from; pad + sizeof(Header) < at; pad += Granule)
      *reinterpret_cast<Header*>(g_arena + pad) = {0, Padding, 0};
    *reinterpret_cast<Header*>(g_arena + at - sizeof(Header)) = {size, LiveBlock, 0};
    g_top = end;
    block = g_arena + at;
  }
  // Poisoned: the header and padding before the block, the rounding after
  // it, and the granule past it where the next block's header will go.
  __asan_poison_memory_region(g_arena + from, std::min(end + Granule, ArenaBytes) - from);
  __asan_unpoison_memory_region(block, size);
  std::memset(block, FillByte, size);
  return block;
}

NO_ASAN void ArenaFree(void* p) {
  auto* h = reinterpret_cast<Header*>(static_cast<uint8_t*>(p) - sizeof(Header));
  size_t size;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    if (reinterpret_cast<uintptr_t>(p) % Granule || h->state != LiveBlock) {
      std::fprintf(stderr, "machine snapshot: free of %p, which is no live block of the arena\n", p);
      std::abort();
    }
    h->state = FreedBlock;
    size = h->size;
  }
  __asan_poison_memory_region(p, RoundUp(std::max<size_t>(size, 1), Granule));
}

void* Allocate(size_t size, size_t align, bool orNull) {
  void* p;
  if (g_entered.load(std::memory_order_relaxed))
    p = ArenaAllocate(size, align);
  else if (align > Granule)
    p = std::aligned_alloc(align, RoundUp(std::max<size_t>(size, 1), align));
  else
    p = std::malloc(std::max<size_t>(size, 1));
  if (!p && !orNull) throw std::bad_alloc();
  return p;
}

void Free(void* p) {
  if (!p) return;
  if (InArena(p))
    ArenaFree(p);
  else if (!g_taken || !g_entered.load(std::memory_order_relaxed))
    std::free(p);
  // else: a block from before the machine's arena, which the snapshot may
  // refer to; it stays.
}

// Plain copies over memory whose sanitizer shadow marks redzones (the
// machine's global data): word by word, never through the checked memcpy,
// and without the fuzzer's coverage hooks on every word.
NO_ASAN NO_COVERAGE void CopyPlain(void* to, const void* from, size_t bytes) {
  auto* d = static_cast<volatile uint8_t*>(to);
  auto* s = static_cast<const volatile uint8_t*>(from);
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= bytes; i += sizeof(uint64_t))
    *reinterpret_cast<volatile uint64_t*>(d + i) = *reinterpret_cast<const volatile uint64_t*>(s + i);
  for (; i < bytes; ++i) d[i] = s[i];
}

// The blocks of the arena alive now.
NO_ASAN void ListLive() {
  size_t count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    count = 0;
    for (size_t at = 0; at < g_top;) {
      const Header* h = reinterpret_cast<const Header*>(g_arena + at);
      const uint32_t state = h->state;
      const size_t size = h->size;  // read here: the helpers below are checked
      at += sizeof(Header);
      if (state == Padding) continue;
      if (state == LiveBlock) {
        if (pass) g_live[count] = {at, size};
        ++count;
      }
      at += RoundUp(size ? size : 1, Granule);
    }
    if (!pass) g_live = static_cast<Range*>(Pages(std::max<size_t>(count, 1) * sizeof(Range)));
  }
  g_liveCount = count;
}

// Adds the heap block that starts at `word`, if it is one and not yet kept.
void KeepIfBlock(uintptr_t word) {
  const void* p = reinterpret_cast<const void*>(word);
  if (!word || InArena(p) || !__sanitizer_get_ownership(p)) return;
  for (size_t i = 0; i < g_keptCount; ++i)
    if (g_kept[i].block == p) return;
  if (g_keptCount == MaxKept) {
    std::fprintf(stderr, "machine snapshot: more than %zu blocks from before the arena\n", MaxKept);
    std::abort();
  }
  g_kept[g_keptCount++] = {static_cast<uint8_t*>(const_cast<void*>(p)), __sanitizer_get_allocated_size(p), nullptr};
}

NO_ASAN void ScanWords(const uint8_t* from, size_t bytes) {
  for (size_t i = 0; i + sizeof(uintptr_t) <= bytes; i += sizeof(uintptr_t))
    KeepIfBlock(*reinterpret_cast<const uintptr_t*>(from + i));
}

// The blocks of the ordinary heap reachable from the machine's data and
// arena (containers made at the program's start keep their first nodes
// there), with copies of their bytes.
void KeepEarlyBlocks(const uint8_t* data, size_t dataBytes) {
  g_kept = static_cast<Kept*>(Pages(MaxKept * sizeof(Kept)));
  ScanWords(data, dataBytes);
  for (size_t i = 0; i < g_liveCount; ++i) ScanWords(g_arena + g_live[i].at, g_live[i].size);
  for (size_t i = 0; i < g_keptCount; ++i) ScanWords(g_kept[i].block, g_kept[i].size);
  for (size_t i = 0; i < g_keptCount; ++i) {
    g_kept[i].copy = static_cast<uint8_t*>(Pages(g_kept[i].size));
    std::memcpy(g_kept[i].copy, g_kept[i].block, g_kept[i].size);
  }
}

size_t DataBytes() { return size_t(hrl_machine_state_end - hrl_machine_state_begin); }
}  // namespace

namespace machinesnap {

bool Available() { return hrl_machine_state_begin && +hrl_machine_state_end > +hrl_machine_state_begin; }

void Enter() { g_entered = true; }
void Leave() { g_entered = false; }

void Take() {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!g_arena) g_arena = MakeArena();
  g_savedData = static_cast<uint8_t*>(Pages(DataBytes()));
  CopyPlain(g_savedData, hrl_machine_state_begin, DataBytes());
  g_savedTop = g_top;
  g_savedArena = static_cast<uint8_t*>(Pages(std::max<size_t>(g_top, 1)));
  CopyPlain(g_savedArena, g_arena, g_top);
  ListLive();
  KeepEarlyBlocks(reinterpret_cast<const uint8_t*>(hrl_machine_state_begin), DataBytes());
  // The leak check at the end finds the blocks the arena refers to.
  __lsan_register_root_region(g_arena, g_savedTop);
  g_taken = true;
}

void Restore() {
  std::lock_guard<std::mutex> lk(g_lock);
  const size_t used = std::min(std::max(g_top, g_savedTop) + Granule, ArenaBytes);
  __asan_unpoison_memory_region(g_arena, used);
  std::memcpy(g_arena, g_savedArena, g_savedTop);
  __asan_poison_memory_region(g_arena, used);
  for (size_t i = 0; i < g_liveCount; ++i) __asan_unpoison_memory_region(g_arena + g_live[i].at, g_live[i].size);
  g_top = g_savedTop;
  CopyPlain(hrl_machine_state_begin, g_savedData, DataBytes());
  for (size_t i = 0; i < g_keptCount; ++i) std::memcpy(g_kept[i].block, g_kept[i].copy, g_kept[i].size);
}

size_t Bytes() {
  size_t n = g_savedTop + DataBytes();
  for (size_t i = 0; i < g_keptCount; ++i) n += g_kept[i].size;
  return n;
}

size_t Threads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

void WaitForThreads(size_t count) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (Threads() > count) {
    sched_yield();
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 60) {
      std::fprintf(stderr, "machine snapshot: a thread of the machine is still running after a minute\n");
      std::abort();
    }
  }
}

}  // namespace machinesnap

// Every form of the process's operator new and delete goes through the
// arena switch.
void* operator new(size_t n) { return Allocate(n, Granule, false); }
void* operator new[](size_t n) { return Allocate(n, Granule, false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n, Granule, true); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n, Granule, true); }
void* operator new(size_t n, std::align_val_t a) { return Allocate(n, size_t(a), false); }
void* operator new[](size_t n, std::align_val_t a) { return Allocate(n, size_t(a), false); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, size_t(a), true);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, size_t(a), true);
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
