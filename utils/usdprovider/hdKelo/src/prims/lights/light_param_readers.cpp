/*
 * Reads single light parameters from the scene delegate with a fallback for missing values,
 * letting the converters accept other types for floats and booleans, while vectors and asset paths
 * must match exactly, alone or in an array.
 */
#include "hdKelo/lights/light_param_readers.h"

#include "hdKelo/converters.h"

#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/sceneDelegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The first element of a non-empty array of T, or a single T.
template <class T>
T firstOrSingle(const VtValue& value, const T& fallback) {
    // An empty array counts as a missing value; of a longer one only the first element is used.
    if (value.IsHolding<VtArray<T>>()) {
        const VtArray<T>& array = value.UncheckedGet<VtArray<T>>();
        return array.empty() ? fallback : array[0];
    }
    return value.IsHolding<T>() ? value.UncheckedGet<T>() : fallback;
}

}  // namespace

float getLightParamFloat(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name, float fallback) {
    float out = fallback;
    return vtValueToFloat(delegate->GetLightParamValue(id, name), out, 0, HdKelo::kConvertAny) ? out : fallback;
}

bool getLightParamBool(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name, bool fallback) {
    bool out = fallback;
    return vtValueToBool(delegate->GetLightParamValue(id, name), out, 0, HdKelo::kConvertAny) ? out : fallback;
}

// Nothing is converted here, so a colour held as GfVec3d gives the fallback.
GfVec3f getLightParamVec3f(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name, const GfVec3f& fallback) {
    return firstOrSingle(delegate->GetLightParamValue(id, name), fallback);
}

SdfAssetPath getLightParamAssetPath(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name,
                                    const SdfAssetPath& fallback) {
    return firstOrSingle(delegate->GetLightParamValue(id, name), fallback);
}
