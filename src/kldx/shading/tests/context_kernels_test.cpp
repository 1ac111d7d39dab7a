#include <gtest/gtest.h>

#include <cmath>

#include "node_case.h"

namespace {

class ContextKernels : public kldx_test::NodeCaseFixture {};

TEST_F(ContextKernels, PreviewsAHeadOnSurfacePoint) {
  const auto reflectance = [](float n, float k) { return ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k); };
  expectCases({
      {"TexUVWGenToTexture", {}, {0.25f, 0.5f, 0.75f, 1}, 4, "", {0.25f, 0.5f, 0.75f}},
      {"TexUVWGenToTexture", {{"uvwgen", {2, 3, 4, 0}, true}}, {2, 3, 4, 1}, 4, "", {0.25f, 0.5f, 0.75f}},
      {"TexMeshVertexColorChannel", {{"default_color", {0.1f, 0.2f, 0.3f, 0.4f}}}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"TexHairSampler", {{"hair_max_distance", {5}}}, {0}, 1, "distance_along_strand"},
      {"TexHairSampler", {{"hair_max_distance", {5}}}, {0, 0, 0, 1}, 4, "hair_color"},
      {"TexKeloFurSampler", {{"fur_max_distance", {5}}}, {0}, 1, "random_by_strand"},
      {"TexMaxHairInfo", {{"color_a", {1, 1, 1, 1}}, {"output", {2}}}, {0}, 1},
      // Glass (1.5) reflects 4 % head-on.
      {"TexFresnel", {{"fresnel_ior", {1.5f}}}, {0.04f}, 1},
      {"TexFresnel", {{"fresnel_ior", {1.5f}}, {"fresnel_ior_tex", {3}, true}}, {0.25f}, 1},
      {"TexComplexFresnel",
       {{"n_red", {0.2f}}, {"n_green", {1.5f}}, {"n_blue", {1}}, {"k_red", {3}}, {"k_green", {0}}, {"k_blue", {0}},
        {"gamma", {1}}},
       {reflectance(0.2f, 3), 0.04f, 0, 1}},
      {"TexComplexFresnel",
       {{"n_red", {3}}, {"n_green", {1.5f}}, {"n_blue", {1}}, {"gamma", {2}}},
       {0.5f, 0.2f, 0, 1}},
  });
}

}  // namespace
