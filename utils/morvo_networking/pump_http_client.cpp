// The client side of a pump session over HTTP: one long GET (the
// downstream) whose chunked body carries the server's chunks, and POSTs (the
// upstreams) that carry the client's chunks, each answered "ACK" or "ERR".
// All transport work runs on the HTTP client worker thread of the downstream.

#include <event2/event.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "morvo_networking/http_client.h"
#include "morvo_networking/http_headers.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking_private/http_client_worker.h"
#include "morvo_networking_private/pump_regular.h"
#include "morvo_networking_private/sys.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "pump_clientside";
constexpr uint64_t kLongestRefusalText = 16383;
constexpr uint64_t kShortestReply = 4;
constexpr uint64_t kLongestReply = 124;
// The downstream's body is taken as it arrives; the progress timer itself
// has nothing to report.
constexpr timeval kProgressInterval{3600, 0};
// A refusal is a short text; an upstream reply is "ACK" or "ERR" and a few
// words.
constexpr uint64_t kMaxRefusalBytes = 64 << 10;
constexpr uint64_t kMaxUpstreamReplyBytes = 4096;

// Transport flag bits of the client.
constexpr uint32_t CF_Accepted = 0x100;
constexpr uint32_t CF_Proxied = 0x200;
constexpr uint32_t CF_DownstreamTls = 0x400;
// A chunk waits for an idle upstream connection.
constexpr uint32_t CF_WaitingForUpstream = 0x800;
// The downstream request was sent, no response yet.
constexpr uint32_t CF_RequestSent = 0x1000;
// The downstream response started, no acceptance yet.
constexpr uint32_t CF_ResponseStarted = 0x2000;

using sys::isZero;

uint64_t readLe(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

ReqTokenGeneralType* tokenOf(uint64_t chunkId) { return reinterpret_cast<ReqTokenGeneralType*>(chunkId); }
uint64_t chunkOf(ReqTokenGeneralType* token) { return reinterpret_cast<uint64_t>(token); }

}  // namespace

PumpClientTimeouts pumpClientTimeouts(const PumpSession::PumpConnectInfo& info) {
  PumpClientTimeouts timeouts{isZero(info.connectionTimeout) ? timeval{30, 0} : info.connectionTimeout,
                              isZero(info.requestTimeout) ? timeval{60, 0} : info.requestTimeout,
                              {}};
  evutil_timeradd(&timeouts.connection, &timeouts.request, &timeouts.attemptDeadline);
  return timeouts;
}

class PumpClientSide final : public PumpRegularCommon {
 public:
  PumpClientSide(const PumpSession::PumpConnectInfo& info, const PumpCallbacks* callbacks, void* argument)
      : PumpRegularCommon(true, callbacks, argument),
        m_info(info),
        m_timeouts(pumpClientTimeouts(info)),
        m_wake(this, nullptr, nullptr),
        m_connectDeadline(&connectDeadlinePassed, nullptr, nullptr, this) {}

  ~PumpClientSide() override {
    for (std::unique_ptr<HttpClient>& upstream : m_upstreams) upstream.reset();
    m_downstreamClient.reset();
    ClientSSLConfiguration::Delete(m_upstreamTls);
  }

  mgbool connect(Err& err, const Headers* extraHeaders, const char* query);

  bool connectedForSending() const override { return m_transportFlags.load() & CF_Accepted; }
  OneShotEvent* connectDoneEvent() const override { return &m_connectDone; }
  void abortTransport() override;

 protected:
  bool notifyWorker(uint16_t requests) override { return m_wake.notify(requests); }
  const char* shuttingDownText() const override { return "Client-side pump shutting down"; }
  bool handleOwnSystemMessage(Err& err, MessageCode code, Buffer& body, bool& handled) override;

 private:
  static bool doWork(uint16_t requests, void* owner);
  void sendOnWorker() override;
  HttpClient* upstreamFor(int slot);
  void closeOnWorker() override;
  event_base* workerBase() const override { return m_worker.load()->base(); }
  static void dropCloseUses(evutil_socket_t, short, void* session);
  void connectDone();
  // A server that keeps the attempt alive without ever accepting it fails
  // the attempt once its connection and request time-outs have both passed.
  static void connectDeadlinePassed(EventLoopTimer* timer);
  void processDownstream();
  void clearFlags(uint32_t bits) { m_transportFlags.fetch_and(~bits); }
  void upstreamReply(uint64_t chunkId, Response& response);
  void upstreamFailed(const ErrorInfo& info);

  // Downstream callbacks.
  static void downBusy(void* session, int idle);
  static void downInfo(HttpClient*, void* session, ReqTokenGeneralType*, const int info[2]);
  static void downData(const HttpClient::RequestInfo* info, ReqTokenGeneralType*, HttpClient::Callbacks::ProgressInfo*,
                       Response* response);
  static void downCompleted(const HttpClient::RequestInfo* info, ReqTokenGeneralType*, Response* response);
  static void downFailed(const HttpClient::RequestInfo* info, HttpClient::Callbacks::ResponseErrorInfo* error,
                         ReqTokenGeneralType*);
  static void downDone(const HttpClient::RequestInfo* info, ReqTokenGeneralType*, int);
  // Upstream callbacks.
  static void upBusy(void* session, int idle);
  static void upCompleted(const HttpClient::RequestInfo* info, ReqTokenGeneralType* token, Response* response);
  static void upFailed(const HttpClient::RequestInfo* info, HttpClient::Callbacks::ResponseErrorInfo* error,
                       ReqTokenGeneralType*);

  mutable OneShotEvent m_connectDone;
  std::atomic<int32_t> m_connectDoneEntries{0};
  Buffer m_downstream;
  PumpSession::PumpConnectInfo m_info;
  const PumpClientTimeouts m_timeouts;
  std::unique_ptr<HttpClient> m_downstreamClient;
  std::string m_upstreamBase;
  Headers m_headers;
  std::unique_ptr<HttpClient> m_upstreams[kMaxUpstreams];
  ClientSSLConfiguration* m_upstreamTls = nullptr;
  uint64_t m_nextChunk = 1;
  DoWorkEvent<&PumpClientSide::doWork> m_wake;
  EventLoopTimer m_connectDeadline;
  std::atomic<HttpClientWorkerThread*> m_worker{nullptr};
  uint64_t m_rememberedSecret = 0;
  // The downstream's end was dealt with: its later failure is not reported.
  bool m_downstreamSettled = false;
  int m_usesToDrop = 0;
};

// --- Connecting

mgbool PumpClientSide::connect(Err& err, const Headers* extraHeaders, const char* query) {
  const uint32_t flags = m_transportFlags.load();
  if ((flags & CF_Accepted) || m_connectDoneEntries.load() > 0)
    return UNIT_ERR(err, ErrWrongState, "The connection attempt already finished");
  // Under way, also before the worker took the request.
  if ((flags & (CF_RequestSent | CF_ResponseStarted)) || m_downstreamClient) return UNIT_ERR(err, ErrWrongState, nullptr);
  auto client = std::make_unique<HttpClient>();
  client->setServer(err, m_info.serverHost.ptr(), m_info.serverPort, nullptr);
  client->setRequestTimeout(err, &m_timeouts.request);
  client->setConnectionTimeout(err, &m_timeouts.connection);
  if (m_info.tls) client->setSSLContext(err, m_info.tls);
  if (m_info.proxyHost.length() > 0) client->setProxyServer(err, m_info.proxyHost.ptr(), m_info.proxyPort);
  client->setMode(err, HttpClient::KeepAliveMode);
  if (extraHeaders) {
    m_headers.copy(*extraHeaders, true);
    client->setHeaders(err, m_headers, true);
  }
  HttpClient::Callbacks callbacks;
  callbacks.busyStateCb = &downBusy;
  callbacks.connectionInfoCb = &downInfo;
  callbacks.progressCb = &downData;
  callbacks.progressInterval = kProgressInterval;
  callbacks.responseCompletedCb = &downCompleted;
  callbacks.responseErrorCb = &downFailed;
  callbacks.requestDoneCb = &downDone;
  client->setCallbacks(err, callbacks, this);
  if (err.hasError()) return false;

  std::string path = std::string(m_info.endpointPath.ptr()) + "downstream";
  if (query && *query == '?') ++query;
  if (query && *query) path += std::string("?") + query;
  m_downstreamClient = std::move(client);
  {
    Lock lock(*m_lock);
    m_flags |= SF_DownstreamUse;
  }
  incrementUseCount();
  if (m_downstreamClient->request(err, path.c_str(), HttpClient::Get, reinterpret_cast<ReqTokenGeneralType*>(this),
                                  nullptr, nullptr))
    return true;
  {
    Lock lock(*m_lock);
    m_flags &= ~SF_DownstreamUse;
  }
  decrementUseCount();
  return false;
}

void PumpClientSide::connectDone() {
  if (m_connectDoneEntries.fetch_add(1) != 0) return;
  SessionEventFn callback = nullptr;
  void* argument = nullptr;
  {
    Lock lock(*m_lock);
    callback = m_callbacks.sessionEventCb;
    argument = m_callbackArgument;
  }
  if (callback) {
    EventInfo info;
    info.kind = SessionEvent_ConnectDone;
    callback(this, info, argument);
  }
  m_connectDone.set();
}

// --- The downstream, on the worker

void PumpClientSide::downBusy(void* session, int idle) {
  auto& self = *static_cast<PumpClientSide*>(session);
  if (idle || self.m_worker.load()) return;
  // The worker that took the request becomes the session's worker.
  HttpClientWorkerThread* worker = self.m_downstreamClient->getWorker();
  self.m_transportFlags.fetch_or(CF_RequestSent);
  self.m_wake.attach(worker->getEventLoopEngine());
  self.m_worker = worker;
  self.m_connectDeadline.start(worker->base(), self.m_timeouts.attemptDeadline);
  // Timed callbacks installed before the connection start now.
  self.wake(WR_Timed);
}

void PumpClientSide::connectDeadlinePassed(EventLoopTimer* timer) {
  auto& self = *static_cast<PumpClientSide*>(timer->getOwner());
  const uint32_t flags = self.m_transportFlags.load();
  if (!(flags & (CF_RequestSent | CF_ResponseStarted)) || self.m_downstreamSettled || self.isInAbortState()) return;
  // What the downstream brings later is not looked at.
  self.m_downstreamSettled = true;
  ErrorInfo report;
  report.kind = SessionError_Http;
  report.detail1 = HttpClient::Timeout;
  report.flags = 1;
  self.reportOnce(report);
  self.clearFlags(CF_RequestSent | CF_ResponseStarted);
  self.connectDone();
}

void PumpClientSide::downInfo(HttpClient*, void* session, ReqTokenGeneralType*, const int info[2]) {
  auto& self = *static_cast<PumpClientSide*>(session);
  if (info[0]) self.m_transportFlags.fetch_or(CF_DownstreamTls);
  if (info[1]) self.m_transportFlags.fetch_or(CF_Proxied);
}

void PumpClientSide::downData(const HttpClient::RequestInfo* info, ReqTokenGeneralType*,
                              HttpClient::Callbacks::ProgressInfo*, Response* response) {
  auto& self = *static_cast<PumpClientSide*>(info->userData);
  if (!response || response->body.getLength() == 0 || self.m_downstreamSettled) return;
  const uint32_t flags = self.m_transportFlags.load();
  if (!(flags & (CF_ResponseStarted | CF_Accepted))) {
    // A chunked body marks an accepted pump response; every refusal comes
    // with a plain body.
    const Headers::const_iterator encoding = response->headers.find("transfer-encoding", -1);
    if (encoding.index < 0 || !encoding.value || ::strcasecmp(encoding.value, "chunked") != 0) {
      if (response->body.getLength() <= kMaxRefusalBytes) return;
      ErrorInfo info;
      info.kind = SessionError_NotAccepted;
      UNIT_ERR(info.err, ErrMalformed, "Pump downstream answer without a session exceeds %llu bytes",
               static_cast<unsigned long long>(kMaxRefusalBytes));
      self.reportOnce(info);
      self.m_downstreamSettled = true;
      self.abort();
      return;
    }
    self.m_transportFlags.fetch_and(~CF_RequestSent);
    self.m_transportFlags.fetch_or(CF_ResponseStarted);
  }
  self.m_downstream.appendBuf(response->body);
  self.processDownstream();
}

void PumpClientSide::processDownstream() {
  for (;;) {
    const uint32_t flags = m_transportFlags.load();
    if ((flags & CF_RequestSent) || ((flags & CF_Accepted) != 0) == ((flags & CF_ResponseStarted) != 0)) return;
    if (isInAbortState() || m_downstreamSettled) return;
    Wire::ChunkHeader header;
    const Wire::ChunkRead read = Wire::readChunkHeader(m_downstream, header);
    uint32_t announced = 0;
    const bool tooLarge = Wire::announcedPayloadLength(m_downstream, announced) && announced > Wire::kMaxChunkPayloadBytes;
    if (read == Wire::ChunkRead::NeedMore && !tooLarge) return;
    ErrorInfo info;
    info.kind = SessionError_Protocol;
    bool failed = false;
    if (read == Wire::ChunkRead::NotAChunk) {
      failed = !UNIT_ERR(info.err, ErrMalformed, "Incoming logical chunk header at client was malformed");
    } else if (tooLarge) {
      // Not buffered until it would be whole.
      failed = !UNIT_ERR(info.err, ErrMalformed, "Incoming logical chunk announces %u bytes, more than %u", announced,
                         Wire::kMaxChunkPayloadBytes);
    } else {
      if (header.flags & Wire::Chunk_HasSecretId) m_rememberedSecret = header.secretId;
      int failure = -1;
      const auto id = static_cast<unsigned long long>(header.chunkId);
      Buffer payload;
      if (m_transportFlags.load() & RF_ChecksumRequired) {
        // The digest is taken over a copy: the payload stays in the buffer.
        payload.append(m_downstream.pullup(header.payloadLength), header.payloadLength);
      }
      if (!chunkHeaderAcceptable(header, payload, failure)) {
        static constexpr const char* kTexts[] = {
            "Incoming logical chunk %llu was missing secret ID", "Incoming logical chunk %llu has mismatching secret ID",
            "Incoming logical chunk %llu was missing required payload checksum",
            "Incoming logical chunk %llu had error in checksum"};
        failed = !UNIT_ERR(info.err, ErrMalformed, kTexts[failure], id);
      }
    }
    bool endOfSession = false;
    if (failed) {
      reportOnce(info);
    } else if (processPayload(m_downstream, header, endOfSession) && !endOfSession) {
      continue;
    }
    m_downstreamSettled = true;
    abort();
    return;
  }
}

bool PumpClientSide::handleOwnSystemMessage(Err& err, MessageCode code, Buffer& body, bool& handled) {
  handled = code == Wire::MNetMsg_ConnectionAccepted;
  if (!handled) return true;
  if (!(m_transportFlags.load() & CF_ResponseStarted))
    return UNIT_ERR(err, ErrMalformed, "MNetMsg_ConnectionAccepted received in incorrect state");
  if (body.getLength() != 12)
    return UNIT_ERR(err, ErrMalformed, "Incorrect payload length for MNetMsg_ConnectionAccepted");
  const auto* bytes = static_cast<const uint8_t*>(body.pullup(12));
  const uint64_t sessionId = readLe(bytes, 8);
  const auto acceptFlags = static_cast<uint32_t>(readLe(bytes + 8, 4));
  if (sessionId == 0) return UNIT_ERR(err, ErrMalformed, "MNetMsg_ConnectionAccepted: unexpected session id of zero");
  m_sessionId = static_cast<int64_t>(sessionId);
  m_secretId = m_rememberedSecret;
  if (acceptFlags & 0x1) {
    if (!m_secretId)
      return UNIT_ERR(err, ErrMalformed,
                      "MNetMsg_ConnectionAccepted: secret ID connection requested but its value was not supplied by "
                      "server");
    m_transportFlags.fetch_or(RF_SecretRequired);
  }
  if (acceptFlags & 0x2) m_transportFlags.fetch_or(RF_ChecksumRequired);
  clearFlags(CF_ResponseStarted);
  m_transportFlags.fetch_or(CF_Accepted);
  char base[64];
  std::snprintf(base, sizeof base, "upstream?s=%llu&cid=", static_cast<unsigned long long>(sessionId));
  m_upstreamBase = std::string(m_info.endpointPath.ptr()) + base;
  connectDone();
  return true;
}

void PumpClientSide::downCompleted(const HttpClient::RequestInfo* info, ReqTokenGeneralType*, Response* response) {
  auto& self = *static_cast<PumpClientSide*>(info->userData);
  const uint32_t flags = self.m_transportFlags.load();
  if (self.m_downstreamSettled) return;
  self.m_downstreamSettled = true;
  if (flags & CF_RequestSent) {
    // Answered without a pump response: a refusal or no pump here at all.
    ErrorInfo report;
    report.kind = response->headers.find(kRefusalHeader, -1).index >= 0 ? SessionError_Refused : SessionError_NotAccepted;
    report.flags = 1;
    Buffer& body = response->body.getLength() ? response->body : self.m_downstream;
    const uint64_t length = body.getLength();
    if (length >= 1 && length <= kLongestRefusalText) report.text = KUtils::CharString(body.pullupNullTerminated());
    self.clearFlags(CF_RequestSent);
    self.reportOnce(report);
    self.connectDone();
  } else if (flags & CF_ResponseStarted) {
    self.clearFlags(CF_ResponseStarted);
    ErrorInfo report;
    report.kind = SessionError_Protocol;
    report.flags = 1;
    UNIT_ERR(report.err, ErrMalformed, nullptr);
    self.reportOnce(report);
    self.connectDone();
  } else if (!self.isInAbortState()) {
    // The server ended the downstream of an accepted session.
    ErrorInfo report;
    report.kind = SessionError_Http;
    report.detail1 = HttpClient::ServerDisconnected;
    self.reportOnce(report);
    self.abort();
  }
}

void PumpClientSide::downFailed(const HttpClient::RequestInfo* info, HttpClient::Callbacks::ResponseErrorInfo* error,
                                ReqTokenGeneralType*) {
  auto& self = *static_cast<PumpClientSide*>(info->userData);
  if (self.isInAbortState() || self.m_downstreamSettled) return;
  self.m_downstreamSettled = true;
  const uint32_t flags = self.m_transportFlags.load();
  const bool connecting = flags & (CF_RequestSent | CF_ResponseStarted);
  ErrorInfo report;
  report.kind = SessionError_Http;
  report.detail1 = static_cast<int32_t>(error->type);
  report.detail2 = error->osError;
  report.flags = connecting ? 1 : 0;
  self.reportOnce(report);
  if (connecting) {
    self.clearFlags((flags & CF_RequestSent) ? CF_RequestSent : CF_ResponseStarted);
    self.connectDone();
  } else {
    self.abort();
  }
}

void PumpClientSide::downDone(const HttpClient::RequestInfo* info, ReqTokenGeneralType*, int) {
  auto& self = *static_cast<PumpClientSide*>(info->userData);
  // An attempt that the application aborted ends without a report.
  if (!(self.m_transportFlags.load() & (CF_RequestSent | CF_ResponseStarted)) || self.isInAbortState()) return;
  ErrorInfo report;
  report.kind = SessionError_EndedWhileConnecting;
  self.reportOnce(report);
  self.clearFlags(CF_RequestSent | CF_ResponseStarted);
  self.connectDone();
}

// --- Upstreams, on the worker

HttpClient* PumpClientSide::upstreamFor(int slot) {
  if (m_upstreams[slot]) return m_upstreams[slot].get();
  Err err;
  auto client = std::make_unique<HttpClient>();
  client->bindToWorker(m_worker.load());
  client->setServer(err, m_info.serverHost.ptr(), m_info.serverPort, nullptr);
  client->setRequestTimeout(err, &m_timeouts.request);
  client->setConnectionTimeout(err, &m_timeouts.request);
  client->setMaxResponseBytes(kMaxUpstreamReplyBytes);
  if (const ClientSSLConfiguration* tls = m_info.tls) {
    if (tls->getFlags() & ClientSSLConfiguration::RemoteEither) {
      // The upstreams follow what the downstream's connection turned out to be.
      if (m_transportFlags.load() & CF_DownstreamTls) {
        if (!m_upstreamTls) m_upstreamTls = tls->makeCopy(1);
        tls = m_upstreamTls;
      } else {
        tls = nullptr;
      }
    }
    if (tls) client->setSSLContext(err, tls);
  }
  if (m_info.proxyHost.length() > 0) client->setProxyServer(err, m_info.proxyHost.ptr(), m_info.proxyPort);
  const bool pipelined = m_info.singleUpstreamMode && !(m_transportFlags.load() & CF_Proxied);
  client->setMode(err, pipelined ? HttpClient::PipelinedMode : HttpClient::KeepAliveMode);
  if (m_headers.count() > 0) client->setHeaders(err, m_headers, true);
  HttpClient::Callbacks callbacks;
  callbacks.busyStateCb = &upBusy;
  callbacks.responseCompletedCb = &upCompleted;
  callbacks.responseErrorCb = &upFailed;
  client->setCallbacks(err, callbacks, this);
  if (err.hasError()) {
    ErrorInfo report;
    report.kind = SessionError_UpstreamSetup;
    report.err = err;
    this->report(report);
    abort();
    return nullptr;
  }
  m_upstreams[slot] = std::move(client);
  return m_upstreams[slot].get();
}

void PumpClientSide::sendOnWorker() {
  const uint32_t flags = m_transportFlags.load();
  if (isInAbortState() || (flags & CF_WaitingForUpstream) || !(flags & CF_Accepted)) return;
  {
    Lock lock(*m_lock);
    if (m_outgoing.empty()) return;
  }
  int slot = 0;
  if (!m_info.singleUpstreamMode || (flags & CF_Proxied)) {
    slot = -1;
    for (int i = 0; i < m_info.upstreamConnections && slot < 0; ++i)
      if (m_upstreams[i] && (m_upstreams[i]->getFlags() & HttpClient::Idle)) slot = i;
    for (int i = 0; i < m_info.upstreamConnections && slot < 0; ++i)
      if (!m_upstreams[i]) slot = i;
    if (slot < 0) {
      m_transportFlags.fetch_or(CF_WaitingForUpstream);
      return;
    }
  }
  HttpClient* client = upstreamFor(slot);
  if (!client) return;
  Err err;
  Buffer chunk;
  const uint64_t chunkId = m_nextChunk;
  if (!buildChunk(err, chunkId, chunk)) return;
  const std::string path = m_upstreamBase + std::to_string(chunkId);
  if (!client->request(err, path.c_str(), HttpClient::Post, tokenOf(chunkId), &chunk, nullptr)) {
    ErrorInfo report;
    report.kind = SessionError_Http;
    report.detail1 = HttpClient::RequestNotMade;
    report.err = err;
    this->report(report);
    abort();
    return;
  }
  ++m_nextChunk;
  Lock lock(*m_lock);
  if (!m_outgoing.empty()) wake(WR_Send);
}

void PumpClientSide::upBusy(void* session, int idle) {
  auto& self = *static_cast<PumpClientSide*>(session);
  if (!idle) return;
  if (self.m_transportFlags.fetch_and(~CF_WaitingForUpstream) & CF_WaitingForUpstream)
    self.wake(WR_Send);
}

void PumpClientSide::upstreamFailed(const ErrorInfo& info) {
  report(info);
  abort();
}

void PumpClientSide::upstreamReply(uint64_t chunkId, Response& response) {
  ErrorInfo info;
  info.kind = SessionError_Protocol;
  Err& err = info.err;
  const uint64_t length = response.body.getLength();
  if (response.status < 200 || response.status > 299) {
    UNIT_ERR(err, ErrMalformed, "Upstream POST response failed with status code %d", static_cast<int>(response.status));
    return upstreamFailed(info);
  }
  if (length < kShortestReply || length > kLongestReply) {
    UNIT_ERR(err, ErrMalformed, "Upstream POST response had invalid length %u", static_cast<unsigned>(length));
    return upstreamFailed(info);
  }
  const std::string reply(response.body.pullupNullTerminated(), length);
  const bool ack = reply.compare(0, 3, "ACK") == 0;
  if (!ack && reply.compare(0, 3, "ERR") != 0) {
    UNIT_ERR(err, ErrMalformed, "Upstream POST response [\"%s\"] malformed", reply.c_str());
    return upstreamFailed(info);
  }
  const size_t colon = reply.find(':', 3);
  const std::string number = reply.substr(3, colon == std::string::npos ? std::string::npos : colon - 3);
  char* end = nullptr;
  errno = 0;
  const unsigned long long answered = std::strtoull(number.c_str(), &end, 10);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || errno == ERANGE) {
    UNIT_ERR(err, ErrMalformed, "Upstream POST response [\"%s\"] was unparseable", reply.c_str());
    return upstreamFailed(info);
  }
  const auto id = static_cast<unsigned long long>(chunkId);
  if (answered != chunkId) {
    UNIT_ERR(err, ErrMalformed, "Upstream POST response for chunk id %llu was mismatched (%llu)", id, answered);
    return upstreamFailed(info);
  }
  if (!ack) {
    const std::string reason = colon == std::string::npos ? "<N/A>" : reply.substr(colon + 1);
    UNIT_ERR(err, ErrMalformed, "Upstream POST response for chunk %llu indicated error: \"%s\"", id, reason.c_str());
    return upstreamFailed(info);
  }
  if (!acknowledge(chunkId)) {
    UNIT_ERR(err, ErrMalformed, "Internal error, upstream POST for chunk %llu succeeded but was missing in-transit record",
             id);
    upstreamFailed(info);
  }
}

void PumpClientSide::upCompleted(const HttpClient::RequestInfo* info, ReqTokenGeneralType* token, Response* response) {
  auto& self = *static_cast<PumpClientSide*>(info->userData);
  if (self.isInAbortState()) return;
  self.upstreamReply(chunkOf(token), *response);
}

void PumpClientSide::upFailed(const HttpClient::RequestInfo* info, HttpClient::Callbacks::ResponseErrorInfo* error,
                              ReqTokenGeneralType*) {
  auto& self = *static_cast<PumpClientSide*>(info->userData);
  if (self.isInAbortState()) return;
  ErrorInfo report;
  report.kind = SessionError_Http;
  report.detail1 = static_cast<int32_t>(error->type);
  report.detail2 = error->osError;
  self.upstreamFailed(report);
  error->retry = 1;
}

// --- Worker requests and closing

bool PumpClientSide::doWork(uint16_t arrived, void* owner) {
  static_cast<PumpClientSide*>(owner)->runRequests(arrived);
  return true;
}

void PumpClientSide::abortTransport() {
  if (m_worker.load()) {
    incrementUseCount();
    if (wake(WR_Close)) return;
    // The worker has gone: nothing runs there any more.
    decrementUseCount();
    return;
  }
  // Never connected: the attempt ends here.
  connectDone();
  freeQueuesAndTimers();
  bool dropUse = false;
  bool fini = false;
  std::shared_ptr<PumpGroupRecord> group;
  {
    Lock lock(*m_lock);
    dropUse = m_flags & SF_DownstreamUse;
    fini = m_flags & SF_FiniPending;
    m_flags = (m_flags & ~(SF_DownstreamUse | SF_FiniPending)) | SF_WorkerFinished;
    group = std::move(m_group);
  }
  if (fini && m_callbacks.sessionFiniCb) m_callbacks.sessionFiniCb(this, 0, m_callbackArgument);
  if (group) group->removeMember(this);
  if (dropUse) decrementUseCount();
}

void PumpClientSide::closeOnWorker() {
  bool fini = false;
  std::shared_ptr<PumpGroupRecord> group;
  {
    Lock lock(*m_lock);
    m_flags |= SF_Closing;
  }
  connectDone();
  freeQueuesAndTimers();
  m_connectDeadline.free();
  m_downstreamSettled = true;
  if (m_downstreamClient) m_downstreamClient->disconnect();
  for (std::unique_ptr<HttpClient>& upstream : m_upstreams) upstream.reset();
  m_wake.detach();
  {
    Lock lock(*m_lock);
    m_usesToDrop = 1 + ((m_flags & SF_DownstreamUse) ? 1 : 0);
    fini = m_flags & SF_FiniPending;
    m_flags = (m_flags & ~(SF_DownstreamUse | SF_FiniPending)) | SF_WorkerFinished;
    group = std::move(m_group);
  }
  if (fini && m_callbacks.sessionFiniCb) m_callbacks.sessionFiniCb(this, 0, m_callbackArgument);
  if (group) group->removeMember(this);
  // The uses go once this call has returned: the last may destroy the session.
  const timeval now{0, 0};
  event_base_once(m_worker.load()->base(), -1, EV_TIMEOUT, &dropCloseUses, this, &now);
}

void PumpClientSide::dropCloseUses(evutil_socket_t, short, void* session) {
  auto* self = static_cast<PumpClientSide*>(session);
  for (int uses = self->m_usesToDrop; uses > 0; --uses) self->decrementUseCount();
}

// --- PumpSession and PumpConnectInfo

PumpSession::PumpConnectInfo::PumpConnectInfo() : structSize(static_cast<int32_t>(sizeof(PumpConnectInfo))) {}

PumpSession::PumpConnectInfo::~PumpConnectInfo() = default;

mgbool PumpSession::NewClientSide(Err& err, const PumpConnectInfo& info, const PumpCallbacks* callbacks,
                                  void* callbackArgument, PumpSessionRef& out, void* ext) {
  if (err.hasError()) return false;
  if (!callbacks) return UNIT_ERR(err, ErrInvalidArgument, "callbacks cannot be null");
  if (ext) return UNIT_ERR(err, ErrMismatch, "ext is expected to be nullptr, it is reserved for future versions");
  if (out) return UNIT_ERR(err, ErrInvalidArgument, "cliToServer is already in use");
  if (info.structSize != static_cast<int32_t>(sizeof(PumpConnectInfo)))
    return UNIT_ERR(err, ErrMismatch, "sizeof(info) passed %d, expected %d", info.structSize,
                    static_cast<int>(sizeof(PumpConnectInfo)));
  if (!callbacks->messageFactory)
    return UNIT_ERR(err, ErrInvalidArgument, "messageFactory callback cannot be null for non-local pumps");
  if (info.serverHost.length() == 0 || info.serverPort == -1)
    return UNIT_ERR(err, ErrInvalidArgument, "serverHost and serverPort must be filled in");
  if (!validatePumpEndpointPath(err, info.endpointPath)) return false;
  if (info.upstreamConnections < 1 || info.upstreamConnections > kMaxUpstreams)
    return UNIT_ERR(err, ErrInvalidArgument, "incorrect upstream connections count: must be between 1 and %d",
                    kMaxUpstreams);
  out = PumpSessionRef::adopt(new PumpClientSide(info, callbacks, callbackArgument));
  return true;
}

mgbool PumpSession::connectToServer(Err& err, const Headers* extraHeaders, const char* query) {
  if (err.hasError()) return false;
  auto* client = dynamic_cast<PumpClientSide*>(PumpSessionImpl::of(this));
  if (!client) return UNIT_ERR(err, ErrOnlyOnce, nullptr);
  return client->connect(err, extraHeaders, query);
}

}  // namespace Morvo::Networking
