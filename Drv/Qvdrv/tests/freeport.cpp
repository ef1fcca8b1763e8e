/*
 * Finds a free loopback TCP port by binding a socket to port 0, reading back the port the system
 * assigned, then closing the socket; returns "" on any failure.
 */
#include "freeport.h"

#include <winsock2.h>

std::string FreePort() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa)) return "";
  std::string port;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Zero-initialised, so sin_port is 0 and bind lets the system pick the port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof a;
  if (s != INVALID_SOCKET && !bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) &&
      !getsockname(s, reinterpret_cast<sockaddr*>(&a), &size))
    port = std::to_string(ntohs(a.sin_port));
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return port;
}
