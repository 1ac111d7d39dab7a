// The render server: session start and refusal, the session run with its
// sequence, change and frame loops, announcements and the ping thread.

#include "kelo_dr1/render_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelo_dr1/debugger_console.h"
#include "kutils/strings/format_text.h"
#include "kutils/reporting/progress_callback.h"
#include "kutils/streams/pstream.h"

namespace KeloDR {
namespace {

// The %i conversion also reads hexadecimal and octal, so "0x10" gives 16 and "010" gives 8. An
// unset variable or unreadable text gives 0, which leaves the special handling off.
int readHackPellorn() {
  const char* value = std::getenv("KELO_DR_HACK_PELLORN");
  int result = 0;
  if (value != nullptr && std::sscanf(value, "%i", &result) != 1) result = 0;
  return result;
}

// Holds the text inside the object, so a temporary can be used directly in a log call: it lives
// until the whole call is done. Don't keep the text pointer of a temporary beyond that. The
// longest IPv4 text needs 16 bytes with its terminator.
struct AddressText {
  explicit AddressText(const uint32_t octets[4]) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
  }
  char text[20];
};

}  // namespace

RenderServer::RenderServer() : creationTick_(tickCount()), hackPellorn_(readHackPellorn()) {}

// stop() comes first because it joins the ping thread, which may still log through progress_.
// After the pointer is cleared, log lines from the asset removal are dropped by logLine.
RenderServer::~RenderServer() {
  stop();
  // The core's callback may be gone by the time the library unloads.
  progress_ = nullptr;
  cleanUpAssets(true);
}

// Shared by the client's and the server's log methods, each of which starts and ends the argument
// list itself. The finished text is passed as an argument to "%s", so a percent sign in a host
// name or a server's message is not read as a format.
void logLine(KUtils::ProgressCallback* log, int level, const char* format, va_list arguments) {
  if (log == nullptr) return;
  char text[2048];
  KUtils::vsnprintfSafe(text, sizeof text, format, arguments);
  log->message(level, "%s", text);
}

void RenderServer::log(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  logLine(progress_, level, format, arguments);
  va_end(arguments);
}

// For lines that a peer can cause over and over. The format goes along with the finished text, and
// peerLog_ may hold lines back; runPing flushes them regularly and stop() finishes them.
void RenderServer::peerLog(const char* peer, int level, const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  KUtils::vsnprintfSafe(text, sizeof text, format, arguments);
  va_end(arguments);
  peerLog_.log(peer, format, level, text);
}

void RenderServer::connectionLine(const std::string& line) { log(kLogInfo, "%s", line.c_str()); }

// Call before start(), which reads port_. A port of 0 lets start() take whatever port the listener
// gets.
void RenderServer::configure(KUtils::KeloRenderer* renderer, KUtils::DRSceneInterface* scene, int port,
                             KUtils::ProgressCallback* progress) {
  renderer_ = renderer;
  scene_ = scene;
  port_ = port;
  progress_ = progress;
  abort_ = 0;
}

// Returns once the ping thread has reported that it runs. The error can hold more than one
// failure, so a nonzero result does not mean that no thread was started: stop() is needed in that
// case too.
KUtils::ErrorCode RenderServer::start(int sendTimeoutMs, int discoveryPort) {
  PDebuggerConsole& console = debuggerConsole();
  KUtils::ErrorCode error;
  const int initialised = InitNM(callback(), sendTimeoutMs, 0, 32000, discoveryPort != 0 ? discoveryPort : kDefaultBroadcastPort);
  if (initialised != 0) {
    error = KUtils::ErrorCode("initServer", initialised, "Failed to initialize network subsystem (%i)", initialised);
  }
  console.print("[DR] Calling renderServer.AcceptHosts()\n");
  int result = 0;
  AcceptHosts(listener_, port_, 0, result);
  if (result != 0 || listener_ == 0) {
    // The earlier error goes in as the inner one, so a failed InitNM is not hidden by the failed
    // listener that follows it.
    KUtils::ErrorCode inner = error;
    KUtils::ErrorCode::wrap(error, inner, "initServer", result, "Failed to open listening port (%i)", result);
  } else if (port_ == 0) {
    // Read back because announce() broadcasts port_, and clients find this server in their table
    // by that number.
    port_ = listenerPort(listener_);
  }
  console.print("[DR] Calling renderServer.AcceptBCHosts()\n");
  console.print("[DR] Calling renderServer.runThread()\n");
  runThread();
  console.print("[DR] Calling renderServer.runPingThread()\n");
  // The thread uses this object directly, so stop() must join it before the object goes away.
  pingThread_ = std::thread([this] { runPing(); });
  while (pingRunning_.load() == 0) sleepMs(1);
  serving_ = 1;
  return error;
}

// Returns at once if nothing was started, so the destructor can call it after an explicit stop.
// The listener is closed first to keep new clients out, and the ping thread is joined before
// DoneNM because it sends over the network.
KUtils::ErrorCode RenderServer::stop() {
  KUtils::ErrorCode error;
  if (serving_.load() == 0 && !pingThread_.joinable() && !isRunning()) return error;
  debuggerConsole().print("Terminating Kelo DR render server...\n");
  if (listener_ != 0) CloseConnection(listener_);
  listener_ = 0;
  if (pingThread_.joinable()) {
    pingStop_.set();
    debuggerConsole().print("Waiting for Kelo DR ping thread to exit\n");
    pingThread_.join();
    debuggerConsole().print("Kelo DR ping thread closed\n");
  }
  // The session loop must not wait for a client that is going away.
  abort_ = 1;
  const int done = DoneNM();
  if (done != 0) error = KUtils::ErrorCode("doneServer", done, "Error cleaning up network subsystem (%i)", done);
  stopThread();
  serving_ = 0;
  // What the stopped server held back of its peers' lines is said now; a
  // server started again writes their first lines afresh.
  peerLog_.finish();
  debuggerConsole().print("Kelo DR render server terminated\n");
  return error;
}

void RenderServer::runPing() {
  pingRunning_ = 1;
  // Wakes at least every second, for the counts of peers' held-back lines.
  const std::chrono::milliseconds pingEvery(drTimings().pingMs);
  auto nextPing = std::chrono::steady_clock::now() + pingEvery;
  // The wait is the shorter of the ping interval and one second, while pings follow nextPing. With
  // a ping interval of 5000 ms the loop wakes about five times for each ping; with 200 ms it wakes
  // at every ping.
  while (!pingStop_.waitFor(std::min(pingEvery, std::chrono::milliseconds(1000)))) {
    peerLog_.flush();
    flushConnectionLines();
    checkSessionOpening();
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPing) continue;
    // Counted from now and not from the planned time, so a late wake-up is not followed by a burst
    // of pings.
    nextPing = now + pingEvery;
    // Loaded once, so the value tested is the value sent to, even if the session ends in between.
    const uint64_t client = client_.load();
    if (client != 0) SendMessage(client, static_cast<uint32_t>(sessionId()), TM_PING, 0, 0);
  }
  debuggerConsole().print("Terminating Kelo server ping thread\n");
  pingRunning_ = 0;
}

void RenderServer::setProgressState(int state) {
  if (progress_ != nullptr) progress_->setAbortCode(state);
}

bool RenderServer::progressAborted() const { return progress_ != nullptr && progress_->getAbortCode() != 0; }

// Without a renderer or sequence data the state is 1. fetchFrame stops at any state but 0, so
// nothing is fetched in that case.
int RenderServer::renderState() const {
  KUtils::KeloSequenceData* sequence = renderer_ != nullptr ? renderer_->getSequenceData() : nullptr;
  return sequence != nullptr ? sequence->getRenderState() : 1;
}

void RenderServer::setRenderState(int state) {
  KUtils::KeloSequenceData* sequence = renderer_ != nullptr ? renderer_->getSequenceData() : nullptr;
  if (sequence != nullptr) sequence->setRenderState(state);
}

void RenderServer::clientAddress(uint32_t octets[4]) const {
  for (int i = 0; i < 4; ++i) octets[i] = client_.load() != 0 ? clientOctets_[i].load() : 0;
}

// The terminator is sent too, so "abc" goes out as 4 bytes. Without a client the text is dropped,
// which lets runSession call this without checking.
void RenderServer::sendServerText(const char* text, int32_t param1) {
  const uint64_t client = client_.load();
  if (client == 0 || text == nullptr) return;
  (void)postMessage(client, TM_SERVER_MESSAGE, param1, 0, 0, text, static_cast<int32_t>(std::strlen(text) + 1));
}

// False covers both a transfer that brought no reply and one that the other side ended with an
// error.
bool RenderServer::receiveGenericStream(const void* request, uint32_t length) {
  DRMessage reply;
  if (receiveStream(reply, client_.load(), kStreamGeneric, request, length) == 0) return false;
  return reply.type != TM_STREAM_ERROR;
}

// The special case applies when bits 16 to 23 of the client's version are 5 or more: 0x050102 is
// answered with the client's own version, 0x040900 with this server's. Without the setting the
// server's version is used for all clients.
uint64_t RenderServer::protocolVersion() const {
  const uint64_t client = versionOfWord(clientVersion_.load());
  if (hackPellorn_ != 0 && ((client >> 16) & 0xFF) >= 5) return client;
  return KUtils::getCurrentDRKeloVersion() & 0xFFFFFF;
}

// Clients compare the first number with the last one they saw to tell a repeated broadcast from a
// new announcement. Its lowest bit is set, so it can't be 0, which a client stores for "none
// seen".
void RenderServer::announce() {
  log(kLogDebug, "Broadcasting TM_SERVER_STARTED after render");
  BroadcastMessage(0, TM_SERVER_STARTED, tickCount() | 1, static_cast<uint32_t>(port_), 0);
}

// Makes the first announcement once, some time after the object was created. The flag is set
// first, so later ticks don't repeat it; runSession makes its own announcements.
void RenderServer::periodicTick() {
  if (announced_.load() == 0 && tickCount() - creationTick_ > static_cast<uint32_t>(drTimings().announceAfterMs)) {
    announced_ = 1;
    announce();
  }
}

// The address is read before client_ is cleared, since afterwards it would be all zeros. The
// exchange lets just one caller close the connection, and because client_ is already 0,
// onConnectionLost ignores the loss that follows. Session ID 0 lets the next start request in.
void RenderServer::endSession() {
  uint32_t octets[4];
  clientAddress(octets);
  const uint64_t client = client_.exchange(0);
  if (client != 0) {
    log(kLogInfo, "DR session from %s ended", AddressText(octets).text);
    CloseConnection(client);
  }
  setSessionId(0);
  if (scene_ != nullptr) scene_->sessionEnded();
}

// Called from the ping thread. Frees the server from a client that started a session but sent
// neither its capabilities nor a scene in the allowed time.
void RenderServer::checkSessionOpening() {
  const uint64_t client = client_.load();
  if (client == 0 || sessionAnswered_.load()) return;
  const std::chrono::steady_clock::duration since(std::chrono::steady_clock::now().time_since_epoch().count() -
                                                  sessionStarted_.load());
  const std::chrono::milliseconds opening(drTimings().sessionOpeningMs);
  // The exchange also settles a race with an answer arriving just now: if the flag was set
  // meanwhile, the session goes on. Setting it here keeps the next rounds from closing the
  // connection again.
  if (since < opening || sessionAnswered_.exchange(true)) return;
  uint32_t octets[4];
  clientAddress(octets);
  const AddressText peer(octets);
  peerLog(peer.text, kLogWarning, "DR session from %s ended: it answered no capabilities request within %.1f s",
          peer.text, std::chrono::duration<double>(opening).count());
  // The lost connection ends the session as any other loss does.
  CloseConnection(client);
}

void RenderServer::threadStarted() {
  if (scene_ != nullptr) scene_->threadStarted();
}

// Only the loss of the current client matters; refused or earlier connections are ignored. The
// session is not ended here but told to stop: runSession leaves its loops and calls endSession
// itself.
int RenderServer::onConnectionLost(uint64_t connection) {
  if (connection == 0 || connection != client_.load()) return 0;
  uint32_t octets[4];
  clientAddress(octets);
  // The client left, or the network manager closed it for its idle time
  // (the server's own pings not counted): the peer's doing, an information
  // line with how long it had been silent.
  const AddressText peer(octets);
  // A negative time is shown as 0, and 2500 ms as 2.5 s.
  const int64_t silentMs = msSinceHeard(connection);
  peerLog(peer.text, kLogInfo, "Lost the connection to DR client %s, %.1f s after its last frame", peer.text,
          static_cast<double>(std::max<int64_t>(silentMs, 0)) / 1000.0);
  // abort_ stops the session's loops and the progress code stops a running render. Both are set
  // before wake(), so whoever it wakes finds them in place.
  abort_ = 1;
  setProgressState(1);
  wake();
  debuggerConsole().print("[RenderServer] Disconnect from host detected, aborting.\n");
  enableAssetsTransfer(false);
  cleanUpAssets(false);
  return 0;
}

// A null stream refuses the transfer, as for unknown kinds or a scene stream without a scene
// interface.
PStream* RenderServer::openStream(uint32_t kind, const void* request, uint32_t length) {
  if (kind == kStreamScene) return scene_ != nullptr ? scene_->sceneStream(request, length) : nullptr;
  if (kind == kStreamAsset) return openAssetSink(request, length);
  return nullptr;
}

PStream* RenderServer::openServedStream(uint64_t connection, uint32_t kind, const void* request, uint32_t length) {
  // The scene and asset kinds are only received here: a peer's request for
  // one would open the sink (and truncate a cached asset) on its behalf.
  if (kind != kStreamGeneric || connection == 0 || connection != client_.load()) return nullptr;
  return openStream(kind, request, length);
}

// Connection 0 is refused explicitly: client_ is 0 too when there is no session, and the two would
// otherwise match.
bool RenderServer::fromClient(const DRMessage& record) const {
  return record.connection != 0 && record.connection == client_.load();
}

// Stricter than fromClient: the session ID must match as well. That tells the late end of an
// earlier transfer apart when the same connection has started a new session.
bool RenderServer::ofSession(const DRMessage& record) const {
  return fromClient(record) && sessionId() != 0 && record.sessionId == sessionId();
}

void RenderServer::finishStaleStream(DRMessage& record) {
  // The end of a transfer of an earlier session or another connection: its
  // scene goes back unread and no wait of this session hears of it.
  if (record.data == nullptr) return;
  auto* stream = static_cast<PStream*>(record.data);
  // Taken out of the record before the stream is given up, so that nobody releases it a second
  // time through the record.
  record.data = nullptr;
  if (static_cast<uint32_t>(record.param1) == kStreamScene && scene_ != nullptr) {
    scene_->finishScene(stream, false);
  } else {
    delete stream;
  }
}

// Decides who owns the finished stream. An asset sink is deleted here and taken out of the record.
// A scene stream with a record is left alone, because the TM_PROCESS_STREAM or TM_STREAM_ERROR
// handler takes it from there. Without a record no handler will come, so the stream is given back
// or deleted here.
void RenderServer::streamFinished(DRMessage* record, uint32_t kind, PStream* stream, int /*error*/) {
  if (kind == kStreamAsset) {
    delete stream;
    if (record != nullptr) record->data = nullptr;
  } else if (record == nullptr && kind == kStreamScene && scene_ != nullptr) {
    // A scene of an earlier session goes back to the scene interface.
    scene_->finishScene(stream, false);
  } else if (record == nullptr) {
    delete stream;
  }
}

// Accepts one client at a time. The session's data is set up here, but the session itself runs
// from a separate TM_BEGIN_SESSION message. A client with an incompatible version is told so and
// let go, and the server announces itself again.
void RenderServer::handleStartRender(DRMessage& record, const char* sender) {
  setProgressState(0);
  peerLog(sender, kLogDebug, "Received TM_START_RENDER from %s", sender);
  // The refusal is a TM_SERVER_FINISHED with param1 0, which the client reads as "busy". It
  // carries the asking client's session ID, not that of the running session.
  if (sessionId() != 0) {
    uint32_t octets[4];
    clientAddress(octets);
    peerLog(sender, kLogWarning, "DR request received from %s, but currently busy with %s", sender,
            AddressText(octets).text);
    (void)postMessage(record.connection, TM_SERVER_FINISHED, 0, 0, 0, nullptr, 0, record.sessionId);
    return;
  }
  abort_ = 0;
  // Stored before client_, because clientAddress hands the octets out as soon as client_ is
  // nonzero.
  for (int i = 0; i < 4; ++i) clientOctets_[i] = record.senderAddress[i];
  client_ = record.connection;
  sessionStarted_ = std::chrono::steady_clock::now().time_since_epoch().count();
  sessionAnswered_ = false;
  setSessionId(record.sessionId);
  peerLog(sender, kLogInfo, "Starting DR session from %s", sender);
  // Cleared so that limits sent by the previous client don't carry over to this one.
  clientLimits_[0] = 0;
  clientLimits_[1] = 0;
  clientVersion_ = static_cast<uint32_t>(record.param1) | static_cast<uint64_t>(static_cast<uint32_t>(record.param2)) << 32;
  SendMessage(record.connection, static_cast<uint32_t>(record.sessionId), TM_GET_CAPABILITIES, 0, 0);
  const uint64_t clientVersion = versionOfWord(clientVersion_.load());
  // The message goes to the server itself with connection 0. The session is thus not run inside
  // this handler, which can return at once.
  if (KUtils::isOtherHostVerCompatible(clientVersion) != 0) {
    (void)postMessage(0, TM_BEGIN_SESSION, 0, 0, 0, nullptr, 0);
    return;
  }
  const unsigned own = static_cast<unsigned>(KUtils::getCurrentDRKeloVersion() & 0xFFFFFF);
  peerLog(sender, kLogError,
          "DR request received from client %s using Kelo version (%x). Render server Kelo version (%x).", sender,
          static_cast<unsigned>(clientVersion), own);
  char text[512];
  std::snprintf(text, sizeof text,
                "The render server is using a different Kelo version (%x). Client version (%x). Ignoring DR request.",
                own, static_cast<unsigned>(clientVersion));
  // Must come before endSession, which clears client_; sendServerText would then have nobody to
  // send to.
  sendServerText(text, 0);
  endSession();
  announce();
  abort_ = 0;
}

// Handles network messages and the server's own. Messages that change the session are taken only
// from its client, through fromClient or ofSession. The result is 0 except for a TM_END_RENDER
// that stopped a running session.
int RenderServer::handleMessage(DRMessage& record) {
  const AddressText senderText(record.senderAddress);
  const char* sender = senderText.text;
  switch (record.type) {
    case TM_FIND_HOST:
      peerLog(sender, kLogDebug, "Received TM_FIND_HOST from %s", sender);
      return 0;
    case TM_START_RENDER:
      handleStartRender(record, sender);
      return 0;
    case TM_END_RENDER: {
      peerLog(sender, kLogDebug, "Received TM_END_RENDER from %s", sender);
      // The late end of an earlier session must not stop the present one.
      if (record.sessionId != sessionId()) {
        peerLog(sender, kLogDebug, "Session IDs of %s don't match", sender);
        return 0;
      }
      int result = 0;
      if (sessionId() != 0) {
        setProgressState(1);
        abort_ = 1;
        AbortAllStreams();
        result = 1;
      }
      // Done even when no session was running and both IDs were 0, so nothing stays behind from a
      // session that had already ended.
      enableAssetsTransfer(false);
      cleanUpAssets(false);
      return result;
    }
    case TM_BEGIN_SESSION:
      // handleStartRender posts this with connection 0; one that came over a connection is
      // ignored. The call returns only when the whole session is over.
      if (record.connection == 0) runSession();
      return 0;
    case TM_SERVER_STATUS: {
      peerLog(sender, kLogDebug, "Received TM_SERVER_STATUS from %s", sender);
      uint8_t status[kStatusRecordSize];
      uint32_t octets[4];
      clientAddress(octets);
      uint32_t version = KUtils::getKeloVersion_1017();
      const uint64_t clientVersion = versionOfWord(clientVersion_.load());
      // Same test as in protocolVersion, so such a client sees its own version here as well.
      if (hackPellorn_ != 0 && ((clientVersion >> 16) & 0xFF) >= 5) version = static_cast<uint32_t>(clientVersion);
      // The state is 2 during a session and 1 when idle.
      writeStatusRecord(status, sessionId() != 0 ? 2 : 1, std::thread::hardware_concurrency(), version, octets,
                        __DATE__, __TIME__);
      (void)postMessage(record.connection, TM_SERVER_STATUS, TM_SERVER_STATUS, 0, 0, status, kStatusRecordSize,
                        record.sessionId);
      return 0;
    }
    case TM_GET_CAPABILITIES:
      peerLog(sender, kLogDebug, "Received TM_GET_CAPABILITIES from %s", sender);
      // With the special handling on, the request is left unanswered, so the client does not learn
      // this server's version here.
      if (hackPellorn_ == 0) {
        SendMessage(record.connection, static_cast<uint32_t>(sessionId()), TM_CAPABILITIES,
                    static_cast<uint32_t>(makeVersionWord(KUtils::getCurrentDRKeloVersion())), 0);
      }
      return 0;
    case TM_CAPABILITIES:
      if (!fromClient(record)) return 0;
      // Ends the time limit that checkSessionOpening watches. An arrived scene does the same.
      sessionAnswered_ = true;
      clientVersion_ = static_cast<uint32_t>(record.param1) |
                       static_cast<uint64_t>(static_cast<uint32_t>(record.param2)) << 32;
      return 0;
    case TM_CACHE_LIMITS:
      if (!fromClient(record)) return 0;
      clientLimits_[0] = record.param1;
      clientLimits_[1] = record.param2;
      return 0;
    case TM_STOP_FRAME:
      if (!fromClient(record)) return 0;
      // Taken only while renderImage runs. A request that arrives between frames is dropped; state
      // 4 would otherwise end the frame loop before the next frame.
      if (renderer_ != nullptr && rendering_.load() != 0) setRenderState(4);
      return 0;
    case TM_SET_RENDER_STATE:
      if (!fromClient(record)) return 0;
      setRenderState(record.param1);
      return 0;
    case TM_START_ASSET:
      handleStartAsset(record);
      return 0;
    case TM_GET_ASSET_HASH: {
      if (!fromClient(record)) return 0;
      uint32_t result = 0;
      std::vector<uint8_t> hash;
      if (parseHashReply(record.data, static_cast<size_t>(record.dataLength), result, hash)) {
        hashes_.setDRResult(static_cast<int>(result), static_cast<uint32_t>(hash.size()), hash.data());
      }
      // Set even if the reply could not be parsed, so that a waiting request is not left hanging.
      hashEvent_.set();
      return 0;
    }
    case TM_GET_ASSETS_LIST: {
      if (!fromClient(record)) return 0;
      std::lock_guard<std::mutex> guard(replyLock_);
      assetsListReply_ = payloadText(record.data, record.dataLength);
      // Set after the text is stored, and with replyLock_ still held, so the waiter finds the new
      // reply and not an older one.
      assetsListEvent_.set();
      return 0;
    }
    case TM_GET_FILE_LIST_IN_DIR_WILDCARD: {
      if (!fromClient(record)) return 0;
      std::lock_guard<std::mutex> guard(replyLock_);
      // Built with the byte count, so zero bytes inside the list are kept. Missing data gives an
      // empty list.
      fileListReply_ = record.data != nullptr && record.dataLength > 0
                           ? std::string(static_cast<const char*>(record.data), static_cast<size_t>(record.dataLength))
                           : std::string();
      fileListEvent_.set();
      return 0;
    }
    case TM_PROCESS_STREAM:
      debuggerConsole().print("[KeloServer] (from %s) TM_PROCESS_STREAM\n", sender);
      if (!ofSession(record)) {
        finishStaleStream(record);
      } else if (static_cast<uint32_t>(record.param1) == kStreamScene && scene_ != nullptr) {
        sessionAnswered_ = true;
        peerLog(sender, kLogInfo, "DR scene received from %s", sender);
        // The stream is taken out of the record, because finishScene decides about it from here
        // on. sceneStreamDone must come first, while the stream is still in use.
        auto* stream = static_cast<PStream*>(record.data);
        record.data = nullptr;
        scene_->sceneStreamDone(stream);
        scene_->finishScene(stream, true);
      } else if (static_cast<uint32_t>(record.param1) == kStreamAsset) {
        assetReceived_ = 1;
        assetEvent_.set();
      }
      return 0;
    case TM_STREAM_ERROR:
      peerLog(sender, kLogDebug, "Received TM_STREAM_ERROR from %s", sender);
      if (!ofSession(record)) {
        finishStaleStream(record);
      } else if (static_cast<uint32_t>(record.param1) == kStreamScene && scene_ != nullptr) {
        auto* stream = static_cast<PStream*>(record.data);
        record.data = nullptr;
        scene_->finishScene(stream, false);
      } else if (static_cast<uint32_t>(record.param1) == kStreamAsset) {
        // Success and failure set the same event, so the waiter has to look at assetReceived_,
        // which is stored before the event is set.
        assetReceived_ = 0;
        assetEvent_.set();
      }
      return 0;
    default:
      return 0;
  }
}

// Sends one request to the renderer and moves its reply into buffer, freeing the renderer's
// memory. The buffer is emptied first, so an old reply is not taken for a new one. Without a
// renderer the answer is 1. Callers must check both answer and buffer: 2 means "ask again later"
// and may come with no data.
int RenderServer::requestRenderer(uint32_t kind, uint32_t frame, uint64_t value, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (renderer_ == nullptr) return 1;
  const std::vector<uint8_t> request = makeRendererRequest(kind, frame, value);
  uint8_t context[16] = {};
  void* reply = nullptr;
  uint32_t length = 0;
  const int result =
      renderer_->getRenderData(context, request.data(), static_cast<uint32_t>(request.size()), &reply, &length);
  if (reply != nullptr) {
    buffer.assign(static_cast<uint8_t*>(reply), static_cast<uint8_t*>(reply) + length);
    std::free(reply);
  }
  return result;
}

// First fetches the sequence parameters, then the scene changes piece by piece until none are
// left. On success index is the point up to which changes have been applied, and fetchFrame goes
// on from there. The caller has checked that scene_ and renderer_ are not null.
bool RenderServer::fetchSequence(KUtils::KeloSequenceData* sequence, uint64_t& index) {
  log(kLogDebug, "[DR] getting sequence data...");
  const uint32_t minimum = scene_->minSequenceParamSize();
  std::vector<uint8_t> buffer;
  int answer = 2;
  while ((answer = requestRenderer(3, 0, protocolVersion(), buffer)) == 2 && !abort_.load()) sleepMs(drTimings().retryMs);
  // An abort during the wait ends up here too if no data came, and is then logged as a failure.
  if (buffer.empty() || buffer.size() < minimum) {
    log(kLogError, "[DR] Failed to receive sequence params");
    return false;
  }
  if (answer != 0 || !scene_->parseSequenceParams(sequence, buffer.data(), static_cast<uint32_t>(buffer.size()))) {
    return false;
  }
  uint64_t t = 0;
  uint64_t logged = ~0ull;
  for (;;) {
    if (progressAborted()) {
      log(kLogDebug, "[DR] aborted while fetching changes");
      return false;
    }
    // Polling at the same index is logged once, except at index 0.
    if (t == 0 || t != logged) {
      log(kLogDebug, "[DR] fetching changes (now at %llu)", static_cast<unsigned long long>(t));
      logged = t;
    }
    answer = requestRenderer(4, 0, t, buffer);
    if (answer == 0 && !buffer.empty()) {
      const uint64_t end = changesEndIndex(buffer.data(), buffer.size());
      scene_->applySequenceChanges(buffer.data(), static_cast<uint32_t>(buffer.size()));
      // The end is reached when a reply brings nothing past the present index. From t 0, a reply
      // ending at 40 is applied and t becomes 40; if the next one also ends at 40, it is applied
      // and the loop stops.
      if (t >= end) {
        log(kLogDebug, "[DR] final data index %llu", static_cast<unsigned long long>(end));
        break;
      }
      t = end;
      continue;
    }
    if (answer != 2 && answer != 4) return false;
    // Waits only while a transfer is running and the answer is "later"; otherwise it carries on
    // with the changes it has. An abort also leaves with true, and runSession then sees abort_
    // before its first frame.
    if (!(renderer_->isStreamTransferRunning() && answer == 2) || abort_.load()) break;
    sleepMs(drTimings().changePollMs);
  }
  index = t;
  return true;
}

// Waits for a frame other than the last one and applies its changes. On entry frame is the last
// number and index the last change applied; both are moved on. Null means that the session should
// stop, because of an abort, a refusal or unusable data.
void* RenderServer::fetchFrame(int32_t& frame, uint64_t& index) {
  const uint32_t minimum = scene_->minFrameParamSize();
  std::vector<uint8_t> buffer;
  void* frameData = nullptr;
  while (frameData == nullptr) {
    if (renderState() != 0 || abort_.load()) return nullptr;
    const int answer = requestRenderer(2, static_cast<uint32_t>(frame), 0, buffer);
    if (answer == 2) {
      sleepMs(drTimings().retryMs);
      continue;
    }
    if (answer == 1) return nullptr;
    // The frame number is read from bytes 4 to 7, so at least 8 bytes are needed whatever the
    // scene's own minimum is.
    if (buffer.size() < 8 || buffer.size() < minimum) {
      log(kLogError, "[DR] Failed to receive frame params");
      return nullptr;
    }
    const int32_t number = static_cast<int32_t>(readU32(buffer.data() + 4));
    // The same number means that the client has not moved on yet, so ask again after a pause.
    if (answer == 0 && number == frame) {
      sleepMs(drTimings().retryMs);
      continue;
    }
    frame = number;
    frameData = scene_->parseFrameParams(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (frameData == nullptr) return nullptr;
  }
  for (;;) {
    if (progressAborted()) {
      log(kLogDebug, "[DR] aborted while fetching frame changes");
      return nullptr;
    }
    log(kLogDebug, "[DR] fetching frame changes (now at %llu)", static_cast<unsigned long long>(index));
    const int answer = requestRenderer(5, static_cast<uint32_t>(frame), index, buffer);
    if (answer == 0 && !buffer.empty()) {
      scene_->applyFrameChanges(frameData, buffer.data(), static_cast<uint32_t>(buffer.size()));
      const uint64_t end = changesEndIndex(buffer.data(), buffer.size());
      if (index >= end) {
        log(kLogDebug, "[DR] final data index %llu", static_cast<unsigned long long>(end));
        return frameData;
      }
      index = end;
      continue;
    }
    if (index != 0) log(kLogDebug, "[DR] final frame data index %llu", static_cast<unsigned long long>(index));
    // No more changes for now: the frame is rendered with what it has. Any other answer gives the
    // frame up.
    return answer == 2 || answer == 4 ? frameData : nullptr;
  }
}

// Runs a session from the scene transfer to the last frame within one call. On the ways past
// openSession it announces the server again and calls closeSession, whether or not the scene
// arrived.
void RenderServer::runSession() {
  if (scene_ == nullptr || renderer_ == nullptr) {
    endSession();
    return;
  }
  scene_->openSession();
  uint32_t octets[4];
  clientAddress(octets);
  const AddressText client(octets);
  log(kLogInfo, "Receiving DR scene from %s", client.text);
  const std::vector<uint8_t> request = makeSceneRequest(protocolVersion());
  DRMessage reply;
  const int received = receiveStream(reply, client_.load(), kStreamScene, request.data(),
                                     static_cast<uint32_t>(request.size()));
  if (received == 0 || reply.type != TM_PROCESS_STREAM) {
    // The scene comes from the client: one that sends none (or leaves) is
    // the peer's doing, an information line through the peer limit.
    peerLog(client.text, kLogInfo, "DR session from %s ended: its scene did not arrive (%i)", client.text, received);
    endSession();
  } else {
    // Assets can be transferred only from here until the frame loop has ended.
    enableAssetsTransfer(true);
    sendServerText("Scene loaded; starting render", 0);
    KUtils::KeloSequenceData* sequence = renderer_->getSequenceData();
    uint64_t index = 0;
    if (sequence != nullptr && fetchSequence(sequence, index)) {
      frameIndex_ = index;
      sequence->setDistributed();
      sequence->setRenderState(0);
      log(kLogDebug, "[DR] Calling beginSeqeunce()");
      renderer_->beginSequence();
      takeEffectiveCacheLimits();
      // The lowest 32-bit number serves as "no frame yet", so that a real first frame is not taken
      // for a repeat by fetchFrame.
      int32_t frame = static_cast<int32_t>(0x80000000u);
      bool skipped = false;
      while (abort_.load() == 0) {
        int state = sequence->getRenderState();
        // State 5 is reset and the loop goes on; any other nonzero state ends the session.
        if (state == 5) {
          sequence->setRenderState(0);
        } else if (state != 0) {
          break;
        }
        log(kLogDebug, "[DR] getting frame data...");
        void* frameData = fetchFrame(frame, frameIndex_);
        log(kLogDebug, "[DR] frame number is %i", frame);
        if (frameData == nullptr) {
          sequence->setRenderState(1);
          log(kLogDebug, "[DR] frame data is NULL, aborting");
          break;
        }
        // Read again because fetchFrame may have waited long enough for the client to change it.
        state = sequence->getRenderState();
        if (state == 5) {
          sequence->setRenderState(0);
          continue;
        }
        if (state != 0) break;
        char text[512];
        std::snprintf(text, sizeof text, "Starting frame %i", frame);
        sendServerText(text, 0);
        log(kLogDebug, "[DR] Calling beginFrame()");
        if (skipped) sequence->setRestartMark();
        renderer_->beginFrame(frameData);
        // Marks the time in which TM_STOP_FRAME has an effect, so it must enclose renderImage and
        // nothing more.
        rendering_ = 1;
        log(kLogDebug, "[DR] Calling renderImage()");
        renderer_->renderImage(scene_->renderArgument());
        rendering_ = 0;
        log(kLogDebug, "[DR] Calling endFrame()");
        skipped = false;
        // Code 5 gives up this frame only. It has to be cleared, or progressAborted would stop the
        // next fetchFrame; skipped carries it over, so that the restart mark is set before the
        // next beginFrame.
        if (progress_ != nullptr && progress_->getAbortCode() == 5) {
          progress_->setAbortCode(0);
          skipped = true;
        }
        renderer_->endFrame();
      }
      log(kLogDebug, "[DR] Calling endSeqeunce()");
      renderer_->endSequence();
    } else {
      log(kLogDebug, "[DR] sequence data is NULL, aborting");
    }
    // The messages below need client_, so they go out before endSession clears it. The 1 in
    // TM_SERVER_FINISHED marks the host as finished at the client, so the closing connection is
    // not taken for a crash.
    enableAssetsTransfer(false);
    (void)postMessage(client_.load(), TM_SERVER_FINISHED, 1, 0, 0, nullptr, 0);
    sendServerText("Render completed", 0);
    log(kLogInfo, "Closing DR session from %s", client.text);
    endSession();
    cleanUpAssets(false);
  }
  // Comes after endSession, when the session ID is 0 again: a client that answers at once is not
  // refused as if the server were busy.
  announce();
  abort_ = 0;
  scene_->closeSession();
}

}  // namespace KeloDR
