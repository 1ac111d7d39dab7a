// A named set of rprims a render pass draws.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <utility>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdRprimCollection {
public:
    HdRprimCollection() = default;
    // An empty root list means every prim of the render index.
    explicit HdRprimCollection(const TfToken& name, SdfPathVector rootPaths = {})
        : _name(name), _rootPaths(std::move(rootPaths)) {}

    const TfToken& GetName() const { return _name; }
    const SdfPathVector& GetRootPaths() const { return _rootPaths; }

    friend bool operator==(const HdRprimCollection&, const HdRprimCollection&) = default;

private:
    TfToken _name;
    SdfPathVector _rootPaths;
};

PXR_NAMESPACE_CLOSE_SCOPE
