// A state prim: a camera, light or material that rprims depend on. Its dirty
// bits are its own class's to define.
#pragma once

#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderParam;
class HdSceneDelegate;

class HD_API HdSprim {
public:
    explicit HdSprim(const SdfPath& id) : _id(id) {}
    virtual ~HdSprim();
    HdSprim(const HdSprim&) = delete;
    HdSprim& operator=(const HdSprim&) = delete;

    const SdfPath& GetId() const { return _id; }

    virtual void Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) = 0;
    virtual HdDirtyBits GetInitialDirtyBitsMask() const = 0;
    virtual void Finalize(HdRenderParam* renderParam);

private:
    SdfPath _id;
};

PXR_NAMESPACE_CLOSE_SCOPE
