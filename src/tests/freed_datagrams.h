#pragma once
// The FreeD camera tracker of the tracker library as tests drive it: its
// type id, a free UDP port on loopback and datagrams sent to 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace kldx_test {

// The FreeD tracker's type id in the tracker library.
inline constexpr uint64_t kFreeDTracker = 2023120818;

// Camera 3: pan 10.5, tilt -20.25, roll 0 degrees; x 1000, y -250.5, z 1500
// mm; no zoom.
inline const std::vector<uint8_t> kFreeDSampleDatagram = {
    0xd1, 0x03, 0x05, 0x40, 0x00, 0xf5, 0xe0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfa, 0x00, 0xff,
    0xc1, 0x60, 0x01, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0};

// A UDP port nothing listens on at the moment.
inline int32_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline void sendToLoopback(int32_t port, const std::vector<uint8_t>& datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
}

}  // namespace kldx_test
