// The rprim base of point clouds (particles).
#pragma once

#include "pxr/imaging/hd/rprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdPoints : public HdRprim {
public:
    explicit HdPoints(const SdfPath& id) : HdRprim(id) {}
    ~HdPoints() override;

    const TfTokenVector& GetBuiltinPrimvarNames() const override;
};

PXR_NAMESPACE_CLOSE_SCOPE
