#include "Drv/Qvdrv/relayframe.h"

#include <algorithm>
#include <cstring>

namespace qvrelay {
namespace {

constexpr size_t CallHeaderBytes = 24;  // a request's or an answer's headers
constexpr size_t AuthVerifierBytes = 8;   // the authentication trailer's own header
// The procedures that open a session (their answer is a context handle),
// and those whose request begins with the context handle of one.
constexpr uint16_t OpenProcedure = 0, KeyedOpenProcedure = 4;
constexpr bool NamesContext(uint16_t procedure) { return procedure == 1 || procedure == 2 || procedure == 5; }
constexpr size_t ContextHandleBytes = 20;  // attributes, then the UUID
// Calls and binds sent on one connection whose answer has not come, and
// context handles noted between two takes: a client has a few; more are
// refused (or not noted).
constexpr size_t MaxAwaited = 64;

// The header of a fragment a client may send, as the runtime reads it
// before its body (0: a type no client of the interface sends).
size_t ClientHeaderBytes(uint8_t type, uint8_t flags) {
  switch (type) {
    case PduRequest:
      return CallHeaderBytes + (flags & ObjectUuid ? 16 : 0);
    case PduBind:
    case PduAlterContext:
      return 24;  // the sizes of fragments it takes, the association group
    case PduAuth3:
      return 20;
    case PduCancel:
    case PduOrphaned:
      return CommonHeaderBytes;
    default:
      return 0;
  }
}

void Note(std::vector<Connection::Uuid>& list, const uint8_t* uuid) {
  Connection::Uuid u;
  std::memcpy(u.data(), uuid, u.size());
  if (u != Connection::Uuid{} && list.size() < MaxAwaited) list.push_back(u);
}

}  // namespace

uint32_t RequestBound(uint16_t procedure) {
  return procedure == IoControlProcedure ? IoControlRequestBound : SmallRequestBound;
}

bool BindShapeFits(const uint8_t* f, size_t n) {
  constexpr size_t itemsAt = 28, itemHeader = 4, syntaxBytes = 20;
  const uint32_t auth = Word16(f + 10);
  const size_t trailer = auth ? AuthVerifierBytes + auth : 0;
  if (n < trailer || n - trailer < itemsAt) return false;
  const size_t end = n - trailer;
  if (Word16(f + 16) < LeastFragmentSize || Word16(f + 18) < LeastFragmentSize) return false;
  const unsigned items = f[24];
  if (items == 0 || items > MostContextItems) return false;
  size_t at = itemsAt;
  for (unsigned i = 0; i < items; ++i) {
    // Its number, its count of transfer syntaxes, the abstract syntax,
    // then the transfer syntaxes.
    if (end - at < itemHeader + syntaxBytes) return false;
    const unsigned syntaxes = f[at + 2];
    if (syntaxes == 0 || syntaxes > MostTransferSyntaxes) return false;
    at += itemHeader + syntaxBytes;
    if (end - at < syntaxes * syntaxBytes) return false;
    at += syntaxes * syntaxBytes;
  }
  return true;
}

std::vector<uint8_t> BindRefusal(uint32_t call) {
  constexpr uint8_t LocalLimitExceeded = 2;
  std::vector<uint8_t> nak = {5, 0, PduBindNak, FirstFragment | LastFragment, 0x10, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0,
                              LocalLimitExceeded, 0, 1, 5, 0, 0, 0, 0};
  PutWord32(nak.data() + 12, call);
  return nak;
}

bool Assembler::CommonHeaderFits() const {
  const uint8_t* h = m_bytes.data();
  return h[0] == 5 && h[1] == 0 && (h[4] & 0xF0) == 0x10 && Word16(h + 8) >= CommonHeaderBytes;
}

uint32_t GroupNames::Outward(uint32_t group) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const Name& n : m_names)
    if (n.group == group) return n.outward;
  uint32_t outward;
  do outward = m_random();
  while (!outward || std::any_of(m_names.begin(), m_names.end(), [&](const Name& n) { return n.outward == outward; }));
  m_names.push_back({group, outward});
  return outward;
}

uint32_t GroupNames::Inward(uint32_t outward) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const Name& n : m_names)
    if (n.outward == outward) return n.group;
  return 0;
}

void GroupNames::Forget(uint32_t group) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_names.erase(std::remove_if(m_names.begin(), m_names.end(), [&](const Name& n) { return n.group == group; }),
                m_names.end());
}

std::vector<Connection::Uuid> Connection::TakeOpened() {
  std::vector<Uuid> opened;
  opened.swap(m_opened);
  return opened;
}

std::vector<Connection::Uuid> Connection::TakeNamed() {
  std::vector<Uuid> named;
  named.swap(m_named);
  return named;
}

// A client sends what a client of the interface sends, and nothing else;
// a fragment holds its header and its authentication trailer. The
// fragments of a request come together, with nothing between them.
bool Connection::ClientFragment(uint8_t* f, size_t n) {
  const uint8_t type = f[2];
  const size_t header = ClientHeaderBytes(type, f[3]);
  const uint32_t auth = Word16(f + 10);
  if (!header || n < header + (auth ? AuthVerifierBytes + auth : 0)) return false;
  if (m_requestOpen && type != PduRequest) return false;
  switch (type) {
    case PduRequest:
      return RequestFragment(f, n, header);
    case PduBind:
    case PduAlterContext:
      if (!BindShapeFits(f, n)) {
        if (type == PduBind) m_refusal = BindRefusal(Word32(f + 12));
        return false;
      }
      if (m_bindsAwaited >= MaxAwaited || !JoinGroup(f)) return false;
      ++m_bindsAwaited;
      return true;
    default:
      return true;
  }
}

// A bind that names a group names it by the relay's number for it, which
// becomes the runtime's; a number the relay did not give is refused.
bool Connection::JoinGroup(uint8_t* f) {
  const uint32_t named = Word32(f + 20);
  if (!named) return true;
  const uint32_t group = m_groups.Inward(named);
  if (!group) return false;
  PutWord32(f + 20, group);
  return true;
}

// The first fragment names the procedure and the stub data the request
// will carry in all (its allocation hint, 0 when not known); neither that
// hint nor the stub data that arrives may pass the procedure's bound.
bool Connection::RequestFragment(const uint8_t* f, size_t n, size_t header) {
  const uint8_t flags = f[3];
  const uint32_t call = Word32(f + 12), auth = Word16(f + 10);
  const auto stub = static_cast<uint32_t>(n - header - (auth ? AuthVerifierBytes + auth : 0));
  if (flags & FirstFragment) {
    if (m_requestOpen) return false;
    const auto procedure = static_cast<uint16_t>(Word16(f + 22));
    if (Word32(f + 16) > RequestBound(procedure)) return false;
    m_requestOpen = true;
    m_requestCall = call;
    m_requestProcedure = procedure;
    m_requestBound = RequestBound(procedure);
    m_requestBytes = 0;
    if (NamesContext(procedure) && stub >= ContextHandleBytes) Note(m_named, f + header + 4);
  } else if (!m_requestOpen || call != m_requestCall) {
    return false;
  }
  if (stub > m_requestBound - m_requestBytes) return false;
  m_requestBytes += stub;
  if (!(flags & LastFragment)) return true;
  m_requestOpen = false;
  if (m_awaited.size() >= MaxAwaited) return false;
  m_awaited.push_back({m_requestCall, m_requestProcedure});
  return true;
}

// What the runtime answers: the association group of a bind (named to the
// client by the relay's number), and the context handle of an open that
// succeeded (the UUID as it travels).
bool Connection::ServiceFragment(uint8_t* f, size_t n) {
  const uint8_t type = f[2];
  if (type == PduBindAck || type == PduAlterContextResponse || type == PduBindNak) {
    if (m_bindsAwaited) --m_bindsAwaited;
    if (type == PduBindNak || n < CallHeaderBytes) return true;
    if (const uint32_t group = Word32(f + 20)) {
      m_group = group;
      PutWord32(f + 20, m_groups.Outward(group));
    }
    return true;
  }
  if ((type != PduResponse && type != PduFault) || !(f[3] & FirstFragment) || m_awaited.empty()) return true;
  // The answer to the call it names; where the runtime names none it
  // knows (Wine's answers carry the number 1), to the oldest call: a
  // client waits for each answer before its next call on the connection.
  const uint32_t callId = Word32(f + 12);
  auto call = std::find_if(m_awaited.begin(), m_awaited.end(), [&](const Awaited& a) { return a.call == callId; });
  if (call == m_awaited.end()) call = m_awaited.begin();
  const uint16_t procedure = call->procedure;
  m_awaited.erase(call);
  constexpr size_t uuidAt = CallHeaderBytes + 4, statusAt = uuidAt + 16;
  if (procedure != OpenProcedure && procedure != KeyedOpenProcedure) return true;
  if (type != PduResponse || n < statusAt + 4 || Word32(f + statusAt) != 0) return true;
  Note(m_opened, f + uuidAt);
  return true;
}

}  // namespace qvrelay
