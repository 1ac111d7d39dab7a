/*
 * Tests whether a prim fits the schema that wraps it, and creates attributes whose type and
 * variability come from the built-in definition, so a caller gives just a name and an optional
 * default.
 */
#include "pxr/usd/usd/schemaBase.h"

#include "stage/schema_registry.h"

PXR_NAMESPACE_OPEN_SCOPE

UsdSchemaBase::operator bool() const { return _prim.IsValid() && _IsCompatible(); }

bool UsdSchemaBase::_IsCompatible() const {
    // An empty type name asks nothing of the prim, so its validity alone decides.
    if (!*_typeName) return true;
    return _api ? _prim.HasAPI(TfToken(_typeName)) : _prim.IsA(TfToken(_typeName));
}

UsdAttribute UsdSchemaBase::_CreateAttr(const TfToken& name, const VtValue& defaultValue) const {
    const Usd_PropertyDefinition* definition =
        Usd_FindBuiltinProperty(_prim.GetTypeName(), _prim.GetAppliedSchemas(), name);
    if (!definition || definition->IsRelationship()) {
        TF_CODING_ERROR("<%s> has no built-in attribute '%s'", _prim.GetPath().GetText(), name.GetText());
        return UsdAttribute();
    }
    const UsdAttribute attribute = _prim.CreateAttribute(name, definition->type, false, definition->variability);
    // An empty default authors no value here.
    if (attribute && !defaultValue.IsEmpty()) attribute.Set(defaultValue);
    return attribute;
}

UsdRelationship UsdSchemaBase::_CreateRel(const TfToken& name) const { return _prim.CreateRelationship(name, false); }

PXR_NAMESPACE_CLOSE_SCOPE
