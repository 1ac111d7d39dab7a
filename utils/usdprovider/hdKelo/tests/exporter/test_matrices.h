// Matrices the exporter tests build their scenes from.
#pragma once

#include "pxr/base/gf/matrix4d.h"

inline PXR_NS::GfMatrix4d translation(double x, double y, double z) {
    PXR_NS::GfMatrix4d m(1.0);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}
