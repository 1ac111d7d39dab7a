// The command server over loopback HTTP with an application of the test's
// own: the routes, every command's reply and task, and its safety checks.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "free_ports.h"
#include "kldx/render_log.h"
#include "services/command_server.h"

namespace {

class FakeHost : public CommandServerHost {
 public:
  int takeTaskId() override { return next++; }
  bool renderPermitted() const override { return permitted; }
  Status commandStatus() const override { return status; }

  std::atomic<int> next{0};
  std::atomic<bool> permitted{true};
  Status status{3, 2, -1, 0, 0, 0, 0};
};

class CommandServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"scene.klscene", "look.pellorn", "notes.txt"}) {
      QFile file(folder.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.png"));
  }

  struct Reply {
    int status;
    QJsonObject body;
    bool empty;
  };
  Reply command(const QByteArray& body) {
    QJsonDocument reply;
    const int status = server.handleCommand(body.toStdString(), reply);
    return {status, reply.object(), reply.isNull()};
  }
  QByteArray quoted(const QString& path) const { return QJsonDocument(QJsonObject{{"p", path}}).toJson().split('"')[3]; }

  QTemporaryDir folder;
  FakeHost host;
  TirselCommandServer server{host};
};

struct CommandCase {
  const char* name;
  const char* body;  // %1 a folder of the test's files
  int status;
  const char* errorText;  // null: a task id is answered
};

class CommandReplies : public CommandServer, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandReplies, AnswerEachBodyWithItsStatusAndText) {
  const CommandCase& c = GetParam();
  const Reply reply = command(QString::fromUtf8(c.body).arg(folder.path()).toUtf8());
  EXPECT_EQ(reply.status, c.status);
  if (c.errorText) {
    EXPECT_EQ(reply.body.value("errorText").toString(), QString::fromUtf8(c.errorText).arg(folder.path()));
    EXPECT_EQ(host.next, 0);  // nothing queued
  } else {
    EXPECT_EQ(reply.body.value("taskID").toInt(-1), 0);
    EXPECT_EQ(reply.body.keys(), QStringList{"taskID"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CommandReplies,
    ::testing::Values(
        CommandCase{"EmptyObject", "{}", 400, "got empty json"},
        CommandCase{"EmptyArray", "[]", 400, "got empty json"},
        CommandCase{"NotJson", "open the scene", 400, "got empty json"},
        CommandCase{"AnArray", "[1, 2]", 400, "no 'command' specified"},
        CommandCase{"CommandNotAString", R"({"command": 5})", 400, "no 'command' specified"},
        CommandCase{"CaseMatters", R"({"command": "OpenFile"})", 400, "unknown command 'OpenFile'"},
        CommandCase{"NoPath", R"({"command": "openFile"})", 400, "no 'path' specified"},
        CommandCase{"AFolder", R"({"command": "openFile", "path": "%1"})", 404, "file not found '%1'"},
        CommandCase{"MissingFile", R"({"command": "loadConfig", "path": "%1/none.pellorn"})", 404,
                    "file not found '%1/none.pellorn'"},
        CommandCase{"AKindNotOpened", R"({"command": "openFile", "path": "%1/notes.txt"})", 400,
                    "cannot open '%1/notes.txt'"},
        CommandCase{"ASceneAsConfiguration", R"({"command": "loadConfig", "path": "%1/scene.klscene"})", 400,
                    "cannot open '%1/scene.klscene'"},
        CommandCase{"OpenScene", R"({"command": "openFile", "path": "%1/scene.klscene"})", 200, nullptr},
        CommandCase{"LoadConfiguration", R"({"command": "loadConfig", "path": "%1/look.pellorn"})", 200, nullptr},
        CommandCase{"SnapshotWithoutPath", R"({"command": "startSnapshot"})", 400, "no 'path' specified"},
        CommandCase{"SnapshotOfAScript", R"({"command": "startSnapshot", "path": "%1/run.sh"})", 400,
                    "cannot write '%1/run.sh'"},
        CommandCase{"SnapshotIntoNoFolder", R"({"command": "startSnapshot", "path": "%1/none/a.png"})", 400,
                    "cannot write '%1/none/a.png'"},
        CommandCase{"SnapshotOntoAFolder", R"({"command": "startSnapshot", "path": "%1/folder.png"})", 400,
                    "cannot write '%1/folder.png'"},
        CommandCase{"Snapshot", R"({"command": "startSnapshot", "path": "%1/a.png"})", 200, nullptr},
        CommandCase{"SequenceWithUiParams", R"({"command": "startLiveLinkSequence", "useUiParams": true})", 200,
                    nullptr},
        CommandCase{"Continue", R"({"command": "continueLiveLinkSequence"})", 200, nullptr},
        CommandCase{"Cancel", R"({"command": "cancelLiveLinkSequence"})", 200, nullptr}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(CommandServer, AcceptedCommandsQueueTheirTasks) {
  QSignalSpy opened(&server, &TirselCommandServer::commandOpenFile);
  QSignalSpy snapshots(&server, &TirselCommandServer::commandStartSnapshot);
  QSignalSpy sequences(&server, &TirselCommandServer::commandStartLiveLinkSequence);
  command(QByteArray(R"({"command": "openFile", "path": ")") + quoted(folder.filePath("scene.klscene")) + "\"}");
  ASSERT_EQ(opened.count(), 1);
  const auto scene = opened.at(0).at(0).value<std::shared_ptr<BaseTaskInfo>>();
  ASSERT_EQ(scene->type, TaskLoadScene);
  EXPECT_EQ(static_cast<LoadSceneTaskInfo&>(*scene).name, folder.filePath("scene.klscene"));

  command(QByteArray(R"({"command": "startSnapshot", "path": ")") + quoted(folder.filePath("a.EXR")) +
          R"(", "width": 1920.5, "height": 1080, "samples": 64, "pngAlpha": 1, "denoiser": false})");
  ASSERT_EQ(snapshots.count(), 1);
  const auto& still = static_cast<OfflineRenderTaskInfo&>(*snapshots.at(0).at(0).value<std::shared_ptr<BaseTaskInfo>>());
  EXPECT_EQ(still.taskId, 1);
  EXPECT_EQ(still.renderKind, 2);
  EXPECT_TRUE(still.keepStateBetweenFrames);
  EXPECT_EQ(still.width.toInt(), 0);  // not a whole number
  EXPECT_EQ(still.height.toInt(), 1080);
  EXPECT_EQ(still.samples, 64);
  EXPECT_FALSE(still.pngAlpha.isValid());  // 1 is no boolean
  EXPECT_EQ(still.denoise, QVariant(false));
  EXPECT_EQ(still.renderElements, 0x7fffu);  // EXR in any case

  command(R"({"command": "startLiveLinkSequence", "useUiParams": true, "startFrame": 3, "endFrame": 9, "fps": 25,
              "temporal": true, "samples": 8})");
  ASSERT_EQ(sequences.count(), 1);
  const auto& run = static_cast<OfflineRenderTaskInfo&>(*sequences.at(0).at(0).value<std::shared_ptr<BaseTaskInfo>>());
  EXPECT_FALSE(run.keepStateBetweenFrames);
  EXPECT_EQ(run.useUiParams, QVariant(true));
  EXPECT_EQ(run.firstFrame, 3);
  EXPECT_EQ(run.endFrame, 9);
  EXPECT_EQ(run.fps, 25.0f);
  EXPECT_EQ(run.temporal, QVariant(true));
  EXPECT_EQ(run.samples, 0);  // the interface's settings: the snapshot members are not read
  EXPECT_EQ(run.renderElements, 0u);
}

// Tasks the application has not processed yet are bounded: beyond them a
// command is answered 503 with its reason, and an openFile of a file a
// pending task opens is answered with that task's id and queues nothing.
TEST_F(CommandServer, PendingTasksAreBoundedAndARepeatedOpenIsDropped) {
  QSignalSpy opened(&server, &TirselCommandServer::commandOpenFile);
  const QByteArray open =
      QByteArray(R"({"command": "openFile", "path": ")") + quoted(folder.filePath("scene.klscene")) + "\"}";
  EXPECT_EQ(command(open).body.value("taskID").toInt(-1), 0);
  const Reply again = command(open);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body.value("taskID").toInt(-1), 0);
  EXPECT_EQ(opened.count(), 1);
  for (size_t i = 1; i < TirselCommandServer::kMaxPendingTasks; ++i)
    EXPECT_EQ(command(R"({"command": "continueLiveLinkSequence"})").status, 200);
  const Reply full = command(R"({"command": "continueLiveLinkSequence"})");
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(full.body.value("errorText").toString(), "32 commands are still pending");
  EXPECT_EQ(host.next, static_cast<int>(TirselCommandServer::kMaxPendingTasks));
  // Once the application processed the first ones, their places are free;
  // the open is pending no more, so it is queued again.
  host.status.lastProcessedTaskId = 1;
  EXPECT_EQ(command(open).body.value("taskID").toInt(-1), 32);
  EXPECT_EQ(command(R"({"command": "cancelLiveLinkSequence"})").status, 200);
  EXPECT_EQ(command(R"({"command": "cancelLiveLinkSequence"})").status, 503);
  EXPECT_EQ(opened.count(), 2);
}

TEST_F(CommandServer, RendersNeedAConnectedHostAndTheStatusReportsTheApplication) {
  host.permitted = false;
  const Reply refused = command(QByteArray(R"({"command": "startSnapshot", "path": ")") +
                                quoted(folder.filePath("a.png")) + "\"}");
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.empty);
  EXPECT_EQ(host.next, 0);

  Reply status = command(R"({"command": "getStatus"})");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body.value("state").toString(), "RenderingInteractive");
  EXPECT_EQ(status.body.value("liveLinkState").toString(), "Connected");
  EXPECT_EQ(status.body.value("lastProcessedTaskID").toInt(), -1);
  EXPECT_EQ(status.body.value("offlineTaskState").toString(), "None");
  EXPECT_FALSE(status.body.contains("offlineStartFrame"));
  EXPECT_EQ(status.body.value("appVersion").toString(), "2.6.1");
  host.status = {5, 1, 7, 3, 2, 4, 9};
  status = command(R"({"command": "getStatus"})");
  EXPECT_EQ(status.body.value("state").toString(), "RenderingOffline");
  EXPECT_EQ(status.body.value("offlineTaskState").toString(), "Rendering");
  EXPECT_EQ(status.body.value("offlineCurrentFrame").toInt(), 4);
  EXPECT_EQ(status.body.value("offlineEndFrame").toInt(), 9);

  server.blockSignals(true);
  EXPECT_EQ(command(R"({"command": "getStatus"})").status, 503);
}

// The program's log lines, taken from any thread.
class LockedLogCapture {
 public:
  LockedLogCapture() : previous_(kldx::globalLogSink) { kldx::globalLogSink = {&LockedLogCapture::keep, this}; }
  ~LockedLogCapture() { kldx::globalLogSink = previous_; }
  LockedLogCapture(const LockedLogCapture&) = delete;
  LockedLogCapture& operator=(const LockedLogCapture&) = delete;
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  int count(const std::string& text) const {
    const std::vector<std::string> all = lines();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

 private:
  static void keep(void* self, const char* text, int, int) {
    auto& capture = *static_cast<LockedLogCapture*>(self);
    std::lock_guard<std::mutex> guard(capture.lock_);
    capture.lines_.emplace_back(text);
  }
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  kldx::LogSink previous_;
};

class CommandServerOverHttp : public CommandServer {
 protected:
  // Suites run as processes of their own at once, and other test runs
  // beside them: the ports come from the system.
  CommandServerOverHttp() = default;
  void SetUp() override {
    CommandServer::SetUp();
    server.start(port);
    ASSERT_TRUE(waitForListener());
  }
  bool waitForListener() {
    for (int i = 0; i < 200; ++i) {
      httplib::Client client("127.0.0.1", port);
      if (client.Get("/ping")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const std::array<int, 2> freePorts = freeLoopbackPorts<2>();
  // The server's port, and one more that nothing of the test listens on.
  const int port = freePorts[0];
  const int otherPort = freePorts[1];
};

TEST_F(CommandServerOverHttp, PingsAnswerOnceTheApplicationHasStarted) {
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Get("/ping");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "Hello");
  host.status.applicationState = 0;
  reply = client.Get("/ping");
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->body, "Initializing");
  EXPECT_EQ(client.Post("/ping", "", "text/plain")->status, 404);
  EXPECT_EQ(client.Get("/command")->status, 404);
}

TEST_F(CommandServerOverHttp, RepliesAreIndentedJsonAndRefusalsHaveNoBody) {
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Post("/command", R"({"command": "getStatus"})", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
  EXPECT_TRUE(reply->body.find("\n    \"appVersion\": \"2.6.1\",\n") != std::string::npos) << reply->body;
  host.permitted = false;
  reply = client.Post("/command", R"({"command": "startSnapshot", "path": "/tmp/a.png"})", "application/json");
  EXPECT_EQ(reply->status, 403);
  EXPECT_TRUE(reply->body.empty());
  EXPECT_FALSE(reply->has_header("Content-Type"));
}

struct RefusedCase {
  const char* name;
  const char* header;
  const char* value;
  bool withPort;
};

class CommandServerRefusals : public CommandServerOverHttp, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  // The header's value; a refused host name carries the server's port.
  std::string value() const {
    const RefusedCase& refused = GetParam();
    return refused.withPort ? std::string(refused.value) + ":" + std::to_string(port) : refused.value;
  }
};

TEST_P(CommandServerRefusals, RequestsAWebPageCouldSendAreForbidden) {
  httplib::Client client("127.0.0.1", port);
  const httplib::Headers headers{{GetParam().header, value()}};
  auto reply = client.Post("/command", headers, R"({"command": "continueLiveLinkSequence"})", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403);
  EXPECT_EQ(host.next, 0);
  EXPECT_EQ(client.Get("/ping", headers)->status, 403);
}

INSTANTIATE_TEST_SUITE_P(Headers, CommandServerRefusals,
                         ::testing::Values(RefusedCase{"Origin", "Origin", "http://127.0.0.1", false},
                                           RefusedCase{"RenamedHost", "Host", "attacker.example", true},
                                           RefusedCase{"OtherAddress", "Host", "192.168.1.4", false}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(CommandServerOverHttp, LoopbackHostNamesAreServed) {
  httplib::Client client("127.0.0.1", port);
  const std::string withPort = ":" + std::to_string(port);
  for (const std::string& name : {"localhost" + withPort, std::string("LOCALHOST"), "[::1]" + withPort,
                                  "127.0.0.1" + withPort})
    EXPECT_EQ(client.Get("/ping", {{"Host", name}})->status, 200) << name;
}

TEST_F(CommandServerOverHttp, ClientsAtOnceGetDistinctTaskIds) {
  std::vector<std::future<int>> replies;
  for (int i = 0; i < 8; ++i) {
    replies.push_back(std::async(std::launch::async, [this] {
      httplib::Client client("127.0.0.1", port);
      const auto reply = client.Post("/command", R"({"command": "continueLiveLinkSequence"})", "application/json");
      return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object().value("taskID").toInt(-1)
                   : -1;
    }));
  }
  std::set<int> ids;
  for (auto& r : replies) ids.insert(r.get());
  EXPECT_EQ(ids, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CommandServerOverHttp, AStopClosesThePortAndAHeldPortListensNowhere) {
  server.stop();
  server.stop();  // a second stop does nothing
  httplib::Client client("127.0.0.1", port);
  EXPECT_FALSE(client.Get("/ping"));
  // Another program holds a port: this server stays down there.
  const int held = otherPort;
  httplib::Server other;
  other.set_socket_options([](socket_t) {});
  ASSERT_TRUE(other.bind_to_port("127.0.0.1", held));
  const LockedLogCapture log;
  server.start(held);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The host plug-ins would talk to the other program: the log says so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const std::string taken =
      "Command server: cannot listen on port " + std::to_string(held) + ": Address already in use";
  while (log.count(taken) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(log.count(taken), 1);
  httplib::Client heldClient("127.0.0.1", held);
  heldClient.set_connection_timeout(0, 200000);
  EXPECT_FALSE(heldClient.Get("/ping"));  // bound but not listening: refused
  server.stop();
}

// A peer that opens a connection to the server and sends its request head
// a line at a time, as slowly as it likes.
class SlowCommandPeer {
 public:
  explicit SlowCommandPeer(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SlowCommandPeer() { ::close(socket_); }
  SlowCommandPeer(const SlowCommandPeer&) = delete;
  SlowCommandPeer& operator=(const SlowCommandPeer&) = delete;

  bool connected() const { return connected_; }
  // Everything the server sent until it closed, "reset" when the
  // connection was reset, or what came within `waitMs` and "<still open>".
  std::string answer(int waitMs) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char bytes[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd entry{socket_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) return text + "<still open>";
      const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
      if (got == 0) return text;
      if (got < 0) return errno == ECONNRESET ? "reset" : text;
      text.append(bytes, static_cast<size_t>(got));
    }
  }
  void send(const char* text) { (void)::send(socket_, text, std::strlen(text), MSG_NOSIGNAL); }
  // Whether the server ended the connection within `waitMs`; what it
  // answered before is read past.
  bool closedWithin(int waitMs) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, waitMs) != 1) return false;
    char bytes[4096];
    for (;;) {
      const ssize_t got = ::recv(socket_, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got > 0) continue;
      return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

 private:
  int socket_;
  bool connected_ = false;
};

class CommandServerSlowPeers : public CommandServerOverHttp {
 protected:
  // A ping's status, 0 when none came within a second.
  int pingWithinASecond() {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = client.Get("/ping");
    if (!reply || std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) return 0;
    return reply->status;
  }
};

TEST_F(CommandServerSlowPeers, PeersThatDripTheirHeadStallNobodyAndAreClosedAfterAFewSeconds) {
  std::vector<std::unique_ptr<SlowCommandPeer>> peers;
  for (int i = 0; i < 40; ++i) {
    peers.push_back(std::make_unique<SlowCommandPeer>(port));
    ASSERT_TRUE(peers.back()->connected());
    peers.back()->send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pingWithinASecond(), 200);

  // Each keeps sending a header line twice a second: no read ever waits
  // long, yet the head never ends, and the server closes them all.
  const auto started = std::chrono::steady_clock::now();
  size_t open = peers.size();
  while (open > 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(8)) {
    for (auto& peer : peers) {
      if (peer && peer->closedWithin(0)) {
        peer.reset();
        --open;
      } else if (peer) {
        peer->send("X-Slow: 1\r\n");
      }
    }
    EXPECT_EQ(pingWithinASecond(), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(open, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
}


// Connections whose requests are still arriving wait for them without
// taking a handler: more of them than there are handlers still leave the
// server answering, and each is answered 408 at its deadline, with a line.
TEST_F(CommandServerSlowPeers, UnfinishedRequestsBeyondTheHandlerCountWaitWithoutLockingOthersOut) {
  const LockedLogCapture log;
  std::vector<std::unique_ptr<SlowCommandPeer>> peers;
  for (int i = 0; i < 100; ++i) {
    peers.push_back(std::make_unique<SlowCommandPeer>(port));
    ASSERT_TRUE(peers.back()->connected());
    peers.back()->send("G");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int closed = 0;
  for (auto& peer : peers) closed += peer->closedWithin(0) ? 1 : 0;
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(pingWithinASecond(), 200);
  const auto started = std::chrono::steady_clock::now();
  for (auto& peer : peers) EXPECT_EQ(peer->answer(5000).rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // One line for the peer's address, the others counted within about a
  // second more.
  EXPECT_EQ(log.count("its request did not arrive within 3 s"), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (log.count("... and 99 more \"408\" lines from 127.0.0.1") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.count("... and 99 more \"408\" lines from 127.0.0.1"), 1);
}

// Heads the poll loop answers at once, without a handler waiting for a body
// that never comes: a chunked body (a command's length is known), a length
// beyond what a command needs, a head too long; the line names the socket.
TEST_F(CommandServerSlowPeers, HeadsThatCannotBeServedAreAnsweredAtOnce) {
  struct Case {
    std::string head;
    const char* status;
  };
  const Case cases[] = {
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411 "},
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000000000000000000\r\n\r\n",
       "HTTP/1.1 413 "},
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40000\r\n\r\n", "HTTP/1.1 413 "},
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /ping HTTP/1.1\r\nX-Filler: " + std::string(20000, 'x') + "\r\n\r\n", "HTTP/1.1 431 "},
      // No length: the handler would wait for the body until the deadline.
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 411 "},
      {"PUT /command HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n{}", "HTTP/1.1 411 "},
      // Header lines other parsers read differently: white space before
      // the colon, a folded line, no colon at all.
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding : chunked\r\n\r\n", "HTTP/1.1 400 "},
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nX-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400 "},
      {"POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length 2\r\n\r\n{}", "HTTP/1.1 400 "},
  };
  const LockedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SlowCommandPeer peer(port);
    ASSERT_TRUE(peer.connected());
    const auto started = std::chrono::steady_clock::now();
    peer.send(c.head.c_str());
    const std::string answer = peer.answer(2000);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  }
  EXPECT_EQ(log.count("Command server: answered 411 to 127.0.0.1:"), 1);
  EXPECT_EQ(log.count("Command server: answered 413 to 127.0.0.1:"), 1);
}

// A head the HTTP library cannot parse is refused with a line naming the
// socket's address.
TEST_F(CommandServerSlowPeers, AnUnparsableHeadIsLoggedWithTheSocketsAddress) {
  const LockedLogCapture log;
  SlowCommandPeer peer(port);
  ASSERT_TRUE(peer.connected());
  peer.send("NONSENSE\r\n\r\n");
  EXPECT_EQ(peer.answer(2000).rfind("HTTP/1.1 400 ", 0), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (log.count("Command server: answered 400 to") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> lines = log.lines();
  const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
    return text.find("Command server: answered 400 to") != std::string::npos;
  });
  ASSERT_NE(line, lines.end());
  EXPECT_NE(line->find("from 127.0.0.1:"), std::string::npos) << *line;
}

// The bytes all waiting connections hold are bounded: peers that send
// heads they never finish get 503 once the waiting bytes would pass 4 MiB.
TEST_F(CommandServerSlowPeers, TheBytesOfWaitingConnectionsAreBounded) {
  std::vector<std::unique_ptr<SlowCommandPeer>> peers;
  const std::string part = "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 30000\r\n\r\n" +
                           std::string(29000, '{');
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    peers.push_back(std::make_unique<SlowCommandPeer>(port));
    ASSERT_TRUE(peers.back()->connected());
    peers.back()->send(part.c_str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& peer : peers) refused += peer->answer(5).rfind("HTTP/1.1 503 ", 0) == 0 ? 1 : 0;
  // 4 MiB hold about 140 of them.
  EXPECT_GE(refused, 40);
  EXPECT_LE(refused, 80);
  EXPECT_EQ(pingWithinASecond(), 200);
}

// A burst of 100 connections at once: every request is answered (200, or
// 503 with its reason), none is reset, and nobody waits long.
TEST_F(CommandServerSlowPeers, EveryRequestOfABurstIsAnswered) {
  constexpr int kConnections = 100;
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kConnections; ++i) {
    answers.push_back(std::async(std::launch::async, [this] {
      SlowCommandPeer peer(port);
      if (!peer.connected()) return std::string("not connected");
      peer.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      return peer.answer(5000);
    }));
  }
  int ok = 0;
  for (auto& answer : answers) {
    const std::string text = answer.get();
    const bool hello = text.rfind("HTTP/1.1 200", 0) == 0 && text.find("\r\n\r\nHello") != std::string::npos;
    const bool busy = text.rfind("HTTP/1.1 503", 0) == 0 && text.find("\r\n\r\n") + 4 < text.size();
    EXPECT_TRUE(hello || busy) << text;
    ok += hello ? 1 : 0;
  }
  EXPECT_GT(ok, 0);
}

// What a peer sends reaches the log only escaped: a line break in a
// command name or a path forges no line of its own.
TEST_F(CommandServerOverHttp, PeerTextInLogLinesIsEscaped) {
  const LockedLogCapture log;
  httplib::Client client("127.0.0.1", port);
  // First, as the lines of one peer's refusals of one status come at most
  // about once a second.
  const auto missing = client.Get("/no\x01where");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // The HTTP library logs a request once its answer is written, so the line
  // may come a moment after the answer.
  const std::string notFound = "Command server: answered 404 to GET /no\\x01where from 127.0.0.1";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (log.count(notFound) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(log.count(notFound), 1);
  const auto forged = client.Post("/command", R"({"command":"x\nforged line"})", "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 400);
  const auto path = client.Post("/command", R"({"command":"openFile","path":"/no/such\r\nforged.klscene"})",
                                "application/json");
  ASSERT_TRUE(path);
  for (const std::string& line : log.lines()) {
    // One line each: only the line's own end.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  EXPECT_EQ(log.count("unknown command 'x\\x0Aforged line'"), 1);
  EXPECT_EQ(log.count("/no/such\\x0D\\x0Aforged.klscene"), 1);
  // Refusals leave a line as well.
  const auto refused = client.Get("/ping", {{"Origin", "http://example.invalid"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(log.count("Command server: answered 403 to GET /ping from 127.0.0.1"), 1);
}

TEST_F(CommandServerOverHttp, ARestartRightAfterAStartLeavesOnlyTheNewPort) {
  for (int i = 0; i < 5; ++i) {
    server.start(otherPort);
    server.start(port);
  }
  ASSERT_TRUE(waitForListener());
  httplib::Client moved("127.0.0.1", otherPort);
  EXPECT_FALSE(moved.Get("/ping"));
}

}  // namespace
