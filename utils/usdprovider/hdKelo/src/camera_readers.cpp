/*
 * Pulls camera parameters from a Hydra scene delegate and converts them to plain values. The
 * tracked readers look up the field's own attribute and record success in its flags, while the
 * others take a key and return whether they read something. Nothing is cached, so each call asks
 * the delegate again.
 */
#include "hdKelo/camera_readers.h"

#include "hdKelo/converters.h"

#include "pxr/base/gf/range1f.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Unlike `TrackedParam::update`, this reads straight into `field.value` and reports no change, so
// a caller that needs one must compare with an earlier copy.
template <class T>
void readCameraField(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<T>& field) {
    const VtValue value = delegate->GetCameraParamValue(path, field.attribute);
    const bool read = HdKelo::readTrackedValue(value, field.value, 0);
    field.hasValue = read;
    field.isDefault = !read;
}

}  // namespace

void readTrackedInt(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<int>& field) {
    readCameraField(delegate, path, field);
}
void readTrackedFloat(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<float>& field) {
    readCameraField(delegate, path, field);
}
void readTrackedBool(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<bool>& field) {
    readCameraField(delegate, path, field);
}
void readTrackedString(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<std::string>& field) {
    readCameraField(delegate, path, field);
}
void readTrackedColor(HdSceneDelegate* delegate, const SdfPath& path, TrackedParam<KUtils::Color>& field) {
    readCameraField(delegate, path, field);
}

bool readTrackedKfuFloat(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& key,
                         TrackedParam<float>& field) {
    const VtValue value = delegate->GetCameraParamValue(path, key);
    if (value.IsHolding<VtArray<KfuFloatValue>>()) {
        const auto& array = value.UncheckedGet<VtArray<KfuFloatValue>>();
        if (array.empty()) return false;
        // This copies the whole tracked field, not just its number: attribute, parameter, default
        // and flags are replaced too. Only the first array element counts, and a false return
        // leaves `field` untouched.
        field = array[0];
        return true;
    }
    if (!value.IsHolding<KfuFloatValue>()) return false;
    field = value.UncheckedGet<KfuFloatValue>();
    return true;
}

bool readCameraFloat(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& key, float& out) {
    const VtValue value = delegate->GetCameraParamValue(path, key);
    // The empty check comes first, so a missing parameter is never passed to the converter.
    return !value.IsEmpty() && vtValueToFloat(value, out, 0, HdKelo::kConvertAny);
}

bool readCameraBool(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& key, bool& out) {
    const VtValue value = delegate->GetCameraParamValue(path, key);
    return !value.IsEmpty() && vtValueToBool(value, out, 0, HdKelo::kConvertAny);
}

// Accepts a single range or the first of an array; otherwise, also for an empty array, `min` and
// `max` keep their values.
bool readCameraRange(HdSceneDelegate* delegate, const SdfPath& path, const TfToken& key, float& min, float& max) {
    const VtValue value = delegate->GetCameraParamValue(path, key);
    GfRange1f range;
    if (value.IsHolding<GfRange1f>()) {
        range = value.UncheckedGet<GfRange1f>();
    } else if (value.IsHolding<VtArray<GfRange1f>>() && !value.UncheckedGet<VtArray<GfRange1f>>().empty()) {
        range = value.UncheckedGet<VtArray<GfRange1f>>()[0];
    } else {
        return false;
    }
    min = range.GetMin();
    max = range.GetMax();
    return true;
}
