#pragma once
// The built-in meshes of the raster gizmo renderer: camera and clipper wire
// models, the manipulator's and the special handles, and the full-screen
// quad that post-processing draws too.

#include <cstdint>

#include "kutils/storage/table.h"

namespace kldx {

// x, y, z, then two attributes whose meaning depends on the mesh: the
// handle id and 1 (or a ring's angle) for handles, the frustum corner for
// camera vertices, texture coordinates for the full-screen quad.
struct GizmoVertex {
  float x, y, z, a, b;
};

struct GizmoMesh {
  KUtils::Table<GizmoVertex> vertices;
  KUtils::Table<uint32_t> indices;
};

// One draw range of a mesh. Flag bit 0: the renderer hands the range's
// position in its table and its flags to the shader before drawing it.
struct GizmoMeshPart {
  uint32_t indexCount = 0;
  uint32_t firstIndex = 0;
  int32_t baseVertex = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(GizmoMeshPart) == 20);

using GizmoMeshParts = KUtils::Table<GizmoMeshPart>;

// Each builder empties the mesh and the given range tables, then fills them.

// Line list of 280 vertices: two camera models of 152 and 128 vertices, each
// ending in 8 frustum segments between corner placeholders (attribute a = 1
// to 8 at the origin, placed by the shader). One range per model, flag 1.
void buildCameraGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& parts);
// Line list of 26 vertices: a hatched square of side 60 with an arrow along
// +z; one range, flag 1.
void buildClipperGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& parts);
// Two triangles covering clip space, with texture coordinates.
void buildFullScrevaRuzu(GizmoMesh& mesh, GizmoMeshParts& parts);
// Triangle list of the manipulator's handles (attribute a = handle id): the
// move handles (modes 2 and 5), the rotation rings (mode 3) and the scale
// handles (mode 4), one range each.
void buildManipulatorGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& moveParts, GizmoMeshParts& rotateParts,
                               GizmoMeshParts& scaleParts);
// Triangle list of the special handles (handle ids 0 to 5) of modes 1, 2
// and 3, one range each.
void buildSpecialGizmoMesh(GizmoMesh& mesh, GizmoMeshParts& mode1Parts, GizmoMeshParts& mode2Parts,
                           GizmoMeshParts& mode3Parts);

}  // namespace kldx
