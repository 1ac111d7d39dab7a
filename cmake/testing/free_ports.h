#pragma once
// Ports for the programs a test starts, handed out by the system rather than
// fixed in the test: two test runs side by side (two checkouts, or the same
// test in two builds) never reach for the same port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>

// `N` different TCP ports of the loopback interface that were free a moment
// ago (0 for one the system would not hand out): each comes from binding
// port 0, and all stay bound until the last is chosen, so none repeats.
template <std::size_t N>
std::array<int, N> freeLoopbackPorts() {
  std::array<int, N> ports{};
  std::array<int, N> sockets{};
  for (std::size_t i = 0; i < N; ++i) {
    sockets[i] = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (sockets[i] >= 0 && bind(sockets[i], reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(sockets[i], reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ports[i] = ntohs(address.sin_port);
  }
  for (const int socket : sockets)
    if (socket >= 0) close(socket);
  return ports;
}

// Whether something accepts a TCP connection on the loopback port `port`.
inline bool loopbackAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The program's live-link, live-link 2 and command ports as its options
// "-lp=", "-lp2=" and "-cp=", on free ports.
inline QStringList freePortOptions() {
  const std::array<int, 3> ports = freeLoopbackPorts<3>();
  return {QStringLiteral("-lp=%1").arg(ports[0]), QStringLiteral("-lp2=%1").arg(ports[1]),
          QStringLiteral("-cp=%1").arg(ports[2])};
}
