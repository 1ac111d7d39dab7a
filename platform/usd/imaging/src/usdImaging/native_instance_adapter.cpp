/*
 * Gathers native instances into groups, one Hydra instancer for each mix of prototype, material
 * and outer instancer, so that a prototype's prims are populated once however many instances place
 * them. Populate joins an instance to its group or starts a new one; a new group has its prototype
 * walked by _PopulatePrototype, which calls Populate again for instances nested inside. The
 * transform, index and sample queries then find the group by its cache path. They all rely on the
 * order of its instance list, where a position is the instance's index.
 */
#include "adapters.h"

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"

#include <algorithm>
#include <string>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// An attribute with a single time sample has the same value at all times, so it takes two samples
// to count as moving.
bool Moves(const std::vector<UsdAttribute>& attributes) {
    return std::any_of(attributes.begin(), attributes.end(),
                       [](const UsdAttribute& attr) { return attr.GetNumTimeSamples() > 1; });
}

}  // namespace

// The answer is kept by prototype path, as a prototype is asked about once for each of its
// instances. The walk enters nested instances through their proxies, so motion at any depth below
// makes the whole prototype count as moving.
bool UsdImagingNativeInstanceAdapter::_HoldsStill(const UsdPrim& prototype) {
    const auto known = _stillPrototypes.find(prototype.GetPath());
    if (known != _stillPrototypes.end()) return known->second;
    bool still = true;
    for (const UsdPrim& prim : UsdPrimRange(prototype, UsdTraverseInstanceProxies()))
        if (Moves(prim.GetAttributes())) {
            still = false;
            break;
        }
    return _stillPrototypes[prototype.GetPath()] = still;
}

// An empty return means the prim was not taken as an instance: it has no prototype, its purpose is
// guide or proxy, or something in the prototype moves. _PopulatePrototype then goes on into the
// prim's children as ordinary prims.
SdfPath UsdImagingNativeInstanceAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                                  const UsdImagingInstancerContext* instancerContext) {
    const UsdPrim prototype = prim.GetPrototype();
    // Guides and proxies are hidden by the purpose their proxies inherit.
    const TfToken purpose = UsdGeomImageable(prim).ComputePurpose();
    const bool drawn = purpose != UsdGeomTokens->guide && purpose != UsdGeomTokens->proxy;
    // An instance that moves shares its prototype as a still one does: its
    // instancer's transforms read again when the time moves.
    if (!prototype || !drawn || !_HoldsStill(prototype)) return {};
    // For an instance outside any instancer, `outer` stays empty, and that empty path is part of
    // the group's key. Instances of one prototype at top level and inside another instancer
    // therefore never share a group.
    const bool nested = instancerContext && !instancerContext->instancerCachePath.IsEmpty();
    const SdfPath outer = nested ? instancerContext->instancerCachePath : SdfPath();
    // A nested instance that binds no material of its own takes its outer instance's.
    SdfPath material = GetMaterialUsdPath(prim);
    if (material.IsEmpty() && nested) material = instancerContext->instancerMaterialUsdPath;
    // With /A and /B instancing one prototype with one material, /A starts a group whose cache
    // path is /A, and /B finds it here and returns /A as well. Another material makes another key,
    // since the prototype's prims are populated with the group's material.
    if (const auto known = _groupsByKind.find({outer, prototype.GetPath(), material}); known != _groupsByKind.end()) {
        const SdfPath& cachePath = known->second;
        Group& group = _groups[cachePath];
        // The list stays sorted and free of duplicates, so populating a known instance again
        // changes nothing. An insertion shifts the instances behind it: adding /B to {/A, /C}
        // moves /C from index 1 to 2, which is why both the transforms and the indices are marked
        // dirty.
        const auto at = std::lower_bound(group.instances.begin(), group.instances.end(), prim.GetPath());
        if (at == group.instances.end() || *at != prim.GetPath()) {
            group.instances.insert(at, prim.GetPath());
            index->MarkInstancerDirty(cachePath, HdChangeTracker::DirtyPrimvar | HdChangeTracker::DirtyInstanceIndex);
        }
        return cachePath;
    }

    // A nested group lives below the outer instancer under the name the caller chose; a top-level
    // group takes the path of its first instance.
    const SdfPath cachePath = nested ? outer.AppendChild(instancerContext->childName) : prim.GetPath();
    // The last field is the root of the prototype that a nested group stands in. Get uses it to
    // make the transforms relative; it stays empty for a top-level group.
    _groups[cachePath] = Group{prototype.GetPath(), material, {prim.GetPath()}, outer,
                               nested && instancerContext->prototypeRoot ? instancerContext->prototypeRoot.GetPath()
                                                                         : SdfPath()};
    _groupsByKind[{outer, prototype.GetPath(), material}] = cachePath;
    // The instancer stands for the prototype, which its instances place; a
    // nested one is a prototype of the outer instancer.
    const UsdImagingInstancerContext self{outer, TfToken(), material, nested ? 0 : -1, prototype, true};
    index->InsertInstancer(cachePath, prototype, shared_from_this(), &self);
    // The group and its instancer are registered by now, because the contexts built during this
    // walk name cachePath as their instancer.
    _PopulatePrototype(cachePath, prototype, material, index);
    return cachePath;
}

void UsdImagingNativeInstanceAdapter::_PopulatePrototype(const SdfPath& cachePath, const UsdPrim& prototype,
                                                         const SdfPath& material, UsdImagingIndexProxy* index) {
    // Prototypes nest as deep as the stage's composition lets them; past
    // this their instances are imaged as parts of the outer prototype.
    constexpr std::size_t kNativeNestingLimit = 16;
    UsdImagingDelegate* const delegate = _GetDelegate();
    if (!delegate) return;
    // Counts the prototypes being walked at once, and is raised after the early return above so
    // that it stays balanced with the decrement at the end. The outermost walk runs at 1. A walk
    // at 16 still hands its instances to Populate, while one at 17 goes through them as plain
    // prims.
    ++_nesting;
    int populated = 0;
    const UsdPrimRange range(prototype, UsdTraverseInstanceProxies());
    for (auto it = range.begin(); it != range.end(); ++it) {
        // The running count keeps names apart when prims in different branches share one: a prim
        // named Wheel met after two populated children is offered proto_Wheel_id2.
        const TfToken childName("proto_" + it->GetName().GetString() + "_id" + std::to_string(populated));
        const UsdImagingInstancerContext child{cachePath, childName, material, 0, prototype, true};
        // The range begins with the prototype itself, which must not be taken for an instance
        // nested in it.
        if (it->IsInstance() && *it != prototype && _nesting <= kNativeNestingLimit) {
            const SdfPath made = Populate(*it, index, &child);
            if (!made.IsEmpty()) {
                // Only a newly started group uses up the offered name. If instances a and b share
                // a prototype and material, a returns proto_a_id0 and raises the count to 1; b is
                // offered proto_b_id1 but gets a's path back, so the count stays at 1.
                populated += made.GetParentPath() == cachePath && made.GetNameToken() == childName;
                // What lies below is already populated through the nested group; walking on would
                // image it a second time.
                it.PruneChildren();
                continue;
            }
        }
        const UsdImagingPrimAdapterSharedPtr adapter = delegate->GetAdapter(it->GetTypeName());
        if (!adapter) continue;
        if (adapter->ShouldCullChildren()) it.PruneChildren();
        // Prims that no instancer places get no child name and do not count, but the walk still
        // goes on to their children unless they were pruned.
        if (!UsdImaging_PlacedByInstancers(adapter)) {
            // The prototype's own materials stand once, at their own paths.
            if (std::dynamic_pointer_cast<UsdImagingMaterialAdapter>(adapter) && !index->IsPopulated(it->GetPath()))
                adapter->Populate(*it, index, nullptr);
            continue;
        }
        if (!adapter->Populate(*it, index, &child).IsEmpty()) ++populated;
    }
    --_nesting;
}

// Instance transforms reach Hydra as an instance primvar, so a moved instance dirties primvars
// rather than the instancer's own transform. Visibility decides which indices GetInstanceIndices
// lists, so it dirties those.
HdDirtyBits UsdImagingNativeInstanceAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&,
                                                                   const TfToken& propertyName) {
    if (UsdGeomXformable::IsTransformationAffectedByAttrNamed(propertyName)) return HdChangeTracker::DirtyPrimvar;
    if (propertyName == UsdGeomTokens->visibility) return HdChangeTracker::DirtyInstanceIndex;
    return HdChangeTracker::AllDirty;
}

void UsdImagingNativeInstanceAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                                UsdImagingIndexProxy* index) {
    index->MarkInstancerDirty(cachePath, dirty);
}

void UsdImagingNativeInstanceAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    // The key is built from the group's own fields, so this has to come before the group is
    // erased. An entry left behind would lead the next instance of this kind to a removed
    // instancer.
    if (const Group* group = _Find(cachePath)) _groupsByKind.erase({group->outer, group->prototype, group->material});
    _groups.erase(cachePath);
    index->RemoveInstancer(cachePath);
}

// Null for a path that heads no group; callers then fall back to the base adapter or return an
// empty result.
const UsdImagingNativeInstanceAdapter::Group* UsdImagingNativeInstanceAdapter::_Find(const SdfPath& cachePath) const {
    const auto found = _groups.find(cachePath);
    return found == _groups.end() ? nullptr : &found->second;
}

VtValue UsdImagingNativeInstanceAdapter::Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key,
                                             UsdTimeCode time, VtIntArray* outIndices) const {
    const Group* group = _Find(cachePath);
    if (key != HdInstancerTokens->instanceTransforms || !group)
        return UsdImagingPrimAdapter::Get(prim, cachePath, key, time, outIndices);
    // The transforms are a flat array, so no indices go with them.
    if (outIndices) *outIndices = VtIntArray();
    // Instances nested in a prototype stand relative to it, which the outer
    // instances place.
    const UsdPrim within = group->within.IsEmpty() ? UsdPrim() : prim.GetStage()->GetPrimAtPath(group->within);
    // Matrices apply left to right here: instance to world, then world to prototype root. With the
    // root at x = 10 and the instance at x = 12, the result places it at x = 2.
    const GfMatrix4d fromWithin =
        within ? UsdGeomImageable(within).ComputeLocalToWorldTransform(time).GetInverse() : GfMatrix4d(1.0);
    VtArray<GfMatrix4d> transforms;
    transforms.reserve(group->instances.size());
    // Element i has to belong to instance i. An instance that no longer resolves therefore keeps
    // its place with an identity matrix, and GetInstanceIndices leaves its index out.
    for (const SdfPath& path : group->instances) {
        const UsdPrim instance = prim.GetStage()->GetPrimAtPath(path);
        transforms.push_back(instance ? UsdGeomImageable(instance).ComputeLocalToWorldTransform(time) * fromWithin
                                      : GfMatrix4d(1.0));
    }
    return VtValue(std::move(transforms));
}

HdPrimvarDescriptorVector UsdImagingNativeInstanceAdapter::GetPrimvarDescriptors(const UsdPrim&, const SdfPath&,
                                                                                 HdInterpolation interpolation,
                                                                                 UsdTimeCode) const {
    if (interpolation != HdInterpolationInstance) return {};
    return {{HdInstancerTokens->instanceTransforms, interpolation, HdPrimvarRoleTokens->none, false}};
}

// The prototype index is ignored because all prims of a group are populated with index 0. Of three
// instances with the second invisible, the result is {0, 2}: indices point into the full list,
// which is not compacted.
VtIntArray UsdImagingNativeInstanceAdapter::GetInstanceIndices(const UsdPrim& instancerPrim,
                                                               const SdfPath& instancerCachePath, int,
                                                               UsdTimeCode time) const {
    VtIntArray indices;
    const Group* group = _Find(instancerCachePath);
    if (!group) return indices;
    for (std::size_t i = 0; i < group->instances.size(); ++i) {
        const UsdPrim instance = instancerPrim.GetStage()->GetPrimAtPath(group->instances[i]);
        if (instance && UsdGeomImageable(instance).ComputeVisibility(time) != UsdGeomTokens->invisible)
            indices.push_back(static_cast<int>(i));
    }
    return indices;
}

std::vector<UsdAttribute> UsdImagingNativeInstanceAdapter::GetSampledAttributes(const UsdPrim& prim,
                                                                               const SdfPath& cachePath,
                                                                               const TfToken& key) const {
    const Group* group = _Find(cachePath);
    if (key != HdInstancerTokens->instanceTransforms || !group)
        return UsdImagingPrimAdapter::GetSampledAttributes(prim, cachePath, key);
    std::vector<UsdAttribute> attributes;
    // One array holds the transforms of all instances, so the samples of each of them bear on it.
    for (const SdfPath& path : group->instances) {
        const std::vector<UsdAttribute> own =
            UsdImaging_TransformAttributes(prim.GetStage()->GetPrimAtPath(path), SdfPath());
        attributes.insert(attributes.end(), own.begin(), own.end());
    }
    return attributes;
}

PXR_NAMESPACE_CLOSE_SCOPE
