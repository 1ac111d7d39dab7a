#include "kutils/files/temp_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "kutils/strings/cstring.h"
#include "kutils/system/environment.h"
#include "kutils/files/file_utils.h"
#include "kutils/files/path_text.h"

namespace KUtils {
namespace {

constexpr int kTempFolderCapacity = 1041;
constexpr const char* kFallbackTempFolder = "/tmp/";
constexpr int kTempDirectoryAttempts = 10;
constexpr int kUniqueFileAttempts = 280000;
constexpr int kUniqueCharacters = 7;

// The temporary folder the system names, ending in a separator.
std::string systemTempFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string text = folder != nullptr && *folder != '\0' ? folder : kFallbackTempFolder;
  if (!isPathSeparator(text.back())) text += kPathSeparator;
  return text;
}

// The folder of the cached getTempFolder, filled once.
struct TempFolder {
  TempFolder() {
    const std::string folder = systemTempFolder();
    strCopy(text, folder.size() + 1 < kTempFolderCapacity - 1 ? folder.c_str() : kFallbackTempFolder,
            kTempFolderCapacity);
  }
  char text[kTempFolderCapacity];
};

// The user's home folder, or empty.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const passwd* user = getpwuid(getuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share; empty when
// there is no home folder.
std::string userDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') return data;
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

// The system's data folder: the first of $XDG_DATA_DIRS, else
// /usr/local/share.
std::string systemDataFolder() {
  if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs != nullptr && *dirs == '/') {
    return std::string(dirs, std::strcspn(dirs, ":"));
  }
  return "/usr/local/share";
}

// `folder` after creating it when missing; empty when it cannot be used.
std::string ensureFolder(const std::string& folder) {
  return !folder.empty() && !createPath(folder.c_str()) ? folder : std::string();
}

}  // namespace

const char* getTempFolder() {
  static const TempFolder folder;
  return folder.text;
}

void getTempFolder(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  const std::string folder = systemTempFolder();
  strCopy(buffer, static_cast<int>(folder.size()) < size ? folder.c_str() : kFallbackTempFolder, size);
  stripTrailingSeparators(buffer, size);
}

TempNameGenerator::TempNameGenerator(int64_t seconds) : state_(static_cast<uint64_t>(seconds) ^ kSeedConstant) {
  state_ ^= state_ >> 20;
  state_ ^= state_ << 41;
  state_ = (state_ ^ (state_ >> 5)) * kMultiplier;
}

uint64_t TempNameGenerator::next() {
  state_ ^= state_ >> 20;
  state_ ^= state_ << 41;
  state_ ^= state_ >> 5;
  return state_;
}

int createTempDirectory(CharString& result, const char* prefix) {
  result.clear();
  std::string base;
  if (prefix != nullptr && *prefix != '\0') {
    base.assign(prefix, strnlen(prefix, 259));
  } else {
    base = std::string(getTempFolder()) + "morvo_tmp_";
  }
  const std::string nativeBase = toNativePath(base.c_str());
  const size_t nameStart = nativeBase.rfind(kPathSeparator);
  const std::string parent = nameStart == std::string::npos ? std::string() : nativeBase.substr(0, nameStart + 1);

  // The name carries an unpredictable number and the directory is made
  // exclusively, owner-only: nobody can plant a directory or a link under a
  // name this call will hand out.
  std::random_device random;
  for (int attempt = 0; attempt < kTempDirectoryAttempts; ++attempt) {
    const std::string name = nativeBase + std::to_string(std::time(nullptr)) + "_" + std::to_string(random());
    if ((parent.empty() || !createPath(parent.c_str())) && mkdir(name.c_str(), 0700) == 0) {
      result.assign(name.c_str());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
  }
  return -1;
}

bool createUniqueFile(CharString& result, const char* prefix, const char* suffix) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = toNativePath(prefix);
  const size_t unique = name.size();
  name.append(kUniqueCharacters, 'X').append(suffix != nullptr ? suffix : "");

  TempNameGenerator generator(std::time(nullptr));
  for (int attempt = 0; attempt < kUniqueFileAttempts; ++attempt) {
    uint64_t v = generator.next() * TempNameGenerator::kMultiplier;
    for (int k = 0; k < kUniqueCharacters; ++k, v /= 36) name[unique + static_cast<size_t>(k)] = kAlphabet[v % 36];
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      result.assign(name.c_str());
      return true;
    }
    // Only a name already taken is worth another try.
    if (errno != EEXIST) break;
  }
  result.clear();
  return false;
}

CharString getWorkDirectory() {
  static EnvSetting workDirectory("MORVO_GROUP_WORK_DIR", nullptr);
  CharString configured = workDirectory.get();
  if (configured.length() > 0) return configured;

  std::string data = ensureFolder(userDataFolder());
  if (data.empty()) data = ensureFolder(systemDataFolder());
  return data.empty() ? CharString() : joinPath(data.c_str(), "MorvoGroup");
}

}  // namespace KUtils
