// The relay's reading of one connection's PDUs, checked against the RPC
// runtime's own framing of what the relay lets through. The first byte
// picks how the rest is split: its low bits the size of each piece, bit 7
// whether the pieces alternate between the client's direction and the
// runtime's (the runtime's answers name the groups a client may join).
//
// The oracle reads the relay's messages to the runtime as the runtime reads
// its local endpoint: a fragment from one pipe message, its common header,
// then the header its type has, then the rest the fragment's length says;
// lengths and words in the machine's byte order, whatever the PDU's data
// representation names; a request's fragments gathered until the last,
// its buffer as large as the first one's allocation hint or the stub data
// that came, whichever is larger. Whatever the bytes, every message must
// be one whole fragment as the runtime reads it, a bind one the runtime can
// answer (below), a request the runtime
// gathers must stay within what its procedure can take, the messages are
// the client's bytes in order (a bind's group number aside, which must be
// the runtime's group the relay named by that number), and once the relay
// refused the connection nothing passes.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Drv/Qvdrv/relayframe.h"

namespace {

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// Words as the runtime reads them: in this machine's order.
uint16_t Native16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t Native32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The largest request the service's procedures take: the I/O control's
// 1 MB in buffer with room for its words and trailers, 16 KB for the rest.
uint32_t MostFor(uint16_t procedure) { return procedure == 2 ? 0x110000 : 0x4000; }

// The runtime's reading of a bind (or of an alteration of its context)
// that `body` bytes of the fragment carry before its trailer: the sizes of
// the fragments the client sends and takes, then its presentation context
// items, each read where its count says, with its transfer syntaxes.
// It builds its answer for every item (a result of 24 bytes each) and
// sends it as one fragment behind its own headers and its endpoint's name
// (the relay's is under 64 bytes), which the client must take; and it
// fragments its answers to calls by the sizes named, so each must leave
// room for a response's header. An item without a transfer syntax, or a
// bind without an item, leaves it nothing to answer.
void ReadBind(const uint8_t* m, size_t body) {
  Require(body >= 28);
  const size_t sends = Native16(m + 16), takes = Native16(m + 18), items = m[24];
  Require(sends > 24 && takes > 24 && items > 0);
  size_t at = 28;
  for (size_t i = 0; i < items; ++i) {
    Require(body >= at + 24);
    const size_t syntaxes = m[at + 2];
    Require(syntaxes > 0);
    at += 24 + 20 * syntaxes;
    Require(body >= at);
  }
  Require(24 + 2 + 64 + 4 + 24 * items <= takes);
}

// The runtime's reading of its end of one connection.
struct Runtime {
  bool inCall = false;
  uint16_t procedure = 0;
  uint64_t hint = 0, gathered = 0;

  // The header of a fragment type as the runtime reads it (0: none it reads).
  static size_t HeaderOf(uint8_t type, uint8_t flags) {
    switch (type) {
      case 0: return 24 + (flags & 0x80 ? 16 : 0);
      case 11: case 14: return 24;
      case 16: return 20;
      case 18: case 19: return 16;
      default: return 0;
    }
  }

  void Read(const uint8_t* m, size_t size) {
    Require(size >= 16);
    Require(m[0] == 5 && m[1] == 0);
    const size_t length = Native16(m + 8), auth = Native16(m + 10);
    const size_t header = HeaderOf(m[2], m[3]);
    Require(header && length >= header && length == size);  // the whole message, no more
    const size_t trailer = auth ? auth + 8 : 0;
    Require(length - header >= trailer);
    if (m[2] != 0) {
      Require(!inCall);  // the runtime would take it for the call's next fragment
      if (m[2] == 11 || m[2] == 14) ReadBind(m, length - trailer);
      return;
    }
    if (!inCall) {
      inCall = true;
      procedure = Native16(m + 22);
      hint = Native32(m + 16);
      gathered = 0;
    }
    gathered += length - header - trailer;
    Require((hint > gathered ? hint : gathered) <= MostFor(procedure));
    if (m[3] & 0x02) inCall = false;
  }
};

// The relay's numbers for groups, the same for each input.
uint32_t g_number;
uint32_t Number() { return ++g_number; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = (data[0] & 0x3F) + 1;
  const bool alternate = data[0] & 0x80;
  g_number = 0x70000000;
  qvrelay::GroupNames names{Number};
  qvrelay::Connection c{names};
  Runtime runtime;
  std::vector<uint8_t> client;   // every byte the client sent, in order
  size_t passedUpTo = 0;         // of them, those that passed
  std::map<uint32_t, uint32_t> told;  // the number the client was told: the runtime's group
  bool refused = false, fromClient = true;
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    // A copy of its own, so that a read past the piece is caught.
    const std::vector<uint8_t> bytes(data + at, data + at + n);
    if (fromClient) {
      client.insert(client.end(), bytes.begin(), bytes.end());
      const bool open = c.FromClient(bytes.data(), bytes.size(), [&](const uint8_t* m, size_t len) {
        Require(!refused);
        runtime.Read(m, len);
        Require(passedUpTo + len <= client.size());
        const uint8_t* sent = client.data() + passedUpTo;
        const bool bind = m[2] == 11 || m[2] == 14;
        for (size_t i = 0; i < len; ++i) Require(m[i] == sent[i] || (bind && i >= 20 && i < 24));
        if (bind && Native32(sent + 20)) {
          const auto it = told.find(Native32(sent + 20));
          Require(it != told.end() && it->second == Native32(m + 20));
        }
        passedUpTo += len;
        return true;
      });
      Require(open || c.refused());
      Require(!refused || !open);
      refused = !open;
    } else {
      c.FromService(bytes.data(), bytes.size(), [&](const uint8_t* m, size_t len) {
        Require(len >= 16 && Native16(m + 8) == len);
        if ((m[2] == 12 || m[2] == 15) && len >= 24 && Native32(m + 20)) told[Native32(m + 20)] = c.group();
        return true;
      });
    }
    for (const auto& uuid : c.TakeOpened()) Require(uuid != qvrelay::Connection::Uuid{});
    for (const auto& uuid : c.TakeNamed()) Require(uuid != qvrelay::Connection::Uuid{});
    if (alternate) fromClient = !fromClient;
  }
  return 0;
}
