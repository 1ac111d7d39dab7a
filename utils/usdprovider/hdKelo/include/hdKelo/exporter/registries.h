// What the exporter (hdKelo/exporter/exporter.h) keeps of the prims it
// serves, each with the lock that guards it: light paths and link tokens,
// light-link categories, geometries, environment volumes, cameras, lights and
// named objects by path, the queued sync events, instance records, field
// and texture users, the output registries, synced materials, primvars and
// render tags, the change mask, the geometry caches and the global hair
// tree. The exporter takes them as its own.
#pragma once

#include "hdKelo/exporter/exporter_interface.h"
#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/exporter/sync_events.h"

#include "pxr/base/tf/token.h"
#include "pxr/usd/sdf/path.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class HdKeloExporterRegistries {
protected:
    HdKeloExporterRegistries() = default;
    ~HdKeloExporterRegistries() = default;

    std::set<PXR_NS::SdfPath> lightPaths;
    std::mutex lightPathsMutex;
    std::unordered_map<::Plugin*, PXR_NS::TfToken> lightLinkTokens;
    std::recursive_mutex lightLinkTokensMutex;
    std::unordered_map<::Plugin*, PXR_NS::TfToken> shadowLinkTokens;
    std::recursive_mutex shadowLinkTokensMutex;
    struct LightLinkEntry {
        Kelo::Plugin node;
        std::set<PXR_NS::TfToken> categories;
    };
    std::unordered_map<PXR_NS::SdfPath, LightLinkEntry, PXR_NS::SdfPath::Hash> lightLinkCategories;
    std::recursive_mutex lightLinkCategoriesMutex;
    std::unordered_map<PXR_NS::SdfPath, HdKeloGeometryInterface*, PXR_NS::SdfPath::Hash> geometryRegistry;
    std::recursive_mutex geometryRegistryMutex;
    std::unordered_map<PXR_NS::SdfPath, HdKeloGeometryInterface*, PXR_NS::SdfPath::Hash> environmentVolumes;
    std::recursive_mutex environmentVolumesMutex;
    // Objects by prim path text; a registered path keeps its first object.
    struct ObjectRegistry {
        void add(const PXR_NS::SdfPath& path, void* object);
        void remove(const PXR_NS::SdfPath& path);
        void* find(const std::string& path);

        std::unordered_map<std::string, void*> objects;
        std::recursive_mutex mutex;
    };
    ObjectRegistry cameraRegistry;
    ObjectRegistry lightRegistry;
    ObjectRegistry namedObjects;
    std::vector<std::shared_ptr<KfuSyncEvent>> syncEvents;
    std::mutex syncEventsMutex;
    std::unordered_map<std::uint64_t, std::unique_ptr<HdKeloInstanceCache>> instanceRecords;
    std::recursive_mutex instanceRecordsMutex;
    std::unordered_map<std::string, std::unordered_set<HdKeloGeometryInterface*>> volumeRegistrations;
    std::mutex volumeRegistrationsMutex;
    HdKeloTextureFileUsers textureFileUsers;
    HdKeloTextureUsers textureUsers;
    std::map<std::string, HdKeloAovBindRecord> aovBindRegistry;
    std::map<std::string, HdKeloOutputSet> aovExtraTexRegistry;
    mutable std::mutex aovRegistriesMutex;
    std::set<PXR_NS::SdfPath> syncedMaterials;
    std::mutex materialRegistryMutex;
    std::set<PXR_NS::TfToken> requiredPrimvars;
    std::set<PXR_NS::TfToken> activeRenderTags;
    std::uint32_t changeMask = 0;
    mutable std::recursive_mutex changeMutex;
    HdKeloGeometryCache geometryCache;
    HdKeloGeometryCache displacedGeometryCache;
    struct GlobalHairTree {
        std::int32_t enabled = 1;
        std::int32_t firstKey = -1;
        std::mutex mutex;
        std::vector<Kelo::Plugin> plugins;
    } globalHairTree;
};
