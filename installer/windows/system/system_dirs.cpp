#include "system/system_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "kutils/files/file_utils.h"

namespace {

struct SystemDir {
  int id;
  const char* stringId;
  int csidl;
};

// The folders by numeric id, string id and the Windows shell's folder id.
constexpr SystemDir kDirs[] = {
    {1, "PROGRAM_FILES", 38},   {2, "PROGRAM_FILES_COMMON", 43}, {3, "APPDATA", 26},
    {4, "LOCAL_APPDATA", 28},   {5, "COMMON_APPDATA", 35},       {6, "DOCUMENTS", 5},
    {7, "COMMON_DOCUMENTS", 46},
};

std::mutex g_prefixLock;
std::string g_prefix;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string homeFolder() {
  std::string home = env("HOME");
  if (home.empty()) {
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) home = user->pw_dir;
  }
  return home;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder.
std::string xdgFolder(const char* variable, const char* fallback) {
  const std::string value = env(variable);
  if (!value.empty() && value[0] == '/') return value;
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/" + fallback;
}

}  // namespace

std::string getChosenInstallPrefix() {
  std::lock_guard<std::mutex> lock(g_prefixLock);
  return g_prefix;
}

std::string getInstallPrefix() {
  {
    std::lock_guard<std::mutex> lock(g_prefixLock);
    if (!g_prefix.empty()) return g_prefix;
  }
  const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? std::string() : data + "/Programs";
}

void setInstallPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_prefixLock);
  g_prefix = prefix;
  while (g_prefix.size() > 1 && g_prefix.back() == '/') g_prefix.pop_back();
}

std::string getUserFolder(const char* variable, const char* fallback) {
  const std::string direct = env(variable);
  if (!direct.empty() && direct[0] == '/') return direct;
  const std::string home = homeFolder();
  // The user-dirs.dirs line: XDG_DOCUMENTS_DIR="$HOME/Documents" (only a
  // leading $HOME is expanded, as the format allows).
  std::ifstream in(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  const std::string key = std::string(variable) + "=\"";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return home.empty() ? std::string() : home + "/" + fallback;
}

std::string getDocumentsFolder() { return getUserFolder("XDG_DOCUMENTS_DIR", "Documents"); }

std::string getDesktopFolder() { return getUserFolder("XDG_DESKTOP_DIR", "Desktop"); }

std::string getApplicationsFolder() {
  const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? std::string() : data + "/applications";
}

SystemDirsCollection& SystemDirsCollection::instance() {
  static SystemDirsCollection collection;
  return collection;
}

int SystemDirsCollection::idOf(const char* stringId) const {
  if (stringId == nullptr) return 0;
  for (const SystemDir& d : kDirs)
    if (std::strcmp(d.stringId, stringId) == 0) return d.id;
  return 0;
}

void SystemDirsCollection::getDirectory(KUtils::ErrorCode& error, const char* stringId, std::string& path,
                                        int flags) const {
  static constexpr const char* kWhere = "SystemDirsCollection::getDirectory";
  error = {};
  if (stringId == nullptr || *stringId == '\0') {
    error = KUtils::ErrorCode(kWhere, -1, "Empty system directory string ID");
    return;
  }
  const int id = idOf(stringId);
  if (id == 0) {
    error = KUtils::ErrorCode(kWhere, -2, "Unknown system directory string ID: %s", stringId);
    return;
  }
  getDirectoryById(error, id, path, flags);
}

void SystemDirsCollection::getDirectoryById(KUtils::ErrorCode& error, int id, std::string& path, int flags) const {
  static constexpr const char* kWhere = "SystemDirsCollection::getDirectory";
  error = {};
  std::string folder;
  const std::string prefix = getInstallPrefix();
  switch (id) {
    case 1: folder = prefix; break;
    case 2: folder = prefix.empty() ? "" : prefix + "/Common Files"; break;
    case 3: folder = xdgFolder("XDG_CONFIG_HOME", ".config"); break;
    case 4: folder = xdgFolder("XDG_DATA_HOME", ".local/share"); break;
    case 5: folder = prefix.empty() ? "" : prefix + "/ProgramData"; break;
    case 6:
    case 7: folder = getDocumentsFolder(); break;
    default:
      error = KUtils::ErrorCode(kWhere, -2, "Unknown system directory ID: %d", id);
      return;
  }
  if (folder.empty()) {
    error = KUtils::ErrorCode(kWhere, ENOENT, "Failed obtaining system directory: %s", std::strerror(ENOENT));
    return;
  }
  if (flags & kCreate) {
    if (KUtils::ErrorCode created = KUtils::createPath(folder.c_str())) {
      const int32_t code = created.getErrorCode(0);
      error = KUtils::ErrorCode(kWhere, code, "Failed obtaining system directory: %s", created.head()->message);
      return;
    }
  }
  path = folder;
}
