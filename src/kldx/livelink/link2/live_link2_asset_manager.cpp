/*
 * Picks the folder in which a host's files land and fetches missing assets through the manager.
 * checkSceneFile sets the folder for an announced scene, and getAssetFile places files there until
 * another announcement or forgetSession changes it. Folders made here are recorded and erased by
 * the destructor. m_lock guards the session's paths and that record; it is not held while the host
 * is asked for an asset.
 */
#include "live_link2_asset_manager.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kldx/livelink/confined_name.h"
#include "live_link2_manager.h"
#include "kldx/livelink/scene_cache_key.h"
#include "kutils/files/file_utils.h"
#include "kutils/files/path_text.h"
#include "kutils/files/temp_files.h"
#include "morvo_networking/misc_utils.h"
#include "win32/registry.h"

namespace kldx {

namespace {

// In bytes; a longer scene folder path is cut to this length.
constexpr size_t kMaxFolderPath = 1023;

// The file exists whole (received files appear under their name only once
// complete) with that size and modification time.
bool fileMatches(const std::string& path, int64_t size, int64_t modTime) {
  // Size and time must both be equal. A negative size becomes a huge unsigned number and so
  // matches no real file.
  Morvo::Networking::FileStatInfo stat;
  return !path.empty() && stat.getFromFile(path.c_str()) && stat.size == static_cast<uint64_t>(size) &&
         stat.stamp == modTime;
}

// A null pointer becomes an empty string, since std::string must not be built from null.
std::string text(const KUtils::CharString& value) { return value.ptr() ? value.ptr() : ""; }

}  // namespace

LiveLink2AssetManager::LiveLink2AssetManager(ILiveLink2Manager* manager, const std::atomic<uint32_t>* port,
                                             const LogSink* log, std::string registryStore)
    : m_manager(manager), m_port(port), m_log(log), m_registryStore(std::move(registryStore)) {}

LiveLink2AssetManager::~LiveLink2AssetManager() {
  for (const std::string& folder : m_createdFolders) {
    Morvo::Err err;
    // The folder itself is removed only if its contents could be erased.
    if (Morvo::Networking::MiscUtils::eraseSubdirectoryContents(err, folder.c_str()))
      KUtils::removeDirectory(folder.c_str());
  }
}

std::string LiveLink2AssetManager::cacheBaseFolder() const {
  const Win32::Registry registry(m_registryStore);
  if (const auto value = registry.readString(Win32::RegistryHive::CurrentUser, "Environment", "MORVO_PELLORN_ASSET_PATH");
      value && value->size() <= 1024) {
    // A setting that names no existing folder is passed over, and the default below applies.
    const std::string folder = text(KUtils::normalizePath(value->c_str()));
    if (!folder.empty() && KUtils::pathExists(folder.c_str())) return folder;
  }
  // The user's own cache, never the shared temporary folder.
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CACHE_HOME counts as unset. With HOME=/home/u the base is then
  // /home/u/.cache/pellorn/pellorn_assets_cache.
  const std::string cache = cacheHome && *cacheHome ? cacheHome : std::string(home ? home : "") + "/.cache";
  return text(KUtils::normalizePath((cache + "/pellorn/pellorn_assets_cache").c_str()));
}

std::string LiveLink2AssetManager::sceneCacheFolder(const std::string& scenePath, bool& existed) {
  KUtils::CharString key;
  makeSceneCacheKey(scenePath.c_str(), key);
  char name[96];
  // Port 7000 gives "/07000_" and the scene's key, so programs listening on different ports keep
  // separate folders for one scene. The port is read at each call, as it can change with a
  // restart.
  std::snprintf(name, sizeof name, "/%05u_%s", m_port ? m_port->load() : 0u, text(key).c_str());
  std::string folder = cacheBaseFolder() + name;
  if (folder.size() > kMaxFolderPath) folder.resize(kMaxFolderPath);
  existed = KUtils::pathExists(folder.c_str());
  // Returned without being recorded, so the destructor leaves it alone unless this object made it
  // earlier.
  if (existed) return folder;
  const KUtils::ErrorCode made = KUtils::createPath(folder.c_str());
  if (made) {
    LogSink::logError(m_log, "Scene cache directory create fail with error: %s", text(made.toString()).c_str());
    return {};
  }
  // For this user only: the folder holds what hosts send.
  std::error_code denied;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, denied);
  if (denied) {
    LogSink::logError(m_log, "Scene cache directory create fail with error: %s", denied.message().c_str());
    return {};
  }
  std::lock_guard lock(m_lock);
  m_createdFolders.insert(folder);
  return folder;
}

// Gives 0 when the announced path itself matches on this machine, 1 when the cached copy does, and
// 2 when neither does. The folder is set in all three cases, so files that follow land in it.
int LiveLink2AssetManager::checkSceneFile(const std::string& scenePath, int64_t size, int64_t modTime) {
  bool existed = false;
  // Called before m_lock is taken, because it locks that non-recursive mutex itself when it makes
  // a folder.
  const std::string folder = sceneCacheFolder(scenePath, existed);
  {
    std::lock_guard lock(m_lock);
    m_assetFolder = folder;
  }
  if (fileMatches(scenePath, size, modTime)) return 0;
  const std::string name = text(KUtils::getPathFileName(scenePath.c_str()));
  // A folder made just now cannot hold a copy yet, so only one that existed is searched.
  if (existed && isConfinedName(name) && fileMatches(folder + "/" + name, size, modTime)) return 1;
  return 2;
}

Morvo::Networking::AssetFile::Ref LiveLink2AssetManager::getAssetFile(const std::string& fileName) {
  std::string folder;
  {
    std::lock_guard lock(m_lock);
    // Empty before any announcement, after forgetSession, or when the scene's folder could not be
    // made. Making the private folder under the lock keeps two threads from each making one.
    if (m_assetFolder.empty()) {
      KUtils::CharString fresh;
      // A private folder of its own; without one, nothing is written.
      if (KUtils::createTempDirectory(fresh, nullptr) != 0) return {};
      m_assetFolder = text(KUtils::normalizePath(fresh.ptr()));
      m_createdFolders.insert(m_assetFolder);
    }
    folder = m_assetFolder;
  }
  // Checked before the name is joined to the folder; a refused name gives an empty reference.
  if (!isConfinedName(fileName)) return {};
  return m_pool.newAssetFile(KUtils::CharString(folder.c_str()), KUtils::CharString(fileName.c_str()), nullptr);
}

std::string LiveLink2AssetManager::assetFolder() const {
  std::lock_guard lock(m_lock);
  return m_assetFolder;
}

void LiveLink2AssetManager::setCompanionConfigPath(const std::string& path) {
  std::lock_guard lock(m_lock);
  m_companionConfigPath = path;
}

// Drops only the paths. The folders stay on disk and recorded until the destructor runs, and the
// next file without an announcement gets a new private folder.
void LiveLink2AssetManager::forgetSession() {
  std::lock_guard lock(m_lock);
  m_companionConfigPath.clear();
  m_assetFolder.clear();
}

std::string LiveLink2AssetManager::companionConfigPath() const {
  std::lock_guard lock(m_lock);
  return m_companionConfigPath;
}

bool LiveLink2AssetManager::transferAsset(std::string& path) {
  if (!m_manager) return false;
  LogSink::logInfo(m_log, "Transferring asset: %s", path.c_str());
  // path goes in as the scene's name for the asset and is the local copy's on success.
  // getAssetFile can take m_lock meanwhile, as it is not held here.
  const bool received = m_manager->requestAsset(path);
  if (received)
    LogSink::logInfo(m_log, "Asset %s received", path.c_str());
  else
    LogSink::logInfo(m_log, "Asset %s not found by the host", path.c_str());
  return received;
}

int LiveLink2AssetManager::resolveMissing(KUtils::CharString& name, int32_t, int32_t,
                                          KUtils::PreTransferAssetCallback*) {
  if (!name.ptr()) return 0;
  // Works on a copy, so name keeps its old value when the host does not send the file.
  std::string path = name.ptr();
  if (!transferAsset(path)) return 0;
  name = KUtils::CharString(path.c_str());
  return 1;
}

}  // namespace kldx
