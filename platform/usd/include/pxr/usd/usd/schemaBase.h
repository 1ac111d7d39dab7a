// The base of schema classes: a prim seen through a schema. A schema object
// is true when its prim is valid and of the schema's type (or, for API
// schemas, has it applied).
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/stage.h"

PXR_NAMESPACE_OPEN_SCOPE

class USD_API UsdSchemaBase {
public:
    static constexpr const char* schemaTypeName = "";

    explicit UsdSchemaBase(const UsdPrim& prim = UsdPrim(), const char* typeName = "", bool api = false)
        : _prim(prim), _typeName(typeName), _api(api) {}
    virtual ~UsdSchemaBase() = default;

    const UsdPrim& GetPrim() const { return _prim; }
    SdfPath GetPath() const { return _prim.GetPath(); }
    explicit operator bool() const;

protected:
    // Whether the prim suits this schema: by default, of its type or with it applied.
    virtual bool _IsCompatible() const;

    // The schema's built-in attribute `name`, authored in the edit target
    // (with `defaultValue` when not empty).
    UsdAttribute _CreateAttr(const TfToken& name, const VtValue& defaultValue) const;
    UsdRelationship _CreateRel(const TfToken& name) const;

    UsdPrim _prim;
    const char* _typeName;
    bool _api;
};

class UsdTyped : public UsdSchemaBase {
public:
    using UsdSchemaBase::UsdSchemaBase;
};

class UsdAPISchemaBase : public UsdSchemaBase {
public:
    using UsdSchemaBase::UsdSchemaBase;
};

PXR_NAMESPACE_CLOSE_SCOPE

// Declares a schema class's constructors, Get and (for concrete types) Define.
#define PXR_SCHEMA_CLASS(Class, Base, TypeName)                                                      \
public:                                                                                               \
    static constexpr const char* schemaTypeName = TypeName;                                          \
    explicit Class(const UsdPrim& prim = UsdPrim()) : Base(prim) { _typeName = TypeName; }           \
    explicit Class(const UsdSchemaBase& schema) : Class(schema.GetPrim()) {}                         \
    static Class Get(const UsdStagePtr& stage, const SdfPath& path) {                                 \
        return stage ? Class(stage->GetPrimAtPath(path)) : Class();                                  \
    }                                                                                                 \
    static Class Define(const UsdStagePtr& stage, const SdfPath& path) {                              \
        return stage ? Class(stage->DefinePrim(path, TfToken(TypeName))) : Class();                  \
    }

#define PXR_API_SCHEMA_CLASS(Class, TypeName)                                                        \
public:                                                                                               \
    static constexpr const char* schemaTypeName = TypeName;                                          \
    explicit Class(const UsdPrim& prim = UsdPrim()) : UsdAPISchemaBase(prim, TypeName, true) {}      \
    explicit Class(const UsdSchemaBase& schema) : Class(schema.GetPrim()) {}                         \
    static Class Apply(const UsdPrim& prim) {                                                         \
        prim.AddAppliedSchema(TfToken(TypeName));                                                    \
        return Class(prim);                                                                          \
    }

// A built-in attribute's Get and Create functions. The name is interned
// once per accessor: a walk over a large stage asks for the same few names
// of every prim.
#define PXR_SCHEMA_ATTR(Name, Token)                                                                  \
    static const TfToken& Name##AttrName() {                                                          \
        static const TfToken name(Token);                                                             \
        return name;                                                                                  \
    }                                                                                                 \
    UsdAttribute Get##Name##Attr() const { return _prim.GetAttribute(Name##AttrName()); }             \
    UsdAttribute Create##Name##Attr(const VtValue& defaultValue = VtValue(), bool = false) const {    \
        return _CreateAttr(Name##AttrName(), defaultValue);                                          \
    }

#define PXR_SCHEMA_REL(Name, Token)                                                                   \
    static const TfToken& Name##RelName() {                                                           \
        static const TfToken name(Token);                                                             \
        return name;                                                                                  \
    }                                                                                                 \
    UsdRelationship Get##Name##Rel() const { return _prim.GetRelationship(Name##RelName()); }         \
    UsdRelationship Create##Name##Rel() const { return _CreateRel(Name##RelName()); }
