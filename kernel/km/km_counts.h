// Counts of the stream path's steps, kept always and cheaply: the board's
// interrupts, their service, the DPCs and the wave streams' waits. A
// stream that stops being served shows in them which step stopped; the
// simulated machine writes them once a second next to the board's files.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace km {

struct StreamCounts {
  std::atomic<uint64_t> interrupts{0};      // RaiseInterrupt calls
  std::atomic<uint64_t> claimed{0};         // interrupts a board's service routine took as its own
  std::atomic<uint64_t> stateDpcs{0};       // state DPCs the service routine queued
  std::atomic<uint64_t> stateSkipped{0};    // work for the DPC, one already due: none queued
  std::atomic<uint64_t> insertsRefused{0};  // KeInsertQueueDpc of a DPC already queued
  std::atomic<uint64_t> dpcsHere{0};        // DPCs run on the interrupted thread
  std::atomic<uint64_t> dpcsThread{0};      // DPCs run on the DPC thread
  std::atomic<uint64_t> halves{0};          // stream halves made ready
  std::atomic<uint64_t> waitsQueued{0};     // stream waits queued
  std::atomic<uint64_t> waitsAnswered{0};   // stream waits answered at once
  std::atomic<uint64_t> waitsCompleted{0};  // stream waits completed by the DPC
  std::atomic<uint64_t> waitsRefused{0};    // stream waits refused (the stream stopping)
  std::atomic<uint64_t> starts{0}, pauses{0}, stops{0};
  std::atomic<uint32_t> runningStreams{0};  // primaries running, at the last interrupt
  std::atomic<uint32_t> lastState{0};       // the board's state byte after its last interrupt
};
StreamCounts& Counts();
// One line: every count by name, and the DPC queue's state.
std::string CountsLine();

}  // namespace km
