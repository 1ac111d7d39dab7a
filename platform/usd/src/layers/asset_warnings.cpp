#include "usd/asset_warnings.h"

#include "layers/usdz_package.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"

namespace pellorn::usd {

namespace {

// The identifier of the strongest layer of the stage's stack that `holds`
// accepts; the root layer's when none does (an arc brought the spec in).
template <class Holds>
std::string StrongestLayerWhere(const pxr::UsdStagePtr& stage, Holds&& holds) {
    for (const pxr::SdfLayerHandle& layer : stage->GetLayerStack())
        if (layer && holds(layer)) return layer->GetIdentifier();
    return stage->GetRootLayer() ? stage->GetRootLayer()->GetIdentifier() : std::string();
}

}  // namespace

std::string AuthoringLayerOf(const pxr::UsdPrim& prim) {
    if (!prim || !prim.GetStage()) return {};
    return StrongestLayerWhere(prim.GetStage(),
                               [&](const pxr::SdfLayerHandle& layer) { return layer->HasSpec(prim.GetPath()); });
}

void WarnOfUnresolvedTexture(const pxr::UsdAttribute& attribute, const pxr::VtValue& value) {
    using namespace pxr;
    if (!attribute.IsValid() || !value.IsHolding<SdfAssetPath>()) return;
    const SdfAssetPath& asset = value.UncheckedGet<SdfAssetPath>();
    const std::string& authored = asset.GetAssetPath();
    if (authored.empty()) return;
    // A file inside a package is read as it is stored there: one the
    // package cannot serve is refused by the reason.
    std::string problem;
    if (const std::string& resolved = asset.GetResolvedPath(); !resolved.empty()) {
        const PackagePath packaged = SplitPackagePath(resolved);
        if (packaged.inner.empty()) return;
        problem = PackageEntryProblem(packaged.package, packaged.inner);
        if (problem.empty()) return;
    }
    const std::size_t open = authored.find('<');
    if (open != std::string::npos && authored.find('>', open) != std::string::npos) return;
    if (!attribute.GetStage()) return;
    const std::string layerName = StrongestLayerWhere(attribute.GetStage(), [&](const SdfLayerHandle& layer) {
        return layer->HasField(attribute.GetPath(), SdfFieldKeys->Default) ||
               layer->HasField(attribute.GetPath(), SdfFieldKeys->TimeSamples);
    });
    if (!problem.empty()) {
        TF_WARN("Texture @%s@ of <%s> in @%s@ cannot be read from its package: %s", authored.c_str(),
                attribute.GetPrim().GetPath().GetText(), layerName.c_str(), problem.c_str());
        return;
    }
    TF_WARN("Texture @%s@ of <%s> in @%s@ does not resolve to a file", authored.c_str(),
            attribute.GetPrim().GetPath().GetText(), layerName.c_str());
}

}  // namespace pellorn::usd
