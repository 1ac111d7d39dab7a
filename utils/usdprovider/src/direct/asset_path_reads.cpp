/*
 * Reads asset-valued attributes as file paths for the direct export. readAssetPath takes the path
 * USD has already resolved, then asks the asset resolver, and only for names with a UV or frame
 * tag falls back to resolveAssetPathInLayer, which anchors the text to the layer that wrote it. An
 * empty string means that no step gave a path.
 */
#include "usdprovider/direct/asset_path_reads.h"

#include "pxr/usd/ar/resolver.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"

#include <cctype>
#include <cstddef>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KeloUsd {

bool hasFileNameTag(const std::string& path) {
    // Every tag in angle brackets counts, the tile and frame tags among them.
    const std::size_t open = path.find('<');
    // The search starts two past '<', so at least one character must stand between the brackets:
    // "<UDIM>" counts, "<>" does not.
    if (open != std::string::npos && path.find('>', open + 2) != std::string::npos) return true;
    for (std::size_t at = path.find('$'); at != std::string::npos; at = path.find('$', at + 1)) {
        std::size_t next = at + 1;
        // At most one digit may stand between '$' and the letter: "$U" and "$3V" match, "$12U"
        // does not.
        if (next < path.size() && std::isdigit(static_cast<unsigned char>(path[next]))) ++next;
        if (next < path.size() && (path[next] == 'U' || path[next] == 'V')) return true;
    }
    return false;
}

std::string resolveAssetPathInLayer(const UsdAttribute& attribute, const std::string& path) {
    const UsdStagePtr stage = attribute.IsValid() ? attribute.GetStage() : nullptr;
    if (!stage) return {};
    static const TfToken defaultField("default");
    static const TfToken samplesField("timeSamples");
    // The layer stack runs from strongest to weakest, so the path is anchored to the strongest
    // layer that holds a value or time samples for the attribute.
    for (const SdfLayerHandle& layer : stage->GetLayerStack()) {
        if (layer && (layer->HasField(attribute.GetPath(), defaultField) ||
                      layer->HasField(attribute.GetPath(), samplesField)))
            return SdfComputeAssetPathRelativeToLayer(layer, path);
    }
    return {};
}

std::string readAssetPath(const UsdAttribute& attribute, UsdTimeCode time) {
    VtValue value;
    if (!attribute.IsValid() || !attribute.Get(&value, time)) return {};
    const SdfAssetPath asset = value.IsHolding<SdfAssetPath>() ? value.UncheckedGet<SdfAssetPath>() : SdfAssetPath();
    const std::string& authored = asset.GetAssetPath();
    std::string result = asset.GetResolvedPath();
    if (result.empty() && !authored.empty()) result = ArGetResolver().Resolve(authored).GetPathString();
    // A tagged pattern names no one existing file; it is taken where it was written.
    if (result.empty() && hasFileNameTag(authored)) result = resolveAssetPathInLayer(attribute, authored);
    return result;
}

}  // namespace KeloUsd
