// A client of the remote device service made of bytes on a TCP socket, for
// the tests that need what no client library sends or does: a request that
// never ends, a client that dies with a call at work. The PDUs are made
// here from the protocol's layout (version 5.0, little-endian data).
#pragma once
#include <winsock2.h>

#include "Drv/Qvdrv/accesskey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace rawclient {

// Little-endian words of the given sizes in bytes.
inline std::string Words(std::initializer_list<std::pair<uint32_t, int>> words) {
  std::string b;
  for (auto [v, bytes] : words)
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i));
  return b;
}

// A PDU: the common header, then `body`.
inline std::string Pdu(uint8_t type, uint8_t flags, uint32_t call, const std::string& body) {
  return std::string{5, 0, static_cast<char>(type), static_cast<char>(flags), 0x10, 0, 0, 0} +
         Words({{static_cast<uint32_t>(16 + body.size()), 2}, {0, 2}, {call, 4}}) + body;
}

// The bind of the service's interface (version 1.0) with the NDR syntax,
// into the association group `group` (0: a new one).
inline std::string Bind(uint32_t call, uint32_t group = 0) {
  const auto uuid = [](uint32_t a, uint16_t b, uint16_t c, const char (&d)[9]) {
    return Words({{a, 4}, {b, 2}, {c, 2}}) + std::string(d, 8);
  };
  return Pdu(11, 3, call,
             Words({{4280, 2}, {4280, 2}, {group, 4}, {1, 1}, {0, 3}, {0, 2}, {1, 1}, {0, 1}}) +
                 uuid(0xAFDA9740, 0x1B01, 0x11D0, "\x93\xA3\x00\x20\xAF\xF7\xC1\x9B") + Words({{1, 2}, {0, 2}}) +
                 uuid(0x8A885D04, 0x1CEB, 0x11C9, "\x9F\xE8\x08\x00\x2B\x10\x48\x60") + Words({{2, 4}}));
}

// A bind of `items` context items (the count is a byte: 1,000 items say
// 232), each the service's interface with `syntaxes` transfer syntaxes,
// offering fragments of `fragment` bytes.
inline std::string ShapedBind(uint32_t call, size_t items, uint8_t syntaxes = 1, uint16_t fragment = 4280) {
  const std::string iface = Words({{0xAFDA9740, 4}, {0x1B01, 2}, {0x11D0, 2}}) +
                            std::string("\x93\xA3\x00\x20\xAF\xF7\xC1\x9B", 8) + Words({{1, 2}, {0, 2}});
  const std::string ndr = Words({{0x8A885D04, 4}, {0x1CEB, 2}, {0x11C9, 2}}) +
                          std::string("\x9F\xE8\x08\x00\x2B\x10\x48\x60", 8) + Words({{2, 4}});
  std::string body = Words({{fragment, 2}, {fragment, 2}, {0, 4}, {static_cast<uint32_t>(items), 1}, {0, 3}});
  for (size_t i = 0; i < items; ++i) {
    body += Words({{static_cast<uint32_t>(i), 2}, {syntaxes, 1}, {0, 1}}) + iface;
    for (uint8_t k = 0; k < syntaxes; ++k) body += ndr;
  }
  return Pdu(11, 3, call, body);
}

// A request in one fragment: allocation hint, context 0, the procedure.
inline std::string Request(uint32_t call, uint16_t procedure, const std::string& stub) {
  return Pdu(0, 3, call, Words({{static_cast<uint32_t>(stub.size()), 4}, {0, 2}, {procedure, 2}}) + stub);
}

// A connection to the service's TCP port on loopback (INVALID_SOCKET: none),
// whose reads give up after 30 s.
inline SOCKET Connect(const std::string& port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<u_short>(std::stoi(port)));
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  DWORD timeout = 30000;
  if (s != INVALID_SOCKET)
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  if (s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to)) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  return s;
}

inline bool SendAll(SOCKET s, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const int n = send(s, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// One whole PDU from the service ("" when the connection ended first).
inline std::string Receive(SOCKET s) {
  std::string pdu;
  size_t want = 16;
  char chunk[4096];
  while (pdu.size() < want) {
    const int n = recv(s, chunk, static_cast<int>(std::min<size_t>(sizeof chunk, want - pdu.size())), 0);
    if (n <= 0) return {};
    pdu.append(chunk, static_cast<size_t>(n));
    if (pdu.size() >= 16 && want == 16)
      want = static_cast<uint8_t>(pdu[8]) | static_cast<size_t>(static_cast<uint8_t>(pdu[9])) << 8;
  }
  return pdu;
}

// A request in fragments of at most `fragment` bytes, as a standard client
// sends a large one; the allocation hint is the whole stub data.
inline std::string Fragmented(uint32_t call, uint16_t procedure, const std::string& stub, size_t fragment) {
  std::string out;
  const size_t each = fragment - 24;
  size_t at = 0;
  do {
    const size_t n = std::min(each, stub.size() - at);
    const uint8_t flags = (at ? 0 : 1) | (at + n == stub.size() ? 2 : 0);
    out += Pdu(0, flags, call,
               Words({{static_cast<uint32_t>(stub.size()), 4}, {0, 2}, {procedure, 2}}) + stub.substr(at, n));
    at += n;
  } while (at < stub.size());
  return out;
}

// The stub data of an answer, its fragments gathered; false when the
// connection ended first or the answer is no response (a fault).
inline bool Answer(SOCKET s, std::string* stub) {
  stub->clear();
  for (;;) {
    const std::string pdu = Receive(s);
    if (pdu.size() < 24 || pdu[2] != 2) return false;
    stub->append(pdu, 24, std::string::npos);
    if (pdu[3] & 2) return true;
  }
}

// The last word of an answer's stub data: its status.
inline uint32_t StatusOf(const std::string& stub) {
  uint32_t status = ~0u;
  if (stub.size() >= 4) std::memcpy(&status, stub.data() + stub.size() - 4, 4);
  return status;
}

// A client with the access key on a connection just made: binds (into
// `group`), takes a nonce and opens unit `name` (the local form) with the
// key's proof over it. The context handle the open gave (20 bytes; "" when
// it failed) and the group number the bind was answered with.
struct Keyed {
  std::string context;
  uint32_t group = 0;
};
inline Keyed OpenKeyed(SOCKET s, const char* key, const std::string& name, uint32_t group = 0) {
  Keyed k;
  // The stubs carry the explicit binding handle as a word of their own.
  const std::string handle = Words({{0, 4}});
  if (!SendAll(s, Bind(1, group) + Request(2, 3, handle))) return k;
  const std::string ack = Receive(s);
  if (ack.size() < 24 || ack[2] != 12) return k;
  std::memcpy(&k.group, ack.data() + 20, 4);
  std::string nonce;
  if (!Answer(s, &nonce) || nonce.size() != 36) return k;
  uint8_t proof[32];
  qvkey::OpenProof(key, reinterpret_cast<const uint8_t*>(nonce.data()), name.c_str(), 0xC0000000, 0, 0, proof);
  const auto length = static_cast<uint32_t>(name.size() + 1);
  std::string open = handle + Words({{length, 4}, {0, 4}, {length, 4}}) + name;
  open.append(1 + (4 - length % 4) % 4, '\0');
  open += Words({{0xC0000000, 4}, {0, 4}, {0, 4}});
  open.append(nonce, 0, 32).append(reinterpret_cast<const char*>(proof), 32);
  std::string opened;
  if (!SendAll(s, Request(3, 4, open)) || !Answer(s, &opened) || opened.size() != 24 || StatusOf(opened)) return k;
  k.context = opened.substr(0, 20);
  return k;
}

// An I/O control request on context `context`: code, `in` as its in buffer
// and an out buffer of `outLength` bytes.
inline std::string IoControlStub(const std::string& context, uint32_t code, const std::string& in,
                                 uint32_t outLength) {
  const auto n = static_cast<uint32_t>(in.size());
  std::string stub = context + Words({{code, 4}, {0x20000, 4}, {n, 4}}) + in;
  stub.append((4 - n % 4) % 4, '\0');
  return stub + Words({{n, 4}, {outLength, 4}, {0, 4}});
}

}  // namespace rawclient
