#include "morvo_networking/http_endpoint.h"

#include <arpa/inet.h>
#include <event2/bufferevent_ssl.h>
#include <event2/bufferevent_struct.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>
#include <evhtp/sslutils.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"
#include "morvo_networking/oneshotevent.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking_private/http_common.h"
#include "morvo_networking_private/http_server_private.h"
#include "morvo_networking_private/socket_reads.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {

namespace {

constexpr int kListenBacklog = 1024;
constexpr int32_t kFirstAutomaticPort = 45000;
constexpr int32_t kLastAutomaticPort = 42000;
constexpr int32_t kDefaultWorkerThreads = 4;
// TCP no-delay and deferred accept.
constexpr int kListenerFlags = EVHTP_FLAG_ENABLE_NODELAY | EVHTP_FLAG_ENABLE_DEFER_ACCEPT;
constexpr uint32_t kStopNotification = 4;
// Every kind of X-SSL response header.
constexpr short kSslHeaderKinds = 0xFF;
constexpr size_t kThreadNameLimit = 100;
// libevhtp's parser holds a request line of at most 8 KiB.
constexpr size_t kRequestLineLimit = 8192;
constexpr auto kWorkerStartLimit = std::chrono::seconds(5);

// The running servers, stopped by the networking context at shutdown.
std::mutex g_registryLock;
std::vector<HttpServer*> g_registry;

void unregisterServer(HttpServer* server) {
  std::lock_guard guard(g_registryLock);
  std::erase(g_registry, server);
}

HttpServerWorkerThread* workerOf(evhtp_connection_t* connection) {
  return connection && connection->thread ? static_cast<HttpServerWorkerThread*>(evthr_get_aux(connection->thread))
                                          : nullptr;
}

std::string addressText(const IP& address) {
  char text[IP::kTextSize];
  return address.toString(text);
}

// A peer's address, and with its port ("a.b.c.d:port", "[v6]:port");
// both empty when the socket address does not read.
struct PeerText {
  std::string address;
  std::string socket;
};
PeerText peerText(const sockaddr* socket) {
  IP address;
  if (!socket || !address.setFromSA(socket)) return {};
  PeerText peer{addressText(address), {}};
  const in_port_t port = socket->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(socket)->sin6_port
                                                       : reinterpret_cast<const sockaddr_in*>(socket)->sin_port;
  peer.socket = (address.isV4() ? peer.address : "[" + peer.address + "]") + ":" + std::to_string(ntohs(port));
  return peer;
}

// A time of a limit as a line shows it ("0.7 s", "10 s").
std::string secondsText(const timeval& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6);
  return text;
}

// A listening socket on the address and port; 0 or the errno of the step
// that failed.
int openListener(const IP& address, int32_t port, int& socketOut) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.isV4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&v4->sin_addr, address.v4Bytes(), 4);
    length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, addressText(address).c_str(), &v6->sin6_addr) != 1) return EINVAL;
    length = sizeof *v6;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int one = 1;
  int failure = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &one, sizeof one) != 0 ||
      (storage.ss_family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, kListenBacklog) != 0)
    failure = errno;
  if (failure) {
    ::close(fd);
    return failure;
  }
  socketOut = fd;
  return 0;
}

}  // namespace

struct HttpServerRecord {
  explicit HttpServerRecord(HttpServer* owner) : owner(owner) {}

  HttpServer* owner;
  KUtils::Table<HttpServer::ListeningAt, 100> listenTable;
  SessionIdSource sessionIds;
  std::recursive_mutex serverLock;
  OneShotEvent stopped;
  event_base* base = nullptr;
  EventLoopEngine engine;
  ServerSSLConfiguration* tls = nullptr;
  std::recursive_mutex workerListLock;
  std::vector<HttpServerWorkerThread*> workers;
  // The limits of the running server (0: none).
  timeval idleTimeout{};
  timeval writeTimeout{};
  int32_t maxConnectionsPerPeer = 0;
  int32_t maxConnections = 0;
  timeval headTimeout{};
  timeval bodyTimeout{};
  int64_t maxHeldBodyBytes = 0;
  // The bytes of unfinished request bodies all connections hold.
  std::atomic<int64_t> heldBodyBytes{0};
  std::function<void(const std::string&, const char*, const std::string&)> connectionCut;
  // Open connections per peer address, and in all, under peersLock.
  std::mutex peersLock;
  std::unordered_map<std::string, int32_t> peers;
  int32_t connections = 0;
  // Workers that have not yet closed their connections during close-down.
  std::atomic<int32_t> workersClosing{0};
};

void stopRunningHttpServers() {
  std::vector<HttpServer*> servers;
  {
    std::lock_guard guard(g_registryLock);
    servers.swap(g_registry);
  }
  for (HttpServer* server : servers) server->stop(0);
}

uint64_t SessionIdSource::next() {
  uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  if (RAND_priv_bytes(bytes, sizeof value) == 1) return value;
  // OpenSSL could not seed itself: straight from the kernel.
  for (size_t filled = 0; filled < sizeof value;) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0)
      filled += static_cast<size_t>(got);
    else if (errno != EINTR)
      // Without a random source no session could be trusted.
      std::abort();
  }
  return value;
}

// --- Endpoints ------------------------------------------------------------------

Endpoint::Endpoint(const KUtils::CharString& path, void* userData, uint32_t flags)
    : m_path(path), m_userData(userData), m_flags(flags), m_maxBodyBytes(SimpleHttpEndpoint::kDefaultMaxBodyBytes) {}

Endpoint::~Endpoint() = default;

SimpleHttpEndpoint::SimpleHttpEndpoint(const KUtils::CharString& path, void* userData)
    : Endpoint(path, userData, SimpleHttp) {}

// --- Worker threads -------------------------------------------------------------

// --- Request dispatch -------------------------------------------------------------

// The libevhtp callbacks of the server and the steps they share.
struct ServerDispatch {
  static HttpServerRecord& record(HttpServer& server) { return *server.m_record; }
  static bool stopping(const HttpServer& server) { return server.m_stopMode.load() != 0; }

  // Closes the connection without a reply once the current libevhtp
  // callback has returned.
  static void abortConnection(evhtp_request_t* request) {
    evhtp_connection_t* connection = request->conn;
    evhtp_request_pause(request);
    connection->flags |= EVHTP_CONN_FLAG_FREE_CONN;
    event_active(connection->resume_ev, EV_WRITE, 1);
  }

  static void addResponseHeaders(evhtp_request_t* request, const Headers& headers) {
    for (Headers::const_iterator it = headers.enumerate(); it.index >= 0; it.next())
      evhtp_headers_add_header(request->headers_out, evhtp_header_new(it.keyName(), it.value, 1, 1));
  }

  static void addSslHeaders(evhtp_request_t* request) {
    if (request->conn->ssl) htp_sslutil_add_xheaders(request->headers_out, request->conn->ssl, kSslHeaderKinds);
  }

  static void sendNotFound(evhtp_request_t* request) {
    evbuffer_drain(request->buffer_out, evbuffer_get_length(request->buffer_out));
    if (const char* host = evhtp_header_find(request->headers_in, "Host"))
      evbuffer_add_printf(request->buffer_out, "Host %s: 404 Not found\r\n", host);
    else
      evbuffer_add_printf(request->buffer_out, "404 Not found\r\n");
    // Without the keep-alive mark libevhtp writes "Connection: close" for
    // HTTP/1.1 and closes after the reply; older protocols get the header
    // here. (evhtp_request_set_keepalive cannot clear the mark.)
    request->flags &= ~EVHTP_REQ_FLAG_KEEPALIVE;
    if (request->proto != EVHTP_PROTO_11)
      evhtp_headers_add_header(request->headers_out, evhtp_header_new("Connection", "close", 0, 0));
    addSslHeaders(request);
    evhtp_send_reply(request, EVHTP_RES_NOTFOUND);
  }

  static void sendReply(RequestState& state, int status, bool chunked) {
    evhtp_request_t* request = state.request();
    addResponseHeaders(request, state.responseHeaders);
    addSslHeaders(request);
    const auto code = static_cast<evhtp_res>(status);
    if (!chunked) {
      evhtp_send_reply(request, code);
      return;
    }
    evbuffer* body = evbuffer_new();
    evbuffer_add_buffer(body, request->buffer_out);
    evhtp_send_reply_chunk_start(request, code);
    evhtp_send_reply_chunk(request, body);
    evhtp_send_reply_chunk_end(request);
    evbuffer_free(body);
  }

  static SimpleHttpEndpoint* defaultSimpleEndpoint(HttpServer& server, const Endpoint* except) {
    for (Endpoint* endpoint = server.m_firstEndpoint; endpoint; endpoint = endpoint->m_next)
      if (endpoint != except && (endpoint->m_flags & (Endpoint::SimpleHttp | Endpoint::DefaultEndpoint)) ==
                                    (Endpoint::SimpleHttp | Endpoint::DefaultEndpoint))
        return static_cast<SimpleHttpEndpoint*>(endpoint);
    return nullptr;
  }

  // Acts on what a handler asked for; false when it declined the request.
  static bool finishHandler(RequestState& state, int status, bool chunked) {
    uint32_t& flags = state.flags();
    if (flags & SimpleHttpRequest::PostponeRequested) {
      flags = (flags & ~SimpleHttpRequest::PostponeRequested) | SimpleHttpRequest::ResponsePostponed;
      evhtp_request_pause(state.request());
      // Pausing stops reading; reading on lets a peer that goes away end
      // the request (the connection's event hook sees it).
      bufferevent_enable(state.request()->conn->bev, EV_READ);
      return true;
    }
    if (flags & SimpleHttpRequest::AbortRequested) {
      abortConnection(state.request());
      return true;
    }
    if (status < 0) return false;
    sendReply(state, status, chunked);
    return true;
  }

  static int callHandler(RequestState& state, SimpleHttpEndpoint* endpoint) {
    state.endpoint = endpoint;
    return endpoint->callbacks.requestHandler ? endpoint->callbacks.requestHandler(state, endpoint->getUserData()) : -1;
  }

  static void serve(RequestState& state, SimpleHttpEndpoint* endpoint) {
    int status = callHandler(state, endpoint);
    if (finishHandler(state, status, endpoint->getFlags() & Endpoint::ChunkedReplies)) return;
    if (SimpleHttpEndpoint* fallback = defaultSimpleEndpoint(*state.worker->server(), endpoint)) {
      status = callHandler(state, fallback);
      if (finishHandler(state, status, fallback->getFlags() & Endpoint::ChunkedReplies)) return;
    }
    sendNotFound(state.request());
  }

  static evhtp_res requestEnded(evhtp_request_t*, void* arg) {
    auto* state = static_cast<RequestState*>(arg);
    if (state->flags() & SimpleHttpRequest::ResponsePostponed) {
      const SimpleHttpEndpoint::Callbacks& callbacks = state->endpoint->callbacks;
      if (callbacks.postponedRequestEnded)
        callbacks.postponedRequestEnded(*state, state->endpoint->getUserData(), state->postponeData);
    }
    state->postponeTimer.free();
    state->worker->requests.erase(state->position);
    delete state;
    return EVHTP_RES_OK;
  }

  // The worker of the request's connection; a request without one is
  // answered 500.
  static HttpServerWorkerThread* workerOrFailure(evhtp_request_t* request) {
    if (messageRead(request)) return nullptr;
    HttpServerWorkerThread* worker = workerOf(request->conn);
    if (!worker) evhtp_send_reply(request, EVHTP_RES_SERVERR);
    return worker;
  }

  static void simpleRequest(evhtp_request_t* request, void* arg) {
    HttpServerWorkerThread* worker = workerOrFailure(request);
    if (!worker) return;
    auto* state = new RequestState(request, static_cast<SimpleHttpEndpoint*>(static_cast<Endpoint*>(arg)), worker);
    state->position = worker->requests.insert(worker->requests.end(), state);
    evhtp_request_set_hook(request, evhtp_hook_on_request_fini, asHook(&requestEnded), state);
    serve(*state, state->endpoint);
  }

  static void defaultRequest(evhtp_request_t* request, void* arg) {
    if (messageRead(request)) return;
    auto* endpoint = static_cast<Endpoint*>(arg);
    if (!(endpoint->getFlags() & Endpoint::SimpleHttp)) {
      sendNotFound(request);
      return;
    }
    simpleRequest(request, arg);
  }

  static void notFound(evhtp_request_t* request, void*) {
    if (!messageRead(request)) sendNotFound(request);
  }

  static ServerConnection& recordOf(evhtp_connection_t* connection) {
    return *static_cast<ServerConnection*>(evhtp_connection_get_hooks(connection)->on_connection_fini_arg);
  }

  // Every request callback starts here, once libevhtp has read the whole
  // message: the connection's next bytes start a request line. True when the
  // request was answered when its head arrived, so it reaches no endpoint.
  static bool messageRead(evhtp_request_t* request) {
    ServerConnection& connection = recordOf(request->conn);
    connection.awaitingRequestLine = true;
    endBody(connection);
    return (request->flags & EVHTP_REQ_FLAG_FINISHED) != 0;
  }

  static void postponeFired(EventLoopTimer* timer) {
    auto* state = static_cast<RequestState*>(timer->getOwner());
    uint32_t& flags = state->flags();
    if (!(flags & SimpleHttpRequest::ResponsePostponed)) return;
    flags &= ~SimpleHttpRequest::ResponsePostponed;
    SimpleHttpEndpoint* endpoint = state->endpoint;
    const auto handler = endpoint->callbacks.postponedResponseHandler;
    // Without a handler nobody will answer: the request fails.
    const int status = handler ? handler(*state, endpoint->getUserData(), state->postponeData) : EVHTP_RES_SERVERR;
    if (flags & SimpleHttpRequest::PostponeRequested) {
      flags = (flags & ~SimpleHttpRequest::PostponeRequested) | SimpleHttpRequest::ResponsePostponed;
      return;
    }
    if (flags & SimpleHttpRequest::AbortRequested) {
      abortConnection(state->request());
      return;
    }
    evhtp_request_resume(state->request());
    if (status < 0)
      sendNotFound(state->request());
    else
      sendReply(*state, status, false);
  }

  // --- Pump endpoints ---

  static evhtp_res pumpRequestEnded(evhtp_request_t*, void* arg) {
    auto* pump = static_cast<PumpRequest*>(arg);
    pump->worker->pumpRequests.erase(pump->position);
    pump->worker->addLoad(-HttpServerWorkerThread::kPumpRequestLoad);
    delete pump;
    return EVHTP_RES_OK;
  }

  static void pumpRequest(evhtp_request_t* request, void* arg) {
    HttpServerWorkerThread* worker = workerOrFailure(request);
    if (!worker) return;
    auto* endpoint = static_cast<PumpEndpointBase*>(static_cast<Endpoint*>(arg));
    auto* pump = new PumpRequest;
    pump->request = request;
    pump->endpoint = endpoint;
    pump->worker = worker;
    pump->connection = &recordOf(request->conn);
    pump->position = worker->pumpRequests.insert(worker->pumpRequests.end(), pump);
    worker->addLoad(HttpServerWorkerThread::kPumpRequestLoad);
    evhtp_request_set_hook(request, evhtp_hook_on_request_fini, asHook(&pumpRequestEnded),
                           pump);

    const char* path = request->uri->path->full;
    const char* slash = std::strrchr(path, '/');
    const char* command = slash ? slash + 1 : path;
    bool served = false;
    if (std::strcmp(command, "downstream") == 0 && endpoint->acceptsSessions()) {
      served = endpoint->serveDownstream(*pump);
    } else if (std::strcmp(command, "upstream") == 0) {
      served = endpoint->serveUpstream(*pump);
    } else {
      evbuffer_add_printf(request->buffer_out, "Invalid pump command");
    }
    if (!served) evhtp_send_reply(request, EVHTP_RES_SERVERR);
  }

  // --- Connections ---

  static evhtp_res connectionEnded(evhtp_connection_t* library, void* arg) {
    auto* connection = static_cast<ServerConnection*>(arg);
    HttpServerWorkerThread* worker = connection->worker;
    HttpServerRecord& r = record(*worker->server());
    releaseBody(r, *connection);
    // A request that does not parse (a malformed head, a chunk size that
    // does not read) ends its connection inside libevhtp; the hooks' own
    // refusals are marked already.
    if (library->parser) {
      const htpparse_error error = htparser_get_error(library->parser);
      if (error != htparse_error_none && error != htparse_error_user)
        markCut(*connection, "malformed request",
                std::string("its request does not parse (") + htparser_get_strerror(library->parser) + ")");
    }
    if (connection->cutKind && r.connectionCut)
      r.connectionCut(connection->address, connection->cutKind,
                      "closed the connection of " + connection->socket + ": " + connection->cutReason);
    if (!connection->peer.empty()) {
      std::lock_guard guard(r.peersLock);
      if (const auto found = r.peers.find(connection->peer); found != r.peers.end() && --found->second <= 0)
        r.peers.erase(found);
      --r.connections;
    }
    if (worker->reading == connection) worker->reading = nullptr;
    worker->connections.erase(connection->position);
    worker->addLoad(-HttpServerWorkerThread::kConnectionLoad);
    if (connection->pumpSession) connection->pumpSession->connectionClosed(*connection);
    delete connection;
    if (worker->closing && worker->connections.empty()) workerClosed(*worker);
    return EVHTP_RES_OK;
  }

  // The first cause the server found for ending a connection, told when it
  // ends.
  static void markCut(ServerConnection& connection, const char* kind, std::string reason) {
    if (connection.cutKind) return;
    connection.cutKind = kind;
    connection.cutReason = std::move(reason);
  }

  static void connectionEvent(evhtp_connection_t* connection, short events, void* arg) {
    if (events & BEV_EVENT_TIMEOUT) {
      auto& state = *static_cast<ServerConnection*>(arg);
      state.timedOut = true;
      const HttpServerRecord& r = record(*state.worker->server());
      if (events & BEV_EVENT_WRITING)
        markCut(state, "write time", "it took none of the reply for " + secondsText(state.writeTimeout));
      else if (state.headArriving && headTimeBinds(r))
        markCut(state, "head time", "its request head was not whole within " + secondsText(r.headTimeout));
      else if (state.bodyArriving && shorterThanIdle(r, r.bodyTimeout))
        markCut(state, "body time", "its request body was not whole within " + secondsText(r.bodyTimeout));
      else
        markCut(state, "idle time", "it sent nothing for " + secondsText(r.idleTimeout));
    }
    if ((events & BEV_EVENT_CONNECTED) && connection->ssl)
      bufferevent_openssl_set_allow_dirty_shutdown(connection->bev, 1);
    // libevhtp keeps a paused connection until it is resumed: a postponed
    // request whose peer went away ends now.
    if ((events & (BEV_EVENT_EOF | BEV_EVENT_ERROR | BEV_EVENT_TIMEOUT)) && (connection->flags & EVHTP_CONN_FLAG_PAUSED)) {
      connection->flags |= EVHTP_CONN_FLAG_FREE_CONN;
      event_active(connection->resume_ev, EV_WRITE, 1);
    }
  }

  // Why a connection is not admitted: the kind of limit and the reason.
  struct Refusal {
    const char* kind = nullptr;
    std::string reason;
  };

  // Counts the connection of `address` against that address and the total
  // (`key` is then the address it counts against); a refusal when the peer
  // has as many open as it may, or the server does. A quarter of the total
  // stays for addresses that hold none.
  static Refusal admitPeer(HttpServerRecord& r, const std::string& address, std::string& key) {
    if ((r.maxConnectionsPerPeer <= 0 && r.maxConnections <= 0) || address.empty()) return {};
    std::lock_guard guard(r.peersLock);
    int32_t& open = r.peers[address];
    const int32_t shared = r.maxConnections - r.maxConnections / 4;
    Refusal refusal;
    if (r.maxConnectionsPerPeer > 0 && open >= r.maxConnectionsPerPeer) {
      refusal = {"address cap", "the address holds " + std::to_string(open) + " connections, as many as one may"};
    } else if (r.maxConnections > 0 && r.connections >= r.maxConnections) {
      refusal = {"total cap", "the server holds " + std::to_string(r.connections) + " connections, as many as it takes"};
    } else if (r.maxConnections > 0 && open > 0 && r.connections >= shared) {
      refusal = {"total cap", "the address holds a connection and the last " +
                                  std::to_string(r.maxConnections - shared) +
                                  " are kept for addresses that hold none"};
    }
    if (refusal.kind) {
      if (open == 0) r.peers.erase(address);
      return refusal;
    }
    ++open;
    ++r.connections;
    key = address;
    return {};
  }

  static evhtp_res postAccept(evhtp_connection_t* connection, void* arg) {
    auto* server = static_cast<HttpServer*>(arg);
    HttpServerWorkerThread* worker = workerOf(connection);
    // Refused connections are closed by libevhtp.
    if (!worker || stopping(*server)) return EVHTP_RES_ERROR;
    HttpServerRecord& r = record(*server);
    PeerText who = peerText(connection->saddr);
    std::string peer;
    if (const Refusal refusal = admitPeer(r, who.address, peer); refusal.kind) {
      if (r.connectionCut)
        r.connectionCut(who.address, refusal.kind, "refused a connection from " + who.socket + ": " + refusal.reason);
      return EVHTP_RES_ERROR;
    }
    allowLargeWrites(connection->bev);
    allowLargeReads(connection->bev);
    if (!connection->ssl) readWithoutSizing(connection->bev);
    auto* record = new ServerConnection;
    record->connection = connection;
    record->worker = worker;
    record->peer = std::move(peer);
    record->address = std::move(who.address);
    record->socket = std::move(who.socket);
    const bool idle = r.idleTimeout.tv_sec || r.idleTimeout.tv_usec;
    record->hasWriteTimeout = r.writeTimeout.tv_sec || r.writeTimeout.tv_usec;
    record->writeTimeout = r.writeTimeout;
    if (idle || record->hasWriteTimeout)
      bufferevent_set_timeouts(connection->bev, idle ? &r.idleTimeout : nullptr,
                               record->hasWriteTimeout ? &r.writeTimeout : nullptr);
    evhtp_connection_set_hook(connection, evhtp_hook_on_header, asHook(&headerArrived), record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_headers, asHook(&headersArrived), record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_read, asHook(&bodyArrived), record);
    record->position = worker->connections.insert(worker->connections.end(), record);
    worker->addLoad(HttpServerWorkerThread::kConnectionLoad);
    evhtp_connection_set_hook(connection, evhtp_hook_on_connection_fini,
                              asHook(&connectionEnded), record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_event, asHook(&connectionEvent),
                              record);
    evhtp_connection_set_hook(connection, evhtp_hook_on_write, asHook(&connectionWritten), record);
    // Reads pass through lineArrived first. libevhtp passes its connection
    // to all three callbacks.
    bufferevent_data_cb write = nullptr;
    bufferevent_event_cb event = nullptr;
    void* argument = nullptr;
    bufferevent_getcb(connection->bev, &record->libraryRead, &write, &event, &argument);
    bufferevent_setcb(connection->bev, &lineArrived, write, event, argument);
    return EVHTP_RES_OK;
  }

  // libevhtp's parser garbles a URI that arrives in two reads: a stray byte
  // lands in it where the first read ended. A request line is handed on only
  // once it is whole (or too long for the parser to take anyway), so that
  // the parser reads it in one pass.
  static void lineArrived(bufferevent* bev, void* libraryConnection) {
    auto* connection = static_cast<evhtp_connection_t*>(libraryConnection);
    ServerConnection& record = recordOf(connection);
    evbuffer* input = bufferevent_get_input(bev);
    if (!headInTime(record, evbuffer_get_length(input)) || !bodyInTime(record)) {
      // A head or a body dripped past its time holds nothing longer.
      evhtp_connection_free(connection);
      return;
    }
    if (record.awaitingRequestLine) {
      moveInto(record.heldLine, input);
      evbuffer* held = record.heldLine.getEvbuffer();
      // One piece, not one buffer chain of a few KiB per read: a line sent
      // a byte at a time holds no more than its length.
      evbuffer_pullup(held, -1);
      // The line ends the parser skips before a request line.
      for (char first = 0; evbuffer_copyout(held, &first, 1) == 1 && (first == '\r' || first == '\n');)
        evbuffer_drain(held, 1);
      if (evbuffer_search(held, "\n", 1, nullptr).pos < 0) {
        if (evbuffer_get_length(held) < kRequestLineLimit) return;
        // The parser refuses it and the connection ends.
        markCut(record, "request line", "its request line passed " + std::to_string(kRequestLineLimit >> 10) + " KiB");
      }
      // Into the emptied input from its front, which libevent leaves open.
      evbuffer_prepend_buffer(input, held);
      record.awaitingRequestLine = false;
    }
    readAndReply(record, bev, libraryConnection);
  }

  // Starts the head's clock at its first byte; false once the head that is
  // arriving passed its time. While a head arrives the read time-out is the
  // head's time (or the shorter idle time), so a head that stops half-way
  // ends then too.
  static bool headInTime(ServerConnection& state, size_t arrived) {
    const bool headExpected = state.awaitingRequestLine || state.headArriving;
    if (!headExpected || arrived == 0) return true;
    const HttpServerRecord& r = record(*state.worker->server());
    const auto now = std::chrono::steady_clock::now();
    if (!state.headArriving) {
      state.headArriving = true;
      state.headBegan = now;
      state.headBytes = 0;
      // The shorter of the head time and the idle time.
      readWithin(state, r.headTimeout);
    }
    const auto allowed = std::chrono::seconds(r.headTimeout.tv_sec) + std::chrono::microseconds(r.headTimeout.tv_usec);
    if (allowed.count() == 0 || now - state.headBegan <= allowed) return true;
    markCut(state, "head time", "its request head was not whole within " + secondsText(r.headTimeout));
    return false;
  }

  // Whether the read time-out while a head arrives is the head's time (not
  // the shorter idle time).
  static bool headTimeBinds(const HttpServerRecord& r) { return shorterThanIdle(r, r.headTimeout); }

  // Whether `limit` is set and binds before the idle time does.
  static bool shorterThanIdle(const HttpServerRecord& r, const timeval& limit) {
    const bool idle = r.idleTimeout.tv_sec || r.idleTimeout.tv_usec;
    const bool set = limit.tv_sec || limit.tv_usec;
    return set && !(idle && timercmp(&r.idleTimeout, &limit, <));
  }

  // False once the body that is arriving passed its time.
  static bool bodyInTime(ServerConnection& state) {
    if (!state.bodyArriving) return true;
    const HttpServerRecord& r = record(*state.worker->server());
    const auto allowed = std::chrono::seconds(r.bodyTimeout.tv_sec) + std::chrono::microseconds(r.bodyTimeout.tv_usec);
    if (allowed.count() == 0 || std::chrono::steady_clock::now() - state.bodyBegan <= allowed) return true;
    markCut(state, "body time", "its request body was not whole within " + secondsText(r.bodyTimeout));
    return false;
  }

  // The read time-out is the idle time, or the shorter `limit`.
  static void readWithin(ServerConnection& connection, const timeval& limit) {
    const HttpServerRecord& r = record(*connection.worker->server());
    const bool idle = r.idleTimeout.tv_sec || r.idleTimeout.tv_usec;
    const timeval* wait = shorterThanIdle(r, limit) ? &limit : idle ? &r.idleTimeout : nullptr;
    bufferevent_set_timeouts(connection.connection->bev, wait,
                             connection.hasWriteTimeout ? &connection.writeTimeout : nullptr);
  }

  // The connection's unfinished body no longer counts against the total.
  static void releaseBody(HttpServerRecord& r, ServerConnection& connection) {
    r.heldBodyBytes -= static_cast<int64_t>(connection.heldBodyBytes);
    connection.heldBodyBytes = 0;
  }

  // The body is whole (or there is none): the idle time-out holds again.
  static void endBody(ServerConnection& connection) {
    releaseBody(record(*connection.worker->server()), connection);
    if (!connection.bodyArriving) return;
    connection.bodyArriving = false;
    readWithin(connection, timeval{});
  }

  // Each header as the parser takes it: the headers of one request hold at
  // most kMaxHeadBytes (the request line is held to the parser's limit
  // before), beyond which the parser fails and the connection ends.
  static evhtp_res headerArrived(evhtp_request_t*, evhtp_header_t* header, void* arg) {
    auto& connection = *static_cast<ServerConnection*>(arg);
    connection.headBytes += header->klen + header->vlen + 4;
    if (connection.headBytes <= HttpServer::kMaxHeadBytes) return EVHTP_RES_OK;
    markCut(connection, "head size",
            "its request head passed " + std::to_string(HttpServer::kMaxHeadBytes >> 10) + " KiB");
    return EVHTP_RES_ERROR;
  }

  // Hands what was read to libevhtp; a reply it queues meanwhile goes out at
  // once in one write when the socket takes it whole. Left to libevent, the
  // queued reply arms the write event and the drained one disarms it: two
  // epoll_ctl calls and a loop pass more per request. Only a short write
  // arms it here, and libevent writes the rest. TLS connections write
  // through their own layer and keep libevent's path.
  static void readAndReply(ServerConnection& record, bufferevent* bev, void* libraryConnection) {
    const auto* connection = static_cast<evhtp_connection_t*>(libraryConnection);
    evbuffer* output = bufferevent_get_output(bev);
    const bool direct = !connection->ssl && (bev->enabled & EV_WRITE) && evbuffer_get_length(output) == 0 &&
                        !event_pending(&bev->ev_write, EV_WRITE, nullptr);
    if (!direct) {
      record.libraryRead(bev, libraryConnection);
      return;
    }
    HttpServerWorkerThread& worker = *record.worker;
    // Queuing does not arm the write event while it is marked off.
    bev->enabled &= ~EV_WRITE;
    worker.reading = &record;
    record.libraryRead(bev, libraryConnection);
    // The connection's end hook clears the mark when libevhtp freed it.
    if (worker.reading != &record) return;
    worker.reading = nullptr;
    const bool armedMeanwhile = (bev->enabled & EV_WRITE) != 0;
    bev->enabled |= EV_WRITE;
    if (armedMeanwhile || evbuffer_get_length(output) == 0) return;
    // libevent keeps the front of a socket's output frozen outside its own
    // write callback.
    evbuffer_unfreeze(output, 1);
    evbuffer_write(output, bufferevent_getfd(bev));
    evbuffer_freeze(output, 1);
    if (evbuffer_get_length(output) > 0) {
      // Short, failed or refused: libevent writes the rest when the socket
      // takes it, and reports an error through the event callback.
      bufferevent_enable(bev, EV_WRITE);
      return;
    }
    // What libevent does once the output has drained.
    bufferevent_data_cb read = nullptr;
    bufferevent_data_cb written = nullptr;
    bufferevent_event_cb event = nullptr;
    void* argument = nullptr;
    bufferevent_getcb(bev, &read, &written, &event, &argument);
    if (written) written(bev, argument);
  }

  static evhtp_res connectionWritten(evhtp_connection_t* connection, void*) {
    parseBufferedInput(connection);
    return EVHTP_RES_OK;
  }

  // The head is whole: the idle time-out holds again until the next one.
  static void endHead(ServerConnection& connection) {
    if (!connection.headArriving) return;
    connection.headArriving = false;
    readWithin(connection, timeval{});
  }

  // Answers the request with `status` (0: the caller answers) before any
  // more of its body is read: the body that follows is discarded as it
  // arrives, the request never reaches an endpoint, and the connection ends
  // once the answer has gone out (libevhtp closes it without the keep-alive
  // mark).
  static void refuseRequest(ServerConnection& connection, evhtp_request_t* request, const char* kind,
                           std::string reason, int status) {
    connection.refused = true;
    markCut(connection, kind, std::move(reason));
    request->flags &= ~EVHTP_REQ_FLAG_KEEPALIVE;
    if (status) evhtp_send_reply(request, static_cast<evhtp_res>(status));
  }

  // A request whose head is whole is refused at once when nothing could
  // take its body: a path no endpoint serves, a pump request its endpoint
  // turns down, a body larger than its endpoint takes (413) or one the
  // server has no room for among the bodies it holds (503). Otherwise its
  // body's clock starts.
  static evhtp_res headersArrived(evhtp_request_t* request, evhtp_headers_t*, void* arg) {
    const auto* endpoint = static_cast<const Endpoint*>(request->cbarg);
    const uint64_t limit = endpoint ? endpoint->getMaxBodyBytes() : SimpleHttpEndpoint::kDefaultMaxBodyBytes;
    auto& connection = *static_cast<ServerConnection*>(arg);
    HttpServerRecord& r = record(*connection.worker->server());
    endHead(connection);
    releaseBody(r, connection);
    connection.bodyBytes = 0;
    connection.bodyLimit = limit;
    const char* path = request->uri && request->uri->path && request->uri->path->full ? request->uri->path->full : "";
    if (!endpoint) {
      refuseRequest(connection, request, "no endpoint",
                   "it asked for " + printablePath(path) + ", which no endpoint serves, answered 404", 0);
      sendNotFound(request);
      return EVHTP_RES_OK;
    }
    if (std::string reason;
        (endpoint->m_flags & Endpoint::Pump) &&
        static_cast<const PumpEndpointBase*>(endpoint)->answeredAtHead(request, reason)) {
      refuseRequest(connection, request, "pump request", std::move(reason), 0);
      return EVHTP_RES_OK;
    }
    const char* length = evhtp_header_find(request->headers_in, "Content-Length");
    uint64_t announced = 0;
    if (length) {
      errno = 0;
      char* end = nullptr;
      announced = std::strtoull(length, &end, 10);
      const bool readable = errno != ERANGE && end != length;
      if (limit != 0 && (!readable || announced > limit)) {
        refuseRequest(connection, request, "body size",
                     (readable ? "it announced a body of " + std::to_string(announced) + " bytes"
                               : std::string("its body length does not read as a number")) +
                         ", answered 413 (the endpoint takes " + std::to_string(limit) + ")",
                     EVHTP_RES_ENTOOLARGE);
        return EVHTP_RES_OK;
      }
    }
    const char* coding = evhtp_header_find(request->headers_in, "Transfer-Encoding");
    const bool chunked = coding && ::strcasestr(coding, "chunked");
    if (announced == 0 && !chunked) return EVHTP_RES_OK;
    if (r.maxHeldBodyBytes > 0 &&
        r.heldBodyBytes.load() + static_cast<int64_t>(std::min<uint64_t>(announced, INT64_MAX / 2)) >
            r.maxHeldBodyBytes) {
      refuseRequest(connection, request, "body memory", bodyMemoryReason(r, announced), EVHTP_RES_SERVUNAVAIL);
      return EVHTP_RES_OK;
    }
    connection.bodyArriving = true;
    connection.bodyBegan = std::chrono::steady_clock::now();
    readWithin(connection, r.bodyTimeout);
    return EVHTP_RES_OK;
  }

  static std::string bodyMemoryReason(const HttpServerRecord& r, uint64_t announced) {
    return (announced ? "its body of " + std::to_string(announced) + " bytes" : std::string("its body")) +
           " would pass the " + std::to_string(r.maxHeldBodyBytes >> 20) +
           " MiB the server holds of unfinished bodies, answered 503";
  }

  // A path as a line shows it: at most 200 bytes, without control bytes.
  static std::string printablePath(const char* path) {
    std::string text;
    for (const char* at = path; *at && text.size() < 200; ++at)
      text += static_cast<unsigned char>(*at) < 0x20 || *at == 0x7f ? '?' : *at;
    return "\"" + text + (std::strlen(path) > 200 ? "...\"" : "\"");
  }

  // A body that grows past its endpoint's limit ends its connection; one
  // that would pass the total the server holds of unfinished bodies is
  // answered 503 and discarded.
  static evhtp_res bodyArrived(evhtp_request_t* request, evbuffer* bytes, void* arg) {
    auto& connection = *static_cast<ServerConnection*>(arg);
    if (connection.refused) {
      evbuffer_drain(bytes, evbuffer_get_length(bytes));
      return EVHTP_RES_OK;
    }
    const size_t arrived = evbuffer_get_length(bytes);
    connection.bodyBytes += arrived;
    if (connection.bodyLimit && connection.bodyBytes > connection.bodyLimit) {
      markCut(connection, "body size",
              "its body passed the " + std::to_string(connection.bodyLimit) + " bytes its endpoint takes");
      return EVHTP_RES_DATA_TOO_LONG;
    }
    HttpServerRecord& r = record(*connection.worker->server());
    connection.heldBodyBytes += arrived;
    const int64_t held = r.heldBodyBytes += static_cast<int64_t>(arrived);
    if (r.maxHeldBodyBytes <= 0 || held <= r.maxHeldBodyBytes) return EVHTP_RES_OK;
    releaseBody(r, connection);
    evbuffer_drain(bytes, arrived);
    evbuffer_drain(request->buffer_in, evbuffer_get_length(request->buffer_in));
    refuseRequest(connection, request, "body memory", bodyMemoryReason(r, 0), EVHTP_RES_SERVUNAVAIL);
    return EVHTP_RES_OK;
  }

  // --- Worker threads ---

  static void workerStarted(evhtp_t*, evthr_t* thread, void* arg) {
    auto* server = static_cast<HttpServer*>(arg);
    HttpServerRecord& r = record(*server);
    auto* worker = new HttpServerWorkerThread(server, thread);
    worker->engine.initializeOnWorker(worker->base(), worker);
    ::pthread_setname_np(::pthread_self(), "MNsworker");
    std::lock_guard guard(r.workerListLock);
    if (stopping(*server)) {
      worker->engine.shutdownOnWorker();
      delete worker;
      return;
    }
    evthr_set_aux(thread, worker);
    r.workers.push_back(worker);
  }

  static void workerExited(evhtp_t*, evthr_t* thread, void* arg) {
    auto* worker = static_cast<HttpServerWorkerThread*>(evthr_get_aux(thread));
    if (!worker) return;
    {
      HttpServerRecord& r = record(*static_cast<HttpServer*>(arg));
      std::lock_guard guard(r.workerListLock);
      std::erase(r.workers, worker);
      evthr_set_aux(thread, nullptr);
    }
    worker->engine.shutdownOnWorker();
    delete worker;
  }

  // One worker is done with the message; the last one completes it.
  static void finishPosted(RefCountedPostedMessage* message) {
    if (message->m_singleUse || --message->m_references == 0) {
      message->complete();
      delete message;
    }
  }

  // --- Close-down ---

  static void workerClosed(HttpServerWorkerThread& worker) {
    worker.closing = false;
    --record(*worker.server()).workersClosing;
  }

  // On the worker: closes every connection once the messages posted to it
  // have run.
  static void closeAll(evthr_t* thread, void* arg, void*) {
    auto* worker = static_cast<HttpServerWorkerThread*>(arg);
    if (worker->pendingMessages.load() > 0) {
      if (evthr_defer(thread, &closeAll, arg) == EVTHR_RES_OK) return;
    }
    if (worker->requests.empty() && worker->pumpRequests.empty() && worker->connections.empty()) {
      --record(*worker->server()).workersClosing;
      return;
    }
    worker->closing = true;
    while (!worker->connections.empty()) {
      ServerConnection* connection = worker->connections.front();
      // The end-of-connection hook removes the record and reports the
      // worker done after the last one.
      evhtp_connection_free(connection->connection);
    }
  }

  static void closeDown(HttpServer& server) {
    HttpServerRecord& r = record(server);
    int32_t expected = 0;
    server.m_stopMode.compare_exchange_strong(expected, 2);
    for (HttpServer::ListeningAt& entry : r.listenTable) {
      if (entry.listener && (entry.flags & HttpServer::Bound)) evhtp_unbind_socket(entry.listener);
      entry.flags &= ~HttpServer::Bound;
    }
    r.engine.shutdownOnWorker();
    std::vector<HttpServerWorkerThread*> snapshot;
    {
      std::lock_guard guard(r.workerListLock);
      snapshot = r.workers;
      r.workersClosing = static_cast<int32_t>(snapshot.size());
      for (HttpServerWorkerThread* worker : snapshot)
        if (evthr_defer(worker->thread(), &closeAll, worker) != EVTHR_RES_OK) --r.workersClosing;
    }
    for (int32_t round = 1; r.workersClosing.load() > 0; ++round) {
      if (round < 20)
        __builtin_ia32_pause();
      else
        busyWaitInternal(round, 20);
    }
    for (HttpServer::ListeningAt& entry : r.listenTable) {
      // Ends the entry's worker threads.
      evhtp_free(entry.listener);
      entry.listener = nullptr;
    }
    if (r.base) event_base_free(r.base);
    r.base = nullptr;
    r.stopped.set();
  }

  // --- Set-up ---

  static mgbool bindEntry(HttpServer::ListeningAt& entry, mgbool ipv6Optional, Err& err) {
    const std::string address = addressText(entry.address);
    int fd = -1;
    int failure = 0;
    if (entry.port == -1) {
      int32_t port = kFirstAutomaticPort;
      for (; port >= kLastAutomaticPort; --port)
        if ((failure = openListener(entry.address, port, fd)) != EADDRINUSE) break;
      if (port < kLastAutomaticPort)
        return MORVO_ERR(err, ErrWrongState, "Could not find a free socket between %d and %d to bind the server to",
                         kLastAutomaticPort, kFirstAutomaticPort);
      entry.port = port;
    } else {
      failure = openListener(entry.address, entry.port, fd);
      if (failure == EADDRINUSE) {
        if (ipv6Optional && !entry.address.isV4()) {
          entry.flags |= HttpServer::IPv6Skipped;
          return true;
        }
        return MORVO_ERR(err, ErrBindFailed, "Could not listen on %s:%d, socket was already connected",
                         address.c_str(), entry.port);
      }
    }
    if (failure)
      return MORVO_ERR(err, ErrResolveOther, "evhtp_bind_socket(%s,%d) failed with errno %d", address.c_str(),
                       entry.port, failure);
    // The socket listens already; libevhtp only accepts on it.
    if (evhtp_accept_socket(entry.listener, fd, 0) != 0) {
      ::close(fd);
      return MORVO_ERR(err, ErrResolveOther, "evhtp_bind_socket(%s,%d) failed with errno %d", address.c_str(),
                       entry.port, errno);
    }
    entry.flags |= HttpServer::Bound;
    return true;
  }

  // libevhtp starts its worker threads without waiting for them: the
  // server serves once they are registered (or after a bounded wait).
  static void waitForWorkers(HttpServerRecord& r, size_t expected) {
    const auto end = std::chrono::steady_clock::now() + kWorkerStartLimit;
    for (int32_t round = 1; std::chrono::steady_clock::now() < end; ++round) {
      {
        std::lock_guard guard(r.workerListLock);
        if (r.workers.size() >= expected) return;
      }
      busyWaitInternal(round, 20);
    }
  }

  static mgbool setUp(HttpServer& server, Err& err, const HttpServer::ServerSettings& settings) {
    HttpServerRecord& r = record(server);
    bool automatic = false;
    bool given = false;
    for (const HttpServer::ListeningAt& entry : r.listenTable) {
      if (entry.port == 0) return MORVO_ERR(err, ErrInvalidArgument, "Cannot listen on port 0");
      (entry.port == -1 ? automatic : given) = true;
    }
    if (automatic && given)
      return MORVO_ERR(err, ErrInvalidArgument,
                       "Cannot bind to specific ports and autoassigned (-1) ports at the same time");

    r.tls = settings.tls;
    const auto limit = [](int32_t value, int32_t fallback) { return value == 0 ? fallback : std::max(value, 0); };
    const auto interval = [](int32_t ms) { return timeval{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000}; };
    r.idleTimeout = interval(limit(settings.idleTimeoutMs, HttpServer::kDefaultIdleTimeoutMs));
    r.writeTimeout = interval(limit(settings.writeTimeoutMs, HttpServer::kDefaultWriteTimeoutMs));
    r.maxConnectionsPerPeer = limit(settings.maxConnectionsPerPeer, HttpServer::kDefaultMaxConnectionsPerPeer);
    r.maxConnections = limit(settings.maxConnections, HttpServer::kDefaultMaxConnections);
    r.headTimeout = interval(limit(settings.headTimeoutMs, HttpServer::kDefaultHeadTimeoutMs));
    r.bodyTimeout = interval(limit(settings.bodyTimeoutMs, HttpServer::kDefaultBodyTimeoutMs));
    r.maxHeldBodyBytes = settings.maxHeldBodyBytes == 0 ? HttpServer::kDefaultMaxHeldBodyBytes
                                                        : std::max<int64_t>(settings.maxHeldBodyBytes, 0);
    r.heldBodyBytes = 0;
    r.connectionCut = settings.connectionCut;
    r.connections = 0;
    event_config* config = event_config_new();
    if (!config) return MORVO_ERR(err, ErrSystem, "event_config_new() failed");
    r.base = event_base_new_with_config(config);
    event_config_free(config);
    if (!r.base) return MORVO_ERR(err, ErrSystem, "event_base_new() failed");

    Endpoint* fallback = nullptr;
    for (Endpoint* endpoint = server.m_firstEndpoint; endpoint; endpoint = endpoint->m_next) {
      endpoint->m_flags &= ~Endpoint::DefaultEndpoint;
      if (endpoint->m_path.length() == 0) fallback = endpoint;
    }
    if (fallback) fallback->m_flags |= Endpoint::DefaultEndpoint;

    const int workers = settings.workerThreads > 0 ? settings.workerThreads : kDefaultWorkerThreads;
    for (HttpServer::ListeningAt& entry : r.listenTable) {
      entry.listener = evhtp_new(r.base, &server);
      if (!entry.listener) return MORVO_ERR(err, ErrSystem, "evhtp_new() failed");
      if (r.tls && evhtp_ssl_init(entry.listener, r.tls->getConfig()) != 0)
        return MORVO_ERR(err, ErrOpenSSL, "evhtp_ssl_init() failed");
      evhtp_set_post_accept_cb(entry.listener, &postAccept, &server);
      for (Endpoint* endpoint = server.m_firstEndpoint; endpoint; endpoint = endpoint->m_next) {
        if (endpoint->m_path.length() == 0) continue;
        evhtp_callback_cb callback = (endpoint->m_flags & Endpoint::Pump)         ? &pumpRequest
                                     : (endpoint->m_flags & Endpoint::SimpleHttp) ? &simpleRequest
                                                                                  : nullptr;
        if (!callback) return MORVO_ERR(err, ErrRejected, "ep->flags bad");
        evhtp_set_cb(entry.listener, endpoint->m_path.ptr(), callback, endpoint);
      }
      if (fallback)
        evhtp_set_gencb(entry.listener, &defaultRequest, fallback);
      else
        evhtp_set_gencb(entry.listener, &notFound, nullptr);
      evhtp_enable_flag(entry.listener, kListenerFlags);
      if (evhtp_use_threads_wexit(entry.listener, &workerStarted, &workerExited, workers, &server) != 0)
        return MORVO_ERR(err, ErrSystem, "evhtp_use_threads_wexit() failed");
    }

    waitForWorkers(r, static_cast<size_t>(r.listenTable.count()) * static_cast<size_t>(workers));
    for (HttpServer::ListeningAt& entry : r.listenTable)
      if (!bindEntry(entry, settings.ipv6Optional, err)) return false;
    if (settings.ipv6Optional) {
      for (const HttpServer::ListeningAt& skipped : r.listenTable) {
        if (!(skipped.flags & HttpServer::IPv6Skipped)) continue;
        const bool alternative = std::any_of(r.listenTable.begin(), r.listenTable.end(), [&](const auto& entry) {
          return entry.address.isV4() && entry.port == skipped.port && (entry.flags & HttpServer::Bound);
        });
        if (!alternative)
          return MORVO_ERR(err, ErrBindFailed,
                           "IPv6 binding to %s:%d failed and there was no IPv4 alternative for the same port",
                           addressText(skipped.address).c_str(), skipped.port);
      }
    }

    if (!r.engine.initializeOnWorker(r.base, &server))
      return MORVO_ERR(err, ErrSystem, "Could not start the acceptor's event loop");
    server.m_running = 1;
    std::string name = "MNsacceptor";
    for (const HttpServer::ListeningAt& entry : r.listenTable) {
      const std::string part = " " + addressText(entry.address) + ":" + std::to_string(entry.port);
      if (name.size() + part.size() >= kThreadNameLimit) break;
      name += part;
    }
    server.setThreadName(name.c_str());
    return true;
  }
};

HttpServerWorkerThread::HttpServerWorkerThread(HttpServer* server, evthr* thread)
    : m_server(server), m_thread(thread), m_base(evthr_get_base(thread)), m_threadId(sys::currentThreadId()) {
  m_postedEvent = event_new(m_base, -1, 0, [](evutil_socket_t, short, void* worker) {
    static_cast<HttpServerWorkerThread*>(worker)->runPosted();
  }, this);
}

HttpServerWorkerThread::~HttpServerWorkerThread() {
  if (m_postedEvent) event_free(m_postedEvent);
  // Messages that never ran still give up this worker's share.
  for (RefCountedPostedMessage* message : m_posted) ServerDispatch::finishPosted(message);
}

void HttpServerWorkerThread::post(RefCountedPostedMessage* message) {
  ++pendingMessages;
  std::lock_guard guard(m_postedLock);
  m_posted.push_back(message);
  event_active(m_postedEvent, 0, 0);
}

void HttpServerWorkerThread::runPosted() {
  std::deque<RefCountedPostedMessage*> due;
  {
    std::lock_guard guard(m_postedLock);
    due.swap(m_posted);
  }
  for (RefCountedPostedMessage* message : due) {
    message->run(*this);
    --pendingMessages;
    ServerDispatch::finishPosted(message);
  }
}


SessionIdSource& sessionIdSource(HttpServer& server) { return ServerDispatch::record(server).sessionIds; }

// --- HttpServer ---------------------------------------------------------------------

HttpServer::HttpServer() : LongLivedThread(nullptr), m_record(new HttpServerRecord(this)) {}

HttpServer::~HttpServer() {
  stop(StopFromDestructor);
  destroyAllEndpoints();
  delete m_record;
}

mgbool HttpServer::addEndpoint(Err& err, Endpoint* endpoint) {
  if (err.hasError()) return false;
  if (!endpoint) return MORVO_ERR(err, ErrInvalidArgument, "endpoint cannot be null");
  if (m_running.load()) return MORVO_ERR(err, ErrOnlyOnce, "Cannot change endpoints while server is running");
  if ((endpoint->m_flags & Endpoint::Pump) && !static_cast<PumpEndpointBase*>(endpoint)->validatePath(err))
    return false;
  const bool isDefault = endpoint->m_path.length() == 0;
  for (const Endpoint* existing = m_firstEndpoint; existing; existing = existing->m_next) {
    const bool existingDefault = existing->m_path.length() == 0;
    if (isDefault && existingDefault)
      return MORVO_ERR(err, ErrInvalidArgument, "Cannot define default endpoint more than once");
    if (!isDefault && !existingDefault && std::strcmp(existing->m_path.ptr(), endpoint->m_path.ptr()) == 0)
      return MORVO_ERR(err, ErrInvalidArgument, "Cannot define endpoint %s more than once", endpoint->m_path.ptr());
  }
  endpoint->m_server = this;
  endpoint->m_next = nullptr;
  (m_lastEndpoint ? m_lastEndpoint->m_next : m_firstEndpoint) = endpoint;
  m_lastEndpoint = endpoint;
  return true;
}

void HttpServer::destroyAllEndpoints() {
  while (Endpoint* endpoint = m_firstEndpoint) {
    m_firstEndpoint = endpoint->m_next;
    delete endpoint;
  }
  m_lastEndpoint = nullptr;
}

mgbool HttpServer::start(Err& err, const ServerSettings& settings) {
  if (err.hasError()) return false;
  std::lock_guard guard(m_record->serverLock);
  if (m_running.load()) return true;
  if (!LongLivedThread::start(err, const_cast<ServerSettings*>(&settings))) {
    if (!err.hasError()) MORVO_ERR(err, ErrSystem, "runThread() failed");
    return false;
  }
  std::lock_guard registryGuard(g_registryLock);
  g_registry.push_back(this);
  return true;
}

mgbool HttpServer::initialize(Err& err, void* argument) {
  const auto& settings = *static_cast<const ServerSettings*>(argument);
  HttpServerRecord& r = *m_record;
  m_stopMode = 0;
  r.stopped.reset();
  r.listenTable.setCount(0);
  for (ListeningAt entry : settings.listenOn) {
    entry.listener = nullptr;
    entry.flags = 0;
    r.listenTable.append(entry);
  }
  if (ServerDispatch::setUp(*this, err, settings)) return true;
  ServerDispatch::closeDown(*this);
  if (!err.hasError()) MORVO_ERR(err, ErrSystem, "runThread() failed");
  return false;
}

void HttpServer::run() {
  m_record->engine.doEvents(DoEvents_UntilExit);
  ServerDispatch::closeDown(*this);
}

void HttpServer::stop(uint32_t flags) {
  unregisterServer(this);
  std::unique_lock guard(m_record->serverLock, std::defer_lock);
  if (!(flags & StopFromDestructor)) guard.lock();
  if (!m_running.load()) return;
  m_stopMode = (flags & (StopForce | StopFromDestructor)) ? 2 : 1;
  m_record->engine.sendNotify(kStopNotification, 0, 0);
  m_record->stopped.wait();
  m_running = 0;
  LongLivedThread::stop(true, nullptr);
}

int HttpServer::getListeningOn(const ListeningAt*& out) const {
  out = m_record->listenTable.data();
  return m_record->listenTable.count();
}

mgbool HttpServer::isSsl() const { return m_record->tls != nullptr; }

int64_t HttpServer::heldBodyBytes() const { return m_record->heldBodyBytes.load(); }

void HttpServer::postToAllWorkers(RefCountedPostedMessage* message) {
  HttpServerRecord& r = *m_record;
  std::lock_guard guard(r.workerListLock);
  if (r.workers.empty()) {
    message->complete();
    delete message;
    return;
  }
  message->m_singleUse = false;
  message->m_references = static_cast<int32_t>(r.workers.size());
  for (HttpServerWorkerThread* worker : r.workers) worker->post(message);
}

EventLoopEngine* HttpServer::getEventLoopEngine() { return &m_record->engine; }

void HttpServer::eventFired(EventLoopEvent*, mgbool) {}

mgbool HttpServer::notificationReceived(uint32_t kind, uint32_t value, uint64_t data) {
  if (kind != kStopNotification) return IEventLoopThread::notificationReceived(kind, value, data);
  if (m_stopMode.load() != 0) m_record->engine.exitDoEventsLoop();
  return true;
}

// --- The parts of a simple request that involve the server -----------------------

void SimpleHttpRequest::abortThisConnection() { m_flags |= AbortRequested; }

void SimpleHttpRequest::postponeResponse(const timeval& delay, void* data) {
  if (m_flags & (AbortRequested | PostponeRequested)) return;
  HttpServerWorkerThread* worker = workerOf(m_request->conn);
  if (!worker || ServerDispatch::stopping(*worker->server())) return;
  m_state->postponeData = data;
  m_state->postponeTimer.start(worker->base(), delay);
  m_flags |= PostponeRequested;
}

mgbool SimpleHttpRequest::serverShutdownPending() const {
  return ServerDispatch::stopping(*m_state->worker->server());
}

RequestState::RequestState(evhtp_request* request, SimpleHttpEndpoint* endpoint, HttpServerWorkerThread* worker)
    : SimpleHttpRequest(request, this),
      endpoint(endpoint),
      worker(worker),
      postponeTimer(&ServerDispatch::postponeFired, nullptr, nullptr, this) {}

RequestState::~RequestState() = default;

}  // namespace Morvo::Networking
