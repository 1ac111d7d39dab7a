// Interpolation of time samples.
#pragma once

#include "pxr/base/vt/value.h"

PXR_NAMESPACE_OPEN_SCOPE

// The value a fraction `alpha` of the way from `a` to `b`: linear for
// floating-point scalars, vectors and matrices, spherical for quaternions,
// element by element for arrays of equal length. Empty when the values do
// not interpolate, and the earlier sample holds instead.
VtValue Usd_Interpolate(const VtValue& a, const VtValue& b, double alpha);

PXR_NAMESPACE_CLOSE_SCOPE
