#include "debug_export.h"

#include <kelo/scene_exporter.h>
#include <kutils/files/file_utils.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "mtlx_node.h"

namespace mtlx_private {

namespace {

std::string component(std::string part) {
  for (char& c : part) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  if (part.empty() || part == "." || part == "..") return "_";
  return part;
}

std::vector<std::string> nameParts(const char* name) {
  std::vector<std::string> parts(1);
  for (const char* c = name ? name : ""; *c; ++c) {
    if (*c == '|') {
      parts.emplace_back();
    } else {
      parts.back() += *c;
    }
  }
  return parts;
}

// The plug-ins of a node's manager followed by those of the managers of its
// compound helpers, nested to any depth, as one manager for the exporter.
// Every other operation is the node's own manager's.
class NetworkView final : public PluginManager {
 public:
  explicit NetworkView(PluginManager* own) : own_(own) { add(own); }

  int enumPlugins(EnumPluginsCallback* callback) override {
    int visited = 0;
    for (Plugin* p : plugins_) {
      ++visited;
      if (!callback->visit(p)) break;
    }
    return visited;
  }

  PluginLibDesc* loadLibrary(const char* mask, PluginHost* host, KUtils::ProgressCallback* progress) override {
    return own_->loadLibrary(mask, host, progress);
  }
  bool unloadLibrary(PluginLibDesc* library, PluginHost* host) override { return own_->unloadLibrary(library, host); }
  bool unloadAllLibraries(PluginHost* host) override { return own_->unloadAllLibraries(host); }
  int registerPluginDesc(PluginDesc* desc, PluginHost* host) override { return own_->registerPluginDesc(desc, host); }
  int unregisterPluginDesc(PluginDesc* desc, PluginHost* host) override {
    return own_->unregisterPluginDesc(desc, host);
  }
  int unregisterAllPluginDescs(PluginHost* host) override { return own_->unregisterAllPluginDescs(host); }
  int enumLibraries(EnumPluginLibsCallback* callback) override { return own_->enumLibraries(callback); }
  int enumPluginDescs(EnumPluginDescCallback* callback) override { return own_->enumPluginDescs(callback); }
  PluginDesc* getPluginDescByName(const char* name) override { return own_->getPluginDescByName(name); }
  PluginDesc* getPluginDescById(uint64_t typeId) override { return own_->getPluginDescById(typeId); }
  Plugin* newPlugin(uint64_t typeId, void* argument, uint64_t* instanceId) override {
    return own_->newPlugin(typeId, argument, instanceId);
  }
  int deletePlugin(Plugin* instance) override { return own_->deletePlugin(instance); }
  void deleteAllPlugins() override { own_->deleteAllPlugins(); }
  Plugin* getPlugin(uint64_t instanceId) override { return own_->getPlugin(instanceId); }
  bool saveState(PStream* stream) override { return own_->saveState(stream); }
  bool loadState(PStream* stream) override { return own_->loadState(stream); }
  void setPluginId(Plugin* instance, uint64_t instanceId) override { own_->setPluginId(instance, instanceId); }
  bool getLibraryPath(Plugin* instance, char* buffer, int32_t length) override {
    return own_->getLibraryPath(instance, buffer, length);
  }
  void setLastPluginId(uint64_t instanceId) override { own_->setLastPluginId(instanceId); }
  void* getLibraryProc(const char* fileName, const char* symbol) override {
    return own_->getLibraryProc(fileName, symbol);
  }
  PluginManager* getParentManager() override { return own_->getParentManager(); }
  // A view on the stack: nothing to delete.
  void deleteThis() override {}

 private:
  // Appends the manager's plug-ins, each followed by its own networks.
  void add(PluginManager* manager) {
    if (!seen_.insert(manager).second) return;
    struct Collect final : EnumPluginsCallback {
      std::vector<Plugin*> found;
      int32_t visit(Plugin* p) override {
        found.push_back(p);
        return 1;
      }
    } collect;
    manager->enumPlugins(&collect);
    for (Plugin* p : collect.found) {
      plugins_.push_back(p);
      PluginInterface* local = p->getInterface(KUtils::kLocalPluginManagerInterfaceId);
      if (!KUtils::isRealInterface(local)) continue;
      std::vector<PluginManager*> nested;
      static_cast<KUtils::KeloLocalPluginManagerInterface*>(local)->collectPluginManagers(nested, 0);
      for (PluginManager* m : nested) {
        if (m) add(m);
      }
    }
  }

  PluginManager* own_;
  std::vector<Plugin*> plugins_;
  std::set<PluginManager*> seen_;
};

}  // namespace

std::string helperNetworkPath(const char* dir, const char* nodeName) {
  if (!dir || !*dir) return {};
  std::string path = dir;
  for (const std::string& part : nameParts(nodeName)) {
    if (path.back() != '/') path += '/';
    path += component(part);
  }
  return path + ".klscene";
}

bool exportHelperNetwork(const char* dir, KUtils::KeloMtlxPlugin& node) {
  const std::string path = helperNetworkPath(dir, node.getPluginName());
  if (path.empty()) return true;
  std::vector<PluginManager*> managers;
  node.collectPluginManagers(managers, 0);
  if (managers.empty() || !managers.front()) return true;
  // Creation failures show as the write failure below.
  KUtils::createPath(path.substr(0, path.rfind('/')).c_str());
  NetworkView view(managers.front());
  const KUtils::SceneInfoWithPlugMan info(&view, nullptr, nullptr);
  std::unique_ptr<KUtils::KeloPluginsExporterBase, void (*)(KUtils::KeloPluginsExporterBase*)> exporter(
      KUtils::KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, path.c_str(), 0, nullptr),
      &KUtils::KeloPluginsExporterBase::deleteKeloPluginsExporter);
  if (exporter && exporter->exportScene(1, 0.0, -1e30, 1e30, 0)) return true;
  std::fprintf(stderr, "Failed to export scene: %s\n", path.c_str());
  return false;
}

}  // namespace mtlx_private
