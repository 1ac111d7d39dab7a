/*
 * Creates, finds, shares and deletes the renderer's plug-ins. A plug-in is identified by its
 * cleaned name, so asking twice for one name gives the same plug-in. Geometry also goes through
 * two caches, where an entry records the paths that use it; releasing takes a path off its entry
 * without deleting the plug-in. Creating cached geometry takes the cache's lock first and the
 * exporter mutex inside it, so code that holds the exporter mutex must not wait for a cache. Key 0
 * stands for no cached geometry.
 */
#include "hdKelo/exporter/exporter.h"

#include "hdKelo/exporter/plugin_names.h"

#include "plugin_text.h"

#include <kelo/parameter_list.h>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::hexText;
using HdKelo::pluginNameText;
using HdKelo::pluginTypeText;

namespace {

constexpr std::uint32_t kChangeReleased = 0x800;

}  // namespace

Kelo::Plugin HdKeloExporter::getOrCreatePlugin(const std::string& name, const char* type, bool) {
    // Lookup and creation both use the cleaned name; a lookup with the raw one would miss the
    // plug-in created earlier.
    const std::string cleaned = sanitizePluginName(name);
    const std::string typeText = type ? type : "";
    // One lock covers lookup and creation, so two threads asking for the same name can't both
    // create it.
    const std::lock_guard hold(mutex);
    trace(4, [&] { return "getOrCreatePlugin(" + name + ", " + typeText + ")"; });
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return {};
    // An existing plug-in is returned whatever its type; the type matters only on creation.
    if (Kelo::Plugin existing = attached->getPlugin(cleaned); existing.handle) return existing;
    return attached->newPlugin(cleaned, typeText);
}

Kelo::Plugin HdKeloExporter::getOrCreatePluginOfType(const std::string& name, const std::string& type, bool unused) {
    return getOrCreatePlugin(name, type.c_str(), unused);
}

// The name is looked up as given, so it has to be cleaned already: |a|b, not /a/b.
Kelo::Plugin HdKeloExporter::findPlugin(const char* name) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached || !name) return {};
    const std::lock_guard hold(mutex);
    return attached->getPlugin(name);
}

Kelo::Plugin HdKeloExporter::findPluginByName(const std::string& name) { return findPlugin(name.c_str()); }

void HdKeloExporter::deletePluginByName(const char* name) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached || !name) return;
    if (attached->deletePluginByName(name)) trace(4, [&] { return "deletePlugin(" + std::string(name) + ")"; });
}

void HdKeloExporter::deletePlugin(Kelo::Plugin& plugin) {
    Kelo::KeloRenderer* attached = *renderer;
    // An empty handle is ignored, which lets finalize pass unset members without a check.
    if (!attached || !plugin.handle) return;
    // finalize already holds this mutex when it gets here, so the mutex has to be recursive.
    const std::lock_guard hold(mutex);
    // Name and type are read from the plug-in itself, so the trace comes before the deletion.
    trace(4, [&] { return "deletePlugin(" + pluginNameText(plugin) + " [" + pluginTypeText(plugin) + "])"; });
    attached->deletePlugin(plugin);
    // With the caller's handle cleared, a second call does nothing.
    plugin = {};
}

void HdKeloExporter::deletePluginSet(HdKeloPluginSet& plugins) {
    // The loop works on a copy, as deletePlugin clears the handle it is given; the set itself is
    // emptied afterwards.
    for (Kelo::Plugin plugin : plugins) deletePlugin(plugin);
    plugins.clear();
}

// Takes a path's export out of the scene in three steps: its node, instances and extra plug-ins,
// then its claims on cached geometry, then its light, map channels and display color.
void HdKeloExporter::finalize(const SdfPath& path, HdKeloNode& exportState, bool) {
    trace(3, [&] { return "HdKeloExporter::finalize(" + path.GetString() + ")"; });
    {
        const std::lock_guard hold(mutex);
        deletePlugin(exportState.nodeHandle);
        deletePlugin(exportState.objectPropertiesHandle);
        deletePlugin(exportState.instancesHandle);
        deletePlugin(exportState.auxiliaryHandle);
        deletePluginSet(exportState.nestedInstancerHandles);
        deletePluginSet(exportState.prototypeExtraNodes);
        deletePlugin(exportState.tertiaryHandle);
        deletePluginSet(exportState.extraNodes);
    }
    // The cache releases wait for each cache's lock, which a concurrent
    // creation holds while it takes the exporter mutex: they run outside it.
    releaseCachedPlugin(displacedGeometryCache, path, exportState.displacedKey);
    releaseCachedPlugin(geometryCache, path, exportState.geometryKey);
    {
        const std::lock_guard hold(mutex);
        // A mesh light stays in the scene, switched off.
        if (exportState.lightHandle.handle) setBool(exportState.lightHandle, "enabled", false);
        deletePlugin(exportState.mapChannelsHandle);
        deletePlugin(exportState.rayserverWrapper);
        HdKeloDisplayColorMaterial& displayColor = exportState.displayColorMaterial;
        // The display color plug-ins go only when ownMaterial is set; otherwise they stay in the
        // scene.
        if (displayColor.ownMaterial) {
            deletePlugin(displayColor.material);
            deletePlugin(displayColor.brdf);
            deletePlugin(displayColor.texture);
            for (Kelo::Plugin* plugin : {&displayColor.uvw, &displayColor.opacity, &displayColor.opacityUvw})
                if (plugin->handle) deletePlugin(*plugin);
        }
        idleCounter = 0;
    }
    setChangeBits(kChangeReleased);
    idleCounter = 0;
}

// Finds the entry for a key and records the path as a user. Null means key 0 or no entry. The
// pointer leads into the cache entry, which other paths may be using too.
Kelo::Plugin* HdKeloExporter::useCachedPlugin(HdKeloGeometryCache& cache, const SdfPath& path, std::uint64_t key) {
    if (!key) return nullptr;
    const std::lock_guard hold(cache.mutex);
    const auto found = cache.entries.find(key);
    if (found == cache.entries.end()) return nullptr;
    HdKeloCacheEntry& entry = found->second;
    entry.users.insert(path);
    trace(1, [&] {
        return path.GetString() + ": Using " + pluginNameText(entry) + " [" + pluginTypeText(entry) + "] (data:" +
               hexText(key) + " refs:" + std::to_string(entry.users.size()) + ")";
    });
    return &entry;
}

Kelo::Plugin* HdKeloExporter::registerCachedPlugin(HdKeloGeometryCache& cache, const SdfPath& path,
                                                   std::uint64_t key, const Kelo::Plugin* plugin) {
    if (!key) return nullptr;
    // A key already present wins: the path joins that entry and the plug-in passed in is not
    // stored.
    if (Kelo::Plugin* used = useCachedPlugin(cache, path, key)) return used;
    if (!plugin || !plugin->handle) return nullptr;
    const std::lock_guard hold(cache.mutex);
    trace(1, [&] {
        return path.GetString() + ": Registering " + pluginNameText(*plugin) + " [" + pluginTypeText(*plugin) +
               "] (data:" + hexText(key) + ")";
    });
    HdKeloCacheEntry& entry = cache.entries[key];
    // Only the Plugin part of the entry is assigned, which leaves its users untouched.
    static_cast<Kelo::Plugin&>(entry) = *plugin;
    entry.users.insert(path);
    return &entry;
}

void HdKeloExporter::releaseCachedPlugin(HdKeloGeometryCache& cache, const SdfPath& path, std::uint64_t key) {
    if (!key) return;
    const std::lock_guard hold(cache.mutex);
    const auto found = cache.entries.find(key);
    if (found == cache.entries.end() || found->second.users.empty()) return;
    HdKeloCacheEntry& entry = found->second;
    // The entry stays in the cache even when its last user goes, so a later request with the same
    // key can take it up again.
    entry.users.erase(path);
    trace(1, [&] {
        return path.GetString() + ": Un-referencing " + pluginNameText(entry) + " [" + pluginTypeText(entry) +
               "] (data:" + hexText(key) + " refs:" + std::to_string(entry.users.size()) + ")";
    });
    setChangeBits(kChangeReleased);
}

// Moves a path from currentKey to newKey and leaves cached pointing at the entry. Going from 7 to
// 9 drops the claim on 7, looks for 9 and runs the callback only if 9 is missing; a second call
// with 9 then returns early. Going to 0 just releases.
void HdKeloExporter::getOrCreateCachedPlugin(HdKeloGeometryCache& cache, const SdfPath& path, Kelo::Plugin*& cached,
                                             std::uint64_t& currentKey, std::uint64_t newKey,
                                             HdKeloCreatePluginCallback& callback) {
    // Held through the callback, so two paths with the same key can't both build the geometry. The
    // helpers called below lock it again, which needs a recursive mutex.
    const std::lock_guard hold(cache.mutex);
    if (newKey != currentKey) {
        releaseCachedPlugin(cache, path, currentKey);
        currentKey = 0;
        cached = nullptr;
    } else if (cached) {
        return;
    }
    if (!newKey) return;
    cached = useCachedPlugin(cache, path, newKey);
    if (!cached) {
        Kelo::Plugin created;
        callback.create(created);
        if (created.handle) cached = registerCachedPlugin(cache, path, newKey, &created);
    }
    // The key is stored even if creation failed. Since cached is then null, the next call with
    // that key tries again.
    currentKey = newKey;
}

Kelo::Plugin* HdKeloExporter::registerCachedGeometry(const SdfPath& path, std::uint64_t key,
                                                     const Kelo::Plugin* plugin) {
    return registerCachedPlugin(geometryCache, path, key, plugin);
}

Kelo::Plugin* HdKeloExporter::useCachedGeometry(const SdfPath& path, std::uint64_t key) {
    return useCachedPlugin(geometryCache, path, key);
}

void HdKeloExporter::releaseCachedGeometry(const SdfPath& path, std::uint64_t key) {
    releaseCachedPlugin(geometryCache, path, key);
}

void HdKeloExporter::getOrCreateGeometry(const SdfPath& path, HdKeloNode& exportState, std::uint64_t key,
                                         HdKeloCreatePluginCallback& callback) {
    getOrCreateCachedPlugin(geometryCache, path, exportState.geometryPlugin, exportState.geometryKey, key, callback);
}

void HdKeloExporter::getOrCreateDisplacedGeometry(const SdfPath& path, HdKeloNode& exportState, std::uint64_t key,
                                                  HdKeloCreatePluginCallback& callback) {
    getOrCreateCachedPlugin(displacedGeometryCache, path, exportState.displacedGeometry, exportState.displacedKey, key,
                            callback);
}

void HdKeloExporter::releaseDisplacedGeometry(const SdfPath& path, HdKeloNode& exportState) {
    releaseCachedPlugin(displacedGeometryCache, path, exportState.displacedKey);
    // With pointer and key reset, the next getOrCreateDisplacedGeometry starts afresh and doesn't
    // release the old key a second time.
    exportState.displacedGeometry = nullptr;
    exportState.displacedKey = 0;
}

namespace {

// Whether the plug-in holds a value of its own for the parameter (a type's
// parameter gets one at its first write).
bool holdsValue(const Kelo::Plugin& plugin, const std::string& name) {
    KUtils::KeloPluginInterface* instance = KUtils::getKeloPluginInterface(plugin.handle);
    return instance && instance->getParameter(name.c_str());
}

// Reads the source's value of one parameter by its property code and writes
// it to the destination; texts, plug-ins and lists have no typed read.
void copyValue(Kelo::KeloRenderer& from, ::Plugin* source, Kelo::KeloRenderer& to, ::Plugin* destination,
               const std::string& name, int code) {
    const auto write = [&](const auto& value) { to.setParamValue(destination, name, value); };
    // The reads that fill a caller's value.
    const auto readInto = [&](auto value, auto read) {
        (from.*read)(source, name, value);
        write(value);
    };
    switch (code) {
    case 0:
    case 14:
        write(from.getParamInt(source, name));
        break;
    case 1:
    case 13:
        write(from.getParamFloat(source, name));
        break;
    case 2:
        // The value is read as float and widened, so it carries float precision only; the cast
        // selects the double write.
        write(static_cast<double>(from.getParamFloat(source, name)));
        break;
    case 3:
        write(from.getParamBool(source, name));
        break;
    case 4:
    case 15:
        write(from.getParamVector(source, name));
        break;
    case 5:
        readInto(KUtils::Color{}, &Kelo::KeloRenderer::getParamColor);
        break;
    case 6:
    case 11:
        readInto(KUtils::AColor{}, &Kelo::KeloRenderer::getParamAColor);
        break;
    case 7:
        readInto(KUtils::Matrix{}, &Kelo::KeloRenderer::getParamMatrix);
        break;
    case 8:
        write(from.getParamTransform(source, name));
        break;
    default:
        break;
    }
}

}  // namespace

// Source and destination may belong to different renderers. Names and codes come from the source's
// type, and parameters the source holds no value for are left as they are on the destination.
void HdKeloExporter::copyPluginParameters(const Kelo::Plugin& destination, const Kelo::Plugin& source) {
    if (!source.renderer || !source.handle || !destination.renderer || !destination.handle) return;
    const Kelo::PluginMetaImpl* meta = source.renderer->getPluginMeta(source.handle);
    if (!meta) return;
    for (const std::string& name : meta->propertyNames()) {
        const Kelo::PropertyMetaImpl* property = meta->propertyMeta(name);
        if (property && holdsValue(source, name))
            copyValue(*source.renderer, source.handle, *destination.renderer, destination.handle, name,
                      property->type());
    }
}
