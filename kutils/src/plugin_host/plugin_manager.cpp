#include "kutils/plugin_host/plugin_manager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/strings/cstring.h"
#include "kutils/system/environment.h"
#include "kutils/strings/list_tokenizer.h"
#include "kutils/files/path_text.h"
#include "kutils/reporting/progress_callback.h"
#include "kutils/streams/pstream.h"
#include "kutils/strings/text_helpers.h"

namespace {

constexpr int32_t kStateMarker = 256;
constexpr int kPathCapacity = 512;
constexpr char kLibrarySuffix[] = ".so";

// Calls f with each name of the descriptor's type: its name, then each alias.
template <class F>
void forEachTypeName(PluginDesc* desc, F&& f) {
  if (const char* name = desc->getName()) f(name);
  KUtils::Table<KUtils::CharString> aliases;
  KUtils::splitString(desc->getAliases(), ',', aliases, 0);
  for (const KUtils::CharString& alias : aliases) f(alias.ptr());
}

// Passes each descriptor on to another callback and counts them.
class CountingEnum final : public EnumPluginDescCallback {
 public:
  explicit CountingEnum(EnumPluginDescCallback* inner) : inner_(inner) {}
  int32_t visit(PluginDesc* desc) override {
    ++count;
    if (!inner_ || inner_->visit(desc)) return 1;
    stopped = true;
    return 0;
  }
  int count = 0;
  bool stopped = false;

 private:
  EnumPluginDescCallback* inner_;
};

template <class F>
class LambdaEnum final : public EnumPluginDescCallback {
 public:
  explicit LambdaEnum(F f) : f_(std::move(f)) {}
  int32_t visit(PluginDesc* desc) override { return f_(desc); }

 private:
  F f_;
};

template <class F>
LambdaEnum<F> visitor(F f) {
  return LambdaEnum<F>(std::move(f));
}

// The value of KELO_UNLOAD_DSO ("%i"), 1 when unset or unparsable; read once.
int unloadDsoSetting() {
  static const int value = [] {
    const KUtils::CharString text = KUtils::getEnv("KELO_UNLOAD_DSO");
    int parsed = 1;
    if (!text.ptr() || std::sscanf(text.ptr(), "%i", &parsed) != 1) parsed = 1;
    return parsed;
  }();
  return value;
}

// The folder of an absolute form of the mask (with its trailing separator)
// and the file-name pattern. Windows masks that pick libraries ("*.*",
// "*.dll") pick the platform's shared objects instead.
bool splitMask(const char* mask, std::string& folder, std::string& pattern) {
  std::string full = mask;
  if (full.empty()) return false;
  if (full[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return false;
    full = std::string(cwd) + "/" + full;
  }
  const size_t slash = full.find_last_of("/\\");
  if (slash == std::string::npos || slash + 1 == full.size()) return false;
  folder = full.substr(0, slash + 1);
  pattern = full.substr(slash + 1);
  const size_t dot = pattern.rfind('.');
  if (dot != std::string::npos) {
    const std::string extension = pattern.substr(dot + 1);
    if (extension == "*" || strcasecmp(extension.c_str(), "dll") == 0) pattern = pattern.substr(0, dot) + kLibrarySuffix;
  }
  return true;
}

}  // namespace

int32_t SystemLibDesc::enumerate(EnumPluginDescCallback* callback) {
  int32_t visited = 0;
  for (PluginDesc* desc : descriptors_) {
    if (callback && !callback->visit(desc)) return visited;
    ++visited;
  }
  return visited;
}

Plugin* PluginManager::newPluginByName(const char* typeName, void* argument, uint64_t* instanceId) {
  PluginDesc* desc = getPluginDescByName(typeName);
  return desc ? newPlugin(desc->getPluginID(), argument, instanceId) : nullptr;
}

Plugin* PluginManagerImpl::newPlugin(uint64_t typeId, void* argument, uint64_t* instanceId) {
  uint64_t id = instanceId ? *instanceId : 0;
  if (id != 0) {
    if (instances_.count(id)) return nullptr;
    lastId_ = std::max(lastId_, id);
  } else {
    do {
      ++lastId_;
    } while (instances_.count(lastId_));
    id = lastId_;
    if (instanceId) *instanceId = id;
  }
  PluginDesc* desc = getPluginDescById(typeId);
  Plugin* instance = desc ? desc->newPlugin(argument) : nullptr;
  if (!instance) return nullptr;
  instance->setInstanceId(id);
  instances_[id] = instance;
  return instance;
}

int PluginManagerImpl::deletePlugin(Plugin* instance) {
  instances_.erase(instance->instanceId());
  PluginDesc* desc = instance->getPluginDesc();
  return desc ? desc->deletePlugin(instance) : 0;
}

void PluginManagerImpl::deleteAllPlugins() {
  for (const auto& [id, instance] : instances_) {
    if (PluginDesc* desc = instance->getPluginDesc()) desc->deletePlugin(instance);
  }
  instances_.clear();
  lastId_ = 0;
}

int PluginManagerImpl::enumPlugins(EnumPluginsCallback* callback) {
  for (const auto& [id, instance] : instances_) {
    if (callback && !callback->visit(instance)) break;
  }
  return static_cast<int>(instances_.size());
}

Plugin* PluginManagerImpl::getPlugin(uint64_t instanceId) {
  const auto found = instances_.find(instanceId);
  return found == instances_.end() ? nullptr : found->second;
}

bool PluginManagerImpl::saveState(PStream* stream) {
  int32_t written = 0;
  // Stream errors are not this format's concern.
  (void)stream->Write(&kStateMarker, sizeof(kStateMarker), written);
  (void)stream->Write(&lastId_, sizeof(lastId_), written);
  return true;
}

bool PluginManagerImpl::loadState(PStream* stream) {
  int32_t marker = 0, read = 0;
  (void)stream->Read(&marker, sizeof(marker), read);
  if (marker != kStateMarker) return false;
  (void)stream->Read(&lastId_, sizeof(lastId_), read);
  return true;
}

void PluginManagerImpl::setPluginId(Plugin* instance, uint64_t instanceId) {
  instances_.erase(instance->instanceId());
  instance->setInstanceId(instanceId);
  instances_[instanceId] = instance;
}

DefaultPluginManager::DefaultPluginManager() {
  libraries_.append(LibraryRecord{{}, &systemLib_, nullptr});
}

DefaultPluginManager::~DefaultPluginManager() {
  for (int32_t i = libraries_.count() - 1; i >= 1; --i) unloadRecord(i, nullptr);
  auto& system = systemLib_.descriptors();
  for (int32_t i = system.count() - 1; i >= 0; --i) {
    eraseFromMaps(system[i]);
    system[i]->unregisterPlugin(nullptr);
  }
}

void DefaultPluginManager::enterInMaps(PluginDesc* desc) {
  forEachTypeName(desc, [&](const char* name) { names_.insert(name, desc); });
  ids_.insert(desc->getPluginID(), desc);
}

void DefaultPluginManager::eraseFromMaps(PluginDesc* desc) {
  forEachTypeName(desc, [&](const char* name) {
    if (getPluginDescByName(name) == desc) names_.erase(name);
  });
  if (isAccepted(desc)) ids_.erase(desc->getPluginID());
}

bool DefaultPluginManager::isAccepted(PluginDesc* desc) { return getPluginDescById(desc->getPluginID()) == desc; }

PluginDesc* DefaultPluginManager::getPluginDescByName(const char* name) {
  if (!name) return nullptr;
  const auto found = names_.find(name);
  return found == names_.end() ? nullptr : found.value();
}

PluginDesc* DefaultPluginManager::getPluginDescById(uint64_t typeId) {
  const uint32_t slot = ids_.find(typeId);
  return slot == ids_.bucketCount() ? nullptr : ids_.value(slot);
}

bool DefaultPluginManager::attachDesc(PluginDesc* desc, PluginHost* host, KUtils::ProgressCallback* progress) {
  PluginDesc* taken = nullptr;
  const uint64_t id = desc->getPluginID();
  auto search = visitor([&](PluginDesc* other) {
    if (other != desc && other->getPluginID() == id) taken = other;
    return taken ? 0 : 1;
  });
  enumPluginDescs(&search);
  if (taken) {
    if (progress) progress->messageLevel19998("Duplicate plugin IDs: %s and %s", taken->getName(), desc->getName());
    return false;
  }
  if (progress) progress->messageLevel39998("Found plugin \"%s\"", desc->getName());
  desc->registerPlugin(host);
  enterInMaps(desc);
  return true;
}

PluginLibDesc* DefaultPluginManager::loadOneLibrary(const char* path, PluginHost* host,
                                                    KUtils::ProgressCallback* progress) {
  if (!path) return nullptr;
  if (progress) progress->messageLevel39998("Loading plugin \"%s\"", path);
  KUtils::ErrorCode error;
  void* module = KUtils::loadLibEx(path, 0x1000, error);
  if (!module) {
    if (progress) {
      progress->messageLevel9998("Error loading plugin library \"%s\": %s", path, error.toString().ptr());
    }
    return nullptr;
  }
  // A library skipped from here on stays loaded in the process.
  auto getLibDesc = reinterpret_cast<GetLibDescFn>(dlsym(module, "getLibDesc"));
  if (!getLibDesc) {
    if (progress) progress->messageLevel9998("Error getting library description \"%s\"", path);
    return nullptr;
  }
  PluginLibDesc* library = getLibDesc();
  auto* version = library ? static_cast<PluginLibVersionInfoInterface*>(
                                library->getInterface(kPluginLibVersionInfoInterfaceId))
                          : nullptr;
  if (!version) {
    if (progress) {
      progress->messageLevel19998(
          "Error getting API version information from library description for library \"%s\". Probably the "
          "library is built against an old SDK! Skipping library!",
          path);
    }
    return nullptr;
  }
  if (host && host->getApiMajorVersion() != version->getApiMajorVersion()) {
    if (progress) {
      progress->messageLevel19998("Major API version mismatch expected %d got %d for library \"%s\". Skipping library!\n",
                                  host->getApiMajorVersion(), version->getApiMajorVersion(), path);
    }
    return nullptr;
  }
  if (auto* accept = static_cast<PluginLibAcceptInterface*>(library->getInterface(kPluginLibAcceptInterfaceId))) {
    if (!accept->acceptLibrary(progress)) return nullptr;
  }
  LibraryRecord record{{}, library, module};
  KUtils::strCopy(record.path, path, kPathCapacity);
  libraries_.append(record);
  // What this library registered, so a library that throws while it is
  // enumerated can be undone without enumerating it again.
  std::vector<PluginDesc*> attached;
  try {
    auto attach = visitor([&](PluginDesc* desc) {
      if (attachDesc(desc, host, progress)) attached.push_back(desc);
      return 1;
    });
    library->enumerate(&attach);
  } catch (...) {
    if (progress) progress->messageLevel9998("Error loading plugin library \"%s\"", path);
    // Leaves the state as before the library: no record, no descriptors.
    for (PluginDesc* desc : attached) {
      eraseFromMaps(desc);
      try {
        desc->unregisterPlugin(host);
      } catch (...) {
        // The library is refused either way; its own clean-up failing
        // must not keep it half registered.
      }
    }
    removeRecord(libraries_.count() - 1);
    return nullptr;
  }
  if (progress) progress->messageLevel39998("Plugin library \"%s\" loaded", path);
  return library;
}

PluginLibDesc* DefaultPluginManager::loadLibrary(const char* mask, PluginHost* host,
                                                 KUtils::ProgressCallback* progress) {
  std::string folder, pattern;
  if (!mask || !splitMask(mask, folder, pattern)) return nullptr;
  if (progress) progress->messageLevel39998("loadLibrary(%s)", mask);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return nullptr;
  // Libraries load in byte order of their names, whatever order the folder
  // lists them in: which of two libraries declaring the same type id wins
  // must not depend on the file system.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) names.emplace_back(entry->d_name);
  }
  if (names.empty()) return nullptr;  // an empty search ends without a summary
  std::sort(names.begin(), names.end());
  PluginLibDesc* last = nullptr;
  int loaded = 0;
  for (const std::string& name : names) {
    char path[kPathCapacity];
    KUtils::strCopy(path, folder.c_str(), kPathCapacity);
    KUtils::strAppend(path, name.c_str(), kPathCapacity);
    if (PluginLibDesc* library = loadOneLibrary(path, host, progress)) {
      last = library;
      ++loaded;
    }
  }
  if (progress) {
    progress->messageLevel20000("%d plugin(s) loaded successfully", loaded);
    progress->notify();
  }
  return last;
}

void DefaultPluginManager::removeRecord(int32_t index) {
  libraries_[index] = libraries_[libraries_.count() - 1];
  libraries_.setCount(libraries_.count() - 1);
}

void DefaultPluginManager::detachLibrary(PluginLibDesc* library, PluginHost* host) {
  // Only what this library registered is unregistered, and only map entries
  // that point at its own descriptors are erased: a refused duplicate must
  // not take the accepted descriptor of another library with it.
  auto detach = visitor([&](PluginDesc* desc) {
    if (isAccepted(desc)) {
      eraseFromMaps(desc);
      desc->unregisterPlugin(host);
    }
    return 1;
  });
  library->enumerate(&detach);
}

bool DefaultPluginManager::unloadRecord(int32_t index, PluginHost* host) {
  const LibraryRecord record = libraries_[index];
  detachLibrary(record.desc, host);
  const bool result = unloadDsoSetting() == 0 || KUtils::freeLib(record.module);
  removeRecord(index);
  return result;
}

bool DefaultPluginManager::unloadLibrary(PluginLibDesc* library, PluginHost* host) {
  for (int32_t i = libraries_.count() - 1; i >= 1; --i) {
    if (libraries_[i].desc == library) return unloadRecord(i, host);
  }
  return false;
}

bool DefaultPluginManager::unloadAllLibraries(PluginHost* host) {
  bool all = true;
  for (int32_t i = libraries_.count() - 1; i >= 1; --i) all = unloadRecord(i, host) && all;
  return all;
}

int DefaultPluginManager::registerPluginDesc(PluginDesc* desc, PluginHost* host) {
  unregisterPluginDesc(desc, host);
  systemLib_.descriptors().append(desc);
  enterInMaps(desc);
  desc->registerPlugin(host);
  return 1;
}

int DefaultPluginManager::unregisterPluginDesc(PluginDesc* desc, PluginHost* host) {
  auto& system = systemLib_.descriptors();
  for (int32_t i = system.count() - 1; i >= 0; --i) {
    if (system[i] != desc) continue;
    eraseFromMaps(desc);
    system[i] = system[system.count() - 1];
    system.setCount(system.count() - 1);
    desc->unregisterPlugin(host);
    break;
  }
  return 1;
}

int DefaultPluginManager::unregisterAllPluginDescs(PluginHost* host) {
  auto& system = systemLib_.descriptors();
  for (int32_t i = system.count() - 1; i >= 0; --i) {
    eraseFromMaps(system[i]);
    system[i]->unregisterPlugin(host);
  }
  system.setCount(0);
  return 1;
}

int DefaultPluginManager::enumLibraries(EnumPluginLibsCallback* callback) {
  for (int32_t i = libraries_.count() - 1; i >= 0; --i) {
    if (callback && !callback->visit(libraries_[i].desc)) break;
  }
  return libraries_.count();
}

int DefaultPluginManager::enumPluginDescs(EnumPluginDescCallback* callback) {
  int total = 0;
  for (int32_t i = libraries_.count() - 1; i >= 0; --i) {
    CountingEnum counting(callback);
    libraries_[i].desc->enumerate(&counting);
    total += counting.count;
    if (counting.stopped) break;
  }
  return total;
}

bool DefaultPluginManager::getLibraryPath(Plugin* instance, char* buffer, int32_t length) {
  if (!instance) return false;
  const uint64_t typeId = KUtils::getPluginTypeHandle(instance);
  for (const LibraryRecord& record : libraries_) {
    bool holds = false;
    auto search = visitor([&](PluginDesc* desc) {
      holds = holds || desc->getPluginID() == typeId;
      return 1;
    });
    record.desc->enumerate(&search);
    if (holds) {
      if (length > 0) KUtils::strCopy(buffer, record.path, length);
      return true;
    }
  }
  return false;
}

void* DefaultPluginManager::getLibraryProc(const char* fileName, const char* symbol) {
  if (!fileName || !symbol) return nullptr;
  for (const LibraryRecord& record : libraries_) {
    const char* slash = std::strrchr(record.path, '/');
    const char* backslash = std::strrchr(record.path, '\\');
    const char* name = std::max(slash, backslash);
    name = name ? name + 1 : record.path;
    if (std::strncmp(name, fileName, kPathCapacity) == 0) return record.module ? dlsym(record.module, symbol) : nullptr;
  }
  return nullptr;
}

namespace KUtils {

PluginManager* newDefaultPluginManager() { return new DefaultPluginManager(); }

PluginManager* newLocalPluginManager(PluginManager* parent) { return new (std::nothrow) LocalPluginManager(parent); }

void deletePluginManager(PluginManager* manager) {
  if (manager) manager->deleteThis();
}

bool loadPluginFolders(PluginManager* manager, const char* folders, const char* masks, PluginHost* host,
                       ProgressCallback* progress) {
  try {
    Table<CharString> handled;
    ListTokenizer folderList;
    for (const char* folder = folderList.start(folders); folder; folder = folderList.next()) {
      bool seen = false;
      for (const CharString& done : handled) seen = seen || std::strcmp(done.ptr(), folder) == 0;
      if (seen) continue;
      handled.append(CharString(folder));
      ListTokenizer maskList;
      for (const char* mask = maskList.start(masks); mask; mask = maskList.next()) {
        char path[1024];
        strCopy(path, folder, sizeof(path));
        strAppend(path, mask, sizeof(path));
        char* start = path + std::strspn(path, " \t");
        // A network path keeps its leading pair of separators.
        const bool network = isPathSeparator(start[0]) && start[1] == start[0];
        collapseSeparators(network ? start + 1 : start);
        if (progress) progress->messageLevel20000("Loading plugins from \"%s\"", start);
        manager->loadLibrary(start, host, progress);
      }
    }
    if (progress) progress->messageLevel20000("Finished loading plugins.");
    return true;
  } catch (...) {
    if (progress) progress->messageLevel9998("Fatal error loading plugins.");
    return false;
  }
}

void* loadLibEx(const char* path, uint32_t, ErrorCode& error) {
  errno = 0;
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const int code = errno;
    const char* text = dlerror();
    error = ErrorCode("loadLibEx", code, "LoadLibrary failed (%i): %s", code, text ? text : "");
  }
  return module;
}

bool freeLib(void* module) { return module && dlclose(module) == 0; }

}  // namespace KUtils
