// How a camera's window is fitted to an image whose aspect ratio differs.
#pragma once

#include "pxr/pxr.h"

PXR_NAMESPACE_OPEN_SCOPE

enum CameraUtilConformWindowPolicy {
    CameraUtilMatchVertically,
    CameraUtilMatchHorizontally,
    CameraUtilFit,
    CameraUtilCrop,
    CameraUtilDontConform,
};

PXR_NAMESPACE_CLOSE_SCOPE
