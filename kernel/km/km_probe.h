// The simulated kernel's look at this process's memory map.
#pragma once
#include <cstddef>

namespace km {

// Whether every byte of the range is committed memory of this process that
// can be read, and written when `write`.
bool RangeAccessible(const void* address, size_t length, bool write);

}  // namespace km
