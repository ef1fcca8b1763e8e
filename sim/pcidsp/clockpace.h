// How much time the machine's clock thread hands the stream engines at each
// tick. A board's clock never stops, so time the thread lost (it woke late
// on a busy machine) is owed and made up over the next ticks rather than
// dropped: over any stretch the boards make their rate's frames per second
// of the wall clock. Each tick still runs at most `mostPerTick` of it, so
// that a late thread's catch-up comes as many short steps a client can
// follow, not as one burst; what is owed beyond `mostOwed` (a process held
// in a debugger, a suspended machine) is given up.
#pragma once

#include <algorithm>
#include <cstdint>

namespace simpcidsp {

class ClockPace {
 public:
  // Times in 100-ns units.
  ClockPace(int64_t mostPerTick, int64_t mostOwed) : m_mostPerTick(mostPerTick), m_mostOwed(mostOwed) {}

  // `elapsed` wall-clock time passed since the last tick: the time the
  // engines run now.
  int64_t Tick(int64_t elapsed) {
    m_owed = std::min(m_owed + std::max<int64_t>(elapsed, 0), m_mostOwed);
    const int64_t step = std::min(m_owed, m_mostPerTick);
    m_owed -= step;
    return step;
  }
  int64_t Owed() const { return m_owed; }

 private:
  int64_t m_mostPerTick;
  int64_t m_mostOwed;
  int64_t m_owed = 0;
};

}  // namespace simpcidsp
