// The transform bar's readout: which components a handle moves, the 0.01
// threshold, the delta transform of a typed edit, and the readout and gizmo
// record of one object, two objects and none, in world and in local space.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "app/editing/transforms/transform_readout.h"
#include "vector_expectations.h"
#include "core_editing_fakes.h"

namespace {

using KUtils::Vector;

Vector applied(const KUtils::Transform& t, const Vector& p) { return t.m * p + t.offset; }

struct MergeCase {
  int handle;
  Vector shown;
  Vector computed;
  Vector expected;
};

TEST(TransformReadoutMergeTest, AHandleMovesItsComponentsAndTinyChangesAreIgnored) {
  const std::vector<MergeCase> cases{
      {1, {0, 0, 0}, {5, 0.3f, 0.3f}, {5, 0, 0}},         // X handle: only X
      {2, {0, 0, 0}, {5, 0.3f, 0.3f}, {0, 0.3f, 0}},      // Y handle
      {4, {0, 0, 0}, {5, 6, 7}, {5, 6, 0}},               // XY plane
      {6, {0, 0, 0}, {5, 6, 7}, {0, 6, 7}},               // YZ plane
      {5, {0, 0, 0}, {5, 6, 7}, {5, 0, 7}},               // XZ plane
      {7, {0, 0, 0}, {5, 6, 7}, {5, 6, 7}},               // all axes
      {9, {0, 0, 0}, {5, 6, 7}, {5, 6, 7}},               // a rotation handle
      {19, {0, 0, 0}, {5, 6, 7}, {5, 6, 7}},              // a scale handle
      {0, {1, 1, 1}, {1.005f, 3, 0.991f}, {1, 3, 1}},     // within 0.01: kept
      {0, {1, 1, 1}, {1.0101f, 1, 1}, {1.0101f, 1, 1}},   // beyond: taken
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.handle);
    Vector shown = c.shown;
    mergeReadoutVector(shown, c.computed, c.handle);
    EXPECT_EQ(shown, c.expected);
  }
}

TEST(TransformReadoutMergeTest, ATypedZeroScaleBecomesOneThousandth) {
  EXPECT_FLOAT_EQ(typedScale(0.0f), 0.001f);
  EXPECT_FLOAT_EQ(typedScale(-0.0f), 0.001f);
  EXPECT_FLOAT_EQ(typedScale(0.5f), 0.5f);
}

TEST(TransformReadoutDeltaTest, TheDeltaCarriesTheOldStateOntoTheShownOne) {
  TransformReadoutValues shown;
  // Nothing differs: the identity.
  EXPECT_EQ(computeDeltaTransform(shown, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}),
            (KUtils::Transform{KUtils::Matrix::identity(), {0, 0, 0}}));

  // A typed rotation alone: no offset part, the X axis turns onto Y.
  shown.translation = {4, 5, 6};
  shown.rotation = {0, 0, 90};
  const KUtils::Transform turn = computeDeltaTransform(shown, {4, 5, 6}, {0, 0, 0}, {1, 1, 1});
  expectNearVector(turn.offset, {0, 0, 0});
  expectNearVector(turn.m * Vector{1, 0, 0}, {0, 1, 0});

  // Translation and scale together: p -> 2 (p - (1, 0, 0)) + (3, 0, 0).
  TransformReadoutValues grown;
  grown.translation = {3, 0, 0};
  grown.scale = {2, 2, 2};
  const KUtils::Transform delta = computeDeltaTransform(grown, {1, 0, 0}, {0, 0, 0}, {1, 1, 1});
  expectNearVector(applied(delta, {1, 0, 0}), {3, 0, 0});
  expectNearVector(applied(delta, {2, 1, 0}), {5, 2, 0});
}

// One object turned 90 degrees about Z, scaled by 2, at (1, 2, 3), with its
// pivot offset (0.5, 0, 0.25); a second object at the origin.
class TransformReadoutTest : public ::testing::Test {
 protected:
  TransformReadoutTest() {
    world.objects[7].transform = {{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}}, {1, 2, 3}};
    world.objects[7].pivot = {0.5f, 0, 0.25f};
    world.objects[8].transform = {KUtils::Matrix::identity(), {}};
  }

  int compute(int handle, const std::vector<int32_t>& selected, bool local = false, bool mirror = false) {
    return computeManipulatorReadout(readout, gizmo, handle, selected, {tree, local, mirror});
  }

  undo_test::FakeWorld world;
  undo_test::FakeTransformTree tree{world};
  TransformReadoutValues readout;
  GizmoReadoutRecord gizmo;
};

TEST_F(TransformReadoutTest, OneObjectInWorldSpaceShowsItsPivotPointAnglesAndAxisLengths) {
  EXPECT_EQ(compute(0, {7}), 1);
  expectNearVector(readout.translation, {1, 3, 3.5f});
  expectNearVector(readout.pivot, {1, 3, 3.5f});
  expectNearVector(readout.rotation, {0, 0, 90});
  expectNearVector(readout.scale, {2, 2, 2});
  expectNearVector(gizmo.position, {1, 3, 3.5f});
  expectNearVector(gizmo.rotation, {0, 0, 90});
  EXPECT_FALSE(gizmo.multipleSelected);
}

TEST_F(TransformReadoutTest, TheXHandleChangesOnlyTheShownX) {
  readout.translation = {0, 3.004f, 9};
  EXPECT_EQ(compute(1, {7}), 1);
  EXPECT_EQ(readout.translation, (Vector{1, 3.004f, 9}));
  // Rotation and scale are not recomputed for a translation handle.
  EXPECT_EQ(readout.rotation, (Vector{0, 0, 0}));
  EXPECT_EQ(readout.scale, (Vector{1, 1, 1}));
  EXPECT_EQ(gizmo.scale, (Vector{0, 0, 0}));
}

TEST_F(TransformReadoutTest, TwoSelectedObjectsShowNeutralValues) {
  readout.translation = {5, 5, 5};
  readout.pivot = {1, 1, 1};
  EXPECT_EQ(compute(0, {7, 8}), 2);
  EXPECT_EQ(readout, TransformReadoutValues{});
  EXPECT_TRUE(gizmo.multipleSelected);
  // The gizmo still follows the first selected object.
  expectNearVector(gizmo.position, {1, 3, 3.5f});
}

TEST_F(TransformReadoutTest, LocalSpaceShowsIdentityAndThePivotAlongTheObjectsAxes) {
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    readout = {};
    EXPECT_EQ(compute(0, {7}, true, mirror), 1);
    EXPECT_EQ(readout.translation, (Vector{0, 0, 0}));
    EXPECT_EQ(readout.scale, (Vector{1, 1, 1}));
    expectNearVector(readout.pivot, {1, 0, mirror ? -0.5f : 0.5f});
    expectNearVector(gizmo.position, {1, -0.5f, 1.5f});
    EXPECT_TRUE(gizmo.useLocalSpace);
  }
}

TEST_F(TransformReadoutTest, NoSelectionKeepsTheReadoutAndZeroesTheGizmoRecord) {
  compute(0, {7});
  const TransformReadoutValues shown = readout;
  EXPECT_EQ(compute(0, {}), 0);
  EXPECT_EQ(readout, shown);
  EXPECT_EQ(gizmo, GizmoReadoutRecord{});
}

}  // namespace
