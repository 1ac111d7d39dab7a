#pragma once
// A datagram socket on every address of a free port that reports, for each
// datagram it receives, the address the datagram was sent to: a broadcast
// or directed announcement caught on this machine shows where it went.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

class DatagramCatcher {
 public:
  DatagramCatcher() : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~DatagramCatcher() {
    if (m_socket >= 0) ::close(m_socket);
  }
  DatagramCatcher(const DatagramCatcher&) = delete;
  DatagramCatcher& operator=(const DatagramCatcher&) = delete;

  // The port, 0 when none could be bound.
  int port() const { return m_port; }

  // The destination (host-order bits) of the first datagram within `wait`
  // whose bytes `wanted` accepts; 0 when none came. `poll` runs between
  // reads, for a caller whose sender needs its event loop turned.
  uint32_t destinationOfFirst(const std::function<bool(const std::vector<uint8_t>&)>& wanted,
                              std::chrono::milliseconds wait, const std::function<void()>& poll = {}) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (poll) poll();
      pollfd ready{m_socket, POLLIN, 0};
      if (::poll(&ready, 1, 20) != 1) continue;
      std::vector<uint8_t> bytes(2048);
      alignas(cmsghdr) char control[256];
      iovec part{bytes.data(), bytes.size()};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = ::recvmsg(m_socket, &message, 0);
      if (got < 0) continue;
      bytes.resize(static_cast<size_t>(got));
      if (!wanted(bytes)) continue;
      for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(item), sizeof info);
        return ntohl(info.ipi_addr.s_addr);
      }
    }
    return 0;
  }

 private:
  int m_socket;
  int m_port = 0;
};
