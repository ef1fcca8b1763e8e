// A snapshot of the simulated machine inside the fuzzing process, so that a
// machine booted once can be put back to its booted state after each input
// without booting again or forking: the machine's heap objects come from an
// arena of their own while it runs, its global data is gathered into one
// section by the link (machine_state.ld), and a restore copies both back as
// they were when the snapshot was taken. Everything the driver, the
// simulated kernel and the board models keep lives in those two places, so
// the same input always starts from the same bytes and gives the same run.
//
// The arena keeps AddressSanitizer's checks: every block has poisoned bytes
// before and after it, a freed block stays poisoned and is not reused until
// the next restore, and a new block is filled with the sanitizer
// allocator's pattern.
#pragma once
#include <cstddef>

namespace machinesnap {

// Whether this binary was linked with the machine's data gathered.
bool Available();

// While entered, every operator new in the process is served from the
// arena (only the machine runs then); a delete of a block from before
// keeps the block, as the snapshot may still refer to it.
void Enter();
void Leave();

// The machine's data and the arena as they are now become the snapshot.
// No thread of the machine may run.
void Take();
// Back to the snapshot: the data and the arena as taken, the blocks made
// since then gone. No thread of the machine may run.
void Restore();
// Bytes the snapshot holds (data and arena).
size_t Bytes();

// The threads of the process now, and a wait (at most a minute, then a
// trap) until no more than `count` are left: the machine's threads end
// after their last touch of the arena.
size_t Threads();
void WaitForThreads(size_t count);

}  // namespace machinesnap
