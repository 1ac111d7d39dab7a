#include "usdprovider/usd_params.h"

#include "hdKelo/converters.h"

#include "pxr/base/gf/matrix3d.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/usd/sdf/assetPath.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

bool attributeValue(const UsdAttribute& attribute, double time, VtValue& value) {
    return attribute.Get(&value, UsdTimeCode(time)) && !value.IsEmpty();
}

template <class T>
bool arrayAt(const UsdAttribute& attribute, double time, VtArray<T>& array) {
    VtValue value;
    if (!attributeValue(attribute, time, value) || !value.IsHolding<VtArray<T>>()) return false;
    array = value.UncheckedGet<VtArray<T>>();
    return true;
}

// A renderer list of `convert(element)` for each element; empty without a value.
template <class Out, class In, class Convert>
SharedArray<Out> listAt(const UsdAttribute& attribute, double time, Convert convert) {
    VtArray<In> array;
    SharedArray<Out> list;
    if (!arrayAt(attribute, time, array)) return list;
    list.allocate(static_cast<int32_t>(array.size()));
    for (int32_t i = 0; i < list.count(); ++i) list[i] = convert(array[static_cast<std::size_t>(i)]);
    return list;
}

Vector vectorOf(const GfVec3f& v) { return {v[0], v[1], v[2]}; }

Vector rowOf(const double* row) {
    return {static_cast<float>(row[0]), static_cast<float>(row[1]), static_cast<float>(row[2])};
}

// USD matrices map row vectors: row i is the image of axis i.
Matrix matrixOf(const GfMatrix3d& m) { return {rowOf(m[0]), rowOf(m[1]), rowOf(m[2])}; }

DoubleTransform transformOf(const GfMatrix4d& m) {
    return {{rowOf(m[0]), rowOf(m[1]), rowOf(m[2])}, {m[3][0], m[3][1], m[3][2]}};
}

}  // namespace

UsdBaseParam::UsdBaseParam(const char* name, const UsdAttribute& attribute)
    : UsdParamBase(name, 1),
      _attribute(attribute),
      _static(!attribute.IsValid() || !attribute.ValueMightBeTimeVarying()) {}

bool UsdBaseParam::cacheAnswers(double time) const {
    return _cacheValid.load(std::memory_order_acquire) &&
           (_static || std::fabs(time - _cachedTime.load(std::memory_order_relaxed)) < kSameTime);
}

void UsdBaseParam::sample(double time) {
    time = adjustedTime(time);
    if (cacheAnswers(time)) return;
    const CriticalSectionGuard hold(_lock);
    if (cacheAnswers(time)) return;
    readAt(time);
    _cachedTime.store(time, std::memory_order_relaxed);
    _cacheValid.store(true, std::memory_order_release);
}

void UsdIntParam::readAt(double time) {
    VtValue value;
    int read = 0;
    _value = attributeValue(attribute(), time, value) && vtValueToInt(value, read, 0, HdKelo::kConvertAny) ? read : 0;
}

void UsdBoolParam::readAt(double time) {
    VtValue value;
    bool read = false;
    _value = attributeValue(attribute(), time, value) && vtValueToBool(value, read, 0, HdKelo::kConvertAny) && read;
}

UsdFloatParam::UsdFloatParam(const char* name, const UsdAttribute& attribute, float defaultValue)
    : UsdCachedParam(name, attribute), _default(defaultValue) {
    _value = defaultValue;
}

void UsdFloatParam::readAt(double time) {
    VtValue value;
    float read = 0.0f;
    _value = attributeValue(attribute(), time, value) && vtValueToFloat(value, read, 0, HdKelo::kConvertAny) ? read : _default;
}

int UsdFloatParam::getBool(int index, double time) { return std::fabs(getFloat(index, time)) >= 0.001f ? 1 : 0; }

void UsdDoubleParam::readAt(double time) {
    VtValue value;
    double read = 0.0;
    _value = attributeValue(attribute(), time, value) && vtValueToDouble(value, read, 0) ? read : 0.0;
}

int UsdDoubleParam::getBool(int index, double time) { return std::fabs(getDouble(index, time)) >= 1e-5 ? 1 : 0; }

void UsdColorParam::readAt(double time) {
    VtValue value;
    AColor read;
    _value = attributeValue(attribute(), time, value) && vtValueToColor(value, read, 0, HdKelo::kConvertAny) ? read.color
                                                                                                     : Color{};
}

void UsdAColorParam::readAt(double time) {
    VtValue value;
    AColor read;
    _value = attributeValue(attribute(), time, value) && vtValueToColor(value, read, 0, HdKelo::kConvertAny) ? read : AColor{};
}

void UsdVectorParam::readAt(double time) {
    VtValue value;
    GfVec3f read;
    _value = attributeValue(attribute(), time, value) && vtValueToVec3f(value, read, 0, HdKelo::kConvertAny) ? vectorOf(read)
                                                                                                     : Vector{};
}

void UsdMatrixParam::readAt(double time) {
    GfMatrix3d read;
    _value = attribute().Get(&read, UsdTimeCode(time)) ? matrixOf(read) : Matrix{};
}

void UsdTransformParam::readAt(double time) {
    GfMatrix4d read;
    _value = attribute().Get(&read, UsdTimeCode(time)) ? transformOf(read) : DoubleTransform{};
}

void UsdStringParam::readAt(double time) {
    VtValue value;
    std::string read;
    _value = attributeValue(attribute(), time, value) && vtValueToString(value, read, 0, HdKelo::kConvertAny) ? read : "";
}

void UsdAssetParam::readAt(double time) {
    SdfAssetPath read;
    _value = attribute().Get(&read, UsdTimeCode(time)) ? assetPathToText(read) : "";
}

void UsdTokenParam::readAt(double time) {
    VtValue value;
    TfToken read;
    _value = attributeValue(attribute(), time, value) && vtValueToToken(value, read, 0) ? read : TfToken();
}

int UsdTokenParam::getInt(int, double time) {
    int read = 0;
    return vtValueToInt(VtValue(valueAt(time)), read, 0, HdKelo::kConvertAny) ? read : 0;
}

void UsdIntListParam::readAt(double time) { _value = listAt<int, int>(attribute(), time, [](int v) { return v; }); }

void UsdBoolListParam::readAt(double time) {
    _value = listAt<int, bool>(attribute(), time, [](bool v) { return v ? 1 : 0; });
}

void UsdFloatListParam::readAt(double time) {
    _value = listAt<float, float>(attribute(), time, [this](float v) { return v * scale; });
}

void UsdDoubleListParam::readAt(double time) {
    _value = listAt<double, double>(attribute(), time, [this](double v) { return v * scale + offset; });
}

void UsdColorListParam::readAt(double time) {
    _value = listAt<Color, GfVec3f>(attribute(), time,
                                    [this](const GfVec3f& c) { return Color{c[0] * scale, c[1] * scale, c[2] * scale}; });
}

void UsdVectorListParam::readAt(double time) {
    _value = listAt<Vector, GfVec3f>(attribute(), time, vectorOf);
    if (_value.count() == 0)
        _value = listAt<Vector, GfVec2f>(attribute(), time, [](const GfVec2f& v) { return Vector{v[0], v[1], 0.0f}; });
}

void UsdMatrixListParam::readAt(double time) { _value = listAt<Matrix, GfMatrix3d>(attribute(), time, matrixOf); }

void UsdTransformListParam::readAt(double time) {
    _value = listAt<DoubleTransform, GfMatrix4d>(attribute(), time, transformOf);
}

void UsdStringListParam::readAt(double time) {
    _value = listAt<CharString, std::string>(attribute(), time, [](const std::string& s) { return CharString(s.c_str()); });
}

void UsdTokenListParam::readAt(double time) {
    _value = listAt<CharString, TfToken>(attribute(), time, [](const TfToken& t) { return CharString(t.GetText()); });
}

}  // namespace KUtils
