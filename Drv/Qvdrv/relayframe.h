// The PDUs of one connection of the remote device service as its relay
// passes them between the client's TCP connection and the RPC runtime's
// local endpoint. The relay collects each fragment whole before it judges
// it, and hands it on whole, as one piece: the runtime reads its local
// endpoint a fragment to a pipe message, and reads a fragment's lengths in
// the machine's byte order, whatever its data representation names; so a
// fragment whose data representation names another order is refused, and
// the relay and the runtime never read one fragment two ways.
//   - From the client, a request's total size is bounded by what its
//     procedure can take: its allocation hint and the stub data of its
//     fragments, summed, may not pass the bound. A connection that sends
//     past it, or sends what is no PDU, is refused (closed), and nothing
//     of the fragment that was refused reaches the runtime.
//   - A bind (or an alteration of its context) must have the shape of one
//     that the service's one interface needs: a few presentation context
//     items, each with a few transfer syntaxes, every item within the
//     fragment, and fragment sizes no smaller than every peer must take.
//     The runtime builds its answer for each item it is offered, and one
//     that offers it far more than a client of the interface ever does
//     can take it down; so a bind of any other shape never reaches it: the
//     client is told so by a refusal of the bind (its rejection reason
//     "local limit exceeded") and the connection is closed.
//   - The association groups of the runtime are named to the clients by
//     numbers of the relay's own, random (the runtime's are counted in
//     order): a bind may join only a group whose number the relay gave,
//     which no other client can read.
//   - From the runtime, the group the connection joined (the bind's answer)
//     and the context handles the opens gave (the open's answer); from the
//     client, the context handles its requests name. A connection's rights
//     come from these, its own, and never from another connection's.
// Needs no Windows API: it builds and is tested everywhere.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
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

// The bind shapes that pass: at most this many context items, each with
// one to this many transfer syntaxes, and fragment sizes of at least the
// size every peer must take.
constexpr unsigned MostContextItems = 4;
constexpr unsigned MostTransferSyntaxes = 4;
constexpr uint32_t LeastFragmentSize = 1432;
// Whether a bind or alter context fragment of `size` bytes (its common
// header and authentication trailer within it) has such a shape.
bool BindShapeFits(const uint8_t* fragment, size_t size);
// The refusal of a bind with call number `call`: a bind_nak that names
// the local limit and the protocol version 5.0.
std::vector<uint8_t> BindRefusal(uint32_t call);

// PDU types and flags of the connection-oriented protocol.
constexpr uint8_t PduRequest = 0, PduResponse = 2, PduFault = 3, PduBind = 11, PduBindAck = 12, PduBindNak = 13,
                  PduAlterContext = 14, PduAlterContextResponse = 15, PduAuth3 = 16, PduCancel = 18,
                  PduOrphaned = 19;
constexpr uint8_t FirstFragment = 0x01, LastFragment = 0x02, ObjectUuid = 0x80;
constexpr size_t CommonHeaderBytes = 16;

// A fragment's words, little-endian: the order of the machines the runtime
// runs on, and the only one the relay lets pass.
inline uint32_t Word16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Word32(const uint8_t* p) { return Word16(p) | Word16(p + 2) << 16; }
inline void PutWord32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fragments of one direction of a connection, collected whole. A
// fragment passes on only once all of it is in; what is kept is one
// fragment at most (its length is 16 bits).
class Assembler {
 public:
  // Takes `size` bytes; `whole(uint8_t* fragment, size_t size)` gets each
  // fragment once it is whole and says whether the stream goes on. False
  // once the stream is refused: a common header that is no PDU of this
  // protocol (version 5.0, little-endian, no shorter than itself), or a
  // fragment `whole` refused; from then on nothing is taken.
  template <class Whole>
  bool Feed(const uint8_t* data, size_t size, Whole whole) {
    while (size && !m_refused) {
      const size_t want = m_bytes.size() < CommonHeaderBytes ? CommonHeaderBytes : Word16(m_bytes.data() + 8);
      const size_t take = want - m_bytes.size() < size ? want - m_bytes.size() : size;
      m_bytes.insert(m_bytes.end(), data, data + take);
      data += take;
      size -= take;
      if (m_bytes.size() == CommonHeaderBytes && !CommonHeaderFits()) {
        m_refused = true;
        break;
      }
      if (m_bytes.size() >= CommonHeaderBytes && m_bytes.size() == Word16(m_bytes.data() + 8)) {
        m_refused = !whole(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
      }
    }
    return !m_refused;
  }
  bool refused() const { return m_refused; }

 private:
  bool CommonHeaderFits() const;

  std::vector<uint8_t> m_bytes;  // of the fragment coming in
  bool m_refused = false;
};

// The numbers of the runtime's association groups as the clients see them:
// each group gets a random number of its own, not 0, when the runtime first
// names it, until the relay forgets it (its last connection ended). Locked
// on its own: connections of every thread ask it.
class GroupNames {
 public:
  explicit GroupNames(uint32_t (*random)()) : m_random(random) {}
  // The clients' number for the runtime's group `group` (not 0).
  uint32_t Outward(uint32_t group);
  // The runtime's group a client's number stands for (0: none).
  uint32_t Inward(uint32_t outward);
  void Forget(uint32_t group);

 private:
  struct Name {
    uint32_t group, outward;
  };
  std::mutex m_lock;
  uint32_t (*m_random)();
  std::vector<Name> m_names;
};

// One relayed connection: what passes each way, and what the relay learns
// of it. Not locked: the relay serialises its two directions.
class Connection {
 public:
  using Uuid = std::array<uint8_t, 16>;
  explicit Connection(GroupNames& groups) : m_groups(groups) {}

  // The client's bytes: each fragment that is whole and may pass is handed
  // to `pass(const uint8_t*, size_t)` (false: the stream ends). False once
  // the connection is refused.
  template <class Pass>
  bool FromClient(const uint8_t* data, size_t size, Pass pass) {
    return m_client.Feed(data, size, [&](uint8_t* f, size_t n) { return ClientFragment(f, n) && pass(f, n); });
  }
  // The runtime's bytes: each whole fragment is handed to `pass` with the
  // group's number as the clients know it; what it says is noted. False
  // when they are no PDUs.
  template <class Pass>
  bool FromService(const uint8_t* data, size_t size, Pass pass) {
    return m_service.Feed(data, size, [&](uint8_t* f, size_t n) { return ServiceFragment(f, n) && pass(f, n); });
  }

  bool refused() const { return m_client.refused(); }
  // What the client is to be told of its refusal before the connection
  // closes (empty: nothing, the close says it).
  const std::vector<uint8_t>& refusal() const { return m_refusal; }
  // Whether a request sent whole waits for its answer (an open may wait on
  // its device for a while), and whether a bind does.
  bool awaiting() const { return !m_awaited.empty(); }
  bool bindAwaited() const { return m_bindsAwaited != 0; }
  // The association group of the runtime the connection is in (0: none
  // yet).
  uint32_t group() const { return m_group; }
  // The context handles opened over the connection, and those its requests
  // named, since the last take.
  std::vector<Uuid> TakeOpened();
  std::vector<Uuid> TakeNamed();

 private:
  bool ClientFragment(uint8_t* f, size_t n);
  bool ServiceFragment(uint8_t* f, size_t n);
  bool RequestFragment(const uint8_t* f, size_t n, size_t header);
  bool JoinGroup(uint8_t* f);

  GroupNames& m_groups;
  Assembler m_client, m_service;
  // The request whose fragments are arriving (one at a time: a connection
  // carries one call's fragments together).
  bool m_requestOpen = false;
  uint32_t m_requestCall = 0, m_requestBound = 0, m_requestBytes = 0;
  uint16_t m_requestProcedure = 0;
  // The requests sent whose answer is to come, oldest first, and the binds.
  struct Awaited {
    uint32_t call;
    uint16_t procedure;
  };
  std::vector<Awaited> m_awaited;
  uint32_t m_bindsAwaited = 0;
  uint32_t m_group = 0;
  std::vector<Uuid> m_opened, m_named;
  std::vector<uint8_t> m_refusal;
};

}  // namespace qvrelay
