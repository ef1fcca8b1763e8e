#include "Drv/Qvdrv/relayframe.h"

#include <algorithm>
#include <cstring>

namespace qvrelay {
namespace {

constexpr size_t CommonHeaderBytes = 16;
constexpr size_t CallHeaderBytes = 24;  // a request's or an answer's headers
// The procedures that open a session: their answer is a context handle.
constexpr uint16_t OpenProcedure = 0, KeyedOpenProcedure = 4;
// Requests sent on one connection whose answer has not come: a client has
// one at a time; more than this are refused.
constexpr size_t MaxCallsAwaited = 64;

}  // namespace

uint32_t RequestBound(uint16_t procedure) {
  return procedure == IoControlProcedure ? IoControlRequestBound : SmallRequestBound;
}

uint32_t Framer::Head::Word16(size_t at) const {
  return little ? uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 : uint32_t{bytes[at]} << 8 | bytes[at + 1];
}
uint32_t Framer::Head::Word32(size_t at) const {
  return little ? Word16(at) | Word16(at + 2) << 16 : Word16(at) << 16 | Word16(at + 2);
}

// Takes bytes of the head; once the common header is in, it must be a PDU
// of this protocol's version, no shorter than its own header.
size_t Framer::TakeHead(const uint8_t* data, size_t size) {
  const size_t want = (m_have < CommonHeaderBytes ? CommonHeaderBytes : m_headSize) - m_have;
  const size_t take = std::min(want, size);
  std::memcpy(m_head + m_have, data, take);
  m_have += take;
  if (m_have == CommonHeaderBytes && !m_headSize) {
    const Head head{m_head, m_have, Little()};
    const uint32_t length = head.fragmentLength();
    if (m_head[0] != 5 || m_head[1] > 1 || length < CommonHeaderBytes) {
      m_refused = true;
      return take;
    }
    m_headSize = std::min<size_t>(length, HeadBytes);
  }
  return take;
}

size_t Connection::FromClient(const uint8_t* data, size_t size, std::vector<size_t>* ends) {
  return m_client.Read(data, size, [this](const Framer::Head& h) { return ClientFragment(h); }, ends);
}

void Connection::FromService(const uint8_t* data, size_t size) {
  m_service.Read(data, size, [this](const Framer::Head& h) { return ServiceFragment(h); });
}

std::vector<Connection::Uuid> Connection::TakeOpened() {
  std::vector<Uuid> opened;
  opened.swap(m_opened);
  return opened;
}

// A client sends what a client of the interface sends, and nothing else.
bool Connection::ClientFragment(const Framer::Head& head) {
  switch (head.type()) {
    case PduRequest:
      return RequestFragment(head);
    case PduOrphaned:
      if (m_requestOpen && head.callId() == m_requestCall) m_requestOpen = false;
      return true;
    case PduBind:
    case PduAlterContext:
    case PduAuth3:
    case PduCancel:
      return true;
    default:
      return false;
  }
}

// A request's fragments come together, the first naming the procedure and
// the stub data the request will carry in all (its allocation hint, 0 when
// not known); neither that hint nor the stub data that arrives may pass
// the procedure's bound.
bool Connection::RequestFragment(const Framer::Head& head) {
  if (head.size < CallHeaderBytes) return false;
  const uint32_t allocationHint = head.Word32(16);
  const auto procedure = static_cast<uint16_t>(head.Word16(22));
  size_t overhead = CallHeaderBytes + (head.flags() & ObjectUuid ? 16 : 0);
  if (head.authLength()) overhead += 8 + head.authLength();
  const uint32_t stub =
      head.fragmentLength() > overhead ? head.fragmentLength() - static_cast<uint32_t>(overhead) : 0;
  if (head.flags() & FirstFragment) {
    if (m_requestOpen) return false;
    m_requestOpen = true;
    m_requestCall = head.callId();
    m_requestProcedure = procedure;
    m_requestBound = RequestBound(procedure);
    m_requestBytes = 0;
    if (allocationHint > m_requestBound) return false;
  } else if (!m_requestOpen || head.callId() != m_requestCall) {
    return false;
  }
  if (stub > m_requestBound - m_requestBytes) return false;
  m_requestBytes += stub;
  if (!(head.flags() & LastFragment)) return true;
  m_requestOpen = false;
  if (m_awaited.size() >= MaxCallsAwaited) return false;
  m_awaited.push_back({m_requestCall, m_requestProcedure});
  return true;
}

// What the runtime answers: the association group of a bind, and the
// context handle of an open that succeeded (the UUID as it travels, in the
// runtime's order, as the open's answer carries it to the client).
bool Connection::ServiceFragment(const Framer::Head& head) {
  const uint8_t type = head.type();

  if ((type == PduBindAck || type == PduAlterContextResponse) && head.size >= CallHeaderBytes) {
    if (const uint32_t group = head.Word32(20)) m_group = group;
    return true;
  }
  if ((type != PduResponse && type != PduFault) || !(head.flags() & FirstFragment) || m_awaited.empty()) return true;
  // The answer to the call it names; where the runtime names none it
  // knows (Wine's answers carry the number 1), to the oldest call: a
  // client waits for each answer before its next call on the connection.
  auto call = std::find_if(m_awaited.begin(), m_awaited.end(),
                           [&](const Awaited& a) { return a.call == head.callId(); });
  if (call == m_awaited.end()) call = m_awaited.begin();
  const uint16_t procedure = call->procedure;
  m_awaited.erase(call);
  constexpr size_t uuidAt = CallHeaderBytes + 4, statusAt = uuidAt + 16;
  if (procedure != OpenProcedure && procedure != KeyedOpenProcedure) return true;
  if (type != PduResponse || head.size < statusAt + 4 || head.Word32(statusAt) != 0) return true;
  Uuid uuid;
  std::memcpy(uuid.data(), head.bytes + uuidAt, uuid.size());
  if (uuid != Uuid{}) m_opened.push_back(uuid);
  return true;
}

}  // namespace qvrelay
