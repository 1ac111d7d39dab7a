/*
 * Gives a camera's horizontal field of view to the renderer in radians, computed from the USD
 * camera at each time asked for, with keyframes drawn from the attributes that shape it.
 */
#include "usdprovider/direct/camera_fov_param.h"

#include "pxr/base/gf/camera.h"
#include "pxr/usd/usdGeom/schemas.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

constexpr double kRadiansPerDegree = 0.01745329238474369;

}  // namespace

// The field of view depends on both focal length and aperture, so both attributes feed the keys.
UsdCameraFovParam::UsdCameraFovParam(const UsdPrim& prim)
    : _prim(prim),
      _keys(static_cast<KeloPluginParameter*>(this),
            {UsdGeomCamera(prim).GetFocalLengthAttr(), UsdGeomCamera(prim).GetHorizontalApertureAttr()}) {}

PluginInterface* UsdCameraFovParam::getInterface(uint64_t id) const {
    if (id == kKeyframeInterfaceId) return _keys.whenKeyed();
    return UsdParamBase<PlainParameterBase>::getInterface(id);
}

float UsdCameraFovParam::getFloat(int, double time) {
    const auto route = _diagnostics.scope();
    const GfCamera lens = UsdGeomCamera(_prim).GetCamera(UsdTimeCode(adjustedTime(time)));
    return static_cast<float>(lens.GetFieldOfView(GfCamera::FOVHorizontal) * kRadiansPerDegree);
}

}  // namespace KUtils
