#include "processes/running_apps.h"

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "console_log.h"
#include "processes/program_runs.h"

namespace {

struct ProcessInfo {
  int32_t id;
  std::string executable;
};

std::vector<int32_t> processIds() {
  std::vector<int32_t> ids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return ids;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(int32_t(id));
  }
  closedir(proc);
  return ids;
}

// The executable's path; none when the process cannot be looked into.
std::optional<std::string> executableOf(int32_t id) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(id) + "/exe";
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buffer, size_t(n));
  static constexpr const char* kDeleted = " (deleted)";
  if (path.size() > std::strlen(kDeleted) && path.compare(path.size() - std::strlen(kDeleted), std::string::npos, kDeleted) == 0)
    path.resize(path.size() - std::strlen(kDeleted));
  return path;
}

// The start time in clock ticks after boot (field 22 of the stat file).
std::optional<uint64_t> startTimeOf(int32_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const char* at = stat.c_str() + close + 1;
  // Fields 3 to 21 come before it.
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (*at == '\0') return std::nullopt;
    if (field == 22) return std::strtoull(at, nullptr, 10);
    while (*at != ' ' && *at != '\0') ++at;
  }
  return std::nullopt;
}

// `directory` as an absolute folder ending in '/': both separators read,
// repeated ones collapsed, resolved through links when it exists.
std::string folderPrefix(const char* directory) {
  std::string folder = directory;
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (char* resolved = realpath(folder.c_str(), nullptr)) {
    folder = resolved;
    std::free(resolved);
  }
  std::string out;
  for (const char c : folder)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string fileNameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

}  // namespace

bool matchesRunningModule(const std::string& modulePath, const char* program, const char* directory,
                          PConsole* console) {
  if (program == nullptr || strcasecmp(fileNameOf(modulePath).c_str(), program) != 0) return false;
  if (directory == nullptr || *directory == '\0') return true;
  const std::string folder = folderPrefix(directory);
  if (modulePath.compare(0, folder.size(), folder) == 0) return true;
  if (console)
    console->print("App \"%s\" running in separate dir: \"%s\" - searched: \"%s\"", program, modulePath.c_str(),
                   folder.c_str());
  return false;
}

bool isAppRunning(const char* program, const char* directory, PConsole* console) {
  if (program == nullptr) return false;
  for (const int32_t id : processIds()) {
    const std::optional<std::string> exe = executableOf(id);
    if (exe && matchesRunningModule(*exe, program, directory, console)) return true;
  }
  return false;
}

bool updateRunningApps(RunningAppsQuery& query, PConsole* console) {
  if (query.entries.empty()) return false;
  std::vector<bool> found(query.entries.size(), false);
  bool any = false;
  for (const int32_t id : processIds()) {
    const std::optional<uint64_t> started = startTimeOf(id);
    if (!started) continue;
    if (const auto known = query.examined.find(id); known != query.examined.end()) {
      if (known->second == *started) continue;
      // The id now names another process.
      query.examined.erase(known);
    }
    const std::optional<std::string> exe = executableOf(id);
    if (!exe) continue;
    bool matched = false, comparedWithAll = true;
    for (size_t i = 0; i < query.entries.size(); ++i) {
      if (found[i]) {
        comparedWithAll = false;
        continue;
      }
      const RunningAppEntry& e = query.entries[i];
      if (matchesRunningModule(*exe, e.program.c_str(), e.directory.c_str(), console)) {
        found[i] = true;
        matched = any = true;
      }
    }
    if (!matched && comparedWithAll) query.examined[id] = *started;
  }
  for (size_t i = 0; i < query.entries.size(); ++i) {
    uint8_t& flags = query.entries[i].flags;
    flags = found[i] ? uint8_t(flags | RunningAppEntry::kRunning) : uint8_t(flags & ~RunningAppEntry::kRunning);
  }
  return any;
}

bool terminateApp(const char* program, bool stopFirst, const char* directory, PConsole* console) {
  if (program == nullptr) return false;
  if (directory == nullptr || *directory == '\0') {
    if (console) console->print("WARNING: No folder given for the running program \"%s\"; it is not terminated", program);
    return false;
  }
  for (const int32_t id : processIds()) {
    const std::optional<std::string> exe = executableOf(id);
    if (!exe || !matchesRunningModule(*exe, program, directory, console)) continue;
    if (stopFirst) {
      // The program's own executable asks it to stop; its result is of no
      // consequence, the termination follows.
      runProgram(exe->c_str(), {"-stop"}, RunFlags::kAsynchronous, nullptr, nullptr, 100, nullptr, nullptr);
    }
    return kill(pid_t(id), SIGKILL) == 0;
  }
  return false;
}

bool isFileRunning(const char* path) {
  if (path == nullptr) return false;
  for (const int32_t id : processIds())
    if (executableOf(id) == path) return true;
  return false;
}

int32_t terminateFileProcesses(const char* path) {
  int32_t count = 0;
  if (path == nullptr) return count;
  for (const int32_t id : processIds())
    if (executableOf(id) == path && kill(pid_t(id), SIGKILL) == 0) ++count;
  return count;
}
