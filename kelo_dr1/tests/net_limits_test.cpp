// What peers can make a network manager hold: connections, idle time,
// payload sizes and the transfers it requests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kelo_dr1/net_manager.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

TEST(NetLimits, ZeroTakesTheDefaultAndNegativeLiftsTheLimit) {
  const NetLimits defaults = NetLimits().resolved();
  EXPECT_EQ(defaults.maxConnectionsPerAddress, NetLimits::kDefaultMaxConnectionsPerAddress);
  EXPECT_EQ(defaults.maxConnections, NetLimits::kDefaultMaxConnections);
  EXPECT_EQ(defaults.idleTimeoutMs, NetLimits::kDefaultIdleTimeoutMs);
  EXPECT_EQ(defaults.maxPayloadBytes, NetLimits::kDefaultMaxPayloadBytes);
  EXPECT_EQ(defaults.transferDeadlineMs, NetLimits::kDefaultTransferDeadlineMs);
  EXPECT_EQ(defaults.maxReceivedStreamBytes, NetLimits::kDefaultMaxReceivedStreamBytes);
  // The largest frame the protocol itself sends fits under the payload cap.
  EXPECT_GE(defaults.maxPayloadBytes, int64_t{KLNetMan::kChunkSize} + StreamDescriptor::kSize);

  const NetLimits lifted = NetLimits{-1, -1, -1, -1, -1, -1}.resolved();
  EXPECT_EQ(lifted.maxConnectionsPerAddress, 0);
  EXPECT_EQ(lifted.maxConnections, 0);
  EXPECT_EQ(lifted.idleTimeoutMs, 0);
  EXPECT_EQ(lifted.transferDeadlineMs, 0);
  EXPECT_EQ(lifted.maxReceivedStreamBytes, 0);
  // A frame never announces more than the protocol allows.
  EXPECT_EQ(lifted.maxPayloadBytes, kMaxPayloadLength);
  const NetLimits beyondFrames{0, 0, 0, int64_t{1} << 40, 0, 0};
  EXPECT_EQ(beyondFrames.resolved().maxPayloadBytes, kMaxPayloadLength);

  const NetLimits set = NetLimits{3, 5, 700, 2000, 900, 4096}.resolved();
  EXPECT_EQ(set.maxConnectionsPerAddress, 3);
  EXPECT_EQ(set.maxConnections, 5);
  EXPECT_EQ(set.idleTimeoutMs, 700);
  EXPECT_EQ(set.maxPayloadBytes, 2000);
  EXPECT_EQ(set.transferDeadlineMs, 900);
  EXPECT_EQ(set.maxReceivedStreamBytes, 4096);
}

sockaddr_in from(uint32_t last) { return makeSockAddr(127, 0, 0, last, 0); }

TEST(NetLimits, ConnectionsBeyondTheCapsAreClosedAtAccept) {
  Node server;
  NetLimits limits;
  limits.maxConnectionsPerAddress = 2;
  limits.maxConnections = 3;
  server.manager.setLimits(limits);
  const int port = server.listen();
  ASSERT_NE(port, 0);

  const sockaddr_in first = from(1);
  const sockaddr_in second = from(2);
  const sockaddr_in third = from(3);
  std::vector<std::unique_ptr<RawClient>> kept;
  for (const sockaddr_in* address : {&first, &first, &second}) {
    kept.push_back(std::make_unique<RawClient>(port, address));
    ASSERT_TRUE(kept.back()->connected());
    // A connection that spoke keeps its slot when all are taken.
    kept.back()->send(makeFrame(kMsgHostNameReply, {'x', 0}));
    const int expected = static_cast<int>(kept.size());
    ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == expected; }));
  }
  ASSERT_TRUE(eventually([&] {
    for (int i = 0; i < server.manager.GetPeerCount(); ++i)
      if (server.manager.GetPeerInfo(i).hostName[0] != 'x') return false;
    return true;
  }));
  RawClient thirdFromFirst(port, &first);
  EXPECT_TRUE(thirdFromFirst.closedByPeer(10)) << "per-address cap";
  RawClient beyondTotal(port, &third);
  EXPECT_TRUE(beyondTotal.closedByPeer(10)) << "total cap";
  EXPECT_EQ(server.manager.GetPeerCount(), 3);

  // A slot that frees up takes the next connection.
  kept.front().reset();
  ASSERT_TRUE(eventually([&] { return server.manager.connectionCount() == 2; }));
  RawClient again(port, &third);
  ASSERT_TRUE(again.connected());
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 3; }));
}

TEST(NetLimits, IdleConnectionIsClosed) {
  // Declared first: the manager's threads read the clock until it is done.
  std::atomic<int64_t> now{1000};
  Node server;
  server.manager.setClock([&] { return now.load(); });
  NetLimits limits;
  limits.idleTimeoutMs = 5000;
  server.manager.setLimits(limits);
  const int port = server.listen();
  RawClient quiet(port);
  ASSERT_TRUE(quiet.connected());
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 1; }));
  // Traffic moves the idle time on; silence past it ends the connection.
  now += 4000;
  quiet.send(makeFrame(kMsgHostNameReply, {'x', 0}));
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerInfo(0).hostName[0] == 'x'; }));
  now += 4000;
  EXPECT_EQ(server.manager.GetPeerCount(), 1);
  now += 1001;
  EXPECT_TRUE(quiet.closedByPeer(10));
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 0; }));
}

// Connections that say nothing hold their address's slots only for the
// opening time: the address is served again afterwards. One that spoke stays.
TEST(NetLimits, SilentConnectionsAreLetGoAfterTheOpeningTime) {
  std::atomic<int64_t> now{1000};
  Node server;
  server.manager.setClock([&] { return now.load(); });
  NetLimits limits;
  limits.maxConnectionsPerAddress = 2;
  limits.openingTimeoutMs = 3000;
  server.manager.setLimits(limits);
  const int port = server.listen();
  RawClient first(port);
  RawClient second(port);
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 2; }));
  RawClient locked(port);
  EXPECT_TRUE(locked.closedByPeer(10)) << "per-address cap";
  now += 3001;
  EXPECT_TRUE(first.closedByPeer(10));
  EXPECT_TRUE(second.closedByPeer(10));
  ASSERT_TRUE(eventually([&] { return server.manager.connectionCount() == 0; }));

  RawClient speaking(port);
  ASSERT_TRUE(speaking.connected());
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 1; }));
  speaking.send(makeFrame(kMsgHostNameReply, {'x', 0}));
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerInfo(0).hostName[0] == 'x'; }));
  now += 3001;
  // Past one quiet check of its receive loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(server.manager.connectionCount(), 1u);
}

// A connection earns its slot with a complete frame: a byte, a part of a
// header, or bytes dripped now and then hold their address's slots no
// longer than the opening time, and the next host of that address is served.
TEST(NetLimits, BytesThatCompleteNoFrameNeitherOpenNorKeepAConnection) {
  std::atomic<int64_t> now{1000};
  Node server;
  server.manager.setClock([&] { return now.load(); });
  NetLimits limits;
  limits.maxConnectionsPerAddress = 3;
  limits.openingTimeoutMs = 3000;
  server.manager.setLimits(limits);
  const int port = server.listen();
  RawClient oneByte(port);
  RawClient partHeader(port);
  RawClient dripping(port);
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 3; }));
  oneByte.send({0x00});
  const Bytes frame = makeFrame(kMsgHostNameReply, {'x', 0});
  partHeader.send(Bytes(frame.begin(), frame.begin() + 20));
  dripping.send({'G'});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  now += 3001;
  // Bytes arriving do not put the opening time off either.
  dripping.send({'E'});
  EXPECT_TRUE(oneByte.closedByPeer(10));
  EXPECT_TRUE(partHeader.closedByPeer(10));
  EXPECT_TRUE(dripping.closedByPeer(10));
  ASSERT_TRUE(eventually([&] { return server.manager.connectionCount() == 0; }));

  RawClient host(port);
  ASSERT_TRUE(host.connected());
  host.send(frame);
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 1; }));
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerInfo(0).hostName[0] == 'x'; }));
}

// When every slot is taken, the oldest connection that has sent no complete
// frame gives way to the newcomer, with a line naming both; connections that
// spoke keep theirs. Many addresses holding a silent socket each thus never
// lock a host out.
TEST(NetLimits, WhenEverySlotIsTakenTheOldestSilentConnectionGivesWay) {
  Node server;
  NetLimits limits;
  limits.maxConnections = 4;
  // Silent connections stay until they give way.
  limits.openingTimeoutMs = -1;
  server.manager.setLimits(limits);
  const int port = server.listen();
  ASSERT_NE(port, 0);
  const Bytes frame = makeFrame(kMsgHostNameReply, {'x', 0});
  const sockaddr_in spoke = from(2);
  RawClient host(port, &spoke);
  host.send(frame);
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerInfo(0).hostName[0] == 'x'; }));
  std::vector<std::unique_ptr<RawClient>> silent;
  std::vector<sockaddr_in> addresses;
  for (uint32_t last = 3; last <= 8; ++last) addresses.push_back(from(last));
  for (size_t i = 0; i < 3; ++i) {
    silent.push_back(std::make_unique<RawClient>(port, &addresses[i]));
    const uint32_t expected = static_cast<uint32_t>(i) + 2;
    ASSERT_TRUE(eventually([&] { return server.manager.connectionCount() == expected; }));
  }
  // Full: each newcomer takes the place of the oldest silent one.
  for (size_t i = 3; i < 6; ++i) {
    silent.push_back(std::make_unique<RawClient>(port, &addresses[i]));
    ASSERT_TRUE(silent.back()->connected());
    EXPECT_TRUE(silent[i - 3]->closedByPeer(10)) << i;
  }
  EXPECT_FALSE(silent[5]->closedByPeer(1));
  EXPECT_EQ(server.manager.connectionCount(), 4u);
  // The host that spoke was never the one to go, and is still served.
  host.send(makeFrame(kMsgHostNameReply, {'y', 0}));
  EXPECT_TRUE(eventually([&] { return server.manager.GetPeerInfo(0).hostName[0] == 'y'; }));
  const std::vector<std::string> said = server.manager.connectionLines();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0],
            "Live link: closed the connection from 127.0.0.3: every one of the 4 connection slots was taken, and it "
            "had sent no complete frame: it gave way to a connection from 127.0.0.6");
}

// Addresses that already hold connections share three quarters of the
// total; the rest stays for addresses holding none.
TEST(NetLimits, AQuarterOfTheConnectionsStaysForAddressesHoldingNone) {
  Node server;
  NetLimits limits;
  limits.maxConnectionsPerAddress = 8;
  limits.maxConnections = 8;
  server.manager.setLimits(limits);
  const int port = server.listen();
  ASSERT_NE(port, 0);
  const sockaddr_in crowd = from(2);
  const sockaddr_in other = from(3);
  const sockaddr_in last = from(4);
  std::vector<std::unique_ptr<RawClient>> kept;
  for (int i = 0; i < 6; ++i) {
    kept.push_back(std::make_unique<RawClient>(port, &crowd));
    ASSERT_TRUE(kept.back()->connected());
    ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == i + 1; }));
  }
  RawClient seventh(port, &crowd);
  EXPECT_TRUE(seventh.closedByPeer(10)) << "the shared part is full";
  kept.push_back(std::make_unique<RawClient>(port, &other));
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 7; }));
  RawClient secondOfOther(port, &other);
  EXPECT_TRUE(secondOfOther.closedByPeer(10)) << "it holds one already";
  kept.push_back(std::make_unique<RawClient>(port, &last));
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 8; }));
}

TEST(NetLimits, PayloadCapHoldsForSendingAndReceiving) {
  Node server;
  Node client;
  NetLimits limits;
  limits.maxPayloadBytes = 4096;
  server.manager.setLimits(limits);
  client.manager.setLimits(limits);
  const int port = server.listen();
  const uint64_t toServer = client.connect(port);
  ASSERT_NE(toServer, 0u);
  const Bytes fits = pattern(4096 - AppMessageDescriptor::kSize);
  const Bytes tooLarge = pattern(fits.size() + 1);
  EXPECT_EQ(client.manager.SendMessage(toServer, 1, 5, 0, 0, 0, tooLarge.data(),
                                       static_cast<uint32_t>(tooLarge.size())),
            kNetFailed);
  EXPECT_EQ(client.manager.SendMessage(toServer, 1, 6, 0, 0, 0, fits.data(), static_cast<uint32_t>(fits.size())),
            0);
  ASSERT_TRUE(server.recorder.waitFor([&] { return server.recorder.messages.size() == 1; }));
  EXPECT_EQ(server.recorder.messages[0].header.messageId, 6u);
  EXPECT_TRUE(server.recorder.messages[0].data == fits);

  // A peer announcing more is cut off before anything is buffered.
  RawClient raw(port);
  ASSERT_TRUE(raw.connected());
  Bytes header = makeFrame(kMsgApplication, {});
  header.resize(kFrameHeaderSize);
  writeU32(header.data() + kOffPayloadLength, 4097);
  raw.send(header);
  EXPECT_TRUE(raw.closedByPeer(10));
}

// The requester's side of a transfer: `server` asks `client` for a stream.
struct Transfer {
  Node server;
  Node client;
  uint64_t toClient = 0;

  explicit Transfer(const NetLimits& limits) {
    server.manager.setLimits(limits);
    const int port = server.listen();
    const uint64_t toServer = client.connect(port);
    EXPECT_NE(toServer, 0u);
    EXPECT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 1; }));
    toClient = server.manager.GetPeerInfo(0).peerId;
  }
};

TEST(NetLimits, ReceivedStreamsStopAtTheSizeCap) {
  struct Case {
    size_t size;
    int failed;
  };
  const Case cases[] = {{1500000, 0}, {2000000, 0}, {2000001, 1}, {3500000, 1}};
  for (const Case& c : cases) {
    NetLimits limits;
    limits.maxReceivedStreamBytes = 2000000;
    Transfer transfer(limits);
    transfer.client.recorder.makeStream = [&](uint32_t, const Bytes&) { return makeSource(c.size); };
    ASSERT_EQ(transfer.server.manager.SendStream(transfer.toClient, 1, 77, nullptr, 0, new PMemStream(1 << 20)), 0);
    Recorder& done = transfer.server.recorder;
    ASSERT_TRUE(done.waitFor([&] { return done.streams.size() == 1; })) << c.size;
    EXPECT_EQ(done.streams[0].failed, c.failed) << c.size;
    if (c.failed == 0) {
      EXPECT_TRUE(done.streams[0].content == pattern(c.size)) << c.size;
    }
    // Once failed, no further chunk was asked for.
    EXPECT_LE(transfer.client.manager.count(kMsgStreamNext), 2) << c.size;
  }
}

// A transfer held in memory stops once it would hold more than a quarter
// of the memory left: with 8 MiB left, 1.5 MiB comes whole and 3.5 MiB
// fails, long before the size cap.
TEST(NetLimits, ReceivedStreamsInMemoryStopAtAQuarterOfTheMemoryLeft) {
  const struct {
    size_t size;
    int failed;
  } cases[] = {{1500000, 0}, {3500000, 1}};
  for (const auto& c : cases) {
    Transfer transfer(NetLimits{});
    transfer.server.manager.setMemoryLeft([] { return uint64_t{8} << 20; });
    transfer.client.recorder.makeStream = [&](uint32_t, const Bytes&) { return makeSource(c.size); };
    ASSERT_EQ(transfer.server.manager.SendStream(transfer.toClient, 1, 78, nullptr, 0, new PMemStream(1 << 20)), 0);
    Recorder& done = transfer.server.recorder;
    ASSERT_TRUE(done.waitFor([&] { return done.streams.size() == 1; })) << c.size;
    EXPECT_EQ(done.streams[0].failed, c.failed) << c.size;
  }
}

TEST(NetLimits, StalledTransferFailsAtItsDeadline) {
  std::atomic<int64_t> now{0};
  Node server;
  server.manager.setClock([&] { return now.load(); });
  NetLimits limits;
  limits.transferDeadlineMs = 60000;
  server.manager.setLimits(limits);
  const int port = server.listen();
  // A peer that takes the request and never serves it.
  RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(eventually([&] { return server.manager.GetPeerCount() == 1; }));
  const uint64_t peer = server.manager.GetPeerInfo(0).peerId;
  ASSERT_EQ(server.manager.SendStream(peer, 4, 8192, nullptr, 0, new PMemStream(1 << 20)), 0);
  EXPECT_EQ(silent.receive(kFrameOverhead + StreamDescriptor::kSize).size(), kFrameOverhead + StreamDescriptor::kSize);
  now = 60001;
  Recorder& done = server.recorder;
  ASSERT_TRUE(done.waitFor([&] { return done.streams.size() == 1; }));
  EXPECT_EQ(done.streams[0].failed, 1);
  EXPECT_EQ(done.streams[0].info.kind, 8192u);
  EXPECT_EQ(done.streams[0].info.peerId, peer);
}

}  // namespace
