// Transition paths: straight between two shots alone, Catmull-Rom curves
// through neighbouring shots, eased progress, phantom ends and lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/camera_path.h"

namespace {

// In seconds; the keys of a four-shot path start at -2, 0, 2 and 4, so the transition under test
// runs from 0 to 2.
constexpr double kA = 2.0;  // the transition's duration

// The nine matrix entries come first, row by row, and the position takes entries 9 to 11, where
// the phantom-end test reads it back.
PathTransform at(float x, float y, float z, const KeyMatrix& m = {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
  return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], x, y, z};
}

KeyMatrix aboutZ(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// The keys a transition between its two shots makes, with the shots beyond
// its neighbouring transitions when `neighbours`.
std::vector<TransitionPathKey> transitionKeys(const std::vector<PathTransform>& poses, double bendiness,
                                              int32_t easing = 0) {
  std::vector<TransitionPathKey> keys;
  // Exactly four poses make the middle two the transition's own shots. Any other count takes the
  // first two, so at least two are needed.
  const bool neighbours = poses.size() == 4;
  size_t k = 0;
  // The outer keys keep easing 0; the easing under test goes to the two inner keys only.
  if (neighbours) keys.push_back(makePathKey(-kA, kA, poses[k++], 0, bendiness));
  keys.push_back(makePathKey(0, kA, poses[k++], easing, bendiness));
  keys.push_back(makePathKey(kA, 2 * kA, poses[k++], easing, bendiness));
  if (neighbours) keys.push_back(makePathKey(2 * kA, 3 * kA, poses[k++], 0, bendiness));
  return keys;
}

void expectPoint(const PathPoint& p, float x, float y, float z, float tolerance = 1e-4f) {
  EXPECT_NEAR(p[0], x, tolerance);
  EXPECT_NEAR(p[1], y, tolerance);
  EXPECT_NEAR(p[2], z, tolerance);
}

struct EasingCase {
  int32_t easing;
  double progress;  // at a quarter of the transition
};

class StraightTransition : public ::testing::TestWithParam<EasingCase> {};

TEST_P(StraightTransition, BetweenTwoShotsAloneMovesInALineByTheEasedProgress) {
  // Bendiness does not bend a path of two shots alone.
  const TransitionPath path = buildPathSegments(transitionKeys({at(0, 0, 0), at(8, 0, 0)}, 0.5, GetParam().easing));
  // Two keys and a phantom end on either side.
  ASSERT_EQ(path.size(), 4u);
  const TransitionPathPose pose = evaluatePath(path, kA / 4);
  ASSERT_TRUE(pose.valid);
  EXPECT_NEAR(pose.progress, GetParam().progress, 1e-9);
  // The shots lie 8 apart on x, so a progress of 0.4375 has to land at 3.5.
  expectPoint(pose.position, static_cast<float>(8 * GetParam().progress), 0, 0);
}

// At a quarter of the time: 0.25 unchanged, 0.25 squared = 0.0625, 1 - 0.75 squared = 0.4375, and
// 2 x 0.25 squared = 0.125.
INSTANTIATE_TEST_SUITE_P(Easings, StraightTransition,
                         ::testing::Values(EasingCase{0, 0.25}, EasingCase{1, 0.0625}, EasingCase{2, 0.4375},
                                           EasingCase{3, 0.125}));

TEST(CameraPath, ThroughNeighbouringShotsItIsACatmullRomCurveWalkedByArcLength) {
  // Mirrored about x = 1: half the arc length is the curve's middle.
  const std::vector<PathTransform> poses{at(-1, -1, 0), at(0, 0, 0), at(2, 0, 0), at(3, -1, 0)};
  const TransitionPath curved = buildPathSegments(transitionKeys(poses, 0.5));
  // Four keys and two phantom ends. Segment 0 is a phantom and 1 the neighbour, so segment 2 is
  // the transition itself; the assertion guards the indexing below.
  ASSERT_EQ(curved.size(), 6u);
  ASSERT_EQ(curved[2].positions.size(), 30u);
  // (-P0 + 9 P1 + 9 P2 - P3) / 16
  expectPoint(evaluatePath(curved, kA / 2).position, 1.0f, 0.125f, 0);
  // The ends are the shots' poses.
  expectPoint(evaluatePath(curved, 0).position, 0, 0, 0);
  expectPoint(evaluatePath(curved, kA).position, 2, 0, 0);
  // Linear paths stay straight.
  const TransitionPath straight = buildPathSegments(transitionKeys(poses, 0.0));
  // With bendiness 0 the outer shots' y of -1 no longer lifts the middle; at 0.5 it gave (1 + 1) /
  // 16 = 0.125.
  expectPoint(evaluatePath(straight, kA / 2).position, 1.0f, 0, 0);
  EXPECT_GT(curved[2].arcLength, straight[2].arcLength);
}

TEST(CameraPath, TheSpeedAlongACurveFollowsItsArcLength) {
  // Unevenly spaced shots: equal steps of progress cover equal lengths.
  const std::vector<PathTransform> poses{at(-1, 0, 0), at(0, 0, 0), at(4, 1, 0), at(9, 0, 0)};
  const TransitionPath path = buildPathSegments(transitionKeys(poses, 0.5));
  const auto point = [&path](double t) { return evaluatePath(path, t).position; };
  const auto gap = [](const PathPoint& a, const PathPoint& b) {
    return std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  };
  // Easing 0 makes equal times equal progress, so the first and last quarters should match. These
  // are straight chords across a bent curve, hence a tolerance of 2 percent instead of equality.
  const float first = gap(point(0), point(kA / 4)), last = gap(point(3 * kA / 4), point(kA));
  EXPECT_NEAR(first, last, 0.02f * first);
}

TEST(CameraPath, TwoShotsAtOnePlaceGiveAPureRotation) {
  const TransitionPath path = buildPathSegments(
      transitionKeys({at(1, 2, 3, aboutZ(0.2f)), at(1, 2, 3, aboutZ(1.0f)), at(1, 2, 3, aboutZ(1.4f)), at(1, 2, 3)}, 0.5));
  const TransitionPathPose pose = evaluatePath(path, kA / 2);
  // All four positions coincide, so the curve has no length to walk. The tolerance of 0 demands
  // the very same position back.
  expectPoint(pose.position, 1, 2, 3, 0);
  // The transition runs between the second and third poses, so the outer rotations, 0.2 and none,
  // must not leak into the result.
  EXPECT_EQ(pose.matrix, interpolateMatrices(aboutZ(1.0f), aboutZ(1.4f), 0.5, false));
}

TEST(CameraPath, PhantomEndsMirrorTheFirstAndLastPoses) {
  const TransitionPath path = buildPathSegments(transitionKeys({at(1, 0, 0), at(3, 1, 0)}, 0.5));
  ASSERT_EQ(path.size(), 4u);
  // The mirror image is twice the end pose less its neighbour: 2 x (1, 0) - (3, 1) = (-1, -1), and
  // at the other end 2 x (3, 1) - (1, 0) = (5, 2).
  expectPoint({path[0].key.transform[9], path[0].key.transform[10], path[0].key.transform[11]}, -1, -1, 0);
  expectPoint({path[3].key.transform[9], path[3].key.transform[10], path[3].key.transform[11]}, 5, 2, 0);
  // A phantom has its own bendiness of 1, not the 0.5 of the keys it was made from.
  EXPECT_EQ(path[0].key.bendiness, 1.0);
  EXPECT_DOUBLE_EQ(path[0].key.start, -2 * kA);
  // Beyond the second-to-last segment by twice its duration.
  EXPECT_DOUBLE_EQ(path[3].key.start, 2 * kA);
}

TEST(CameraPath, EmptyAndSingleKeyPaths) {
  // Without keys there is no pose to give, and callers learn that from the valid flag.
  EXPECT_FALSE(evaluatePath(buildPathSegments({}), 0).valid);
  const TransitionPath one = buildPathSegments({makePathKey(0, 1, at(4, 5, 6), 0, 0.5)});
  const TransitionPathPose pose = evaluatePath(one, 0.5);
  EXPECT_TRUE(pose.valid);
  expectPoint(pose.position, 4, 5, 6, 0);
  // A single key holds its pose, so no distance is covered.
  EXPECT_EQ(pathLength(one, 0, 1), 0.0);
}

TEST(CameraPath, TheLengthCountsTheWholeSpan) {
  const TransitionPath path = buildPathSegments(transitionKeys({at(0, 0, 0), at(6, 0, 0)}, 0.5));
  EXPECT_NEAR(pathLength(path, 0, kA), 6.0, 1e-4);
  // Progress is linear here, so half the time covers half of the 6 units.
  EXPECT_NEAR(pathLength(path, 0, kA / 2), 3.0, 1e-4);
}

TEST(CameraPath, UnwrapNearStopsAfterItsTurns) {
  // The second angle moves by whole turns until it is within half a turn of the first: 6.0 becomes
  // about -0.283.
  EXPECT_FLOAT_EQ(unwrapNear(0, 6.0f), 6.0f - 6.2831855f);
  // One turn gives 6.78, still 3.22 from 10 and more than pi; the second gives 13.07, which is
  // 3.07 away.
  EXPECT_FLOAT_EQ(unwrapNear(10, 0.5f), 0.5f + 2 * 6.2831855f);
  const float far = unwrapNear(0, 1000 * 3.1415927f);
  // The angle is 500 turns off, but only 102 are taken away, leaving about 2500.7. The wide
  // tolerance allows for rounding at this size.
  EXPECT_NEAR(far, 1000 * 3.1415927f - 102 * 6.2831855f, 0.01f);
}

TEST(CameraPath, EulerSolutionsOfADegenerateTransformAreZero) {
  const auto [first, second] = eulerFromTransform(at(0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(first.x + first.y + first.z + second.x + second.y + second.z, 0.0f);
  const auto [a, b] = eulerFromTransform(at(0, 0, 0, aboutZ(0.5f)));
  // Two different triples of angles describe one rotation, so the rebuilt matrices are compared,
  // not the angles.
  for (const EulerAngles& e : {a, b}) {
    const KeyMatrix back = matrixFromEuler(e.x, e.y, e.z);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], aboutZ(0.5f)[i], 1e-6f) << i;
  }
}

}  // namespace
