// Camera parameters read into tracked fields, keyed by each field's own
// attribute, and plain camera reads. None reports a change.
#pragma once

#include "hdKelo/tracked_param.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

#include <string>

// Each stores a readable value; both flags follow whether it was readable.
void readTrackedInt(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, TrackedParam<int>& field);
void readTrackedFloat(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, TrackedParam<float>& field);
void readTrackedBool(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, TrackedParam<bool>& field);
void readTrackedString(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                       TrackedParam<std::string>& field);
void readTrackedColor(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                      TrackedParam<KUtils::Color>& field);

// Replaces the field whole by the `KfuFloatValue` the camera holds under
// `key` (or the first of an array of them); false and the field untouched
// otherwise.
bool readTrackedKfuFloat(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, const PXR_NS::TfToken& key,
                         TrackedParam<float>& field);

bool readCameraFloat(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, const PXR_NS::TfToken& key,
                     float& out);
bool readCameraBool(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, const PXR_NS::TfToken& key,
                    bool& out);
// A `GfRange1f`, or the first of a non-empty array of them.
bool readCameraRange(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, const PXR_NS::TfToken& key,
                     float& min, float& max);
