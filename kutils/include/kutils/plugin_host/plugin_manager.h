#pragma once
// The host side of the plug-in contract: loads plug-in libraries (shared
// objects opened by full path), checks their plug-in API version, accepts
// each plug-in type under a unique type id, finds types by name or id, makes
// and deletes instances under 64-bit instance ids, and unloads libraries.

#include <cstdint>
#include <map>

#include "kutils/errors/error_code.h"
#include "kutils/containers/hash_map.h"
#include "kutils/containers/string_hash_map.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "kutils/storage/table.h"

class PStream;

namespace KUtils {
class ProgressCallback;
}

class PluginManager;

// The library of descriptors that the host registers directly.
class SystemLibDesc : public PluginLibDesc {
 public:
  explicit SystemLibDesc(PluginManager* manager) : manager_(manager) {}
  const char* getName() const override { return "SystemLib"; }
  const char* getDescription() const override { return "System plugins"; }
  // Visits the registered descriptors first to last; returns the number
  // visited before the one whose visit returned 0.
  int32_t enumerate(EnumPluginDescCallback* callback) override;

  KUtils::Table<PluginDesc*, 100>& descriptors() { return descriptors_; }
  PluginManager* manager() const { return manager_; }

 private:
  KUtils::Table<PluginDesc*, 100> descriptors_;
  PluginManager* manager_;
};

class EnumPluginLibsCallback {
 public:
  // Non-zero continues, 0 stops.
  virtual int32_t visit(PluginLibDesc* library) = 0;

 protected:
  ~EnumPluginLibsCallback() = default;
};

class EnumPluginsCallback {
 public:
  // Non-zero continues, 0 stops.
  virtual int32_t visit(Plugin* instance) = 0;

 protected:
  ~EnumPluginsCallback() = default;
};

class PluginManager : public PluginBase {
 public:
  // Loads every library matching the mask; the descriptor of the last one
  // loaded, or null.
  virtual PluginLibDesc* loadLibrary(const char* mask, PluginHost* host, KUtils::ProgressCallback* progress) = 0;
  virtual bool unloadLibrary(PluginLibDesc* library, PluginHost* host) = 0;
  virtual bool unloadAllLibraries(PluginHost* host) = 0;
  virtual int registerPluginDesc(PluginDesc* desc, PluginHost* host) = 0;
  virtual int unregisterPluginDesc(PluginDesc* desc, PluginHost* host) = 0;
  virtual int unregisterAllPluginDescs(PluginHost* host) = 0;
  // Libraries from the last loaded to the system library; returns their number.
  virtual int enumLibraries(EnumPluginLibsCallback* callback) = 0;
  // Descriptors of all libraries, refused duplicates included; returns the
  // number visited.
  virtual int enumPluginDescs(EnumPluginDescCallback* callback) = 0;
  virtual PluginDesc* getPluginDescByName(const char* name) = 0;
  virtual PluginDesc* getPluginDescById(uint64_t typeId) = 0;
  virtual Plugin* newPluginByName(const char* typeName, void* argument, uint64_t* instanceId);
  // `instanceId` asks for an id (0: the next free one, written back).
  virtual Plugin* newPlugin(uint64_t typeId, void* argument, uint64_t* instanceId) = 0;
  virtual int deletePlugin(Plugin* instance) = 0;
  virtual void deleteAllPlugins() = 0;
  virtual int enumPlugins(EnumPluginsCallback* callback) = 0;
  virtual Plugin* getPlugin(uint64_t instanceId) = 0;
  virtual bool saveState(PStream* stream) = 0;
  virtual bool loadState(PStream* stream) = 0;
  virtual void setPluginId(Plugin* instance, uint64_t instanceId) = 0;
  virtual bool getLibraryPath(Plugin* instance, char* buffer, int32_t length) = 0;
  virtual void setLastPluginId(uint64_t instanceId) = 0;
  // The address of a symbol of a loaded library, found by its file name.
  virtual void* getLibraryProc(const char* fileName, const char* symbol) = 0;
  virtual PluginManager* getParentManager() { return nullptr; }
  virtual void deleteThis() = 0;
};

// The instance space that both managers serve.
class PluginManagerImpl : public PluginManager {
 public:
  Plugin* newPlugin(uint64_t typeId, void* argument, uint64_t* instanceId) override;
  int deletePlugin(Plugin* instance) override;
  void deleteAllPlugins() override;
  int enumPlugins(EnumPluginsCallback* callback) override;
  Plugin* getPlugin(uint64_t instanceId) override;
  bool saveState(PStream* stream) override;
  bool loadState(PStream* stream) override;
  void setPluginId(Plugin* instance, uint64_t instanceId) override;
  void setLastPluginId(uint64_t instanceId) override { lastId_ = instanceId; }

 private:
  std::map<uint64_t, Plugin*> instances_;
  uint64_t lastId_ = 0;
};

class DefaultPluginManager final : public PluginManagerImpl {
 public:
  DefaultPluginManager();
  ~DefaultPluginManager() override;

  PluginLibDesc* loadLibrary(const char* mask, PluginHost* host, KUtils::ProgressCallback* progress) override;
  bool unloadLibrary(PluginLibDesc* library, PluginHost* host) override;
  bool unloadAllLibraries(PluginHost* host) override;
  int registerPluginDesc(PluginDesc* desc, PluginHost* host) override;
  int unregisterPluginDesc(PluginDesc* desc, PluginHost* host) override;
  int unregisterAllPluginDescs(PluginHost* host) override;
  int enumLibraries(EnumPluginLibsCallback* callback) override;
  int enumPluginDescs(EnumPluginDescCallback* callback) override;
  PluginDesc* getPluginDescByName(const char* name) override;
  PluginDesc* getPluginDescById(uint64_t typeId) override;
  bool getLibraryPath(Plugin* instance, char* buffer, int32_t length) override;
  void* getLibraryProc(const char* fileName, const char* symbol) override;
  void deleteThis() override { delete this; }

 private:
  struct LibraryRecord {
    char path[512];
    PluginLibDesc* desc;
    void* module;
  };

  PluginLibDesc* loadOneLibrary(const char* path, PluginHost* host, KUtils::ProgressCallback* progress);
  // Registers a descriptor unless its id is taken; true when it was registered.
  bool attachDesc(PluginDesc* desc, PluginHost* host, KUtils::ProgressCallback* progress);
  void enterInMaps(PluginDesc* desc);
  // Erases the map entries that point at the descriptor.
  void eraseFromMaps(PluginDesc* desc);
  // Whether the descriptor holds its type id: it was accepted.
  bool isAccepted(PluginDesc* desc);
  // Unregisters the library's accepted descriptors and erases their entries.
  void detachLibrary(PluginLibDesc* library, PluginHost* host);
  bool unloadRecord(int32_t index, PluginHost* host);
  void removeRecord(int32_t index);

  SystemLibDesc systemLib_{this};
  KUtils::Table<LibraryRecord, 100> libraries_;
  KUtils::StringHashMap<PluginDesc*> names_;
  KUtils::HashMap<uint64_t, PluginDesc*> ids_;
};

// An instance space of its own over a parent's libraries and descriptors; it
// must not outlive the parent.
class LocalPluginManager final : public PluginManagerImpl {
 public:
  explicit LocalPluginManager(PluginManager* parent) : parent_(parent) {}

  PluginLibDesc* loadLibrary(const char* mask, PluginHost* host, KUtils::ProgressCallback* progress) override {
    return parent_->loadLibrary(mask, host, progress);
  }
  bool unloadLibrary(PluginLibDesc* library, PluginHost* host) override {
    return parent_->unloadLibrary(library, host);
  }
  // A local manager does not unload its parent's libraries.
  bool unloadAllLibraries(PluginHost*) override { return false; }
  int registerPluginDesc(PluginDesc* desc, PluginHost* host) override {
    return parent_->registerPluginDesc(desc, host);
  }
  int unregisterPluginDesc(PluginDesc* desc, PluginHost* host) override {
    return parent_->unregisterPluginDesc(desc, host);
  }
  int unregisterAllPluginDescs(PluginHost* host) override { return parent_->unregisterAllPluginDescs(host); }
  int enumLibraries(EnumPluginLibsCallback* callback) override { return parent_->enumLibraries(callback); }
  int enumPluginDescs(EnumPluginDescCallback* callback) override { return parent_->enumPluginDescs(callback); }
  PluginDesc* getPluginDescByName(const char* name) override { return parent_->getPluginDescByName(name); }
  PluginDesc* getPluginDescById(uint64_t typeId) override { return parent_->getPluginDescById(typeId); }
  bool getLibraryPath(Plugin* instance, char* buffer, int32_t length) override {
    return parent_->getLibraryPath(instance, buffer, length);
  }
  void* getLibraryProc(const char* fileName, const char* symbol) override {
    return parent_->getLibraryProc(fileName, symbol);
  }
  PluginManager* getParentManager() override { return parent_; }
  void deleteThis() override { delete this; }

 private:
  PluginManager* parent_;
};

namespace KUtils {

PluginManager* newDefaultPluginManager();
// Null when memory runs out.
PluginManager* newLocalPluginManager(PluginManager* parent);
void deletePluginManager(PluginManager* manager);
// Loads the libraries matching each mask of `masks` from each folder of
// `folders` (both lists separated by ';'); false after an exception.
bool loadPluginFolders(PluginManager* manager, const char* folders, const char* masks, PluginHost* host,
                       ProgressCallback* progress);
// Opens a shared object by path; null with an error on failure. `flags` are
// the Windows load flags of the callers, which have no meaning here.
void* loadLibEx(const char* path, uint32_t flags, ErrorCode& error);
// Closes a module opened by loadLibEx; whether that succeeded.
bool freeLib(void* module);

}  // namespace KUtils
