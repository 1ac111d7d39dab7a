// GfVec3d: 3 components of type double.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec3d = GfVecT<double, 3>;

PXR_NAMESPACE_CLOSE_SCOPE
