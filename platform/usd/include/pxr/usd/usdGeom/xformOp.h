// One transform operation of an xformable prim: an attribute named
// "xformOp:<type>[:<suffix>]", listed in its "xformOpOrder", perhaps inverted.
#pragma once

#include "pxr/base/gf/matrix4d.h"
#include "pxr/pxr.h"
#include "pxr/usd/usd/attribute.h"

#include <vector>

// Pairs an attribute with an operation type and an inverse flag, so that the attribute's value at
// a given time can be turned into a matrix. Values are read from and written to the attribute
// itself, while the type and the flag live in this object. The static functions work from a type,
// token or value alone and need no op.
PXR_NAMESPACE_OPEN_SCOPE

class USDGEOM_API UsdGeomXformOp {
public:
    enum Type {
        TypeInvalid, TypeTranslate, TypeScale, TypeRotateX, TypeRotateY, TypeRotateZ, TypeRotateXYZ,
        TypeRotateXZY, TypeRotateYXZ, TypeRotateYZX, TypeRotateZXY, TypeRotateZYX, TypeOrient, TypeTransform,
    };
    enum Precision { PrecisionDouble, PrecisionFloat, PrecisionHalf };

    UsdGeomXformOp() = default;
    UsdGeomXformOp(const UsdAttribute& attribute, bool isInverseOp);

    static TfToken GetOpName(Type type, const TfToken& suffix = TfToken(), bool inverse = false);
    static const TfToken& GetOpTypeToken(Type type);
    static Type GetOpTypeEnum(const TfToken& token);
    // The matrix of an op of `type` with `value` (row vectors).
    static GfMatrix4d GetOpTransform(Type type, const VtValue& value, bool isInverseOp = false);

    // Both parts are needed: a default-built op still has TypeInvalid, and an op with a known type
    // is no use without a valid attribute.
    explicit operator bool() const { return _type != TypeInvalid && _attribute.IsValid(); }
    Type GetOpType() const { return _type; }
    Precision GetPrecision() const;
    bool IsInverseOp() const { return _inverse; }
    TfToken GetOpName() const;
    const UsdAttribute& GetAttr() const { return _attribute; }
    // Does not depend on `_inverse`, so an op and its inverse over one attribute give the same
    // name here.
    TfToken GetName() const { return _attribute.GetName(); }
    GfMatrix4d GetOpTransform(UsdTimeCode time) const;
    bool MightBeTimeVarying() const { return _attribute.ValueMightBeTimeVarying(); }
    bool Get(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const { return _attribute.Get(value, time); }
    template <class T>
    bool Set(const T& value, UsdTimeCode time = UsdTimeCode::Default()) const {
        // The inverse flag plays no part in storage: setting (1, 2, 3) on an inverted translate
        // passes on (1, 2, 3), not its negation.
        return _attribute.Set(value, time);
    }

private:
    UsdAttribute _attribute;
    Type _type = TypeInvalid;
    bool _inverse = false;
};

using UsdGeomXformOpVector = std::vector<UsdGeomXformOp>;

PXR_NAMESPACE_CLOSE_SCOPE
