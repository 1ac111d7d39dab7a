// The direct walk from a USD stage to renderer plug-ins, without Hydra: the
// request and result, the adaptors through which plug-ins are made in a scene
// or in any plug-in manager, the exporter state with the operations its
// passes call for every plug-in, and the driver that prepares a private
// working stage and runs the two passes over the chosen root.
#pragma once

#include "usdsupport/usd_export.h"
#include "usdprovider/usd_param_factory.h"

#include <kutils/strings/charstring.h>
#include <kutils/containers/string_hash_map.h>

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/tf/token.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usd/timeCode.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Plugin;
class PluginManager;

namespace KUtils {
class KeloScene;
class ProgressCallback;
class ScenePluginFilter;
}  // namespace KUtils

// Where the walk makes its plug-ins. Plug-ins are made without a name.
class KeloUsdPlugMan {
public:
    virtual ~KeloUsdPlugMan() = default;
    virtual Plugin* createPluginById(std::uint64_t typeId) = 0;
    virtual Plugin* createPluginByType(const char* typeName) = 0;
};

class DefKeloUsdPlugMan final : public KeloUsdPlugMan {
public:
    explicit DefKeloUsdPlugMan(PluginManager& manager) : _manager(manager) {}
    Plugin* createPluginById(std::uint64_t typeId) override;
    Plugin* createPluginByType(const char* typeName) override;

private:
    PluginManager& _manager;
};

class KeloSceneUsdPlugMan final : public KeloUsdPlugMan {
public:
    explicit KeloSceneUsdPlugMan(KUtils::KeloScene& scene) : _scene(scene) {}
    Plugin* createPluginById(std::uint64_t typeId) override;
    Plugin* createPluginByType(const char* typeName) override;

private:
    KUtils::KeloScene& _scene;
};

// The state of one export, which its passes fill.
class KeloUsdDirectExporter {
public:
    enum Cache {
        geometryCache,
        nodeCache,
        materialCache,
        modifierCache,
        shaderCache,
        bitmapCache,
        mapChannelsCache,
        cameraCache,
        renderVarCache,
        kCacheCount
    };

    // Existing plug-ins that are materials enter the material cache by name.
    KeloUsdDirectExporter(KeloUsdPlugMan& plugMan, KUtils::ParameterOwnership& store,
                          const KeloUsdExportOptions& options, KUtils::BitmapTextureHook texture = {});

    KeloUsdPlugMan& plugMan() const { return _plugMan; }
    const KeloUsdExportOptions& options() const { return _options; }
    KeloUsdPluginTable& cache(Cache which) { return _caches[which]; }

    // 1 when a plug-in of the type may be made: always without a filter,
    // never for a null or empty name, else as the filter decides.
    int acceptsPlugin(const char* typeName) const;
    // Sets "scene_name" on the plug-in: the prim's name, then its path
    // (prefixed with "scene" by the second form).
    void addSceneName(const PXR_NS::UsdPrim& prim, Plugin* plugin);
    void addSceneNameWithPrefix(const PXR_NS::UsdPrim& prim, Plugin* plugin);
    // Sets every parameter of the plug-in's type that the prim carries as a
    // "kelo:<type>_<parameter>" (or "kelo:<type>:<parameter>") attribute.
    void importKeloAttributes(const PXR_NS::UsdPrim& prim, Plugin* plugin);
    // Hands a parameter to the request's owner; answers it for attaching.
    KUtils::KeloPluginParameter* adopt(std::unique_ptr<KUtils::KeloPluginParameter> parameter);
    KUtils::KeloPluginParameter* makeParameter(const PXR_NS::UsdAttribute& attribute,
                                               const KUtils::KeloParamDef& description);

private:
    void setSceneName(const PXR_NS::UsdPrim& prim, Plugin* plugin, const char* pathPrefix);

    KeloUsdPlugMan& _plugMan;
    KUtils::ParameterOwnership& _store;
    const KeloUsdExportOptions& _options;
    KUtils::BitmapTextureHook _texture;
    std::array<KeloUsdPluginTable, kCacheCount> _caches;
};

// The exporter's two passes over a root: the object pass, then the walk pass.
class DirectExportPasses {
public:
    // The plug-in that stands for the prim in the hierarchy, or null.
    virtual Plugin* exportUsdObject(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& root, double time,
                                    int prototypeFlag) = 0;
    // The same for a child of a prim that exportUsdObject found visible.
    virtual Plugin* exportUsdChild(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& child, double time,
                                   int prototypeFlag) {
        return exportUsdObject(exporter, child, time, prototypeFlag);
    }
    virtual void walkUsdPrims(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& root,
                              KUtils::KeloPluginParameter* parentTransform, double time) = 0;

protected:
    ~DirectExportPasses() = default;
};

// The type names the direct exporter compares with, made once.
struct KeloUsdDirectExportTokens {
    KeloUsdDirectExportTokens();
    PXR_NS::TfToken st, TextureCoordinate, Color, uv, visibility, kelo, mtlx, vertex, faceVarying;
    PXR_NS::TfTokenVector allTokens;
};
const KeloUsdDirectExportTokens& keloUsdDirectExportTokens();

// The stage the walk reads: an in-memory stage over the source's root and
// session layers with the source's muting and stage metadata; edits (the
// root transform) land in its own layers, never in the source's.
PXR_NS::UsdStageRefPtr makeWorkingStage(const PXR_NS::UsdStageRefPtr& source);

// Runs the passes of one export over its exporter. It is called once per
// export, so whatever state the passes keep lives exactly as long as the
// exporter they fill.
using DirectExportRun =
    std::function<void(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& root, double time)>;

// Exports the options' stage from its root through `run` and records the
// plug-ins made into the options' result; `workingStage` receives the stage
// the parameters read. A request without a stage exports nothing and says so.
void exportUsdStageToPlugins(KeloUsdPlugMan& plugMan, KUtils::ParameterOwnership& store,
                             const KeloUsdExportOptions& options, const DirectExportRun& run,
                             PXR_NS::UsdStageRefPtr& workingStage, KUtils::BitmapTextureHook texture = {});
// The same through `passes`: the object pass, then the walk pass.
void exportUsdStageToPlugins(KeloUsdPlugMan& plugMan, KUtils::ParameterOwnership& store,
                             const KeloUsdExportOptions& options, DirectExportPasses& passes,
                             PXR_NS::UsdStageRefPtr& workingStage, KUtils::BitmapTextureHook texture = {});
