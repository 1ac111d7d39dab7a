/*
 * Tests the UDP listener with real datagrams over loopback, and the choice of destination address
 * with a replaced send function. LoopbackSocket plays the other end, and startOnFreePorts() finds
 * ports for the listener. The listener calls Received::callback for each datagram it accepts,
 * which stores a copy under a lock and wakes the test. A test looks at the stored datagrams only
 * after waitFor() has seen as many as it expects.
 */
#include "morvo_networking/udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/threads.h"

namespace Morvo::Networking {
namespace {

using namespace std::chrono_literals;

// A loopback datagram socket bound to a port the system chose.
struct LoopbackSocket {
  LoopbackSocket() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0 in the zeroed address, which asks the system to choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // getsockname() has filled in the chosen port in network byte order; the tests use host order
    // throughout.
    port = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd); }
  // Sends from the bound socket, so the receiver sees port as the sender's port.
  void sendTo(int32_t toPort, const std::string& bytes) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(toPort));
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  int fd;
  int32_t port;
};

int32_t freePort() {
  // The probe is closed on return, so the port is free again but not reserved.
  LoopbackSocket probe;
  return probe.port;
}

struct Received {
  std::mutex lock;
  std::condition_variable changed;
  struct Datagram {
    std::string bytes;
    // Whether a NUL follows the datagram. The callback reads bytes[length] for this, so the
    // listener's buffer must be at least one byte longer than the data.
    bool nulAfter;
    int localPort;
    std::string sender;
    int senderPort;
  };
  std::vector<Datagram> datagrams;

  // Static, because the listener takes a plain function pointer; the object comes back through
  // userData.
  static void callback(const char* bytes, int length, int localPort, const IPPort& sender, void* userData) {
    auto* self = static_cast<Received*>(userData);
    char text[IP::kTextSize];
    std::lock_guard guard(self->lock);
    // Everything is copied, since text lives only until this call returns.
    self->datagrams.push_back({std::string(bytes, static_cast<size_t>(length)), bytes[length] == '\0', localPort,
                               sender.address.toString(text), sender.port});
    self->changed.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock guard(lock);
    // The condition is checked before sleeping, so datagrams that came earlier count too. After 5
    // s the result is false, which fails the test instead of blocking it.
    return changed.wait_for(guard, 5s, [&] { return datagrams.size() >= count; });
  }
};

// Starts the listener on ports that were free a moment ago. Another process
// may bind one of them meanwhile: then fresh ones are tried, a few times.
template <size_t N>
bool startOnFreePorts(UdpListener& listener, int32_t (&ports)[N], Received& received, Err& err) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (int32_t& port : ports) port = freePort();
    // Clears the error of the previous attempt, so each one is judged on its own.
    err = Err();
    if (listener.startListening(err, ports, static_cast<int>(N), &Received::callback, &received)) return true;
    // The code alone does not tell a busy port from other socket failures, so the errno is looked
    // up in the message. Any other error ends the attempts and stays in err for the caller to
    // print.
    if (std::string(err.getErrMsg()).find("errno=" + std::to_string(EADDRINUSE)) == std::string::npos) return false;
  }
  return false;
}

TEST(UdpListenerConcurrency, ReceivesOnEachPortWithTheSender) {
  LongLivedThreadCache cache;
  UdpListener listener(&cache);
  Received received;
  int32_t ports[2];
  Err err;
  ASSERT_TRUE(startOnFreePorts(listener, ports, received, err)) << err.getErrMsg();
  LoopbackSocket sender;
  // Exactly the largest size that is accepted, to test the limit itself.
  const std::string full(UdpListener::kMaxDatagram, 'x');
  sender.sendTo(ports[0], "first");
  sender.sendTo(ports[1], std::string(600, 'y'));  // too large: dropped
  sender.sendTo(ports[1], full);
  // The full datagram was sent after the oversized one to the same port. Once it has arrived, the
  // oversized one has been handled too, and a count of 2 shows that it was dropped.
  ASSERT_TRUE(received.waitFor(2));
  listener.stopListening();
  sender.sendTo(ports[0], "late");
  // Gives the late datagram time to arrive, in case the listener were still receiving.
  std::this_thread::sleep_for(20ms);

  ASSERT_EQ(received.datagrams.size(), 2u);
  EXPECT_EQ(received.datagrams[0].bytes, "first");
  EXPECT_EQ(received.datagrams[0].localPort, ports[0]);
  EXPECT_EQ(received.datagrams[0].sender, "127.0.0.1");
  EXPECT_EQ(received.datagrams[0].senderPort, sender.port);
  EXPECT_EQ(received.datagrams[1].bytes, full);
  EXPECT_TRUE(received.datagrams[1].nulAfter);
  EXPECT_EQ(received.datagrams[1].localPort, ports[1]);
}

TEST(UdpListenerConcurrency, OccupiedPortFailsTheStart) {
  LongLivedThreadCache cache;
  UdpListener listener(&cache);
  LoopbackSocket taken;
  // Bound to every interface, the listener's port clashes with the taken one.
  Received received;
  const int32_t ports[] = {taken.port};
  Err err;
  EXPECT_FALSE(listener.startListening(err, ports, 1, &Received::callback, &received));
  EXPECT_EQ(err.getCode(), ErrSocket);
  // rfind() with position 0 tests whether the message starts with this text; the errno and what
  // follows it are left open.
  EXPECT_EQ(std::string(err.getErrMsg()).rfind("Failed to bind() to udp socket " + std::to_string(taken.port) + ": errno=", 0),
            0u);
}

TEST(UdpListenerConcurrency, StopRightAfterStartEnds) {
  LongLivedThreadCache cache;
  Received received;
  int32_t ports[1];
  // Many rounds vary the moment at which the stop meets the starting thread. The test passes if
  // every stop returns.
  for (int round = 0; round < 50; ++round) {
    UdpListener listener(&cache);
    Err err;
    ASSERT_TRUE(startOnFreePorts(listener, ports, received, err)) << err.getErrMsg();
    listener.stopListening();
  }
}

TEST(UdpListener, NeedsAtLeastOnePort) {
  UdpListener listener(nullptr);
  Err err;
  // The count of 0 is refused before the null port list matters.
  EXPECT_FALSE(listener.startListening(err, nullptr, 0, &Received::callback, nullptr));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
  EXPECT_STREQ(err.getErrMsg(), "at least one port must be provided");
}

TEST(UdpListenerConcurrency, SendReachesALoopbackListener) {
  LongLivedThreadCache cache;
  UdpListener listener(&cache);
  Received received;
  int32_t ports[1];
  Err err;
  ASSERT_TRUE(startOnFreePorts(listener, ports, received, err)) << err.getErrMsg();
  // The length 4 leaves out the terminating NUL, so exactly "ping" arrives.
  ASSERT_TRUE(UdpListener::sendUdpPacket(err, IPPort{IP("127.0.0.1"), ports[0]}, "ping", 4)) << err.getErrMsg();
  ASSERT_TRUE(received.waitFor(1));
  EXPECT_EQ(received.datagrams[0].bytes, "ping");
}

// The members are static because the send function is a plain pointer without a user argument.
struct Captured {
  static inline sockaddr_in address;
  static inline int broadcastOption;
  static bool send(int socket, const void*, size_t, const void* to, unsigned) {
    std::memcpy(&address, to, sizeof address);
    // The option is read during the call because the test gets hold of the socket nowhere else.
    socklen_t length = sizeof broadcastOption;
    ::getsockopt(socket, SOL_SOCKET, SO_BROADCAST, &broadcastOption, &length);
    // Nothing is sent; returning true makes sendUdpPacket() report success.
    return true;
  }
};

TEST(SendUdpPacket, ExplicitZeroAddressBroadcastsButAnUnparsedOneIsRefused) {
  // The replacement applies to all senders in the process, so it is undone below with nullptr
  // before the test ends.
  UdpListener::setSendFunction(&Captured::send);
  Err err;
  EXPECT_TRUE(UdpListener::sendUdpPacket(err, IPPort{IP("0.0.0.0"), 5000}, "x", 1));
  EXPECT_EQ(ntohl(Captured::address.sin_addr.s_addr), INADDR_BROADCAST);
  EXPECT_EQ(ntohs(Captured::address.sin_port), 5000);
  EXPECT_EQ(Captured::broadcastOption, 1);
  EXPECT_TRUE(UdpListener::sendUdpPacket(err, IPPort{IP("127.255.255.255"), 5001}, "x", 1));
  // Any other address goes out unchanged and without the broadcast option, even one that ends in
  // 255.
  EXPECT_EQ(Captured::address.sin_addr.s_addr, inet_addr("127.255.255.255"));
  EXPECT_EQ(Captured::broadcastOption, 0);
  UdpListener::setSendFunction(nullptr);

  Err typo;
  // With only three parts the text does not parse. It must not pass for the zero address, or a
  // typing error would become a broadcast.
  EXPECT_FALSE(UdpListener::sendUdpPacket(typo, IPPort{IP("10.0.0"), 5000}, "x", 1));
  EXPECT_EQ(typo.getCode(), ErrInvalidArgument);
  Err v6;
  EXPECT_FALSE(UdpListener::sendUdpPacket(v6, IPPort{IP("::1"), 5000}, "x", 1));
  EXPECT_STREQ(v6.getErrMsg(), "ipv6 not supported in this context");
}

}  // namespace
}  // namespace Morvo::Networking
