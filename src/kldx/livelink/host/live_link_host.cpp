/*
 * Starts and stops the two live-link servers around one shared renderer, and lends out that
 * renderer's mutex as the host lock. The servers start independently of each other, so m_running
 * means that at least one came up, while m_link1Port stays 0 unless live link 1 did. State queries
 * read the renderer under the same mutex and derive the link state from it on each call instead of
 * storing it. Node lookups are passed on to the renderer's node map.
 */
#include "live_link_host.h"

#include <mutex>

#include "kldx/render_log.h"
#include "kutils/processes/process.h"

namespace kldx {

namespace {

// Pause between two lock tries, in seconds.
constexpr double kLockRetrySeconds = 0.001;
constexpr int kModuleFolderChars = 8192;

}  // namespace

// While the servers stop, the application's hold on the host lock is let go
// and taken again after: the servers' threads that apply change buffers take
// that lock, and stopping waits for them.
class LiveLinkHost::AppLockReleased {
 public:
  // m_held is read before unlock() clears m_locked, so the destructor takes the lock back only if
  // it was let go here.
  explicit AppLockReleased(LiveLinkHost& host) : m_host(host), m_held(host.m_locked.load()) {
    if (m_held) m_host.unlock();
  }
  ~AppLockReleased() {
    if (m_held) m_host.lock();
  }
  AppLockReleased(const AppLockReleased&) = delete;
  AppLockReleased& operator=(const AppLockReleased&) = delete;

 private:
  LiveLinkHost& m_host;
  const bool m_held;
};

// Built in order of dependence: the renderer works on the scene, the live link 2 manager points to
// the renderer, and the session controller refers to the manager.
LiveLinkHost::LiveLinkHost(PluginManager& plugins, const LogSink* log, const LightLookup& lights,
                           std::string registryStore)
    : m_log(log),
      m_serverLog(log),
      m_liveLinkScene(std::make_unique<LiveLinkKeloScene>(plugins)),
      m_distributedRenderer(std::make_unique<TirselKeloDistributedRenderer>(m_liveLinkScene->getKeloScene())) {
  m_liveLinkScene->setDistRend(*m_distributedRenderer);
  m_pluginRenderer = std::make_unique<TirselKeloPluginRenderer>(&plugins);
  // The address is handed over, not the value: m_dr1Api is still null here, and initServer gets
  // the same address later.
  m_pluginRenderer->setServerApi(&m_dr1Api);
  m_liveLink2Manager =
      std::make_unique<LiveLink2Manager>(m_distributedRenderer.get(), log, lights, std::move(registryStore));
  m_sessionController = std::make_unique<LiveLinkDalmoController>(*m_liveLink2Manager);
}

LiveLinkHost::~LiveLinkHost() {
  // Live link 1's server goes first, because initServer gave it raw pointers to both renderers and
  // to m_serverLog. The resets then run against the order of construction, so no object outlives
  // one it points to.
  if (m_running && m_dr1.doneServer) m_dr1.doneServer(&m_dr1Api, nullptr);
  m_sessionController.reset();
  m_liveLink2Manager.reset();
  m_pluginRenderer.reset();
  m_distributedRenderer.reset();
  m_liveLinkScene.reset();
}

bool LiveLinkHost::rendererActive() const {
  std::lock_guard guard(m_distributedRenderer->lock());
  return m_distributedRenderer->active;
}

void LiveLinkHost::stopBoth() {
  // Lives until the function returns, so the lock comes back only after both stop calls.
  AppLockReleased released(*this);
  if (m_dr1.doneServer) m_dr1.doneServer(&m_dr1Api, nullptr);
  m_liveLink2Manager->stop();
}

void LiveLinkHost::startServers(int32_t link1Port, int32_t link2Port) {
  // An active renderer rules out a restart, so a connected session is not cut off. If only live
  // link 2 came up last time, m_link1Port is 0, and repeating the call with the same nonzero port
  // restarts both.
  if ((m_running && m_link1Port.load() == link1Port) || rendererActive()) return;
  if (m_running) {
    stopBoth();
    // A restart in which neither server starts leaves them stopped.
    m_running = false;
    m_link1Port = 0;
  }

  char folder[kModuleFolderChars] = "";
  KUtils::getModuleFolder(folder, sizeof folder);
  KUtils::ErrorCode error = KUtils::loadDR1LibEx(folder, m_dr1);
  if (m_dr1.setAnnounceAddress) m_dr1.setAnnounceAddress(m_announceAddress.c_str());
  if (m_dr1.initServer) {
    // The load error survives only when there is no initServer to call. Otherwise a blank one
    // takes its outcome, so the test below reports whichever step failed.
    error = KUtils::ErrorCode();
    m_dr1.initServer(m_pluginRenderer.get(), m_distributedRenderer.get(), &m_dr1Api, link1Port, &m_serverLog,
                     m_discoveryPort, &error);
  }
  if (error) {
    LogSink::logError(m_log, "Error starting live link server: %s", error.toString().ptr());
    // The library keeps a server that failed to listen as running, and would
    // answer the next start without listening.
    if (m_dr1.doneServer) m_dr1.doneServer(&m_dr1Api, nullptr);
  } else {
    m_running = true;
    m_link1Port = link1Port;
    LogSink::logInfo(m_log, "Started live link server on port %d", link1Port);
  }

  Morvo::Err err;
  // Tried whatever became of live link 1; one success is enough to count as running.
  if (m_liveLink2Manager->registerEndpoint(err, static_cast<uint32_t>(link2Port))) {
    m_running = true;
    // Read back from the manager, because a requested port 0 is replaced by one the system chose.
    LogSink::logInfo(m_log, "Started live link v2 server on port %d", static_cast<int>(m_liveLink2Manager->port()));
  } else {
    LogSink::logError(m_log, "Error starting live link v2 server: %s", err.getErrMsg() ? err.getErrMsg() : "");
  }
}

void LiveLinkHost::stopServers() {
  if (!m_running) return;
  // Stopping the servers ends their sessions; the renderer is left by any
  // host whose session did not end through its server.
  stopBoth();
  if (rendererActive()) m_distributedRenderer->deactivate();
  m_running = false;
  m_link1Port = 0;
}

void LiveLinkHost::lock() {
  m_distributedRenderer->lock().lock();
  // Set only once the mutex is held, so a thread still waiting does not count as the holder.
  m_locked = true;
}

bool LiveLinkHost::tryLock(int32_t attempts) {
  if (attempts < 0) return false;
  if (attempts == 0) {
    lock();
    return true;
  }
  MonotonicSleepClock monotonic;
  SleepClock& clock = m_sleepClock ? *m_sleepClock : monotonic;
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (m_distributedRenderer->lock().try_lock()) {
      m_locked = true;
      return true;
    }
    // Follows the last failed try too: with 3 attempts the tries come at about 0, 1 and 2 ms, and
    // false at about 3 ms.
    preciseSleep(kLockRetrySeconds, clock);
  }
  return false;
}

void LiveLinkHost::unlock() {
  // Cleared before the release: afterwards another thread could already have locked and set the
  // flag, and a late clear would wipe it.
  m_locked = false;
  m_distributedRenderer->lock().unlock();
}

int32_t LiveLinkHost::linkState() const {
  std::lock_guard guard(m_distributedRenderer->lock());
  if (!m_running) return NotRunning;
  if (!m_distributedRenderer->active) return Listening;
  // An active renderer without a live link 2 scene is put down to live link 1.
  return m_liveLink2Manager->isSceneActive() ? LiveLinkTwoHost : LiveLinkOneHost;
}

LiveLinkInfo LiveLinkHost::liveLinkInfo() const {
  // Taken once, so that the state and the connected flag in the result agree even if a host
  // connects meanwhile.
  const int32_t state = linkState();
  return {state, m_link1Port.load(), m_liveLink2Manager->port(), hostConnected(state)};
}

void LiveLinkHost::registerNodeInstance(uint64_t pluginId, int32_t instanceId, int32_t objectId) {
  m_distributedRenderer->nodeMap().registerNodeInstance(pluginId, instanceId, objectId);
}

uint64_t LiveLinkHost::findPluginByInstance(int32_t instanceId) const {
  const PluginNode* node = m_distributedRenderer->nodeMap().findByInstance(instanceId);
  return node ? node->pluginId : kNoPlugin;
}

uint64_t LiveLinkHost::findPluginByObject(int32_t objectId) const {
  const PluginNode* node = m_distributedRenderer->nodeMap().findByObject(objectId);
  return node ? node->pluginId : kNoPlugin;
}

int32_t LiveLinkHost::objectIdOf(uint64_t pluginId) const {
  const PluginNode* node = m_distributedRenderer->nodeMap().find(pluginId);
  // secondId is taken as an object id for instance and light nodes only; another kind gives -1, as
  // an unknown plug-in does.
  return node && (node->kind == kNodeInstance || node->kind == kNodeLight) ? node->secondId : -1;
}

void LiveLinkHost::setInstanceId(uint64_t pluginId, int32_t instanceId) {
  m_distributedRenderer->nodeMap().setInstanceId(pluginId, instanceId);
}

}  // namespace kldx
