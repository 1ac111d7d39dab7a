/*
 * Runs one session attempt at a time against a session server. Create and join calls start the
 * connection on the caller's thread; what happens afterwards arrives through observer calls, which
 * are queued for the control thread and handled there by handleEvent. m_attemptLock guards the
 * attempt itself (request, session, pump, TLS settings) and m_statusLock the state, text and
 * settings others read. Where both are needed, m_attemptLock is taken first. Attempts are torn
 * down through stopSession, with the final state set beforehand.
 */
#include "live_link_dalmo_controller.h"

#include <chrono>
#include <thread>
#include <utility>

#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/render_log.h"
#include "kutils/files/file_utils.h"
#include "morvo_networking/networking_context.h"

namespace kldx {

using Morvo::Err;
using Morvo::Networking::ClientSSLConfiguration;
using Morvo::Networking::PumpSession;
using Morvo::ProtoMessages::Ptr;
namespace VS = Morvo::Dalmo;

namespace {

// How long an attempt waits for an earlier review session to leave the slot.
constexpr auto kDalmoSlotPatience = std::chrono::seconds(2);
constexpr int kDalmoUpstreams = 3;

}  // namespace

// --- Control thread

DalmoControlThread::DalmoControlThread(LiveLinkDalmoController& controller)
    : Morvo::LongLivedThread(nullptr), m_controller(controller) {}

// Stopped here because run uses members of this class, which would already be gone in the base
// destructor.
DalmoControlThread::~DalmoControlThread() { stopThread(); }

bool DalmoControlThread::startThread(Err& err) { return LongLivedThread::start(err, nullptr); }

void DalmoControlThread::stopThread() { LongLivedThread::stop(true, nullptr); }

mgbool DalmoControlThread::initialize(Err& err, void*) {
  if (!bindEventLoop())
    return err.setError(Morvo::ErrSystem, "src/kldx_scene_live_link2_dalmo_controller", 697,
                        "Cannot bind the session control thread's event loop");
  // Attached only once the event loop is bound; run undoes the two steps in reverse order.
  m_queue.attach(*this);
  return true;
}

void DalmoControlThread::run() {
  getEventLoopEngine()->doEvents(Morvo::Networking::DoEvents_UntilExit);
  m_queue.detach();
  unbindEventLoop();
  // Events that arrived after the stop belong to no attempt.
  m_queue.takeAll();
}

// As posted work: the engine ends only a loop that runs, and a stop asked
// for while the thread still starts is served once it does.
void DalmoControlThread::onStopRequested(const StopInfo&) { m_queue.post({DalmoEvent::Stop, 0, false, 0, {}, 0}); }

// Empties the queue in one go. A Stop asks the loop to exit but does not end this pass, so events
// queued behind it are still handled.
void DalmoControlThread::drainPostedWork() {
  while (std::optional<DalmoEvent> event = m_queue.take()) {
    if (event->kind == DalmoEvent::Stop)
      getEventLoopEngine()->exitDoEventsLoop();
    else
      m_controller.handleEvent(*event);
  }
}

// --- Controller

LiveLinkDalmoController::LiveLinkDalmoController(LiveLink2Manager& manager)
    : m_manager(manager), m_log(manager.log()), m_controlThread(*this) {}

// The control thread is stopped after the lock is released, because a handler still running there
// needs m_attemptLock to finish.
LiveLinkDalmoController::~LiveLinkDalmoController() {
  {
    std::lock_guard attempt(m_attemptLock);
    stopSession(true);
    endLingeringSession();
  }
  m_controlThread.stopThread();
}

void LiveLinkDalmoController::setTrustedCertificates(std::string caFile) {
  std::lock_guard attempt(m_attemptLock);
  m_trustedCertificates = std::move(caFile);
}

int32_t LiveLinkDalmoController::sessionState(std::string* text) const {
  std::lock_guard lock(m_statusLock);
  // Text and state are read under one lock, so the pair belongs together.
  if (text) *text = m_statusText;
  return m_state;
}

int32_t LiveLinkDalmoController::state() const { return sessionState(nullptr); }

void LiveLinkDalmoController::setState(int32_t state) {
  std::lock_guard lock(m_statusLock);
  m_state = state;
}

void LiveLinkDalmoController::setStatus(int32_t state, const std::string& text) {
  std::lock_guard lock(m_statusLock);
  m_state = state;
  m_statusText = text;
}

DalmoSessionSettings LiveLinkDalmoController::sessionSettings() const {
  std::lock_guard lock(m_statusLock);
  return m_settings;
}

std::optional<DalmoSessionSettings> LiveLinkDalmoController::takeNewSettings() {
  std::lock_guard lock(m_statusLock);
  // Reading clears the flag, so settings are handed out once; sessionSettings can still read them
  // afterwards.
  if (!std::exchange(m_settingsNew, false)) return std::nullopt;
  return m_settings;
}

bool LiveLinkDalmoController::createSession(const DalmoCreateSessionRequest& request, SessionProgress* progress) {
  auto attempt = std::make_unique<ConnectRequest>();
  attempt->request = request;
  attempt->address = request.address;
  attempt->join = false;
  return beginAttempt(std::move(attempt), progress);
}

bool LiveLinkDalmoController::joinSession(const DalmoSessionRequest& request, SessionProgress* progress) {
  auto attempt = std::make_unique<ConnectRequest>();
  // Fills only the part that joins and creates share. The scene path and file list stay empty.
  static_cast<DalmoSessionRequest&>(attempt->request) = request;
  attempt->address = request.address;
  attempt->join = true;
  return beginAttempt(std::move(attempt), progress);
}

// True means only that the connection was started. Whether the session comes about is learnt later
// from the events and shows in sessionState.
bool LiveLinkDalmoController::beginAttempt(std::unique_ptr<ConnectRequest> request, SessionProgress* progress) {
  std::lock_guard attempt(m_attemptLock);
  // An attempt still under way ends first: its session leaves the slot.
  stopSession(true);
  m_request = std::move(request);
  m_progress = progress;
  resetCamera(m_request->request.nickName);
  // One step more than there are files: 12 asset files make 13 steps. A join sets no total.
  if (!m_request->join && m_progress) m_progress->setTotal(static_cast<int>(m_request->request.fileCount()) + 1);
  if (startSession()) return true;
  // startSession may have left DalmoIdle or DalmoEnded; this makes each failed start read as
  // DalmoFailed while keeping the status text it set.
  failSession();
  return false;
}

// For a join, both the session id and the server come from the same URL. On failure the reason is
// left in request.err for the caller to report.
bool LiveLinkDalmoController::parseAddress(ConnectRequest& request) const {
  if (request.join) {
    std::optional<std::string> id = dalmoSessionIdOf(request.address);
    if (!id) {
      request.err.setApplicationError("Join session URL is invalid: '%s'", request.address.c_str());
      return false;
    }
    request.sessionId = std::move(*id);
  }
  std::optional<DalmoServerAddress> server = parseDalmoServerAddress(request.address);
  if (!server) {
    request.err.setApplicationError("Server url is empty");
    return false;
  }
  request.server = std::move(*server);
  return true;
}

// Prepares the attempt in dependency order: clean status, parsed address, TLS settings for that
// host, control thread, connection. The caller holds m_attemptLock throughout.
bool LiveLinkDalmoController::startSession() {
  {
    std::lock_guard lock(m_statusLock);
    m_statusText.clear();
    m_state = DalmoIdle;
    m_settings = {};
    m_settingsNew = false;
  }
  if (!parseAddress(*m_request)) {
    const std::string message = m_request->err.getErrMsg();
    LogSink::logError(m_log, "%s", message.c_str());
    setStatus(DalmoIdle, message);
    return false;
  }
  // Made once the server is known: its remote type depends on the host.
  Err err;
  m_tls = std::make_unique<ClientSSLConfiguration>(err, dalmoTlsFlagsFor(m_request->server.host));
  // Servers are checked against the networking library's CA bundle unless
  // other certificates were named.
  std::string caFile = m_trustedCertificates;
  const ClientSSLConfiguration* library = Morvo::Networking::NetworkingContext::getDefaultClientSSLConfiguration();
  // Certificates named through setTrustedCertificates win over the library's file. With neither,
  // no CA locations are set.
  if (caFile.empty() && library && library->getCAFile().ptr()) caFile = library->getCAFile().ptr();
  if (!err.hasError() && !caFile.empty()) m_tls->setCALocations(err, caFile.c_str(), nullptr);
  if (err.hasError()) {
    LogSink::logError(m_log, "%s", err.getErrMsg());
    m_tls.reset();
    return false;
  }
  // Needed before connecting, since the connection's events are handled on this thread. It keeps
  // running between attempts and is started only when it is not.
  if (!m_controlThread.running()) {
    Err started;
    if (!m_controlThread.startThread(started)) {
      LogSink::logError(m_log, "Start session control thread failed. Error info: %s, code: %d", started.getErrMsg(),
                        started.getCode());
      return false;
    }
  }
  Err connectErr;
  if (!connect(connectErr)) {
    // After a cancel the failure is expected, so it is neither logged nor put into the status
    // text.
    if (state() != DalmoCancelling) {
      char text[512];
      std::snprintf(text, sizeof text, "Connection to Dalmo server %s:%d could not be established.",
                    m_request->server.host.c_str(), m_request->server.port);
      // Set before abortSession, which drops the request that holds the host name and finishes the
      // progress display, whose owner may then read this text.
      setStatus(state(), text);
      LogSink::logError(m_log, "%s Error info: %s, code: %d", text, connectErr.getErrMsg(), connectErr.getCode());
    }
    abortSession();
    return false;
  }
  // A cancel while connecting stays a cancel.
  std::lock_guard lock(m_statusLock);
  // An Active event cannot be handled before this state is set: handleEvent waits for
  // m_attemptLock, which beginAttempt still holds.
  if (m_state != DalmoCancelling) m_state = DalmoConnecting;
  return true;
}

// Gets the manager's single session slot, trying every 5 ms for about two seconds, then creates
// the client pump for it. The deadline is tested after a try, so at least one try is made.
bool LiveLinkDalmoController::takeSessionSlot(Err& err) {
  // A session left over from destroySession would otherwise keep the slot occupied.
  endLingeringSession();
  const auto until = std::chrono::steady_clock::now() + kDalmoSlotPatience;
  Morvo::Networking::PumpCallbacks callbacks;
  for (;;) {
    // A host's live link 2 session keeps its pump: the attempt fails at once.
    if (m_manager.slotRole() == LiveLink2Session::HostRole) {
      err.setError(Morvo::ErrWrongState, kLiveLinkSource, __LINE__,
                   "A live link host is connected; its session holds the session slot");
      return false;
    }
    if (std::shared_ptr<LiveLink2Session> session =
            m_manager.createSession(callbacks, LiveLink2Session::SessionProtocolRole)) {
      m_session = std::move(session);
      break;
    }
    // An earlier review session is still being torn down.
    if (std::chrono::steady_clock::now() > until) {
      err.setError(Morvo::ErrWrongState, kLiveLinkSource, __LINE__, "The session slot did not become free");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Set before the observer is added, because postEvent stamps events with this serial and
  // handleEvent discards those that don't match.
  m_observedSession = m_session->serial();
  m_session->addObserver(this);

  PumpSession::PumpConnectInfo info;
  info.serverHost = KUtils::CharString(m_request->server.host.c_str());
  info.serverPort = m_request->server.port;
  info.endpointPath = KUtils::CharString(kDalmoEndpoint);
  info.upstreamConnections = kDalmoUpstreams;
  // The pump gets a plain pointer, so m_tls has to outlive the connection; stopSession releases
  // them in that order.
  info.tls = m_tls.get();
  // Before the connection exists: its problems are reported with it.
  m_session->setConnectInfo(info);
  return PumpSession::NewClientSide(err, info, &callbacks, m_session->callbackArgument(), m_pump, nullptr);
}

bool LiveLinkDalmoController::connect(Err& err) {
  if (m_progress) m_progress->setText("connecting");
  if (!takeSessionSlot(err)) return false;
  // For a create the session id is still empty and is left out of the query.
  const std::string query = dalmoConnectQuery(m_request->sessionId, m_request->join, m_request->request.instance);
  return m_pump->connectToServer(err, nullptr, query.c_str());
}

void LiveLinkDalmoController::cancelSession() {
  // Set before waiting for m_attemptLock, which a start in progress holds, so that startSession
  // can see the cancel and keep it. If the connection still comes up, onConnectionState finds a
  // state other than DalmoConnecting and aborts.
  setState(DalmoCancelling);
  std::lock_guard attempt(m_attemptLock);
  if (m_session) m_session->requestClose();
}

void LiveLinkDalmoController::destroySession() {
  std::lock_guard attempt(m_attemptLock);
  // Only a host tells the server to destroy the session; a joined user just leaves.
  if (state() == DalmoHosting && m_session) {
    auto destroy = VS::DestroySession::make();
    destroy->payload.set_session_id(0);
    // A close right after the send would drop the message with the
    // connection: the session ends once it went out.
    if (m_session->sendLastSessionProtocolMessage(Ptr<VS::VMessage>(destroy.release()))) m_lingering = m_session;
  }
  // m_lingering must be set by now: stopSession compares it with m_session to decide whether to
  // leave the connection open.
  setState(DalmoEnded);
  stopSession(true);
}

// Ends the session destroySession left to send its last message. Moving the pointer out makes a
// second call find nothing to end. The pool and TLS settings are released after the session.
void LiveLinkDalmoController::endLingeringSession() {
  if (std::shared_ptr<LiveLink2Session> lingering = std::move(m_lingering))
    m_manager.endSession(lingering->serial());
  m_lingeringPool.reset();
  m_lingeringTls.reset();
}

// Tears down whatever the attempt has got so far. Each step copes with a missing part, so it can
// run with no attempt at all, as beginAttempt relies on. `closing` asks the session to close, and
// is false where the connection has already failed or the server has refused. The caller holds
// m_attemptLock.
void LiveLinkDalmoController::stopSession(bool closing) {
  finishProgress();
  dropRequest();
  std::shared_ptr<LiveLink2Session> session = std::move(m_session);
  // Events stamped from here on no longer carry the ended session's serial.
  m_observedSession = 0;
  const bool lingers = session && session == m_lingering;
  if (session) {
    // Removed even from a lingering session, whose later events concern no attempt.
    session->removeObserver(this);
    if (closing && !lingers) session->requestClose();
    // The slot frees now, whether or not the manager's worker runs.
    if (!lingers) m_manager.endSession(session->serial());
  }
  if (m_pump) {
    // A connection that never stood is not the session's yet.
    if (!lingers && !m_pump->isInAbortState()) m_pump->abort();
    m_pump.reset();
  }
  // The pool's files and the TLS settings go only after the connection that
  // uses them; a lingering session keeps both until it leaves.
  if (lingers) {
    m_lingeringPool = std::move(m_assetPool);
    m_lingeringTls = std::move(m_tls);
  }
  m_assetPool.reset();
  m_tls.reset();
}

void LiveLinkDalmoController::failSession() {
  // The state goes first, since stopSession finishes the progress display and its owner may read
  // the state then. The status text is left as it was.
  setState(DalmoFailed);
  stopSession(false);
}

void LiveLinkDalmoController::abortSession() {
  setState(DalmoEnded);
  stopSession(true);
}

// Called once the attempt's state is set: whoever the progress tells of the
// end reads the state and its text then.
void LiveLinkDalmoController::finishProgress() {
  if (m_progress && !m_progress->finished()) m_progress->finish();
  // The display belongs to the caller and is not touched again once the attempt has ended or the
  // session stands.
  m_progress = nullptr;
}

// Deletes the temporary scene file of a create along with the request. The join flag must
// therefore be correct whenever this runs.
void LiveLinkDalmoController::dropRequest() {
  if (m_request && !m_request->join && !m_request->request.scenePath.empty())
    KUtils::deleteFile(m_request->request.scenePath.c_str());
  m_request.reset();
}

// --- Observer calls: they only post.

void LiveLinkDalmoController::postEvent(DalmoEvent event) {
  // The serial is taken when the event is posted, not when it is handled, so a late event can be
  // told from those of the next attempt.
  event.session = observedSession();
  m_controlThread.post(std::move(event));
}

void LiveLinkDalmoController::onStateChanged(int state, const char* errorText) {
  postEvent({DalmoEvent::SessionState, state, false, 0, errorText ? errorText : "", 0});
}

void LiveLinkDalmoController::onResponse(int32_t result, const std::string& responseText) {
  postEvent({DalmoEvent::ServerResponse, result, false, 0, responseText, 0});
}

// Stored directly instead of queued, as it touches only what m_statusLock guards. takeNewSettings
// then hands it out once.
void LiveLinkDalmoController::onSettings(const Settings& settings) {
  std::lock_guard lock(m_statusLock);
  m_settings = settings;
  m_settingsNew = true;
}

void LiveLinkDalmoController::onUploadAck(bool accepted, uint32_t uploadId) {
  postEvent({DalmoEvent::UploadAck, 0, accepted, uploadId, {}, 0});
}

void LiveLinkDalmoController::onCameraRepositionedAck() { postEvent({DalmoEvent::CameraAck, 0, false, 0, {}, 0}); }

// --- Control thread handlers

void LiveLinkDalmoController::handleEvent(const DalmoEvent& event) {
  std::lock_guard attempt(m_attemptLock);
  // An event of an attempt that has ended meets the next one.
  if (!m_session || event.session != m_session->serial()) return;
  switch (event.kind) {
    case DalmoEvent::ServerResponse:
      onServerResponse(event.code, event.text);
      break;
    case DalmoEvent::UploadAck:
      onUploadAcknowledged(event.flag, event.value);
      break;
    case DalmoEvent::CameraAck:
      onCameraAcknowledged();
      break;
    case DalmoEvent::SessionState:
      onConnectionState(event.code, event.text);
      break;
    // drainPostedWork acts on a Stop itself and does not pass it on.
    case DalmoEvent::Stop:
      break;
  }
}

void LiveLinkDalmoController::onConnectionState(int32_t sessionState, const std::string& text) {
  switch (sessionState) {
    case LiveLink2Session::Active: {
      // Any other state, such as DalmoCancelling, means the connection is no longer wanted.
      if (state() != DalmoConnecting || !m_request) {
        abortSession();
        return;
      }
      const bool join = m_request->join;
      if (m_progress) m_progress->setText(join ? "joining" : "uploading");
      const auto fill = [&](VS::Proto::SessionInfo& info) {
        info.set_nick_name(m_request->request.nickName);
        auto* colour = info.mutable_color();
        colour->set_r(m_request->request.colour[0]);
        colour->set_g(m_request->request.colour[1]);
        colour->set_b(m_request->request.colour[2]);
      };
      bool sent = false;
      if (join) {
        auto message = VS::JoinSession::make();
        fill(*message->payload.mutable_session_info());
        // release gives the message up to the Ptr, so it has one owner throughout.
        sent = send(Ptr<VS::VMessage>(message.release()));
      } else {
        auto message = VS::CreateSession::make();
        fill(*message->payload.mutable_session_info());
        sent = send(Ptr<VS::VMessage>(message.release()));
      }
      if (!sent) failSession();
      return;
    }
    case LiveLink2Session::ConnectionFailed: {
      std::lock_guard lock(m_statusLock);
      // What the user cancelled is not overwritten by what followed.
      if (m_state != DalmoCancelling) m_statusText = text;
      // A cancelled attempt also ends as DalmoFailed; only its text is kept.
      m_state = DalmoFailed;
    }
      // m_statusLock has been released with the block above. Finishing the progress display may
      // lead to a sessionState call, which takes that lock.
      stopSession(false);
      return;
    case LiveLink2Session::Closed:
      // Reached only when the connection closes by itself: after a stopSession here, m_session is
      // empty and handleEvent drops the event.
      failSession();
      return;
    default:
      return;
  }
}

// Maps the server's result to a state and acts on it. A create normally sees 0, which starts the
// upload, and later 1, which makes it the host; a join sees 1 and is joined. Result 2 ends the
// attempt, and other values show as DalmoIdle without ending it.
void LiveLinkDalmoController::onServerResponse(int32_t result, const std::string& text) {
  if (!m_request) return;
  const int32_t next = result == 0   ? DalmoUploading
                       : result == 1 ? (m_request->join ? DalmoJoined : DalmoHosting)
                       : result == 2 ? DalmoFailed
                                     : DalmoIdle;
  // A joined session's text is its join URL from the moment it shows as joined.
  setStatus(next, next == DalmoJoined ? m_request->address : text);
  switch (next) {
    case DalmoUploading:
      if (!uploadScene()) abortSession();
      return;
    case DalmoHosting:
      // The new session's URL becomes the attempt's address.
      m_request->address = text;
      // Posing as a join makes parseAddress extract the session id from the new URL as well as the
      // server.
      m_request->join = true;
      if (!parseAddress(*m_request)) LogSink::logError(m_log, "%s", m_request->err.getErrMsg());
      // Restored because dropRequest deletes the temporary scene file only for a create.
      m_request->join = false;
      finishProgress();
      return;
    case DalmoJoined:
      finishProgress();
      return;
    case DalmoFailed:
      // State and text were already set above, so only the teardown remains.
      stopSession(false);
      return;
    default:
      return;
  }
}

}  // namespace kldx
