/*
 * Nodes that depend on the shaded point are evaluated for a surface seen head-on, where Fresnel
 * terms reduce to closed forms. Inputs with no data in this setting, such as hair strands and
 * vertex colours, are expected to give fixed fallbacks. Lambdas compute the reference
 * reflectances, so the expected values come from formulas independent of the nodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "node_case.h"

namespace {

class ContextKernels : public kldx_test::NodeCaseFixture {};

TEST_F(ContextKernels, PreviewsAHeadOnSurfacePoint) {
  // Normal-incidence reflectance of index n with absorption k. For n = 1.5 and k = 0 it is 0.25 /
  // 6.25 = 0.04, and n = 1 reflects nothing. An index of 3 gives 4 / 16 = 0.25, which gamma 2
  // turns into 0.5.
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

TEST_F(ContextKernels, FalloffHeadOn) {
  // Blending from black to white makes each colour channel equal the blend factor t, so one number
  // serves both the colour and the single-value output.
  const auto falloff = [](std::vector<kldx_test::NodeSetting> settings, float t, const char* output = "") {
    settings.insert(settings.begin(), {{"color1", {0, 0, 0, 1}}, {"color2", {1, 1, 1, 1}, true}});
    return kldx_test::NodeCase{"TexFalloff", std::move(settings), {t, t, t, 1}, *output ? 1 : 4, output};
  };
  expectCases({
      falloff({{"type", {2}}, {"fresnel_ior", {1.5f}}}, 0.04f),
      falloff({{"type", {0}}, {"fresnel_ior", {1.5f}}}, 0),
      falloff({{"type", {1}}, {"use_blend_input", {1}}, {"blend_input", {0.25f}, true}}, 0.25f),
      falloff({{"type", {2}}, {"fresnel_ior", {3}}}, 0.25f, "blend_output"),
  });
}

TEST_F(ContextKernels, ThinFilmInterference) {
  // A film matching the inside adds no interface; a film of no thickness
  // leaves the outside-to-inside interface; a quarter-wave film of index
  // √(n_int) cancels its wavelength (red, 650 nm).
  const auto film = [](float outside, float index, float inside, float d, float wavelength) {
    // Two-interface interference: r12 and r23 are the amplitudes at the film's outer and inner
    // faces, and their cross term carries the phase of the path through the film and back.
    const float r12 = (outside - index) / (outside + index), r23 = (index - inside) / (index + inside);
    const float cross = 2 * r12 * r23 * std::cos(4 * std::numbers::pi_v<float> * index * d / wavelength);
    return (r12 * r12 + r23 * r23 + cross) / (1 + r12 * r12 * r23 * r23 + cross);
  };
  // Equal minimum and maximum thickness make the film d thick whatever the map's channels hold.
  const auto at = [](float outside, float index, float inside, float d) {
    return std::vector<kldx_test::NodeSetting>{{"thickness_map", {0.3f, 0.6f, 0.9f, 1}},
                                               {"thickness_min", {d}},
                                               {"thickness_max", {d}},
                                               {"ior_ext", {outside}},
                                               {"ior_film", {index}},
                                               {"ior_int", {inside}},
                                               {"gamma", {1}}};
  };
  // With index 1.25 and inside 1.5625 = 1.25², both amplitudes are -1/9. At 130 nm the phase for
  // 650 nm is 4π * 162.5 / 650 = π, so the cross term cancels the squares and red is 0. Green and
  // blue, at 510 and 475 nm, miss that cancellation.
  expectCases({
      {"TexThinFilm", at(1, 1.5f, 1.5f, 300), {0.04f, 0.04f, 0.04f, 1}},
      {"TexThinFilm", at(1, 1.33f, 1.5f, 0), {0.04f, 0.04f, 0.04f, 1}},
      {"TexThinFilm", at(1, 1.25f, 1.5625f, 130),
       {0, film(1, 1.25f, 1.5625f, 130, 510), film(1, 1.25f, 1.5625f, 130, 475), 1}},
  });
}

}  // namespace
