/*
 * Turns primvars into the user attributes that a GeomInstancer receives for its instances.
 * buildInstanceUserAttributes picks candidates from the prim and from one instancer level, reads
 * them at time 0, and sends a single value to addConstantUserAttribute and an array to
 * addPerInstanceAttribute. Both store a typed list, and for strings an index list beside it, in
 * one map keyed by attribute name. makeUserAttributesList then packs that map into the nested list
 * that exportGeomInstancer sets on the renderer object. Nothing is remembered between calls; the
 * caller owns the map.
 */
#include "hdKelo/prims/instance_user_attributes.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter_interface.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/exporter/primvar_checks.h"

#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/enums.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace HdKelo;

namespace {

// The prim's own primvars that are geometry, not attributes.
bool isGeometryPrimvarName(const std::string& name) {
    static constexpr std::array<const char*, 11> geometry{"points", "velocities", "widths", "normals",
                                                          "kelo_displace_curves_amount", "kelo_displace_curves_dir",
                                                          "creaseweight", "rest", "rnml", "st", "uv"};
    return std::find(geometry.begin(), geometry.end(), name) != geometry.end();
}

// Names that never become attributes: velocities, normals and (but on
// volume instancers) the "kelo:" settings, which are object properties.
bool isExcludedAttributeName(const std::string& name, bool volume) {
    return name == "v" || name == "velocities" || name == "normals" || (!volume && name.starts_with("kelo:"));
}

// Distinct strings in order of first use, and each instance's position.
struct InstanceStringTable {
    // Each instance starts at -1, meaning no string, and keeps that when its text is empty or
    // absent.
    explicit InstanceStringTable(std::size_t instances) : indices(instances, -1) {}
    int positionOf(const std::string& text) {
        // The position offered is the size before the push, so strings[position] is this text; a
        // text seen before keeps its first position and nothing is added.
        const auto [found, added] = positions.try_emplace(text, static_cast<int>(strings.size()));
        if (added) strings.push_back(text);
        return found->second;
    }
    std::vector<std::string> strings;
    std::vector<int> indices;
    std::unordered_map<std::string, int> positions;
};

KUtils::CharString charStringOf(const std::string& text) {
    return text.empty() ? KUtils::CharString() : KUtils::CharString(text.c_str(), static_cast<int>(text.size()));
}

// The strings become the value and the indices travel beside it. Empty indices leave a count of 0,
// which makeUserAttributesList takes as the sign to write no third element.
HdKeloInstanceAttribute stringAttribute(const std::vector<std::string>& strings, const std::vector<int>& indices) {
    HdKeloInstanceAttribute attribute;
    Kelo::KUtils::StringRefList list;
    list.allocate(static_cast<std::int32_t>(strings.size()));
    for (std::int32_t i = 0; i < list.count(); ++i) list[i] = charStringOf(strings[static_cast<std::size_t>(i)]);
    attribute.value.setStringList(list);
    attribute.indices.allocate(static_cast<std::int32_t>(indices.size()));
    for (std::int32_t i = 0; i < attribute.indices.count(); ++i) attribute.indices[i] = indices[static_cast<std::size_t>(i)];
    return attribute;
}

// A list of `count` elements, element i read from element i of the value
// (element 0 of a one-element array for all), zero where it does not read.
template <class Element, class Read>
::KUtils::SharedArray<Element> perInstanceList(const VtValue& value, std::size_t count, Element zero, Read read) {
    ::KUtils::SharedArray<Element> list;
    list.allocate(static_cast<std::int32_t>(count));
    for (std::int32_t i = 0; i < list.count(); ++i) {
        Element element = zero;
        // A failed read may have left something in the element, so it is put back to the fallback.
        if (!read(value, element, i)) element = zero;
        list[i] = element;
    }
    return list;
}

bool readInstanceVector(const VtValue& v, KUtils::Vector& out, int i) { return vtValueToVector(v, out, i, 0); }
bool readInstanceFloat(const VtValue& v, float& out, int i) { return vtValueToFloat(v, out, i, kConvertAny); }
bool readInstanceInt(const VtValue& v, int& out, int i) { return vtValueToInt(v, out, i, kConvertAny); }

// The attribute of one instance-rate array; false for element types that have none.
bool addPerInstanceAttribute(const std::string& name, const VtValue& value, std::size_t count,
                             HdKeloInstanceAttributeMap& attributes) {
    if (value.IsHolding<VtArray<std::string>>()) {
        const auto& texts = value.UncheckedGet<VtArray<std::string>>();
        // For example {"a", "b", "", "a"} over four instances gives the strings {"a", "b"} and the
        // indices {0, 1, -1, 0}.
        InstanceStringTable table(count);
        for (std::size_t i = 0; i < count; ++i) {
            // A one-element array serves all instances; a longer one that ends early leaves the
            // remaining instances at -1.
            const std::size_t from = texts.size() == 1 ? 0 : i;
            if (from >= texts.size()) continue;
            if (!texts[from].empty()) table.indices[i] = table.positionOf(texts[from]);
        }
        // When no instance has a text, the indices are dropped too, since they would all be -1
        // with no string to point at. The attribute is still stored under its name.
        HdKeloInstanceAttribute attribute = stringAttribute(table.strings, table.strings.empty() ? std::vector<int>{} : table.indices);
        attributes.insert_or_assign(name, std::move(attribute));
        return true;
    }
    HdKeloInstanceAttribute attribute;
    // Vectors of either precision share one list type, and bool arrays go in as integers. Other
    // element types leave the map untouched.
    if (value.IsHolding<VtArray<GfVec3f>>() || value.IsHolding<VtArray<GfVec3d>>())
        attribute.value.setVectorList(perInstanceList(value, count, KUtils::Vector{0, 0, 0}, readInstanceVector));
    else if (value.IsHolding<VtArray<float>>())
        attribute.value.setFloatList(perInstanceList(value, count, 0.0f, readInstanceFloat));
    else if (value.IsHolding<VtArray<int>>() || value.IsHolding<VtArray<bool>>())
        attribute.value.setIntList(perInstanceList(value, count, 0, readInstanceInt));
    else
        return false;
    attributes.insert_or_assign(name, std::move(attribute));
    return true;
}

}  // namespace

bool addConstantUserAttribute(const std::string& name, const VtValue& value, HdKeloInstanceAttributeMap& attributes) {
    std::string text;
    KUtils::Vector vector;
    float number = 0.0f;
    int integer = 0;
    HdKeloInstanceAttribute attribute;
    // The first reader that accepts the value fixes the attribute's type, so this order ranks
    // string before vector, vector before float and float before int. Reordering the branches
    // would change the type of values that convert to more than one.
    if (vtValueToString(value, text, 0, kConvertAny)) {
        // An empty text keeps its one list element but gets no index; any other text gets the
        // single index 0.
        attribute = stringAttribute({text}, text.empty() ? std::vector<int>{} : std::vector<int>{0});
    } else if (vtValueToVector(value, vector, 0, 0)) {
        // The vector is already converted, so this reader hands it over. The float and int
        // branches read the value again and fall back on the number found above.
        attribute.value.setVectorList(perInstanceList(value, 1, vector, [&](const VtValue&, KUtils::Vector& out, int) {
            out = vector;
            return true;
        }));
    } else if (vtValueToFloat(value, number, 0, kConvertAny)) {
        attribute.value.setFloatList(perInstanceList(value, 1, number, readInstanceFloat));
    } else if (vtValueToInt(value, integer, 0, kConvertAny)) {
        attribute.value.setIntList(perInstanceList(value, 1, integer, readInstanceInt));
    } else {
        return false;
    }
    attributes.insert_or_assign(name, std::move(attribute));
    return true;
}

void buildInstanceUserAttributes(HdKeloExporterInterface& exporter, const HdKeloNode& node,
                                 const SampledValueMap& instancePrimvars, const std::set<TfToken>& namesBelow,
                                 std::size_t instanceCount, HdKeloInstanceAttributeMap& attributes, bool outermost,
                                 bool volume) {
    // Keyed by name, so a later entry replaces an earlier one with the same key, and the
    // attributes are built in sorted order.
    std::map<std::string, const HdKeloPrimvarEntry*> candidates;
    // The prim's own primvars go to the outermost level only, so a nested chain carries them once.
    if (outermost)
        for (const auto& [name, entry] : node.primvars) {
            if (entry.interpolation != HdInterpolationConstant && entry.interpolation != HdInterpolationInstance)
                continue;
            if (isGeometryPrimvarName(name.GetString())) continue;
            TfToken accepted = name;
            if (exporter.isUserAttribute(node.userAttributeNames, accepted)) candidates[name.GetString()] = &entry;
        }
    for (const auto& [name, entry] : instancePrimvars) {
        // The nearer source wins: a name on the prim itself, or on a level already exported below,
        // hides the same name at this level.
        if (node.primvars.contains(name) || namesBelow.contains(name)) continue;
        TfToken accepted = name;
        if (exporter.isUserAttribute(node.userAttributeNames, accepted)) candidates[accepted.GetString()] = &entry;
    }
    for (const auto& [name, entry] : candidates) {
        // Tested on the candidate's name, before mapVisibilityPrimvar gives the name used as the
        // key.
        if (isExcludedAttributeName(name, volume)) continue;
        const std::string attribute = mapVisibilityPrimvar(TfToken(name)).GetString();
        const VtValue value = valueAtTimeZero(*entry);
        if (value.IsEmpty()) continue;
        // The value's shape picks the path, not its interpolation: a constant primvar that holds
        // an array is also read per instance. Both results are ignored, so an unsupported type
        // simply adds no attribute.
        if (!value.IsArrayValued()) addConstantUserAttribute(attribute, value, attributes);
        else addPerInstanceAttribute(attribute, value, instanceCount, attributes);
    }
}

Kelo::KUtils::ValueRefList makeUserAttributesList(const HdKeloInstanceAttributeMap& attributes) {
    Kelo::KUtils::ValueRefList list;
    list.allocate(static_cast<std::int32_t>(attributes.size()));
    std::int32_t at = 0;
    for (const auto& [name, attribute] : attributes) {
        // Each entry is {name, value} or, with indices, {name, value, indices}.
        const bool indexed = attribute.indices.count() > 0;
        Kelo::KUtils::ValueRefList entry;
        entry.allocate(indexed ? 3 : 2);
        entry[0].setString(charStringOf(name));
        entry[1] = attribute.value;
        if (indexed) entry[2].setIntList(attribute.indices);
        list[at++].setList(entry);
    }
    return list;
}
