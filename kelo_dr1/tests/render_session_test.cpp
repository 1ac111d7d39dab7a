// One process holds a render server and render clients through the
// library's entry points: a whole session, refusals, reconnection by
// announcement, ping death and the API object's life.

#include <gtest/gtest.h>


#include <chrono>
#include <cstring>
#include <thread>

#include "session_fixture.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

TEST_F(DRSession, WholeSessionRendersTwoFrames) {
  ClientHost& hostHost = newClientHost();
  HostRenderer& host = hostHost.renderer;
  HostScene& scene = hostHost.scene;
  RecordingProgress& log = hostHost.log;
  KUtils::KeloDR1API* api = startClient(host, scene, log);
  ASSERT_EQ(api, serverAPI) << "one API object serves server and clients";
  KUtils::Table<KUtils::HostAddress> hosts;
  hosts.append(loopbackHost(port));
  EXPECT_EQ(api->startDR(&host, hosts, 1, &log), 1);

  ASSERT_TRUE(eventually([&] { return sessionEnded(); }));
  EXPECT_EQ(serverRenderer.calls.get(),
            (std::vector<std::string>{"beginSequence", "beginFrame 0", "renderImage", "endFrame", "beginFrame 1",
                                      "renderImage", "endFrame", "endSequence"}));
  {
    std::lock_guard<std::mutex> guard(serverScene.lock);
    EXPECT_EQ(serverScene.scene, kSceneText);
  }
  // Sequence parameters, the two change rounds (the second asks from the end
  // index 7 of the first) and the frames with their change requests.
  const auto requests = host.requests.get();
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(requests[1], "4:0:0");
  EXPECT_EQ(requests[2], "4:0:7");
  EXPECT_EQ(requests[3], "2:2147483648:0");
  EXPECT_TRUE(serverRenderer.sequence.distributed.load());
  const std::string server = "Server 127.0.0.1:" + std::to_string(port) + ": ";
  ASSERT_TRUE(eventually([&] { return hasText(log, kLogServerText, server + "Render completed"); })) << allText(log);
  EXPECT_TRUE(hasText(log, kLogServerText, server + "Scene loaded; starting render"));
  EXPECT_TRUE(hasText(log, kLogServerText, server + "Starting frame 1"));
  EXPECT_TRUE(hasText(serverLog, kLogInfo, "Starting DR session from 127.0.0.1"));
  EXPECT_TRUE(eventually([&] { return renderServer().sessionId() == 0 && serverScene.ended.load() == 1; }));
  // The server closed the connection: the host is reported removed once
  // (finished or lost, whichever of the two messages is handled first).
  EXPECT_TRUE(eventually([&] { return !host.removed.get().empty(); }));
  EXPECT_EQ(host.removed.get()[0].substr(0, host.removed.get()[0].find(':')), std::to_string(port));
}

TEST_F(DRSession, SecondClientIsRefusedWhileBusy) {
  ClientHost& firstHost = newClientHost();
  HostRenderer& first = firstHost.renderer;
  HostScene& firstScene = firstHost.scene;
  RecordingProgress& firstLog = firstHost.log;
  ClientHost& secondHost = newClientHost();
  HostRenderer& second = secondHost.renderer;
  HostScene& secondScene = secondHost.scene;
  RecordingProgress& secondLog = secondHost.log;
  std::atomic<bool> refused{false};
  serverRenderer.onRender = [&] {
    for (int i = 0; i < 400 && !refused.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  KUtils::KeloDR1API* api = startClient(first, firstScene, firstLog);
  startClient(second, secondScene, secondLog);
  KUtils::Table<KUtils::HostAddress> hosts;
  hosts.append(loopbackHost(port));
  api->startDR(&first, hosts, 1, &firstLog);
  ASSERT_TRUE(eventually([&] { return renderServer().isRendering() != 0; }));
  api->startDR(&second, hosts, 1, &secondLog);
  const std::string busy = "Server 127.0.0.1:" + std::to_string(port) + " is currently busy";
  EXPECT_TRUE(eventually([&] { return hasText(secondLog, kLogWarning, busy); }));
  refused = true;
  EXPECT_TRUE(hasText(serverLog, kLogWarning, "DR request received from 127.0.0.1, but currently busy with 127.0.0.1"));
  EXPECT_TRUE(eventually([&] { return sessionEnded(); }));
  // The first session went on to its end.
  EXPECT_EQ(serverRenderer.calls.get().size(), 8u);
}

TEST_F(DRSession, IncompatibleClientIsToldAndServerAnnouncesItself) {
  Node peer;
  const uint64_t connection = peer.connect(port);
  ASSERT_NE(connection, 0u);
  const uint32_t oldVersion = static_cast<uint32_t>(makeVersionWord(0x050003));
  ASSERT_EQ(peer.manager.SendMessage(connection, 77, TM_START_RENDER, oldVersion, 0), 0);

  ASSERT_TRUE(peer.recorder.waitFor([&] {
    for (const ReceivedMessage& m : peer.recorder.messages) {
      if (m.header.messageId == static_cast<uint32_t>(TM_SERVER_MESSAGE)) return true;
    }
    return false;
  }));
  std::string text;
  for (const ReceivedMessage& m : peer.recorder.messages) {
    if (m.header.messageId == static_cast<uint32_t>(TM_SERVER_MESSAGE)) text.assign(m.data.begin(), m.data.end() - 1);
  }
  EXPECT_EQ(text, "The render server is using a different Kelo version (60001). Client version (50003). Ignoring DR request.");
  EXPECT_TRUE(discovery.recorder.waitFor([&] {
    for (const ReceivedMessage& m : discovery.recorder.messages) {
      if (m.header.messageId == static_cast<uint32_t>(TM_SERVER_STARTED) && m.header.param2 == static_cast<uint32_t>(port) &&
          (m.header.param1 & 1) == 1) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(renderServer().sessionId(), 0);
}

// The frame of a host asking for session `sessionId` with this version.
Bytes startRenderFrame(uint32_t sessionId) {
  AppMessageDescriptor start;
  start.sessionId = sessionId;
  start.messageId = TM_START_RENDER;
  start.param1 = static_cast<uint32_t>(makeVersionWord(KUtils::getCurrentDRKeloVersion()));
  start.mode = AppMessageDescriptor::kWithoutData;
  Bytes payload(AppMessageDescriptor::kSize);
  start.write(payload.data());
  return makeFrame(kMsgApplication, payload);
}

// A host that asks for a session and then says nothing loses it once the
// idle time passes, although the server pings it all along; the next host
// gets the session.
TEST_F(DRSession, AHostThatFallsSilentLosesTheSessionToTheNext) {
  NetLimits limits;
  limits.idleTimeoutMs = 1500;
  renderServer().setLimits(limits);
  const uint32_t version = static_cast<uint32_t>(makeVersionWord(KUtils::getCurrentDRKeloVersion()));
  RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  silent.send(startRenderFrame(77));
  ASSERT_TRUE(eventually([&] { return renderServer().sessionId() == 77; }));
  EXPECT_TRUE(silent.closedByPeer(10));
  EXPECT_TRUE(eventually([&] { return renderServer().sessionId() == 0; }));
  // The log says why: the server's own loss line, with how long the host
  // had been silent, or, when the stream layer's error ended the session
  // first (a loaded machine), the network manager's line closing the idle
  // connection.
  EXPECT_TRUE(eventually([&] {
    for (const auto& [level, line] : serverLog.messages()) {
      const std::string lost = "Lost the connection to DR client 127.0.0.1, ";
      if (level == kLogInfo && line.rfind(lost, 0) == 0 && std::stod(line.substr(lost.size())) >= 1.4) return true;
    }
    return hasText(serverLog, kLogInfo, "closed the connection from 127.0.0.1: it sent no frame for 1.5 s");
  })) << allText(serverLog);
  EXPECT_TRUE(eventually([&] { return hasText(serverLog, kLogInfo, "DR session from 127.0.0.1 ended"); }));

  Node next;
  const uint64_t connection = next.connect(port);
  ASSERT_NE(connection, 0u);
  ASSERT_EQ(next.manager.SendMessage(connection, 78, TM_START_RENDER, version, 0), 0);
  // The next host's session starts after the first one ended (a session
  // start line of one address comes at most about once a second; this one
  // comes more than the idle time after the first).
  EXPECT_TRUE(eventually([&] {
    bool ended = false;
    for (const auto& [level, text] : serverLog.messages()) {
      ended = ended || text.find("DR session from 127.0.0.1 ended") != std::string::npos;
      if (ended && level == kLogInfo && text.find("Starting DR session from 127.0.0.1") != std::string::npos)
        return true;
    }
    return false;
  }));
}

// A host that asks for a session and answers neither the capabilities
// request nor the scene request loses it within the session's opening time,
// long before the idle time, with a line naming it; the slot is free again.
TEST_F(DRSession, AHostThatAnswersNothingLosesTheSessionWithinSeconds) {
  DRTimings timings = shortTimings();
  timings.sessionOpeningMs = 1000;
  renderServer().setDRTimings(timings);
  RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  const auto started = std::chrono::steady_clock::now();
  silent.send(startRenderFrame(91));
  ASSERT_TRUE(eventually([&] { return renderServer().sessionId() == 91; }));
  EXPECT_TRUE(silent.closedByPeer(10));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(eventually([&] { return renderServer().sessionId() == 0; }));
  EXPECT_TRUE(hasText(serverLog, kLogWarning,
                      "DR session from 127.0.0.1 ended: it answered no capabilities request within 1.0 s"));
}

// A host that opens sessions and drops them at once is the peer's doing:
// its losses are information lines, held to about one a second with their
// count, each with the time the host had really been silent; none is a
// warning or an error the scene would count.
TEST_F(DRSession, SessionsOpenedAndDroppedWriteInformationLinesHeldToTheLimit) {
  constexpr int kSessions = 8;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kSessions; ++i) {
    {
      RawClient host(port);
      ASSERT_TRUE(host.connected());
      host.send(startRenderFrame(static_cast<uint32_t>(200 + i)));
      ASSERT_TRUE(eventually([&] { return renderServer().sessionId() == 200 + i; }));
    }
    ASSERT_TRUE(eventually([&] { return renderServer().sessionId() == 0; }));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A session ends by the lost connection, or, when the scene request
  // failed first (a loaded machine), by its scene that did not arrive.
  int lost = 0;
  int noScene = 0;
  for (const auto& [level, line] : serverLog.messages()) {
    EXPECT_FALSE(level == kLogWarning || level == kLogError) << line;
    noScene += line.rfind("DR session from 127.0.0.1 ended: its scene did not arrive", 0) == 0;
    const std::string text = "Lost the connection to DR client 127.0.0.1, ";
    if (line.rfind(text, 0) != 0) continue;
    ++lost;
    // Dropped at once: not the idle time.
    EXPECT_LT(std::stod(line.substr(text.size())), seconds + 1) << line;
  }
  EXPECT_GE(lost + noScene, 1) << allText(serverLog);
  EXPECT_LE(lost, static_cast<int>(seconds) + 2) << allText(serverLog);
  EXPECT_LE(noScene, static_cast<int>(seconds) + 2) << allText(serverLog);
}

// A scene transfer's end that is not the session's own (another
// connection's, left over from a session that ended, under the id the new
// host happens to use too) neither ends the session that waits for its
// scene nor gives it that scene: the wait goes on for its own host's.
TEST_F(DRSession, AnotherConnectionsSceneTransferEndLeavesTheWaitingSessionAlone) {
  DRTimings timings = shortTimings();
  timings.sessionOpeningMs = 20000;
  renderServer().setDRTimings(timings);
  constexpr uint64_t kGoneConnection = 0x7fff000000000001;
  constexpr uint32_t kSession = 77;
  struct Case {
    const char* name;
    int failed;
    const char* content;
  };
  const Case cases[] = {{"a failed transfer", 1, ""}, {"a finished transfer", 0, "stale scene"}};
  int waits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = [&](int level, const char* text) {
      int n = 0;
      for (const auto& [lineLevel, line] : serverLog.messages())
        n += lineLevel == level && line.find(text) != std::string::npos;
      return n;
    };
    const auto waiting = [&] { return lines(kLogInfo, "Receiving DR scene from 127.0.0.1"); };
    const int errors = lines(kLogInfo, "its scene did not arrive");
    {
      RawClient host(port);
      ASSERT_TRUE(host.connected());
      host.send(startRenderFrame(kSession));
      ASSERT_TRUE(eventually([&] { return waiting() == waits + 1; }));
      ++waits;
      auto* stream = new PMemStream(1 << 16);
      int32_t written = 0;
      stream->Write(c.content, static_cast<int32_t>(std::strlen(c.content)), written);
      renderServer().callback()->onStreamDone({kGoneConnection, kSession, kStreamScene}, stream, c.failed);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(renderServer().sessionId(), static_cast<int32_t>(kSession));
      EXPECT_EQ(lines(kLogInfo, "its scene did not arrive"), errors);
      EXPECT_EQ(serverScene.scenes.load(), 0);
    }
    // The host goes: its session ends and the next may begin.
    ASSERT_TRUE(eventually([&] { return renderServer().sessionId() == 0; }));
  }
}

// Refusals and closes of connections have a line naming the address.
TEST_F(DRSession, ConnectionsClosedBeforeTheirFirstFrameLeaveALine) {
  NetLimits limits;
  limits.openingTimeoutMs = 500;
  renderServer().setLimits(limits);
  RawClient oneByte(port);
  ASSERT_TRUE(oneByte.connected());
  oneByte.send({0x01});
  EXPECT_TRUE(oneByte.closedByPeer(10));
  EXPECT_TRUE(eventually([&] {
    return hasText(serverLog, kLogInfo,
                   "Live link: closed the connection from 127.0.0.1: it sent no complete frame within 0.5 s");
  }));  renderServer().setLimits(NetLimits{});
}

TEST_F(DRSession, ForeignSessionMessageIsAnsweredWithAnError) {
  ClientHost& hostHost = newClientHost();
  HostRenderer& host = hostHost.renderer;
  HostScene& scene = hostHost.scene;
  RecordingProgress& log = hostHost.log;
  std::atomic<bool> release{false};
  serverRenderer.onRender = [&] {
    for (int i = 0; i < 400 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  KUtils::KeloDR1API* api = startClient(host, scene, log);
  KUtils::Table<KUtils::HostAddress> hosts;
  hosts.append(loopbackHost(port));
  api->startDR(&host, hosts, 1, &log);
  ASSERT_TRUE(eventually([&] { return renderServer().isRendering() != 0; }));

  Node peer;
  const uint64_t connection = peer.connect(port);
  ASSERT_EQ(peer.manager.SendMessage(connection, 12345, TM_SET_RENDER_STATE, 3, 0, 0, nullptr, 0), 0);
  EXPECT_TRUE(peer.recorder.waitFor([&] {
    for (const ReceivedMessage& m : peer.recorder.messages) {
      if (m.header.messageId == static_cast<uint32_t>(TM_REPLY_ERROR) &&
          m.header.param1 == static_cast<uint32_t>(TM_SET_RENDER_STATE)) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(serverRenderer.sequence.state.load(), 0) << "the foreign message was not handled";
  release = true;
  EXPECT_TRUE(eventually([&] { return sessionEnded(); }));
}

TEST_F(DRSession, AddHostBeforeStartChangesNothing) {
  ClientHost& hostHost = newClientHost();
  HostRenderer& host = hostHost.renderer;
  HostScene& scene = hostHost.scene;
  RecordingProgress& log = hostHost.log;
  KUtils::KeloDR1API* api = startClient(host, scene, log);
  EXPECT_EQ(api->addHost(&host, loopbackHost(port)), 0);
  KUtils::Table<KUtils::HostAddress> all;
  api->getHosts(&host, all);
  EXPECT_EQ(all.count(), 0);
  EXPECT_TRUE(api->isLocalHost(loopbackHost(1)));
  EXPECT_EQ(api->isServerRunning(), 1);
}

TEST_F(DRSession, RepeatedStartsChangeNothing) {
  KUtils::KeloDR1API* again = nullptr;
  const uint64_t listener = renderServer().listenerId();
  initServer(&serverRenderer, &serverScene, &again, port + 1, &serverLog, udp, nullptr);
  EXPECT_EQ(again, serverAPI);
  EXPECT_EQ(renderServer().listenerId(), listener);
  EXPECT_EQ(renderServer().listenPort(), port);

  ClientHost& hostHost = newClientHost();
  HostRenderer& host = hostHost.renderer;
  HostScene& scene = hostHost.scene;
  RecordingProgress& log = hostHost.log;
  startClient(host, scene, log);
  RecordingProgress& other = newClientHost().log;
  initClient(&host, &scene, &again, port, &other, nullptr, udp, 0, nullptr);
  EXPECT_TRUE(other.messages().empty()) << "a running client is not configured again";
}

TEST_F(DRSession, APIObjectLivesWhileServerRuns) {
  ClientHost& hostHost = newClientHost();
  HostRenderer& host = hostHost.renderer;
  HostScene& scene = hostHost.scene;
  RecordingProgress& log = hostHost.log;
  startClient(host, scene, log);
  clients.clear();
  KUtils::KeloDR1API* api = clientAPI;
  doneClient(&host, &api, nullptr);
  EXPECT_EQ(api, serverAPI) << "the server still uses the API object";
  EXPECT_EQ(currentAPI(), serverAPI);
  doneServer(&api, nullptr);
  EXPECT_EQ(api, nullptr);
  EXPECT_EQ(currentAPI(), nullptr);
  serverAPI = nullptr;
}

TEST(DRSendTimeout, EnvironmentValues) {
  struct Case {
    const char* value;
    int expected;
    bool negative;
  };
  const Case cases[] = {{nullptr, 50000, false}, {"1234", 1234, false}, {"0x10", 16, false},
                        {"-5", 50000, true},     {"soon", 50000, false}};
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      setenv("KELO_DR_SOCKET_SEND_TIMEOUT", c.value, 1);
    } else {
      unsetenv("KELO_DR_SOCKET_SEND_TIMEOUT");
    }
    bool negative = false;
    int value = 0;
    EXPECT_EQ(effectiveSendTimeout(50000, negative, value), c.expected) << (c.value ? c.value : "unset");
    EXPECT_EQ(negative, c.negative);
  }
  unsetenv("KELO_DR_SOCKET_SEND_TIMEOUT");
}

}  // namespace
