/*
 * Holds the object properties as one table of tracked parameters, fills it from sampled scene
 * values and reduces the set ones to a hash. The parameter table and the hash rows are expanded
 * from the same property list, so one index addresses both. Computing the hash also raises the
 * group flags that needsPlugin reads, so it has to run first.
 */
#include "hdKelo/obj_properties.h"

#include "murmur_hash3.h"

#include <span>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace HdKelo;

namespace {

struct HashedRow {
    ObjPropertyGroup group;
    std::uint32_t key;
};

#define HD_KELO_HASH_ROW(name, kind, attribute, parameter, value, group, key) {ObjPropertyGroup::group, key},
constexpr HashedRow kHashedRows[] = {HD_KELO_OBJ_PROPERTIES(HD_KELO_HASH_ROW)};
#undef HD_KELO_HASH_ROW

#define HD_KELO_PARAM_ROW(name, kind, attribute, parameter, value, group, key) \
    TrackedParam<kind>(kind(value), TfToken(attribute), parameter),

// The bytes a set value contributes to the hash: numbers and colours their
// storage, text its characters without terminator.
template <class T>
std::span<const std::byte> valueBytes(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}
// A string object's own storage is not its text, so strings need this overload.
std::span<const std::byte> valueBytes(const std::string& value) { return std::as_bytes(std::span(value)); }

}  // namespace

HdKeloObjProperties::HdKeloObjProperties() : TrackedParamTable{{HD_KELO_OBJ_PROPERTIES(HD_KELO_PARAM_ROW)}} {}

// Keeps pointers to the map's entries, so the map must outlive this object's use of
// readBoundValues and keep those entries in place.
HdKeloObjProperties::HdKeloObjProperties(const SampledValueMap& map) : HdKeloObjProperties() {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const TfToken& attribute = std::visit([](const auto& param) -> const TfToken& { return param.attribute; }, params[i]);
        const auto entry = map.find(attribute);
        sources[i] = entry == map.end() ? nullptr : &*entry;
    }
}

void HdKeloObjProperties::readBoundValues(int index) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A property without an entry in the bound map keeps its current value.
        if (!sources[i]) continue;
        const VtValue value = valueAtTimeZero(sources[i]->second);
        std::visit([&](auto& param) { param.update(value, index); }, params[i]);
    }
}

void HdKeloObjProperties::readValues(const SampledValueMap& map, int index) {
    for (AnyTrackedParam& stored : params)
        std::visit(
            [&](auto& param) {
                // The read goes into a copy, so the stored parameter changes only when a new value
                // really arrived. If the attribute is gone, the parameter is marked unset and
                // default, but its old value stays in place.
                auto copy = param;
                bool found = false;
                const bool changed = readTrackedParam(copy, map, found, index);
                if (changed && copy.hasValue) {
                    param = std::move(copy);
                } else if (!found && param.hasValue) {
                    param.hasValue = false;
                    param.isDefault = true;
                }
            },
            stored);
}

// Values set in the other table win, and its unset ones leave this table alone. The stored hash is
// not refreshed here.
void HdKeloObjProperties::overlaySetValues(const HdKeloObjProperties& other) {
    for (std::size_t i = 0; i < params.size(); ++i)
        if (std::visit([](const auto& param) { return param.hasValue; }, other.params[i])) params[i] = other.params[i];
}

bool HdKeloObjProperties::needsPlugin() const {
    return param<int>(ObjProperty::holdoutmode).effective() != 0 || hasRenderStats || hasWrapper;
}

HdKeloToonSettings::HdKeloToonSettings() : TrackedParamTable{{HD_KELO_TOON_PROPERTIES(HD_KELO_PARAM_ROW)}} {}

// Chains the properties in table order, each result seeding the next. With no set property in a
// hashed group the result is 0.
std::uint32_t HdKeloObjProperties::computeHash() {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const HashedRow& row = kHashedRows[i];
        if (row.group == ObjPropertyGroup::None) continue;
        std::visit(
            [&](const auto& param) {
                if (!param.hasValue) return;
                // The key is split low byte first, so 0x01020304 is hashed as 04 03 02 01 whatever
                // the machine's byte order. Hashing it ahead of the value keeps equal values of
                // two properties apart.
                const unsigned char key[] = {static_cast<unsigned char>(row.key), static_cast<unsigned char>(row.key >> 8),
                                             static_cast<unsigned char>(row.key >> 16),
                                             static_cast<unsigned char>(row.key >> 24)};
                h = murmurHash3x86_32(key, sizeof key, h);
                const std::span<const std::byte> bytes = valueBytes(param.value);
                h = murmurHash3x86_32(bytes.data(), bytes.size(), h);
                (row.group == ObjPropertyGroup::Object        ? hasObjectGroup
                 : row.group == ObjPropertyGroup::RenderStats ? hasRenderStats
                                                              : hasWrapper) = true;
            },
            params[i]);
    }
    hash = h;
    return hash;
}
