// Pump sessions between this process and a pump_test_peer process over
// loopback HTTP: messages and attachments both ways, conversations, the
// end-of-session handshake, a file sent in pieces, the live-link refusals,
// tampered upstream POSTs and the loss of either process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "live_link_double.h"
#include "morvo_networking/pump_server.h"
#include "pump_http_test_support.h"
#include "scratch_folder.h"
#include "test_paths.h"

namespace Morvo::Networking::testing {
namespace {

// What the peer reports may take long on a busy machine (a sanitizer's
// process starts slowly); a test that passes never waits this long.
constexpr auto kLineTimeout = std::chrono::seconds(60);
constexpr AttachmentID kAttachment = 0xFFFFFFFFu;

// The server peer, with the port it printed.
struct PeerServer {
  explicit PeerServer(const char* keepAliveMs = "5000") : process({PUMP_TEST_PEER, "server", keepAliveMs}) {
    const std::string line = process.waitForLine("port ", kLineTimeout);
    if (!line.empty()) port = std::stoi(line.substr(5));
  }
  ChildProcess process;
  int port = 0;
};

std::vector<uint8_t> pattern(int seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 7 + i * 13);
  return bytes;
}

bool sendText(PumpSession& session, const std::string& text, int32_t convID, size_t attachmentBytes, int seed,
              Err& err) {
  auto* message = new TestMessage(text);
  if (attachmentBytes > 0) {
    const std::vector<uint8_t> bytes = pattern(seed, attachmentBytes);
    Buffer data;
    data.append(bytes.data(), bytes.size());
    message->addMemAttachment(err, kAttachment, data);
  }
  SendMessageOptions options;
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.message = message;
  options.convID = convID;
  return session.send(err, options);
}

// Whether the message carries the attachment the sender made from `seed`.
bool carriesPattern(Message& message, int seed, size_t size) {
  Err err;
  void* data = nullptr;
  uint64_t length = 0;
  if (!message.getMemAttachment(err, kAttachment, &data, &length) || length != size) return false;
  const std::vector<uint8_t> expected = pattern(seed, size);
  return std::memcmp(data, expected.data(), size) == 0;
}

TEST(PumpHttpTwoProcessConcurrency, MessagesAndConversationsBothWaysThenEndOfSession) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PeerServer server;
  ASSERT_NE(server.port, 0);
  RecordingClient client;
  ASSERT_TRUE(client.connect(server.port)) << client.lastError.getErrMsg();
  EXPECT_EQ(server.process.waitForLine("started", kLineTimeout), "started");

  // Every message goes to the peer and comes back with its attachment; a
  // conversation every 25 messages is answered inside the conversation.
  // (The benchmark runs 1000 messages each way.)
  constexpr int kMessages = 250;
  constexpr size_t kAttachmentBytes = 150000;
  constexpr int kConversationEvery = 25;
  std::atomic<int> echoed{0};
  std::atomic<int> damaged{0};
  std::thread receiver([&] {
    for (int i = 0; i < kMessages; ++i) {
      ReceiveMessageOptions options;
      options.inFlags = ReceiveMessageOptions::RMO_Wait;
      Err err;
      if (!client.session->receive(err, options) || !options.message) return;
      const bool intact = textOf(options.message) == "message " + std::to_string(i) &&
                          carriesPattern(*options.message, i, kAttachmentBytes);
      if (!intact) ++damaged;
      options.message->destroySelf();
      options.message = nullptr;
      ++echoed;
    }
  });
  // Ends a session that stopped carrying the messages (under a sanitizer on
  // a busy machine they may take minutes).
  std::thread watchdog([&] {
    if (!RecordingClient::eventually(
            [&] { return echoed.load() == kMessages || client.session->isInAbortState() != 0; },
            std::chrono::seconds(240)))
      client.session->abort();
  });
  std::vector<ConversationID> conversations;
  Err err;
  bool sending = true;
  for (int i = 0; i < kMessages && sending; ++i) {
    sending = sendText(*client.session.get(), "message " + std::to_string(i), 0, kAttachmentBytes, i, err);
    EXPECT_TRUE(sending) << err.getErrMsg();
    if (!sending || i % kConversationEvery != 0) continue;
    SendMessageOptions options;
    options.message = new TestMessage("conversation " + std::to_string(i));
    options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
    options.convID = ConvID_Start;
    sending = client.session->send(err, options);
    EXPECT_TRUE(sending) << err.getErrMsg();
    if (sending) conversations.push_back(static_cast<ConversationID>(options.fullID));
  }
  // The receiver and the watchdog end with the session.
  if (!sending) client.session->abort();
  receiver.join();
  watchdog.join();
  EXPECT_EQ(echoed.load(), kMessages);
  EXPECT_EQ(damaged.load(), 0);
  for (size_t k = 0; k < conversations.size(); ++k) {
    ReceiveMessageOptions options;
    options.inFlags = ReceiveMessageOptions::RMO_Wait;
    options.convID = static_cast<int32_t>(conversations[k]);
    ASSERT_TRUE(client.session->receive(err, options)) << err.getErrMsg();
    EXPECT_EQ(textOf(options.message), "conversation " + std::to_string(k * kConversationEvery));
    EXPECT_TRUE(options.outFlags & ReceiveMessageOptions::RMO_ConversationEnded);
    if (options.message) options.message->destroySelf();
  }

  // The end of session: the peer takes the message and acknowledges it,
  // and both sides end.
  SendMessageOptions last;
  last.message = new TestMessage("bye");
  last.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  last.convID = 0;
  // The acknowledgment ends the session; the linger time only bounds a
  // failure. (A short one would end this side before a peer slowed down by a
  // busy machine has taken the message, and the peer would never see it.)
  ASSERT_TRUE(last.becomeEndOfSessionMessage(err, 60));
  ASSERT_TRUE(client.session->send(err, last)) << err.getErrMsg();
  // Taking the message sends the acknowledgment, so the session may have
  // ended before the peer reports that it took it.
  EXPECT_EQ(server.process.waitForLines({"eos", "fini"}, kLineTimeout), (std::vector<std::string>{"eos", "fini"}));
  EXPECT_TRUE(RecordingClient::eventually([&] { return client.session->isInAbortState() != 0; }));
  ReceiveMessageOptions after;
  ASSERT_TRUE(client.session->receive(err, after));
  EXPECT_EQ(after.outFlags, ReceiveMessageOptions::RMO_SessionOver);
  EXPECT_TRUE(client.errors().empty());
}

// The receiving end of a file attachment: every piece goes into one file
// made with the size and stamp the first piece announced.
struct FileReceiver {
  static void incoming(PumpSession*, IncomingFileAttachmentInfo& info, void* argument) {
    auto& self = *static_cast<FileReceiver*>(static_cast<RecordingClient*>(argument)->user);
    std::lock_guard guard(self.lock);
    if (!self.file) {
      AssetFile::Ref file = AssetFile::New();
      FileStatInfo stat;
      stat.size = info.fileSize;
      stat.stamp = static_cast<int64_t>(info.stamp);
      uint32_t blockSize = info.blockSize;
      Err err;
      if (!file->setPath(self.folder.c_str(), "copy.bin") ||
          !file->writeNew(err, blockSize, stat, AssetFile::Option_CreateOrTruncate))
        return;
      self.file = file;
    }
    info.file = self.file;
  }
  static void event(PumpSession*, const EventInfo& info, void* argument) {
    auto& self = *static_cast<FileReceiver*>(static_cast<RecordingClient*>(argument)->user);
    if (info.kind == SessionEvent_BlockWritten) ++self.blocks;
  }

  std::string folder;
  std::mutex lock;
  AssetFile::Ref file;
  std::atomic<int> blocks{0};
};

TEST(PumpHttpTwoProcessConcurrency, FileSentInPiecesArrivesWithItsBytesAndStamp) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  ScratchFolder from, to;
  constexpr int64_t kStamp = 1500000000;
  constexpr size_t kBlock = 65536;
  const std::string bytes = patternBytes(5 * 1024 * 1024 + 4321, 3);
  writeWholeFile(from / "asset.bin", bytes);
  const timespec times[2] = {{0, UTIME_OMIT}, {kStamp, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (from / "asset.bin").c_str(), times, 0), 0);

  PeerServer server;
  ASSERT_NE(server.port, 0);
  FileReceiver receiver;
  receiver.folder = to.path();
  RecordingClient client;
  client.callbacks.incomingFileAttachmentCb = &FileReceiver::incoming;
  client.callbacks.sessionEventCb = &FileReceiver::event;
  client.user = &receiver;
  ASSERT_TRUE(client.connect(server.port)) << client.lastError.getErrMsg();
  Err err;
  SendMessageOptions request;
  request.message = new TestMessage("send-file " + from.path() + " asset.bin");
  request.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  request.convID = 0;
  ASSERT_TRUE(client.session->send(err, request)) << err.getErrMsg();

  // Five pieces of 1 MB (16 blocks) and a last one of one block.
  for (int piece = 0; piece < 6; ++piece) {
    ReceiveMessageOptions options;
    options.inFlags = ReceiveMessageOptions::RMO_Wait;
    ASSERT_TRUE(client.session->receive(err, options)) << err.getErrMsg();
    ASSERT_NE(options.message, nullptr);
    EXPECT_EQ(textOf(options.message), "piece " + std::to_string(piece));
    options.message->destroySelf();
    options.message = nullptr;
  }
  const int blockCount = static_cast<int>((bytes.size() + kBlock - 1) / kBlock);
  EXPECT_EQ(receiver.blocks.load(), blockCount);
  EXPECT_TRUE(client.errors().empty());
  EXPECT_EQ(readWholeFile(to / "copy.bin"), bytes);
  struct stat copied;
  ASSERT_EQ(::stat((to / "copy.bin").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, kStamp);
}

TEST(PumpHttpTwoProcessConcurrency, LiveLinkRefusalsCarryTheirTextsStatusesAndLogLines) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PeerServer server;
  ASSERT_NE(server.port, 0);
  RecordingClient first;
  ASSERT_TRUE(first.connect(server.port));

  // A second live-link client is refused while the first runs, and stays
  // unaborted until its application aborts it.
  RecordingClient second;
  ASSERT_TRUE(second.start(server.port, "service=livelink&proto=200"));
  second.session->waitConnectDone();
  ASSERT_EQ(second.errors().size(), 1u);
  EXPECT_EQ(second.errors()[0].kind, SessionError_Refused);
  EXPECT_EQ(second.errors()[0].text, "MGR_REJECTED_BECAUSE_BUSY");
  EXPECT_EQ(second.errors()[0].flags, 1u);
  EXPECT_FALSE(second.session->isInAbortState());
  second.session->abort();
  EXPECT_TRUE(second.session->isInAbortState());
  EXPECT_EQ(server.process.waitForLine("log", kLineTimeout), "log [127.0.0.1] denied service because we were busy");

  struct Case {
    const char* query;
    const char* extraHeader;
    const char* status;
    const char* body;
    const char* log;
  };
  const Case cases[] = {
      {"service=livelink&proto=200", "", "HTTP/1.1 200", "MGR_REJECTED_BECAUSE_BUSY",
       "log [127.0.0.1] denied service because we were busy"},
      {"service=livelink&proto=199", "", "HTTP/1.1 403", "client requested DR protocol v199, we support v200",
       "log Refusing service to 127.0.0.1, client requested DR protocol v199, we support v200"},
      {"service=render&proto=200", "X-Forwarded-For: 10.0.0.5, 10.0.0.1\r\n", "HTTP/1.1 403",
       "you asked for a \"render\", but we are running a different type a of service",
       "log Refusing service to 10.0.0.5 via 127.0.0.1, you asked for a \"render\", but we are running a different "
       "type a of service"},
      {"service=livelink", "", "HTTP/1.1 403", "Pump connection refused",
       "log Refusing service to 127.0.0.1, the service or protocol parameter is missing"},
      {"proto=200", "X-Forwarded-For: proxy-of-a-proxy\r\n", "HTTP/1.1 403", "Pump connection refused",
       "log Refusing service to <no client ip data>, the service or protocol parameter is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string response =
        httpExchange(server.port, std::string("GET /dr2/livelink/downstream?") + c.query +
                                      " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n" + c.extraHeader + "\r\n");
    EXPECT_EQ(response.rfind(c.status, 0), 0u) << response;
    EXPECT_NE(response.find("X-MorvoGroup-Explicit-Refuse-Pump-Connection: 1"), std::string::npos);
    EXPECT_EQ(bodyOf(response), c.body);
    EXPECT_EQ(server.process.waitForLine("log", kLineTimeout), c.log);
  }

  // Through the library the refusal text arrives as a kind-4 report.
  RecordingClient outdated;
  ASSERT_TRUE(outdated.start(server.port, "?service=livelink&proto=199"));
  outdated.session->waitConnectDone();
  ASSERT_EQ(outdated.errors().size(), 1u);
  EXPECT_EQ(outdated.errors()[0].kind, SessionError_Refused);
  EXPECT_EQ(outdated.errors()[0].text, "client requested DR protocol v199, we support v200");

  // A path the server does not serve answers without a pump response.
  RecordingClient lost;
  ASSERT_TRUE(lost.start(server.port, "service=livelink&proto=200", "/elsewhere/"));
  lost.session->waitConnectDone();
  ASSERT_EQ(lost.errors().size(), 1u);
  EXPECT_EQ(lost.errors()[0].kind, SessionError_NotAccepted);
  EXPECT_NE(lost.errors()[0].text.find("404 Not found"), std::string::npos);
}

// A raw session: the downstream request on its own socket and the
// acceptance read from it.
struct RawSession {
  explicit RawSession(int port) : port(port), downstream(Socket::connectTo(port)) {
    downstream.send("GET /dr2/livelink/downstream?service=livelink&proto=200 HTTP/1.1\r\nHost: test\r\n\r\n");
    readAcceptance(downstream, accepted);
  }

  std::string upstream(const std::string& query) const {
    return "/dr2/livelink/upstream?" + query;
  }
  std::string sessionQuery(uint64_t chunkId) const {
    return "s=" + std::to_string(accepted.sessionId) + "&cid=" + std::to_string(chunkId);
  }
  // One POST on a connection of its own; the reply's body.
  std::string post(const std::string& query, const std::string& body) const {
    const std::string response = httpExchange(port, postRequest(upstream(query), body));
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    return bodyOf(response);
  }

  int port;
  Socket downstream;
  Acceptance accepted;
};

TEST(PumpHttpTwoProcessConcurrency, TamperedUpstreamRequestsAreAnsweredWithErrors) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PeerServer server;
  ASSERT_NE(server.port, 0);
  RawSession raw(server.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  ASSERT_NE(raw.accepted.secretId, 0u);
  EXPECT_NE(raw.accepted.sessionId, raw.accepted.secretId);
  EXPECT_EQ(raw.accepted.flags, 1u);
  const uint64_t secret = raw.accepted.secretId;
  const uint64_t wrong = secret ^ 1;
  const std::string s = std::to_string(raw.accepted.sessionId);

  struct Case {
    const char* name;
    std::string query;
    std::string body;
    std::string reply;
  };
  const Case cases[] = {
      {"accepted", raw.sessionQuery(1), chunkBytes(1, &secret), "ACK1"},
      {"wrong secret", raw.sessionQuery(2), chunkBytes(2, &wrong), "ERR2:Chunk header for s=" + s + " secret ID mismatch"},
      {"no secret", raw.sessionQuery(3), chunkBytes(3, nullptr), "ERR3:Chunk header for s=" + s + " is missing the secret ID"},
      {"other chunk", raw.sessionQuery(4), chunkBytes(5, &secret), "ERR4:Chunk header chunk ID is mismatched for s=" + s},
      {"no chunk id", raw.sessionQuery(6), chunkBytes(0, &secret), "ERR6:Chunk header missing chunk ID for s=" + s},
      {"not a chunk", raw.sessionQuery(7), "GARBAGE!", "ERR7:Malformed chunk header received at server for s=" + s},
      {"three bytes", raw.sessionQuery(8), "abc", "ERR8:Incomplete chunk received at server for s=" + s},
      {"short payload", raw.sessionQuery(9), chunkBytes(9, &secret, "0123456789").substr(0, 26),
       "ERR9:Incomplete chunk received at server for s=" + s},
      {"no cid", "s=" + s, chunkBytes(1, &secret), "ERR:Missing or malformed s or cid"},
      {"cid zero", raw.sessionQuery(0), chunkBytes(1, &secret), "ERR:Missing or malformed s or cid"},
      {"unknown session", "s=12345&cid=10", chunkBytes(10, &secret), "ERR10:Bad s=12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw.post(c.query, c.body), c.reply);
  }

  const std::string get = httpExchange(
      server.port, "GET " + raw.upstream(raw.sessionQuery(11)) + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bodyOf(get), "ERR11:Only POST allowed on upstreams");
  const std::string unknown =
      httpExchange(server.port, "GET /dr2/livelink/sideways HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(unknown.rfind("HTTP/1.1 500", 0), 0u) << unknown;
  EXPECT_EQ(bodyOf(unknown), "Invalid pump command");

  // Six upstream connections at once are the most one session takes.
  std::vector<Socket> upstreams;
  for (uint64_t cid = 20; cid < 26; ++cid) {
    Socket connection = Socket::connectTo(server.port);
    connection.send(postRequest(raw.upstream(raw.sessionQuery(cid)), chunkBytes(cid, &secret), true));
    EXPECT_NE(connection.readUntil("ACK" + std::to_string(cid)).find("ACK" + std::to_string(cid)), std::string::npos);
    upstreams.push_back(std::move(connection));
  }
  EXPECT_EQ(raw.post(raw.sessionQuery(26), chunkBytes(26, &secret)), "ERR26:Too many upstreams for s=" + s);
  upstreams.front().close();
  EXPECT_TRUE(RecordingClient::eventually(
      [&] { return raw.post(raw.sessionQuery(27), chunkBytes(27, &secret)) == "ACK27"; }));
}

TEST(PumpHttpTwoProcessConcurrency, KillingTheServerProcessAbortsTheClient) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PeerServer server;
  ASSERT_NE(server.port, 0);
  RecordingClient client;
  ASSERT_TRUE(client.connect(server.port));
  server.process.kill();
  EXPECT_TRUE(RecordingClient::eventually([&] { return client.session->isInAbortState() != 0; }));
  ASSERT_EQ(client.errors().size(), 1u);
  EXPECT_EQ(client.errors()[0].kind, SessionError_Http);
  EXPECT_EQ(client.errors()[0].flags, 0u);
  EXPECT_TRUE(RecordingClient::eventually([&] { return client.finiCalls.load() == 1; }));
}

TEST(PumpHttpTwoProcessConcurrency, KillingTheClientProcessAbortsTheServerSession) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  std::atomic<int> finis{0};
  PumpCallbacks callbacks;
  callbacks.messageFactory = testMessageFactory;
  callbacks.sessionFiniCb = [](PumpSession*, uint32_t, void* argument) { ++*static_cast<std::atomic<int>*>(argument); };
  std::vector<std::string> log;
  Morvo::Networking::testing::LiveLinkEndpointDouble manager(callbacks, &finis, [&](const std::string& line) { log.push_back(line); });
  TestServer host;
  auto* endpoint = new ServerPumpEndpoint("/dr2/livelink/", &manager);
  endpoint->callbacks.connect = &Morvo::Networking::testing::LiveLinkEndpointDouble::onServiceRequest;
  Err err;
  ASSERT_TRUE(host.server.addEndpoint(err, endpoint));
  ASSERT_TRUE(host.start(2));

  ChildProcess peer({PUMP_TEST_PEER, "client", std::to_string(host.port)});
  ASSERT_EQ(peer.waitForLine("connected", kLineTimeout), "connected");
  EXPECT_EQ(endpoint->sessionCount(), 1);
  peer.kill();
  EXPECT_TRUE(RecordingClient::eventually([&] { return finis.load() == 1 && endpoint->sessionCount() == 0; }));
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace Morvo::Networking::testing
