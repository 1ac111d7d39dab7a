// GfVec4d: 4 components of type double.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec4d = GfVecT<double, 4>;

PXR_NAMESPACE_CLOSE_SCOPE
