// Prims: the composed namespace of a stage.
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/sdf/types.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/object.h"
#include "pxr/usd/usd/primFlags.h"
#include "pxr/usd/usd/relationship.h"

#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class UsdPrimSiblingRange;
class UsdPrim;
class UsdVariantSet;
class UsdVariantSets;
using UsdPrimVector = std::vector<UsdPrim>;

class USD_API UsdPrim : public UsdObject {
public:
    UsdPrim() = default;

    TfToken GetTypeName() const;
    bool SetTypeName(const TfToken& typeName) const;
    SdfSpecifier GetSpecifier() const;
    bool IsPseudoRoot() const { return GetPath().IsAbsoluteRootPath(); }
    bool IsActive() const;
    bool SetActive(bool active) const;
    bool IsLoaded() const { return IsValid(); }
    // Some layer says "def" or "class" for it, and its parents are defined.
    bool IsDefined() const;
    bool HasDefiningSpecifier() const;
    // A "class" prim, or one under a class.
    bool IsAbstract() const;

    UsdPrim GetParent() const;
    UsdPrim GetChild(const TfToken& name) const;
    TfTokenVector GetChildrenNames() const;
    TfTokenVector GetAllChildrenNames() const;
    // Children passing the default predicate, in composed order.
    UsdPrimVector GetChildren() const { return GetFilteredChildren(UsdPrimDefaultPredicate); }
    UsdPrimVector GetAllChildren() const { return GetFilteredChildren(UsdPrimAllPrimsPredicate); }
    UsdPrimVector GetFilteredChildren(const Usd_PrimFlagsPredicate& predicate) const;
    UsdPrimVector GetDescendants() const { return GetFilteredDescendants(UsdPrimDefaultPredicate); }
    UsdPrimVector GetAllDescendants() const { return GetFilteredDescendants(UsdPrimAllPrimsPredicate); }
    UsdPrimVector GetFilteredDescendants(const Usd_PrimFlagsPredicate& predicate) const;

    // Property names in dictionary order, or the strongest authored order.
    TfTokenVector GetPropertyNames() const;
    TfTokenVector GetAuthoredPropertyNames() const;
    std::vector<UsdProperty> GetProperties() const;
    std::vector<UsdProperty> GetAuthoredProperties() const;
    std::vector<UsdProperty> GetPropertiesInNamespace(const std::string& namespaces) const;
    std::vector<UsdAttribute> GetAttributes() const;
    std::vector<UsdAttribute> GetAuthoredAttributes() const;
    std::vector<UsdRelationship> GetRelationships() const;
    std::vector<UsdRelationship> GetAuthoredRelationships() const;
    UsdProperty GetProperty(const TfToken& name) const;
    UsdAttribute GetAttribute(const TfToken& name) const;
    UsdRelationship GetRelationship(const TfToken& name) const;
    bool HasProperty(const TfToken& name) const { return GetProperty(name).IsValid(); }
    bool HasAttribute(const TfToken& name) const { return GetAttribute(name).IsValid(); }
    bool HasRelationship(const TfToken& name) const { return GetRelationship(name).IsValid(); }

    UsdAttribute CreateAttribute(const TfToken& name, const SdfValueTypeName& typeName, bool custom = true,
                                 SdfVariability variability = SdfVariabilityVarying) const;
    UsdRelationship CreateRelationship(const TfToken& name, bool custom = true) const;
    bool RemoveProperty(const TfToken& name) const;

    // Schema tests: the prim's type is `typeName` or derives from it; an API
    // schema is applied.
    bool IsA(const TfToken& typeName) const;
    template <class Schema>
    bool IsA() const {
        return IsA(TfToken(Schema::schemaTypeName));
    }
    bool HasAPI(const TfToken& schemaName) const;
    template <class Schema>
    bool HasAPI() const {
        return HasAPI(TfToken(Schema::schemaTypeName));
    }
    TfTokenVector GetAppliedSchemas() const;
    bool AddAppliedSchema(const TfToken& schemaName) const;

    // Variant sets ("pxr/usd/usd/variantSets.h").
    UsdVariantSets GetVariantSets() const;
    UsdVariantSet GetVariantSet(const std::string& variantSetName) const;
    bool HasVariantSets() const;

    // Native instancing (see "usd/testing.h").
    bool IsInstanceable() const;
    bool SetInstanceable(bool instanceable) const;
    bool IsInstance() const;
    bool IsInstanceProxy() const { return _SourcePath() != GetPath(); }
    bool IsPrototype() const;
    bool IsInPrototype() const;
    UsdPrim GetPrototype() const;
    UsdPrim GetPrimInPrototype() const;

private:
    friend class UsdStage;
    friend class UsdObject;
    friend class UsdPrimRange;
    friend class UsdVariantSet;
    friend class UsdVariantSets;
    // The kind of spec the property `name` is (attribute or relationship),
    // authored or built in, unknown when there is none; `source` is set to
    // its source path.
    SdfSpecType _PropertyType(const TfToken& name, SdfPath* source) const;
    // The children on the stage, in order, each path made and checked once.
    UsdPrimVector _AllChildren() const;
    using UsdObject::UsdObject;
};

PXR_NAMESPACE_CLOSE_SCOPE
