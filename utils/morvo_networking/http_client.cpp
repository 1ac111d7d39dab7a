/*
 * Runs HTTP requests over libevhtp connections that live on a worker thread's event loop.
 * HttpClient's calls travel as WorkerCommands to executeClientCommand(), which works on
 * HttpClientState: workQueue() opens a connection or sends the next request, and the libevhtp
 * hooks carry the front request through headers and body to the owner's callbacks. Failures pass
 * through reportFailure(), which tries again or empties the queue. Server, callbacks and time-outs
 * are set while the client is idle and unconnected, before the first request. requestSync() and
 * HttpClientPool are built on these same calls.
 */
#include "morvo_networking/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking_private/http_client_worker.h"
#include "morvo_networking_private/http_common.h"
#include "morvo_networking_private/reconnect_delay.h"
#include "morvo_networking_private/socket_reads.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {

namespace {

constexpr char kUserAgent[] = "MorvoNetworking";
// Redirects followed for one request before it fails as a protocol error.
constexpr int kMaxRedirects = 10;
// How long the server gets to close the connection itself after it announced "Connection: close".
// When the time is up, onCloseDelayTimer() closes it from this side.
constexpr timeval kCloseDelayTls{1, 0};
constexpr timeval kCloseDelayPlain{0, 500000};
// Bounds the host and port part of a URL together; the test is "not less than", so 260 characters
// is the longest text accepted.
constexpr size_t kMaxHostLength = 261;
constexpr const char* kNoIpv6Variable = "KELO_MORVO_NETWORKING_NO_IPV6";
// Headers that carry credentials: they do not follow a redirect to another
// host.
constexpr const char* kCredentialHeaders[] = {"Authorization", "Proxy-Authorization", "Cookie"};

// Connection state kept by the worker. RequestWriting lasts from send() until the output has
// drained, Closing covers the moments in which the client itself drops a connection, and
// CloseDelayArmed and ReconnectPending each mirror a running timer that workQueue() has to wait
// for.
enum StateFlags : uint32_t {
  RequestWriting = 0x1,
  ReportConnection = 0x2,
  Closing = 0x4,
  ServerAskedClose = 0x8,
  CloseDelayArmed = 0x10,
  RequestWritten = 0x20,
  ReconnectPending = 0x40,
};
// Kept apart from StateFlags because calling threads set these marks, under controlLock, while the
// worker clears them when the command is done.
enum ControlFlags : uint32_t { DisconnectUnderWay = 0x1, DetachUnderWay = 0x2 };
enum WorkBits : uint16_t { WorkQueue = 0x1, WorkConnection = 0x2, WorkIdle = 0x4 };
// Used in the mode that accepts TLS or plain. TLS is tried first; the first response over it
// confirms it, and a read failure before that moves the client to plain. Once TLS is confirmed,
// followRedirect() refuses to go to plain HTTP.
enum EitherState : int32_t { EitherUndecided = 0, EitherPlain = 1, EitherTlsConfirmed = 2, EitherTlsTrying = 3 };

// How a connection that the client drops is freed: libevhtp frees it after
// the hook that runs now; it is freed once the libevhtp callback running
// now has returned; or it is freed at once.
enum class Free { ByLibrary, Later, Now };

using sys::isZero;
// The pair of -1 means "not set" and differs from zero: an unset connection time-out falls back to
// the request time-out, while a zero request time-out means none.
bool isUnset(const timeval& t) { return t.tv_sec == -1 && t.tv_usec == -1; }
int64_t milliseconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000; }
// For example 1500 ms becomes 1 second and 500000 microseconds; the remainder has to stay below
// one million for a valid timeval.
timeval fromMilliseconds(int64_t ms) {
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// The low bits of an error type for a socket error.
uint32_t socketErrorKind(int error) {
  return error == ECONNREFUSED  ? HttpClient::ConnectionRefused
         : error == ECONNABORTED ? HttpClient::ConnectionAborted
                                 : HttpClient::TcpError;
}

bool ipv6SwitchedOff() {
  // Only a number other than zero counts: "1" switches IPv6 off, while a word such as "yes" reads
  // as 0 and leaves it on.
  const char* value = std::getenv(kNoIpv6Variable);
  return value && std::atoi(value) != 0;
}

bool isAddressLiteral(const char* host) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, host, bytes) == 1 || ::inet_pton(AF_INET6, host, bytes) == 1;
}

// Resolves a host as the client does: IPv6 only for texts with "::", IPv4
// only when IPv6 is switched off.
// The Host header's form of a server name: an IPv6 literal in brackets.
std::string hostField(const char* name) {
  // A colon is taken as the sign of an IPv6 literal, so "::1" becomes "[::1]" and a plain name
  // passes unchanged. The name must come without a port.
  const std::string text = name ? name : "";
  return text.find(':') == std::string::npos ? text : "[" + text + "]";
}

bool resolveHost(Err& err, const char* host, IP& out) {
  // The test for "::" comes first, so such a literal keeps its own lookup flag even while the
  // environment switches IPv6 off.
  const uint32_t flags = std::strstr(host, "::") ? 2u : ipv6SwitchedOff() ? 1u : 0u;
  const IPs found = NetworkingContext::DNSLookup(err, host, flags);
  if (err.hasError() || found.count() == 0) return false;
  out = found[0];
  return true;
}

// The client pools' waiter block: woken whenever a client goes idle.
struct PoolWaiters {
  std::mutex lock;
  std::condition_variable idle;
};

// One block shared by all pools of the process, made on first use. goIdle() cannot tell which pool
// a client belongs to, so it wakes every waiter and each looks at its own clients again.
PoolWaiters& poolWaiters() {
  static PoolWaiters waiters;
  return waiters;
}

}  // namespace

struct QueuedRequest {
  // Sent is set when libevhtp gets the request and cleared for another try. Completed keeps a
  // request whose response was delivered from being reported as failed, FailureReported limits
  // report() to one call per try, and Silent suppresses requestDoneCb.
  enum Flags : uint32_t { Silent = 0x1, Sent = 0x2, Completed = 0x2000, FailureReported = 0x4000 };

  uint32_t flags = 0;
  ReqTokenGeneralType* token = nullptr;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headerBlock;
  uint64_t id = 0;
  uint32_t methodArgument = 0;
  htp_method libraryMethod = htp_method_GET;
  Buffer body;
  // Counts over the whole chain of redirects: requeueFront() leaves it alone, so a loop between
  // two servers comes to an end.
  int redirects = 0;
};

// The client's connection state and everything of it that lives on its
// worker thread. Callbacks and the queue are touched on the worker only; the
// owner changes the configuration while the client is idle and unconnected.
struct HttpClientState final : HttpClientWorkerClient {
  explicit HttpClientState(HttpClient& owner) : owner(owner) {}
  ~HttpClientState() = default;

  int32_t queuedRequests() const override { return queued.load(); }
  void workerGoingAway() override;

  // --- configuration ---
  HttpClient::Callbacks currentCallbacks() {
    // Hands out a copy so that the callback runs without the lock held; a callback that calls
    // getCallbacks() would otherwise block on itself.
    std::lock_guard guard(callbackLock);
    return callbacks;
  }
  void* currentUserData() {
    std::lock_guard guard(callbackLock);
    return userData;
  }
  void replaceCallbacks(const HttpClient::Callbacks& replacement, void* data) {
    std::lock_guard guard(callbackLock);
    callbacks = replacement;
    userData = data;
  }
  // Zero when no configuration is set. It is read anew at each use because followRedirect() may
  // replace the configuration between two connections.
  uint32_t tlsMode() const { return owner.m_tls ? owner.m_tls->getFlags() & ClientSSLConfiguration::RemoteTypeMask : 0; }
  HttpClient::RequestInfo infoFor(const QueuedRequest& request) {
    return HttpClient::RequestInfo{sizeof(HttpClient::RequestInfo), &owner, request.id, currentUserData()};
  }
  // Clears and sets in one atomic step, so another thread does not see a state in between. A bit
  // named in both arguments ends up set.
  void setOwnerFlags(uint32_t set, uint32_t clear) {
    uint32_t flags = owner.m_flags.load();
    while (!owner.m_flags.compare_exchange_weak(flags, (flags & ~clear) | set)) {
    }
  }
  bool ownerFlag(uint32_t flag) const { return (owner.m_flags.load() & flag) != 0; }
  event_base* base() const { return worker.load()->base(); }

  // --- the queue ---
  int32_t queueRequest(HttpClientWorkerThread* commandWorker, const WorkerCommand& command);
  int32_t workQueue();
  int32_t send(QueuedRequest& request);
  void finish(QueuedRequest& request);
  void becomeBusy();
  void goIdle();
  void setWaiters(uint64_t id);
  bool isQueued(uint64_t id) const;
  // Reports a failure once; true when the callback asked to retry.
  bool report(QueuedRequest& request, uint32_t type, int32_t osError);
  void reportConnection(ReqTokenGeneralType* token);
  void reportFailure(uint32_t type, int32_t osError, Free how);
  // A limit of 0 means no limit. With a limit of 1000 a body of 1000 bytes passes and one of 1001
  // is too large.
  bool tooLarge(uint64_t bodyBytes) const {
    const uint64_t limit = owner.m_maxResponseBytes.load();
    return limit != 0 && bodyBytes > limit;
  }
  void failAll(Free how);
  void dropAll(Free how);
  void requeueFront();
  HttpClient::Callbacks::ProgressInfo progress() const;
  bool progressCancelled(HttpClient::Callbacks& callbacks);
  void startProgressTimer();

  // --- the connection ---
  int32_t connect(bool reconnect);
  void connectOrFail(bool reconnect);
  void connected();
  void connectFailed(int error);
  void connectionFailed(bool timedOut, int error);
  void fallBackToPlain();
  void connectionEnded();
  void closeConnection(Free how);
  bool followRedirect();

  static void onEvent(evhtp_connection_t* connection, short events, void* arg);
  static evhtp_res onConnectionEnd(evhtp_connection_t* connection, void* arg);
  static evhtp_res onWrite(evhtp_connection_t* connection, void* arg);
  static evhtp_res onResponseStart(evhtp_request_t* request, void* arg);
  static evhtp_res onHeaders(evhtp_request_t* request, evhtp_headers_t* headers, void* arg);
  static evhtp_res onBody(evhtp_request_t* request, evbuffer* bytes, void* arg);
  static void onResponseComplete(evhtp_request_t* request, void* arg);
  static evhtp_res onRequestEnd(evhtp_request_t* request, void* arg);
  static void onRequestError(evhtp_request_t* request, evhtp_error_flags type, void* arg);
  static void onProgressTimer(EventLoopTimer* timer);
  static void onResumeTimer(EventLoopTimer* timer);
  static void onCloseDelayTimer(EventLoopTimer* timer);
  static void onReconnectTimer(EventLoopTimer* timer);
  static void freeConnectionLater(evutil_socket_t, short, void* connection);

  HttpClient& owner;
  uint32_t state = 0;
  // Follows the length of the queue in an atomic, because the list itself may be touched on the
  // worker thread only.
  std::atomic<int32_t> queued{0};
  std::mutex controlLock;
  std::atomic<uint32_t> control{0};
  struct Waiter {
    uint64_t id;  // 0 waits for the client to become idle
    OneShotEvent* event;
  };
  // The events belong to the threads that wait on them; this list merely points to them, and an
  // entry is dropped once its event is set.
  std::vector<Waiter> waiters;
  // The one libevhtp request of the current connection, reused for each request sent on it. The
  // request hooks compare their argument with it and ignore anything that belongs to a dropped
  // connection.
  evhtp_request_t* libraryRequest = nullptr;
  evhtp_connection_t* connection = nullptr;
  timeval requestTimeout{0, 0};
  timeval connectionTimeout{-1, -1};
  std::mutex callbackLock;
  HttpClient::Callbacks callbacks;
  void* userData = nullptr;
  EventLoopTimer progressTimer{&onProgressTimer, nullptr, nullptr, this};
  EventLoopTimer closeDelayTimer{&onCloseDelayTimer, nullptr, nullptr, this};
  EventLoopTimer reconnectTimer{&onReconnectTimer, nullptr, nullptr, this};
  EventLoopTimer resumeTimer{&onResumeTimer, nullptr, nullptr, this};
  Headers defaultHeaders;
  int32_t eitherState = EitherUndecided;
  int32_t attempts = 0;
  // A list, because references to its elements are held while others are erased or moved: the
  // response points to its request, and splice() keeps such pointers valid.
  std::list<QueuedRequest> queue;
  std::unique_ptr<Response> response;
  std::atomic<HttpClientWorkerThread*> worker{nullptr};
  // A wish that counts only while the client has no worker. The worker above is the one it is
  // really attached to, and request() prefers that one.
  HttpClientWorkerThread* boundWorker = nullptr;
};

// --- Queue ----------------------------------------------------------------------

int32_t HttpClientState::queueRequest(HttpClientWorkerThread* commandWorker, const WorkerCommand& command) {
  if (NetworkingContext::clientWorkerCount() == 0) return ErrNotInitialized;
  const uint32_t flags = owner.m_flags.load();
  // request() made the same test on the calling thread, but the flags may have changed before the
  // command ran. The body is taken over only after both refusals, so a client refused here leaves
  // it with the caller.
  if (!(flags & (HttpClient::Idle | HttpClient::Pipelined))) return ErrWrongState;

  QueuedRequest& request = queue.emplace_back();
  request.token = static_cast<ReqTokenGeneralType*>(command.token);
  request.path = command.path;
  request.methodArgument = command.method;
  request.libraryMethod = (command.method & HttpClient::MethodMask) == HttpClient::Post ? htp_method_POST : htp_method_GET;
  if (command.body) request.body.moveAssign(command.body);
  bool hasHost = false;
  bool hasAgent = false;
  // Each request gets its own copy of the headers. Later changes to the defaults do not reach
  // requests already queued, and a redirect can rewrite Host or drop credentials for one request
  // alone.
  for (Headers::const_iterator it = defaultHeaders.enumerate(); it.index >= 0; it.next()) {
    request.headerBlock.emplace_back(it.keyName() ? it.keyName() : "", it.value);
    hasHost |= it.atom == Atom::Host;
    hasAgent |= it.atom == Atom::UserAgent;
  }
  if (!hasHost) request.headerBlock.emplace_back("Host", hostField(owner.m_hostName.ptr()));
  if (!hasAgent) request.headerBlock.emplace_back("User-Agent", kUserAgent);
  request.id = nextRequestId();
  if (command.requestId) *command.requestId = request.id;
  ++queued;

  // The first request ties the client to the worker that runs this command, and it stays there
  // until it is detached or the worker goes away. Enabling the work event undoes what
  // workerGoingAway() did to it.
  if (!worker.load()) {
    worker = commandWorker;
    commandWorker->attachClient(this);
    owner.m_workEvent.setDisabled(false);
    owner.m_workEvent.attach(commandWorker->getEventLoopEngine());
  }
  // This code becomes the command's result, so a connection that cannot even be started fails the
  // caller's request() itself.
  return workQueue();
}

// The one place that decides what happens next. It is called after every kind of progress and does
// nothing when there is nothing to do, so a call too many is harmless and a call too few would
// leave requests lying.
int32_t HttpClientState::workQueue() {
  if (queue.empty()) {
    goIdle();
    return 0;
  }
  // Three reasons to wait: the server may be about to close, the connection is still being made,
  // or a reconnect is due. Each ends with a timer or connection event that leads back to this
  // method.
  if (connection && (state & CloseDelayArmed)) return 0;
  if (connection && !ownerFlag(HttpClient::Connected)) return 0;
  if (!connection && (state & ReconnectPending)) return 0;

  QueuedRequest* next = nullptr;
  if (ownerFlag(HttpClient::Pipelined)) {
    // In pipelined mode several requests may await answers at once, but only one is written at a
    // time, because all share one library request and its header list. With A sent and B and C
    // unsent, B goes next.
    const bool anySent = std::any_of(queue.begin(), queue.end(), [](const auto& r) { return r.flags & QueuedRequest::Sent; });
    // While TLS is being tried only one request is under way.
    if ((state & RequestWriting) || (eitherState == EitherTlsTrying && anySent)) return 0;
    for (QueuedRequest& request : queue)
      if (!(request.flags & QueuedRequest::Sent)) {
        next = &request;
        break;
      }
    if (!next) return 0;
  } else {
    // Outside pipelined mode the front request has to be answered and removed before another is
    // sent.
    next = &queue.front();
    if (next->flags & QueuedRequest::Sent) return 0;
  }

  becomeBusy();
  if (!connection) {
    const int32_t code = connect(false);
    if (code) {
      // The error code already tells the caller of request() about the failure, so requestDoneCb
      // is left out for this request.
      next->flags |= QueuedRequest::Silent;
      finish(*next);
      if (queue.empty()) goIdle();
    }
    return code;
  }
  return send(*next);
}

// Puts one request on an established connection. The library request and its five hooks are made
// when the connection has none yet; after that only the outgoing headers are exchanged.
int32_t HttpClientState::send(QueuedRequest& request) {
  evhtp_request_t* library = libraryRequest;
  if (library) {
    // The library request of the connection is reused with fresh headers.
    while (evhtp_kv_t* header = TAILQ_FIRST(library->headers_out)) evhtp_kv_rm_and_free(library->headers_out, header);
  } else {
    library = evhtp_request_new(&onResponseComplete, this);
    if (!library) {
      // No retry is offered here: whatever the callback answers, the connection and the whole
      // queue are dropped.
      report(request, HttpClient::RequestNotMade, 0);
      dropAll(Free::Now);
      return 0;
    }
    evhtp_request_set_hook(library, evhtp_hook_on_headers_start, asHook(&onResponseStart), this);
    evhtp_request_set_hook(library, evhtp_hook_on_headers, asHook(&onHeaders), this);
    evhtp_request_set_hook(library, evhtp_hook_on_read, asHook(&onBody), this);
    evhtp_request_set_hook(library, evhtp_hook_on_request_fini, asHook(&onRequestEnd), this);
    evhtp_request_set_hook(library, evhtp_hook_on_error, asHook(&onRequestError), this);
    libraryRequest = library;
  }
  for (const auto& [name, value] : request.headerBlock)
    evhtp_headers_add_header(library->headers_out, evhtp_header_new(name.c_str(), value.c_str(), 1, 1));
  const bool keepAlive = ownerFlag(HttpClient::KeepAlive);
  // The two zeros tell libevhtp not to copy these strings, which is right for literals. The
  // headers above pass ones, since their text belongs to a request that may be erased before
  // libevhtp lets go of them.
  evhtp_headers_add_header(library->headers_out,
                           evhtp_header_new("Connection", keepAlive ? "keep-alive" : "close", 0, 0));
  // Both marks are set before libevhtp gets the request, because onWrite() acts only while
  // RequestWriting is set and a response is accepted only for a request marked Sent.
  request.flags |= QueuedRequest::Sent;
  state |= RequestWriting;
  // A reference, not a move: a redirected request sends its body again.
  if (request.libraryMethod == htp_method_POST && request.body.getLength() > 0)
    evbuffer_add_buffer_reference(library->buffer_out, request.body.getEvbuffer());
  std::string target = request.path;
  // A proxy needs the whole target, not just the path: for path /a on port 8080 it is asked for
  // scheme, host, ":8080" and "/a" joined together. The scheme names what the proxy should reach;
  // the connection to the proxy itself is plain.
  if (owner.m_proxyPort != -1 && owner.m_hostName.length() > 0) {
    const char* scheme =
        owner.m_tls && owner.m_tls->getFlags() == ClientSSLConfiguration::RemoteTLS ? "https" : "http";
    target = std::string(scheme) + "://" + owner.m_hostName.ptr() + ":" + std::to_string(owner.m_port) + request.path;
  }
  evhtp_make_request(connection, library, request.libraryMethod, target.c_str());
  startProgressTimer();
  if (ownerFlag(HttpClient::Pipelined)) owner.m_workEvent.notify(WorkQueue);
  return 0;
}

// Removes a request for good, whatever its outcome. The reference passed in is dead once this
// returns.
void HttpClientState::finish(QueuedRequest& request) {
  const auto position =
      std::find_if(queue.begin(), queue.end(), [&](const QueuedRequest& queued) { return &queued == &request; });
  // Everything needed later is copied out first, because erasing the element ends the request's
  // life. The callback then sees a queue that no longer holds it and may find the client ready for
  // more.
  const HttpClient::RequestInfo info = infoFor(request);
  ReqTokenGeneralType* token = request.token;
  const bool silent = request.flags & QueuedRequest::Silent;
  const uint64_t id = request.id;
  queue.erase(position);
  --queued;
  const HttpClient::Callbacks current = currentCallbacks();
  // The last argument tells whether a connection still exists: 0 with one, 1 without. Waiters are
  // woken after the callback, so a thread that waited for this request finds its callbacks
  // finished.
  if (!silent && current.requestDoneCb) current.requestDoneCb(&info, token, connection ? 0 : 1);
  setWaiters(id);
}

// The flag test makes the busy callback fire on the change only: in pipelined mode a second
// request on a busy client reports nothing. The callback gets 0 for busy and 1 for idle.
void HttpClientState::becomeBusy() {
  if (!ownerFlag(HttpClient::Idle)) return;
  setOwnerFlags(0, HttpClient::Idle);
  const HttpClient::Callbacks current = currentCallbacks();
  if (current.busyStateCb) current.busyStateCb(currentUserData(), 0);
}

void HttpClientState::goIdle() {
  if (ownerFlag(HttpClient::Idle)) return;
  progressTimer.cancel();
  // The client stays busy while the server's close is awaited. onCloseDelayTimer() clears the flag
  // and works the queue again, which leads back here.
  if (state & CloseDelayArmed) return;
  // The callback sees the client idle; those waiting for it are woken only
  // after the callback, since from then on they may change its configuration.
  const HttpClient::Callbacks current = currentCallbacks();
  void* const userData = currentUserData();
  {
    // The flag changes under the pools' lock. Without it a thread in waitAvailable() could test
    // the flag, miss this change and then sleep through the notification.
    std::lock_guard guard(poolWaiters().lock);
    setOwnerFlags(HttpClient::Idle, 0);
  }
  if (current.busyStateCb) current.busyStateCb(userData, 1);
  poolWaiters().idle.notify_all();
  setWaiters(0);
}

void HttpClientState::setWaiters(uint64_t id) {
  for (auto it = waiters.begin(); it != waiters.end();) {
    if (it->id == id) {
      // Several threads may wait for the same id, so the loop goes on after a match. Once set, the
      // event may be gone with its owner, and nothing but the pointer to it is touched afterwards.
      it->event->set();
      it = waiters.erase(it);
    } else {
      ++it;
    }
  }
}

bool HttpClientState::isQueued(uint64_t id) const {
  return std::any_of(queue.begin(), queue.end(), [&](const QueuedRequest& request) { return request.id == id; });
}

bool HttpClientState::report(QueuedRequest& request, uint32_t type, int32_t osError) {
  if (request.flags & QueuedRequest::FailureReported) return false;
  // Marked before the callback runs, so that failAll() after a failed front request does not
  // report it a second time.
  request.flags |= QueuedRequest::FailureReported;
  const HttpClient::Callbacks current = currentCallbacks();
  if (!current.responseErrorCb) return false;
  const HttpClient::RequestInfo info = infoFor(request);
  // The third field is the answer: it starts at 0, and the callback sets it to 1 to ask for
  // another try.
  HttpClient::Callbacks::ResponseErrorInfo error{type, osError, 0};
  current.responseErrorCb(&info, &error, request.token);
  return error.retry == 1;
}

// Tells the owner once how the server is reached. setServer() and a redirect to a full URL arm the
// flag, and the first response or failure after that uses it up.
void HttpClientState::reportConnection(ReqTokenGeneralType* token) {
  if (!(state & ReportConnection)) return;
  state &= ~ReportConnection;
  const HttpClient::Callbacks current = currentCallbacks();
  if (!current.connectionInfoCb) return;
  const uint32_t mode = tlsMode();
  // Pure TLS mode counts as TLS at once. In the mode that accepts both it counts only after a
  // response came over TLS, since a fallback to plain was possible until then.
  const bool tls = mode != 0 && mode != ClientSSLConfiguration::RemotePlain &&
                   (mode == ClientSSLConfiguration::RemoteTLS || eitherState == EitherTlsConfirmed);
  // A "via" header in the response reveals a proxy that the client was not told about.
  const bool proxied = owner.m_proxyPort != -1 || (response && response->headers.find("via", -1).index >= 0);
  const int info[2] = {tls ? 1 : 0, proxied ? 1 : 0};
  current.connectionInfoCb(&owner, currentUserData(), token, info);
}

// Needs a request at the front of the queue; callers with an empty queue go to failAll() instead.
// The callback's answer decides between keeping the queue for a new connection and failing
// everything in it.
void HttpClientState::reportFailure(uint32_t type, int32_t osError, Free how) {
  QueuedRequest& front = queue.front();
  reportConnection(front.token);
  if (report(front, type, osError)) {
    // Another try on the next connection.
    front.flags &= ~(QueuedRequest::Sent | QueuedRequest::FailureReported);
    response.reset();
    closeConnection(how);
    owner.m_workEvent.notify(WorkQueue);
    return;
  }
  failAll(how);
}

// Gives up on everything. The connection goes first so that no hook reaches a half-emptied queue,
// and the delay flags are cleared because goIdle() returns early while a close delay is armed.
void HttpClientState::failAll(Free how) {
  response.reset();
  closeConnection(how);
  progressTimer.cancel();
  closeDelayTimer.cancel();
  reconnectTimer.cancel();
  state &= ~(CloseDelayArmed | ReconnectPending);
  for (QueuedRequest& request : queue)
    if ((request.flags & QueuedRequest::Sent) && !(request.flags & QueuedRequest::Completed))
      report(request, HttpClient::WeClosed, 0);
  while (!queue.empty()) finish(queue.front());
  // Waiters for single requests were served by finish(); this releases the rest, among them those
  // waiting for the client to become idle.
  for (const Waiter& waiter : waiters) waiter.event->set();
  waiters.clear();
  // The next request starts afresh and tries TLS first again in the mode that accepts both.
  eitherState = EitherUndecided;
  goIdle();
}

// Used when the progress callback cancels or no library request could be made. Unlike failAll() it
// calls no error callback; requestDoneCb still runs for each request.
void HttpClientState::dropAll(Free how) {
  response.reset();
  closeConnection(how);
  progressTimer.cancel();
  while (!queue.empty()) finish(queue.front());
  goIdle();
}

void HttpClientState::requeueFront() {
  QueuedRequest& front = queue.front();
  front.flags &= ~(QueuedRequest::Sent | QueuedRequest::Completed | QueuedRequest::FailureReported);
  // splice() moves the list node itself, so body, headers and redirect count stay with the request
  // and pointers to it remain valid.
  queue.splice(queue.end(), queue, queue.begin());
}

HttpClient::Callbacks::ProgressInfo HttpClientState::progress() const {
  HttpClient::Callbacks::ProgressInfo info;
  // Without a declared length no share can be worked out, and the defaults are returned.
  if (!response || !(response->flags & Response::LengthKnown)) return info;
  info.percent = 0;
  if (response->contentLength == 0 || response->bytesReceived == 0) return info;
  info.bytesReceived = static_cast<uint64_t>(response->bytesReceived);
  // With 50 of 200 bytes received this gives 25; a server that sends more than it declared is held
  // at 100.
  info.percent = static_cast<int32_t>(std::clamp<int64_t>(response->bytesReceived * 100 / response->contentLength, 0, 100));
  return info;
}

bool HttpClientState::progressCancelled(HttpClient::Callbacks& current) {
  if (queue.empty() || !current.progressCb) return false;
  const HttpClient::RequestInfo info = infoFor(queue.front());
  HttpClient::Callbacks::ProgressInfo report = progress();
  // The response pointer is null while the server has not begun to answer; the timer calls in that
  // phase too.
  current.progressCb(&info, queue.front().token, &report, response.get());
  return report.cancel != 0;
}

void HttpClientState::startProgressTimer() {
  const HttpClient::Callbacks current = currentCallbacks();
  if (current.progressCb) progressTimer.start(base(), current.progressInterval);
}

// --- Connection -----------------------------------------------------------------

int32_t HttpClientState::connect(bool reconnect) {
  // A disconnect or detach command is on its way to this thread and will clear the queue, so a new
  // connection would only be torn down again.
  if (control.load() & (DisconnectUnderWay | DetachUnderWay)) return 0;
  // A fresh start counts as the first attempt, while a reconnect keeps the count that
  // connectFailed() raised.
  if (!reconnect) attempts = 1;
  state &= ~ReconnectPending;
  const uint32_t mode = tlsMode();
  // In the mode that accepts both, TLS is used unless an earlier try fell back to plain.
  bool useTls = mode == ClientSSLConfiguration::RemoteTLS ||
                (mode == ClientSSLConfiguration::RemoteEither && eitherState != EitherPlain);
  if (mode == ClientSSLConfiguration::RemoteEither && eitherState == EitherUndecided) eitherState = EitherTlsTrying;
  const bool viaProxy = owner.m_proxyPort != -1;
  const IP& address = viaProxy ? owner.m_proxyAddress : owner.m_serverAddress;
  const int32_t port = viaProxy ? owner.m_proxyPort : owner.m_port;
  if (viaProxy) useTls = false;
  char text[IP::kTextSize];
  address.toString(text);
  // libevhtp makes TLS connections to IPv4 addresses only.
  if (useTls && !address.isV4()) return ErrConnection;

  // Cleared so that the value read after the call comes from this call and not from some older
  // failure.
  errno = 0;
  evhtp_connection_t* made =
      useTls ? evhtp_connection_ssl_new(base(), text, static_cast<uint16_t>(port), owner.m_tls->getContext())
             : evhtp_connection_new(base(), text, static_cast<uint16_t>(port));
  const int error = errno;
  if (!made) return error == EACCES || error == EPERM ? ErrRefused : ErrConnection;
  // The server name extension lets a host with several certificates pick the right one. It carries
  // DNS names only, so address literals are left out.
  if (useTls && made->ssl && owner.m_hostName.length() > 0 && !isAddressLiteral(owner.m_hostName.ptr()))
    SSL_set_tlsext_host_name(made->ssl, owner.m_hostName.ptr());
  // With no connection time-out and a request time-out of 5 seconds, connecting may take 5 seconds
  // too. With neither set no time-out is installed.
  const timeval* timeout = !isUnset(connectionTimeout) ? &connectionTimeout
                           : !isZero(requestTimeout)    ? &requestTimeout
                                                        : nullptr;
  if (timeout) evhtp_connection_set_timeouts(made, timeout, timeout);
  allowLargeWrites(made->bev);
  allowLargeReads(made->bev);
  if (!useTls) readWithoutSizing(made->bev);
  // Requests and their bodies go out as soon as they are written: without
  // this a request's last segment may wait for the peer's delayed ACK.
  if (const evutil_socket_t fd = bufferevent_getfd(made->bev); fd >= 0) {
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  evhtp_connection_set_hook(made, evhtp_hook_on_event, asHook(&onEvent), this);
  evhtp_connection_set_hook(made, evhtp_hook_on_connection_fini, asHook(&onConnectionEnd), this);
  evhtp_connection_set_hook(made, evhtp_hook_on_write, asHook(&onWrite), this);
  // From here the connection exists without the Connected flag, the state in which workQueue()
  // waits. The library request of an earlier connection does not belong to this one, so the
  // pointer starts empty.
  connection = made;
  libraryRequest = nullptr;
  if (!queue.empty()) startProgressTimer();
  return 0;
}

void HttpClientState::connectOrFail(bool reconnect) {
  if (queue.empty() || connect(reconnect) == 0) return;
  QueuedRequest& front = queue.front();
  front.flags |= QueuedRequest::Silent;
  finish(front);
  if (queue.empty()) goIdle();
}

// Runs when the connection, including a TLS handshake, is complete. The certificate is checked
// before the queue is worked, so no request leaves before the peer has been verified.
void HttpClientState::connected() {
  // Many servers close the socket without the closing TLS message. Allowed here, this counts as a
  // normal end of file instead of a TLS error.
  if (connection->ssl) bufferevent_openssl_set_allow_dirty_shutdown(connection->bev, 1);
  const ClientSSLConfiguration* tls = owner.m_tls;
  // A TLS peer is always verified, whatever the mode asked for.
  if (tls && connection->ssl && !tls->checkServerCertificate(connection->ssl, owner.m_hostName.ptr())) {
    // Runs inside libevhtp's event callback, which still uses the connection, so it is freed only
    // after that has returned.
    failAll(Free::Later);
    return;
  }
  // The connection time-out has done its work and gives way to the request time-out. If none was
  // set, connect() has already installed the request time-out.
  if (!isUnset(connectionTimeout))
    evhtp_connection_set_timeouts(connection, isZero(requestTimeout) ? nullptr : &requestTimeout,
                                  isZero(requestTimeout) ? nullptr : &requestTimeout);
  setOwnerFlags(HttpClient::Connected, 0);
  attempts = -1;
  workQueue();
}

void HttpClientState::connectFailed(int error) {
  // The first try counts as 1, so with a limit of 3 the first two failures lead to another try and
  // the third, raising the count to 4, is reported.
  if (++attempts <= kReconnectAttempts) {
    closeConnection(Free::ByLibrary);
    const int64_t timeout = milliseconds(isUnset(connectionTimeout) ? requestTimeout : connectionTimeout);
    reconnectTimer.start(base(), fromMilliseconds(reconnectDelayMs(attempts, timeout)));
    // Set only after the old connection is dropped, and it keeps workQueue() from opening a second
    // connection before the timer fires.
    state |= ReconnectPending;
    return;
  }
  if (queue.empty()) {
    failAll(Free::ByLibrary);
    return;
  }
  reportFailure(HttpClient::NoConnection | HttpClient::OnEstablishedConnection | socketErrorKind(error),
                error ? error : -1, Free::ByLibrary);
}

// Handles time-outs in any phase and errors on an established connection. Errors while connecting
// go to connectFailed(), which tries again by itself.
void HttpClientState::connectionFailed(bool timedOut, int error) {
  setOwnerFlags(0, HttpClient::Connected);
  if (queue.empty()) {
    failAll(Free::ByLibrary);
    return;
  }
  uint32_t type = timedOut ? HttpClient::Timeout : HttpClient::OnEstablishedConnection | socketErrorKind(error);
  // Tells the callback that the front request had not been given to the connection, so repeating
  // it cannot carry it out twice.
  if (!timedOut && !(queue.front().flags & QueuedRequest::Sent)) type |= HttpClient::NotSent;
  reportFailure(type, timedOut || !error ? -1 : error, Free::ByLibrary);
}

// The TLS try failed, so the same server is asked again without it. The state changes first
// because connect() picks the protocol by it, and a request already sent goes back to unsent to be
// written again.
void HttpClientState::fallBackToPlain() {
  eitherState = EitherPlain;
  if (!queue.empty() && (queue.front().flags & QueuedRequest::Sent)) requeueFront();
  response.reset();
  closeConnection(Free::ByLibrary);
  connectOrFail(false);
}

// Resets what belongs to one connection, whether the server ended it or closeConnection() did. The
// queue is left alone.
void HttpClientState::connectionEnded() {
  connection = nullptr;
  state &= ~(ServerAskedClose | CloseDelayArmed | RequestWriting | RequestWritten);
  closeDelayTimer.cancel();
  setOwnerFlags(0, HttpClient::Connected);
  // When the client itself is closing, the caller of closeConnection() decides what comes next,
  // and waking the queue here would interfere.
  if (state & Closing) return;
  // Only unsent work, or more requests behind the front one, gives a reason to go on. A lone
  // request already sent is settled by the request hooks.
  if (!queue.empty() && (!(queue.front().flags & QueuedRequest::Sent) || queue.size() > 1))
    owner.m_workEvent.notify(WorkQueue);
}

void HttpClientState::closeConnection(Free how) {
  evhtp_connection_t* dropped = connection;
  if (!dropped) return;
  // The dropped connection reports nothing more to this client.
  for (evhtp_hook_type type : {evhtp_hook_on_event, evhtp_hook_on_connection_fini, evhtp_hook_on_write})
    evhtp_connection_unset_hook(dropped, type);
  // The completion callback is not a hook and has to be cleared by itself. Otherwise libevhtp
  // could still deliver a response to this client while it winds the connection down.
  if (evhtp_request_t* request = libraryRequest) {
    for (evhtp_hook_type type : {evhtp_hook_on_headers_start, evhtp_hook_on_headers, evhtp_hook_on_read,
                                 evhtp_hook_on_request_fini, evhtp_hook_on_error})
      evhtp_request_unset_hook(request, type);
    request->cb = nullptr;
    request->cbarg = nullptr;
  }
  libraryRequest = nullptr;
  state |= Closing;
  connectionEnded();
  state &= ~Closing;
  switch (how) {
    // Nothing to do: the hook's return value or the event being handled makes libevhtp free the
    // connection, and freeing it here as well would free it twice.
    case Free::ByLibrary:
      break;
    case Free::Later: {
      // A one-shot event with no delay runs in a later turn of the loop, when libevhtp's frames no
      // longer stand on the stack.
      const timeval now{0, 0};
      event_base_once(base(), -1, EV_TIMEOUT, &freeConnectionLater, dropped, &now);
      break;
    }
    case Free::Now:
      evhtp_connection_free(dropped);
      break;
  }
}

void HttpClientState::freeConnectionLater(evutil_socket_t, short, void* connection) {
  evhtp_connection_free(static_cast<evhtp_connection_t*>(connection));
}

// Sends the front request to the place named by Location, over a new connection. False means the
// redirect is not followed, and onHeaders() then reports a protocol error.
bool HttpClientState::followRedirect() {
  const char* location = response->headers.find(Atom(Atom::Location).asName(), 0).value;
  QueuedRequest& front = queue.front();
  // The count is raised before the comparison: ten redirects are followed and the eleventh fails.
  if (!location || !*location || ++front.redirects > kMaxRedirects) return false;
  const bool toTls = ::strncasecmp(location, "https://", 8) == 0;
  const bool toPlain = !toTls && ::strncasecmp(location, "http://", 7) == 0;
  // A Location without an http or https scheme is taken as a path on the same server, and the
  // server settings and headers stay as they are.
  std::string path = location;
  if (toTls || toPlain) {
    // Never from TLS to plain HTTP.
    const uint32_t mode = tlsMode();
    if (toPlain && (mode == ClientSSLConfiguration::RemoteTLS || eitherState == EitherTlsConfirmed)) return false;
    const char* hostStart = location + (toTls ? 8 : 7);
    const char* slash = std::strchr(hostStart, '/');
    KUtils::CharString host;
    int32_t port = -1;
    if (!slash || !parseServerWithPort(hostStart, slash, host, port)) return false;
    std::string hostName = host.ptr();
    // The brackets of an IPv6 literal are taken off for the lookup and the comparison of names;
    // hostField() puts them back for the Host header.
    if (hostName.size() > 2 && hostName.front() == '[') hostName = hostName.substr(1, hostName.size() - 2);
    Err err;
    IP address;
    if (!resolveHost(err, hostName.c_str(), address)) return false;
    if (port == -1) port = toTls ? 443 : 80;
    const bool sameHost = ::strcasecmp(hostName.c_str(), owner.m_hostName.ptr() ? owner.m_hostName.ptr() : "") == 0;
    // A request body goes to its own origin only: scheme, host and port.
    const bool sameOrigin = sameHost && port == owner.m_port && toTls == (owner.m_tls != nullptr);
    if (!sameOrigin && front.body.getLength() > 0) return false;
    auto& block = front.headerBlock;
    if (!sameHost)
      std::erase_if(block, [](const auto& header) {
        return std::any_of(std::begin(kCredentialHeaders), std::end(kCredentialHeaders),
                           [&](const char* name) { return ::strcasecmp(header.first.c_str(), name) == 0; });
      });
    // The Host header names the server that is asked.
    for (auto& [name, value] : block)
      if (::strcasecmp(name.c_str(), "Host") == 0) value = hostField(hostName.c_str());
    // The client's own settings change, not just this request's, so requests made afterwards go to
    // the new server as well.
    owner.m_hostName = KUtils::CharString(hostName.c_str());
    owner.m_serverAddress = address;
    owner.m_port = port;
    if (toTls) {
      // A configuration that already allows TLS is kept, with whatever the owner set up in it; the
      // default one steps in only when there is none of that kind.
      if (!owner.m_tls || !(owner.m_tls->getFlags() & ClientSSLConfiguration::RemoteTLS))
        owner.m_tls = NetworkingContext::getDefaultClientSSLConfiguration();
      if (!owner.m_tls) return false;
    } else {
      owner.m_tls = nullptr;
    }
    state |= ReportConnection;
    path = slash;
  }
  front.path = path;
  requeueFront();
  // The Location text belongs to this response's headers, so the response may go only after the
  // path has been copied out of it.
  response.reset();
  closeConnection(Free::ByLibrary);
  // Reset after the check against leaving TLS, which needs the old value. The new connection then
  // makes its own TLS try in the mode that accepts both.
  eitherState = EitherUndecided;
  connectOrFail(false);
  return true;
}

// The worker is stopping, so the client lets go of all that lives on its loop: connection, timers,
// queue and work event. Everyone who waits is released, since no later event could do it, and the
// client may be given another worker by its next request.
void HttpClientState::workerGoingAway() {
  state |= Closing;
  response.reset();
  closeConnection(Free::Now);
  for (EventLoopTimer* timer : {&progressTimer, &closeDelayTimer, &reconnectTimer, &resumeTimer}) timer->free();
  state &= ~(CloseDelayArmed | ReconnectPending | Closing);
  while (!queue.empty()) finish(queue.front());
  for (const Waiter& waiter : waiters) waiter.event->set();
  waiters.clear();
  worker = nullptr;
  // Keeps the work event quiet until queueRequest() attaches the client to a worker again.
  owner.m_workEvent.setDisabled(true);
  owner.m_workEvent.detach();
  {
    std::lock_guard guard(poolWaiters().lock);
    setOwnerFlags(HttpClient::Idle, HttpClient::Connected);
  }
  poolWaiters().idle.notify_all();
}

// --- libevhtp hooks -------------------------------------------------------------

void HttpClientState::onEvent(evhtp_connection_t* connection, short events, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  // Read before anything else, because later calls may overwrite the socket error.
  const int error = EVUTIL_SOCKET_ERROR();
  if (connection != s.connection) return;
  if (events & BEV_EVENT_CONNECTED) {
    s.connected();
    return;
  }
  const bool connected = s.ownerFlag(HttpClient::Connected);
  // While TLS is only being tried, an error or end of file during reading is taken as a server
  // that does not speak it. Once a response has confirmed TLS this path is closed.
  if (s.eitherState == EitherTlsTrying && (events & BEV_EVENT_READING) &&
      (events & (BEV_EVENT_ERROR | BEV_EVENT_EOF))) {
    s.fallBackToPlain();
    return;
  }
  const bool timedOut = events & BEV_EVENT_TIMEOUT;
  // An end of file on an established connection is the request hook's.
  if (connected && !timedOut && (events & BEV_EVENT_EOF)) return;
  // A connection that could not be made is tried again after a delay. A time-out is not: it goes
  // to connectionFailed(), which reports it.
  if (!connected && !timedOut) {
    s.connectFailed(error);
    return;
  }
  s.connectionFailed(timedOut, error);
}

evhtp_res HttpClientState::onConnectionEnd(evhtp_connection_t* connection, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (connection == s.connection) s.connectionEnded();
  return EVHTP_RES_OK;
}

evhtp_res HttpClientState::onWrite(evhtp_connection_t* connection, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (connection != s.connection || !(s.state & RequestWriting)) return EVHTP_RES_OK;
  // The request is out. In pipelined mode the queue is worked again so that the next unsent
  // request can follow without waiting for the answer.
  s.state = (s.state & ~RequestWriting) | RequestWritten;
  if (s.ownerFlag(HttpClient::Pipelined)) s.owner.m_workEvent.notify(WorkQueue);
  return EVHTP_RES_OK;
}

evhtp_res HttpClientState::onResponseStart(evhtp_request_t* request, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (request != s.libraryRequest) return EVHTP_RES_OK;
  // A response that no sent request is waiting for is refused, and the return value makes libevhtp
  // drop the connection.
  if (s.queue.empty() || !(s.queue.front().flags & QueuedRequest::Sent) || !s.worker.load()) return EVHTP_RES_USER;
  s.state &= ~RequestWritten;
  s.response.reset();
  // The previous response's headers are gone with it.
  while (evhtp_kv_t* header = TAILQ_FIRST(request->headers_in)) evhtp_kv_rm_and_free(request->headers_in, header);
  s.response = std::make_unique<Response>();
  s.response->status = htparser_get_status(request->conn->parser);
  s.response->request = &s.queue.front();
  // An answer over TLS proves that the server speaks it. From here pipelining may send more than
  // one request, and failures no longer lead to plain HTTP.
  if (s.eitherState == EitherTlsTrying && request->conn->ssl) s.eitherState = EitherTlsConfirmed;
  return EVHTP_RES_OK;
}

evhtp_res HttpClientState::onHeaders(evhtp_request_t* request, evhtp_headers_t* headers, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (request != s.libraryRequest || !s.response) return EVHTP_RES_OK;
  Response& response = *s.response;
  response.headers.setUseExternalStrings();
  evhtp_kv_t* header;
  TAILQ_FOREACH(header, headers, next) response.headers.setAndInspect(header->key, -1, header->val, -1, false);
  const Headers::const_iterator connectionHeader = response.headers.find(Atom(Atom::Connection).asName(), 0);
  // Only remembered here: the body is still to come, and onResponseComplete() arms the close
  // delay.
  if (connectionHeader.index >= 0 && ::strcasecmp(connectionHeader.value, "close") == 0) s.state |= ServerAskedClose;
  uint64_t length = 0;
  const Headers::const_iterator lengthHeader = response.headers.find(Atom(Atom::ContentLength).asName(), 0);
  // A length that is missing or is no number leaves LengthKnown clear, and progress and size
  // checks go by the bytes that arrive.
  if (lengthHeader.index >= 0 && MiscUtils::uint64FromString(length, lengthHeader.value)) {
    response.contentLength = static_cast<int64_t>(length);
    response.flags |= Response::LengthKnown;
    // Refuses by the declared length before any of the body is stored. onBody() checks again for
    // responses that declare none.
    if (s.tooLarge(length)) {
      s.reportFailure(HttpClient::ProtocolError, -1, Free::ByLibrary);
      return EVHTP_RES_USER;
    }
  }
  // In pipelined mode, or when redirects are switched off, a 3xx response goes to the owner like
  // any other, since a redirect would drop the connection under the requests that follow.
  if (response.status >= 300 && response.status <= 399 && !s.ownerFlag(HttpClient::Pipelined) &&
      !s.ownerFlag(HttpClient::NoRedirects)) {
    if (!s.followRedirect()) s.reportFailure(HttpClient::ProtocolError, -1, Free::ByLibrary);
    // Either way libevhtp drops the connection after this answer.
    return EVHTP_RES_USER;
  }
  // Reached only when no redirect is followed, so the owner hears of the server that really
  // answers.
  s.reportConnection(s.queue.front().token);
  return EVHTP_RES_OK;
}

evhtp_res HttpClientState::onBody(evhtp_request_t* request, evbuffer* bytes, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (request != s.libraryRequest || !s.response) return EVHTP_RES_OK;
  // The timer covers silence only. Here the callback is called directly for the bytes that
  // arrived, and the timer then starts over.
  s.progressTimer.cancel();
  // Counted before the next line, which moves the bytes out of the library's buffer into the
  // response.
  s.response->bytesReceived += static_cast<int64_t>(evbuffer_get_length(bytes));
  moveInto(s.response->body, bytes);
  if (s.tooLarge(s.response->body.getLength())) {
    s.reportFailure(HttpClient::ProtocolError, -1, Free::ByLibrary);
    return EVHTP_RES_USER;
  }
  HttpClient::Callbacks current = s.currentCallbacks();
  if (!current.progressCb) return EVHTP_RES_OK;
  if (s.progressCancelled(current)) {
    // The connection is dropped but not freed here: returning an error from the hook leaves that
    // to libevhtp.
    s.dropAll(Free::ByLibrary);
    return EVHTP_RES_USER;
  }
  s.progressTimer.start(s.base(), current.progressInterval);
  return EVHTP_RES_OK;
}

void HttpClientState::onResponseComplete(evhtp_request_t* request, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (request != s.libraryRequest || !s.response || s.queue.empty()) return;
  s.progressTimer.cancel();
  // Armed before the queue is worked below, so that no further request goes onto a connection the
  // server is about to close, and the client does not turn idle before the delay has ended.
  if (s.state & ServerAskedClose) {
    s.closeDelayTimer.start(s.base(), s.owner.m_tls ? kCloseDelayTls : kCloseDelayPlain);
    s.state |= CloseDelayArmed;
  }
  if (s.ownerFlag(HttpClient::Pipelined)) {
    // libevhtp parses one response per read: the connection pauses and the
    // resume timer parses what else was received (further answers).
    evhtp_request_pause(request);
    s.resumeTimer.start(s.base(), timeval{0, 0});
  }
  QueuedRequest& front = s.queue.front();
  // Set before the callback, so that a failure from now on is not reported for a request that has
  // its answer.
  front.flags |= QueuedRequest::Completed;
  const HttpClient::RequestInfo info = s.infoFor(front);
  // Called without a test for null because setCallbacks() and request() both insist on this
  // callback.
  s.currentCallbacks().responseCompletedCb(&info, front.token, s.response.get());
  // The response points to its request in the queue, so it goes before finish() erases that
  // request.
  s.response.reset();
  s.finish(front);
  s.workQueue();
}

// libevhtp is letting go of its request, which happens when the connection ends. Requests that
// were sent but not answered are reported as cut off by the server; unsent ones stay queued for
// the next connection.
evhtp_res HttpClientState::onRequestEnd(evhtp_request_t* request, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  if (request != s.libraryRequest) return EVHTP_RES_OK;
  s.libraryRequest = nullptr;
  s.response.reset();
  for (auto it = s.queue.begin(); it != s.queue.end();) {
    // The iterator moves on before the element is used, because finish() erases it.
    QueuedRequest& queued = *it++;
    if (!(queued.flags & QueuedRequest::Sent) || (queued.flags & QueuedRequest::Completed)) continue;
    s.report(queued, HttpClient::ServerDisconnected, -1);
    s.finish(queued);
  }
  s.workQueue();
  return EVHTP_RES_OK;
}

void HttpClientState::onRequestError(evhtp_request_t* request, evhtp_error_flags type, void* arg) {
  auto& s = *static_cast<HttpClientState*>(arg);
  // The connection event hook handles every other failure before libevhtp
  // gets here, and drops the connection.
  if (request != s.libraryRequest || !(type & BEV_EVENT_EOF)) return;
  if (s.queue.empty()) s.goIdle();
}

// Reports progress while no data arrives, starting itself again each time. It runs from the event
// loop and not from a libevhtp callback, so a cancelled connection can be freed at once.
void HttpClientState::onProgressTimer(EventLoopTimer* timer) {
  auto& s = *static_cast<HttpClientState*>(timer->getOwner());
  HttpClient::Callbacks current = s.currentCallbacks();
  if (s.queue.empty() || !(s.queue.front().flags & QueuedRequest::Sent) || !current.progressCb) return;
  if (s.progressCancelled(current)) {
    s.dropAll(Free::Now);
    return;
  }
  s.progressTimer.start(s.base(), current.progressInterval);
}

void HttpClientState::onResumeTimer(EventLoopTimer* timer) {
  auto& s = *static_cast<HttpClientState*>(timer->getOwner());
  evhtp_connection_t* paused = s.connection;
  // The connection may have been dropped or replaced since the timer was started.
  if (!paused || !(paused->flags & EVHTP_CONN_FLAG_PAUSED)) return;
  // Undoes by hand what evhtp_request_pause() did: the flag, the request's status and reading.
  paused->flags &= ~EVHTP_CONN_FLAG_PAUSED;
  if (paused->request) paused->request->status = EVHTP_RES_OK;
  bufferevent_enable(paused->bev, EV_READ);
  // libevhtp skips the write hook of a paused connection.
  if (evbuffer_get_length(bufferevent_get_output(paused->bev)) == 0) onWrite(paused, &s);
  // Answers already in the input buffer cause no new read event, so one is triggered. The pointer
  // is compared again because the hook call above may have changed the connection.
  if (s.connection == paused && evbuffer_get_length(bufferevent_get_input(paused->bev)) > 0)
    bufferevent_trigger(paused->bev, EV_READ, 0);
}

// The server had its time to close. Unless a sent request is still waiting, the client closes now,
// and working the queue then either turns it idle or opens a new connection for waiting requests.
void HttpClientState::onCloseDelayTimer(EventLoopTimer* timer) {
  auto& s = *static_cast<HttpClientState*>(timer->getOwner());
  s.state &= ~CloseDelayArmed;
  if (s.queue.empty() || !(s.queue.front().flags & QueuedRequest::Sent)) s.closeConnection(Free::Now);
  s.workQueue();
}

void HttpClientState::onReconnectTimer(EventLoopTimer* timer) {
  auto& s = *static_cast<HttpClientState*>(timer->getOwner());
  // Cleared first, since workQueue() holds back while it is set; passing true keeps the count of
  // attempts going.
  s.state &= ~ReconnectPending;
  s.connectOrFail(true);
}

// --- Worker commands ------------------------------------------------------------

void executeClientCommand(HttpClientWorkerThread* worker, WorkerCommand* command) {
  auto* client = static_cast<HttpClient*>(command->object);
  HttpClientState& s = *client->m_state;
  switch (command->kind) {
    case WorkerCommand_ClientRequest:
      command->result = s.queueRequest(worker, *command);
      break;
    case WorkerCommand_ClientDisconnect:
      s.failAll(Free::Now);
      // Cleared last: from here takeControl() lets the next disconnect or detach through.
      s.control &= ~DisconnectUnderWay;
      break;
    case WorkerCommand_ClientDetach:
      s.failAll(Free::Now);
      // The timers belong to this thread's event loop, so they are freed here and not in the
      // destructor, which runs on the owner's thread.
      for (EventLoopTimer* timer : {&s.progressTimer, &s.closeDelayTimer, &s.reconnectTimer, &s.resumeTimer}) timer->free();
      if (s.worker.load()) worker->detachClient(&s);
      client->m_workEvent.detach();
      s.worker = nullptr;
      s.control &= ~DetachUnderWay;
      break;
    case WorkerCommand_ClientWait: {
      auto* event = reinterpret_cast<OneShotEvent*>(command->argument2);
      const uint64_t id = command->argument1;
      // The test and the registration both run on the worker, so a request cannot finish between
      // them and leave its waiter behind. An id that is no longer queued counts as finished, and 0
      // asks for the idle state.
      if (id ? !s.isQueued(id) : s.ownerFlag(HttpClient::Idle))
        event->set();
      else
        s.waiters.push_back({id, event});
      break;
    }
    default:
      break;
  }
}

bool HttpClient::httpClientDoWorkFunc(uint16_t value, void* owner) {
  HttpClientState& s = *static_cast<HttpClient*>(owner)->m_state;
  // Requests may have arrived after the idle signal was sent; the bit is then turned into queue
  // work.
  if (value & WorkIdle) {
    if (!s.queue.empty())
      value |= WorkQueue;
    else
      s.goIdle();
  }
  if (value & WorkQueue) s.workQueue();
  if (value & WorkConnection) {
    if (s.connection)
      s.workQueue();
    else
      s.connectOrFail(false);
  }
  return true;
}

// --- HttpClient -----------------------------------------------------------------

HttpClient::HttpClient() : m_state(std::make_unique<HttpClientState>(*this)), m_workEvent(this, nullptr, nullptr) {}

namespace {

// Takes the client's control mark, waiting while another disconnect or
// detach is under way.
void takeControl(HttpClientState& s, uint32_t mark) {
  for (;;) {
    {
      // Test and set happen under one lock, so two threads cannot both take the mark. The worker
      // clears it without the lock, which at worst costs a waiting thread one more round.
      std::lock_guard guard(s.controlLock);
      if (!(s.control.load() & (DisconnectUnderWay | DetachUnderWay))) {
        s.control |= mark;
        return;
      }
    }
    busyWaitInternal(1, 0);
  }
}

}  // namespace

// Hooks and timers on the worker point into the state, so the client is detached there, and that
// is waited for, before the state is destroyed.
HttpClient::~HttpClient() {
  if (HttpClientWorkerThread* worker = m_state->worker.load()) {
    takeControl(*m_state, DetachUnderWay);
    WorkerCommand command;
    command.kind = WorkerCommand_ClientDetach;
    command.object = this;
    // A worker that no longer runs has dropped the client already.
    postAndWait(worker, &command);
  }
  m_state.reset();
}

mgbool HttpClient::setServer(Err& err, const char* host, int port, IP* ip) {
  if (err.hasError() || !host || port < 1) return false;
  if (!isIdleAndUnconnected()) return MORVO_ERR(err, ErrWrongState, "setServer() only works on a disconnected HttpClient");
  // Cleared before the lookup, so a failed one leaves no server behind and request() refuses until
  // another call succeeds.
  m_serverAddress = IP();
  m_port = -1;
  const bool noIpv6 = ipv6SwitchedOff();
  // The address works both ways: a usable one saves the lookup, and an empty one is filled with
  // the result for the next caller. An IPv6 address is looked up anew when IPv6 is switched off.
  const bool usable = ip && ip->isValid() && !(*ip == IP()) && !(*ip == IP("::"));
  IP address;
  if (usable && (!noIpv6 || ip->isV4())) {
    address = *ip;
  } else {
    if (!resolveHost(err, host, address)) return false;
    if (ip) *ip = address;
  }
  m_serverAddress = address;
  // The name is kept even when the address was given, because the Host header and the certificate
  // check need it.
  m_hostName = KUtils::CharString(host);
  m_port = port;
  m_state->state |= ReportConnection;
  return true;
}

mgbool HttpClient::setServerFromUrl(Err& err, const char* url, KUtils::CharString* path) {
  if (err.hasError()) return false;
  if (path) path->clear();
  if (!url || !*url) return MORVO_ERR(err, ErrInvalidArgument, "serverurl cannot be empty");
  int32_t defaultPort = 80;
  bool tls = false;
  const char* rest = url;
  if (::strncasecmp(url, "http://", 7) == 0) {
    rest += 7;
  } else if (::strncasecmp(url, "https://", 8) == 0) {
    rest += 8;
    defaultPort = 443;
    tls = true;
  }
  const char* slash = std::strchr(rest, '/');
  // Without a slash the host runs to the end of the text. An https URL with host and path but no
  // port thus gives port 443 and the path from the slash on.
  const char* hostEnd = slash ? slash : rest + std::strlen(rest);
  const auto hostLength = static_cast<size_t>(hostEnd - rest);
  if (hostLength == 0) return MORVO_ERR(err, ErrInvalidPort, "No hostname in url %s", url);
  if (hostLength >= kMaxHostLength) return MORVO_ERR(err, ErrInvalidPort, "Maximum hostname/port characters exceeded");
  KUtils::CharString host;
  int32_t port = -1;
  if (!parseServerWithPort(rest, hostEnd, host, port))
    return MORVO_ERR(err, ErrInvalidPort, "Cannot read hostname and port of url %s", url);
  if (port == -1) port = defaultPort;
  if (port < 1 || port > 65535) return MORVO_ERR(err, ErrInvalidPort, "Port number %d is invalid", port);
  std::string hostName = host.ptr();
  if (hostName.size() > 2 && hostName.front() == '[') hostName = hostName.substr(1, hostName.size() - 2);
  if (!setServer(err, hostName.c_str(), port, nullptr)) return false;
  if (tls) {
    const ClientSSLConfiguration* configuration = NetworkingContext::getDefaultClientSSLConfiguration();
    // An https URL never silently turns into plain HTTP.
    if (!configuration) return MORVO_ERR(err, ErrNotInitialized, "No default TLS configuration for %s", url);
    if (!setSSLContext(err, configuration)) return false;
  }
  // The path was cleared at the start, so a URL without one leaves it empty and the caller has to
  // put "/" in its place.
  if (path && slash) *path = KUtils::CharString(slash);
  return true;
}

mgbool HttpClient::setProxyServer(Err& err, const char* host, int port) {
  if (err.hasError()) return false;
  // A null host removes the proxy. The port of -1 is the mark that connect(), send() and request()
  // test for "no proxy".
  if (!host) {
    m_proxyAddress = IP();
    m_proxyPort = -1;
    return true;
  }
  const IPs found = NetworkingContext::DNSLookup(err, host, 0);
  if (err.hasError() || found.count() == 0) return false;
  m_proxyAddress = found[0];
  m_proxyPort = port;
  return true;
}

mgbool HttpClient::setSSLContext(Err& err, const ClientSSLConfiguration* configuration) {
  if (err.hasError()) return false;
  if (!isIdleAndUnconnected()) return MORVO_ERR(err, ErrWrongState, "SSL mode can only be set on an idle client object");
  // Keeps the pointer only, so the configuration has to outlive its use by this client.
  m_tls = configuration;
  return true;
}

mgbool HttpClient::setHeaders(Err& err, Headers& headers, mgbool copy) {
  if (err.hasError()) return false;
  if (copy)
    m_state->defaultHeaders.copy(headers, true);
  else
    m_state->defaultHeaders.moveAssign(headers);
  return true;
}

const Headers& HttpClient::getHeaders() const { return m_state->defaultHeaders; }

mgbool HttpClient::setCallbacks(Err& err, const Callbacks& callbacks, void* userData) {
  if (err.hasError()) return false;
  // The only callback that is required: onResponseComplete() calls it without a test.
  if (!callbacks.responseCompletedCb) return MORVO_ERR(err, ErrInvalidArgument, "responseCompletedCb cannot be null");
  if (!isIdleAndUnconnected())
    return MORVO_ERR(err, ErrWrongState, "callbacks can only be set on an idle, unconnected client object");
  m_state->replaceCallbacks(callbacks, userData);
  return true;
}

void HttpClient::getCallbacks(Callbacks& callbacks, void*& userData) const {
  callbacks = m_state->currentCallbacks();
  userData = m_state->currentUserData();
}

mgbool HttpClient::setConnectionTimeout(Err& err, const timeval* timeout) {
  if (err.hasError()) return false;
  // Null returns to "not set", after which connecting is bound by the request time-out instead.
  if (!timeout) {
    m_state->connectionTimeout = timeval{-1, -1};
    return true;
  }
  if (!isIdleAndUnconnected())
    return MORVO_ERR(err, ErrWrongState, "timeout can only be set on an idle, unconnected client object");
  m_state->connectionTimeout = *timeout;
  return true;
}

mgbool HttpClient::getConnectionTimeout(timeval& timeout) const {
  if (isUnset(m_state->connectionTimeout)) return false;
  timeout = m_state->connectionTimeout;
  return true;
}

mgbool HttpClient::setRequestTimeout(Err& err, const timeval* timeout) {
  if (err.hasError() || !timeout) return false;
  if (!isIdleAndUnconnected())
    return MORVO_ERR(err, ErrWrongState, "request timeout can only be set on an idle, unconnected client object");
  m_state->requestTimeout = *timeout;
  return true;
}

mgbool HttpClient::getRequestTimeout(timeval& timeout) const {
  timeout = m_state->requestTimeout;
  return true;
}

// Needs an idle client. While a connection is open the mode can only rise, one step at a time:
// classic to keep-alive, or keep-alive to pipelined. Any step down needs the connection closed
// first.
mgbool HttpClient::setMode(Err& err, unsigned mode) {
  if (err.hasError()) return false;
  const uint32_t flags = getFlags();
  if (!(flags & Idle)) return MORVO_ERR(err, ErrWrongState, "mode can only be changed on an idle object");
  const bool connected = flags & Connected;
  switch (mode) {
    case ClassicMode:
      if (connected && (flags & (KeepAlive | Pipelined)))
        return MORVO_ERR(err, ErrWrongState, "downgrading to classic mode requres the connection to be closed");
      m_state->setOwnerFlags(0, KeepAlive | Pipelined);
      return true;
    case KeepAliveMode:
      if (connected && (flags & Pipelined))
        return MORVO_ERR(err, ErrWrongState, "downgrading from pipelined to keepalive mode requires a closed connection");
      m_state->setOwnerFlags(KeepAlive, Pipelined);
      return true;
    case PipelinedMode:
      if (connected && !(flags & KeepAlive))
        return MORVO_ERR(err, ErrWrongState, "only keepalive mode can be upgraded to pipelined while connected");
      m_state->setOwnerFlags(KeepAlive | Pipelined, 0);
      return true;
    default:
      return MORVO_ERR(err, ErrInvalidArgument, "Incorrect mode selected: %d", static_cast<int>(mode));
  }
}

mgbool HttpClient::setExtraFlags(Err& err, unsigned mask, unsigned value) {
  if (err.hasError()) return false;
  if (mask == 0) return true;
  if (mask & ~NoRedirects)
    return MORVO_ERR(err, ErrInvalidArgument, "Unknown or unsupported flag passed in extras (permitted mask bits: 0x%x)",
                     static_cast<unsigned>(NoRedirects));
  // The mask names the flags to change and the value their new state. A mask of NoRedirects with a
  // value of 0 clears it, so redirects are followed again.
  if (value & ~mask) return MORVO_ERR(err, ErrInvalidArgument, "extrasValue contains bits not set in the corresponding mask");
  if (!isIdleAndUnconnected())
    return MORVO_ERR(err, ErrWrongState, "flags can only be set on an idle, unconnected client object");
  m_state->setOwnerFlags(value, mask & ~value);
  return true;
}

// Checks everything it can on the calling thread, then has the worker queue the request. It
// returns once the request is accepted or refused and does not wait for the response.
mgbool HttpClient::request(Err& err, const char* path, unsigned method, ReqTokenGeneralType* token, Buffer* body,
                           ReqIDGeneralType** id) {
  if (err.hasError()) return false;
  const unsigned kind = method & MethodMask;
  const bool hasBody = body && body->getLength() > 0;
  if (m_hostName.length() == 0 || m_port < 0) return MORVO_ERR(err, ErrNotInitialized, "No server set for the request");
  // connect() uses no TLS towards a proxy, which leaves nothing for the mode that tries both to
  // decide.
  if (m_proxyPort != -1 && m_tls && m_tls->getFlags() == ClientSSLConfiguration::RemoteEither)
    return MORVO_ERR(err, ErrInvalidArgument, "A proxy cannot be used with TLS in either mode");
  if (!token) return MORVO_ERR(err, ErrInvalidArgument, "The request token cannot be null");
  if (!m_state->currentCallbacks().responseCompletedCb)
    return MORVO_ERR(err, ErrNotInitialized, "No callbacks set for the request");
  if (method & 0x40) return MORVO_ERR(err, ErrNotImplemented, "TODO: implement");
  if (kind == Get && hasBody) return MORVO_ERR(err, ErrInvalidArgument, "A GET request cannot carry a body");
  if (kind != Get && kind != Post) return MORVO_ERR(err, ErrInvalidArgument, "Unsupported request method %u", method);
  if (kind == Post && !body) return MORVO_ERR(err, ErrInvalidArgument, "A POST request needs a body");
  if (!path) return MORVO_ERR(err, ErrInvalidArgument, "The request path cannot be null");
  if (m_tls && (m_tls->getFlags() & (ClientSSLConfiguration::RemotePlain | ClientSSLConfiguration::RemoteTLS)) ==
                   ClientSSLConfiguration::RemoteTLS &&
      !(getFlags() & KeepAlive))
    return MORVO_ERR(err, ErrInvalidArgument, "TLS connections need keep-alive or pipelined mode");
  if (!(getFlags() & (Idle | Pipelined)))
    return MORVO_ERR(err, ErrWrongState, "The client is busy with another request");

  uint64_t requestId = 0;
  // The command and the id live on this stack frame, which is fine because the call below returns
  // only after the worker is done with them.
  WorkerCommand command;
  command.kind = WorkerCommand_ClientRequest;
  command.object = this;
  command.path = path;
  command.method = method;
  command.token = token;
  command.body = body;
  command.requestId = &requestId;
  HttpClientWorkerThread* worker = m_state->worker.load();
  // A worker the client is already attached to comes first, then one it was bound to; with neither
  // the least loaded worker is chosen.
  if (!worker) worker = m_state->boundWorker;
  const int32_t result = worker ? postAndWait(worker, &command) : postToLeastLoadedWorker(&command, nullptr);
  if (result == ErrShuttingDown && worker)
    return MORVO_ERR(err, ErrShuttingDown, "The client's worker thread does not run");
  if (result == ErrOnlyOnce && !worker)
    return MORVO_ERR(err, ErrOnlyOnce, "No HTTP client worker thread is running");
  if (result != 0) return MORVO_ERR(err, result, "(command rejected by worker thread)");
  // The id is a number dressed as a pointer and must not be followed.
  if (id) *id = reinterpret_cast<ReqIDGeneralType*>(static_cast<uintptr_t>(requestId));
  return true;
}

namespace {

void syncCompleted(const HttpClient::RequestInfo*, ReqTokenGeneralType* token, Response* response) {
  // The token is no real token but the result object that requestSync() passed in, which stays
  // alive until the wait there is over.
  auto& result = *reinterpret_cast<HttpSyncResult*>(token);
  result.status = static_cast<int32_t>(response->status);
  result.headers.copy(response->headers, true);
  const uint64_t length = response->body.getLength();
  // Set for an empty body too: a length of 0 instead of a negative one tells requestSync() that a
  // response did arrive.
  result.bodyLength = static_cast<int64_t>(length);
  if (length == 0) return;
  const void* bytes = response->body.pullup(Buffer::kAll);
  // One byte more than the length, for a terminating zero that bodyLength leaves out, so a text
  // body can be read as a C string.
  result.body = static_cast<char*>(std::malloc(length + 1));
  if (!bytes || !result.body) {
    // No room for the body: the request fails as a local one would.
    std::free(result.body);
    result.body = nullptr;
    result.bodyLength = 0;
    result.errorType = HttpClient::RequestNotMade;
    result.osError = ENOMEM;
    result.status = -1;
    return;
  }
  std::memcpy(result.body, bytes, length);
  result.body[length] = '\0';
}

void syncFailed(const HttpClient::RequestInfo*, HttpClient::Callbacks::ResponseErrorInfo* error,
                ReqTokenGeneralType* token) {
  auto& result = *reinterpret_cast<HttpSyncResult*>(token);
  result.errorType = error->type;
  result.osError = error->osError;
  result.status = -1;
}

// The end of a synchronous request, which its caller awaits with a deadline.
struct SyncEnd {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;

  static OneShotEventNotifyResult notified(OneShotEvent*, OneShotEventNotifyType type, void* argument) {
    if (type == OneShotNotify_Set) {
      auto& self = *static_cast<SyncEnd*>(argument);
      // Notifying under the lock matters: the waiting thread cannot leave waitFor() and destroy
      // this object before the notification is done.
      std::lock_guard guard(self.lock);
      self.done = true;
      self.ended.notify_all();
    }
    return OneShotResult_Perform;
  }
  // False when the deadline passed first.
  bool waitFor(uint32_t milliseconds) {
    // The flag is tested before sleeping, so an end signalled before the wait began is not missed.
    std::unique_lock guard(lock);
    return ended.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return done; });
  }
};

}  // namespace

HttpSyncResult* HttpClient::requestSync(Err& err, const char* path, unsigned method, Buffer* body) {
  if (err.hasError()) return nullptr;
  // A worker waiting here would block the very loop that has to carry out the request.
  if (sys::onEventLoopWorker()) {
    MORVO_ERR(err, ErrWrongState, "requestSync cannot wait on a networking worker thread");
    return nullptr;
  }
  if (!isIdleAndUnconnected()) {
    MORVO_ERR(err, ErrWrongState, "callbacks can only be set on an idle, unconnected client object");
    return nullptr;
  }
  Callbacks internal;
  internal.responseCompletedCb = &syncCompleted;
  internal.responseErrorCb = &syncFailed;
  // Replaces whatever callbacks the owner had set. They are emptied again at the end, so
  // setCallbacks() is needed before the next asynchronous request.
  m_state->replaceCallbacks(internal, nullptr);
  auto result = std::make_unique<HttpSyncResult>();
  ReqIDGeneralType* id = nullptr;
  const bool queued = request(err, path, method, reinterpret_cast<ReqTokenGeneralType*>(result.get()), body, &id);
  if (queued) {
    SyncEnd end;
    OneShotEvent done;
    Err unused;
    // Installed before the wait is registered, because a request that has already finished sets
    // the event at once.
    done.installNotifyHandler(unused, &SyncEnd::notified, &end);
    waitForRequestCompletion(id, &done);
    const uint32_t deadline = m_syncDeadlineMs.load();
    // A deadline of 0 means waiting without limit. disconnect() fails the request on the worker
    // and returns after that, so the result can be read here without a race.
    if (deadline && !end.waitFor(deadline)) {
      // A server that answers too slowly to ever trip a time-out: the
      // request is given up, unless its response completed meanwhile.
      disconnect();
      if (result->bodyLength < 0) {
        result->errorType = Timeout;
        result->osError = -1;
        result->status = -1;
      }
    }
    // Needed after a missed deadline too: the event and the handler's object stand on this stack
    // and must not go while the worker may still set them.
    done.wait();
  }
  m_state->replaceCallbacks(Callbacks(), nullptr);
  // The caller owns the result and releases it with HttpSyncResult::Delete(). A failed transfer
  // still gives a result, with errorType set; null means the request was not accepted and err says
  // why.
  return queued ? result.release() : nullptr;
}

void HttpClient::waitForRequestCompletion(ReqIDGeneralType* id) {
  OneShotEvent done;
  waitForRequestCompletion(id, &done);
  done.wait();
}

void HttpClient::waitForRequestCompletion(ReqIDGeneralType* id, OneShotEvent* event) {
  event->reset();
  HttpClientWorkerThread* worker = m_state->worker.load();
  // Without a worker nothing can be pending, so the wait ends at once.
  if (!worker) {
    event->set();
    return;
  }
  WorkerCommand command;
  command.kind = WorkerCommand_ClientWait;
  command.object = this;
  // A null id arrives as 0 and so waits for the whole client to become idle.
  command.argument1 = reinterpret_cast<uintptr_t>(id);
  command.argument2 = reinterpret_cast<uintptr_t>(event);
  // The worker no longer runs and will not set the event, so it is set here to keep the caller
  // from hanging.
  if (postAndWait(worker, &command) != 0) event->set();
}

void HttpClient::disconnect() {
  HttpClientWorkerThread* worker = m_state->worker.load();
  if (!worker) return;
  takeControl(*m_state, DisconnectUnderWay);
  WorkerCommand command;
  command.kind = WorkerCommand_ClientDisconnect;
  command.object = this;
  // A command that was not carried out cannot clear the mark. Left set, it would keep every later
  // disconnect or detach waiting in takeControl().
  if (postAndWait(worker, &command) != 0) m_state->control &= ~DisconnectUnderWay;
}

HttpClientWorkerThread* HttpClient::getWorker() const { return m_state->worker.load(); }

void HttpClient::bindToWorker(HttpClientWorkerThread* worker) { m_state->boundWorker = worker; }

bool HttpClient::workerAvailable() const {
  HttpClientWorkerThread* worker = m_state->worker.load();
  // A client without a worker counts as available, because its next request may pick a running
  // one.
  return !worker || worker->isRunning();
}

void HttpClient::getResponseErrorText(unsigned type, int osError, KUtils::CharString& out) {
  if (type == 0) {
    out = KUtils::CharString("");
    return;
  }
  std::string text;
  // Both 0 and -1 mean that there is no system error to name. With error 111 and a refused
  // connection the text is "OS error 111; connection refused".
  if (osError != 0 && osError != -1) text = "OS error " + std::to_string(osError) + "; ";
  // Only the low 12 bits choose the text; bits above them are left out of the message.
  const unsigned kind = type & 0xFFF;
  switch (kind) {
    case TcpError:
      text += "tcp error";
      break;
    case Timeout:
      text += "timeout";
      break;
    case WeClosed:
      text += "we closed the connection";
      break;
    case ProtocolError:
      text += "error in http protocol";
      break;
    case ServerDisconnected:
      text += "server disconnected unexpectedly";
      break;
    case ConnectionRefused:
      text += "connection refused";
      break;
    case ConnectionAborted:
      text += "connection aborted";
      break;
    default: {
      char code[32];
      std::snprintf(code, sizeof code, "err 0x%X", kind);
      text += code;
    }
  }
  out = KUtils::CharString(text.c_str());
}

void HttpClient::getResponseErrorText(const Callbacks::ResponseErrorInfo& error, KUtils::CharString& out) {
  getResponseErrorText(error.type, error.osError, out);
}

// --- Response and HttpSyncResult --------------------------------------------------

void Response::getResponseData(Buffer& out) { out.moveAssign(&body); }

HttpSyncResult::~HttpSyncResult() { std::free(body); }

KUtils::CharString HttpSyncResult::getUserErrorMsg() const {
  KUtils::CharString text;
  HttpClient::getResponseErrorText(errorType, osError, text);
  return text;
}

void HttpSyncResult::Delete(HttpSyncResult*& result) {
  delete result;
  // The caller's pointer is cleared through the reference, so a second call deletes nothing.
  result = nullptr;
}

// --- HttpClientPool -----------------------------------------------------------------

HttpClientPool::~HttpClientPool() { destroy(); }

mgbool HttpClientPool::initialize(int count) {
  // A pool is filled once; destroy() has to empty it before it can get another size.
  if (count <= 0 || m_count > 0) return false;
  m_clients = std::make_unique<std::unique_ptr<HttpClient>[]>(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) m_clients[i] = std::make_unique<HttpClient>();
  m_count = count;
  m_next = 0;
  return true;
}

void HttpClientPool::destroy() {
  // All clients are disconnected before the first is deleted, so requests still under way end
  // while the whole pool exists.
  for (int i = 0; i < m_count; ++i) m_clients[i]->disconnect();
  m_clients.reset();
  m_count = 0;
  m_next = -1;
}

HttpClient* HttpClientPool::findAvailable(int* index) {
  if (index) *index = -1;
  for (int step = 0; step < m_count; ++step) {
    // Goes round from where the last search ended: with 4 clients and m_next at 3 the order is 3,
    // 0, 1, 2. The client found is not reserved and counts as free until it gets a request.
    const int i = (std::max(m_next, 0) + step) % m_count;
    HttpClient& client = *m_clients[i];
    if ((client.getFlags() & (HttpClient::Idle | HttpClient::Pipelined)) && client.workerAvailable()) {
      m_next = (i + 1) % m_count;
      if (index) *index = i;
      return &client;
    }
  }
  return nullptr;
}

HttpClient* HttpClientPool::waitAvailable(int* index) {
  if (HttpClient* client = findAvailable(index)) return client;
  const auto busy = [this] {
    for (int i = 0; i < m_count; ++i)
      if (!(m_clients[i]->getFlags() & HttpClient::Idle) && m_clients[i]->workerAvailable()) return true;
    return false;
  };
  // Waiting makes sense only if some busy client has a running worker; otherwise no one might ever
  // signal and the caller would sleep on.
  if (!busy()) return nullptr;
  {
    std::unique_lock guard(poolWaiters().lock);
    poolWaiters().idle.wait(guard, [this] {
      for (int i = 0; i < m_count; ++i)
        if (m_clients[i]->getFlags() & HttpClient::Idle) return true;
      return false;
    });
  }
  // A client that turned idle may still fail this search, so the result can be null even after the
  // wait.
  return findAvailable(index);
}

bool HttpClientPool::ready(Err& err) const {
  if (err.hasError()) return false;
  if (m_count == 0) return MORVO_ERR(err, ErrNotInitialized, "The client pool is not initialized");
  return true;
}

mgbool HttpClientPool::setServer(Err& err, const char* host, int port) {
  if (!ready(err)) return false;
  // Starts empty, so the first client looks the host up and fills it in, and the others reuse that
  // address. If one client fails, those before it keep the new server; the other setters below
  // behave likewise.
  IP address;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setServer(err, host, port, &address)) return false;
  return true;
}

mgbool HttpClientPool::setProxyServer(Err& err, const char* host, int port) {
  if (!ready(err)) return false;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setProxyServer(err, host, port)) return false;
  return true;
}

mgbool HttpClientPool::setSSLContext(Err& err, const ClientSSLConfiguration* configuration) {
  if (!ready(err)) return false;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setSSLContext(err, configuration)) return false;
  return true;
}

mgbool HttpClientPool::setRequestTimeout(Err& err, const timeval* timeout) {
  if (!ready(err)) return false;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setRequestTimeout(err, timeout)) return false;
  return true;
}

mgbool HttpClientPool::setMode(Err& err, unsigned mode) {
  if (!ready(err)) return false;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setMode(err, mode)) return false;
  return true;
}

mgbool HttpClientPool::setExtraFlags(Err& err, unsigned mask, unsigned value) {
  if (!ready(err)) return false;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setExtraFlags(err, mask, value)) return false;
  return true;
}

mgbool HttpClientPool::setCallbacks(Err& err, const HttpClient::Callbacks& callbacks, void* userData) {
  if (!ready(err)) return false;
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setCallbacks(err, callbacks, userData)) return false;
  return true;
}

mgbool HttpClientPool::setHeaders(Err& err, Headers& headers, mgbool copy) {
  if (!ready(err)) return false;
  // Without the copy flag only the last client may take the headers over, since moving them
  // earlier would leave nothing for the rest. With 3 clients that is copy, copy, move.
  for (int i = 0; i < m_count; ++i)
    if (!m_clients[i]->setHeaders(err, headers, copy || i + 1 < m_count)) return false;
  return true;
}

}  // namespace Morvo::Networking
