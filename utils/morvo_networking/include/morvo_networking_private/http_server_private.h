#pragma once
// The server's per-worker, per-connection and per-request records, shared
// with the pump transport that serves pump endpoints. Everything here is
// touched only on the worker thread that owns the connection, except the
// worker's load and pending-message count.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <sys/time.h>

#include <kutils/strings/charstring.h>

#include "morvo_networking/buffer.h"
#include "morvo_networking/eventloop.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/http_headers.h"
#include "morvo_networking/pump.h"

struct bufferevent;
struct evhtp_connection;
struct evthr;
struct event;

namespace Morvo::Networking {

struct ServerConnection;

// A pump session attached to a server connection hears of its end.
class ServerConnectionListener {
 public:
  virtual void connectionClosed(ServerConnection& connection) = 0;

 protected:
  ~ServerConnectionListener() = default;
};

struct ServerConnection {
  evhtp_connection* connection = nullptr;
  HttpServerWorkerThread* worker = nullptr;
  // The one pump session the connection serves, with the use it holds: a
  // session outlives every connection that may still call into it.
  ServerConnectionListener* pumpSession = nullptr;
  PumpSessionRef pumpSessionUse;
  std::list<ServerConnection*>::iterator position;
  // The peer address this connection counts against; empty when uncounted.
  std::string peer;
  // The peer's address and "address:port", for the line of a cut.
  std::string address;
  std::string socket;
  // Why the server cut the connection (null: it did not), told when it
  // ends.
  const char* cutKind = nullptr;
  std::string cutReason;
  // The server's write time-out, which a pump downstream keeps when it
  // gives up the idle time-out.
  timeval writeTimeout{};
  bool hasWriteTimeout = false;
  // The current request's body so far, and the most its endpoint takes.
  uint64_t bodyBytes = 0;
  uint64_t bodyLimit = 0;
  // The bytes of the unfinished body that count against the server's
  // total of held bodies; the body began arriving at `bodyBegan` and must
  // be whole within the body time while `bodyArriving`.
  uint64_t heldBodyBytes = 0;
  bool bodyArriving = false;
  std::chrono::steady_clock::time_point bodyBegan;
  // The current request was refused before its body: the body is
  // discarded, the request never reaches an endpoint, and the connection
  // ends once the refusal has gone out.
  bool refused = false;
  // The connection ended because its peer stopped reading or writing.
  bool timedOut = false;
  // The next bytes start a request line; until it is whole they wait in
  // `heldLine` instead of reaching libevhtp's read callback, `libraryRead`.
  bool awaitingRequestLine = true;
  Buffer heldLine;
  // The head of the current request began arriving (its first byte) at
  // `headBegan`, until its headers are whole; its headers' bytes so far.
  bool headArriving = false;
  std::chrono::steady_clock::time_point headBegan;
  size_t headBytes = 0;
  void (*libraryRead)(bufferevent*, void*) = nullptr;
};

struct PumpRequest {
  evhtp_request* request = nullptr;
  Endpoint* endpoint = nullptr;
  HttpServerWorkerThread* worker = nullptr;
  ServerConnection* connection = nullptr;
  Headers responseHeaders;
  Headers requestHeaders;
  bool requestHeadersConverted = false;
  std::list<PumpRequest*>::iterator position;
};

// What an endpoint with the pump flag provides to receive its requests.
class PumpEndpointBase : public Endpoint {
 public:
  // Checked when the endpoint is added to a server.
  virtual mgbool validatePath(Err& err) = 0;
  // Whether new sessions may be requested (the connection callback is set).
  virtual bool acceptsSessions() const = 0;
  // Each answers the request itself; false makes the server reply 500.
  virtual bool serveDownstream(PumpRequest& request) = 0;
  virtual bool serveUpstream(PumpRequest& request) = 0;
  // Called once a request's head is whole, before any of its body is
  // read: a request nothing here could take is answered at once and true
  // is returned, with the reason for the server's line.
  virtual bool answeredAtHead(evhtp_request* request, std::string& reason) const = 0;

 protected:
  PumpEndpointBase(const KUtils::CharString& path, void* userData) : Endpoint(path, userData, Pump) {}
};

// The request state of a simple endpoint's request; the request object the
// handler sees is its first part.
struct RequestState : SimpleHttpRequest {
  enum ParseFlags : uint32_t { HeadersConverted = 0x1, MultipartError = 0x4, BoundaryFound = 0x8 };

  RequestState(evhtp_request* request, SimpleHttpEndpoint* endpoint, HttpServerWorkerThread* worker);
  ~RequestState();

  evhtp_request* request() const { return m_request; }
  uint32_t& flags() { return m_flags; }
  // Converts the library's request headers on first use.
  Headers& convertedRequestHeaders();

  SimpleHttpEndpoint* endpoint;
  HttpServerWorkerThread* worker;
  std::list<RequestState*>::iterator position;
  void* postponeData = nullptr;
  EventLoopTimer postponeTimer;
  Headers responseHeaders;
  Headers requestHeaders;
  uint32_t parseFlags = 0;
  KUtils::CharString boundary;
  std::unique_ptr<SimpleHttpRequest::MultipartForm> form;
};

// Parses a "multipart/form-data" body with the given boundary; the form takes
// the body's bytes. Null when the body is malformed (the bytes are gone).
MORVO_API std::unique_ptr<SimpleHttpRequest::MultipartForm> parseMultipartBody(Buffer& body, const char* boundary);

// The server's source of pump session and secret IDs: unpredictable 64-bit
// values from OpenSSL's private generator, which draws its seed from the
// operating system's random source. Callers draw under `lock`, the server's
// session-ID lock, so that picking an ID and checking it is unused is one
// step.
class MORVO_API SessionIdSource {
 public:
  SessionIdSource() = default;
  SessionIdSource(const SessionIdSource&) = delete;
  SessionIdSource& operator=(const SessionIdSource&) = delete;

  uint64_t next();

  std::mutex lock;
};

MORVO_API SessionIdSource& sessionIdSource(HttpServer& server);

// Stops every running server; the networking context's shutdown calls it.
void stopRunningHttpServers();

class MORVO_API HttpServerWorkerThread final : public IEventLoopThread {
 public:
  // Load of one open connection and of one open pump request.
  static constexpr int32_t kConnectionLoad = 10;
  static constexpr int32_t kPumpRequestLoad = 3;

  HttpServerWorkerThread(HttpServer* server, evthr* thread);
  virtual ~HttpServerWorkerThread();

  EventLoopEngine* getEventLoopEngine() override { return &engine; }
  // From any thread: queues the message to run on this worker. Never fails,
  // so a busy worker cannot miss a session's release.
  void post(RefCountedPostedMessage* message);
  // On the worker: runs the queued messages.
  void runPosted();
  void eventFired(EventLoopEvent*, mgbool) override {}

  HttpServer* server() const { return m_server; }
  evthr* thread() const { return m_thread; }
  event_base* base() const { return m_base; }
  uint32_t threadId() const { return m_threadId; }
  int32_t load() const { return m_load.load(); }
  void addLoad(int32_t delta) { m_load += delta; }

  std::atomic<int32_t> pendingMessages{0};
  std::list<RequestState*> requests;
  std::list<PumpRequest*> pumpRequests;
  std::list<ServerConnection*> connections;
  // The connection whose bytes libevhtp is handling, cleared if it ends
  // meanwhile.
  ServerConnection* reading = nullptr;
  // Set while the server closes down: the worker reports when its last
  // connection is gone.
  bool closing = false;
  EventLoopEngine engine;

 private:
  std::atomic<int32_t> m_load{0};
  std::mutex m_postedLock;
  std::deque<RefCountedPostedMessage*> m_posted;
  event* m_postedEvent = nullptr;
  HttpServer* m_server;
  evthr* m_thread;
  event_base* m_base;
  uint32_t m_threadId;
};

}  // namespace Morvo::Networking
