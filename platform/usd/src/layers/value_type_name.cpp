/*
 * Builds one table of value types on first use and answers questions about type names from it.
 * Each Add call in the table's constructor makes a scalar entry and its array entry, fills two
 * members of the shared names struct and files both entries by name and by search order. An
 * SdfValueTypeName holds a pointer to an entry, so its getters read the table directly and give
 * empty results when that pointer is null. The schema looks types up by exact name, or by the C++
 * type that a value holds.
 */
#include "pxr/usd/sdf/types.h"

#include <map>
#include <memory>
#include <ostream>

PXR_NAMESPACE_OPEN_SCOPE

struct Sdf_ValueType {
    TfToken name;
    TfToken role;
    VtValue defaultValue;
    // The shape of one element, for array types too: size 0 for float, {3} with size 1 for float3,
    // {4, 4} with size 2 for matrix4d.
    SdfTupleDimensions dimensions;
    bool isArray = false;
    // Both entries of a pair carry the same two links, so one of them points back at the entry
    // itself.
    const Sdf_ValueType* scalar = nullptr;
    const Sdf_ValueType* array = nullptr;
};

namespace {

class ValueTypeTable {
public:
    ValueTypeTable() {
        // The members are used directly. Going through SdfValueTypeNames or SdfValueRoleNames here
        // would enter TheValueTypeTable again while its static is still being built, which is
        // undefined.
        const Sdf_ValueRoleNamesType& r = roles;
        auto& n = names;
        const TfToken none;
        Add<bool>(n.Bool, n.BoolArray, "bool", none, {});
        Add<unsigned char>(n.UChar, n.UCharArray, "uchar", none, {});
        Add<int>(n.Int, n.IntArray, "int", none, {});
        Add<unsigned int>(n.UInt, n.UIntArray, "uint", none, {});
        Add<int64_t>(n.Int64, n.Int64Array, "int64", none, {});
        Add<uint64_t>(n.UInt64, n.UInt64Array, "uint64", none, {});
        Add<GfHalf>(n.Half, n.HalfArray, "half", none, {});
        Add<float>(n.Float, n.FloatArray, "float", none, {});
        Add<double>(n.Double, n.DoubleArray, "double", none, {});
        Add<SdfTimeCode>(n.TimeCode, n.TimeCodeArray, "timecode", none, {});
        Add<std::string>(n.String, n.StringArray, "string", none, {});
        Add<TfToken>(n.Token, n.TokenArray, "token", none, {});
        Add<SdfAssetPath>(n.Asset, n.AssetArray, "asset", none, {});
        Add<GfVec2i>(n.Int2, n.Int2Array, "int2", none, {2});
        Add<GfVec3i>(n.Int3, n.Int3Array, "int3", none, {3});
        Add<GfVec4i>(n.Int4, n.Int4Array, "int4", none, {4});
        Add<GfVec2h>(n.Half2, n.Half2Array, "half2", none, {2});
        Add<GfVec3h>(n.Half3, n.Half3Array, "half3", none, {3});
        Add<GfVec4h>(n.Half4, n.Half4Array, "half4", none, {4});
        Add<GfVec2f>(n.Float2, n.Float2Array, "float2", none, {2});
        Add<GfVec3f>(n.Float3, n.Float3Array, "float3", none, {3});
        Add<GfVec4f>(n.Float4, n.Float4Array, "float4", none, {4});
        Add<GfVec2d>(n.Double2, n.Double2Array, "double2", none, {2});
        Add<GfVec3d>(n.Double3, n.Double3Array, "double3", none, {3});
        Add<GfVec4d>(n.Double4, n.Double4Array, "double4", none, {4});
        // From here on a C++ type can recur, told apart by its role: point3f, normal3f and color3f
        // are all GfVec3f, like float3. A C++ type added with a role needs a role-less entry as
        // well, or a lookup by value would answer with a role the value does not carry.
        Add<GfVec3h>(n.Point3h, n.Point3hArray, "point3h", r.Point, {3});
        Add<GfVec3f>(n.Point3f, n.Point3fArray, "point3f", r.Point, {3});
        Add<GfVec3d>(n.Point3d, n.Point3dArray, "point3d", r.Point, {3});
        Add<GfVec3h>(n.Vector3h, n.Vector3hArray, "vector3h", r.Vector, {3});
        Add<GfVec3f>(n.Vector3f, n.Vector3fArray, "vector3f", r.Vector, {3});
        Add<GfVec3d>(n.Vector3d, n.Vector3dArray, "vector3d", r.Vector, {3});
        Add<GfVec3h>(n.Normal3h, n.Normal3hArray, "normal3h", r.Normal, {3});
        Add<GfVec3f>(n.Normal3f, n.Normal3fArray, "normal3f", r.Normal, {3});
        Add<GfVec3d>(n.Normal3d, n.Normal3dArray, "normal3d", r.Normal, {3});
        Add<GfVec3h>(n.Color3h, n.Color3hArray, "color3h", r.Color, {3});
        Add<GfVec3f>(n.Color3f, n.Color3fArray, "color3f", r.Color, {3});
        Add<GfVec3d>(n.Color3d, n.Color3dArray, "color3d", r.Color, {3});
        Add<GfVec4h>(n.Color4h, n.Color4hArray, "color4h", r.Color, {4});
        Add<GfVec4f>(n.Color4f, n.Color4fArray, "color4f", r.Color, {4});
        Add<GfVec4d>(n.Color4d, n.Color4dArray, "color4d", r.Color, {4});
        Add<GfQuath>(n.Quath, n.QuathArray, "quath", none, {4});
        Add<GfQuatf>(n.Quatf, n.QuatfArray, "quatf", none, {4});
        Add<GfQuatd>(n.Quatd, n.QuatdArray, "quatd", none, {4});
        Add<GfMatrix2d>(n.Matrix2d, n.Matrix2dArray, "matrix2d", none, {2, 2});
        Add<GfMatrix3d>(n.Matrix3d, n.Matrix3dArray, "matrix3d", none, {3, 3});
        Add<GfMatrix4d>(n.Matrix4d, n.Matrix4dArray, "matrix4d", none, {4, 4});
        Add<GfMatrix4d>(n.Frame4d, n.Frame4dArray, "frame4d", r.Frame, {4, 4});
        Add<GfVec2h>(n.TexCoord2h, n.TexCoord2hArray, "texCoord2h", r.TextureCoordinate, {2});
        Add<GfVec2f>(n.TexCoord2f, n.TexCoord2fArray, "texCoord2f", r.TextureCoordinate, {2});
        Add<GfVec2d>(n.TexCoord2d, n.TexCoord2dArray, "texCoord2d", r.TextureCoordinate, {2});
        Add<GfVec3h>(n.TexCoord3h, n.TexCoord3hArray, "texCoord3h", r.TextureCoordinate, {3});
        Add<GfVec3f>(n.TexCoord3f, n.TexCoord3fArray, "texCoord3f", r.TextureCoordinate, {3});
        Add<GfVec3d>(n.TexCoord3d, n.TexCoord3dArray, "texCoord3d", r.TextureCoordinate, {3});
    }

    // Matches the exact spelling, case included. Arrays are entries of their own, so "float3[]" is
    // found without parsing the brackets; an unknown name gives null.
    const Sdf_ValueType* Find(const std::string& name) const {
        const auto it = _byName.find(name);
        return it == _byName.end() ? nullptr : it->second.get();
    }

    // The tokens are positional, so their order must follow the members of Sdf_ValueRoleNamesType.
    Sdf_ValueRoleNamesType roles{TfToken("Point"),      TfToken("Normal"),    TfToken("Vector"),
                                 TfToken("Color"),      TfToken("Frame"),     TfToken("Transform"),
                                 TfToken("PointIndex"), TfToken("EdgeIndex"), TfToken("FaceIndex"),
                                 TfToken("Group"),      TfToken("TextureCoordinate")};
    Sdf_ValueTypeNamesType names;
    // Role-less names first, so a value's type finds "float3" before "color3f".
    std::vector<const Sdf_ValueType*> order;

private:
    // Registers T and VtArray<T> under `name` and `name[]`. A name may be added only once: emplace
    // refuses a second entry, which would then be freed while `order` and the names struct still
    // pointed at it.
    template <class T>
    void Add(SdfValueTypeName& scalarName, SdfValueTypeName& arrayName, const std::string& name, const TfToken& role,
             std::initializer_list<std::size_t> dims) {
        auto scalar = std::make_unique<Sdf_ValueType>();
        auto array = std::make_unique<Sdf_ValueType>();
        scalar->name = TfToken(name);
        array->name = TfToken(name + "[]");
        scalar->role = array->role = role;
        // One means identity for these types: a quaternion with real part 1, a matrix with ones on
        // its diagonal. The other types start from T{}, such as 0, false or an empty string.
        if constexpr (std::is_same_v<T, GfQuath> || std::is_same_v<T, GfQuatf> || std::is_same_v<T, GfQuatd> ||
                      std::is_same_v<T, GfMatrix2d> || std::is_same_v<T, GfMatrix3d> ||
                      std::is_same_v<T, GfMatrix4d>)
            scalar->defaultValue = VtValue(T(1));
        else
            scalar->defaultValue = VtValue(T{});
        // An empty array rather than an empty VtValue, because lookups and comparisons read the
        // C++ type from the default value.
        array->defaultValue = VtValue(VtArray<T>());
        std::size_t i = 0;
        for (std::size_t d : dims) scalar->dimensions.d[i++] = d;
        scalar->dimensions.size = dims.size();
        array->isArray = true;
        array->dimensions = scalar->dimensions;
        scalar->scalar = array->scalar = scalar.get();
        scalar->array = array->array = array.get();
        scalarName = SdfValueTypeName(scalar.get());
        arrayName = SdfValueTypeName(array.get());
        // Role-less pairs go in at the front, so they end up in reverse order of their Add calls.
        // That is harmless, as no two of them share a C++ type.
        if (role.IsEmpty()) order.insert(order.begin(), {scalar.get(), array.get()});
        else order.insert(order.end(), {scalar.get(), array.get()});
        // Moving a unique_ptr leaves the entry at its address, so the pointers stored above remain
        // good. Both locals are null afterwards, which is why these two lines come last.
        _byName.emplace(name, std::move(scalar));
        _byName.emplace(name + "[]", std::move(array));
    }

    std::map<std::string, std::unique_ptr<Sdf_ValueType>> _byName;
};

// Built on the first call, once even with several threads, and const from then on.
const ValueTypeTable& TheValueTypeTable() {
    static const ValueTypeTable registry;
    return registry;
}

// Stands in for a null `_type`, so the getters below can report the type of an empty VtValue
// instead of dereferencing null.
const Sdf_ValueType& Unknown() {
    static const Sdf_ValueType unknown;
    return unknown;
}

}  // namespace

const Sdf_ValueTypeNamesType* Sdf_ValueTypeNamesAccess::operator->() const { return &TheValueTypeTable().names; }
const Sdf_ValueRoleNamesType* Sdf_ValueRoleNamesAccess::operator->() const { return &TheValueTypeTable().roles; }

TfToken SdfValueTypeName::GetAsToken() const { return _type ? _type->name : TfToken(); }
std::string SdfValueTypeName::GetCPPTypeName() const { return (_type ? _type : &Unknown())->defaultValue.GetTypeName(); }
const std::type_info& SdfValueTypeName::GetTypeid() const { return (_type ? _type : &Unknown())->defaultValue.GetTypeid(); }
TfToken SdfValueTypeName::GetRole() const { return _type ? _type->role : TfToken(); }
VtValue SdfValueTypeName::GetDefaultValue() const { return _type ? _type->defaultValue : VtValue(); }
SdfTupleDimensions SdfValueTypeName::GetDimensions() const { return _type ? _type->dimensions : SdfTupleDimensions(); }
SdfValueTypeName SdfValueTypeName::GetScalarType() const { return SdfValueTypeName(_type ? _type->scalar : nullptr); }
SdfValueTypeName SdfValueTypeName::GetArrayType() const { return SdfValueTypeName(_type ? _type->array : nullptr); }
bool SdfValueTypeName::IsScalar() const noexcept { return _type && !_type->isArray; }
bool SdfValueTypeName::IsArray() const noexcept { return _type && _type->isArray; }
// Compares C++ types and ignores roles: color3f and float3 match, color3f and color3f[] do not. A
// name without a type matches nothing, not even another such name.
bool SdfValueTypeName::IsSameTypeAs(const SdfValueTypeName& other) const {
    return _type && other._type && GetTypeid() == other.GetTypeid();
}

std::ostream& operator<<(std::ostream& out, const SdfValueTypeName& name) { return out << name.GetAsToken(); }

const SdfSchema& SdfSchema::GetInstance() {
    static const SdfSchema schema;
    return schema;
}

SdfValueTypeName SdfSchema::FindType(const std::string& name) const {
    return SdfValueTypeName(TheValueTypeTable().Find(name));
}

SdfValueTypeName SdfSchema::FindType(const VtValue& value) const {
    // The first match wins, so a GfVec3f gives "float3" and a GfMatrix4d gives "matrix4d", not
    // "frame4d". A type outside the table gives a name without a type.
    for (const Sdf_ValueType* type : TheValueTypeTable().order)
        if (type->defaultValue.GetTypeid() == value.GetTypeid()) return SdfValueTypeName(type);
    return SdfValueTypeName();
}

PXR_NAMESPACE_CLOSE_SCOPE
