/*
 * Works out a camera's angle of view in degrees from its aperture and focal length.
 */
#include "pxr/base/gf/camera.h"

#include <cmath>
#include <numbers>

PXR_NAMESPACE_OPEN_SCOPE

float GfCamera::GetFieldOfView(FOVDirection direction) const {
    const double aperture = direction == FOVHorizontal ? _horizontalAperture : _verticalAperture;
    if (_focalLength == 0) return 0.0f;
    // An aperture twice the focal length gives 90 degrees.
    return static_cast<float>(2.0 * std::atan(aperture / (2.0 * _focalLength)) * 180.0 / std::numbers::pi);
}

PXR_NAMESPACE_CLOSE_SCOPE
