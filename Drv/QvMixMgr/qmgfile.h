// The mixer graph's stream (what a .qmg file holds), free of the platform:
// a 52-byte header, then the columns from the first index to the last in
// ascending order, each its index word, its plug-in count and per plug-in
// its class id, the length of its state and the state. The mixer reads its
// streams through these functions; every count, length and index is
// checked here before anything is made of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmg {

constexpr uint16_t kHeaderSize = 52;
constexpr uint16_t kVersion = 0x0100;
constexpr uint32_t kHeaderHead = 24;          // size, version, zero and class id: what identifies a stream
constexpr uint32_t kMaxPlugins = 256;         // in one column
constexpr uint32_t kMaxState = 16u << 20;     // bytes of one plug-in's state

#pragma pack(push, 1)
struct Header {
  uint16_t size;
  uint16_t version;
  uint32_t zero;
  uint8_t clsid[16];
  uint32_t firstVisible, visibleCount, columnWidth, vscroll, voffset;
  uint32_t firstColumn, lastColumn;  // no columns: last below first (0 and 0xFFFFFFFF)
};
#pragma pack(pop)
static_assert(sizeof(Header) == kHeaderSize, "the stream header is 52 bytes");
static_assert(offsetof(Header, firstVisible) == kHeaderHead, "view fields follow the class id");

// Where the bytes come from: read fills all `size` bytes or fails.
struct Source {
  bool (*read)(void* context, void* buffer, uint32_t size);
  void* context;
  bool Read(void* buffer, uint32_t size) { return read(context, buffer, size); }
};

// The first 24 bytes of a stream this reader takes: the mixer graph's class
// id, a version up to this one and a header of at least 52 bytes.
bool HeaderAccepted(const Header& h, const uint8_t clsid[16]);
// The header; the rest of a longer one (a later writer's) is skipped.
bool ReadHeader(Source& s, const uint8_t clsid[16], Header* h);

// The number of columns the header announces (0 for none), when the
// columns placed from `position` on and those already there from
// `position` up to `highest` (shifted by that number) all keep indexes a
// 32-bit signed number holds; false otherwise.
bool ColumnSpan(const Header& h, int32_t position, int32_t highest, int32_t* span);
// The next column's index: above `previous` (first - 1 for the first one)
// and not beyond the last.
bool ReadColumnIndex(Source& s, const Header& h, int64_t previous, int32_t* index);

// A column's plug-in count (at most kMaxPlugins), and each plug-in's class
// id and state (at most kMaxState bytes).
bool ReadPluginCount(Source& s, uint32_t* count);
bool ReadPlugin(Source& s, uint8_t clsid[16], std::vector<uint8_t>* state);

}  // namespace qmg
