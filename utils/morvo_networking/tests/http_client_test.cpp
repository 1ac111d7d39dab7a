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

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> bodies;
  std::vector<int> statuses;
  std::vector<std::string> paths;
  std::vector<Done> done;
  std::vector<Failure> failures;
  std::vector<std::array<int, 2>> connectionInfo;
  std::vector<int> busy;
  std::vector<int> percents;
  bool cancelProgress = false;
  bool retry = false;

  static Recorder& of(const HttpClient::RequestInfo* info) { return *static_cast<Recorder*>(info->userData); }

  static HttpClient::Callbacks callbacks() {
    HttpClient::Callbacks callbacks;
    callbacks.responseCompletedCb = [](const HttpClient::RequestInfo* info, ReqTokenGeneralType*, Response* response) {
      Recorder& r = of(info);
      Buffer body;
      response->getResponseData(body);
      std::lock_guard guard(r.lock);
      r.statuses.push_back(static_cast<int>(response->status));
      r.bodies.emplace_back(body.getLength() ? static_cast<const char*>(body.pullup(Buffer::kAll)) : "",
                            body.getLength());
      r.changed.notify_all();
    };
    callbacks.requestDoneCb = [](const HttpClient::RequestInfo* info, ReqTokenGeneralType*, int noConnection) {
      Recorder& r = of(info);
      std::lock_guard guard(r.lock);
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
    callbacks.connectionInfoCb = [](HttpClient*, void* userData, ReqTokenGeneralType*, const int info[2]) {
      Recorder& r = *static_cast<Recorder*>(userData);
      std::lock_guard guard(r.lock);
      r.connectionInfo.push_back({info[0], info[1]});
    };
    callbacks.busyStateCb = [](void* userData, int idle) {
      Recorder& r = *static_cast<Recorder*>(userData);
      std::lock_guard guard(r.lock);
      r.busy.push_back(idle);
    };
    return callbacks;
  }

  // Waits until `count` requests have left the queue.
  bool waitDone(size_t count, std::chrono::milliseconds timeout = 3s) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] { return done.size() >= count; });
  }
};

ReqTokenGeneralType* token(int value = 1) { return reinterpret_cast<ReqTokenGeneralType*>(static_cast<uintptr_t>(value)); }

// A client of the loopback port with the recorder's callbacks.
void setUp(HttpClient& client, Recorder& recorder, int port, const char* host = "127.0.0.1") {
  Err err;
  ASSERT_TRUE(client.setServer(err, host, port, nullptr)) << err.getErrMsg();
  ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder)) << err.getErrMsg();
}

bool get(HttpClient& client, const char* path, ReqIDGeneralType** id = nullptr) {
  Err err;
  const bool queued = client.request(err, path, HttpClient::Get, token(), nullptr, id);
  EXPECT_TRUE(queued) << err.getErrMsg();
  return queued;
}

// A reply the scripted servers send.
std::string reply(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s) {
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
  EXPECT_FALSE(longHost.setServerFromUrl(err, ("http://" + std::string(261, 'h')).c_str(), nullptr));
  EXPECT_STREQ(err.getErrMsg(), "Maximum hostname/port characters exceeded");
}

TEST(HttpClient, RefusesBadConfigurationAndRequests) {
  NetworkScope scope;
  HttpClient client;
  EXPECT_EQ(client.getFlags(), 0x5u);
  Err early;
  EXPECT_FALSE(client.request(early, "/", HttpClient::Get, token(), nullptr, nullptr));
  EXPECT_EQ(early.getCode(), ErrNotInitialized);
  Err noServer;
  EXPECT_FALSE(client.setServer(noServer, nullptr, 80, nullptr));
  EXPECT_FALSE(client.setServer(noServer, "127.0.0.1", 0, nullptr));
  EXPECT_FALSE(noServer.hasError());

  Err err;
  ASSERT_TRUE(client.setServer(err, "127.0.0.1", closedPort(), nullptr));
  Err noCallbacks;
  EXPECT_FALSE(client.request(noCallbacks, "/", HttpClient::Get, token(), nullptr, nullptr));
  EXPECT_EQ(noCallbacks.getCode(), ErrNotInitialized);
  Err nullCompletion;
  EXPECT_FALSE(client.setCallbacks(nullCompletion, HttpClient::Callbacks(), nullptr));
  EXPECT_STREQ(nullCompletion.getErrMsg(), "responseCompletedCb cannot be null");
  Recorder recorder;
  ASSERT_TRUE(client.setCallbacks(err, Recorder::callbacks(), &recorder));

  Buffer body;
  body.append("x", 1);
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
  EXPECT_TRUE(client.setExtraFlags(err, 0, 0));
  EXPECT_TRUE(client.setExtraFlags(err, HttpClient::NoRedirects, HttpClient::NoRedirects));
  EXPECT_TRUE(client.getFlags() & HttpClient::NoRedirects);
  Err badMode;
  EXPECT_FALSE(client.setMode(badMode, 4));
  EXPECT_STREQ(badMode.getErrMsg(), "Incorrect mode selected: 4");
  EXPECT_TRUE(client.setMode(err, HttpClient::ClassicMode));
  EXPECT_EQ(client.getFlags() & (HttpClient::KeepAlive | HttpClient::Pipelined), 0u);
  EXPECT_TRUE(client.setMode(err, HttpClient::PipelinedMode));
  EXPECT_EQ(client.getFlags() & (HttpClient::KeepAlive | HttpClient::Pipelined), 0x3u);

  timeval timeout{};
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
      if (n == 0) waitUntil([&] { return release.load(); });
      if (!connection.send(reply(std::to_string(index) + ":" + std::to_string(n)))) return;
    }
  });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  ASSERT_TRUE(get(client, "/first"));
  Err busy;
  EXPECT_FALSE(client.request(busy, "/second", HttpClient::Get, token(), nullptr, nullptr));
  EXPECT_EQ(busy.getCode(), ErrWrongState);
  release = true;
  ASSERT_TRUE(recorder.waitDone(1));
  EXPECT_TRUE(waitUntil([&] { return client.getFlags() & HttpClient::Idle; }));
  ASSERT_TRUE(get(client, "/second"));
  ASSERT_TRUE(recorder.waitDone(2));
  EXPECT_TRUE(waitUntil([&] { return client.getFlags() & HttpClient::Idle; }));
  std::lock_guard guard(recorder.lock);
  EXPECT_EQ(recorder.bodies, (std::vector<std::string>{"0:0", "0:1"}));
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_EQ(recorder.done[0].noConnection, 0);
  EXPECT_EQ(recorder.connectionInfo, (std::vector<std::array<int, 2>>{{0, 0}}));
  EXPECT_EQ(recorder.busy, (std::vector<int>{0, 1, 0, 1}));
}

TEST(HttpClientConcurrency, PipelinedRequestsGoOutBeforeTheFirstAnswer) {
  NetworkScope scope;
  std::atomic<bool> bothSeen{false};
  ScriptedServer server([&](const Socket& connection, int) {
    std::string requests = connection.readUntil("HTTP/1.1\r\n", 2s);
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
      size_t count = 0;
      for (size_t at = requests.find("\r\n\r\n"); at != std::string::npos; at = requests.find("\r\n\r\n", at + 4)) ++count;
      if (count >= 2) break;
      connection.readSome(requests, 20ms);
    }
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

TEST(HttpClientConcurrency, RefusedConnectionsAreRetriedTwiceThenReported) {
  NetworkScope scope;
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, closedPort());
  const Clock::time_point begin = Clock::now();
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, 0x3008u);
  EXPECT_EQ(recorder.failures[0].osError, ECONNREFUSED);
  // Reconnects after 30 ms and 430 ms.
  const auto elapsed = recorder.failures[0].when - begin;
  EXPECT_GE(elapsed, 440ms);
  EXPECT_LT(elapsed, 1500ms);
  EXPECT_EQ(recorder.done[0].noConnection, 1);
  EXPECT_TRUE(recorder.statuses.empty());
  KUtils::CharString text;
  HttpClient::getResponseErrorText(recorder.failures[0].type, recorder.failures[0].osError, text);
  EXPECT_STREQ(text.ptr(), "OS error 111; connection refused");
}

TEST(HttpClientConcurrency, AServerThatClosesWithoutAnsweringEndsTheRequest) {
  NetworkScope scope;
  ScriptedServer server([](const Socket& connection, int) { connection.readRequest(2s); });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.accepted(), 1);
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::ServerDisconnected);
  EXPECT_EQ(recorder.failures[0].osError, -1);
}

TEST(HttpClientConcurrency, ATimedOutRequestIsReportedAsTimeout) {
  NetworkScope scope;
  ScriptedServer server([](const Socket& connection, int) { connection.readAll(1500ms); });
  Recorder recorder;
  HttpClient client;
  setUp(client, recorder, server.port());
  Err err;
  const timeval timeout{0, 200000};
  ASSERT_TRUE(client.setRequestTimeout(err, &timeout));
  const Clock::time_point begin = Clock::now();
  ASSERT_TRUE(get(client, "/"));
  ASSERT_TRUE(recorder.waitDone(1));
  std::lock_guard guard(recorder.lock);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_EQ(recorder.failures[0].type, HttpClient::Timeout);
  EXPECT_EQ(recorder.failures[0].osError, -1);
  EXPECT_GE(recorder.failures[0].when - begin, 150ms);
  EXPECT_LT(recorder.failures[0].when - begin, 1s);
}

}  // namespace
}  // namespace Morvo::Networking
