// Edits that reach the scene's top-level instances, lights and cameras:
// visibility, materials and selection; transforms with their live link 2
// reports; the resolution; the gizmo records; the animation destinations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/objects/object_properties.h"
#include "kldx/scene/scene.h"
#include "kldx/convert/anim/scene_anim_destinations.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "object_kind_probe.h"
#include "recording_live_link2.h"
#include "scene_fixture.h"

namespace kldx_test {
namespace {

KUtils::Transform moveBy(float x, float y, float z) { return {KUtils::Matrix::identity(), {x, y, z}}; }

// Gives the tests a scene with a main top level and one box structure that all their instances
// share. The scene owns both; the two pointers here are shortcuts and are valid while it lives.
class SceneEditTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    makeReadyScene(4, 4);
    scene->createMainTopLevel();
    structures = scene->loadStructures;
    geometry = structures->createBLAS("box", nullptr);
  }

  // A node under `parent` with an instance of the box whose flags are
  // `flags`.
  kldx::MovableUID addInstanced(const char* name, kldx::MovableUID parent = kldx::kRootId,
                                uint32_t flags = kldx::kNoMaterialBit | kldx::kSceneMaterialBit) {
    const KUtils::Transform at = moveBy(0, 0, 0);
    // The instance comes first because the node stores its index. Node and instance start at the
    // same place, so a later difference between them comes from the edit under test.
    const int32_t instance = structures->addInstance(geometry, &at, flags, nullptr, nullptr);
    EXPECT_GE(instance, 0);
    return scene->tree.addNode(at, {}, name, "", parent, false, instance, kldx::Graph::kFlagProgram);
  }

  const kldx::TLASInstance& instanceOf(kldx::MovableUID id) {
    return *structures->getInstance(scene->tree.getInstanceId(id));
  }

  kldx::TLASWrapper* structures = nullptr;
  kldx::BLASWrapper* geometry = nullptr;
};

TEST_F(SceneEditTest, VisibilityEditsShowHideAndResetSubtreesButNotLockedOrLightInstances) {
  const kldx::MovableUID parent = addInstanced("parent");
  const kldx::MovableUID child = addInstanced("child", parent);
  const kldx::MovableUID locked = addInstanced("locked", parent);
  // The flag 0x08000000 makes this a light instance. It hangs under the edited parent like the
  // others, so its unchanged mask shows that the edit skips it and not that the walk missed it.
  const kldx::MovableUID light = addInstanced("light", parent, 0x08000000);
  // Bit 0x80 locks an instance against visibility edits. Added to the starting mask 0x3f it gives
  // 0xbf, the value that must survive each of the modes below.
  structures->changeInstanceMask(scene->tree.getInstanceId(locked), 0x80, kldx::TopLevelInstances::kSetBits);
  kldx::ObjectIdTable ids;
  ids.append(parent);

  struct VisibilityCase {
    const char* name;
    uint32_t before;
    uint8_t mode;
    uint32_t after;
  };
  // Visibility lives in the six low bits, 0x3f. Showing adds them, so 0x40 becomes 0x7f, whereas a
  // reset puts the mask back to exactly 0x3f and drops the 0x40.
  const VisibilityCase cases[] = {
      {"hide", 0x3f, 0, 0x00},
      {"show", 0x00, 1, 0x3f},
      {"show keeps the other bits", 0x40, 1, 0x7f},
      {"reset", 0x7f, 2, 0x3f},
  };
  for (const VisibilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const kldx::MovableUID id : {parent, child}) {
      const int32_t instance = scene->tree.getInstanceId(id);
      // Clearing all eight bits and then setting the wanted ones writes an exact mask, whatever
      // the pass before has left.
      structures->changeInstanceMask(instance, 0xff, kldx::TopLevelInstances::kClearBits);
      structures->changeInstanceMask(instance, static_cast<uint8_t>(c.before), kldx::TopLevelInstances::kSetBits);
    }
    scene->objectEdits.setObjectsVisible(&ids, c.mode);
    EXPECT_EQ(instanceOf(parent).mask, c.after);
    EXPECT_EQ(instanceOf(child).mask, c.after);
    EXPECT_EQ(instanceOf(locked).mask, 0xbfu);
    EXPECT_EQ(instanceOf(light).mask, 0x3fu);
  }

  // Without a table the selection is edited, without its children.
  scene->tree.picks().insert(child);
  // The last pass of the loop was a reset, so both nodes start from 0x3f. The parent keeps that
  // value here because the edit covers the picked child and does not climb to its parent.
  scene->objectEdits.setObjectsVisible(nullptr, 0);
  EXPECT_EQ(instanceOf(child).mask, 0u);
  EXPECT_EQ(instanceOf(parent).mask, 0x3fu);
}

// The visibility reports a live link 2 session would receive.
class RecordingVisibilityListener final : public kldx::ILiveLinkChangeListener {
 public:
  struct Report {
    std::string name;
    bool notLight;
    bool visible;
    bool operator==(const Report&) const = default;
  };
  void start(uint64_t) override {}
  uint64_t stop(bool) override { return 0; }
  void forgetObjects() override {}
  void nodeVisibilityChanged(const std::string& name, bool notLight, bool visible) override {
    reports.push_back({name, notLight, visible});
  }
  void subStateChanged(const std::string&, int32_t) override {}
  void mapObject(int, const std::string&, kldx::PropertyOwner*) override {}

  std::vector<Report> reports;
};

TEST_F(SceneEditTest, VisibilityEditsAreReportedToAnActiveLiveLink2SessionByNodeName) {
  const kldx::MovableUID parent = addInstanced("parent");
  addInstanced("child", parent);
  addInstanced("lamp", parent, 0x08000000);
  RecordingLiveLink2 link;
  RecordingVisibilityListener listener;
  scene->liveLink2 = &link;
  scene->liveLinkChanges = &listener;
  kldx::ObjectIdTable ids;
  ids.append(parent);

  // The listener is connected but the session is not active yet: the edit hides the nodes and
  // reports nothing.
  scene->objectEdits.setObjectsVisible(&ids, 0);
  EXPECT_TRUE(listener.reports.empty());

  link.active = true;
  // The nodes are already hidden by the call above, yet both are reported again. A report follows
  // the edit, not a difference in the mask.
  scene->objectEdits.setObjectsVisible(&ids, 0);
  scene->objectEdits.setObjectsVisible(&ids, 2);
  // Light instances are neither edited nor reported.
  const std::vector<RecordingVisibilityListener::Report> expected{
      {"parent", true, false}, {"child", true, false}, {"parent", true, true}, {"child", true, true}};
  EXPECT_EQ(listener.reports, expected);
  // The link and the listener are locals of this test, while the scene lives on in the fixture.
  // Dropping the pointers keeps its teardown from reaching destroyed objects.
  scene->liveLink2 = nullptr;
  scene->liveLinkChanges = nullptr;
}

TEST_F(SceneEditTest, TheSubtreeOfTheIdsIsCollectedInTreeOrderWithTheLastIdActive) {
  const kldx::MovableUID parent = addInstanced("parent");
  const kldx::MovableUID child = addInstanced("child", parent);
  const kldx::MovableUID other = addInstanced("other");
  kldx::ObjectIdTable ids;
  ids.append(parent);
  kldx::MovableUIDSet set;
  scene->objectEdits.collectSubtreeIds(ids, set);
  EXPECT_EQ(set.count(), 2);
  EXPECT_TRUE(set.contains(child));
  EXPECT_FALSE(set.contains(other));
  // The child was not in the table. It is active because it was the last id collected, parent
  // first and then child.
  EXPECT_EQ(set.active(), child);
}

TEST_F(SceneEditTest, AMaterialGoesToTheInstanceAndNodeAndALightHandsBackItsData) {
  const kldx::MovableUID id = addInstanced("box");
  scene->changedObjects.clear();
  EXPECT_EQ(scene->objectEdits.setObjectMaterial(id, 3), nullptr);
  // The whole flag word is compared, so the material id has to replace the flags that addInstanced
  // gave the instance, not merely join them.
  EXPECT_EQ(instanceOf(id).flags, kldx::packMaterialId(3));
  EXPECT_EQ(scene->changedObjects.at(id), kldx::ChangeBits::kMaterial);

  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  const int slot = lights->allocateLightIndex(true);
  kldx::LightEx* light = lights->lightAt(slot);
  const kldx::MovableUID node = addInstanced("lamp");
  // The light and the node have to know each other: the light gets the node's id and the node gets
  // the light as its object. The edit below starts from the node and finds the light through it.
  light->setNodeId(node);
  scene->tree.setObject(node, light);
  const uint32_t flags = instanceOf(node).flags;
  // For a light the material is not applied. The caller gets the light's data back instead of
  // null, and the instance keeps its flags.
  EXPECT_EQ(scene->objectEdits.setObjectMaterial(node, 3), &light->light());
  EXPECT_EQ(instanceOf(node).flags, flags);
  // The light came from the light set, but the tree owns the objects set on its nodes. Taking it
  // off the node leaves the light to its set when the scene is torn down.
  scene->tree.setObject(node, nullptr);
}

TEST_F(SceneEditTest, SelectingSetsTheSelectionBitOfTheSelectedInstancesOnly) {
  const kldx::MovableUID picked = addInstanced("picked");
  const kldx::MovableUID other = addInstanced("other");
  scene->tree.picks().insert(picked);
  // The argument switches the bit on or off for the picked nodes; it does not widen the selection
  // to the whole scene, so the other instance stays unmarked.
  scene->objectEdits.setAllObjectsSelected(true);
  EXPECT_NE(instanceOf(picked).flags & kldx::kSelectedBit, 0u);
  EXPECT_EQ(instanceOf(other).flags & kldx::kSelectedBit, 0u);
  scene->objectEdits.setAllObjectsSelected(false);
  EXPECT_EQ(instanceOf(picked).flags & kldx::kSelectedBit, 0u);
}

TEST_F(SceneEditTest, TheBoundingSphereIsTheBoxCentreAndHalfItsDiagonal) {
  const kldx::BoundingSphere empty = kldx::centerAndRadius(kldx::BoundingBox{});
  EXPECT_EQ(empty.radius, 0.0f);
  EXPECT_EQ(empty.centre.x, 0.0f);
  const kldx::BoundingSphere box = kldx::centerAndRadius({{0, 0, 0}, {2, 2, 1}});
  EXPECT_FLOAT_EQ(box.centre.x, 1.0f);
  EXPECT_FLOAT_EQ(box.centre.y, 1.0f);
  EXPECT_FLOAT_EQ(box.centre.z, 0.5f);
  // The box measures 2 by 2 by 1, so its diagonal is the root of 4 + 4 + 1, which is 3, and the
  // radius is half of that. The empty box above must give zeros.
  EXPECT_FLOAT_EQ(box.radius, 1.5f);
}

TEST_F(SceneEditTest, TheResolutionReachesTheRenderCameraAndTheListedCameras) {
  kldx::CameraEx* shot = scene->createCamera("shot");
  scene->setResolution(100, 50, 200, 100);
  for (const kldx::CameraEx* camera : {scene->renderCam.get(), shot}) {
    EXPECT_EQ(camera->renderWidth, 100);
    EXPECT_EQ(camera->outputHeight, 100);
    // The scale is output size over render size: 200 / 100 and 100 / 50 both give 2.
    EXPECT_FLOAT_EQ(camera->outputScale, 2.0f);
  }
  EXPECT_EQ(scene->outputWidth, 200u);
  // No output width: the scale stays.
  scene->setResolution(100, 50, 0, 100);
  EXPECT_FLOAT_EQ(shot->outputScale, 2.0f);
  EXPECT_EQ(shot->outputWidth, 0);
}

TEST_F(SceneEditTest, CameraGizmoRecordsDescribeTheListedCameras) {
  kldx::CameraEx* shot = scene->createCamera("shot");
  shot->setBaseResolution(1920, 1080);
  shot->transform = moveBy(1, 2, 3);
  std::vector<kldx::CameraGizmoRecord> records;
  scene->gizmoLayer.collectCameraGizmos(records);
  ASSERT_EQ(records.size(), 1u);
  const kldx::CameraGizmoRecord& r = records[0];
  EXPECT_EQ(r.objectId, shot->id());
  // The record stores the transform as a flat array with the nine matrix values first, so the
  // offset x, y, z sits at 9, 10 and 11.
  EXPECT_EQ(r.transform[9], 1.0f);
  EXPECT_EQ(r.transform[11], 3.0f);
  EXPECT_FLOAT_EQ(r.verticalFov, shot->getEffectiveFov());
  EXPECT_FLOAT_EQ(r.aspect, 1920.0f / 1080.0f);
  EXPECT_EQ(r.fromSceneFile, 1);

  // Tilt correction of a camera whose up column is the world up: no shift.
  shot->props.verticalTiltCorrection->setValue(kldx::Variant(true));
  shot->upAxisZ = 1;
  // With z as the up axis, the middle triple (0, 0, 1) is the camera's up column and equals the
  // world's up, so the correction has nothing to shift.
  shot->transform.m = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  scene->gizmoLayer.collectCameraGizmos(records);
  EXPECT_NEAR(records[0].verticalShift, 0.0f, 1e-6f);
  // Made in the program: not from the scene file.
  scene->nodeGraph.connect({kldx::Graph::kMovable, shot->id()}, {kldx::Graph::kNewObjects, 0},
                           kldx::Graph::kFlagProgram);
  // The vector is reused and the first record must now read 0 where it read 1 before, so a
  // collection rewrites the old records instead of adding behind them.
  scene->gizmoLayer.collectCameraGizmos(records);
  EXPECT_EQ(records[0].fromSceneFile, 0);
}

// The records follow the cameras that join and leave the list, and a
// camera's own changes between them.
TEST_F(SceneEditTest, CameraGizmoRecordsFollowTheCamerasAddedAndRemoved) {
  const auto ids = [this] {
    std::vector<kldx::CameraGizmoRecord> records;
    scene->gizmoLayer.collectCameraGizmos(records);
    std::vector<kldx::MovableUID> out;
    for (const kldx::CameraGizmoRecord& r : records) out.push_back(r.objectId);
    return out;
  };
  kldx::CameraEx* shot = scene->createCamera("shot");
  EXPECT_EQ(ids(), std::vector<kldx::MovableUID>{shot->id()});
  kldx::CameraEx* second = scene->createCamera("second");
  // The id is copied now because the camera cannot be asked for it once it is deleted below.
  const kldx::MovableUID secondId = second->id();
  EXPECT_EQ(ids(), (std::vector<kldx::MovableUID>{shot->id(), secondId}));

  // A move leaves the list alone and still reaches the record.
  shot->transform = moveBy(4, 5, 6);
  std::vector<kldx::CameraGizmoRecord> records;
  scene->gizmoLayer.collectCameraGizmos(records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].transform[10], 5.0f);

  kldx::ObjectIdTable deleted;
  scene->removal.deleteObjects(secondId, false, deleted);
  EXPECT_EQ(ids(), std::vector<kldx::MovableUID>{shot->id()});
  // An object of another kind takes the camera's node, as a load replacing
  // it does: the deleted camera is not read.
  const kldx::MovableUID shotId = shot->id();
  // The node gets its new object before the camera is deleted, so the node holds a clipper when
  // the cameras are collected again. A collector that kept the old camera pointer would read freed
  // memory here.
  scene->tree.setObject(shotId, new ObjectKindProbe(kldx::ObjectKind::kClipper, *scene, shotId));
  scene->removal.deleteObject(shot);
  EXPECT_TRUE(ids().empty());
}

TEST_F(SceneEditTest, ClipperGizmosListTheClippersWithoutAnInstanceOfTheirOwn) {
  const auto addClipper = [this](kldx::MovableUID id) {
    auto* clipper = new ObjectKindProbe(kldx::ObjectKind::kClipper, *scene, id);
    scene->tree.setObject(id, clipper);
    scene->nodeGraph.connect({kldx::Graph::kMovable, id}, {kldx::Graph::kClipperList, 0}, kldx::Graph::kFlagProgram);
    return clipper;
  };
  const kldx::MovableUID instanced = addInstanced("instanced clipper");
  // This clipper is in the same list as the free one, so its absence from the records is due to
  // the instance on its node.
  addClipper(instanced);
  const kldx::MovableUID free = scene->tree.addNode(moveBy(0, 3, 0), {}, "free clipper", "", kldx::kRootId, false, -1,
                                                    kldx::Graph::kFlagProgram);
  // A disabled clipper still gets a record, with enabled at 0; being switched off does not take it
  // out of the list.
  addClipper(free)->enabled->setValue(kldx::Variant(false));
  std::vector<kldx::ClipperGizmoRecord> records;
  scene->gizmoLayer.collectClipperGizmos(records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].objectId, free);
  EXPECT_EQ(records[0].transform[10], 3.0f);
  EXPECT_EQ(records[0].enabled, 0);
}

TEST_F(SceneEditTest, TransformsReachInstancesAndCamerasAndOnlyAppliedOnesAreReported) {
  const kldx::MovableUID named = addInstanced("box");
  const kldx::MovableUID unnamed = addInstanced("");
  RecordingLiveLink2 link;
  scene->liveLink2 = &link;
  kldx::ObjectIdTable ids;
  ids.append(named);

  // Without a session the scene alone moves.
  scene->objectEdits.applyTransformation(ids, moveBy(1, 0, 0), kldx::CoordinateSpace::World);
  EXPECT_EQ(instanceOf(named).transform.offset.x, 1.0f);
  EXPECT_TRUE(link.sent.empty());

  link.active = true;
  scene->changedObjects.clear();
  // Applying adds to the current position: the offset goes from 1 to 2. The message carries the
  // resulting 2, not the step of 1.
  scene->objectEdits.applyTransformation(ids, moveBy(1, 0, 0), kldx::CoordinateSpace::World);
  EXPECT_EQ(instanceOf(named).transform.offset.x, 2.0f);
  EXPECT_EQ(scene->changedObjects.at(named) & kldx::ChangeBits::kTransform, kldx::ChangeBits::kTransform);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].first, "box");
  EXPECT_EQ(link.sent[0].second[9], 2.0f);

  // Replaced transforms are not the user's edits; nameless nodes go unsent.
  scene->objectEdits.replaceTransformation(ids, moveBy(5, 0, 0), kldx::ChildPropagation::All,
                                           kldx::TransformType::World);
  EXPECT_EQ(instanceOf(named).transform.offset.x, 5.0f);
  kldx::ObjectIdTable nameless;
  nameless.append(unnamed);
  scene->objectEdits.applyTransformation(nameless, moveBy(1, 0, 0), kldx::CoordinateSpace::World);
  EXPECT_EQ(instanceOf(unnamed).transform.offset.x, 1.0f);
  EXPECT_EQ(link.sent.size(), 1u);

  kldx::CameraEx* shot = scene->createCamera("shot");
  kldx::ObjectIdTable camera;
  camera.append(shot->id());
  scene->objectEdits.replaceTransformation(camera, moveBy(0, 7, 0), kldx::ChildPropagation::All,
                                           kldx::TransformType::World);
  // The camera keeps a transform of its own besides the node's, and an edit of the node has to
  // reach it too.
  EXPECT_EQ(shot->transform.offset.y, 7.0f);
  scene->liveLink2 = nullptr;
}

TEST_F(SceneEditTest, VisibilityDestinationsSetOrClearTheSixBitsOfUnlockedInstances) {
  const kldx::MovableUID id = addInstanced("box");
  const int32_t instance = scene->tree.getInstanceId(id);
  kldx::SceneAnimDstData& data = scene->animationTargets;
  struct DestinationCase {
    const char* name;
    int32_t index;
    uint32_t before;
    int32_t value;
    uint32_t after;
  };
  // Any value other than 0 shows the instance, so 5 has the effect of 1. Without the lock the last
  // row would turn 0x80 into 0xbf.
  const DestinationCase cases[] = {
      {"no instance", -1, 0x3f, 0, 0x3f},
      {"hidden", instance, 0x3f, 0, 0x00},
      {"hidden again", instance, 0x00, 0, 0x00},
      {"5 shows like 1", instance, 0x00, 5, 0x3f},
      {"locked", instance, 0x80, 1, 0x80},
  };
  for (const DestinationCase& c : cases) {
    SCOPED_TRACE(c.name);
    structures->changeInstanceMask(instance, 0xff, kldx::TopLevelInstances::kClearBits);
    structures->changeInstanceMask(instance, static_cast<uint8_t>(c.before), kldx::TopLevelInstances::kSetBits);
    kldx::AnimDstBLASInstanceVisible destination(c.index);
    destination.set(c.value, &data);
    EXPECT_EQ(instanceOf(id).mask, c.after);
  }
  // An index past the table is left alone.
  kldx::AnimDstBLASInstanceVisible outside(instance + 100);
  // The last row left the mask at the locked 0x80, which must still be there after this write. An
  // index outside the table, like the -1 in the first row, has no effect.
  outside.set(0, &data);
  EXPECT_EQ(instanceOf(id).mask, 0x80u);
}

TEST_F(SceneEditTest, TransformDestinationsMoveTheNodeAndTheActiveCameraFlag) {
  const kldx::MovableUID id = addInstanced("box");
  kldx::SceneAnimDstData& data = scene->animationTargets;
  scene->changedObjects.clear();
  // Without an instance the node still moves.
  kldx::AnimDstBLASInstanceTransform nodeOnly(id, -1);
  // The node moves to 4 while its instance stays at 0, because the destination was built with -1
  // and does not look the instance up through the node.
  nodeOnly.set(moveBy(0, 0, 4), &data);
  EXPECT_EQ(scene->tree.getTransform(id).offset.z, 4.0f);
  EXPECT_EQ(instanceOf(id).transform.offset.z, 0.0f);
  EXPECT_EQ(scene->changedObjects.at(id) & kldx::ChangeBits::kTransform, kldx::ChangeBits::kTransform);
  kldx::AnimDstBLASInstanceTransform both(id, scene->tree.getInstanceId(id));
  both.set(moveBy(0, 0, 6), &data);
  EXPECT_EQ(instanceOf(id).transform.offset.z, 6.0f);

  kldx::CameraEx* active = scene->createCamera("active");
  kldx::CameraEx* other = scene->createCamera("other");
  scene->setActiveCamera(active->id());
  // Cleared before the two writes so that the flag can be traced to one of them: moving the other
  // camera leaves it false, moving the active one sets it.
  data.cameraAnimated = false;
  kldx::AnimDstRenderViewTransform otherView(*other);
  otherView.set(moveBy(1, 1, 1), &data);
  EXPECT_FALSE(data.cameraAnimated);
  EXPECT_EQ(other->transform.offset.x, 1.0f);
  kldx::AnimDstRenderViewTransform activeView(*active);
  activeView.set(moveBy(2, 2, 2), &data);
  EXPECT_TRUE(data.cameraAnimated);
}

}  // namespace
}  // namespace kldx_test
