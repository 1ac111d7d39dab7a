/*
 * Keeps lists of renderer plug-ins by type name, so that questions about a type are answered
 * without another enumeration. fillFromPlugman builds the lists through addPlugin, and getAll and
 * findFirst read them. getInstances instead walks the remembered manager again, so it also sees
 * plug-ins that joined after the fill.
 */
#include "kelo_plugin_map.h"

namespace kldx {
namespace {

// Every renderer plug-in answers 2004287487 with the interface part of its
// KeloPlugin body.
KUtils::KeloPlugin* rendererPlugin(const PluginBase* object) {
  return static_cast<KUtils::KeloPlugin*>(KUtils::getKeloPluginInterface(object));
}

}  // namespace

KeloPluginMap::KeloPluginMap(uint32_t initialSize, float maxLoad, float minLoad)
    : initialSize_(initialSize), maxLoad_(maxLoad), minLoad_(minLoad), types_(initialSize, maxLoad, minLoad) {}

void KeloPluginMap::fillFromPlugman(PluginManager* manager) {
  // Has to precede the assignment below, since clear also forgets the manager.
  clear();
  manager_ = manager;
  if (!manager) return;
  struct FillCb final : EnumPluginsCallback {
    KeloPluginMap* map;
    int32_t visit(Plugin* instance) override {
      if (instance && instance->getInterface(KUtils::kKeloPluginInterfaceId)) map->addPlugin(instance);
      return 1;
    }
  } fill;
  fill.map = this;
  manager->enumPlugins(&fill);
}

// Doesn't look for duplicates: a plug-in added twice is listed twice.
void KeloPluginMap::addPlugin(Plugin* plugin) {
  const char* typeName = KUtils::getPluginTypeName(plugin);
  KUtils::KeloPlugin* renderer = rendererPlugin(plugin);
  if (!typeName || !renderer) return;
  auto it = types_.find(typeName);
  if (it == types_.end()) it = types_.insert(typeName, PluginTable());
  it.value().append(renderer);
}

void KeloPluginMap::getAll(PluginTable& out, const char* typeName) const {
  // Emptied before the checks, so a null or unknown type name gives an empty table rather than old
  // contents.
  out.setCount(0);
  if (!typeName) return;
  const auto it = types_.find(typeName);
  if (it != types_.end()) out.copyFrom(it.value());
}

KUtils::KeloPlugin* KeloPluginMap::findFirst(const char* typeName) const {
  if (!typeName) return nullptr;
  const auto it = types_.find(typeName);
  return it != types_.end() && it.value().count() > 0 ? it.value()[0] : nullptr;
}

// Unlike getAll it keeps what `out` already holds, and entries can be null, so callers must test
// each one.
void KeloPluginMap::getInstances(PluginTable& out, uint64_t interfaceId) const {
  if (!manager_) return;
  struct FindPluginsCb final : EnumPluginsCallback {
    PluginTable* out;
    uint64_t id;
    int32_t visit(Plugin* instance) override {
      if (instance && instance->getInterface(id)) out->append(rendererPlugin(instance));
      return 1;
    }
  } find;
  find.out = &out;
  find.id = interfaceId;
  manager_->enumPlugins(&find);
}

void KeloPluginMap::clear() {
  // A fresh map with the constructor's settings replaces the old one.
  types_ = KUtils::StringHashMap<PluginTable>(initialSize_, maxLoad_, minLoad_);
  manager_ = nullptr;
}

}  // namespace kldx
