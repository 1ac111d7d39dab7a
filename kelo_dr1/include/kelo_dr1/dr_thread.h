#pragma once
// The common base of the render server and the render client: a network
// manager joined to one DR thread with its own message queue. Messages are
// posted to a peer or to the own queue, sent with a wait for the reply, and
// handled by the subclass on the DR thread or, while a caller waits, on the
// caller's thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "kelo/dr_services.h"
#include "kelo_dr1/net_manager.h"
#include "kutils/errors/error_code.h"
#include "win32/event.h"

namespace KeloDR {

using DRMessage = KUtils::DRMessageRecord;

// Message ids of the distributed-rendering protocol.
enum DRMessageId : int32_t {
  TM_QUIT = 0,
  TM_PING = 0x100,
  TM_FIND_HOST = 0x300,
  TM_FOUND_HOST = 0x301,
  TM_START_RENDER = 0x1000,
  TM_DATA_REQUEST = 0x1001,
  TM_DATA_PUSH = 0x1002,
  TM_GET_SCENE = 0x1003,
  TM_END_RENDER = 0x1005,
  TM_SERVER_FINISHED = 0x1006,
  TM_BEGIN_SESSION = 0x1007,
  TM_SERVER_MESSAGE = 0x1008,
  TM_SERVER_STARTED = 0x1009,
  TM_GET_ASSETS_LIST = 0x100A,
  TM_GET_FILE_LIST_IN_DIR_WILDCARD = 0x100C,
  TM_SERVER_STATUS = 0x1010,
  TM_GET_CAPABILITIES = 0x1011,
  TM_CAPABILITIES = 0x1012,
  TM_START_ASSET = 0x1013,
  TM_GET_ASSET_HASH = 0x1014,
  TM_CACHE_LIMITS = 0x1015,
  TM_STOP_FRAME = 0x1016,
  TM_SET_RENDER_STATE = 0x1017,
  TM_REPLY_OK = 0x2000,
  TM_REPLY_RESULT3 = 0x2001,
  TM_REPLY_RETRY = 0x2002,
  TM_REPLY_FAILED = 0x2003,
  TM_REPLY_ERROR = 0x2004,
  TM_PROCESS_STREAM = -16,
  TM_STREAM_ERROR = -15,
};

// Stream kinds.
inline constexpr uint32_t kStreamScene = 4096;
inline constexpr uint32_t kStreamAsset = 8192;
inline constexpr uint32_t kStreamGeneric = 12288;

// Version word: bits 2-25 the DR version, bit 0 transferMissingAssets,
// bit 1 keepCachedAssets.
inline constexpr uint64_t kTransferMissingAssets = 1;
inline constexpr uint64_t kKeepCachedAssets = 2;
inline uint64_t versionOfWord(uint64_t word) { return (word >> 2) & 0xFFFFFF; }
inline uint64_t makeVersionWord(uint64_t version) { return (version & 0xFFFFFF) << 2; }

inline bool isReplyType(int32_t type) { return type >= TM_REPLY_OK && type <= TM_REPLY_ERROR; }

// Whether a peer may send `type`. The ids this process only posts to its own
// queue (the quit, stream-end, session and asset-start records) and ids the
// protocol does not know never come from the wire: a stream-end record from
// a peer would have its bytes taken for a stream object.
bool isPeerMessageId(int32_t type);

// The waits of the DR layer; tests shorten them.
struct DRTimings {
  int replyMs = 50000;
  int tickMs = 20000;
  int pingMs = 20000;
  int announceAfterMs = 5000;
  int searchMs = 2000;
  int pingDeathMs = 600000;
  int retryMs = 200;
  int changePollMs = 30;
  int waitSliceMs = 50;
  // A session's host must answer the capabilities request (or have sent its
  // scene) within this, or the session ends and frees the slot.
  int sessionOpeningMs = 5000;
};

// Milliseconds of a monotonic clock, wrapping like a tick count.
uint32_t tickCount();

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Thread : public KLNetMan {
 public:
  Thread();
  ~Thread() override;

  // A connection ended from the other side.
  virtual int onConnectionLost(uint64_t /*connection*/) { return 0; }
  // The protocol handler; the record's payload is freed after it returns
  // unless the handler took it (data set to null).
  virtual int handleMessage(DRMessage& record) = 0;
  // The stream to send or to receive into, or null.
  virtual PStream* openStream(uint32_t /*kind*/, const void* /*request*/, uint32_t /*length*/) { return nullptr; }
  // The source of a stream a peer requested; by default what openStream
  // gives.
  virtual PStream* openServedStream(uint64_t /*connection*/, uint32_t kind, const void* request, uint32_t length) {
    return openStream(kind, request, length);
  }
  // A stream ended; `record` (null for a stream of another session) may be
  // given a payload in place of the stream.
  virtual void streamFinished(DRMessage* /*record*/, uint32_t /*kind*/, PStream* /*stream*/, int /*error*/) {}
  virtual void periodicTick() {}
  virtual int isAborted() const { return 0; }
  virtual void threadStarted() {}

  // Posts and, with `wait`, waits for the reply: a reply-type record whose
  // param1 is `type`, from `connection`. The reply's payload becomes the
  // caller's.
  virtual KUtils::ErrorCode sendMessage(DRMessage* reply, uint64_t connection, int32_t type, int32_t param1,
                                        int32_t param2, int32_t param3, const void* data, int32_t length, int wait);
  // Connection 0 pushes a record with a copy of the data to the own queue;
  // session -1 is the current session.
  KUtils::ErrorCode postMessage(uint64_t connection, int32_t type, int32_t param1, int32_t param2, int32_t param3,
                                const void* data, int32_t length, int32_t session = -1);
  // 1 when a record was taken; 0 on time-out (`timeoutMs` 0: none) or abort.
  int getMessage(DRMessage& record, int timeoutMs, KUtils::ErrorCode& error);
  // Waits for `event` while handling the own queue. The caller holds the
  // send lock through `held`, which is released on every return. 1 when the
  // event came, 0 when aborted.
  int waitForEvent(std::unique_lock<KUtils::CriticalSection>& held, win32::Event& event);
  // Requests a stream of `kind` and handles messages until it ended; 1 with
  // the ending record in `reply`, 0 when it could not be requested or the
  // thread was aborted.
  int receiveStream(DRMessage& reply, uint64_t connection, uint32_t kind, const void* request, uint32_t length);

  void runThread();
  void stopThread();
  bool isRunning() const { return running_.load() != 0; }

  int32_t sessionId() const { return sessionId_.load(); }
  void setSessionId(int32_t session) { sessionId_ = session; }
  NMCallback* callback() { return &callback_; }
  void wake() { queueEvent_.set(); }
  void setDRTimings(const DRTimings& timings) { drTimings_ = timings; }
  const DRTimings& drTimings() const { return drTimings_; }
  size_t queuedCount();
  // Handles, on the calling thread, the records queued until the queue is
  // empty; for a thread object whose DR thread does not run. The count.
  size_t handleQueued();

 protected:
  // A queued record; `streamEnd` is set only for the stream-end records the
  // network manager's stream callback makes, the only ones whose data is a
  // stream object.
  struct QueuedRecord {
    DRMessage record;
    bool streamEnd = false;
  };

  // Handles the record and frees its payload; a stream-end record without
  // its mark is freed unhandled.
  void dispatch(QueuedRecord& queued);
  void pushRecord(const DRMessage& record, bool streamEnd = false);
  int takeMessage(QueuedRecord& queued, int timeoutMs, KUtils::ErrorCode& error);

  KUtils::CriticalSection sendLock_{KUtils::kCriticalSectionSpin};

 private:
  class Callback final : public NMCallback {
   public:
    explicit Callback(Thread& owner) : owner_(owner) {}
    int onAppMessage(NetAppMessage& message) override;
    PStream* createStream(uint32_t kind, const void* requestData, uint32_t requestLength) override;
    PStream* serveStream(uint64_t peerId, uint32_t kind, const void* requestData, uint32_t requestLength) override;
    void onStreamDone(const NetStreamInfo& info, PStream* stream, int failed) override;

   private:
    Thread& owner_;
  };

  int onPeerDisconnected(uint64_t peerId) override { return onConnectionLost(peerId); }
  void loop();

  Callback callback_{*this};
  std::mutex queueLock_;
  std::deque<QueuedRecord> queue_;
  win32::Event queueEvent_{win32::Event::Reset::Auto};
  std::atomic<int32_t> sessionId_{0};
  std::atomic<int> running_{0};
  std::thread thread_;
  DRTimings drTimings_;
};

}  // namespace KeloDR
