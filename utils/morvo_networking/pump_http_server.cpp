// The server side of a pump session over HTTP. A session lives on the HTTP
// server worker that accepted its downstream: its chunks go out as pieces of
// that request's chunked response, several at a time: new ones are built
// while the connection's output holds less than a window, and the output's
// chains move to the socket without a copy. Upstream POSTs arrive on whichever worker owns
// their connection and are processed there under the session lock.

#include "morvo_networking/pump_server.h"

#include <evhtp/evhtp.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvo_networking_private/http_common.h"
#include "morvo_networking_private/pump_regular.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr size_t kRefusalLimit = 199;
constexpr size_t kForwardedLimit = 511;

// The downstream's output holds up to this many bytes of chunks; once it
// has drained to the low mark more are built, so that the socket never waits
// for the next chunk to be made.
constexpr size_t kDownstreamWindow = size_t{1} << 20;
constexpr size_t kDownstreamLowMark = kDownstreamWindow / 2;

// A decimal uint64 made of digits only; 0 when absent or malformed.
uint64_t decimalParameter(const char* text) {
  if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text)) return 0;
  errno = 0;
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  return errno == ERANGE ? 0 : value;
}

void addHeaders(evhtp_request_t* request, const Headers& headers) {
  for (Headers::const_iterator it = headers.enumerate(); it.index >= 0; it.next())
    evhtp_headers_add_header(request->headers_out, evhtp_header_new(it.keyName(), it.value, 1, 1));
}

void replyText(PumpRequest& request, int status, const std::string& text) {
  evhtp_request_t* library = request.request;
  addHeaders(library, request.responseHeaders);
  evbuffer_add(library->buffer_out, text.data(), text.size());
  evhtp_send_reply(library, static_cast<evhtp_res>(status));
}

}  // namespace

class PumpServerSide;

struct PumpEndpointSessions {
  mutable std::mutex lock;
  std::unordered_map<uint64_t, PumpServerSide*> table;

  PumpSessionRef find(uint64_t id);
  void remove(uint64_t id, const PumpServerSide* session);
};

class PumpServerSide final : public PumpRegularCommon, public ServerConnectionListener {
 public:
  PumpServerSide(PumpEndpointSessions& table, const PumpCallbacks& callbacks, void* argument, uint64_t sessionId,
                 uint64_t secretId, PumpRequest& downstream, uint32_t options);

  enum class Claim { Taken, Full, Gone };

  void start();
  // Under the lock: the connection's upstream slot. A session that is ending
  // takes no connection, and a connection serves one session only.
  Claim claimUpstreamSlot(ServerConnection* connection);
  void connectionClosed(ServerConnection& connection) override;
  void abortTransport() override;
  // On each server worker after the close: connections forget the session
  // and the session worker lets go of its downstream, timers and wake-up.
  void releaseOn(HttpServerWorkerThread& worker);
  // Once no connection refers to the session any more: it leaves the table
  // and drops the use its connections held, unless their loss did so.
  void forgetConnections();

 protected:
  bool notifyWorker(uint16_t requests) override { return m_wake.notify(requests); }
  const char* shuttingDownText() const override { return "Server-side pump shutting down"; }

 private:
  friend class ServerPumpEndpoint;
  static bool doWork(uint16_t requests, void* owner);
  static evhtp_res written(evhtp_connection_t* connection, void* session);
  static void keepAliveFired(EventLoopTimer* timer);
  void sendOnWorker() override;
  void closeOnWorker() override;
  event_base* workerBase() const override { return m_worker->base(); }
  void close();

  PumpEndpointSessions& m_table;
  HttpServerWorkerThread* m_worker;
  evhtp_request_t* m_downstream;
  ServerConnection* m_downstreamConnection;
  ServerConnection* m_upstreams[kMaxUpstreams] = {};
  uint64_t m_nextChunk = 1;
  // The chunks handed to the downstream's output and not yet known written,
  // oldest first, each with where it ends in the bytes handed over.
  struct HandedChunk {
    uint64_t id;
    uint64_t end;
  };
  std::deque<HandedChunk> m_handedChunks;
  uint64_t m_handedBytes = 0;
  EventLoopTimer m_keepAlive;
  DoWorkEvent<&PumpServerSide::doWork> m_wake;
};

// A use of the session travels to every server worker after the close.
class ServerSideSessionAborting final : public RefCountedPostedMessage {
 public:
  explicit ServerSideSessionAborting(PumpServerSide* session) : m_session(session) {}
  void run(HttpServerWorkerThread& worker) override { static_cast<PumpServerSide*>(m_session.get())->releaseOn(worker); }
  void complete() override {
    static_cast<PumpServerSide*>(m_session.get())->forgetConnections();
    m_session.reset();
  }

 private:
  PumpSessionRef m_session;
};

// --- The session table

PumpSessionRef PumpEndpointSessions::find(uint64_t id) {
  std::lock_guard guard(lock);
  const auto found = table.find(id);
  return found == table.end() ? PumpSessionRef() : PumpSessionRef(found->second);
}

void PumpEndpointSessions::remove(uint64_t id, const PumpServerSide* session) {
  std::lock_guard guard(lock);
  const auto found = table.find(id);
  if (found != table.end() && found->second == session) table.erase(found);
}

// --- PumpServerSide

PumpServerSide::PumpServerSide(PumpEndpointSessions& table, const PumpCallbacks& callbacks, void* argument,
                               uint64_t sessionId, uint64_t secretId, PumpRequest& downstream, uint32_t options)
    : PumpRegularCommon(false, &callbacks, argument),
      m_table(table),
      m_worker(downstream.worker),
      m_downstream(downstream.request),
      m_downstreamConnection(downstream.connection),
      m_keepAlive(&keepAliveFired, nullptr, nullptr, this),
      m_wake(this, nullptr, nullptr) {
  m_sessionId = static_cast<int64_t>(sessionId);
  m_secretId = secretId;
  uint32_t flags = 0;
  if (options & IncomingPumpConnectionRequest::RequireSecretId) flags |= RF_SecretRequired;
  if (options & IncomingPumpConnectionRequest::RequireChecksum) flags |= RF_ChecksumRequired;
  m_transportFlags = flags;
  m_conversationCounter = kFirstAutomaticConversation;
}

void PumpServerSide::start() {
  m_wake.attach(&m_worker->engine);
  m_downstreamConnection->pumpSession = this;
  m_downstreamConnection->pumpSessionUse = PumpSessionRef(this);
  // The downstream never sends again after its request: only a peer that
  // stops taking its chunks ends it.
  bufferevent_set_timeouts(m_downstream->conn->bev, nullptr,
                           m_downstreamConnection->hasWriteTimeout ? &m_downstreamConnection->writeTimeout : nullptr);
  evhtp_connection_set_hook(m_downstream->conn, evhtp_hook_on_write, asHook(&written), this);
  evhtp_send_reply_chunk_start(m_downstream, EVHTP_RES_OK);
  bufferevent* bev = m_downstream->conn->bev;
  m_handedBytes = evbuffer_get_length(bufferevent_get_output(bev));
  // The write hook runs whenever the output drains to the low mark.
  bufferevent_setwatermark(bev, EV_WRITE, kDownstreamLowMark, 0);
  const uint32_t flags = m_transportFlags.load();
  queueSystem(Wire::makeConnectionAccepted(static_cast<uint64_t>(m_sessionId),
                                           ((flags & RF_SecretRequired) ? 0x1u : 0u) |
                                               ((flags & RF_ChecksumRequired) ? 0x2u : 0u)));
  const uint32_t interval = m_callbacks.keepAliveIntervalMs;
  m_keepAlive.start(m_worker->base(), timeval{static_cast<time_t>(interval / 1000),
                                              static_cast<suseconds_t>(interval % 1000) * 1000});
  if (m_callbacks.sessionStartedCb) m_callbacks.sessionStartedCb(this, m_callbackArgument);
}

PumpServerSide::Claim PumpServerSide::claimUpstreamSlot(ServerConnection* connection) {
  if (isAborted() || (m_flags & (SF_Closing | SF_ConnectionsGone))) return Claim::Gone;
  if (connection->pumpSession && connection->pumpSession != this) return Claim::Full;
  for (ServerConnection* slot : m_upstreams)
    if (slot == connection) return Claim::Taken;
  for (ServerConnection*& slot : m_upstreams) {
    if (slot) continue;
    slot = connection;
    connection->pumpSession = this;
    connection->pumpSessionUse = PumpSessionRef(this);
    return Claim::Taken;
  }
  return Claim::Full;
}

void PumpServerSide::connectionClosed(ServerConnection& connection) {
  bool last = true;
  bool stalled = false;
  {
    Lock lock(*m_lock);
    if (&connection == m_downstreamConnection) {
      m_downstream = nullptr;
      m_downstreamConnection = nullptr;
      m_keepAlive.cancel();
      stalled = connection.timedOut && !isAborted();
    }
    for (ServerConnection*& slot : m_upstreams)
      if (slot == &connection) slot = nullptr;
    if (m_downstreamConnection) last = false;
    for (ServerConnection* slot : m_upstreams)
      if (slot) last = false;
    if (m_flags & SF_ConnectionsGone) last = false;
    if (last) m_flags |= SF_ConnectionsGone;
  }
  if (stalled) {
    // A client that takes none of its chunks for the write time-out loses
    // its session, with a report.
    ErrorInfo info;
    info.kind = SessionError_Http;
    MORVO_ERR(info.err, ErrStalled, "Pump downstream stalled: the client took no data within the write time-out");
    report(info);
    abort();
  }
  if (!last) return;
  m_table.remove(static_cast<uint64_t>(m_sessionId), this);
  abort();
  // The use of the session's connections.
  decrementUseCount();
}

void PumpServerSide::forgetConnections() {
  {
    Lock lock(*m_lock);
    if (m_flags & SF_ConnectionsGone) return;
    m_flags |= SF_ConnectionsGone;
  }
  m_table.remove(static_cast<uint64_t>(m_sessionId), this);
  decrementUseCount();
}

void PumpServerSide::abortTransport() {
  // An aborted session takes no more requests.
  m_table.remove(static_cast<uint64_t>(m_sessionId), this);
  bool gone = false;
  {
    Lock lock(*m_lock);
    gone = m_flags & SF_ConnectionsGone;
  }
  if (gone) {
    close();
    return;
  }
  incrementUseCount();
  if (wake(WR_Close)) return;
  close();
  decrementUseCount();
}

bool PumpServerSide::doWork(uint16_t arrived, void* owner) {
  static_cast<PumpServerSide*>(owner)->runRequests(arrived);
  return true;
}

void PumpServerSide::closeOnWorker() {
  close();
  // The use the abort took; the posted release holds another.
  decrementUseCount();
}

void PumpServerSide::sendOnWorker() {
  evhtp_request_t* downstream = nullptr;
  {
    Lock lock(*m_lock);
    if (isAborted() || !m_downstream) return;
    downstream = m_downstream;
  }
  evbuffer* output = bufferevent_get_output(downstream->conn->bev);
  // What went down needs no acknowledgment: a chunk whose last byte left
  // the output is no longer in transit.
  const uint64_t written = m_handedBytes - evbuffer_get_length(output);
  for (; !m_handedChunks.empty() && m_handedChunks.front().end <= written; m_handedChunks.pop_front())
    acknowledge(m_handedChunks.front().id);
  while (evbuffer_get_length(output) < kDownstreamWindow) {
    Err err;
    Buffer chunk;
    if (!buildChunk(err, m_nextChunk, chunk)) return;
    const size_t before = evbuffer_get_length(output);
    evhtp_send_reply_chunk(downstream, chunk.getEvbuffer());
    m_handedBytes += evbuffer_get_length(output) - before;
    m_handedChunks.push_back(HandedChunk{m_nextChunk++, m_handedBytes});
  }
}

evhtp_res PumpServerSide::written(evhtp_connection_t* connection, void* session) {
  // This hook stands in for the server's own on the downstream connection.
  parseBufferedInput(connection);
  auto& self = *static_cast<PumpServerSide*>(session);
  if (!self.m_downstream || self.m_downstream->conn != connection) return EVHTP_RES_OK;
  self.sendOnWorker();
  return EVHTP_RES_OK;
}

void PumpServerSide::keepAliveFired(EventLoopTimer* timer) {
  auto& self = *static_cast<PumpServerSide*>(timer->getOwner());
  if (self.isInAbortState()) return;
  self.queueSystem(Wire::makeKeepAlive());
  const uint32_t interval = self.m_callbacks.keepAliveIntervalMs;
  timer->start(self.m_worker->base(),
               timeval{static_cast<time_t>(interval / 1000), static_cast<suseconds_t>(interval % 1000) * 1000});
}

void PumpServerSide::close() {
  bool fini = false;
  std::shared_ptr<PumpGroupRecord> group;
  {
    Lock lock(*m_lock);
    m_flags |= SF_Closing;
    m_outgoing.clear();
    fini = m_flags & SF_FiniPending;
    m_flags &= ~SF_FiniPending;
    group = std::move(m_group);
  }
  if (fini && m_callbacks.sessionFiniCb) m_callbacks.sessionFiniCb(this, 0, m_callbackArgument);
  if (group) group->removeMember(this);
  m_worker->server()->postToAllWorkers(new ServerSideSessionAborting(this));
}

void PumpServerSide::releaseOn(HttpServerWorkerThread& worker) {
  std::vector<ServerConnection*> held;
  for (ServerConnection* connection : worker.connections)
    if (connection->pumpSession == this) held.push_back(connection);
  // The uses the connections held go once the lock is released; the
  // posted message keeps the session alive meanwhile.
  std::vector<PumpSessionRef> uses;
  evhtp_connection_t* downstream = nullptr;
  {
    Lock lock(*m_lock);
    for (ServerConnection* connection : held) {
      connection->pumpSession = nullptr;
      uses.push_back(std::move(connection->pumpSessionUse));
      if (connection == m_downstreamConnection) downstream = connection->connection;
      for (ServerConnection*& slot : m_upstreams)
        if (slot == connection) slot = nullptr;
    }
    if (downstream) {
      m_downstream = nullptr;
      m_downstreamConnection = nullptr;
    }
  }
  if (&worker != m_worker) return;
  m_keepAlive.free();
  freeQueuesAndTimers();
  m_wake.detach();
  // Ends the downstream: the client sees its session go.
  if (downstream) evhtp_connection_free(downstream);
}

// --- ServerPumpEndpoint

ServerPumpEndpoint::ServerPumpEndpoint(const KUtils::CharString& path, void* userData)
    : PumpEndpointBase(path, userData), m_sessions(std::make_unique<PumpEndpointSessions>()) {
  setMaxBodyBytes(uint64_t{Wire::kMaxChunkPayloadBytes} + Wire::kChunkHeaderMax);
}

ServerPumpEndpoint::~ServerPumpEndpoint() = default;

mgbool ServerPumpEndpoint::validatePath(Err& err) {
  if (err.hasError()) return false;
  return validatePumpEndpointPath(err, getPath());
}

int ServerPumpEndpoint::sessionCount() const {
  std::lock_guard guard(m_sessions->lock);
  return static_cast<int>(m_sessions->table.size());
}

bool ServerPumpEndpoint::serveDownstream(PumpRequest& request) {
  // A connection serves one session only.
  if (request.connection->pumpSession) {
    evbuffer_add_printf(request.request->buffer_out, "Invalid pump command");
    return false;
  }
  IncomingPumpConnectionRequest incoming(request);
  PumpCallbacks sessionCallbacks;
  void* argument = nullptr;
  const int result = callbacks.connect(incoming, getUserData(), sessionCallbacks, argument);
  if (result != 0) {
    evhtp_headers_add_header(request.request->headers_out, evhtp_header_new(kRefusalHeader, "1", 0, 0));
    const KUtils::CharString& text = incoming.getRefuseMessage();
    replyText(request, result, text.length() > 0 ? text.ptr() : "Pump connection refused");
    return true;
  }
  if (!sessionCallbacks.messageFactory) {
    replyText(request, EVHTP_RES_SERVERR,
              "PumpEndpointCallbacks::connect did not fill in messageFactory callback, this is a bug");
    return true;
  }
  PumpServerSide* session = nullptr;
  {
    // The server's session-ID lock comes before the endpoint's table lock.
    SessionIdSource& ids = sessionIdSource(*request.worker->server());
    std::lock_guard idGuard(ids.lock);
    std::lock_guard guard(m_sessions->lock);
    uint64_t sessionId = 0;
    while (sessionId == 0 || m_sessions->table.contains(sessionId)) sessionId = ids.next();
    uint64_t secretId = 0;
    while (secretId == 0 || secretId == sessionId) secretId = ids.next();
    session = new PumpServerSide(*m_sessions, sessionCallbacks, argument, sessionId, secretId, request,
                                 incoming.options);
    m_sessions->table.emplace(sessionId, session);
  }
  addHeaders(request.request, request.responseHeaders);
  session->start();
  return true;
}

bool ServerPumpEndpoint::answeredAtHead(evhtp_request_t* request, std::string& reason) const {
  const char* path = request->uri && request->uri->path && request->uri->path->full ? request->uri->path->full : "";
  const char* slash = std::strrchr(path, '/');
  const char* command = slash ? slash + 1 : path;
  const auto urlParameter = [&](const char* name) -> const char* {
    if (!request->uri || !request->uri->query) return nullptr;
    const char* value = evhtp_kv_find(request->uri->query, name);
    return value;
  };
  const auto answer = [&](int status, const std::string& text) {
    evbuffer_add(request->buffer_out, text.data(), text.size());
    evhtp_send_reply(request, static_cast<evhtp_res>(status));
    return true;
  };
  if (std::strcmp(command, "downstream") == 0 && acceptsSessions()) {
    // A downstream takes no body.
    const char* length = evhtp_header_find(request->headers_in, "Content-Length");
    const bool body = (length && std::strcmp(length, "0") != 0) || evhtp_header_find(request->headers_in, "Transfer-Encoding");
    if (!body) return false;
    reason = "its pump downstream request carries a body, answered 400";
    return answer(EVHTP_RES_BADREQ, "Invalid pump command");
  }
  if (std::strcmp(command, "upstream") != 0) {
    reason = "it asked for the pump command \"" + std::string(command, std::min<size_t>(std::strlen(command), 64)) +
             "\", which there is not, answered 500";
    return answer(EVHTP_RES_SERVERR, "Invalid pump command");
  }
  const uint64_t sessionId = decimalParameter(urlParameter("s"));
  const uint64_t chunkId = decimalParameter(urlParameter("cid"));
  if (!sessionId || !chunkId) {
    reason = "its pump upstream names no session or chunk";
    return answer(EVHTP_RES_OK, "ERR:Missing or malformed s or cid");
  }
  if (m_sessions->find(sessionId)) return false;
  reason = "its pump upstream names a session that is not open";
  char text[96];
  std::snprintf(text, sizeof text, "ERR%llu:Bad s=%llu", static_cast<unsigned long long>(chunkId),
                static_cast<unsigned long long>(sessionId));
  return answer(EVHTP_RES_OK, text);
}

bool ServerPumpEndpoint::serveUpstream(PumpRequest& request) {
  IncomingPumpConnectionRequest incoming(request);
  const uint64_t sessionId = decimalParameter(incoming.getUrlParam("s"));
  const uint64_t chunkId = decimalParameter(incoming.getUrlParam("cid"));
  if (!sessionId || !chunkId) {
    replyText(request, EVHTP_RES_OK, "ERR:Missing or malformed s or cid");
    return true;
  }
  const auto s = static_cast<unsigned long long>(sessionId);
  const auto cid = static_cast<unsigned long long>(chunkId);
  char text[160];
  const auto answer = [&](const char* format) {
    std::snprintf(text, sizeof text, format, cid, s);
    replyText(request, EVHTP_RES_OK, text);
    return true;
  };
  PumpSessionRef ref = m_sessions->find(sessionId);
  if (!ref) {
    std::snprintf(text, sizeof text, "ERR%llu:Bad s=%llu", cid, s);
    replyText(request, EVHTP_RES_OK, text);
    return true;
  }
  auto* session = static_cast<PumpServerSide*>(PumpSessionImpl::of(ref.get()));
  if (request.request->method != htp_method_POST) {
    std::snprintf(text, sizeof text, "ERR%llu:Only POST allowed on upstreams", cid);
    replyText(request, EVHTP_RES_OK, text);
    return true;
  }
  Buffer body;
  moveInto(body, request.request->buffer_in);
  Wire::ChunkHeader header;
  const Wire::ChunkRead read = Wire::readChunkHeader(body, header);
  // A body shorter than the chunk it announces would lose data if it were
  // acknowledged: the client hears of it.
  if (read == Wire::ChunkRead::NeedMore) return answer("ERR%llu:Incomplete chunk received at server for s=%llu");
  if (read == Wire::ChunkRead::NotAChunk) return answer("ERR%llu:Malformed chunk header received at server for s=%llu");
  if (!(header.flags & Wire::Chunk_HasChunkId) || header.chunkId == 0)
    return answer("ERR%llu:Chunk header missing chunk ID for s=%llu");
  if (header.chunkId != chunkId) return answer("ERR%llu:Chunk header chunk ID is mismatched for s=%llu");
  // The digest is taken over a copy: the payload stays in the body.
  Buffer payload;
  if (session->m_transportFlags.load() & RF_ChecksumRequired)
    payload.append(body.pullup(header.payloadLength), header.payloadLength);
  int failure = -1;
  if (!session->chunkHeaderAcceptable(header, payload, failure)) {
    static constexpr const char* kTexts[] = {
        "ERR%llu:Chunk header for s=%llu is missing the secret ID", "ERR%llu:Chunk header for s=%llu secret ID mismatch",
        "ERR%llu:Chunk header for s=%llu is missing checksum", "ERR%llu:Chunk payload checksum mismatch for s=%llu"};
    return answer(kTexts[failure]);
  }
  // Only a chunk that passed the checks ties its connection to the session.
  PumpServerSide::Claim claim = PumpServerSide::Claim::Gone;
  {
    PumpSessionImpl::Lock lock(*session->m_lock);
    claim = session->claimUpstreamSlot(request.connection);
  }
  if (claim == PumpServerSide::Claim::Full) return answer("ERR%llu:Too many upstreams for s=%llu");
  if (claim == PumpServerSide::Claim::Gone) {
    std::snprintf(text, sizeof text, "ERR%llu:Bad s=%llu", cid, s);
    replyText(request, EVHTP_RES_OK, text);
    return true;
  }
  bool endOfSession = false;
  if (!session->processPayload(body, header, endOfSession)) {
    replyText(request, EVHTP_RES_OK, "");
    return true;
  }
  if (endOfSession) session->abort();
  std::snprintf(text, sizeof text, "ACK%llu", cid);
  replyText(request, EVHTP_RES_OK, text);
  return true;
}

// --- IncomingPumpConnectionRequest's pump-side operations

IncomingPumpConnectionRequest::GCIPResult IncomingPumpConnectionRequest::getOriginatingClientIP(IP& client,
                                                                                               IP& proxy) const {
  client = IP("0.0.0.0");
  proxy = IP("::");
  const evhtp_connection_t* connection = m_request->request->conn;
  IP peer;
  if (!connection || !connection->saddr || !peer.setFromSA(connection->saddr)) return GCIP_NoPeer;
  const char* forwarded = evhtp_header_find(m_request->request->headers_in, "X-Forwarded-For");
  if (!forwarded) {
    client = peer;
    return GCIP_Direct;
  }
  proxy = peer;
  const size_t length = std::strlen(forwarded);
  if (length == 0 || length > kForwardedLimit) return GCIP_ProxyOnly;
  const std::string first(forwarded, std::strcspn(forwarded, ","));
  IP parsed;
  if (!parsed.set(first.c_str())) return GCIP_ProxyOnly;
  client = parsed;
  return GCIP_Forwarded;
}

void IncomingPumpConnectionRequest::setRefuseMessage(const char* format, ...) {
  char text[kRefusalLimit];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  m_refusal = KUtils::CharString(text);
}

}  // namespace Morvo::Networking
