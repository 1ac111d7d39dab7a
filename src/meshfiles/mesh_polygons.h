#pragma once
// The polygons a voxel's triangles were cut from, found again through the
// triangles' hidden edges.
#include <cstdint>
#include <vector>

namespace KUtils {

struct MeshPolygon {
  int32_t vertexCount = 0;
  int32_t* vertices = nullptr;
  // Ascending.
  int32_t* triangles = nullptr;
  int32_t triangleCount = 0;
};

struct MeshPolygons {
  MeshPolygons() = default;
  MeshPolygons(const MeshPolygons&) = delete;
  MeshPolygons& operator=(const MeshPolygons&) = delete;
  MeshPolygons(MeshPolygons&&) = default;
  MeshPolygons& operator=(MeshPolygons&&) = default;

  std::vector<MeshPolygon> polygons;
  std::vector<int32_t> vertexPool;
  std::vector<int32_t> trianglePool;
};

class MeshInfoSubdiv;
// Triangles joined by hidden edges form one polygon of (triangles + 2)
// vertices, ordered by their lowest triangle; a group whose visible edges
// do not form one loop stays as triangles of their own.
MeshPolygons buildMeshPolygons(const MeshInfoSubdiv& mesh);

}  // namespace KUtils
