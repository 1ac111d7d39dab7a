/*
 * Tests a camera's properties, naming, clipping, lens values and its link to a scene node. The
 * fixture places one camera on a tree node in a fake scene, and tests add further cameras with id
 * -1 to show what changes when there is no node. The scene's render and active pointers decide
 * which camera new ones copy and which one records its changes, so tests that set them clear them
 * again before the cameras are destroyed.
 */
#include "kldx/objects/cameras/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects_fixture.h"

namespace kldx::testing {
namespace {

float number(const Property* p) { return p->value().asFloat(); }

class CameraTest : public ::testing::Test {
 protected:
  CameraTest() {
    node = scene.tree.addNode(Camera::defaultTransform(), {}, "Cam", "Cam", kRootId, false, -1, 0);
    camera = std::make_unique<CameraEx>(scene, node);
    // The tree gets a plain pointer while the fixture keeps ownership, so the destructor detaches
    // the node before it releases the camera.
    scene.tree.setObject(node, camera.get());
    camera->renderWidth = 200;
    camera->renderHeight = 100;
  }
  ~CameraTest() override {
    scene.tree.setObject(node, nullptr);
    camera.reset();
  }

  // The view direction after the cached vectors were brought up to date.
  KUtils::Vector viewDirection() {
    camera->updateDerivedVectors();
    return camera->cachedDir;
  }

  FakeScene scene;
  MovableUID node = -1;
  std::unique_ptr<CameraEx> camera;
};

TEST_F(CameraTest, DeclaresFortyPropertiesOnce) {
  EXPECT_EQ(camera->properties()->count(), 40);
  const PropertyDesc* fov = &camera->props.fov->desc();
  // Creating the descriptions a second time must leave the existing ones in place; live properties
  // refer to them, so the lookup below has to return the same address as before.
  createCameraPropertyDescs(scene.descriptions);
  const KUtils::PooledStringRef group = scene.descriptions.newGroup("Camera");
  EXPECT_EQ(scene.descriptions.findDescription(group, "fov"), fov);
  // A camera is a scene object like every other movable kind.
  EXPECT_TRUE(scene.descriptions.isMovableObjectGroup(group));
  EXPECT_EQ(std::string(camera->props.lens_shift->desc().label.ptr()), "Vertical tilt");
  EXPECT_EQ(std::string(camera->props.horizontal_offset->desc().label.ptr()), "Horizontal shift");
  EXPECT_EQ(std::string(camera->props.f_number->desc().unitPrefix.ptr()), "f ");
  EXPECT_EQ(camera->props.lensMode->value().asInt(), 1);
  EXPECT_EQ(camera->props.cameraType->value().asInt(), CameraType::kPerspective);
  EXPECT_EQ(camera->props.cameraType->desc().findEnumIndex(CameraType::kOrthographic), 1);
}

// One value typed into the panel and what the property holds afterwards. The two can differ in
// unit: fov is entered in degrees and stored in radians.
struct EntryCase {
  const char* key;
  Variant entered;
  Variant stored;
};

// Entries outside the hard range move to the nearest limit instead of being refused: a fov of 200
// becomes 178 degrees, and a width of 100 becomes 128.
TEST_F(CameraTest, PanelEntriesAreClampedToTheHardRange) {
  const EntryCase cases[] = {
      {"fov", floatValue(200.0f), floatValue(178.0f * kPi / 180.0f)},
      {"fov", floatValue(0.0f), floatValue(0.001f * kPi / 180.0f)},
      {"baseResolutionWidth", intValue(100), intValue(128)},
      {"baseResolutionWidth", intValue(20000), intValue(16384)},
      {"focal_length", floatValue(0.0f), floatValue(0.001f)},
      {"focal_length", floatValue(10000.0f), floatValue(9999.0f)},
  };
  for (const EntryCase& c : cases) {
    Property* p = camera->properties()->find(c.key);
    p->setValueFromUI(c.entered);
    // Floats are compared with a tolerance because the degree conversion rounds; integers have to
    // match exactly.
    if (c.stored.type() == Variant::Type::Float) {
      EXPECT_NEAR(p->value().asFloat(), c.stored.asFloat(), 1e-6f) << c.key;
    } else {
      EXPECT_EQ(p->value().asInt(), c.stored.asInt()) << c.key;
    }
  }
}

TEST_F(CameraTest, NewCameraTakesTheRenderCamerasSizesAndUpAxis) {
  EXPECT_EQ(camera->upAxisZ, 1);
  EXPECT_EQ(camera->outputScale, 1.0f);
  // With no render camera in the scene there is nothing to copy, so the sizes stay 0.
  CameraEx bare(scene, -1);
  EXPECT_EQ(bare.renderWidth, 0);
  EXPECT_EQ(bare.outputWidth, 0);

  camera->upAxisZ = 0;
  camera->outputScale = 2.0f;
  camera->outputWidth = 400;
  // From here on, new cameras find a render camera and take over its sizes, up axis and output
  // scale.
  scene.render = camera.get();
  CameraEx copy(scene, -1);
  EXPECT_EQ(copy.renderWidth, 200);
  EXPECT_EQ(copy.renderHeight, 100);
  EXPECT_EQ(copy.outputWidth, 400);
  EXPECT_EQ(copy.upAxisZ, 0);
  EXPECT_EQ(copy.outputScale, 2.0f);
  // The fixture destroys the camera before the scene, so the scene must not keep pointing at it.
  scene.render = nullptr;
}

TEST_F(CameraTest, DefaultPoseLooksAlongYFromAboveTheGround) {
  camera->updateDerivedVectors();
  expectNear(camera->cachedPosition, {0, -500, 170});
  expectNear(camera->cachedRight, {1, 0, 0});
  expectNear(camera->cachedUp, {0, 0, 1});
  expectNear(camera->cachedDir, {0, 1, 0});
  EXPECT_EQ(camera->invWidth, 1.0f / 200.0f);
}

TEST_F(CameraTest, OriginalCameraNameStoresItsId) {
  camera->setName("Main");
  // -100 is still the scene's starting value, which tells an untouched id apart from the -1 that a
  // camera without a node writes further down.
  EXPECT_EQ(scene.originalCameraId, -100);
  camera->setName("Original Camera");
  EXPECT_EQ(scene.originalCameraId, node);
  CameraEx render(scene, -1);
  render.setName("Original Camera");
  EXPECT_EQ(scene.originalCameraId, -1);
  // A null string is a legal name and is stored as null, not as empty text.
  camera->setName(KUtils::CharString());
  EXPECT_EQ(camera->name.ptr(), nullptr);
}

TEST_F(CameraTest, BaseResolutionOfMinusOneOnlyDropsTheOwnResolution) {
  camera->setBaseResolution(800, 600);
  EXPECT_TRUE(camera->ownResolution);
  // -1 as width gives up the camera's own resolution. The height of 700 is ignored along with it,
  // and the stored 800 by 600 survives.
  camera->setBaseResolution(-1, 700);
  EXPECT_FALSE(camera->ownResolution);
  EXPECT_EQ(camera->props.baseResolutionWidth->value().asInt(), 800);
  EXPECT_EQ(camera->props.baseResolutionHeight->value().asInt(), 600);
}

struct ClipCase {
  bool enabled;
  float nearGiven;
  float farGiven;
  float nearStored;
  float farStored;
};

// An enabled pair needs near below far, otherwise both planes fall back to the full range: 5 and
// 5, or 7 and 2, become 0 and 1e27. A far plane of 1e30 is cut to 1e27 while its near plane of 1
// is kept.
TEST_F(CameraTest, ClippingKeepsAUsablePair) {
  const ClipCase cases[] = {{true, 5, 5, 0, 1e27f}, {true, 1, 1e30f, 1, 1e27f}, {false, 2, 3, 2, 3},
                            {true, 7, 2, 0, 1e27f}};
  for (const ClipCase& c : cases) {
    camera->setClipping(c.enabled, c.nearGiven, c.farGiven);
    EXPECT_EQ(camera->props.clipping->value().asBool(), c.enabled);
    EXPECT_EQ(number(camera->props.clipping_near), c.nearStored) << c.nearGiven << " " << c.farGiven;
    EXPECT_EQ(number(camera->props.clipping_far), c.farStored) << c.nearGiven << " " << c.farGiven;
  }
}

// lensMode picks the leading value. In the default mode 1 the focal length is derived from the
// field of view; in mode 0 the field of view is derived from the focal length, so the round trip
// returns to 60 degrees, 1.0471976 radians.
TEST_F(CameraTest, FieldOfViewAndFocalLengthFollowEachOther) {
  camera->syncFovAndFocalLength();
  const float focal = number(camera->props.focal_length);
  EXPECT_GT(focal, 8.0f);
  camera->props.lensMode->setValue(intValue(0));
  camera->syncFovAndFocalLength();
  EXPECT_NEAR(number(camera->props.fov), 1.0471976f, 1e-4f);
  // So short a lens would open the angle to almost 180 degrees, so the result has to be capped.
  camera->props.focal_length->setValue(floatValue(0.001f));
  camera->syncFovAndFocalLength();
  EXPECT_LE(number(camera->props.fov), kMaxHorizontalFov);
}

// Tracking and its switch are not enough by themselves: until a tracked angle is set, the fov
// property still counts. Once the angle is 40 it wins, and turning the switch off brings back the
// property's 60 degrees.
TEST_F(CameraTest, TrackedFieldOfViewNeedsAValue) {
  camera->trackingActive = true;
  camera->useTrackedFov = true;
  EXPECT_EQ(camera->getEffectiveFov(), number(camera->props.fov));
  camera->trackedFovDeg = 40.0f;
  EXPECT_EQ(camera->getEffectiveFovDegrees(), 40.0f);
  EXPECT_NEAR(camera->getEffectiveFov(), 40.0f * kPi / 180.0f, 1e-7f);
  camera->useTrackedFov = false;
  EXPECT_NEAR(camera->getEffectiveFovDegrees(), 60.0f, 1e-4f);
}

TEST_F(CameraTest, SceneCameraMovesItsNodeAndReportsTheMove) {
  const KUtils::Transform moved = translation(1, 2, 3);
  camera->transformChanged = false;
  camera->setTransform(moved, true);
  EXPECT_TRUE(camera->transformChanged);
  expectNear(scene.tree.getTransform(node), moved);
  ASSERT_EQ(scene.movedCameras.count(node), 1u);
  EXPECT_EQ(scene.movedCameras[node].transform, moved);

  // A camera without a node still takes the transform but has nothing to move in the tree, so the
  // scene gets no second report.
  CameraEx render(scene, -1);
  render.setTransform(translation(9, 9, 9), true);
  EXPECT_EQ(scene.movedCameras.size(), 1u);
  EXPECT_EQ(render.transform.offset, (KUtils::Vector{9, 9, 9}));
}

TEST_F(CameraTest, OnlyTheActiveCameraNotesItsChanges) {
  // Setting up the node and the camera may already have marked entries, and the check at the end
  // needs an empty map to start from.
  scene.dirty.clear();
  camera->props.iso->setValue(floatValue(400.0f));
  EXPECT_FALSE(camera->changed);
  scene.active = camera.get();
  camera->props.iso->setValue(floatValue(800.0f));
  EXPECT_TRUE(camera->changed);
  // Camera property changes leave the scene's dirty map alone.
  EXPECT_TRUE(scene.dirty.empty());
  scene.active = nullptr;
}

// The transform, metersScale and property values are taken over, while the render size and the
// name stay the target's own.
TEST_F(CameraTest, CopyFromTakesTheViewButNotTheIdentity) {
  CameraEx other(scene, -1);
  other.transform = translation(4, 5, 6);
  other.metersScale = 0.1f;
  other.renderWidth = 999;
  other.name = "Other";
  other.props.focusDist->setValue(floatValue(42.0f));
  EXPECT_TRUE(camera->copyFrom(other));
  EXPECT_EQ(camera->transform, other.transform);
  EXPECT_EQ(camera->metersScale, 0.1f);
  EXPECT_EQ(number(camera->props.focusDist), 42.0f);
  EXPECT_EQ(camera->renderWidth, 200);
  EXPECT_EQ(camera->name.ptr(), nullptr);
}

TEST_F(CameraTest, EditsReachTheCameraThroughItsEditingInterface) {
  CameraEditing& editing = *camera;
  editing.members().trackingActive = true;
  EXPECT_TRUE(camera->trackingActive);
  editing.cameraProperties().find("iso")->setValue(floatValue(100.0f));
  EXPECT_EQ(number(camera->props.iso), 100.0f);
  // Near 2 above far 1 is an unusable pair, so the far plane reads 1e27; the interface applies the
  // same rule as the camera itself.
  editing.setClipping(true, 2, 1);
  EXPECT_EQ(number(camera->props.clipping_far), 1e27f);
  editing.setTransform(translation(0, 0, 9), false);
  EXPECT_EQ(camera->transform.offset, (KUtils::Vector{0, 0, 9}));
  // Without updateTree the node stays where it was.
  expectNear(scene.tree.getTransform(node).offset, {0, -500, 170});
}

// Both cameras look along +Y and are tipped by 10 degrees. When the right vector dips below the
// horizon, z = -sin(10), the roll is -10 degrees; when it rises, the roll is +10.
TEST(CameraRoll, SignFollowsTheRightVector) {
  const float tip = 10.0f * kPi / 180.0f;
  const KUtils::Vector up{0, 0, 1};
  const KUtils::Transform below{{{std::cos(tip), 0, -std::sin(tip)}, {std::sin(tip), 0, std::cos(tip)}, {0, -1, 0}},
                                {}};
  const KUtils::Transform above{{{std::cos(tip), 0, std::sin(tip)}, {-std::sin(tip), 0, std::cos(tip)}, {0, -1, 0}},
                                {}};
  EXPECT_NEAR(cameraRollAngle(below, up), -10.0f, 1e-3f);
  EXPECT_NEAR(cameraRollAngle(above, up), 10.0f, 1e-3f);
}

}  // namespace
}  // namespace kldx::testing
