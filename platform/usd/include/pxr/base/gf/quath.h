// GfQuath: a quaternion of GfHalf.
#pragma once

#include "pxr/base/gf/quatT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfQuath = GfQuatT<GfHalf>;

PXR_NAMESPACE_CLOSE_SCOPE
