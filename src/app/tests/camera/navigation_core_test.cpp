// The viewport's navigation over the program's own renderer and the bundled
// sample: the roll snap angle the user sets reaches the render camera with
// the next input, and a roll within it leaves the view level.
#include <gtest/gtest.h>

#include "app/navigation/viewport_navigation.h"
#include "kldx/camera_editing.h"
#include "props/app_props.h"
#include "sample_scene_app_fixture.h"

TEST_F(SampleSceneAppTest, ARollWithinTheSnapAngleSetInThePreferencesLeavesTheViewLevel) {
  ViewportNavigation* navigation = app->viewportNavigation();
  ASSERT_NE(navigation, nullptr);
  app->appProps().setRollSnapAngleDeg(5.0f);
  // Any input over the viewport hands the angle over.
  navigation->handleInput(0, {10, 10}, nullptr);
  kldx::CameraEditing* camera = renderer->core().scene->renderCamera();
  ASSERT_NE(camera, nullptr);
  const kldx::Property* snap = camera->cameraProperties().find("rollSnapAngleDeg");
  ASSERT_NE(snap, nullptr);
  EXPECT_FLOAT_EQ(snap->value().asFloat(), 5.0f);

  const KUtils::Matrix level = renderer->renderCameraPose().transform.m;
  renderer->setCameraRoll(3.0f);
  EXPECT_EQ(renderer->renderCameraPose().transform.m, level);
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().rollDegrees, 3.0f);
  renderer->setCameraRoll(6.0f);
  EXPECT_NE(renderer->renderCameraPose().transform.m, level);
}
