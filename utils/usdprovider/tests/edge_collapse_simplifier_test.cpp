#include "usdprovider/edge_collapse_simplifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "test_meshes.h"

namespace KUtils {
namespace {

using TestMeshes::checkTopology;

int32_t collapse(SimplifierMesh& mesh, int32_t target) {
  EdgeCollapseSimplifier(mesh).simplify(target);
  return mesh.faceCount();
}

TEST(EdgeCollapseSimplifier, ReducesAClosedSphereToAboutTheTarget) {
  SimplifierMesh mesh = TestMeshes::icosphere(3);
  ASSERT_EQ(mesh.faceCount(), 1280);
  const int32_t faces = collapse(mesh, 300);
  EXPECT_GE(faces, 298);
  EXPECT_LE(faces, 300);
  EXPECT_EQ(checkTopology(mesh), "");
  // A closed surface stays closed: V - E + F = 2 with E = 3F / 2.
  EXPECT_EQ(mesh.vertexCount() - faces / 2, 2);
  for (const Vector& p : mesh.positions) EXPECT_NEAR(length(p), 1.0f, 1e-5f);
}

TEST(EdgeCollapseSimplifier, KeepsTheBorderOfAFlatGridAndCollapsesItsInteriorPastTheBudget) {
  SimplifierMesh mesh = TestMeshes::flatGrid(20);
  ASSERT_EQ(mesh.faceCount(), 800);
  const int32_t faces = collapse(mesh, 700);
  // In a flat mesh every collapse of an interior vertex costs exactly 0, so
  // they all go on after the budget is spent; border vertices are never
  // moved (some go where a collapse along the border costs 0 too).
  EXPECT_EQ(checkTopology(mesh), "");
  EXPECT_LT(faces, 100);
  std::set<std::pair<float, float>> places;
  for (const Vector& p : mesh.positions) {
    const float x = std::round(p.x);
    const float y = std::round(p.y);
    EXPECT_NEAR(p.x, x, 2e-5f);
    EXPECT_NEAR(p.y, y, 2e-5f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_TRUE(x == 0 || x == 20 || y == 0 || y == 20) << x << ", " << y;
    places.emplace(x, y);
  }
  EXPECT_EQ(places.size(), static_cast<size_t>(mesh.vertexCount()));
}

TEST(EdgeCollapseSimplifier, MaterialBordersAndSeamsOnlyMoveAlongThemselves) {
  // A flat hexagon fan around vertex 0, faces (0, i, i + 1). Faces 2 to 4
  // carry one material id or map element, the others another, so ring
  // vertices 2 and 5 lie on the border between them. Every collapse of the
  // centre is flat (plane distance 0); into vertex 1 (the first by vertex
  // order) it would move the border and costs more, into 2 nothing.
  enum class Split { kNone, kMaterials, kMapElements };
  for (const Split split : {Split::kNone, Split::kMaterials, Split::kMapElements}) {
    SimplifierMesh mesh;
    mesh.addVertex({0, 0, 0});
    for (int i = 0; i < 6; ++i) {
      const double angle = std::acos(-1.0) / 3 * i;
      mesh.addVertex({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
    }
    mesh.channel2Values.append({0, 0, 0});
    mesh.channel2Values.append({1, 0, 0});
    for (int32_t i = 1; i <= 6; ++i) {
      const int32_t side = i >= 2 && i <= 4 ? 0 : 1;
      const IndexTriple elements{side, side, side};
      mesh.addFace({0, i, i % 6 + 1}, nullptr, split == Split::kMapElements ? &elements : nullptr, 0);
      if (split == Split::kMaterials) mesh.triangleValues1.append(side);
    }
    if (split != Split::kMapElements) mesh.channel2Values.setCount(0);
    const Vector expected = mesh.positions[split == Split::kNone ? 1 : 2];
    EXPECT_EQ(collapse(mesh, 4), 4);
    ASSERT_EQ(mesh.vertexCount(), 6);
    for (const SimplifierTriangle& triangle : mesh.triangles) {
      const IndexTriple& v = triangle.vertices;
      EXPECT_TRUE(mesh.positions[v[0]] == expected || mesh.positions[v[1]] == expected ||
                  mesh.positions[v[2]] == expected)
          << static_cast<int>(split);
    }
  }
}

TEST(EdgeCollapseSimplifier, TheLastPieceIsReducedToTheTargetOnItsOwn) {
  // A tiny closed tetrahedron beside a sphere: its collapses are the
  // cheapest, it runs out of faces and candidates, and the sphere alone is
  // brought to the target.
  SimplifierMesh mesh = TestMeshes::icosphere(3);
  const int32_t base = mesh.vertexCount();
  const float s = 1e-3f;
  mesh.addVertex({3, 3, 3});
  mesh.addVertex({3 + s, 3, 3});
  mesh.addVertex({3, 3 + s, 3});
  mesh.addVertex({3, 3, 3 + s});
  for (const IndexTriple& f : {IndexTriple{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}) {
    mesh.addFace(f, nullptr, nullptr, base);
  }
  EXPECT_EQ(collapse(mesh, 400), 400);
  EXPECT_EQ(checkTopology(mesh), "");
  for (const Vector& p : mesh.positions) EXPECT_NEAR(length(p), 1.0f, 1e-4f);
}

TEST(EdgeCollapseSimplifier, ATargetAtTheFaceCountKeepsACurvedMesh) {
  const SimplifierMesh original = TestMeshes::icosphere(2);
  SimplifierMesh mesh = original;
  EXPECT_EQ(collapse(mesh, original.faceCount()), original.faceCount());
  ASSERT_EQ(mesh.vertexCount(), original.vertexCount());
  for (int32_t f = 0; f < mesh.faceCount(); ++f) {
    EXPECT_EQ(mesh.triangles[f].vertices, original.triangles[f].vertices);
  }
}

// An octahedron whose every edge costs the same: the first collapse takes
// the edge of the smallest lower vertex, then the smallest higher vertex.
TEST(EdgeCollapseSimplifier, EqualCostsGoByLowerThenHigherVertex) {
  const Vector axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Each order lists the six axes; vertex 0 has no edge to its opposite.
  const struct {
    int order[6];
    std::pair<int32_t, int32_t> edge;
  } cases[] = {{{0, 1, 2, 3, 4, 5}, {0, 2}}, {{0, 2, 1, 3, 4, 5}, {0, 1}}, {{2, 0, 3, 1, 4, 5}, {0, 1}}};
  for (const auto& c : cases) {
    SimplifierMesh mesh;
    int32_t indexOfAxis[6];
    for (int i = 0; i < 6; ++i) {
      mesh.addVertex(axes[c.order[i]]);
      indexOfAxis[c.order[i]] = i;
    }
    const auto at = [&](int axis) { return indexOfAxis[axis]; };
    for (const int x : {0, 1}) {
      for (const int y : {2, 3}) {
        for (const int z : {4, 5}) {
          // Outward winding: flip when an odd number of axes is negative.
          if ((x + y + z) % 2 == 0) {
            mesh.addFace({at(x), at(z), at(y)}, nullptr, nullptr, 0);
          } else {
            mesh.addFace({at(x), at(y), at(z)}, nullptr, nullptr, 0);
          }
        }
      }
    }
    const SimplifierMesh original = mesh;
    EXPECT_EQ(collapse(mesh, 6), 6);
    ASSERT_EQ(mesh.vertexCount(), 5);
    std::set<std::tuple<float, float, float>> kept;
    for (const Vector& p : mesh.positions) kept.emplace(p.x, p.y, p.z);
    const Vector& first = original.positions[c.edge.first];
    const Vector& second = original.positions[c.edge.second];
    const bool firstGone = kept.count({first.x, first.y, first.z}) == 0;
    const bool secondGone = kept.count({second.x, second.y, second.z}) == 0;
    EXPECT_TRUE(firstGone != secondGone) << "edge " << c.edge.first << "-" << c.edge.second;
  }
}

TEST(EdgeCollapseSimplifier, CarriesFaceValuesAndCompactsChannels) {
  SimplifierMesh mesh = TestMeshes::noisySphere(12, 0.02f, 7);
  const int32_t faces = mesh.faceCount();
  for (int32_t f = 0; f < faces; ++f) {
    const IndexTriple& v = mesh.triangles[f].vertices;
    mesh.channel1Triangles.append(v);
    mesh.channel2Triangles.append({3 * f, 3 * f + 1, 3 * f + 2});
    mesh.triangleValues1.append(mesh.positions[v[0]].z > 0 ? 1 : 2);
    // Each face's value names its first vertex's position, which a face
    // that survives keeps.
    mesh.triangleValues2.append(static_cast<uint32_t>(v[0]));
  }
  mesh.channel1Values = mesh.positions;
  for (int32_t i = 0; i < 3 * faces; ++i) mesh.channel2Values.append({static_cast<float>(i), 0, 0});
  const SimplifierMesh original = mesh;
  collapse(mesh, faces / 4);
  EXPECT_LE(mesh.faceCount(), faces / 4);
  EXPECT_EQ(checkTopology(mesh), "");
  ASSERT_TRUE(mesh.isValid());
  EXPECT_EQ(mesh.channel1Triangles.count(), mesh.faceCount());
  EXPECT_EQ(mesh.channel2Triangles.count(), mesh.faceCount());
  EXPECT_EQ(mesh.triangleValues1.count(), mesh.faceCount());
  EXPECT_EQ(mesh.triangleValues2.count(), mesh.faceCount());
  EXPECT_EQ(TestMeshes::checkFirstUseOrder(mesh.channel1Values, mesh.channel1Triangles), "");
  EXPECT_EQ(TestMeshes::checkFirstUseOrder(mesh.channel2Values, mesh.channel2Triangles), "");
  for (int32_t f = 0; f < mesh.faceCount(); ++f) {
    const int32_t expected = original.positions[static_cast<int32_t>(mesh.triangleValues2[f])].z > 0 ? 1 : 2;
    EXPECT_EQ(mesh.triangleValues1[f], expected);
  }
}

}  // namespace
}  // namespace KUtils
