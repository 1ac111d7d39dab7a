#pragma once
// The one object that ties the program's live links together: it owns the
// live-link renderer scene, the two renderer objects the distributed-
// rendering server of live link 1 talks to, the live link 2 server manager
// and the review-session client; it starts and stops both servers on their
// ports and provides the host lock, which keeps the application's idle tick
// and the render side's per-frame update apart from the threads that apply
// received scene changes.

#include <kelo/dr1_api.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kldx/tasks/precise_sleep.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/livelink/dalmo/live_link_dalmo_controller.h"
#include "kldx/livelink/live_link_info.h"
#include "kldx/livelink/live_link_kelo_scene.h"
#include "kldx/livelink/render_server_log.h"
#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kldx/livelink/tirsel_kelo_plugin_renderer.h"

class PluginManager;

namespace kldx {

class LiveLinkHost {
 public:
  enum LinkState : int32_t { NotRunning = 0, Listening = 1, LiveLinkOneHost = 2, LiveLinkTwoHost = 3 };

  // `lights` is the scene's face through which local light changes are
  // reported; `registryStore` the registry store that may name the asset
  // cache's base folder.
  LiveLinkHost(PluginManager& plugins, const LogSink* log, const LightLookup& lights, std::string registryStore);
  ~LiveLinkHost();
  LiveLinkHost(const LiveLinkHost&) = delete;
  LiveLinkHost& operator=(const LiveLinkHost&) = delete;

  // (Re)starts both servers; the outcome is in the log and in linkState().
  // Port 0 for live link 2 lets the system choose.
  void startServers(int32_t link1Port, int32_t link2Port);
  // Stops both servers; a connected host's session ends with them.
  void stopServers();

  void lock();
  // 0 waits as long as needed; below 0 fails at once; otherwise up to that
  // many tries about 1 ms apart.
  bool tryLock(int32_t attempts);
  void unlock();
  // Whether the application side holds the lock; read by code that frees
  // render-side resources outside the host's own calls.
  bool locked() const { return m_locked.load(); }

  int32_t linkState() const;
  // Whether `state` has a host session connected, on either link.
  static bool hostConnected(int32_t state) { return state == LiveLinkOneHost || state == LiveLinkTwoHost; }
  int32_t link1Port() const { return m_link1Port.load(); }
  LiveLinkInfo liveLinkInfo() const;

  // Plug-in node lookups of the render side; kNoPlugin / -1 when none.
  void registerNodeInstance(uint64_t pluginId, int32_t instanceId, int32_t objectId);
  uint64_t findPluginByInstance(int32_t instanceId) const;
  uint64_t findPluginByObject(int32_t objectId) const;
  int32_t objectIdOf(uint64_t pluginId) const;
  void setInstanceId(uint64_t pluginId, int32_t instanceId);

  TirselKeloDistributedRenderer& distributedRenderer() { return *m_distributedRenderer; }
  LiveLink2Manager& liveLink2Manager() { return *m_liveLink2Manager; }
  IDalmoSessionControl& sessionControl() { return *m_sessionController; }
  LiveLinkKeloScene& liveLinkScene() { return *m_liveLinkScene; }

  // Seams: the sleep between lock tries, and the datagram port on which
  // live link 1 announces itself (0: the library's own).
  void setLockSleepClock(SleepClock* clock) { m_sleepClock = clock; }
  void setDiscoveryPort(int32_t port) { m_discoveryPort = port; }
  // Where live link 1's server announces itself, from the next start on
  // (empty: KELO_DR_SUBNET, else this machine only).
  void setAnnounceAddress(std::string address) { m_announceAddress = std::move(address); }

 private:
  class AppLockReleased;
  bool rendererActive() const;
  // Stops both servers with the application's hold on the host lock let go:
  // their threads may be waiting for it to apply a change buffer.
  void stopBoth();

  const LogSink* m_log;
  // Live link 1's server logs through it while it runs.
  RenderServerLog m_serverLog;
  KUtils::DR1Library m_dr1;
  KUtils::KeloDR1API* m_dr1Api = nullptr;
  std::unique_ptr<LiveLinkKeloScene> m_liveLinkScene;
  std::unique_ptr<TirselKeloDistributedRenderer> m_distributedRenderer;
  std::unique_ptr<TirselKeloPluginRenderer> m_pluginRenderer;
  std::unique_ptr<LiveLink2Manager> m_liveLink2Manager;
  std::unique_ptr<LiveLinkDalmoController> m_sessionController;
  std::atomic<bool> m_running{false};
  std::atomic<int32_t> m_link1Port{0};
  std::atomic<bool> m_locked{false};
  SleepClock* m_sleepClock = nullptr;
  int32_t m_discoveryPort = 0;
  std::string m_announceAddress;
};

}  // namespace kldx
