#include "usdprovider/file_dependencies.h"

#include "usdprovider/direct/asset_path_reads.h"
#include "usdprovider/load_diagnostics.h"

#include <kutils/containers/string_hash_map.h>

#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usd/stage.h"

#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using KUtils::CharString;
using KUtils::Table;

namespace {

// Paths already listed in any of the three lists.
using ListedDependencyPaths = KUtils::StringHashMap<bool>;

bool listDependencyOnce(ListedDependencyPaths& listed, Table<CharString>& list, const std::string& path) {
    if (path.empty() || listed.find(path.c_str()) != listed.end()) return false;
    listed.insert(path.c_str(), true);
    list.append(CharString(path.c_str()));
    return true;
}

// Depth first: each layer before the layers it composes in turn.
void listLayerDependencies(const SdfLayerRefPtr& layer, ListedDependencyPaths& listed, Table<CharString>& layers) {
    for (const std::string& dependency : layer->GetCompositionAssetDependencies()) {
        const std::string path = SdfComputeAssetPathRelativeToLayer(layer, dependency);
        if (!listDependencyOnce(listed, layers, path)) continue;
        if (const SdfLayerRefPtr composed = SdfLayer::FindOrOpen(path)) listLayerDependencies(composed, listed, layers);
    }
}

int frameSequenceFlag(const UsdPrim& prim) {
    static const TfToken frameSequence("inputs:frame_sequence");
    int flag = 0;
    const UsdAttribute attribute = prim.GetAttribute(frameSequence);
    return attribute && attribute.Get(&flag) ? flag : 0;
}

// The file the asset value names at `time`: its resolved path, else an
// authored pattern of many files anchored to the layer that authored it.
std::string assetDependencyPath(const UsdAttribute& attribute, double time) {
    SdfAssetPath value;
    if (!attribute.Get(&value, UsdTimeCode(time))) return {};
    if (!value.GetResolvedPath().empty()) return value.GetResolvedPath();
    if (!KeloUsd::hasFileNameTag(value.GetAssetPath())) return {};
    return KeloUsd::resolveAssetPathInLayer(attribute, value.GetAssetPath());
}

}  // namespace

void listUsdFileDependencies(const char* fileName, Table<CharString>& layers, Table<CharString>& assets,
                             Table<CharString>& sequences) {
    // Outside a load: what the library says goes to the program's log.
    const KeloUsdDiagnostics::Read diagnostics(std::make_shared<KeloUsdDiagnostics>(fileName ? fileName : ""), nullptr);
    const SdfLayerRefPtr layer = SdfLayer::FindOrOpen(fileName ? fileName : "");
    if (!layer) return;
    ListedDependencyPaths listed(10, 0.8f, 0.25f);
    listLayerDependencies(layer, listed, layers);
    // Opened on the layer just read, so the stage sees the same layer.
    const UsdStageRefPtr stage = UsdStage::Open(layer, UsdStage::LoadAll);
    if (!stage) return;
    const auto listPrimAssets = [&](const UsdPrim& prim) {
        Table<CharString>& list = frameSequenceFlag(prim) != 0 ? sequences : assets;
        for (const UsdAttribute& attribute : prim.GetAttributes()) {
            if (!attribute || attribute.GetTypeName() != SdfValueTypeNames->Asset) continue;
            std::vector<double> times;
            if (!attribute.GetTimeSamples(&times) || times.empty()) times = {0.0};
            for (const double time : times) listDependencyOnce(listed, list, assetDependencyPath(attribute, time));
        }
    };
    for (const UsdPrim& prim : stage->TraverseAll()) listPrimAssets(prim);
    // The stage traversal skips prototypes; textures used only by instances
    // live there.
    for (const UsdPrim& prototype : stage->GetPrototypes())
        for (const UsdPrim& prim : UsdPrimRange::AllPrims(prototype)) listPrimAssets(prim);
}
