// Object settings given to single instances by instance primvars of their
// own ("kelo:" names): the distinct per-instance settings of one instancer
// level as object-properties plug-ins, and which instance uses which.
#pragma once

#include "hdKelo/obj_properties.h"
#include "hdKelo/sampled_value_map.h"

#include <usdprovider/kelo_renderer.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class HdKeloExporter;

class InstancerObjectProperties {
public:
    // Evaluates every instance in parallel; instances whose settings are
    // the prim's own use none of the sets.
    InstancerObjectProperties(HdKeloExporter& exporter, const HdKeloObjProperties& primProperties,
                              const SampledValueMap& instancePrimvars, std::size_t instanceCount);

    // [sets, indices], or the sets alone when every instance uses one.
    Kelo::KUtils::ValueRefList getAsList() const;

    const std::vector<Kelo::Value>& getSets() const { return sets; }
    const Kelo::KUtils::IntRefList& getIndices() const { return indices; }

private:
    // The position of the set of `properties`, made on first use.
    int setFor(HdKeloExporter& exporter, const HdKeloObjProperties& properties);

    std::vector<Kelo::Value> sets;
    Kelo::KUtils::IntRefList indices;
    std::unordered_map<std::uint32_t, int> positions;
    std::mutex lock;
};
