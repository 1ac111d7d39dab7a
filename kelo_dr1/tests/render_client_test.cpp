// The render client against bare network managers standing in for render
// servers: waiting list, announcements and ping death.

#include <gtest/gtest.h>

#include <memory>

#include "session_fixture.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

class DRClient : public ::testing::Test {
 protected:
  // The client's discovery listener owns the port the announcements go to.
  // That port is free only until another socket binds it: one that another
  // process took before the client listened on it is given up for another.
  void SetUp() override {
    // Each attempt picks a new port and starts the client from scratch. A client whose listener is
    // missing or sits on another port is shut down before the next try.
    for (int attempt = 0; attempt < 5; ++attempt) {
      udp = HeldPort(SOCK_DGRAM).port();
      RenderClient* client = clientFor(&host);
      shorten(*client);
      DRTimings timings = shortTimings();
      // Timings are set before initClient, with the value a derived fixture may have changed.
      // Everything else keeps the short test timings.
      timings.pingDeathMs = pingDeathMs;
      client->setDRTimings(timings);
      initClient(&host, &scene, &api, 0, &log, nullptr, udp, 1, nullptr);
      if (client->discoveryListener() != 0 && client->listenerPort(client->discoveryListener()) == udp) return;
      doneClient(&host, &api, nullptr);
    }
    FAIL() << "the discovery listener found no free port";
  }
  void TearDown() override { doneClient(&host, &api, nullptr); }

  // Bare servers on kernel-chosen ports.
  void addServers(int count) {
    // servers, ports and hosts grow together, so index i means the same server in all three and in
    // hostText(i).
    for (int i = 0; i < count; ++i) {
      servers.push_back(std::make_unique<Node>());
      ports.push_back(servers.back()->listen());
      hosts.append(loopbackHost(ports.back()));
    }
  }
  std::string hostText(int i) const { return "127.0.0.1:" + std::to_string(ports[static_cast<size_t>(i)]); }

  // Ten minutes, far longer than these tests run, so no server is dropped for silence unless a
  // fixture lowers the value first.
  int pingDeathMs = 600000;
  int udp = 0;
  HostRenderer host;
  HostScene scene;
  RecordingProgress log;
  KUtils::KeloDR1API* api = nullptr;
  // Held by pointer so that a test can destroy one server with reset() while the others keep their
  // index.
  std::vector<std::unique_ptr<Node>> servers;
  std::vector<int> ports;
  KUtils::Table<KUtils::HostAddress> hosts;
};

TEST_F(DRClient, WaitingHostReplacesADroppedOne) {
  addServers(3);
  // The third argument limits the hosts in use: with three listed and a limit of 2, the first two
  // are connected and the third waits.
  ASSERT_EQ(api->startDR(&host, hosts, 2, &log), 1);
  EXPECT_TRUE(hasText(log, kLogInfo, "Connected to render host " + hostText(0)));
  EXPECT_TRUE(hasText(log, kLogInfo, "Connected to render host " + hostText(1)));
  EXPECT_TRUE(hasText(log, kLogInfo, "Host " + hostText(2) + " added to waiting list"));
  EXPECT_TRUE(hasText(log, kLogInfo, "Using 2 hosts for distributed rendering."));
  KUtils::Table<KUtils::HostAddress> active, inactive;
  api->getActiveHosts(&host, active);
  api->getInactiveHosts(&host, inactive);
  EXPECT_EQ(active.count(), 2);
  ASSERT_EQ(inactive.count(), 1);
  EXPECT_EQ(inactive[0].port, ports[2]);

  servers[0].reset();  // the first server goes away
  EXPECT_TRUE(eventually([&] { return hasText(log, kLogInfo, "Skipped host 127.0.0.1 added"); }));
  EXPECT_TRUE(eventually([&] { return servers[2]->manager.GetPeerCount() == 1; }));
  // An entry is the removed host's port and a reason code. In these tests 2 comes with a lost
  // connection, 0 with a new announcement and 3 with missing pings.
  EXPECT_EQ(host.removed.get(), (std::vector<std::string>{std::to_string(ports[0]) + ":2"}));
  // The count is back at 2: one host left and the waiting one took its place.
  EXPECT_EQ(clientFor(&host)->activeHosts(), 2);
}

TEST_F(DRClient, AnnouncementsReconnectOnlyForANewId) {
  addServers(1);
  ASSERT_EQ(api->startDR(&host, hosts, 1, &log), 1);
  ASSERT_TRUE(eventually([&] { return servers[0]->manager.GetPeerCount() == 1; }));
  Node announcer(udp);
  // The announcement carries the id and the port of the server it speaks for. The announcer is a
  // node of its own, so that port is what leads the client to the entry of servers[0].
  const auto announce = [&](uint32_t id) {
    return announcer.manager.BroadcastMessage(0, TM_SERVER_STARTED, id, static_cast<uint32_t>(ports[0]), 0);
  };
  ASSERT_EQ(announce(41), 0);
  const std::string added = "Render host " + hostText(0) + " added";
  ASSERT_TRUE(eventually([&] { return hasText(log, kLogInfo, added); }));
  EXPECT_EQ(host.removed.get(), (std::vector<std::string>{std::to_string(ports[0]) + ":0"}));

  // The same announcement again changes nothing; a new one reconnects.
  ASSERT_EQ(announce(41), 0);
  // That nothing happens cannot be waited for, so the test gives the client 200 ms to act on the
  // repeated id and then checks that there is still one removal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(host.removed.get().size(), 1u);
  ASSERT_EQ(announce(43), 0);
  EXPECT_TRUE(eventually([&] { return host.removed.get().size() == 2; }));
}

// A connected server that announces itself anew gives up its slot: the host
// waiting for one takes it, and the announcer joins the waiting list.
TEST_F(DRClient, ReannouncingServerYieldsItsSlotToTheWaitingHost) {
  addServers(2);
  ASSERT_EQ(api->startDR(&host, hosts, 1, &log), 1);
  ASSERT_TRUE(eventually([&] { return servers[0]->manager.GetPeerCount() == 1; }));
  // With two servers and a limit of 1, the second is on the waiting list and has no connection
  // yet.
  ASSERT_EQ(servers[1]->manager.GetPeerCount(), 0);
  Node announcer(udp);
  ASSERT_EQ(announcer.manager.BroadcastMessage(0, TM_SERVER_STARTED, 7, static_cast<uint32_t>(ports[0]), 0), 0);
  ASSERT_TRUE(eventually([&] { return hasText(log, kLogInfo, "Render host " + hostText(0) + " added to waiting list"); }));
  EXPECT_TRUE(hasText(log, kLogInfo, "Skipped host 127.0.0.1 added"));
  EXPECT_TRUE(eventually([&] { return servers[1]->manager.GetPeerCount() == 1; }));
  // The entries keep their places while their roles change: entry 0 now waits, with state 1 and no
  // connection, and entry 1 is connected, with state 0 and a connection id.
  const std::vector<DRHost> table = clientFor(&host)->hostTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].state, 1);
  EXPECT_EQ(table[0].connection, 0u);
  EXPECT_EQ(table[1].state, 0);
  EXPECT_NE(table[1].connection, 0u);
  EXPECT_EQ(clientFor(&host)->activeHosts(), 1);
}

// Every connected server has a name, not only the first in the peer table.
TEST_F(DRClient, EveryConnectedServerHasAHostName) {
  addServers(3);
  ASSERT_EQ(api->startDR(&host, hosts, 3, &log), 1);
  const std::vector<DRHost> table = clientFor(&host)->hostTable();
  ASSERT_EQ(table.size(), 3u);
  for (const DRHost& entry : table) {
    ASSERT_NE(entry.connection, 0u);
    char name[64] = {};
    EXPECT_TRUE(api->getHostName(&host, entry.connection, name, sizeof name)) << entry.host.port;
    EXPECT_STRNE(name, "unknown");
    EXPECT_STRNE(name, "");
  }
  char name[64] = {};
  // No peer has this connection id. The call returns false but still fills the buffer with
  // "unknown", so a caller has text to show either way.
  EXPECT_FALSE(api->getHostName(&host, 0x999, name, sizeof name));
  EXPECT_STREQ(name, "unknown");
}

// A server of this machine listed under a loopback address announces itself
// from another of the machine's addresses.
TEST_F(DRClient, OwnAdapterAddressMatchesTheLoopbackEntry) {
  const uint32_t second[4] = {127, 0, 0, 2};
  // The pass without the adapter comes first. The log is shared by both passes, so its "not found"
  // line is looked for before the second pass can add anything.
  for (const bool known : {false, true}) {
    clientFor(&host)->adapters().setSource([known](std::vector<AdapterRecord>& records) {
      if (known) records.push_back({"eth0", "0x8086", "Ethernet 802.3", "0", "00:1A:2B:3C:4D:5E", "{127.0.0.1}"});
      return true;
    });
    Node server;
    uint64_t listener = 0;
    ASSERT_EQ(server.manager.Listen(second, 0, kStreamSocket, nullptr, listener), 0);
    const int port = server.manager.listenerPort(listener);
    KUtils::Table<KUtils::HostAddress> list;
    KUtils::HostAddress entry = loopbackHost(port);
    entry.octets[3] = 2;
    list.append(entry);
    ASSERT_EQ(api->startDR(&host, list, 1, &log), 1);
    Node announcer(udp);
    ASSERT_EQ(announcer.manager.BroadcastMessage(0, TM_SERVER_STARTED, 5, static_cast<uint32_t>(port), 0), 0);
    const std::string added = "Render host 127.0.0.2:" + std::to_string(port) + " added";
    if (known) {
      EXPECT_TRUE(eventually([&] { return hasText(log, kLogInfo, added); }));
    } else {
      // Waiting for this line first shows that the announcement has been handled, which gives the
      // check for the absent "added" line its meaning.
      EXPECT_TRUE(eventually([&] { return hasText(log, kLogDebug, "Server not found in waiting list, ignoring"); }));
      EXPECT_FALSE(hasText(log, kLogInfo, added));
    }
    // Ends this pass's session, so that the next pass can call startDR on the same host with a new
    // server.
    api->stopDR(&host);
  }
}

class DRClientPing : public DRClient {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which copies the value into the client's timings.
    pingDeathMs = 300;
    DRClient::SetUp();
  }
};

TEST_F(DRClientPing, SilentServersAreDroppedOnePerTick) {
  addServers(2);
  ASSERT_EQ(api->startDR(&host, hosts, 2, &log), 1);
  ASSERT_TRUE(eventually([&] { return host.removed.get().size() == 2; }));
  // The ports may come in either order, so just the part from the colon on is compared, for
  // example ":3" out of "40001:3".
  for (const std::string& removed : host.removed.get()) EXPECT_EQ(removed.substr(removed.find(':')), ":3");
  int pings = 0;
  for (const std::string& line : log.textsAt(kLogInfo)) {
    // The line goes on with the length of the silence, which varies from run to run, so the fixed
    // beginning is matched.
    pings += line.rfind("Ping not received from host 127.0.0.1 for ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(pings, 2);
}

TEST_F(DRClient, NoListenerWhenTheEnvironmentSaysSo) {
  EXPECT_NE(clientFor(&host)->discoveryListener(), 0u);
  HostRenderer quiet;
  HostScene quietScene;
  // The variable is set just around the start of the second client. The fixture's own client
  // started without it and has its listener, as checked above.
  setenv("KELO_DR_CLIENT_NO_LISTEN", "1", 1);
  shorten(*clientFor(&quiet));
  const HeldPort discovery(SOCK_DGRAM);
  initClient(&quiet, &quietScene, &api, 0, nullptr, nullptr, discovery.port(), 1, nullptr);
  unsetenv("KELO_DR_CLIENT_NO_LISTEN");
  EXPECT_EQ(clientFor(&quiet)->discoveryListener(), 0u);
  KUtils::Table<KUtils::HostAddress> found;
  // Without a listener the search still succeeds and finds no hosts.
  EXPECT_EQ(api->findHosts(&quiet, found), 1);
  EXPECT_EQ(found.count(), 0);
  // TearDown shuts down the fixture's `host` alone, so this second client is ended here, while its
  // renderer and scene still exist.
  doneClient(&quiet, &api, nullptr);
}

}  // namespace

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// A frame as the discovery listener hands it over: from anyone on the
// network.
struct Datagram {
  uint32_t type;
  std::vector<uint8_t> payload;

  // The message points into this object's payload and does not copy it, so the Datagram must
  // outlive the frame made from it.
  NetMessage frame() const {
    NetMessage message;
    message.peerId = kBroadcastPeer;
    message.type = type;
    message.payload = payload.data();
    message.payloadLength = static_cast<uint32_t>(payload.size());
    return message;
  }
};

// The payload is a bare descriptor with no data after it. `mode` is a parameter because the same
// message id is to be taken or ignored depending on it.
Datagram appDatagram(int32_t messageId, uint32_t mode) {
  AppMessageDescriptor descriptor;
  descriptor.messageId = static_cast<uint32_t>(messageId);
  descriptor.mode = mode;
  Datagram datagram{kMsgApplication, std::vector<uint8_t>(AppMessageDescriptor::kSize)};
  descriptor.write(datagram.payload.data());
  return datagram;
}

Datagram streamRequestDatagram() {
  StreamDescriptor descriptor;
  descriptor.kind = kStreamScene;
  Datagram datagram{kMsgStreamRequest, std::vector<uint8_t>(StreamDescriptor::kSize)};
  descriptor.write(datagram.payload.data());
  return datagram;
}

TEST_F(DRClient, DiscoveryDatagramsNeverMakeTheClientAnswer) {
  RenderClient& client = *clientFor(&host);
  std::atomic<int> broadcasts{0};
  // Stands in for the real send: it counts the call and reports the full length as sent, so the
  // client sees a success and nothing goes out on the network. The counter is atomic in case the
  // call comes from another thread.
  client.setDatagramSender([&](int, const uint8_t*, size_t length, const sockaddr_in&) {
    ++broadcasts;
    return static_cast<ssize_t>(length);
  });
  // Four requests that would call for an answer, and a start announcement whose mode is not the
  // broadcast one.
  const Datagram refused[] = {
      {kMsgHostNameRequest, {}},
      streamRequestDatagram(),
      appDatagram(TM_GET_SCENE, AppMessageDescriptor::kBroadcast),
      appDatagram(TM_GET_CAPABILITIES, AppMessageDescriptor::kBroadcast),
      appDatagram(TM_SERVER_STARTED, AppMessageDescriptor::kWithoutData),
  };
  for (const Datagram& datagram : refused) {
    NetMessage frame = datagram.frame();
    client.handleNetMessage(frame);
    EXPECT_EQ(broadcasts.load(), 0) << "frame type " << datagram.type;
  }
  EXPECT_FALSE(hasText(log, kLogDebug, "Server not found in waiting list, ignoring"));

  // A server's announcement is still taken.
  const Datagram announcement = appDatagram(TM_SERVER_STARTED, AppMessageDescriptor::kBroadcast);
  // The counterpart to the refused frames: the same message id as the last of them, now in
  // broadcast mode. No host is listed in this test, so the "not found" line is the sign that the
  // client took it.
  NetMessage frame = announcement.frame();
  client.handleNetMessage(frame);
  EXPECT_TRUE(eventually([&] { return hasText(log, kLogDebug, "Server not found in waiting list, ignoring"); }));
  EXPECT_EQ(broadcasts.load(), 0);
}

}  // namespace
