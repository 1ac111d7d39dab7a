/*
 * Reads plug-in parameter values from USD attributes on demand and caches the last answer. A query
 * adjusts its time, tests the cache without a lock, and only on a miss takes the lock and calls
 * the class's readAt, which fills _value. An attribute that can't vary in time is read once; any
 * other is read again when the time moves. Each readAt chooses what a missing or mistyped value
 * becomes, and these choices differ between classes.
 */
#include "usdprovider/usd_params.h"

#include "usdprovider/direct/asset_path_reads.h"

#include "hdKelo/converters.h"

#include "pxr/base/gf/matrix3d.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/usdLux/schemas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

// False covers an invalid attribute, one without a value at this time, and an empty value, so
// callers need a single test before using their fallback.
bool attributeValue(const UsdAttribute& attribute, double time, VtValue& value) {
    return attribute.IsValid() && attribute.Get(&value, UsdTimeCode(time)) && !value.IsEmpty();
}

template <class T>
bool readArrayAt(const UsdAttribute& attribute, double time, VtArray<T>& array) {
    // The held type must match exactly: an array of doubles isn't read as an array of floats.
    VtValue value;
    if (!attributeValue(attribute, time, value) || !value.IsHolding<VtArray<T>>()) return false;
    array = value.UncheckedGet<VtArray<T>>();
    return true;
}

// Reads the attribute as an array of In into `list`, converting each element.
// A failed read leaves the list as it is; the same length is rewritten in
// place, another length gets a new block.
template <class In, class Out, class Convert>
void readListInto(const UsdAttribute& attribute, double time, SharedArray<Out>& list, Convert convert) {
    VtArray<In> array;
    if (!readArrayAt(attribute, time, array)) return;
    const auto count = static_cast<int32_t>(array.size());
    if (count != list.count()) list.allocate(count);
    for (int32_t i = 0; i < list.count(); ++i) list[i] = convert(array[static_cast<std::size_t>(i)]);
}

// A number of either precision, or the first element of an array of either;
// zero for any other value.
template <class T>
T numberOf(const VtValue& value) {
    if (value.IsHolding<float>()) return static_cast<T>(value.UncheckedGet<float>());
    if (value.IsHolding<double>()) return static_cast<T>(value.UncheckedGet<double>());
    if (value.IsHolding<VtArray<float>>() && !value.UncheckedGet<VtArray<float>>().empty())
        return static_cast<T>(value.UncheckedGet<VtArray<float>>()[0]);
    if (value.IsHolding<VtArray<double>>() && !value.UncheckedGet<VtArray<double>>().empty())
        return static_cast<T>(value.UncheckedGet<VtArray<double>>()[0]);
    return T{};
}

Vector vectorOf(const GfVec3f& v) { return {v[0], v[1], v[2]}; }

Vector rowOf(const double* row) {
    return {static_cast<float>(row[0]), static_cast<float>(row[1]), static_cast<float>(row[2])};
}

// USD matrices map row vectors: row i is the image of axis i.
Matrix matrixOf(const GfMatrix3d& m) { return {rowOf(m[0]), rowOf(m[1]), rowOf(m[2])}; }

// The three axis rows are narrowed to float but the translation in row 3 stays double, since a
// float can't hold an offset such as 16777217 exactly.
DoubleTransform transformOf(const GfMatrix4d& m) {
    return {{rowOf(m[0]), rowOf(m[1]), rowOf(m[2])}, {m[3][0], m[3][1], m[3][2]}};
}

// The empty text is the empty string, which reads as null.
CharString textOf(const std::string& text) { return text.empty() ? CharString() : CharString(text.c_str()); }

}  // namespace

// Parses the number at the start of the text and ignores what follows: "12abc" gives 12, "abc" and
// null give 0, and "99999999999" is clamped to 2147483647.
int leadingInteger(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // No digits were consumed, so there is no number to return.
    if (end == text) return 0;
    return static_cast<int>(std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// An invalid attribute counts as static: it is read once, gives the fallback of its class, and
// isn't asked again.
UsdBaseParam::UsdBaseParam(const char* name, const UsdAttribute& attribute)
    : UsdParamBase(name, 1),
      _attribute(attribute),
      _static(!attribute.IsValid() || !attribute.ValueMightBeTimeVarying()),
      _keys(static_cast<KeloPluginParameter*>(this), {attribute}) {}

// The acquire load pairs with the release store in refreshLocked, so a thread that sees the flag
// set also sees the value read before it. A static attribute then answers for any time, others
// only within kSameTime of the cached one.
bool UsdBaseParam::cacheAnswers(double time) const {
    return _cacheValid.load(std::memory_order_acquire) &&
           (_static || std::fabs(time - _cachedTime.load(std::memory_order_relaxed)) < kSameTime);
}

// Call with _lock held. The cache is tested again because another thread may have done this read
// while the caller waited for the lock.
void UsdBaseParam::refreshLocked(double time) {
    if (cacheAnswers(time)) return;
    const auto route = _diagnostics.scope();
    readAt(time);
    _cachedTime.store(time, std::memory_order_relaxed);
    // Set last: an earlier store would let the lock-free test pass before the value and its time
    // are in place.
    _cacheValid.store(true, std::memory_order_release);
}

void UsdBaseParam::sample(double time) {
    // Adjusted before the test, because _cachedTime holds adjusted times and a raw one would be
    // compared with the wrong scale.
    time = adjustedTime(time);
    if (cacheAnswers(time)) return;
    const CriticalSectionGuard hold(_lock);
    refreshLocked(time);
}

void UsdIntParam::readAt(double time) {
    VtValue value;
    // Only an int value counts; a missing value or another type reads as 0.
    _value = attributeValue(attribute(), time, value) && value.IsHolding<int>() ? value.UncheckedGet<int>() : 0;
}

void UsdBoolParam::readAt(double time) {
    VtValue value;
    _value = attributeValue(attribute(), time, value) && value.IsHolding<bool>() ? value.UncheckedGet<bool>()
                                                                                  : _fallback;
}

void UsdFloatParam::readAt(double time) {
    VtValue value;
    // The default stands in only for a missing value. A value that is present but not numeric goes
    // through numberOf and reads as 0.
    _value = attributeValue(attribute(), time, value) ? numberOf<float>(value) : _default;
}

// Values nearer to zero than the threshold are false: 0.0005 gives 0, while -0.5 gives 1 because
// the sign is dropped.
int UsdFloatParam::getBool(int index, double time) { return std::fabs(getFloat(index, time)) >= 0.001f ? 1 : 0; }

void UsdDoubleParam::readAt(double time) {
    VtValue value;
    _value = attributeValue(attribute(), time, value) ? numberOf<double>(value) : 0.0;
}

// The threshold is finer than for floats: 0.0005 is true here and false there.
int UsdDoubleParam::getBool(int index, double time) { return std::fabs(getDouble(index, time)) >= 1e-5 ? 1 : 0; }

void UsdColorParam::readAt(double time) {
    VtValue value;
    if (!attributeValue(attribute(), time, value)) {
        _value = _fallback;
    } else if (value.IsHolding<GfVec3f>()) {
        const GfVec3f& c = value.UncheckedGet<GfVec3f>();
        _value = {c[0], c[1], c[2]};
    } else if (value.IsHolding<GfVec3d>()) {
        // Colours authored in double precision are narrowed rather than read
        // as black.
        const GfVec3d& c = value.UncheckedGet<GfVec3d>();
        _value = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    } else {
        // A value of another type reads as the empty colour, not as _fallback, which is for a
        // missing value only.
        _value = {};
    }
    // The temperature tint multiplies whatever was chosen above, the fallback included. A colour
    // of (1, 0.5, 0) under a tint of (1, 0.8, 0.6) becomes (1, 0.4, 0). If the switch is off or no
    // temperature can be read, the colour stays as it is.
    VtValue enabled;
    VtValue kelvin;
    if (attributeValue(_temperature.enabled, time, enabled) && enabled.IsHolding<bool>() &&
        enabled.UncheckedGet<bool>() && attributeValue(_temperature.kelvin, time, kelvin)) {
        const GfVec3f tint = UsdLuxBlackbodyTemperatureAsRgb(numberOf<float>(kelvin));
        _value = {_value.r * tint[0], _value.g * tint[1], _value.b * tint[2]};
    }
}

void UsdAColorParam::readAt(double time) {
    VtValue value;
    if (!attributeValue(attribute(), time, value)) {
        // A missing value is white with alpha 1, so it changes nothing where it is multiplied in.
        _value = {{1.0f, 1.0f, 1.0f}, 1.0f};
    } else if (value.IsHolding<GfVec4f>()) {
        const GfVec4f& c = value.UncheckedGet<GfVec4f>();
        _value = {{c[0], c[1], c[2]}, c[3]};
    } else if (value.IsHolding<VtArray<GfVec4f>>() && !value.UncheckedGet<VtArray<GfVec4f>>().empty()) {
        // A list of colours with alpha reads as its first colour.
        const GfVec4f& c = value.UncheckedGet<VtArray<GfVec4f>>()[0];
        _value = {{c[0], c[1], c[2]}, c[3]};
    } else {
        _value = {};
    }
}

void UsdVectorParam::readAt(double time) {
    VtValue value;
    GfVec3f read(0.0f);
    _value = attributeValue(attribute(), time, value) && vtValueToVec3f(value, read, 0, HdKelo::kConvertAny)
                 ? vectorOf(read)
                 : Vector{};
}

void UsdMatrixParam::readAt(double time) {
    GfMatrix3d read(1.0);
    // The typed Get fails for any other value type. The identity then leaves geometry where it is,
    // where a zero matrix would collapse it to a point.
    _value = attribute().IsValid() && attribute().Get(&read, UsdTimeCode(time)) ? matrixOf(read) : Matrix::identity();
}

void UsdTransformParam::readAt(double time) {
    GfMatrix4d read(1.0);
    _value = attribute().IsValid() && attribute().Get(&read, UsdTimeCode(time)) ? transformOf(read)
                                                                                : DoubleTransform{Matrix::identity(), {}};
}

void UsdStringParam::readAt(double time) {
    VtValue value;
    // Unlike the number classes, a failed read keeps the text of the last successful one; a value
    // of another type clears it.
    if (!attributeValue(attribute(), time, value)) return;
    _value = value.IsHolding<std::string>() ? value.UncheckedGet<std::string>() : std::string();
}

void UsdAssetParam::readAt(double time) {
    _value = KeloUsd::readAssetPath(attribute(), UsdTimeCode(time));
}

void UsdTokenParam::readAt(double time) {
    VtValue value;
    _value = attributeValue(attribute(), time, value) && value.IsHolding<TfToken>() ? value.UncheckedGet<TfToken>()
                                                                                     : TfToken();
}

// A parameter made for integers has no text, and one made for text gives 0 from getInt, so just
// one of the two getters is live per object.
const char* UsdTokenParam::getString(int, double time) {
    if (_asInteger) return nullptr;
    // The answer goes through _texts and not straight from _value, which the next readAt at
    // another time replaces.
    return answerAt(time, [this]() -> const char* { return _value.IsEmpty() ? nullptr : _texts.keep(_value.GetString()); });
}

int UsdTokenParam::getInt(int, double time) {
    if (!_asInteger) return 0;
    // A token such as "3" gives 3; one that doesn't begin with a number gives 0.
    return leadingInteger(valueAt(time).GetText());
}

void UsdIntListParam::readAt(double time) { readListInto<int>(attribute(), time, _value, [](int v) { return v; }); }

void UsdBoolListParam::readAt(double time) {
    // Elements are stored as the integers 0 and 1.
    readListInto<bool>(attribute(), time, _value, [](bool v) { return v ? 1 : 0; });
}

void UsdFloatListParam::readAt(double time) {
    // Scale and offset are applied during the read, so the cached list holds final values: 2 with
    // scale 3 and offset 1 is stored as 7. The fused form rounds once.
    readListInto<float>(attribute(), time, _value, [this](float v) { return std::fma(v, scale, offset); });
}

void UsdDoubleListParam::readAt(double time) {
    readListInto<double>(attribute(), time, _value, [this](double v) { return std::fma(v, scale, offset); });
}

void UsdColorListParam::readAt(double time) {
    // Only the three channels are scaled; this list has no offset.
    readListInto<GfVec3f>(attribute(), time, _value,
                          [this](const GfVec3f& c) { return Color{c[0] * scale, c[1] * scale, c[2] * scale}; });
}

void UsdVectorListParam::readAt(double time) {
    VtValue value;
    // The type is probed first because readListInto takes one element type. Pairs get a z of 0:
    // (2, 5) becomes (2, 5, 0). An array that is neither float pairs nor float triples leaves the
    // list unchanged.
    if (attributeValue(attribute(), time, value) && value.IsHolding<VtArray<GfVec2f>>())
        readListInto<GfVec2f>(attribute(), time, _value, [](const GfVec2f& v) { return Vector{v[0], v[1], 0.0f}; });
    else
        readListInto<GfVec3f>(attribute(), time, _value, vectorOf);
}

void UsdMatrixListParam::readAt(double time) { readListInto<GfMatrix3d>(attribute(), time, _value, matrixOf); }

void UsdTransformListParam::readAt(double time) {
    readListInto<GfMatrix4d>(attribute(), time, _value, transformOf);
}

const char* UsdTextListParam::getString(int index, double time) {
    return answerAt(time, [this, index]() -> const char* {
        const char* text = _value[index].ptr();
        return text ? _texts.keep(text) : nullptr;
    });
}

void UsdStringListParam::readAt(double time) { readListInto<std::string>(attribute(), time, _value, textOf); }

void UsdTokenListParam::readAt(double time) {
    readListInto<TfToken>(attribute(), time, _value, [](const TfToken& t) { return textOf(t.GetString()); });
}

int UsdTokenListParam::getInt(int, double) {
    return answerAt(0.0, [this] { return _value.count() > 0 ? leadingInteger(_value[0].ptr()) : 0; });
}

SharedArray<int> UsdTokenListParam::getIntList(double time) {
    return answerAt(time, [this] {
        // The numbers go into a new array, so the cached texts remain for getString.
        SharedArray<int> numbers;
        numbers.allocate(_value.count());
        for (int32_t i = 0; i < numbers.count(); ++i) numbers[i] = leadingInteger(_value[i].ptr());
        return numbers;
    });
}

}  // namespace KUtils
