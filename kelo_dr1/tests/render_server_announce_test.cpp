// Where the render server's start announcement goes: a real datagram caught
// on this machine, with the address it was sent to. Every target is a
// loopback address, so nothing of this test leaves the machine.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "session_fixture.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// A UDP socket on every address of a free port that reports each datagram's
// destination address.
class AnnouncementCatcher {
 public:
  AnnouncementCatcher() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const int yes = 1;
    setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &yes, sizeof yes);
    sockaddr_in address = makeSockAddr(0, 0, 0, 0, 0);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~AnnouncementCatcher() { ::close(socket_); }
  AnnouncementCatcher(const AnnouncementCatcher&) = delete;
  AnnouncementCatcher& operator=(const AnnouncementCatcher&) = delete;

  int port() const { return port_; }

  // The destination of the first TM_SERVER_STARTED naming `serverPort`
  // within `waitMs`, as host-order bits; 0 when none came.
  uint32_t announcementTarget(int serverPort, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, 100) != 1) continue;
      uint8_t bytes[1024];
      alignas(cmsghdr) char control[256];
      iovec part{bytes, sizeof bytes};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t got = ::recvmsg(socket_, &message, 0);
      if (got < static_cast<ssize_t>(kFrameHeaderSize + AppMessageDescriptor::kSize)) continue;
      const AppMessageDescriptor descriptor = AppMessageDescriptor::read(bytes + kFrameHeaderSize);
      if (descriptor.messageId != static_cast<uint32_t>(TM_SERVER_STARTED) ||
          descriptor.param2 != static_cast<uint32_t>(serverPort)) {
        continue;
      }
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
  int socket_;
  int port_ = 0;
};

// Starts a render server in a child process with KELO_DR_SUBNET as given
// (null: unset) and answers 0 when its start announcement reached
// `expected`.
int announcementReaches(const char* subnet, uint32_t expected) {
  return runInChildHelper([subnet, expected] {
    if (subnet == nullptr) {
      unsetenv("KELO_DR_SUBNET");
    } else {
      setenv("KELO_DR_SUBNET", subnet, 1);
    }
    AnnouncementCatcher catcher;
    DRTimings timings = shortTimings();
    timings.announceAfterMs = 0;
    renderServer().setDRTimings(timings);
    renderServer().setTimings(shortNetTimings());
    ServerRenderer renderer;
    ServerScene scene;
    RecordingProgress log;
    KUtils::KeloDR1API* api = nullptr;
    KUtils::ErrorCode error;
    HeldPort held;
    const int port = held.port();
    initServer(&renderer, &scene, &api, port, &log, catcher.port(), &error);
    if (error) return 2;
    const uint32_t target = catcher.announcementTarget(port, kPatienceMs);
    doneServer(&api, nullptr);
    if (target == expected) return 0;
    std::fprintf(stderr, "announcement went to %08x\n", static_cast<unsigned>(target));
    return 1;
  });
}

TEST(RenderServerAnnouncement, GoesToThisMachineUnlessAnAddressIsSet) {
  const struct {
    const char* subnet;
    uint32_t expected;
  } cases[] = {
      {nullptr, 0x7FFFFFFFu},         // unset: 127.255.255.255, this machine only
      {"not-an-address", 0x7FFFFFFFu},
      {"127.0.0.2", 0x7F000002u},     // the address the user set
  };
  for (const auto& c : cases) {
    EXPECT_EQ(announcementReaches(c.subnet, c.expected), 0) << (c.subnet != nullptr ? c.subnet : "(unset)");
  }
}

}  // namespace
