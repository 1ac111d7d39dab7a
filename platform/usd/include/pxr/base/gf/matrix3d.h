// GfMatrix3d: 3 x 3 doubles, row vectors.
#pragma once

#include "pxr/base/gf/matrixT.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfMatrix3d = GfMatrixT<3>;

PXR_NAMESPACE_CLOSE_SCOPE
