#pragma once
// Where files that a live link 2 host sends land: one cache folder per
// announced scene below the cache base, or a fresh private folder for files
// that come before any announcement; and the fetching of assets that a
// loading scene misses, asked from the host.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "assets/transfer_assets_callback.h"
#include "live_link2_roles.h"
#include "kldx/render_log.h"
#include "kutils/strings/charstring.h"
#include "morvo_networking/asset_file.h"

namespace kldx {

class ILiveLink2Manager;

// Also the scene's supplier of missing assets: the path resolver asks it
// last, and it asks the host to send the file into the cache.
class LiveLink2AssetManager final : public SceneAssetStore, public KUtils::TransferAssetsCallback {
 public:
  // `port` is the manager's live link 2 port, read when a folder is named;
  // `registryStore` the registry store that may name the cache base.
  LiveLink2AssetManager(ILiveLink2Manager* manager, const std::atomic<uint32_t>* port, const LogSink* log,
                        std::string registryStore);
  // Erases the folders this object created.
  ~LiveLink2AssetManager();
  LiveLink2AssetManager(const LiveLink2AssetManager&) = delete;
  LiveLink2AssetManager& operator=(const LiveLink2AssetManager&) = delete;

  int checkSceneFile(const std::string& scenePath, int64_t size, int64_t modTime) override;
  Morvo::Networking::AssetFile::Ref getAssetFile(const std::string& fileName) override;
  std::string assetFolder() const override;
  void setCompanionConfigPath(const std::string& path) override;
  std::string companionConfigPath() const override;
  void forgetSession() override;

  // Asks the host behind the manager (none: nothing asked) for an asset the
  // scene misses and logs the request and its outcome; true with `path`
  // naming the local copy.
  bool transferAsset(std::string& path);

  // TransferAssetsCallback: non-zero with `name` naming the local copy when
  // the host sent it.
  void preResolve(KUtils::CharString&) override {}
  int resolveMissing(KUtils::CharString& name, int32_t, int32_t, KUtils::PreTransferAssetCallback*) override;
  int confirmFound(const KUtils::CharString&, KUtils::PreTransferAssetCallback*) override { return 1; }

  // "MORVO_PELLORN_ASSET_PATH" of the user's environment in the registry
  // when it names a folder, else "pellorn/pellorn_assets_cache" in the
  // user's cache folder.
  std::string cacheBaseFolder() const;
  // The scene's folder below the cache base, made when missing; empty when
  // it cannot be made.
  std::string sceneCacheFolder(const std::string& scenePath, bool& existed);

 private:
  ILiveLink2Manager* m_manager;
  const std::atomic<uint32_t>* m_port;
  const LogSink* m_log;
  const std::string m_registryStore;
  mutable std::mutex m_lock;
  std::string m_assetFolder;
  std::string m_companionConfigPath;
  std::set<std::string> m_createdFolders;
  Morvo::Networking::AssetFilePool m_pool;
};

}  // namespace kldx
