// GfVec3i: 3 components of type int.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec3i = GfVecT<int, 3>;

PXR_NAMESPACE_CLOSE_SCOPE
