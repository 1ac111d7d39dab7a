// The scene's geometry as the scatter engine reads it: the axis swap of a
// y-up scene, planar mapping, the tangent modes, polyline segments, falloff
// curves and the triangle mask of partly visible copies.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scatter/object/scatter_axis_swap.h"
#include "scatter/object/scatter_geometry_conversion.h"
#include "scatter/object/scatter_input_gathering.h"

namespace kldx {
namespace {

using Harnel::Dir;

void expectNear(Dir actual, Dir expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

ScatterMeshTriangle triangle(KUtils::Vector a, KUtils::Vector b, KUtils::Vector c) {
  ScatterMeshTriangle t;
  t.corners = {a, b, c};
  return t;
}

TEST(ScatterAxisSwap, AYUpScenesUpIsTheEnginesZAndTransformsComeBackUnchanged) {
  const ScatterAxisSwap swap(1, true);
  ASSERT_TRUE(swap.active());
  expectNear(swap.in(Dir{0, 1, 0}), {0, 0, 1});
  expectNear(swap.out(swap.in(Dir{1, 2, 3})), {1, 2, 3});
  // A quarter turn about the engine's z is one about the scene's y.
  Harnel::AffineTm turn{{{{0, -1, 0, 4}, {1, 0, 0, 5}, {0, 0, 1, 6}}}};
  const Harnel::AffineTm back = swap.out(turn);
  expectNear(back.transformPoint({0, 0, 0}), {4, 6, -5});
  expectNear(back.transformDir({0, 1, 0}), {0, 1, 0});
  expectNear(back.transformDir({1, 0, 0}), {0, 0, -1});
  // S·T·S⁻¹ then S⁻¹·E·S is T again.
  const Harnel::AffineTm round = swap.out(swap.in(turn));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(round.rows[r][c], turn.rows[r][c], 1e-6f);
}

// Copies come back through the swap without a product of matrices; they
// must come back bit for bit as the product S⁻¹·E·S gives them, zeros'
// signs included, or the image could change.
TEST(ScatterAxisSwap, TransformsComeBackBitForBitAsTheProductGivesThem) {
  const Harnel::AffineTm forward{{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}}};
  const Harnel::AffineTm backward{{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}}}};
  const float z = 0.0f, n = -0.0f;
  const std::vector<Harnel::AffineTm> cases{
      {{{{0.8f, -0.6f, z, 3}, {0.6f, 0.8f, n, -4}, {n, z, 1, z}}}},
      {{{{n, n, n, n}, {n, n, n, n}, {n, n, n, n}}}},
      {{{{z, z, z, z}, {z, z, z, z}, {z, z, z, z}}}},
      {{{{-1.5f, n, 2e-38f, n}, {z, -3e7f, n, 1e-45f}, {-7, n, z, n}}}},
      {{{{0.1f, 0.2f, 0.3f, 0.4f}, {-0.5f, -0.6f, -0.7f, -0.8f}, {0.9f, -1.1f, 1.3f, -1.7f}}}},
  };
  const ScatterAxisSwap swap(1, true);
  for (size_t k = 0; k < cases.size(); ++k) {
    const Harnel::AffineTm expected = backward * cases[k] * forward;
    const Harnel::AffineTm actual = swap.out(cases[k]);
    for (size_t r = 0; r < 3; ++r)
      for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(std::bit_cast<uint32_t>(actual.rows[r][c]), std::bit_cast<uint32_t>(expected.rows[r][c]))
            << "case " << k << ", row " << r << ", column " << c << ": " << actual.rows[r][c] << " against "
            << expected.rows[r][c];
  }
}

TEST(ScatterAxisSwap, TheFlipSettingDecides) {
  struct Case {
    int32_t flip;
    bool yUp;
    bool active;
  };
  for (const Case c : {Case{1, true, true}, Case{1, false, false}, Case{3, false, true}, Case{0, true, false},
                       Case{2, true, false}}) {
    EXPECT_EQ(ScatterAxisSwap(c.flip, c.yUp).active(), c.active) << c.flip << " " << c.yUp;
  }
}

TEST(ScatterGeometryConversion, AYUpTargetReachesTheEngineLyingFlat) {
  ScatterInstanceMesh mesh;
  mesh.triangles.push_back(triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
  ScatterGatherContext context;
  context.swap = ScatterAxisSwap(1, true);
  std::vector<Harnel::Scatter::Triangle> out;
  collectInstanceTriangles(context, mesh, std::nullopt, out, nullptr);
  ASSERT_EQ(out.size(), 1u);
  expectNear(out[0].geometry.positions[1], {0, -1, 0});
  // Its facet normal, the scene's +y, is the engine's +z.
  expectNear(out[0].geometry.normals[0], {0, 0, 1});
  EXPECT_EQ(out[0].ids[1], 1);
}

TEST(ScatterGeometryConversion, PlanarCoordinatesSpanTheBoxAndAFlatBoxKeepsItsThinAxisUnscaled) {
  ScatterInstanceMesh mesh;
  mesh.triangles.push_back(triangle({0, 0, 0}, {4, 0, 0}, {0, 0, 2}));
  ScatterGatherContext context;
  std::vector<Harnel::Scatter::Triangle> out;
  ScatterBakeRect rect;
  collectInstanceTriangles(context, mesh, std::nullopt, out, &rect);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].channels.size(), 2u);
  // (dx / ex, dz / ey with ey counted as 1, dy / ez)
  expectNear(out[0].channels[0][1], {1, 0, 0});
  expectNear(out[0].channels[0][2], {0, 2, 0});
  // Without texture coordinates channel 1 is channel 0, and it grows the
  // bake rectangle.
  expectNear(out[0].channels[1][2], out[0].channels[0][2]);
  EXPECT_TRUE(rect.grown());
  EXPECT_FLOAT_EQ(rect.maxU, 1.0f);
  EXPECT_FLOAT_EQ(rect.maxV, 2.0f);
}

TEST(ScatterGeometryConversion, TangentModes) {
  struct Case {
    int32_t mode;
    KUtils::Vector c;  // third corner: the triangle faces +z or -z
    Dir tangent;
  };
  // UV independent: (1, 0, 0) facing up, (-1, 0, 0) facing down. The legacy
  // mode follows growing u of the texture coordinates, here along y.
  for (const Case c : {Case{kTangentsUvIndependent, {0, 1, 0}, {1, 0, 0}},
                       Case{kTangentsUvIndependent, {0, -1, 0}, {-1, 0, 0}},
                       Case{kTangentsLegacy, {0, 1, 0}, {0, 1, 0}}}) {
    SCOPED_TRACE(c.mode);
    ScatterInstanceMesh mesh;
    ScatterMeshTriangle t = triangle({0, 0, 0}, {1, 0, 0}, c.c);
    t.hasUvs = true;
    t.uvw = {KUtils::Vector{0, 0, 0}, KUtils::Vector{0, 1, 0}, KUtils::Vector{c.c.y, 0, 0}};
    mesh.triangles.push_back(t);
    ScatterGatherContext context;
    context.tangentMode = c.mode;
    std::vector<Harnel::Scatter::Triangle> out;
    collectInstanceTriangles(context, mesh, std::nullopt, out, nullptr);
    ASSERT_EQ(out.size(), 1u);
    for (const Dir& tangent : out[0].geometry.tangents) expectNear(tangent, c.tangent);
  }
}

TEST(ScatterGeometryConversion, PolylinesBecomeSegments) {
  const std::vector<KUtils::Vector> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {5, 5, 5}};
  const ScatterAxisSwap none;
  EXPECT_TRUE(buildSegments(none, points, 1, 0).empty());
  EXPECT_TRUE(buildSegments(none, points, 3, 2).empty());  // runs past the points
  const auto segments = buildSegments(none, points, 3, 0);
  ASSERT_EQ(segments.size(), 2u);
  expectNear(segments[1].first, {1, 0, 0});
  expectNear(segments[1].second, {1, 1, 0});
  const auto swapped = buildSegments(ScatterAxisSwap(3, false), points, 2, 1);
  ASSERT_EQ(swapped.size(), 1u);
  expectNear(swapped[0].second, {1, 0, 1});
}

TEST(ScatterGeometryConversion, FalloffCurves) {
  const Harnel::Curve flat = buildCurve({}, 7);
  ASSERT_EQ(flat.points().size(), 2u);
  EXPECT_FLOAT_EQ(flat.evaluate(0.5f), 1.0f);
  EXPECT_EQ(flat.interpolation(), 0);
  KUtils::SharedArray<KUtils::Vector> points;
  points.allocate(2);
  points[0] = {0, 0, 9};
  points[1] = {1, 2, 9};
  const Harnel::Curve ramp = buildCurve(points, 9);
  EXPECT_EQ(ramp.interpolation(), 4);
  ASSERT_EQ(ramp.points().size(), 2u);
  EXPECT_FLOAT_EQ(ramp.points()[1].y, 2.0f);
}

// Area polygons lie flat on the plane through the origin across their
// axis, whatever their height along it.
TEST(ScatterAreaPolygons, ASquareAreaFallsOntoTheOriginsPlaneAndACrossingOneGivesNothing) {
  const std::vector<KUtils::Vector> square{{9, 9, 9}, {0, 0, 5}, {2, 0, 5}, {2, 3, 5}, {0, 3, 5}, {0, 0, 5}};
  const ScatterAxisSwap none;
  for (const bool normalise : {false, true}) {
    SCOPED_TRACE(normalise);
    const std::vector<Harnel::Scatter::Triangle> flat = triangulatePolygon(square, 5, 1, normalise, none, 2);
    ASSERT_EQ(flat.size(), 2u);
    float area = 0;
    for (const Harnel::Scatter::Triangle& t : flat) {
      const auto& p = t.geometry.positions;
      for (const Harnel::Pos& c : p) {
        EXPECT_EQ(c.z, 0.0f);
        EXPECT_GE(c.x, 0.0f);
        EXPECT_LE(c.x, 2.0f);
      }
      area += std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x)) / 2;
    }
    EXPECT_FLOAT_EQ(area, 6.0f);
  }
  // Across y in a y-up scene: the scene's (x, z) plane, which is the
  // engine's z = 0.
  const std::vector<KUtils::Vector> ground{{0, 4, 0}, {1, 4, 0}, {1, 4, 1}, {0, 4, 1}};
  const std::vector<Harnel::Scatter::Triangle> up = triangulatePolygon(ground, 4, 0, true, ScatterAxisSwap(1, true), 1);
  ASSERT_EQ(up.size(), 2u) << "an outline that does not return is closed";
  for (const Harnel::Scatter::Triangle& t : up) {
    for (const Harnel::Pos& c : t.geometry.positions) EXPECT_EQ(c.z, 0.0f);
  }
  const std::vector<KUtils::Vector> eight{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}};
  EXPECT_TRUE(triangulatePolygon(eight, 5, 0, true, none, 2).empty());
  EXPECT_TRUE(triangulatePolygon(square, 5, 2, true, none, 2).empty()) << "the run goes past the points";
}

// An area drawn with two outlines whose boundaries touch covers what both
// enclose once: the larger loses what the smaller covers, as where outlines
// cross.
TEST(ScatterAreaPolygons, OutlinesThatShareACornerOrTouchAnEdgeCoverTheirUnionOnce) {
  const auto square = [](float x, float y, float size) {
    return std::vector<KUtils::Vector>{{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
  };
  const struct {
    const char* name;
    std::vector<KUtils::Vector> inner;
    float area;
  } cases[] = {
      {"a corner shared inside", square(2, 2, 2), 16},
      {"an edge touched from inside", square(2, 1, 2), 16},
      {"a corner shared outside", square(4, 4, 2), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KUtils::Vector> outlines = square(0, 0, 4);
    outlines.insert(outlines.end(), c.inner.begin(), c.inner.end());
    const std::vector<Harnel::Scatter::Triangle> flat =
        triangulatePolygon(outlines, static_cast<int32_t>(outlines.size()), 0, true, ScatterAxisSwap(), 2);
    float area = 0;
    for (const Harnel::Scatter::Triangle& t : flat) {
      const auto& p = t.geometry.positions;
      area += std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x)) / 2;
    }
    EXPECT_FLOAT_EQ(area, c.area);
  }
}

TEST(ScatterTriangleMask, VisibleTrianglesAreSetMostSignificantBitFirst) {
  // Every second of 40 triangles hidden: 0xAAAAAAAA then 0xAA000000.
  const std::vector<uint32_t> half = visibleTriangleMask(40, [](int32_t m) { return m % 2 == 0; });
  EXPECT_EQ(half, (std::vector<uint32_t>{0xAAAAAAAAu, 0xAA000000u}));
  EXPECT_EQ(visibleTriangleMask(3, [](int32_t m) { return m == 2; }), (std::vector<uint32_t>{0x20000000u}));
  EXPECT_TRUE(visibleTriangleMask(40, [](int32_t) { return false; }).empty());
  EXPECT_TRUE(visibleTriangleMask(0, [](int32_t) { return true; }).empty());
}

}  // namespace
}  // namespace kldx
