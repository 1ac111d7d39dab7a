#pragma once
// A render server started through the library's entry points on kernel-
// chosen ports, with short waits, and render clients started beside it.

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "dr_fakes.h"
#include "kelo_dr1/dr1_entry.h"
#include "test_support.h"

namespace KeloDRTest {

using namespace KeloDR;

inline DRTimings shortTimings() {
  DRTimings timings;
  timings.replyMs = 2000;
  timings.tickMs = 100;
  timings.pingMs = 100;
  timings.searchMs = 200;
  timings.retryMs = 5;
  timings.changePollMs = 5;
  timings.waitSliceMs = 10;
  return timings;
}

inline NetTimings shortNetTimings() {
  NetTimings timings;
  timings.udpPollMs = 100;
  timings.shutdownPollMs = 10;
  timings.connectToHostMs = 2000;
  return timings;
}

inline void shorten(Thread& thread) {
  thread.setDRTimings(shortTimings());
  thread.setTimings(shortNetTimings());
}

class DRSession : public ::testing::Test {
 protected:
  void SetUp() override {
    udp = discovery.listenForBroadcasts();
    ASSERT_GT(udp, 0);
    shorten(renderServer());
    KUtils::ErrorCode error;
    // A port the system gave may still be taken for the listener by the
    // time it binds (tests of other processes run beside): a server that
    // could not listen is stopped and started again on another port.
    for (int attempt = 0; attempt < 3; ++attempt) {
      heldPort.emplace();
      port = heldPort->port();
      ASSERT_GT(port, 0);
      error = KUtils::ErrorCode();
      initServer(&serverRenderer, &serverScene, &serverAPI, port, &serverLog, udp, &error);
      if (!error) break;
      doneServer(&serverAPI, nullptr);
    }
    ASSERT_FALSE(error) << error.toString().ptr();
    serverRenderer.api = serverAPI;
  }
  void TearDown() override {
    for (HostRenderer* renderer : clients) doneClient(renderer, &clientAPI, nullptr);
    doneServer(&serverAPI, nullptr);
  }

  // A client's host objects, owned by the fixture: the client's threads use
  // them until TearDown stops the client, after the test body has ended.
  struct ClientHost {
    HostRenderer renderer;
    HostScene scene;
    RecordingProgress log;
  };
  ClientHost& newClientHost() { return clientHosts.emplace_back(); }

  KUtils::KeloDR1API* startClient(HostRenderer& renderer, HostScene& scene, RecordingProgress& log, int listen = 0) {
    shorten(*clientFor(&renderer));
    KUtils::ErrorCode error;
    initClient(&renderer, &scene, &clientAPI, port, &log, nullptr, udp, listen, &error);
    EXPECT_FALSE(error);
    clients.push_back(&renderer);
    return clientAPI;
  }

  bool sessionEnded() {
    const auto calls = serverRenderer.calls.get();
    return !calls.empty() && calls.back() == "endSequence";
  }

  std::optional<HeldPort> heldPort;
  // Holds the discovery port and records what the server broadcasts to it.
  Node discovery;
  int port = 0;
  int udp = 0;
  ServerRenderer serverRenderer;
  ServerScene serverScene;
  RecordingProgress serverLog;
  KUtils::KeloDR1API* serverAPI = nullptr;
  KUtils::KeloDR1API* clientAPI = nullptr;
  std::vector<HostRenderer*> clients;
  std::deque<ClientHost> clientHosts;
};

}  // namespace KeloDRTest
