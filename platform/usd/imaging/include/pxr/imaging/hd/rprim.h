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
    // Whether the scene delegate last reported the prim visible; visible
    // until the first visibility update.
    bool IsVisible() const { return _visible; }
    // The primvars the prim's type reads as built-in geometry (points,
    // normals, ...), which a renderer need not request by name.
    virtual const TfTokenVector& GetBuiltinPrimvarNames() const;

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
    // Re-reads the visibility from the scene delegate when it is dirty.
    void _UpdateVisibility(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits);

private:
    SdfPath _id;
    SdfPath _instancerId;
    bool _visible = true;
};

PXR_NAMESPACE_CLOSE_SCOPE
