#include <gtest/gtest.h>

#include "node_case.h"

namespace {

using kldx_test::NodeCase;

class PatternKernels : public kldx_test::NodeCaseFixture {};

const std::array<float, 4> kPatternRed{1, 0, 0, 1};
const std::array<float, 4> kPatternGreen{0, 1, 0, 1};
const std::array<float, 4> kPatternBlue{0, 0, 1, 1};

TEST_F(PatternKernels, GridLinesSitOnTheTileEdges) {
  const auto at = [](float u, float v, const std::array<float, 4>& expected) {
    return NodeCase{"TexGrid",
                    {{"line_color", kPatternRed}, {"fill_color", kPatternBlue}, {"u_width", {0.2f}},
                     {"v_width", {0.1f}, true}},
                    expected, 4, "", {u, v, 0}};
  };
  expectCases({at(2.05f, 0.5f, kPatternRed), at(0.5f, 0.5f, kPatternBlue), at(0.5f, 0.96f, kPatternRed),
               at(0.5f, 0.93f, kPatternBlue), at(-0.95f, 0.5f, kPatternRed), at(0.89f, 0.5f, kPatternBlue)});
}

TEST_F(PatternKernels, BulgesFallOffTowardsTheEdges) {
  const auto at = [](float u, float v, float width, float grey) {
    return NodeCase{"TexBulge", {{"u_width", {width}}, {"v_width", {width}}}, {grey, grey, grey, 1}, 4, "",
                    {u, v, 0}};
  };
  expectCases({at(0.125f, 0.5f, 0.5f, 0.5f), at(1.5f, 0.25f, 0.5f, 1), at(0.1f, 0.05f, 0.5f, 0.08f),
               at(0.01f, 0.5f, 0, 1)});
}

TEST_F(PatternKernels, ClothWeavesItsThreads) {
  const auto at = [](float u, float v, const std::array<float, 4>& expected) {
    return NodeCase{"TexCloth",
                    {{"gap_color", {0, 0, 0, 1}},
                     {"u_color", kPatternRed},
                     {"v_color", kPatternGreen, true},
                     {"u_width", {0.5f}},
                     {"v_width", {0.5f}}},
                    expected, 4, "", {u, v, 0}};
  };
  expectCases({at(0.5f, 0.5f, kPatternRed), at(1.5f, 0.5f, kPatternGreen), at(0.1f, 0.5f, kPatternRed),
               at(0.5f, 0.1f, kPatternGreen), at(0.1f, 0.1f, {0, 0, 0, 1}), at(-0.5f, -1.5f, kPatternGreen), at(-0.5f, -0.5f, kPatternRed)});
}

}  // namespace
