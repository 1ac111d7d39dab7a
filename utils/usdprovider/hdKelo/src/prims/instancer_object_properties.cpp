/*
 * Works out which instances need object properties that differ from the prim's, and exports each
 * distinct set once. The constructor compares the instances in parallel and fills one index per
 * instance, setFor hands out the set numbers under a lock, and getAsList packs the result
 * afterwards.
 */
#include "hdKelo/prims/instancer_object_properties.h"

#include "hdKelo/exporter/exporter.h"

#include "pxr/base/tf/diagnostic.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

PXR_NAMESPACE_USING_DIRECTIVE

InstancerObjectProperties::InstancerObjectProperties(HdKeloExporter& exporter, const HdKeloObjProperties& primProperties,
                                                     const SampledValueMap& instancePrimvars, std::size_t instanceCount) {
    // No instances leave both members empty, and getAsList returns an empty list.
    if (instanceCount == 0) return;
    const HdKeloObjProperties base(instancePrimvars);
    indices.allocate(static_cast<std::int32_t>(instanceCount));
    // Isolated, so a thread waiting here never takes up another prim's sync.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, instanceCount, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    HdKeloObjProperties instance = base;
                    // The hash comes last so that it covers the instance's values and the overlay
                    // alike.
                    instance.readBoundValues(static_cast<int>(i));
                    instance.overlaySetValues(primProperties);
                    const std::uint32_t hash = instance.computeHash();
                    // -1 marks an instance that needs no set of its own, either because it needs
                    // no plugin or because it equals the prim's properties.
                    const bool own = !instance.needsPlugin() || hash == primProperties.hash;
                    indices[static_cast<std::int32_t>(i)] = own ? -1 : setFor(exporter, instance);
                }
            },
            tbb::auto_partitioner());
    });
    // Indices are kept only when they tell instances apart: {0, 0, 0} is dropped and leaves one
    // set for all, while {0, -1, 0} stays.
    bool alike = true;
    for (std::int32_t i = 1; alike && i < indices.count(); ++i) alike = indices[i] == indices[0];
    if (sets.empty() || instanceCount == 1 || alike) indices = Kelo::KUtils::IntRefList();
}

int InstancerObjectProperties::setFor(HdKeloExporter& exporter, const HdKeloObjProperties& properties) {
    // Held during the export too, so equal hashes export one plugin and positions stays in step
    // with sets. Numbers follow the order in which threads arrive.
    const std::lock_guard hold(lock);
    const auto [found, added] = positions.try_emplace(properties.hash, static_cast<int>(sets.size()));
    if (added) {
        const Kelo::Plugin plugin = exporter.exportObjectProperties(SdfPath(), properties);
        sets.emplace_back().setObjectId(plugin.handle, {});
    }
    return found->second;
}

Kelo::KUtils::ValueRefList InstancerObjectProperties::getAsList() const {
    Kelo::KUtils::ValueRefList setList;
    setList.allocate(static_cast<std::int32_t>(sets.size()));
    for (std::int32_t i = 0; i < setList.count(); ++i) setList[i] = sets[static_cast<std::size_t>(i)];
    // Gives {sets, indices} when indices remain, else the plain list of sets, which may then hold
    // at most one.
    if (indices.count() > 0) {
        Kelo::KUtils::ValueRefList both;
        both.allocate(2);
        both[0].setList(setList);
        both[1].setIntList(indices);
        return both;
    }
    if (sets.size() > 1) TF_CODING_ERROR("Invalid object properties array size!");
    return setList;
}
