/*
 * Flattens nested instancers into one list of copies per prototype. flattenInstanceData samples
 * the innermost instancer, then climbs the parent chain and merges each level into the same
 * record, so that the record ends up with world-side placement and primvars for every copy kept.
 * Transforms and primvars share one index layout: children vary fastest, and copy `at` uses child
 * at % children and parent at / children. mergedCount caps both at the same length.
 */
#include "hdKelo/prims/instance_flattening.h"

#include "hdKelo/exporter/exporter.h"

#include "pxr/base/gf/vec3d.h"
#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderIndex.h"

#include <algorithm>
#include <set>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Parents times children, held to the flattening's bound.
std::size_t mergedCount(std::size_t parents, std::size_t children) {
    // Also keeps the division below from dividing by zero.
    if (children == 0) return 0;
    // Compares by division because parents * children could overflow. With a bound of 1000, 300
    // parents of 4 children exceed 1000 / 4 = 250, so the result is 1000.
    return parents > kMaxFlattenedInstances / children ? kMaxFlattenedInstances
                                                       : std::min(parents * children, kMaxFlattenedInstances);
}

// A record's matrices at `time`; none without samples.
VtArray<GfMatrix4d> instanceMatricesAt(const HdKeloInstanceCache& record, float time) {
    if (record.transforms.count == 0) return {};
    return record.transforms.Resample(time);
}

// Spreads per-instance values over the merged copies and returns false if the value isn't an array
// of T. For 2 parents and 3 children, child values a b c become a b c a b c, while parent values x
// y become x x x y y y.
template <class T>
bool tileInstanceValues(const VtValue& value, std::size_t parents, std::size_t children, bool fromChild,
                        VtValue& out) {
    if (!value.IsHolding<VtArray<T>>()) return false;
    const VtArray<T>& source = value.UncheckedGet<VtArray<T>>();
    VtArray<T> tiled(mergedCount(parents, children));
    for (std::size_t at = 0; at < tiled.size(); ++at) {
        const std::size_t from = fromChild ? at % children : at / children;
        // A source shorter than its instance count leaves the remaining copies with T's
        // value-initialised default.
        if (from < source.size()) tiled[at] = source[from];
    }
    out = VtValue(std::move(tiled));
    return true;
}

}  // namespace

SdfPath parentInstancer(HdSceneDelegate* delegate, const SdfPath& instancerPath) {
    const HdInstancer* instancer = delegate->GetRenderIndex().GetInstancer(instancerPath);
    // The empty path marks the top of the chain and ends the loop in flattenInstanceData.
    return instancer ? instancer->GetParentId() : SdfPath();
}

void sampleInstanceRecord(HdKeloInstanceCache& record, HdKeloExporter& exporter, HdSceneDelegate* delegate,
                          HdKeloNode& node, const SdfPath& instancerPath, const SdfPath& prototypePath,
                          int motionSamples) {
    record.computeTransforms(delegate, instancerPath, prototypePath, motionSamples);
    record.syncPrimvars(exporter, delegate, instancerPath, prototypePath, node.userAttributeNames, node.primvars);
}

std::size_t instanceCount(const HdKeloInstanceCache& record) {
    // Counts from the first time sample, which stands for the whole record.
    return record.transforms.count == 0 ? 0 : record.transforms.values[0].size();
}

void combineInstanceTransforms(HdKeloInstanceCache& child, const HdKeloInstanceCache& parent) {
    // The record with more time samples sets the times, and the other is resampled to them; on a
    // tie the child's are used.
    const HdKeloMatrixArraySamples& timing =
        parent.transforms.count > child.transforms.count ? parent.transforms : child.transforms;
    HdKeloMatrixArraySamples merged;
    merged.Resize(static_cast<unsigned int>(timing.count));
    for (std::size_t s = 0; s < timing.count; ++s) {
        const float time = timing.times[s];
        const VtArray<GfMatrix4d> ofParent = instanceMatricesAt(parent, time);
        const VtArray<GfMatrix4d> ofChild = instanceMatricesAt(child, time);
        VtArray<GfMatrix4d> placed(mergedCount(ofParent.size(), ofChild.size()));
        // If either side has no matrices, placed is empty and the loop body, with its division by
        // the child count, never runs. With 3 children, copy 4 takes child 1 and parent 1; the
        // child's matrix stands on the left because it applies first.
        for (std::size_t at = 0; at < placed.size(); ++at)
            placed[at] = ofChild[at % ofChild.size()] * ofParent[at / ofChild.size()];
        merged.times[s] = time;
        merged.values[s] = std::move(placed);
    }
    // Assigned only after the loop, since `timing` may refer to child.transforms and is read until
    // then.
    child.transforms = std::move(merged);
}

VtValue expandInstancePrimvar(const HdKeloPrimvarEntry& entry, std::size_t parentCount, std::size_t childCount,
                              bool fromChild) {
    // Only the value at time zero is expanded, so merged primvars carry no motion. The type tests
    // stop at the first match, and a type not listed gives an empty value.
    const VtValue value = valueAtTimeZero(entry);
    VtValue out;
    (tileInstanceValues<std::string>(value, parentCount, childCount, fromChild, out) ||
     tileInstanceValues<GfVec3f>(value, parentCount, childCount, fromChild, out) ||
     tileInstanceValues<GfVec3d>(value, parentCount, childCount, fromChild, out) ||
     tileInstanceValues<float>(value, parentCount, childCount, fromChild, out) ||
     tileInstanceValues<bool>(value, parentCount, childCount, fromChild, out) ||
     tileInstanceValues<int>(value, parentCount, childCount, fromChild, out));
    return out;
}

void mergeParentInstances(HdKeloInstanceCache& child, const HdKeloInstanceCache& parent) {
    // Both counts are taken before the transforms are combined, which replaces the child's and
    // would change its count.
    const std::size_t parents = instanceCount(parent), children = instanceCount(child);
    combineInstanceTransforms(child, parent);
    // Names are collected first because the loop below inserts into child.primvars.
    std::set<TfToken> names;
    for (const auto& [name, entry] : child.primvars) names.insert(name);
    for (const auto& [name, entry] : parent.primvars) names.insert(name);
    for (const TfToken& name : names) {
        const auto own = child.primvars.find(name);
        // Where both levels have the primvar, the inner one wins and the parent's is ignored.
        const bool fromChild = own != child.primvars.end();
        const HdKeloPrimvarEntry& chosen = fromChild ? own->second : parent.primvars.at(name);
        HdKeloPrimvarEntry merged;
        merged.interpolation = chosen.interpolation;
        merged.role = chosen.role;
        merged.indexed = chosen.indexed;
        // A value that cannot be expanded leaves an entry with no samples, which still replaces
        // the child's old one.
        if (VtValue expanded = expandInstancePrimvar(chosen, parents, children, fromChild); !expanded.IsEmpty()) {
            merged.Resize(1);
            merged.times[0] = 0.0f;
            merged.values[0] = std::move(expanded);
        }
        // Comes last because `chosen` may refer to the very entry that is overwritten here.
        child.primvars.insert_or_assign(name, std::move(merged));
    }
}

// Returns the exporter's own record, filled in place. With 3 copies of the prototype under an
// instancer placed 2 times, itself placed 4 times, the record grows from 3 to 6 to 24 copies.
HdKeloInstanceCache& flattenInstanceData(HdKeloExporter& exporter, HdSceneDelegate* delegate, HdKeloNode& node,
                                         const SdfPath& instancerPath, int motionSamples,
                                         const SdfPath& prototypePath) {
    // This reference is held while the loop looks up more records, so findInstanceRecord must not
    // move existing ones.
    HdKeloInstanceCache& flattened = exporter.findInstanceRecord(prototypePath, instancerPath);
    sampleInstanceRecord(flattened, exporter, delegate, node, instancerPath, prototypePath, motionSamples);
    SdfPath child = instancerPath;
    bool capped = false;
    for (SdfPath parent = parentInstancer(delegate, child); !parent.IsEmpty();
         child = parent, parent = parentInstancer(delegate, child)) {
        // At each level the instancer below plays the prototype's part, so the record is keyed by
        // child and parent instancer.
        HdKeloInstanceCache& level = exporter.findInstanceRecord(child, parent);
        sampleInstanceRecord(level, exporter, delegate, node, parent, child, motionSamples);
        // Must be read before the merge changes the flattened count. The flag is sticky, so one
        // warning covers the whole chain.
        const std::size_t parents = instanceCount(level), children = instanceCount(flattened);
        capped = capped || (children > 0 && parents > kMaxFlattenedInstances / children) ||
                 parents * children > kMaxFlattenedInstances;
        mergeParentInstances(flattened, level);
    }
    if (capped)
        TF_WARN("Instancers above %s place more than %zu copies of it; the rest are left out",
                prototypePath.GetText(), kMaxFlattenedInstances);
    return flattened;
}
