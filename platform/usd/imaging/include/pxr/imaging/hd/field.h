// A field bprim: one grid of a volume, synced before the volumes use it.
#pragma once

#include "pxr/imaging/hd/bprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdField : public HdBprim {
public:
    enum DirtyBits : HdDirtyBits {
        Clean = 0,
        DirtyTransform = 1 << 0,
        DirtyParams = 1 << 1,
        AllDirty = DirtyTransform | DirtyParams,
    };

    explicit HdField(const SdfPath& id) : HdBprim(id) {}
    ~HdField() override;
};

PXR_NAMESPACE_CLOSE_SCOPE
