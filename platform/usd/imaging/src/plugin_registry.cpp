/*
 * Hands out plugins by id, keeping one shared instance per id with a count of its users. GetPlugin
 * creates it on the first request and ReleasePlugin drops the entry with the last user, so each
 * successful get needs one release. _mutex guards the map in both.
 */
#include "pxr/imaging/hf/pluginRegistry.h"

PXR_NAMESPACE_OPEN_SCOPE

HfPluginBase::~HfPluginBase() = default;

HfPluginRegistry::HfPluginRegistry(const TfType& pluginBaseType) : _pluginBaseType(pluginBaseType) {}

HfPluginRegistry::~HfPluginRegistry() = default;

const HfPluginRegistry::_FactoryBase* HfPluginRegistry::_FactoryOf(const TfToken& pluginId) const {
    const TfType type = _pluginBaseType.FindDerivedByName(pluginId.GetString());
    if (!type || type == _pluginBaseType) return nullptr;
    return type.GetFactory<_FactoryBase>();
}

bool HfPluginRegistry::IsRegisteredPlugin(const TfToken& pluginId) const { return _FactoryOf(pluginId) != nullptr; }

HfPluginBase* HfPluginRegistry::GetPlugin(const TfToken& pluginId) {
    // The lock spans lookup and creation, so two threads asking for a new id cannot both create
    // it.
    const std::lock_guard hold(_mutex);
    if (const auto found = _plugins.find(pluginId); found != _plugins.end()) {
        ++found->second.users;
        return found->second.plugin.get();
    }
    const _FactoryBase* factory = _FactoryOf(pluginId);
    if (!factory) return nullptr;
    // The entry is added only once a factory is found, so an unknown id leaves none behind.
    _Entry& entry = _plugins[pluginId];
    entry.plugin = factory->New();
    entry.users = 1;
    return entry.plugin.get();
}

void HfPluginRegistry::ReleasePlugin(HfPluginBase* plugin) {
    const std::lock_guard hold(_mutex);
    for (auto it = _plugins.begin(); it != _plugins.end(); ++it) {
        if (it->second.plugin.get() != plugin) continue;
        if (--it->second.users == 0) _plugins.erase(it);
        return;
    }
}

PXR_NAMESPACE_CLOSE_SCOPE
