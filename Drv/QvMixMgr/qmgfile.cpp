// The mixer graph's stream, read part by part.
#include "Drv/QvMixMgr/qmgfile.h"

#include <cstring>

namespace qmg {

// A header is accepted only when all 16 class id bytes match, the version is not above kVersion
// and the declared size is at least the 52 bytes this reader knows; a larger size from a later
// writer still passes.
bool HeaderAccepted(const Header& h, const uint8_t clsid[16]) {
  return std::memcmp(h.clsid, clsid, 16) == 0 && h.version <= kVersion && h.size >= kHeaderSize;
}

bool ReadHeader(Source& s, const uint8_t clsid[16], Header* h) {
  *h = {};
  // The header is zeroed first, then its identifying 24 bytes are read and checked before the
  // rest, so a stream of another class fails after only 24 bytes are consumed.
  auto* bytes = reinterpret_cast<uint8_t*>(h);
  if (!s.Read(bytes, kHeaderHead) || !HeaderAccepted(*h, clsid)) return false;
  if (!s.Read(bytes + kHeaderHead, kHeaderSize - kHeaderHead)) return false;
  // The bytes of a longer header beyond the 52 are skipped in pieces of at most 64; for example, a
  // size of 60 leaves 8 bytes, read in one piece.
  for (uint32_t rest = h->size - kHeaderSize; rest;) {
    uint8_t skip[64];
    uint32_t n = rest < sizeof skip ? rest : sizeof skip;
    if (!s.Read(skip, n)) return false;
    rest -= n;
  }
  return true;
}

bool ColumnSpan(const Header& h, int32_t position, int32_t highest, int32_t* span) {
  constexpr int64_t Max = INT32_MAX;
  // Both fields are taken as signed 32-bit values and then widened, so an empty range stored as 0
  // and 0xFFFFFFFF gives first 0, last -1 and n 0, and no sum below can overflow.
  const int64_t first = static_cast<int32_t>(h.firstColumn), last = static_cast<int32_t>(h.lastColumn);
  // For example, first 0 and last 2 with position 1 and highest 4: n is 3, the loaded columns take
  // 1 to 3, and the old columns up to 4 move to at most 7.
  const int64_t n = last - first + 1;
  *span = 0;
  if (n <= 0) return true;
  // The loaded columns land at position .. position + n - 1, the ones
  // already there move up by n.
  if (n > Max || position + n - 1 > Max || (highest >= position && highest + n > Max)) return false;
  *span = static_cast<int32_t>(n);
  return true;
}

bool ReadColumnIndex(Source& s, const Header& h, int64_t previous, int32_t* index) {
  uint32_t word = 0;
  if (!s.Read(&word, 4)) return false;
  const int64_t i = static_cast<int32_t>(word);
  // Indexes must rise strictly, so a repeated or backward index fails, as does one past the
  // header's last column; the first column is compared against first - 1.
  if (i <= previous || i > static_cast<int32_t>(h.lastColumn)) return false;
  *index = static_cast<int32_t>(i);
  return true;
}

bool ReadPluginCount(Source& s, uint32_t* count) { return s.Read(count, 4) && *count <= kMaxPlugins; }

bool ReadPlugin(Source& s, uint8_t clsid[16], std::vector<uint8_t>* state) {
  uint32_t length = 0;
  // The length is checked against kMaxState before the resize, so an oversized length never
  // allocates; a zero length reads nothing more.
  if (!s.Read(clsid, 16) || !s.Read(&length, 4) || length > kMaxState) return false;
  state->resize(length);
  return length == 0 || s.Read(state->data(), length);
}

}  // namespace qmg
