// The snow node's preview: snow settles by how far the shading point's
// normal faces the scene's up direction.
#include <gtest/gtest.h>

#include <array>

#include "graph_eval_fixture.h"

namespace {

class SnowKernels : public kldx_test::GraphEvalFixture {};

TEST_F(SnowKernels, SnowCoversSurfacesFacingUpByThresholdDecayAndThickness) {
  constexpr std::array<float, 4> kSurface{0.5f, 0, 0, 1}, kSnowWhite{1, 1, 1, 1};
  constexpr float kCos41 = 0.75470958f;
  struct SnowCase {
    const char* what;
    std::array<float, 3> normal, up;
    float threshold, thickness;
    float amount;  // of snow over the surface
  };
  const SnowCase cases[] = {
      // 1 - e^-5 at the default decay 5.
      {"facing up", {0, 0, 1}, {0, 0, 1}, 0.5f, 1, 0.99326205f},
      {"facing up in a y-up scene", {0, 1, 0}, {0, 1, 0}, 0.5f, 1, 0.99326205f},
      {"a wall", {1, 0, 0}, {0, 0, 1}, 0.5f, 1, 0},
      {"upside down", {0, 0, -1}, {0, 0, 1}, 0.5f, 1, 0},
      {"at the threshold", {0.8660254f, 0, 0.5f}, {0, 0, 1}, 0.5f, 1, 0},
      // d = 0.75 is halfway above the threshold: 0.5 (1 - e^-2.5).
      {"halfway, half thickness", {0.66143783f, 0, 0.75f}, {0, 0, 1}, 0.5f, 0.5f, 0.45895750f},
      {"a threshold of 1 lets none settle", {0, 0, 1}, {0, 0, 1}, 1, 1, 0},
      {"about 41 degrees from up at threshold 0", {0.65605903f, 0, kCos41}, {0, 0, 1}, 0, 1, 0.97702958f},
  };
  for (const SnowCase& c : cases) {
    SCOPED_TRACE(c.what);
    kldx_test::GraphBuilder own(*manager.createGraph());
    kldx::ShadingNode& snow = own.node("TexSnow", true);
    own.constant(snow, "snow_tex", kSnowWhite);
    own.constant(snow, "surface_tex", kSurface);
    scalar(snow, "threshold", c.threshold);
    scalar(snow, "depth_decay", 5);
    scalar(snow, "thickness", c.thickness);
    point.normal = c.normal;
    point.up = c.up;
    const Color4 seen = evaluate(snow);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(seen[i], kSurface[i] + (kSnowWhite[i] - kSurface[i]) * c.amount, 1e-5f) << i;
    }
  }
}

}  // namespace
