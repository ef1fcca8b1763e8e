// A benchmark's operation timed beside a plain operation that does the same
// amount of plain work, in the same run and by the same clock, so that the
// ratio between the two stays meaningful on a machine that other work loads.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>

namespace bench {

// Runs op() once per iteration of the benchmark's loop, then plain() as
// many times, and sets the counter `name` to the plain operation's time
// over the operation's by the wall clock: 1 is as fast as the plain
// operation, 0.5 half as fast; `name`_cpu is the same by the thread's
// processor time, which a busy machine disturbs far less. Each runs in a
// stretch of its own so that neither evicts the other's data from the
// cache between calls.
template <class Op, class Plain>
void RunBeside(benchmark::State& state, const std::string& name, Op op, Plain plain) {
  struct Mark {
    std::chrono::steady_clock::time_point wall;
    timespec cpu;
  };
  auto mark = [] {
    Mark m{std::chrono::steady_clock::now(), {}};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &m.cpu);
    return m;
  };
  auto seconds = [](const Mark& a, const Mark& b, bool cpu) {
    if (!cpu) return std::chrono::duration<double>(b.wall - a.wall).count();
    return double(b.cpu.tv_sec - a.cpu.tv_sec) + double(b.cpu.tv_nsec - a.cpu.tv_nsec) * 1e-9;
  };
  const Mark opBegan = mark();
  for (auto _ : state) op();
  const Mark plainBegan = mark();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) plain();
  const Mark plainEnded = mark();
  for (const bool cpu : {false, true}) {
    const double opSeconds = seconds(opBegan, plainBegan, cpu);
    state.counters[cpu ? name + "_cpu" : name] = opSeconds > 0 ? seconds(plainBegan, plainEnded, cpu) / opSeconds : 0;
  }
}

}  // namespace bench
