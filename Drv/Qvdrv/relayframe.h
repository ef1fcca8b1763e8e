// The PDUs of one connection of the remote device service as its relay
// passes them between the client's TCP connection and the RPC runtime's
// local endpoint. The relay reads only the head of each fragment (its
// common header and the request's or answer's header behind it):
//   - from the client, a request's total size is bounded by what its
//     procedure can take: its allocation hint and the stub data of its
//     fragments, summed, may not pass the bound, and a connection that
//     sends past it, or sends what is no PDU, is refused (closed);
//   - from the runtime, the association group the connection belongs to
//     (the bind's answer) and the context handles the opens gave (the
//     open's answer), so that the end of a group's last connection ends
//     the sessions opened over it.
// Needs no Windows API: it builds and is tested everywhere.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvrelay {

// The stub data a request may carry: the I/O control its largest in
// buffer and its words; every other procedure (and a number no procedure
// has) a name and a few words. Both with room for the padding and the
// authentication trailers of its fragments.
constexpr uint32_t IoControlProcedure = 2;
constexpr uint32_t IoControlRequestBound = 0x100000 + 0x10000;
constexpr uint32_t SmallRequestBound = 0x4000;
uint32_t RequestBound(uint16_t procedure);

// The head of a fragment the relay reads: the common header (16 bytes),
// the request's or answer's header (8) and an open's answer (a context
// handle and the status: 24).
constexpr size_t HeadBytes = 48;

// The fragments of one direction of a connection, read as they pass: each
// fragment's head is handed to the reader once it is in (the whole
// fragment when it is shorter), the rest is counted.
class Framer {
 public:
  // The head of a fragment, in the byte order its data representation
  // names.
  struct Head {
    const uint8_t* bytes;
    size_t size;  // min(fragment length, HeadBytes)
    bool little;
    uint8_t type() const { return bytes[2]; }
    uint8_t flags() const { return bytes[3]; }
    uint32_t fragmentLength() const { return Word16(8); }
    uint32_t authLength() const { return Word16(10); }
    uint32_t callId() const { return Word32(12); }
    uint32_t Word16(size_t at) const;
    uint32_t Word32(size_t at) const;
  };

  // Reads `size` bytes of the stream; `onHead(const Head&)` says whether
  // a fragment may pass. Returns how many of the bytes may pass: all of
  // them, or those before the end of a head that was refused or that is
  // no PDU; from then on nothing passes. `ends` (may be null) gets the
  // offset past each fragment that ended in the bytes.
  template <class OnHead>
  size_t Read(const uint8_t* data, size_t size, OnHead onHead, std::vector<size_t>* ends = nullptr) {
    size_t at = 0;
    while (at < size && !m_refused) {
      if (m_bodyLeft) {
        const size_t take = size - at < m_bodyLeft ? size - at : m_bodyLeft;
        at += take;
        m_bodyLeft -= static_cast<uint32_t>(take);
        if (!m_bodyLeft && ends) ends->push_back(at);
        continue;
      }
      at += TakeHead(data + at, size - at);
      if (m_refused) return at;
      if (m_have < 16 || m_have < m_headSize) continue;
      const Head head{m_head, m_headSize, Little()};
      if (!onHead(head)) {
        m_refused = true;
        return at;
      }
      m_bodyLeft = head.fragmentLength() - static_cast<uint32_t>(m_headSize);
      m_have = m_headSize = 0;
      if (!m_bodyLeft && ends) ends->push_back(at);
    }
    return at;
  }
  bool refused() const { return m_refused; }

 private:
  size_t TakeHead(const uint8_t* data, size_t size);
  bool Little() const { return (m_head[4] & 0xF0) == 0x10; }

  uint8_t m_head[HeadBytes] = {};
  size_t m_have = 0;      // bytes of the head in
  size_t m_headSize = 0;  // the head's size, once the common header is in
  uint32_t m_bodyLeft = 0;
  bool m_refused = false;
};

// PDU types and flags of the connection-oriented protocol.
constexpr uint8_t PduRequest = 0, PduResponse = 2, PduFault = 3, PduBind = 11, PduBindAck = 12,
                  PduAlterContext = 14, PduAlterContextResponse = 15, PduAuth3 = 16, PduCancel = 18,
                  PduOrphaned = 19;
constexpr uint8_t FirstFragment = 0x01, LastFragment = 0x02, ObjectUuid = 0x80;

// One relayed connection: what passes each way, and what the relay learns
// of it. Not locked: the relay serialises its two directions.
class Connection {
 public:
  using Uuid = std::array<uint8_t, 16>;

  // The client's bytes: how many may pass to the runtime (fewer than
  // `size`: the connection is refused). `ends` (may be null) gets the
  // offset past each fragment that ended in them.
  size_t FromClient(const uint8_t* data, size_t size, std::vector<size_t>* ends = nullptr);
  // The runtime's bytes: all pass; what they say is noted.
  void FromService(const uint8_t* data, size_t size);

  bool refused() const { return m_client.refused(); }
  // Whether a request sent whole waits for its answer (an open may wait
  // on its device for a while).
  bool awaiting() const { return !m_awaited.empty(); }
  // The association group the runtime put the connection in (0: none yet).
  uint32_t group() const { return m_group; }
  // The context handles opened over the connection since the last take.
  std::vector<Uuid> TakeOpened();

 private:
  bool ClientFragment(const Framer::Head& head);
  bool ServiceFragment(const Framer::Head& head);
  bool RequestFragment(const Framer::Head& head);

  Framer m_client, m_service;
  // The request whose fragments are arriving (one at a time: a connection
  // carries one call's fragments together).
  bool m_requestOpen = false;
  uint32_t m_requestCall = 0, m_requestBound = 0, m_requestBytes = 0;
  uint16_t m_requestProcedure = 0;
  // The requests sent whose answer is to come, oldest first.
  struct Awaited {
    uint32_t call;
    uint16_t procedure;
  };
  std::vector<Awaited> m_awaited;
  uint32_t m_group = 0;
  std::vector<Uuid> m_opened;
};

}  // namespace qvrelay
