/*
 * Checks how a shape code and the sizes of a luminaire become a shape class, extents and an axis,
 * and when the result counts as having an area.
 */
#include <gtest/gtest.h>

#include "kldx/lights/ies/ies_shape.h"

namespace {

// The expected extents fit sizes divided by the scale, with diameters halved first: width 2 gives
// 2 / 0.5 = 4, and diameter 8 gives 4 / 0.5 = 8.
struct IesShapeCase {
  int code;
  int shapeClass;
  KUtils::Vector extents;  // for w 2, l 4, h 6, d 8, in meters scale 0.5
  int axis;
};

class IESShapeBlocks : public testing::TestWithParam<IesShapeCase> {};

TEST_P(IESShapeBlocks, ClassExtentsAndAxisByCode) {
  const IesShapeCase& c = GetParam();
  const kldx::IESShapeBlock b = kldx::iesShapeBlock(c.code, 2, 4, 6, 8, 0.5f);
  EXPECT_EQ(b.shapeClass, c.shapeClass);
  EXPECT_EQ(b.extents, c.extents);
  EXPECT_EQ(b.axis, c.axis);
  // Codes outside 1 to 16, here 0, 17 and -1, give an empty block with zero extents.
  EXPECT_EQ(b.area, c.code >= 1 && c.code <= 16);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, IESShapeBlocks,
    testing::Values(IesShapeCase{0, 0, {0, 0, 0}, 0}, IesShapeCase{1, 0, {4, 8, 0}, 0}, IesShapeCase{2, 1, {8, 8, 0}, 0},
                    IesShapeCase{3, 2, {8, 8, 8}, 0}, IesShapeCase{4, 3, {8, 8, 12}, 0}, IesShapeCase{5, 3, {8, 8, 8}, 2},
                    IesShapeCase{6, 3, {4, 8, 8}, 1}, IesShapeCase{7, 1, {2, 4, 0}, 0}, IesShapeCase{8, 1, {2, 4, 0}, 0},
                    IesShapeCase{9, 2, {2, 4, 6}, 0}, IesShapeCase{10, 2, {2, 4, 6}, 0}, IesShapeCase{11, 3, {-2, -4, 12}, 0},
                    IesShapeCase{12, 3, {-2, 8, -6}, 2}, IesShapeCase{13, 3, {4, -4, -6}, 1},
                    IesShapeCase{14, 1, {-2, 0, -2}, 1}, IesShapeCase{15, 1, {-2, 0, -6}, 1},
                    IesShapeCase{16, 4, {2, 4, 6}, 0}, IesShapeCase{17, 0, {0, 0, 0}, 0}, IesShapeCase{-1, 0, {0, 0, 0}, 0}));

// A known code alone is not enough. One size that the shape uses, here the diameter of code 2,
// gives it an area.
TEST(IESShapeBlock, ZeroSizesHaveNoBody) {
  EXPECT_FALSE(kldx::iesShapeBlock(1, 0, 0, 0, 0, 1).area);
  EXPECT_TRUE(kldx::iesShapeBlock(2, 0, 0, 0, 0.1f, 1).area);
}

}  // namespace
