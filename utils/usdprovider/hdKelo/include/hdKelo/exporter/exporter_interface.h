// What Hydra prims hold of the render param: `HdKeloExporterInterface`,
// whose virtual operations keep one fixed order, since outside rprim
// plug-ins call them, and the records and caches its operations take.
#pragma once

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/prims/camera_state.h"
#include "hdKelo/exporter/node.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/exporter/plugin_names.h"
#include "hdKelo/prims/prim_export_settings.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/renderParam.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/imaging/hd/timeSampleArray.h"
#include "pxr/usd/sdf/path.h"

#include <kutils/strings/charstring.h>
#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The kinds of the typed parameter setters, in their declared order. The
// timed setters of C-string names and the untimed ones leave out the
// transform list.
#define HD_KELO_SETTER_KINDS_BUT_TRANSFORM_LIST(X)          \
    X(VectorList, const Kelo::KUtils::VectorRefList&)       \
    X(ValueList, const Kelo::KUtils::ValueRefList&)         \
    X(IntList, const Kelo::KUtils::IntRefList&)             \
    X(FloatList, const Kelo::KUtils::FloatRefList&)         \
    X(ColorList, const Kelo::KUtils::ColorRefList&)         \
    X(StringList, const Kelo::KUtils::StringRefList&)       \
    X(CharString, const KUtils::CharString&)                \
    X(IntVector, const std::vector<int>&)                   \
    X(ValueVector, const std::vector<Kelo::Value>&)         \
    X(StringVector, const std::vector<std::string>&)        \
    X(Transform, const KUtils::Transform&)                  \
    X(PluginOutput, const Kelo::PluginOutput&)              \
    X(Plugin, const Kelo::Plugin&)                          \
    X(Matrix, const KUtils::Matrix&)                        \
    X(Color, const KUtils::Color&)                          \
    X(AColor, const KUtils::AColor&)                        \
    X(Vector, const KUtils::Vector&)                        \
    X(Value, const Kelo::Value&)                            \
    X(String, const std::string&)                           \
    X(Int, int)                                             \
    X(Float, float)                                         \
    X(Double, double)                                       \
    X(CString, const char*)                                 \
    X(Bool, bool)
#define HD_KELO_SETTER_KINDS(X)                              \
    X(TransformList, const Kelo::KUtils::TransformRefList&) \
    HD_KELO_SETTER_KINDS_BUT_TRANSFORM_LIST(X)
// The untimed setters of C-string names: the value-vector one is `setParam`,
// and the string setter comes before the generic-value one.
#define HD_KELO_NAMED_SETTERS(X)                              \
    X(setVectorList, const Kelo::KUtils::VectorRefList&)      \
    X(setValueList, const Kelo::KUtils::ValueRefList&)        \
    X(setIntList, const Kelo::KUtils::IntRefList&)            \
    X(setFloatList, const Kelo::KUtils::FloatRefList&)        \
    X(setColorList, const Kelo::KUtils::ColorRefList&)        \
    X(setStringList, const Kelo::KUtils::StringRefList&)      \
    X(setCharString, const KUtils::CharString&)               \
    X(setIntVector, const std::vector<int>&)                  \
    X(setParam, const std::vector<Kelo::Value>&)              \
    X(setStringVector, const std::vector<std::string>&)       \
    X(setTransform, const KUtils::Transform&)                 \
    X(setPluginOutput, const Kelo::PluginOutput&)             \
    X(setPlugin, const Kelo::Plugin&)                         \
    X(setMatrix, const KUtils::Matrix&)                       \
    X(setColor, const KUtils::Color&)                         \
    X(setAColor, const KUtils::AColor&)                       \
    X(setVector, const KUtils::Vector&)                       \
    X(setString, const std::string&)                          \
    X(setValue, const Kelo::Value&)                           \
    X(setInt, int)                                            \
    X(setFloat, float)                                        \
    X(setDouble, double)                                      \
    X(setCString, const char*)                                \
    X(setBool, bool)

// Makes the plug-in a content-keyed cache entry shares; an empty result
// means there is nothing to cache.
class HdKeloCreatePluginCallback {
public:
    virtual ~HdKeloCreatePluginCallback() = default;
    virtual void create(Kelo::Plugin& out) = 0;
};

// One plug-in shared by every prim whose content has the entry's key.
struct HdKeloCacheEntry : Kelo::Plugin {
    std::unordered_set<PXR_NS::SdfPath, PXR_NS::SdfPath::Hash> users;
    Kelo::Plugin rayserverInstance;
};

// Entries are never removed, so a pointer to one stays valid.
struct HdKeloGeometryCache {
    std::unordered_map<std::uint64_t, HdKeloCacheEntry> entries;
    std::recursive_mutex mutex;
};

// The scene's camera state and the scene-wide plug-ins the exporter keeps.
// The render-camera state is the prototype every render-camera export
// starts from: its path names the render camera (empty: none named).
struct HdKeloSceneState {
    HdKeloCameraState renderCameraState;
    HdKeloCameraState activeCameraState;
    HdKeloObjProperties objectPropertiesDefaults;
    Kelo::Plugin renderView;
    Kelo::Plugin unusedSlot;
    Kelo::Plugin simulationVolumeShader;
    Kelo::Plugin aaFilter;
    Kelo::Plugin sampler;
    int isTopLevel = 0;
    // Every frame of the stage is being synced as keys at its frame.
    bool keyingFrames = false;
    // Materials the scene brings as ready renderer plug-ins, by material prim path.
    std::unordered_map<PXR_NS::SdfPath, ::Plugin*, PXR_NS::SdfPath::Hash> materialPlugins;
};

// Plug-in outputs ordered by handle, then output name and flag, so a set
// keeps one of each.
struct HdKeloOutputLess {
    bool operator()(const Kelo::PluginOutput& a, const Kelo::PluginOutput& b) const {
        if (a.handle != b.handle) return std::less<>{}(a.handle, b.handle);
        if (a.output != b.output) return a.output < b.output;
        return a.flag < b.flag;
    }
};
using HdKeloOutputSet = std::set<Kelo::PluginOutput, HdKeloOutputLess>;

// The outputs bound to one AOV, per material (null for none), with the
// channel's storage choices.
struct HdKeloAovBindRecord {
    std::map<const PXR_NS::HdSprim*, HdKeloOutputSet> outputs;
    bool use32Bit = false;
    bool lossless = false;
};

using HdKeloPrimvarValueMap = std::unordered_map<PXR_NS::TfToken, PXR_NS::VtValue, PXR_NS::TfToken::HashFunctor>;

class HdKeloLightInterface;
class HdKeloMaterial;
struct HdKeloInstanceRequest;
class HdKeloRenderVar;

// Texture plug-ins by file name, and by file name and the material that uses them.
using HdKeloTextureUsers = std::unordered_map<std::string, HdKeloPluginSet>;
using HdKeloTextureFileUsers = std::unordered_map<std::string, std::unordered_map<const HdKeloMaterial*, HdKeloPluginSet>>;

class HdKeloExporterInterface : public PXR_NS::HdRenderParam {
public:
    ~HdKeloExporterInterface() override = default;
    virtual bool reservedQuery() = 0;
    virtual bool hasRenderer() = 0;
    virtual std::uint32_t takePendingChanges() = 0;
    virtual void finalize(const PXR_NS::SdfPath& path, HdKeloNode& exportState, bool unused) = 0;
    virtual void addGeometry(const PXR_NS::SdfPath& path, HdKeloGeometryInterface* geometry) = 0;
    virtual void removeGeometry(const PXR_NS::SdfPath& path) = 0;
    virtual Kelo::Plugin getNodeGeometry(const PXR_NS::SdfPath& path, HdKeloNode& exportState,
                                         const HdKeloObjProperties& objectProperties, bool smoothed,
                                         bool displaced) = 0;
    virtual HdKeloGeometryInterface* findGeometry(const PXR_NS::SdfPath& path) = 0;
    virtual void selectNodes(const std::string& names, std::vector<HdKeloGeometryInterface*>& out, bool include) = 0;
    virtual void setEnvironmentGizmo(const PXR_NS::SdfPath& path, HdKeloGeometryInterface* gizmo, bool enable) = 0;
    virtual bool isRenderTagActive(const PXR_NS::TfToken& tag) = 0;
    virtual bool requirePrimvar(const PXR_NS::TfToken& name) = 0;
    virtual bool isPrimvarRequired(const PXR_NS::TfToken& name) = 0;
    virtual bool isUserAttribute(const std::set<PXR_NS::TfToken>& userAttributeNames, PXR_NS::TfToken& name) = 0;
    virtual PXR_NS::TfToken mapPrimvarName(const PXR_NS::TfToken& name) = 0;
    virtual const Kelo::PluginMetaImpl* getPluginTypeObject(const Kelo::Plugin& plugin) = 0;
    // The diffuse material of a prim's displayColor: map channel
    // `colourChannel` of its mesh when that is not negative, else the
    // constant colour of `primvars`, else the clay material; as clear as
    // its displayOpacity (map channel `opacityChannel` when that is not
    // negative, else the constant one of `primvars`) when it has one.
    virtual HdKeloDisplayColorMaterial getDisplayColorMaterial(const PXR_NS::SdfPath& path,
                                                               const HdKeloPrimvarValueMap& primvars,
                                                               int colourChannel = -1, int opacityChannel = -1) = 0;
    virtual void registerNamedObject(const PXR_NS::SdfPath& path, void* object) = 0;
    virtual void unregisterNamedObject(const PXR_NS::SdfPath& path) = 0;
    virtual void addMeshLight(const PXR_NS::SdfPath& path) = 0;
    virtual void removeMeshLight(const PXR_NS::SdfPath& path) = 0;
    virtual void setLightLinking(const Kelo::Plugin& node, const PXR_NS::VtArray<PXR_NS::TfToken>& categories,
                                 const PXR_NS::SdfPath& path) = 0;
    virtual void removeLightLinking(const PXR_NS::SdfPath& path) = 0;
    virtual void setSceneName(const PXR_NS::SdfPath& path, const Kelo::Plugin& plugin, bool stripPrototypeRoot) = 0;
    virtual int syncInstancing(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& instancerPath,
                               const PXR_NS::SdfPath& primPath, int motionSamples,
                               const std::set<PXR_NS::TfToken>& userAttributeNames, SampledValueMap& primvars,
                               HdKeloMatrixSamples& instancerTransforms) = 0;
    virtual Kelo::Plugin exportInstances(PXR_NS::HdSceneDelegate* delegate, HdKeloNode& node,
                                         const HdKeloObjProperties& settings, const HdKeloInstanceRequest& request,
                                         int& sampleCount) = 0;
    virtual Kelo::Plugin* registerCachedGeometry(const PXR_NS::SdfPath& path, std::uint64_t key,
                                                 const Kelo::Plugin* plugin) = 0;
    virtual Kelo::Plugin* useCachedGeometry(const PXR_NS::SdfPath& path, std::uint64_t key) = 0;
    virtual void releaseCachedGeometry(const PXR_NS::SdfPath& path, std::uint64_t key) = 0;
    virtual void getOrCreateGeometry(const PXR_NS::SdfPath& path, HdKeloNode& exportState, std::uint64_t key,
                                     HdKeloCreatePluginCallback& callback) = 0;
    virtual void makeRayserverInstance(Kelo::Plugin* entry) = 0;
    virtual Kelo::Plugin wrapInRayserver(HdKeloNode& exportState, const Kelo::Plugin& source,
                                         const std::string& baseName) = 0;
    virtual std::uint32_t readObjectProperties(const SampledValueMap& source, HdKeloObjProperties& properties) = 0;
    virtual Kelo::Plugin exportObjectProperties(const PXR_NS::SdfPath& path, const HdKeloObjProperties& record) = 0;
    virtual std::string getPluginName(const PXR_NS::SdfPath& path) = 0;
    virtual int motionSampleCount(int count, bool isStatic) = 0;
    virtual HdKeloPrimExportSettings getPrimExportSettings(PXR_NS::HdSceneDelegate* delegate,
                                                           const PXR_NS::SdfPath& primPath) = 0;
    virtual void exportIndexedTransformSamples(const Kelo::Plugin& plugin, const HdKeloMatrixArraySamples& samples,
                                               int element, int flags) = 0;
    virtual void exportTransformSamples(const Kelo::Plugin& plugin, const HdKeloMatrixSamples& samples,
                                        int flags) = 0;
    virtual Kelo::Plugin getOrCreatePlugin(const std::string& name, const char* type, bool unused) = 0;
    virtual Kelo::Plugin getOrCreatePluginOfType(const std::string& name, const std::string& type, bool unused) = 0;
    virtual Kelo::Plugin findPlugin(const char* name) = 0;
    virtual Kelo::Plugin findPluginByName(const std::string& name) = 0;
    virtual void deletePluginByName(const char* name) = 0;
    virtual void deletePlugin(Kelo::Plugin& plugin) = 0;
    virtual void setToonTarget(const Kelo::Plugin& volume, bool on) = 0;
    virtual void setToonNames(const Kelo::Plugin& toon, const std::string& names, bool add) = 0;
    virtual void syncToon(const PXR_NS::SdfPath& path, HdKeloGeometryInterface& prim, Kelo::Plugin& toon) = 0;
    virtual void applyToonSettings(Kelo::Plugin& toon) = 0;

#define HD_KELO_DECLARE_STR_SETTER(Kind, Type) \
    virtual bool set##Kind##Str(const Kelo::Plugin& plugin, const std::string& name, Type value) = 0;
#define HD_KELO_DECLARE_SETTER(Name, Type) \
    virtual bool Name(const Kelo::Plugin& plugin, const char* name, Type value) = 0;
#define HD_KELO_DECLARE_TIMED_STR_SETTER(Kind, Type)                                                       \
    virtual bool set##Kind##AtTimeStr(const Kelo::Plugin& plugin, const std::string& name, Type value, \
                                      float time) = 0;
#define HD_KELO_DECLARE_TIMED_SETTER(Kind, Type) \
    virtual bool set##Kind##AtTime(const Kelo::Plugin& plugin, const char* name, Type value, float time) = 0;
    HD_KELO_SETTER_KINDS(HD_KELO_DECLARE_STR_SETTER)
    HD_KELO_NAMED_SETTERS(HD_KELO_DECLARE_SETTER)
    HD_KELO_SETTER_KINDS(HD_KELO_DECLARE_TIMED_STR_SETTER)
    HD_KELO_SETTER_KINDS_BUT_TRANSFORM_LIST(HD_KELO_DECLARE_TIMED_SETTER)
#undef HD_KELO_DECLARE_STR_SETTER
#undef HD_KELO_DECLARE_SETTER
#undef HD_KELO_DECLARE_TIMED_STR_SETTER
#undef HD_KELO_DECLARE_TIMED_SETTER

    virtual void setPluginValue(const Kelo::Plugin& plugin, const Kelo::PluginMetaImpl* meta,
                                const std::string& name, const PXR_NS::VtValue& value, int index) = 0;
};
