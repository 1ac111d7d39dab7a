#pragma once
// The working triangle mesh of the mesh simplifiers: eight growable tables
// that a caller fills, hands to a simplifier and reads back reduced.

#include <array>
#include <cmath>
#include <cstdint>

#include "kutils/storage/table.h"
#include "kutils/maths/vector.h"

namespace KUtils {

// Three indices, one per triangle corner, in corner order.
using IndexTriple = std::array<int32_t, 3>;

struct SimplifierTriangle {
  IndexTriple vertices{};
  // (p1 - p0) x (p2 - p0) of the normalised corners, not unit length; filled
  // by the simplifiers.
  Vector normal;
};

// |n . (p - p0)|: the distance of p from the plane through p0 with normal n,
// times the length of n.
inline double planeDistance(const Vector& normal, const Vector& p0, const Vector& p) {
  return std::fabs(static_cast<double>(dot(normal, p - p0)));
}

// The mapping of a mesh into the unit cube and back (normalise, restore).
struct MeshNormalisation {
  Vector minimum;
  double scale = 1.0;
};

class SimplifierMesh {
 public:
  // Appends a position; returns its index.
  int32_t addVertex(const Vector& position);
  // Appends a triangle whose vertex indices are `vertices` plus `offset`; a
  // channel triple that is given and whose first index is not -1 is appended,
  // plus the offset, to that channel's index table. Returns the triangle's
  // index.
  int32_t addFace(const IndexTriple& vertices, const IndexTriple* channel1, const IndexTriple* channel2,
                  int32_t offset);

  int32_t vertexCount() const { return positions.count(); }
  int32_t faceCount() const { return triangles.count(); }

  bool hasChannel1() const { return channel1Values.count() > 0; }
  bool hasChannel2() const { return channel2Values.count() > 0; }
  bool hasTriangleValues1() const { return triangleValues1.count() > 0; }
  bool hasTriangleValues2() const { return triangleValues2.count() > 0; }

  // True when every index lies inside its table and every present per-triangle
  // table holds one entry per triangle: the simplifiers read nothing else.
  bool isValid() const;

  // Moves the positions into the unit cube. Non-finite coordinates take no
  // part in the bounding box and stay non-finite; a box of zero extent keeps
  // scale 1.
  MeshNormalisation normalise();
  // The inverse of normalise, one fused multiply-add per coordinate.
  void restore(const MeshNormalisation& normalisation);
  // (p1 - p0) x (p2 - p0) of a triangle's corners.
  Vector faceNormal(const IndexTriple& corners) const;

  // Renumbers a channel's values in order of first use over the triangles'
  // corners, rewrites its index table and keeps only the used values.
  static void compactAttributes(Table<Vector>& values, Table<IndexTriple>& indices);
  // Drops the triangles whose three vertex indices are not all different;
  // the others keep their order, normals, channel triples and values.
  void dropDegenerateTriangles();

  Table<Vector> positions;
  Table<Vector> channel1Values;
  Table<IndexTriple> channel1Triangles;
  Table<Vector> channel2Values;
  Table<IndexTriple> channel2Triangles;
  Table<SimplifierTriangle> triangles;
  Table<int32_t> triangleValues1;
  Table<uint32_t> triangleValues2;
};

}  // namespace KUtils
