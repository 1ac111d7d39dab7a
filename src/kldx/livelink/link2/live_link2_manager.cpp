/*
 * Accepts hosts over HTTP into a single session slot and runs the worker that applies their scene
 * changes to the renderer. registerEndpoint starts the worker and then the server; a connecting
 * host passes the checks of onServiceRequest and gets its session from createSession. The session
 * hands change buffers and its own end back as posted work, which the worker takes in order. The
 * slot, the peer's name and the tear-down mark share m_sessionLock, which is released before a
 * session is closed or sent through. stop() goes the other way: server, session, worker.
 */
#include "live_link2_manager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kutils/strings/printable_text.h"

namespace kldx {

using Morvo::Buffer;
using Morvo::Err;
using Morvo::Networking::HttpServer;
using Morvo::Networking::IncomingPumpConnectionRequest;
using Morvo::Networking::IP;
using Morvo::Networking::PumpCallbacks;
using Morvo::Networking::ServerPumpEndpoint;
using Morvo::ProtoMessages::Ptr;

namespace {

constexpr int32_t kErrRefusedService = -824;
constexpr int kRefused = 403;
constexpr int kBusy = 200;

// A decimal integer written whole, with an optional sign; -1 otherwise.
int parseProtocol(const char* text) {
  // strtol would skip leading blanks, so the first character is checked here: " 200" gives -1
  // while "+200" gives 200. The cast keeps isdigit within its defined range for bytes above 127.
  if (!text || !(std::isdigit(static_cast<unsigned char>(*text)) || *text == '+' || *text == '-')) return -1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Text left over or a number outside 32 bits is refused: "200x" stops at the x, and a lone "+"
  // converts nothing, which leaves `end` on the sign. The result -1 differs from kProtocol, so the
  // caller needs no separate error case.
  if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
  return static_cast<int>(value);
}

}  // namespace

LiveLink2Manager::LiveLink2Manager(KUtils::KeloDistributedRenderer* renderer, const LogSink* log,
                                   const LightLookup& lights, std::string registryStore,
                                   LiveLink2Services replaced)
    : Morvo::LongLivedThread(nullptr),
      m_renderer(renderer),
      m_log(log),
      m_listener(*this, lights),
      m_assets(this, &m_port, log, std::move(registryStore)),
      m_frames(*this, log),
      m_services{replaced.assets ? replaced.assets : &m_assets, replaced.settings ? replaced.settings : &m_listener,
                 replaced.frames ? replaced.frames : &m_frames} {}

LiveLink2Manager::~LiveLink2Manager() { stop(); }

// The worker starts first, since a host may connect as soon as the server listens and its session
// posts work there. A step that fails undoes the earlier ones, so false leaves neither worker nor
// endpoint behind.
bool LiveLink2Manager::registerEndpoint(Err& err, uint32_t port) {
  if (!LongLivedThread::start(err, nullptr)) return false;
  auto* endpoint = new ServerPumpEndpoint(KUtils::CharString(kEndpointPath), this);
  endpoint->callbacks.connect = &LiveLink2Manager::onServiceRequest;
  if (!m_server.addEndpoint(err, endpoint)) {
    delete endpoint;
    LongLivedThread::stop(true, nullptr);
    return false;
  }
  // Hosts run on other machines: every address of this one.
  HttpServer::ServerSettings settings;
  settings.workerThreads = 1;
  // The connections the server refuses or cuts for its limits are the
  // peer's doing: information lines, about one a second per address and
  // cause.
  settings.connectionCut = [this](const std::string& address, const char* kind, const std::string& line) {
    m_peerLog.log(address, kind, LogInfo, "LiveLink2 server " + line);
  };
  for (const char* any : {"0.0.0.0", "::"}) {
    HttpServer::ListeningAt at;
    at.port = port ? static_cast<int32_t>(port) : -1;
    at.address = IP(any);
    settings.listenOn.append(at);
  }
  if (!m_server.start(err, settings)) {
    m_server.destroyAllEndpoints();
    LongLivedThread::stop(true, nullptr);
    return false;
  }
  const HttpServer::ListeningAt* bound = nullptr;
  // For port 0 the settings above ask for -1, and the real number is known only now; it is read
  // from the first bound address. With no bound entry the requested port is kept.
  m_port = m_server.getListeningOn(bound) > 0 ? static_cast<uint32_t>(bound[0].port) : port;
  return true;
}

// Also run by the destructor, so a second call has to find nothing to do: the slot is empty then
// and endSession returns at once. The worker goes last because a closing session reports to it.
void LiveLink2Manager::stop() {
  // No host can take the slot once the server no longer listens.
  m_server.stop(0);
  m_server.destroyAllEndpoints();
  m_port = 0;
  endSession();
  LongLivedThread::stop(true, nullptr);
}

// Returns 0 to accept; another value refuses the connection. The parameters are checked before the
// slot, so a host with the wrong protocol hears of that and not of a busy server.
int LiveLink2Manager::onServiceRequest(IncomingPumpConnectionRequest& request, void* userData,
                                       PumpCallbacks& callbacks, void*& sessionUserData) {
  auto& self = *static_cast<LiveLink2Manager*>(userData);
  const std::string client = LiveLink2Session::clientAddressText(request);
  const std::string socket = LiveLink2Session::socketAddressText(request);
  const char* service = request.getUrlParam("service");
  const char* proto = request.getUrlParam("proto");
  // Refusals are the peer's doing, not the scene's: information lines, at
  // most about one a second per socket address and reason.
  const auto refused = [&](const char* kind, const std::string& line) {
    self.m_peerLog.log(socket, kind, LogInfo, line);
  };
  Err err;
  if (!service || !proto) {
    err.setError(kErrRefusedService, kLiveLinkSource, __LINE__,
                 "Refusing service to %s, connection request was missing required URL parameters", client.c_str());
    refused("parameters", err.getFullErrMsg().ptr());
    return kRefused;
  }
  if (std::strcmp(service, "livelink") != 0) {
    request.setRefuseMessage("you asked for a \"%s\", but we are running a different type a of service", service);
    err.setError(kErrRefusedService, kLiveLinkSource, __LINE__, "Refusing service to %s, requested incorrect service %s",
                 client.c_str(), KUtils::printableText(service, KUtils::KeptBytes::NonAscii).c_str());
    refused("service", err.getFullErrMsg().ptr());
    return kRefused;
  }
  const int version = parseProtocol(proto);
  if (version != kProtocol) {
    request.setRefuseMessage("client requested DR protocol v%d, we support v%d", version, kProtocol);
    err.setError(kErrRefusedService, kLiveLinkSource, __LINE__,
                 "Refusing service to %s, requested livelink protocol v%d, we support v%d", client.c_str(), version,
                 kProtocol);
    refused("protocol", err.getFullErrMsg().ptr());
    return kRefused;
  }
  // A first look that spares making a session. createSession decides under the lock, since the
  // slot can be taken between the two calls.
  if (self.hasSession()) {
    request.setRefuseMessage("MGR_REJECTED_BECAUSE_BUSY");
    refused("busy", "[" + client + "] denied service because we were busy");
    return kBusy;
  }
  const std::shared_ptr<LiveLink2Session> session = self.createSession(callbacks, LiveLink2Session::HostRole, client);
  if (!session || session->state() != LiveLink2Session::Created) {
    // Another host took the slot meanwhile.
    request.setRefuseMessage("MGR_REJECTED_BECAUSE_BUSY");
    refused("busy", "[" + client + "] denied service because we were busy");
    return kBusy;
  }
  LogSink::logInfo(self.m_log, "LiveLink2 session accepted from %s", client.c_str());
  // The library hands this pointer back to the session's callbacks. It is the session's anchor and
  // not the session, so it stays valid when the session goes first.
  sessionUserData = session->callbackArgument();
  return 0;
}

std::shared_ptr<LiveLink2Session> LiveLink2Manager::createSession(PumpCallbacks& callbacks, LiveLink2Session::Role role,
                                                                 std::string peer) {
  std::lock_guard lock(m_sessionLock);
  if (m_session || m_sessionEnding) {
    // The slot is taken: the caller's callbacks stay empty.
    callbacks = PumpCallbacks{};
    return nullptr;
  }
  // The session's constructor runs with m_sessionLock held, so it must not call anything here that
  // takes that lock. What it does take is a serial, which is atomic.
  m_session = LiveLink2Session::create(*this, callbacks, role);
  m_sessionPeer = std::move(peer);
  return m_session;
}

// Runs on the worker at each tick of the session watch. The opening time applies until the host
// begins its job, the silence time throughout. With the default 5000 ms and a tick of about 200
// ms, a host that begins no job is ended some 5.0 to 5.2 s after its session was made.
void LiveLink2Manager::checkSessionTimes() {
  m_peerLog.flush();
  std::shared_ptr<LiveLink2Session> session;
  std::string peer;
  {
    std::lock_guard lock(m_sessionLock);
    if (!m_session || m_session->role() != LiveLink2Session::HostRole) return;
    session = m_session;
    peer = m_sessionPeer;
  }
  using std::chrono::duration_cast;
  using seconds = std::chrono::duration<double>;
  const auto now = std::chrono::steady_clock::now();
  if (!session->opened() && now - session->created() >= m_openingTime) {
    LogSink::logWarning(m_log, "LiveLink2 session of %s ended: it began no job within %.1f s", peer.c_str(),
                        duration_cast<seconds>(m_openingTime).count());
  } else if (now - session->lastHeard() >= m_silenceTime) {
    LogSink::logWarning(m_log, "LiveLink2 session of %s ended: it sent nothing for %.1f s", peer.c_str(),
                        duration_cast<seconds>(m_silenceTime).count());
  } else {
    return;
  }
  // By serial, because the lock was released above: if this session ended meanwhile and another
  // took the slot, that one is left alone.
  endSession(session->serial());
}

void LiveLink2Manager::eventFired(Morvo::Networking::EventLoopEvent* event, mgbool timedOut) {
  if (event == m_sessionWatch.get()) {
    if (timedOut) checkSessionTimes();
    return;
  }
  WorkerPoolThread::eventFired(event, timedOut);
}

std::shared_ptr<LiveLink2Session> LiveLink2Manager::currentSession() const {
  std::lock_guard lock(m_sessionLock);
  return m_session;
}

bool LiveLink2Manager::hasSession() const {
  std::lock_guard lock(m_sessionLock);
  // A session being torn down still counts, so this can be true while currentSession returns null.
  return m_session || m_sessionEnding;
}

std::optional<LiveLink2Session::Role> LiveLink2Manager::slotRole() const {
  std::lock_guard lock(m_sessionLock);
  if (m_session) return m_session->role();
  if (m_sessionEnding) return m_endingRole;
  return std::nullopt;
}

void LiveLink2Manager::endSession() {
  endSessionWhere([](const LiveLink2Session&) { return true; });
}

void LiveLink2Manager::endSession(uint64_t serial) {
  endSessionWhere([serial](const LiveLink2Session& session) { return session.serial() == serial; });
}

// Empties the slot if its session matches, then tears the session down on the caller's thread. The
// first caller takes the pointer, so a second one returns at once, possibly before the tear-down
// is done. The session's own thread must not come here, since it would have to stop itself; it
// reports through postSessionEnded.
template <class Which>
void LiveLink2Manager::endSessionWhere(Which which) {
  std::shared_ptr<LiveLink2Session> ending;
  {
    std::lock_guard lock(m_sessionLock);
    if (!m_session || !which(*m_session)) return;
    ending = std::move(m_session);
    m_endingRole = ending->role();
    // The slot stays taken until the tear-down below is done: a host let in
    // sooner would have its frames, renderer and listener switched off by
    // the end of the session before it.
    m_sessionEnding = true;
  }
  // Without the lock: the session's thread may be waiting to send through
  // this manager while it closes.
  ending->requestClose();
  ending->stopThread();
  ending.reset();

  // After stopThread, so that no message still being dispatched can set these components up again
  // for a session that is over.
  m_services.frames->reset();
  m_services.assets->forgetSession();
  // The exchange pairs one deactivate with one activate: a session that did not begin rendering
  // leaves the flag at 0 and the renderer untouched.
  if (m_sceneActive.exchange(0) != 0 && m_renderer) {
    if (auto* active = static_cast<KUtils::DistributedRendererSetActiveInterface*>(
            m_renderer->getInterface(KUtils::kDistRendSetActiveInterfaceId)))
      active->deactivate();
  }
  m_services.settings->stop(true);
  if (m_closeOnDisconnect.load()) raiseRemoteChange(7, nullptr, Variant(true));
  std::lock_guard lock(m_sessionLock);
  m_sessionEnding = false;
}

void LiveLink2Manager::activateScene() {
  if (m_sceneActive.load() != 0 || !m_renderer) return;
  if (auto* active = static_cast<KUtils::DistributedRendererSetActiveInterface*>(
          m_renderer->getInterface(KUtils::kDistRendSetActiveInterfaceId))) {
    active->activate();
    // Set once the interface was found and activated, so endSessionWhere does not deactivate a
    // renderer that was not switched on here.
    m_sceneActive.exchange(1);
  }
}

// --- Forwarding: the slot's session is taken under the lock, and the send
// or the wait happens without it.

bool LiveLink2Manager::sendLiveLinkMessage(Ptr<Morvo::DR2::DR2Message> message) {
  const std::shared_ptr<LiveLink2Session> session = currentSession();
  return session && session->sendMessage(std::move(message));
}

bool LiveLink2Manager::sendSessionProtocolMessage(Ptr<Morvo::Dalmo::VMessage> message) {
  const std::shared_ptr<LiveLink2Session> session = currentSession();
  return session && session->sendSessionProtocolMessage(std::move(message));
}

bool LiveLink2Manager::sendNodeTransform(const std::string& name, const float (&transform)[12]) {
  if (name.empty()) return false;
  const std::shared_ptr<LiveLink2Session> session = currentSession();
  return session && session->sendNodeTransform(name, transform);
}

bool LiveLink2Manager::requestAsset(std::string& path) {
  if (path.empty()) return false;
  const std::shared_ptr<LiveLink2Session> session = currentSession();
  return session && session->requestAsset(path);
}

void LiveLink2Manager::startListening() {
  const std::shared_ptr<LiveLink2Session> session = currentSession();
  if (!session || session->role() != LiveLink2Session::HostRole) return;
  std::string companion;
  getCompanionConfigPath(companion);
  // Job flag 1 gives 8, job flag 2 gives 16 and a companion configuration gives 4: flag 1 set,
  // flag 2 clear and a companion path make 12.
  const uint64_t flags = (m_jobFlags[1] ? 8u : 0u) | (m_jobFlags[2] ? 16u : 0u) | (companion.empty() ? 0u : 4u);
  m_services.settings->start(flags);
}

void LiveLink2Manager::stopListening() { m_services.settings->stop(true); }

bool LiveLink2Manager::getJobFlag(int index) const { return index >= 0 && index < 4 && m_jobFlags[index].load(); }

void LiveLink2Manager::setJobFlags(const bool* flags, int count) {
  for (int i = 0; i < count && i < 4; ++i) m_jobFlags[i] = flags[i];
}

void LiveLink2Manager::getCompanionConfigPath(std::string& path) const {
  path = m_services.assets->companionConfigPath();
}

void LiveLink2Manager::setRemoteChangeCallback(RemoteChangeCallback callback, void* userData) {
  // Stored before the callback: raiseRemoteChange loads the callback first, so a thread that sees
  // the new callback also sees its user pointer.
  m_remoteChangeUser = userData;
  m_remoteChange = callback;
}

void LiveLink2Manager::raiseRemoteChange(int event, const char* name, const Variant& value) const {
  if (const RemoteChangeCallback callback = m_remoteChange.load()) callback(m_remoteChangeUser.load(), event, name, value);
}

// --- Worker

bool LiveLink2Manager::postChangeBuffer(Buffer& buffer) {
  const uint64_t length = buffer.getLength();
  // The bytes are counted before the test, so two posters cannot both slip under the limit. With
  // 1,000,000,000 bytes waiting and a limit of 1,073,741,824, a buffer of 100,000,000 is taken off
  // again and refused; a sum equal to the limit passes.
  if (m_queuedChangeBytes.fetch_add(length) + length > m_maxQueuedChangeBytes) {
    m_queuedChangeBytes -= length;
    LogSink::logError(m_log, "LiveLink2 session error: more than %llu bytes of scene changes wait to be applied",
                      static_cast<unsigned long long>(m_maxQueuedChangeBytes));
    return false;
  }
  auto queued = std::make_unique<Buffer>();
  queued->appendBuf(buffer);
  m_workQueue.post({Work::ChangeBuffer, std::move(queued), 0});
  return true;
}

void LiveLink2Manager::postSessionEnded(const LiveLink2Session& session) {
  // Carries the serial and not the session, so a waiting report does not keep it alive. The
  // library's end callback and close() may both post one; the second finds another serial or an
  // empty slot and ends nothing.
  if (m_workerRunning.load()) m_workQueue.post({Work::SessionEnded, nullptr, session.serial()});
}

mgbool LiveLink2Manager::initialize(Err& err, void*) {
  if (!bindEventLoop()) return err.setError(Morvo::ErrSystem, kLiveLinkSource, __LINE__, "Cannot bind the worker's event loop");
  m_workQueue.attach(*this);
  // Looks at the slot's session a few times a second.
  m_sessionWatch = std::make_unique<Morvo::Networking::EventLoopEvent>(getEventLoopEngine(),
                                                                        Morvo::Networking::TimeoutMode_Inactivity);
  m_sessionWatch->setInactivityTimeout(200);
  m_sessionWatch->callEventAdd();
  m_workerRunning = true;
  return true;
}

void LiveLink2Manager::run() {
  getEventLoopEngine()->doEvents(Morvo::Networking::DoEvents_UntilExit);
  // Cleared first, so that ending sessions post no more reports. The queue and the watch are let
  // go before the loop they hang on is unbound.
  m_workerRunning = false;
  m_workQueue.detach();
  m_sessionWatch.reset();
  unbindEventLoop();
}

// As posted work, so a stop asked for before the loop runs still ends it (the
// engine ends only a running loop).
void LiveLink2Manager::onStopRequested(const StopInfo&) { m_workQueue.post({Work::StopWanted, nullptr, 0}); }

void LiveLink2Manager::drainPostedWork() {
  while (std::optional<Work> work = m_workQueue.take()) {
    if (work->kind == Work::StopWanted) {
      // This while loop goes on, so work already queued behind the stop is still taken before the
      // engine's loop ends.
      getEventLoopEngine()->exitDoEventsLoop();
      continue;
    }
    if (work->kind == Work::SessionEnded) {
      // A report about a session no longer in the slot changes nothing;
      // the slot's own session ended because its host left: the peer's
      // doing, an information line.
      std::string peer;
      {
        std::lock_guard lock(m_sessionLock);
        if (m_session && m_session->serial() == work->endedSession) peer = m_sessionPeer;
      }
      if (!peer.empty())
        m_peerLog.log(peer, "host left", LogInfo,
                      "LiveLink2 session of " + peer + " ended: its host closed it or its connection ended");
      // On the worker and in queue order, so changes posted before the session's end was reported
      // are applied before the renderer is deactivated.
      endSession(work->endedSession);
      continue;
    }
    const uint64_t length = work->buffer->getLength();
    if (m_renderer && length)
      m_renderer->applyPreRenderSceneChanges(work->buffer->pullup(Buffer::kAll), length, 0);
    // After the apply, so the buffer being worked on still counts against the limit. Without a
    // renderer the bytes must be released too.
    m_queuedChangeBytes -= length;
  }
}

}  // namespace kldx
