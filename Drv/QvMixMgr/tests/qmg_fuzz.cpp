// Any bytes as a mixer graph stream (a .qmg file), read part by part as the
// mixer reads it: the header, the columns' span at a position and beside
// the highest column already there (both from the first 8 bytes), each
// column's index, its plug-in count and each plug-in's class id and state.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Drv/QvMixMgr/qmgfile.h"

namespace {
// The mixer graph's class id, as the stream stores it.
const uint8_t kGraphClass[16] = {0x97, 0xC7, 0x23, 0x33, 0x20, 0xC8, 0xFB, 0x40,
                                 0xA1, 0x8B, 0xF7, 0x32, 0x1B, 0xF4, 0x14, 0x53};

struct Memory {
  const uint8_t* bytes;
  size_t size, at;
};
bool ReadMemory(void* context, void* buffer, uint32_t size) {
  auto* m = static_cast<Memory*>(context);
  if (size > m->size - m->at) return false;
  std::memcpy(buffer, m->bytes + m->at, size);
  m->at += size;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int32_t position, highest;
  std::memcpy(&position, data, 4);
  std::memcpy(&highest, data + 4, 4);
  Memory m{data + 8, size - 8, 0};
  qmg::Source s{ReadMemory, &m};
  qmg::Header h;
  int32_t span = 0;
  if (!qmg::ReadHeader(s, kGraphClass, &h) || !qmg::ColumnSpan(h, position, highest, &span)) return 0;
  const int64_t first = static_cast<int32_t>(h.firstColumn), last = static_cast<int32_t>(h.lastColumn);
  if (span && (first + span - 1 != last || int64_t{position} + span - 1 > INT32_MAX)) __builtin_trap();
  std::vector<uint8_t> state;
  for (int64_t previous = first - 1; span && previous != last;) {
    int32_t index = 0;
    uint32_t count = 0;
    if (!qmg::ReadColumnIndex(s, h, previous, &index) || !qmg::ReadPluginCount(s, &count)) break;
    if (index <= previous || index > last || count > qmg::kMaxPlugins) __builtin_trap();
    uint8_t id[16];
    uint32_t i = 0;
    while (i < count && qmg::ReadPlugin(s, id, &state)) ++i;
    if (i < count) break;
    previous = index;
  }
  return 0;
}
