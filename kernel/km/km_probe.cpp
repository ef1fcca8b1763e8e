// Whether a range of this process's memory can be read (or written): the
// test the platform's probe of a caller's buffer makes page by page. Kept
// apart from the rest of the simulated kernel, which does not see the
// platform's headers.
#include "kernel/km/km_probe.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace km {

namespace {

#ifdef _WIN32
bool Allows(DWORD protect, bool write) {
  if (protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
  const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return !write || (protect & writable) != 0;
}
#endif

}  // namespace

bool RangeAccessible(const void* address, size_t length, bool write) {
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = at + length;
  if (end < at) return false;
#ifdef _WIN32
  while (at < end) {
    MEMORY_BASIC_INFORMATION m;
    if (!VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) || m.State != MEM_COMMIT ||
        !Allows(m.Protect, write))
      return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    if (next <= at) return false;
    at = next;
  }
  return true;
#else
  // The process's mappings, in address order, with their permissions.
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return true;  // nothing to tell by: the platform's own fault will
  char line[512];
  while (at < end && std::fgets(line, sizeof line, maps)) {
    unsigned long long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%llx-%llx %4s", &from, &to, perms) != 3) continue;
    if (to <= at) continue;
    if (from > at || perms[0] != 'r' || (write && perms[1] != 'w')) break;
    at = static_cast<uintptr_t>(to);
  }
  std::fclose(maps);
  return at >= end;
#endif
}

}  // namespace km
