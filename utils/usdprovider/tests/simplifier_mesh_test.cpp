/*
 * Checks a mesh held as parallel tables: how the tables grow, how faces bring optional channel
 * triples with them, and how positions are normalised and restored. The later tests cover the
 * clean-up steps that renumber attribute values and remove faces, where indices and per-face rows
 * have to stay in step. Coordinates are mostly small binary fractions, so results can be compared
 * exactly.
 */
#include "usdprovider/simplifier_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace KUtils {
namespace {

// An empty table must own no storage at all, so a null data pointer is expected along with the
// zero count and capacity.
template <class T>
void expectEmpty(const Table<T>& table) {
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(table.capacity(), 0);
  EXPECT_EQ(table.data(), nullptr);
}

TEST(SimplifierMesh, StartsWithEightEmptyTablesAndNoChannel) {
  const SimplifierMesh mesh;
  expectEmpty(mesh.positions);
  expectEmpty(mesh.channel1Values);
  expectEmpty(mesh.channel1Triangles);
  expectEmpty(mesh.channel2Values);
  expectEmpty(mesh.channel2Triangles);
  expectEmpty(mesh.triangles);
  expectEmpty(mesh.triangleValues1);
  expectEmpty(mesh.triangleValues2);
  EXPECT_FALSE(mesh.hasChannel1() || mesh.hasChannel2() || mesh.hasTriangleValues1() || mesh.hasTriangleValues2());
  EXPECT_TRUE(mesh.isValid());
}

TEST(SimplifierMesh, AppendsGrowByDoublingFromOne) {
  SimplifierMesh mesh;
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(mesh.addVertex({static_cast<float>(i), 0, 0}), i);
    // Capacity after each append: the fourth element still fits in 4, and the fifth doubles it to
    // 8.
    const int32_t expected[] = {1, 2, 4, 4, 8};
    EXPECT_EQ(mesh.positions.capacity(), expected[i]);
  }
  EXPECT_EQ(mesh.vertexCount(), 5);
  EXPECT_EQ(mesh.positions[4].x, 4.0f);
}

TEST(SimplifierMesh, AddFaceAddsTheOffsetAndSkipsAbsentChannelTriples) {
  SimplifierMesh mesh;
  const IndexTriple normals{0, 1, 2};
  // The leading -1 is enough to mark the triple as absent; 5 and 6 must not be stored.
  const IndexTriple noMaps{-1, 5, 6};
  // The offset 3 applies to corners and channel triples alike, turning {0, 1, 2} into {3, 4, 5}.
  // The return value is the index of the new face.
  EXPECT_EQ(mesh.addFace({0, 1, 2}, &normals, &noMaps, 3), 0);
  EXPECT_EQ(mesh.addFace({1, 2, 0}, nullptr, nullptr, 0), 1);
  EXPECT_EQ(mesh.faceCount(), 2);
  EXPECT_EQ(mesh.triangles[0].vertices, (IndexTriple{3, 4, 5}));
  EXPECT_EQ(mesh.triangles[1].vertices, (IndexTriple{1, 2, 0}));
  ASSERT_EQ(mesh.channel1Triangles.count(), 1);
  EXPECT_EQ(mesh.channel1Triangles[0], (IndexTriple{3, 4, 5}));
  EXPECT_EQ(mesh.channel2Triangles.count(), 0);
}

TEST(SimplifierMesh, NormaliseMapsIntoTheUnitCubeAndRestoreMapsBack) {
  SimplifierMesh mesh;
  mesh.addVertex({-2, 10, 3});
  mesh.addVertex({2, 11, 3.5f});
  mesh.addVertex({0, 10.5f, 5});
  const MeshNormalisation normalisation = mesh.normalise();
  // The extents are 4, 1 and 2, and the largest one scales every axis, which keeps proportions.
  // For the second vertex, y becomes (11 - 10) / 4 = 0.25 and z becomes (3.5 - 3) / 4 = 0.125.
  EXPECT_EQ(normalisation.scale, 4.0);
  EXPECT_EQ(mesh.positions[0], (Vector{0, 0, 0}));
  EXPECT_EQ(mesh.positions[1], (Vector{1, 0.25f, 0.125f}));
  EXPECT_EQ(mesh.positions[2], (Vector{0.5f, 0.125f, 0.5f}));
  mesh.restore(normalisation);
  EXPECT_EQ(mesh.positions[1], (Vector{2, 11, 3.5f}));
  EXPECT_EQ(mesh.positions[2], (Vector{0, 10.5f, 5}));
}

TEST(SimplifierMesh, NormaliseKeepsAPointMeshAndNonFiniteCoordinates) {
  const float inf = std::numeric_limits<float>::infinity();
  SimplifierMesh mesh;
  mesh.addVertex({7, -3, 2});
  mesh.addVertex({7, -3, 2});
  mesh.addVertex({inf, -3, std::nanf("")});
  const MeshNormalisation normalisation = mesh.normalise();
  // Only finite coordinates count towards the bounds. Their extent is zero on each axis, so the
  // scale falls back to 1 instead of dividing by zero.
  EXPECT_EQ(normalisation.scale, 1.0);
  EXPECT_EQ(mesh.positions[0], (Vector{0, 0, 0}));
  mesh.restore(normalisation);
  EXPECT_EQ(mesh.positions[0], (Vector{7, -3, 2}));
  EXPECT_EQ(mesh.positions[2].x, inf);
  EXPECT_EQ(mesh.positions[2].y, -3.0f);
  EXPECT_TRUE(std::isnan(mesh.positions[2].z));
}

TEST(SimplifierMesh, CompactAttributesKeepsUsedValuesInOrderOfFirstUse) {
  Table<Vector> values;
  for (int i = 0; i < 5; ++i) values.append({static_cast<float>(i), 0, 0});
  Table<IndexTriple> indices;
  indices.append({3, 1, 3});
  indices.append({4, 1, 3});
  // Reading the corners in order gives 3 -> 0, 1 -> 1 and 4 -> 2. Values 0 and 2 are never
  // referenced and disappear.
  SimplifierMesh::compactAttributes(values, indices);
  ASSERT_EQ(values.count(), 3);
  EXPECT_EQ(values[0].x, 3.0f);
  EXPECT_EQ(values[1].x, 1.0f);
  EXPECT_EQ(values[2].x, 4.0f);
  EXPECT_EQ(indices[0], (IndexTriple{0, 1, 0}));
  EXPECT_EQ(indices[1], (IndexTriple{2, 1, 0}));
}

TEST(SimplifierMesh, DropDegenerateTrianglesCarriesEveryPerTriangleTable) {
  SimplifierMesh mesh;
  // The points lie on a parabola, so no three are collinear and only a repeated corner can make a
  // face degenerate.
  for (int i = 0; i < 4; ++i) mesh.addVertex({static_cast<float>(i), static_cast<float>(i * i), 0});
  const IndexTriple corners[] = {{0, 1, 2}, {1, 1, 3}, {1, 2, 3}};
  for (int f = 0; f < 3; ++f) {
    mesh.addFace(corners[f], &corners[f], &corners[f], 0);
    mesh.triangleValues1.append(10 + f);
    mesh.triangleValues2.append(20u + static_cast<uint32_t>(f));
  }
  mesh.channel1Values = mesh.positions;
  mesh.channel2Values = mesh.positions;
  mesh.dropDegenerateTriangles();
  // Face 1 repeats corner 1 and goes. Face 2 moves into slot 1, and its channel triples and the
  // values 12 and 22 must move with it.
  ASSERT_EQ(mesh.faceCount(), 2);
  EXPECT_EQ(mesh.triangles[1].vertices, corners[2]);
  EXPECT_EQ(mesh.channel1Triangles.count(), 2);
  EXPECT_EQ(mesh.channel2Triangles[1], corners[2]);
  EXPECT_EQ(mesh.triangleValues1[1], 12);
  EXPECT_EQ(mesh.triangleValues2[1], 22u);
}

}  // namespace
}  // namespace KUtils
