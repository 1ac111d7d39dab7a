// A camera state prim. Its own Sync keeps the transform and the lens values
// the scene delegate answers for the camera, so render delegates' cameras
// read them from here after calling it.
#pragma once

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/range1f.h"
#include "pxr/imaging/hd/sprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdCamera : public HdSprim {
public:
    enum DirtyBits : HdDirtyBits {
        Clean = 0,
        DirtyTransform = 1 << 0,
        DirtyParams = 1 << 1,
        DirtyClipPlanes = 1 << 2,
        DirtyWindowPolicy = 1 << 3,
        AllDirty = DirtyTransform | DirtyParams | DirtyClipPlanes | DirtyWindowPolicy,
    };
    enum Projection { Perspective = 0, Orthographic };

    explicit HdCamera(const SdfPath& id);
    ~HdCamera() override;

    // Reads the transform on DirtyTransform and the lens values on
    // DirtyParams; values the delegate does not answer keep the camera
    // schema's fallbacks. Leaves the bits to the caller.
    void Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) override;
    HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }

    const GfMatrix4d& GetTransform() const { return _transform; }
    Projection GetProjection() const { return _projection; }
    float GetHorizontalAperture() const { return _horizontalAperture; }
    float GetVerticalAperture() const { return _verticalAperture; }
    float GetHorizontalApertureOffset() const { return _horizontalApertureOffset; }
    float GetVerticalApertureOffset() const { return _verticalApertureOffset; }
    float GetFocalLength() const { return _focalLength; }
    float GetFStop() const { return _fStop; }
    float GetFocusDistance() const { return _focusDistance; }
    const GfRange1f& GetClippingRange() const { return _clippingRange; }
    double GetShutterOpen() const { return _shutterOpen; }
    double GetShutterClose() const { return _shutterClose; }

private:
    GfMatrix4d _transform{1.0};
    Projection _projection = Perspective;
    float _horizontalAperture = 20.955f;
    float _verticalAperture = 15.2908f;
    float _horizontalApertureOffset = 0.0f;
    float _verticalApertureOffset = 0.0f;
    float _focalLength = 50.0f;
    float _fStop = 0.0f;
    float _focusDistance = 0.0f;
    GfRange1f _clippingRange{1.0f, 1000000.0f};
    double _shutterOpen = 0.0;
    double _shutterClose = 0.0;
};

PXR_NAMESPACE_CLOSE_SCOPE
