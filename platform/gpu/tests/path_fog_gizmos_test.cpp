// The scattering fog limited to the insides of its gizmo meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "gpu/path_fog.h"
#include "gpu/path_tracer.h"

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

TEST(PathFogGizmos, TrianglesWithoutFiniteCornersAreSkipped) {
  std::vector<FogGizmoTriangle> t;
  addBox(t, {-1, -1, -1}, {1, 1, 1}, 0);
  t.push_back({{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0});
  EXPECT_EQ(FogGizmos(t).inside({-5, 0, 0}, {1, 0, 0}, 0, 20).size(), 1u);
  EXPECT_TRUE(FogGizmos({{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0}}).empty());
}

class EmptyScene final : public gpu::shaders::PathScene {
 public:
  gpu::shaders::SurfaceHit closest(const float3&, const float3&, const gpu::shaders::RayCone&) override { return {}; }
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
    EmptyScene scene;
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
  EmptyScene scene;
  const gpu::shaders::FogSegment marched =
      gpu::shaders::marchFog(fog, {{-5, 0, 0}, {1, 0, 0}, 20, false}, scene, nullptr, nullptr, {}, true, half);
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(marched.transmittance[ch], 1, 1e-5f);
    EXPECT_NEAR(marched.radiance[ch], 0, 1e-5f);
  }
}

}  // namespace
}  // namespace path_fog_gizmos_test
