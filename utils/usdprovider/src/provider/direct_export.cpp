/*
 * Turns a USD stage into renderer plugins, working on an in-memory stage layered over the caller's
 * so that edits made here stay out of the source layers. An export builds that working stage,
 * picks a root prim, applies an optional transform, then hands an exporter, the root and a time to
 * a run callback that does the traversal. The exporter creates parameters from prim attributes and
 * keeps plugins in named caches, which are gathered into the caller's result at the end.
 * Parameters belong to a store supplied by the caller, so they outlast the exporter, which is
 * local to one export.
 */
#include "usdprovider/direct_export.h"

#include "usdprovider/direct/stage_time_settings.h"
#include "usdprovider/plugin_table_entries.h"

#include "hdKelo/token_set.h"
#include "hdKelo/usd_functions.h"

#include <kelo/parameter_list.h>
#include <kelo/scene.h>
#include <kutils/params/def_list_params.h>
#include <kutils/plugin_host/plugin_manager.h>
#include <kutils/reporting/progress_callback.h>

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/sdf/path.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdGeom/xformOp.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// The LightMesh type reads its renderer parameters from primvars.
constexpr std::uint64_t kLightMeshTypeId = 2009040601;

// Layer fields of the pseudo-root that are structure, not stage metadata.
bool isStageMetadata(const TfToken& field) {
    // The working stage has its own sublayer list by the time metadata is copied. Letting
    // "subLayers" through would overwrite the entry that links it to the source.
    return field != TfToken("subLayers") && field != TfToken("subLayerOffsets") &&
           field != TfToken("primChildren");
}

}  // namespace

Plugin* DefKeloUsdPlugMan::createPluginById(std::uint64_t typeId) { return _manager.newPlugin(typeId, nullptr, nullptr); }

Plugin* DefKeloUsdPlugMan::createPluginByType(const char* typeName) {
    return _manager.newPluginByName(typeName, nullptr, nullptr);
}

Plugin* KeloSceneUsdPlugMan::createPluginById(std::uint64_t typeId) { return _scene.newPlugin(typeId, nullptr); }

Plugin* KeloSceneUsdPlugMan::createPluginByType(const char* typeName) { return _scene.newPlugin2(typeName, nullptr); }

KeloUsdDirectExportTokens::KeloUsdDirectExportTokens()
    : st("st", TfToken::Immortal),
      TextureCoordinate("TextureCoordinate", TfToken::Immortal),
      Color("Color", TfToken::Immortal),
      uv("uv", TfToken::Immortal),
      visibility("visibility", TfToken::Immortal),
      kelo("kelo", TfToken::Immortal),
      mtlx("mtlx", TfToken::Immortal),
      vertex("vertex", TfToken::Immortal),
      faceVarying("faceVarying", TfToken::Immortal),
      allTokens{st, TextureCoordinate, Color, uv, visibility, kelo, mtlx, vertex, faceVarying} {}

const KeloUsdDirectExportTokens& keloUsdDirectExportTokens() {
    static HdKelo::TokenSetSlot<KeloUsdDirectExportTokens> slot;
    return slot.get();
}

// Seeds the material cache with plugins the caller already has, under their existing names.
// Entries that are null or lack the material interface are left out, and the other caches start
// without them.
KeloUsdDirectExporter::KeloUsdDirectExporter(KeloUsdPlugMan& plugMan, ParameterOwnership& store,
                                             const KeloUsdExportOptions& options, BitmapTextureHook texture)
    : _plugMan(plugMan), _store(store), _options(options), _texture(std::move(texture)) {
    if (!options.existingPlugins) return;
    forEachPluginEntry(*options.existingPlugins, [this](const char* name, Plugin* plugin) {
        if (plugin && plugin->getInterface(kMaterialInterfaceId)) cache(materialCache).insert(name, plugin);
    });
}

// Without a filter everything passes, even a null name. With one, a null or empty name is refused
// before the filter is asked.
int KeloUsdDirectExporter::acceptsPlugin(const char* typeName) const {
    if (!_options.filter) return 1;
    if (!typeName || !*typeName) return 0;
    CharString reason;
    return _options.filter->acceptPluginType(CharString(typeName), reason, 0);
}

// Stores two strings, the prim's own name and then its full path behind the prefix. For a prim at
// /World/Ball with prefix "scene" they are "Ball" and "scene/World/Ball". The plugin receives a
// raw pointer and the store takes ownership afterwards, so the store has to outlive the plugin's
// use of it.
void KeloUsdDirectExporter::setSceneName(const UsdPrim& prim, Plugin* plugin, const char* pathPrefix) {
    KeloPluginInterface* target = getKeloPluginInterface(plugin);
    if (!target) return;
    auto names = std::make_unique<DefStringListParam>("scene_name", 0);
    names->setString(prim.GetName().GetText(), -1, 0.0);
    names->setString((pathPrefix + prim.GetPath().GetString()).c_str(), -1, 0.0);
    target->setParameter(names.get());
    _store.adopt(std::move(names));
}

void KeloUsdDirectExporter::addSceneName(const UsdPrim& prim, Plugin* plugin) { setSceneName(prim, plugin, ""); }

void KeloUsdDirectExporter::addSceneNameWithPrefix(const UsdPrim& prim, Plugin* plugin) {
    setSceneName(prim, plugin, "scene");
}

// The plugin's parameter definitions drive the loop, not the prim's attributes, so an attribute
// without a matching definition is ignored. A parameter with no valid attribute is not set at all,
// which leaves the plugin's current value in place.
void KeloUsdDirectExporter::importKeloAttributes(const UsdPrim& prim, Plugin* plugin) {
    KeloPluginInterface* target = getKeloPluginInterface(plugin);
    KeloParameterList* list = target ? target->getParameterList() : nullptr;
    const KeloParameterListDesc* params = list ? list->getListDesc() : nullptr;
    const char* typeName = getPluginTypeName(plugin);
    if (!params || !typeName) return;
    const std::string prefix = getPluginTypeHandle(plugin) == kLightMeshTypeId ? "primvars:kelo" : "kelo";
    for (int i = 0; i < params->getNumParamDefs(); ++i) {
        const KeloParamDef* def = params->getParamDef(i);
        if (!def || !def->name) continue;
        const UsdAttribute attribute = KeloUsd::getNamespacedAttribute(prim, prefix, typeName, def->name);
        if (!attribute.IsValid()) continue;
        if (KeloPluginParameter* param = makeParameter(attribute, *def)) target->setParameter(param);
    }
}

// The raw pointer is taken before the move, because the unique_ptr is empty once the store has it.
KeloPluginParameter* KeloUsdDirectExporter::adopt(std::unique_ptr<KeloPluginParameter> parameter) {
    KeloPluginParameter* const kept = parameter.get();
    _store.adopt(std::move(parameter));
    return kept;
}

KeloPluginParameter* KeloUsdDirectExporter::makeParameter(const UsdAttribute& attribute,
                                                         const KeloParamDef& description) {
    return makeUsdParameter(attribute, description, _store, _texture);
}

// Edits go to the new in-memory root layer, which is stronger than the source root layer beneath
// it. Sublayers bring in prims but not stage metadata, which USD reads from the root and session
// layers of a stage, hence the copying at the end.
UsdStageRefPtr makeWorkingStage(const UsdStageRefPtr& source) {
    UsdStageRefPtr working = UsdStage::CreateInMemory();
    working->GetRootLayer()->InsertSubLayerPath(source->GetRootLayer()->GetIdentifier());
    working->GetSessionLayer()->InsertSubLayerPath(source->GetSessionLayer()->GetIdentifier());
    // Muting belongs to a stage and does not travel with its layers. Without this step, content
    // muted in the source would reappear in the working stage.
    for (const std::string& muted : source->GetMutedLayers()) {
        const SdfLayerHandle layer = SdfLayer::FindRelativeToLayer(source->GetRootLayer(), muted);
        if (layer && source->IsLayerMuted(layer->GetIdentifier())) working->MuteLayer(layer->GetIdentifier());
    }
    const UsdPrim from = source->GetPseudoRoot();
    const UsdPrim to = working->GetPseudoRoot();
    if (from.IsValid() && to.IsValid()) {
        for (const TfToken& field : source->GetRootLayer()->ListFields(SdfPath::AbsoluteRootPath())) {
            VtValue value;
            if (isStageMetadata(field) && from.GetMetadata(field, &value)) to.SetMetadata(field, value);
        }
    }
    return working;
}

void exportUsdStageToPlugins(KeloUsdPlugMan& plugMan, ParameterOwnership& store, const KeloUsdExportOptions& options,
                             DirectExportPasses& passes, UsdStageRefPtr& workingStage, BitmapTextureHook texture) {
    // Exports the root itself before walking the prims from it. The lambda holds the passes by
    // reference, which is enough because it is called before this function returns.
    const DirectExportRun run = [&passes](KeloUsdDirectExporter& exporter, const UsdPrim& root, double time) {
        passes.exportUsdObject(exporter, root, time, 0);
        passes.walkUsdPrims(exporter, root, nullptr, time);
    };
    exportUsdStageToPlugins(plugMan, store, options, run, workingStage, std::move(texture));
}

void exportUsdStageToPlugins(KeloUsdPlugMan& plugMan, ParameterOwnership& store, const KeloUsdExportOptions& options,
                             const DirectExportRun& run, UsdStageRefPtr& workingStage, BitmapTextureHook texture) {
    if (!options.stage) {
        // The request comes from outside: a missing stage is reported, not fatal.
        if (options.progress) options.progress->messageLevel9998("%s", "USD export: the request has no stage\n");
        workingStage = nullptr;
        return;
    }
    UsdStageRefPtr working = makeWorkingStage(options.stage);
    KeloUsdDirectExporter exporter(plugMan, store, options, std::move(texture));

    UsdPrim root = working->GetPseudoRoot();
    // An empty, malformed or unknown path falls back to the pseudo-root, so the whole stage is
    // exported instead of nothing.
    if (options.rootPrimPath.length() > 0 && SdfPath::IsValidPathString(options.rootPrimPath.ptr())) {
        const UsdPrim named = working->GetPrimAtPath(SdfPath(options.rootPrimPath.ptr()));
        if (named.IsValid()) root = named;
    }
    if (options.rootTransform) {
        // The pseudo-root cannot carry a transform, so the default prim stands in for it. If there
        // is no default prim, or the target is not xformable, the transform is skipped.
        const UsdPrim target = root.IsPseudoRoot() ? working->GetDefaultPrim() : root;
        if (const UsdGeomXformable xformable{target})
            xformable.AddTransformOp(UsdGeomXformOp::PrecisionDouble, TfToken(), false).Set(*options.rootTransform);
    }
    // NaN is how UsdTimeCode encodes the default time, so building a time code from this double
    // restores it. The test comes first because GetValue is not meant for a default time.
    const double time =
        options.time.IsDefault() ? std::numeric_limits<double>::quiet_NaN() : options.time.GetValue();

    run(exporter, root, time);
    // A whole stage brings its units and frames; a part placed in another
    // scene follows that scene's.
    if (root.IsPseudoRoot() && !options.rootTransform) exportStageTimeSettings(exporter, working);

    if (options.result) {
        // Gathers five caches into one table. Materials seeded from the caller's existing plugins
        // sit in the material cache too, so the result can hold plugins this export did not
        // create.
        for (const auto which : {KeloUsdDirectExporter::geometryCache, KeloUsdDirectExporter::materialCache,
                                 KeloUsdDirectExporter::shaderCache, KeloUsdDirectExporter::modifierCache,
                                 KeloUsdDirectExporter::cameraCache}) {
            forEachPluginEntry(exporter.cache(which), [&](const char* name, Plugin* plugin) {
                if (plugin) options.result->plugins.insert(name, plugin);
            });
        }
        // The result refers to the caller's own stage; the working stage is returned separately
        // through the last assignment, which also keeps it alive after this function ends.
        options.result->stage = options.stage;
    }
    workingStage = working;
}
