// Token constants of UsdGeom.
#pragma once

#include "pxr/base/tf/token.h"

// Gives the UsdGeom names as ready-made TfToken members of one struct. Callers reach them through
// a stateless constexpr object whose arrow operator returns a pointer to that struct, as in
// `UsdGeomTokens->face`.
PXR_NAMESPACE_OPEN_SCOPE

struct USDGEOM_API UsdGeomTokensType {
    TfToken x, y, z, X, Y, Z;
    TfToken inherited, invisible, visible;
    // The trailing underscore is needed because `default` is a C++ keyword.
    TfToken default_, render, proxy, guide;
    TfToken rightHanded, leftHanded;
    TfToken constant, uniform, varying, vertex, faceVarying;
    TfToken perspective, orthographic;
    TfToken face, point, edge, materialBind;
    TfToken xformOpOrder, visibility, purpose, points, normals, extent, orientation;
    TfToken faceVertexCounts, faceVertexIndices, widths, curveVertexCounts, radius;
    TfToken protoIndices, positions, orientations, scales, velocities, accelerations, angularVelocities, ids,
        invisibleIds, prototypes;
    TfToken upAxis, metersPerUnit;
};

struct USDGEOM_API UsdGeomTokensAccess {
    const UsdGeomTokensType* operator->() const;
};
inline constexpr UsdGeomTokensAccess UsdGeomTokens{};

PXR_NAMESPACE_CLOSE_SCOPE
