// The render param of the Hydra path: the one gate through which every Hydra
// prim creates, finds, shares, deletes and writes renderer plug-ins. Every
// call into the renderer is made under the exporter's recursive mutex; the
// registries and caches have locks of their own, taken before that mutex.
//
// Prims hold the exporter through `HdKeloExporterInterface`
// (hdKelo/exporter/exporter_interface.h).
#pragma once

#include "hdKelo/exporter/environment_settings.h"
#include "hdKelo/exporter/exporter_interface.h"
#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/lights/light_filter_manager.h"
#include "hdKelo/settings/render_settings.h"
#include "hdKelo/exporter/sync_events.h"

#include "pxr/base/gf/matrix4d.h"
#include "pxr/imaging/hd/changeTracker.h"

#include <kutils/reporting/progress_callback.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class HdKeloExporter final : public HdKeloExporterInterface, public KfuLightFilterManager {
public:
    // `renderer` is the delegate's renderer pointer, read at each use, so the
    // renderer may be attached after the exporter exists.
    explicit HdKeloExporter(Kelo::KeloRenderer* const* renderer);
    HdKeloExporter(const HdKeloExporter&) = delete;
    HdKeloExporter& operator=(const HdKeloExporter&) = delete;
    ~HdKeloExporter() override;

    // Core.
    bool reservedQuery() override { return true; }
    bool hasRenderer() override;
    std::uint32_t takePendingChanges() override;
    void markDirty(std::uint32_t bits);
    // Takes ownership of the event.
    void pushSyncEvent(KfuSyncEvent* event);
    // Runs every queued event once, in queue order, then empties the queue.
    void runSyncEvents();
    void clearInstanceRecords();
    // The shared instance record of a prim under an instancer, made on first use.
    HdKeloInstanceCache& findInstanceRecord(const PXR_NS::SdfPath& primPath, const PXR_NS::SdfPath& instancerPath);
    // -1 when the prim is exported by itself (an instancer placing one copy
    // folds that copy into its transform samples), 0 when no copy is placed,
    // 1 when it is the prototype of several.
    int syncInstancing(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& instancerPath,
                       const PXR_NS::SdfPath& primPath, int motionSamples,
                       const std::set<PXR_NS::TfToken>& userAttributeNames, SampledValueMap& primvars,
                       HdKeloMatrixSamples& instancerTransforms) override;
    // The GeomInstancer plug-ins of an instanced rprim (see `exportInstancedPrim`).
    Kelo::Plugin exportInstances(PXR_NS::HdSceneDelegate* delegate, HdKeloNode& node,
                                 const HdKeloObjProperties& settings, const HdKeloInstanceRequest& request,
                                 int& sampleCount) override;
    void applySceneTransform(KUtils::Transform& transform) const;
    void log(int level, const std::string& text) const;
    // A warning to the log sink, whatever the debug level.
    void warn(const std::string& text) const;
    // An error to the log sink, whatever the debug level.
    void error(const std::string& text) const;
    bool getImageSize(int& width, int& height);
    Kelo::Plugin getClayMaterial() const { return clayMaterial; }
    // A token of a string the renderer handed out; the empty token for a
    // string it holds no text for.
    static PXR_NS::TfToken tokenFromString(const KUtils::CharString& text) {
        return text.ptr() ? PXR_NS::TfToken(text.ptr()) : PXR_NS::TfToken();
    }
    const Kelo::PluginMetaImpl* getPluginTypeMeta(const std::string& type);
    // The description of the plug-in's type, from the plug-in's own
    // renderer; null for an empty reference, one without a renderer, or a
    // type the renderer does not describe.
    const Kelo::PluginMetaImpl* getPluginTypeObject(const Kelo::Plugin& plugin) override { return pluginMetaOf(plugin); }
    Kelo::Plugin getOrCreateSingletonPlugin(const std::string& name, const std::string& type);
    Kelo::Plugin findFirstPluginOfType(const std::string& type);
    int motionSampleCount(int count, bool isStatic) override;
    // The settings of the prim's bound material, the prim recorded as one of
    // its users (see `boundMaterialExportSettings`).
    HdKeloPrimExportSettings getPrimExportSettings(PXR_NS::HdSceneDelegate* delegate,
                                                   const PXR_NS::SdfPath& primPath) override;
    // The settings of the material at `materialPath` (see `HdKeloPrimExportSettings::fromMaterial`).
    HdKeloPrimExportSettings getMaterialExportSettings(PXR_NS::HdSceneDelegate* delegate,
                                                       const PXR_NS::SdfPath& materialPath);
    Kelo::KeloRenderer* getRenderer() const { return *renderer; }
    // The mutex every plug-in operation takes, for callers that make several
    // writes one change.
    std::recursive_mutex& pluginMutex() { return mutex; }
    // The time-sampled transform of a plug-in, with its sample count where
    // the type keeps one; one timed write per sample when there are several.
    void exportTransform(const Kelo::Plugin& plugin, const HdKeloMatrixSamples& samples, int flags);
    void exportTransformSamples(const Kelo::Plugin& plugin, const HdKeloMatrixSamples& samples, int flags) override {
        exportTransform(plugin, samples, flags);
    }
    // The transforms of one element of time-sampled matrix arrays.
    void exportIndexedTransformSamples(const Kelo::Plugin& plugin, const HdKeloMatrixArraySamples& samples,
                                       int element, int flags) override;
    std::uint32_t changes() const;

    // Plug-in lifetime and caches.
    Kelo::Plugin getOrCreatePlugin(const std::string& name, const char* type, bool unused = false) override;
    Kelo::Plugin getOrCreatePluginOfType(const std::string& name, const std::string& type,
                                         bool unused = false) override;
    Kelo::Plugin findPlugin(const char* name) override;
    Kelo::Plugin findPluginByName(const std::string& name) override;
    void deletePluginByName(const char* name) override;
    void deletePlugin(Kelo::Plugin& plugin) override;
    void deletePluginSet(HdKeloPluginSet& plugins);
    // Toon volumes: the interface's slots, kept by the light-filter manager.
    // A material's toon volume is a scene-wide target; a prim's own volume
    // is registered with the names of the objects it outlines.
    void setToonTarget(const Kelo::Plugin& volume, bool on) override {
        KfuLightFilterManager::registerGlobalVolume(volume, on);
    }
    void setToonNames(const Kelo::Plugin& toon, const std::string& names, bool add) override {
        KfuLightFilterManager::registerPrimToon(toon, names, add);
    }
    void syncToon(const PXR_NS::SdfPath& path, HdKeloGeometryInterface& prim, Kelo::Plugin& toon) override {
        KfuLightFilterManager::syncPrimToon(path, prim, toon);
    }
    void applyToonSettings(Kelo::Plugin& toon) override { KfuLightFilterManager::applyToonSettings(toon); }
    void finalize(const PXR_NS::SdfPath& path, HdKeloNode& exportState, bool unused = false) override;
    Kelo::Plugin* registerCachedPlugin(HdKeloGeometryCache& cache, const PXR_NS::SdfPath& path, std::uint64_t key,
                                       const Kelo::Plugin* plugin);
    Kelo::Plugin* useCachedPlugin(HdKeloGeometryCache& cache, const PXR_NS::SdfPath& path, std::uint64_t key);
    void releaseCachedPlugin(HdKeloGeometryCache& cache, const PXR_NS::SdfPath& path, std::uint64_t key);
    void getOrCreateCachedPlugin(HdKeloGeometryCache& cache, const PXR_NS::SdfPath& path, Kelo::Plugin*& cached,
                                 std::uint64_t& currentKey, std::uint64_t newKey,
                                 HdKeloCreatePluginCallback& callback);
    Kelo::Plugin* registerCachedGeometry(const PXR_NS::SdfPath& path, std::uint64_t key,
                                         const Kelo::Plugin* plugin) override;
    Kelo::Plugin* useCachedGeometry(const PXR_NS::SdfPath& path, std::uint64_t key) override;
    void releaseCachedGeometry(const PXR_NS::SdfPath& path, std::uint64_t key) override;
    void getOrCreateGeometry(const PXR_NS::SdfPath& path, HdKeloNode& exportState, std::uint64_t key,
                             HdKeloCreatePluginCallback& callback) override;
    void getOrCreateDisplacedGeometry(const PXR_NS::SdfPath& path, HdKeloNode& exportState, std::uint64_t key,
                                      HdKeloCreatePluginCallback& callback);
    void releaseDisplacedGeometry(const PXR_NS::SdfPath& path, HdKeloNode& exportState);
    // Copies the values the source plug-in holds, parameter by parameter of
    // its type, by the typed reads of its renderer; takes no exporter lock.
    void copyPluginParameters(const Kelo::Plugin& destination, const Kelo::Plugin& source);

    // Object properties of a prim: the record read from the source's primvars, and its hash.
    std::uint32_t readObjectProperties(const SampledValueMap& source, HdKeloObjProperties& properties) override;
    // The object-properties plug-in of a record; empty when it needs none.
    Kelo::Plugin exportObjectProperties(const PXR_NS::SdfPath& path, const HdKeloObjProperties& record) override;

    // Names.
    std::string getPluginName(const PXR_NS::SdfPath& path) override;
    void setSceneName(const PXR_NS::SdfPath& path, const Kelo::Plugin& plugin, bool stripPrototypeRoot) override;

    // Typed setters.
#define HD_KELO_OVERRIDE_STR_SETTER(Kind, Type) \
    bool set##Kind##Str(const Kelo::Plugin& plugin, const std::string& name, Type value) override;
#define HD_KELO_OVERRIDE_SETTER(Name, Type) bool Name(const Kelo::Plugin& plugin, const char* name, Type value) override;
#define HD_KELO_OVERRIDE_TIMED_STR_SETTER(Kind, Type) \
    bool set##Kind##AtTimeStr(const Kelo::Plugin& plugin, const std::string& name, Type value, float time) override;
#define HD_KELO_OVERRIDE_TIMED_SETTER(Kind, Type) \
    bool set##Kind##AtTime(const Kelo::Plugin& plugin, const char* name, Type value, float time) override;
    HD_KELO_SETTER_KINDS(HD_KELO_OVERRIDE_STR_SETTER)
    HD_KELO_NAMED_SETTERS(HD_KELO_OVERRIDE_SETTER)
    HD_KELO_SETTER_KINDS(HD_KELO_OVERRIDE_TIMED_STR_SETTER)
    HD_KELO_SETTER_KINDS_BUT_TRANSFORM_LIST(HD_KELO_OVERRIDE_TIMED_SETTER)
#undef HD_KELO_OVERRIDE_STR_SETTER
#undef HD_KELO_OVERRIDE_SETTER
#undef HD_KELO_OVERRIDE_TIMED_STR_SETTER
#undef HD_KELO_OVERRIDE_TIMED_SETTER

    // Writes every parameter of the plug-in's type that the delegate answers
    // for "kelo:<type>_<parameter>".
    void exportPluginAttributes(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                                HdKeloAttributeSource source, const Kelo::Plugin& plugin);
    // Writes every parameter of the plug-in's type that `settings` holds as
    // "kelo:<type>_<parameter>".
    void applyBakeParams(const Kelo::Plugin& plugin, const HdKeloPrimvarValueMap& settings);

    // Values from USD values.
    void setPluginValue(const Kelo::Plugin& plugin, const Kelo::PluginMetaImpl* meta, const std::string& name,
                        const PXR_NS::VtValue& value, int index) override;
    void setIntListFromVtValue(const Kelo::Plugin& plugin, const std::string& name, const PXR_NS::VtValue& value,
                               int index);
    void setFloatListFromVtValue(const Kelo::Plugin& plugin, const std::string& name,
                                 const PXR_NS::VtValue& value, int index);
    // With `apply` set, writes the descriptor's default value (nothing for
    // an empty default or no descriptor).
    void resetParamToDefault(const Kelo::Plugin& plugin, const std::string& name,
                             const Kelo::PropertyMetaImpl* descriptor, bool apply);
    void setStringListFromVtValue(const Kelo::Plugin& plugin, const std::string& name,
                                  const PXR_NS::VtValue& value, int index);

    // Plug-ins made by the exporter.
    HdKeloDisplayColorMaterial getDisplayColorMaterial(const PXR_NS::SdfPath& path,
                                                       const HdKeloPrimvarValueMap& primvars,
                                                       int colourChannel = -1, int opacityChannel = -1) override;
    Kelo::Plugin getNodeGeometry(const PXR_NS::SdfPath& path, HdKeloNode& exportState,
                                 const HdKeloObjProperties& objectProperties, bool smoothed, bool displaced) override;
    void makeRayserverInstance(Kelo::Plugin* entry) override;
    Kelo::Plugin wrapInRayserver(HdKeloNode& exportState, const Kelo::Plugin& source,
                                 const std::string& baseName) override;
    Kelo::Plugin* getRenderView();
    void deleteRenderView();
    Kelo::Plugin getSimulationVolumeShader();

    // Scene-wide built-ins.
    void createClayMaterial();
    Kelo::Plugin getSampler();
    void updateAAFilter();
    void registerHairPlugin(int key, const Kelo::Plugin& hair);
    void writeCylinderMesh(const Kelo::Plugin& mesh, float radius, float length, int segments, bool capped);
    void setCurrentFrame(double frame);
    void markSkipNode(const Kelo::Plugin& plugin);
    void setActiveCameraState(const HdKeloCameraState& state);
    PXR_NS::SdfPath getActiveCameraPath() const;
    // The camera state exported last (constructor defaults before the first).
    const HdKeloCameraState& lastCameraState() const { return lastExportedCamera; }
    void storeCameraState(const HdKeloCameraState& state) { lastExportedCamera = state; }
    // The scene's SettingsOutput plug-in, made as "kfuSettingsOutput" when there is none.
    Kelo::Plugin getSettingsOutput();

    // The environment. A dome light's sync reads its environment attributes
    // and writes the environment settings, only in a top-level scene: a
    // nested translation leaves its host's environment alone.
    void updateEnvironmentFromLight(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path);
    // Offers a "SettingsEnvironment" render setting to the environment;
    // true when it was taken.
    bool setEnvironmentSetting(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value);
    const HdKeloEnvironmentSettings& environmentSettings() const { return environment; }

    // Registries.
    void addGeometry(const PXR_NS::SdfPath& path, HdKeloGeometryInterface* geometry) override;
    void removeGeometry(const PXR_NS::SdfPath& path) override;
    HdKeloGeometryInterface* findGeometry(const PXR_NS::SdfPath& path) override;
    void selectNodes(const std::string& names, std::vector<HdKeloGeometryInterface*>& out, bool include) override;
    void collectNodePlugins(const std::string& names, HdKeloPluginSet& out, bool include);
    void setEnvironmentGizmo(const PXR_NS::SdfPath& path, HdKeloGeometryInterface* gizmo, bool enable) override;
    // Tells a top-level scene's environment which fog gizmos and toons it holds.
    void updateEnvironmentVolumes();
    bool isRenderTagActive(const PXR_NS::TfToken& tag) override;
    bool requirePrimvar(const PXR_NS::TfToken& name) override;
    bool isPrimvarRequired(const PXR_NS::TfToken& name) override;
    // Whether a primvar becomes a user attribute, under the renderer's name
    // that `name` is rewritten to.
    bool isUserAttribute(const std::set<PXR_NS::TfToken>& userAttributeNames, PXR_NS::TfToken& name) override;
    PXR_NS::TfToken mapPrimvarName(const PXR_NS::TfToken& name) override;
    void registerNamedObject(const PXR_NS::SdfPath& path, void* object) override;
    void unregisterNamedObject(const PXR_NS::SdfPath& path) override;
    void* findNamedObject(const std::string& path);
    void registerCamera(const PXR_NS::SdfPath& path, HdKeloCameraInterface* camera);
    void unregisterCamera(const PXR_NS::SdfPath& path);
    HdKeloCameraInterface* findCamera(const std::string& path);
    // Light sprims by path; a registered path keeps its first light.
    void registerLight(const PXR_NS::SdfPath& path, HdKeloLightInterface* light);
    void unregisterLight(const PXR_NS::SdfPath& path);
    HdKeloLightInterface* findLight(const std::string& path);
    void addMeshLight(const PXR_NS::SdfPath& path) override;
    void removeMeshLight(const PXR_NS::SdfPath& path) override;
    bool isMeshLight(const PXR_NS::SdfPath& path);
    void setLightLinking(const Kelo::Plugin& node, const PXR_NS::VtArray<PXR_NS::TfToken>& categories,
                         const PXR_NS::SdfPath& path) override;
    void removeLightLinking(const PXR_NS::SdfPath& path) override;
    void setLightLinkToken(const Kelo::Plugin& light, const PXR_NS::TfToken& token, int kind);
    // Material registries.
    void addTextureFileUser(const std::string& file, const HdKeloMaterial* material, const Kelo::Plugin& texture);
    void addTextureUser(const std::string& file, const Kelo::Plugin& texture);
    void setMaterialSynced(const PXR_NS::SdfPath& material, bool synced);
    void forgetMaterial(const HdKeloMaterial* material);
    void removeSyncedMaterial(const PXR_NS::SdfPath& material);
    bool isMaterialSynced(const PXR_NS::SdfPath& material);
    // Read without a lock by the texture code, which runs when no material syncs.
    const HdKeloTextureFileUsers& getTextureFileUsers() const { return textureFileUsers; }
    const HdKeloTextureUsers& getTextureUsers() const { return textureUsers; }
    HdKeloObjProperties& getObjectPropertiesDefaults() { return sceneState.objectPropertiesDefaults; }

    // AOV registries, keyed by AOV name: outputs a material binds to an AOV,
    // and the extra-texture outputs of the whole scene. Equal outputs are
    // kept once.
    void addAovBind(const PXR_NS::HdSprim* material, const std::string& aov, const Kelo::PluginOutput& output);
    void addAovExtraTex(const std::string& aov, const Kelo::PluginOutput& output);
    // Copies of the registries' entries; empty for an AOV nothing was bound to.
    HdKeloAovBindRecord aovBinds(const std::string& aov) const;
    HdKeloOutputSet aovExtraTextures(const std::string& aov) const;

    // Render channels: every parameter of the channel's type (but those
    // skipped) that the render variable's settings name, then the extra
    // texture's settings of a "RenderChannelExtraTex".
    void applyAovParams(const Kelo::Plugin& plugin, const HdKeloRenderVar& variable,
                        const std::set<std::string>& skip);
    void applyExtraTexParams(const HdKeloRenderVar& variable, const Kelo::Plugin& plugin);

    // The volumes that read a field prim.
    void addFieldUser(const PXR_NS::SdfPath& field, HdKeloGeometryInterface* volume);
    void removeFieldUser(HdKeloGeometryInterface* volume);
    void markFieldUsersDirty(PXR_NS::HdChangeTracker& tracker, const PXR_NS::SdfPath& field, PXR_NS::HdDirtyBits bits);

    // Output adaptors.
    Kelo::PluginOutput makeColorOutput(const Kelo::PluginOutput& output);
    Kelo::PluginOutput insertIntToFloat(const Kelo::PluginOutput& output);
    Kelo::PluginOutput adaptOutputToType(const Kelo::PluginOutput& output, int propertyType);
    Kelo::PluginOutput insertColorToFloat(const Kelo::PluginOutput& output);
    Kelo::PluginOutput insertVectorToColor(const Kelo::PluginOutput& output);
    Kelo::PluginOutput makeAColorOp(const Kelo::PluginOutput& output, const KUtils::AColor& color, int mode,
                                    const std::string& name, float multA, float multB);
    Kelo::PluginOutput multiplyOutputByAColor(const Kelo::PluginOutput& output, const KUtils::AColor& color,
                                              const std::string& name);
    Kelo::PluginOutput addAColorToOutput(const Kelo::PluginOutput& output, const KUtils::AColor& color,
                                         const std::string& name);
    Kelo::PluginOutput scaleOutput(const Kelo::PluginOutput& output, float factor, const std::string& name);
    Kelo::PluginOutput offsetOutput(const Kelo::PluginOutput& output, float offset, const std::string& name);

    // The log sink (not owned) and the render settings the delegate fills.
    KUtils::ProgressCallback* logSink = nullptr;
    // The layer that authors a prim of the stage, which warnings name; unset
    // where the driver has no stage.
    std::function<std::string(const PXR_NS::SdfPath&)> layerOf;
    HdKeloRenderSettings renderSettings{*this};
    HdKeloSceneState sceneState;
    bool sceneTransformEnabled = false;
    KUtils::Transform sceneTransform;
    // Copies of materials whose primvar readers read constant primvars, by
    // the copy's path (hdKelo/materials/primvar_read_material.h).
    struct PrimvarReadMaterials {
        std::mutex mutex;
        std::map<PXR_NS::SdfPath, Kelo::Plugin> byPath;
    } primvarReadMaterials;

private:
    template <class V>
    bool writeUntimed(const Kelo::Plugin& plugin, const std::string& name, const V& value);
    template <class V>
    bool writeTimed(const Kelo::Plugin& plugin, const std::string& name, const V& value, float offset);
    // A write straight to the renderer under the exporter mutex, when a
    // renderer is attached and the plug-in is set.
    template <class V>
    void writeDirect(const Kelo::Plugin& plugin, const std::string& name, const V& value) {
        if (!*renderer || !plugin.handle) return;
        const std::lock_guard hold(mutex);
        if (plugin.renderer) plugin.renderer->setParamValue(plugin.handle, name, value);
    }
    // Formats and writes a trace message only when its level is enabled.
    template <class Make>
    void trace(int level, Make&& make) const {
        if (logSink && renderSettings.debugLevel >= level) log(level, make());
    }
    void setChangeBits(std::uint32_t bits);
    // A USD matrix as a renderer transform, its row 3 the offset, in the stage's space.
    KUtils::Transform stageTransform(const PXR_NS::GfMatrix4d& matrix, int flags) const;
    // The same with the scene transform applied.
    KUtils::Transform rendererTransform(const PXR_NS::GfMatrix4d& matrix, int flags) const;
    Kelo::Plugin nodeGeometryOf(HdKeloGeometryCache& cache, Kelo::Plugin* entry);
    Kelo::PluginOutput insertAdapter(const Kelo::PluginOutput& input, const char* type, const char* suffix);
    Kelo::PluginOutput scalarStage(const Kelo::PluginOutput& output, float v, int colorMode, int floatMode,
                                   const std::string& name);

    Kelo::KeloRenderer* const* renderer;
    std::recursive_mutex mutex;
    std::atomic<std::int32_t> idleCounter{0};
    Kelo::Plugin clayMaterial;
    std::atomic<double> currentFrame{0.0};
    HdKeloCameraState lastExportedCamera;
    HdKeloEnvironmentSettings environment;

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

// Whether the output's plug-in type has a parameter `name` that is an output.
bool hasOutputParameter(const Kelo::PluginOutput& output, const std::string& name);
