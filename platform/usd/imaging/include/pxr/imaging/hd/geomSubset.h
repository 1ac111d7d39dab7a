// A part of a mesh named by its element indices, with the material bound to
// that part. Faces are the only kind of element a subset holds.
#pragma once

#include "pxr/base/vt/types.h"
#include "pxr/usd/sdf/path.h"

#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

struct HdGeomSubset {
    enum Type { TypeFaceSet };

    Type type = TypeFaceSet;
    SdfPath id;
    SdfPath materialId;
    VtIntArray indices;

    bool operator==(const HdGeomSubset&) const = default;
};
using HdGeomSubsets = std::vector<HdGeomSubset>;

PXR_NAMESPACE_CLOSE_SCOPE
