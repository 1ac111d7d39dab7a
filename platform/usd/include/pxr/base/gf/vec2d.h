// GfVec2d: 2 components of type double.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec2d = GfVecT<double, 2>;

PXR_NAMESPACE_CLOSE_SCOPE
