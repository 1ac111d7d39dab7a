// GfVec2f: 2 components of type float.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec2f = GfVecT<float, 2>;

PXR_NAMESPACE_CLOSE_SCOPE
