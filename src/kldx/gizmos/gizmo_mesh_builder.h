#pragma once
// Appends vertices, lines, triangles and draw ranges to a gizmo mesh; shared
// by the gizmo mesh builders.

#include <cstdint>

#include "gizmo_mesh.h"

namespace kldx::gizmo {

struct Vec {
  float x, y, z;
};

class MeshBuilder {
 public:
  // Empties the mesh.
  explicit MeshBuilder(GizmoMesh& mesh) : mesh_(mesh) {
    mesh_.vertices.setCount(0);
    mesh_.indices.setCount(0);
  }

  uint32_t vertexCount() const { return static_cast<uint32_t>(mesh_.vertices.count()); }
  uint32_t indexCount() const { return static_cast<uint32_t>(mesh_.indices.count()); }
  GizmoVertex& operator[](uint32_t i) { return mesh_.vertices[static_cast<int32_t>(i)]; }

  // Appends a vertex and returns its index.
  uint32_t vertex(const Vec& p, float a, float b) {
    mesh_.vertices.append({p.x, p.y, p.z, a, b});
    return vertexCount() - 1;
  }
  void index(uint32_t i) { mesh_.indices.append(i); }
  void triangle(uint32_t i, uint32_t j, uint32_t k) {
    index(i);
    index(j);
    index(k);
  }
  // A line-list segment: two vertices indexed in order.
  void segment(const Vec& p, const Vec& q, float a = 0) {
    index(vertex(p, a, 0));
    index(vertex(q, a, 0));
  }

 private:
  GizmoMesh& mesh_;
};

// Empties a range table and gives it one range.
inline void setSingleRange(GizmoMeshParts& parts, uint32_t firstIndex, uint32_t indexCount, uint32_t flags) {
  parts.setCount(0);
  GizmoMeshPart part;
  part.indexCount = indexCount;
  part.firstIndex = firstIndex;
  part.flags = flags;
  parts.append(part);
}

}  // namespace kldx::gizmo
