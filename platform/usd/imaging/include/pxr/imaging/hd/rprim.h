// A renderable prim: geometry a render delegate draws.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/usd/sdf/path.h"

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderParam;
class HdSceneDelegate;

class HD_API HdRprim {
public:
    explicit HdRprim(const SdfPath& id) : _id(id) {}
    virtual ~HdRprim();
    HdRprim(const HdRprim&) = delete;
    HdRprim& operator=(const HdRprim&) = delete;

    const SdfPath& GetId() const { return _id; }
    const SdfPath& GetInstancerId() const { return _instancerId; }

    // Pulls what `*dirtyBits` names from the scene delegate and clears the
    // bits it handled.
    virtual void Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits,
                      const TfToken& reprToken) = 0;
    virtual HdDirtyBits GetInitialDirtyBitsMask() const = 0;
    // Releases what the prim holds in the renderer, before it is destroyed.
    virtual void Finalize(HdRenderParam* renderParam);

protected:
    // Re-reads the instancer id when it is dirty and syncs the instancer
    // chain above the prim, so the prim reads instancers already synced.
    void _UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits);

private:
    SdfPath _id;
    SdfPath _instancerId;
};

PXR_NAMESPACE_CLOSE_SCOPE
