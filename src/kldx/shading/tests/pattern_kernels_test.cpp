#include <gtest/gtest.h>

#include "node_case.h"

namespace {

using kldx_test::NodeCase;

class PatternKernels : public kldx_test::NodeCaseFixture {};


TEST_F(PatternKernels, GridLinesSitOnTheTileEdges) {
  const auto at = [](float u, float v, const std::array<float, 4>& expected) {
    return NodeCase{"TexGrid",
                    {{"line_color", kldx_test::kRed}, {"fill_color", kldx_test::kBlue}, {"u_width", {0.2f}},
                     {"v_width", {0.1f}, true}},
                    expected, 4, "", {u, v, 0}};
  };
  expectCases({at(2.05f, 0.5f, kldx_test::kRed), at(0.5f, 0.5f, kldx_test::kBlue), at(0.5f, 0.96f, kldx_test::kRed),
               at(0.5f, 0.93f, kldx_test::kBlue), at(-0.95f, 0.5f, kldx_test::kRed), at(0.89f, 0.5f, kldx_test::kBlue)});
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
                     {"u_color", kldx_test::kRed},
                     {"v_color", kldx_test::kGreen, true},
                     {"u_width", {0.5f}},
                     {"v_width", {0.5f}}},
                    expected, 4, "", {u, v, 0}};
  };
  expectCases({at(0.5f, 0.5f, kldx_test::kRed), at(1.5f, 0.5f, kldx_test::kGreen), at(0.1f, 0.5f, kldx_test::kRed),
               at(0.5f, 0.1f, kldx_test::kGreen), at(0.1f, 0.1f, {0, 0, 0, 1}), at(-0.5f, -1.5f, kldx_test::kGreen), at(-0.5f, -0.5f, kldx_test::kRed)});
}

}  // namespace
