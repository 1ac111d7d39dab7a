/*
 * Images a point instancer as a Hydra instancer whose prototypes are populated below it. Populate
 * walks each prototype and hands the prims that can be placed to their own adapters, with a
 * context naming this instancer; a nested point instancer comes back into Populate that way. The
 * paths in _populating and the count in _populatedNested bound this recursion. Later queries read
 * placements, primvars and indices straight from the USD prim, matching prims to instances by
 * prototype index.
 */
#include "adapters.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// The instance-rate primvars Hydra reads under its own names, each with
// the point instancer attribute that holds it.
const std::array<std::pair<TfToken, TfToken>, 3>& PointInstancerPlacementPrimvars() {
    // Built on the first call rather than at load time, so the Hydra tokens are not touched during
    // static initialization.
    static const std::array<std::pair<TfToken, TfToken>, 3> primvars{
        {{HdInstancerTokens->instanceTranslations, TfToken("positions")},
         {HdInstancerTokens->instanceRotations, TfToken("orientations")},
         {HdInstancerTokens->instanceScales, TfToken("scales")}}};
    return primvars;
}

}  // namespace

// Both instancing adapters ask this to sort a prototype's prims: gprims, point instancers and
// lights are placed per instance, and other kinds, materials among them, are not. A null adapter
// gives false.
bool UsdImaging_PlacedByInstancers(const UsdImagingPrimAdapterSharedPtr& adapter) {
    const auto sprim = std::dynamic_pointer_cast<UsdImagingSprimAdapter>(adapter);
    return std::dynamic_pointer_cast<UsdImagingGprimAdapter>(adapter) ||
           std::dynamic_pointer_cast<UsdImagingPointInstancerAdapter>(adapter) || (sprim && sprim->IsLight());
}

// Returns the cache path of the new instancer, or an empty path when the prim is left out, in
// which case the caller does not count it as populated.
SdfPath UsdImagingPointInstancerAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                                  const UsdImagingInstancerContext* instancerContext) {
    // _populating lists the instancers whose prototypes are being walked right now, outermost
    // first. Meeting one of them again means a cycle, which would otherwise recurse without end.
    if (std::find(_populating.begin(), _populating.end(), prim.GetPath()) != _populating.end()) {
        TF_WARN("Point instancer <%s> is among its own prototypes; it is left out there", prim.GetPath().GetText());
        return {};
    }
    // Each nesting level multiplies the prims a file makes: deeper ones are
    // left out.
    constexpr std::size_t kPointInstancerNestingLimit = 16;
    // The outermost instancer arrives with an empty list, so sixteen levels are populated and the
    // seventeenth is refused.
    if (_populating.size() >= kPointInstancerNestingLimit) {
        TF_WARN("Point instancer <%s> is nested deeper than %zu instancers; it is left out there",
                prim.GetPath().GetText(), kPointInstancerNestingLimit);
        return {};
    }
    // Breadth multiplies too: an outermost instancer populates at most so
    // many nested ones.
    constexpr std::size_t kNestedPointInstancerLimit = 10000;
    // An empty list marks an outermost instancer, which starts the count afresh. Nested instancers
    // share that count at every level; the 10001st warns, and those after it are dropped silently
    // so that the warning appears once.
    if (_populating.empty()) {
        _populatedNested = 0;
    } else if (++_populatedNested > kNestedPointInstancerLimit) {
        if (_populatedNested == kNestedPointInstancerLimit + 1)
            TF_WARN("Point instancer <%s> holds more than %zu nested instancers; the rest are left out",
                    _populating.front().GetText(), kNestedPointInstancerLimit);
        return {};
    }
    // A nested instancer is keyed by its place under the outer one, not by its scene path, so one
    // prim used as a prototype in several places gets a separate instancer in each.
    const SdfPath cachePath = instancerContext && !instancerContext->instancerCachePath.IsEmpty()
                                  ? instancerContext->instancerCachePath.AppendChild(instancerContext->childName)
                                  : prim.GetPath();
    // Inserted before the walk, as the prims populated below name this path as their instancer.
    index->InsertInstancer(cachePath, prim, shared_from_this(), instancerContext);

    UsdImagingDelegate* const delegate = _GetDelegate();
    SdfPathVector prototypes;
    // The order of the targets matters: position i is the prototype index that protoIndices refers
    // to.
    UsdGeomPointInstancer(prim).GetPrototypesRel().GetForwardedTargets(&prototypes);
    const SdfPath material = GetMaterialUsdPath(prim);
    // Pushed only after the checks above and popped after the loop, with no return in between, so
    // the list stays balanced.
    _populating.push_back(prim.GetPath());
    // Runs on across all prototypes instead of restarting for each.
    int populated = 0;
    for (std::size_t i = 0; i < prototypes.size(); ++i) {
        const UsdPrim root = prim.GetStage()->GetPrimAtPath(prototypes[i]);
        if (!root) {
            TF_WARN("Prototype <%s> of point instancer <%s> does not exist", prototypes[i].GetText(),
                    prim.GetPath().GetText());
            // The index i is used up even so, which keeps the numbering of the remaining
            // prototypes in step with protoIndices.
            continue;
        }
        const UsdPrimRange range(root, UsdTraverseInstanceProxies());
        for (auto it = range.begin(); it != range.end(); ++it) {
            const UsdImagingPrimAdapterSharedPtr adapter = delegate ? delegate->GetAdapter(it->GetTypeName()) : nullptr;
            if (!adapter) continue;
            // Takes effect when the iterator next advances, so the prim itself is still handled
            // below.
            if (adapter->ShouldCullChildren()) it.PruneChildren();
            if (!UsdImaging_PlacedByInstancers(adapter)) {
                // A prototype's own materials (a referenced model's looks)
                // stand once, at their own paths, for its prims to bind.
                if (std::dynamic_pointer_cast<UsdImagingMaterialAdapter>(adapter) && !index->IsPopulated(it->GetPath()))
                    adapter->Populate(*it, index, nullptr);
                continue;
            }
            // Names unique under the instancer, in the order prims are met.
            const TfToken childName("proto" + std::to_string(i) + "_" + it->GetName().GetString() + "_id" +
                                    std::to_string(populated));
            // For a mesh named Leaf in the second prototype, met after three populated prims, the
            // child name is proto1_Leaf_id3 and the prototype index is 1.
            const UsdImagingInstancerContext child{cachePath, childName, material, static_cast<int>(i), root};
            if (!adapter->Populate(*it, index, &child).IsEmpty()) ++populated;
        }
    }
    _populating.pop_back();
    return cachePath;
}

HdDirtyBits UsdImagingPointInstancerAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&,
                                                                   const TfToken& propertyName) {
    using Tracker = HdChangeTracker;
    const std::string& name = propertyName.GetString();
    // The instancer's own transform moves all instances together and is kept apart from the
    // per-instance placements, which are primvars and dirty as such further down.
    if (UsdGeomXformable::IsTransformationAffectedByAttrNamed(propertyName)) return Tracker::DirtyTransform;
    if (name == "visibility") return Tracker::DirtyVisibility;
    // These decide which instances are drawn and with which prototype, which is what
    // GetInstanceIndices works out.
    if (name == "protoIndices" || name == "invisibleIds" || name == "ids") return Tracker::DirtyInstanceIndex;
    for (const char* placement : {"positions", "orientations", "scales", "velocities", "accelerations",
                                  "angularVelocities"})
        if (name == placement) return Tracker::DirtyPrimvar;
    if (name.starts_with("primvars:")) return Tracker::DirtyPrimvar;
    // A property not recognized above, such as the prototypes relationship, dirties everything.
    return Tracker::AllDirty;
}

void UsdImagingPointInstancerAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                                UsdImagingIndexProxy* index) {
    index->MarkInstancerDirty(cachePath, dirty);
}

void UsdImagingPointInstancerAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    index->RemoveInstancer(cachePath);
}

VtValue UsdImagingPointInstancerAdapter::Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key,
                                             UsdTimeCode time, VtIntArray* outIndices) const {
    // Placement arrays are read whole and without indices, one element per instance. A missing
    // attribute gives an empty value.
    for (const auto& [hydraName, attribute] : PointInstancerPlacementPrimvars()) {
        if (key != hydraName) continue;
        if (outIndices) *outIndices = VtIntArray();
        VtValue value;
        if (const UsdAttribute attr = prim.GetAttribute(attribute); attr.IsValid()) attr.Get(&value, time);
        return value;
    }
    return UsdImagingPrimAdapter::Get(prim, cachePath, key, time, outIndices);
}

std::vector<UsdAttribute> UsdImagingPointInstancerAdapter::GetSampledAttributes(const UsdPrim& prim,
                                                                               const SdfPath& cachePath,
                                                                               const TfToken& key) const {
    // The base adapter does not know which attribute stands behind a Hydra placement name, so that
    // attribute is added here.
    std::vector<UsdAttribute> attributes = UsdImagingPrimAdapter::GetSampledAttributes(prim, cachePath, key);
    for (const auto& [hydraName, attribute] : PointInstancerPlacementPrimvars())
        if (key == hydraName) attributes.push_back(prim.GetAttribute(attribute));
    return attributes;
}

HdPrimvarDescriptorVector UsdImagingPointInstancerAdapter::GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath&,
                                                                                 HdInterpolation interpolation,
                                                                                 UsdTimeCode) const {
    HdPrimvarDescriptorVector descriptors;
    // Placements without an authored value are not announced.
    if (interpolation == HdInterpolationInstance)
        for (const auto& [hydraName, attribute] : PointInstancerPlacementPrimvars())
            if (const UsdAttribute attr = prim.GetAttribute(attribute); attr.IsValid() && attr.HasAuthoredValue())
                descriptors.push_back({hydraName, interpolation, UsdImaging_RoleOf(attr), false});
    // Per-point primvars of the instancer vary per instance; the others hold for all.
    for (const UsdGeomPrimvar& primvar : UsdGeomPrimvarsAPI(prim).GetPrimvars()) {
        if (!primvar.GetAttr().HasAuthoredValue()) continue;
        const HdInterpolation authored = UsdImaging_InterpolationOf(primvar.GetInterpolation(), HdInterpolationConstant);
        // A point instancer's points are its instances, so vertex and varying primvars are listed
        // at instance rate. A uniform one is listed when constant primvars are asked for.
        const bool perInstance = authored == HdInterpolationVertex || authored == HdInterpolationVarying;
        if ((perInstance ? HdInterpolationInstance : HdInterpolationConstant) == interpolation)
            descriptors.push_back({primvar.GetPrimvarName(), interpolation, UsdImaging_RoleOf(primvar.GetAttr()),
                                   primvar.IsIndexed()});
    }
    return descriptors;
}

// Lists the positions in protoIndices that hold the given prototype and are not masked out. With
// protoIndices {0, 1, 0, 1}, a mask hiding only the last and prototype index 1, the result is {1}.
// An empty mask hides nothing, while an instance beyond the end of a shorter mask counts as
// hidden.
VtIntArray UsdImagingPointInstancerAdapter::GetInstanceIndices(const UsdPrim& instancerPrim, const SdfPath&,
                                                               int prototypeIndex, UsdTimeCode time) const {
    const UsdGeomPointInstancer instancer(instancerPrim);
    VtIntArray protoIndices;
    instancer.GetProtoIndicesAttr().Get(&protoIndices, time);
    const std::vector<bool> mask = instancer.ComputeMaskAtTime(time);
    VtIntArray indices;
    for (std::size_t j = 0; j < protoIndices.size(); ++j)
        if (protoIndices[j] == prototypeIndex && (mask.empty() || (j < mask.size() && mask[j])))
            indices.push_back(static_cast<int>(j));
    return indices;
}

PXR_NAMESPACE_CLOSE_SCOPE
