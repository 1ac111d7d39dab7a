// State a render delegate hands to each prim's sync, its own to define.
#pragma once

#include "pxr/imaging/hd/types.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdRenderParam {
public:
    virtual ~HdRenderParam();
};

PXR_NAMESPACE_CLOSE_SCOPE
