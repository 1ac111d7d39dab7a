// Hydra's enumerations of primvar interpolation.
#pragma once

#include "pxr/imaging/hd/types.h"

// Names the ways a primvar's values spread over a prim, numbered from 0 so that
// HdInterpolationCount equals the six modes before it.
PXR_NAMESPACE_OPEN_SCOPE

enum HdInterpolation {
    HdInterpolationConstant = 0,
    HdInterpolationUniform,
    HdInterpolationVarying,
    HdInterpolationVertex,
    HdInterpolationFaceVarying,
    HdInterpolationInstance,
    HdInterpolationCount
};

PXR_NAMESPACE_CLOSE_SCOPE
