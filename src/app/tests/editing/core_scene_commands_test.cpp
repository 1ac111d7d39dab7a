// Scenes loaded by the program's own renderer (the hub's real neighbours
// on the software GPU): the walk keys and walk speed moving the render
// camera in the frames, a sun light's date and time read and written
// through the scene's object tree, and the box frame view frames.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/render/viewport/core_viewport_rendering.h"
#include "hub_fixture.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/queries/camera_collision.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "test_paths.h"

namespace {

// The walk navigation's clock, advanced by the test.
class CoreSceneWalkClock final : public kldx::NavigationClock {
 public:
  int64_t nowMicroseconds() const override { return now; }
  int64_t now = 1'000'000;
};

class CoreSceneCommands : public kldx_test::HubTest {
 protected:
  void TearDown() override {
    renderer.reset();
    HubTest::TearDown();
  }

  // The sample scene's opening and its first plug-ins (units, output,
  // camera), then a sun.
  QString sunScene() {
    const QString path = folder.filePath("sun.klscene");
    std::ifstream in(SAMPLE_SCENE);
    std::ofstream out(path.toStdString());
    std::string line;
    for (int i = 0; i < 4 && std::getline(in, line); ++i) out << line << '\n';
    out << R"({"type": "SunLight", "name": "sun", "params": {"intensity": 1, )"
           R"("scene_name": {"strings": ["sun", "scene/lights/sun"]}}})"
        << "\n]}\n";
    return path;
  }

  void makeRenderer() {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::defaultHubServices());
    renderer = CoreViewportRendering::create(std::move(hub), {32, 24});
    ASSERT_TRUE(renderer);
  }

  // The first camera object of the loaded sample scene; -1 when the load
  // or the camera is missing.
  int32_t sampleCamera() {
    makeRenderer();
    if (!renderer || !renderer->loadScene(SAMPLE_SCENE)) return -1;
    const std::vector<std::pair<int32_t, QString>> cameras = renderer->sceneCameras();
    return cameras.empty() ? -1 : cameras.front().first;
  }

  QTemporaryDir folder;
  std::unique_ptr<CoreViewportRendering> renderer;
};

}  // namespace

TEST_F(CoreSceneCommands, TheSunsDateAndTimeAreReadAndWrittenThroughTheObjectTree) {
  makeRenderer();
  ASSERT_TRUE(renderer->loadScene(sunScene()));
  std::optional<int32_t> sun;
  int lights = 0;
  for (int32_t id = 0; id < 64; ++id) {
    if (!renderer->sunDateTime(id)) continue;
    ++lights;
    if (!sun) sun = id;
  }
  ASSERT_TRUE(sun);
  renderer->setSunDateTime(*sun, {21, 6, 2024, 9, 30, 15});
  const std::optional<ViewportRendering::SunDateTime> back = renderer->sunDateTime(*sun);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->day, 21);
  EXPECT_EQ(back->month, 6);
  EXPECT_EQ(back->year, 2024);
  EXPECT_EQ(back->hour, 9);
  EXPECT_EQ(back->minute, 30);
  EXPECT_EQ(back->second, 15);
  // No object of another kind answers, nor an id past the objects.
  EXPECT_FALSE(renderer->sunDateTime(100000));
  EXPECT_EQ(lights, 1);
}

// Without a selection the sample scene's whole box: its 20-unit floor and
// the objects on it; the framed camera looks at the box's centre.
TEST_F(CoreSceneCommands, FrameViewFramesTheWholeSampleSceneWithoutASelection) {
  makeRenderer();
  ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
  const std::optional<ViewportRendering::FrameBox> box = renderer->frameBox();
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->centre.x, 0.0f, 1e-3f);
  EXPECT_NEAR(box->centre.z, 0.0f, 1e-3f);
  EXPECT_GT(box->radius, 14.1f);
  const std::optional<ViewportRendering::FramedView> framed = renderer->framedView(box->centre, box->radius);
  ASSERT_TRUE(framed);
  const KUtils::Vector towards = box->centre - framed->transform.offset;
  const float distance = KUtils::length(towards);
  ASSERT_GT(distance, box->radius);
  const KUtils::Vector view = -framed->transform.m.c2;
  EXPECT_NEAR(KUtils::dot(view, towards) / distance, 1.0f, 1e-4f);
}

// The walk speed set in the view settings reaches the scene's walking step:
// a held right key moves the camera by speed x time in the next frame.
TEST_F(CoreSceneCommands, TheViewSettingsWalkSpeedAndAHeldKeyMoveTheCameraInTheNextFrame) {
  makeRenderer();
  ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
  kldx::Scene& scene = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).scene();
  auto clock = std::make_shared<CoreSceneWalkClock>();
  scene.walking.navigationClock = clock;
  renderer->storeCameraSettings().moveSpeed = 4.0f;
  renderer->restoreCameraSettings();
  ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  const KUtils::Transform before = scene.renderCam->transform;
  renderer->setCameraMotionKeys(kldx::kMoveRight, true);
  clock->now += 500'000;
  ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_EQ(renderer->samplesRendered(), 1);
  const KUtils::Vector moved = scene.renderCam->transform.offset - before.offset;
  EXPECT_NEAR(KUtils::length(moved), 2.0f / scene.metresPerUnit, 1e-3f / scene.metresPerUnit);
  EXPECT_GT(KUtils::dot(moved, before.m.c0), 0.0f);
  // Released with the others when the viewport loses the focus.
  renderer->clearCameraMotionKeys();
  clock->now += 500'000;
  const KUtils::Vector stopped = scene.renderCam->transform.offset;
  ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_EQ(scene.renderCam->transform.offset, stopped);
}

// A pitched camera of the sample rolled as the mouse navigation rolls it:
// the roll turns the camera's axes, and the level transform looks along
// the horizon with a horizontal right axis from the same place while the
// camera itself stays where it was.
TEST_F(CoreSceneCommands, TheLevelledTransformOfAPitchedRolledCameraLooksAlongTheHorizon) {
  makeRenderer();
  ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
  kldx::Scene& scene = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).scene();
  renderer->turnCamera(20.0f, 25.0f);
  renderer->setCameraRoll(15.0f);
  ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  const KUtils::Transform before = scene.renderCam->transform;
  const KUtils::Vector up = scene.renderCam->upAxisZ != 0 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
  ASSERT_GT(std::fabs(KUtils::dot(-before.m.c2, up)), 0.1f) << "the camera is pitched";
  ASSERT_GT(std::fabs(KUtils::dot(before.m.c0, up)), 0.1f) << "the roll turns the right axis";
  EXPECT_FLOAT_EQ(renderer->renderCameraPose().rollDegrees, 15.0f);

  const std::optional<KUtils::Transform> level = renderer->levelledCameraTransform();
  ASSERT_TRUE(level);
  EXPECT_NEAR(KUtils::dot(-level->m.c2, up), 0.0f, 1e-4f);
  EXPECT_NEAR(KUtils::dot(level->m.c0, up), 0.0f, 1e-4f);
  EXPECT_GT(KUtils::dot(level->m.c1, up), 0.99f);
  EXPECT_EQ(level->offset, before.offset);
  EXPECT_EQ(scene.renderCam->transform.m.c2, before.m.c2);
}

// A scene camera renders at the render resolution until it is given a base
// resolution of its own; ids of no camera have none.
TEST_F(CoreSceneCommands, ASceneCameraKeepsTheBaseResolutionItIsGiven) {
  const int32_t camera = sampleCamera();
  ASSERT_GE(camera, 0);
  renderer->setSceneCameraResolution(camera, QSize(640, 360));
  EXPECT_EQ(renderer->sceneCameraResolution(camera), QSize(640, 360));
  renderer->setSceneCameraResolution(-1, QSize(10, 10));
  EXPECT_FALSE(renderer->sceneCameraResolution(-1));
  EXPECT_FALSE(renderer->sceneCameraResolution(100000));
}

// A slot's values land in the scene camera's properties under their keys,
// the field of view in radians, and move the camera object.
TEST_F(CoreSceneCommands, ACameraSlotIsWrittenIntoTheSceneCamerasProperties) {
  const int32_t id = sampleCamera();
  ASSERT_GE(id, 0);
  ViewportRendering::SceneCameraValues values;
  values.resolution = QSize(800, 600);
  values.rollDegrees = 5.0f;
  values.transform = {KUtils::Matrix::identity(), {1.0f, 2.0f, 3.0f}};
  values.settings.hfovDeg = 90.0f;
  values.settings.useFov = 1;
  values.settings.orthoWidth = 321.0f;
  values.settings.whiteBalance[0] = 0.5f;
  values.settings.dofEnable = 1;
  values.settings.numSides = 7;
  values.cameraType = 1;
  values.tiedObject = 1;
  ASSERT_TRUE(renderer->writeSceneCamera(id, values));
  kldx::Scene& scene = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).scene();
  auto* camera = dynamic_cast<kldx::CameraEx*>(scene.tree.getObject(id));
  ASSERT_TRUE(camera);
  const kldx::PropertyList& p = *camera->properties();
  EXPECT_EQ(p.find("baseResolutionWidth")->value().asInt(), 800);
  EXPECT_EQ(p.find("baseResolutionHeight")->value().asInt(), 600);
  EXPECT_FLOAT_EQ(p.find("fov")->value().asFloat(), 3.1415927f / 2.0f);
  EXPECT_EQ(p.find("lensMode")->value().asInt(), 1);
  EXPECT_EQ(p.find("cumulativeRollAngleDeg")->value().asFloat(), 5.0f);
  EXPECT_EQ(p.find("orthoWidth")->value().asFloat(), 321.0f);
  EXPECT_EQ(p.find("white_balance")->value().asColor().r, 0.5f);
  EXPECT_TRUE(p.find("enableDof")->value().asBool());
  EXPECT_EQ(p.find("sides_num")->value().asInt(), 7);
  EXPECT_EQ(p.find("cameraType")->value().asInt(), 1);
  EXPECT_EQ(camera->tiedObject, 1);
  EXPECT_EQ(camera->transform.offset, (KUtils::Vector{1.0f, 2.0f, 3.0f}));
  // A slot without keys leaves the camera where it is, with its roll.
  ViewportRendering::SceneCameraValues keyless = values;
  keyless.transform.reset();
  keyless.rollDegrees = 0.0f;
  ASSERT_TRUE(renderer->writeSceneCamera(id, keyless));
  EXPECT_EQ(camera->transform.offset, (KUtils::Vector{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(p.find("cumulativeRollAngleDeg")->value().asFloat(), 5.0f);
  // Anything but a camera takes nothing.
  EXPECT_FALSE(renderer->writeSceneCamera(-1, values));
}

// Flipping the up axis hands the suns the new up vector and has the light
// list rebuilt; flipping back returns Z.
TEST_F(CoreSceneCommands, FlippingTheUpAxisGivesTheSunsTheNewUpVector) {
  makeRenderer();
  ASSERT_TRUE(renderer->loadScene(sunScene()));
  kldx::Scene& scene = dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).scene();
  kldx::SceneLightSet* lights = scene.ownLights();
  ASSERT_NE(lights, nullptr);
  std::vector<kldx::LightEx*> suns;
  for (int index = 0; index < lights->table().count(); ++index) {
    kldx::LightEx* light = lights->table().lightAt(index);
    if (light && !light->released && light->type->value().asInt() == kldx::LightSun) suns.push_back(light);
  }
  ASSERT_FALSE(suns.empty());
  lights->updateGPULights(true);
  ASSERT_FALSE(lights->lightsChanged());
  const bool yUp = renderer->flipUpAxis();
  for (const kldx::LightEx* sun : suns)
    EXPECT_EQ(sun->up, yUp ? (KUtils::Vector{0, 1, 0}) : (KUtils::Vector{0, 0, 1}));
  EXPECT_TRUE(lights->lightsChanged());
  EXPECT_NE(renderer->flipUpAxis(), yUp);
  for (const kldx::LightEx* sun : suns)
    EXPECT_EQ(sun->up, yUp ? (KUtils::Vector{0, 0, 1}) : (KUtils::Vector{0, 1, 0}));
}
