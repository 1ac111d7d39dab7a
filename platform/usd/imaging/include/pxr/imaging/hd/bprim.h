// A buffer prim: a render buffer or render settings, synced after sprims.
#pragma once

#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

// Gives buffer prims a fixed path and a common life: GetInitialDirtyBitsMask supplies the first
// dirty bits, Sync updates the prim from its scene delegate, and Finalize is a hook with a base
// version.
PXR_NAMESPACE_OPEN_SCOPE

class HdRenderParam;
class HdSceneDelegate;

class HD_API HdBprim {
public:
    explicit HdBprim(const SdfPath& id) : _id(id) {}
    virtual ~HdBprim();
    HdBprim(const HdBprim&) = delete;
    HdBprim& operator=(const HdBprim&) = delete;

    const SdfPath& GetId() const { return _id; }

    // `dirtyBits` is in and out: bits left set on return count as still dirty.
    virtual void Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) = 0;
    virtual HdDirtyBits GetInitialDirtyBitsMask() const = 0;
    virtual void Finalize(HdRenderParam* renderParam);

private:
    SdfPath _id;
};

PXR_NAMESPACE_CLOSE_SCOPE
