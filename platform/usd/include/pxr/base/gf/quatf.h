// GfQuatf: a quaternion of float.
#pragma once

#include "pxr/base/gf/quatT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfQuatf = GfQuatT<float>;

PXR_NAMESPACE_CLOSE_SCOPE
