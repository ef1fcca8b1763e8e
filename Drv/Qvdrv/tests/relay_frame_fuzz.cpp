// The relay's reading of one connection's PDUs as any client and any
// runtime may send them: the first byte picks how the rest is split (its
// low bits the size of each piece, bit 7 whether the pieces alternate
// between the client's direction and the runtime's). Whatever comes, the
// reading never reads past what arrived, lets through no more than it was
// given, ends every fragment it reports inside what passed, and once it
// refused a connection lets nothing through any more.
#include <cstdint>
#include <vector>

#include "Drv/Qvdrv/relayframe.h"

namespace {
void Require(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = (data[0] & 0x3F) + 1;
  const bool alternate = data[0] & 0x80;
  qvrelay::Connection c;
  bool fromClient = true;
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    // A copy of its own, so that a read past the piece is caught.
    const std::vector<uint8_t> bytes(data + at, data + at + n);
    if (fromClient) {
      const bool wasRefused = c.refused();
      std::vector<size_t> ends;
      const size_t passed = c.FromClient(bytes.data(), bytes.size(), &ends);
      Require(passed <= n);
      Require(!wasRefused || passed == 0);
      Require(passed == n || c.refused());
      for (size_t i = 0; i < ends.size(); ++i) Require(ends[i] <= passed && (i == 0 || ends[i] > ends[i - 1]));
    } else {
      c.FromService(bytes.data(), bytes.size());
    }
    for (const auto& uuid : c.TakeOpened()) Require(uuid != qvrelay::Connection::Uuid{});
    if (alternate) fromClient = !fromClient;
  }
  return 0;
}
