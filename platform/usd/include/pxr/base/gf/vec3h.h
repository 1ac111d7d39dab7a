// GfVec3h: 3 components of type GfHalf.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec3h = GfVecT<GfHalf, 3>;

PXR_NAMESPACE_CLOSE_SCOPE
