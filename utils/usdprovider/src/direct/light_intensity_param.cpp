#include "usdprovider/direct/light_intensity_param.h"

#include "hdKelo/usd_functions.h"

#include "pxr/usd/usdGeom/schemas.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

bool floatAt(const UsdAttribute& attribute, UsdTimeCode time, float& out) {
    VtValue value;
    if (!attribute.IsValid() || !attribute.Get(&value, time)) return false;
    if (value.IsHolding<float>()) {
        out = value.UncheckedGet<float>();
        return true;
    }
    if (value.IsHolding<double>()) {
        out = static_cast<float>(value.UncheckedGet<double>());
        return true;
    }
    return false;
}

}  // namespace

UsdLightIntensityParam::UsdLightIntensityParam(const UsdPrim& prim, bool forSunLight)
    : _prim(prim),
      _forSunLight(forSunLight),
      _keys(static_cast<KeloPluginParameter*>(this),
            {KeloUsd::getAttributeOrInput(prim, TfToken("intensity")),
             KeloUsd::getAttributeOrInput(prim, TfToken("exposure"))}) {}

PluginInterface* UsdLightIntensityParam::getInterface(uint64_t id) const {
    if (id == kKeyframeInterfaceId) return _keys.whenKeyed();
    return UsdParamBase<PlainParameterBase>::getInterface(id);
}

float UsdLightIntensityParam::getFloat(int, double time) {
    time = adjustedTime(time);
    const std::lock_guard hold(_lock);
    if (std::fabs(time - _cachedTime) < static_cast<double>(1e-6f)) return _value;
    const auto route = _diagnostics.scope();
    _value = readAt(time);
    _cachedTime = time;
    return _value;
}

float UsdLightIntensityParam::readAt(double time) const {
    float intensity = 1.0f;
    if (floatAt(KeloUsd::getAttributeOrInput(_prim, TfToken("intensity")), UsdTimeCode(time), intensity)) {
        // Without a readable exposure the intensity stands unscaled.
        float exposure = 0.0f;
        if (!floatAt(KeloUsd::getAttributeOrInput(_prim, TfToken("exposure")), UsdTimeCode(time), exposure))
            exposure = 0.0f;
        return intensity * std::exp2(std::clamp(exposure, -50.0f, 50.0f));
    }
    if (_prim.IsA<UsdGeomGprim>()) {
        float meshIntensity = 1.0f;
        if (floatAt(KeloUsd::getNamespacedAttribute(_prim, "primvars:kelo", "LightMesh", "intensity"),
                    UsdTimeCode::Default(), meshIntensity))
            return meshIntensity;
    }
    return 1.0f;
}

}  // namespace KUtils
