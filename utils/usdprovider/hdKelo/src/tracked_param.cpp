/*
 * Supplies the helpers for tracked parameters, picked by value type: one overload group decides
 * whether two values differ enough to count, the other reads a value out of a VtValue. Both groups
 * cover the same types, so generic code can call either, and a new type needs an overload in each.
 * Printing and hashing of a KfuFloatValue both rest on its attribute name and effective value.
 */
#include "hdKelo/tracked_param.h"

#include "hdKelo/converters.h"

#include <cmath>
#include <functional>

PXR_NAMESPACE_USING_DIRECTIVE

namespace HdKelo {

bool trackedValuesDiffer(int a, int b) { return a != b; }
bool trackedValuesDiffer(bool a, bool b) { return a != b; }
// Written so that a NaN difference compares false: it never counts.
bool trackedValuesDiffer(float a, float b) { return std::abs(a - b) >= 1e-6f; }
bool trackedValuesDiffer(const KUtils::Color& a, const KUtils::Color& b) {
    return trackedValuesDiffer(a.r, b.r) || trackedValuesDiffer(a.g, b.g) || trackedValuesDiffer(a.b, b.b);
}
bool trackedValuesDiffer(const KUtils::AColor& a, const KUtils::AColor& b) {
    return trackedValuesDiffer(a.color, b.color) || trackedValuesDiffer(a.alpha, b.alpha);
}
bool trackedValuesDiffer(const std::string& a, const std::string& b) { return a != b; }

bool readTrackedValue(const VtValue& value, int& out, int index) { return vtValueToInt(value, out, index, kConvertAny); }
bool readTrackedValue(const VtValue& value, bool& out, int index) { return vtValueToBool(value, out, index, kConvertAny); }
bool readTrackedValue(const VtValue& value, float& out, int index) {
    return vtValueToFloat(value, out, index, kConvertAny);
}
bool readTrackedValue(const VtValue& value, KUtils::Color& out, int index) {
    // Read into a temporary first, so that out keeps its old value when the conversion fails.
    GfVec3f vec;
    if (!vtValueToVec3f(value, vec, index, kConvertAny)) return false;
    out = {vec[0], vec[1], vec[2]};
    return true;
}
bool readTrackedValue(const VtValue& value, KUtils::AColor& out, int index) {
    return vtValueToColor(value, out, index, kConvertAny);
}
bool readTrackedValue(const VtValue& value, std::string& out, int index) {
    return vtValueToString(value, out, index, kConvertAny);
}

}  // namespace HdKelo

std::ostream& operator<<(std::ostream& out, const KfuFloatValue& field) {
    return out << field.attribute.GetString() << '=' << field.effective();
}

std::size_t hash_value(const KfuFloatValue& field) noexcept {
    return std::hash<std::string>()(field.attribute.GetString()) ^ std::hash<float>()(field.effective());
}
