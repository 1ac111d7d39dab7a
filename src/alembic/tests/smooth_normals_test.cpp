// Smooth vertex normals: plain sums and angle-limited fans written into a
// voxel's normal channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "alembic/smooth_normals.h"

namespace {

using namespace KUtils;

struct Result {
  std::vector<Vector> normals;
  std::vector<SmoothTriangle> ids;  // empty in plain mode
};

// Copies both channels into vectors so that the result outlives them: the copies have to come
// before the release() calls at the end. An empty channel skips its memcpy, which may not be given
// a null pointer even for zero bytes.
Result smooth(const std::vector<Vector>& points, const std::vector<SmoothTriangle>& triangles, float angle) {
  const SmoothMeshInfoBuffer buffer(static_cast<int32_t>(points.size()), static_cast<int32_t>(triangles.size()), angle,
                                    points.data(), triangles.data());
  MeshChannel normals, normalTriangles;
  MeshVoxelSmoothMeshCreator creator(normals, normalTriangles);
  computeSmoothedNormals(creator, buffer);
  Result result;
  result.normals.resize(normals.numElements);
  // 12 bytes are three 4-byte values, so this relies on Vector being three packed floats, as the
  // copy below relies on SmoothTriangle being three packed 32-bit ids.
  if (normals.numElements) std::memcpy(result.normals.data(), normals.data, 12 * uint64_t{normals.numElements});
  result.ids.resize(normalTriangles.numElements);
  if (normalTriangles.numElements)
    std::memcpy(result.ids.data(), normalTriangles.data, 12 * uint64_t{normalTriangles.numElements});
  normals.release();
  normalTriangles.release();
  return result;
}

void expectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Two triangles folded by 90 degrees along the edge from point 0 to 1:
// normals (0, 0, -1) and (-1, 0, 0).
const std::vector<Vector> kFold = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
// The shared edge runs 0 to 1 in the first triangle and 1 to 0 in the second, so both are wound
// consistently and their normals differ by the fold alone.
const std::vector<SmoothTriangle> kFoldTriangles = {{0, 1, 2}, {1, 0, 3}};

// The fold of 90 degrees lies between the two limits. At 60 each of the 2 x 3 corners gets its own
// normal; at 100 the corners at points 0 and 1 are shared, which leaves 4.
TEST(SmoothNormals, AFoldSplitsBelowItsAngleAndJoinsAboveIt) {
  const struct {
    float angle;
    std::vector<SmoothTriangle> ids;
    size_t normals;
  } cases[] = {
      {60, {{0, 1, 2}, {3, 4, 5}}, 6},  // the edge is sharp: two normals at each shared point
      {100, {{0, 1, 2}, {1, 0, 3}}, 4},
  };
  for (const auto& c : cases) {
    const Result result = smooth(kFold, kFoldTriangles, c.angle);
    EXPECT_EQ(result.ids, c.ids) << c.angle;
    ASSERT_EQ(result.normals.size(), c.normals) << c.angle;
    expectNear(result.normals[2], {0, 0, -1});
  }
  const Result joined = smooth(kFold, kFoldTriangles, 100);
  const float h = std::sqrt(0.5f);
  // Point 0 belongs to both triangles: (0, 0, -1) + (-1, 0, 0) has length sqrt(2), so each
  // non-zero part becomes -sqrt(0.5). Point 3 belongs to the second triangle alone and keeps its
  // face normal.
  expectNear(joined.normals[0], {-h, 0, -h});
  expectNear(joined.normals[3], {-1, 0, 0});
}

// All three triangles use the edge between points 0 and 1, and all face +z, so the angle limit
// alone would join them. The 3 x 3 = 9 separate normals show that the edge's triangle count
// decides here.
TEST(SmoothNormals, AnEdgeOfThreeTrianglesIsSharp) {
  const std::vector<Vector> points = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 2, 0}};
  const Result result = smooth(points, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 60);
  EXPECT_EQ(result.normals.size(), 9u);  // coplanar, yet no corner shares
  for (const Vector& n : result.normals) expectNear(n, {0, 0, 1});
}

TEST(SmoothNormals, AClosedFanSharesOneNormalAtItsCentre) {
  std::vector<Vector> points = {{0, 0, 0}};
  std::vector<SmoothTriangle> triangles;
  for (int i = 0; i < 6; ++i) {
    const float a = static_cast<float>(i) * 3.14159265f / 3;
    points.push_back({std::cos(a), std::sin(a), 0});
    // The modulo closes the fan: the last triangle, i = 5, is {0, 6, 1} and meets the first at
    // point 1. Without it the fan would have two open edges.
    triangles.push_back({0, 1 + i, 1 + (i + 1) % 6});
  }
  const Result result = smooth(points, triangles, 30);
  for (const SmoothTriangle& ids : result.ids) EXPECT_EQ(ids[0], result.ids[0][0]);
  EXPECT_EQ(result.normals.size(), 7u);  // the centre and one per rim point
  for (const Vector& n : result.normals) expectNear(n, {0, 0, 1});
}

TEST(SmoothNormals, DegenerateTrianglesShareOneZeroNormal) {
  const std::vector<Vector> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  const Result result = smooth(points, {{0, 0, 1}, {0, 1, 2}, {1, 2, 2}, {3, 3, 3}}, 45);
  const int32_t shared = result.ids[0][0];
  // Triangle 1 is left out because it alone has an area. The other three repeat a point, and all
  // their corners must carry the same id.
  for (const size_t t : {0u, 2u, 3u}) EXPECT_EQ(result.ids[t], (SmoothTriangle{shared, shared, shared})) << t;
  EXPECT_EQ(result.normals[static_cast<size_t>(shared)], (Vector{0, 0, 0}));  // no NaN
  expectNear(result.normals[static_cast<size_t>(result.ids[1][0])], {0, 0, 1});
}

// At 180 degrees there is no id channel: normals are indexed by vertex, so their count equals the
// point count, 5, with the unused point included.
TEST(SmoothNormals, PlainNormalsSumPerVertexAndLeaveUnusedOnesZero) {
  // A flat quad of two triangles and a point no triangle uses.
  const std::vector<Vector> points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {9, 9, 9}};
  const Result result = smooth(points, {{0, 1, 2}, {0, 2, 3}}, 180);
  ASSERT_EQ(result.normals.size(), 5u);
  EXPECT_TRUE(result.ids.empty());
  for (size_t v = 0; v < 4; ++v) expectNear(result.normals[v], {0, 0, 1});
  EXPECT_EQ(result.normals[4], (Vector{0, 0, 0}));
  // An empty mesh with a limit below 180 must give two empty channels.
  const Result empty = smooth({}, {}, 30);
  EXPECT_TRUE(empty.normals.empty());
  EXPECT_TRUE(empty.ids.empty());
}

TEST(SmoothNormals, AnIcosahedronSplitsAtEveryEdgeBelowItsFoldAndRoundsAbove) {
  // Neighbouring faces differ by about 41.8 degrees.
  const float t = (1.0f + std::sqrt(5.0f)) / 2;
  const std::vector<Vector> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  const std::vector<SmoothTriangle> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  // 20 faces x 3 corners = 60, as a limit of 30 lies below the fold of 41.8 degrees.
  EXPECT_EQ(smooth(points, faces, 30).normals.size(), 60u);  // every corner its own
  const Result round = smooth(points, faces, 60);
  ASSERT_EQ(round.normals.size(), 12u);  // one per point, shared by its five corners
  // Normal ids need not follow the point numbers, so the first id met at a point is recorded and
  // its other corners are compared with that one.
  std::vector<int32_t> idOfPoint(points.size(), -1);
  for (size_t f = 0; f < faces.size(); ++f) {
    for (size_t c = 0; c < 3; ++c) {
      const auto v = static_cast<size_t>(faces[f][c]);
      if (idOfPoint[v] < 0) idOfPoint[v] = round.ids[f][c];
      EXPECT_EQ(round.ids[f][c], idOfPoint[v]) << f << " " << c;
      // Near the point's direction: the walk around the fan meets itself
      // and counts the face where it meets twice.
      const Vector& n = round.normals[static_cast<size_t>(round.ids[f][c])];
      // The point is divided by its length because the icosahedron is centred on the origin but
      // not of unit size. fabs accepts a normal pointing inwards too, and 0.99 allows a tilt of
      // about 8 degrees.
      EXPECT_GT(std::fabs(dot(n, points[v] / length(points[v]))), 0.99f) << f << " " << c;
    }
  }
}

// With 3 vertices the valid indices are 0 to 2: the cases try one past the end, a negative one and
// a mesh without triangles, which is valid.
TEST(SmoothNormals, TheIndexCheckRefusesCornersOutsideTheVertices) {
  const std::vector<Vector> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const struct {
    std::vector<SmoothTriangle> triangles;
    bool valid;
  } cases[] = {{{{0, 1, 2}}, true}, {{{0, 1, 3}}, false}, {{{0, -1, 2}}, false}, {{}, true}};
  for (const auto& c : cases) {
    const SmoothMeshInfoBuffer buffer(3, static_cast<int32_t>(c.triangles.size()), 0, points.data(), c.triangles.data());
    EXPECT_EQ(isValidTriangleIndexing(buffer), c.valid);
  }
}

}  // namespace
