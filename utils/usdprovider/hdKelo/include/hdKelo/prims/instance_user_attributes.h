// The per-instance data of an instancer level as the "user_attributes" of
// its GeomInstancer: one value for all instances or one per instance, and
// strings as a table of distinct strings with a per-instance index.
#pragma once

#include "hdKelo/exporter/node.h"
#include "hdKelo/sampled_value_map.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

#include <usdprovider/kelo_renderer.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>

class HdKeloExporterInterface;

struct HdKeloInstanceAttribute {
    Kelo::Value value;
    // Per instance, the position of its string in `value`, -1 for none;
    // empty for attributes that are not strings.
    Kelo::KUtils::IntRefList indices;
};
// By attribute name, so the attributes go out in name order.
using HdKeloInstanceAttributeMap = std::map<std::string, HdKeloInstanceAttribute>;

// Fills `attributes` from the level's instance primvars (those the prim has
// itself or an inner level exported are left out) and, at the outermost
// level, from the prim's own constant and instance-rate primvars.
void buildInstanceUserAttributes(HdKeloExporterInterface& exporter, const HdKeloNode& node,
                                 const SampledValueMap& instancePrimvars, const std::set<PXR_NS::TfToken>& namesBelow,
                                 std::size_t instanceCount, HdKeloInstanceAttributeMap& attributes, bool outermost,
                                 bool volume);
// One value for every instance: text, then a vector, a float or an int.
bool addConstantUserAttribute(const std::string& name, const PXR_NS::VtValue& value,
                              HdKeloInstanceAttributeMap& attributes);
// [name, value] per attribute, or [name, strings, indices] for strings with indices.
Kelo::KUtils::ValueRefList makeUserAttributesList(const HdKeloInstanceAttributeMap& attributes);
