// The exporter's bookkeeping of volumes that many prims share: which lights
// use which light filter, so that a changed filter re-syncs the lights that
// read it, and the toon volumes that draw outlines — one per prim that asks
// for toon lines, or one global volume when none does — kept in step with
// the scene's toon settings.
#pragma once

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class HdKeloExporter;
class HdKeloGeometryInterface;

class KfuLightFilterManager {
public:
    // Toon volumes by plug-in name. Prims sync on several threads, so every
    // operation on a map holds its mutex.
    struct PluginMap {
        PluginMap();
        std::unordered_map<std::string, Kelo::Plugin> plugins;
        std::recursive_mutex mutex;
    };

    explicit KfuLightFilterManager(HdKeloExporter& owner) : owner(owner) {}
    KfuLightFilterManager(const KfuLightFilterManager&) = delete;
    KfuLightFilterManager& operator=(const KfuLightFilterManager&) = delete;

    // Light filters: entries are made on first link and never removed.
    void addLight(const PXR_NS::SdfPath& filter, const PXR_NS::SdfPath& light) {
        const std::lock_guard hold(lightFilterMutex);
        lightFilterLinks[filter].insert(light);
    }
    // Unlinks the light from every filter.
    void removeLight(const PXR_NS::SdfPath& light) {
        const std::lock_guard hold(lightFilterMutex);
        for (auto& [filter, lights] : lightFilterLinks) lights.erase(light);
    }
    // Marks every light linked to the filter with `bits`; the whole walk
    // holds the manager's lock.
    void markFilterLightsDirty(const PXR_NS::SdfPath& filter, PXR_NS::HdChangeTracker& tracker,
                               PXR_NS::HdDirtyBits bits) {
        const std::lock_guard hold(lightFilterMutex);
        const auto found = lightFilterLinks.find(filter);
        if (found == lightFilterLinks.end()) return;
        for (const PXR_NS::SdfPath& light : found->second) tracker.MarkSprimDirty(light, bits);
    }

    // Toon volumes.
    // With the scene's toon switch off, deletes the toon; otherwise writes
    // every toon setting the render settings gave onto it.
    void applyToonSettings(Kelo::Plugin& toon);
    // Makes the prim's toon volume when the switch and the prim's
    // "kelo:Toon_on" are both on and it has none yet, then registers or
    // unregisters it by that condition.
    void syncPrimToon(const PXR_NS::SdfPath& path, HdKeloGeometryInterface& prim, Kelo::Plugin& toon);
    // A toon newly on is recorded and queued for its object list's sync; one
    // switched off is forgotten, its plug-in kept. Either marks the scene.
    void registerPrimToon(const Kelo::Plugin& toon, const std::string& pathText, bool on);
    // The same for a scene-wide volume, without a sync.
    void registerGlobalVolume(const Kelo::Plugin& volume, bool on);
    // After a change of the toon settings: with the switch on, brings every
    // prim's toon volume (or, without any, the global one) to the settings;
    // with it off, deletes the global and every prim toon volume.
    void updateToon();
    // Every registered toon volume, the global ones first.
    std::vector<Kelo::Plugin> toonVolumes();

private:
    bool toonSwitchOn();
    // Inserts or erases the volume by its name; true when the map changed.
    static bool registerIn(PluginMap& map, const Kelo::Plugin& volume, bool on);

    HdKeloExporter& owner;
    std::unordered_map<PXR_NS::SdfPath, std::unordered_set<PXR_NS::SdfPath, PXR_NS::SdfPath::Hash>,
                       PXR_NS::SdfPath::Hash>
        lightFilterLinks;
    std::mutex lightFilterMutex;
    PluginMap globalVolumes;
    PluginMap primToons;
};
