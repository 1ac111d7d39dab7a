/*
 * Feeds a USD stage to Hydra: it walks the stage, has an adapter per prim type insert Hydra prims,
 * then answers Hydra's queries about them at the current time. Adapters insert and remove through
 * UsdImagingIndexProxy, which keeps the render index and the table _records in step; a record ties
 * a cache path to its USD prim, adapter, kind and instancer. Hydra speaks index paths, which are
 * cache paths with the delegate ID in front. Populate comes first, since it sets the stage and
 * starts listening. Stage notices are queued until ApplyPendingUpdates populates prims again or
 * marks them dirty, while SetTime marks what is sampled over time.
 */
#include "pxr/usdImaging/usdImaging/delegate.h"

#include "pxr/usdImaging/usdImaging/adapterRegistry.h"

#include "adapters.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"

#include <algorithm>
#include <array>
#include <set>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// A missing attribute and one without a value both give a value-initialized T (0, false, an empty
// token or array), so callers can't tell "not authored" from zero.
template <class T>
T AttributeValue(const UsdPrim& prim, const char* name, UsdTimeCode time) {
    T value{};
    if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid()) attr.Get(&value, time);
    return value;
}

// A light-link or shadow-link collection of a light: the prims it includes
// and excludes, whether it starts from the whole stage, and whether it holds
// the prims below the ones it names.
struct UsdImagingLinkCollection {
    // The property path of the collection, such as "/Key.collection:lightLink", which makes it
    // unique to one light and one kind of link.
    TfToken category;
    // True by default, so a light that authors no collection links to the whole stage.
    bool includeRoot = true;
    bool explicitOnly = false;
    SdfPathVector includes, excludes;

    // Includes don't matter here: starting from the root they can add nothing. Callers leave such
    // a collection out of the categories altogether.
    bool HoldsEverything() const { return includeRoot && !explicitOnly && excludes.empty(); }
    // The most specific path naming the prim decides; an exclude beats an
    // include of the same path.
    bool Holds(const SdfPath& path) const {
        // With explicitOnly the path itself must be listed; being below an included prim doesn't
        // count, and includeRoot isn't consulted.
        if (explicitOnly)
            return std::find(includes.begin(), includes.end(), path) != includes.end() &&
                   std::find(excludes.begin(), excludes.end(), path) == excludes.end();
        // Depth, in path elements, of the deepest include and exclude found so far. An include
        // taken from includeRoot keeps depth 0, so an exclude of any prim above or at the path
        // beats it.
        std::size_t includedAt = 0, excludedAt = 0;
        bool included = includeRoot, excluded = false;
        for (const SdfPath& include : includes)
            if (path.HasPrefix(include) && (!included || include.GetPathElementCount() > includedAt)) {
                included = true;
                includedAt = include.GetPathElementCount();
            }
        for (const SdfPath& exclude : excludes)
            if (path.HasPrefix(exclude) && (!excluded || exclude.GetPathElementCount() > excludedAt)) {
                excluded = true;
                excludedAt = exclude.GetPathElementCount();
            }
        // With include /A and exclude /A/B, the path /A/B/C has includedAt 1 and excludedAt 2 and
        // is left out. Including /A/B/C as well raises includedAt to 3 and brings it back.
        return included && !(excluded && excludedAt >= includedAt);
    }
};

// The collection `name` ("lightLink" or "shadowLink") of a light, as its
// "collection:<name>:" properties author it; light-link collections hold
// the whole stage unless told otherwise.
UsdImagingLinkCollection ReadLinkCollection(const UsdPrim& light, const std::string& name) {
    const std::string prefix = "collection:" + name + ":";
    UsdImagingLinkCollection collection;
    collection.category = TfToken(light.GetPath().AppendProperty(TfToken("collection:" + name)).GetString());
    // Read directly and not through AttributeValue, which would turn a missing attribute into
    // false; here the default of true has to survive.
    if (const UsdAttribute root = light.GetAttribute(TfToken(prefix + "includeRoot")); root.IsValid())
        root.Get(&collection.includeRoot);
    collection.explicitOnly =
        AttributeValue<TfToken>(light, (prefix + "expansionRule").c_str(), UsdTimeCode::Default()) == "explicitOnly";
    // Forwarded targets follow relationships that point at other relationships, so the lists end
    // up holding the final targets.
    for (const auto& [rel, paths] : {std::pair{"includes", &collection.includes}, std::pair{"excludes", &collection.excludes}})
        if (const UsdRelationship targets = light.GetRelationship(TfToken(prefix + rel)); targets)
            targets.GetForwardedTargets(paths);
    return collection;
}

// GetCategories and GetLightParamValue both go through this list, so the category a light reports
// is the one its prims are given.
const std::array<const char*, 2> kUsdImagingLinkCollections{"lightLink", "shadowLink"};

}  // namespace

// The native instance adapter is built here and not by GetAdapter, because instances are
// recognized by being instances and not by their type name.
UsdImagingDelegate::UsdImagingDelegate(HdRenderIndex* parentIndex, const SdfPath& delegateID)
    : HdSceneDelegate(parentIndex, delegateID), _nativeInstances(std::make_shared<UsdImagingNativeInstanceAdapter>()) {
    _nativeInstances->SetDelegate(this);
}

// Listening stops first, so no notice can reach a delegate that is being torn down. Then the Hydra
// prims this delegate inserted leave the index, which would otherwise keep calling it for data.
UsdImagingDelegate::~UsdImagingDelegate() {
    TfNotice::Revoke(_objectsChanged);
    GetRenderIndex().RemoveSubtree(GetDelegateID(), this);
}

// With the delegate ID /scene, /World/Mesh becomes /scene/World/Mesh. An empty path stays empty,
// so "no instancer" and "no material" keep their meaning after conversion.
SdfPath UsdImagingDelegate::ConvertCachePathToIndexPath(const SdfPath& cachePath) const {
    if (GetDelegateID().IsAbsoluteRootPath() || cachePath.IsEmpty()) return cachePath;
    return SdfPath(GetDelegateID().GetString() + cachePath.GetString());
}

// The inverse: /scene/World/Mesh loses the 6 characters of "/scene" and becomes /World/Mesh. A
// path outside the delegate's namespace comes back as it is, and is then simply not found in
// _records.
SdfPath UsdImagingDelegate::ConvertIndexPathToCachePath(const SdfPath& indexPath) const {
    if (GetDelegateID().IsAbsoluteRootPath() || !indexPath.HasPrefix(GetDelegateID())) return indexPath;
    return SdfPath(indexPath.GetString().substr(GetDelegateID().GetString().size()));
}

// One adapter serves all prims of a type. A type without an adapter is cached as null too, so the
// registry is asked once per type; callers must check the result for null.
UsdImagingPrimAdapterSharedPtr UsdImagingDelegate::GetAdapter(const TfToken& usdTypeName) {
    const std::lock_guard hold(_adaptersLock);
    const auto found = _adapters.find(usdTypeName);
    if (found != _adapters.end()) return found->second;
    UsdImagingPrimAdapterSharedPtr adapter = UsdImagingAdapterRegistry::GetInstance().ConstructAdapter(usdTypeName);
    if (adapter) adapter->SetDelegate(this);
    return _adapters[usdTypeName] = adapter;
}

// May be called repeatedly: prims that already have a record are kept, so a call only adds what is
// new. _Resync relies on this after it has removed the records it wants rebuilt.
void UsdImagingDelegate::Populate(const UsdPrim& rootPrim) {
    if (!rootPrim) return;
    // The listener is tied to one stage, so a change of stage drops the old registration before
    // making the new one, and forgets roots that named prims of the old stage.
    if (rootPrim.GetStage() != _stage) {
        TfNotice::Revoke(_objectsChanged);
        _stage = rootPrim.GetStage();
        _populatedRoots.clear();
        _objectsChanged = TfNotice::Register(this, &UsdImagingDelegate::_OnUsdObjectsChanged, _stage);
    }
    const SdfPath& root = rootPrim.GetPath();
    const auto covers = [&](const SdfPath& populated) { return root.HasPrefix(populated); };
    // No root in the list lies inside another. With /World/A listed, populating /World replaces
    // it; populating /World/B after that adds nothing. _Resync uses the list to tell what it may
    // populate again.
    if (std::none_of(_populatedRoots.begin(), _populatedRoots.end(), covers)) {
        std::erase_if(_populatedRoots, [&](const SdfPath& populated) { return populated.HasPrefix(root); });
        _populatedRoots.push_back(root);
    }
    UsdImagingIndexProxy proxy(this);
    // Instance proxies are walked too, since the default traversal stops at an instance and would
    // miss the contents of those that are not shared through an instancer.
    const UsdPrimRange range(rootPrim, UsdTraverseInstanceProxies());
    for (auto it = range.begin(); it != range.end(); ++it) {
        // A shared instance, still or moving, is its instancer's; one of a
        // prototype that moves, or a guide, is imaged through its proxies.
        if (it->IsInstance() && !it->IsInstanceProxy() && !_nativeInstances->Populate(*it, &proxy, nullptr).IsEmpty()) {
            // The instancer already images what lies below this instance, so walking on would
            // image it a second time through the proxies.
            it.PruneChildren();
            continue;
        }
        const UsdImagingPrimAdapterSharedPtr adapter = GetAdapter(it->GetTypeName());
        // Pruning comes before the check for an existing record, so a second Populate doesn't
        // descend into children that the first one left to the adapter.
        if (adapter && adapter->ShouldCullChildren()) it.PruneChildren();
        // A prim populated before keeps its Hydra prims.
        if (adapter && !_records.count(it->GetPath())) adapter->Populate(*it, &proxy, nullptr);
    }
}

// Runs in the middle of a stage edit, so it only queues paths under the lock and touches neither
// the records nor the render index.
void UsdImagingDelegate::_OnUsdObjectsChanged(const UsdNotice::ObjectsChanged& notice, const UsdStageWeakPtr&) {
    const std::lock_guard hold(_pendingLock);
    _pendingResyncs.insert(_pendingResyncs.end(), notice.GetResyncedPaths().begin(), notice.GetResyncedPaths().end());
    _pendingChanges.insert(_pendingChanges.end(), notice.GetChangedInfoOnlyPaths().begin(),
                           notice.GetChangedInfoOnlyPaths().end());
}

// Resyncs go before property changes, so that changes are matched against the records as they
// stand after prims were removed and populated again.
void UsdImagingDelegate::ApplyPendingUpdates() {
    SdfPathVector resyncs, changes;
    {
        // Swapping the queues out keeps the lock short; a notice that arrives while the updates
        // are applied waits for the next call.
        const std::lock_guard hold(_pendingLock);
        resyncs.swap(_pendingResyncs);
        changes.swap(_pendingChanges);
    }
    // One stage call may send several notices of the same path.
    for (SdfPathVector* paths : {&resyncs, &changes}) {
        // std::unique only drops neighbors, so equal paths have to be sorted next to each other
        // first.
        std::sort(paths->begin(), paths->end());
        paths->erase(std::unique(paths->begin(), paths->end()), paths->end());
    }
    UsdImagingIndexProxy proxy(this);
    // A property that came or went is a changed property; prims are populated again.
    for (const SdfPath& path : resyncs) {
        if (path.IsPropertyPath()) changes.push_back(path);
        else _Resync(path, proxy);
    }
    for (const SdfPath& path : changes)
        if (path.IsPropertyPath()) _MarkPropertyChanged(path, proxy);
}

// Follows the instancer links upward: a mesh placed by an inner instancer, itself placed by an
// outer one, gives the outer one's USD prim. A record without an instancer gives its own prim, and
// the climb stops at the last record found if a link leads nowhere.
SdfPath UsdImagingDelegate::_OutermostPrimPath(const Record& record) const {
    const Record* outermost = &record;
    while (!outermost->instancer.IsEmpty()) {
        const auto found = _records.find(outermost->instancer);
        if (found == _records.end()) break;
        outermost = &found->second;
    }
    return outermost->prim.GetPath();
}

// Works in three steps: widen the path to the set of roots that must be rebuilt together, remove
// every record under those roots, then call Populate where the delegate had populated before.
// Rebuilding less would leave instancers pointing at prototypes that are gone.
void UsdImagingDelegate::_Resync(const SdfPath& path, UsdImagingIndexProxy& proxy) {
    // What holds the path is populated again whole: a Hydra prim's USD prim
    // when the path is inside it, and the outermost instancer of any
    // prototype prim involved.
    std::set<SdfPath> roots{path};
    for (const auto& [cachePath, record] : _records) {
        const SdfPath& primPath = record.prim.GetPath();
        // The first test catches a change at or below a recorded prim, such as a shader inside a
        // material. The second catches a prototype prim below the path, whose instancer may live
        // elsewhere on the stage.
        if (path.HasPrefix(primPath) || (primPath.HasPrefix(path) && !record.instancer.IsEmpty()))
            roots.insert(_OutermostPrimPath(record));
    }
    // Native instances are populated again by their whole groups: every
    // instance of a prototype the path touches, in or above an instance or
    // its prototype; a prototype itself is populated only through them.
    const auto related = [](const SdfPath& a, const SdfPath& b) { return a.HasPrefix(b) || b.HasPrefix(a); };
    // Prototypes whose groups must be rebuilt. It starts with the groups touched by a root and
    // then grows through nesting.
    std::set<SdfPath> prototypes;
    for (const auto& entry : _nativeInstances->Groups())
        if (const auto& group = entry.second; std::any_of(roots.begin(), roots.end(), [&](const SdfPath& root) {
                return related(root, group.prototype) ||
                       std::any_of(group.instances.begin(), group.instances.end(),
                                   [&](const SdfPath& instance) { return related(root, instance); });
            }))
            prototypes.insert(group.prototype);
    // A nested group is populated through the group of the prototype holding it.
    for (bool grew = true; grew;) {
        // Repeats until a pass adds nothing, because an outer group may be visited before the
        // inner one that pulls it in. The set only grows, so the loop ends. The insert stands left
        // of the "or" so that it runs even when grew is already true.
        grew = false;
        for (const auto& [cachePath, group] : _nativeInstances->Groups())
            if (const auto outer = _nativeInstances->Groups().find(group.outer);
                outer != _nativeInstances->Groups().end() && prototypes.contains(group.prototype))
                grew = prototypes.insert(outer->second.prototype).second || grew;
    }
    for (const auto& [cachePath, group] : _nativeInstances->Groups())
        if (prototypes.contains(group.prototype)) roots.insert(group.instances.begin(), group.instances.end());
    // Records inside a prototype carry prims with prototype paths, not instance paths, so the
    // prototypes have to be among the roots for the removal below to find them.
    roots.insert(prototypes.begin(), prototypes.end());
    // Paths are collected before anything is removed, since removal erases from _records and would
    // break the loop over it. A record is listed once, at the first root that matches.
    std::vector<SdfPath> removed;
    for (const auto& [cachePath, record] : _records)
        for (const SdfPath& root : roots)
            if (cachePath.HasPrefix(root) || record.prim.GetPath().HasPrefix(root)) {
                removed.push_back(cachePath);
                break;
            }
    for (const SdfPath& cachePath : removed) {
        // Looked up again because removing one prim through its adapter may already have taken
        // others on the list with it.
        const auto found = _records.find(cachePath);
        if (found == _records.end()) continue;
        // The local shared pointer keeps the adapter alive through the call, even though the
        // record that holds it is erased on the way.
        if (const UsdImagingPrimAdapterSharedPtr adapter = found->second.adapter) adapter->_RemovePrim(cachePath, &proxy);
        else _Erase(cachePath);
    }
    // Populated again only where the delegate populated before.
    std::set<SdfPath> repopulate;
    for (const SdfPath& root : roots)
        for (const SdfPath& populated : _populatedRoots) {
            // With /World/A populated, a resync of /World/A/B populates /World/A/B, one of /World
            // populates /World/A and no more, and one of /Other populates nothing.
            if (root.HasPrefix(populated)) repopulate.insert(root);
            else if (populated.HasPrefix(root)) repopulate.insert(populated);
        }
    for (const SdfPath& root : repopulate) {
        // A deleted prim is no longer found, so for it the removal above was all there was to do.
        // Prototypes are skipped because their instances bring them in. Roots that overlap are
        // harmless, as Populate skips prims that have a record.
        const UsdPrim prim = _stage->GetPrimAtPath(root);
        if (prim && !prim.IsPrototype() && !prim.IsInPrototype()) Populate(prim);
    }
}

// First asks the adapters what the change means for each affected record, then marks, and resyncs
// last. An answer of AllDirty stands for "populate this prim again"; other bits are passed on as
// dirty bits.
void UsdImagingDelegate::_MarkPropertyChanged(const SdfPath& propertyPath, UsdImagingIndexProxy& proxy) {
    const SdfPath primPath = propertyPath.GetPrimPath();
    const TfToken name = propertyPath.GetNameToken();
    // An edit may add or remove samples.
    _timeVarying.clear();
    // Descendants inherit transforms, visibility and purpose; materials and
    // light filters read the shaders below them.
    const bool inherited = UsdGeomXformable::IsTransformationAffectedByAttrNamed(name) ||
                           name == UsdGeomTokens->visibility || name == UsdGeomTokens->purpose;
    // Results are gathered instead of applied at once, because a resync inserts and erases records
    // while the loops below still walk them.
    std::vector<std::pair<SdfPath, HdDirtyBits>> dirty;
    SdfPathVector resyncs;
    for (const auto& [cachePath, record] : _records) {
        const SdfPath& path = record.prim.GetPath();
        // A change of /World.visibility reaches /World/Mesh through inheritance. A change of a
        // property on /Mat/Shader reaches the sprim /Mat because the shader lies below it. Other
        // changes reach only records of that very prim.
        const bool affected = path == primPath || (inherited && path.HasPrefix(primPath)) ||
                              (record.kind == _Kind::Sprim && primPath.HasPrefix(path));
        if (!record.adapter || !affected) continue;
        const HdDirtyBits bits = record.adapter->ProcessPropertyChange(record.prim, cachePath, name);
        // A resync takes the USD prim's path, while marking takes the cache path; the two can
        // differ, as for prims in a prototype.
        if (bits == HdChangeTracker::AllDirty) resyncs.push_back(path);
        else dirty.emplace_back(cachePath, bits);
    }
    // An instance's own property, or one it inherits, marks its instancer;
    // one inside the instance populates its group again.
    for (const auto& [cachePath, group] : _nativeInstances->Groups())
        for (const SdfPath& instance : group.instances) {
            // Strictly below the instance. The instance prim itself can differ from its siblings
            // without changing the group, whereas its contents are shared by the whole group.
            const bool inside = primPath.HasPrefix(instance) && primPath != instance;
            if (!inside && primPath != instance && !(inherited && instance.HasPrefix(primPath))) continue;
            const HdDirtyBits bits =
                inside ? HdDirtyBits(HdChangeTracker::AllDirty)
                       : _nativeInstances->ProcessPropertyChange(_stage->GetPrimAtPath(instance), cachePath, name);
            if (bits == HdChangeTracker::AllDirty) resyncs.push_back(instance);
            else dirty.emplace_back(cachePath, bits);
            // One matching instance settles the group: they share one instancer, and a resync of
            // one instance widens to the whole group in _Resync.
            break;
        }
    // A collection may name any prim: every prim reads its categories again.
    if (name.GetString().starts_with("collection:"))
        for (const auto& [cachePath, record] : _records) {
            if (record.kind == _Kind::Rprim) proxy.MarkRprimDirty(cachePath, HdChangeTracker::DirtyCategories);
            if (record.kind == _Kind::Instancer) proxy.MarkInstancerDirty(cachePath, HdChangeTracker::DirtyCategories);
        }
    // The cache paths of native groups come from their adapter and not from _records, so each is
    // looked up before it is marked.
    for (const auto& [cachePath, bits] : dirty)
        if (const auto found = _records.find(cachePath); found != _records.end())
            _MarkDirty(cachePath, found->second, bits, proxy);
    // Must stay last: _Resync replaces records, which would make earlier lookups stale.
    for (const SdfPath& path : resyncs) _Resync(path, proxy);
}

// The record must have an adapter, which is used here without a check.
void UsdImagingDelegate::_MarkDirty(const SdfPath& cachePath, const Record& record, HdDirtyBits bits,
                                    UsdImagingIndexProxy& proxy) {
    record.adapter->MarkDirty(record.prim, cachePath, bits, &proxy);
    if (record.kind == _Kind::Bprim) {
        // The volumes reading a field read it again.
        for (const auto& [volumePath, volume] : _records) {
            if (volume.kind != _Kind::Rprim || !volume.adapter) continue;
            // Asked of the adapter, so field ids are still cache paths and compare directly with
            // cachePath. The delegate's own GetVolumeFieldDescriptors would return index paths.
            const auto fields = volume.adapter->GetVolumeFieldDescriptors(volume.prim, volumePath, _time);
            const auto reads = [&](const HdVolumeFieldDescriptor& field) { return field.fieldId == cachePath; };
            if (std::any_of(fields.begin(), fields.end(), reads))
                volume.adapter->MarkDirty(volume.prim, volumePath, HdChangeTracker::DirtyVolumeField, &proxy);
        }
    }
}

// Called when an instancer is marked, because Hydra reaches instancers through their prototypes.
// If a prototype is itself an instancer, marking it through the proxy leads back here for its own
// prototypes, so the mark travels down all levels of nesting.
void UsdImagingDelegate::_MarkPrototypesDirty(const SdfPath& instancerCachePath, UsdImagingIndexProxy& proxy) {
    for (const auto& [prototypePath, prototype] : _records)
        if (prototype.instancer == instancerCachePath && prototype.adapter)
            _MarkDirty(prototypePath, prototype, HdChangeTracker::DirtyInstancer | HdChangeTracker::DirtyInstanceIndex,
                       proxy);
}

namespace {

// A single sample holds at every numeric time, so it takes two or more for a value to vary.
bool UsdImagingSampled(const UsdAttribute& attribute) { return attribute.GetNumTimeSamples() > 1; }

bool UsdImagingAnySampled(const std::vector<UsdAttribute>& attributes) {
    return std::any_of(attributes.begin(), attributes.end(), UsdImagingSampled);
}

}  // namespace

// Tells what has to be read again when the time changes: nothing (Clean), only the transform of an
// rprim that is moved, or everything. It stops at the first varying value that calls for
// everything, and its result is cached by _KnownTimeVaryingBits.
HdDirtyBits UsdImagingDelegate::_TimeVaryingBits(const SdfPath& cachePath, const Record& record) const {
    constexpr HdDirtyBits all = HdChangeTracker::AllSceneDirtyBits;
    // Volume fields are few and read files that may change with time.
    if (record.kind == _Kind::Bprim || !record.prim || !record.adapter) return all;
    // Covers the transforms between the prim and the frame it is expressed in, so inside a
    // prototype the motion of the instancer's ancestors isn't counted as the prim's own.
    bool moves = UsdImagingAnySampled(_TransformAttributes(record));
    // Its own values; a material's or a light's are also those of the
    // shaders and filters below it.
    const auto ownValuesVary = [&](const UsdPrim& prim) {
        // Sampled transform attributes are left out, as `moves` already accounts for them;
        // counting them here would turn a plain motion into a full reread.
        for (const UsdAttribute& attribute : prim.GetAttributes())
            if (UsdImagingSampled(attribute) && !UsdGeomXformable::IsTransformationAffectedByAttrNamed(attribute.GetName()))
                return true;
        return false;
    };
    if (record.kind == _Kind::Sprim) {
        // The range starts with the prim itself, so its own values are covered along with those
        // below it.
        for (const UsdPrim& prim : UsdPrimRange(record.prim))
            if (ownValuesVary(prim)) return all;
    } else if (ownValuesVary(record.prim)) {
        return all;
    }
    // Values inherited from ancestors (primvars, visibility, purpose).
    for (UsdPrim at = record.prim.GetParent(); at && !at.IsPseudoRoot(); at = at.GetParent())
        if (ownValuesVary(at)) return all;
    // Values read from other prims: a skeleton's animation, an instance's
    // transform, a volume's fields.
    if (record.kind == _Kind::Rprim) {
        // Points may be driven by attributes of another prim, so the adapter is asked for them. A
        // prim with any volume field counts as varying even if none of its attributes is sampled.
        if (UsdImagingAnySampled(record.adapter->GetSampledAttributes(record.prim, cachePath, HdTokens->points)) ||
            !record.adapter->GetVolumeFieldDescriptors(record.prim, cachePath, _time).empty())
            return all;
    }
    if (record.kind == _Kind::Instancer &&
        UsdImagingAnySampled(
            record.adapter->GetSampledAttributes(record.prim, cachePath, HdInstancerTokens->instanceTransforms)))
        return all;
    // Only motion is left at this point. A static mesh under an animated parent gets
    // DirtyTransform and keeps its points; a light or an instancer in the same place rereads
    // everything.
    if (!moves) return HdChangeTracker::Clean;
    return record.kind == _Kind::Rprim ? HdDirtyBits(HdChangeTracker::DirtyTransform) : all;
}

// Marks the change tracker directly and not through the proxy, so marking an instancer here
// doesn't reach its prototypes; the second pass does that once for all instancers that moved.
void UsdImagingDelegate::SetTime(UsdTimeCode time) {
    if (time == _time) return;
    _time = time;
    // Only what the stage samples reads again: a prim moved by an ancestor
    // reads its transform, one whose values hold still nothing.
    HdChangeTracker& tracker = GetRenderIndex().GetChangeTracker();
    // Instancers marked in the first pass, by cache path, as records name their instancer that
    // way.
    std::set<SdfPath> movedInstancers;
    const auto mark = [&](const SdfPath& cachePath, const Record& record, HdDirtyBits bits) {
        const SdfPath id = ConvertCachePathToIndexPath(cachePath);
        switch (record.kind) {
        case _Kind::Rprim: tracker.MarkRprimDirty(id, bits); break;
        case _Kind::Sprim: tracker.MarkSprimDirty(id, bits); break;
        case _Kind::Bprim: tracker.MarkBprimDirty(id, bits); break;
        case _Kind::Instancer: tracker.MarkInstancerDirty(id, bits); break;
        }
    };
    for (const auto& [cachePath, record] : _records) {
        const HdDirtyBits bits = _KnownTimeVaryingBits(cachePath, record);
        // Prims whose values hold still are left out, which keeps a time change cheap on a mostly
        // static stage.
        if (bits == HdChangeTracker::Clean) continue;
        mark(cachePath, record, bits);
        if (record.kind == _Kind::Instancer) movedInstancers.insert(cachePath);
    }
    if (movedInstancers.empty()) return;
    // Hydra syncs an instancer through the prims it places, at any depth.
    for (const auto& [cachePath, record] : _records)
        for (const Record* at = &record; !at->instancer.IsEmpty();) {
            // Climbs from each record to the nearest marked instancer. If /Outer moves and places
            // /Inner, which places a mesh, the mesh climbs two links and gets the instancer bits,
            // while /Inner gets all scene bits.
            if (movedInstancers.contains(at->instancer)) {
                mark(cachePath, record,
                     record.kind == _Kind::Rprim
                         ? HdDirtyBits(HdChangeTracker::DirtyInstancer | HdChangeTracker::DirtyInstanceIndex)
                         : HdDirtyBits(HdChangeTracker::AllSceneDirtyBits));
                break;
            }
            const auto above = _records.find(at->instancer);
            if (above == _records.end()) break;
            at = &above->second;
        }
}

// The cache is filled on demand, and _Insert, _Erase and _MarkPropertyChanged clear it. Any new
// code that changes what a record samples must clear it as well, or SetTime will skip prims that
// move.
HdDirtyBits UsdImagingDelegate::_KnownTimeVaryingBits(const SdfPath& cachePath, const Record& record) {
    auto known = _timeVarying.find(cachePath);
    if (known == _timeVarying.end()) known = _timeVarying.emplace(cachePath, _TimeVaryingBits(cachePath, record)).first;
    return known->second;
}

// Also fills the cache, so the next SetTime finds the bits ready.
std::size_t UsdImagingDelegate::TimeVaryingPrimCount() {
    std::size_t count = 0;
    for (const auto& [cachePath, record] : _records)
        if (_KnownTimeVaryingBits(cachePath, record) != HdChangeTracker::Clean) ++count;
    return count;
}

namespace {

// Both ends are allowed. On false the callers return before touching the stored levels, so a bad
// value leaves everything as it was.
bool UsdImagingRefineLevelIsValid(int level) {
    if (level >= 0 && level <= 8) return true;
    TF_CODING_ERROR("Refine level %d is outside 0 to 8", level);
    return false;
}

}  // namespace

// The test gets the path of the USD prim, not the cache path, because refine levels are set on USD
// prims; every rprim made from a matching prim is marked.
template <class Affects>
void UsdImagingDelegate::_MarkDisplayStyleDirty(Affects affects) {
    HdChangeTracker& tracker = GetRenderIndex().GetChangeTracker();
    for (const auto& [cachePath, record] : _records)
        if (record.kind == _Kind::Rprim && affects(record.prim.GetPath()))
            tracker.MarkRprimDirty(ConvertCachePathToIndexPath(cachePath), HdChangeTracker::DirtyDisplayStyle);
}

void UsdImagingDelegate::SetRefineLevelFallback(int level) {
    if (!UsdImagingRefineLevelIsValid(level) || level == _refineLevelFallback) return;
    _refineLevelFallback = level;
    // Prims with a level of their own don't follow the fallback, so only the others are marked.
    _MarkDisplayStyleDirty([this](const SdfPath& path) { return !_refineLevels.contains(path); });
}

// With a fallback of 2, setting level 2 on a prim stores it and marks nothing. When the fallback
// later drops to 0, that prim stays at 2.
void UsdImagingDelegate::SetRefineLevel(const SdfPath& usdPath, int level) {
    if (!UsdImagingRefineLevelIsValid(level)) return;
    // Kept even when it equals the fallback, which may change later.
    const bool changes = _RefineLevel(usdPath) != level;
    _refineLevels[usdPath] = level;
    if (changes) _MarkDisplayStyleDirty([&usdPath](const SdfPath& path) { return path == usdPath; });
}

void UsdImagingDelegate::ClearRefineLevel(const SdfPath& usdPath) {
    const auto found = _refineLevels.find(usdPath);
    if (found == _refineLevels.end()) return;
    // Compared before the erase, which invalidates the iterator. If the level equals the fallback,
    // clearing it changes nothing on screen and marks nothing.
    const bool changes = found->second != _refineLevelFallback;
    _refineLevels.erase(found);
    if (changes) _MarkDisplayStyleDirty([&usdPath](const SdfPath& path) { return path == usdPath; });
}

int UsdImagingDelegate::_RefineLevel(const SdfPath& usdPath) const {
    const auto found = _refineLevels.find(usdPath);
    return found == _refineLevels.end() ? _refineLevelFallback : found->second;
}

HdDisplayStyle UsdImagingDelegate::GetDisplayStyle(const SdfPath& id) {
    const Record* record = _Find(id);
    return HdDisplayStyle(record ? _RefineLevel(record->prim.GetPath()) : _refineLevelFallback);
}

// Writes or replaces the record of a cache path. It changes only the delegate's tables; the
// proxy's Insert methods add the Hydra prim to the render index beforehand.
void UsdImagingDelegate::_Insert(const SdfPath& cachePath, const UsdPrim& prim,
                                 const UsdImagingPrimAdapterSharedPtr& adapter, _Kind kind,
                                 const UsdImagingInstancerContext* instancerContext) {
    Record record;
    record.prim = prim;
    record.adapter = adapter;
    record.kind = kind;
    // Without an instancer path in the context the record counts as standing on its own, and
    // GetInstancerId gives an empty path for it.
    if (instancerContext && !instancerContext->instancerCachePath.IsEmpty()) {
        record.instancer = instancerContext->instancerCachePath;
        record.prototypeIndex = instancerContext->prototypeIndex;
    }
    // A native instancer stands for the prototype its instances place.
    if (instancerContext && (!record.instancer.IsEmpty() || instancerContext->instancesPlaceRoot)) {
        // An outermost native instancer has no instancer above it, yet needs its prototype root,
        // since _ComputeTransform and _TransformAttributes use it to pick the frame.
        record.prototypeRoot = instancerContext->prototypeRoot;
        record.instancesPlaceRoot = instancerContext->instancesPlaceRoot;
        record.instancerMaterial = instancerContext->instancerMaterialUsdPath;
    }
    _records[cachePath] = std::move(record);
    // A new record may vary with time, and bits cached for an earlier record at this path would no
    // longer apply.
    _timeVarying.clear();
    // _sprims mirrors the records of kind Sprim so that GetCategories needn't walk them all. The
    // other branch covers a path that is inserted again as a different kind.
    if (kind == _Kind::Sprim)
        _sprims.insert(cachePath);
    else
        _sprims.erase(cachePath);
}

// The path must leave all three tables together. Pass a copy and not a reference to the key stored
// in _records, since the path is read again after that entry is gone.
void UsdImagingDelegate::_Erase(const SdfPath& cachePath) {
    _records.erase(cachePath);
    _timeVarying.clear();
    _sprims.erase(cachePath);
}

// Gives the transform in the frame Hydra expects: world space for a standing prim, prototype space
// for one that an instancer places. Matrices apply left to right, so the inverse of the frame goes
// on the right.
GfMatrix4d UsdImagingDelegate::_ComputeTransform(const Record& record, UsdTimeCode time) const {
    if (!record.prototypeRoot) return UsdGeomImageable(record.prim).ComputeLocalToWorldTransform(time);
    // Keeps the prototype root's own transform. With the root's parent at x = 10, the root 2
    // further and the mesh 1 further still, the mesh is at 13 in the world and gets 13 - 10 = 3.
    if (!record.instancesPlaceRoot)
        return UsdGeomImageable(record.prim).ComputeLocalToWorldTransform(time) *
               UsdGeomImageable(record.prototypeRoot).ComputeParentToWorldTransform(time).GetInverse();
    // Placed by native instances: relative to the prototype, which has no
    // transform of its own here.
    if (record.prim == record.prototypeRoot) return GfMatrix4d(1.0);
    // Here the root's own transform drops out too: with the same numbers the mesh gets 13 - 12 =
    // 1.
    return UsdGeomImageable(record.prim).ComputeLocalToWorldTransform(time) *
           UsdGeomImageable(record.prototypeRoot).ComputeLocalToWorldTransform(time).GetInverse();
}

std::vector<double> UsdImagingDelegate::_SampleOffsets(const std::vector<UsdAttribute>& attributes) const {
    double open = 0.0, close = 0.0;
    const UsdPrim camera = _stage && !_cameraForSampling.IsEmpty()
                               ? _stage->GetPrimAtPath(ConvertIndexPathToCachePath(_cameraForSampling))
                               : UsdPrim();
    // Values the camera lacks leave open and close at 0, which counts as no shutter below.
    if (camera) {
        camera.GetAttribute(TfToken("shutter:open")).Get(&open, _time);
        camera.GetAttribute(TfToken("shutter:close")).Get(&close, _time);
    }
    // Without an open shutter, or at the default time, which has no number to offset from, there
    // is one sample at the current time. The result is therefore never empty.
    if (_time.IsDefault() || !(open < close)) return {0.0};
    const double time = _time.GetValue();
    std::vector<double> offsets{open, close};
    // Open at both ends, as the shutter's own ends are in the list already.
    const GfInterval shutter(time + open, time + close, false, false);
    for (const UsdAttribute& attribute : attributes) {
        std::vector<double> authored;
        attribute.GetTimeSamplesInInterval(shutter, &authored);
        for (const double sample : authored) offsets.push_back(sample - time);
    }
    // Several attributes often share sample times, so the merged list is sorted and thinned to
    // distinct offsets in ascending order.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::vector<UsdAttribute> UsdImagingDelegate::_TransformAttributes(const Record& record) const {
    const UsdPrim& root = record.prototypeRoot;
    // Must agree with _ComputeTransform: the frame is the prototype itself when native instances
    // place it, its parent otherwise, and the empty path, meaning no stop, for a standing prim.
    const SdfPath stop = !root ? SdfPath() : record.instancesPlaceRoot ? root.GetPath() : root.GetParent().GetPath();
    return UsdImaging_TransformAttributes(record.prim, stop);
}

// Returns how many samples exist, which may be more than were written: with 4 offsets and room for
// 2, two are filled and 4 is returned, so the caller can enlarge its arrays and ask again.
std::size_t UsdImagingDelegate::_SampleRecordTransform(const Record* record, std::size_t maxSampleCount,
                                                       float* sampleTimes, GfMatrix4d* sampleValues) const {
    // An unknown prim counts as holding still at the identity. Nothing is written when there is no
    // room, but the count is still 1.
    if (!record) {
        if (maxSampleCount > 0) {
            sampleTimes[0] = 0.0f;
            sampleValues[0] = GfMatrix4d(1.0);
        }
        return 1;
    }
    const std::vector<double> offsets = _SampleOffsets(_TransformAttributes(*record));
    for (std::size_t i = 0; i < offsets.size() && i < maxSampleCount; ++i) {
        sampleTimes[i] = static_cast<float>(offsets[i]);
        // The default time is passed on as it is, since it has no numeric value to add an offset
        // to.
        sampleValues[i] = _ComputeTransform(*record, _time.IsDefault() ? _time : UsdTimeCode(_time.GetValue() + offsets[i]));
    }
    return offsets.size();
}

std::size_t UsdImagingDelegate::SampleTransform(const SdfPath& id, std::size_t maxSampleCount, float* sampleTimes,
                                                GfMatrix4d* sampleValues) {
    return _SampleRecordTransform(_Find(id), maxSampleCount, sampleTimes, sampleValues);
}

std::size_t UsdImagingDelegate::SampleInstancerTransform(const SdfPath& instancerId, std::size_t maxSampleCount,
                                                         float* sampleTimes, GfMatrix4d* sampleValues) {
    const Record* record = _Find(instancerId);
    // A record of another kind is treated like a missing one and gives a single identity sample,
    // as GetInstancerTransform does.
    return _SampleRecordTransform(record && record->kind == _Kind::Instancer ? record : nullptr, maxSampleCount,
                                  sampleTimes, sampleValues);
}

std::size_t UsdImagingDelegate::SamplePrimvar(const SdfPath& id, const TfToken& key, std::size_t maxSampleCount,
                                              float* sampleTimes, VtValue* sampleValues) {
    const Record* record = _Find(id);
    // Prims without a record or adapter fall back on the base class.
    if (!record || !record->adapter) return HdSceneDelegate::SamplePrimvar(id, key, maxSampleCount, sampleTimes, sampleValues);
    const SdfPath cachePath = ConvertIndexPathToCachePath(id);
    // The adapter names the attributes behind the key, which may belong to other prims, so their
    // samples inside the shutter are found too.
    const std::vector<double> offsets =
        _SampleOffsets(record->adapter->GetSampledAttributes(record->prim, cachePath, key));
    for (std::size_t i = 0; i < offsets.size() && i < maxSampleCount; ++i) {
        sampleTimes[i] = static_cast<float>(offsets[i]);
        const UsdTimeCode time = _time.IsDefault() ? _time : UsdTimeCode(_time.GetValue() + offsets[i]);
        sampleValues[i] = record->adapter->Get(record->prim, cachePath, key, time, nullptr);
    }
    return offsets.size();
}

// Takes an index path and returns null for an unknown id, which each query must handle. The
// pointer leads into _records, so it must not be kept across an insert or erase.
const UsdImagingDelegate::Record* UsdImagingDelegate::_Find(const SdfPath& indexPath) const {
    const auto found = _records.find(ConvertIndexPathToCachePath(indexPath));
    return found == _records.end() ? nullptr : &found->second;
}

HdMeshTopology UsdImagingDelegate::GetMeshTopology(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return {};
    HdMeshTopology topology;
    if (record->adapter) {
        // A value of another type is ignored and leaves the topology empty; subsets are still
        // added to it.
        const VtValue own = record->adapter->GetTopology(record->prim, ConvertIndexPathToCachePath(id), _time);
        if (own.IsHolding<HdMeshTopology>()) topology = own.UncheckedGet<HdMeshTopology>();
    }
    // The material-binding subsets of faces, each with the material bound to
    // it (or inherited from the mesh).
    for (const UsdGeomSubset& subset : UsdShadeMaterialBindingAPI(record->prim).GetMaterialBindSubsets()) {
        // A subset that doesn't say what its elements are is taken as a face subset; other element
        // types are skipped.
        const TfToken elementType = AttributeValue<TfToken>(subset.GetPrim(), "elementType", _time);
        if (!elementType.IsEmpty() && elementType != UsdGeomTokens->face) continue;
        const UsdShadeMaterial material = UsdShadeMaterialBindingAPI(subset.GetPrim()).ComputeBoundMaterial();
        // A subset without a bound material gets an empty material path, which the conversion
        // leaves empty.
        topology.geomSubsets.push_back({HdGeomSubset::TypeFaceSet, ConvertCachePathToIndexPath(subset.GetPath()),
                                        ConvertCachePathToIndexPath(material ? material.GetPath() : SdfPath()),
                                        AttributeValue<VtIntArray>(subset.GetPrim(), "indices", _time)});
    }
    return topology;
}

// Tags the prim doesn't author become empty tokens and arrays.
PxOsdSubdivTags UsdImagingDelegate::GetSubdivTags(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return {};
    PxOsdSubdivTags tags;
    tags.SetVertexInterpolationRule(AttributeValue<TfToken>(record->prim, "interpolateBoundary", _time));
    tags.SetFaceVaryingInterpolationRule(
        AttributeValue<TfToken>(record->prim, "faceVaryingLinearInterpolation", _time));
    tags.SetCreaseIndices(AttributeValue<VtIntArray>(record->prim, "creaseIndices", _time));
    // The lengths cut the crease indices into chains: lengths 3 and 2 split five indices into the
    // first three and the last two.
    tags.SetCreaseLengths(AttributeValue<VtIntArray>(record->prim, "creaseLengths", _time));
    tags.SetCreaseWeights(AttributeValue<VtFloatArray>(record->prim, "creaseSharpnesses", _time));
    tags.SetCornerIndices(AttributeValue<VtIntArray>(record->prim, "cornerIndices", _time));
    tags.SetCornerWeights(AttributeValue<VtFloatArray>(record->prim, "cornerSharpnesses", _time));
    return tags;
}

HdBasisCurvesTopology UsdImagingDelegate::GetBasisCurvesTopology(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return {};
    // The empty last array means the curves carry no indices and use their vertices in order.
    return HdBasisCurvesTopology(AttributeValue<TfToken>(record->prim, "type", _time),
                                 AttributeValue<TfToken>(record->prim, "basis", _time),
                                 AttributeValue<TfToken>(record->prim, "wrap", _time),
                                 AttributeValue<VtIntArray>(record->prim, "curveVertexCounts", _time), VtIntArray());
}

// For a prim in a prototype this is relative to the prototype; its instancer adds the placement.
GfMatrix4d UsdImagingDelegate::GetTransform(const SdfPath& id) {
    const Record* record = _Find(id);
    return record ? _ComputeTransform(*record, _time) : GfMatrix4d(1.0);
}

// Visibility is computed with that of the ancestors, so hiding a parent hides the prim. An unknown
// id is not visible.
bool UsdImagingDelegate::GetVisible(const SdfPath& id) {
    const Record* record = _Find(id);
    return record && UsdGeomImageable(record->prim).ComputeVisibility(_time) != "invisible";
}

bool UsdImagingDelegate::GetDoubleSided(const SdfPath& id) {
    const Record* record = _Find(id);
    return record && AttributeValue<bool>(record->prim, "doubleSided", _time);
}

// Hydra calls USD's default purpose "geometry"; other purposes keep their name. An unknown id gets
// the hidden tag, so it isn't drawn.
TfToken UsdImagingDelegate::GetRenderTag(const SdfPath& id) {
    const Record* record = _Find(id);
    if (!record) return HdTokens->hidden;
    const TfToken purpose = UsdGeomImageable(record->prim).ComputePurpose();
    return purpose.IsEmpty() || purpose == "default" ? HdTokens->geometry : purpose;
}

// Lists the link categories the prim belongs to. If /Key excludes only /World/Wall, a prim at
// /World/Floor gets "/Key.collection:lightLink" and the wall doesn't. The light reports the same
// token through GetLightParamValue, which is how a renderer pairs them.
VtArray<TfToken> UsdImagingDelegate::GetCategories(const SdfPath& id) {
    const Record* record = _Find(id);
    VtArray<TfToken> categories;
    if (!record) return categories;
    // Collections name USD prims, so the prim's stage path is tested and not its cache path.
    const SdfPath& path = record->prim.GetPath();
    // Only the lights link: a walk over every record for each rprim cost
    // the square of their number.
    for (const SdfPath& cachePath : _sprims) {
        const auto found = _records.find(cachePath);
        if (found == _records.end()) continue;
        const Record& light = found->second;
        for (const char* name : kUsdImagingLinkCollections) {
            // _sprims holds other sprims than lights as well. One without link collections reads
            // as holding everything and adds no category.
            const UsdImagingLinkCollection collection = ReadLinkCollection(light.prim, name);
            // A light both standing and placed by an instancer names its collection once.
            if (!collection.HoldsEverything() && collection.Holds(path) &&
                std::find(categories.begin(), categories.end(), collection.category) == categories.end())
                categories.push_back(collection.category);
        }
    }
    return categories;
}

VtValue UsdImagingDelegate::Get(const SdfPath& id, const TfToken& key) {
    const Record* record = _Find(id);
    if (!record || !record->adapter) return {};
    return record->adapter->Get(record->prim, ConvertIndexPathToCachePath(id), key, _time, nullptr);
}

// The indices go to a local array first, so the adapter is asked for indexed data even if the
// caller passes null. A caller's array is always overwritten, and is empty when the prim is
// unknown.
VtValue UsdImagingDelegate::GetIndexedPrimvar(const SdfPath& id, const TfToken& key, VtIntArray* outIndices) {
    VtIntArray indices;
    const Record* record = _Find(id);
    const VtValue value = record && record->adapter ? record->adapter->Get(record->prim, ConvertIndexPathToCachePath(id),
                                                                           key, _time, &indices)
                                                    : VtValue();
    if (outIndices) *outIndices = std::move(indices);
    return value;
}

HdPrimvarDescriptorVector UsdImagingDelegate::GetPrimvarDescriptors(const SdfPath& id, HdInterpolation interpolation) {
    const Record* record = _Find(id);
    if (!record || !record->adapter) return {};
    return record->adapter->GetPrimvarDescriptors(record->prim, ConvertIndexPathToCachePath(id), interpolation, _time);
}

HdVolumeFieldDescriptorVector UsdImagingDelegate::GetVolumeFieldDescriptors(const SdfPath& volumeId) {
    const Record* record = _Find(volumeId);
    if (!record || !record->adapter) return {};
    HdVolumeFieldDescriptorVector fields =
        record->adapter->GetVolumeFieldDescriptors(record->prim, ConvertIndexPathToCachePath(volumeId), _time);
    // The adapter names fields by cache path, while Hydra looks them up by index path.
    for (HdVolumeFieldDescriptor& field : fields) field.fieldId = ConvertCachePathToIndexPath(field.fieldId);
    return fields;
}

SdfPath UsdImagingDelegate::GetInstancerId(const SdfPath& primId) {
    const Record* record = _Find(primId);
    return record ? ConvertCachePathToIndexPath(record->instancer) : SdfPath();
}

// Only prims placed directly by this instancer count. A nested instancer is listed as a prototype,
// but what it places is not.
SdfPathVector UsdImagingDelegate::GetInstancerPrototypes(const SdfPath& instancerId) {
    const SdfPath instancer = ConvertIndexPathToCachePath(instancerId);
    SdfPathVector prototypes;
    for (const auto& [cachePath, record] : _records)
        if (record.instancer == instancer) prototypes.push_back(ConvertCachePathToIndexPath(cachePath));
    return prototypes;
}

VtIntArray UsdImagingDelegate::GetInstanceIndices(const SdfPath& instancerId, const SdfPath& prototypeId) {
    const Record* instancer = _Find(instancerId);
    const Record* prototype = _Find(prototypeId);
    // The prototype must name this very instancer as its own; an outer instancer further up gets
    // an empty array.
    if (!instancer || !instancer->adapter || !prototype ||
        prototype->instancer != ConvertIndexPathToCachePath(instancerId))
        return {};
    return instancer->adapter->GetInstanceIndices(instancer->prim, ConvertIndexPathToCachePath(instancerId),
                                                  prototype->prototypeIndex, _time);
}

// An instancer that is placed by another is given relative to its prototype root, just like any
// other placed prim.
GfMatrix4d UsdImagingDelegate::GetInstancerTransform(const SdfPath& instancerId) {
    const Record* record = _Find(instancerId);
    return record && record->kind == _Kind::Instancer ? _ComputeTransform(*record, _time) : GfMatrix4d(1.0);
}

SdfPath UsdImagingDelegate::GetMaterialId(const SdfPath& rprimId) {
    const Record* record = _Find(rprimId);
    if (!record || !record->adapter) return {};
    const SdfPath own = record->adapter->GetMaterialUsdPath(record->prim);
    // A binding found for the prim wins; the material of the instancer is used only when there is
    // none. With neither, the path is empty.
    return ConvertCachePathToIndexPath(own.IsEmpty() ? record->instancerMaterial : own);
}

VtValue UsdImagingDelegate::GetMaterialResource(const SdfPath& materialId) {
    const Record* record = _Find(materialId);
    if (!record || !record->adapter) return {};
    VtValue resource = record->adapter->GetMaterialResource(record->prim, ConvertIndexPathToCachePath(materialId), _time);
    // The nodes are named in the index's namespace.
    if (resource.IsHolding<HdMaterialNetworkMap>() && !GetDelegateID().IsAbsoluteRootPath()) {
        // The value held by a VtValue is read-only, so a copy is edited and put back. With the
        // root as delegate ID the paths would not change, and the copy is skipped.
        HdMaterialNetworkMap networks = resource.UncheckedGet<HdMaterialNetworkMap>();
        for (auto& [terminal, network] : networks.map) {
            for (HdMaterialNode& node : network.nodes) node.path = ConvertCachePathToIndexPath(node.path);
            for (HdMaterialRelationship& link : network.relationships) {
                // Nodes, links and terminals have to be converted alike, since links and terminals
                // find their nodes by path.
                link.inputId = ConvertCachePathToIndexPath(link.inputId);
                link.outputId = ConvertCachePathToIndexPath(link.outputId);
            }
        }
        for (SdfPath& terminal : networks.terminals) terminal = ConvertCachePathToIndexPath(terminal);
        resource = VtValue(std::move(networks));
    }
    return resource;
}

TfTokenVector UsdImagingDelegate::GetMaterialRenderContexts() {
    return GetRenderIndex().GetRenderDelegate()->GetMaterialRenderContexts();
}

TfTokenVector UsdImagingDelegate::GetShaderSourceTypes() {
    return GetRenderIndex().GetRenderDelegate()->GetShaderSourceTypes();
}

// Light and camera parameters are their inputs: "intensity" reads
// "inputs:intensity", a plain attribute of that name otherwise.
VtValue UsdImagingDelegate::GetLightParamValue(const SdfPath& id, const TfToken& paramName) {
    // Filters are a relationship and not an input, so their targets are returned as index paths. A
    // light without any, or an unknown id, gives an empty vector.
    if (paramName == HdLightTokens->filters) {
        const Record* record = _Find(id);
        SdfPathVector filters;
        if (const UsdRelationship rel = record ? record->prim.GetRelationship(TfToken("light:filters")) : UsdRelationship())
            rel.GetForwardedTargets(&filters);
        for (SdfPath& filter : filters) filter = ConvertCachePathToIndexPath(filter);
        return VtValue(filters);
    }
    for (const char* name : kUsdImagingLinkCollections) {
        if (paramName != name) continue;
        const Record* record = _Find(id);
        if (!record) return {};
        const UsdImagingLinkCollection collection = ReadLinkCollection(record->prim, name);
        // An empty token says the light is not limited to a category. It has to go with
        // GetCategories, which lists no category for such a light.
        return VtValue(collection.HoldsEverything() ? TfToken() : collection.category);
    }
    const VtValue input = Get(id, TfToken("inputs:" + paramName.GetString()));
    return input.IsEmpty() ? Get(id, paramName) : input;
}

VtValue UsdImagingDelegate::GetCameraParamValue(const SdfPath& cameraId, const TfToken& paramName) {
    // The policy is a setting of the delegate, so it is the same for each camera and isn't looked
    // up on the prim.
    if (paramName == HdCameraTokens->windowPolicy) return VtValue(_windowPolicy);
    return Get(cameraId, paramName);
}

bool UsdImagingIndexProxy::IsRprimTypeSupported(const TfToken& typeId) const {
    return _delegate->GetRenderIndex().IsRprimTypeSupported(typeId);
}
bool UsdImagingIndexProxy::IsSprimTypeSupported(const TfToken& typeId) const {
    return _delegate->GetRenderIndex().IsSprimTypeSupported(typeId);
}
bool UsdImagingIndexProxy::IsBprimTypeSupported(const TfToken& typeId) const {
    return _delegate->GetRenderIndex().IsBprimTypeSupported(typeId);
}
// Asks the delegate's records, so it answers for this delegate's cache paths and not for the whole
// render index.
bool UsdImagingIndexProxy::IsPopulated(const SdfPath& cachePath) const { return _delegate->_records.contains(cachePath); }

// Adds the prim to the render index under its index path and to the records under its cache path.
// Both are needed: Hydra asks by the first, and the delegate can answer only if the record exists.
// The other Insert methods follow the same pattern.
void UsdImagingIndexProxy::InsertRprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter,
                                       const UsdImagingInstancerContext* instancerContext) {
    _delegate->GetRenderIndex().InsertRprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Rprim, instancerContext);
}

void UsdImagingIndexProxy::InsertSprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter,
                                       const UsdImagingInstancerContext* instancerContext) {
    _delegate->GetRenderIndex().InsertSprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Sprim, instancerContext);
}

void UsdImagingIndexProxy::InsertBprim(const TfToken& primType, const SdfPath& cachePath, const UsdPrim& usdPrim,
                                       const UsdImagingPrimAdapterSharedPtr& adapter) {
    _delegate->GetRenderIndex().InsertBprim(primType, _delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    // Bprims take no instancer context, so their records stand alone.
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Bprim);
}

void UsdImagingIndexProxy::InsertInstancer(const SdfPath& cachePath, const UsdPrim& usdPrim,
                                           const UsdImagingPrimAdapterSharedPtr& adapter,
                                           const UsdImagingInstancerContext* instancerContext) {
    _delegate->GetRenderIndex().InsertInstancer(_delegate, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Insert(cachePath, usdPrim, adapter, UsdImagingDelegate::_Kind::Instancer, instancerContext);
}

void UsdImagingIndexProxy::MarkRprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkRprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkSprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkSprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkBprimDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkBprimDirty(_delegate->ConvertCachePathToIndexPath(cachePath),
                                                                  dirtyBits);
}

void UsdImagingIndexProxy::MarkInstancerDirty(const SdfPath& cachePath, HdDirtyBits dirtyBits) {
    _delegate->GetRenderIndex().GetChangeTracker().MarkInstancerDirty(
        _delegate->ConvertCachePathToIndexPath(cachePath), dirtyBits);
    // Unlike the other Mark methods this one also marks the prims the instancer places, so
    // adapters needn't do so themselves.
    _delegate->_MarkPrototypesDirty(cachePath, *this);
}

// Like the other Remove methods, takes the prim out of both the render index and the records;
// leaving either one behind would break the match between them.
void UsdImagingIndexProxy::RemoveRprim(const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveRprim(_delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Erase(cachePath);
}

// The type is needed because the render index keeps sprims by type, as it does bprims.
void UsdImagingIndexProxy::RemoveSprim(const TfToken& primType, const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveSprim(primType, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Erase(cachePath);
}

void UsdImagingIndexProxy::RemoveBprim(const TfToken& primType, const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveBprim(primType, _delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Erase(cachePath);
}

// Removes the instancer alone. Records that name it as their instancer stay until they are removed
// in their own right.
void UsdImagingIndexProxy::RemoveInstancer(const SdfPath& cachePath) {
    _delegate->GetRenderIndex().RemoveInstancer(_delegate->ConvertCachePathToIndexPath(cachePath));
    _delegate->_Erase(cachePath);
}

PXR_NAMESPACE_CLOSE_SCOPE
