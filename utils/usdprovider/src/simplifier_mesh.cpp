/*
 * Holds the triangle mesh that the simplifiers work on, with two optional attribute channels and
 * two optional tables of per-triangle values. Faces are appended, checked for consistent indices,
 * scaled to unit size and back, and stripped of degenerate triangles. Per-face tables run parallel
 * to the triangles, so whatever removes a face must remove the same entry from each.
 */
#include "usdprovider/simplifier_mesh.h"

#include <cmath>
#include <vector>

namespace KUtils {

namespace {

bool indicesInside(const IndexTriple& triple, int32_t count) {
  for (const int32_t index : triple) {
    if (index < 0 || index >= count) return false;
  }
  return true;
}

bool channelValid(const Table<Vector>& values, const Table<IndexTriple>& indices, int32_t faces) {
  // No values means the channel is absent; its index table isn't looked at.
  if (values.count() == 0) return true;
  if (indices.count() != faces) return false;
  for (const IndexTriple& triple : indices) {
    if (!indicesInside(triple, values.count())) return false;
  }
  return true;
}

// Tables without one entry per triangle (absent channels) stay as they are.
template <class T>
void keepEntries(Table<T>& table, const std::vector<int32_t>& kept, int32_t faces) {
  if (table.count() != faces) return;
  // Copying in place works because kept is ascending, so the source is never before the target.
  // With kept {0, 2, 3}, slot 1 takes entry 2 and slot 2 takes entry 3.
  for (size_t i = 0; i < kept.size(); ++i) table[static_cast<int32_t>(i)] = table[kept[i]];
  table.setCount(static_cast<int32_t>(kept.size()));
}

}  // namespace

int32_t SimplifierMesh::addVertex(const Vector& position) {
  positions.append(position);
  return positions.count() - 1;
}

// The offset lets a second mesh follow a first: with 100, (0, 1, 2) becomes (100, 101, 102). It
// applies to the channels as well as to the vertices.
int32_t SimplifierMesh::addFace(const IndexTriple& vertices, const IndexTriple* channel1,
                                const IndexTriple* channel2, int32_t offset) {
  const auto shifted = [offset](const IndexTriple& triple) {
    return IndexTriple{triple[0] + offset, triple[1] + offset, triple[2] + offset};
  };
  triangles.append(SimplifierTriangle{shifted(vertices), Vector{}});
  // The marker -1 is tested before the offset is added. A skipped face leaves the channel one
  // entry short, so isValid then fails if the channel has values.
  if (channel1 && (*channel1)[0] != -1) channel1Triangles.append(shifted(*channel1));
  if (channel2 && (*channel2)[0] != -1) channel2Triangles.append(shifted(*channel2));
  return triangles.count() - 1;
}

bool SimplifierMesh::isValid() const {
  const int32_t faces = faceCount();
  for (const SimplifierTriangle& triangle : triangles) {
    if (!indicesInside(triangle.vertices, vertexCount())) return false;
  }
  return channelValid(channel1Values, channel1Triangles, faces) &&
         channelValid(channel2Values, channel2Triangles, faces) &&
         (!hasTriangleValues1() || triangleValues1.count() == faces) &&
         (!hasTriangleValues2() || triangleValues2.count() == faces);
}

// Moves the minimum corner to the origin and divides by the largest extent, which keeps
// proportions. Extents of 4, 1 and 2 from (2, 0, 0) give scale 4, and (6, 1, 2) becomes (1, 0.25,
// 0.5). Keep the result: restore needs it.
MeshNormalisation SimplifierMesh::normalise() {
  float low[3] = {1e20f, 1e20f, 1e20f};
  float high[3] = {-1e20f, -1e20f, -1e20f};
  for (const Vector& p : positions) {
    const float c[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
      // A NaN or infinite coordinate would spoil the bounds for all vertices, so it is left out of
      // them.
      if (!std::isfinite(c[axis])) continue;
      low[axis] = std::min(low[axis], c[axis]);
      high[axis] = std::max(high[axis], c[axis]);
    }
  }
  MeshNormalisation result;
  float scale = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    if (high[axis] < low[axis]) {  // no finite coordinate on this axis
      low[axis] = 0.0f;
      continue;
    }
    scale = std::max(scale, high[axis] - low[axis]);
  }
  // Zero extent (or an extent beyond the float range) would make the factor
  // infinite or zero and lose the positions: such a mesh keeps its size.
  if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
  result.minimum = {low[0], low[1], low[2]};
  result.scale = scale;
  const float factor = 1.0f / scale;
  for (Vector& p : positions) p = (p - result.minimum) * factor;
  return result;
}

// Inverts normalise: 0.25 with scale 4 and minimum 2 gives 3. Rounding can leave small differences
// from the first positions.
void SimplifierMesh::restore(const MeshNormalisation& normalisation) {
  const auto scale = static_cast<float>(normalisation.scale);
  const Vector& low = normalisation.minimum;
  for (Vector& p : positions) {
    p = {std::fma(scale, p.x, low.x), std::fma(scale, p.y, low.y), std::fma(scale, p.z, low.z)};
  }
}

// Not of unit length: it is twice the triangle's area long, and zero for a triangle without area.
Vector SimplifierMesh::faceNormal(const IndexTriple& corners) const {
  const Vector& p0 = positions[corners[0]];
  return cross(positions[corners[1]] - p0, positions[corners[2]] - p0);
}

// Drops values that no triangle uses and renumbers the rest in order of first use. Indices (4, 1,
// 4) become (0, 1, 0), with old values 4 and 1 kept. Each index must lie inside values, as it is
// used unchecked.
void SimplifierMesh::compactAttributes(Table<Vector>& values, Table<IndexTriple>& indices) {
  std::vector<int32_t> renumbered(static_cast<size_t>(values.count()), -1);
  Table<Vector> used;
  for (IndexTriple& triple : indices) {
    for (int32_t& index : triple) {
      int32_t& number = renumbered[static_cast<size_t>(index)];
      if (number < 0) {
        number = used.count();
        used.append(values[index]);
      }
      index = number;
    }
  }
  values = std::move(used);
}

void SimplifierMesh::dropDegenerateTriangles() {
  std::vector<int32_t> kept;
  kept.reserve(static_cast<size_t>(faceCount()));
  for (int32_t i = 0; i < faceCount(); ++i) {
    const IndexTriple& v = triangles[i].vertices;
    // Compares vertex numbers, not positions: corners that merely coincide in space are kept.
    if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) kept.push_back(i);
  }
  // Taken before triangles shrinks, so the other tables are still measured against the old number
  // of faces. Vertices that lose their last face stay in positions.
  const int32_t faces = faceCount();
  keepEntries(triangles, kept, faces);
  keepEntries(channel1Triangles, kept, faces);
  keepEntries(channel2Triangles, kept, faces);
  keepEntries(triangleValues1, kept, faces);
  keepEntries(triangleValues2, kept, faces);
}

}  // namespace KUtils
