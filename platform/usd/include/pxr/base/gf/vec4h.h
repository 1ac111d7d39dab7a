// GfVec4h: 4 components of type GfHalf.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec4h = GfVecT<GfHalf, 4>;

PXR_NAMESPACE_CLOSE_SCOPE
