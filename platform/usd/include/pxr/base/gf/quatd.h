// GfQuatd: a quaternion of double.
#pragma once

#include "pxr/base/gf/quatT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfQuatd = GfQuatT<double>;

PXR_NAMESPACE_CLOSE_SCOPE
