/*
 * Runs real servers on the loopback interface and checks routing, request reading, postponed and
 * chunked replies, TLS, connection limits, shutdown and messages to the workers. A test registers
 * its endpoints and limits on a TestServer, starts it, and talks to it through raw sockets or an
 * HTTP client library. Handlers run on worker threads and report back through a data pointer given
 * at registration, so what they write to must outlive the server's use of it. Where the server
 * acts in its own time, the tests poll up to a deadline instead of relying on one fixed sleep.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_test_support.h"
#include "pump_endpoint_double.h"
#include "morvo_networking/certificates.h"
#include "morvo_networking/err.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/http_multipart.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking_private/http_server_private.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {
namespace {

using namespace testing;

// The returned number becomes the response status. The header is added after the body text and
// still arrives, so nothing goes out before the handler has returned.
int answerPong(SimpleHttpRequest& request, void*) {
  request.writeTextResponse("pong");
  request.responseHeaders().setAndInspect("X-Test", -1, "yes", -1, false);
  return 200;
}

// Returns what follows the first blank line exactly as it was sent, chunk framing included.
// Without a blank line the result is empty, so a missing answer fails a comparison with any
// expected text.
std::string bodyOf(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Tests that stop a server check that it no longer answers on its port. A
// server of a test running alongside may take the freed port over at once,
// so the probe asks for a text that only this process's server gives.
constexpr char kProbePath[] = "/probe/";

std::string probeText() { return "probe " + std::to_string(::getpid()); }

int answerProbe(SimpleHttpRequest& request, void*) {
  request.writeTextResponse(probeText().c_str());
  return 200;
}

bool answersProbe(const TestServer& test) { return bodyOf(test.get(kProbePath)) == probeText(); }

TEST(HttpServerConcurrency, ServesAnEndpointToIndependentClients) {
  // Declared before the server and thus destroyed after it. Ending the scope shuts the library
  // down, which stops servers that still run, as the last test shows.
  NetworkScope scope;
  TestServer test;
  test.add("/ping/", &answerPong);
  ASSERT_TRUE(test.start());

  // The call points this at the server's own entries and returns their number. With an automatic
  // port, the entry tells which one was chosen.
  const HttpServer::ListeningAt* listening = nullptr;
  ASSERT_EQ(test.server.getListeningOn(listening), 1);
  EXPECT_TRUE(listening->flags & HttpServer::Bound);
  EXPECT_GE(listening->port, 42000);
  EXPECT_LE(listening->port, 45000);
  EXPECT_FALSE(test.server.isSsl());

  httplib::Client client("127.0.0.1", test.port);
  const httplib::Result result = client.Get("/ping/anything");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "pong");
  EXPECT_EQ(result->get_header_value("X-Test"), "yes");

  const std::string raw = test.get("/ping/");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\nX-Test: yes\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(raw), "pong");
}

// Registration order decides, not the length of the prefix: "/a/b/x" is answered by "/a/" because
// that was added first, and "/a/b/" never gets a turn. Matching is case-sensitive, so "/A/b/x"
// goes to the default endpoint.
TEST(HttpServerConcurrency, RoutesToTheFirstMatchingPrefixAndFallsBackToTheDefault) {
  NetworkScope scope;
  TestServer test;
  test.add("/a/", [](SimpleHttpRequest& request, void*) {
    request.writeTextResponse("a");
    return 201;
  });
  test.add("/a/b/", [](SimpleHttpRequest& request, void*) {
    request.writeTextResponse("ab");
    return 202;
  });
  // A negative result declines the request, which then goes on to the default endpoint. That one
  // has an empty path, so its relative URL is the whole path with the query.
  test.add("/declines/", [](SimpleHttpRequest&, void*) { return -1; });
  test.add("", [](SimpleHttpRequest& request, void*) {
    request.writeTextResponse(("default " + std::string(request.getUrl(SimpleHttpRequest::EndpointRelative).ptr())).c_str());
    return 200;
  });
  ASSERT_TRUE(test.start());

  const struct {
    const char* path;
    const char* status;
    const char* body;
  } cases[] = {
      {"/a/b/x", "201", "a"},
      {"/a/x", "201", "a"},
      {"/A/b/x", "200", "default /A/b/x"},
      {"/declines/q?x=1", "200", "default /declines/q?x=1"},
      {"/elsewhere", "200", "default /elsewhere"},
  };
  for (const auto& c : cases) {
    const std::string response = test.get(c.path);
    // "HTTP/1.1 " takes nine characters; the three after it are the status code.
    EXPECT_EQ(response.substr(9, 3), c.status) << c.path;
    EXPECT_EQ(bodyOf(response), c.body) << c.path;
  }
}

TEST(HttpServerConcurrency, AnswersNotFoundWithoutADefaultEndpoint) {
  NetworkScope scope;
  TestServer test;
  test.add("/declines/", [](SimpleHttpRequest& request, void*) {
    // Text written before declining is discarded: the client gets the server's own 404 body.
    request.writeTextResponse("ignored");
    return -1;
  });
  ASSERT_TRUE(test.start());

  const std::string declined = test.get("/declines/");
  EXPECT_EQ(declined.rfind("HTTP/1.1 404", 0), 0u) << declined;
  EXPECT_NE(declined.find("\r\nConnection: close\r\n"), std::string::npos);
  // The text before the status comes from the request's Host header; the request below has none
  // and gets the message without it.
  EXPECT_EQ(bodyOf(declined), "Host test: 404 Not found\r\n");

  // Without Host header, and the server closes as it announced.
  Socket socket = Socket::connectTo(test.port);
  ASSERT_TRUE(socket.send("GET /unknown HTTP/1.1\r\n\r\n"));
  const std::string unknown = socket.readAll(20s);
  EXPECT_EQ(unknown.rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(bodyOf(unknown), "404 Not found\r\n");
}

// Filled by the handler on a worker thread. The test reads it after the response has arrived, and
// the response is sent after the handler has filled it.
struct SeenRequest {
  std::string method, id, flag, full, relative, other, header, body, secondBody;
  bool missingIsNull = false;
};

TEST(HttpServerConcurrency, HandlersReadTheWholeRequest) {
  NetworkScope scope;
  TestServer test;
  SeenRequest seen;
  test.add(
      "/api/",
      [](SimpleHttpRequest& request, void* data) {
        auto& s = *static_cast<SeenRequest*>(data);
        s.method = request.getMethod();
        // Parameter names are matched without regard to case: "ID" finds "id=5".
        s.id = request.getQueryParam("ID");
        s.flag = request.getQueryParam("flag");
        // A parameter without "=" reads as an empty string, a missing one as null. Null has to be
        // tested for here, because a std::string must not be built from it.
        s.missingIsNull = request.getQueryParam("missing") == nullptr;
        s.full = request.getUrl(SimpleHttpRequest::FullPath).ptr();
        s.relative = request.getUrl(SimpleHttpRequest::EndpointRelative).ptr();
        // A form outside the enumeration gives an empty URL instead of failing.
        s.other = request.getUrl(static_cast<SimpleHttpRequest::UrlForm>(7)).ptr();
        s.header = request.requestHeaders().find("x-one", -1).value;
        Buffer body;
        request.getRequestBody(body);
        s.body.assign(static_cast<const char*>(body.pullup(Buffer::kAll)), body.getLength());
        // The first call moved the body out of the request, so a second one finds nothing. A
        // handler that needs the body twice has to keep its own buffer.
        Buffer again;
        request.getRequestBody(again);
        s.secondBody = std::to_string(again.getLength());
        // Successive writes add up to one body, "re" and "ply" making "reply". A null pointer adds
        // nothing, even with a length of 5.
        Buffer reply;
        reply.append("re", 2);
        request.writeResponse(reply);
        request.writeResponse(reinterpret_cast<const unsigned char*>("ply"), 3);
        request.writeResponse(nullptr, 5);
        return 200;
      },
      &seen);
  ASSERT_TRUE(test.start());

  const std::string response = httpExchange(test.port,
                                        "POST /api/items?id=5&flag HTTP/1.1\r\nHost: h\r\nX-One: 1\r\n"
                                        "Content-Length: 4\r\nConnection: close\r\n\r\nbody");
  EXPECT_EQ(bodyOf(response), "reply");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.id, "5");
  EXPECT_EQ(seen.flag, "");
  EXPECT_TRUE(seen.missingIsNull);
  EXPECT_EQ(seen.full, "/api/items?id=5&flag");
  EXPECT_EQ(seen.relative, "items?id=5&flag");
  EXPECT_EQ(seen.other, "");
  EXPECT_EQ(seen.header, "1");
  EXPECT_EQ(seen.body, "body");
  EXPECT_EQ(seen.secondBody, "0");
}

// The result starts at -1, a value the handler's call does not give in these cases, so a request
// that never reached the handler cannot pass for an answer.
struct MultipartSeen {
  int result = -1;
  int items = 0;
  std::string firstData, firstDisposition, bodyAfter;
};

TEST(HttpServerConcurrency, RecognisesMultipartForms) {
  NetworkScope scope;
  TestServer test;
  MultipartSeen seen;
  test.add(
      "/form/",
      [](SimpleHttpRequest& request, void* data) {
        auto& s = *static_cast<MultipartSeen*>(data);
        const SimpleHttpRequest::MultipartForm* form = nullptr;
        // The record is shared by all cases, so what the previous request left is dropped first.
        s = MultipartSeen{};
        s.result = request.isMultipartForm(&form);
        // A second call gives the same result and the same form pointer: the body is parsed once
        // and the form stays with the request. Passing null for the out pointer gives 0 even for a
        // valid form.
        const SimpleHttpRequest::MultipartForm* cached = nullptr;
        EXPECT_EQ(request.isMultipartForm(&cached), s.result);
        EXPECT_EQ(cached, form);
        EXPECT_EQ(request.isMultipartForm(nullptr), 0);
        for (auto* item = form ? form->first : nullptr; item; item = item->next) ++s.items;
        if (form && form->first) {
          s.firstData.assign(reinterpret_cast<const char*>(form->getDataBytes(form->first)), form->first->length);
          s.firstDisposition = form->first->headers.find("Content-Disposition", -1).value;
        }
        // A parsed form has consumed the body, so 0 bytes remain; a request that is not a form
        // still has its whole body for the handler.
        Buffer rest;
        request.getRequestBody(rest);
        s.bodyAfter = std::to_string(rest.getLength());
        return 200;
      },
      &seen);
  ASSERT_TRUE(test.start());

  MultipartFormRequest builder;
  builder.setBoundary("abc");
  Headers part;
  part.setAndInspect("Content-Disposition", -1, "form-data; name=\"f\"", -1, false);
  builder.appendPart(&part, "hello", 5);
  builder.appendPart(nullptr, "world", 5);
  Buffer built;
  builder.getRequestBody(built, nullptr);
  const std::string form(static_cast<const char*>(built.pullup(Buffer::kAll)), built.getLength());

  // Result 1 is a parsed form and 0 is some other content type. Result 2 is a form that cannot be
  // read: no boundary, an unclosed quote around it, or a body that does not parse. The type is
  // compared case-sensitively, so "Multipart/form-data" counts as something else.
  const struct {
    std::string contentType;
    std::string body;
    int result;
    int items;
  } cases[] = {
      {"multipart/form-data; charset=x; boundary=abc", form, 1, 2},
      {"multipart/form-data; boundary=\"abc\"", form, 1, 2},
      {"Multipart/form-data; boundary=abc", form, 0, 0},
      {"text/plain", "plain", 0, 0},
      {"multipart/form-data; charset=x", form, 2, 0},
      {"multipart/form-data; boundary=\"abc", form, 2, 0},
      {"multipart/form-data; boundary=abc", "--abc\r\n\r\nno end", 2, 0},
  };
  for (const auto& c : cases) {
    const std::string response =
        httpExchange(test.port, "POST /form/ HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Type: " + c.contentType +
                                "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << c.contentType;
    EXPECT_EQ(seen.result, c.result) << c.contentType;
    EXPECT_EQ(seen.items, c.items) << c.contentType;
    if (c.result == 1) {
      EXPECT_EQ(seen.firstData, "hello");
      // Unquote mode strips only quotes around the whole value.
      EXPECT_EQ(seen.firstDisposition, "form-data; name=\"f\"");
      EXPECT_EQ(seen.bodyAfter, "0");
    }
    if (c.result == 0) {
      EXPECT_EQ(seen.bodyAfter, std::to_string(c.body.size())) << c.contentType;
    }
  }
}

struct Postponed {
  std::atomic<int> calls{0};
  std::atomic<int> ended{0};
  std::atomic<void*> endedData{nullptr};
  // Has to stay below 1000: the delay goes entirely into the microseconds of a timeval, which must
  // be under one million. The largest value used here, 900, gives 900000.
  int delayMs = 20;
};

int postponeFirst(SimpleHttpRequest& request, void* data) {
  const auto& state = *static_cast<Postponed*>(data);
  const timeval delay{0, state.delayMs * 1000};
  request.postponeResponse(delay, data);
  // A second request to postpone is ignored.
  request.postponeResponse(timeval{10, 0}, nullptr);
  // Ignored once the response is postponed; the client later sees the status of the handler that
  // finally answers.
  return 500;
}

// Runs when a postponement is over and may postpone again. Calls 1 and 2 do so for 20 ms each, and
// call 3 answers, so "/twice/" is answered after three delays of 20 ms.
int postponeTwice(SimpleHttpRequest& request, void* data, void* postponeData) {
  auto& state = *static_cast<Postponed*>(data);
  EXPECT_EQ(postponeData, data);
  if (++state.calls < 3) {
    request.postponeResponse(timeval{0, 20000}, data);
    return 0;
  }
  request.writeTextResponse("third");
  return 200;
}

void postponedEnded(SimpleHttpRequest&, void* data, void* postponeData) {
  auto& state = *static_cast<Postponed*>(data);
  // Stored before the counter is raised: the test waits for the counter and then reads this
  // pointer.
  state.endedData = postponeData;
  ++state.ended;
}

TEST(HttpServerConcurrency, PostponedResponsesAnswerLaterOrEndWithTheConnection) {
  NetworkScope scope;
  TestServer test;
  Postponed twice;
  SimpleHttpEndpoint* again = test.add("/twice/", &postponeFirst, &twice);
  again->callbacks.postponedResponseHandler = &postponeTwice;
  again->callbacks.postponedRequestEnded = &postponedEnded;
  Postponed forever;
  // Long enough for the client to leave, after about 100 ms, before the postponement is over. The
  // handler for later answers must then not run at all, and the end callback runs once.
  forever.delayMs = 900;
  SimpleHttpEndpoint* never = test.add("/never/", &postponeFirst, &forever);
  never->callbacks.postponedResponseHandler = &postponeTwice;
  never->callbacks.postponedRequestEnded = &postponedEnded;
  ASSERT_TRUE(test.start());

  const std::string response = test.get("/twice/");
  EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
  EXPECT_EQ(bodyOf(response), "third");
  EXPECT_EQ(twice.calls.load(), 3);
  EXPECT_EQ(twice.ended.load(), 0);

  {
    Socket socket = Socket::connectTo(test.port);
    ASSERT_TRUE(socket.send("GET /never/ HTTP/1.1\r\nHost: h\r\n\r\n"));
    std::this_thread::sleep_for(100ms);
  }
  for (int i = 0; i < 200 && forever.ended.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  // Leaves time for a mistaken second end callback to show up before the count is compared with 1.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(forever.ended.load(), 1);
  EXPECT_EQ(forever.endedData.load(), &forever);
  EXPECT_EQ(forever.calls.load(), 0);
}

TEST(HttpServerConcurrency, SendsChunkedRepliesAndAbortsOnRequest) {
  NetworkScope scope;
  TestServer test;
  test.add("/chunked/", [](SimpleHttpRequest& request, void*) {
        request.writeTextResponse("hello");
        return 200;
      })->setChunkedReplies(true);
  test.add("/abort/", [](SimpleHttpRequest& request, void*) {
    request.writeTextResponse("never sent");
    request.abortThisConnection();
    return 200;
  });
  ASSERT_TRUE(test.start());

  const std::string raw = test.get("/chunked/");
  EXPECT_NE(raw.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << raw;
  // The raw body shows the framing: a hexadecimal size line, the data, and a zero-size chunk as
  // the end. The client library below takes the framing off again.
  EXPECT_EQ(bodyOf(raw), "5\r\nhello\r\n0\r\n\r\n");
  httplib::Client client("127.0.0.1", test.port);
  const httplib::Result chunked = client.Get("/chunked/");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "hello");

  Socket aborted = Socket::connectTo(test.port);
  ASSERT_TRUE(aborted.send("GET /abort/ HTTP/1.1\r\nHost: h\r\n\r\n"));
  // Aborting drops even the text already written, so the client reads the end of the connection
  // and not one byte.
  EXPECT_EQ(aborted.readAll(2s), "");
}

TEST(HttpServerConcurrency, DisconnectingClientsLeaveTheServerServing) {
  NetworkScope scope;
  TestServer test;
  test.add("/ping/", &answerPong);
  test.add(kProbePath, &answerProbe);
  ASSERT_TRUE(test.start(2));
  ASSERT_TRUE(answersProbe(test));
  // Both sockets close at the end of each round, one in the middle of a header line and one in the
  // method, so the server is left with incomplete requests to clean up.
  for (int i = 0; i < 5; ++i) {
    Socket half = Socket::connectTo(test.port);
    ASSERT_TRUE(half.send("GET /ping/ HTTP/1.1\r\nHo"));
    Socket silent = Socket::connectTo(test.port);
    ASSERT_TRUE(silent.send("GET"));
  }
  EXPECT_EQ(bodyOf(test.get("/ping/")), "pong");
  // A client still connected does not hold the stop up.
  Socket lingering = Socket::connectTo(test.port);
  ASSERT_TRUE(lingering.send("GET /ping/ HTTP/1.1\r\nHost: h\r\n\r\n"));
  // Reading the answer first makes sure the connection was accepted and is now idle in keep-alive,
  // the state in which the stop has to close it.
  EXPECT_NE(lingering.readUntil("pong").find("pong"), std::string::npos);
  const auto begin = std::chrono::steady_clock::now();
  test.server.stop(0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(lingering.closedByPeer(20s));
  EXPECT_FALSE(answersProbe(test));
}

TEST(HttpServerConcurrency, EndpointRegistrationRules) {
  NetworkScope scope;
  TestServer test;
  test.add("/a/", &answerPong);
  test.add("", &answerPong);
  const struct {
    const char* path;
    const char* message;
  } duplicates[] = {{"/a/", "Cannot define endpoint /a/ more than once"},
                    {"", "Cannot define default endpoint more than once"}};
  for (const auto& d : duplicates) {
    Err err;
    // A refused endpoint stays with the caller, so it may live on the stack.
    SimpleHttpEndpoint endpoint(d.path, nullptr);
    EXPECT_FALSE(test.server.addEndpoint(err, &endpoint));
    EXPECT_EQ(err.getCode(), ErrInvalidArgument);
    EXPECT_STREQ(err.getErrMsg(), d.message);
  }
  // Paths compare byte by byte.
  test.add("/A/", &answerPong);

  // Stopping a server that never ran does nothing.
  test.server.stop(0);
  ASSERT_TRUE(test.start());
  Err running;
  SimpleHttpEndpoint late("/late/", nullptr);
  EXPECT_FALSE(test.server.addEndpoint(running, &late));
  EXPECT_EQ(running.getCode(), ErrOnlyOnce);
  EXPECT_STREQ(running.getErrMsg(), "Cannot change endpoints while server is running");
  // An error that is already set makes the call fail at once and is kept: "earlier" survives,
  // although the running server would have been a reason to refuse as well.
  Err already;
  already.setError(ErrSystem, nullptr, 0, "earlier");
  EXPECT_FALSE(test.server.addEndpoint(already, &late));
  EXPECT_STREQ(already.getErrMsg(), "earlier");
}

// The settings of one start with the given ports, all on `address`.
HttpServer::ServerSettings settingsFor(std::initializer_list<std::pair<const char*, int>> entries, int ipv6Optional = 0) {
  // One worker is enough for these tests. The entries keep their order, which is also the order in
  // which getListeningOn reports them.
  HttpServer::ServerSettings settings;
  settings.workerThreads = 1;
  settings.ipv6Optional = ipv6Optional;
  for (const auto& [address, port] : entries) {
    HttpServer::ListeningAt entry;
    entry.address = IP(address);
    entry.port = port;
    settings.listenOn.append(entry);
  }
  return settings;
}

TEST(HttpServerConcurrency, RefusesBadListenSettingsAndBusyPorts) {
  NetworkScope scope;
  // Occupies a port for the whole test, so that the third case has something to collide with.
  const Listener busy;
  const std::string busyText = "Could not listen on 127.0.0.1:" + std::to_string(busy.port()) +
                               ", socket was already connected";
  const struct {
    HttpServer::ServerSettings settings;
    int32_t code;
    std::string message;
  } cases[] = {
      {settingsFor({{"127.0.0.1", 0}}), ErrInvalidArgument, "Cannot listen on port 0"},
      {settingsFor({{"127.0.0.1", 8080}, {"127.0.0.1", -1}}), ErrInvalidArgument,
       "Cannot bind to specific ports and autoassigned (-1) ports at the same time"},
      {settingsFor({{"127.0.0.1", busy.port()}}), ErrBindFailed, busyText},
  };
  for (const auto& c : cases) {
    HttpServer server;
    Err err;
    EXPECT_FALSE(server.start(err, c.settings));
    EXPECT_EQ(err.getCode(), c.code);
    EXPECT_EQ(std::string(err.getErrMsg()), c.message);
    // A failed start leaves a server that may start again.
    Err again;
    // The same server object is used again: neither the refused settings nor the failed bind may
    // leave anything behind that blocks a start on an automatic port.
    EXPECT_TRUE(server.start(again, settingsFor({{"127.0.0.1", -1}}))) << again.getErrMsg();
  }
}

// Requests pipelined in one write all get their answers, although no more
// bytes follow them: the server does not wait for further input to parse what
// it already holds.
TEST(HttpServerConcurrency, AnswersEveryRequestOfAPipelinedBurst) {
  NetworkScope scope;
  TestServer test;
  test.add("/ping/", &answerPong);
  ASSERT_TRUE(test.start());
  Socket socket = Socket::connectTo(test.port);
  ASSERT_TRUE(socket.valid());
  constexpr int kRequests = 20;
  std::string burst;
  for (int i = 0; i < kRequests; ++i) burst += "GET /ping/ HTTP/1.1\r\nHost: test\r\n\r\n";
  ASSERT_TRUE(socket.send(burst));
  std::string answers;
  int count = 0;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (count < kRequests && std::chrono::steady_clock::now() < end && socket.readSome(answers, 20ms)) {
    // Counts afresh over everything received so far, because a read may end inside "pong" and the
    // word is whole only after the next one. Searching on from four characters later steps past
    // the match just counted.
    count = 0;
    for (size_t at = answers.find("pong"); at != std::string::npos; at = answers.find("pong", at + 4)) ++count;
  }
  EXPECT_EQ(count, kRequests);
}

// A reply is written as soon as it is made; one larger than the socket takes
// at once goes out in part, and the rest follows as a reader that waits
// takes it. Every reply, of any size, arrives whole and in order on one
// keep-alive connection, and the connection serves on.
TEST(HttpServerConcurrency, RepliesLargerThanTheSocketTakesReachAReaderThatWaits) {
  NetworkScope scope;
  TestServer test;
  test.add("/ping/", &answerPong);
  test.add("/large/", [](SimpleHttpRequest& request, void*) {
    const char* size = request.getQueryParam("n");
    std::string body(size ? std::stoul(size) : 0, '\0');
    // Letters repeat only after 26 bytes, since 7 and 26 share no factor: 'a', 'h', 'o', 'v', 'c'
    // and so on. A lost, doubled or swapped stretch therefore shows up as a wrong letter, unless
    // it shifts the text by a multiple of 26.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
    request.writeResponse(reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    return 200;
  });
  ASSERT_TRUE(test.start());
  Socket socket = Socket::connectTo(test.port);
  ASSERT_TRUE(socket.valid());
  struct Case {
    const char* path;
    size_t bodyBytes;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{"/ping/", 4, 0ms}, {"/large/?n=6000000", 6000000, 300ms}, {"/ping/", 4, 0ms},
                        {"/large/?n=100000", 100000, 0ms}, {"/large/?n=3000000", 3000000, 100ms}, {"/ping/", 4, 0ms}};
  for (const Case& c : cases) {
    ASSERT_TRUE(socket.send(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: test\r\n\r\n"));
    // Not reading for a while lets the socket buffers fill up, so the server has to stop in the
    // middle of a large reply and continue later.
    std::this_thread::sleep_for(c.wait);
    std::string reply = socket.readUntil("\r\n\r\n", 5s);
    const size_t headerEnd = reply.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << c.path;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The read that found the end of the head may already hold part of the body, so progress is
    // measured as head plus 4 bytes of blank line plus body.
    while (reply.size() < headerEnd + 4 + c.bodyBytes && std::chrono::steady_clock::now() < end &&
           socket.readSome(reply, 20ms)) {
    }
    const std::string body = reply.substr(headerEnd + 4);
    // An exact size also catches surplus bytes, which would otherwise be taken for the start of
    // the next reply on this connection.
    ASSERT_EQ(body.size(), c.bodyBytes) << c.path;
    if (c.bodyBytes == 4) {
      EXPECT_EQ(body, "pong");
      continue;
    }
    for (size_t i = 0; i < body.size(); ++i)
      if (body[i] != static_cast<char>('a' + i * 7 % 26)) FAIL() << c.path << " differs at byte " << i;
  }
}

// A connection each of whose writes goes out when made, not after the
// previous one's acknowledgment, so that a request written in pieces
// arrives in pieces.
Socket connectWritingAtOnce(int port) {
  Socket socket = Socket::connectTo(port);
  const int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

// Each request of a keep-alive connection comes in two writes, cut at a
// different place: the handler sees every request as it was sent, wherever
// a read of it ended.
TEST(HttpServerConcurrency, RequestsSplitAcrossReadsArriveAsSent) {
  NetworkScope scope;
  // Outlives the server, whose worker records into it.
  struct Seen {
    // The worker appends while the test thread may look at the list, so both take this lock.
    std::mutex lock;
    std::vector<std::string> requests;
  } seen;
  TestServer test;
  test.add(
      "/api/",
      [](SimpleHttpRequest& request, void* data) {
        auto& s = *static_cast<Seen*>(data);
        const char* id = request.getQueryParam("s");
        const char* cid = request.getQueryParam("cid");
        std::lock_guard guard(s.lock);
        s.requests.push_back(std::string(request.getUrl(SimpleHttpRequest::FullPath).ptr()) + " s=" +
                             (id ? id : "-") + " cid=" + (cid ? cid : "-"));
        request.writeTextResponse("ok");
        return 200;
      },
      &seen);
  ASSERT_TRUE(test.start());
  const auto connect = [&] { return connectWritingAtOnce(test.port); };
  Socket socket = connect();
  ASSERT_TRUE(socket.valid());
  const std::string line = "POST /api/upstream?s=1234567&cid=";
  std::vector<std::string> expected;
  // Cuts in the method, the path, the query, the protocol, the headers and
  // the body.
  for (size_t cut = 1;; ++cut) {
    const std::string cid = std::to_string(cut);
    const std::string request = line + cid + " HTTP/1.1\r\nHost: test\r\nContent-Length: 2\r\n\r\nab";
    if (cut == request.size()) break;
    expected.push_back("/api/upstream?s=1234567&cid=" + cid + " s=1234567 cid=" + cid);
    ASSERT_TRUE(socket.send(std::string_view(request).substr(0, cut)));
    // Gives the server time to read the first piece by itself; without the pause both writes could
    // arrive in one read.
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(socket.send(std::string_view(request).substr(cut)));
    const std::string reply = socket.readUntil("ok", 2s);
    if (reply.find("ok") != std::string::npos) continue;
    ADD_FAILURE() << "no answer to the request cut at " << cut << ":\n" << reply;
    // A connection that did not answer cannot be relied on for the next request, so the remaining
    // cuts go on over a new one.
    socket = connect();
  }
  std::lock_guard guard(seen.lock);
  EXPECT_EQ(seen.requests, expected);
}

// What the server holds of a request line: line ends before it are dropped
// (they would end the hold early, and the line would reach the parser in
// pieces again), and a line longer than the parser takes is handed on at
// that length and refused at once rather than held until the connection
// idles out.
TEST(HttpServerConcurrency, AHeldRequestLineSkipsLineEndsBeforeItAndEndsAtTheParsersLimit) {
  NetworkScope scope;
  TestServer test;
  test.add("/ping/", &answerPong);
  ASSERT_TRUE(test.start());
  const auto connect = [&] { return connectWritingAtOnce(test.port); };
  // The two empty lines take 4 bytes, so cut 5 ends after "G" and the last one, 13, after "GET
  // /ping". The first write thus holds the line ends and an unfinished request line.
  const std::string request = "\r\n\r\nGET /ping/ HTTP/1.1\r\nHost: test\r\n\r\n";
  Socket socket = connect();
  ASSERT_TRUE(socket.valid());
  // Cuts in the method and the path, after the line ends.
  for (size_t cut = 5; cut < 14; ++cut) {
    ASSERT_TRUE(socket.send(std::string_view(request).substr(0, cut)));
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(socket.send(std::string_view(request).substr(cut)));
    const std::string reply = socket.readUntil("pong", 2s);
    if (reply.find("pong") != std::string::npos) continue;
    ADD_FAILURE() << "no pong for the request cut at " << cut << ":\n" << reply;
    socket = connect();
  }

  Socket endless = connect();
  ASSERT_TRUE(endless.valid());
  ASSERT_TRUE(endless.send("GET /"));
  // Three pieces bring the line to 5 + 9000 = 9005 bytes without a line end. The second still
  // leaves it at 6005, below the limit of 8 KiB, and the third passes it.
  for (int piece = 0; piece < 3; ++piece) {
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(endless.send(std::string(3000, 'a')));
  }
  EXPECT_TRUE(endless.closedByPeer(3s));
}

TEST(HttpServerConcurrency, AutomaticPortsSkipPortsInUse) {
  NetworkScope scope;
  // Holds the first automatic port that is free now, scanning as the server
  // does. Other processes may take or free ports meanwhile, so the server's
  // choice is only known not to be the held one.
  Socket holder;
  int held = 0;
  // Goes down from 45000 because the server does too: the held port is then the one it would have
  // tried first among those free at this moment.
  for (int port = 45000; port >= 42000 && held == 0; --port) {
    holder = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(holder.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(port);
    // Listening matters as much as binding: on Linux, two sockets with SO_REUSEADDR can bind the
    // same port as long as neither listens.
    if (::bind(holder.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(holder.fd(), 1) == 0)
      held = port;
  }
  ASSERT_NE(held, 0);
  HttpServer server;
  Err err;
  ASSERT_TRUE(server.start(err, settingsFor({{"127.0.0.1", -1}}))) << err.getErrMsg();
  const HttpServer::ListeningAt* listening = nullptr;
  server.getListeningOn(listening);
  EXPECT_NE(listening->port, held);
  EXPECT_LE(listening->port, 45000);
  EXPECT_GE(listening->port, 42000);
}

// Binds to port 0, which lets the system pick a free port, so a failure means that IPv6 loopback
// is unavailable and not that a port is busy.
bool ipv6Loopback() {
  Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  return probe.valid() && ::bind(probe.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TEST(HttpServerConcurrency, OptionalIPv6IsSkippedOnlyWithAnIPv4Alternative) {
  if (!ipv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
  NetworkScope scope;
  // An IPv6-only listener holds a port that is free on IPv4.
  Socket holder(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Without this option the socket could claim the port for IPv4 as well, and the server's IPv4
  // entry would fail along with the IPv6 one.
  const int one = 1;
  ::setsockopt(holder.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(holder.fd(), 1);
  // The bind asked for port 0; the number the system chose is read back here, in network byte
  // order.
  socklen_t length = sizeof address;
  ::getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin6_port);

  HttpServer server;
  Err err;
  ASSERT_TRUE(server.addEndpoint(err, new SimpleHttpEndpoint("", nullptr)));
  if (!server.start(err, settingsFor({{"127.0.0.1", port}, {"::1", port}}, 1))) {
    // The port was taken on IPv4 meanwhile.
    GTEST_SKIP() << err.getErrMsg();
  }
  const HttpServer::ListeningAt* listening = nullptr;
  ASSERT_EQ(server.getListeningOn(listening), 2);
  // Compared as a whole, not bit by bit: the IPv4 entry is bound and nothing else, the IPv6 entry
  // is skipped and not bound.
  EXPECT_EQ(listening[0].flags, HttpServer::Bound);
  EXPECT_EQ(listening[1].flags, HttpServer::IPv6Skipped);
  EXPECT_NE(httpExchange(port, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n").find("HTTP/1.1"), std::string::npos);
  // Releases the IPv4 port, so that the last start below can bind its IPv4 entry and fails on the
  // IPv6 one.
  server.stop(0);

  HttpServer alone;
  Err refused;
  // IPv6 is optional here too, but no IPv4 entry has the same port, so skipping would leave the
  // server without a listener. The start fails instead.
  EXPECT_FALSE(alone.start(refused, settingsFor({{"::1", port}}, 1)));
  EXPECT_EQ(refused.getCode(), ErrBindFailed);
  EXPECT_EQ(std::string(refused.getErrMsg()), "IPv6 binding to ::1:" + std::to_string(port) +
                                                   " failed and there was no IPv4 alternative for the same port");
  Err notOptional;
  // With the option off, a busy IPv6 port fails the start even though IPv4 could serve it.
  EXPECT_FALSE(alone.start(notOptional, settingsFor({{"127.0.0.1", port}, {"::1", port}}, 0)));
  EXPECT_EQ(notOptional.getCode(), ErrBindFailed);
}

TEST(HttpServerConcurrency, ServesHttpsWithAGeneratedCertificate) {
  NetworkScope scope;
  TestCertificate certificate;
  ASSERT_EQ(certificate.error(), "");
  const std::string path = certificate.certificatePath();
  TestServer test;
  test.add("/ping/", &answerPong);
  ASSERT_TRUE(test.start(1, &certificate.server));
  EXPECT_TRUE(test.server.isSsl());

  // Connects by name, since verification also compares the host name with the certificate. The
  // generated certificate file serves as the client's CA file.
  httplib::SSLClient client("localhost", test.port);
  client.set_ca_cert_path(path);
  client.enable_server_certificate_verification(true);
  const httplib::Result result = client.Get("/ping/");
  ASSERT_TRUE(result) << static_cast<int>(result.error()) << " " << client.get_openssl_verify_result();
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "pong");
  // The X-SSL headers describe the peer: a cipher, and no client certificate.
  EXPECT_FALSE(result->get_header_value("X-SSL-Cipher").empty());
  EXPECT_FALSE(result->has_header("X-SSL-Subject"));

  // Plain HTTP to the TLS port gets no HTTP answer.
  const std::string plain = test.get("/ping/");
  EXPECT_EQ(plain.find("pong"), std::string::npos);
}

// Runs on every worker and is completed once after that. The members point to locals of the test,
// which is why the test waits for the completion before it reads them and returns.
struct CountingMessage final : RefCountedPostedMessage {
  void run(HttpServerWorkerThread& worker) override {
    // Workers run this at the same time, and the set has no protection of its own.
    std::lock_guard guard(*lock);
    threads->insert(worker.threadId());
    EXPECT_EQ(worker.threadId(), sys::currentThreadId());
  }
  void complete() override { ++*completed; }
  std::mutex* lock;
  std::set<uint32_t>* threads;
  std::atomic<int>* completed;
};

TEST(HttpServerConcurrency, PostsAMessageToEveryWorker) {
  NetworkScope scope;
  TestServer test;
  ASSERT_TRUE(test.start(3));
  std::mutex lock;
  std::set<uint32_t> threads;
  std::atomic<int> completed{0};
  auto* message = new CountingMessage;
  message->lock = &lock;
  message->threads = &threads;
  message->completed = &completed;
  test.server.postToAllWorkers(message);
  for (int i = 0; i < 200 && completed.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  // One completion for three runs. Three distinct thread ids show that the message reached three
  // workers and was not run several times by the same one.
  EXPECT_EQ(completed.load(), 1);
  std::lock_guard guard(lock);
  EXPECT_EQ(threads.size(), 3u);
}

TEST(HttpServerConcurrency, RoutesPumpCommandsToThePumpEndpoint) {
  NetworkScope scope;
  TestServer test;
  // The double gets a pointer to these settings, so the loop below can change its behaviour from
  // one request to the next while the server runs.
  PumpDoubleSettings settings;
  Err err;
  ASSERT_TRUE(test.server.addEndpoint(err, makePumpEndpointDouble("/pump/", &settings))) << err.getErrMsg();
  Err invalid;
  // Keeps ownership: the server refuses this endpoint, so it has to be released here.
  std::unique_ptr<Endpoint> badPath(makePumpEndpointDouble("/nopump", &settings));
  EXPECT_FALSE(test.server.addEndpoint(invalid, badPath.get()));
  EXPECT_STREQ(invalid.getErrMsg(), "pump path must end with a slash");
  ASSERT_TRUE(test.start());

  const struct {
    const char* path;
    bool sessions;
    bool served;
    const char* status;
    std::string body;
  } cases[] = {
      // One open connection (10) and one pump request (3).
      {"/pump/x/downstream?s=7&flag", true, true, "200", "down x/downstream s=7 S=null flag= agent=tester ssl=0 load=13"},
      {"/pump/upstream?S=1", true, true, "200", "up upstream s=null S=found flag=null agent=tester ssl=0 load=13"},
      {"/pump/downstream", false, true, "500", "Invalid pump command"},
      {"/pump/sideways", true, true, "500", "Invalid pump command"},
      {"/pump/", true, true, "500", "Invalid pump command"},
      {"/pump/upstream", true, false, "500", ""},
  };
  for (const auto& c : cases) {
    settings.sessions = c.sessions;
    settings.served = c.served;
    const std::string response = test.get(c.path, "User-Agent: tester\r\n");
    EXPECT_EQ(response.substr(9, 3), c.status) << c.path;
    std::string body = bodyOf(response);
    // Takes the load figure out of the body before the comparison. A value of 23, one foreign
    // connection more, is accepted and written back as 13; a value of 14 fails the remainder test.
    const size_t load = body.find(" load=");
    if (load != std::string::npos) {
      // A test in another process may probe this automatic port (which its
      // stopped server had) and hold a connection open meanwhile: each such
      // connection adds 10.
      const int value = std::stoi(body.substr(load + 6));
      EXPECT_GE(value, 13) << c.path;
      EXPECT_EQ((value - 13) % 10, 0) << c.path;
      body = body.substr(0, load) + " load=13";
    }
    EXPECT_EQ(body, c.body) << c.path;
    // The header belongs to answers the pump gave itself; the "Invalid pump command" and unserved
    // cases are not checked for it.
    if (c.served && c.status == std::string("200")) {
      EXPECT_NE(response.find("\r\nX-Pump: "), std::string::npos) << response;
    }
  }
}

// Counts the requests whose body reached the handler.
std::atomic<int> g_bodiesTaken{0};

int takeBody(SimpleHttpRequest& request, void*) {
  Buffer body;
  request.getRequestBody(body);
  ++g_bodiesTaken;
  request.writeTextResponse(std::to_string(body.getLength()).c_str());
  return 200;
}

TEST(HttpServerConcurrency, BodiesAboveTheEndpointsLimitAreRefusedBeforeTheyAreRead) {
  NetworkScope scope;
  TestServer test;
  // The limit is inclusive, as the cases show: 1000 bytes are taken and 1001 are answered 413. A
  // limit of 0 means none, so 5000 bytes pass on "/open". The pump endpoint follows the same rule
  // with its 500.
  test.add("/small", &takeBody)->setMaxBodyBytes(1000);
  test.add("/open", &takeBody)->setMaxBodyBytes(0);
  PumpDoubleSettings settings;
  Endpoint* pump = makePumpEndpointDouble("/pump/", &settings);
  pump->setMaxBodyBytes(500);
  Err err;
  ASSERT_TRUE(test.server.addEndpoint(err, pump)) << err.getErrMsg();
  ASSERT_TRUE(test.start());

  const auto post = [](const std::string& path, const std::string& length) {
    return "POST " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\nContent-Length: " + length +
           "\r\n\r\n";
  };
  const struct {
    std::string head;
    size_t bodyBytes;
    const char* status;
    int taken;
  } cases[] = {
      {post("/small", "1000"), 1000, "200", 1},
      // Only the head is sent: the refusal cannot wait for the body.
      {post("/small", "1001"), 0, "413", 0},
      {post("/small", "99999999999999"), 0, "413", 0},
      // The parser itself refuses a length beyond 64 bits: no answer.
      {post("/small", "999999999999999999999999"), 0, "", 0},
      {post("/open", "5000"), 5000, "200", 1},
      {post("/pump/upstream?s=1&cid=1", "501"), 0, "413", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    // Reset for each case, so that the count tells whether this very request reached the handler.
    g_bodiesTaken = 0;
    Socket connection = Socket::connectTo(test.port);
    ASSERT_TRUE(connection.send(c.head + std::string(c.bodyBytes, 'b')));
    const std::string response = connection.readAll(20s);
    // Twelve characters cover "HTTP/1.1 " and the three digits of the status.
    EXPECT_EQ(response.substr(0, *c.status ? 12 : 0), *c.status ? std::string("HTTP/1.1 ") + c.status : "") << response;
    EXPECT_TRUE(connection.closedByPeer(20s));
    EXPECT_EQ(g_bodiesTaken.load(), c.taken);
  }

  // A chunked body that grows past the limit ends its connection unread.
  g_bodiesTaken = 0;
  Socket chunked = Socket::connectTo(test.port);
  std::string request = "POST /small HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: "190" is 400 bytes. Four chunks make 1600, and the third already
  // passes the limit with 1200. The length is not announced, so this can be found out only while
  // reading.
  for (int piece = 0; piece < 4; ++piece) request += "190\r\n" + std::string(400, 'c') + "\r\n";
  ASSERT_TRUE(chunked.send(request + "0\r\n\r\n"));
  EXPECT_TRUE(chunked.closedByPeer(20s));
  EXPECT_EQ(g_bodiesTaken.load(), 0);
}

// The connections the server's workers hold, counted on each worker.
struct ConnectionCount final : RefCountedPostedMessage {
  void run(HttpServerWorkerThread& worker) override { *total += static_cast<int>(worker.connections.size()); }
  void complete() override { *done = true; }
  std::atomic<int>* total;
  std::atomic<bool>* done;
};

// Asks the workers and waits for about a second. A timeout gives -1, which the callers' loops
// treat like a count that is still too low.
int openConnections(HttpServer& server) {
  std::atomic<int> total{0};
  std::atomic<bool> done{false};
  auto* message = new ConnectionCount;
  message->total = &total;
  message->done = &done;
  server.postToAllWorkers(message);
  for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(2ms);
  return done.load() ? total.load() : -1;
}

TEST(HttpServerConcurrency, IdleConnectionsAndCrowdingPeersAreCut) {
  NetworkScope scope;
  TestServer test;
  test.add("/", &answerPong);
  // Long enough that no held connection is cut before the crowding one
  // arrives, however slow the machine.
  test.idleTimeoutMs = 1500;
  test.maxConnectionsPerPeer = 3;
  // Connections are spread over both workers.
  ASSERT_TRUE(test.start(2));

  // (A connection that sends nothing is not accepted yet: deferred accept.)
  // A byte, half a request, and idle after an answered request.
  Socket silent = Socket::connectTo(test.port);
  ASSERT_TRUE(silent.send("G"));
  Socket partial = Socket::connectTo(test.port);
  ASSERT_TRUE(partial.send("GET / HTTP/1.1\r\nHost: te"));
  Socket answered = Socket::connectTo(test.port);
  ASSERT_TRUE(answered.send("GET / HTTP/1.1\r\nHost: test\r\n\r\n"));
  EXPECT_NE(answered.readUntil("pong").find("pong"), std::string::npos);
  // Each worker takes its connections in its own time: the fourth comes
  // once all three are held.
  for (int i = 0; i < 500 && openConnections(test.server) < 3; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(openConnections(test.server), 3);
  // The peer holds three: a fourth is closed at once, unanswered.
  Socket crowding = Socket::connectTo(test.port);
  crowding.send("GET / HTTP/1.1\r\nHost: test\r\n\r\n");
  // The request was complete and would have been answered on a free place, so silence shows that
  // the connection was turned away.
  EXPECT_EQ(crowding.readAll(300ms), "");
  for (Socket* connection : {&silent, &partial, &answered}) EXPECT_TRUE(connection->closedByPeer(20s));
  // Their places are free again.
  EXPECT_NE(test.get("/").find("pong"), std::string::npos);
}

// A request head must arrive within the head time from its first byte and
// within 64 KiB: a head dripped a byte now and then, one that stops half-way
// and one that never ends are cut, long before the idle time.
TEST(HttpServerConcurrency, HeadsPastTheirTimeOrSizeAreCut) {
  NetworkScope scope;
  TestServer test;
  test.add("/", &answerPong);
  test.headTimeoutMs = 700;
  ASSERT_TRUE(test.start());
  const auto started = std::chrono::steady_clock::now();
  Socket dripping = Socket::connectTo(test.port);
  ASSERT_TRUE(dripping.send("GET / HTTP/1.1\r\nHost: test\r\n"));
  Socket stopped = Socket::connectTo(test.port);
  ASSERT_TRUE(stopped.send("GET / HT"));
  bool cut = false;
  for (int i = 0; i < 40 && !cut; ++i) {
    // Each byte keeps the connection active but does not extend the head time. The wait for a
    // close also sets the pace, one byte per 100 ms, so the loop would take 4 s if nothing were
    // cut.
    cut = !dripping.send("X") || dripping.closedByPeer(100ms);
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(stopped.closedByPeer(3s));
  // Bounds both cuts together: it is what separates the 700 ms head time from a much longer idle
  // time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  Socket endless = Socket::connectTo(test.port);
  ASSERT_TRUE(endless.send("GET / HTTP/1.1\r\nHost: test\r\n"));
  // A line is 1012 bytes. With the 28 bytes already sent, the 65th line brings the head to 65808
  // and past the 65536 of 64 KiB. Later sends may fail, which ends the loop early.
  const std::string header = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  for (int i = 0; i < 80 && endless.send(header); ++i) {
  }
  EXPECT_TRUE(endless.closedByPeer(3s));
  // A head that arrives whole is served.
  EXPECT_NE(test.get("/").find("pong"), std::string::npos);
}

// The socket's own address as the server names it ("127.0.0.1:port").
std::string localAddress(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Every connection the server cuts or refuses for a limit is told once,
// with the peer's address, the kind of limit and a line naming the socket.
TEST(HttpServerConcurrency, EveryCutConnectionIsToldWithItsSocketAndCause) {
  // Describes one kind of cut. The functions are plain pointers, so the lambdas in the table
  // cannot capture anything and get the server and the list of held sockets as arguments.
  struct Case {
    const char* name;
    void (*limits)(TestServer&);
    // Sends what the server cuts; earlier connections it must hold go to
    // `held`.
    Socket (*provoke)(TestServer& test, std::vector<Socket>& held);
    const char* kind;
    const char* verb;
    const char* reason;
  };
  const Case cases[] = {
      {"a head that stops half-way", [](TestServer& t) { t.headTimeoutMs = 500; },
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("GET / HT");
         return s;
       },
       "head time", "closed the connection of ", "its request head was not whole within 0.5 s"},
      {"a head past 64 KiB", [](TestServer&) {},
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("GET / HTTP/1.1\r\nHost: test\r\n");
         const std::string header = "X-Filler: " + std::string(1000, 'x') + "\r\n";
         for (int i = 0; i < 80 && s.send(header); ++i) {
         }
         return s;
       },
       "head size", "closed the connection of ", "its request head passed 64 KiB"},
      {"a kept-alive connection that falls silent", [](TestServer& t) { t.idleTimeoutMs = 500; },
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("GET / HTTP/1.1\r\nHost: test\r\n\r\n");
         s.readUntil("pong");
         return s;
       },
       "idle time", "closed the connection of ", "it sent nothing for 0.5 s"},
      {"a body longer than the endpoint takes", [](TestServer&) {},
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("POST / HTTP/1.1\r\nHost: test\r\nContent-Length: 1000\r\n\r\n");
         return s;
       },
       "body size", "closed the connection of ",
       "it announced a body of 1000 bytes, answered 413 (the endpoint takes 100)"},
      {"a request line past the parser's limit", [](TestServer&) {},
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         // 9005 bytes without a line end, more than the 8 KiB a request line may have.
         s.send("GET /" + std::string(9000, 'a'));
         return s;
       },
       "request line", "closed the connection of ", "its request line passed 8 KiB"},
      {"a head that does not parse", [](TestServer&) {},
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("G@T / HTTP/1.1\r\nHost: test\r\n\r\n");
         return s;
       },
       "malformed request", "closed the connection of ", "its request does not parse ("},
      {"a chunk size that does not read", [](TestServer&) {},
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("POST / HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n");
         return s;
       },
       "malformed request", "closed the connection of ", "its request does not parse ("},
      {"a body dripped past the body time", [](TestServer& t) { t.bodyTimeoutMs = 500; },
       [](TestServer& test, std::vector<Socket>&) {
         Socket s = Socket::connectTo(test.port);
         s.send("POST / HTTP/1.1\r\nHost: test\r\nContent-Length: 90\r\n\r\n");
         // At most 40 of the 90 announced bytes are sent, so the body cannot become whole by
         // itself. Bytes keep arriving all the while, which leaves the body time as the limit that
         // applies.
         for (int i = 0; i < 40 && s.send("b") && !s.closedByPeer(100ms); ++i) {
         }
         return s;
       },
       "body time", "closed the connection of ", "its request body was not whole within 0.5 s"},
      {"a connection past the address's cap", [](TestServer& t) { t.maxConnectionsPerPeer = 2; },
       [](TestServer& test, std::vector<Socket>& held) {
         for (int i = 0; i < 2; ++i) {
           // Unfinished heads keep both places occupied; the list belongs to the caller, so the
           // sockets stay open after this function returns.
           held.push_back(Socket::connectTo(test.port));
           held.back().send("GET / HTTP/1.1\r\nHost: te");
         }
         // Both are counted before the third arrives.
         for (int i = 0; i < 500 && openConnections(test.server) < 2; ++i) std::this_thread::sleep_for(2ms);
         Socket s = Socket::connectTo(test.port);
         s.send("GET / HTTP/1.1\r\nHost: test\r\n\r\n");
         return s;
       },
       "address cap", "refused a connection from ", "the address holds 2 connections, as many as one may"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkScope scope;
    // A new server for each case, so that its limits and its list of reported cuts contain nothing
    // from the case before.
    TestServer test;
    test.add("/", &answerPong)->setMaxBodyBytes(100);
    c.limits(test);
    ASSERT_TRUE(test.start());
    std::vector<Socket> held;
    // Kept open until the comparison below, since the local address is read from the socket.
    const Socket cut = c.provoke(test, held);
    EXPECT_TRUE(cut.closedByPeer(10s));
    std::vector<TestServer::Cut> cuts;
    // The report may come a little after the client sees the close, so the list is polled until it
    // has an entry.
    for (int i = 0; i < 1000 && (cuts = test.cutsSoFar()).empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].address, "127.0.0.1");
    EXPECT_EQ(cuts[0].kind, c.kind);
    // A reason ending in "(" goes on with the parser's own words.
    const std::string expected = c.verb + localAddress(cut) + ": " + c.reason;
    if (expected.back() == '(')
      EXPECT_EQ(cuts[0].line.substr(0, expected.size()), expected);
    else
      EXPECT_EQ(cuts[0].line, expected);
  }
}

// A request nothing could take is answered when its head is whole: a client
// that sends only the head of a 50 MiB body hears at once, and the server
// holds none of it.
TEST(HttpServerConcurrency, ARequestForAPathNoEndpointServesIsRefusedAtItsHead) {
  NetworkScope scope;
  TestServer test;
  test.add("/known", &takeBody);
  ASSERT_TRUE(test.start());
  Socket socket = Socket::connectTo(test.port);
  // The length is announced but no body byte is sent, so an answer shows that the server decided
  // on the head alone. The held count of 0 at the end confirms that nothing was kept for the
  // refused body.
  ASSERT_TRUE(socket.send("POST /unknown HTTP/1.1\r\nHost: test\r\nContent-Length: 52428800\r\n\r\n"));
  const std::string reply = socket.readUntil("\r\n\r\n");
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 404") << reply;
  EXPECT_TRUE(socket.closedByPeer(10s));
  std::vector<TestServer::Cut> cuts;
  for (int i = 0; i < 1000 && (cuts = test.cutsSoFar()).empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].kind, "no endpoint");
  EXPECT_EQ(cuts[0].line, "closed the connection of " + localAddress(socket) +
                              ": it asked for \"/unknown\", which no endpoint serves, answered 404");
  EXPECT_EQ(test.server.heldBodyBytes(), 0);
}

// The unfinished bodies of all connections together stay within the
// server's total: a body that would pass it is answered 503, whether its
// length says so at its head or its bytes reach it on the way; the bodies
// within it are served, and what a cut body held is free again.
TEST(HttpServerConcurrency, UnfinishedBodiesTogetherStayWithinTheServersTotal) {
  NetworkScope scope;
  TestServer test;
  test.add("/open", &takeBody)->setMaxBodyBytes(0);
  constexpr int64_t kMiB = 1 << 20;
  test.maxHeldBodyBytes = 4 * kMiB;
  ASSERT_TRUE(test.start());
  const auto head = [](int64_t length) {
    return "POST /open HTTP/1.1\r\nHost: test\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  };
  // Waits for the server's own count, since a completed send says only that the bytes are on their
  // way. It gives up after about 4 s and then reports the last state.
  const auto heldReaches = [&](int64_t bytes) {
    for (int i = 0; i < 2000 && test.server.heldBodyBytes() < bytes; ++i) std::this_thread::sleep_for(2ms);
    return test.server.heldBodyBytes() >= bytes;
  };
  // One and a half of the two announced MiB: the body stays unfinished, and its bytes stay in the
  // count.
  const std::string part(kMiB + kMiB / 2, 'b');
  const auto partBytes = static_cast<int64_t>(part.size());
  Socket first = Socket::connectTo(test.port);
  ASSERT_TRUE(first.send(head(2 * kMiB) + part));
  // Makes the order certain: when the second head arrives, 1.5 MiB are held, and its 2 MiB bring
  // that to 3.5, within the total of 4.
  ASSERT_TRUE(heldReaches(partBytes));
  Socket second = Socket::connectTo(test.port);
  ASSERT_TRUE(second.send(head(2 * kMiB) + part));
  ASSERT_TRUE(heldReaches(2 * partBytes));
  // 3 MiB held: an announced 2 MiB would pass 4 MiB.
  Socket announced = Socket::connectTo(test.port);
  ASSERT_TRUE(announced.send(head(2 * kMiB)));
  EXPECT_EQ(announced.readUntil("\r\n\r\n").substr(0, 12), "HTTP/1.1 503");
  EXPECT_TRUE(announced.closedByPeer(10s));
  // A chunked body announces nothing: its bytes pass the total on the way.
  Socket growing = Socket::connectTo(test.port);
  ASSERT_TRUE(growing.send("POST /open HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string reply;
  // A chunk of hexadecimal 40000 is 256 KiB. On top of the 3 MiB held, four fit and the fifth
  // passes the total. Twenty would be 5 MiB, so the loop has enough to send and stops at the first
  // sign of a reply.
  for (int piece = 0; piece < 20 && reply.empty() && growing.send("40000\r\n" + std::string(0x40000, 'c') + "\r\n");
       ++piece)
    growing.readSome(reply, 5ms);
  reply += growing.readUntil("\r\n\r\n");
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 503") << reply.substr(0, 100);
  EXPECT_TRUE(growing.closedByPeer(10s));
  EXPECT_LE(test.server.heldBodyBytes(), 4 * kMiB);
  // The bodies within the total are whole and served.
  for (Socket* socket : {&first, &second}) {
    // Sends the missing half MiB. The answer is the length the handler saw, 2097152, so the
    // refused neighbours cost these bodies no bytes.
    ASSERT_TRUE(socket->send(std::string(kMiB / 2, 'b')));
    EXPECT_EQ(bodyOf(socket->readAll(20s)), std::to_string(2 * kMiB));
  }
  EXPECT_EQ(test.server.heldBodyBytes(), 0);
  std::vector<std::string> kinds;
  for (const TestServer::Cut& cut : test.cutsSoFar()) kinds.push_back(cut.kind);
  // One entry for the body refused by its announced length and one for the chunked body; the two
  // served bodies are not reported.
  EXPECT_EQ(kinds, (std::vector<std::string>{"body memory", "body memory"}));
}

// Addresses that already hold connections share three quarters of the
// total; the rest stays for addresses holding none.
TEST(HttpServerConcurrency, AQuarterOfTheConnectionsStaysForAddressesHoldingNone) {
  NetworkScope scope;
  TestServer test;
  test.add("/", &answerPong);
  // Three quarters of 8 is 6: the first address fills that share with six unfinished requests, so
  // its seventh connection is closed although two places are free.
  test.maxConnections = 8;
  ASSERT_TRUE(test.start());
  std::vector<Socket> held;
  for (int i = 0; i < 6; ++i) {
    held.push_back(Socket::connectTo(test.port));
    ASSERT_TRUE(held.back().send("GET / HTTP/1.1\r\nHost: te"));
  }
  for (int i = 0; i < 500 && openConnections(test.server) < 6; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(openConnections(test.server), 6);
  Socket seventh = Socket::connectTo(test.port);
  seventh.send("GET / HTTP/1.1\r\nHost: test\r\n\r\n");
  EXPECT_EQ(seventh.readAll(300ms), "");
  // Another loopback address that holds no connection yet, so it may use the places kept back.
  Socket other = Socket::connectTo(test.port, "127.0.0.2");
  ASSERT_TRUE(other.valid());
  other.send("GET / HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
  EXPECT_NE(other.readUntil("pong").find("pong"), std::string::npos);
}

TEST(HttpServer, SessionIdsAreUnpredictableAndOwnedByEachServer) {
  HttpServer first;
  HttpServer second;
  // Two servers must not share a source; the distinct addresses are checked before anything is
  // drawn.
  ASSERT_NE(&sessionIdSource(first), &sessionIdSource(second));
  constexpr int kDraws = 2000;
  std::set<uint64_t> seen;
  int ones[64] = {};
  SessionIdSource& source = sessionIdSource(first);
  for (int i = 0; i < kDraws; ++i) {
    // The lock belongs to the source and is held around each draw; next() does not stand alone
    // here.
    std::lock_guard guard(source.lock);
    const uint64_t id = source.next();
    seen.insert(id);
    for (int bit = 0; bit < 64; ++bit) ones[bit] += static_cast<int>((id >> bit) & 1);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kDraws));
  // Each bit is set in about half of the draws (within seven standard
  // deviations): no counter, no fixed bits.
  for (int bit = 0; bit < 64; ++bit) {
    // With 2000 draws a fair bit is set 1000 times on average, with a standard deviation of about
    // 22.4. The bounds are 150 away on either side, so a random source practically never fails.
    EXPECT_GT(ones[bit], 850) << bit;
    EXPECT_LT(ones[bit], 1150) << bit;
  }
  SessionIdSource& other = sessionIdSource(second);
  std::lock_guard guard(other.lock);
  EXPECT_EQ(seen.count(other.next()), 0u);
}

struct StopProbe {
  std::atomic<bool> postponed{false};
  std::atomic<int> ended{0};
  std::atomic<bool> pendingSeen{false};
};

TEST(HttpServerConcurrency, StoppingEndsPostponedRequestsAndTheServerStartsAgain) {
  NetworkScope scope;
  TestServer test;
  StopProbe probe;
  SimpleHttpEndpoint* slow = test.add(
      "/slow/",
      [](SimpleHttpRequest& request, void* data) {
        EXPECT_FALSE(request.serverShutdownPending());
        // Half a minute is far longer than the test takes to reach the stop, so the request is
        // still waiting then and can end only through the shutdown.
        request.postponeResponse(timeval{30, 0}, data);
        // Set after the postponement is registered; the test stops the server once it sees this.
        static_cast<StopProbe*>(data)->postponed = true;
        return 0;
      },
      &probe);
  // The end callback can tell a shutdown from a client that left: the request reports the shutdown
  // as pending, while the first handler saw that it was not. The observation is stored before the
  // counter is raised.
  slow->callbacks.postponedRequestEnded = [](SimpleHttpRequest& request, void* data, void*) {
    static_cast<StopProbe*>(data)->pendingSeen = static_cast<bool>(request.serverShutdownPending());
    ++static_cast<StopProbe*>(data)->ended;
  };
  test.add("/ping/", &answerPong);
  ASSERT_TRUE(test.start(2));
  Socket waiting = Socket::connectTo(test.port);
  ASSERT_TRUE(waiting.send("GET /slow/ HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!probe.postponed.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(probe.postponed.load());
  test.server.stop(0);
  // Checked without waiting, so the callback must have run by the time stop returns.
  EXPECT_EQ(probe.ended.load(), 1);
  EXPECT_TRUE(probe.pendingSeen.load());
  EXPECT_TRUE(waiting.closedByPeer(20s));

  // The endpoints stay registered through a stop; the second start serves "/ping/" without adding
  // it again.
  ASSERT_TRUE(test.start(2));
  EXPECT_EQ(bodyOf(test.get("/ping/")), "pong");
}

TEST(HttpServerConcurrency, LibraryShutdownStopsRunningServers) {
  // Held by pointer so that the scope can end while the server object still exists, the reverse of
  // the order in the other tests.
  auto scope = std::make_unique<NetworkScope>();
  TestServer test;
  test.add(kProbePath, &answerProbe);
  ASSERT_TRUE(test.start());
  ASSERT_TRUE(answersProbe(test));
  scope.reset();
  EXPECT_FALSE(answersProbe(test));
  const HttpServer::ListeningAt* listening = nullptr;
  // The object outlives the shutdown and can still be asked for its entries; the one it had is no
  // longer marked as bound.
  test.server.getListeningOn(listening);
  EXPECT_EQ(listening->flags & HttpServer::Bound, 0u);
}

}  // namespace
}  // namespace Morvo::Networking
