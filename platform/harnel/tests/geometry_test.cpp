// Affine transforms, oriented boxes, the view volume and curves.
#include "harnel/curve.h"
#include "harnel/geometry.h"
#include "harnel/maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Harnel::AffineTm;
using Harnel::Dir;

// Turns by an angle in radians about z and then moves by the offset. The matrix acts on column
// vectors: x becomes c * x - s * y, so a quarter turn takes (1, 0, 0) to (0, 1, 0). Starting from
// the translation keeps the offset and the z row, since only the upper left 2 by 2 block is
// overwritten.
AffineTm rotationZ(float angle, Dir offset = {}) {
  AffineTm tm = AffineTm::translation(offset);
  const float c = std::cos(angle), s = std::sin(angle);
  tm.rows[0][0] = c;
  tm.rows[0][1] = -s;
  tm.rows[1][0] = s;
  tm.rows[1][1] = c;
  return tm;
}

TEST(HarnelAffineTm, ProductAppliesTheRightFactorFirstAndInverseUndoesIt) {
  AffineTm scale;
  // Only the diagonal is set, so the default transform must hold zeros elsewhere. The unequal
  // factors make the order of scaling and rotating matter; a uniform scale would hide a swapped
  // product.
  scale.rows[0][0] = 2;
  scale.rows[1][1] = 3;
  scale.rows[2][2] = 4;
  const AffineTm move = AffineTm::translation({1, 2, 3});
  const AffineTm rotate = rotationZ(0.5f, {-1, 0.5f, 2});
  const AffineTm combined = move * rotate * scale;
  const Harnel::Pos p{0.3f, -1.2f, 2.5f};
  const Harnel::Pos expected = move.transformPoint(rotate.transformPoint(scale.transformPoint(p)));
  const Harnel::Pos got = combined.transformPoint(p);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f);
  const Harnel::Pos back = combined.inverse().transformPoint(got);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-5f);
  // Directions ignore the translation.
  EXPECT_EQ(move.transformDir({1, 0, 0}), (Dir{1, 0, 0}));
}

// The second box is the unit box placed by this transform; the first one stays where it is.
struct ObbCase {
  const char* name;
  AffineTm second;
  bool intersects;
};

TEST(HarnelOrientedBoundingBox, PairsApartTouchingAndRotated) {
  const Harnel::Box3 unit{{0, 0, 0}, {1, 1, 1}};
  const float quarter = 0.78539816f;
  // Touching counts as intersecting. The turned cases read from right to left: centre the box on
  // the origin, turn it, then move its centre to x = 1.7 or 1.75. The first box's centre is at x =
  // 0.5 and reaches 0.5, so the limit is 0.5 + 0.7071 = 1.2071.
  const ObbCase cases[] = {
      {"apart", AffineTm::translation({1.5f, 0, 0}), false},
      {"touching face", AffineTm::translation({1, 0, 0}), true},
      {"touching corner", AffineTm::translation({1, 1, 1}), true},
      {"overlapping", AffineTm::translation({0.5f, 0.5f, 0}), true},
      // The unit box turned by 45 degrees about its own centre reaches
      // sqrt(2)/2 from it: at 1.2 apart it overlaps, at 1.25 it does not.
      {"45 degrees overlapping", AffineTm::translation({1.7f, 0.5f, 0}) * rotationZ(quarter) *
                                     AffineTm::translation({-0.5f, -0.5f, 0}),
       true},
      {"45 degrees apart", AffineTm::translation({1.75f, 0.5f, 0}) * rotationZ(quarter) *
                               AffineTm::translation({-0.5f, -0.5f, 0}),
       false},
  };
  const Harnel::OrientedBoundingBox first(unit, AffineTm::identity());
  for (const ObbCase& c : cases) {
    const Harnel::OrientedBoundingBox second(unit, c.second);
    EXPECT_EQ(first.intersects(second), c.intersects) << c.name;
    // The answer must not depend on which box is asked.
    EXPECT_EQ(second.intersects(first), c.intersects) << c.name << " (swapped)";
  }
}

TEST(HarnelFrustum, PyramidAndCuboidGrownByTheMargin) {
  const std::array<Harnel::Pos, 4> corners{{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}};
  const Harnel::Frustum pyramid(corners, true, {0, 0, 0}, {0, 0, 1});
  EXPECT_TRUE(pyramid.isPointInside({0, 0, 5}));
  // The sides run from the origin through corners one unit ahead, so the half-width equals z: 4.9
  // is inside at z = 5, and 1.5 is outside at z = 1.
  EXPECT_TRUE(pyramid.isPointInside({4.9f, 0, 5}));
  EXPECT_FALSE(pyramid.isPointInside({1.5f, 0, 1}));
  EXPECT_FALSE(pyramid.isPointInside({0, 0, -0.5f}));
  const Harnel::Frustum cuboid(corners, false, {0, 0, 0}, {0, 0, 1});
  // Without the apex the sides run parallel to the direction, and the half-width is still 1 at z =
  // 50.
  EXPECT_TRUE(cuboid.isPointInside({0.9f, -0.9f, 50}));
  EXPECT_FALSE(cuboid.isPointInside({1.5f, 0, 50}));
  const Harnel::Frustum grown(corners, false, {0, 0, 0}, {0, 0, 1}, 1.0f);
  // The margin of 1 moves the sides from 1 to 2, so 1.5 is now inside and 2.5 is not; the plane
  // behind the origin moves back as well.
  EXPECT_TRUE(grown.isPointInside({1.5f, 0, 50}));
  EXPECT_TRUE(grown.isPointInside({0, 0, -0.5f}));
  EXPECT_FALSE(grown.isPointInside({2.5f, 0, 50}));
}

TEST(HarnelCurve, LinearAndMonotoneCubicWithClampedEnds) {
  // The points are out of order on purpose of the check: the curve has to sort them by x. Halfway
  // along each piece, the linear curve gives 0.8 / 2 = 0.4 and (0.8 + 1) / 2 = 0.9.
  const std::vector<Harnel::Vector2> points{{1, 1}, {0, 0}, {0.5f, 0.8f}};
  const Harnel::Curve linear(points, 0);
  EXPECT_FLOAT_EQ(linear(-1), 0);
  EXPECT_FLOAT_EQ(linear(2), 1);
  EXPECT_FLOAT_EQ(linear(0.25f), 0.4f);
  EXPECT_FLOAT_EQ(linear(0.75f), 0.9f);
  const Harnel::Curve cubic(points, 1);
  EXPECT_FLOAT_EQ(cubic(0.5f), 0.8f);
  EXPECT_FLOAT_EQ(cubic(-3), 0);
  EXPECT_FLOAT_EQ(cubic(3), 1);
  // Monotone data stays monotone and inside the data's range.
  float previous = cubic(0);
  for (int i = 1; i <= 100; ++i) {
    const float value = cubic(static_cast<float>(i) / 100);
    EXPECT_GE(value, previous - 1e-6f);
    EXPECT_LE(value, 1.0f + 1e-6f);
    previous = value;
  }
  EXPECT_TRUE(Harnel::Curve().empty());
  // A curve without points evaluates to 0.
  EXPECT_FLOAT_EQ(Harnel::Curve()(0.5f), 0);
}

}  // namespace
