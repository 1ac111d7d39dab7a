/*
 * Exercises KLNetMan over real loopback sockets: address parsing, listening, connecting, message
 * delivery, broadcasts, peer names and shutdown. A test typically starts one Node as server and
 * another as client, sends through the manager under test, and reads what the other side's
 * recorder collected. Each side gives the same connection its own peer id, so ids must not be
 * swapped between managers. Delivery happens in the background, so results are polled with
 * eventually or waitFor before they are checked. Where exact frame bytes or bad input matter, a
 * RawClient or an injected datagram sender takes the place of one side, and environment changes
 * stay inside a child process.
 */
#include "kelo_dr1/net_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "kelo_dr1/debugger_console.h"
#include "kutils/system/environment.h"
#include "test_support.h"
#include "../../kutils/tests/support/held_port.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// The peer id the server gave the one client that connected to it.
uint64_t onlyPeer(Node& node) {
  // A timeout here marks the test as failed but does not stop it, so the id returned below means
  // something only when the wait succeeded.
  EXPECT_TRUE(eventually([&] { return node.manager.GetPeerCount() == 1; }));
  return node.manager.GetPeerInfo(0).peerId;
}

TEST(NetAddress, TextsAndAddresses) {
  char text[64];
  const std::pair<int, const char*> codes[] = {{0, "No error"},
                                               {-65533, "Connection timeout"},
                                               {-65534, "Another connection on the way"},
                                               {-65535, "Invalid socket"},
                                               {-65536, "Could not create thread"}};
  // The return value is 1 for each known code; the text itself comes back through the buffer.
  for (const auto& [code, expected] : codes) {
    EXPECT_EQ(GetNetErrorText(code, text, sizeof text), 1);
    EXPECT_STREQ(text, expected);
  }
  // The old content makes the write visible: with a size of 1 there is room for the terminator
  // alone, so the buffer must end up empty rather than untouched.
  std::strcpy(text, "unchanged");
  GetNetErrorText(-65534, text, 1);
  EXPECT_STREQ(text, "");
  // Eight bytes hold the seven letters of "Another" and the terminator, so the text is cut but
  // still terminated.
  GetNetErrorText(-65534, text, 8);
  EXPECT_STREQ(text, "Another");

  sockaddr_in address{};
  // The parser returns 0 or an errno value. The octets 10, 1, 2 and 3 become 0x0A, 0x01, 0x02 and
  // 0x03 in host order, and the port is stored in network order.
  EXPECT_EQ(makeSockAddrFromText("10.1.2.3", 99, address), 0);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0x0A010203u);
  EXPECT_EQ(ntohs(address.sin_port), 99);
  // Three parts are refused, although the classic inet_aton would accept this short form.
  EXPECT_EQ(makeSockAddrFromText("10.1.2", 99, address), EINVAL);
  // A null text is no error: it gives the all-zero address, which binds to every interface.
  EXPECT_EQ(makeSockAddrFromText(nullptr, 5, address), 0);
  EXPECT_EQ(address.sin_addr.s_addr, 0u);

  NetAddress parsed;
  parsed.fromString("192.168.0.5");
  EXPECT_STREQ(parsed.toString(), "192.168.0.5");
  EXPECT_EQ(parsed.toU32(), 0xC0A80005u);
  // A failed parse must leave the earlier address in place rather than clear it.
  parsed.fromString("not an address");
  EXPECT_STREQ(parsed.toString(), "192.168.0.5");
}

TEST(NetAddress, BroadcastTarget) {
  // A value that parses as a full dotted address is used as it is. Null, empty, a plain word and
  // an octet above 255 all fall back to the loopback broadcast address.
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.255", "192.168.1.255"},
      {"127.255.255.255", "127.255.255.255"},
      {nullptr, "127.255.255.255"},
      {"", "127.255.255.255"},
      {"subnet", "127.255.255.255"},
      {"10.0.0.256", "127.255.255.255"},
  };
  for (const auto& [value, expected] : cases) {
    NetAddress address = broadcastAddressFrom(value);
    EXPECT_STREQ(address.toString(), expected) << (value ? value : "(unset)");
  }
}

TEST(NetManager, StartAndShutdown) {
  Node node;
  EXPECT_TRUE(node.manager.winsockStarted());
  // Starting a manager silences the library's trace console.
  EXPECT_FALSE(debuggerConsole().enabled());
  // The manager is already started at this point, and starting it again still reports success.
  EXPECT_EQ(node.manager.InitNM(&node.recorder, 0, 0, 0, 0), 0);
  EXPECT_EQ(node.manager.CloseConnection(0x1234), -1);
  const int port = node.listen();
  ASSERT_GT(port, 0);
  // The datagram listener gets no id of its own: Listen hands back the fixed broadcast id, under
  // which its messages later arrive.
  uint64_t udp = 0;
  ASSERT_EQ(node.manager.Listen(kLoopback, 0, kDatagramSocket, nullptr, udp), 0);
  EXPECT_EQ(udp, kBroadcastPeer);
  Node client;
  ASSERT_NE(client.connect(port), 0u);
  EXPECT_EQ(node.manager.listenerCount(), 2u);

  // Shutdown has to end promptly even with two listeners and a live connection open, so a thread
  // left waiting on a socket would show up here as a long delay.
  const auto start = std::chrono::steady_clock::now();
  node.manager.DoneNM();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(node.manager.listenerCount(), 0u);
  EXPECT_EQ(node.manager.connectionCount(), 0u);
  EXPECT_FALSE(node.manager.winsockStarted());
  // The client hears that the server went.
  EXPECT_TRUE(eventually([&] { return client.manager.GetPeerCount() == 0; }));
}

TEST(NetManager, ListenAndConnectFailures) {
  Node node;
  const int port = node.listen();
  ASSERT_GT(port, 0);
  // The starting value 77 shows that a failed Listen resets the id to 0 instead of leaving it
  // alone.
  uint64_t second = 77;
  EXPECT_EQ(node.manager.Listen(kLoopback, port, kStreamSocket, nullptr, second), EADDRINUSE);
  EXPECT_EQ(second, 0u);
  int result = 0;
  // AcceptHosts meets the same busy port but reports the error through its last argument.
  node.manager.AcceptHosts(second, port, 0, result);
  EXPECT_EQ(result, EADDRINUSE);
  EXPECT_EQ(second, 0u);

  // A port nobody listens on: bound by this test, so that no other process
  // can take it meanwhile, but not listening.
  const HeldPort held;
  ASSERT_GT(held.port(), 0);
  // As with the listener id, a nonzero start proves that a refused connection clears the peer id.
  // The refusal must come back as the system's own error, not as a timeout.
  uint64_t peer = 5;
  EXPECT_EQ(node.manager.Connect(kLoopback, held.port(), kStreamSocket, nullptr, &peer, 2000), ECONNREFUSED);
  EXPECT_EQ(peer, 0u);
}

TEST(NetManager, ControlPortFromEnvironment) {
  // The child process keeps the environment changes away from the other tests. Each step returns
  // its own number, so a failing exit code names the step that broke.
  const int code = runInChildHelper([] {
    unsetenv("KELO_DR_CONTROLPORT");
    if (GetControlPort() != 20204) return 1;
    // A port held by this child, which the manager's listener binds beside
    // the held socket.
    const HeldPort held;
    if (held.port() == 0) return 2;
    setenv("KELO_DR_CONTROLPORT", std::to_string(held.port()).c_str(), 1);
    if (GetControlPort() != held.port()) return 3;
    Node node;
    uint64_t listener = 0;
    int result = -1;
    // Port 0 makes AcceptHosts take the control port from the environment, which the listener's
    // actual port confirms below.
    node.manager.AcceptHosts(listener, 0, 0, result);
    if (result != 0 || listener == 0) return 4;
    return node.manager.listenerPort(listener) == held.port() ? 0 : 5;
  });
  EXPECT_EQ(code, 0);
}

TEST(NetManager, StalledSendTimesOut) {
  // A listener that never accepts nor reads: the connection's buffers fill.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = makeSockAddr(127, 0, 0, 1, 0);
  socklen_t size = sizeof address;
  // A small receive buffer, which its connections inherit, fills soon.
  const int small = 16384;
  // This must come before listen and the connection, because a new connection takes its receive
  // buffer size from the listener.
  setsockopt(silent, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 1), 0);
  // The socket was bound to port 0, so the port the system picked has to be read back before
  // anyone can connect to it.
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);

  KLNetMan sender;
  sender.setLimits(kUnlimitedPayload);
  Recorder recorder;
  ASSERT_EQ(sender.InitNM(&recorder, 100, 0, 32000, 0), 0);
  uint64_t peer = 0;
  ASSERT_EQ(sender.Connect(kLoopback, ntohs(address.sin_port), kStreamSocket, nullptr, &peer, 2000), 0);
  const Bytes data(4 * 1024 * 1024, 0x33);
  const auto start = std::chrono::steady_clock::now();
  int result = 0;
  // The kernel may buffer an unknown amount before a send blocks. Up to 20 messages of 4 MiB, 80
  // MiB in all, are offered, and the loop stops at the first send that fails.
  for (int i = 0; i < 20 && result == 0; ++i) {
    result = sender.SendNetMessage(peer, AppMessageDescriptor{}, data.data(), static_cast<uint32_t>(data.size()));
  }
  EXPECT_EQ(result, kNetTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  sender.DoneNM();
  ::close(silent);
}

TEST(NetManager, PeerIdsAndNames) {
  Node server;
  const int port = server.listen();
  Node client;
  uint64_t first = 0;
  uint64_t second = 0;
  int result = -1;
  client.manager.ConnectToHost(first, kLoopback, port, 0, result);
  ASSERT_EQ(result, 0);
  client.manager.ConnectToHost(second, kLoopback, port, 0, result);
  ASSERT_EQ(result, 0);
  // Both ids must differ from the two reserved values, since those would be taken for "no peer" or
  // for a broadcast.
  for (uint64_t id : {first, second}) {
    EXPECT_NE(id, kNoPeer);
    EXPECT_NE(id, kBroadcastPeer);
  }
  EXPECT_NE(first, second);
  ASSERT_EQ(client.manager.GetPeerCount(), 2);
  // The host-name request that ConnectToHost sends is answered with the
  // server's computer name (the dotted address stays when it has none).
  char computer[512] = {};
  // The expected name is cut to 63 characters because a peer record keeps no more than that.
  uint32_t size = sizeof computer;
  const std::string expected = KUtils::getComputerName(computer, size) == 0 && computer[0] != 0
                                   ? std::string(computer).substr(0, 63)
                                   : "127.0.0.1";
  char name[64];
  // GetPeerName returns the peer's position in the table, 0 for the first and 1 for the second.
  // Until the reply arrives the name is still the dotted address, hence the polling.
  EXPECT_TRUE(eventually([&] {
    return client.manager.GetPeerName(first, name, sizeof name) == 0 && name == expected &&
           client.manager.GetPeerName(second, name, sizeof name) == 1 && name == expected;
  }));
  EXPECT_EQ(client.manager.GetPeerIP(second), 0x7F000001u);
  int peerPort = 0;
  client.manager.GetPeerAddress(first, peerPort);
  EXPECT_EQ(peerPort, port);
  // An unknown id returns -1 and still fills the buffer, so a caller that ignores the result
  // prints "unknown" instead of stale text.
  EXPECT_EQ(client.manager.GetPeerName(0x999, name, sizeof name), -1);
  EXPECT_STREQ(name, "unknown");
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 2; }));
  // The server asked for no names: its peers keep the dotted address.
  for (int i = 0; i < 2; ++i) EXPECT_STREQ(server.manager.GetPeerInfo(i).hostName, "127.0.0.1");
}

TEST(NetManager, HostNameReplies) {
  Node server;
  const int port = server.listen();
  Node client;
  const uint64_t toServer = client.connect(port);
  ASSERT_NE(toServer, 0u);
  const uint64_t toClient = onlyPeer(server);
  // Empty replies keep the dotted name; long ones are cut at 63 characters;
  // a name without terminator ends with the payload.
  struct Case {
    Bytes payload;
    std::string expected;
  };
  // The replies go over one connection in this order, so each case starts from the name the case
  // before it left. The two empty replies come first, while the record still holds the dotted
  // address. In the second case the leading zero ends the name before the 'x'.
  const Case cases[] = {
      {{}, "127.0.0.1"},
      {{0, 'x', 0}, "127.0.0.1"},
      {{'n', 'o', 'd', 'e', '7', 0, 0}, "node7"},
      {{'a', 'b', 'c'}, "abc"},
      {Bytes(100, 'h'), std::string(63, 'h')},
  };
  for (const Case& c : cases) {
    server.manager.SendNetMessage(toClient, kMsgHostNameReply, 0, c.payload.data(),
                                  static_cast<uint32_t>(c.payload.size()));
    // A message behind the reply tells when the reply was handled.
    const size_t before = client.recorder.messageCount();
    ASSERT_EQ(server.manager.SendMessage(toClient, 0, 1, 0, 0), 0);
    ASSERT_TRUE(client.recorder.waitFor([&] { return client.recorder.messages.size() > before; }));
    char name[128];
    EXPECT_EQ(client.manager.GetPeerName(toServer, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), c.expected);
  }
  // The last case left 63 times 'h', and four bytes take three of them plus the terminator.
  char small[4];
  client.manager.GetPeerName(toServer, small, sizeof small);
  EXPECT_STREQ(small, "hhh");
}

TEST(NetManager, MessageModesAndTargets) {
  Node server;
  const int port = server.listen();
  Node client;
  const uint64_t toServer = client.connect(port);
  ASSERT_NE(toServer, 0u);
  const uint64_t toClient = onlyPeer(server);

  const Bytes data = pattern(1000);
  // The three sends cover data, a null pointer with length 0, and the overload without data
  // arguments. They share one connection, so they are recorded in this order.
  EXPECT_EQ(client.manager.SendMessage(toServer, 11, 22, 1, 2, 3, data.data(), 1000), 0);
  EXPECT_EQ(client.manager.SendMessage(toServer, 11, 23, 4, 5, 6, nullptr, 0), 0);
  EXPECT_EQ(client.manager.SendMessage(toServer, 11, 24, 7, 8), 0);
  EXPECT_EQ(server.manager.SendMessage(kAllPeers, 12, 25, 9, 10, 11, data.data(), 10), 0);
  ASSERT_TRUE(server.recorder.waitFor([&] { return server.recorder.messages.size() == 3; }));
  ASSERT_TRUE(client.recorder.waitFor([&] { return client.recorder.messages.size() == 1; }));

  const auto& withData = server.recorder.messages[0];
  // A message carries the receiver's id for the sender: the server sees toClient, not the id the
  // client used for sending.
  EXPECT_EQ(withData.header.peerId, toClient);
  EXPECT_EQ(withData.header.sessionId, 11u);
  EXPECT_EQ(withData.header.messageId, 22u);
  EXPECT_EQ(withData.header.param3, 3u);
  EXPECT_EQ(withData.header.mode, 0u);
  EXPECT_EQ(withData.data, data);
  // The mode follows the overload that was called, not the amount of data: a null pointer with
  // length 0 still arrives with mode 0, while the short overload below arrives with mode 1.
  const auto& empty = server.recorder.messages[1];
  EXPECT_FALSE(empty.hadData);
  EXPECT_EQ(empty.header.dataLength, 0);
  EXPECT_EQ(empty.header.mode, 0u);
  const auto& noData = server.recorder.messages[2];
  EXPECT_EQ(noData.header.mode, 1u);
  EXPECT_EQ(noData.header.param1, 7u);
  EXPECT_EQ(noData.header.param2, 8u);
  EXPECT_EQ(noData.header.param3, 0u);
  EXPECT_EQ(client.recorder.messages[0].data, Bytes(data.begin(), data.begin() + 10));

  // Unknown peers, and peers whose record went though the connection stays.
  EXPECT_EQ(client.manager.SendMessage(0x4242, 1, 1, 0, 0), -1);
  // Sending to all peers when there are none returns -2, which callers can tell from the -1 of an
  // unknown id.
  Node lonely;
  EXPECT_EQ(lonely.manager.SendMessage(kAllPeers, 1, 1, 0, 0), -2);
  EXPECT_EQ(lonely.manager.SendMessage(kAllPeers, 1, 1, 0, 0, 0, nullptr, 0), -2);
  // Application messages need the peer record, so they fail once it is removed. SendNetMessage
  // looks for the connection instead and still succeeds; it fails just for an id that has no
  // connection.
  client.manager.RemovePeer(toServer);
  EXPECT_EQ(client.manager.SendMessage(toServer, 1, 1, 0, 0), -1);
  EXPECT_EQ(client.manager.SendNetMessage(toServer, kMsgHostNameRequest, 0, nullptr, 0), 0);
  EXPECT_EQ(client.manager.SendNetMessage(0x4242, kMsgHostNameRequest, 0, nullptr, 0), -1);
}

TEST(NetManager, SequenceNumbersCountEveryFrame) {
  Node server;
  const int port = server.listen();
  // A raw peer reads what the server sends it.
  RawClient raw(port);
  ASSERT_TRUE(raw.connected());
  const uint64_t peer = onlyPeer(server);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(server.manager.SendMessage(peer, 0, 1, 0, 0), 0);
  // A message without data makes a 64-byte frame: 28 bytes of payload and 4 of trailer at offset
  // 60 leave 32 for the header.
  const Bytes frames = raw.receive(3 * 64);
  ASSERT_EQ(frames.size(), 3u * 64);
  // The clock is read after the frames arrived, so no frame time should be later than it. The
  // subtraction is unsigned, so a later frame time would wrap to a huge value and fail the check.
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* frame = frames.data() + 64 * i;
    EXPECT_EQ(readU32(frame + kOffMagic), kFrameMagic);
    EXPECT_EQ(readU32(frame + kOffSequence), kFirstSequence + i);
    EXPECT_LE(now - readU32(frame + kOffTime), 2u);
    EXPECT_EQ(readU32(frame + kOffPayloadLength), 28u);
    EXPECT_EQ(readU32(frame + 60), kFrameTrailer);
  }
}

TEST(NetManager, BroadcastReachesLoopbackListener) {
  Node listener;
  uint64_t udp = 0;
  ASSERT_EQ(listener.manager.Listen(kAny, 0, kDatagramSocket, nullptr, udp), 0);
  const int port = listener.manager.listenerPort(udp);
  // The sender is built with the listener's port, since broadcasts go to the port a node was
  // started with.
  Node sender(port);
  EXPECT_EQ(sender.manager.BroadcastMessage(5, 0x3000, 1, 2, 3), 0);
  ASSERT_TRUE(listener.recorder.waitFor([&] { return listener.recorder.messages.size() == 1; }));
  const auto& message = listener.recorder.messages[0].header;
  EXPECT_EQ(message.peerId, kBroadcastPeer);
  EXPECT_EQ(message.mode, 2u);
  EXPECT_EQ(message.messageId, 0x3000u);
  NetAddress from = message.sender;
  EXPECT_STREQ(from.toString(), "127.0.0.1");
  // The UDP listener names no peer.
  EXPECT_EQ(listener.manager.GetPeerCount(), 0);
}

TEST(NetManager, BroadcastTargetAndErrorThroughInjectedSend) {
  Node sender(40000);
  sockaddr_in target{};
  Bytes sent;
  int failWith = 0;
  // The replacement keeps the target and the bytes instead of sending them. Setting failWith makes
  // it behave like a failed sendto, with -1 and errno.
  sender.manager.setDatagramSender([&](int, const uint8_t* bytes, size_t length, const sockaddr_in& to) -> ssize_t {
    target = to;
    sent.assign(bytes, bytes + length);
    if (failWith != 0) {
      errno = failWith;
      return -1;
    }
    return static_cast<ssize_t>(length);
  });
  EXPECT_EQ(sender.manager.BroadcastMessage(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(ntohl(target.sin_addr.s_addr), 0x7FFFFFFFu);
  EXPECT_EQ(ntohs(target.sin_port), 40000);
  ASSERT_EQ(sent.size(), 64u);
  EXPECT_EQ(readU32(sent.data() + kOffType), kMsgApplication);
  // The word at payload offset 24 is 2, the mode with which broadcasts are delivered.
  EXPECT_EQ(readU32(sent.data() + kFrameHeaderSize + 24), 2u);

  failWith = EACCES;
  // The two calls report the same failure differently: SendNetMessage passes the errno value on,
  // BroadcastMessage reduces it to -1.
  EXPECT_EQ(sender.manager.SendNetMessage(kBroadcastPeer, kMsgHostNameRequest, 0, nullptr, 0), EACCES);
  EXPECT_EQ(sender.manager.BroadcastMessage(1, 2, 3, 4, 5), -1);
}

TEST(NetManager, ThisMachineOnlyWhenSubnetUnusable) {
  // Only the injected send sees the datagram.
  EXPECT_EQ(runInChildHelper([] {
              // The variable is set in the child before the manager starts, so the setting is in
              // place whenever the manager reads it.
              setenv("KELO_DR_SUBNET", "not-an-address", 1);
              KLNetMan manager;
              manager.InitNM(nullptr, 0, 0, 0, 40001);
              uint32_t to = 0;
              bool called = false;
              manager.setDatagramSender([&](int, const uint8_t*, size_t length, const sockaddr_in& target) {
                to = ntohl(target.sin_addr.s_addr);
                called = true;
                return static_cast<ssize_t>(length);
              });
              const int result = manager.BroadcastMessage(0, 1, 0, 0, 0);
              manager.DoneNM();
              // The called flag separates a datagram sent to the wrong address from none sent at
              // all; either one makes the child return 1.
              return result == 0 && called && to == 0x7FFFFFFFu ? 0 : 1;
            }),
            0);
}

TEST(NetManager, TimedOutConnectNeverBecomesAPeer) {
  Node server;
  const int port = server.listen();
  Node client;
  int timedOut = 0;
  for (int i = 0; i < 20; ++i) {
    uint64_t peer = 0;
    // A limit of 1 makes the connection race its own timeout, so both outcomes are accepted. What
    // is checked is that the peer id agrees with the result: 0 after a timeout, nonzero after
    // success.
    const int result = client.manager.Connect(kLoopback, port, kStreamSocket, nullptr, &peer, 1);
    if (result == kNetConnectionTimeout) {
      ++timedOut;
      EXPECT_EQ(peer, 0u);
    } else {
      ASSERT_EQ(result, 0);
      ASSERT_NE(peer, 0u);
      // Successful attempts are disconnected at once, so any peer counted after the loop must come
      // from an attempt that had already been reported as timed out.
      client.manager.DisconnectPeer(peer);
    }
  }
  // The pause gives late handshakes time to finish. Without it the peer count could be read as 0
  // before a late connection had the chance to be added.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Whatever finished late was closed, not kept.
  EXPECT_EQ(client.manager.GetPeerCount(), 0);
  EXPECT_TRUE(eventually([&] { return client.manager.connectionCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 0; }));
  // The number of timeouts depends on the machine's speed, so it is recorded with the result
  // rather than checked.
  RecordProperty("timed_out", timedOut);
}

TEST(NetManager, PeerInputIsChecked) {
  Node server;
  const int port = server.listen();
  // A source is on offer, so the bad stream request fails because of its length and not for want
  // of a stream.
  server.recorder.makeStream = [](uint32_t, const Bytes&) { return makeSource(10); };
  {
    RawClient raw(port);
    ASSERT_TRUE(raw.connected());
    // A stream request whose data length runs past its payload, a frame of
    // the wrong version, then a sound message.
    Bytes request(28 + 4);
    StreamDescriptor descriptor;
    descriptor.requesterSlot = 0;
    descriptor.write(request.data());
    writeU32(request.data() + 24, 1000);
    raw.send(makeFrame(kMsgStreamRequest, request, 1));
    raw.send(makeFrame(kMsgApplication, Bytes(28, 0), 0, 1, 290));
    Bytes message(28, 0);
    writeU32(message.data() + 4, 77);
    raw.send(makeFrame(kMsgApplication, message));
    // Frames on one connection are handled in order, so the arrival of message 77 proves that both
    // bad frames were dealt with before it and that neither closed the connection.
    ASSERT_TRUE(server.recorder.waitFor([&] { return server.recorder.messages.size() == 1; }));
    EXPECT_EQ(server.recorder.messages[0].header.messageId, 77u);
    EXPECT_TRUE(server.recorder.requests.empty());

    // A payload no peer of this protocol announces closes the connection.
    Bytes huge = makeFrame(kMsgApplication, {});
    // Just the announced length changes, to more than 2 GiB, and no such payload is sent. The
    // server has to close on the header alone instead of waiting for the data.
    writeU32(huge.data() + kOffPayloadLength, 0x90000000u);
    raw.send(huge);
    EXPECT_TRUE(raw.closedByPeer());
  }
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 0; }));
}

}  // namespace

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// Records the ids passed to the connection hooks. The lock is there because hooks can run on the
// manager's threads while the test is polling.
class HookedManager : public KLNetMan {
 public:
  int onPeerConnected(uint64_t peerId) override {
    std::lock_guard<std::mutex> guard(lock_);
    connected.push_back(peerId);
    return 0;
  }
  int onPeerDisconnected(uint64_t peerId) override {
    std::lock_guard<std::mutex> guard(lock_);
    disconnected.push_back(peerId);
    return 0;
  }
  // Reads both sizes under one lock, so they belong to the same moment: the connected count is
  // returned and the disconnected count goes into gone.
  size_t counts(size_t& gone) {
    std::lock_guard<std::mutex> guard(lock_);
    gone = disconnected.size();
    return connected.size();
  }
  // The test indexes these lists directly, but not before counts has shown that the entry exists.
  std::vector<uint64_t> connected;
  std::vector<uint64_t> disconnected;

 private:
  std::mutex lock_;
};

TEST(NetManager, HooksSeeConnectionsAndTheUdpListener) {
  Recorder recorder;
  HookedManager manager;
  ASSERT_EQ(manager.InitNM(&recorder, 0, 0, 0, 0), 0);
  uint64_t udp = 0;
  // The UDP listener is opened before any client connects, which fixes the order of the hook
  // calls: the broadcast id comes first, the TCP client second.
  ASSERT_EQ(manager.Listen(kAny, 0, kDatagramSocket, nullptr, udp), 0);
  uint64_t tcp = 0;
  ASSERT_EQ(manager.Listen(kLoopback, 0, kStreamSocket, nullptr, tcp), 0);
  Node client;
  const uint64_t toServer = client.connect(manager.listenerPort(tcp));
  ASSERT_NE(toServer, 0u);
  size_t gone = 0;
  ASSERT_TRUE(eventually([&] { return manager.counts(gone) == 2; }));
  // The UDP listener is announced as the pseudo-peer but never recorded.
  EXPECT_EQ(manager.connected[0], kBroadcastPeer);
  EXPECT_EQ(manager.GetPeerCount(), 1);
  const uint64_t peer = manager.connected[1];
  // FindPeer returns a position in the peer table, and 0 shows that the pseudo-peer takes up no
  // place there.
  EXPECT_EQ(manager.FindPeer(peer), 0);
  client.manager.CloseConnection(toServer);
  ASSERT_TRUE(eventually([&] {
    manager.counts(gone);
    return gone == 1;
  }));
  EXPECT_EQ(manager.disconnected[0], peer);
  // The hook runs while the peer is still recorded; its removal follows.
  EXPECT_TRUE(eventually([&] { return manager.GetPeerCount() == 0; }));
  // The manager is stopped while the derived object is still whole, so that no late hook call
  // reaches overrides or lists that are already destroyed.
  manager.DoneNM();
}

}  // namespace

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

TEST(NetManager, FramesOfEverySizeArriveWhole) {
  // Frames built on the stack, in the reusable buffer and on the heap, with
  // the payload cap lifted.
  Node server;
  // The cap is lifted on both managers before they are connected, so it already applies to the
  // first frame.
  server.manager.setLimits(kUnlimitedPayload);
  const int port = server.listen();
  Node client;
  client.manager.setLimits(kUnlimitedPayload);
  const uint64_t toServer = client.connect(port);
  ASSERT_NE(toServer, 0u);
  // A message frame is 64 bytes longer than its data, so 447 and 448 give frames of 511 and 512
  // bytes. The two sizes near kSendBufferSize give a frame one byte short of the buffer and one
  // that equals it.
  const size_t sizes[] = {0, 447, 448, 1000, KLNetMan::kSendBufferSize - 65, KLNetMan::kSendBufferSize - 64,
                          11000000};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    // The index seeds the pattern, so data delivered with the wrong message is noticed as well as
    // damaged data.
    const Bytes data = pattern(sizes[i], static_cast<uint8_t>(i));
    ASSERT_EQ(client.manager.SendMessage(toServer, 1, static_cast<uint32_t>(i), 0, 0, 0, data.data(),
                                         static_cast<uint32_t>(data.size())),
              0);
  }
  ASSERT_TRUE(server.recorder.waitFor([&] { return server.recorder.messages.size() == std::size(sizes); }));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const ReceivedMessage& message = server.recorder.messages[i];
    EXPECT_EQ(message.header.messageId, i);
    EXPECT_EQ(message.header.dataLength, static_cast<int64_t>(sizes[i]));
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints the size and not megabytes
    // of content.
    EXPECT_TRUE(message.data == pattern(sizes[i], static_cast<uint8_t>(i))) << sizes[i];
  }
}

}  // namespace
