/*
 * Keeps the exporter's lookup tables for geometry, cameras, lights, light links, volume fields,
 * materials and AOV outputs, together with the primvar and render-tag filters. The tables are read
 * and changed under a mutex, while the filters take none here. Objects are held by plain pointer
 * and not owned, so an entry has to go before its object does. Changes to environment volumes and
 * light links also raise change bits, and updateEnvironmentVolumes writes the gathered volumes to
 * the settings plug-in.
 */
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/name_pattern.h"
#include "hdKelo/exporter/primvar_names.h"

#include "plugin_text.h"

#include <algorithm>
#include <array>
#include <sstream>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr std::uint32_t kChangeEnvironment = 0x10;
constexpr std::uint32_t kChangeLightLinks = 0x200;

std::vector<std::string> nameTokens(const std::string& names) {
    std::vector<std::string> tokens;
    std::istringstream words(names);
    for (std::string word; words >> word;) tokens.push_back(std::move(word));
    return tokens;
}

}  // namespace

void HdKeloExporter::addGeometry(const SdfPath& path, HdKeloGeometryInterface* geometry) {
    const std::lock_guard hold(geometryRegistryMutex);
    // An existing entry wins: a second geometry under the same path is not stored until the first
    // is removed.
    geometryRegistry.try_emplace(path, geometry);
}

void HdKeloExporter::removeGeometry(const SdfPath& path) {
    const std::lock_guard hold(geometryRegistryMutex);
    geometryRegistry.erase(path);
}

// Returns null for an unknown path. The lock covers only the lookup, not the later use of the
// pointer.
HdKeloGeometryInterface* HdKeloExporter::findGeometry(const SdfPath& path) {
    const std::lock_guard hold(geometryRegistryMutex);
    const auto found = geometryRegistry.find(path);
    return found == geometryRegistry.end() ? nullptr : found->second;
}

// Splits `names` at whitespace and appends to `out` without clearing it. With `include` false it
// takes the geometries that match none of the tokens.
void HdKeloExporter::selectNodes(const std::string& names, std::vector<HdKeloGeometryInterface*>& out, bool include) {
    const std::vector<std::string> tokens = nameTokens(names);
    // Without tokens nothing matches, so there is nothing to include; with `include` false the
    // loop must still run, because then each geometry is taken.
    if (tokens.empty() && include) return;
    const std::lock_guard hold(geometryRegistryMutex);
    for (const auto& [path, geometry] : geometryRegistry) {
        const std::string& text = path.GetString();
        const bool matches = std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
            return token == text || matchNamePattern(token.c_str(), text.c_str(), true);
        });
        if (matches == include) out.push_back(geometry);
    }
}

void HdKeloExporter::collectNodePlugins(const std::string& names, HdKeloPluginSet& out, bool include) {
    std::vector<HdKeloGeometryInterface*> selected;
    selectNodes(names, selected, include);
    // Works on the collected pointers after selectNodes has released the registry lock; geometries
    // without a node handle are skipped.
    for (HdKeloGeometryInterface* geometry : selected)
        if (const Kelo::Plugin& node = geometry->getExportState().nodeHandle; node.handle) out.insert(node);
}

void HdKeloExporter::setEnvironmentGizmo(const SdfPath& path, HdKeloGeometryInterface* gizmo, bool enable) {
    const std::lock_guard hold(environmentVolumesMutex);
    // Only a real change to the table raises the bit: enabling a path that is already there, or
    // disabling one that is not, does not.
    const bool changed = enable ? environmentVolumes.try_emplace(path, gizmo).second : environmentVolumes.erase(path) > 0;
    if (changed) setChangeBits(kChangeEnvironment);
}

void HdKeloExporter::updateEnvironmentVolumes() {
    if (!sceneState.isTopLevel) return;
    const std::lock_guard hold(environmentVolumesMutex);
    std::vector<Kelo::Value> volumes;
    for (const auto& [path, gizmo] : environmentVolumes) {
        const HdKeloNode& state = gizmo->getExportState();
        // The kind is checked on each call from the gizmo's current export state, and a gizmo
        // without a node handle has no object to refer to.
        if (state.geometryKind != HdKeloGeometryKind::EnvironmentFogGizmo || !state.nodeHandle.handle) continue;
        volumes.emplace_back().setObjectId(state.nodeHandle.handle, KUtils::CharString());
    }
    for (const Kelo::Plugin& toon : toonVolumes()) volumes.emplace_back().setObjectId(toon.handle, KUtils::CharString());
    if (volumes.empty()) return;
    const Kelo::Plugin settings = findFirstPluginOfType("SettingsEnvironment");
    writeDirect(settings, "environment_volume", volumes);
}

// An empty filter lets every tag through, and an empty tag passes whatever the filter holds.
bool HdKeloExporter::isRenderTagActive(const TfToken& tag) {
    return activeRenderTags.empty() || tag.IsEmpty() || activeRenderTags.contains(tag);
}

// True only when filtering is on and the name is new. With filtering off the && stops before the
// insert, so the name is not recorded.
bool HdKeloExporter::requirePrimvar(const TfToken& name) {
    return renderSettings.filterPrimvars.effective() && requiredPrimvars.insert(name).second;
}

bool HdKeloExporter::isPrimvarRequired(const TfToken& name) {
    return !renderSettings.filterPrimvars.effective() || requiredPrimvars.contains(name);
}

PXR_NS::TfToken HdKeloExporter::mapPrimvarName(const TfToken& name) { return HdKeloTokens::mapPrimvarName(name); }

// Rewrites `name` in place, even when the answer is false. `userAttributeNames` is compared with
// the mapped name, so it has to hold "uv" and not "st".
bool HdKeloExporter::isUserAttribute(const std::set<TfToken>& userAttributeNames, TfToken& name) {
    // Object ids and labels always reach the renderer, under its own names.
    static const std::array<std::pair<TfToken, TfToken>, 3> renamed{{
        {TfToken("kelo:ObjProperties_objectID"), TfToken("Kelo_ObjectID")},
        {TfToken("kelo:ObjProperties_sssID"), TfToken("Kelo_SSS_SurfaceID")},
        {TfToken("kelo:lpe_label"), TfToken("lpe_label")},
    }};
    name = HdKeloTokens::mapPrimvarName(name);
    for (const auto& [from, to] : renamed) {
        if (name != from) continue;
        name = to;
        return true;
    }
    return isPrimvarRequired(name) || userAttributeNames.contains(name);
}

// Keyed by the path's text, so that find() can take a plain string. A second add under the same
// path keeps the first object.
void HdKeloExporterRegistries::ObjectRegistry::add(const SdfPath& path, void* object) {
    const std::lock_guard hold(mutex);
    objects.try_emplace(path.GetString(), object);
}

void HdKeloExporterRegistries::ObjectRegistry::remove(const SdfPath& path) {
    const std::lock_guard hold(mutex);
    objects.erase(path.GetString());
}

void* HdKeloExporterRegistries::ObjectRegistry::find(const std::string& path) {
    const std::lock_guard hold(mutex);
    const auto found = objects.find(path);
    return found == objects.end() ? nullptr : found->second;
}

// The lookup hands back a bare void*, so its users must know which type was registered.
void HdKeloExporter::registerNamedObject(const SdfPath& path, void* object) { namedObjects.add(path, object); }
void HdKeloExporter::unregisterNamedObject(const SdfPath& path) { namedObjects.remove(path); }
void* HdKeloExporter::findNamedObject(const std::string& path) { return namedObjects.find(path); }
// The pointer is turned into void* from HdKeloCameraInterface*, and findCamera casts back to
// exactly that type. Storing it as a derived class instead could shift the address. Lights follow
// the same rule.
void HdKeloExporter::registerCamera(const SdfPath& path, HdKeloCameraInterface* camera) {
    cameraRegistry.add(path, camera);
}
void HdKeloExporter::unregisterCamera(const SdfPath& path) { cameraRegistry.remove(path); }
HdKeloCameraInterface* HdKeloExporter::findCamera(const std::string& path) {
    return static_cast<HdKeloCameraInterface*>(cameraRegistry.find(path));
}

void HdKeloExporter::registerLight(const SdfPath& path, HdKeloLightInterface* light) { lightRegistry.add(path, light); }
void HdKeloExporter::unregisterLight(const SdfPath& path) { lightRegistry.remove(path); }
HdKeloLightInterface* HdKeloExporter::findLight(const std::string& path) {
    return static_cast<HdKeloLightInterface*>(lightRegistry.find(path));
}

void HdKeloExporter::addMeshLight(const SdfPath& path) {
    const std::lock_guard hold(lightPathsMutex);
    lightPaths.insert(path);
}

void HdKeloExporter::removeMeshLight(const SdfPath& path) {
    const std::lock_guard hold(lightPathsMutex);
    lightPaths.erase(path);
}

bool HdKeloExporter::isMeshLight(const SdfPath& path) {
    const std::lock_guard hold(lightPathsMutex);
    return lightPaths.contains(path);
}

void HdKeloExporter::setLightLinking(const Kelo::Plugin& node, const VtArray<TfToken>& categories,
                                     const SdfPath& path) {
    const std::lock_guard hold(lightLinkCategoriesMutex);
    // An empty array drops the entry and raises the bit, even if no entry was there.
    if (categories.empty()) {
        lightLinkCategories.erase(path);
        setChangeBits(kChangeLightLinks);
        return;
    }
    // The set removes order and duplicates, so {b, a, a} equals a stored {a, b} and does not count
    // as a change.
    std::set<TfToken> named;
    for (const TfToken& category : categories)
        if (!category.IsEmpty()) named.insert(category);
    LightLinkEntry& entry = lightLinkCategories[path];
    // Stored before the comparison, so a new node under unchanged categories is kept, though it
    // raises no bit.
    entry.node = node;
    if (entry.categories == named) return;
    entry.categories = std::move(named);
    setChangeBits(kChangeLightLinks);
}

void HdKeloExporter::removeLightLinking(const SdfPath& path) {
    const std::lock_guard hold(lightLinkCategoriesMutex);
    lightLinkCategories.erase(path);
    setChangeBits(kChangeLightLinks);
}

void HdKeloExporter::setLightLinkToken(const Kelo::Plugin& light, const TfToken& token, int kind) {
    const bool shadow = kind == 1;
    // Table and mutex are picked by the same flag and must stay paired. Only kind 1 means shadow;
    // other values use the light table.
    auto& tokens = shadow ? shadowLinkTokens : lightLinkTokens;
    const std::lock_guard hold(shadow ? shadowLinkTokensMutex : lightLinkTokensMutex);
    // try_emplace leaves an existing token alone, so the old one can still be compared before it
    // is overwritten.
    const auto [entry, inserted] = tokens.try_emplace(light.handle, token);
    const bool changed = inserted || entry->second != token;
    entry->second = token;
    if (changed) setChangeBits(kChangeLightLinks);
}

void HdKeloExporter::addFieldUser(const SdfPath& field, HdKeloGeometryInterface* volume) {
    const std::lock_guard hold(volumeRegistrationsMutex);
    volumeRegistrations[field.GetString()].insert(volume);
}

void HdKeloExporter::removeFieldUser(HdKeloGeometryInterface* volume) {
    const std::lock_guard hold(volumeRegistrationsMutex);
    // A volume may be listed under several fields, so each set is searched; emptied sets stay in
    // the map.
    for (auto& [field, volumes] : volumeRegistrations) volumes.erase(volume);
}

void HdKeloExporter::markFieldUsersDirty(HdChangeTracker& tracker, const SdfPath& field, HdDirtyBits bits) {
    const std::lock_guard hold(volumeRegistrationsMutex);
    const auto found = volumeRegistrations.find(field.GetString());
    if (found == volumeRegistrations.end()) return;
    // Dereferences each volume under the lock, so a volume must be taken out with removeFieldUser
    // before it is destroyed.
    for (HdKeloGeometryInterface* volume : found->second) tracker.MarkRprimDirty(volume->getRprim()->GetId(), bits);
}

void HdKeloExporter::addTextureFileUser(const std::string& file, const HdKeloMaterial* material,
                                        const Kelo::Plugin& texture) {
    // The same mutex guards textureFileUsers, textureUsers and syncedMaterials.
    const std::lock_guard hold(materialRegistryMutex);
    textureFileUsers[file][material].insert(texture);
}

void HdKeloExporter::addTextureUser(const std::string& file, const Kelo::Plugin& texture) {
    const std::lock_guard hold(materialRegistryMutex);
    textureUsers[file].insert(texture);
}

void HdKeloExporter::setMaterialSynced(const SdfPath& material, bool synced) {
    const std::lock_guard hold(materialRegistryMutex);
    if (synced) syncedMaterials.insert(material);
    else syncedMaterials.erase(material);
}

void HdKeloExporter::forgetMaterial(const HdKeloMaterial* material) {
    const std::lock_guard hold(materialRegistryMutex);
    // The pointer serves only as a key and is not dereferenced. textureUsers has no material key
    // and keeps its entries.
    for (auto& [file, users] : textureFileUsers) users.erase(material);
}

// Takes no lock of its own, because setMaterialSynced does.
void HdKeloExporter::removeSyncedMaterial(const SdfPath& material) { setMaterialSynced(material, false); }

bool HdKeloExporter::isMaterialSynced(const SdfPath& material) {
    const std::lock_guard hold(materialRegistryMutex);
    return syncedMaterials.contains(material);
}

void HdKeloExporter::addAovBind(const HdSprim* material, const std::string& aov, const Kelo::PluginOutput& output) {
    const std::lock_guard hold(aovRegistriesMutex);
    // Grouped by AOV name and then by material; both levels are created on first use.
    aovBindRegistry[aov].outputs[material].insert(output);
}

void HdKeloExporter::addAovExtraTex(const std::string& aov, const Kelo::PluginOutput& output) {
    const std::lock_guard hold(aovRegistriesMutex);
    aovExtraTexRegistry[aov].insert(output);
}

// Returns a copy made under the lock, so the caller can walk it while other threads add binds. An
// unknown AOV gives an empty record and, unlike operator[], creates no entry.
HdKeloAovBindRecord HdKeloExporter::aovBinds(const std::string& aov) const {
    const std::lock_guard hold(aovRegistriesMutex);
    const auto found = aovBindRegistry.find(aov);
    return found == aovBindRegistry.end() ? HdKeloAovBindRecord{} : found->second;
}

HdKeloOutputSet HdKeloExporter::aovExtraTextures(const std::string& aov) const {
    const std::lock_guard hold(aovRegistriesMutex);
    const auto found = aovExtraTexRegistry.find(aov);
    return found == aovExtraTexRegistry.end() ? HdKeloOutputSet{} : found->second;
}
