// GfVec3f: 3 components of type float.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec3f = GfVecT<float, 3>;

PXR_NAMESPACE_CLOSE_SCOPE
