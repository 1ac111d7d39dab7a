// What geometry needs of a material sprim it binds: the prims that use it
// (registered by each mesh export, read by the AOV-bind channels) and the
// primvars its networks read.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/usd/sdf/path.h"

#include <set>
#include <vector>

class BindableMaterial {
public:
    virtual ~BindableMaterial() = default;
    // Records a prim as a user; safe from several syncs at once.
    virtual void addMaterialUser(const PXR_NS::SdfPath& prim) = 0;
    virtual std::vector<PXR_NS::SdfPath> materialUsers() const = 0;
    virtual std::set<PXR_NS::TfToken> requiredPrimvars() const = 0;
};
