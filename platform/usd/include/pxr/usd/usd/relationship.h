// Relationships: paths to other prims and properties.
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/usd/property.h"

PXR_NAMESPACE_OPEN_SCOPE

class USD_API UsdRelationship : public UsdProperty {
public:
    UsdRelationship() = default;

    // The composed targets, made absolute.
    bool GetTargets(SdfPathVector* targets) const;
    // Targets, with targets that are relationships replaced by theirs.
    bool GetForwardedTargets(SdfPathVector* targets) const;
    bool HasAuthoredTargets() const;
    bool SetTargets(const SdfPathVector& targets) const;
    bool AddTarget(const SdfPath& target) const;
    bool ClearTargets() const;

private:
    friend class UsdStage;
    friend class UsdPrim;
    using UsdProperty::UsdProperty;
};

using UsdRelationshipVector = std::vector<UsdRelationship>;

PXR_NAMESPACE_CLOSE_SCOPE
