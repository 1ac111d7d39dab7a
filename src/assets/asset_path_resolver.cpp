// The simple and the advanced asset path resolver.
#include "assets/asset_path_resolver.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "kldx/render_log.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/files/file_utils.h"
#include "kutils/files/path_text.h"
#include "kutils/strings/text_convert.h"

namespace kldx {

namespace {

constexpr const char* kStandardSearchFolders[] = {"assets", "maps", "proxy", "textures", "kelo_proxy"};
// The conversion limits of the wide-character search: 8192 UTF-16 units
// with the terminator, 49152 bytes back.
constexpr int kWideCapacity = 8192;
constexpr int kNarrowCapacity = 49152;

KUtils::StringHashMap<KUtils::CharString> makeCache() { return KUtils::StringHashMap<KUtils::CharString>(10, 0.8f, 0.25f); }

// An asset is a file: a folder of the same name (a search folder, a tile
// folder named like a texture) is no answer.
bool exists(const char* path) {
  if (!path || !*path) return false;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(KUtils::toNativePath(path), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Sized to the text (counted first): the index keeps every file's path, so
// a full-capacity buffer per entry would hold 16 KiB each.
std::u16string toWide(const char* text) {
  const char* source = text ? text : "";
  const int capacity = std::min(KUtils::utf8ToWide(source, nullptr, 0) + 1, kWideCapacity);
  std::u16string wide(static_cast<size_t>(capacity), u'\0');
  const int units = KUtils::utf8ToWide(source, wide.data(), capacity);
  wide.resize(static_cast<size_t>(std::min(units, capacity - 1)));
  return wide;
}

std::string toNarrow(const std::u16string& wide) {
  std::string narrow(kNarrowCapacity, '\0');
  const int bytes = KUtils::wideToUtf8(wide.c_str(), narrow.data(), kNarrowCapacity);
  narrow.resize(static_cast<size_t>(std::min(bytes, kNarrowCapacity - 1)));
  return narrow;
}

char16_t lowerUnit(char16_t unit) {
  // Surrogate halves are not characters of their own: kept as they are.
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  return static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
}

std::u16string lowerCase(std::u16string text) {
  for (char16_t& unit : text) unit = lowerUnit(unit);
  return text;
}

bool isSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// The file-name part: the text after the last separator or colon that
// something other than a separator follows ("C:tex.png" names "tex.png";
// "maps/tex/" names "tex/").
std::u16string fileNamePart(const std::u16string& path) {
  size_t start = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if ((isSeparator(path[i]) || path[i] == u':') && !isSeparator(path[i + 1])) start = i + 1;
  }
  return path.substr(start);
}

}  // namespace

// The manager has no log and gives up the bitmaps nobody holds.
SimplePathResolver::SimplePathResolver()
    : resolvedCache_(makeCache()), bitmapManager_(KUtils::newDefaultBmpManager(nullptr, 0, this)) {}

SimplePathResolver::~SimplePathResolver() = default;

void SimplePathResolver::setSceneFile(const char* scenePath) {
  {
    const std::lock_guard guard(lock_);
    const KUtils::CharString folder = KUtils::getPathDirectory(KUtils::normalizePath(scenePath).ptr());
    sceneFolder_ = folder.ptr() ? folder.ptr() : "";
    searchFolders_.clear();
    resolvedCache_ = makeCache();
    ++sceneEpoch_;
  }
  clearSequenceCache();
  for (const char* name : kStandardSearchFolders) addSearchFolder(name);
}

void SimplePathResolver::addSearchFolder(const char* name) {
  const std::lock_guard guard(lock_);
  const KUtils::CharString folder = KUtils::joinPath(sceneFolder_.c_str(), name);
  searchFolders_.emplace_back(folder.ptr() ? folder.ptr() : "");
}

void SimplePathResolver::shrinkSearchFolders(size_t count) {
  const std::lock_guard guard(lock_);
  if (count < searchFolders_.size()) searchFolders_.resize(count);
}

std::vector<std::string> SimplePathResolver::searchFolders() const {
  const std::lock_guard guard(lock_);
  return searchFolders_;
}

size_t SimplePathResolver::searchFolderCount() const {
  const std::lock_guard guard(lock_);
  return searchFolders_.size();
}

std::string SimplePathResolver::sceneFolder() const {
  const std::lock_guard guard(lock_);
  return sceneFolder_;
}

void SimplePathResolver::clearSequenceCache() { sequenceCache_.clear(); }

std::shared_ptr<const KUtils::ImageFileList> SimplePathResolver::getImageFileList(
    const char* path, const ImageSequenceParams& params) const {
  return sequenceCache_.get(path, params);
}

void SimplePathResolver::remember(const char* path, const KUtils::CharString& result, std::uint64_t epoch) const {
  const std::lock_guard guard(lock_);
  if (epoch == sceneEpoch_) resolvedCache_.insert(path, result);
}

KUtils::CharString SimplePathResolver::simpleResolve(const char* path, bool& found) const {
  found = false;
  if (!path || !*path) return KUtils::CharString(path);
  std::string folder;
  std::vector<std::string> folders;
  std::uint64_t epoch = 0;
  {
    const std::lock_guard guard(lock_);
    folder = sceneFolder_;
    folders = searchFolders_;
    epoch = sceneEpoch_;
  }
  auto accept = [&](const KUtils::CharString& candidate) {
    found = true;
    remember(path, candidate, epoch);
    return candidate;
  };
  if (KUtils::isAbsolutePath(path)) {
    if (exists(path)) return accept(KUtils::CharString(path));
  } else if (const KUtils::CharString beside = KUtils::joinPath(folder.c_str(), path); exists(beside.ptr())) {
    return accept(beside);
  }
  const KUtils::CharString name = KUtils::getPathFileName(path);
  if (const KUtils::CharString inFolder = KUtils::joinPath(folder.c_str(), name.ptr()); exists(inFolder.ptr())) {
    return accept(inFolder);
  }
  for (const std::string& searchFolder : folders) {
    if (const KUtils::CharString candidate = KUtils::joinPath(searchFolder.c_str(), name.ptr());
        exists(candidate.ptr())) {
      return accept(candidate);
    }
  }
  return KUtils::CharString(path);
}

KUtils::CharString SimplePathResolver::resolve(const char* path, bool* found) const {
  bool foundHere = false;
  KUtils::CharString result = simpleResolve(path, foundHere);
  if (found) *found = foundHere;
  return result;
}

KUtils::CharString SimplePathResolver::resolve(const char* fileName) const {
  bool found = false;
  KUtils::CharString result = resolve(fileName, &found);
  return found ? result : KUtils::CharString();
}

AdvancedPathResolver::AdvancedPathResolver() = default;

void AdvancedPathResolver::attachScene(const char* scenePath, KUtils::TransferAssetsCallback* callback) {
  attach(scenePath, callback, nullptr);
}

void AdvancedPathResolver::attachScene(const char* scenePath, KUtils::TransferAssetsCallback* callback,
                                       const AdvancedPathResolver& mapFrom) {
  attach(scenePath, callback, &mapFrom);
}

void AdvancedPathResolver::attach(const char* scenePath, KUtils::TransferAssetsCallback* callback,
                                  const AdvancedPathResolver* mapFrom) {
  const std::string scene = scenePath ? scenePath : "";
  // What the other resolver already read of the same scene: its map and,
  // once scanned, its index of the scene's folder tree (both shared as they
  // are).
  bool shared = false;
  std::shared_ptr<const KUtils::AssetFileMap> sharedMap;
  std::shared_ptr<const FolderIndex> sharedIndex;
  if (mapFrom && mapFrom != this) {
    const std::lock_guard guard(mapFrom->lock_);
    if (mapFrom->attachedScene_ == scene) {
      shared = true;
      sharedMap = mapFrom->assetFileMap_;
      sharedIndex = mapFrom->fileIndex_;
    }
  }
  setSceneFile(scenePath);
  {
    const std::lock_guard guard(lock_);
    transferCallback_ = callback;
    fileIndex_.reset();
    assetFileMap_.reset();
    attachedScene_.reset();
  }
  if (shared) {
    const std::lock_guard guard(lock_);
    assetFileMap_ = std::move(sharedMap);
    fileIndex_ = std::move(sharedIndex);
  } else {
    loadAssetFileMaps(scenePath);
  }
  // A resolve that began while the scene was half attached may have read
  // the old index or missed the map: its answers are not remembered.
  const std::lock_guard guard(lock_);
  attachedScene_ = scene;
  ++sceneEpoch_;
}

void AdvancedPathResolver::loadAssetFileMaps(const char* scenePath) {
  if (!scenePath || !*scenePath) return;
  // Only the file name's extension is replaced: a dot in a folder's name
  // ("v1.2/shot") is no extension.
  const std::string scene = scenePath;
  const size_t nameStart = scene.find_last_of("/\\") + 1;
  const KUtils::CharString renamed = KUtils::changeExtension(scene.c_str() + nameStart, "klfiles");
  const KUtils::CharString path((scene.substr(0, nameStart) + renamed.ptr()).c_str());
  if (!exists(path.ptr())) return;
  auto map = std::make_shared<KUtils::AssetFileMap>(makeCache());
  if (const KUtils::ErrorCode error = KUtils::readKLFilesFile(path, *map, nullptr)) {
    logWarning("Error loading .klfiles file: (%d) %s", error.getErrorCode(0), error.toString().ptr());
  } else {
    logInfo("Loaded asset file map (%d items) from %s", static_cast<int>(map->count()), path.ptr());
  }
  // Entries read before a failure serve as well.
  const std::lock_guard guard(lock_);
  assetFileMap_ = std::move(map);
}

bool AdvancedPathResolver::mappedPath(const char* path, KUtils::CharString& result) const {
  KUtils::CharString actual;
  std::string folder;
  {
    const std::lock_guard guard(lock_);
    if (!assetFileMap_) return false;
    const auto entry = assetFileMap_->find(path);
    if (entry == assetFileMap_->end()) return false;
    actual = entry.value();
    folder = sceneFolder();
  }
  if (actual.length() == 0) return false;
  result = KUtils::isAbsolutePath(actual.ptr()) ? actual : KUtils::joinPath(folder.c_str(), actual.ptr());
  return exists(result.ptr());
}

KUtils::CharString AdvancedPathResolver::resolve(const char* path, bool* found) const {
  auto answer = [found](KUtils::CharString result, bool wasFound) {
    if (found) *found = wasFound;
    return result;
  };
  if (!path || !*path) return answer(KUtils::CharString(path), false);
  // The scene the answer belongs to: the probes below run unlocked, and an
  // answer found for a scene attached meanwhile is not remembered.
  std::uint64_t epoch = 0;
  {
    const std::lock_guard guard(lock_);
    epoch = sceneEpoch_;
    if (const auto cached = resolvedCache_.find(path); cached != resolvedCache_.end()) {
      const KUtils::CharString& value = cached.value();
      return value.length() > 0 ? answer(value, true) : answer(KUtils::CharString(path), false);
    }
  }
  bool simpleFound = false;
  if (KUtils::CharString beside = simpleResolve(path, simpleFound); simpleFound) return answer(beside, true);
  if (KUtils::CharString mapped; mappedPath(path, mapped)) return answer(mapped, true);

  const std::u16string wanted = toWide(path);
  bool cacheable = false;
  if (const std::u16string best = chooseBestMatch(lowerCase(fileNamePart(wanted)), wanted, cacheable);
      !best.empty()) {
    const KUtils::CharString result(toNarrow(best).c_str());
    if (cacheable) remember(path, result, epoch);
    return answer(result, true);
  }

  KUtils::TransferAssetsCallback* callback = nullptr;
  {
    const std::lock_guard guard(lock_);
    callback = transferCallback_;
  }
  if (callback) {
    KUtils::CharString copy(path);
    if (callback->resolveMissing(copy, 0, 0, nullptr) == 1) {
      remember(path, copy, epoch);
      return answer(copy, true);
    }
  }
  remember(path, KUtils::CharString(), epoch);
  return answer(KUtils::CharString(path), false);
}

int AdvancedPathResolver::transferAsset(KUtils::CharString& path) {
  const std::lock_guard guard(lock_);
  bool found = false;
  path = resolve(path.ptr(), &found);
  return found ? 1 : 0;
}

std::u16string AdvancedPathResolver::chooseBestMatch(const std::u16string& name, const std::u16string& wanted,
                                                     bool& cacheable) const {
  cacheable = false;
  const std::lock_guard guard(lock_);
  if (!fileIndex_) fileIndex_ = scanSceneFolder();
  const auto entries = fileIndex_->find(name);
  if (entries == fileIndex_->end() || entries->second.empty()) return {};
  const std::vector<std::u16string>& candidates = entries->second;
  if (candidates.size() == 1) {
    cacheable = true;
    return candidates.front();
  }
  logWarning("There are multiple ways to resolve file '%s'. Trying to choose best match...", toNarrow(name).c_str());
  // The candidate whose folder shares the longest tail with the wanted
  // path's folder (either separator, any case), then the one with less of
  // its folder left over, then the earlier one.
  const auto n = static_cast<std::ptrdiff_t>(name.size());
  const std::ptrdiff_t wantedFolder = static_cast<std::ptrdiff_t>(wanted.size()) - n;
  const std::u16string* best = &candidates.front();
  std::ptrdiff_t bestCount = 0;
  std::ptrdiff_t bestRest = 10000;
  for (const std::u16string& candidate : candidates) {
    const std::ptrdiff_t folder = static_cast<std::ptrdiff_t>(candidate.size()) - n;
    if (folder <= 0) continue;
    std::ptrdiff_t matched = 0;
    for (std::ptrdiff_t i = wantedFolder - 1, k = folder - 1; i >= 0 && k >= 0; --i, --k) {
      const char16_t a = wanted[static_cast<size_t>(i)];
      const char16_t b = candidate[static_cast<size_t>(k)];
      if (lowerUnit(a) != lowerUnit(b) && !(isSeparator(a) && isSeparator(b))) break;
      ++matched;
      if (matched > bestCount || (matched == bestCount && k < bestRest)) {
        best = &candidate;
        bestCount = matched;
        bestRest = k;
      }
    }
  }
  return *best;
}

std::shared_ptr<const AdvancedPathResolver::FolderIndex> AdvancedPathResolver::folderIndex() const {
  const std::lock_guard guard(lock_);
  return fileIndex_;
}

std::shared_ptr<const AdvancedPathResolver::FolderIndex> AdvancedPathResolver::scanSceneFolder() const {
  const auto started = std::chrono::steady_clock::now();
  auto index = std::make_shared<FolderIndex>();
  // The first file recorded under each name, by which identical copies
  // (same time and size) are told apart from further candidates.
  std::unordered_map<std::u16string, std::pair<std::filesystem::file_time_type, std::uintmax_t>> firstOfName;
  std::deque<std::filesystem::path> folders;
  const std::string root = sceneFolder();
  if (!root.empty()) folders.emplace_back(root);
  while (!folders.empty()) {
    const std::filesystem::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string entryName = it->path().filename().string();
      if (entryName.empty() || entryName.front() == '.') continue;
      std::error_code entryError;
      // Linked folders are not entered: a link back up the tree would make
      // the scan go round until it gives up.
      if (it->is_directory(entryError)) {
        if (!it->is_symlink(entryError)) folders.push_back(it->path());
        continue;
      }
      // Only existing files are answers: dangling links and entries that
      // cannot be read are left out.
      if (!it->is_regular_file(entryError) || entryError) continue;
      const std::u16string lowerName = lowerCase(toWide(entryName.c_str()));
      const auto identity = std::make_pair(it->last_write_time(entryError), it->file_size(entryError));
      const auto [first, isNew] = firstOfName.emplace(lowerName, identity);
      if (!isNew && first->second == identity) continue;
      (*index)[lowerName].push_back(toWide(it->path().string().c_str()));
    }
    if (std::chrono::steady_clock::now() - started > scanTimeLimit_) {
      logWarning("Abandoning asset path resolving subfolder scan - it took over 10 seconds!");
      break;
    }
  }
  return index;
}

}  // namespace kldx
