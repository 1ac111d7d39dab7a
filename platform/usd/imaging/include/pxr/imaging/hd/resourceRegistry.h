// Where a render delegate keeps resources its prims share.
#pragma once

#include "pxr/imaging/hd/types.h"

#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdResourceRegistry {
public:
    virtual ~HdResourceRegistry();
    // Frees what no prim uses any more.
    virtual void GarbageCollect() {}
};
using HdResourceRegistrySharedPtr = std::shared_ptr<HdResourceRegistry>;

PXR_NAMESPACE_CLOSE_SCOPE
