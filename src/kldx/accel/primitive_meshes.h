#pragma once
// Meshes no scene file provides: the unit box of decal and clipper volumes,
// the rectangle and sphere of area lights and the grid of water surfaces.
// Callers build them unit-sized and scale them with instance transforms.
#include "kldx/accel/geometry_desc.h"

namespace kldx {

// 12 triangles: positions and one normal per side.
MeshGeometryDesc cubeGeometry(float size);
// 2 triangles facing -z: positions, one normal, UVWs.
MeshGeometryDesc rectangleGeometry(float width, float height);
// The most segments a sphere takes; larger counts are held to it.
inline constexpr int32_t kMaxSphereSegments = 1024;
// `segments` (held to 3 .. kMaxSphereSegments) rings and columns: positions
// and normals.
MeshGeometryDesc sphereGeometry(float radius, int32_t segments);
// 65 × 65 vertices in the plane of the two axes, wound so that the faces
// front towards `normal`; the caller names the description.
void fillGridGeometry(MeshGeometryDesc& desc, const KUtils::Vector& axisU, const KUtils::Vector& axisV,
                      const KUtils::Vector& normal, float width, float height);

}  // namespace kldx
