// Scalar helpers of the maths library.
#pragma once

#include "pxr/pxr.h"

PXR_NAMESPACE_OPEN_SCOPE

// The value `alpha` of the way from `a` to `b`: `a` at 0, `b` at 1.
template <class T>
inline T GfLerp(double alpha, const T& a, const T& b) {
    return (1.0 - alpha) * a + alpha * b;
}

PXR_NAMESPACE_CLOSE_SCOPE
