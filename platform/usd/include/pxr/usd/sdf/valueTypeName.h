// The value types attributes are declared with ("float3", "color3f[]"): each
// names a C++ type, a role, its scalar and array forms and its dimensions.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <typeinfo>

// A value type name is a small handle: one pointer to a type record that is only declared here, so
// callers ask the handle's methods rather than read the record. Handles come from the table behind
// SdfValueTypeNames or from a search in SdfSchema, and a failed search by name gives an empty
// handle, which tests false. Equality and hashing use the record's address, while IsSameTypeAs
// goes by the C++ type.
PXR_NAMESPACE_OPEN_SCOPE

struct Sdf_ValueType;

struct SdfTupleDimensions {
    std::size_t d[2] = {0, 0};
    std::size_t size = 0;
    // Compares both slots of d as well as size, so a slot that is not in use must stay zero: {3,
    // 0} and {3, 1} differ even when their sizes agree.
    bool operator==(const SdfTupleDimensions&) const = default;
};

class SDF_API SdfValueTypeName {
public:
    SdfValueTypeName() noexcept = default;
    // Keeps the pointer without owning it, so the record must outlive each copy of the handle; a
    // null pointer gives the same empty name as the default constructor.
    explicit SdfValueTypeName(const Sdf_ValueType* type) noexcept : _type(type) {}

    TfToken GetAsToken() const;
    // The C++ type's name as values report it ("GfVec3f", "VtArray<float>").
    std::string GetCPPTypeName() const;
    const std::type_info& GetTypeid() const;
    TfToken GetRole() const;
    VtValue GetDefaultValue() const;
    SdfTupleDimensions GetDimensions() const;
    SdfValueTypeName GetScalarType() const;
    SdfValueTypeName GetArrayType() const;
    bool IsScalar() const noexcept;
    bool IsArray() const noexcept;
    // Names sharing one C++ type ("float3", "color3f", "point3f").
    bool IsSameTypeAs(const SdfValueTypeName& other) const;

    explicit operator bool() const noexcept { return _type != nullptr; }
    // Names that share a C++ type but point to different records are unequal here; use
    // IsSameTypeAs when only the C++ type matters.
    bool operator==(const SdfValueTypeName& other) const noexcept { return _type == other._type; }
    bool operator==(const std::string& name) const { return GetAsToken() == name; }
    bool operator==(const TfToken& name) const { return GetAsToken() == name; }
    // Hashes the same address that operator== compares, so equal names hash alike. The address can
    // change between runs, so the hash must not be stored.
    std::size_t GetHash() const noexcept { return std::hash<const void*>()(_type); }

private:
    const Sdf_ValueType* _type = nullptr;
};

SDF_API std::ostream& operator<<(std::ostream& out, const SdfValueTypeName& name);

struct Sdf_ValueTypeNamesType {
    SdfValueTypeName Bool, UChar, Int, UInt, Int64, UInt64, Half, Float, Double, TimeCode, String, Token, Asset;
    SdfValueTypeName Int2, Int3, Int4, Half2, Half3, Half4, Float2, Float3, Float4, Double2, Double3, Double4;
    SdfValueTypeName Point3h, Point3f, Point3d, Vector3h, Vector3f, Vector3d, Normal3h, Normal3f, Normal3d;
    SdfValueTypeName Color3h, Color3f, Color3d, Color4h, Color4f, Color4d;
    SdfValueTypeName Quath, Quatf, Quatd, Matrix2d, Matrix3d, Matrix4d, Frame4d;
    SdfValueTypeName TexCoord2h, TexCoord2f, TexCoord2d, TexCoord3h, TexCoord3f, TexCoord3d;
    SdfValueTypeName BoolArray, UCharArray, IntArray, UIntArray, Int64Array, UInt64Array, HalfArray, FloatArray,
        DoubleArray, TimeCodeArray, StringArray, TokenArray, AssetArray;
    SdfValueTypeName Int2Array, Int3Array, Int4Array, Half2Array, Half3Array, Half4Array, Float2Array, Float3Array,
        Float4Array, Double2Array, Double3Array, Double4Array;
    SdfValueTypeName Point3hArray, Point3fArray, Point3dArray, Vector3hArray, Vector3fArray, Vector3dArray,
        Normal3hArray, Normal3fArray, Normal3dArray;
    SdfValueTypeName Color3hArray, Color3fArray, Color3dArray, Color4hArray, Color4fArray, Color4dArray;
    SdfValueTypeName QuathArray, QuatfArray, QuatdArray, Matrix2dArray, Matrix3dArray, Matrix4dArray, Frame4dArray;
    SdfValueTypeName TexCoord2hArray, TexCoord2fArray, TexCoord2dArray, TexCoord3hArray, TexCoord3fArray,
        TexCoord3dArray;
};

// SdfValueTypeNames->Float3 calls this operator and reads Float3 from the table it returns. The
// accessor has no state and is a constexpr constant, so it needs no initialisation of its own at
// start-up.
struct SDF_API Sdf_ValueTypeNamesAccess {
    const Sdf_ValueTypeNamesType* operator->() const;
};

// SdfValueTypeNames->Float3 and so on.
inline constexpr Sdf_ValueTypeNamesAccess SdfValueTypeNames{};

// The roles of value types.
struct SDF_API Sdf_ValueRoleNamesType {
    TfToken Point, Normal, Vector, Color, Frame, Transform, PointIndex, EdgeIndex, FaceIndex, Group,
        TextureCoordinate;
};
struct SDF_API Sdf_ValueRoleNamesAccess {
    const Sdf_ValueRoleNamesType* operator->() const;
};
inline constexpr Sdf_ValueRoleNamesAccess SdfValueRoleNames{};

class SDF_API SdfSchema {
public:
    static const SdfSchema& GetInstance();
    // The type named `name` ("float", "color3f[]"), or an empty name.
    SdfValueTypeName FindType(const std::string& name) const;
    SdfValueTypeName FindType(const TfToken& name) const { return FindType(name.GetString()); }
    // Builds a std::string first, so name must not be null; the search is then the one the string
    // overload makes.
    SdfValueTypeName FindType(const char* name) const { return FindType(std::string(name)); }
    // The scalar or array type whose C++ type is the value's, preferring the
    // role-less name.
    SdfValueTypeName FindType(const VtValue& value) const;
};

PXR_NAMESPACE_CLOSE_SCOPE
