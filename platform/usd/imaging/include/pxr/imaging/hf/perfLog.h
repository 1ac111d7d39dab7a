// Allocation tags of Hydra's prim classes.
#pragma once

#include "pxr/base/tf/mallocTag.h"

// Gives a class operators new and delete under the package's tag and `x`
// (see TF_MALLOC_TAG_NEW).
#define HF_MALLOC_TAG_NEW(x) TF_MALLOC_TAG_NEW("MFB_PACKAGE_NAME", x)
