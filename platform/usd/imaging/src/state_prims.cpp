/*
 * Copies camera state and a light's instancer id from the scene delegate into the fields of the
 * Hydra prims, as the dirty bits ask. A camera sync takes the transform first and then queries the
 * lens parameters one token at a time. A parameter whose value arrives in an unrecognized type
 * leaves its field as it was, so the previous or default value survives.
 */
#include "pxr/imaging/hd/camera.h"
#include "pxr/imaging/hd/light.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include "pxr/base/gf/vec2f.h"

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// A number the delegate answers as float, double or int.
template <class T>
void readCameraNumber(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& key, T& out) {
    // IsHolding matches the exact type without converting, hence one branch per numeric type. An
    // empty value or one of another type leaves `out` untouched.
    const VtValue value = delegate->GetCameraParamValue(id, key);
    if (value.IsHolding<float>()) out = static_cast<T>(value.UncheckedGet<float>());
    else if (value.IsHolding<double>()) out = static_cast<T>(value.UncheckedGet<double>());
    else if (value.IsHolding<int>()) out = static_cast<T>(value.UncheckedGet<int>());
}

}  // namespace

HdCamera::HdCamera(const SdfPath& id) : HdSprim(id) {}
HdCamera::~HdCamera() = default;

void HdCamera::Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* dirtyBits) {
    if (!delegate || !dirtyBits) return;
    const SdfPath& id = GetId();
    // The two bits are tested independently: a camera that only moved returns at the next check
    // without querying a single parameter.
    if (*dirtyBits & DirtyTransform) _transform = delegate->GetTransform(id);
    if (!(*dirtyBits & DirtyParams)) return;
    const HdCameraTokensType& keys = *HdCameraTokens.operator->();
    // The projection arrives as the enum, its token or its number.
    const VtValue projection = delegate->GetCameraParamValue(id, keys.projection);
    // A token other than orthographic, or a number other than 1, selects Perspective; an empty
    // answer keeps the current projection.
    if (projection.IsHolding<Projection>()) _projection = projection.UncheckedGet<Projection>();
    else if (projection.IsHolding<TfToken>())
        _projection = projection.UncheckedGet<TfToken>() == keys.orthographic ? Orthographic : Perspective;
    else if (projection.IsHolding<int>()) _projection = projection.UncheckedGet<int>() == 1 ? Orthographic : Perspective;
    readCameraNumber(delegate, id, keys.horizontalAperture, _horizontalAperture);
    readCameraNumber(delegate, id, keys.verticalAperture, _verticalAperture);
    readCameraNumber(delegate, id, keys.horizontalApertureOffset, _horizontalApertureOffset);
    readCameraNumber(delegate, id, keys.verticalApertureOffset, _verticalApertureOffset);
    readCameraNumber(delegate, id, keys.focalLength, _focalLength);
    readCameraNumber(delegate, id, keys.fStop, _fStop);
    readCameraNumber(delegate, id, keys.focusDistance, _focusDistance);
    readCameraNumber(delegate, id, keys.shutterOpen, _shutterOpen);
    readCameraNumber(delegate, id, keys.shutterClose, _shutterClose);
    const VtValue range = delegate->GetCameraParamValue(id, keys.clippingRange);
    // A GfVec2f of (0.1, 1000) becomes the range with minimum 0.1 and maximum 1000.
    if (range.IsHolding<GfRange1f>()) _clippingRange = range.UncheckedGet<GfRange1f>();
    else if (range.IsHolding<GfVec2f>())
        _clippingRange = GfRange1f(range.UncheckedGet<GfVec2f>()[0], range.UncheckedGet<GfVec2f>()[1]);
}

HdLight::~HdLight() = default;

void HdLight::_UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits) {
    // Without the DirtyInstancer bit the stored id stays as the last update left it.
    if (delegate && dirtyBits && (*dirtyBits & DirtyInstancer)) _instancerId = delegate->GetInstancerId(GetId());
}

PXR_NAMESPACE_CLOSE_SCOPE
