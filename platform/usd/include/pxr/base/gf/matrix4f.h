// GfMatrix4f: 4 x 4 floats, row vectors.
#pragma once

#include "pxr/base/gf/matrixFloatT.h"
#include "pxr/base/vt/typeName.h"

PXR_NAMESPACE_OPEN_SCOPE

using GfMatrix4f = GfMatrixFloatT<4>;
VT_TYPE_NAME(GfMatrix4f, "GfMatrix4f");

PXR_NAMESPACE_CLOSE_SCOPE
