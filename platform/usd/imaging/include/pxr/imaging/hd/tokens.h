// Token constants of Hydra: prim type names, value keys and material terminals.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/types.h"

PXR_NAMESPACE_OPEN_SCOPE

struct HD_API HdPrimTypeTokensType {
    // Rprims.
    TfToken mesh, basisCurves, points, volume;
    // Sprims.
    TfToken camera, material, coordSys, instancer, extComputation;
    TfToken cylinderLight, diskLight, distantLight, domeLight, rectLight, sphereLight, light, simpleLight,
        pluginLight, meshLight, lightFilter;
    // Bprims.
    TfToken renderBuffer, renderSettings;
};

struct HD_API HdTokensType {
    TfToken points, normals, velocities, accelerations, widths, transform, visibility, displayColor,
        displayOpacity, extent, doubleSided, geometry, guide, hidden, proxy, render;
    // Material binding purposes.
    TfToken full, preview;
    // The task parameter naming a render pass's rprim collection.
    TfToken collection;
};

struct HD_API HdRenderTagTokensType {
    TfToken geometry, guide, hidden, proxy, render, widget;
};

// The light parameter names the suite reads. The texture format keeps the
// name this layer always gave it.
struct HD_API HdLightTokensType {
    TfToken textureFormat;
    TfToken angle, color, colorTemperature, enableColorTemperature, exposure, height, intensity, radius, length,
        textureFile, width, diffuse, specular, normalize, shapingFocus, shapingConeAngle, shapingConeSoftness,
        shapingIesFile, shadowEnable, shadowColor, filters, lightLink, shadowLink, treatAsPoint;
};

// Camera parameter names, and the projection's values.
struct HD_API HdCameraTokensType {
    TfToken horizontalAperture, verticalAperture, horizontalApertureOffset, verticalApertureOffset, focalLength,
        clippingRange, fStop, focusDistance, shutterOpen, shutterClose, exposure, projection, windowPolicy,
        perspective, orthographic;
};

// Instance-rate primvars of instancers, under their current and older names.
struct HD_API HdInstancerTokensType {
    TfToken instanceTransforms, instanceRotations, instanceScales, instanceTranslations;
    TfToken instanceTransform, rotate, scale, translate;
};

// Names of the output channels a render pass can be asked for.
struct HD_API HdAovTokensType {
    TfToken color, depth, depthStencil, cameraDepth, primId, instanceId, elementId, edgeId, pointId, Peye, Neye,
        patchCoord, primitiveParam, normal, primvars, lpe, shader;
};

struct HD_API HdMaterialTerminalTokensType {
    TfToken surface, displacement, volume, light, lightFilter;
};

// What a primvar's values stand for; `none` (the empty token) for plain data.
struct HD_API HdPrimvarRoleTokensType {
    TfToken none, color, vector, normal, point, textureCoordinate;
};

template <class T>
struct Hd_TokenAccess {
    const T* operator->() const;
};
template <>
HD_API const HdPrimTypeTokensType* Hd_TokenAccess<HdPrimTypeTokensType>::operator->() const;
template <>
HD_API const HdTokensType* Hd_TokenAccess<HdTokensType>::operator->() const;
template <>
HD_API const HdRenderTagTokensType* Hd_TokenAccess<HdRenderTagTokensType>::operator->() const;
template <>
HD_API const HdLightTokensType* Hd_TokenAccess<HdLightTokensType>::operator->() const;
template <>
HD_API const HdCameraTokensType* Hd_TokenAccess<HdCameraTokensType>::operator->() const;
template <>
HD_API const HdInstancerTokensType* Hd_TokenAccess<HdInstancerTokensType>::operator->() const;
template <>
HD_API const HdAovTokensType* Hd_TokenAccess<HdAovTokensType>::operator->() const;
template <>
HD_API const HdMaterialTerminalTokensType* Hd_TokenAccess<HdMaterialTerminalTokensType>::operator->() const;
template <>
HD_API const HdPrimvarRoleTokensType* Hd_TokenAccess<HdPrimvarRoleTokensType>::operator->() const;

inline constexpr Hd_TokenAccess<HdPrimTypeTokensType> HdPrimTypeTokens{};
inline constexpr Hd_TokenAccess<HdTokensType> HdTokens{};
inline constexpr Hd_TokenAccess<HdRenderTagTokensType> HdRenderTagTokens{};
inline constexpr Hd_TokenAccess<HdLightTokensType> HdLightTokens{};
inline constexpr Hd_TokenAccess<HdCameraTokensType> HdCameraTokens{};
inline constexpr Hd_TokenAccess<HdMaterialTerminalTokensType> HdMaterialTerminalTokens{};
inline constexpr Hd_TokenAccess<HdAovTokensType> HdAovTokens{};
inline constexpr Hd_TokenAccess<HdInstancerTokensType> HdInstancerTokens{};
inline constexpr Hd_TokenAccess<HdPrimvarRoleTokensType> HdPrimvarRoleTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
