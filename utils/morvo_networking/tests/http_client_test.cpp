/*
 * Drives HttpClient and HttpClientPool against small servers on loopback addresses and compares
 * what their callbacks report with what each server did. A test that needs the network opens a
 * NetworkScope first, so it outlives the servers and clients declared after it. Client callbacks
 * append to a Recorder under its lock, and the test thread waits for requestDoneCb before it reads
 * the lists. Scripted handlers hold back answers through atomics or through the recorder, which
 * fixes the order of events without guessing at timing. Where time itself is checked, the lower
 * bounds sit a little under the nominal delay and the upper bounds far above it.
 */
#include "morvo_networking/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_test_support.h"
#include "morvo_networking/certificates.h"
#include "morvo_networking/err.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking_private/reconnect_delay.h"

namespace Morvo::Networking {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// What the callbacks of one client reported.
struct Recorder {
  struct Done {
    uint64_t id;
    int noConnection;
  };
  struct Failure {
    uint32_t type;
    int32_t osError;
    Clock::time_point when;
  };

  // Guards the lists below, which callbacks append to while the test thread reads them. A test
  // must not hold it while it calls something that waits for a callback, such as disconnect(),
  // because the callback takes the same lock.
  std::mutex lock;
  std::condition_variable changed;
  // Grows in step with statuses, one entry for each completed response, so equal indexes belong to
  // the same response. A failed or cancelled request adds nothing to either list.
  std::vector<std::string> bodies;
  std::vector<int> statuses;
  std::vector<std::string> paths;
  std::vector<Done> done;
  std::vector<Failure> failures;
  // One pair for each call. The expectations below have 1 in the first place when the connection
  // uses TLS and 1 in the second when it goes through a proxy.
  std::vector<std::array<int, 2>> connectionInfo;
  // The raw argument of the busy-state call: 0 when the client becomes busy, 1 when it is idle
  // again.
  std::vector<int> busy;
  std::vector<int> percents;
  // Makes progressCb cancel the request at the first report of 40 percent or more. Set it before
  // the request is queued.
  bool cancelProgress = false;
  bool retry = false;
  // When set: the Idle flag of this client as each busy-state call saw it.
  HttpClient* client = nullptr;
  std::vector<int> idleFlagSeen;

  // Relies on setCallbacks having been given a Recorder as user data. The cast is unchecked, so
  // another pointer there would be misread without an error.
  static Recorder& of(const HttpClient::RequestInfo* info) { return *static_cast<Recorder*>(info->userData); }

  // Builds the table from lambdas without captures, which is why the recorder has to travel
  // through the user data pointer. The same table therefore serves a single client or a whole pool
  // that shares one recorder.
  static HttpClient::Callbacks callbacks() {
    HttpClient::Callbacks callbacks;
    callbacks.responseCompletedCb = [](const HttpClient::RequestInfo* info, ReqTokenGeneralType*, Response* response) {
      Recorder& r = of(info);
      // The body is fetched before the lock is taken, so the lock covers just the appends.
      Buffer body;
      response->getResponseData(body);
      std::lock_guard guard(r.lock);
      r.statuses.push_back(static_cast<int>(response->status));
      // pullup makes the body one contiguous block that can be copied by pointer and length,
      // embedded zero bytes included. An empty body takes the literal instead, so the string
      // constructor never depends on what pullup returns for no data.
      r.bodies.emplace_back(body.getLength() ? static_cast<const char*>(body.pullup(Buffer::kAll)) : "",
                            body.getLength());
      r.changed.notify_all();
    };
    callbacks.requestDoneCb = [](const HttpClient::RequestInfo* info, ReqTokenGeneralType*, int noConnection) {
      Recorder& r = of(info);
      std::lock_guard guard(r.lock);
      // The entry that waitDone counts. Tests read bodies, statuses or failures straight after
      // waitDone, so they depend on this call coming after the one that reports the response or
      // the error.
      r.done.push_back({info->requestId, noConnection});
      r.changed.notify_all();
    };
    callbacks.responseErrorCb = [](const HttpClient::RequestInfo* info, HttpClient::Callbacks::ResponseErrorInfo* error,
                                   ReqTokenGeneralType*) {
      Recorder& r = of(info);
      std::lock_guard guard(r.lock);
      r.failures.push_back({error->type, error->osError, Clock::now()});
      if (r.retry) {
        error->retry = 1;
        r.retry = false;
      }
      r.changed.notify_all();
    };
    // This call and the busy-state call get the user data directly rather than through a
    // RequestInfo. Neither wakes waitDone, nor does the progress call, so a test that needs their
    // entries has to poll with waitUntil.
    callbacks.connectionInfoCb = [](HttpClient*, void* userData, ReqTokenGeneralType*, const int info[2]) {
      Recorder& r = *static_cast<Recorder*>(userData);
      std::lock_guard guard(r.lock);
      r.connectionInfo.push_back({info[0], info[1]});
    };
    callbacks.progressCb = [](const HttpClient::RequestInfo* info, ReqTokenGeneralType*,
                              HttpClient::Callbacks::ProgressInfo* progress, Response*) {
      Recorder& r = of(info);
      std::lock_guard guard(r.lock);
      r.percents.push_back(progress->percent);
      // With steps of 25 percent, the report of 25 passes and the report of 50 cancels.
      if (r.cancelProgress && progress->percent >= 40) progress->cancel = 1;
    };
    callbacks.busyStateCb = [](void* userData, int idle) {
      Recorder& r = *static_cast<Recorder*>(userData);
      std::lock_guard guard(r.lock);
      r.busy.push_back(idle);
      // Reads the flag inside the callback, so the entry shows what the client claimed at that
      // very moment. The client pointer must be set before the first request, as callbacks may
      // read it from then on.
      if (r.client) r.idleFlagSeen.push_back((r.client->getFlags() & HttpClient::Idle) != 0);
    };
    return callbacks;
  }

  // Waits until `count` requests have left the queue (or a time long
  // enough for a busy machine has passed).
  bool waitDone(size_t count, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock guard(lock);
    // The predicate is checked before the first wait, so requests that finished earlier are
    // counted and no wake-up is lost. Returns false if the count is still short at the time-out.
    return changed.wait_for(guard, timeout, [&] { return done.size() >= count; });
  }
};

// Makes a token out of a small number. It is a marker that must not be dereferenced, and the value
// must not be 0, because request() refuses a null token.
ReqTokenGeneralType* token(int value = 1) { return reinterpret_cast<ReqTokenGeneralType*>(static_cast<uintptr_t>(value)); }

// A client of the loopback port with the recorder's callbacks.
void setUp(HttpClient& client, Recorder& recorder, int port, const char* host = "127.0.0.1") {
  Err err;
  // A failed ASSERT_TRUE leaves this helper but not the calling test, which goes on and then fails
  // at its first request.
  ASSERT_TRUE(client.setServer(err, host, port, nullptr)) << err.getErrMsg();
  ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder)) << err.getErrMsg();
}

// Queues a GET without waiting for it. A refusal is logged here with its message, and the result
// lets the caller stop the test with ASSERT_TRUE. Calls that are expected to be refused go to
// client.request directly.
bool get(HttpClient& client, const char* path, ReqIDGeneralType** id = nullptr) {
  Err err;
  const bool queued = client.request(err, path, HttpClient::Get, token(), nullptr, id);
  EXPECT_TRUE(queued) << err.getErrMsg();
  return queued;
}

// A reply the scripted servers send.
std::string reply(const std::string& body, const std::string& extra = "") {
  // The extra text must consist of whole header lines, each ending in CRLF, since it is placed
  // directly before the blank line. reply("one") announces a Content-Length of 3, so the client
  // can tell where the answer ends while the connection stays open.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// Polls every 5 ms for state that no condition variable announces. The condition is tested before
// the clock, so it gets one more look after the last sleep and is evaluated at least once.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(HttpClient, ReadsServerUrls) {
  NetworkScope scope;
  ASSERT_TRUE(scope.ready);
  // A null message means that the text is not compared. The rows cover a scheme in capitals, a URL
  // without a scheme, a query without a path, ports just outside the valid range at 0 and well
  // above it at 70000, and an empty host.
  const struct {
    const char* url;
    int32_t code;
    const char* message;
    const char* path;
    bool tls;
  } cases[] = {
      {"HTTPS://127.0.0.1:8443/a/b", 0, nullptr, "/a/b", true},
      {"http://127.0.0.1", 0, nullptr, nullptr, false},
      {"127.0.0.1:81/x?y", 0, nullptr, "/x?y", false},
      {"", ErrInvalidArgument, "serverurl cannot be empty", nullptr, false},
      {"http://127.0.0.1:0/", ErrInvalidPort, "Port number 0 is invalid", nullptr, false},
      {"http://127.0.0.1:70000/", ErrInvalidPort, "Port number 70000 is invalid", nullptr, false},
      {"http:///path", ErrInvalidPort, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    HttpClient client;
    Err err;
    // The old content shows that the call resets the output in every case: a URL without a path
    // and each refused URL must leave a null pointer, not the earlier text.
    KUtils::CharString path("stale");
    const bool ok = client.setServerFromUrl(err, c.url, &path);
    EXPECT_EQ(ok, c.code == 0) << c.url;
    EXPECT_EQ(err.getCode(), c.code) << c.url;
    if (c.message) {
      EXPECT_STREQ(err.getErrMsg(), c.message);
    }
    EXPECT_STREQ(path.ptr(), c.path) << c.url;
    EXPECT_EQ(client.getSSLContext() != nullptr, c.tls) << c.url;
  }
  HttpClient longHost;
  Err err;
  // The path output is optional, so null is passed here. The 261 characters go over the limit for
  // a host name, which is reported with a message of its own.
  EXPECT_FALSE(longHost.setServerFromUrl(err, ("http://" + std::string(261, 'h')).c_str(), nullptr));
  EXPECT_STREQ(err.getErrMsg(), "Maximum hostname/port characters exceeded");
}

TEST(HttpClient, RefusesBadConfigurationAndRequests) {
  NetworkScope scope;
  HttpClient client;
  EXPECT_EQ(client.getFlags(), 0x5u);
  Err early;
  // Without a server the request is refused as not initialized. The same code comes back further
  // down when the server is set but the callbacks are not, so both must be in place before the
  // first request.
  EXPECT_FALSE(client.request(early, "/", HttpClient::Get, token(), nullptr, nullptr));
  EXPECT_EQ(early.getCode(), ErrNotInitialized);
  Err noServer;
  EXPECT_FALSE(client.setServer(noServer, nullptr, 80, nullptr));
  EXPECT_FALSE(client.setServer(noServer, "127.0.0.1", 0, nullptr));
  // A null host or port 0 makes setServer return false without filling in the Err. Callers have to
  // look at the return value, not at hasError().
  EXPECT_FALSE(noServer.hasError());

  Err err;
  const ClosedPort closed;
  ASSERT_TRUE(client.setServer(err, "127.0.0.1", closed.port(), nullptr));
  Err noCallbacks;
  EXPECT_FALSE(client.request(noCallbacks, "/", HttpClient::Get, token(), nullptr, nullptr));
  EXPECT_EQ(noCallbacks.getCode(), ErrNotInitialized);
  Err nullCompletion;
  EXPECT_FALSE(client.setCallbacks(nullCompletion, HttpClient::Callbacks(), nullptr));
  EXPECT_STREQ(nullCompletion.getErrMsg(), "responseCompletedCb cannot be null");
  Recorder recorder;
  ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder));

  // The refused requests below each get a fresh Err, so the code that is compared can come from no
  // earlier call.
  Buffer body;
  body.append("x", 1);
  // In order: a null token, an unknown bit beside the method, a GET with a body, a number that is
  // not an accepted method, a POST without a body, and a null path. The unknown bit has its own
  // code, ErrNotImplemented.
  const struct {
    const char* path;
    unsigned method;
    ReqTokenGeneralType* token;
    Buffer* body;
    int32_t code;
  } requests[] = {
      {"/", HttpClient::Get, nullptr, nullptr, ErrInvalidArgument},
      {"/", HttpClient::Get | 0x40, token(), nullptr, ErrNotImplemented},
      {"/", HttpClient::Get, token(), &body, ErrInvalidArgument},
      {"/", 3, token(), nullptr, ErrInvalidArgument},
      {"/", HttpClient::Post, token(), nullptr, ErrInvalidArgument},
      {nullptr, HttpClient::Get, token(), nullptr, ErrInvalidArgument},
  };
  for (const auto& r : requests) {
    Err refused;
    EXPECT_FALSE(client.request(refused, r.path, r.method, r.token, r.body, nullptr));
    EXPECT_EQ(refused.getCode(), r.code) << r.method;
  }

  // The two checks are separate. Mask 0x20 with value 0x20 agrees with itself but uses a bit that
  // may not be changed; mask 0x10 is permitted, but the value 0x30 also sets 0x20, which lies
  // outside the mask.
  const struct {
    unsigned mask, value;
    const char* message;
  } extras[] = {{0x20, 0x20, "Unknown or unsupported flag passed in extras (permitted mask bits: 0x10)"},
                {0x10, 0x30, "extrasValue contains bits not set in the corresponding mask"}};
  for (const auto& e : extras) {
    Err refused;
    EXPECT_FALSE(client.setExtraFlags(refused, e.mask, e.value));
    EXPECT_STREQ(refused.getErrMsg(), e.message);
  }
  // An empty mask changes nothing and is accepted.
  EXPECT_TRUE(client.setExtraFlags(err, 0, 0));
  EXPECT_TRUE(client.setExtraFlags(err, HttpClient::NoRedirects, HttpClient::NoRedirects));
  EXPECT_TRUE(client.getFlags() & HttpClient::NoRedirects);
  Err badMode;
  EXPECT_FALSE(client.setMode(badMode, 4));
  EXPECT_STREQ(badMode.getErrMsg(), "Incorrect mode selected: 4");
  // Setting a mode replaces both connection bits: the classic mode clears them, and the pipelined
  // mode sets the two together, as pipelining needs a connection that stays open.
  EXPECT_TRUE(client.setMode(err, HttpClient::ClassicMode));
  EXPECT_EQ(client.getFlags() & (HttpClient::KeepAlive | HttpClient::Pipelined), 0u);
  EXPECT_TRUE(client.setMode(err, HttpClient::PipelinedMode));
  EXPECT_EQ(client.getFlags() & (HttpClient::KeepAlive | HttpClient::Pipelined), 0x3u);

  timeval timeout{};
  // The getter returns false while no time-out is set. Null clears the connection time-out again,
  // whereas the request time-out refuses null.
  EXPECT_FALSE(client.getConnectionTimeout(timeout));
  const timeval two{2, 0};
  EXPECT_TRUE(client.setConnectionTimeout(err, &two));
  EXPECT_TRUE(client.getConnectionTimeout(timeout));
  EXPECT_EQ(timeout.tv_sec, 2);
  EXPECT_TRUE(client.setConnectionTimeout(err, nullptr));
  EXPECT_FALSE(client.getConnectionTimeout(timeout));
  EXPECT_FALSE(client.setRequestTimeout(err, nullptr));
}

TEST(HttpClient, SpellsErrorTypes) {
  // The higher bits of a type do not reach the text: 0x4007 is spelled err 0x7. The OS error
  // number appears for 0x3008 and 0x8009 but not for type 0, which stays empty even with OS error
  // 5.
  const struct {
    unsigned type;
    int osError;
    const char* text;
  } cases[] = {
      {0x3008, ECONNREFUSED, "OS error 111; connection refused"},
      {2, -1, "timeout"},
      {0, 5, ""},
      {0x1001, 0, "tcp error"},
      {0x8009, 103, "OS error 103; connection aborted"},
      {3, 0, "err 0x3"},
      {0x4007, -1, "err 0x7"},
      {4, 0, "we closed the connection"},
      {5, -1, "error in http protocol"},
      {6, -1, "server disconnected unexpectedly"},
  };
  for (const auto& c : cases) {
    KUtils::CharString text;
    HttpClient::getResponseErrorText(c.type, c.osError, text);
    // EXPECT_STREQ treats a null pointer and an empty string as different, so a null text is
    // turned into an empty one first.
    EXPECT_STREQ(text.ptr() ? text.ptr() : "", c.text) << c.type;
  }
  HttpSyncResult result;
  result.errorType = 6;
  result.osError = -1;
  EXPECT_STREQ(result.getUserErrorMsg().ptr(), "server disconnected unexpectedly");
}

TEST(HttpClientConcurrency, KeepAliveReusesTheConnectionAndRefusesASecondRequestMeanwhile) {
  NetworkScope scope;
  std::atomic<bool> release{false};
  ScriptedServer server([&](const Socket& connection, int index) {
    for (int n = 0;; ++n) {
      const std::string request = connection.readRequest(2s);
      if (request.empty()) return;
      // Holds back the first answer until the test has tried its second request, so the client is
      // certain to be busy at that moment. The wait is bounded, so a test that stops early does
      // not block the server for ever.
      if (n == 0) waitUntil([&] { return release.load(); });
      // The body names the connection and the request on it. A second answer of 0:1 proves reuse;
      // a new connection would have given 1:0.
      if (!connection.send(reply(std::to_string(index) + ":" + std::to_string(n)))) return;
    }
  });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  // Has to come before the first request so that each busy-state call finds the pointer and
  // idleFlagSeen gets as many entries as busy.
  recorder.client = &client;
  ASSERT_TRUE(get(client, "/first"));
  Err busy;
  EXPECT_FALSE(client.request(busy, "/second", HttpClient::Get, token(), nullptr, nullptr));
  EXPECT_EQ(busy.getCode(), ErrWrongState);
  release = true;
  ASSERT_TRUE(recorder.waitDone(1));
  // A request is reported as done before the client turns idle, and a keep-alive client refuses a
  // new request until then. Without this wait the next get could fail.
  EXPECT_TRUE(waitUntil([&] { return client.getFlags() & HttpClient::Idle; }));
  ASSERT_TRUE(get(client, "/second"));
  ASSERT_TRUE(recorder.waitDone(2));
  // The Idle flag is set just before the busy-state call that reports it.
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard guard(recorder.lock);
    return recorder.busy.size() >= 4;
  }));
  std::lock_guard guard(recorder.lock);
  EXPECT_EQ(recorder.bodies, (std::vector<std::string>{"0:0", "0:1"}));
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_EQ(recorder.done[0].noConnection, 0);
  // Connection info is reported once for the connection, not once for each request, so two
  // requests leave a single pair.
  EXPECT_EQ(recorder.connectionInfo, (std::vector<std::array<int, 2>>{{0, 0}}));
  EXPECT_EQ(recorder.busy, (std::vector<int>{0, 1, 0, 1}));
  // The flag changes before each call.
  EXPECT_EQ(recorder.idleFlagSeen, recorder.busy);
}

TEST(HttpClientConcurrency, PipelinedRequestsGoOutBeforeTheFirstAnswer) {
  NetworkScope scope;
  std::atomic<bool> bothSeen{false};
  ScriptedServer server([&](const Socket& connection, int) {
    std::string requests = connection.readUntil("HTTP/1.1\r\n", 2s);
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
      size_t count = 0;
      // Neither GET has a body, so each blank line ends one request. Searching on from at + 4
      // steps over the four characters just matched.
      for (size_t at = requests.find("\r\n\r\n"); at != std::string::npos; at = requests.find("\r\n\r\n", at + 4)) ++count;
      if (count >= 2) break;
      connection.readSome(requests, 20ms);
    }
    // Stored before the answers go out, so the value is settled by the time waitDone returns in
    // the test. Both answers are sent even if the second request is missing, which makes the
    // failure show in this flag and not as a hang.
    bothSeen = requests.find("GET /one") != std::string::npos && requests.find("GET /two") != std::string::npos;
    connection.send(reply("one") + reply("two"));
    connection.readAll(300ms);
  });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  Err err;
  ASSERT_TRUE(client.setMode(err, HttpClient::PipelinedMode));
  ASSERT_TRUE(get(client, "/one"));
  ASSERT_TRUE(get(client, "/two"));
  ASSERT_TRUE(recorder.waitDone(2));
  EXPECT_TRUE(bothSeen.load());
  std::lock_guard guard(recorder.lock);
  EXPECT_EQ(recorder.bodies, (std::vector<std::string>{"one", "two"}));
}

TEST(HttpClient, ReconnectsAfterTheBackOffOrASixthOfAShortTimeOut) {
  // The first argument is the number of the coming attempt. Without a time-out the waits are 30
  // and 430 ms. Otherwise a wait that is more than a sixth of the time-out is cut to that sixth:
  // 600 / 6 gives 100 and 2579 / 6 gives 429 after rounding down. The result does not drop below
  // 10, so a time-out of 30 gives 10 and not 5.
  const struct {
    int64_t timeoutMs;
    int64_t second;
    int64_t third;
  } cases[] = {
      {0, 30, 430},
      {3000, 30, 430},
      // A third of the time-out just reaches twice the wait.
      {2580, 30, 430},
      {2579, 30, 429},
      // A third of 600 ms is less than twice 430 ms, not twice 30 ms.
      {600, 30, 100},
      {120, 20, 20},
      {30, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reconnectDelayMs(2, c.timeoutMs), c.second) << c.timeoutMs;
    EXPECT_EQ(reconnectDelayMs(3, c.timeoutMs), c.third) << c.timeoutMs;
  }
}

TEST(HttpClientConcurrency, RefusedConnectionsAreRetriedTwiceThenReported) {
  NetworkScope scope;
  const ClosedPort closed;
  // The bounds follow from the back-off: 30 + 430 = 460 ms without a time-out, checked as 440, and
  // 30 + 100 = 130 ms with a time-out of 600 ms, checked as 125.
  const struct {
    const char* what;
    std::optional<timeval> connectionTimeout;
    // The two waits before the reconnects (less a little: the event loop's
    // cached clock may fire a timer early); the machine may add to them.
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"no time-out", std::nullopt, 440ms},
      {"600 ms connection time-out", timeval{0, 600000}, 125ms},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    HttpClient client;
    setUp(client, recorder, closed.port());
    if (c.connectionTimeout) {
      Err err;
      ASSERT_TRUE(client.setConnectionTimeout(err, &*c.connectionTimeout)) << err.getErrMsg();
    }
    const Clock::time_point begin = Clock::now();
    ASSERT_TRUE(get(client, "/"));
    ASSERT_TRUE(recorder.waitDone(1)) << c.what;
    std::lock_guard guard(recorder.lock);
    // Three attempts are made, yet one failure is reported: the two that are followed by a
    // reconnect do not reach responseErrorCb.
    ASSERT_EQ(recorder.failures.size(), 1u) << c.what;
    EXPECT_EQ(recorder.failures[0].type, 0x3008u) << c.what;
    EXPECT_EQ(recorder.failures[0].osError, ECONNREFUSED) << c.what;
    EXPECT_GE(recorder.failures[0].when - begin, c.atLeast) << c.what;
    // Tells a request that never got a connection from one that failed later on.
    EXPECT_EQ(recorder.done[0].noConnection, 1) << c.what;
    EXPECT_TRUE(recorder.statuses.empty()) << c.what;
    KUtils::CharString text;
    HttpClient::getResponseErrorText(recorder.failures[0].type, recorder.failures[0].osError, text);
    EXPECT_STREQ(text.ptr(), "OS error 111; connection refused");
  }
}

TEST(HttpClientConcurrency, AServerThatClosesWithoutAnsweringEndsTheRequest) {
  NetworkScope scope;
  // Returns right after reading the request, which ends the connection without an answer.
  ScriptedServer server([](const Socket& connection, int) { connection.readRequest(2s); });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  // Leaves time for an unwanted reconnect to show up. The first back-off wait is 30 ms, so a
  // second connection would be accepted well within these 100 ms.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.accepted(), 1);
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::ServerDisconnected);
  EXPECT_EQ(recorder.failures[0].osError, -1);
}

TEST(HttpClientConcurrency, ATimedOutRequestIsReportedAsTimeout) {
  NetworkScope scope;
  // Holds the connection open until the client gives up.
  ScriptedServer server([](const Socket& connection, int) { connection.readAll(15s); });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  Err err;
  const timeval timeout{0, 200000};
  ASSERT_TRUE(client.setRequestTimeout(err, &timeout));
  // Taken before the request is queued, so the measured span covers the whole time-out of 200 ms.
  const Clock::time_point begin = Clock::now();
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::Timeout);
  EXPECT_EQ(recorder.failures[0].osError, -1);
  // The event loop's cached clock may fire a timer a little early.
  EXPECT_GE(recorder.failures[0].when - begin, 150ms);
}


// The empty body is announced with a length of 0, so the client can act on the redirect without
// waiting for the connection to close.
std::string redirectTo(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// An origin that redirects every request to a target on another loopback
// address, which keeps the last request it was sent and answers "final".
struct CrossHostRedirect {
  // Returns a copy taken under the lock. It is empty as long as the target has not received a
  // request, which is how a test proves that a redirect was not followed.
  std::string seen() {
    std::lock_guard guard(lock);
    return seenByTarget;
  }

  std::mutex lock;
  std::string seenByTarget;
  // The order of the members matters. The target's handler uses the lock and the string above, the
  // location needs the target's port, and the origin's handler uses the location. Destruction runs
  // the other way, so the origin goes first and the lock last.
  ScriptedServer target{[this](const Socket& connection, int) {
                          const std::string request = connection.readRequest();
                          {
                            std::lock_guard guard(lock);
                            // Stored before the answer is sent, so a test that has seen the answer
                            // also sees the request.
                            seenByTarget = request;
                          }
                          connection.send(reply("final"));
                          connection.readAll(300ms);
                        },
                        INADDR_LOOPBACK + 1};
  std::string location = "http://127.0.0.2:" + std::to_string(target.port()) + "/target";
  ScriptedServer origin{[this](const Socket& connection, int) {
    connection.readRequest();
    connection.send(redirectTo(location));
    connection.readAll(300ms);
  }};
};

TEST(HttpClientConcurrency, FollowsRedirectsToAnotherHostWithoutItsCredentials) {
  NetworkScope scope;
  CrossHostRedirect redirect;
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, redirect.origin.port());
  Headers headers;
  // Two headers that should part ways: the credentials must stay behind at the change of host,
  // while the ordinary header must arrive. The second shows that the client filters and does not
  // simply drop its custom headers.
  headers.setAndInspect("Authorization", -1, "Basic c2VjcmV0", -1, false);
  headers.setAndInspect("X-Keep", -1, "1", -1, false);
  Err err;
  ASSERT_TRUE(client.setHeaders(err, headers, true));
  ASSERT_TRUE(get(client, "/start"));
  ASSERT_TRUE(recorder.waitDone(1));
  {
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.statuses, std::vector<int>{200});
    EXPECT_EQ(recorder.bodies, std::vector<std::string>{"final"});
    EXPECT_TRUE(recorder.failures.empty());
  }
  const std::string seenByTarget = redirect.seen();
  // rfind with position 0 can match at the start alone, so this tests the beginning of the request
  // and not a match further in.
  EXPECT_EQ(seenByTarget.rfind("GET /target HTTP/1.1\r\n", 0), 0u) << seenByTarget;
  EXPECT_NE(seenByTarget.find("\r\nHost: 127.0.0.2\r\n"), std::string::npos) << seenByTarget;
  EXPECT_NE(seenByTarget.find("\r\nX-Keep: 1\r\n"), std::string::npos);
  EXPECT_EQ(seenByTarget.find("Authorization"), std::string::npos);
}

TEST(HttpClientConcurrency, AnIPv6LiteralIsBracketedInTheHostHeader) {
  NetworkScope scope;
  std::mutex lock;
  std::vector<std::string> seen;
  ScriptedServer target(
      [&](const Socket& connection, int) {
        const std::string request = connection.readRequest();
        {
          std::lock_guard guard(lock);
          seen.push_back(request);
        }
        connection.send(reply("final"));
        connection.readAll(300ms);
      },
      in6addr_loopback);
  // Reached by the second client, whose redirect carries the address in brackets with a port. The
  // first client passes the bare ::1 to setServer, and both must end up with the same Host header.
  ScriptedServer origin([&](const Socket& connection, int) {
    connection.readRequest();
    connection.send(redirectTo("http://[::1]:" + std::to_string(target.port()) + "/target"));
    connection.readAll(300ms);
  });
  // Sent to the literal directly, and sent there by a redirect.
  for (const auto& [host, port] : {std::pair{"::1", target.port()}, std::pair{"127.0.0.1", origin.port()}}) {
    SCOPED_TRACE(host);
    Recorder recorder;
    HttpClient client;
    setUp(client, recorder, port, host);
    ASSERT_TRUE(get(client, "/target"));
    ASSERT_TRUE(recorder.waitDone(1));
    std::lock_guard guard(recorder.lock);
    // Only the target answers "final".
    EXPECT_EQ(recorder.bodies, std::vector<std::string>{"final"});
    EXPECT_TRUE(recorder.failures.empty());
  }
  // A busy machine may make a client try again: every request counts.
  std::lock_guard guard(lock);
  ASSERT_GE(seen.size(), 2u);
  for (const std::string& request : seen) {
    // An empty entry is a connection that closed or went quiet before it sent a request, so there
    // is no header to check.
    if (!request.empty()) {
      EXPECT_NE(request.find("\r\nHost: [::1]\r\n"), std::string::npos) << request;
    }
  }
}

TEST(HttpClientConcurrency, ARequestBodyFollowsRedirectsOnlyWithinItsOrigin) {
  NetworkScope scope;
  CrossHostRedirect redirect;
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, redirect.origin.port());
  Buffer body;
  body.append("secret form", 11);
  Err err;
  // A redirect to another origin would hand the form to a different server. The client reports a
  // protocol error instead, and the empty string from seen() confirms that the target was not
  // contacted at all.
  ASSERT_TRUE(client.request(err, "/form", HttpClient::Post, token(), &body, nullptr)) << err.getErrMsg();
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::ProtocolError);
  EXPECT_EQ(redirect.seen(), "");
}

TEST(HttpClientConcurrency, DeliversRedirectsWhenAskedAndStopsEndlessOnes) {
  NetworkScope scope;
  // Redirects to a path on the same server without end. The handler answers one request for each
  // connection, so the number of accepted connections equals the number of requests sent.
  ScriptedServer loop([](const Socket& connection, int) {
    connection.readRequest();
    connection.send(redirectTo("/again"));
    connection.readAll(300ms);
  });
  {
    Recorder recorder;
    HttpClient client;
    setUp(client, recorder, loop.port());
    Err err;
    ASSERT_TRUE(client.setExtraFlags(err, HttpClient::NoRedirects, HttpClient::NoRedirects));
    ASSERT_TRUE(get(client, "/"));
    ASSERT_TRUE(recorder.waitDone(1));
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.statuses, std::vector<int>{302});
  }
  // Takes out the connection of the first client, so the count below belongs to the second one: 1
  // first request + 10 followed redirects = 11. The eleventh redirect ends the request with a
  // protocol error.
  const int before = loop.accepted();
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, loop.port());
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  EXPECT_TRUE(recorder.statuses.empty());
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::ProtocolError);
  // The first answer and ten followed redirects.
  EXPECT_EQ(loop.accepted() - before, 11);
}

TEST(HttpClientConcurrency, NeverFollowsARedirectFromTlsToPlainHttp) {
  NetworkScope scope;
  TestCertificate certificate;
  ASSERT_EQ(certificate.error(), "");
  std::atomic<int> plainRequests{0};
  ScriptedServer plain([&](const Socket& connection, int) {
    // Counts requests, not connections, so a connection that stays silent for 500 ms leaves the
    // counter at 0.
    if (!connection.readRequest(500ms).empty()) ++plainRequests;
  });
  // Static so that the handler below can read it without a capture. It is assigned in a separate
  // statement because a static initializer runs once, while a repeated run of the test gets a new
  // port.
  static std::string location;
  location = "http://127.0.0.1:" + std::to_string(plain.port()) + "/target";
  TestServer secure;
  secure.add("/", [](SimpleHttpRequest& request, void*) {
    request.responseHeaders().setAndInspect(Atom(Atom::Location).asName(), 0, location.c_str(), -1, false);
    return 302;
  });
  ASSERT_TRUE(secure.start(1, &certificate.server));

  Err err;
  ClientSSLConfiguration tls(err, ClientSSLConfiguration::RemoteTLS);
  ASSERT_TRUE(tls.setCALocations(err, certificate.certificatePath().c_str(), nullptr));
  ASSERT_FALSE(err.hasError());
  Recorder recorder;
  HttpClient client;
  IP loopbackAddress("127.0.0.1");
  // The name and the address are given separately: the client connects to the loopback address
  // while the server keeps the name localhost.
  ASSERT_TRUE(client.setServer(err, "localhost", secure.port, &loopbackAddress));
  ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder));
  ASSERT_TRUE(client.setSSLContext(err, &tls));
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::ProtocolError);
  // The pair of 1 and 0 shows that the TLS connection was established, so the failure comes from
  // the refused redirect and not from the handshake.
  EXPECT_EQ(recorder.connectionInfo, (std::vector<std::array<int, 2>>{{1, 0}}));
  EXPECT_EQ(plainRequests.load(), 0);
}

TEST(HttpClientConcurrency, AServerAskingToCloseDelaysTheNextConnection) {
  NetworkScope scope;
  // Announces the close but keeps the connection open.
  ScriptedServer server([](const Socket& connection, int index) {
    connection.readRequest();
    connection.send(reply(std::to_string(index), "Connection: close\r\n"));
    connection.readAll(1500ms);
  });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  // The 500 ms close delay starts with the response.
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(get(client, "/a"));
  ASSERT_TRUE(recorder.waitDone(1));
  Err busy;
  // The answer has been delivered, but the client counts as busy until the old connection is gone.
  // The server leaves it open for 1500 ms, so the client's own 500 ms delay is what ends the wait.
  EXPECT_FALSE(client.request(busy, "/b", HttpClient::Get, token(), nullptr, nullptr));
  // A null id waits for the client as a whole, not for one request. Afterwards the next request is
  // accepted and opens the second connection, which answers with its index, 1.
  client.waitForRequestCompletion(nullptr);
  EXPECT_GE(Clock::now() - sent, 450ms);
  ASSERT_TRUE(get(client, "/b"));
  ASSERT_TRUE(recorder.waitDone(2));
  std::lock_guard guard(recorder.lock);
  EXPECT_EQ(recorder.bodies, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(server.accepted(), 2);
}

TEST(HttpClientConcurrency, RequestSyncReturnsTheWholeResponse) {
  NetworkScope scope;
  TestServer test;
  test.add("/echo/", [](SimpleHttpRequest& request, void*) {
    Buffer body;
    request.getRequestBody(body);
    request.writeTextResponse(request.getMethod());
    request.writeTextResponse(" ");
    request.writeResponse(body);
    request.responseHeaders().setAndInspect("X-Out", -1, request.requestHeaders().find("X-In", -1).value, -1, false);
    return 201;
  });
  ASSERT_TRUE(test.start());

  HttpClient client;
  Err err;
  ASSERT_TRUE(client.setServer(err, "127.0.0.1", test.port, nullptr));
  Headers headers;
  headers.setAndInspect("X-In", -1, "sent", -1, false);
  ASSERT_TRUE(client.setHeaders(err, headers, false));
  // With false as the last argument, setHeaders takes the entries out of the caller's object,
  // which is left empty.
  EXPECT_EQ(headers.count(), 0);
  Buffer body;
  body.append("payload", 7);
  HttpSyncResult* result = client.requestSync(err, "/echo/x", HttpClient::Post, &body);
  ASSERT_NE(result, nullptr) << err.getErrMsg();
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->errorType, 0u);
  // 4 for POST, 1 for the space and 7 for payload make 12. The length leaves out the terminating
  // zero that lets the next line compare the body as a C string.
  ASSERT_EQ(result->bodyLength, 12);
  EXPECT_STREQ(result->body, "POST payload");
  EXPECT_STREQ(result->headers.find("x-out", -1).value, "sent");
  EXPECT_FALSE(result->headers.getFlags() & Headers::ExternalStrings);
  // Delete takes the pointer by reference and clears it, so a deleted result cannot be used by
  // mistake.
  HttpSyncResult::Delete(result);
  EXPECT_EQ(result, nullptr);

  // The keep-alive connection is still open.
  Err open;
  // Null means that the request was not started, and the Err says why. A synchronous request needs
  // a client without an open connection, so disconnect() has to come between two of them.
  EXPECT_EQ(client.requestSync(open, "/echo/", HttpClient::Get, nullptr), nullptr);
  EXPECT_EQ(open.getCode(), ErrWrongState);
  client.disconnect();
  HttpSyncResult* again = client.requestSync(err, "/echo/", HttpClient::Get, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->body, "GET ");
  HttpClient::Callbacks left;
  // Starts out non-null so that the check below proves getCallbacks wrote to it. The synchronous
  // calls must leave neither a callback nor user data behind in the client.
  void* userData = &left;
  client.getCallbacks(left, userData);
  EXPECT_EQ(left.responseCompletedCb, nullptr);
  EXPECT_EQ(userData, nullptr);
  HttpSyncResult::Delete(again);

  HttpClient refused;
  const ClosedPort closed;
  ASSERT_TRUE(refused.setServer(err, "127.0.0.1", closed.port(), nullptr));
  HttpSyncResult* failed = refused.requestSync(err, "/", HttpClient::Get, nullptr);
  // A request that was started but failed still gives a result. Its status and body length are -1,
  // and the error type holds the reason, so callers have to check more than the pointer.
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->status, -1);
  EXPECT_EQ(failed->errorType, 0x3008u);
  EXPECT_EQ(failed->bodyLength, -1);
  EXPECT_STREQ(failed->getUserErrorMsg().ptr(), "OS error 111; connection refused");
  HttpSyncResult::Delete(failed);
}

TEST(HttpClientConcurrency, RequestSyncGivesUpAtItsDeadline) {
  NetworkScope scope;
  HttpClient client;
  EXPECT_EQ(client.getSyncDeadline(), HttpClient::kDefaultSyncDeadlineMs);
  EXPECT_EQ(HttpClient::kDefaultSyncDeadlineMs, 300000u);
  ScriptedServer server(&dripResponse);
  Err err;
  ASSERT_TRUE(client.setServer(err, "127.0.0.1", server.port(), nullptr));
  // The drip keeps the request time-out from firing: the deadline ends it.
  const timeval timeout{1, 0};
  ASSERT_TRUE(client.setRequestTimeout(err, &timeout));
  // At 400 ms the deadline comes before the request time-out of 1 s, and it covers the whole call
  // however much data still arrives. The result looks like a time-out, without a status or the
  // part of the body received so far.
  client.setSyncDeadline(400);
  const Clock::time_point begin = Clock::now();
  HttpSyncResult* result = client.requestSync(err, "/", HttpClient::Get, nullptr);
  const Clock::duration took = Clock::now() - begin;
  ASSERT_NE(result, nullptr) << err.getErrMsg();
  EXPECT_EQ(result->errorType, static_cast<uint32_t>(HttpClient::Timeout));
  EXPECT_EQ(result->status, -1);
  EXPECT_EQ(result->body, nullptr);
  EXPECT_GE(took, 350ms);
  // Long before the server stops dripping.
  EXPECT_LT(took, 15s);
  HttpSyncResult::Delete(result);
  // The client is left idle and unconnected: it takes the next request.
  EXPECT_EQ(client.getFlags() & (HttpClient::Idle | HttpClient::Connected), static_cast<uint32_t>(HttpClient::Idle));
}

TEST(HttpClientConcurrency, TalksToAnIndependentServer) {
  NetworkScope scope;
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("world " + request.get_header_value("User-Agent"), "text/plain");
  });
  server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body, "application/octet-stream");
  });
  // Binding on this thread makes the port known before the server thread starts to listen.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // The server has to be running before it is used, and before stop() is called to make
  // listen_after_bind return for the join.
  waitUntil([&] { return server.is_running(); });

  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, port);
  ASSERT_TRUE(get(client, "/hello"));
  ASSERT_TRUE(recorder.waitDone(1));
  EXPECT_TRUE(waitUntil([&] { return client.getFlags() & HttpClient::Idle; }));
  Err err;
  Buffer body;
  // Large enough that the body is unlikely to pass through the sockets in one piece, in either
  // direction.
  const std::string large(100000, 'z');
  body.append(large.data(), large.size());
  ASSERT_TRUE(client.request(err, "/echo", HttpClient::Post, token(), &body, nullptr)) << err.getErrMsg();
  ASSERT_TRUE(recorder.waitDone(2));
  // Closes the keep-alive connection first, so the server does not have to wait for it while it
  // stops.
  client.disconnect();
  server.stop();
  serving.join();
  std::lock_guard guard(recorder.lock);
  EXPECT_EQ(recorder.statuses, (std::vector<int>{200, 200}));
  ASSERT_EQ(recorder.bodies.size(), 2u);
  // The test sets no User-Agent, so the second word is the client's default one.
  EXPECT_EQ(recorder.bodies[0], "world MorvoNetworking");
  EXPECT_EQ(recorder.bodies[1], large);
  EXPECT_TRUE(recorder.failures.empty());
}

TEST(HttpClientConcurrency, ProgressReportsPercentAndACancelDropsTheRequest) {
  NetworkScope scope;
  // Declared before the server because the server's handler reads it, and so it is destroyed after
  // the server.
  Recorder recorder;
  recorder.cancelProgress = true;
  // The second quarter goes once the client has reported the first.
  ScriptedServer server([&](const Socket& connection, int) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(250, 'a'));
    // Sent together, the two parts could arrive as one and be reported as 50 at once. Waiting for
    // the first report makes 250 of 1000 bytes show up as 25 before the rest goes out.
    waitUntil([&] {
      std::lock_guard guard(recorder.lock);
      return !recorder.percents.empty();
    });
    connection.send(std::string(250, 'b'));
    connection.readAll(15s);
  });
  HttpClient client;
  setUp(client, recorder, server.port());
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  ASSERT_GE(recorder.percents.size(), 2u);
  EXPECT_EQ(recorder.percents.front(), 25);
  EXPECT_EQ(recorder.percents.back(), 50);
  // A cancelled request counts as neither completed nor failed. The done call is the only sign of
  // its end, which is why waitDone still returns.
  EXPECT_TRUE(recorder.statuses.empty());
  EXPECT_TRUE(recorder.failures.empty());
}

TEST(HttpClientConcurrency, DisconnectFailsTheRequestUnderWay) {
  NetworkScope scope;
  ScriptedServer silent([](const Socket& connection, int) { connection.readAll(15s); });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, silent.port());
  ASSERT_TRUE(get(client, "/"));
  // The flag tells that the connection is up, and the short sleep after it gives the request time
  // to leave, so the disconnect meets a request that waits for its answer.
  ASSERT_TRUE(waitUntil([&] { return client.getFlags() & HttpClient::Connected; }));
  std::this_thread::sleep_for(50ms);
  // The failure and the done call are finished when this returns, so the checks below need no
  // waitDone. The recorder's lock is taken afterwards because those calls need it.
  client.disconnect();
  EXPECT_EQ(client.getFlags() & (HttpClient::Idle | HttpClient::Connected), HttpClient::Idle);
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::WeClosed);
  EXPECT_EQ(recorder.failures[0].osError, 0);
  EXPECT_EQ(recorder.done.size(), 1u);
}

TEST(HttpClientConcurrency, ChecksTheServerCertificateAndConfirmsEitherMode) {
  NetworkScope scope;
  TestCertificate certificate;
  ASSERT_EQ(certificate.error(), "");
  TestServer secure;
  secure.add("/", [](SimpleHttpRequest& request, void*) {
    request.writeTextResponse("secret");
    return 200;
  });
  ASSERT_TRUE(secure.start(1, &certificate.server));
  ScriptedServer plain([](const Socket& connection, int) {
    // A TLS attempt is closed at once; a plain request gets its answer.
    std::string request;
    connection.readSome(request, 1500ms);
    // A TLS handshake does not begin with the text of a GET, so returning here closes the
    // connection on the TLS attempt and lets the client in either mode try again in plain text.
    if (request.rfind("GET ", 0) != 0) return;
    if (request.find("\r\n\r\n") == std::string::npos) request += connection.readUntil("\r\n\r\n");
    connection.send(reply("plain"));
    connection.readAll(300ms);
  });

  Err err;
  ClientSSLConfiguration checked(err, ClientSSLConfiguration::RemoteTLS | ClientSSLConfiguration::CheckServerCertificate);
  ASSERT_TRUE(checked.setCALocations(err, certificate.certificatePath().c_str(), nullptr));
  ClientSSLConfiguration untrusted(err, ClientSSLConfiguration::RemoteTLS | ClientSSLConfiguration::CheckServerCertificate);
  // Every TLS mode verifies the server: without the CA its certificate is
  // refused, unless the self-signed case was asked for.
  ClientSSLConfiguration tlsOnly(err, ClientSSLConfiguration::RemoteTLS);
  ClientSSLConfiguration either(err, ClientSSLConfiguration::RemoteEither);
  ClientSSLConfiguration eitherTrusted(err, ClientSSLConfiguration::RemoteEither);
  ASSERT_TRUE(eitherTrusted.setCALocations(err, certificate.certificatePath().c_str(), nullptr));
  ClientSSLConfiguration selfSigned(err, ClientSSLConfiguration::RemoteTLS | ClientSSLConfiguration::AcceptSelfSigned);
  ASSERT_FALSE(err.hasError()) << err.getErrMsg();

  // No bodies means that the certificate must be refused. The row for either mode on the TLS port
  // shows that a refused certificate does not lead to an answer in plain text; the last row shows
  // that a server without TLS does.
  const struct {
    ClientSSLConfiguration* tls;
    int port;
    std::vector<std::string> bodies;
    std::array<int, 2> info;
  } cases[] = {
      {&checked, secure.port, {"secret"}, {1, 0}},
      {&untrusted, secure.port, {}, {0, 0}},
      {&tlsOnly, secure.port, {}, {0, 0}},
      {&either, secure.port, {}, {0, 0}},
      {&eitherTrusted, secure.port, {"secret"}, {1, 0}},
      {&selfSigned, secure.port, {"secret"}, {1, 0}},
      {&either, plain.port(), {"plain"}, {0, 0}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    HttpClient client;
    IP loopbackAddress("127.0.0.1");
    ASSERT_TRUE(client.setServer(err, "localhost", c.port, &loopbackAddress));
    ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder));
    ASSERT_TRUE(client.setSSLContext(err, c.tls));
    ASSERT_TRUE(get(client, "/"));
    ASSERT_TRUE(recorder.waitDone(1));
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.bodies, c.bodies) << c.port << " flags " << c.tls->getFlags();
    // Where the certificate is refused, no connection is confirmed, so the info pair of those rows
    // is a placeholder that is not compared.
    if (!c.bodies.empty()) {
      EXPECT_EQ(recorder.connectionInfo, (std::vector<std::array<int, 2>>{c.info}));
    }
  }
}

TEST(HttpClientConcurrency, SendsAbsoluteTargetsThroughAProxy) {
  NetworkScope scope;
  std::mutex lock;
  std::string seen;
  // Answers by itself and does not contact the target, so nothing has to listen on port 8080. The
  // request line it stores shows what the client sends to a proxy: the whole URL and not just the
  // path.
  ScriptedServer proxy([&](const Socket& connection, int) {
    const std::string request = connection.readRequest();
    {
      std::lock_guard guard(lock);
      seen = request;
    }
    connection.send(reply("proxied"));
    connection.readAll(300ms);
  });
  Recorder recorder;
  HttpClient client;
  IP target("127.0.0.1");
  Err err;
  ASSERT_TRUE(client.setServer(err, "origin.test", 8080, &target));
  ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder));
  ASSERT_TRUE(client.setProxyServer(err, "127.0.0.1", proxy.port()));
  ASSERT_TRUE(get(client, "/path?q=1"));
  ASSERT_TRUE(recorder.waitDone(1));
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(seen.rfind("GET http://origin.test:8080/path?q=1 HTTP/1.1\r\n", 0), 0u) << seen;
    EXPECT_NE(seen.find("\r\nHost: origin.test\r\n"), std::string::npos);
  }
  std::lock_guard guard(recorder.lock);
  EXPECT_EQ(recorder.bodies, std::vector<std::string>{"proxied"});
  // The second number is 1 because the connection goes through the proxy.
  EXPECT_EQ(recorder.connectionInfo, (std::vector<std::array<int, 2>>{{0, 1}}));
}

TEST(HttpClientConcurrency, APoolHandsOutIdleClientsAndWaitsForBusyOnes) {
  NetworkScope scope;
  std::atomic<int> released{0};
  // Connection n is answered once released is greater than n: 1 lets the first one finish, and 3
  // lets the other two go as well.
  ScriptedServer server([&](const Socket& connection, int index) {
    connection.readRequest();
    waitUntil([&] { return released.load() > index; });
    connection.send(reply("done"));
    connection.readAll(300ms);
  });
  Recorder recorder;
  HttpClientPool pool;
  Err err;
  EXPECT_FALSE(pool.setMode(err, HttpClient::KeepAliveMode));
  EXPECT_EQ(err.getCode(), ErrNotInitialized);
  // A pool needs at least one client and can be initialized once. The refused call with 0 does not
  // use up that chance, as the next line shows.
  EXPECT_FALSE(pool.initialize(0));
  ASSERT_TRUE(pool.initialize(3));
  EXPECT_FALSE(pool.initialize(3));
  Err ok;
  ASSERT_TRUE(pool.setServer(ok, "127.0.0.1", server.port()));
  ASSERT_TRUE(pool.setCallbacks(ok, Recorder::callbacks(), &recorder));
  std::vector<int> indexes;
  for (int i = 0; i < 3; ++i) {
    int index = -1;
    // Does not wait. Each client is given a request before the next search, so the search moves on
    // to the next index, and with all three busy it returns null and sets the index to -1.
    HttpClient* client = pool.findAvailable(&index);
    ASSERT_NE(client, nullptr);
    indexes.push_back(index);
    ASSERT_TRUE(get(*client, "/"));
  }
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  int none = 0;
  EXPECT_EQ(pool.findAvailable(&none), nullptr);
  EXPECT_EQ(none, -1);

  int index = -1;
  // Taken before the releasing thread starts its sleep of 100 ms, so the time measured below
  // cannot come out shorter unless a busy client was handed out.
  const Clock::time_point begin = Clock::now();
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    released = 1;
  });
  HttpClient* freed = pool.waitAvailable(&index);
  releaser.join();
  EXPECT_GE(Clock::now() - begin, 100ms);
  ASSERT_NE(freed, nullptr);
  // The connections may be accepted in another order than the requests were made, so the freed
  // client need not be number 0. The test checks that the pointer and the index agree.
  EXPECT_EQ(freed, pool.client(index));
  released = 3;
  EXPECT_TRUE(recorder.waitDone(3));
  pool.destroy();
  EXPECT_EQ(pool.count(), 0);
}

TEST(HttpClientConcurrency, AWorkerPoolShutdownDropsQueuedRequestsSilently) {
  NetworkScope scope;
  ScriptedServer silent([](const Socket& connection, int) { connection.readAll(1000ms); });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, silent.port());
  ReqIDGeneralType* id = nullptr;
  ASSERT_TRUE(get(client, "/", &id));
  OneShotEvent finished;
  // Ties the event to this one request. The call returns at once, since the server does not
  // answer, and the event is set later when the request leaves the queue.
  client.waitForRequestCompletion(id, &finished);
  NetworkingContext::shutdownHttpClientThreadPool();
  // check() does not wait, so the shutdown itself must have set the event before it returned.
  EXPECT_TRUE(finished.check());
  {
    std::lock_guard guard(recorder.lock);
    // The dropped request gets its done call but no error call, so code that frees its request
    // data in requestDoneCb still does so on shutdown.
    EXPECT_EQ(recorder.done.size(), 1u);
    EXPECT_TRUE(recorder.failures.empty());
  }
  Err err;
  EXPECT_FALSE(client.request(err, "/", HttpClient::Get, token(), nullptr, nullptr));
  // Either code is accepted for a request made after the shutdown; what counts is that it is
  // refused and not queued for threads that have ended.
  EXPECT_TRUE(err.getCode() == ErrShuttingDown || err.getCode() == ErrOnlyOnce) << err.getCode();
}

}  // namespace
}  // namespace Morvo::Networking
