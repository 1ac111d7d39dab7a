// The path tracer's rays: the visibility bits each kind of ray tests, and
// contributions that are not finite kept out of the beauty and elements.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gpu/path/path_tracer.h"
#include "gpu/graph/surface_model.h"

namespace path_tracer_rays_test {
namespace {

namespace s = gpu::shaders;
using s::float3;

// A wall across the ray 4 ahead, of the surface `surface` with emission
// `emission`, that remembers the mask of every ray traced at it.
class MaskRecordingWall final : public s::PathScene {
 public:
  MaskRecordingWall(const s::SurfaceModel& surface, const float3& albedo, const float3& emission)
      : surface_(surface), albedo_(albedo), emission_(emission) {}

  s::SurfaceHit closest(const float3& origin, const float3& direction, const s::RayCone&, UINT rayMask) override {
    masks.push_back(rayMask);
    // Only rays towards the wall (+x) reach it.
    if (!(direction.x > 0)) return {};
    s::SurfaceHit h;
    h.hit = true;
    h.t = (4 - origin.x) / direction.x;
    h.normal = {-1, 0, 0};
    h.albedo = albedo_;
    h.emission = emission_;
    h.surface = surface_;
    return h;
  }
  bool occluded(const float3&, const float3&, float) override { return false; }

  std::vector<UINT> masks;

 private:
  s::SurfaceModel surface_;
  float3 albedo_;
  float3 emission_;
};

s::PathSettings oneBounce() {
  s::PathSettings settings{{}, {}, {}, 1, 1, 1, 0};
  return settings;
}

const s::PrimaryRay kAhead{{0, 0, 0}, {1, 0, 0}, s::kPathNoClip, {}};

// The camera ray tests the camera bit; the bounce off a surface tests the
// bit of the lobe that sent it: GI off a diffuse wall, reflection off a
// mirror.
TEST(PathTracerRays, EachRayTestsTheVisibilityBitOfItsKind) {
  s::SurfaceModel mirror;
  mirror.reflection = {1, 1, 1};
  mirror.glossiness = 1;
  struct Case {
    const char* what;
    s::SurfaceModel surface;
    float3 albedo;
    UINT bounceMask;
  };
  const Case cases[] = {
      {"diffuse", s::SurfaceModel{}, {0.8f, 0.8f, 0.8f}, s::kGIRayMask},
      {"mirror", mirror, {0, 0, 0}, s::kReflectionRayMask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaskRecordingWall wall(c.surface, c.albedo, {});
    // Towards the wall the mirror sends its bounce back along -x, the
    // diffuse lobe anywhere in the half space facing the ray.
    s::tracePathFrom(oneBounce(), wall, kAhead, 0, 0);
    ASSERT_GE(wall.masks.size(), 2u);
    EXPECT_EQ(wall.masks[0], s::kCameraRayMask);
    EXPECT_EQ(wall.masks[1], c.bounceMask);
  }
}

// A surface whose emission is not finite adds nothing: the beauty stays
// finite and equal to the sum of its elements.
TEST(PathTracerRays, AContributionThatIsNotFiniteIsDropped) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const float3& emission : {float3{inf, 1, 1}, float3{1, nan, 1}}) {
    MaskRecordingWall wall(s::SurfaceModel{}, {0, 0, 0}, emission);
    const s::PathSample sample = s::tracePathFrom(oneBounce(), wall, kAhead, 0, 0);
    const float3 elements = sample.elements.sum();
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(sample.radiance[c])) << c;
      EXPECT_FLOAT_EQ(elements[c], sample.radiance[c]) << c;
    }
  }
}

}  // namespace
}  // namespace path_tracer_rays_test
