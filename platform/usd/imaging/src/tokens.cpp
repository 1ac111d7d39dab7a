/*
 * Defines the token tables behind Hydra's token accessors: a call of `->` on an accessor returns
 * the address of one struct of TfTokens, built on first use and shared from then on. Being
 * function-local statics, the tables are constructed thread-safely and can be used while other
 * static objects are still being initialized. The structs are filled by position and the entries
 * share one type, so swapping two strings still compiles but gives both members the wrong text.
 */
#include "pxr/imaging/hd/tokens.h"

#include "pxr/imaging/hd/repr.h"

PXR_NAMESPACE_OPEN_SCOPE

template <>
const HdPrimTypeTokensType* Hd_TokenAccess<HdPrimTypeTokensType>::operator->() const {
    // The light names matter beyond Hydra: UsdImaging_NewBuiltInAdapter matches a USD type name
    // against them with the first letter raised, so "rectLight" has to stay spelled like
    // RectLight.
    static const HdPrimTypeTokensType tokens{
        TfToken("mesh"),         TfToken("basisCurves"),    TfToken("points"),       TfToken("volume"),
        TfToken("camera"),       TfToken("material"),       TfToken("coordSys"),     TfToken("instancer"),
        TfToken("extComputation"), TfToken("cylinderLight"), TfToken("diskLight"),   TfToken("distantLight"),
        TfToken("domeLight"),    TfToken("rectLight"),      TfToken("sphereLight"),  TfToken("light"),
        TfToken("simpleLight"),  TfToken("pluginLight"),    TfToken("meshLight"),    TfToken("lightFilter"),
        TfToken("renderBuffer"), TfToken("renderSettings")};
    return &tokens;
}

template <>
const HdTokensType* Hd_TokenAccess<HdTokensType>::operator->() const {
    // Several of these double as USD attribute names:
    // UsdImagingGprimAdapter::GetPrimvarDescriptors hands points, velocities, accelerations,
    // normals and widths straight to GetAttribute, so their text has to match the schema's.
    static const HdTokensType tokens{
        TfToken("points"),       TfToken("normals"),        TfToken("velocities"), TfToken("accelerations"),
        TfToken("widths"),       TfToken("transform"),      TfToken("visibility"), TfToken("displayColor"),
        TfToken("displayOpacity"), TfToken("extent"),       TfToken("doubleSided"), TfToken("geometry"),
        TfToken("guide"),        TfToken("hidden"),         TfToken("proxy"),      TfToken("render"),
        TfToken("full"),         TfToken("preview"),        TfToken("collection")};
    return &tokens;
}

template <>
const HdRenderTagTokensType* Hd_TokenAccess<HdRenderTagTokensType>::operator->() const {
    // Five of these texts also occur in HdTokens. TfToken compares by text, so HdTokens->guide
    // equals the guide token here.
    static const HdRenderTagTokensType tokens{TfToken("geometry"), TfToken("guide"),  TfToken("hidden"),
                                              TfToken("proxy"),    TfToken("render"), TfToken("widget")};
    return &tokens;
}

template <>
const HdLightTokensType* Hd_TokenAccess<HdLightTokensType>::operator->() const {
    // Texts with a colon, such as "texture:file", are namespaced property names. A C++ identifier
    // can't contain a colon, so the member holding one is necessarily spelled differently from its
    // text.
    static const HdLightTokensType tokens{
        TfToken("textureFormat"),       TfToken("angle"),          TfToken("color"),
        TfToken("colorTemperature"),    TfToken("enableColorTemperature"), TfToken("exposure"),
        TfToken("height"),              TfToken("intensity"),      TfToken("radius"),
        TfToken("length"),              TfToken("texture:file"),   TfToken("width"),
        TfToken("diffuse"),             TfToken("specular"),       TfToken("normalize"),
        TfToken("shaping:focus"),       TfToken("shaping:cone:angle"), TfToken("shaping:cone:softness"),
        TfToken("shaping:ies:file"),    TfToken("shadow:enable"),  TfToken("shadow:color"),
        TfToken("filters"),             TfToken("lightLink"),      TfToken("shadowLink"),
        TfToken("treatAsPoint")};
    return &tokens;
}

template <>
const HdCameraTokensType* Hd_TokenAccess<HdCameraTokensType>::operator->() const {
    // HdCamera::Sync uses these as parameter keys, and the camera adapter reads the attribute of
    // the same text, so "shutter:open" must keep its namespace. The perspective and orthographic
    // entries are values of the projection parameter, not keys.
    static const HdCameraTokensType tokens{
        TfToken("horizontalAperture"), TfToken("verticalAperture"), TfToken("horizontalApertureOffset"),
        TfToken("verticalApertureOffset"), TfToken("focalLength"), TfToken("clippingRange"),
        TfToken("fStop"),              TfToken("focusDistance"),    TfToken("shutter:open"),
        TfToken("shutter:close"),      TfToken("exposure"),         TfToken("projection"),
        TfToken("windowPolicy"),       TfToken("perspective"),      TfToken("orthographic")};
    return &tokens;
}

template <>
const HdMaterialTerminalTokensType* Hd_TokenAccess<HdMaterialTerminalTokensType>::operator->() const {
    // UsdImagingMaterialAdapter builds its networks under the first three names only.
    static const HdMaterialTerminalTokensType tokens{TfToken("surface"), TfToken("displacement"),
                                                     TfToken("volume"), TfToken("light"),
                                                     TfToken("lightFilter")};
    return &tokens;
}

template <>
const HdPrimvarRoleTokensType* Hd_TokenAccess<HdPrimvarRoleTokensType>::operator->() const {
    // UsdImaging_RoleOf translates Sdf's value roles into these. The two sets differ in spelling,
    // so a token of one set can't be compared with one of the other directly.
    static const HdPrimvarRoleTokensType tokens{TfToken(""),       TfToken("color"), TfToken("vector"),
                                                TfToken("normal"), TfToken("point"), TfToken("textureCoordinate")};
    return &tokens;
}

template <>
const HdAovTokensType* Hd_TokenAccess<HdAovTokensType>::operator->() const {
    // The entries that end in a colon are prefixes to be completed by a name: "primvars:" followed
    // by "st" asks for the output "primvars:st".
    static const HdAovTokensType tokens{
        TfToken("color"),     TfToken("depth"),      TfToken("depthStencil"), TfToken("cameraDepth"),
        TfToken("primId"),    TfToken("instanceId"), TfToken("elementId"),    TfToken("edgeId"),
        TfToken("pointId"),   TfToken("Peye"),       TfToken("Neye"),         TfToken("patchCoord"),
        TfToken("primitiveParam"), TfToken("normal"), TfToken("primvars:"),  TfToken("lpe:"),
        TfToken("shader:")};
    return &tokens;
}

template <>
const HdInstancerTokensType* Hd_TokenAccess<HdInstancerTokensType>::operator->() const {
    // The "hydra:" names and the bare ones are distinct tokens, since equality covers the whole
    // text: a request for "hydra:instanceTransforms" isn't met by "instanceTransform".
    static const HdInstancerTokensType tokens{
        TfToken("hydra:instanceTransforms"), TfToken("hydra:instanceRotations"), TfToken("hydra:instanceScales"),
        TfToken("hydra:instanceTranslations"), TfToken("instanceTransform"), TfToken("rotate"),
        TfToken("scale"), TfToken("translate")};
    return &tokens;
}

template <>
const HdReprTokensType* Hd_TokenAccess<HdReprTokensType>::operator->() const {
    // The "points" repr has the same text as the prim type and the primvar of that name, so the
    // three tokens compare equal and only their use tells them apart.
    static const HdReprTokensType tokens{TfToken("hull"), TfToken("points"), TfToken("smoothHull"),
                                         TfToken("refined"), TfToken("wire")};
    return &tokens;
}

PXR_NAMESPACE_CLOSE_SCOPE
