// A client of the remote device service made of bytes on a TCP socket, for
// the tests that need what no client library sends or does: a request that
// never ends, a client that dies with a call at work. The PDUs are made
// here from the protocol's layout (version 5.0, little-endian data).
#pragma once
#include <winsock2.h>

#include <algorithm>
#include <cstdint>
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

// The bind of the service's interface (version 1.0) with the NDR syntax.
inline std::string Bind(uint32_t call) {
  const auto uuid = [](uint32_t a, uint16_t b, uint16_t c, const char (&d)[9]) {
    return Words({{a, 4}, {b, 2}, {c, 2}}) + std::string(d, 8);
  };
  return Pdu(11, 3, call,
             Words({{4280, 2}, {4280, 2}, {0, 4}, {1, 1}, {0, 3}, {0, 2}, {1, 1}, {0, 1}}) +
                 uuid(0xAFDA9740, 0x1B01, 0x11D0, "\x93\xA3\x00\x20\xAF\xF7\xC1\x9B") + Words({{1, 2}, {0, 2}}) +
                 uuid(0x8A885D04, 0x1CEB, 0x11C9, "\x9F\xE8\x08\x00\x2B\x10\x48\x60") + Words({{2, 4}}));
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

}  // namespace rawclient
