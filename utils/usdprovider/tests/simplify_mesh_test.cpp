/*
 * Runs the simplifier entry point with its three kinds, 1 to 3, over generated spheres and
 * deliberately damaged copies. The tests fix a contract with two outcomes: false leaves the mesh
 * exactly as it was, and true leaves a valid mesh. They also bound how far the face count may fall
 * and where vertices may end up when the input has no extent or holds non-finite positions.
 */
#include "usdprovider/simplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "test_meshes.h"

namespace KUtils {
namespace {

using TestMeshes::checkTopology;
using TestMeshes::sameMesh;

// A small sphere with both channels and both per-face tables.
SimplifierMesh sphereWithEverything() {
  // Two subdivisions give 20 * 4 * 4 = 320 faces and 162 vertices, well above the targets of 10
  // and 40 used below.
  SimplifierMesh mesh = TestMeshes::icosphere(2);
  for (int32_t f = 0; f < mesh.faceCount(); ++f) {
    // The channels reuse the corner indices, so their value tables must be as long as the
    // positions; the copies after the loop see to that.
    mesh.channel1Triangles.append(mesh.triangles[f].vertices);
    mesh.channel2Triangles.append(mesh.triangles[f].vertices);
    mesh.triangleValues1.append(f % 2);
    // Storing the face's own number makes a reordered or misplaced row visible.
    mesh.triangleValues2.append(static_cast<uint32_t>(f));
  }
  mesh.channel1Values = mesh.positions;
  mesh.channel2Values = mesh.positions;
  return mesh;
}

TEST(SimplifyMesh, UnknownKindsAnswerFalseAndLeaveTheMeshAlone) {
  // 0 and 4 are the nearest values on either side of the accepted range.
  for (const int32_t kind : {0, 4, -1}) {
    SimplifierMesh mesh = sphereWithEverything();
    const SimplifierMesh original = mesh;
    EXPECT_FALSE(simplifyMesh(mesh, kind, 10)) << kind;
    EXPECT_TRUE(sameMesh(mesh, original)) << kind;
  }
}

TEST(SimplifyMesh, ATargetAboveTheFaceCountKeepsTheTopology) {
  for (const int32_t kind : {1, 2, 3}) {
    SimplifierMesh mesh = sphereWithEverything();
    const SimplifierMesh original = mesh;
    // A target of 321 for 320 faces leaves nothing to remove, so a change in topology would come
    // from the set-up or write-back around the reduction.
    ASSERT_TRUE(simplifyMesh(mesh, kind, original.faceCount() + 1)) << kind;
    // The counts are asserted, not just expected, because the loops below use the result's indices
    // to read the original.
    ASSERT_EQ(mesh.faceCount(), original.faceCount()) << kind;
    ASSERT_EQ(mesh.vertexCount(), original.vertexCount()) << kind;
    for (int32_t f = 0; f < mesh.faceCount(); ++f) {
      EXPECT_EQ(mesh.triangles[f].vertices, original.triangles[f].vertices) << kind;
      // Channels may be renumbered in order of first use; each corner keeps
      // its value.
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(mesh.channel2Values[mesh.channel2Triangles[f][j]],
                  original.channel2Values[original.channel2Triangles[f][j]]) << kind;
      }
      EXPECT_EQ(mesh.triangleValues2[f], original.triangleValues2[f]) << kind;
    }
    for (int32_t v = 0; v < mesh.vertexCount(); ++v) {
      const Vector d = mesh.positions[v] - original.positions[v];
      // Positions may differ by rounding, and the bound is relative to the distance from the
      // origin.
      EXPECT_LE(length(d), 1e-6f * length(original.positions[v])) << kind;
    }
  }
}

TEST(SimplifyMesh, EveryKindReducesASphereToAValidMesh) {
  // The input has 3480 faces. Kind 1 may overshoot the target of 250 and is held only to 1000,
  // while kinds 2 and 3 must reach it.
  const struct {
    int32_t kind;
    int32_t most;
  } cases[] = {{1, 1000}, {2, 250}, {3, 250}};
  for (const auto& c : cases) {
    SimplifierMesh mesh = TestMeshes::noisySphere(30, 0.02f, 11);
    ASSERT_TRUE(simplifyMesh(mesh, c.kind, 250)) << c.kind;
    EXPECT_LE(mesh.faceCount(), c.most) << c.kind;
    // The lower bound catches a reduction that collapses the sphere to almost nothing, which the
    // upper bound alone would let through.
    EXPECT_GT(mesh.faceCount(), 50) << c.kind;
    EXPECT_TRUE(mesh.isValid()) << c.kind;
    // Clustering keeps a vertex for every cell, used or not.
    if (c.kind != 1) {
      EXPECT_EQ(checkTopology(mesh), "") << c.kind;
    }
  }
}

// Meshes an outside caller could hand over that must not be read out of
// bounds: rejected ones answer false unchanged, the others are simplified.
TEST(SimplifyMesh, MalformedMeshes) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    // Changes a fresh sphere in place for each case and kind, so damage from one case never
    // reaches the next.
    std::function<void(SimplifierMesh&)> spoil;
    bool accepted;
  } cases[] = {
      {"vertex index past the end", [](SimplifierMesh& m) { m.triangles[5].vertices[1] = m.vertexCount(); }, false},
      {"negative vertex index", [](SimplifierMesh& m) { m.triangles[0].vertices[2] = -1; }, false},
      {"normal index past the end", [](SimplifierMesh& m) { m.channel1Triangles[3][0] = m.channel1Values.count(); },
       false},
      {"map index past the end", [](SimplifierMesh& m) { m.channel2Triangles[7][2] = 1 << 30; }, false},
      {"too few normal triples", [](SimplifierMesh& m) { m.channel1Triangles.setCount(4); }, false},
      {"too few face ids", [](SimplifierMesh& m) { m.triangleValues1.setCount(2); }, false},
      {"too many face values", [](SimplifierMesh& m) { m.triangleValues2.append(0); }, false},
      {"NaN positions", [nan](SimplifierMesh& m) { m.positions[2] = {nan, nan, 0}; }, true},
      {"infinite positions", [inf](SimplifierMesh& m) { m.positions[4] = {inf, -inf, 1}; }, true},
      {"empty mesh", [](SimplifierMesh& m) { m = SimplifierMesh(); }, true},
      {"faces without vertices", [](SimplifierMesh& m) {
         // The single face names vertices 0 to 2 while the position table is empty, so even index
         // 0 is out of range.
         m = SimplifierMesh();
         m.addFace({0, 1, 2}, nullptr, nullptr, 0);
       }, false},
      {"all faces degenerate", [](SimplifierMesh& m) {
         // Repeating the first corner leaves every index in range, so the mesh is accepted
         // although no face has an area.
         for (SimplifierTriangle& t : m.triangles) t.vertices = {t.vertices[0], t.vertices[0], t.vertices[1]};
       }, true},
      {"zero extent", [](SimplifierMesh& m) {
         for (Vector& p : m.positions) p = {3, -2, 1};
       }, true},
  };
  for (const int32_t kind : {1, 2, 3}) {
    for (const auto& c : cases) {
      SimplifierMesh mesh = sphereWithEverything();
      c.spoil(mesh);
      // The copy is taken after the damage, since a rejected mesh must keep its damaged state and
      // not return to the sphere.
      const SimplifierMesh spoilt = mesh;
      const std::string label = std::string(c.name) + ", kind " + std::to_string(kind);
      ASSERT_EQ(simplifyMesh(mesh, kind, 40), c.accepted) << label;
      if (!c.accepted) {
        EXPECT_TRUE(sameMesh(mesh, spoilt)) << label;
        continue;
      }
      EXPECT_TRUE(mesh.isValid()) << label;
      EXPECT_LE(mesh.faceCount(), std::max(spoilt.faceCount(), 0)) << label;
    }
  }
}

TEST(SimplifyMesh, APointMeshKeepsItsPosition) {
  for (const int32_t kind : {1, 2, 3}) {
    SimplifierMesh mesh = TestMeshes::icosphere(1);
    for (Vector& p : mesh.positions) p = {3, -2, 1};
    ASSERT_TRUE(simplifyMesh(mesh, kind, 10));
    // With every vertex at one point no face has an area, so none may survive. Vertices that
    // remain must sit exactly on the point, without rounding from scaling.
    EXPECT_EQ(mesh.faceCount(), 0) << kind;
    for (const Vector& p : mesh.positions) EXPECT_EQ(p, (Vector{3, -2, 1})) << kind;
  }
}

TEST(SimplifyMesh, NonFinitePositionsStayWhereTheyWere) {
  const float inf = std::numeric_limits<float>::infinity();
  SimplifierMesh mesh = TestMeshes::icosphere(2);
  mesh.positions[0] = {inf, 0, 0};
  ASSERT_TRUE(simplifyMesh(mesh, 2, 100));
  // The finite vertices are not scaled by the infinite one: they stay on the
  // unit sphere.
  int32_t finite = 0;
  for (const Vector& p : mesh.positions) {
    // Testing x is enough, because the one spoilt vertex is infinite in x only.
    if (!std::isfinite(p.x)) continue;
    ++finite;
    // The bound is tight enough to notice a moved vertex: the midpoint of an edge of this sphere
    // lies about 0.01 inside the surface.
    EXPECT_NEAR(length(p), 1.0f, 1e-4f);
  }
  // Without a minimum count the loop would also pass on a mesh that had lost its finite vertices.
  EXPECT_GT(finite, 10);
}

}  // namespace
}  // namespace KUtils
