#pragma once
// The HTTP client: HTTP/1.1 requests to one server over one connection at a
// time, reported through callbacks. The network work of a client runs on one
// HTTP client worker thread of the networking context; the owner's calls
// validate, post commands to that thread and wait for them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <sys/time.h>

#include <kutils/strings/charstring.h>

#include "morvo_networking/address_and_port.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/eventloop.h"
#include "morvo_networking/export.h"
#include "morvo_networking/http_headers.h"

namespace Morvo {
class Err;
class OneShotEvent;
}  // namespace Morvo

namespace Morvo::Networking {

class ClientSSLConfiguration;
class HttpClient;
class HttpClientWorkerThread;
struct WorkerCommand;
class HttpSyncResult;
struct HttpClientState;
struct QueuedRequest;

// The caller's token of a request and the id of a queued request: opaque
// values handed back by the callbacks.
struct ReqTokenGeneralType;
struct ReqIDGeneralType;

class MORVO_API Response {
 public:
  enum Flags : uint32_t { LengthKnown = 0x1 };

  // Moves the body received so far into `out`.
  void getResponseData(Buffer& out);

  uint32_t status = 0;
  uint32_t flags = 0;
  int64_t contentLength = -1;
  // In external-strings mode over the library's header storage.
  Headers headers;
  int64_t bytesReceived = 0;
  const QueuedRequest* request = nullptr;
  Buffer body;
};

class MORVO_API HttpClient {
 public:
  enum Flags : uint32_t {
    KeepAlive = 0x1,
    Pipelined = 0x2,
    Idle = 0x4,
    Connected = 0x8,
    // Redirects are delivered as responses instead of followed.
    NoRedirects = 0x10,
    PumpTransport = 0x100,
  };
  enum Mode : uint32_t { ClassicMode = 1, KeepAliveMode = 2, PipelinedMode = 3 };
  enum Method : uint32_t { Get = 1, Post = 2, MethodMask = 0x3F };

  // Error types: the low 12 bits name the failure, the high bits qualify it.
  enum ErrorType : uint32_t {
    TcpError = 1,
    Timeout = 2,
    RequestNotMade = 3,
    WeClosed = 4,
    ProtocolError = 5,
    ServerDisconnected = 6,
    ConnectionRefused = 8,
    ConnectionAborted = 9,
    OnEstablishedConnection = 0x1000,
    NoConnection = 0x2000,
    NotSent = 0x4000,
    FromRequestHook = 0x8000,
  };

  struct RequestInfo {
    uint64_t size = sizeof(RequestInfo);
    HttpClient* client;
    uint64_t requestId;
    void* userData;
  };

  struct Callbacks {
    struct ResponseErrorInfo {
      uint32_t type;
      int32_t osError;  // -1 when none
      // Set to 1 by the callback: a not-yet-connected request stays queued
      // for another try.
      uint32_t retry;
    };
    struct ProgressInfo {
      uint32_t size = sizeof(ProgressInfo);
      uint32_t cancel = 0;  // set by the callback to stop the request
      int32_t percent = -1;
      uint64_t bytesReceived = 0;
    };

    uint64_t size = sizeof(Callbacks);
    // A request left the queue; the int is 1 when no connection is open.
    void (*requestDoneCb)(const RequestInfo* info, ReqTokenGeneralType* token, int noConnection) = nullptr;
    // Required: the whole response arrived (any status).
    void (*responseCompletedCb)(const RequestInfo* info, ReqTokenGeneralType* token, Response* response) = nullptr;
    void (*progressCb)(const RequestInfo* info, ReqTokenGeneralType* token, ProgressInfo* progress,
                       Response* response) = nullptr;
    void (*responseErrorCb)(const RequestInfo* info, ResponseErrorInfo* error, ReqTokenGeneralType* token) = nullptr;
    // Once after each change of server: [0] TLS in use, [1] through a proxy.
    void (*connectionInfoCb)(HttpClient* client, void* userData, ReqTokenGeneralType* token,
                             const int info[2]) = nullptr;
    // 0 when the client starts working, 1 when it becomes idle.
    void (*busyStateCb)(void* userData, int idle) = nullptr;
    timeval progressInterval{1, 0};
  };

  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // False without an error for a null host or a port below 1. `ip`, when it
  // holds a usable address, is taken instead of resolving the host, and
  // receives the resolved one otherwise.
  mgbool setServer(Err& err, const char* host, int port, IP* ip);
  // "http://", "https://" (TLS) or a bare host, optionally with a port; the
  // rest from the first "/" on goes to `path`.
  mgbool setServerFromUrl(Err& err, const char* url, KUtils::CharString* path);
  // A null host removes the proxy.
  mgbool setProxyServer(Err& err, const char* host, int port);
  mgbool setSSLContext(Err& err, const ClientSSLConfiguration* configuration);
  const ClientSSLConfiguration* getSSLContext() const { return m_tls; }
  // The default request headers: a copy owning its strings, or the list
  // itself taken over.
  mgbool setHeaders(Err& err, Headers& headers, mgbool copy);
  const Headers& getHeaders() const;
  mgbool setCallbacks(Err& err, const Callbacks& callbacks, void* userData);
  void getCallbacks(Callbacks& callbacks, void*& userData) const;
  // Null unsets it (always allowed).
  mgbool setConnectionTimeout(Err& err, const timeval* timeout);
  mgbool getConnectionTimeout(timeval& timeout) const;
  mgbool setRequestTimeout(Err& err, const timeval* timeout);
  mgbool getRequestTimeout(timeval& timeout) const;
  // The largest response body the client takes (0: no limit); a larger one
  // fails its request with ProtocolError as soon as it is announced or
  // grows past it.
  static constexpr uint64_t kDefaultMaxResponseBytes = uint64_t{1} << 30;
  void setMaxResponseBytes(uint64_t bytes) { m_maxResponseBytes = bytes; }
  uint64_t getMaxResponseBytes() const { return m_maxResponseBytes; }
  mgbool setMode(Err& err, unsigned mode);
  mgbool setExtraFlags(Err& err, unsigned mask, unsigned value);

  // Queues one request; true when the worker accepted it. `id` (optional)
  // receives the request's id.
  mgbool request(Err& err, const char* path, unsigned method, ReqTokenGeneralType* token, Buffer* body,
                 ReqIDGeneralType** id);
  // The blocking form: a new result to free with HttpSyncResult::Delete, or
  // null with the error. A request still under way at the client's sync
  // deadline is given up: the connection closes and the result carries
  // error type Timeout.
  HttpSyncResult* requestSync(Err& err, const char* path, unsigned method, Buffer* body);
  // The longest `requestSync` waits, in milliseconds (0: no limit).
  static constexpr uint32_t kDefaultSyncDeadlineMs = 300000;
  void setSyncDeadline(uint32_t milliseconds) { m_syncDeadlineMs = milliseconds; }
  uint32_t getSyncDeadline() const { return m_syncDeadlineMs; }
  // Blocks until the request has left the queue; null waits until the
  // client is idle.
  void waitForRequestCompletion(ReqIDGeneralType* id);
  // Resets `event` and sets it when that happens.
  void waitForRequestCompletion(ReqIDGeneralType* id, OneShotEvent* event);
  // Fails every queued request and closes the connection.
  void disconnect();

  uint32_t getFlags() const { return m_flags.load(); }
  // The worker thread that runs the client's requests; null before the
  // first request.
  HttpClientWorkerThread* getWorker() const;
  // The first request of a client without a worker goes to this one, so
  // that clients working together share one thread.
  void bindToWorker(HttpClientWorkerThread* worker);

  static void getResponseErrorText(unsigned type, int osError, KUtils::CharString& out);
  static void getResponseErrorText(const Callbacks::ResponseErrorInfo& error, KUtils::CharString& out);
  static bool httpClientDoWorkFunc(uint16_t value, void* owner);

 private:
  friend class HttpClientPool;
  friend struct HttpClientState;
  friend void executeClientCommand(HttpClientWorkerThread* worker, WorkerCommand* command);

  bool isIdleAndUnconnected() const { return (getFlags() & (Idle | Connected)) == Idle; }
  // Whether the client's worker thread can take work (true before the first
  // request attaches the client).
  bool workerAvailable() const;

  std::atomic<uint32_t> m_flags{Idle | KeepAlive};
  std::unique_ptr<HttpClientState> m_state;
  int32_t m_port = 0;
  IP m_serverAddress;
  KUtils::CharString m_hostName;
  DoWorkEvent<&HttpClient::httpClientDoWorkFunc> m_workEvent;
  const ClientSSLConfiguration* m_tls = nullptr;
  std::atomic<uint64_t> m_maxResponseBytes{kDefaultMaxResponseBytes};
  std::atomic<uint32_t> m_syncDeadlineMs{kDefaultSyncDeadlineMs};
  IP m_proxyAddress;
  int32_t m_proxyPort = -1;
};

// The outcome of `requestSync`.
class MORVO_API HttpSyncResult {
 public:
  HttpSyncResult() = default;
  HttpSyncResult(const HttpSyncResult&) = delete;
  HttpSyncResult& operator=(const HttpSyncResult&) = delete;
  ~HttpSyncResult();

  KUtils::CharString getUserErrorMsg() const;
  static void Delete(HttpSyncResult*& result);

  uint32_t errorType = 0;
  int32_t osError = 0;
  // Own copies of the response headers.
  Headers headers;
  // A heap copy followed by a NUL byte; null for an empty body.
  char* body = nullptr;
  int64_t bodyLength = -1;  // -1 until a response arrived
  int32_t status = 0;       // -1 after an error
};

// A fixed array of clients configured alike.
class MORVO_API HttpClientPool {
 public:
  HttpClientPool() = default;
  HttpClientPool(const HttpClientPool&) = delete;
  HttpClientPool& operator=(const HttpClientPool&) = delete;
  ~HttpClientPool();

  mgbool initialize(int count);
  void destroy();
  int count() const { return m_count; }
  HttpClient* client(int index) const { return index >= 0 && index < m_count ? m_clients[index].get() : nullptr; }
  // Round-robin: the first client that is idle or pipelined and whose worker
  // can take work; its index in `index` (-1 when none).
  HttpClient* findAvailable(int* index);
  // As findAvailable; when every client is busy, waits until one becomes
  // idle and tries once more.
  HttpClient* waitAvailable(int* index);

  // Each applied to every client in order, stopping at the first failure.
  mgbool setServer(Err& err, const char* host, int port);
  mgbool setProxyServer(Err& err, const char* host, int port);
  mgbool setSSLContext(Err& err, const ClientSSLConfiguration* configuration);
  mgbool setRequestTimeout(Err& err, const timeval* timeout);
  mgbool setMode(Err& err, unsigned mode);
  mgbool setExtraFlags(Err& err, unsigned mask, unsigned value);
  mgbool setCallbacks(Err& err, const HttpClient::Callbacks& callbacks, void* userData);
  // Copies to every client but the last, which takes the list over unless
  // `copy` is set.
  mgbool setHeaders(Err& err, Headers& headers, mgbool copy);

 private:
  bool ready(Err& err) const;

  std::unique_ptr<std::unique_ptr<HttpClient>[]> m_clients;
  int32_t m_count = 0;
  int32_t m_next = 0;  // -1 after destroy
};

}  // namespace Morvo::Networking
