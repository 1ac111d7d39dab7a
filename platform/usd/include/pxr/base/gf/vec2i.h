// GfVec2i: 2 components of type int.
#pragma once

#include "pxr/base/gf/vecT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfVec2i = GfVecT<int, 2>;

PXR_NAMESPACE_CLOSE_SCOPE
