// The priority of the simulated machine's own threads, apart from the
// simulated kernel's headers, which define the platform's names their way.
#include <windows.h>

namespace simmachine {

// The boards' clocks and the kernel's deferred calls run whatever else the
// machine does: their threads take the highest priority of the process.
void RunAboveTheMachinesWork() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

}  // namespace simmachine
