// Pump sessions over HTTP inside one process: the checks of a new client
// session and of a pump endpoint, the client against scripted servers that
// answer its downstream and upstreams by hand, and the pump endpoint's own
// answers to raw requests.

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "morvo_networking/http_client.h"
#include "morvo_networking/pump_server.h"
#include "morvo_networking_private/pump_private.h"
#include "morvo_networking_private/pump_regular.h"
#include "pump_http_test_support.h"
#include "scratch_folder.h"

namespace Morvo::Networking::testing {
namespace {

// The secret ID that the scripted servers put into their chunks.
constexpr uint64_t kSecret = 0x1234567890ABCDEFull;

struct PathCase {
  const char* path;
  const char* message;
};

// Shared by the client test and the endpoint test, so both sides have to refuse the same paths
// with the same texts. "/" and "//" begin and end with a slash and are refused all the same,
// because nothing but slashes means the server root.
const PathCase kBadPaths[] = {
    {"", "Pump endpoint cannot be empty string"},
    {"/", "Pump endpoint [/]: the endpoint cannot be at the server root"},
    {"//", "Pump endpoint [//]: the endpoint cannot be at the server root"},
    {"/dr2/livelink", "Pump endpoint [/dr2/livelink]: must end in /"},
    {"dr2/", "Pump endpoint [dr2/]: must begin with /"},
};

// Connect information that passes the checks as it stands; tests then spoil one field at a time.
PumpSession::PumpConnectInfo connectInfo(int port, const char* path = "/dr2/livelink/") {
  PumpSession::PumpConnectInfo info;
  info.serverHost = KUtils::CharString("127.0.0.1");
  info.serverPort = port;
  info.endpointPath = KUtils::CharString(path);
  return info;
}

TEST(PumpHttpClientSide, NewClientSideChecksItsArguments) {
  PumpCallbacks callbacks;
  callbacks.messageFactory = testMessageFactory;
  for (const PathCase& c : kBadPaths) {
    SCOPED_TRACE(c.path);
    PumpSessionRef session;
    Err err;
    EXPECT_FALSE(PumpSession::NewClientSide(err, connectInfo(80, c.path), &callbacks, nullptr, session, nullptr));
    EXPECT_EQ(err.getCode(), ErrInvalidArgument);
    EXPECT_STREQ(err.getErrMsg(), c.message);
    EXPECT_FALSE(session);
  }

  PumpSession::PumpConnectInfo shortRecord = connectInfo(80);
  // Looks like a caller built with a shorter record. The expected text is computed from sizeof, so
  // it holds when the structure grows.
  shortRecord.structSize -= 8;
  PumpSession::PumpConnectInfo sevenUpstreams = connectInfo(80);
  sevenUpstreams.upstreamConnections = 7;
  PumpSession::PumpConnectInfo noPort = connectInfo(-1);
  PumpCallbacks noFactory;
  const std::string sizes = "sizeof(info) passed " + std::to_string(sizeof(PumpSession::PumpConnectInfo) - 8) +
                            ", expected " + std::to_string(sizeof(PumpSession::PumpConnectInfo));
  struct Case {
    const PumpSession::PumpConnectInfo* info;
    const PumpCallbacks* callbacks;
    int32_t code;
    std::string message;
  };
  const PumpSession::PumpConnectInfo good = connectInfo(80);
  // Each case differs from the good information and callbacks in one point, so the expected text
  // can come from that one check alone. A wrong record size has its own code, ErrMismatch; the
  // others are invalid arguments.
  const Case cases[] = {
      {&shortRecord, &callbacks, ErrMismatch, sizes},
      {&sevenUpstreams, &callbacks, ErrInvalidArgument, "incorrect upstream connections count: must be between 1 and 6"},
      {&noPort, &callbacks, ErrInvalidArgument, "serverHost and serverPort must be filled in"},
      {&good, &noFactory, ErrInvalidArgument, "messageFactory callback cannot be null for non-local pumps"},
      {&good, nullptr, ErrInvalidArgument, "callbacks cannot be null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PumpSessionRef session;
    Err err;
    EXPECT_FALSE(PumpSession::NewClientSide(err, *c.info, c.callbacks, nullptr, session, nullptr));
    EXPECT_EQ(err.getCode(), c.code);
    EXPECT_EQ(std::string(err.getErrMsg()), c.message);
  }

  // A session that never connected refuses sends, before it looks at the
  // message, and ends on abort.
  PumpSessionRef session;
  Err err;
  ASSERT_TRUE(PumpSession::NewClientSide(err, good, &callbacks, nullptr, session, nullptr));
  // Both priorities get the same error, which shows that the connection state is checked before
  // the priority is looked at. SMO_OwnsMessage hands the message over, so the test does not free
  // it after the refusal.
  for (const uint32_t priority : {3u, 9u}) {
    SendMessageOptions options;
    options.message = new TestMessage("early", priority);
    options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
    options.convID = 0;
    Err refused;
    EXPECT_FALSE(session->send(refused, options));
    EXPECT_EQ(refused.getCode(), ErrNotInitialized);
    EXPECT_STREQ(refused.getErrMsg(), "Cannot send messages until session has connected");
  }
  // Without a connection attempt nothing else would finish the wait; the abort does.
  session->abort();
  EXPECT_TRUE(session->waitConnectDone());
}

TEST(PumpHttpClientSide, ConnectionsTakeDefaultTimeoutsWhereTheConnectInformationSetsNone) {
  const struct {
    timeval connection;
    timeval request;
    long connectionMs;
    long requestMs;
  } cases[] = {
      {{0, 0}, {0, 0}, 30000, 60000},
      {{0, 250000}, {0, 0}, 250, 60000},
      {{0, 0}, {2, 0}, 30000, 2000},
      {{1, 500000}, {3, 0}, 1500, 3000},
  };
  // Whole milliseconds: {1, 500000} gives 1 * 1000 + 500000 / 1000 = 1500.
  const auto ms = [](const timeval& t) { return static_cast<long>(t.tv_sec * 1000 + t.tv_usec / 1000); };
  // A zero time-out counts as unset and is replaced on its own, 30 s for the connection and 60 s
  // for the request. The deadline of the whole attempt is the sum of the two values in force: with
  // 250 ms given for the connection and no request time-out it is 250 + 60000 = 60250 ms.
  for (const auto& c : cases) {
    PumpSession::PumpConnectInfo info;
    info.connectionTimeout = c.connection;
    info.requestTimeout = c.request;
    const PumpClientTimeouts timeouts = pumpClientTimeouts(info);
    SCOPED_TRACE(c.connectionMs);
    EXPECT_EQ(ms(timeouts.connection), c.connectionMs);
    EXPECT_EQ(ms(timeouts.request), c.requestMs);
    EXPECT_EQ(ms(timeouts.attemptDeadline), c.connectionMs + c.requestMs);
  }
}

TEST(PumpHttpServerSide, EndpointPathsFollowTheClientsRule) {
  for (const PathCase& c : kBadPaths) {
    SCOPED_TRACE(c.path);
    HttpServer server;
    auto* endpoint = new ServerPumpEndpoint(c.path, nullptr);
    Err err;
    EXPECT_FALSE(server.addEndpoint(err, endpoint));
    EXPECT_STREQ(err.getErrMsg(), c.message);
    // A refused endpoint still belongs to the caller. PumpHost below, whose endpoint is accepted,
    // does not delete it.
    delete endpoint;
  }
}

// A downstream answered by hand: the response head and the given chunk
// bytes, then the connection stays open until the client closes it.
// Upstreams get `status` and `reply`.
struct ScriptedPump {
  // The handler serves one request on each connection. A GET is the downstream and gets the first
  // chunk; anything else is taken as an upstream post. The strings are moved into the handler, so
  // they live as long as the server.
  ScriptedPump(std::string firstChunk, std::string status = "200 OK", std::string reply = "ACK1")
      : server([this, first = std::move(firstChunk), status = std::move(status), reply = std::move(reply)](
                   const Socket& connection, int) {
          const std::string request = connection.readRequest();
          if (request.rfind("GET ", 0) == 0) {
            connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + httpChunk(first));
          } else {
            // Counted before the reply goes out, so a client that has the reply can rely on the
            // count.
            posts.fetch_add(1);
            connection.send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" +
                            reply);
          }
          // Holds the connection for up to 5 s. Closing at once would end the downstream and hide
          // the error the test is after behind a lost connection.
          connection.closedByPeer(std::chrono::seconds(5));
        }) {}

  // Used by the handler, so it is declared before the server: it exists before the first
  // connection comes and is destroyed after the server.
  std::atomic<int> posts{0};
  ScriptedServer server;
};

// The session ended after reporting one protocol error with this text.
void expectEndedWithProtocolError(RecordingClient& client, const std::string& message) {
  // Errors are read once the session shows as aborted, so the session has to report its error
  // before that state can be seen. The size is asserted, which also guards the access to the first
  // element.
  EXPECT_TRUE(RecordingClient::eventually([&] { return client.session->isInAbortState() != 0; }));
  const std::vector<ReportedError> errors = client.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, SessionError_Protocol);
  EXPECT_EQ(errors[0].message, message);
}

// Sends one small freestanding message on the client's session.
void sendUp(RecordingClient& client) {
  // Returns nothing because ASSERT_TRUE needs a void function. The session owns the message after
  // the send, and conversation 0 makes it freestanding.
  SendMessageOptions options;
  options.message = new TestMessage("up");
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.convID = 0;
  Err err;
  ASSERT_TRUE(client.session->send(err, options)) << err.getErrMsg();
}

// Chunk 1 of a downstream, with the connection-accepted fragment as its content. Flag 1 announces
// a session with a secret ID, so passing it together with a null secret builds an acceptance that
// the client has to refuse.
std::string acceptance(uint64_t sessionId, uint32_t flags, const uint64_t* secret = &kSecret) {
  return chunkBytes(1, secret, fragmentBytes(*Wire::makeConnectionAccepted(sessionId, flags)));
}

TEST(PumpHttpClientSideConcurrency, UpstreamRepliesAreCheckedAgainstTheirChunk) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  struct Case {
    const char* status;
    std::string reply;
    std::string error;
  };
  // The posted chunk has ID 1, and its reply must be "ACK1". "ACK2" parses but names another
  // chunk. "ACK" with 3 characters and "ACK1:" with 120 more, 125 in all, fail by length before
  // they are parsed. "ERR:" has no chunk ID after it and is unparseable, while "ERR1:no room"
  // yields the text after the colon and plain "ERR1" yields "<N/A>". In the last case the body
  // would be right, so the status has to be checked first.
  const Case cases[] = {
      {"200 OK", "ACK1", ""},
      {"200 OK", "ACK2", "Upstream POST response for chunk id 1 was mismatched (2)"},
      {"200 OK", "ACK", "Upstream POST response had invalid length 3"},
      {"200 OK", "ACK1:" + std::string(120, 'x'), "Upstream POST response had invalid length 125"},
      {"200 OK", "ERR:Missing or malformed s or cid",
       "Upstream POST response [\"ERR:Missing or malformed s or cid\"] was unparseable"},
      {"200 OK", "ERR1:no room", "Upstream POST response for chunk 1 indicated error: \"no room\""},
      {"200 OK", "ERR1", "Upstream POST response for chunk 1 indicated error: \"<N/A>\""},
      {"200 OK", "NAK1", "Upstream POST response [\"NAK1\"] malformed"},
      {"503 Busy", "ACK1", "Upstream POST response failed with status code 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedPump pump(acceptance(42, 1), c.status, c.reply);
    RecordingClient client;
    ASSERT_TRUE(client.connect(pump.server.port(), "")) << client.lastError.getErrMsg();
    sendUp(client);
    // Success has no visible sign at the client. The test waits until the post has arrived, then
    // gives the reply 50 ms in which a wrong error would show.
    if (c.error.empty()) {
      EXPECT_TRUE(RecordingClient::eventually([&] { return pump.posts.load() == 1; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(client.errors().empty());
      EXPECT_FALSE(client.session->isInAbortState());
      continue;
    }
    expectEndedWithProtocolError(client, c.error);
  }
}

TEST(PumpHttpClientSideConcurrency, AFragmentThatCannotBeWrittenEndsTheSession) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  ScratchFolder folder;
  // 64 bytes, to be read in blocks of 16.
  writeWholeFile(folder / "data.bin", std::string(64, 'd'));
  AssetFile::Ref file = AssetFile::New();
  ASSERT_TRUE(file->setPath(folder.path().c_str(), "data.bin"));
  Err err;
  uint32_t blockSize = 16;
  ASSERT_TRUE(file->openExisting(err, blockSize, 0)) << err.getErrMsg();
  // The file shrinks after it was opened: its blocks can no longer be read.
  std::filesystem::resize_file(folder / "data.bin", 0);
  ScriptedPump pump(acceptance(42, 1));
  RecordingClient client;
  ASSERT_TRUE(client.connect(pump.server.port(), "")) << client.lastError.getErrMsg();
  auto* message = new TestMessage("with a file");
  ASSERT_TRUE(message->addFileAttachment(err, 1, file, 0, nullptr, 0, 0)) << err.getErrMsg();
  SendMessageOptions options;
  options.message = message;
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.convID = 0;
  // The send succeeds, because the file's blocks are read later, when the fragment is written for
  // the upstream. The failure therefore reaches the test as a session error and not as the result
  // of this call.
  ASSERT_TRUE(client.session->send(err, options)) << err.getErrMsg();
  EXPECT_TRUE(RecordingClient::eventually([&] { return client.session->isInAbortState() != 0; }));
  const std::vector<ReportedError> errors = client.errors();
  // More reports may follow the first one, so only its kind is fixed here and not the number of
  // errors.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].kind, SessionError_FileRead);
}

TEST(PumpHttpClientSideConcurrency, MalformedAcceptanceEndsTheAttempt) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  // A fragment of code 1 whose body is 4 bytes instead of 12.
  Wire::FragmentHeader shortHeader;
  shortHeader.header0 = Wire::H0_HighBit | Wire::H0_NoMessageId | Wire::H0_PayloadFragment | 0x80 | 5;
  shortHeader.code = Wire::MNetMsg_ConnectionAccepted;
  // The header announces exactly the 4 bytes appended below. The fragment is well framed, and the
  // refusal has to come from the check of the payload size for this code.
  shortHeader.bodyLength = 4;
  Buffer shortFragment;
  shortHeader.write(shortFragment);
  shortFragment.append("abcd", 4);
  // pullup joins the buffer into one contiguous block, which can then be copied as a single
  // string. It carries zero bytes, so the length is given.
  const std::string shortBytes(static_cast<const char*>(shortFragment.pullup(Buffer::kAll)), shortFragment.getLength());
  struct Case {
    std::string chunk;
    std::string error;
  };
  // The faults go from the inside out: the session ID in the acceptance, the secret in its chunk,
  // the size of the fragment, and the chunk header itself.
  const Case cases[] = {
      {acceptance(0, 1), "MNetMsg_ConnectionAccepted: unexpected session id of zero"},
      {acceptance(42, 1, nullptr),
       "MNetMsg_ConnectionAccepted: secret ID connection requested but its value was not supplied by server"},
      {chunkBytes(1, &kSecret, shortBytes), "Incorrect payload length for MNetMsg_ConnectionAccepted"},
      {"\x07garbage-that-is-no-chunk", "Incoming logical chunk header at client was malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScriptedPump pump(c.chunk);
    RecordingClient client;
    ASSERT_TRUE(client.start(pump.server.port(), nullptr));
    // True means that the attempt is over, not that it succeeded; the outcome is in the reported
    // error.
    EXPECT_TRUE(client.session->waitConnectDone());
    expectEndedWithProtocolError(client, c.error);
  }
}

TEST(PumpHttpClientSideConcurrency, TheServersSizesAreNotTrusted) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  // A chunk that announces 2 GiB is refused before any of it is buffered.
  std::string huge = "\xB4";
  // Appended as a character: a zero byte inside a plain string literal would end the string there.
  huge += '\0';
  // The length, lowest byte first: FF FF FF 7F, which is 2147483647. The client's limit is
  // 16777216 bytes (16 MiB).
  for (int shift = 0; shift < 32; shift += 8) huge += static_cast<char>(0x7FFFFFFFu >> shift);
  {
    // A good acceptance comes first, so the session is already established when the oversized
    // header arrives.
    ScriptedPump pump(acceptance(42, 1) + huge);
    RecordingClient client;
    ASSERT_TRUE(client.start(pump.server.port(), nullptr));
    expectEndedWithProtocolError(client, "Incoming logical chunk announces 2147483647 bytes, more than 16777216");
  }
  // An upstream reply far longer than any answer, refused by its length.
  {
    // 5 + 8192 = 8197 bytes. Unlike the 125-byte reply in the test above, which the session itself
    // refuses with a protocol error, this one is stopped by the HTTP client, so the kind is
    // SessionError_Http with ProtocolError as the detail.
    ScriptedPump pump(acceptance(42, 1), "200 OK", "ACK1:" + std::string(8192, 'x'));
    RecordingClient client;
    ASSERT_TRUE(client.connect(pump.server.port(), "")) << client.lastError.getErrMsg();
    sendUp(client);
    EXPECT_TRUE(RecordingClient::eventually([&] { return client.session->isInAbortState() != 0; }));
    const std::vector<ReportedError> errors = client.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, SessionError_Http);
    EXPECT_EQ(errors[0].detail1, static_cast<int32_t>(HttpClient::ProtocolError));
  }
  // An answer without a session that goes on and on.
  ScriptedServer endless([](const Socket& connection, int) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
    const std::string block(1 << 16, 'r');
    // Offers at most 64 * 65536 bytes, 4 MiB, far past the client's limit of 65536. The loop stops
    // as soon as a send fails, which happens once the client has closed.
    for (int i = 0; i < 64 && connection.send(block); ++i) {
    }
    connection.closedByPeer(std::chrono::seconds(5));
  });
  RecordingClient client;
  ASSERT_TRUE(client.start(endless.port(), nullptr));
  EXPECT_TRUE(RecordingClient::eventually([&] { return client.session->isInAbortState() != 0; }));
  const std::vector<ReportedError> errors = client.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "Pump downstream answer without a session exceeds 65536 bytes");
}

TEST(PumpHttpClientSideConcurrency, AnAttemptKeptAliveWithoutAcceptanceEndsAtItsDeadline) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  // A pump response whose first chunk never completes: a byte of it comes
  // far more often than any time-out, so only the overall deadline ends it.
  const std::string chunk = chunkBytes(1, &kSecret, std::string(1000, 'x'));
  // The handler refers to `chunk`, which is declared earlier and so outlives the server.
  ScriptedServer dripping([&](const Socket& connection, int) {
    connection.readRequest();
    // Sends the chunk without its 1000 content bytes, so the client knows how much is to come and
    // keeps waiting for it.
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + httpChunk(chunk.substr(0, chunk.size() - 1000)));
    // One byte every 30 ms would take about 30 s for the whole chunk. The pauses stay far below
    // the request time-out of 1 s.
    for (int i = 0; i < 1000 && connection.send(httpChunk("x")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  RecordingClient client;
  // A request time-out far longer than the drip's pauses, even on a busy
  // machine.
  client.connectionTimeout = timeval{0, 200000};
  client.requestTimeout = timeval{1, 0};
  // The deadline is the sum of the two time-outs, 200 + 1000 = 1200 ms. The clock starts before
  // the attempt, so a slow start can only lengthen the measured time and not break the lower bound
  // of 1150 ms.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.start(dripping.port(), nullptr));
  EXPECT_TRUE(client.session->waitConnectDone());
  const auto took = std::chrono::steady_clock::now() - begin;
  // Both time-outs (less a little: the event loop's cached clock may fire a
  // timer early).
  EXPECT_GE(took, std::chrono::milliseconds(1150));
  // Long before the server stops dripping.
  EXPECT_LT(took, std::chrono::seconds(15));
  const std::vector<ReportedError> errors = client.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, SessionError_Http);
  EXPECT_EQ(errors[0].detail1, static_cast<int32_t>(HttpClient::Timeout));
  EXPECT_EQ(errors[0].flags, 1u);
}

// A downstream whose acceptance waits until the test opens the gate (or the
// pump goes).
struct HeldPump {
  // Opens the gate before the members go. Otherwise a handler still waiting on it would block
  // while the server is being destroyed.
  ~HeldPump() { open(); }
  void open() {
    // The value is stored before the notification. A handler that reaches the wait later finds the
    // value already true and does not block, so an early open is not lost.
    released = true;
    released.notify_all();
  }

  // Declared before the server, because the handler waits on it until the server has ended.
  std::atomic<bool> released{false};
  ScriptedServer server{[this](const Socket& connection, int) {
    connection.readRequest();
    released.wait(false);
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + httpChunk(acceptance(42, 1)));
    connection.closedByPeer(std::chrono::seconds(5));
  }};
};

TEST(PumpHttpClientSideConcurrency, ASecondConnectionAttemptIsRefused) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  HeldPump pump;
  RecordingClient client;
  ASSERT_TRUE(client.start(pump.server.port(), "q=1"));
  // The attempt is under way: the server holds back its acceptance.
  Err early;
  // A second attempt is refused because of the state, both while the first is running and after it
  // has finished. The code is the same; while it is running the error carries no text of its own,
  // hence "unspecified error".
  EXPECT_FALSE(client.session->connectToServer(early, nullptr, nullptr));
  EXPECT_EQ(early.getCode(), ErrWrongState);
  EXPECT_STREQ(early.getErrMsg(), "unspecified error");
  pump.open();
  ASSERT_TRUE(client.session->waitConnectDone());
  ASSERT_TRUE(client.errors().empty());
  Err err;
  EXPECT_FALSE(client.session->connectToServer(err, nullptr, nullptr));
  EXPECT_EQ(err.getCode(), ErrWrongState);
  EXPECT_STREQ(err.getErrMsg(), "The connection attempt already finished");
}

TEST(PumpHttpClientSideConcurrency, TimedCallbacksRunOnTheWorkerUntilTheyStop) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  // Static because the callback is a plain function pointer and its lambda cannot capture. It
  // keeps its value when the test is repeated in one process, so it is set back to zero.
  static std::atomic<int> calls{0};
  calls = 0;
  ScriptedPump pump(acceptance(42, 1));
  RecordingClient client;
  // Calls 1 and 2 ask for another call in 20 ms. Call 3 leaves `next` alone, and that ends the
  // timer.
  client.callbacks.userTimedCb = [](PumpSession*, void*, timeval* next, void* id) {
    // Three calls, 20 ms apart; then the next interval is left unset.
    if (++calls < 3) *next = timeval{0, 20000};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(id), 7u);
  };
  ASSERT_TRUE(client.start(pump.server.port(), nullptr));
  Err err;
  const timeval interval{0, 20000};
  void* const id = reinterpret_cast<void*>(uintptr_t{7});
  // A null interval for an ID without a timer is accepted. No timer starts from it: the callback
  // expects ID 7 and would fail for 8.
  EXPECT_TRUE(client.session->installTimedCallback(err, reinterpret_cast<void*>(uintptr_t{8}), nullptr));
  ASSERT_TRUE(client.session->installTimedCallback(err, id, &interval)) << err.getErrMsg();
  EXPECT_TRUE(RecordingClient::eventually([&] { return calls.load() == 3; }));
  // Five intervals long, enough for a fourth call to show if the timer went on.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls.load(), 3);

  EXPECT_FALSE(client.session->installTimedCallback(err, nullptr, &interval));
  EXPECT_STREQ(err.getErrMsg(), "userEventId cannot be null");
  RecordingClient withoutCallback;
  ASSERT_TRUE(withoutCallback.start(pump.server.port(), nullptr));
  Err missing;
  // The interval and the ID are the same as in the accepted call above; what this session lacks is
  // the callback itself.
  EXPECT_FALSE(withoutCallback.session->installTimedCallback(missing, id, &interval));
  EXPECT_EQ(missing.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(missing.getErrMsg(), "userTimedCb callback has not been set");
}

// A pump endpoint whose connect callback the test sets.
struct PumpHost {
  // `connect` is a plain function pointer, so tests hand their state over through `userData`,
  // which must outlive the host. The callback and both time-outs are set before the server starts.
  explicit PumpHost(int (*connect)(IncomingPumpConnectionRequest&, void*, PumpCallbacks&, void*&),
                    void* userData = nullptr, int32_t idleTimeoutMs = 0, int32_t writeTimeoutMs = 0) {
    endpoint = new ServerPumpEndpoint("/pump/", userData);
    endpoint->callbacks.connect = connect;
    Err err;
    // From here on the server owns the endpoint. The raw pointer stays usable as long as `host`
    // lives.
    EXPECT_TRUE(host.server.addEndpoint(err, endpoint));
    host.idleTimeoutMs = idleTimeoutMs;
    host.writeTimeoutMs = writeTimeoutMs;
    // Starts two workers.
    EXPECT_TRUE(host.start(2));
  }
  std::string get(const std::string& path) const { return host.get(path); }

  TestServer host;
  ServerPumpEndpoint* endpoint;
};

TEST(PumpHttpServerSideConcurrency, RefusalsAndMisconfiguredAcceptance) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PumpHost refusing([](IncomingPumpConnectionRequest& request, void*, PumpCallbacks&, void*&) {
    // A result other than 0 refuses the session and becomes the HTTP status, with this message as
    // the body. The 300 characters are cut to the 198 expected below.
    request.setRefuseMessage("%s", std::string(300, 'x').c_str());
    return 403;
  });
  const std::string refused = refusing.get("/pump/downstream");
  EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;
  EXPECT_EQ(bodyOf(refused), std::string(198, 'x'));

  // Returns 0, which accepts the session, but fills in no messageFactory. The server then answers
  // 500 and creates no session, so the count stays 0.
  PumpHost careless([](IncomingPumpConnectionRequest&, void*, PumpCallbacks&, void*&) { return 0; });
  const std::string accepted = careless.get("/pump/downstream");
  EXPECT_EQ(accepted.rfind("HTTP/1.1 500", 0), 0u) << accepted;
  EXPECT_EQ(bodyOf(accepted), "PumpEndpointCallbacks::connect did not fill in messageFactory callback, this is a bug");
  EXPECT_EQ(careless.endpoint->sessionCount(), 0);
}

TEST(PumpHttpServerSideConcurrency, IdleDownstreamCarriesKeepAlives) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PumpHost host([](IncomingPumpConnectionRequest&, void*, PumpCallbacks& callbacks, void*&) {
    callbacks.messageFactory = testMessageFactory;
    callbacks.keepAliveIntervalMs = 100;
    return 0;
  });
  // Taken before the connection is made. A slow start lengthens the measured time, so it cannot
  // make the lower bound fail.
  const auto begin = std::chrono::steady_clock::now();
  Socket downstream = Socket::connectTo(host.host.port);
  downstream.send("GET /pump/downstream HTTP/1.1\r\nHost: test\r\n\r\n");
  // Three keep-alives come, none sooner than its interval allows.
  const std::string keepAlive = fragmentBytes(*Wire::makeKeepAlive());
  std::string received;
  size_t count = 0;
  // Ends after three keep-alives, after 20 s, or when the read reports failure.
  while (count < 3 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(20) &&
         downstream.readSome(received, std::chrono::milliseconds(20))) {
    // Counts again from the start of everything received, because a keep-alive may be split
    // between two reads.
    count = 0;
    for (size_t at = received.find(keepAlive); at != std::string::npos; at = received.find(keepAlive, at + 1)) ++count;
  }
  // Less a little: the event loop's cached clock may fire a timer early.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
  // Three intervals of 100 ms would be 300 ms; the bound above allows 50 ms less.
  EXPECT_GE(count, 3u);
  // The acceptance came ahead of the keep-alives on the same connection and is found in the same
  // bytes.
  Acceptance accepted;
  ASSERT_TRUE(parseAcceptance(received, accepted));
  EXPECT_EQ(host.endpoint->sessionCount(), 1);
  // The client closing its downstream ends the session, which then leaves the endpoint's table.
  downstream.close();
  EXPECT_TRUE(RecordingClient::eventually([&] { return host.endpoint->sessionCount() == 0; }));
}

TEST(PumpHttpServerSideConcurrency, AbortedSessionClosesItsDownstreamAndLeavesTheTable) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  // Filled in by callbacks on a server thread and read by the test, hence the lock and the atomic.
  // It is declared before the host, so late callbacks still find it.
  struct Started {
    std::mutex lock;
    PumpSessionRef session;
    std::atomic<int> ultimateFinis{0};
  } started;
  PumpHost host(
      [](IncomingPumpConnectionRequest&, void* user, PumpCallbacks& callbacks, void*& argument) {
        callbacks.messageFactory = testMessageFactory;
        callbacks.sessionStartedCb = [](PumpSession* session, void* argument) {
          auto& state = *static_cast<Started*>(argument);
          std::lock_guard guard(state.lock);
          state.session = PumpSessionRef(session);
        };
        callbacks.sessionUltimateFiniCb = [](PumpSession*, void* argument) {
          ++static_cast<Started*>(argument)->ultimateFinis;
        };
        // What `connect` stores here is passed as the last argument to the session's other
        // callbacks.
        argument = user;
        return 0;
      },
      &started);
  Socket downstream = Socket::connectTo(host.host.port);
  downstream.send("GET /pump/downstream HTTP/1.1\r\nHost: test\r\n\r\n");
  Acceptance accepted;
  ASSERT_TRUE(readAcceptance(downstream, accepted));
  PumpSessionRef session;
  {
    // The started callback has run by the time the acceptance is readable, so the session is
    // there. It is moved out under the lock, which leaves the test with the only reference in its
    // own hands.
    std::lock_guard guard(started.lock);
    session = std::move(started.session);
  }
  ASSERT_TRUE(session);
  EXPECT_EQ(host.endpoint->sessionCount(), 1);
  session->abort();
  EXPECT_TRUE(downstream.closedByPeer(std::chrono::seconds(20)));
  EXPECT_TRUE(RecordingClient::eventually([&] { return host.endpoint->sessionCount() == 0; }));
  // The test's reference would keep the session object alive. It has to be dropped before the
  // final callback can be expected.
  session.reset();
  EXPECT_TRUE(RecordingClient::eventually([&] { return started.ultimateFinis.load() == 1; }));
}

// A raw session on a pump host: its downstream connection and what the
// acceptance told.
struct RawPumpSession {
  // Opens the downstream by hand and blocks until the acceptance was read. A failure is not
  // reported here, so tests check that `accepted.sessionId` is not 0 before they use it.
  explicit RawPumpSession(int port) : port(port), downstream(Socket::connectTo(port)) {
    downstream.send("GET /pump/downstream HTTP/1.1\r\nHost: test\r\n\r\n");
    readAcceptance(downstream, accepted);
  }
  // For session 42 and chunk 1 the path is "/pump/upstream?s=42&cid=1". The chunk ID in the path
  // and the one inside the body are given separately, and callers keep them equal.
  std::string upstream(uint64_t chunkId, const std::string& body) const {
    return postRequest("/pump/upstream?s=" + std::to_string(accepted.sessionId) + "&cid=" + std::to_string(chunkId),
                       body, true);
  }

  int port;
  Socket downstream;
  Acceptance accepted;
};

// Accepts every session. With a minute between keep-alives, none gets between the bytes that a
// test reads from the downstream.
int acceptQuietly(IncomingPumpConnectionRequest&, void*, PumpCallbacks& callbacks, void*&) {
  callbacks.messageFactory = testMessageFactory;
  callbacks.keepAliveIntervalMs = 60000;
  return 0;
}

TEST(PumpHttpServerSideConcurrency, AnEndedSessionTakesNoMoreUpstreams) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  // Two workers. The session's worker lingers in its finishing callback;
  // connections accepted meanwhile go to the other worker, whose posts
  // arrive while the session closes.
  PumpHost host([](IncomingPumpConnectionRequest& request, void* user, PumpCallbacks& callbacks, void*& argument) {
    callbacks.sessionFiniCb = [](PumpSession*, uint32_t, void*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    // Fills in the remaining callbacks. It does not touch sessionFiniCb, which was set above.
    return acceptQuietly(request, user, callbacks, argument);
  });
  RawPumpSession raw(host.host.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  const uint64_t secret = raw.accepted.secretId;
  const std::string s = std::to_string(raw.accepted.sessionId);
  Socket upstream = Socket::connectTo(host.host.port);
  ASSERT_TRUE(
      upstream.send(raw.upstream(1, chunkBytes(1, &secret, fragmentBytes(*Wire::makeEndOfSessionAcknowledged())))));
  // The acknowledgment goes out once the session was aborted.
  EXPECT_NE(upstream.readUntil("ACK1").find("ACK1"), std::string::npos);
  // The connections are kept, so they stay open while the replies are read. The three posts all go
  // out before the first reply is awaited, which puts them inside the 300 ms in which the session
  // is finishing.
  std::vector<Socket> late;
  for (uint64_t cid = 2; cid <= 4; ++cid) {
    late.push_back(Socket::connectTo(host.host.port));
    ASSERT_TRUE(late.back().send(raw.upstream(cid, chunkBytes(cid, &secret))));
  }
  for (uint64_t cid = 2; cid <= 4; ++cid) {
    // For chunk 2 of session 42 this is "ERR2:Bad s=42": the session can no longer be found by its
    // ID.
    const std::string expected = "ERR" + std::to_string(cid) + ":Bad s=" + s;
    const std::string reply = late[cid - 2].readUntil(expected);
    EXPECT_NE(reply.find(expected), std::string::npos) << reply;
  }
  EXPECT_TRUE(raw.downstream.closedByPeer(std::chrono::seconds(20)));
  // The connections that posted after the end close last.
  upstream.close();
  late.clear();
  EXPECT_TRUE(RecordingClient::eventually([&] { return host.endpoint->sessionCount() == 0; }));
}

TEST(PumpHttpServerSideConcurrency, ChunksThatFailTheirChecksHoldNoUpstreamSlot) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PumpHost host(&acceptQuietly);
  RawPumpSession raw(host.host.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  const uint64_t secret = raw.accepted.secretId;
  // Differs from the secret in one bit, so the session ID and the chunk's form are right and only
  // the comparison of the secrets can fail.
  const uint64_t wrong = secret ^ 0x40;
  const std::string s = std::to_string(raw.accepted.sessionId);
  std::vector<Socket> strangers;
  // Six connections, as many as a session has upstream slots.
  for (uint64_t cid = 1; cid <= 6; ++cid) {
    Socket connection = Socket::connectTo(host.host.port);
    connection.send(raw.upstream(cid, chunkBytes(cid, &wrong)));
    const std::string expected = "ERR" + std::to_string(cid) + ":Chunk header for s=" + s + " secret ID mismatch";
    EXPECT_NE(connection.readUntil(expected).find(expected), std::string::npos);
    // Keeps the refused connection open. If it held a slot, the six together would leave none for
    // the seventh.
    strangers.push_back(std::move(connection));
  }
  Socket client = Socket::connectTo(host.host.port);
  // The acknowledgment shows that a slot was free; otherwise the answer would be "ERR7:Too many
  // upstreams".
  client.send(raw.upstream(7, chunkBytes(7, &secret)));
  EXPECT_NE(client.readUntil("ACK7").find("ACK7"), std::string::npos);
}

TEST(PumpHttpServerSideConcurrency, IdleUpstreamsGiveUpTheirSlotsButTheDownstreamStays) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  PumpHost host(
      [](IncomingPumpConnectionRequest& request, void* user, PumpCallbacks& callbacks, void*& argument) {
        acceptQuietly(request, user, callbacks, argument);
        // Has to come after acceptQuietly, which sets the interval to a minute. The short interval
        // lets the end of the test see that the downstream still works.
        callbacks.keepAliveIntervalMs = 100;
        return 0;
      },
      // Long enough for the seventh upstream to come while the six are held,
      // even on a busy machine.
      nullptr, 1500);
  RawPumpSession raw(host.host.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  const uint64_t secret = raw.accepted.secretId;
  const std::string s = std::to_string(raw.accepted.sessionId);
  // A peer holding every slot with connections it then leaves idle.
  std::vector<Socket> holders;
  for (uint64_t cid = 1; cid <= 6; ++cid) {
    // The reference is good until the next emplace_back may move the elements, so it is used
    // within this round only.
    Socket& connection = holders.emplace_back(Socket::connectTo(host.host.port));
    connection.send(raw.upstream(cid, chunkBytes(cid, &secret)));
    const std::string ack = "ACK" + std::to_string(cid);
    EXPECT_NE(connection.readUntil(ack).find(ack), std::string::npos);
  }
  Socket client = Socket::connectTo(host.host.port);
  // The six acknowledged connections are still open and hold their slots although their posts are
  // done, so the seventh is turned away.
  client.send(raw.upstream(7, chunkBytes(7, &secret)));
  const std::string full = "ERR7:Too many upstreams for s=" + s;
  EXPECT_NE(client.readUntil(full).find(full), std::string::npos);
  // The server closes the idle connections after 1500 ms, and that gives their slots back.
  for (Socket& holder : holders) EXPECT_TRUE(holder.closedByPeer(std::chrono::seconds(20)));
  Socket later = Socket::connectTo(host.host.port);
  // Chunk 7 was refused and is not sent again; the session accepts chunk 8 all the same.
  later.send(raw.upstream(8, chunkBytes(8, &secret)));
  EXPECT_NE(later.readUntil("ACK8").find("ACK8"), std::string::npos);
  // The downstream outlived the idle time: it still carries keep-alives.
  const std::string keepAlive = fragmentBytes(*Wire::makeKeepAlive());
  EXPECT_NE(raw.downstream.readUntil(keepAlive).find(keepAlive), std::string::npos);
  EXPECT_EQ(host.endpoint->sessionCount(), 1);
}

// A server session the test keeps, with the kind and code of its last report.
struct KeptSession {
  // Static, so that it can serve as the plain function pointer PumpHost takes. The host's user
  // data must point to a KeptSession, which the callbacks get back as their argument.
  static int connect(IncomingPumpConnectionRequest& request, void* user, PumpCallbacks& callbacks, void*& argument) {
    acceptQuietly(request, user, callbacks, argument);
    callbacks.sessionStartedCb = [](PumpSession* session, void* argument) {
      // Runs on a server thread, so the reference is stored under the lock. A later session on the
      // same host replaces it.
      auto& state = *static_cast<KeptSession*>(argument);
      std::lock_guard guard(state.lock);
      state.session = PumpSessionRef(session);
    };
    callbacks.sessionErrorCb = [](PumpSession*, const ErrorInfo& info, void* argument) {
      static_cast<KeptSession*>(argument)->kind = info.kind;
      static_cast<KeptSession*>(argument)->reported = info.err.getCode();
    };
    argument = user;
    return 0;
  }
  // Gives the session away and leaves none behind, so one KeptSession can serve several sessions
  // in turn. The result is null if no session has started; callers read the acceptance first.
  PumpSessionRef take() {
    std::lock_guard guard(lock);
    return std::move(session);
  }

  std::mutex lock;
  PumpSessionRef session;
  // Atomic, because the error callback writes them on one thread while the test reads them on
  // another. A later report overwrites an earlier one.
  std::atomic<int32_t> kind{0};
  std::atomic<int32_t> reported{0};
};

// A raw session on a pump host whose server session the test holds, with
// one upstream connection.
struct HeldRawSession {
  // Relies on the order in which the members are declared. `raw` blocks until the acceptance has
  // been read, and by then the started callback has stored the session that `take` fetches. With
  // `session` ahead of `raw` it would be null.
  HeldRawSession(const PumpHost& host, KeptSession& state)
      : raw(host.host.port), session(state.take()), upstream(Socket::connectTo(host.host.port)) {}
  bool ready() const { return raw.accepted.sessionId != 0 && session; }
  // Posts the payload as chunk `cid`; the reply as read until `marker`.
  std::string post(uint64_t cid, const std::string& payload, std::string_view marker) const {
    upstream.send(raw.upstream(cid, chunkBytes(cid, &raw.accepted.secretId, payload)));
    return upstream.readUntil(marker);
  }
  // The cast presumes that the implementation is a PumpRegularCommon, as it is for sessions made
  // by the pump endpoint used here. It must not be called before `ready` has confirmed the
  // session.
  PumpRegularCommon& common() const { return *static_cast<PumpRegularCommon*>(PumpSessionImpl::of(session.get())); }

  RawPumpSession raw;
  PumpSessionRef session;
  Socket upstream;
};

// Sends a 64 KiB message; false with the error when the send fails.
bool sendLarge(PumpSession& session, Err& err) {
  SendMessageOptions options;
  options.message = new TestMessage(std::string(1 << 16, 'p'));
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.convID = 0;
  return session.send(err, options);
}

TEST(PumpHttpServerSideConcurrency, ADownstreamThatStopsReadingEndsItsSessionWithAReport) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  KeptSession state;
  // The last argument is the write time-out, 300 ms: how long the server lets a downstream take
  // nothing before it gives up.
  PumpHost host(&KeptSession::connect, &state, 0, 300);
  RawPumpSession raw(host.host.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  PumpSessionRef session = state.take();
  ASSERT_TRUE(session);
  // Far more than the sockets between the two ends hold; nobody reads.
  for (int i = 0; i < 512 && !session->isInAbortState(); ++i) {
    // 512 messages of 64 KiB make 32 MiB, which bounds the loop if the session should not end.
    Err err;
    if (!sendLarge(*session.get(), err)) {
      // The write time-out may end the session between the check and the send.
      ASSERT_TRUE(session->isInAbortState()) << err.getErrMsg();
      break;
    }
  }
  // The loop may run out before the time-out fires, so the end is awaited here.
  EXPECT_TRUE(RecordingClient::eventually([&] { return session->isInAbortState() != 0; }));
  EXPECT_EQ(state.reported.load(), ErrStalled);
  EXPECT_TRUE(RecordingClient::eventually([&] { return host.endpoint->sessionCount() == 0; }));
}

TEST(PumpHttpServerSideConcurrency, AnOutgoingQueuePastItsCapEndsTheSessionWithAReport) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  KeptSession state;
  PumpHost host(&KeptSession::connect, &state);
  RawPumpSession raw(host.host.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  PumpSessionRef session = state.take();
  ASSERT_TRUE(session);
  // 1 MiB, room for about 16 of the 64 KiB messages once the sockets take no more.
  static_cast<PumpRegularCommon*>(PumpSessionImpl::of(session.get()))->setMaxOutgoingBytes(1 << 20);
  // Nobody reads the downstream: once the sockets between the two ends are
  // full, the queue grows until a send would pass the cap.
  Err failure;
  int sent = 0;
  while (sent < 2048 && sendLarge(*session.get(), failure)) ++sent;
  // 2048 messages would be 128 MiB. Reaching that number means that the cap did not hold.
  ASSERT_LT(sent, 2048);
  EXPECT_EQ(failure.getCode(), ErrStalled) << failure.getErrMsg();
  // Checked without waiting, as are the two reports below: the failing send has to report the
  // error and end the session before it returns.
  EXPECT_NE(session->isInAbortState(), 0);
  EXPECT_EQ(state.kind.load(), SessionError_Http);
  EXPECT_EQ(state.reported.load(), ErrStalled);
  EXPECT_TRUE(RecordingClient::eventually([&] { return host.endpoint->sessionCount() == 0; }));
  EXPECT_TRUE(raw.downstream.closedByPeer(std::chrono::seconds(20)));
}

TEST(PumpHttpServerSideConcurrency, AMessageThatArrivedWholeIsNotStartedAgain) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  static std::atomic<int> arrivals{0};
  arrivals = 0;
  PumpHost host([](IncomingPumpConnectionRequest& request, void* user, PumpCallbacks& callbacks, void*& argument) {
    acceptQuietly(request, user, callbacks, argument);
    callbacks.messageReceivedCb = [](PumpSession*, MsgReceivedInfo&, void*) { ++arrivals; };
    return 0;
  });
  RawPumpSession raw(host.host.port);
  ASSERT_NE(raw.accepted.sessionId, 0u);
  const uint64_t secret = raw.accepted.secretId;
  auto* message = new TestMessage("once");
  Err err;
  Wire::FragmentList fragments;
  // Builds the fragments as a real client would, at most 65536 bytes each. The text is short, so
  // one fragment holds the whole message.
  const bool cut = Wire::cutMessage(err, *message, 65536, {}, Wire::Barrier_None, nullptr, fragments);
  // Freed before the result is asserted, so a failure does not leak it. The fragments are still
  // used afterwards.
  message->destroySelf();
  ASSERT_TRUE(cut) << err.getErrMsg();
  // The ID is part of the fragment's header, so it has to be set before the fragment is turned
  // into bytes.
  Wire::assignMessageId(fragments, makeId(kIdClientSide, 1));
  ASSERT_EQ(fragments.size(), 1u);
  const std::string fragment = fragmentBytes(*fragments[0]);
  Socket upstream = Socket::connectTo(host.host.port);
  upstream.send(raw.upstream(1, chunkBytes(1, &secret, fragment)));
  EXPECT_NE(upstream.readUntil("ACK1").find("ACK1"), std::string::npos);
  // The same fragment again fails its chunk: the reply is empty.
  upstream.send(raw.upstream(2, chunkBytes(2, &secret, fragment)));
  const std::string reply = upstream.readUntil("Content-Length: 0\r\n");
  EXPECT_NE(reply.find("Content-Length: 0\r\n"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("ACK2"), std::string::npos) << reply;
  // Time for a second arrival to show, since an absent callback cannot be waited for.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(arrivals.load(), 1);
}

// Lowest byte first: 0x12345678 is written as 78 56 34 12.
void put32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift);
}

// A payload fragment of code 100 by hand, with a barrier block when
// `barrier` is given and a payload of `length` bytes at `priority`.
std::string payloadBytes(MessageFullID id, uint32_t total, const std::vector<uint32_t>* barrier = nullptr,
                         uint32_t length = 1, uint32_t priority = 3) {
  Wire::FragmentHeader header;
  // The priority is combined directly into the first header byte, so it must fit into the bits of
  // H0_Priority. The barrier bit has to agree with the block written below, or the reader would
  // take the block for payload.
  header.header0 = Wire::H0_HighBit | Wire::H0_PayloadFragment | Wire::H0_Numbered | priority |
                   (barrier ? Wire::H0_BarrierBlock : 0);
  header.id = id;
  header.code = 100;
  header.total = total;
  // Counts the payload alone; the barrier block is not included.
  header.bodyLength = length;
  Buffer out;
  header.write(out);
  std::string bytes(static_cast<const char*>(out.pullup(Buffer::kAll)), out.getLength());
  if (barrier) {
    // The block stands between header and payload: one byte for the kind, four for the count, then
    // four for each number. Two numbers give 1 + 4 + 8 = 13 bytes.
    bytes += static_cast<char>(Wire::Barrier_Plain);
    put32(bytes, static_cast<uint32_t>(barrier->size()));
    for (uint32_t number : *barrier) put32(bytes, number);
  }
  return bytes + std::string(length, 'p');
}

// Fragment `number` of message `id`: a one-byte memory attachment.
std::string memoryAttachmentBytes(MessageFullID id, uint32_t number, uint32_t total, AttachmentID attachment) {
  Wire::FragmentHeader header;
  // The flag for a payload fragment is left out, which makes this an attachment fragment. The 3 is
  // the priority.
  header.header0 = Wire::H0_HighBit | Wire::H0_Numbered | 3;
  header.id = id;
  header.code = 100;
  header.number = number;
  header.total = total;
  header.bodyLength = 1;
  Buffer out;
  header.write(out);
  std::string bytes(static_cast<const char*>(out.pullup(Buffer::kAll)), out.getLength());
  // The attachment ID, piece 0 of 1, and the total size of 1 byte as a 64-bit number whose low
  // half comes first. Four zero bytes follow where fileAttachmentBytes sets 0x80 to mark a file.
  put32(bytes, attachment);
  put32(bytes, 0);
  put32(bytes, 1);
  put32(bytes, 1);
  put32(bytes, 0);
  bytes += std::string(4, '\0');
  return bytes + "a";
}

TEST(PumpHttpServerSideConcurrency, WhatAPeerCanMakeASessionHoldIsCapped) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  KeptSession state;
  PumpHost host(&KeptSession::connect, &state);
  // The memory cap is set lower on each session, for cheaper cases.
  constexpr uint32_t kPiece = 16 << 10;
  const auto freestanding = [](uint32_t sequence) { return makeId(kIdClientSide, sequence); };
  // Each message announces two fragments and gets one, so it stays incomplete and its payload is
  // held. Four pieces of 16384 bytes are 65536, exactly the cap set below; an `extra` of 1 brings
  // in a fifth message and makes 65537.
  const auto waiting = [&](uint32_t count, uint32_t extra) {
    std::string bytes;
    for (uint32_t i = 1; i <= count; ++i) bytes += payloadBytes(freestanding(i), 2, nullptr, kPiece);
    if (extra) bytes += payloadBytes(freestanding(count + 1), 2, nullptr, extra);
    return bytes;
  };
  // Payloads of one byte keep the memory far below its cap, so the number of messages is what
  // counts.
  const auto incomplete = [&](size_t count) {
    std::string bytes;
    for (uint32_t i = 1; i <= count; ++i) bytes += payloadBytes(freestanding(i), 2);
    return bytes;
  };
  // One message with its payload and `count` attachments; the total is therefore count + 1.
  const auto attachments = [&](uint32_t count) {
    std::string bytes = payloadBytes(freestanding(1), count + 1);
    for (uint32_t i = 1; i <= count; ++i) bytes += memoryAttachmentBytes(freestanding(1), i, count + 1, i);
    return bytes;
  };
  // The block's length is what is tested, so the numbers may all be the same.
  const auto barrier = [&](uint32_t count) {
    const std::vector<uint32_t> numbers(count, 7);
    return payloadBytes(freestanding(9000), 1, &numbers);
  };
  // The IDs share one sequence number and differ in the conversation part, so each message opens
  // another conversation.
  const auto conversations = [&](uint32_t count) {
    std::string bytes;
    for (uint32_t i = 1; i <= count; ++i)
      bytes += payloadBytes(makeId(kIdClientSide | kIdConversation, 2) | (kConversationClientBit | i), 1);
    return bytes;
  };
  // Nearly every limit comes as a pair, the largest accepted amount and one more, so a limit that
  // is off by one fails. The last case is 4 * 16384 + 1 bytes in a message that arrives whole:
  // above the cap, but accepted because it does not wait for further fragments.
  const struct {
    const char* name;
    std::string payload;
    bool accepted;
  } cases[] = {
      {"most incomplete messages", incomplete(kMaxArrivingMessages), true},
      {"one incomplete message more", incomplete(kMaxArrivingMessages + 1), false},
      {"most attachments", attachments(Wire::kMaxAttachmentsPerMessage), true},
      {"one attachment more", attachments(Wire::kMaxAttachmentsPerMessage + 1), false},
      {"longest barrier", barrier(Wire::kMaxBarrierNumbers), true},
      {"barrier one longer", barrier(Wire::kMaxBarrierNumbers + 1), false},
      {"most conversations", conversations(kMaxConversations), true},
      {"one conversation more", conversations(kMaxConversations + 1), false},
      {"as much memory as the cap", waiting(4, 0), true},
      {"a byte more", waiting(4, 1), false},
      {"whole messages hold nothing", payloadBytes(freestanding(1), 1, nullptr, 4 * kPiece + 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so that messages held by one do not count against the next.
    HeldRawSession held(host, state);
    ASSERT_TRUE(held.ready());
    // Lowered before the first post, since the limit applies to what arrives after it.
    held.common().setMaxArrivingBytes(4 * kPiece);
    // The record is shared by the cases, so the code left by a refused one has to be cleared.
    state.reported = 0;
    // A refused chunk is answered with an empty body.
    const std::string reply = held.post(1, c.payload, c.accepted ? "ACK1" : "Content-Length: 0\r\n");
    EXPECT_EQ(reply.find("ACK1") != std::string::npos, c.accepted) << reply;
    EXPECT_EQ(state.reported.load(), c.accepted ? 0 : ErrMalformed);
  }
}

// The IDs of the messages a server session gives to receives of the
// conversation, until it gives none.
std::vector<MessageFullID> receivedIds(PumpSession& session, int32_t convID = 0) {
  std::vector<MessageFullID> ids;
  for (;;) {
    ReceiveMessageOptions options;
    options.convID = convID;
    Err err;
    // A failed receive ends the list just as an empty one does, so a failure shows up in the
    // callers as missing IDs.
    if (!session.receive(err, options) || !options.message) return ids;
    // Read before the message is destroyed on the next line.
    ids.push_back(options.message->id);
    options.message->destroySelf();
  }
}

TEST(PumpHttpServerSideConcurrency, ArrivingMessagesWaitWhereTheirFirstFragmentPutThem) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  KeptSession state;
  PumpHost host(&KeptSession::connect, &state);
  const auto free = [](uint32_t sequence) { return makeId(kIdClientSide, sequence); };
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      // The first message is placed when its first fragment comes, ahead of
      // the second, which arrived whole before it.
      {"placed at the first fragment",
       {payloadBytes(free(1), 2) + payloadBytes(free(2), 1), memoryAttachmentBytes(free(1), 1, 2, 1)},
       {1, 2}},
      // A message of priority 3 does not take the waiting one of priority 1
      // along: the second of priority 3 still comes before it.
      {"no promotion",
       {payloadBytes(free(1), 1, nullptr, 1, 1) + payloadBytes(free(2), 1) + payloadBytes(free(3), 1)},
       {2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldRawSession held(host, state);
    ASSERT_TRUE(held.ready());
    for (uint64_t cid = 1; cid <= c.chunks.size(); ++cid) {
      const std::string ack = "ACK" + std::to_string(cid);
      // Each chunk is acknowledged before the next is sent, and nothing is received until the last
      // one is in. The order read afterwards is therefore the order of the queue.
      ASSERT_NE(held.post(cid, c.chunks[cid - 1], ack).find(ack), std::string::npos);
    }
    std::vector<uint32_t> order;
    // Only the sequence numbers are compared; the bits for the side and the kind of the ID are the
    // same throughout.
    for (MessageFullID id : receivedIds(*held.session.get())) order.push_back(sequenceOf(id));
    EXPECT_EQ(order, c.order);
  }

  // A conversation keeps its record while a message of it is still
  // arriving, even when this side ends the conversation meanwhile.
  HeldRawSession held(host, state);
  ASSERT_TRUE(held.ready());
  PumpSession& session = *held.session.get();
  constexpr ConversationID conversation = kConversationClientBit | 3072;
  // An ID in the conversation carries the client side, the conversation flag, a sequence number
  // and the conversation itself.
  const auto inConversation = [&](uint32_t sequence) {
    return makeId(kIdClientSide | kIdConversation, sequence) | conversation;
  };
  // The first message is whole. Of the second, one fragment of two has arrived, so it is still
  // incomplete when the conversation is ended below.
  ASSERT_NE(held.post(1, payloadBytes(inConversation(1), 1) + payloadBytes(inConversation(2), 2), "ACK1").find("ACK1"),
            std::string::npos);
  // Received with conversation 0: the message that opens a conversation comes out among the
  // freestanding ones.
  EXPECT_EQ(receivedIds(session), std::vector<MessageFullID>{inConversation(1)});
  SendMessageOptions last;
  last.message = new TestMessage("last");
  // Ends the conversation from the server's side once this message is sent.
  last.message->flags |= Message::MF_EndsTheConversation;
  last.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  last.convID = static_cast<int32_t>(conversation);
  Err err;
  ASSERT_TRUE(session.send(err, last)) << err.getErrMsg();
  // Completes the second message after the end. Had the record gone with the sent message, there
  // would be no conversation left to receive it from.
  ASSERT_NE(held.post(2, memoryAttachmentBytes(inConversation(2), 1, 2, 1), "ACK2").find("ACK2"), std::string::npos);
  EXPECT_EQ(receivedIds(session, static_cast<int32_t>(conversation)),
            std::vector<MessageFullID>{inConversation(2)});
}

// Chunks posted back to back on one upstream connection, the way a client
// floods them: each burst ends inside the next request's line, whose rest
// follows in a later write. Every chunk is acknowledged and its message
// received, in order.
TEST(PumpHttpServerSideConcurrency, UpstreamChunksInBurstsCutMidLineAreAllAcknowledged) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  KeptSession state;
  PumpHost host(&KeptSession::connect, &state);
  HeldRawSession held(host, state);
  ASSERT_TRUE(held.ready());
  const auto free = [](uint32_t sequence) { return makeId(kIdClientSide, sequence); };
  constexpr uint64_t kChunks = 12;
  std::string stream;
  std::vector<size_t> lineStarts;
  for (uint64_t cid = 1; cid <= kChunks; ++cid) {
    // The offset of each request in the stream; the cuts below are measured from it.
    lineStarts.push_back(stream.size());
    stream += held.raw.upstream(
        cid, chunkBytes(cid, &held.raw.accepted.secretId, payloadBytes(free(static_cast<uint32_t>(cid)), 1)));
  }
  // Two whole requests, then a cut a little further into each next line:
  // in the path, the session ID, the chunk ID and the protocol.
  size_t sent = 0;
  // Each round sends up to a point inside the line of request `cid`. The first round carries
  // requests 1 and 2 and the start of 3; the next carries the rest of 3, all of 4 and the start of
  // 5.
  for (uint64_t cid = 3; cid <= kChunks; cid += 2) {
    // The distance into the line grows with the ID: 6 + 3 * 4 = 18 bytes for request 3, 26 for
    // request 5, and 50 for request 11.
    const size_t cut = lineStarts[cid - 1] + 6 + static_cast<size_t>(cid) * 4;
    ASSERT_TRUE(held.upstream.send(std::string_view(stream).substr(sent, cut - sent)));
    sent = cut;
    // Lets the server read the cut line before the rest follows. Without the pause TCP could join
    // the writes and the cut would be gone.
    std::this_thread::sleep_for(20ms);
  }
  // The rest of request 11 and the whole of 12.
  ASSERT_TRUE(held.upstream.send(std::string_view(stream).substr(sent)));
  const std::string replies = held.upstream.readUntil("ACK" + std::to_string(kChunks));
  constexpr size_t npos = std::string::npos;
  std::vector<std::string> bodies, acks;
  // A body runs from the blank line after its head to the next status line, or to the end of the
  // replies for the last one.
  for (size_t head = replies.find("\r\n\r\n"); head != npos;) {
    const size_t next = replies.find("HTTP/1.1 ", head + 4);
    bodies.push_back(replies.substr(head + 4, next == npos ? npos : next - head - 4));
    head = next == npos ? npos : replies.find("\r\n\r\n", next);
  }
  for (uint64_t cid = 1; cid <= kChunks; ++cid) acks.push_back("ACK" + std::to_string(cid));
  // Comparing the full lists catches a reply that is missing, doubled or out of order, and also
  // one with an empty body.
  EXPECT_EQ(bodies, acks) << replies;
  std::vector<uint32_t> order;
  for (MessageFullID id : receivedIds(*held.session.get())) order.push_back(sequenceOf(id));
  std::vector<uint32_t> expected(kChunks);
  // Fills in 1 to 12, the sequence numbers in the order of their chunks.
  std::iota(expected.begin(), expected.end(), 1u);
  EXPECT_EQ(order, expected);
}

// The first fragment of a file attachment of message `id`: one 8-byte block
// of an 8-byte file.
std::string fileAttachmentBytes(MessageFullID id) {
  Wire::FragmentHeader header;
  header.header0 = Wire::H0_HighBit | Wire::H0_Numbered | 3;
  header.id = id;
  header.code = 100;
  header.number = 1;
  header.total = 2;
  // Counts the 8 bytes of file content at the end; the attachment's fields and the descriptor are
  // not included.
  header.bodyLength = 8;
  Buffer out;
  header.write(out);
  std::string bytes(static_cast<const char*>(out.pullup(Buffer::kAll)), out.getLength());
  // The low half goes first, which together with put32 gives the whole number lowest byte first.
  const auto put64 = [&](uint64_t value) {
    put32(bytes, static_cast<uint32_t>(value));
    put32(bytes, static_cast<uint32_t>(value >> 32));
  };
  // Attachment 1, piece 0 of 1, 8 bytes, a file.
  put32(bytes, 1);
  put32(bytes, 0);
  put32(bytes, 1);
  put64(8);
  // The length is given because the literal contains zero bytes, at which the string would
  // otherwise end.
  bytes += std::string("\x80\0\0\0", 4);
  // Descriptor: 8 bytes, stamp 0, block 0, one block, user value 0, blocks
  // of 8, no flags, path "f.bin", no hint.
  put64(8);
  put64(0);
  put32(bytes, 0);
  put32(bytes, 1);
  put32(bytes, 0);
  put32(bytes, 8);
  // The 5 is the length of the path "f.bin" that follows.
  bytes += std::string("\0\x05\0\0", 4);
  return bytes + "f.bin" + "12345678";
}

TEST(PumpHttpServerSideConcurrency, AServerSessionReportsAFragmentThatFails) {
  NetworkScope net;
  ASSERT_TRUE(net.ready);
  struct Reports {
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> seen;
  } reports;
  // The callbacks add to `reports` on a server thread, under its lock. It is declared before the
  // host and so outlives the callbacks.
  PumpHost host(
      [](IncomingPumpConnectionRequest& request, void* user, PumpCallbacks& callbacks, void*& argument) {
        acceptQuietly(request, user, callbacks, argument);
        callbacks.sessionErrorCb = [](PumpSession*, const ErrorInfo& info, void* argument) {
          auto& state = *static_cast<Reports*>(argument);
          std::lock_guard guard(state.lock);
          state.seen.emplace_back(info.kind, info.err.getCode());
        };
        argument = user;
        return 0;
      },
      &reports);
  const MessageFullID id = makeId(kIdClientSide, 1);
  std::string withoutPriority = payloadBytes(id, 1);
  // Clears the priority bits in the first byte of the header, which leaves the fragment intact
  // apart from a priority of 0.
  withoutPriority[0] = static_cast<char>(withoutPriority[0] & ~Wire::H0_Priority);
  const struct {
    const char* name;
    std::string payload;
    int32_t kind;
    int32_t code;
  } cases[] = {
      {"fragment of priority 0", withoutPriority, SessionError_Protocol, ErrMalformed},
      {"file attachment without its callback", payloadBytes(id, 2) + fileAttachmentBytes(id),
       SessionError_NoFileCallback, ErrNotInitialized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Emptied for each case in a scope of its own. Holding the lock during the exchange below
      // would block the error callback.
      std::lock_guard guard(reports.lock);
      reports.seen.clear();
    }
    RawPumpSession raw(host.host.port);
    ASSERT_NE(raw.accepted.sessionId, 0u);
    Socket upstream = Socket::connectTo(host.host.port);
    upstream.send(raw.upstream(1, chunkBytes(1, &raw.accepted.secretId, c.payload)));
    const std::string reply = upstream.readUntil("Content-Length: 0\r\n");
    EXPECT_NE(reply.find("Content-Length: 0\r\n"), std::string::npos) << reply;
    // The session reports the first failure only.
    upstream.send(raw.upstream(2, chunkBytes(2, &raw.accepted.secretId, c.payload)));
    // Waiting for the second reply means that the second chunk has been dealt with before the
    // reports are counted; a further report would then make two.
    EXPECT_NE(upstream.readUntil("Content-Length: 0\r\n").find("Content-Length: 0\r\n"), std::string::npos);
    std::lock_guard guard(reports.lock);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].first, c.kind);
    EXPECT_EQ(reports.seen[0].second, c.code);
  }
}

}  // namespace
}  // namespace Morvo::Networking::testing
