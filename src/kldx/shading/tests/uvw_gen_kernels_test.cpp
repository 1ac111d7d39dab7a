/*
 * Runs the UVW generator nodes on fixed coordinates and compares the result with values worked out
 * by hand. A row gives the node type, its settings and the expected result, then optionally the
 * number of components, the output's name and the incoming coordinates. Helper lambdas put neutral
 * settings before a row's own, so that a row names just what it changes. The expected numbers also
 * fix the order of the steps inside a node, because a different order would give different
 * results.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "node_case.h"

namespace {

class UVWGenKernels : public kldx_test::NodeCaseFixture {};

// A transform scaling by (2, 3, 4) and moving by (1, 0, -1).
const std::initializer_list<float> kUVWGenScaleMove = {2, 0, 0, 0, 3, 0, 0, 0, 4, 1, 0, -1};

TEST_F(UVWGenKernels, ExplicitSelectAndObjectCoordinates) {
  // With the scale and move above this gives 0.5 × 2 + 1 = 2, 0.25 × 3 + 0 = 0.75 and 1 × 4 - 1 =
  // 3.
  const std::array<float, 3> at{0.5f, 0.25f, 1};
  // A given uvw wins over the separate u, so 0.1 does not appear in the second row, and its fourth
  // value 0.5 is dropped by the three-wide output.
  expectCases({
      {"UVWGenExplicit", {{"u", {0.1f}}, {"v", {0.2f}, true}, {"w", {0.3f}}, {"useSeparateParams", {1}}},
       {0.1f, 0.2f, 0.3f, 1}},
      {"UVWGenExplicit", {{"uvw", {0.7f, 0.8f, 0.9f, 0.5f}, true}, {"u", {0.1f}}}, {0.7f, 0.8f, 0.9f}, 3,
       "uvw_coords"},
      {"UVWGenSelect", {{"uvw_transform", kUVWGenScaleMove}}, {2, 0.75f, 3, 1}, 4, "", at},
      {"UVWGenObject", {{"uvw_transform", kUVWGenScaleMove}}, {2, 0.75f, 3}, 3, "uvw_coords", at},
  });
}

TEST_F(UVWGenKernels, Place2dStepsInOrder) {
  // This node takes its angles in radians, while the Bercon and randomizer rows further down use
  // degrees.
  const float quarter = std::numbers::pi_v<float> / 2;
  // The neutral placement: full coverage, one repeat.
  const auto place = [](std::vector<kldx_test::NodeSetting> settings) {
    // The defaults go in front so that a row's own entry for the same name comes later and wins,
    // as coverage_u 0.5 does over the 1 here.
    settings.insert(settings.begin(), {{"coverage_u", {1}}, {"coverage_v", {1}}, {"repeat_u", {1}}, {"repeat_v", {1}}});
    return settings;
  };
  expectCases({
      {"UVWGenMayaPlace2dTexture", place({}), {0.3f, 0.6f, 0.9f, 1}, 4, "", {0.3f, 0.6f, 0.9f}},
      // (0.5 - 0.25) / 0.5 = 0.5, then × 2 + 0.1 = 1.1; v: 0.6 / 0.5 = 1.2.
      {"UVWGenMayaPlace2dTexture",
       place({{"translate_frame_u", {0.25f}},
              {"coverage_u", {0.5f}},
              {"coverage_v", {0.5f}},
              {"repeat_u", {2}},
              {"offset_u", {0.1f}}}),
       {1.1f, 1.2f, 0.9f},
       3,
       "uvw_coords",
       {0.5f, 0.6f, 0.9f}},
      // Mirrored in the odd tile: 1.1 runs back to 1.9; stagger moves the
      // odd row (v 1.2) by half a tile first.
      {"UVWGenMayaPlace2dTexture", place({{"repeat_u", {2}}, {"offset_u", {0.1f}}, {"mirror_u", {1}}}),
       {1.9f, 0.6f, 0, 1}, 4, "", {0.5f, 0.6f, 0}},
      {"UVWGenMayaPlace2dTexture", place({{"repeat_v", {2}}, {"stagger", {1}}}), {0.75f, 1.2f, 0, 1}, 4, "",
       {0.25f, 0.6f, 0}},
      // A quarter turn about the centre takes (1, 0.5) to (0.5, 1).
      {"UVWGenMayaPlace2dTexture", place({{"rotate_uv", {quarter}}}), {0.5f, 1, 0, 1}, 4, "", {1, 0.5f, 0}},
      {"UVWGenMayaPlace2dTexture", place({{"rotate_frame_tex", {quarter}, true}}), {0.5f, 1, 0, 1}, 4, "",
       {1, 0.5f, 0}},
      {"UVWGenMayaPlace2dTexture", place({{"uvwgen", {0.2f, 0.4f, 0, 0}, true}, {"offset_v_tex", {1}, true}}),
       {0.2f, 1.4f, 0, 1}, 4, "", {0.9f, 0.9f, 0}},

  });
}

TEST_F(UVWGenKernels, BerconAndRandomizerAtTheirFixedValues) {
  const auto bercon = [](std::vector<kldx_test::NodeSetting> settings) {
    // Coordinates are divided by the size after the offset is subtracted: (0.5 - 0.1) / 2 = 0.2. A
    // size of 1 therefore changes nothing.
    settings.insert(settings.begin(), {{"size_x", {1}}, {"size_y", {1}}, {"size_z", {1}}});
    return settings;
  };
  const auto randomizer = [](std::vector<kldx_test::NodeSetting> settings) {
    // Scales are percentages, so 100 is neutral and 200 doubles. While vscale is not unlocked, v
    // follows the u scale: 0.5 × 2 + 0.2 = 1.2; unlocked, v keeps its own 100 and stays 0.5.
    settings.insert(settings.begin(),
                    {{"mode", {1}}, {"variance_uscale_min", {100}}, {"variance_vscale_min", {100}}});
    return settings;
  };
  expectCases({
      {"UVWGenBercon", bercon({{"offset_x", {0.1f}}, {"size_x", {2}}, {"size_y", {0.5f}}}), {0.2f, 0.5f, 1, 1}, 4, "",
       {0.5f, 0.25f, 1}},
      {"UVWGenBercon", bercon({{"angle_z", {90}}}), {0, 1, 0.3f}, 3, "uvw_coords", {1, 0, 0.3f}},
      {"UVWGenBercon", bercon({{"angle_x", {90}}}), {1, -0.3f, 0}, 3, "uvw_coords", {1, 0, 0.3f}},
      {"UVWGenBercon", bercon({{"tile_x", {1}}}), {0.25f, 3, 0, 1}, 4, "", {2.25f, 3, 0}},
      {"UVWGenRandomizer",
       randomizer({{"variance_uscale_min", {200}}, {"variance_u_min", {0.1f}}, {"variance_v_min", {0.2f}}}),
       {0.6f, 1.2f, 0, 1}, 4, "", {0.25f, 0.5f, 0}},
      {"UVWGenRandomizer",
       randomizer({{"variance_uscale_min", {200}}, {"variance_vscale_unlocked", {1}}, {"input", {0.25f, 0.5f, 0, 1}, true}}),
       {0.5f, 0.5f, 0}, 3, "uvw_coords", {0.9f, 0.9f, 0}},
      {"UVWGenRandomizer", randomizer({{"variance_rot_min", {90}}}), {0.5f, 1, 0, 1}, 4, "", {1, 0.5f, 0}},
      {"UVWGenRandomizer", randomizer({{"mode", {0}}, {"variance_u_min", {0.5f}}}), {1, 0.5f, 0, 1}, 4, "",
       {1, 0.5f, 0}},
  });
}

// Wrapping tiles u and v on whole numbers or halfway between them, mirrors
// every other tile, and comes after the crop's test.
TEST_F(UVWGenKernels, TheRandomizerWrapsAfterItCrops) {
  const auto wrap = [](std::vector<kldx_test::NodeSetting> settings) {
    // Mode 0 switches the variations off, so the results come from wrapping and cropping alone.
    settings.insert(settings.begin(), {{"mode", {0}}});
    return settings;
  };
  // In the halfway tiling a mirrored 1.75 lies 0.25 into tile 1, which runs from 1.5; reversed
  // that is 0.75, and adding the 0.5 start gives 1.25. A cropped point still gets wrapped
  // coordinates, but its fourth value is 0.
  expectCases({
      {"UVWGenRandomizer", wrap({{"wrap_u", {1}}, {"wrap_mode", {1}}}), {0.25f, 2.5f, 0, 1}, 4, "",
       {1.25f, 2.5f, 0}},
      // The odd tiles run back: u 1.25 in tile 1, v -0.25 in tile -1.
      {"UVWGenRandomizer", wrap({{"wrap_u", {2}}, {"wrap_v", {2}}, {"wrap_mode", {1}}}), {0.75f, 0.25f, 0, 1}, 4,
       "", {1.25f, -0.25f, 0}},
      // Tiles from 0.5 to 1.5 and on: 0.75 is in tile 0, 1.75 in tile 1.
      {"UVWGenRandomizer", wrap({{"wrap_u", {2}}}), {0.75f, 0.5f, 0, 1}, 4, "", {0.75f, 0.5f, 0}},
      {"UVWGenRandomizer", wrap({{"wrap_u", {2}}}), {1.25f, 0.5f, 0, 1}, 4, "", {1.75f, 0.5f, 0}},
      {"UVWGenRandomizer", wrap({{"wrap_u", {1}}}), {0.75f, 0.5f, 0, 1}, 4, "", {1.75f, 0.5f, 0}},
      // Cropped off its square before the wrap brings it back.
      {"UVWGenRandomizer", wrap({{"wrap_u", {1}}, {"wrap_mode", {1}}, {"crop_u", {1}}}), {0.25f, 0.5f, 0, 0}, 4, "",
       {1.25f, 0.5f, 0}},
  });
}

}  // namespace
