#pragma once
// OpenSubdiv refinement of a static mesh that asks for it through its own
// osd_subdiv_* parameters: the scheme, the level and how borders refine
// are the mesh's, the refined triangles replace the mesh's before upload.
#include <cstdint>
#include <optional>

#include "kldx/accel/geometry_desc.h"
#include "kldx/params/param_readers.h"
#include "meshfiles/mesh_subdivider.h"

namespace kldx {

struct MeshRefinement {
  // osd_subdiv_type: 0 Catmull-Clark, 1 Loop.
  int32_t scheme = 0;
  int32_t level = 0;
  // osd_preserve_geometry_borders: 0 rounds boundaries off (edge only), 2
  // leaves the border faces out (no boundary interpolation), any other value
  // keeps the vertices of a single face as sharp corners (edge and corner).
  KUtils::BoundaryInterpolation boundary = KUtils::kBoundaryEdgeOnly;
  // osd_preserve_map_borders: 0 none, 1 pin seams, 2 pin every map border.
  int32_t mapBorders = 1;
  // osd_subdiv_uvs: map channels refine smoothly, else each stays pinned.
  bool smoothMaps = true;
  // edge_creases_vertices (two a crease) and edge_creases_sharpness.
  KUtils::SharedArray<int> creaseVertices;
  KUtils::SharedArray<float> creaseSharpness;
  // vertex_creases_vertices and vertex_creases_sharpness: sharp corners.
  KUtils::SharedArray<int> cornerVertices;
  KUtils::SharedArray<float> cornerSharpness;
};

// The refinement `plugin` (a GeomStaticMesh) holds a level of its own for,
// at `level` levels; empty when it holds none or turns refinement off.
std::optional<MeshRefinement> meshRefinement(const RendererPlugin* plugin, int32_t level, double time);

// Refines the positions, the map channels, material ids, edge visibility
// and per-face vectors of `mesh`; its normals become the refined surface's
// smooth normals. False, and the mesh left as it was, when the refiner
// cannot take it.
bool refineMeshGeometry(MeshGeometryDesc& mesh, const MeshRefinement& refinement);

}  // namespace kldx
