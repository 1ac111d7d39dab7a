// GfVec2h: 2 components of type GfHalf.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec2h = GfVecT<GfHalf, 2>;

PXR_NAMESPACE_CLOSE_SCOPE
