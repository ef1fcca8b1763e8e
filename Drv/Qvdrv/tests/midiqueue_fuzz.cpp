// The MIDI input port's queue of caller headers under any order of adds,
// re-adds and resets: each input byte adds one of eight headers (whatever
// flags it claims) or takes the head out. The queue must stay the circular
// list of exactly the headers added and not yet taken, in their order.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "Drv/Qvdrv/midiqueue.h"

namespace {
// The header words the queue uses, laid out as the caller's record.
struct Header {
  Header* lpNext;
  uint32_t dwBytesRecorded;
  uint32_t dwFlags;
  uintptr_t dwReserved[8];
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Header headers[8] = {};
  qvmidi::Queue<Header> queue;
  std::deque<Header*> expected;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t op = data[i];
    if (op & 0x80) {
      Header* head = queue.TakeHead();
      Header* want = expected.empty() ? nullptr : expected.front();
      if (head != want) __builtin_trap();
      if (head) {
        expected.pop_front();
        if (head->lpNext || (head->dwFlags & qvmidi::kHeaderInQueue) || !(head->dwFlags & qvmidi::kHeaderDone))
          __builtin_trap();
      }
      continue;
    }
    Header* h = &headers[op & 7];
    h->dwFlags = op >> 3 & 0x7;  // any flags a caller may leave
    bool queued = false;
    for (Header* e : expected) queued |= e == h;
    if (queue.Append(h, 0x51) == queued) __builtin_trap();
    if (!queued) expected.push_back(h);
  }
  // The list holds the expected headers in order, and closes on itself.
  const Header* at = queue.tail;
  for (size_t n = 0; n < expected.size(); ++n) {
    at = at->lpNext;
    if (at != expected[n]) __builtin_trap();
  }
  if (expected.empty() ? queue.tail != nullptr : at != queue.tail) __builtin_trap();
  return 0;
}
