// The renderer core's services of distributed rendering.

#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelo/dr_services.h"
#include "kutils/containers/farm_hash.h"
#include "kutils/files/file_utils.h"
#include "kutils/files/outside_file.h"

namespace KUtils {
namespace {

// Bits 16 to 23 hold the number that hosts compare, here 6.
constexpr uint64_t kDRVersion = 0x060001;

// The user's home from the password database, for when HOME is unset.
std::string passwdHome() {
  // The strings of the entry point into this buffer, so the home folder is copied into the
  // returned string before the buffer goes away.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

// The cache folder holds what peers sent: only a real folder of this user
// may serve, never a link or another user's folder.
bool isOwnFolder(const std::string& folder) {
  struct stat info{};
  // lstat describes a link itself, not its target, so a link to a real folder fails the S_ISDIR
  // test.
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

std::vector<uint8_t> readWholeFile(const char* path) {
  std::string text;
  if (!KUtils::readOutsideFile(path, KUtils::kMaxSceneFileBytes, text).empty()) return {};
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The hash of a file by method, empty when the file cannot be read.
std::vector<uint8_t> computeHash(const char* path, int method) {
  // Method 0 reads no content: the hash is the modification time as 8 bytes, low byte first, so
  // hosts of either byte order produce the same bytes.
  if (method == 0) {
    FileStat stat{};
    if (getFileStat(path, stat) != 0) return {};
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(stat.modificationTime) >> (8 * i));
    return bytes;
  }
  if (!pathExists(path) || isDirectory(path)) return {};
  const std::vector<uint8_t> content = readWholeFile(path);
  if (method == 1) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(content.data(), content.size(), digest.data(), &size, EVP_md5(), nullptr) != 1) return {};
    // The buffer was sized for the largest digest; this cuts it to the 16 bytes MD5 writes.
    digest.resize(size);
    return digest;
  }
  if (method == 2) {
    const uint64_t hash = farmHash64(reinterpret_cast<const char*>(content.data()), content.size());
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(hash >> (8 * i));
    return bytes;
  }
  return {};
}

// The method's digits never contain the bar, so two different pairs cannot share a key: method 1
// of "/a" becomes "1|/a".
std::string hashKey(const char* path, int method) { return std::to_string(method) + '|' + path; }

}  // namespace

uint64_t getCurrentDRKeloVersion() { return kDRVersion; }

int isOtherHostVerCompatible(uint64_t version) {
  // Only bits 16 to 23 count: 0x0600FF is compatible with 0x060001, 0x070000 is not.
  return ((version >> 16) & 0xFF) == ((kDRVersion >> 16) & 0xFF) ? 1 : 0;
}

uint32_t getKeloVersion_1017() { return 0x06000100; }

bool skipProcessingOnLocalMachine(const KeloSequenceData* sequence) {
  return sequence != nullptr && sequence->skipLocalMachine();
}

KeloAssetManager* getKeloAssetManager(KeloRenderer* renderer) {
  // One shared fallback for renderers without a manager of their own, so callers never receive
  // null.
  static KeloAssetManager unchanged;
  KeloAssetManager* manager = renderer != nullptr ? renderer->assetManager() : nullptr;
  return manager != nullptr ? manager : &unchanged;
}

void getAssetsCacheFolder(char* buffer, int size, int create) {
  if (buffer == nullptr || size <= 0) return;
  // An empty string is the sign of failure; each early return below relies on it.
  buffer[0] = '\0';
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string base;
  // A variable that is set but empty counts as unset.
  if (xdg != nullptr && xdg[0] != '\0') {
    base = xdg;
  } else {
    // Never a shared folder such as /tmp: without HOME the password
    // database names the home.
    const std::string userHome = home != nullptr && home[0] != '\0' ? std::string(home) : passwdHome();
    if (userHome.empty()) return;
    base = userHome + "/.cache";
  }
  const std::string kelo = base + "/kelo";
  const std::string folder = kelo + "/dr_assets";
  if (create != 0) {
    (void)createPath(base.c_str());
    // mkdir makes one level at a time, so the parent comes first. Its result is ignored because
    // the folder often exists already; the ownership test below decides.
    for (const std::string& level : {kelo, folder}) (void)mkdir(level.c_str(), 0700);
  }
  // A folder that is there must be this user's own; one just made must be there.
  struct stat info{};
  const bool present = lstat(folder.c_str(), &info) == 0;
  // Without create, a folder that does not exist yet is still reported by its path, so a caller
  // that only asks must not assume it is there.
  if ((present || create != 0) && !isOwnFolder(folder)) return;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", folder.c_str());
}

// Returns 1 for bad arguments and 2 when no hash could be made. The bytes handed out belong to
// this object and last until the next getHash or successful getDRResult replaces them, so copy
// them before that.
int AssetHashManager::getHash(const char* path, int method, uint32_t* length, const uint8_t** bytes, int useStored) {
  if (path == nullptr || length == nullptr || bytes == nullptr || method < 0 || method > 2) return 1;
  std::lock_guard<std::mutex> guard(lock_);
  const auto stored = stored_.find(hashKey(path, method));
  if (useStored != 0 && stored != stored_.end()) {
    // Copying the stored hash keeps the bytes handed out intact when setHash later replaces the
    // entry.
    last_ = stored->second;
  } else {
    // A computed hash is not stored; setHash alone fills the table, so the next call computes
    // again.
    last_ = computeHash(path, method);
    if (last_.empty()) return 2;
  }
  *length = static_cast<uint32_t>(last_.size());
  *bytes = last_.data();
  return 0;
}

int AssetHashManager::setHash(const char* path, int method, uint32_t length, const uint8_t* bytes) {
  if (path == nullptr || bytes == nullptr || length == 0 || method < 0 || method > 2) return 1;
  std::lock_guard<std::mutex> guard(lock_);
  stored_[hashKey(path, method)].assign(bytes, bytes + length);
  return 0;
}

void AssetHashManager::setDRResult(int result, uint32_t length, const uint8_t* bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  result_ = result;
  // A null pointer gives an empty range whatever the length says.
  resultBytes_.assign(bytes, bytes + (bytes != nullptr ? length : 0));
  hasResult_ = true;
}

bool AssetHashManager::getDRResult(int* result, uint32_t* length, const uint8_t** bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // Each result is delivered once: a second call returns false until setDRResult runs again. A
  // result set before the previous one was fetched replaces it.
  if (!hasResult_) return false;
  hasResult_ = false;
  // The swap moves the bytes into the buffer that backs returned pointers, so a following
  // setDRResult does not disturb them.
  last_.swap(resultBytes_);
  resultBytes_.clear();
  *result = result_;
  *length = static_cast<uint32_t>(last_.size());
  *bytes = last_.empty() ? nullptr : last_.data();
  return true;
}

ErrorCode CachedAssetsInfo::init(int port, ProgressCallback* /*progress*/) {
  std::lock_guard<std::mutex> guard(lock_);
  port_ = port;
  char folder[1024];
  getAssetsCacheFolder(folder, sizeof folder, 1);
  // A refused or unavailable cache folder arrives here as an empty string and fails this test.
  if (!isDirectory(folder)) return ErrorCode("CachedAssetsInfo::init", -1, "No asset cache folder %s", folder);
  return ErrorCode();
}

void CachedAssetsInfo::setAccessTime(const char* path, int64_t time) {
  if (path == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  // A time of 0 asks for the next tick of an internal counter, so files marked this way are
  // ordered by call: with the counter at 5, the file gets 6.
  access_[path] = time != 0 ? time : ++clock_;
}

int64_t CachedAssetsInfo::accessTime(const char* path) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = access_.find(path != nullptr ? path : "");
  return found != access_.end() ? found->second : 0;
}

// For type 1, value is the number of files to keep, with its fraction dropped. Other types and
// negative values do nothing.
void CachedAssetsInfo::applyAssetsCacheLimitations(ProgressCallback* /*progress*/, const Table<CharString>& files,
                                                   uint32_t type, float value) {
  if (type != 1 || value < 0.0f) return;
  std::vector<std::pair<int64_t, std::string>> byUse;
  {
    // The lock is held only while the times are gathered, so sorting and slow deletions do not
    // block other callers.
    std::lock_guard<std::mutex> guard(lock_);
    for (const CharString& file : files) {
      if (file.ptr() == nullptr) continue;
      const auto found = access_.find(file.ptr());
      // A file with no recorded use gets time 0 and so ranks behind files with positive times.
      byUse.emplace_back(found != access_.end() ? found->second : 0, file.ptr());
    }
  }
  std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The list is newest first, so deletion starts after the files to keep. With times 7, 0 and 5
  // and a value of 2.9, the files at 7 and 5 stay and the one at 0 is deleted.
  for (size_t i = static_cast<size_t>(value); i < byUse.size(); ++i) (void)deleteFile(byUse[i].second.c_str());
}

}  // namespace KUtils
