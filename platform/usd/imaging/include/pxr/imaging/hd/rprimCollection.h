// A named set of rprims a render pass draws: the representation asked for,
// the material tag it is limited to and the subtrees it covers.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/repr.h"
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
    // Rooted at the absolute root until a root path is set.
    HdRprimCollection(const TfToken& name, const HdReprSelector& reprSelector, bool forcedRepr = false,
                      const TfToken& materialTag = TfToken())
        : _name(name), _reprSelector(reprSelector), _forcedRepr(forcedRepr), _materialTag(materialTag),
          _rootPaths{SdfPath::AbsoluteRootPath()} {}

    const TfToken& GetName() const { return _name; }
    const HdReprSelector& GetReprSelector() const { return _reprSelector; }
    bool IsForcedRepr() const { return _forcedRepr; }
    const TfToken& GetMaterialTag() const { return _materialTag; }
    const SdfPathVector& GetRootPaths() const { return _rootPaths; }
    void SetRootPath(const SdfPath& rootPath) { _rootPaths = {rootPath}; }
    void SetRootPaths(SdfPathVector rootPaths) { _rootPaths = std::move(rootPaths); }

    friend bool operator==(const HdRprimCollection&, const HdRprimCollection&) = default;

private:
    TfToken _name;
    HdReprSelector _reprSelector;
    bool _forcedRepr = false;
    TfToken _materialTag;
    SdfPathVector _rootPaths;
};

PXR_NAMESPACE_CLOSE_SCOPE
