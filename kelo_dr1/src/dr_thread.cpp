// The DR thread, its message queue and the three ways of sending.

#include "kelo_dr1/dr_thread.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "kelo_dr1/debugger_console.h"

namespace KeloDR {

// Cut to 32 bits, the count wraps after about 49.7 days. Compare two values only by unsigned
// subtraction, as loop() does: from 0xFFFFFFF0 to 0x00000010 gives 0x20, so 32 ms, across the
// wrap.
uint32_t tickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Decides which ids onAppMessage() accepts from the network. A new message that peers may send has
// to be added here, or it is dropped before a handler sees it.
bool isPeerMessageId(int32_t type) {
  switch (type) {
    case TM_PING:
    case TM_FIND_HOST:
    case TM_FOUND_HOST:
    case TM_START_RENDER:
    case TM_DATA_REQUEST:
    case TM_DATA_PUSH:
    case TM_GET_SCENE:
    case TM_END_RENDER:
    case TM_SERVER_FINISHED:
    case TM_SERVER_MESSAGE:
    case TM_SERVER_STARTED:
    case TM_GET_ASSETS_LIST:
    case TM_GET_FILE_LIST_IN_DIR_WILDCARD:
    case TM_SERVER_STATUS:
    case TM_GET_CAPABILITIES:
    case TM_CAPABILITIES:
    case TM_GET_ASSET_HASH:
    case TM_CACHE_LIMITS:
    case TM_STOP_FRAME:
    case TM_SET_RENDER_STATE:
      return true;
    default:
      return isReplyType(type);
  }
}

Thread::Thread() = default;

Thread::~Thread() {
  stopThread();
  // The network threads may still call back until the manager is down.
  DoneNM();
  for (QueuedRecord& queued : queue_) {
    // Data is owned by the record only when dataLength is not 0. A stream end from onStreamDone()
    // has its PStream in data and sets no length, and that pointer must not go to free().
    if (queued.record.dataLength != 0) std::free(queued.record.data);
  }
}

void Thread::pushRecord(const DRMessage& record, bool streamEnd) {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.push_back({record, streamEnd});
  }
  // The record goes in before the signal. The other way round, takeMessage() could find the queue
  // empty, reset the event and sleep on with a record waiting.
  queueEvent_.set();
}

size_t Thread::queuedCount() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return queue_.size();
}

size_t Thread::handleQueued() {
  size_t handled = 0;
  KUtils::ErrorCode error;
  QueuedRecord queued;
  // Counting first keeps an empty queue from costing a wait of replyMs.
  while (queuedCount() > 0 && takeMessage(queued, drTimings_.replyMs, error) != 0) {
    dispatch(queued);
    ++handled;
  }
  return handled;
}

// Connection 0 means this object's own queue; another value goes out through SendMessage().
// Session -1 stands for the current session, and data may be null only with length 0.
KUtils::ErrorCode Thread::postMessage(uint64_t connection, int32_t type, int32_t param1, int32_t param2,
                                      int32_t param3, const void* data, int32_t length, int32_t session) {
  if (session == -1) session = sessionId();
  if (length < 0 || (length > 0 && data == nullptr)) {
    return KUtils::ErrorCode("Thread::postMessage", -1, "Invalid message data");
  }
  if (connection != 0) {
    const int result = SendMessage(connection, static_cast<uint32_t>(session), static_cast<uint32_t>(type),
                                   static_cast<uint32_t>(param1), static_cast<uint32_t>(param2),
                                   static_cast<uint32_t>(param3), data, static_cast<uint32_t>(length));
    if (result != 0) return KUtils::ErrorCode("Thread::postMessage", result, "SendMessage() failed (%i)", result);
    return KUtils::ErrorCode();
  }
  // The record owns a copy, so the poster may free its data whenever it
  // likes, also when the record is handled after the poster gave up.
  DRMessage record;
  record.sessionId = session;
  record.type = type;
  record.param1 = param1;
  record.param2 = param2;
  record.param3 = param3;
  if (length > 0) {
    record.data = std::malloc(static_cast<size_t>(length));
    if (record.data == nullptr) return KUtils::ErrorCode("Thread::postMessage", -1, "Out of memory");
    std::memcpy(record.data, data, static_cast<size_t>(length));
    record.dataLength = length;
  }
  pushRecord(record);
  return KUtils::ErrorCode();
}

// The data goes over with the record: the caller has to free it when dataLength is not 0. The
// streamEnd mark is not passed on.
int Thread::getMessage(DRMessage& record, int timeoutMs, KUtils::ErrorCode& error) {
  QueuedRecord queued;
  const int got = takeMessage(queued, timeoutMs, error);
  if (got != 0) record = queued.record;
  return got;
}

// Returns 1 with the oldest record, or 0 on timeout or abort. An abort fills in error while a
// timeout leaves it as it came, which is how sendMessage() tells the two apart. A timeoutMs of 0
// waits without limit. The queue is looked at before the abort state, so records already queued
// are still delivered during an abort.
int Thread::takeMessage(QueuedRecord& queued, int timeoutMs, KUtils::ErrorCode& error) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      if (!queue_.empty()) {
        queued = queue_.front();
        queue_.pop_front();
        error = KUtils::ErrorCode();
        return 1;
      }
      // Reset under queueLock_ while the queue is known to be empty. pushRecord() adds under the
      // same lock and signals afterwards, so a record added from here on sets the event again.
      queueEvent_.reset();
    }
    bool signalled = true;
    if (timeoutMs == 0) {
      queueEvent_.wait();
    } else {
      signalled = queueEvent_.waitFor(std::chrono::milliseconds(timeoutMs));
    }
    if (isAborted() != 0) {
      debuggerConsole().print("Network thread: abort received while waiting for message.\n");
      error = KUtils::ErrorCode("Thread::getMessage", 0, "Rendering aborted while waiting for network message");
      return 0;
    }
    // A signal without a record, for instance because another thread took it, starts a new wait of
    // the full timeoutMs.
    if (timeoutMs != 0 && !signalled) return 0;
  }
}

// Ends the life of a record. A stream type without the streamEnd mark, which onStreamDone()
// requests, is released unhandled. Data and length are cleared because receiveStream() still
// copies the record afterwards.
void Thread::dispatch(QueuedRecord& queued) {
  DRMessage& record = queued.record;
  const bool streamRecord = record.type == TM_PROCESS_STREAM || record.type == TM_STREAM_ERROR;
  if (!streamRecord || queued.streamEnd) handleMessage(record);
  if (record.data != nullptr && record.dataLength != 0) std::free(record.data);
  record.data = nullptr;
  record.dataLength = 0;
}

// Unless wait is 0, sendLock_ is held until the reply arrives, so loop() cannot take that reply
// off the queue. Other records met on the way are dispatched here, on the calling thread.
KUtils::ErrorCode Thread::sendMessage(DRMessage* reply, uint64_t connection, int32_t type, int32_t param1,
                                      int32_t param2, int32_t param3, const void* data, int32_t length, int wait) {
  static constexpr const char* kWhere = "Thread::sendMessage";
  std::lock_guard<KUtils::CriticalSection> send(sendLock_);
  if (isAborted() != 0) return KUtils::ErrorCode(kWhere, 0, "Rendering is currently aborted");
  KUtils::ErrorCode posted = postMessage(connection, type, param1, param2, param3, data, length);
  if (posted) {
    KUtils::ErrorCode result;
    KUtils::ErrorCode::wrap(result, posted, kWhere, 0, "postMessage() failed");
    return result;
  }
  if (wait == 0) return KUtils::ErrorCode();
  if (isAborted() != 0) return KUtils::ErrorCode(kWhere, 0, "Rendering aborted while rendering for reply");
  for (;;) {
    QueuedRecord queued;
    const DRMessage& record = queued.record;
    KUtils::ErrorCode error;
    // The timeout counts for each record, not for the whole exchange: with a replyMs of 5000, an
    // unrelated record every 3 seconds keeps the wait going.
    const int got = takeMessage(queued, drTimings_.replyMs, error);
    if (error) {
      KUtils::ErrorCode result;
      KUtils::ErrorCode::wrap(result, error, kWhere, 0, "getMessage() failed");
      return result;
    }
    if (got == 0) {
      return KUtils::ErrorCode(kWhere, 0, "No response received for the specified timeout of %u",
                               static_cast<unsigned>(drTimings_.replyMs));
    }
    // A reply names the request it answers in param1 and must come from the connection that was
    // asked. If reply is given, its data then belongs to the caller, otherwise it is freed here.
    if (isReplyType(record.type) && record.param1 == type && record.connection == connection) {
      if (reply != nullptr) {
        *reply = record;
      } else if (record.dataLength != 0) {
        std::free(record.data);
      }
      return KUtils::ErrorCode();
    }
    dispatch(queued);
    if (isAborted() != 0) return KUtils::ErrorCode(kWhere, 0, "Rendering aborted while rendering for reply");
  }
}

// Expects held to be locked and releases it on both ways out: 1 for the event, 0 for an abort.
// Between slices at most one queued record is dispatched, so queued work goes on during the wait.
int Thread::waitForEvent(std::unique_lock<KUtils::CriticalSection>& held, win32::Event& event) {
  for (;;) {
    if (event.waitFor(std::chrono::milliseconds(drTimings_.waitSliceMs))) {
      held.unlock();
      return 1;
    }
    if (isAborted() != 0) {
      held.unlock();
      return 0;
    }
    QueuedRecord queued;
    KUtils::ErrorCode error;
    if (takeMessage(queued, drTimings_.waitSliceMs, error) != 0) dispatch(queued);
  }
}

// Returns 1 once the stream has ended, even when it failed; reply.type tells the two apart. A
// silent peer does not end the wait, since a timeout only starts the next round, but an abort
// does.
int Thread::receiveStream(DRMessage& reply, uint64_t connection, uint32_t kind, const void* request,
                          uint32_t length) {
  std::lock_guard<KUtils::CriticalSection> send(sendLock_);
  PDebuggerConsole& console = debuggerConsole();
  console.print("Network thread: Receiving a stream\n");
  if (isAborted() != 0) {
    console.print("Network thread: send aborted\n");
    return 0;
  }
  const int32_t session = sessionId();
  if (SendStream(connection, static_cast<uint32_t>(session), kind, request, length, nullptr) != 0) {
    console.print("Network thread: message send failed\n");
    return 0;
  }
  console.print("Network thread: message sent, waiting for result\n");
  while (isAborted() == 0) {
    QueuedRecord queued;
    const DRMessage& record = queued.record;
    KUtils::ErrorCode error;
    if (takeMessage(queued, drTimings_.replyMs, error) == 0) continue;
    console.print("Network thread: got result\n");
    // Only the end of the stream asked for here: an end of the same kind
    // from another connection or session (one that ended before this
    // session began) is handled as stale and the wait goes on.
    const bool ends = queued.streamEnd && static_cast<uint32_t>(record.param1) == kind &&
                      record.connection == connection && record.sessionId == session;
    if (ends) console.print("Message result is %x, %x, %x\n", record.type, record.param1, record.param2);
    // The match is worked out before this call and reply is copied after it. As dispatch() clears
    // data, reply carries no stream pointer.
    dispatch(queued);
    if (ends) {
      reply = record;
      return 1;
    }
  }
  console.print("Network thread: send aborted\n");
  return 0;
}

void Thread::loop() {
  threadStarted();
  uint32_t lastTick = tickCount();
  running_ = 1;
  for (;;) {
    QueuedRecord queued;
    KUtils::ErrorCode error;
    int got = 0;
    {
      // The lock covers the take but not the dispatch. While another thread waits in sendMessage()
      // or receiveStream(), this loop stays off the queue, and a handler run from here does not
      // keep others from sending.
      std::lock_guard<KUtils::CriticalSection> send(sendLock_);
      got = takeMessage(queued, drTimings_.tickMs, error);
    }
    // Steady traffic gives no timeouts, so the elapsed time is checked too; otherwise a busy queue
    // would hold back periodicTick().
    if (got == 0 || tickCount() - lastTick > static_cast<uint32_t>(drTimings_.tickMs)) {
      periodicTick();
      lastTick = tickCount();
    }
    if (got == 0) continue;
    if (queued.record.type == TM_QUIT) break;
    dispatch(queued);
  }
  debuggerConsole().print("Terminating Kelo network thread\n");
  running_ = 0;
}

// Does nothing if the thread was already started. The wait lasts until loop() sets running_, which
// comes after threadStarted() has returned.
void Thread::runThread() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { loop(); });
  while (running_.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does nothing when there is no thread to join, so the destructor can call it after an earlier
// stop. The record pushed goes to the back of the queue, behind those already waiting.
void Thread::stopThread() {
  if (!thread_.joinable()) return;
  if (running_.load() != 0) {
    DRMessage quit;
    pushRecord(quit);
    debuggerConsole().print("Waiting for Kelo DR thread to exit\n");
  }
  thread_.join();
  debuggerConsole().print("Kelo DR network thread closed\n");
}

// Modes 1 and 2 are handled at once on the calling thread, and other modes are queued. The result
// is 2 for a message of a foreign session, 1 when direct handling gave an answer, otherwise 0.
int Thread::Callback::onAppMessage(NetAppMessage& message) {
  const int32_t type = static_cast<int32_t>(message.messageId);
  if (!isPeerMessageId(type)) return 0;
  const int32_t current = owner_.sessionId();
  if (current != 0 && static_cast<int32_t>(message.sessionId) != current && message.mode == 0) {
    // A reply is never answered with a reply: two peers in different
    // sessions would otherwise bounce errors back and forth.
    if (!isReplyType(type)) {
      // The refused id goes back in param1, where sendMessage() looks for the type it sent.
      owner_.SendMessage(message.peerId, static_cast<uint32_t>(current), TM_REPLY_ERROR, message.messageId, 0, 0,
                         nullptr, 0);
    }
    return 2;
  }
  DRMessage record;
  record.connection = message.peerId;
  // Frames of a connection carry no address of their own: it is the peer's.
  NetAddress sender = message.sender;
  if (sender.isZero() && message.peerId != kBroadcastPeer) {
    int port = 0;
    sender = owner_.GetPeerAddress(message.peerId, port);
  }
  for (int i = 0; i < 4; ++i) record.senderAddress[i] = sender.octets[i];
  record.sessionId = static_cast<int32_t>(message.sessionId);
  record.type = type;
  record.param1 = static_cast<int32_t>(message.param1);
  record.param2 = static_cast<int32_t>(message.param2);
  record.param3 = static_cast<int32_t>(message.param3);
  // The buffer moves to the record, and message.data is cleared so that it has one owner. Empty
  // data, or more than INT32_MAX bytes, stays with the message and the record goes on without it.
  if (message.data != nullptr && message.dataLength > 0 && message.dataLength <= INT32_MAX) {
    record.data = message.data;
    record.dataLength = static_cast<int32_t>(message.dataLength);
    message.data = nullptr;
  }
  if (message.mode == 1 || message.mode == 2) {
    int answer = owner_.handleMessage(record);
    if (record.data != nullptr && record.dataLength != 0) std::free(record.data);
    if (answer != 0) {
      owner_.wake();
      return 1;
    }
    return 0;
  }
  owner_.pushRecord(record);
  return 0;
}

PStream* Thread::Callback::createStream(uint32_t kind, const void* requestData, uint32_t requestLength) {
  return owner_.openStream(kind, requestData, requestLength);
}

PStream* Thread::Callback::serveStream(uint64_t peerId, uint32_t kind, const void* requestData,
                                       uint32_t requestLength) {
  return owner_.openServedStream(peerId, kind, requestData, requestLength);
}

void Thread::Callback::onStreamDone(const NetStreamInfo& info, PStream* stream, int failed) {
  const int32_t current = owner_.sessionId();
  // The streamId holds a session id, as passed by receiveStream(). A stream of another session is
  // reported as failed and gets no record, so no wait can take it for its own.
  if (current != 0 && static_cast<int32_t>(info.streamId) != current) {
    owner_.streamFinished(nullptr, info.kind, stream, 1);
    return;
  }
  DRMessage record;
  record.connection = info.peerId;
  record.sessionId = static_cast<int32_t>(info.streamId);
  record.type = failed != 0 ? TM_STREAM_ERROR : TM_PROCESS_STREAM;
  record.param1 = static_cast<int32_t>(info.kind);
  record.data = stream;
  record.param2 = static_cast<int32_t>(owner_.GetPeerIP(info.peerId));
  // This comes before the push: once queued, the record can be taken and dispatched by another
  // thread.
  owner_.streamFinished(&record, info.kind, stream, failed);
  owner_.pushRecord(record, true);
}

}  // namespace KeloDR
