// A USD file written out as the stage the provider's export reads: the file's
// stage is exported into plug-ins of a scratch manager, and the working stage
// of that export is flattened into one layer.
#include "usdsupport/usd_scenes.h"

#include "usdsupport/usd_export.h"

#include <kelo/usd_support.h>
#include <kutils/plugin_host/plugin_manager.h>

#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/data.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usd/stage.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Keeps the export's parameters until the plug-ins using them are gone.
class ExportedStageParameters final : public KUtils::ParameterOwnership {
public:
    void adopt(std::unique_ptr<KUtils::KeloPluginParameter> parameter) override {
        kept.push_back(std::move(parameter));
    }

private:
    std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> kept;
};

using Renames = std::map<std::string, std::string>;

// The new name of the file `asset` resolves to on `attribute` at `time`;
// null when it keeps its own.
const std::string* renamedAsset(const PXR_NS::UsdAttribute& attribute, PXR_NS::UsdTimeCode time,
                                const Renames& renames) {
    PXR_NS::SdfAssetPath asset;
    if (!attribute.Get(&asset, time)) return nullptr;
    const auto found = renames.find(asset.GetResolvedPath());
    return found == renames.end() ? nullptr : &found->second;
}

// Gives the asset values of `attribute`'s spec in the flattened layer (its
// default and its samples, in the stage's times) the new names of the files
// they resolve to on the stage.
void renameAttributeAssets(const PXR_NS::UsdAttribute& attribute, const PXR_NS::SdfPath& spec,
                           PXR_NS::SdfLayer& flat, const Renames& renames) {
    using namespace PXR_NS;
    VtValue value;
    if (flat.HasField(spec, SdfFieldKeys->Default, &value) && value.IsHolding<SdfAssetPath>())
        if (const std::string* name = renamedAsset(attribute, UsdTimeCode::Default(), renames))
            flat.SetField(spec, SdfFieldKeys->Default, VtValue(SdfAssetPath(*name)));
    if (!flat.HasField(spec, SdfFieldKeys->TimeSamples, &value) || !value.IsHolding<SdfTimeSampleMap>()) return;
    SdfTimeSampleMap samples = value.UncheckedGet<SdfTimeSampleMap>();
    bool renamed = false;
    for (auto& [time, sample] : samples) {
        if (!sample.IsHolding<SdfAssetPath>()) continue;
        if (const std::string* name = renamedAsset(attribute, UsdTimeCode(time), renames)) {
            sample = VtValue(SdfAssetPath(*name));
            renamed = true;
        }
    }
    if (renamed) flat.SetField(spec, SdfFieldKeys->TimeSamples, VtValue(samples));
}

// Walks the prims as the flattening writes them, instance proxies at their
// own paths.
void renamePrimAssets(const PXR_NS::UsdPrim& prim, PXR_NS::SdfLayer& flat, const Renames& renames) {
    using namespace PXR_NS;
    for (const UsdAttribute& attribute : prim.GetAttributes())
        if (attribute.GetTypeName() == SdfValueTypeNames->Asset)
            renameAttributeAssets(attribute, prim.GetPath().AppendProperty(attribute.GetName()), flat, renames);
    for (const UsdPrim& child : prim.GetFilteredChildren(UsdTraverseInstanceProxies(UsdPrimAllPrimsPredicate)))
        renamePrimAssets(child, flat, renames);
}

// The stage flattened into one layer with its files renamed, written to
// `outputFile`.
bool writeFlattened(const PXR_NS::UsdStageRefPtr& stage, const char* outputFile,
                    const KUtils::UsdAssetRenames* renames) {
    const PXR_NS::SdfLayerRefPtr flat = stage->Flatten();
    if (!flat) return false;
    if (renames) {
        Renames byPath;
        for (int i = 0; i < renames->paths.count() && i < renames->names.count(); ++i)
            byPath.emplace(renames->paths[i].ptr() ? renames->paths[i].ptr() : "",
                           renames->names[i].ptr() ? renames->names[i].ptr() : "");
        if (!byPath.empty())
            for (const PXR_NS::UsdPrim& prim : stage->GetPseudoRoot().GetAllChildren())
                renamePrimAssets(prim, *flat, byPath);
    }
    return flat->Export(outputFile);
}

}  // namespace

extern "C" KELO_USDSUPPORT_API int keloUsdSupportWriteExportedStage(const char* fileName, PluginManager* manager,
                                                                   const char* outputFile,
                                                                   const KUtils::UsdAssetRenames* renames) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider || !fileName || !manager || !outputFile) return -1;
    KeloUsdExportOptions options;
    options.stage = PXR_NS::UsdStage::Open(fileName);
    if (!options.stage) return -1;
    KeloUsdExportResult result;
    options.result = &result;
    // The parameters outlive the scratch manager's plug-ins.
    ExportedStageParameters parameters;
    PluginManager* scratch = KUtils::newLocalPluginManager(manager);
    if (!scratch) return -1;
    PXR_NS::UsdStageRefPtr working;
    provider->exportStage(scratch, &parameters, &options, &working);
    const auto made = static_cast<int>(result.plugins.count());
    const bool written = working && writeFlattened(working, outputFile, renames);
    scratch->deleteAllPlugins();
    KUtils::deletePluginManager(scratch);
    return written ? made : -1;
}

static_assert(std::is_same_v<decltype(&keloUsdSupportWriteExportedStage), KeloUsdSupportWriteExportedStage>);
