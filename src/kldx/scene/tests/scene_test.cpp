/*
 * Follows a scene from construction through object changes, camera syncing and clearing to freeing
 * and destruction. The fixture owns the devices and the recording texture and material managers.
 * makeScene builds the scene from them, so counters and injected failures must be set before that
 * call. The tests then read the scene's fields and the managers' records directly. Where a test
 * installs a fake structure, the scene takes ownership and the test keeps a raw pointer to inspect
 * it.
 */
#include "kldx/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "kldx/tasks/kldx_task_manager.h"
#include "render_log_capture.h"
#include "scene_fixture.h"

namespace {

using kldx_test::SceneTest;

class SceneOneDevice : public SceneTest {};

// Two nodes give the scene two devices, so that mixed-up order or shared records become visible.
class SceneTwoDevices : public SceneTest {
 protected:
  int nodeCount() const override { return 2; }
};

void expectPerDeviceRecordsInOrder(const kldx::Scene& scene, const std::vector<kldx::RenderDevice*>& devices) {
  // The size checks come first because the loop indexes every list up to n. A failed ASSERT leaves
  // just this helper, and the calling test carries on.
  const size_t n = devices.size();
  ASSERT_EQ(scene.devices, devices);
  ASSERT_EQ(scene.deviceData.size(), n);
  ASSERT_EQ(scene.shaderTables.devices.count(), static_cast<int32_t>(n));
  ASSERT_EQ(scene.deviceResources.size(), n);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scene.shaderTables.devices[static_cast<int32_t>(i)].device, devices[i]);
    const kldx::Scene::DeviceData& data = scene.deviceData[i];
    EXPECT_EQ(data.word, 0);
    EXPECT_EQ(data.table.count, 0);
    EXPECT_EQ(data.table.stride, 12);
    // The unit is ticks per second, so at this frequency one tick is a nanosecond.
    EXPECT_EQ(data.timestampFrequency, 1'000'000'000u);
    EXPECT_TRUE(data.globalRootSignature);
    EXPECT_FALSE(data.sceneHeap);
  }
}

TEST_F(SceneOneDevice, BuildsOneRecordOfEachKindAndTheRenderCamera) {
  // The scene takes the counter's value as its index and leaves the next one behind: 4 is used, 5
  // remains.
  hub.sceneCounter = 4;
  kldx::Scene& s = makeScene();
  EXPECT_EQ(s.sceneIndex, 4);
  EXPECT_EQ(hub.sceneCounter, 5);
  expectPerDeviceRecordsInOrder(s, devicePointers);

  ASSERT_NE(s.renderCamera(), nullptr);
  EXPECT_EQ(s.renderCamera()->name, KUtils::CharString("Rendering Camera"));
  EXPECT_EQ(s.renderCamera()->id(), -1);
  EXPECT_EQ(s.activeCamera(), nullptr);
  EXPECT_EQ(s.sceneState, kldx::Scene::kUsable);
  EXPECT_FLOAT_EQ(s.lightCacheFactor, 0.5f);
  EXPECT_EQ(s.descriptors.rtxdiFrameMarker.stored(), -1);
  EXPECT_STREQ(s.exportNodeNameKey.text, "KELO_EXPORT_NODE_NAME");

  // The cast to int comes before the subtraction because hardware_concurrency may return 0, and an
  // unsigned 0 - 2 would wrap. Eight cores give 6 threads, while two cores or an unknown count
  // give 1.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  ASSERT_TRUE(s.asyncTasks);
  EXPECT_EQ(s.asyncTasks->threadCount(), std::max(1, cores - 2));
}

TEST_F(SceneTwoDevices, KeepsOneRecordPerDeviceInDeviceOrder) {
  kldx::Scene& s = makeScene();
  expectPerDeviceRecordsInOrder(s, devicePointers);
  // Each device has its own global signature.
  EXPECT_NE(s.deviceData[0].globalRootSignature.get(), s.deviceData[1].globalRootSignature.get());
}

TEST_F(SceneTwoDevices, DestroyingAnUnloadedSceneGivesBackWhatItRegistered) {
  // The scene gets index 7, the key under which the buffers below are requested and the managers
  // are told to forget it.
  hub.sceneCounter = 7;
  makeScene();
  for (size_t i = 0; i < devices.size(); ++i) {
    device(i).allocateShadowRayBuffer(7, 4, static_cast<int32_t>(i));
  }
  // Destroys the scene here rather than in the tear-down, while the devices and managers can still
  // be examined.
  scene.reset();
  for (size_t i = 0; i < devices.size(); ++i) EXPECT_FALSE(device(i).shadowRayRequests.contains(7)) << i;
  EXPECT_EQ(materials.detachedScenes, std::vector<int32_t>{7});
  // Once by the clear that starts the destruction, once by the destruction.
  EXPECT_EQ(textures.removedScenes, (std::vector<int32_t>{7, 7}));
  // The fixture's tear-down checks that no GPU object outlived it.
}

TEST_F(SceneOneDevice, AFailedTimestampQueryIsReportedAndConstructionGoesOn) {
  kldx_test::LogCapture log;
  // Fails the first frequency query. It has to be armed before makeScene because the constructor
  // makes that query.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::TimestampFrequency, 1, E_FAIL);
  kldx::Scene& s = makeScene();
  const auto lines = log.texts();
  const bool reported = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    // The match covers the whole place text with its number, so this string must follow any change
    // to what the constructor reports.
    return l.find("at kldx::Scene::Scene:68") != std::string::npos;
  });
  EXPECT_TRUE(reported);
  ASSERT_EQ(s.deviceData.size(), 1u);
  // A failed query leaves the frequency at 0, while the record and its root signature are still
  // made.
  EXPECT_EQ(s.deviceData[0].timestampFrequency, 0u);
  EXPECT_TRUE(s.deviceData[0].globalRootSignature);
  ASSERT_NE(s.renderCamera(), nullptr);
}

TEST_F(SceneOneDevice, ObjectChangesAreKeptPerIdAndNegativeIdsIgnored) {
  kldx::Scene& s = makeScene();
  s.onMovableObjectChanged(3, 1);
  s.onMovableObjectChanged(3, 4);
  s.onMovableObjectChanged(-1, 8);
  // The flags 1 and 4 for the same id combine to 5, and id -1 leaves no entry.
  EXPECT_EQ(s.changedObjects, (std::unordered_map<kldx::MovableUID, uint32_t>{{3, 5}}));
  s.forgetChanges(3);
  EXPECT_TRUE(s.changedObjects.empty());
}

TEST_F(SceneOneDevice, InstanceAndLightCallsWaitForTheirStructures) {
  kldx::Scene& s = makeScene();
  // Without a top-level structure, asking for it throws, but removing an instance or releasing a
  // light returns null.
  EXPECT_THROW(s.topLevel(), std::logic_error);
  EXPECT_EQ(s.removeInstance(2), nullptr);
  EXPECT_EQ(s.releaseLight(1), nullptr);

  auto* top = new kldx_test::FakeTopLevel;
  // The scene owns the fake from here on, so `top` may be used while the scene still holds it.
  s.mainTLAS.reset(top);
  auto* lights = new kldx_test::FakeLights;
  s.lights.reset(lights);
  // The cast compares both addresses as the same base type, since a base class can lie at an
  // offset within the object.
  EXPECT_EQ(&s.topLevel(), static_cast<kldx::TopLevelInstances*>(top));
  s.removeInstance(2);
  s.releaseLight(1);
  EXPECT_EQ(top->removed, std::vector<int32_t>{2});
  EXPECT_EQ(lights->released, std::vector<int32_t>{1});
}

// A scene camera under its own node of the scene's tree, the active one.
class SceneActiveCamera : public SceneOneDevice {
 protected:
  // The node is made first because the camera is constructed with its id, and the tree is then
  // pointed at the camera. Test mode 5 and output scale 2 differ from what the render camera
  // holds, so a copy can be recognised.
  kldx::CameraEx& addActiveCamera() {
    kldx::Scene& s = makeScene();
    KUtils::Transform placed = kldx::Camera::defaultTransform();
    placed.offset = KUtils::Vector{1, 2, 3};
    node = s.tree.addNode(placed, {}, "Cam", "Cam", kldx::kRootId, false, -1, 0);
    camera = std::make_unique<kldx::CameraEx>(s, node);
    s.tree.setObject(node, camera.get());
    camera->transform = placed;
    camera->testMode = 5;
    camera->outputScale = 2.0f;
    // Has to follow the transform assignment, so that the derived vectors belong to the new
    // placement and the camera starts out up to date.
    camera->updateDerivedVectors();
    s.activeCameraId = node;
    return *camera;
  }
  void TearDown() override {
    // The tree's pointer to the camera does not own it, so it is cleared before the camera dies.
    // The camera was built on the scene and therefore goes before the base class tears the scene
    // down.
    if (scene) scene->tree.setObject(node, nullptr);
    camera.reset();
    SceneOneDevice::TearDown();
  }

  kldx::MovableUID node = -1;
  std::unique_ptr<kldx::CameraEx> camera;
};

TEST_F(SceneActiveCamera, RenderCameraTakesTheActiveCameraButKeepsItsTestMode) {
  const kldx::CameraEx& active = addActiveCamera();
  kldx::CameraEx& render = *scene->renderCam;
  // Differs from the active camera's 5, so an overwritten test mode would show.
  render.testMode = 2;
  render.updateDerivedVectors();
  scene->syncRenderCamera();
  EXPECT_EQ(render.testMode, 2);
  EXPECT_FLOAT_EQ(render.outputScale, 2.0f);
  EXPECT_EQ(render.transform.offset, active.transform.offset);
  EXPECT_FALSE(render.transformChanged);

  // A stale copy stays marked stale, so the render camera recomputes its view.
  camera->transformChanged = true;
  scene->syncRenderCamera();
  EXPECT_TRUE(render.transformChanged);
}

TEST_F(SceneActiveCamera, NoActiveCameraLeavesTheRenderCameraAlone) {
  addActiveCamera();
  kldx::CameraEx& render = *scene->renderCam;
  // Covers both ways of having no active camera: the id -1, and an id that names no node in the
  // tree.
  for (kldx::MovableUID id : {kldx::MovableUID{-1}, node + 100}) {
    scene->activeCameraId = id;
    scene->syncRenderCamera();
    EXPECT_FLOAT_EQ(render.outputScale, 1.0f) << id;
  }
}

// A changed active camera reaches the render camera with the animation step.
TEST_F(SceneActiveCamera, AnimationStepCopiesAChangedActiveCamera) {
  addActiveCamera();
  scene->setAnimationTime(1.0, 1);
  // The active camera's scale is already 2, but without its changed flag the step copies nothing.
  EXPECT_FLOAT_EQ(scene->renderCam->outputScale, 1.0f);
  camera->changed = true;
  scene->setAnimationTime(1.0, 1);
  EXPECT_FLOAT_EQ(scene->renderCam->outputScale, 2.0f);
  // The step consumes the flag, so one change leads to one copy.
  EXPECT_FALSE(camera->changed);
}

TEST_F(SceneOneDevice, ClearForgetsTheContentAndKeepsTheRest) {
  kldx::Scene& s = makeScene();
  auto* top = new kldx_test::FakeTopLevel;
  s.mainTLAS.reset(top);
  s.tree.addNode(kldx::Camera::defaultTransform(), {}, "Node", "Node", kldx::kRootId, false, -1, 0);
  s.onMovableObjectChanged(3, 1);
  s.activeCameraId = 0;
  s.originalCameraId = 0;
  s.deviceData[0].meshCount = 4;
  s.descriptors.descriptorHeapCounts.textures = 9;
  // Starts from another state than the one passed to clear, which shows that clear sets it.
  s.sceneState = kldx::Scene::kBroken;
  // Kept to check that clear leaves the same camera object in place, not an equal new one.
  kldx::CameraEx* render = s.renderCamera();

  std::vector<std::string> reports;
  kldx_test::LogCapture log;
  s.clear(kldx::Scene::kUsable, [&reports](const char* text, int current, int total) {
    reports.push_back(std::string(text) + " " + std::to_string(current) + "/" + std::to_string(total));
  });
  EXPECT_EQ(reports, std::vector<std::string>{"Clearing previous scene data... 0/1"});
  EXPECT_EQ(s.tree.nodeCount(), 0);
  EXPECT_TRUE(s.changedObjects.empty());
  EXPECT_EQ(s.activeCameraId, -1);
  EXPECT_EQ(s.originalCameraId, -1);
  EXPECT_EQ(s.deviceData[0].meshCount, 0);
  EXPECT_EQ(s.descriptors.descriptorHeapCounts.textures, 0);
  EXPECT_EQ(s.sceneState, kldx::Scene::kUsable);
  EXPECT_EQ(textures.removedScenes, std::vector<int32_t>{s.sceneIndex});
  // The structure is emptied, not destroyed; the render camera stays.
  EXPECT_EQ(top->removeAllCalls, 1);
  EXPECT_EQ(s.mainTLAS.get(), top);
  EXPECT_EQ(s.renderCamera(), render);
  const auto lines = log.texts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Scene cleared in ") != std::string::npos; }));
}

TEST_F(SceneOneDevice, OnlyABrokenSceneIsFreed) {
  kldx::Scene& s = makeScene();
  // A usable scene is left untouched: its state stays and the texture manager hears nothing.
  s.freeBrokenScene();
  EXPECT_EQ(s.sceneState, kldx::Scene::kUsable);
  EXPECT_TRUE(textures.removedScenes.empty());
  s.sceneState = kldx::Scene::kBroken;
  s.freeBrokenScene();
  EXPECT_EQ(s.sceneState, kldx::Scene::kFreed);
  EXPECT_EQ(textures.removedScenes, std::vector<int32_t>{s.sceneIndex});
  // A freed scene is not freed again.
  s.freeBrokenScene();
  EXPECT_EQ(textures.removedScenes.size(), 1u);
}

}  // namespace
