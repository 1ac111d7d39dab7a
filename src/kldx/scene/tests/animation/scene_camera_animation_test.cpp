// A scene camera's animated settings: the sequences writing into its
// properties belong to the camera and go when it goes.
#include <gtest/gtest.h>

#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

class SceneCameraAnimationTest : public SceneFileTest {};

TEST_F(SceneCameraAnimationTest, ACamerasAnimatedSettingsGoWithTheCamera) {
  const std::string path = writeScene("camera.klscene", R"(
    {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [0, 24]}]}}},
    {"type": "RenderView", "name": "view", "params": {
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,30]}, "fov": 0.5}},
    {"type": "RenderView", "name": "second", "params": {
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,40]},
      "fov": 0.5, "focalDistance": {"keys": [[0, 10.0], [1, 20.0]]}}})");
  ASSERT_FALSE(open(path));
  kldx::CameraEx* animated = nullptr;
  for (kldx::CameraEx* camera : kldx::listedCameras(*scene)) {
    if (camera->animationSequences()) animated = camera;
  }
  ASSERT_NE(animated, nullptr) << "the animated camera holds the sequence of its focus distance";
  const int32_t sequences = scene->animation.sequenceCount();
  ASSERT_GT(sequences, 0);

  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(animated->id(), false, ids);
  EXPECT_EQ(scene->animation.sequenceCount(), 0);
  // Nothing writes into the deleted camera's properties any more.
  EXPECT_FALSE(scene->animation.evaluate(0.5, 1, nullptr));
}

}  // namespace
}  // namespace kldx_test
