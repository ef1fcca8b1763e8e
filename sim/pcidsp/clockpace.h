// How much time the machine's clock thread hands the stream engines at each
// tick. A board's clock never stops, so time the thread lost (it woke late,
// or was held) is owed and made up over the next ticks rather than dropped:
// over any stretch the boards make their rate's frames per second of the
// wall clock. A real card never runs late, so a client must not feel the
// thread's lateness as a card running fast: a tick runs at most its own
// length, as the thread's ticks usually run (twice the running mean, at
// least `shortest`), and half of that again of what is owed. A thread held
// for long so makes up its time at most half as fast again as the card's
// rate, in steps no longer than a usual tick, and a machine whose ticks
// are long and uneven (a loaded one) still keeps the wall clock's pace. What is owed
// beyond `mostOwed` (a process held in a debugger, a suspended machine) is
// given up.
#pragma once

#include <algorithm>
#include <cstdint>

namespace simpcidsp {

class ClockPace {
 public:
  // Times in 100-ns units. Ticks longer than `longestUsual` count as that
  // long in the running mean.
  ClockPace(int64_t shortest, int64_t longestUsual, int64_t mostOwed)
      : m_shortest(shortest), m_longestUsual(longestUsual), m_mostOwed(mostOwed), m_usual(shortest / 2) {}

  // `elapsed` wall-clock time passed since the last tick: the time the
  // engines run now.
  int64_t Tick(int64_t elapsed) {
    elapsed = std::max<int64_t>(elapsed, 0);
    m_owed = std::min(m_owed + elapsed, m_mostOwed);
    const int64_t own = std::min(elapsed, std::max(m_shortest, 2 * m_usual));
    m_usual += (std::min(elapsed, m_longestUsual) - m_usual) / 16;
    const int64_t step = std::min(m_owed, own + own / 2);
    m_owed -= step;
    return step;
  }
  int64_t Owed() const { return m_owed; }

 private:
  int64_t m_shortest, m_longestUsual, m_mostOwed;
  int64_t m_usual;  // the running mean of a tick's length
  int64_t m_owed = 0;
};

}  // namespace simpcidsp
