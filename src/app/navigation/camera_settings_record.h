#pragma once
// The camera settings a camera slot keeps, taken from the render core's
// cached view settings, and the focal length they render with.

#include "anim/camera_transition.h"
#include "kldx/hub/core/camera_settings_cache.h"

// The slot's record of `cache`; `metersScale` (the scene's meters per
// unit) gives the aperture in millimetres. The write-back flag is set.
CameraSettings cameraSettingsRecord(const kldx::CameraSettingsCache& cache, float metersScale);

// The focal length in millimetres: the stored one, or in field-of-view mode
// the one that gives that view for the scene's meters per unit.
float cameraFocalLength(const CameraSettings& settings, float metersScale);


