// The MIDI input port's queue of the caller's buffer headers, free of the
// platform: a circular list through each header's link word whose tail the
// port keeps (the tail's link is the head). Header is the platform's MIDI
// header record (its lpNext, dwFlags, dwBytesRecorded and first reserved
// word are used).
#pragma once
#include <cstdint>

namespace qvmidi {

// Header flags as the multimedia interface defines them.
constexpr uint32_t kHeaderDone = 1, kHeaderPrepared = 2, kHeaderInQueue = 4;
// The smallest header the ports take.
constexpr uint32_t kMinHeaderSize = 64;

template <class Header>
struct Queue {
  Header* tail = nullptr;

  // True when the header is one of the queued ones (its flags say nothing
  // sure: they are the caller's).
  bool Contains(const Header* h) const {
    if (!tail) return false;
    const Header* at = tail;
    do {
      if (at == h) return true;
      at = at->lpNext;
    } while (at != tail);
    return false;
  }
  // Appends a header that is not queued, marked in the queue and owned by
  // `owner`; a queued one is refused (false), since linking it again would
  // cut the queue.
  bool Append(Header* h, uintptr_t owner) {
    if (Contains(h)) return false;
    h->dwBytesRecorded = 0;
    h->dwFlags = (h->dwFlags & ~kHeaderDone) | kHeaderInQueue;
    h->dwReserved[0] = owner;
    if (tail) {
      h->lpNext = tail->lpNext;
      tail->lpNext = h;
    } else {
      h->lpNext = h;
    }
    tail = h;
    return true;
  }
  // The head taken out, marked done and out of the queue; null when empty.
  Header* TakeHead() {
    if (!tail) return nullptr;
    Header* head = tail->lpNext;
    if (head == tail)
      tail = nullptr;
    else
      tail->lpNext = head->lpNext;
    head->lpNext = nullptr;
    head->dwFlags = (head->dwFlags & ~kHeaderInQueue) | kHeaderDone;
    return head;
  }
};

}  // namespace qvmidi
