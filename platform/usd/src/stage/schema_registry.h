// The schemas' types, built-in properties and fallback values.
#pragma once

#include "pxr/usd/sdf/types.h"

#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

struct Usd_PropertyDefinition {
    TfToken name;
    SdfValueTypeName type;  // empty for relationships
    SdfVariability variability = SdfVariabilityVarying;
    VtValue fallback;
    bool IsRelationship() const { return !type; }
};

// Whether `typeName` is `base` or derives from it (typed schemas), or is
// the API schema `base`.
bool Usd_SchemaIsA(const TfToken& typeName, const TfToken& base);
// Whether every prim of `typeName` has the API schema `api` built in.
bool Usd_SchemaHasBuiltinAPI(const TfToken& typeName, const TfToken& api);
// The definition of `name` on a prim of `typeName` with `apiSchemas` applied, or null.
const Usd_PropertyDefinition* Usd_FindBuiltinProperty(const TfToken& typeName, const TfTokenVector& apiSchemas,
                                                      const TfToken& name);
TfTokenVector Usd_BuiltinPropertyNames(const TfToken& typeName, const TfTokenVector& apiSchemas);

PXR_NAMESPACE_CLOSE_SCOPE
