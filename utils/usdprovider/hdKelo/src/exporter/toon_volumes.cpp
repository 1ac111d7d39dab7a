#include "hdKelo/lights/light_filter_manager.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/sync_events.h"
#include "hdKelo/tokens.h"

#include "plugin_text.h"

#include <usdprovider/shading_vocabulary.h>

#include <variant>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The change bit of the toon volumes, which the environment's volume list follows.
constexpr std::uint32_t kToonVolumesChanged = 0x10;
constexpr const char* kToonVolumeType = "VolumeKeloToon";

// The prim's own "kelo:Toon_on"; false when absent or not a bool.
bool primAsksForToon(HdKeloGeometryInterface& prim) {
    const SampledValueMap& primvars = prim.getPrimvars();
    const auto found = primvars.find(HdKeloToonTokens().on);
    bool on = false;
    return found != primvars.end() && HdKelo::readTrackedValue(valueAtTimeZero(found->second), on, 0) && on;
}

}  // namespace

KfuLightFilterManager::PluginMap::PluginMap() {
    plugins.max_load_factor(1.0f);
    plugins.rehash(8);
}

bool KfuLightFilterManager::toonSwitchOn() {
    // Unset, the switch is on.
    return owner.getObjectPropertiesDefaults().param<bool>(HdKelo::ObjProperty::toon_on).effective();
}

bool KfuLightFilterManager::registerIn(PluginMap& map, const Kelo::Plugin& volume, bool on) {
    const std::string name = HdKelo::pluginNameText(volume);
    const std::lock_guard hold(map.mutex);
    return on ? map.plugins.try_emplace(name, volume).second : map.plugins.erase(name) > 0;
}

void KfuLightFilterManager::applyToonSettings(Kelo::Plugin& toon) {
    if (!toonSwitchOn()) {
        owner.deletePlugin(toon);
        return;
    }
    // Settings the render settings never gave leave the plug-in's own values.
    for (const HdKelo::AnyTrackedParam& field : owner.renderSettings.toon.params)
        std::visit(
            [&](const auto& setting) {
                if constexpr (HdKeloToonValue<std::decay_t<decltype(setting.value)>>)
                    if (setting.hasValue) writeToonValue(owner, toon, setting.parameter, setting.value);
            },
            field);
}

void KfuLightFilterManager::syncPrimToon(const SdfPath& path, HdKeloGeometryInterface& prim, Kelo::Plugin& toon) {
    const bool on = primAsksForToon(prim) && toonSwitchOn();
    if (on && !toon.handle) {
        toon = owner.getOrCreatePluginOfType(owner.getPluginName(path) + "|toon", kToonVolumeType);
        // The prim writes its own toon values onto the volume it was just given.
        if (toon.handle) prim.applyToonSettings(owner);
    }
    registerPrimToon(toon, path.GetString(), on);
}

void KfuLightFilterManager::registerPrimToon(const Kelo::Plugin& toon, const std::string& pathText, bool on) {
    if (!toon.handle || !registerIn(primToons, toon, on)) return;
    if (on) owner.pushSyncEvent(new KfuSyncToon(toon, pathText, true));
    owner.markDirty(kToonVolumesChanged);
}

void KfuLightFilterManager::registerGlobalVolume(const Kelo::Plugin& volume, bool on) {
    if (volume.handle && registerIn(globalVolumes, volume, on)) owner.markDirty(kToonVolumesChanged);
}

void KfuLightFilterManager::updateToon() {
    if (toonSwitchOn()) {
        // The plug-ins are written outside the map's lock, so it is never
        // held while the setters wait for the exporter's mutex.
        std::vector<Kelo::Plugin> primVolumes;
        {
            const std::lock_guard hold(primToons.mutex);
            for (const auto& [name, toon] : primToons.plugins) primVolumes.push_back(toon);
        }
        if (primVolumes.empty()) {
            Kelo::Plugin global = owner.getOrCreatePluginOfType(HdKeloGlobalToonVolumeName, kToonVolumeType);
            if (!global.handle) return;
            applyToonSettings(global);
            registerGlobalVolume(global, true);
        }
        for (Kelo::Plugin& toon : primVolumes) applyToonSettings(toon);
        owner.markDirty(kToonVolumesChanged);
        return;
    }
    if (Kelo::Plugin global = owner.findPluginByName(HdKeloGlobalToonVolumeName); global.handle) {
        registerGlobalVolume(global, false);
        owner.deletePlugin(global);
    }
    std::vector<Kelo::Plugin> deleted;
    {
        const std::lock_guard hold(primToons.mutex);
        for (const auto& [name, toon] : primToons.plugins) deleted.push_back(toon);
        primToons.plugins.clear();
    }
    for (Kelo::Plugin& toon : deleted) owner.deletePlugin(toon);
}

std::vector<Kelo::Plugin> KfuLightFilterManager::toonVolumes() {
    std::vector<Kelo::Plugin> volumes;
    for (PluginMap* map : {&globalVolumes, &primToons}) {
        const std::lock_guard hold(map->mutex);
        for (const auto& [name, volume] : map->plugins)
            if (volume.handle) volumes.push_back(volume);
    }
    return volumes;
}
