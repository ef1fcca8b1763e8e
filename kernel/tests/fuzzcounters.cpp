// The coverage counters of the instrumented code (libFuzzer's inline 8-bit
// counters), for a fuzz target that runs its inputs in child processes.
// Compiled without coverage itself: its references to the counters'
// section bounds must not be the ones the instrumented code's registration
// takes.
#include <cstddef>
#include <cstdint>

extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));

uint8_t* FuzzCoverageCounters(size_t* count) {
  uint8_t* start = __start___sancov_cntrs;
  uint8_t* stop = __stop___sancov_cntrs;
  if (!start || stop <= start) {
    *count = 0;
    return nullptr;
  }
  *count = size_t(stop - start);
  return start;
}
