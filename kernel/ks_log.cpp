// The event-log writer of the kernel services layer.
#include "kernel/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
DRIVER_OBJECT* g_logDriver;
const WCHAR NullText[] = u"(null)";

// Repeats of a recent warning or error (the same object, message, status and
// text; the data may differ) are counted instead of written, so that a caller that
// repeats a failing request cannot wrap the log over the entries before it.
// A count is written as one entry of the driver, its text followed by
// " (repeated N times)", when its entry leaves the table of recent entries
// (the least recently seen one makes room) or the driver unloads.
constexpr int RecentEntries = 8;
constexpr size_t FoldedChars = 48;  // longer texts are not folded
struct Recent {
  bool used;
  void* object;
  uint32_t messageId;
  NTSTATUS status;
  WCHAR text[FoldedChars + 1];
  uint32_t repeats;
  uint32_t seen;  // g_logClock at the last sighting
};
Recent g_recent[RecentEntries];
uint32_t g_logClock;
KSPIN_LOCK g_recentLock;

void WriteEntry(void* object, uint32_t messageId, NTSTATUS finalStatus, const WCHAR* text, uint32_t dumpLength,
                const void* dump);

// Writes the count of an entry's repeats, if it has any.
void WriteRepeats(const Recent& r) {
  if (!r.used || !r.repeats) return;
  char tail[40];
  int n = std::snprintf(tail, sizeof tail, " (repeated %u times)", r.repeats);
  WCHAR text[FoldedChars + sizeof tail];
  size_t at = std::char_traits<char16_t>::length(r.text);
  std::memcpy(text, r.text, at * 2);
  for (int i = 0; i < n; ++i) text[at++] = static_cast<unsigned char>(tail[i]);
  text[at] = 0;
  WriteEntry(g_logDriver, r.messageId, r.status, text, 0, nullptr);
}

// True when the entry repeats a recent one and was counted. Otherwise the
// entry takes the place of the least recently seen one, whose count goes
// to *evicted.
bool FoldRepeat(void* object, uint32_t messageId, NTSTATUS status, const WCHAR* text, Recent* evicted) {
  size_t chars = std::char_traits<char16_t>::length(text);
  // Informational entries (severity bits 01 or 00) each carry their own data.
  if (chars > FoldedChars || messageId >> 30 < 2) return false;
  KIRQL irql;
  KeAcquireSpinLock(&g_recentLock, &irql);
  ++g_logClock;
  Recent* oldest = &g_recent[0];
  for (Recent& r : g_recent) {
    if (r.used && r.object == object && r.messageId == messageId && r.status == status &&
        std::char_traits<char16_t>::compare(r.text, text, chars + 1) == 0) {
      if (r.repeats != UINT32_MAX) ++r.repeats;
      r.seen = g_logClock;
      KeReleaseSpinLock(&g_recentLock, irql);
      return true;
    }
    if (!r.used || (oldest->used && r.seen < oldest->seen)) oldest = &r;
  }
  *evicted = *oldest;
  *oldest = {true, object, messageId, status, {}, 0, g_logClock};
  std::memcpy(oldest->text, text, (chars + 1) * 2);
  KeReleaseSpinLock(&g_recentLock, irql);
  return false;
}
}  // namespace

void KsSetLogDriver(DRIVER_OBJECT* driver) {
  g_logDriver = driver;
  KeInitializeSpinLock(&g_recentLock);
  for (Recent& r : g_recent) r = {};
  g_logClock = 0;
}

void KsFlushLogRepeats() {
  for (Recent& r : g_recent) {
    KIRQL irql;
    KeAcquireSpinLock(&g_recentLock, &irql);
    Recent copy = r;
    r.repeats = 0;
    KeReleaseSpinLock(&g_recentLock, irql);
    WriteRepeats(copy);
  }
}

void KsLogEvent(void* object, uint32_t messageId, NTSTATUS finalStatus, const WCHAR* text, uint32_t dumpLength,
                const void* dump) {
  if (!object) object = g_logDriver;
  if (!object) return;
  if (!text) text = NullText;
  Recent evicted{};
  if (FoldRepeat(object, messageId, finalStatus, text, &evicted)) return;
  WriteRepeats(evicted);
  WriteEntry(object, messageId, finalStatus, text, dumpLength, dump);
}

namespace {
void WriteEntry(void* object, uint32_t messageId, NTSTATUS finalStatus, const WCHAR* text, uint32_t dumpLength,
                const void* dump) {
  if (!object) return;
  if (!dump) dumpLength = 0;
  // The packet holds at most ERROR_LOG_MAXIMUM_SIZE bytes: the text is cut
  // first to what fits alone, then the dump to what is left beside it.
  constexpr size_t Room = ERROR_LOG_MAXIMUM_SIZE - ErrorLogPacketHeader;
  size_t chars = std::char_traits<char16_t>::length(text);
  chars = std::min(chars, Room / 2 - 1);
  size_t textBytes = (chars + 1) * 2;
  size_t dumpBytes = std::min<size_t>(dumpLength, (Room - textBytes) & ~size_t(3));
  size_t size = ErrorLogPacketHeader + dumpBytes + textBytes;
  auto* p = static_cast<IO_ERROR_LOG_PACKET*>(IoAllocateErrorLogEntry(object, static_cast<uint8_t>(size)));
  if (!p) return;  // an entry that cannot be allocated is dropped
  auto* bytes = reinterpret_cast<uint8_t*>(p);
  p->ErrorCode = messageId;
  p->FinalStatus = finalStatus;
  p->EventCategory = KsEventCategory;
  p->DumpDataSize = static_cast<uint16_t>(dumpBytes);
  if (dumpBytes) std::memcpy(bytes + ErrorLogPacketHeader, dump, dumpBytes);
  p->NumberOfStrings = 1;
  p->StringOffset = static_cast<uint16_t>(ErrorLogPacketHeader + dumpBytes);
  std::memcpy(bytes + p->StringOffset, text, chars * 2);
  std::memset(bytes + p->StringOffset + chars * 2, 0, 2);
  IoWriteErrorLogEntry(p);
}
}  // namespace

void KsLogException(const WCHAR* routine, const void* record, uint32_t recordLength) {
  KsLogEvent(nullptr, 0xC0060004, STATUS_SUCCESS, routine, recordLength, record);
}
