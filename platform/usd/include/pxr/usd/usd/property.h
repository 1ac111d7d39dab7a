// Attributes and relationships share this base.
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/usd/object.h"

#include <string>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class USD_API UsdProperty : public UsdObject {
public:
    UsdProperty() = default;

    // The last part of the name: "st" of "primvars:st".
    TfToken GetBaseName() const;
    TfToken GetNamespace() const;
    std::vector<std::string> SplitName() const;
    // Authored in some layer, or built into the prim's schemas.
    bool IsDefined() const { return IsValid(); }
    bool IsAuthored() const;
    bool IsCustom() const;

protected:
    friend class UsdStage;
    friend class UsdPrim;
    using UsdObject::UsdObject;
};

using UsdPropertyVector = std::vector<UsdProperty>;

PXR_NAMESPACE_CLOSE_SCOPE
