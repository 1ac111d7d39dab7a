// A computation prim: inputs and outputs a scene delegate computes on the
// renderer's behalf. Renderers that run no computations keep it as it is;
// its sync only takes the dirty bits.
#pragma once

#include "pxr/imaging/hd/sprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdExtComputation : public HdSprim {
public:
    enum DirtyBits : HdDirtyBits {
        Clean = 0,
        DirtyInputDesc = 1 << 0,
        DirtyOutputDesc = 1 << 1,
        DirtyElementCount = 1 << 2,
        DirtySceneInput = 1 << 3,
        DirtyCompInput = 1 << 4,
        DirtyKernel = 1 << 5,
        DirtyDispatchCount = 1 << 6,
        AllDirty = DirtyInputDesc | DirtyOutputDesc | DirtyElementCount | DirtySceneInput | DirtyCompInput |
                   DirtyKernel | DirtyDispatchCount
    };

    explicit HdExtComputation(const SdfPath& id) : HdSprim(id) {}
    ~HdExtComputation() override;

    void Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) override;
    HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }
};

PXR_NAMESPACE_CLOSE_SCOPE
