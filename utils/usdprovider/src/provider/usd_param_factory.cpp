/*
 * Turns a USD attribute into the plug-in parameter object that will read it. The class follows
 * from the attribute's own value type, and the described parameter's type only settles how text,
 * tokens and asset paths are taken. The new object is handed to the caller's store, which owns it,
 * and the caller gets a plain pointer. Types with no match give null and leave the store
 * unchanged.
 */
#include "usdprovider/usd_param_factory.h"

#include "usdprovider/usd_params.h"

#include "pxr/usd/sdf/valueTypeName.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

// A reference to the texture made from the attribute's file, or null.
std::unique_ptr<KeloPluginParameter> textureReference(const UsdAttribute& attribute, const char* name,
                                                      const BitmapTextureHook& texture) {
    // The hook may be empty, and it may return null; both mean that no parameter is made.
    PluginBase* plugin = texture ? texture(attribute) : nullptr;
    if (!plugin) return nullptr;
    return std::make_unique<DefPluginParam>(name, plugin, nullptr, 0);
}

std::unique_ptr<KeloPluginParameter> chooseParameter(const UsdAttribute& attribute, const KeloParamDef& description,
                                                     const BitmapTextureHook& texture) {
    const SdfValueTypeName type = attribute.GetTypeName();
    // For an array type this is the element type, so float[] and float both match Float below and
    // differ only in the array flag.
    const SdfValueTypeName scalar = type.GetScalarType();
    const TfToken role = scalar.GetRole();
    const bool array = type.IsArray();
    const char* name = description.name;
    const auto& types = SdfValueTypeNames;
    // Takes the single and the list class as explicit template arguments, hence the
    // pick.operator() spelling at the calls.
    const auto pick = [&]<class Single, class List>() -> std::unique_ptr<KeloPluginParameter> {
        if (array) return std::make_unique<List>(name, attribute);
        return std::make_unique<Single>(name, attribute);
    };

    if (scalar == types->Int) return pick.operator()<UsdIntParam, UsdIntListParam>();
    if (scalar == types->Bool) return pick.operator()<UsdBoolParam, UsdBoolListParam>();
    if (scalar == types->Float) {
        // Only the single float carries the description's default; the list class is made without
        // one.
        if (array) return std::make_unique<UsdFloatListParam>(name, attribute);
        return std::make_unique<UsdFloatParam>(name, attribute, description.defaultValue.floatValue);
    }
    if (scalar == types->Double) return pick.operator()<UsdDoubleParam, UsdDoubleListParam>();
    if (role == SdfValueRoleNames->Color) {
        // Colours with alpha have no list class: a list reads as its first colour.
        if (scalar.GetDimensions().d[0] != 3) return std::make_unique<UsdAColorParam>(name, attribute);
        return pick.operator()<UsdColorParam, UsdColorListParam>();
    }
    // These go by role, not by exact type, so any precision with the role matches. A plain float3
    // has no role and falls through to null.
    if (role == SdfValueRoleNames->Vector || role == SdfValueRoleNames->Normal || role == SdfValueRoleNames->Point)
        return pick.operator()<UsdVectorParam, UsdVectorListParam>();
    if (scalar == types->Matrix3d) return pick.operator()<UsdMatrixParam, UsdMatrixListParam>();
    if (scalar == types->Matrix4d) return pick.operator()<UsdTransformParam, UsdTransformListParam>();
    // Whether the described parameter takes text decides between reading the characters and
    // treating them as the file of a texture.
    const bool text = description.type == kParamString;
    if (scalar == types->String) {
        if (text) return pick.operator()<UsdStringParam, UsdStringListParam>();
        return array ? nullptr : textureReference(attribute, name, texture);
    }
    if (scalar == types->Token) {
        if (array) return std::make_unique<UsdTokenListParam>(name, attribute);
        // The last argument asks for the token as a number, for a parameter described as an
        // integer.
        return std::make_unique<UsdTokenParam>(name, attribute, description.type == kParamInt);
    }
    if (scalar == types->Asset) {
        // Arrays go to the hook here too, while an asset array for a text parameter gives null.
        if (!text) return textureReference(attribute, name, texture);
        return array ? nullptr : std::make_unique<UsdAssetParam>(name, attribute);
    }
    return nullptr;
}

}  // namespace

// The returned pointer is borrowed from the store and is valid only while the store keeps the
// parameter.
KeloPluginParameter* makeUsdParameter(const UsdAttribute& attribute, const KeloParamDef& description,
                                      ParameterOwnership& store, const BitmapTextureHook& texture) {
    if (!description.name) return nullptr;
    std::unique_ptr<KeloPluginParameter> parameter = chooseParameter(attribute, description, texture);
    KeloPluginParameter* made = parameter.get();
    if (parameter) store.adopt(std::move(parameter));
    return made;
}

}  // namespace KUtils
