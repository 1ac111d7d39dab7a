/*
 * Exports an instanced prim as one GeomInstancer or as a chain of them. exportInstancedPrim
 * decides between the two forms, samples the instance data and calls exportGeomInstancer once for
 * the flattened form, or once per instancer level from the innermost outwards, where each level
 * takes the one below as its source. The set namesBelow grows along that walk so that nearer
 * primvars hide farther ones. Sampled records are cleared after the export has read them, so the
 * order of sampling, exporting and clearing matters. The transform conversion runs in parallel;
 * the rest is sequential.
 */
#include "hdKelo/prims/instancer.h"

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/instance_flattening.h"
#include "hdKelo/prims/instance_user_attributes.h"
#include "hdKelo/prims/instancer_object_properties.h"
#include "hdKelo/exporter/plugin_values.h"

#include "../exporter/plugin_text.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/renderIndex.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <utility>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ObjProperty;

namespace {

struct TimedTransformList {
    Kelo::KUtils::TransformRefList list;
    float time = 0.0f;
};

// The name grows by one hashed part per level: a prototype /P in instancer A in instancer B gives
// "/P|hashA" and then "/P|hashA|hashB". The same path through the instancers thus yields the same
// name at the next sync, and getOrCreatePlugin can find the object again.
std::string instancerLevelName(const std::string& below, const SdfPath& instancer) {
    return below + "|" + HdKelo::hexText(SdfPath::Hash{}(instancer));
}

// Takes the names of all primvars in the record, including those that did not become attributes,
// so they hide their namesakes on the levels above.
void addPrimvarNames(const HdKeloInstanceCache& record, std::set<TfToken>& names) {
    for (const auto& [name, entry] : record.primvars) names.insert(name);
}

// The flattening answer of the settings; none for a value that decides nothing.
std::optional<HdKeloInstanceHierarchy> hierarchyFromSettings(const HdKeloExporter& exporter,
                                                             const HdKeloObjProperties& settings) {
    // An authored "kelo:unpack_instancers" decides for every prim.
    const HdKeloCachedInt& authored = exporter.renderSettings.unpackInstancers;
    const int unpack =
        authored.hasValue ? authored.value : settings.param<int>(ObjProperty::instance_unpack).effective();
    // 0 and 1 both flatten, 2 keeps the levels, and any other number gives no answer, upon which
    // exportInstancedPrim exports nothing.
    if (unpack == 0 || unpack == 1) return HdKeloInstanceHierarchy::Flattened;
    if (unpack == 2) return HdKeloInstanceHierarchy::Nested;
    return std::nullopt;
}

Kelo::KUtils::TransformRefList transformListOf(const VtArray<GfMatrix4d>& matrices) {
    Kelo::KUtils::TransformRefList list;
    // Sized to the matrices first, because the conversion fills only as many elements as the list
    // already has.
    list.allocate(static_cast<std::int32_t>(matrices.size()));
    instanceTransformsFromMatrices(matrices, list);
    return list;
}

// The level's transform lists: one at time 0 resampled there when the
// instances carry velocities, else one per sample at its time.
std::vector<TimedTransformList> instanceTransformLists(const HdKeloInstanceCache& data, bool withVelocities) {
    const HdKeloMatrixArraySamples& samples = data.transforms;
    std::vector<TimedTransformList> lists;
    // With velocities there is exactly one list, which is empty when there are no samples. Without
    // them, zero samples give no list at all and exportGeomInstancer then leaves the transforms
    // unset.
    if (withVelocities) {
        const VtArray<GfMatrix4d> matrices =
            samples.count == 1 ? samples.values[0] : samples.count == 0 ? VtArray<GfMatrix4d>() : samples.Resample(0.0f);
        lists.push_back({transformListOf(matrices), 0.0f});
    } else {
        for (std::size_t i = 0; i < samples.count; ++i) lists.push_back({transformListOf(samples.values[i]), samples.times[i]});
    }
    return lists;
}

// Per-instance velocities per frame, from "v" or else "velocities"; none
// unless they are float 3-vectors for every instance.
Kelo::KUtils::VectorRefList instanceVelocities(const HdKeloInstanceCache& data, std::size_t instances, double fps) {
    VtValue value;
    for (const char* name : {"v", "velocities"}) {
        if (const auto entry = data.primvars.find(TfToken(name)); entry != data.primvars.end())
            value = valueAtTimeZero(entry->second);
        // The first non-empty value ends the search, so a "v" of another type is not replaced by
        // "velocities"; it fails the type test below and no velocities result.
        if (!value.IsEmpty()) break;
    }
    Kelo::KUtils::VectorRefList velocities;
    if (!value.IsHolding<VtArray<GfVec3f>>()) return velocities;
    const auto& source = value.UncheckedGet<VtArray<GfVec3f>>();
    if (source.size() < instances) return velocities;
    // Turns a rate per second into one per frame: 48 units per second at 24 frames per second
    // become 2 units per frame.
    const auto perFrame = static_cast<float>(1.0 / fps);
    // Sized by the source array, which may be longer than the number of instances but, after the
    // test above, not shorter.
    velocities.allocate(static_cast<std::int32_t>(source.size()));
    for (std::int32_t i = 0; i < velocities.count(); ++i) {
        const GfVec3f& v = source[static_cast<std::size_t>(i)];
        velocities[i] = KUtils::Vector{v[0] * perFrame, v[1] * perFrame, v[2] * perFrame};
    }
    return velocities;
}

// The hidden node of a level: the source with the prim's material (the
// clay material without one), skipped by the scene's own walk.
Kelo::Plugin makeGeometryNode(HdKeloExporter& exporter, HdKeloNode& node, const Kelo::Plugin& source) {
    const Kelo::Plugin geometryNode = exporter.getOrCreatePlugin(HdKelo::pluginNameText(source) + "|geom_node", "Node", false);
    exporter.setPlugin(geometryNode, "geometry", source);
    exporter.setPlugin(geometryNode, "material",
                       node.materialHandle.handle ? node.materialHandle : exporter.getClayMaterial());
    exporter.setBool(geometryNode, "visible", false);
    // Identity, since the placing is done by the instancer that takes this node as its source.
    exporter.setTransform(geometryNode, "transform", KUtils::Transform{KUtils::Matrix::identity(), {0, 0, 0}});
    exporter.markSkipNode(geometryNode);
    node.geomNodeHandle = geometryNode;
    return geometryNode;
}

}  // namespace

// Creates nothing in the renderer. The GeomInstancer objects come from the instanced prims, which
// call exportInstancedPrim in their own sync.
void HdKeloInstancer::Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* dirtyBits) {
    _UpdateInstancer(delegate, dirtyBits);
}

void instanceTransformsFromMatrices(const VtArray<GfMatrix4d>& matrices, Kelo::KUtils::TransformRefList& out) {
    // The smaller of both sizes, so neither array is overrun; a negative list count is taken as
    // zero. Each pass of the loop writes its own element only, so no lock is needed.
    const auto count = std::min(matrices.size(), static_cast<std::size_t>(std::max(out.count(), 0)));
    if (count == 0) return;
    // Isolated, so a thread waiting here never takes up another prim's sync.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t k = range.begin(); k != range.end(); ++k) {
                    const GfMatrix4d& matrix = matrices[k];
                    KUtils::TraceTransform& element = out[static_cast<std::int32_t>(k)];
                    gfMatrixToKeloTransform(element.m, matrix, 0);
                    // Gf matrices act on row vectors, so the translation sits in the fourth row.
                    for (int axis = 0; axis < 3; ++axis) element.offset[axis] = matrix[3][axis];
                }
            },
            tbb::auto_partitioner());
    });
}

Kelo::Plugin exportGeomInstancer(HdKeloExporter& exporter, HdKeloNode& node, const std::string& name,
                                 const Kelo::Plugin& source, const HdKeloObjProperties& settings,
                                 const HdKeloInstanceCache& data, int& sampleCount, const std::set<TfToken>& namesBelow,
                                 bool isOutermost, bool allowRayserver, HdKeloInstanceKind kind) {
    // True on the upper levels of a nested chain, where the source is the instancer just exported
    // for the level below.
    const bool sourceIsInstancer = HdKelo::pluginTypeText(source) == "GeomInstancer";
    const bool geometry = kind == HdKeloInstanceKind::Geometry;
    bool useRayserver = false;
    // Needs all four conditions: geometry, the caller's leave, the setting, and an exporter
    // without a renderer. The source is then instanced directly instead of through a hidden node.
    if (geometry && allowRayserver && settings.param<bool>(ObjProperty::rayserver_instancer).effective() &&
        !exporter.hasRenderer())
        useRayserver = true;
    const Kelo::Plugin placed = geometry && !useRayserver ? makeGeometryNode(exporter, node, source) : source;

    const std::size_t instances = instanceCount(data);
    const bool withVelocities = settings.param<int>(ObjProperty::instance_velocity).effective() != 0;
    const std::vector<TimedTransformList> lists = instanceTransformLists(data, withVelocities);
    const Kelo::KUtils::VectorRefList velocities =
        withVelocities ? instanceVelocities(data, instances, exporter.renderSettings.framesPerSecond)
                       : Kelo::KUtils::VectorRefList();
    HdKeloInstanceAttributeMap attributes;
    buildInstanceUserAttributes(exporter, node, data.primvars, namesBelow, instances, attributes, isOutermost,
                                kind == HdKeloInstanceKind::Volume);

    const Kelo::Plugin instancer = exporter.getOrCreatePlugin(name, "GeomInstancer", false);
    exporter.setBool(instancer, "use_rayserver", useRayserver);
    exporter.setPlugin(instancer, "sources", placed);
    exporter.setVectorList(instancer, "velocities", velocities);
    exporter.setValueList(instancer, "user_attributes", makeUserAttributesList(attributes));
    if (isOutermost) exporter.setPlugin(instancer, "map_channels", node.mapChannelsHandle);
    if (geometry) {
        // The prim's own transform is applied only over a source that is not itself an instancer.
        // In a nested chain it would otherwise be applied again at each level.
        if (!sourceIsInstancer) exporter.exportTransform(instancer, node.transformSamples, 0);
        const InstancerObjectProperties objectProperties(exporter, settings, data.primvars, instances);
        exporter.setValueList(instancer, "object_properties", objectProperties.getAsList());
    }
    // A single list is set without a time. With several, the caller's sample count is raised to
    // their number but never lowered: a count of 2 with 3 lists becomes 3, and a count of 5 stays
    // 5.
    if (lists.size() == 1) {
        exporter.setTransformListStr(instancer, "transforms", lists[0].list);
    } else if (!lists.empty()) {
        sampleCount = std::max(sampleCount, static_cast<int>(lists.size()));
        for (const TimedTransformList& timed : lists)
            exporter.setTransformListAtTimeStr(instancer, "transforms", timed.list, timed.time);
    }
    if (kind == HdKeloInstanceKind::Light) {
        // Both strings equal names that HdKeloLightBase::syncInstancing adds to the user attribute
        // names, so the two places must be changed together.
        exporter.setCString(instancer, "light_color_override", "Cd");
        exporter.setCString(instancer, "light_intensity_override", "intensity");
    }
    return instancer;
}

Kelo::Plugin exportInstancedPrim(HdKeloExporter& exporter, HdSceneDelegate* delegate, HdKeloNode& node,
                                 const HdKeloObjProperties& settings, const HdKeloInstanceRequest& request,
                                 int& sampleCount) {
    if (static_cast<int>(node.geometryKind) >= 2) return {};
    HdKeloInstanceHierarchy hierarchy = request.hierarchy;
    if (hierarchy == HdKeloInstanceHierarchy::FromSettings) {
        const std::optional<HdKeloInstanceHierarchy> decided = hierarchyFromSettings(exporter, settings);
        // An empty plugin means nothing was exported, and callers test its handle.
        if (!decided) return {};
        hierarchy = *decided;
    }
    const SdfPath& instancer = request.instancerPath;
    const SdfPath& prototype = request.prototypePath;
    std::string name = instancerLevelName(prototype.GetString(), instancer);
    std::set<TfToken> namesBelow;
    // Empty when this instancer has no parent, in which case the first level is also the
    // outermost.
    SdfPath parent = parentInstancer(delegate, instancer);

    if (hierarchy == HdKeloInstanceHierarchy::Flattened) {
        HdKeloInstanceCache& flattened =
            flattenInstanceData(exporter, delegate, node, instancer, request.motionSamples, prototype);
        // Flattened data already covers the whole chain, so this one instancer counts as outermost
        // and namesBelow is still empty.
        const Kelo::Plugin outermost = exportGeomInstancer(exporter, node, name, request.source, settings, flattened,
                                                           sampleCount, namesBelow, true, request.allowRayserver,
                                                           request.kind);
        // Clears the exporter's record for each child and parent pair further up. The loop moves
        // child first and then asks for its parent, so the pair stays matched.
        for (SdfPath child = instancer; !parent.IsEmpty(); child = parent, parent = parentInstancer(delegate, child))
            exporter.findInstanceRecord(child, parent).clear();
        flattened.clear();
        return outermost;
    }

    HdKeloInstanceCache& first = exporter.findInstanceRecord(prototype, instancer);
    sampleInstanceRecord(first, exporter, delegate, node, instancer, prototype, request.motionSamples);
    Kelo::Plugin level = exportGeomInstancer(exporter, node, name, request.source, settings, first, sampleCount,
                                             namesBelow, parent.IsEmpty(), request.allowRayserver, request.kind);
    // The names must be taken before the record is cleared, and after its own export, or the level
    // would hide its own primvars.
    addPrimvarNames(first, namesBelow);
    first.clear();
    for (SdfPath child = instancer; !parent.IsEmpty();) {
        // Upper levels use a local record that lives for one pass; only the innermost one uses the
        // exporter's stored record.
        HdKeloInstanceCache record;
        sampleInstanceRecord(record, exporter, delegate, node, parent, child, request.motionSamples);
        // Extends the name of the level below, which must happen before that name is used for this
        // level.
        name = instancerLevelName(name, parent);
        const SdfPath above = parentInstancer(delegate, parent);
        level = exportGeomInstancer(exporter, node, name, level, settings, record, sampleCount, namesBelow,
                                    above.IsEmpty(), request.allowRayserver, request.kind);
        // A level with another above it is remembered on the node, while the outermost is returned
        // to the caller. Its names are needed only if a further level follows.
        if (!above.IsEmpty()) {
            addPrimvarNames(record, namesBelow);
            node.nestedInstancerHandles.insert(level);
        }
        child = parent;
        parent = above;
    }
    return level;
}
