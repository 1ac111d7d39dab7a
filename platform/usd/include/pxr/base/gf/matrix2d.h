// GfMatrix2d: 2 x 2 doubles.
#pragma once

#include "pxr/base/gf/matrixT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfMatrix2d = GfMatrixT<2>;

PXR_NAMESPACE_CLOSE_SCOPE
