#pragma once
// The client side of review sessions: it opens a pump session to the session
// server's endpoint "/dalmo/" through a live link 2 session of the
// session-protocol role in the live link 2 manager's slot, runs the create
// or join conversation, uploads a created session's scene, configuration
// and assets one acknowledgement at a time, and exchanges the user's camera.
// Network events are handled on a control thread of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dalmo_server_address.h"
#include "dalmo_session_control.h"
#include "kldx/livelink/link2/live_link2_session.h"
#include "morvo_networking/asset_file.h"
#include "morvo_networking/err.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking/threads.h"
#include "morvo_networking/worker_pool_thread.h"

namespace kldx {

class LiveLink2Manager;
struct LogSink;
class LiveLinkDalmoController;

// One network event for the control thread.
struct DalmoEvent {
  enum Kind : int32_t { ServerResponse = 0, UploadAck = 1, CameraAck = 2, SessionState = 3, Stop = 4 };
  Kind kind = ServerResponse;
  int32_t code = 0;
  bool flag = false;
  uint32_t value = 0;
  std::string text;
  // The session it came from: events of an earlier attempt are dropped.
  uint64_t session = 0;
};

class DalmoControlThread final : public Morvo::LongLivedThread, public Morvo::Networking::WorkerPoolThread {
 public:
  explicit DalmoControlThread(LiveLinkDalmoController& controller);
  ~DalmoControlThread() override;

  bool startThread(Morvo::Err& err);
  void stopThread();
  bool running() const { return isThreadRunning(); }
  void post(DalmoEvent event) { m_queue.post(std::move(event)); }

 protected:
  void run() override;
  mgbool initialize(Morvo::Err& err, void* argument) override;
  void onStopRequested(const StopInfo& info) override;
  void drainPostedWork() override;

 private:
  LiveLinkDalmoController& m_controller;
  Morvo::Networking::PostedWorkQueue<DalmoEvent> m_queue;
};

class LiveLinkDalmoController final : public IDalmoSessionControl, public ILiveLinkDalmoSessionObserver {
 public:
  static constexpr const char* kPrivateNodePrefix = "dalmopvt_";

  explicit LiveLinkDalmoController(LiveLink2Manager& manager);
  ~LiveLinkDalmoController();
  LiveLinkDalmoController(const LiveLinkDalmoController&) = delete;
  LiveLinkDalmoController& operator=(const LiveLinkDalmoController&) = delete;

  // Certificates a TLS server's chain is checked against; empty takes the
  // networking library's bundle.
  void setTrustedCertificates(std::string caFile);

  // IDalmoSessionControl
  int32_t sessionState(std::string* text) const override;
  bool createSession(const DalmoCreateSessionRequest& request, SessionProgress* progress) override;
  bool joinSession(const DalmoSessionRequest& request, SessionProgress* progress) override;
  void cancelSession() override;
  void destroySession() override;
  bool updateCamera(const std::array<float, 12>& transform) override;
  std::string avatarNodeName() const override;
  const char* privateNodePrefix() const override { return kPrivateNodePrefix; }
  bool sendRenderStarted() override;
  void sendNewViewPoint(const DalmoViewPoint& viewPoint) override;
  DalmoSessionSettings sessionSettings() const override;
  std::optional<DalmoSessionSettings> takeNewSettings() override;
  bool sendWorldCoordinates(const KUtils::Vector& position, float distance) override;
  bool sendStreamingStatistics(uint32_t valueA, int32_t valueB,
                               const std::vector<DalmoPeerStatistics>* peers) override;
  bool sendSceneDateTime(float timeOfDay, float utcOffset, int32_t datePart1, int32_t datePart2,
                         int32_t datePart3) override;
  bool sendSceneGeoLocation(float first, float second) override;

  // ILiveLinkDalmoSessionObserver, on the session's threads.
  void onStateChanged(int state, const char* errorText) override;
  void onResponse(int32_t result, const std::string& responseText) override;
  void onSettings(const Settings& settings) override;
  void onUploadAck(bool accepted, uint32_t uploadId) override;
  void onCameraRepositionedAck() override;

  // On the control thread.
  void handleEvent(const DalmoEvent& event);

 private:
  // One attempt.
  struct ConnectRequest {
    DalmoServerAddress server;
    std::string sessionId;
    Morvo::Err err;
    DalmoCreateSessionRequest request;
    std::string address;
    bool join = false;
    // The scene goes up once per attempt, however often the server asks.
    bool sceneUploaded = false;
    // The upload whose acknowledgement moves the uploads on (0 the scene,
    // then each asset); none once all went up.
    std::optional<uint32_t> uploadInFlight;
  };

  // The attempt's steps; all run under m_attemptLock.
  bool beginAttempt(std::unique_ptr<ConnectRequest> request, SessionProgress* progress);
  bool startSession();
  bool connect(Morvo::Err& err);
  bool takeSessionSlot(Morvo::Err& err);
  void onConnectionState(int32_t state, const std::string& text);
  void onServerResponse(int32_t result, const std::string& text);
  void onUploadAcknowledged(bool accepted, uint32_t id);
  void onCameraAcknowledged();
  void stopSession(bool closing);
  void failSession();
  void abortSession();
  void finishProgress();
  void endLingeringSession();
  void dropRequest();
  bool parseAddress(ConnectRequest& request) const;
  bool uploadScene();
  bool uploadAsset(uint32_t id, const DalmoCreateSessionRequest::File& file);
  // A file of the upload's pool opened for reading; none (logged with
  // `what`) when it cannot be opened.
  Morvo::Networking::AssetFile::Ref openUploadFile(const std::string& path, const char* what, bool logFailure);

  void setState(int32_t state);
  void setStatus(int32_t state, const std::string& text);
  int32_t state() const;
  void postEvent(DalmoEvent event);
  uint64_t observedSession() const { return m_observedSession.load(); }

  void resetCamera(const std::string& nickName);
  bool sendCamera(const std::array<float, 12>& transform);
  bool send(Morvo::ProtoMessages::Ptr<Morvo::Dalmo::VMessage> message);

  LiveLink2Manager& m_manager;
  const LogSink* m_log;

  // The status, the session settings and the camera exchange: read and
  // written from the GUI, the render core, the session and the control
  // thread, always under this lock, which is never held while calling out.
  mutable std::mutex m_statusLock;
  std::string m_statusText;
  int32_t m_state = DalmoIdle;
  DalmoSessionSettings m_settings;
  bool m_settingsNew = false;
  bool m_cameraPending = false;
  bool m_cameraReady = true;
  std::array<float, 12> m_lastCamera{};
  std::string m_avatarName;

  // The attempt: serialises create, join, cancel, destroy and the control
  // thread's handlers.
  mutable std::mutex m_attemptLock;
  std::unique_ptr<Morvo::Networking::AssetFilePool> m_assetPool;
  std::shared_ptr<LiveLink2Session> m_session;
  // A destroyed session whose last message is still being delivered; it
  // leaves the slot by itself, or when the next attempt needs the slot.
  std::shared_ptr<LiveLink2Session> m_lingering;
  // What the lingering session's connection still uses.
  std::unique_ptr<Morvo::Networking::AssetFilePool> m_lingeringPool;
  std::unique_ptr<Morvo::Networking::ClientSSLConfiguration> m_lingeringTls;
  Morvo::Networking::PumpSessionRef m_pump;
  std::unique_ptr<ConnectRequest> m_request;
  SessionProgress* m_progress = nullptr;
  std::unique_ptr<Morvo::Networking::ClientSSLConfiguration> m_tls;
  std::string m_trustedCertificates;
  std::atomic<uint64_t> m_observedSession{0};

  DalmoControlThread m_controlThread;
};

}  // namespace kldx
