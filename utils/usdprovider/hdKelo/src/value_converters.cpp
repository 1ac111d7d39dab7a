/*
 * Reads a VtValue whose held type is unknown as one requested C++ type and answers false when it
 * cannot. Most converters hand a small store lambda to tryAny, which tests the scalar and the
 * array form of each listed type. Its return value says that a type matched, while the separate ok
 * says whether the conversion worked, so a matched array without the wanted element ends the
 * conversion and the later cases are not tried. After the direct types come the looser readings,
 * such as a scalar spread over a vector, which the kConvertNo flags can switch off. The index
 * matters for array values; a scalar is read whatever the index is.
 */
#include "hdKelo/converters.h"

#include "pxr/base/gf/vec2d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec4d.h"
#include "pxr/base/gf/vec4f.h"

#include <cstdlib>
#include <optional>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::vtArrayElement;

namespace {

// Tries the held types in order: a scalar of `T` goes through `take`, an
// array of `T` through the element rule. Answers whether one was held; `ok`
// tells whether its conversion succeeded.
template <class T, class Take>
bool tryScalar(const VtValue& value, bool& ok, Take&& take) {
    if (!value.IsHolding<T>()) return false;
    ok = take(value.UncheckedGet<T>());
    return true;
}

// Answers true for a held array even when vtArrayElement gives null for the index. In that case ok
// is false and take does not run, so the caller's output stays as it was.
template <class T, class Take>
bool tryElement(const VtValue& value, int index, bool& ok, Take&& take) {
    if (!value.IsHolding<VtArray<T>>()) return false;
    const T* element = vtArrayElement(value.UncheckedGet<VtArray<T>>(), index);
    ok = element && take(*element);
    return true;
}

// A scalar or an array of any of `Ts`. The held types exclude one another,
// so trying them together keeps the first-match order of each converter.
template <class... Ts, class Take>
bool tryAny(const VtValue& value, int index, bool& ok, Take&& take) {
    // The fold stops at the first match, left to right: for float and double the order is float,
    // float array, double, double array. ok is written by the attempt that matched and by no
    // other. take is passed on as an lvalue because several attempts may need it.
    return ((tryScalar<Ts>(value, ok, take) || tryElement<Ts>(value, index, ok, take)) || ...);
}

// A float or double scalar as float: what a colour or vector spreads over
// its components.
std::optional<float> floatScalar(const VtValue& value) {
    // An int or an array gives nullopt, so colours and vectors cannot be made from those through
    // this path.
    if (value.IsHolding<float>()) return value.UncheckedGet<float>();
    if (value.IsHolding<double>()) return static_cast<float>(value.UncheckedGet<double>());
    return std::nullopt;
}

template <class Vec>
KUtils::AColor colorOf(const Vec& v) {
    constexpr std::size_t n = Vec::dimension;
    // v[i] is evaluated just for components the vector has; the rest read as 1. A GfVec2f (0.2,
    // 0.4) becomes colour (0.2, 0.4, 1) with alpha 1, and a GfVec3f keeps its three components and
    // gains alpha 1.
    const auto at = [&](std::size_t i) { return i < n ? static_cast<float>(v[i]) : 1.0f; };
    return {{at(0), at(1), at(2)}, at(3)};
}

}  // namespace

bool vtValueToFloat(const VtValue& value, float& out, int index, std::uint8_t flags) {
    const auto store = [&](auto v) {
        out = static_cast<float>(v);
        return true;
    };
    bool ok = false;
    if (tryAny<float, double>(value, index, ok, store)) return ok;
    // A vector becomes the plain average of its components, so (0.3, 0.6, 0.9) gives about 0.6.
    // This reading ignores the flags, and an array of vectors is not accepted.
    if (value.IsHolding<GfVec3f>()) {
        const GfVec3f& v = value.UncheckedGet<GfVec3f>();
        out = ((v[0] + v[1]) + v[2]) * 0.33333334f;
        return true;
    }
    // An int is settled here either way: refused under kConvertNoCrossing, otherwise 3 becomes
    // 3.0f.
    if (value.IsHolding<int>()) return !(flags & HdKelo::kConvertNoCrossing) && store(value.UncheckedGet<int>());
    if (value.IsHolding<std::string>() && !(flags & HdKelo::kConvertNoText)) {
        // Read as "%f" reads, without its undefined out-of-range case.
        const char* begin = value.UncheckedGet<std::string>().c_str();
        char* end = nullptr;
        const float parsed = std::strtof(begin, &end);
        // strtof leaves end at begin when it finds no number, so "abc" fails with out untouched.
        // Trailing text is accepted: "2.5mm" gives 2.5.
        if (end == begin) return false;
        out = parsed;
        return true;
    }
    return false;
}

bool vtValueToColor(const VtValue& value, KUtils::AColor& out, int index, std::uint8_t flags) {
    const auto store = [&](const auto& v) {
        out = colorOf(v);
        return true;
    };
    bool ok = false;
    // Vector types are converted before the flag is looked at, so kConvertNoCrossing blocks just
    // the scalar-to-grey step below.
    if (tryAny<GfVec4f, GfVec4d, GfVec3f, GfVec3d, GfVec2d, GfVec2f>(value, index, ok, store)) return ok;
    if (flags & HdKelo::kConvertNoCrossing) return false;
    const std::optional<float> grey = floatScalar(value);
    if (!grey) return false;
    out = {{*grey, *grey, *grey}, 1.0f};
    return true;
}

bool vtValueToBool(const VtValue& value, bool& out, int index, std::uint8_t /*flags*/) {
    const auto store = [&](auto v) {
        out = v != 0;
        return true;
    };
    bool ok = false;
    // A 64-bit integer is read as a scalar but not as an array element. The || also keeps an ok
    // set by tryAny from being overwritten.
    if (tryAny<bool, int>(value, index, ok, store) || tryScalar<std::int64_t>(value, ok, store)) return ok;
    return false;
}

bool vtValueToDouble(const VtValue& value, double& out, int index) {
    const auto store = [&](auto v) {
        out = static_cast<double>(v);
        return true;
    };
    bool ok = false;
    // Folds both answers into one: an unsupported type and a missing array element both come back
    // as false.
    return tryAny<double, float>(value, index, ok, store) && ok;
}

bool vtValueToVec3f(const VtValue& value, GfVec3f& out, int index, std::uint8_t flags) {
    const auto store = [&](const auto& v) {
        // For four-component input the last component is dropped without dividing by it: (2, 4, 6,
        // 2) gives (2, 4, 6).
        out = GfVec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        return true;
    };
    bool ok = false;
    if (tryAny<GfVec3f, GfVec3d, GfVec4f, GfVec4d>(value, index, ok, store)) return ok;
    if (flags & HdKelo::kConvertNoCrossing) return false;
    const std::optional<float> scalar = floatScalar(value);
    if (!scalar) return false;
    out = GfVec3f(*scalar, *scalar, *scalar);
    return true;
}

bool vtValueToString(const VtValue& value, std::string& out, int index, std::uint8_t /*flags*/) {
    // The string array is the one array form read here, and the element helper's answer is passed
    // straight on.
    if (value.IsHolding<VtStringArray>()) return vtStringArrayElement(value.UncheckedGet<VtStringArray>(), index, out);
    if (value.IsHolding<std::string>()) out = value.UncheckedGet<std::string>();
    else if (value.IsHolding<TfToken>()) out = value.UncheckedGet<TfToken>().GetString();
    else if (value.IsHolding<SdfPath>()) out = value.UncheckedGet<SdfPath>().GetString();
    else if (value.IsHolding<SdfAssetPath>()) out = assetPathToText(value.UncheckedGet<SdfAssetPath>());
    else return false;
    return true;
}

bool vtValueToPath(const VtValue& value, SdfPath& out, int index) {
    const auto store = [&](const SdfPath& path) {
        out = path;
        return true;
    };
    if (bool ok = false; tryAny<SdfPath>(value, index, ok, store)) return ok;
    std::string text;
    if (value.IsHolding<VtStringArray>()) {
        // The element goes into a local first, so a failed lookup returns before out is assigned.
        if (!vtStringArrayElement(value.UncheckedGet<VtStringArray>(), index, text)) return false;
        out = SdfPath(text);
    } else if (value.IsHolding<std::string>()) out = SdfPath(value.UncheckedGet<std::string>());
    else if (value.IsHolding<TfToken>()) out = SdfPath(value.UncheckedGet<TfToken>().GetString());
    else return false;
    return true;
}
