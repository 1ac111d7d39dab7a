// GfVec4f: 4 components of type float.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec4f = GfVecT<float, 4>;

PXR_NAMESPACE_CLOSE_SCOPE
