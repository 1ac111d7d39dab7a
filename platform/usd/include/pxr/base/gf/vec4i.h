// GfVec4i: 4 components of type int.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec4i = GfVecT<int, 4>;

PXR_NAMESPACE_CLOSE_SCOPE
