#pragma once
// Asset path resolvers: they turn the path a scene file writes for an asset
// (a bitmap, a light texture, a mesh cache, an image file list) into the
// path of a file that exists on this machine.
//
// `SimplePathResolver` looks for the path beside the scene file, then for
// its file name in the scene's folder and in its search folders ("assets",
// "maps", "proxy", "textures", "kelo_proxy" below the scene's folder, then
// any a caller appends). `AdvancedPathResolver` adds a cache of earlier
// answers (failures included), the scene's ".klfiles" asset file map, a
// search of the whole folder tree below the scene by file name, and last an
// optional supplier that fetches a missing asset from elsewhere.
//
// Each resolver owns a bitmap manager that takes the resolver as its asset
// supplier: a bitmap the manager cannot find is looked for by the
// resolver's rules and in its cache. The GPU texture manager asks the
// resolver itself (through AssetPathResolution) for every bitmap path, so
// bitmaps and other assets are found by the same rules and cache either way.
//
// Paths may use '/' or '\\'. A path is absolute when it starts with '/' or
// with two backslashes, or when its second character is a colon.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/klfiles_file.h"
#include "assets/transfer_assets_callback.h"
#include "kldx/textures/image_file_list_cache.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kutils/strings/charstring.h"

namespace KUtils {
class BmpManager;
}  // namespace KUtils

namespace kldx {

class SimplePathResolver : public KUtils::TransferAssetsCallback, public AssetPathResolution {
 public:
  SimplePathResolver();
  virtual ~SimplePathResolver();
  SimplePathResolver(const SimplePathResolver&) = delete;
  SimplePathResolver& operator=(const SimplePathResolver&) = delete;

  // Starts over for the scene file `scenePath` (null or empty: none): its
  // folder, the five standard search folders, no remembered answers and no
  // image file lists.
  virtual void setSceneFile(const char* scenePath);
  // Appends `name` below the scene's folder (an absolute `name` as it is).
  void addSearchFolder(const char* name);
  // Drops the search folders after the first `count`.
  void shrinkSearchFolders(size_t count);
  std::vector<std::string> searchFolders() const;
  size_t searchFolderCount() const;
  // The attached scene file's folder; empty when it has none.
  std::string sceneFolder() const;
  void clearSequenceCache();
  // The bitmap manager this resolver made for itself; it asks this
  // resolver for the bitmaps it cannot find.
  KUtils::BmpManager& bitmapManager() const { return *bitmapManager_; }

  // The path of the existing file `path` stands for, with `found` (may be
  // null) set; a copy of `path` with `found` false when there is none.
  virtual KUtils::CharString resolve(const char* path, bool* found) const;

  // AssetPathResolution: the resolved path, or empty when no file exists.
  KUtils::CharString resolve(const char* fileName) const override;
  // Loaded once per path, start frame, playback rate and end condition; a
  // list that fails to load is remembered as null. Kept until the next
  // scene file is attached.
  std::shared_ptr<const KUtils::ImageFileList> getImageFileList(const char* path,
                                                                const ImageSequenceParams& params) const override;

 protected:
  // The search beside the scene and in the search folders; an answer is
  // remembered but earlier answers are never consulted.
  KUtils::CharString simpleResolve(const char* path, bool& found) const;
  // Stores the answer only while the scene `epoch` counted is attached.
  void remember(const char* path, const KUtils::CharString& result, std::uint64_t epoch) const;

  // Re-entrant: the supplier interface holds it around a whole resolve,
  // which takes it again for every cache access.
  mutable std::recursive_mutex lock_;
  // Path exactly as asked to its answer; an empty answer marks a path known
  // to be unresolvable.
  mutable KUtils::StringHashMap<KUtils::CharString> resolvedCache_;
  // Counts the scene files attached.
  std::uint64_t sceneEpoch_ = 0;

 private:
  std::string sceneFolder_;
  std::vector<std::string> searchFolders_;
  mutable ImageFileListCache sequenceCache_;
  // Holds this resolver as its supplier; made with the resolver and gone
  // before the resolver's caches.
  std::unique_ptr<KUtils::BmpManager> bitmapManager_;
};

class AdvancedPathResolver final : public SimplePathResolver {
 public:
  // Lower-case file name to the full paths of the files of that name below
  // the scene's folder, in the order the scan met them.
  using FolderIndex = std::unordered_map<std::u16string, std::vector<std::u16string>>;

  AdvancedPathResolver();

  // Everything setSceneFile does; then `callback` (may be null) becomes the
  // supplier of missing assets, the folder index is dropped and the scene's
  // ".klfiles" map is read.
  void attachScene(const char* scenePath, KUtils::TransferAssetsCallback* callback);
  // The same, with the ".klfiles" map of `mapFrom` shared when that was
  // last attached to the same scene file, instead of read again; its folder
  // index, once scanned, is shared rather than scanned again.
  void attachScene(const char* scenePath, KUtils::TransferAssetsCallback* callback, const AdvancedPathResolver& mapFrom);

  KUtils::CharString resolve(const char* path, bool* found) const override;
  using SimplePathResolver::resolve;

  // Resolves `path` in place under the lock; non-zero when a file exists
  // there now. `path` is the input again when nothing was found.
  int transferAsset(KUtils::CharString& path);

  // TransferAssetsCallback, as the bitmap manager calls it.
  void preResolve(KUtils::CharString&) override {}
  int resolveMissing(KUtils::CharString& name, int32_t, int32_t, KUtils::PreTransferAssetCallback*) override {
    return transferAsset(name);
  }
  int confirmFound(const KUtils::CharString&, KUtils::PreTransferAssetCallback*) override { return 1; }

  // How long the folder scan may list folders before it gives up.
  void setScanTimeLimit(std::chrono::milliseconds limit) { scanTimeLimit_ = limit; }
  // The folder index in use; null until the first name search scans.
  // Never changed once made: an attach drops this resolver's reference and
  // a later scan makes a new index, so other holders keep what they read.
  std::shared_ptr<const FolderIndex> folderIndex() const;

 private:
  void attach(const char* scenePath, KUtils::TransferAssetsCallback* callback, const AdvancedPathResolver* mapFrom);
  void loadAssetFileMaps(const char* scenePath);
  // The actual path the asset file map gives for `path`, when that exists.
  bool mappedPath(const char* path, KUtils::CharString& result) const;
  // The best of the files named `name` (lower case) below the scene's
  // folder for `wanted`; `cacheable` when it was the only one. Empty when
  // there is none.
  std::u16string chooseBestMatch(const std::u16string& name, const std::u16string& wanted, bool& cacheable) const;
  // The caller holds lock_ for the whole scan.
  std::shared_ptr<const FolderIndex> scanSceneFolder() const;

  // Made by the first name search after an attach.
  mutable std::shared_ptr<const FolderIndex> fileIndex_;
  // Null without a map. Never changed once read: resolvers attached to the
  // same scene share it.
  std::shared_ptr<const KUtils::AssetFileMap> assetFileMap_;
  // The scene file the map belongs to, once its attach is complete.
  std::optional<std::string> attachedScene_;
  KUtils::TransferAssetsCallback* transferCallback_ = nullptr;
  std::chrono::milliseconds scanTimeLimit_{10000};
};

}  // namespace kldx
