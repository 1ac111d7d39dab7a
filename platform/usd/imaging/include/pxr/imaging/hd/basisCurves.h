// The rprim base of basis curves (hair, strands, wires).
#pragma once

#include "pxr/imaging/hd/rprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdBasisCurves : public HdRprim {
public:
    explicit HdBasisCurves(const SdfPath& id) : HdRprim(id) {}
    ~HdBasisCurves() override;

    const TfTokenVector& GetBuiltinPrimvarNames() const override;
};

PXR_NAMESPACE_CLOSE_SCOPE
