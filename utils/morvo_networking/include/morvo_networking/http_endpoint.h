#pragma once
// The HTTP(S) server: an owner registers endpoints (URL path prefixes with
// handlers) and starts the server on a list of addresses. One acceptor thread
// ("MNsacceptor") owns the listening sockets; worker threads ("MNsworker")
// parse the requests and call the handlers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <kutils/strings/charstring.h>
#include <kutils/storage/table.h>

#include "morvo_networking/address_and_port.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/eventloop.h"
#include "morvo_networking/export.h"
#include "morvo_networking/http_headers.h"
#include "morvo_networking/threads.h"

struct evhtp;
struct evhtp_request;
struct timeval;

namespace Morvo {
class Err;
}

namespace Morvo::Networking {

class HttpServer;
class HttpServerWorkerThread;
class ServerSSLConfiguration;
struct HttpServerRecord;
struct PumpRequest;
struct RequestState;

class MORVO_API Endpoint {
 public:
  enum Flags : uint32_t {
    SimpleHttp = 0x1,
    // Set by `start` on the endpoint with the empty path.
    DefaultEndpoint = 0x2,
    Pump = 0x4,
    // Replies go out with chunked transfer encoding.
    ChunkedReplies = 0x8,
  };

  virtual ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // The URL path prefix; empty for the default endpoint.
  const KUtils::CharString& getPath() const { return m_path; }
  HttpServer* getServer() const { return m_server; }
  void* getUserData() const { return m_userData; }
  uint32_t getFlags() const { return m_flags; }
  void setChunkedReplies(bool chunked) { m_flags = chunked ? (m_flags | ChunkedReplies) : (m_flags & ~ChunkedReplies); }
  // The largest request body the endpoint takes. A request that announces
  // more is answered 413 before any of its body is read; a chunked body
  // that grows past it ends its connection. 0 lifts the limit.
  uint64_t getMaxBodyBytes() const { return m_maxBodyBytes; }
  void setMaxBodyBytes(uint64_t bytes) { m_maxBodyBytes = bytes; }

 protected:
  Endpoint(const KUtils::CharString& path, void* userData, uint32_t flags);

 private:
  friend class HttpServer;
  friend struct ServerDispatch;
  KUtils::CharString m_path;
  Endpoint* m_next = nullptr;
  HttpServer* m_server = nullptr;
  void* m_userData;
  uint32_t m_flags;
  uint64_t m_maxBodyBytes;
};

// The request a simple endpoint's handler works on. Valid only inside the
// handler call (or the postponed-response call) that received it, on that
// worker thread.
class MORVO_API SimpleHttpRequest {
 public:
  enum Flags : uint32_t { AbortRequested = 0x1, PostponeRequested = 0x2, ResponsePostponed = 0x4 };
  enum UrlForm : int32_t { FullPath = 0, EndpointRelative = 1 };

  // A parsed "multipart/form-data" body. Items refer to their data by offset
  // into one contiguous copy of the body.
  class MORVO_API MultipartForm {
   public:
    struct Item {
      Headers headers;  // in unquote mode
      uint64_t offset = ~uint64_t{0};
      uint32_t length = ~uint32_t{0};
      Item* next = nullptr;
    };

    MultipartForm() = default;
    MultipartForm(const MultipartForm&) = delete;
    MultipartForm& operator=(const MultipartForm&) = delete;
    ~MultipartForm();

    // Null when the form has no body bytes, the item is null or empty.
    const uint8_t* getDataBytes(const Item* item) const;
    void append(Item* item);

    KUtils::CharString preamble;  // lines before the first delimiter, joined with "\n"
    KUtils::CharString epilogue;  // bytes after the close delimiter line
    Item* first = nullptr;
    Item* last = nullptr;
    Buffer body;
    const uint8_t* bytes = nullptr;
  };

  const char* getMethod() const;
  // The first query argument named so (case ignored); "" for an argument
  // without value; null when absent.
  const char* getQueryParam(const char* name) const;
  // The path (form 0) or the path after the endpoint's prefix (form 1), with
  // "?" and the raw query appended when there is one.
  KUtils::CharString getUrl(UrlForm form) const;
  // In external-strings mode over the library's header storage.
  Headers& requestHeaders();
  Headers& responseHeaders();
  // Moves the whole request body into `out` (a second call gives nothing).
  void getRequestBody(Buffer& out);
  void writeResponse(Buffer& bytes);
  void writeResponse(const unsigned char* bytes, int length);
  void writeTextResponse(const char* text);
  // 0 and null: not a multipart form; 1 and the form (parsed once, cached);
  // 2 and null: malformed content type or body.
  int isMultipartForm(const MultipartForm** out);
  // When the handler returns, the connection is closed without a reply.
  void abortThisConnection();
  // The reply is left to the postponed-response handler, called after
  // `delay` with `data`.
  void postponeResponse(const timeval& delay, void* data);
  mgbool serverShutdownPending() const;
  uint32_t getFlags() const { return m_flags; }

 protected:
  SimpleHttpRequest(evhtp_request* request, RequestState* state) : m_request(request), m_state(state) {}
  ~SimpleHttpRequest() = default;
  SimpleHttpRequest(const SimpleHttpRequest&) = delete;
  SimpleHttpRequest& operator=(const SimpleHttpRequest&) = delete;

  uint32_t m_flags = 0;
  evhtp_request* m_request;
  RequestState* m_state;
};

class MORVO_API SimpleHttpEndpoint final : public Endpoint {
 public:
  static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t{64} << 20;

  struct Callbacks {
    uint64_t size = sizeof(Callbacks);
    // The HTTP status to send; negative: this endpoint does not handle the
    // request.
    int (*requestHandler)(SimpleHttpRequest& request, void* userData) = nullptr;
    int (*postponedResponseHandler)(SimpleHttpRequest& request, void* userData, void* postponeData) = nullptr;
    // The request ended while its response was still postponed.
    void (*postponedRequestEnded)(SimpleHttpRequest& request, void* userData, void* postponeData) = nullptr;
  };

  SimpleHttpEndpoint(const KUtils::CharString& path, void* userData);

  Callbacks callbacks;
};

// A request under a pump endpoint's path, as its transport sees it.
class MORVO_API IncomingPumpConnectionRequest {
 public:
  enum Options : uint32_t {
    // Upstream chunks must carry the session's secret ID.
    RequireSecretId = 0x100000,
    // Upstream chunks must carry a payload checksum.
    RequireChecksum = 0x200000,
  };
  enum GCIPResult : int32_t {
    GCIP_NoPeer = 0,
    GCIP_Direct = 1,
    // The client's address came from X-Forwarded-For; the peer is a proxy.
    GCIP_Forwarded = 2,
    // X-Forwarded-For is there but names no address: only the proxy is known.
    GCIP_ProxyOnly = 3,
  };

  explicit IncomingPumpConnectionRequest(PumpRequest& request) : m_request(&request) {}

  GCIPResult getOriginatingClientIP(IP& client, IP& proxy) const;
  // The text sent with a refusal; at most 198 characters are kept.
  void setRefuseMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const KUtils::CharString& getRefuseMessage() const { return m_refusal; }

  // The path after the endpoint's prefix (case ignored); "" when the path
  // does not start with it.
  KUtils::CharString getUrlExtensions() const;
  // The first query argument named exactly so; "" without value; null when
  // absent.
  const char* getUrlParam(const char* name) const;
  mgbool isSsl() const;
  Headers& requestHeaders();
  Headers& responseHeaders();

  uint32_t options = RequireSecretId;

 private:
  PumpRequest* m_request;
  KUtils::CharString m_refusal;
};

// A message posted to every worker thread of a server: each worker runs it
// once, and the last one completes it and deletes it.
class MORVO_API RefCountedPostedMessage {
 public:
  RefCountedPostedMessage() = default;
  RefCountedPostedMessage(const RefCountedPostedMessage&) = delete;
  RefCountedPostedMessage& operator=(const RefCountedPostedMessage&) = delete;

  virtual void run(HttpServerWorkerThread& worker) = 0;
  virtual void complete() = 0;
  virtual ~RefCountedPostedMessage() = default;

 private:
  friend class HttpServer;
  friend struct ServerDispatch;
  std::atomic<int32_t> m_references{0};
  // Set until the message is posted: such a message completes at its first
  // run.
  bool m_singleUse = true;
};

class MORVO_API HttpServer final : public LongLivedThread, public IEventLoopThread {
 public:
  enum ListenFlags : uint32_t { Bound = 0x1, IPv6Skipped = 0x2 };
  enum StopFlags : uint32_t { StopForce = 0x1, StopFromDestructor = 0x2 };

  struct ListeningAt {
    evhtp* listener = nullptr;  // set by `start`
    uint32_t flags = 0;         // set by `start`
    // -1 chooses a free port, which `start` writes back.
    int32_t port = -1;
    // All zero is the IPv6 wildcard.
    IP address;
  };

  struct ServerSettings {
    int32_t size = sizeof(ServerSettings);
    // Per listen address; 0 means 4.
    int32_t workerThreads = 0;
    KUtils::Table<ListeningAt, 100> listenOn;
    // Non-null makes every listener HTTPS.
    ServerSSLConfiguration* tls = nullptr;
    // An IPv6 address whose port is in use may be skipped when an IPv4
    // address with the same port is listed.
    int32_t ipv6Optional = 0;
    // Limits on what one peer can make the server hold; 0 takes the
    // default, a negative value lifts the limit. A connection that sends
    // nothing while the server waits for a request is closed after the
    // idle time; one whose peer takes none of the pending output, after the
    // write time. Connections from one address beyond the cap are closed
    // at once, and so are connections beyond the total cap; an address
    // that holds a connection may take another only while three quarters
    // of the total are not in use, the rest stays for addresses holding
    // none. A request head (its line and headers) must arrive within the
    // head time from its first byte, in at most kMaxHeadBytes, or its
    // connection is closed. A request body must be whole within the body
    // time from the end of its head, and the unfinished bodies of all
    // connections together hold at most maxHeldBodyBytes: a request whose
    // body would pass it is answered 503 and its connection closed.
    int32_t idleTimeoutMs = 0;
    int32_t writeTimeoutMs = 0;
    int32_t maxConnectionsPerPeer = 0;
    int32_t maxConnections = 0;
    int32_t headTimeoutMs = 0;
    int32_t bodyTimeoutMs = 0;
    int64_t maxHeldBodyBytes = 0;
    // Told of every connection the server refuses or cuts for a limit
    // above, a body past its endpoint's, a request no endpoint could take,
    // a request line past the parser's limit or a request that does not
    // parse: the peer's address without
    // its port, a short kind of the cause, and a line that names the
    // socket's address and the cause. Called on the server's threads, so
    // it must be thread-safe and quick (a rate-limited log, for instance).
    std::function<void(const std::string& address, const char* kind, const std::string& line)> connectionCut;
  };
  static constexpr int32_t kDefaultIdleTimeoutMs = 120000;
  static constexpr int32_t kDefaultWriteTimeoutMs = 60000;
  static constexpr int32_t kDefaultMaxConnectionsPerPeer = 64;
  static constexpr int32_t kDefaultMaxConnections = 1024;
  static constexpr int32_t kDefaultHeadTimeoutMs = 10000;
  static constexpr int32_t kDefaultBodyTimeoutMs = 60000;
  static constexpr int64_t kDefaultMaxHeldBodyBytes = int64_t{64} << 20;
  static constexpr size_t kMaxHeadBytes = 64 << 10;

  HttpServer();
  ~HttpServer() override;

  // The server takes ownership of the endpoint.
  mgbool addEndpoint(Err& err, Endpoint* endpoint);
  // Only while stopped.
  void destroyAllEndpoints();
  mgbool start(Err& err, const ServerSettings& settings);
  void stop(uint32_t flags);
  // The number of listen entries; after `start` they hold the bound ports.
  int getListeningOn(const ListeningAt*& out) const;
  mgbool isSsl() const;
  // The bytes of unfinished request bodies the connections hold now.
  int64_t heldBodyBytes() const;
  // Runs the message once on every registered worker thread.
  void postToAllWorkers(RefCountedPostedMessage* message);

  EventLoopEngine* getEventLoopEngine() override;
  void eventFired(EventLoopEvent* event, mgbool timedOut) override;
  mgbool notificationReceived(uint32_t kind, uint32_t value, uint64_t data) override;

 protected:
  void run() override;
  mgbool initialize(Err& err, void* argument) override;

 private:
  friend struct ServerDispatch;

  // 0 running or stopped; 1 stop requested; 2 stop forced or from the
  // destructor.
  std::atomic<int32_t> m_stopMode{0};
  Endpoint* m_firstEndpoint = nullptr;
  Endpoint* m_lastEndpoint = nullptr;
  std::atomic<int32_t> m_running{0};
  HttpServerRecord* m_record;
};

}  // namespace Morvo::Networking
