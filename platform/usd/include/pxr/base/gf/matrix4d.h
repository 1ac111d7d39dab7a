// GfMatrix4d: 4 x 4 doubles, row vectors.
#pragma once

#include "pxr/base/gf/matrixT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfMatrix4d = GfMatrixT<4>;

PXR_NAMESPACE_CLOSE_SCOPE
