// A renderable prim: geometry a render delegate draws.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/repr.h"
#include "pxr/usd/sdf/path.h"

#include <utility>
#include <vector>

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

    // The render tag last read by `UpdateRenderTag`; empty until then.
    const TfToken& GetRenderTag() const { return _renderTag; }
    // Reads the render tag from the scene delegate. The render index calls
    // it before a sync whose bits hold DirtyRenderTag.
    virtual void UpdateRenderTag(HdSceneDelegate* delegate, HdRenderParam* renderParam);
    // The bits the sync is handed: the change tracker's, with whatever the
    // prim's type adds or drops (`_PropagateDirtyBits`).
    HdDirtyBits PropagateRprimDirtyBits(HdDirtyBits bits);
    // Lets the prim prepare the representation `reprToken` names before the
    // sync that draws it (`_InitRepr`).
    void InitRepr(HdSceneDelegate* delegate, const TfToken& reprToken, HdDirtyBits* dirtyBits);

protected:
    // Each type's own dirty-bit propagation and representation set-up.
    virtual HdDirtyBits _PropagateDirtyBits(HdDirtyBits bits) const = 0;
    virtual void _InitRepr(const TfToken& reprToken, HdDirtyBits* dirtyBits) = 0;

    // Re-reads the instancer id when it is dirty and syncs the instancer
    // chain above the prim, so the prim reads instancers already synced.
    void _UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits);
    // Re-reads the visibility from the scene delegate when it is dirty.
    void _UpdateVisibility(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits);

    // The representations the prim keeps, by repr token.
    using _ReprVector = std::vector<std::pair<TfToken, HdReprSharedPtr>>;
    _ReprVector _reprs;
    TfToken _renderTag;

private:
    SdfPath _id;
    SdfPath _instancerId;
    bool _visible = true;
};

PXR_NAMESPACE_CLOSE_SCOPE
