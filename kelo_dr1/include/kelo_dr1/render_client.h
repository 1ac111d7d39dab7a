#pragma once
// The render client: the machine that owns a render job and lends it to
// render servers. It keeps a host table with a waiting list, answers the
// servers' data requests from its renderer, serves the scene and the scene's
// assets, watches the servers' pings and replaces dropped servers.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kelo/dr_services.h"
#include "kelo_dr1/dr_thread.h"
#include "kelo_dr1/network_adapters.h"

namespace KUtils {
class ProgressCallback;
}

namespace KeloDR {

struct DRHost {
  KUtils::HostAddress host;
  uint64_t connection = 0;
  uint32_t lastTick = 0;
  uint32_t announcement = 0;
  int32_t state = 0;  // 0 in use, 1 waiting, 2 excluded
  uint64_t version = 0;
};

class RenderClient final : public Thread {
 public:
  explicit RenderClient(KUtils::KeloRenderer* renderer);
  ~RenderClient() override;

  KUtils::KeloRenderer* renderer() const { return renderer_; }
  // Start-up of initClient; the thread is not running yet.
  void configure(KUtils::DRSceneInterface* scene, int defaultPort, KUtils::ProgressCallback* log,
                 KUtils::DRPathMapper* pathMapper);
  KUtils::ErrorCode start(int sendTimeoutMs, int discoveryPort, bool listen);
  KUtils::ErrorCode shutdown();
  uint64_t discoveryListener() const { return discoveryListener_; }

  // API operations.
  int findHosts(KUtils::Table<KUtils::HostAddress>& hosts);
  void sendToHosts(int32_t type, int32_t param1, int32_t param2);
  int startDRByNames(const KUtils::Table<KUtils::CharString>& names, int maxHosts, KUtils::ProgressCallback* log);
  int startDR(const KUtils::Table<KUtils::HostAddress>& hosts, int maxHosts, KUtils::ProgressCallback* log);
  int waitForRenderer(int32_t a, int32_t b, KUtils::ProgressCallback* progress);
  int stopDR();
  void getHosts(KUtils::Table<KUtils::HostAddress>& hosts);
  void getActiveHosts(KUtils::Table<KUtils::HostAddress>& hosts);
  void getInactiveHosts(KUtils::Table<KUtils::HostAddress>& hosts);
  int addHost(const KUtils::HostAddress& host);
  bool removeHost(const KUtils::HostAddress& host);
  void setHosts(const KUtils::Table<KUtils::HostAddress>& hosts, int maxHosts);
  bool getHostName(uint64_t connection, char* text, int capacity);
  void registerAssetsListProvider(KUtils::DRAssetsListProvider* provider, const char* key);

  std::vector<DRHost> hostTable();
  int activeHosts() const { return active_.load(); }
  NetworkAdapterList& adapters() { return adapters_; }
  uint64_t versionWord() const;

  // Thread slots.
  int onConnectionLost(uint64_t connection) override;
  int handleMessage(DRMessage& record) override;
  PStream* openStream(uint32_t kind, const void* request, uint32_t length) override;
  void streamFinished(DRMessage* record, uint32_t kind, PStream* stream, int error) override;
  void periodicTick() override;
  int isAborted() const override { return shutdown_.load(); }
  // The discovery listener takes broadcast discovery messages only: no
  // streams, no host-name requests, nothing a reply would broadcast.
  bool acceptsDatagram(const NetMessage& frame) const override;

 private:
  void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int handleGated(DRMessage& record);
  void closeGate();
  void openGate();
  int findByConnection(uint64_t connection) const;
  int findHost(const KUtils::HostAddress& host) const;
  void markSeen(uint64_t connection);
  uint64_t connect(const KUtils::HostAddress& host, int& result);
  KUtils::HostAddress reported(const DRHost& entry) const;
  void sendStartRender(uint64_t connection);
  int connectMore(int index);
  void freeSlot(int index);
  void dropHost(int index, bool notify);
  void localMachineChecks(KUtils::ProgressCallback* log, bool dropped);
  void handleServerStarted(DRMessage& record, const char* sender);
  void handleAssetHash(DRMessage& record, const char* sender, int port);
  void handleAssetsList(DRMessage& record, const char* sender, int port);
  void handleFileList(DRMessage& record, const char* sender, int port);
  std::string hostNameText(uint64_t connection);
  bool servesAsset(const char* path) const;

  KUtils::KeloRenderer* const renderer_;
  KUtils::DRSceneInterface* scene_ = nullptr;
  // Set by the host while the network worker may be logging.
  std::atomic<KUtils::ProgressCallback*> log_{nullptr};
  KUtils::DRPathMapper* pathMapper_ = nullptr;
  int defaultPort_ = 0;
  int discoveryPort_ = kDefaultBroadcastPort;

  mutable KUtils::CriticalSection hostLock_{KUtils::kCriticalSectionSpin};
  std::vector<DRHost> hosts_;
  int wanted_ = 0;
  std::atomic<int> active_{0};
  int local_ = 0;
  std::vector<KUtils::HostAddress> found_;
  std::atomic<int> discovering_{0};
  std::atomic<int> shutdown_{0};

  std::mutex gateLock_;
  int gateActive_ = 0;
  bool gateClosing_ = false;

  char computerName_[512] = {};
  uint64_t discoveryListener_ = 0;
  NetworkAdapterList adapters_;

  // The server port of each connection made, kept after the connection
  // ended so that its last queued messages still name it.
  std::mutex portsLock_;
  std::map<uint64_t, int> ports_;
  int portOf(uint64_t connection);

  std::mutex namesLock_;
  std::map<uint64_t, std::string> names_;

  KUtils::AssetHashManager hashes_;
  std::mutex providersLock_;
  std::map<std::string, KUtils::DRAssetsListProvider*> providers_;
};

}  // namespace KeloDR
