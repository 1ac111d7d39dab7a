// 16-bit floats, through Imath.
#pragma once

#include "pxr/pxr.h"

#include <Imath/half.h>

PXR_NAMESPACE_OPEN_SCOPE

using GfHalf = Imath::half;

PXR_NAMESPACE_CLOSE_SCOPE
