// The rprim base of volumes, whose fields are bprims of their own.
#pragma once

#include "pxr/imaging/hd/rprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdVolume : public HdRprim {
public:
    explicit HdVolume(const SdfPath& id) : HdRprim(id) {}
    ~HdVolume() override;
};

PXR_NAMESPACE_CLOSE_SCOPE
