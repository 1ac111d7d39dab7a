// The scattering fog limited to the insides of its gizmo meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "gpu/path/path_fog.h"
#include "gpu/path/path_tracer.h"

namespace path_fog_gizmos_test {
namespace {

using gpu::shaders::float3;
using gpu::shaders::FogGizmos;
using gpu::shaders::FogGizmoTriangle;
using gpu::shaders::FogSpan;
using gpu::shaders::PathFog;

// The twelve triangles of the box [low, high] as gizmo `gizmo`, each face
// split along a diagonal (through the face's middle); `inward` turns them
// all the other way.
void addBox(std::vector<FogGizmoTriangle>& out, const float3& low, const float3& high, UINT gizmo,
            bool inward = false) {
  const auto corner = [&](int i) {
    return float3{i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z};
  };
  static constexpr std::array<std::array<int, 4>, 6> kFaces{
      {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
  for (const auto& f : kFaces) {
    for (const auto& [a, b, c] : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
      out.push_back(inward ? FogGizmoTriangle{corner(a), corner(c), corner(b), gizmo}
                           : FogGizmoTriangle{corner(a), corner(b), corner(c), gizmo});
    }
  }
}

// Three boxes along x: [-1, 1] and [0.5, 1.5] overlapping (their union is
// [-1, 1.5]), and [2, 4] facing inwards; all of them one unit thick in y
// and z about the axis.
FogGizmos threeBoxes() {
  std::vector<FogGizmoTriangle> t;
  addBox(t, {-1, -1, -1}, {1, 1, 1}, 0);
  addBox(t, {0.5f, -1, -1}, {1.5f, 1, 1}, 1);
  addBox(t, {2, -1, -1}, {4, 1, 1}, 2, true);
  return FogGizmos(t);
}

TEST(PathFogGizmos, ARayMeetsTheUnionOfTheGizmosInsidesWithinItsStretch) {
  struct Case {
    const char* what;
    float3 origin, direction;
    float near, far;
    std::vector<FogSpan> expected;
  };
  const Case cases[] = {
      // Along the axis through the faces' diagonals: each edge is crossed once.
      {"through all", {-5, 0, 0}, {1, 0, 0}, 0, 20, {{4, 6.5f}, {7, 9}}},
      {"from inside", {0, 0, 0}, {1, 0, 0}, 0, 20, {{0, 1.5f}, {2, 4}}},
      {"cut to the stretch", {-5, 0, 0}, {1, 0, 0}, 4.5f, 8, {{4.5f, 6.5f}, {7, 8}}},
      {"backwards from the last", {3, 0, 0}, {-1, 0, 0}, 0, 20, {{0, 1}, {1.5f, 4}}},
      {"passing by", {-5, 2, 0}, {1, 0, 0}, 0, 20, {}},
      {"across the first", {0, -5, 0.25f}, {0, 1, 0}, 0, 20, {{4, 6}}},
      {"ending before", {-5, 0, 0}, {1, 0, 0}, 0, 3, {}},
  };
  const FogGizmos gizmos = threeBoxes();
  for (const Case& c : cases) {
    const std::vector<FogSpan> spans = gizmos.inside(c.origin, c.direction, c.near, c.far);
    ASSERT_EQ(spans.size(), c.expected.size()) << c.what;
    for (size_t k = 0; k < spans.size(); ++k) {
      EXPECT_NEAR(spans[k].near, c.expected[k].near, 1e-4f) << c.what << " " << k;
      EXPECT_NEAR(spans[k].far, c.expected[k].far, 1e-4f) << c.what << " " << k;
    }
  }
}

// The box [-1, 1]^3 with each face cut into n x n squares of two triangles.
std::vector<FogGizmoTriangle> finelyCutBox(int n) {
  std::vector<FogGizmoTriangle> t;
  const auto at = [&](int axis, float side, float u, float v) {
    float3 p{};
    p[axis] = side;
    p[(axis + 1) % 3] = u;
    p[(axis + 2) % 3] = v;
    return p;
  };
  const float step = 2.0f / static_cast<float>(n);
  for (int axis = 0; axis < 3; ++axis) {
    for (const float side : {-1.0f, 1.0f}) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const float u0 = -1 + step * static_cast<float>(i), v0 = -1 + step * static_cast<float>(j);
          const float3 a = at(axis, side, u0, v0), b = at(axis, side, u0 + step, v0),
                       c = at(axis, side, u0 + step, v0 + step), d = at(axis, side, u0, v0 + step);
          t.push_back({a, b, c, 0});
          t.push_back({a, c, d, 0});
        }
      }
    }
  }
  return t;
}

// Rays from all about (through the cut's edges and corners too) meet a
// finely cut box just where they meet the box itself.
TEST(PathFogGizmos, AFinelyCutMeshGivesTheStretchesOfTheShapeItCloses) {
  const FogGizmos gizmos(finelyCutBox(10));
  int inside = 0;
  for (int k = 0; k < 64; ++k) {
    SCOPED_TRACE(k);
    const float a = 0.37f * static_cast<float>(k), b = 0.23f * static_cast<float>(k);
    // Origins on a grid that lines up with the cut, half of them inside.
    const float3 origin{-1.6f + 0.2f * static_cast<float>(k % 16), 0.2f * static_cast<float>(k % 5) - 0.4f,
                        k % 2 ? 0.0f : 0.6f};
    const float3 direction =
        k % 4 == 0 ? float3{1, 0, 0} : normalize(float3{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)});
    // The box's own stretch of the ray.
    float enter = 0, leave = 1e30f;
    for (int axis = 0; axis < 3; ++axis) {
      if (direction[axis] == 0) {
        if (std::fabs(origin[axis]) > 1) leave = -1;
        continue;
      }
      float t0 = (-1 - origin[axis]) / direction[axis], t1 = (1 - origin[axis]) / direction[axis];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
    }
    const std::vector<FogSpan> spans = gizmos.inside(origin, direction, 0, 20);
    if (!(leave > enter)) {
      EXPECT_TRUE(spans.empty());
      continue;
    }
    inside += enter == 0;
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].near, enter, 1e-4f);
    EXPECT_NEAR(spans[0].far, leave, 1e-4f);
  }
  EXPECT_GT(inside, 10) << "rays from inside";
}

TEST(PathFogGizmos, TrianglesWithoutFiniteCornersAreSkipped) {
  std::vector<FogGizmoTriangle> t;
  addBox(t, {-1, -1, -1}, {1, 1, 1}, 0);
  t.push_back({{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0});
  EXPECT_EQ(FogGizmos(t).inside({-5, 0, 0}, {1, 0, 0}, 0, 20).size(), 1u);
  EXPECT_TRUE(FogGizmos({{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0}}).empty());
}

class GizmoEmptyScene final : public gpu::shaders::PathScene {
 public:
  gpu::shaders::SurfaceHit closest(const float3&, const float3&, const gpu::shaders::RayCone&, UINT) override { return {}; }
  bool occluded(const float3&, const float3&, float) override { return false; }
};

float half() { return 0.5f; }

// An emitting grey fog of extinction `e` (density e, exponent 1) in the
// three boxes.
PathFog glowingFogInBoxes(float e) {
  PathFog fog;
  fog.on = true;
  fog.emission = {0.2f, 0.4f, 0.8f};
  fog.extinction = {e, e, e};
  fog.density = e;
  fog.height = 1e30f;
  fog.step = 0.25f;
  fog.maxSteps = 100;
  fog.gizmos = std::make_shared<const FogGizmos>(threeBoxes());
  return fog;
}

// The fog dims and lights a ray by the length it runs inside the boxes
// alone: 4.5 units along the axis, 2 across the first box, none past them.
TEST(PathFogGizmos, TheFogDimsAndGlowsOverTheLengthInsideTheGizmosOnly) {
  const float e = 0.3f;
  const PathFog fog = glowingFogInBoxes(e);
  struct Case {
    float3 origin, direction;
    float inside;
  };
  for (const Case& c : {Case{{-5, 0, 0}, {1, 0, 0}, 4.5f}, Case{{0, -5, 0.25f}, {0, 1, 0}, 2},
                        Case{{-5, 2, 0}, {1, 0, 0}, 0}}) {
    const float expected = std::exp(-e * c.inside);
    const float3 shadow = gpu::shaders::fogTransmittance(fog, c.origin, c.direction, 20);
    GizmoEmptyScene scene;
    const gpu::shaders::FogSegment marched =
        gpu::shaders::marchFog(fog, {c.origin, c.direction, 20, false}, scene, nullptr, nullptr, {}, true, half);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(shadow[ch], expected, 1e-4f) << c.inside;
      EXPECT_NEAR(marched.transmittance[ch], expected, 1e-4f) << c.inside;
      EXPECT_NEAR(marched.radiance[ch], fog.emission[ch] * (1 - expected), 1e-4f) << c.inside;
    }
  }
}

// The march's points all lie inside the gizmos: a fog that is dense only
// outside them (by its graph) adds nothing.
TEST(PathFogGizmos, TheMarchReadsTheMediumOnlyInsideTheGizmos) {
  class DenseOutside final : public gpu::shaders::FogGraphs {
   public:
    gpu::shaders::FogTexel at(const float3& p) const override {
      gpu::shaders::FogTexel t;
      const bool in = (p.x >= -1 && p.x <= 1.5f) || (p.x >= 2 && p.x <= 4);
      t.density = in ? 0.0f : 1.0f;
      return t;
    }
  };
  PathFog fog = glowingFogInBoxes(0.3f);
  fog.transparencyExponent = {1, 1, 1};
  fog.graphs = std::make_shared<DenseOutside>();
  GizmoEmptyScene scene;
  const gpu::shaders::FogSegment marched =
      gpu::shaders::marchFog(fog, {{-5, 0, 0}, {1, 0, 0}, 20, false}, scene, nullptr, nullptr, {}, true, half);
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(marched.transmittance[ch], 1, 1e-5f);
    EXPECT_NEAR(marched.radiance[ch], 0, 1e-5f);
  }
}

// Box 0 ([-1, 1] about the origin) fades over half a unit and lists light
// 7 (and one the scene lacks); box 1 ([2, 4] along x) fades not and lists
// no light.
TEST(PathFogGizmos, AGizmosFadeThinsItsFogAndItsListChoosesItsLights) {
  std::vector<FogGizmoTriangle> t;
  addBox(t, {-1, -1, -1}, {1, 1, 1}, 0);
  addBox(t, {2, -1, -1}, {4, 1, 1}, 1);
  t.push_back(gpu::shaders::fogGizmoLightRecord(0, 7));
  t.push_back(gpu::shaders::fogGizmoLightRecord(0, gpu::shaders::kNoLightObject));
  t.push_back(gpu::shaders::fogGizmoFadeRecord(0, 0.5f));
  // Settings of a gizmo without triangles change nothing.
  t.push_back(gpu::shaders::fogGizmoFadeRecord(5, 2));
  const FogGizmos gizmos(t);
  EXPECT_TRUE(gizmos.fades());
  EXPECT_TRUE(gizmos.choosesLights());
  struct PointCase {
    const char* what;
    float3 point;
    float share;
    bool seven, eight, none;
  };
  const PointCase cases[] = {
      {"the middle of box 0", {0, 0, 0}, 1, true, false, false},
      {"a quarter from its face", {0.75f, 0, 0}, 0.5f, true, false, false},
      {"near its corner", {0.9f, 0.9f, 0.9f}, 0.2f, true, false, false},
      {"in box 1, next to its face", {2.05f, 0, 0}, 1, true, true, true},
      {"between the boxes", {1.5f, 0, 0}, 0, false, false, false},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(gizmos.densityShare(c.point), c.share, 1e-4f);
    EXPECT_EQ(gizmos.scatters(c.point, 7), c.seven);
    EXPECT_EQ(gizmos.scatters(c.point, 8), c.eight);
    EXPECT_EQ(gizmos.scatters(c.point, gpu::shaders::kNoLightObject), c.none);
  }
  // Without settings nothing fades and every light scatters inside.
  std::vector<FogGizmoTriangle> plain;
  addBox(plain, {-1, -1, -1}, {1, 1, 1}, 0);
  const FogGizmos unset(plain);
  EXPECT_FALSE(unset.fades());
  EXPECT_FALSE(unset.choosesLights());
  EXPECT_TRUE(unset.scatters({0.9f, 0, 0}, 8));
  EXPECT_NEAR(unset.densityShare({0.9f, 0, 0}), 1, 1e-6f);
}

}  // namespace
}  // namespace path_fog_gizmos_test
