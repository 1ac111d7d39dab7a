#pragma once
// The server side of live link 2: an HTTP server with the pump endpoint
// "/dr2/livelink/" through which host applications open sessions, a single
// session slot (a host's session or the session-protocol client's), and a
// worker thread that applies the hosts' change buffers to the distributed
// renderer in order and tears down ended sessions.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "assets/transfer_assets_callback.h"
#include "kelo/plugin_renderer.h"
#include "live_link2_asset_manager.h"
#include "live_link2_frame_sharing.h"
#include "live_link2_roles.h"
#include "live_link2_session.h"
#include "live_link2_settings_listener.h"
#include "kldx/render_log.h"
#include "kutils/reporting/peer_log_limit.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/pump_server.h"
#include "morvo_networking/threads.h"
#include "morvo_networking/worker_pool_thread.h"

namespace kldx {

// The source live-link errors and log lines name.
inline constexpr const char* kLiveLinkSource = "kldx_scene_live_link2";

// The face the rest of the program uses.
class ILiveLink2Manager {
 public:
  virtual bool sendNodeTransform(const std::string& name, const float (&transform)[12]) = 0;
  virtual bool isSceneActive() const = 0;
  virtual void startListening() = 0;
  virtual void stopListening() = 0;
  virtual bool getJobFlag(int index) const = 0;
  virtual void getCompanionConfigPath(std::string& path) const = 0;
  virtual bool requestAsset(std::string& path) = 0;
  // The supplier of the assets a loading scene misses, which asks the host
  // through requestAsset; null: none.
  virtual KUtils::TransferAssetsCallback* assetSupplier() = 0;

 protected:
  ~ILiveLink2Manager() = default;
};

// Stand-ins for the manager's own components that serve a host's session;
// a null entry keeps the manager's own.
struct LiveLink2Services {
  SceneAssetStore* assets = nullptr;
  RemoteSettingsHandling* settings = nullptr;
  FrameRequestHandling* frames = nullptr;
};

class LiveLink2Manager final : public Morvo::Networking::WorkerPoolThread,
                               public Morvo::LongLivedThread,
                               public ILiveLink2Manager,
                               public LiveLinkSending {
 public:
  static constexpr const char* kEndpointPath = "/dr2/livelink/";
  static constexpr int kProtocol = 200;
  // Bytes of change buffers that may wait for the worker; a session that
  // would queue more is closed.
  static constexpr uint64_t kDefaultMaxQueuedChangeBytes = uint64_t{1} << 30;
  // How long an asset request waits for the host's answer: a loading scene
  // asks from its own thread, so a host that never answers must not hold it.
  // The session waits it once while the host stays silent, not per asset.
  static constexpr std::chrono::milliseconds kDefaultAssetWaitLimit{5000};
  // A host earns the single slot: its session ends when it has not begun
  // its job within the opening time, or sends nothing of its own (the
  // server's keep-alives are not its own) for the silence time.
  static constexpr std::chrono::milliseconds kDefaultOpeningTime{5000};
  static constexpr std::chrono::milliseconds kDefaultSilenceTime{300000};

  // `lights` is the scene's face the settings listener reads lights through;
  // `registryStore` the registry store that may name the asset cache's base.
  LiveLink2Manager(KUtils::KeloDistributedRenderer* renderer, const LogSink* log, const LightLookup& lights,
                   std::string registryStore, LiveLink2Services replaced = {});
  ~LiveLink2Manager() override;
  LiveLink2Manager(const LiveLink2Manager&) = delete;
  LiveLink2Manager& operator=(const LiveLink2Manager&) = delete;

  // Starts the worker and listens on every address at `port` (0: a port the
  // system chooses, reported by port()).
  bool registerEndpoint(Morvo::Err& err, uint32_t port);
  void stop();
  uint32_t port() const { return m_port.load(); }
  // For the asset cache, which names its folders by the port.
  const std::atomic<uint32_t>& portValue() const { return m_port; }

  static int onServiceRequest(Morvo::Networking::IncomingPumpConnectionRequest& request, void* userData,
                              Morvo::Networking::PumpCallbacks& callbacks, void*& sessionUserData);
  // The slot's session, made when the slot is empty.
  // `peer` names the host in log lines.
  std::shared_ptr<LiveLink2Session> createSession(Morvo::Networking::PumpCallbacks& callbacks,
                                                  LiveLink2Session::Role role = LiveLink2Session::HostRole,
                                                  std::string peer = {});
  void endSession();
  // Ends the slot's session only when it is that one (by its serial).
  void endSession(uint64_t serial);
  // The role of the slot's session, also while it is torn down; none when
  // the slot is free.
  std::optional<LiveLink2Session::Role> slotRole() const;

  bool sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message> message) override;
  bool sendSessionProtocolMessage(Morvo::ProtoMessages::Ptr<Morvo::Dalmo::VMessage> message);

  // ILiveLink2Manager
  bool sendNodeTransform(const std::string& name, const float (&transform)[12]) override;
  bool isSceneActive() const override { return m_sceneActive.load() != 0; }
  void startListening() override;
  void stopListening() override;
  bool getJobFlag(int index) const override;
  void getCompanionConfigPath(std::string& path) const override;
  bool requestAsset(std::string& path) override;
  KUtils::TransferAssetsCallback* assetSupplier() override { return &m_assets; }

  void setRemoteChangeCallback(RemoteChangeCallback callback, void* userData);
  void setMaxQueuedChangeBytes(uint64_t bytes) { m_maxQueuedChangeBytes = bytes; }
  // Set before requests are made.
  void setAssetWaitLimit(std::chrono::milliseconds limit) { m_assetWaitLimit = limit; }
  std::chrono::milliseconds assetWaitLimit() const { return m_assetWaitLimit; }
  // Set before the endpoint is registered.
  void setSessionTimes(std::chrono::milliseconds opening, std::chrono::milliseconds silence) {
    m_openingTime = opening;
    m_silenceTime = silence;
  }
  bool hasSession() const;

  // The components, for the rest of the program: the scene and the
  // application report changes to the listener, the asset path resolver
  // reads through the cache, the frame read-back feeds the frame handler.
  ILiveLinkChangeListener& changeListener() { return m_listener; }
  LiveLink2AssetManager& assetCache() { return m_assets; }
  ILiveLinkFrameBufferHandler& frameBufferHandler() { return m_frames; }

  // For the session.
  const LogSink* log() const { return m_log; }
  const LiveLink2Services& services() const { return m_services; }
  void setJobFlags(const bool* flags, int count);
  void setCloseOnDisconnect() { m_closeOnDisconnect = true; }
  // Switches the distributed renderer active once per session.
  void activateScene();
  // False (nothing queued) when the bytes waiting would pass the limit.
  bool postChangeBuffer(Morvo::Buffer& buffer);
  void postSessionEnded(const LiveLink2Session& session);
  uint64_t nextSessionSerial() { return ++m_sessionSerial; }
  bool workerRunning() const { return m_workerRunning.load(); }
  bool hasRemoteChangeCallback() const override { return m_remoteChange.load() != nullptr; }
  void raiseRemoteChange(int event, const char* name, const Variant& value) const override;

 protected:
  void run() override;
  mgbool initialize(Morvo::Err& err, void* argument) override;
  void onStopRequested(const StopInfo& info) override;
  void drainPostedWork() override;
  void eventFired(Morvo::Networking::EventLoopEvent* event, mgbool timedOut) override;

 private:
  struct Work {
    enum Kind { SessionEnded, ChangeBuffer, StopWanted } kind;
    std::unique_ptr<Morvo::Buffer> buffer;
    uint64_t endedSession = 0;
  };

  std::shared_ptr<LiveLink2Session> currentSession() const;
  template <class Which>
  void endSessionWhere(Which which);
  // On the worker: ends a host's session that is past its opening or
  // silence time.
  void checkSessionTimes();

  Morvo::Networking::HttpServer m_server;
  mutable std::mutex m_sessionLock;
  KUtils::KeloDistributedRenderer* m_renderer;
  Morvo::Networking::PostedWorkQueue<Work> m_workQueue;
  std::shared_ptr<LiveLink2Session> m_session;
  std::string m_sessionPeer;  // under m_sessionLock
  std::unique_ptr<Morvo::Networking::EventLoopEvent> m_sessionWatch;  // the worker's
  std::chrono::milliseconds m_openingTime = kDefaultOpeningTime;
  std::chrono::milliseconds m_silenceTime = kDefaultSilenceTime;
  bool m_sessionEnding = false;  // under m_sessionLock: the slot's last session is being torn down
  LiveLink2Session::Role m_endingRole = LiveLink2Session::HostRole;  // under m_sessionLock
  const LogSink* m_log;
  KUtils::PeerLogLimit m_peerLog{
      [this](int level, const std::string& line) { LogSink::logMessage(m_log, level, "%s", line.c_str()); }};
  std::atomic<int32_t> m_sceneActive{0};
  std::atomic<uint32_t> m_port{0};
  SettingsChangeListener m_listener;
  LiveLink2AssetManager m_assets;
  FrameBufferHandler m_frames;
  // What the session uses: the components above unless replaced.
  const LiveLink2Services m_services;
  std::atomic<bool> m_jobFlags[4] = {};
  std::atomic<bool> m_closeOnDisconnect{false};
  std::atomic<bool> m_workerRunning{false};
  std::atomic<uint64_t> m_queuedChangeBytes{0};
  std::atomic<uint64_t> m_sessionSerial{0};
  uint64_t m_maxQueuedChangeBytes = kDefaultMaxQueuedChangeBytes;
  std::chrono::milliseconds m_assetWaitLimit = kDefaultAssetWaitLimit;
  std::atomic<RemoteChangeCallback> m_remoteChange{nullptr};
  std::atomic<void*> m_remoteChangeUser{nullptr};
};

}  // namespace kldx
