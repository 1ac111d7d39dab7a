#include "usdprovider/clustering_simplifier.h"

#include <gtest/gtest.h>

#include <limits>


#include "test_meshes.h"

namespace KUtils {
namespace {

using TestMeshes::checkTopology;
using TestMeshes::sameMesh;

SimplifierMesh twoFacesWithASliver() {
  // The first face spans the unit cube; the second has two corners in one
  // cell at every resolution.
  SimplifierMesh mesh;
  for (const Vector& p : {Vector{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.5001f, 0.5f, 0.5f},
                          {0.9f, 0.9f, 0.9f}}) {
    mesh.addVertex(p);
  }
  mesh.addFace({0, 1, 2}, nullptr, nullptr, 0);
  mesh.addFace({3, 4, 5}, nullptr, nullptr, 0);
  return mesh;
}

TEST(ClusteringSimplifier, ASliverFaceDisappears) {
  SimplifierMesh mesh = twoFacesWithASliver();
  ClusteringSimplifier(mesh).simplify(2);
  ASSERT_EQ(mesh.faceCount(), 1);
  const IndexTriple& v = mesh.triangles[0].vertices;
  EXPECT_EQ(mesh.positions[v[0]], (Vector{0, 0, 0}));
  EXPECT_EQ(mesh.positions[v[1]], (Vector{1, 0, 0}));
  EXPECT_EQ(mesh.positions[v[2]], (Vector{0, 1, 1}));
  // One vertex per cell, used or not: five cells.
  EXPECT_EQ(mesh.vertexCount(), 5);
}

TEST(ClusteringSimplifier, FacesInsideOneCellAtTheFirstResolutionUseTheFinestGrid) {
  // Every face lies in one cell at resolution 50; at 1000 the first spans
  // three cells and is kept.
  SimplifierMesh mesh;
  for (const Vector& p : {Vector{0, 0, 0}, {0.0025f, 0, 0}, {0, 0.0025f, 0}, {1, 1, 1}}) mesh.addVertex(p);
  mesh.addFace({0, 1, 2}, nullptr, nullptr, 0);
  mesh.normalise();
  EXPECT_EQ(ClusteringSimplifier(mesh).chooseResolution(1), 1000);
  EXPECT_EQ(ClusteringSimplifier(mesh).chooseResolution(2), 0);
  ClusteringSimplifier(mesh).simplify(1);
  EXPECT_EQ(mesh.faceCount(), 1);
}

TEST(ClusteringSimplifier, ChooseResolutionFollowsTheKeptFaceCounts) {
  // Ten faces between corners of the unit cube: each is kept at every
  // resolution from 2 up, none at resolution 1.
  SimplifierMesh mesh;
  for (int i = 0; i < 8; ++i) {
    mesh.addVertex({static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>(i >> 2)});
  }
  for (int i = 0; i < 10; ++i) mesh.addFace({i % 8, (i + 1) % 8, (i + 3) % 8}, nullptr, nullptr, i / 8);
  mesh.normalise();
  const ClusteringSimplifier simplifier(mesh);
  const struct {
    int32_t target;
    int32_t resolution;
  } cases[] = {
      {10, 50},  // 50 x 10 / 10, and 10 <= 2 x 10 stops
      {7, 35},   // 50 x 7 / 10
      {4, 1},    // 20 halved four times: 10, 5, 2, 1
      {3, 2},    // 15 halved to 7, 3 and 1, which keeps no face and doubles
      {11, 0},   // more than the mesh has
  };
  for (const auto& c : cases) EXPECT_EQ(simplifier.chooseResolution(c.target), c.resolution) << c.target;
}

// Four faces in the z = 0 plane: the corners `first` and `second` of faces 0
// and 1 share the cell (25, 25) at resolution 50; every other corner has a
// cell of its own. Faces 1 and 2 meet at `second` with different map
// elements when `seam` is set.
SimplifierMesh twoCandidates(float first, float second, bool seam) {
  SimplifierMesh mesh;
  for (const Vector& p : {Vector{first, 0.505f, 0}, Vector{second, 0.505f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                          {0, 1, 0}, {0.2f, 0.9f, 0}}) {
    mesh.addVertex(p);
  }
  const IndexTriple faces[] = {{0, 2, 3}, {1, 4, 5}, {1, 5, 6}};
  const IndexTriple maps[] = {{0, 1, 2}, {3, 4, 5}, {seam ? 6 : 3, 5, 7}};
  for (int f = 0; f < 3; ++f) mesh.addFace(faces[f], nullptr, &maps[f], 0);
  for (int i = 0; i < 8; ++i) mesh.channel2Values.append({static_cast<float>(i), 0, 0});
  return mesh;
}

TEST(ClusteringSimplifier, EqualScoresTakeTheFirstSubCell) {
  // Flat, so every candidate scores alike: the sub-cell lower in x wins,
  // though its vertex comes later in the faces.
  SimplifierMesh mesh = twoCandidates(0.515f, 0.502f, false);
  ClusteringSimplifier(mesh).simplify(3);
  ASSERT_EQ(mesh.faceCount(), 3);
  EXPECT_EQ(mesh.triangles[0].vertices[0], mesh.triangles[1].vertices[0]);
  EXPECT_NEAR(mesh.positions[mesh.triangles[0].vertices[0]].x, 0.502f, 1e-6f);
  // Map elements of the merged corners: face 0's corner joins the chosen
  // vertex's element only through an edge inside the cell, which there is
  // not, so it keeps its own.
  EXPECT_TRUE(mesh.isValid());
  EXPECT_EQ(mesh.channel2Values.count(), 7);
}

TEST(ClusteringSimplifier, ASeamVertexWinsOverAnInteriorOne) {
  for (const bool seam : {false, true}) {
    SimplifierMesh mesh = twoCandidates(0.502f, 0.515f, seam);
    ClusteringSimplifier(mesh).simplify(3);
    ASSERT_EQ(mesh.faceCount(), 3);
    EXPECT_NEAR(mesh.positions[mesh.triangles[0].vertices[0]].x, seam ? 0.515f : 0.502f, 1e-6f) << seam;
  }
}

TEST(ClusteringSimplifier, NonFiniteCoordinatesFallIntoCellZero) {
  // Vertex 0 shares its cell with vertex 1 when its x falls into cell 0, so
  // face 0 (two corners in one cell) goes; the other two faces stay.
  const float inf = std::numeric_limits<float>::infinity();
  for (const float x : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
    SimplifierMesh mesh;
    for (const Vector& p : {Vector{x, 0.5f, 0.5f}, {0.001f, 0.5f, 0.5f}, {0.5f, 0.9f, 0.1f}, {0, 0, 0}, {1, 0, 0},
                            {0, 1, 1}, {1, 1, 1}}) {
      mesh.addVertex(p);
    }
    for (const IndexTriple& f : {IndexTriple{0, 1, 2}, {3, 4, 5}, {4, 5, 6}}) mesh.addFace(f, nullptr, nullptr, 0);
    ClusteringSimplifier(mesh).simplify(3);
    EXPECT_EQ(mesh.faceCount(), 2) << x;
    EXPECT_TRUE(mesh.isValid()) << x;
  }
}

SimplifierMesh sphereWithChannels() {
  SimplifierMesh mesh = TestMeshes::noisySphere(60, 0.05f, 3);
  for (int32_t f = 0; f < mesh.faceCount(); ++f) {
    const IndexTriple& v = mesh.triangles[f].vertices;
    mesh.channel1Triangles.append(v);
    // Map elements per face corner: seams everywhere.
    mesh.channel2Triangles.append({3 * f, 3 * f + 1, 3 * f + 2});
    mesh.triangleValues1.append(f % 3);
    mesh.triangleValues2.append(static_cast<uint32_t>(f));
  }
  mesh.channel1Values = mesh.positions;
  for (int32_t i = 0; i < 3 * mesh.faceCount(); ++i) {
    mesh.channel2Values.append({static_cast<float>(i % 7), static_cast<float>(i % 5), 0});
  }
  return mesh;
}

TEST(ClusteringSimplifier, KeepsChannelsAndFaceValuesInStep) {
  SimplifierMesh mesh = sphereWithChannels();
  const int32_t faces = mesh.faceCount();
  ClusteringSimplifier(mesh).simplify(faces / 10);
  EXPECT_LT(mesh.faceCount(), faces / 5);
  EXPECT_GT(mesh.faceCount(), faces / 40);
  ASSERT_TRUE(mesh.isValid());
  EXPECT_EQ(mesh.channel1Triangles.count(), mesh.faceCount());
  EXPECT_EQ(mesh.channel2Triangles.count(), mesh.faceCount());
  EXPECT_EQ(mesh.triangleValues2.count(), mesh.faceCount());
  // Face values stay in order (kept faces keep their order).
  for (int32_t f = 1; f < mesh.faceCount(); ++f) EXPECT_LT(mesh.triangleValues2[f - 1], mesh.triangleValues2[f]);
  for (int32_t f = 0; f < mesh.faceCount(); ++f) {
    EXPECT_EQ(mesh.triangleValues1[f], static_cast<int32_t>(mesh.triangleValues2[f] % 3));
  }
  EXPECT_EQ(TestMeshes::checkFirstUseOrder(mesh.channel1Values, mesh.channel1Triangles), "");
  EXPECT_EQ(TestMeshes::checkFirstUseOrder(mesh.channel2Values, mesh.channel2Triangles), "");
}

TEST(ClusteringConcurrency, OneAndEightThreadsGiveTheSameMesh) {
  const SimplifierMesh original = sphereWithChannels();
  SimplifierMesh one = original;
  SimplifierMesh eight = original;
  ClusteringSimplifier first(one);
  first.setThreadCount(1);
  first.simplify(original.faceCount() / 8);
  ClusteringSimplifier second(eight);
  second.setThreadCount(8);
  second.simplify(original.faceCount() / 8);
  EXPECT_LT(one.faceCount(), original.faceCount() / 4);
  EXPECT_TRUE(sameMesh(one, eight));
}

}  // namespace
}  // namespace KUtils
