// The live link 2 server manager with a fake host on loopback: which
// connection requests it serves, its single session slot, and the end of a
// session.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_link2_support.h"

namespace kldx::testing {
namespace {

using Morvo::Networking::SessionError_Refused;
namespace LL = Morvo::LiveLink;

class LiveLink2ManagerConcurrency : public LiveLink2Test {};

// A plain loopback connection to the manager's port from `source`, whose
// reads give up after five seconds; -1 when it cannot be made.
int rawConnection(uint32_t port, const char* source = "127.0.0.1") {
  const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval wait{5, 0};
  if (::bind(peer, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
      ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(peer);
    return -1;
  }
  return peer;
}

// Sends `request` and reads the answer until the server closes (or five
// seconds pass without a byte).
std::string answerTo(int peer, const std::string& request) {
  if (::send(peer, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string answer;
  char bytes[4096];
  for (ssize_t got; (got = ::recv(peer, bytes, sizeof bytes, 0)) > 0;) answer.append(bytes, static_cast<size_t>(got));
  return answer;
}

// A request nothing here could take (a path without an endpoint, an
// upstream naming no open session) is answered at its head: a peer that
// sends only the head of a 50 MiB body hears at once, and the refusal is an
// information line naming the socket and the reason.
TEST_F(LiveLink2ManagerConcurrency, RequestsNothingCouldTakeAreAnsweredAtTheirHead) {
  const struct {
    const char* target;
    const char* status;
    const char* body;
    const char* reason;
  } cases[] = {
      {"/elsewhere", "HTTP/1.1 404", "404 Not found", "it asked for \"/elsewhere\", which no endpoint serves"},
      {"/dr2/livelink/upstream?s=12345&cid=7", "HTTP/1.1 200", "ERR7:Bad s=12345",
       "its pump upstream names a session that is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const int peer = rawConnection(manager->port());
    ASSERT_GE(peer, 0);
    const std::string answer =
        answerTo(peer, std::string("POST ") + c.target + " HTTP/1.1\r\nHost: test\r\nContent-Length: 52428800\r\n\r\n");
    ::close(peer);
    EXPECT_EQ(answer.substr(0, 12), c.status) << answer;
    EXPECT_NE(answer.find(c.body), std::string::npos) << answer;
    EXPECT_TRUE(eventually([&] { return log.count(LogInfo, c.reason) == 1; })) << log.all();
  }
  EXPECT_EQ(log.count(LogInfo, "LiveLink2 server closed the connection of 127.0.0.1:"), 2) << log.all();
}

// A connection the server cuts for what it sent (a request line past the
// parser's limit, a head that does not parse) leaves an information line
// naming the socket and the reason.
TEST_F(LiveLink2ManagerConcurrency, ConnectionsCutForWhatTheySentAreSaid) {
  const struct {
    const char* source;
    std::string request;
    const char* reason;
  } cases[] = {
      {"127.0.4.1", "GET /dr2/livelink/" + std::string(9000, 'a'), ": its request line passed 8 KiB"},
      {"127.0.4.2", "G@T /dr2/livelink/downstream HTTP/1.1\r\nHost: test\r\n\r\n", ": its request does not parse ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const int peer = rawConnection(manager->port(), c.source);
    ASSERT_GE(peer, 0);
    answerTo(peer, c.request);
    ::close(peer);
    const std::string line = std::string("LiveLink2 server closed the connection of ") + c.source + ":";
    EXPECT_TRUE(eventually([&] {
      std::istringstream all(log.all());
      for (std::string text; std::getline(all, text);)
        if (text.rfind(std::to_string(LogInfo) + " " + line, 0) == 0 && text.find(c.reason) != std::string::npos)
          return true;
      return false;
    })) << log.all();
  }
}

// Refusals from many addresses are held to a few lines a second of their
// kind over all of them, and counted.
TEST_F(LiveLink2ManagerConcurrency, RefusalsFromManyAddressesAreHeldToTheTotalOfTheirKind) {
  constexpr int kAddresses = 60;
  const auto started = std::chrono::steady_clock::now();
  for (int host = 2; host < 2 + kAddresses; ++host) {
    const std::string source = "127.0.3." + std::to_string(host);
    const int peer = rawConnection(manager->port(), source.c_str());
    ASSERT_GE(peer, 0) << source;
    const std::string answer =
        answerTo(peer, "GET /dr2/livelink/downstream HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
    ::close(peer);
    ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << answer;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  const int written = log.count(LogInfo, "connection request was missing required URL parameters");
  EXPECT_GE(written, 1);
  EXPECT_LE(written, 10 * (static_cast<int>(seconds.count()) + 1)) << log.all();
  EXPECT_TRUE(eventually([&] { return log.count(LogInfo, "lines from other peers") >= 1; })) << log.all();
}

TEST_F(LiveLink2ManagerConcurrency, RefusesRequestsItCannotServe) {
  struct Case {
    const char* query;
    const char* refusal;  // the text the host is given
    const char* logged;
  };
  const Case cases[] = {
      {"proto=200", "", "connection request was missing required URL parameters"},
      {"service=livelink", "", "connection request was missing required URL parameters"},
      {"service=LiveLink&proto=200", "you asked for a \"LiveLink\", but we are running a different type a of service",
       "requested incorrect service LiveLink"},
      {"service=livelink&proto=199", "client requested DR protocol v199, we support v200",
       "requested livelink protocol v199, we support v200"},
      {"service=livelink&proto=200a", "client requested DR protocol v-1, we support v200",
       "requested livelink protocol v-1, we support v200"},
      {"service=livelink&proto=", "client requested DR protocol v-1, we support v200",
       "requested livelink protocol v-1, we support v200"},
      {"service=livelink&proto=++200", "client requested DR protocol v-1, we support v200",
       "requested livelink protocol v-1, we support v200"},
      {"service=livelink&proto=99999999999", "client requested DR protocol v-1, we support v200",
       "requested livelink protocol v-1, we support v200"},
  };
  // A refusal is the peer's doing, an information line; of each reason one
  // line a second is written, the rest counted.
  std::set<std::string> reasons;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string logged = std::string("Refusing service to 127.0.0.1, ") + c.logged;
    const bool first = reasons.insert(std::string(c.logged).substr(0, 12)).second;
    const int before = log.count(LogInfo, logged);
    FakeHost host;
    EXPECT_FALSE(host.connect(manager->port(), c.query));
    const auto reports = host.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, SessionError_Refused);
    if (*c.refusal) {
      EXPECT_EQ(reports[0].text, c.refusal);
    }
    EXPECT_EQ(log.count(LogInfo, logged), before + (first ? 1 : 0)) << log.all();
    EXPECT_EQ(log.count(LogWarning, "Refusing service"), 0) << log.all();
    EXPECT_FALSE(manager->hasSession());
  }
}

// A forwarded address that does not parse leaves the socket's address in
// the refusal's line, which names what the header was.
TEST_F(LiveLink2ManagerConcurrency, ARefusalWithAnUnparsableForwardedAddressNamesTheSocket) {
  const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(manager->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string request =
      "GET /dr2/livelink/downstream?service=render&proto=200 HTTP/1.1\r\nHost: test\r\n"
      "X-Forwarded-For: proxy-of-a-proxy\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(peer, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char answer[4096];
  while (::recv(peer, answer, sizeof answer, 0) > 0) {
  }
  ::close(peer);
  EXPECT_TRUE(eventually([&] {
    return log.count(LogInfo,
                     "Refusing service to 127.0.0.1 (X-Forwarded-For not understood), requested incorrect service "
                     "render") == 1;
  })) << log.all();
}

// Connections past an address's cap are refused with a line that names the
// socket's address and the cause; a burst of them leaves that line and a
// count, and the server still serves that address once it holds fewer.
TEST_F(LiveLink2ManagerConcurrency, ConnectionsPastTheAddressCapAreRefusedWithALineAndACount) {
  constexpr int kCap = Morvo::Networking::HttpServer::kDefaultMaxConnectionsPerPeer;
  constexpr int kRefused = 10;
  std::vector<int> sockets;
  const auto closeAll = [&sockets] {
    for (const int socket : sockets) ::close(socket);
    sockets.clear();
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(manager->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kCap + kRefused; ++i) {
    sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(sockets.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  const std::string refused = "LiveLink2 server refused a connection from 127.0.0.1:";
  const std::string count = "... and " + std::to_string(kRefused - 1) + " more \"address cap\" lines from 127.0.0.1";
  const bool counted = eventually([&] { return log.count(LogInfo, count) == 1; });
  closeAll();
  EXPECT_TRUE(counted) << log.all();
  EXPECT_EQ(log.count(LogInfo, refused), 1) << log.all();
  EXPECT_EQ(log.count(LogInfo, ": the address holds " + std::to_string(kCap) + " connections, as many as one may"), 1)
      << log.all();
  // The held connections were let go: a host is served again.
  EXPECT_TRUE(eventually([&] {
    FakeHost host;
    return host.connect(manager->port());
  }));
}

TEST_F(LiveLink2ManagerConcurrency, ServesProtocolTextsWithSignOrLeadingZero) {
  for (const char* query : {"service=livelink&proto=200", "service=livelink&proto=0200", "service=livelink&proto=+200"}) {
    SCOPED_TRACE(query);
    FakeHost host;
    ASSERT_TRUE(host.connect(manager->port(), query));
    EXPECT_TRUE(eventually([&] { return manager->hasSession(); }));
    EXPECT_GT(log.count(LogInfo, "LiveLink2 session accepted from 127.0.0.1"), 0);
    host.disconnect();
    // The slot frees for the next host.
    EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  }
}

TEST_F(LiveLink2ManagerConcurrency, RefusesAHostWhileTheSlotIsTaken) {
  FakeHost first;
  ASSERT_TRUE(first.connect(manager->port()));
  ASSERT_TRUE(eventually([&] { return manager->hasSession(); }));
  FakeHost second;
  EXPECT_FALSE(second.connect(manager->port()));
  ASSERT_EQ(second.reports().size(), 1u);
  EXPECT_EQ(second.reports()[0].text, "MGR_REJECTED_BECAUSE_BUSY");
  EXPECT_EQ(log.count(LogInfo, "[127.0.0.1] denied service because we were busy"), 1);

  // The first host's session still works.
  startJob(first);
  first.disconnect();
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));

  // A session-protocol client's session fills the slot as well.
  Morvo::Networking::PumpCallbacks callbacks;
  const auto client = manager->createSession(callbacks, LiveLink2Session::SessionProtocolRole);
  ASSERT_TRUE(client);
  // Its pump, as the session-protocol client makes one.
  Morvo::Networking::PumpCallbacks serverCallbacks;
  Morvo::Networking::PumpSession::NewLocalPumpInfo pair;
  pair.cliToServerCallbacks = &callbacks;
  pair.cliToServerArgument = client->callbackArgument();
  pair.srvToClientCallbacks = &serverCallbacks;
  Morvo::Networking::PumpSessionRef clientPump;
  Morvo::Networking::PumpSessionRef serverPump;
  Morvo::Err err;
  ASSERT_TRUE(Morvo::Networking::PumpSession::NewInProcessLocal(err, pair, clientPump, serverPump, nullptr));
  FakeHost third;
  EXPECT_FALSE(third.connect(manager->port()));
  ASSERT_EQ(third.reports().size(), 1u);
  EXPECT_EQ(third.reports()[0].text, "MGR_REJECTED_BECAUSE_BUSY");
  // Reporting to the host is for a host's session only.
  manager->startListening();
  EXPECT_EQ(settings.startedWith.load(), -1);
  manager->endSession();
  EXPECT_FALSE(manager->hasSession());
}

// The single slot is earned: a host that begins no job in the opening time,
// or falls silent past the silence time, loses its session with a line that
// names it, and the next host gets the slot.
TEST_F(LiveLink2ManagerConcurrency, AHostThatBeginsNothingOrFallsSilentLosesTheSlot) {
  manager->stop();
  manager->setSessionTimes(std::chrono::milliseconds(800), std::chrono::milliseconds(1500));
  Morvo::Err err;
  ASSERT_TRUE(manager->registerEndpoint(err, 0)) << err.getErrMsg();

  FakeHost mute;
  ASSERT_TRUE(mute.connect(manager->port()));
  ASSERT_TRUE(eventually([&] { return manager->hasSession(); }));
  FakeHost waiting;
  EXPECT_FALSE(waiting.connect(manager->port()));
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_EQ(log.count(LogWarning, "LiveLink2 session of 127.0.0.1 ended: it began no job within 0.8 s"), 1) << log.all();

  FakeHost talking;
  ASSERT_TRUE(talking.connect(manager->port()));
  const int32_t job = startJob(talking);
  // Messages of its own keep it: answers nobody asked for change nothing.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < end) {
    auto answer = LL::SceneAssetFile::make();
    answer->payload.set_original_asset_path("nobody/asked.png");
    EXPECT_EQ(talking.send(answer.release(), job), job);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(manager->hasSession()) << log.all();
  // Silent from here: the server's keep-alives do not count.
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_EQ(log.count(LogWarning, "LiveLink2 session of 127.0.0.1 ended: it sent nothing for 1.5 s"), 1) << log.all();

  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  startJob(next);
  EXPECT_TRUE(manager->hasSession());
}

TEST_F(LiveLink2ManagerConcurrency, StopsAndListensAgainOnAnotherPort) {
  FakeHost host;
  ASSERT_TRUE(host.connect(manager->port()));
  ASSERT_TRUE(eventually([&] { return manager->hasSession(); }));
  manager->stop();
  EXPECT_FALSE(manager->hasSession());
  EXPECT_EQ(manager->port(), 0u);
  manager->stop();

  Morvo::Err err;
  ASSERT_TRUE(manager->registerEndpoint(err, 0)) << err.getErrMsg();
  FakeHost next;
  ASSERT_TRUE(next.connect(manager->port()));
  startJob(next);
}

TEST_F(LiveLink2ManagerConcurrency, CloseUponDisconnectMakesTheProgramQuitWhenTheHostLeaves) {
  {
    FakeHost host;
    ASSERT_TRUE(host.connect(manager->port()));
    const int32_t conversation = startJob(host);
    host.send(LL::NotifyCloseUponDisconnect::make().release(), conversation);
    ASSERT_TRUE(host.next<LL::NotifyCloseUponDisconnectAck>());
    EXPECT_EQ(host.lastConversation, conversation);
    EXPECT_TRUE(events().empty());
  }
  ASSERT_TRUE(eventually([&] { return !events().empty(); }));
  const auto quit = events();
  ASSERT_EQ(quit.size(), 1u);
  EXPECT_EQ(quit[0].event, 7);
  EXPECT_EQ(quit[0].value.type(), Variant::Type::Bool);
  EXPECT_TRUE(quit[0].value.asBool());
  EXPECT_GE(frames.resets.load(), 1);
  EXPECT_GE(settings.stops.load(), 1);
}

TEST_F(LiveLink2ManagerConcurrency, AHostThatLeavesWithoutNoticeLeavesTheProgramRunning) {
  {
    FakeHost host;
    ASSERT_TRUE(host.connect(manager->port()));
    startJob(host);
  }
  ASSERT_TRUE(eventually([&] { return !manager->hasSession(); }));
  EXPECT_TRUE(events().empty());
  // The end is said, as the host's doing.
  EXPECT_TRUE(eventually([&] {
    return log.count(LogInfo, "LiveLink2 session of 127.0.0.1 ended: its host closed it or its connection ended") == 1;
  })) << log.all();
}

TEST_F(LiveLink2ManagerConcurrency, ForwardsNothingWithoutASession) {
  std::string path = "C:/textures/wood.png";
  EXPECT_FALSE(manager->requestAsset(path));
  EXPECT_EQ(path, "C:/textures/wood.png");
  const float transform[12] = {};
  EXPECT_FALSE(manager->sendNodeTransform("Lamp", transform));
  EXPECT_FALSE(manager->sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message>(
      LL::UserNodeChanged::make().release())));
  for (int index : {-1, 0, 3, 4}) EXPECT_FALSE(manager->getJobFlag(index)) << index;
}

}  // namespace
}  // namespace kldx::testing
