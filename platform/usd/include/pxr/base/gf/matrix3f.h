// GfMatrix3f: 3 x 3 floats, row vectors.
#pragma once

#include "pxr/base/gf/matrixFloatT.h"
#include "pxr/base/vt/typeName.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfMatrix3f = GfMatrixFloatT<3>;
VT_TYPE_NAME(GfMatrix3f, "GfMatrix3f");

PXR_NAMESPACE_CLOSE_SCOPE
