#pragma once
// The program's end of one pump session of live link 2: a host application's
// session (role 0, made by the server manager) or the session-protocol
// client's session (role 1). The networking library's callbacks only post
// work; every received message is dispatched on the session's own
// event-loop thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dalmo_proto/dalmo_proto.h"
#include "livelink/livelink.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/threads.h"
#include "morvo_networking/worker_pool_thread.h"
#include "props/kldx_variant.h"

namespace kldx {

class LiveLink2Manager;

// Observers of a session-protocol client session.
class ILiveLinkDalmoSessionObserver {
 public:
  struct PointOfInterest {
    uint32_t screenX = 0;
    uint32_t screenY = 0;
    float x = 0, y = 0, z = 0;
  };
  struct Settings {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::string thumbFormat;
    std::vector<PointOfInterest> pointsOfInterest;
  };

  virtual void onStateChanged(int state, const char* errorText) = 0;
  virtual void onResponse(int32_t result, const std::string& responseText) = 0;
  virtual void onSettings(const Settings& settings) = 0;
  virtual void onUploadAck(bool accepted, uint32_t uploadId) = 0;
  virtual void onCameraRepositionedAck() = 0;

 protected:
  ~ILiveLinkDalmoSessionObserver() = default;
};

class LiveLink2Session final : public Morvo::LongLivedThread, public Morvo::Networking::WorkerPoolThread {
 public:
  enum State : int32_t { Active = 0, ConnectionFailed = 1, Closed = 2, Created = 3 };
  enum Role : int32_t { HostRole = 0, SessionProtocolRole = 1 };

  // Fills `callbacks` with the session's pump callbacks; their argument must
  // be callbackArgument().
  static std::shared_ptr<LiveLink2Session> create(LiveLink2Manager& manager, Morvo::Networking::PumpCallbacks& callbacks,
                                                  Role role);
  LiveLink2Session(LiveLink2Manager& manager, Morvo::Networking::PumpCallbacks& callbacks, Role role);
  ~LiveLink2Session() override;

  // The pump calls back on its own threads, and may do so until it is
  // destroyed, after this session: its callbacks reach the session through
  // an anchor that lives until the pump's last callback and holds the
  // session alive while a callback runs.
  void* callbackArgument() const;

  void start(Morvo::Networking::PumpSession* pump);
  void requestClose();
  // On the session's thread (or at once when it does not run).
  void close();
  // Ends the session's thread and waits for it.
  void stopThread();

  // The session takes the message in every case; false when it was not sent.
  bool sendMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message> message);
  bool sendSessionProtocolMessage(Morvo::ProtoMessages::Ptr<Morvo::Dalmo::VMessage> message);
  // The session's last message: the connection stays until it was
  // delivered (at most kLastMessageLingerSeconds), then ends.
  bool sendLastSessionProtocolMessage(Morvo::ProtoMessages::Ptr<Morvo::Dalmo::VMessage> message);
  static constexpr unsigned kLastMessageLingerSeconds = 2;
  // Asks the host for an asset and waits for the answer; on success `path`
  // names the local copy. Returns within 20 ms of the session closing or of
  // the manager's asset wait limit passing (then false). Once a request went
  // unanswered to the limit, later ones are asked but end at once (false)
  // until the host answers any asset request.
  bool requestAsset(std::string& path);
  bool sendNodeTransform(const std::string& name, const float (&transform)[12]);
  void addObserver(ILiveLinkDalmoSessionObserver* observer);
  // No call reaches the observer once this returns.
  void removeObserver(ILiveLinkDalmoSessionObserver* observer);

  // The address of the request's socket, whatever it says it forwards.
  static std::string socketAddressText(const Morvo::Networking::IncomingPumpConnectionRequest& request);
  // The peer of a connection request as log lines name it (at most 100
  // characters).
  static std::string clientAddressText(const Morvo::Networking::IncomingPumpConnectionRequest& request);

  // Role 1: where the session server is, for error texts.
  void setConnectInfo(const Morvo::Networking::PumpSession::PumpConnectInfo& info) { m_connectInfo = info; }

  State state() const { return static_cast<State>(m_state.load()); }
  // Whether the host began its job (its opening message), and when the
  // peer last sent a message of its own (steady clock): the manager ends a
  // host's session that does neither in time.
  bool opened() const { return m_opened.load(); }
  std::chrono::steady_clock::time_point created() const { return m_created; }
  std::chrono::steady_clock::time_point lastHeard() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastHeard.load()));
  }
  // Tells this session apart from earlier ones of the same manager.
  uint64_t serial() const { return m_serial; }
  Role role() const { return m_role; }

 protected:
  void run() override;
  mgbool initialize(Morvo::Err& err, void* argument) override;
  void onStopRequested(const StopInfo& info) override;
  void drainPostedWork() override;

 private:
  struct Work {
    enum Kind { MessageArrived, CloseWanted, StopWanted } kind;
    int32_t conversation = 0;
  };
  struct PendingAsset;
  struct CallbackAnchor;
  template <class F>
  static void withSession(void* argument, F&& action);

  // Pump callbacks.
  static Morvo::Networking::Message* makeMessage(const Morvo::Networking::PumpSession*, void* self,
                                                 Morvo::Networking::MessageCode code);
  static void onSessionStarted(Morvo::Networking::PumpSession* pump, void* self);
  static void onSessionEvent(Morvo::Networking::PumpSession* pump, const Morvo::Networking::EventInfo& info,
                             void* self);
  static void onMessageArrived(Morvo::Networking::PumpSession*, Morvo::Networking::MsgReceivedInfo& info, void* self);
  static void onSessionError(Morvo::Networking::PumpSession*, const Morvo::Networking::ErrorInfo& info, void* self);
  static void onSessionEnded(Morvo::Networking::PumpSession*, uint32_t reason, void* self);
  static void onPumpDestroyed(Morvo::Networking::PumpSession*, void* argument);
  static void onIncomingFile(Morvo::Networking::PumpSession*, Morvo::Networking::IncomingFileAttachmentInfo& info,
                             void* self);

  void dispatchMessage(int32_t conversation);
  void dispatchHostMessage(Morvo::Networking::Message& message);
  void dispatchSessionProtocolMessage(Morvo::Networking::Message& message);
  // Logs a server message whose numbers were refused.
  void dropOutOfRange(const Morvo::Networking::Message& message) const;
  bool send(Morvo::ProtoMessages::Ptr<Morvo::ProtoMessages::PayloadMessage> message, int key, bool last = false);
  void onConnectionProblem(const Morvo::Networking::ErrorInfo& info);
  void onFileAttachment(Morvo::Networking::IncomingFileAttachmentInfo& info);
  void answerAssetRequest(const Morvo::LiveLink::Proto::MsgSceneAssetFile& answer);
  // Under m_assetLock: the host answered an asset request or began its file.
  void noteHostAssetReply();
  // Under m_assetLock: a measure of what the host delivered of its asset
  // answers so far; it grows with every answer and every block.
  uint64_t assetProgress();
  void logSessionError(const Morvo::Err& err);
  void remoteChange(int event, const char* name, const Variant& value);
  void notifyObservers(int state, const char* text);
  Morvo::Networking::PumpSessionRef pump() const;

  // Conversation handlers of a host's session.
  void onBeginLiveLinkJob(const Morvo::LiveLink::BeginLiveLinkJob& job);
  void onBeginRendering(Morvo::LiveLink::BeginRendering& message);
  void onChangeBufferMessage(Morvo::Networking::Message& message, Morvo::Networking::AttachmentID attachment);
  void applySceneUpdate(Morvo::Buffer& buffer, const std::string& scenePath);
  bool takeChangeBuffer(Morvo::Networking::Message& message, Morvo::Networking::AttachmentID attachment,
                        Morvo::Buffer& out);

  std::shared_ptr<CallbackAnchor> m_anchor;
  LiveLink2Manager& m_manager;
  const Role m_role;
  const uint64_t m_serial;
  mutable std::mutex m_pumpLock;
  Morvo::Networking::PumpSessionRef m_pump;
  // Conversation per send variant (0 live link, 1 session protocol).
  std::mutex m_conversationLock;
  std::unordered_map<int, int32_t> m_conversations;
  Morvo::Networking::PostedWorkQueue<Work> m_postedWork;
  std::atomic<int32_t> m_state{Created};
  std::atomic<bool> m_opened{false};
  const std::chrono::steady_clock::time_point m_created = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::rep> m_lastHeard{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::atomic<bool> m_threadRunning{false};
  std::mutex m_observerLock;
  std::vector<ILiveLinkDalmoSessionObserver*> m_observers;
  std::mutex m_assetLock;
  std::condition_variable m_assetAnswered;
  std::vector<std::shared_ptr<PendingAsset>> m_pendingAssets;
  // A request went unanswered to the wait limit while the host sent no
  // asset answer or asset file at all, and it has sent none since (under
  // m_assetLock).
  bool m_hostSilent = false;
  // Asset answers and asset files begun, so a wait that times out can tell a
  // slow host, still delivering, from a silent one (under m_assetLock).
  uint64_t m_hostAssetReplies = 0;
  // Asset files the host is sending (under m_assetLock): their blocks are
  // the progress that keeps a wait for an asset going.
  std::vector<Morvo::Networking::AssetFile::Ref> m_assetsArriving;
  Morvo::Networking::PumpSession::PumpConnectInfo m_connectInfo;
};

}  // namespace kldx
