// The render core moves the render camera and picks what lies under a
// pixel through the least scene.
#include <gtest/gtest.h>

#include <set>

#include "core_fixture.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"
#include "core_editing_fakes.h"

namespace kldx_test {
namespace {

// Puts a fresh core's camera at the origin with no rotation, so the offsets expected in the tests
// are the movement itself.
class ViewportCameraCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    makeCore();
    camera().transform = {KUtils::Matrix::identity(), {0, 0, 0}};
    // Cleared after makeCore(), because loading the scene at construction restarts accumulation
    // and would leave its reasons in the mask.
    core->resetReasons = 0;
  }
  LeastCamera& camera() { return leastScene->camera; }
};

TEST_F(ViewportCameraCoreTest, DollyOfFactorOneStaysButRestartsAccumulation) {
  core->dolly(1.0f, KUtils::Vector{0, 0, -5});
  // Even a dolly that goes nowhere counts as a transform change and adds reason 2.
  EXPECT_EQ(camera().transformChanges, 1);
  EXPECT_EQ(camera().transform.offset, (KUtils::Vector{0, 0, 0}));
  EXPECT_EQ(core->resetReasons, 2u);
  // The target is only 0.005 away, yet the camera travels 0.01 towards it and ends up beyond it.
  core->dolly(2.0f, KUtils::Vector{0, 0, -0.005f});
  EXPECT_NEAR(camera().transform.offset.z, -0.01f, 1e-6f);
}

TEST_F(ViewportCameraCoreTest, OrbitStoresThePivotAndTurnsOnlyWhenAsked) {
  // With both angles zero the call only stores the pivot and its distance from the camera, 3 from
  // the origin to z = -3. The camera does not turn, so accumulation goes on.
  core->orbit(0.0f, 0.0f, KUtils::Vector{0, 0, -3});
  EXPECT_EQ(camera().cameraMembers.orbitPivot, (KUtils::Vector{0, 0, -3}));
  EXPECT_FLOAT_EQ(camera().cameraMembers.orbitDistance, 3.0f);
  EXPECT_TRUE(camera().orbits.empty());
  EXPECT_EQ(core->resetReasons, 0u);
  // Without a pivot the angles still reach the camera unchanged, and this time accumulation
  // restarts.
  core->orbit(5.0f, -1.0f, std::nullopt);
  ASSERT_EQ(camera().orbits.size(), 1u);
  EXPECT_EQ(camera().orbits[0], (std::array<float, 2>{5.0f, -1.0f}));
  EXPECT_EQ(core->resetReasons, 2u);
}

TEST_F(ViewportCameraCoreTest, PickReportsTheHitObjectAndNothingOverTheSky) {
  camera().cameraMembers.cachedDir = {0, 0, -1};
  kldx::PickEntry box;
  // Only instance 7 is mapped to an object, 42. Instance 9 has none, which is why secondObjectId
  // comes out as -1.
  box.instanceIds = {7, 9};
  box.distance = 4.0f;
  box.direction = {0, 0, -1};
  box.normal = {0, 0, 1};
  leastScene->pickEntries[{320, 180}] = box;
  leastScene->pickEntries[{0, 0}] = kldx::PickEntry{};  // the sky
  leastScene->instanceObjects[7] = 42;

  kldx::PickResult hit;
  core->pickAt(320, 180, hit, 0);
  EXPECT_FALSE(hit.noHit);
  EXPECT_EQ(hit.objectId, 42);
  EXPECT_EQ(hit.secondObjectId, -1);
  // The camera position plus direction times distance: (0, 0, 0) + 4 * (0, 0, -1).
  EXPECT_EQ(hit.hitPosition, (KUtils::Vector{0, 0, -4}));
  EXPECT_FLOAT_EQ(hit.depth, 4.0f);
  EXPECT_EQ(hit.normal, (KUtils::Vector{0, 0, 1}));

  // Pixel (0, 0) has an empty entry and (5, 5) has none at all; both must read as sky.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 5}}) {
    kldx::PickResult sky;
    // A stale id from an earlier pick, which a miss has to overwrite with -1.
    sky.objectId = 3;
    core->pickAt(x, y, sky, 0);
    EXPECT_TRUE(sky.noHit);
    EXPECT_EQ(sky.objectId, -1);
    EXPECT_EQ(sky.secondObjectId, -1);
    EXPECT_EQ(sky.node, nullptr);
  }
}

TEST_F(ViewportCameraCoreTest, CameraPropertiesThePanelsSet) {
  kldx::PropertyDescriptionsManager manager;
  // Creates the properties that the find() calls below look up and dereference.
  ASSERT_TRUE(manager.createProperties(kldx::createCameraPropertyDescs(manager), camera().properties, nullptr));
  const auto number = [&](const char* key) { return camera().properties.find(key)->value().asFloat(); };
  // Angles go in as degrees and are stored as radians: 180 becomes pi and 90 becomes pi / 2.
  core->setPanoramicFov(180.0f, 90.0f);
  const KUtils::Vector fov = camera().properties.find("panoramicCameraFov")->value().asVector();
  EXPECT_FLOAT_EQ(fov.x, 3.1415927f);
  EXPECT_FLOAT_EQ(fov.y, 3.1415927f / 2.0f);
  // 65 mm at 0.01 metres per unit.
  core->setStereoSettings(65.0f, true, true);
  EXPECT_FLOAT_EQ(number("stereoEyeDistance"), 6.5f);
  EXPECT_TRUE(camera().properties.find("stereoTopBottom")->value().asBool());
  // Neither the field of view nor the stereo settings restart accumulation here, whereas the roll
  // angle below does.
  EXPECT_EQ(core->resetReasons, 0u);
  core->setRollAngle(12.5f);
  EXPECT_FLOAT_EQ(number("cumulativeRollAngleDeg"), 12.5f);
  EXPECT_EQ(camera().changeMarks, 1);
  EXPECT_EQ(core->resetReasons, 2u);

  // An orthographic camera pans the same for any target.
  camera().properties.find("cameraType")->setValue(kldx::Variant(int32_t{5}));
  camera().properties.find("orthoWidth")->setValue(kldx::floatValue(8.0f));
  // The shift is a fraction of the orthographic width: 0.25 * 8 = 2 units, towards -x. The second
  // pan adds another 2, giving -4.
  core->pan(0.25f, 0.0f, 1.0f, {0, 0, -1});
  EXPECT_EQ(camera().transform.offset, (KUtils::Vector{-2, 0, 0}));
  core->pan(0.25f, 0.0f, 1.0f, {9, 9, -90});
  EXPECT_EQ(camera().transform.offset, (KUtils::Vector{-4, 0, 0}));
}

TEST_F(ViewportCameraCoreTest, ActiveCameraCountAndBaseResolution) {
  // Choosing camera 0 here changes nothing, so the camera is not marked and accumulation goes on.
  core->setActiveCamera(0);
  EXPECT_EQ(core->resetReasons, 0u);
  EXPECT_EQ(camera().changeMarks, 0);
  // Lowered first, so the flag seen below must come from the switch to camera 2.
  core->clearLightCache = false;
  core->setActiveCamera(2);
  EXPECT_EQ(leastScene->activeCamera, 2);
  EXPECT_EQ(camera().changeMarks, 1);
  EXPECT_EQ(core->resetReasons, 2u);
  EXPECT_TRUE(core->clearLightCache);

  // No camera object, or one without its own resolution: -1.
  EXPECT_EQ(core->getCameraBaseResolutionWidth(), -1);
  LeastCamera object;
  kldx::PropertyDescriptionsManager manager;
  ASSERT_TRUE(manager.createProperties(kldx::createCameraPropertyDescs(manager), object.properties, nullptr));
  leastScene->sceneCamera = &object;
  leastScene->sceneCameraIndex = 2;
  // The camera object now exists at the active index 2, but does not yet claim a resolution of its
  // own.
  EXPECT_EQ(core->getCameraBaseResolutionHeight(), -1);
  object.cameraMembers.ownResolution = true;
  EXPECT_EQ(core->getCameraBaseResolutionWidth(), 640);
  // 480 differs from the core's own height of 360, so the answer cannot be the output size.
  EXPECT_EQ(core->getCameraBaseResolutionHeight(), 480);

  EXPECT_EQ(core->getCameraCount(), 0);
  // The count follows the connections into the camera list, whatever the ids are: three entries
  // give 3.
  for (int32_t id : {4, 9, 11}) {
    leastScene->graph.connect({kldx::Graph::kMovable, id, nullptr}, {kldx::Graph::kCameraList, 0, nullptr}, 0);
  }
  // A light list entry is no camera.
  leastScene->graph.connect({kldx::Graph::kMovable, 5, nullptr}, {kldx::Graph::kLightList, 0, nullptr}, 0);
  EXPECT_EQ(core->getCameraCount(), 3);
}

TEST_F(ViewportCameraCoreTest, SelectionChangesUnlessLockedAndHighlightsFollowAlways) {
  undo_test::FakeWorld world;
  undo_test::FakeScene editing(world);
  leastScene->sceneEditing = &editing;
  editing.tree.selection.selected = {1, 2};
  kldx::ObjectIdTable removed;
  removed.append(1);
  kldx::ObjectIdTable added;
  added.append(5);
  added.append(6);
  core->changeSelection(removed, added);
  // {1, 2} without 1 and with 5 and 6 gives {2, 5, 6}.
  EXPECT_EQ(editing.tree.selection.selected, (std::set<int32_t>{2, 5, 6}));
  // Two filled tables give two highlight updates. The locked call below passes one filled and one
  // empty table and adds one more.
  EXPECT_EQ(editing.highlightUpdates, 2);

  editing.tree.selection.locked = true;
  // The lock keeps 5 and 6 selected although they are passed for removal, but the highlights are
  // still updated.
  core->changeSelection(added, kldx::ObjectIdTable{});
  EXPECT_EQ(editing.tree.selection.selected, (std::set<int32_t>{2, 5, 6}));
  EXPECT_EQ(editing.highlightUpdates, 3);
}

}  // namespace
}  // namespace kldx_test
