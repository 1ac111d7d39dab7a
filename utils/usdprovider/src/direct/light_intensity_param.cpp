/*
 * Serves a USD light's intensity to the renderer as a float parameter evaluated on request instead
 * of baked at export. getFloat adjusts the requested time and answers from a one-entry cache under
 * a lock; on a miss, readAt combines intensity, exposure and, for normalizing lights, the surface
 * area. Flags and sizes are read at that same time, so animated dimensions count.
 */
#include "usdprovider/direct/light_intensity_param.h"

#include "hdKelo/lights/light_surface.h"
#include "hdKelo/usd_functions.h"

#include "pxr/usd/usdGeom/schemas.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

// Only float and double values are accepted; any other type counts as unreadable. On false, out
// keeps what the caller put there.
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

float floatOr(const UsdPrim& prim, const char* name, UsdTimeCode time, float fallback) {
    float out = fallback;
    return floatAt(KeloUsd::getAttributeOrInput(prim, TfToken(name)), time, out) ? out : fallback;
}

bool boolOr(const UsdPrim& prim, const char* name, UsdTimeCode time, bool fallback) {
    bool out = fallback;
    const UsdAttribute attribute = KeloUsd::getAttributeOrInput(prim, TfToken(name));
    return attribute.IsValid() && attribute.Get(&out, time) ? out : fallback;
}

}  // namespace

bool UsdLightIntensityParam::normalizes(double time) const {
    return boolOr(_prim, "normalize", UsdTimeCode(time), false);
}

// A sphere treated as a point yields zero before its radius is read. For surfaces other than
// rectangles, a and b carry radius and length.
double UsdLightIntensityParam::surfaceArea(double time) const {
    const UsdTimeCode at(time);
    const HdKelo::LightSurface surface = HdKelo::lightSurfaceOf(_prim.GetTypeName().GetString());
    if (surface == HdKelo::LightSurface::sphere && boolOr(_prim, "treatAsPoint", at, false)) return 0.0;
    const bool rectangle = surface == HdKelo::LightSurface::rectangle;
    const float a = rectangle ? floatOr(_prim, "width", at, 1.0f) : floatOr(_prim, "radius", at, 0.5f);
    const float b = rectangle ? floatOr(_prim, "height", at, 1.0f) : floatOr(_prim, "length", at, 1.0f);
    return HdKelo::lightSurfaceArea(surface, a, b);
}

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
    // Held across both the test and the refill, so no thread can pair a new value with an old
    // time.
    const std::lock_guard hold(_lock);
    if (std::fabs(time - _cachedTime) < static_cast<double>(1e-6f)) return _value;
    // Named so that the scope lasts until the return and covers readAt; an unnamed temporary would
    // end on this line.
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
        // Exposure counts in powers of two: intensity 2 with exposure 3 gives 2 * 8 = 16. The
        // clamp keeps the factor finite, since float overflows at 2^128.
        const float value = intensity * std::exp2(std::clamp(exposure, -50.0f, 50.0f));
        return normalizes(time) ? HdKelo::normalizedIntensity(value, surfaceArea(time)) : value;
    }
    // Reached only without a readable intensity: geometry may carry one in a primvar, which is
    // read at the default time.
    if (_prim.IsA<UsdGeomGprim>()) {
        float meshIntensity = 1.0f;
        if (floatAt(KeloUsd::getNamespacedAttribute(_prim, "primvars:kelo", "LightMesh", "intensity"),
                    UsdTimeCode::Default(), meshIntensity))
            return meshIntensity;
    }
    return 1.0f;
}

}  // namespace KUtils
