// A camera's lens and film back. Apertures and focal length are in tenths
// of a scene unit (millimetres for a centimetre scene), as USD's cameras
// author them.
#pragma once

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/range1f.h"
#include "pxr/pxr.h"

// Stores a camera's transform, projection, lens and film back values and derives the aspect ratio
// and field of view from them when asked. Setters keep what they are given without range checks
// and may be called in any order, since no derived value is cached.
PXR_NAMESPACE_OPEN_SCOPE

class GF_API GfCamera {
public:
    enum Projection { Perspective, Orthographic };
    enum FOVDirection { FOVHorizontal, FOVVertical };

    static constexpr double DEFAULT_HORIZONTAL_APERTURE = 20.955;
    static constexpr double DEFAULT_VERTICAL_APERTURE = 15.2908;

    void SetTransform(const GfMatrix4d& transform) { _transform = transform; }
    void SetProjection(Projection projection) { _projection = projection; }
    void SetHorizontalAperture(float value) { _horizontalAperture = value; }
    void SetVerticalAperture(float value) { _verticalAperture = value; }
    void SetHorizontalApertureOffset(float value) { _horizontalApertureOffset = value; }
    void SetVerticalApertureOffset(float value) { _verticalApertureOffset = value; }
    void SetFocalLength(float value) { _focalLength = value; }
    void SetClippingRange(const GfRange1f& range) { _clippingRange = range; }
    void SetFStop(float value) { _fStop = value; }
    void SetFocusDistance(float value) { _focusDistance = value; }

    // Returns a reference into the camera: it shows later SetTransform calls and must not outlive
    // the object. The clipping range, by contrast, is returned by value.
    const GfMatrix4d& GetTransform() const { return _transform; }
    Projection GetProjection() const { return _projection; }
    float GetHorizontalAperture() const { return _horizontalAperture; }
    float GetVerticalAperture() const { return _verticalAperture; }
    float GetHorizontalApertureOffset() const { return _horizontalApertureOffset; }
    float GetVerticalApertureOffset() const { return _verticalApertureOffset; }
    float GetFocalLength() const { return _focalLength; }
    GfRange1f GetClippingRange() const { return _clippingRange; }
    float GetFStop() const { return _fStop; }
    float GetFocusDistance() const { return _focusDistance; }
    // The defaults give 20.955 / 15.2908, about 1.37. A zero vertical aperture gives 0 instead of
    // a division by zero.
    float GetAspectRatio() const { return _verticalAperture != 0 ? _horizontalAperture / _verticalAperture : 0.0f; }

    // Degrees: 2 * atan(aperture / (2 * focal length)).
    float GetFieldOfView(FOVDirection direction) const;

private:
    GfMatrix4d _transform{1.0};
    Projection _projection = Perspective;
    float _horizontalAperture = static_cast<float>(DEFAULT_HORIZONTAL_APERTURE);
    float _verticalAperture = static_cast<float>(DEFAULT_VERTICAL_APERTURE);
    float _horizontalApertureOffset = 0;
    float _verticalApertureOffset = 0;
    // With the default horizontal aperture this makes a horizontal field of view of 2 *
    // atan(20.955 / 100), about 23.7 degrees.
    float _focalLength = 50;
    GfRange1f _clippingRange{1, 1000000};
    float _fStop = 0;
    float _focusDistance = 0;
};

PXR_NAMESPACE_CLOSE_SCOPE
