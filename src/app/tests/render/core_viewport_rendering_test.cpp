// The viewport renderer on a real render hub and core over the software GPU,
// with the least scene (tracing a room) and post-processing of the core's
// own tests.

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/render/viewport/core_viewport_rendering.h"
#include "core_support.h"
#include "hub_fixture.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "kldx/hub/camera_tracking.h"
#include "kldx/hub/core/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/object_ids.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "test_paths.h"

namespace {

using kldx_test::LeastPostProcessing;
using kldx_test::LeastScene;

class CoreViewport : public kldx_test::HubTest {
 protected:
  void TearDown() override {
    renderer.reset();
    HubTest::TearDown();
  }

  // A hub on one software adapter whose cores trace the least scene's room.
  void makeHub(bool withCore = true) {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    kldx::HubServices services = kldx_test::fakeServices(events);
    if (withCore) {
      services.makeCore = [this](int32_t width, int32_t height, kldx::TirselHub& owner, bool postProcessing) {
        kldx::CoreServices core;
        core.makeScene = [this](kldx::TirselHub::Data& data) {
          auto made = std::make_unique<LeastScene>(data.devices, LeastScene::Variant::Working);
          made->addRoom();
          scene = made.get();
          return made;
        };
        // The renderer owns the hub by the time its core is made.
        core.makePostProcess = [this, &owner](int32_t flag) {
          auto made = std::make_unique<LeastPostProcessing>(flag, 12);
          made->device = owner.data().devices.front();
          post = made.get();
          return made;
        };
        core.textures = &textures;
        return std::make_unique<kldx::TirselCore>(width, height, owner.data(), postProcessing ? 1 : 0,
                                                  std::move(core));
      };
    }
    HubTest::makeHub(std::move(services));
  }

  // The renderer over the hub, with a scene file loaded.
  void makeRenderer(QSize size) {
    makeHub();
    renderer = CoreViewportRendering::create(std::move(hub), size);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->loadScene(sceneFile()));
  }

  // The renderer over the program's own hub services, with the sample scene
  // loaded.
  void makeSampleRenderer() {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    HubTest::makeHub(kldx::defaultHubServices());
    renderer = CoreViewportRendering::create(std::move(hub), {32, 24});
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
  }

  QString sceneFile() {
    QFile file(folder.filePath("room.klscene"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }

  kldx::Variant option(const char* key) {
    for (kldx::PropertyList* list :
         {&renderer->core().renderOptions->properties(), &renderer->core().postProcessOptions->properties()})
      if (const kldx::Property* property = list->find(key)) return property->value();
    ADD_FAILURE() << "no option " << key;
    return {};
  }

  QTemporaryDir folder;
  kldx_test::LeastImageTextures textures{{}};
  LeastScene* scene = nullptr;
  LeastPostProcessing* post = nullptr;
  std::unique_ptr<CoreViewportRendering> renderer;
};

TEST_F(CoreViewport, RendersTheSceneAtTheAskedSizeIntoAnImageWithDetail) {
  makeRenderer({64, 64});
  renderer->setResolution({80, 48});
  for (int i = 0; i < 8; ++i) EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_EQ(renderer->samplesRendered(), 8);
  const QImage image = renderer->finalImage(false);
  ASSERT_EQ(image.size(), QSize(80, 48));
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 16u);
  EXPECT_EQ(scene->loads.back().path, folder.filePath("room.klscene").toStdString());
  EXPECT_EQ(scene->loads.back().importMask, -1);
  // No vendor denoiser on the software GPU: the interactive one.
  EXPECT_EQ(post->currentMode(), 1);
  EXPECT_EQ(scene->resolution[2], 80);
  EXPECT_EQ(scene->resolution[3], 48);

  renderer->resetAccumulation();
  EXPECT_EQ(renderer->samplesRendered(), 0);
  EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_EQ(renderer->samplesRendered(), 1);
}

// Offline outputs keep their render elements but show the beauty.
TEST_F(CoreViewport, OutputSettingsReachTheCoreWithTheirInternalSizeAndElements) {
  makeRenderer({64, 64});
  kldx::OutputSettings settings;
  settings.width = 96;
  settings.height = 48;
  settings.renderWidth = 32;
  settings.renderHeight = 16;
  settings.denoiserMode = 1;
  settings.elementBits = 2;
  ASSERT_TRUE(renderer->applyOutputSettings(settings));
  EXPECT_EQ(renderer->internalRenderSize(), QSize(32, 16));
  EXPECT_EQ(scene->resolution[2], 96);
  EXPECT_EQ(option("_render_element_flags").asInt(), 2) << "the viewport shows the element";
  settings.offline = true;
  settings.renderWidth = 96;
  settings.renderHeight = 48;
  ASSERT_TRUE(renderer->applyOutputSettings(settings));
  EXPECT_EQ(option("_render_element_flags").asInt(), 0);
  EXPECT_EQ(renderer->internalRenderSize(), QSize(96, 48));
}

// The loaded scene's camera list counts as a change once; the same list
// again does not, and a camera joining or leaving it does once.
TEST_F(CoreViewport, TheSceneCameraListIsReportedChangedOncePerChange) {
  ASSERT_NO_FATAL_FAILURE(makeSampleRenderer());
  ASSERT_FALSE(renderer->sceneCameras().empty());
  EXPECT_TRUE(renderer->takeSceneCamerasChanged());
  EXPECT_FALSE(renderer->takeSceneCamerasChanged());

  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(renderer->core().scene.get());
  ASSERT_NE(adapter, nullptr);
  kldx::Scene& scene = adapter->scene();
  const kldx::CameraEx* joined = scene.createCamera("Joined");
  ASSERT_NE(joined, nullptr);
  EXPECT_TRUE(renderer->takeSceneCamerasChanged()) << "a camera joined";
  EXPECT_FALSE(renderer->takeSceneCamerasChanged());
  kldx::ObjectIdTable removed;
  scene.removal.deleteObjects(joined->id(), false, removed);
  EXPECT_TRUE(renderer->takeSceneCamerasChanged()) << "a camera left";
  EXPECT_FALSE(renderer->takeSceneCamerasChanged());
}

// A camera the scene moves reaches the frame once, as its view's three rows
// of four and its roll; the scene keeps an empty record after. The record
// is taken only while the live-link host, whose changes move cameras, is
// not held elsewhere.
TEST_F(CoreViewport, TheScenesMovedCamerasAreHandedOverOnceUnderTheHostLock) {
  ASSERT_NO_FATAL_FAILURE(makeSampleRenderer());
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(renderer->core().scene.get());
  ASSERT_NE(adapter, nullptr);
  kldx::Scene& scene = adapter->scene();
  renderer->takeChangedCameras();
  EXPECT_TRUE(renderer->takeChangedCameras().empty());

  kldx::CameraEx* camera = scene.createCamera("Moved");
  ASSERT_NE(camera, nullptr);
  // Looking along the first axis, rolled a twelfth of a turn.
  const KUtils::Transform moved{{{0, 0.5f, 0.8660254f}, {0, 0.8660254f, -0.5f}, {1, 0, 0}}, {4, 5, 6}};
  camera->setTransform(moved, true);
  ASSERT_EQ(scene.movedCameras.count(camera->id()), 1u);
  const float roll = scene.movedCameras.at(camera->id()).rollDeg;
  ASSERT_TRUE(std::isfinite(roll) && roll != 0.0f) << roll;

  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  ASSERT_NE(host, nullptr);
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    host->lock();
    held.set_value();
    release.get_future().wait();
    host->unlock();
  });
  held.get_future().wait();
  std::future<ViewportRendering::ChangedCameras> taking =
      std::async(std::launch::async, [this] { return renderer->takeChangedCameras(); });
  // A take that waits for the host passes however busy the machine.
  EXPECT_EQ(taking.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "taken while the host was held";
  release.set_value();
  holder.join();
  const ViewportRendering::ChangedCameras changed = taking.get();

  ASSERT_EQ(changed.size(), 1u);
  const auto found = changed.find(camera->id());
  ASSERT_NE(found, changed.end());
  const std::array<float, 13> expected{0, 0.5f, 0.8660254f, 0, 0.8660254f, -0.5f, 1, 0, 0, 4, 5, 6, roll};
  EXPECT_EQ(found->second, expected);
  EXPECT_TRUE(scene.movedCameras.empty());
  EXPECT_TRUE(renderer->takeChangedCameras().empty()) << "handed over once";
}

TEST_F(CoreViewport, LoadingReportsItsProgress) {
  makeRenderer({32, 32});
  std::vector<std::pair<QString, int>> steps;
  renderer->setProgressHandler(
      [&](const QString& text, int done, int total) { steps.emplace_back(text, done * 10 + total); });
  ASSERT_TRUE(renderer->loadScene(sceneFile()));
  // The least scene's own step, then the core's end.
  EXPECT_EQ(steps, (std::vector<std::pair<QString, int>>{{"Loading", 1}, {"Scene ready.", 11}}));
  renderer->setProgressHandler({});
  ASSERT_TRUE(renderer->loadScene(sceneFile()));
  EXPECT_EQ(steps.size(), 2u);
}

TEST_F(CoreViewport, TheSceneFiguresAreTheCoresLoadTimeAndMemoryInUse) {
  makeRenderer({32, 32});
  // A load that takes at least 40 ms, spent in its progress reports.
  renderer->setProgressHandler([](const QString&, int, int) { QThread::msleep(20); });
  const QString scene = sceneFile();
  QElapsedTimer call;
  call.start();
  ASSERT_TRUE(renderer->loadScene(scene));
  const double callSeconds = call.nsecsElapsed() * 1e-9;
  const ViewportRendering::SceneFigures figures = renderer->sceneFigures();
  EXPECT_GE(figures.loadSeconds, 0.04f);
  // The load lies within the call that made it.
  EXPECT_LE(figures.loadSeconds, callSeconds) << "the call took " << callSeconds << " s";
  // The outputs and the scene's buffers live on the adapter.
  EXPECT_GT(figures.memoryBytes, 0);
  EXPECT_EQ(AbsentRenderer().sceneFigures().memoryBytes, 0);
}

// The statistics and the frame's bitmap are the core's: the samples
// accumulated and the final image as a BMP, none before two frames.
TEST_F(CoreViewport, TheRenderStatisticsAndFrameBitmapAreTheCores) {
  makeRenderer({64, 64});
  renderer->setResolution({40, 24});
  EXPECT_TRUE(renderer->frameBitmap().empty());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  const kldx::RenderStats stats = renderer->renderStats();
  EXPECT_EQ(stats.samples, 4u);
  EXPECT_GT(stats.gpuMemoryUsed, 0u);
  const std::vector<uint8_t> bitmap = renderer->frameBitmap();
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(bitmap.data(), static_cast<int>(bitmap.size()), "BMP"));
  const QImage final = renderer->finalImage(false);
  ASSERT_EQ(decoded.size(), final.size());
  for (const QPoint at : {QPoint(0, 0), QPoint(20, 5), QPoint(39, 23)})
    EXPECT_EQ(decoded.pixel(at) & 0xFFFFFFu, final.pixel(at) & 0xFFFFFFu) << at.x() << "," << at.y();
  EXPECT_EQ(AbsentRenderer().renderStats().samples, 0u);
  EXPECT_TRUE(AbsentRenderer().frameBitmap().empty());
}

TEST_F(CoreViewport, AnAppendLoadsIntoTheSceneWithItsPartsMaskAndHandsOnTheScenesRecord) {
  makeRenderer({32, 32});
  scene->loadInfo = {3, 12, {-1, 0, -2}, {1, 4, 2}};
  AppendLoadInfo info;
  EXPECT_TRUE(renderer->appendToScene(sceneFile(), AppendGeometry | AppendLights, {}, info));
  EXPECT_EQ(scene->loads.back().importMask, 10);
  EXPECT_EQ(info.sceneIndex, 3);
  EXPECT_EQ(info.rootId, 12);
  EXPECT_EQ(info.boundsMin, (KUtils::Vector{-1, 0, -2}));
  EXPECT_EQ(info.boundsMax, (KUtils::Vector{1, 4, 2}));
  // A file that is not there keeps the record of the last append.
  EXPECT_FALSE(renderer->appendToScene(folder.filePath("missing.klscene"), 15, {}, info));
  EXPECT_EQ(info.rootId, 12);
}

TEST_F(CoreViewport, StopsAtTheSampleThreshold) {
  makeRenderer({32, 32});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(renderer->renderFrame(3), ViewportRendering::Rendered);
  EXPECT_EQ(renderer->renderFrame(3), ViewportRendering::CompleteOverlay);
  EXPECT_EQ(renderer->samplesRendered(), 3);
}

// The grid settings wait in the core's pending copy and reach the
// composite with the next frame.
TEST_F(CoreViewport, GridOverlaySettingsReachTheCoreAndItsComposite) {
  makeRenderer({32, 32});
  kldx::GridOverlayBlock grid;
  grid.enabled = 1;
  grid.type = 4;
  grid.lineWidth = 3;
  grid.color = {1.0f, 0.5f, 0.0f};
  renderer->setGridOverlay(grid);
  EXPECT_EQ(renderer->core().gizmoSwitches.grid, grid);
  // The scene's first frame is not post-processed.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  ASSERT_FALSE(post->finalPasses.empty());
  EXPECT_EQ(post->finalPasses.back().params.gridLineWidth, 3);
  EXPECT_EQ(post->finalPasses.back().params.gridColor, grid.color);
  EXPECT_TRUE(post->finalPasses.back().params.rasterBorder);
  // Without the overlay the presented image has no border either.
  grid.enabled = 0;
  renderer->setGridOverlay(grid);
  EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_FALSE(post->finalPasses.back().params.rasterBorder);
}

// The program's renderer hands an atlas to its core's gizmo layer, which
// makes the readout's font texture of it.
TEST_F(CoreViewport, TheReadoutFontAtlasReachesTheGizmoLayer) {
  makeDevices({adapter(0x10DE, L"Software GPU")});
  HubTest::makeHub(kldx::defaultHubServices());
  renderer = CoreViewportRendering::create(std::move(hub), {64, 48});
  ASSERT_TRUE(renderer);
  auto* layer = dynamic_cast<kldx::RasterGizmoRenderer*>(renderer->core().gizmoRenderer.get());
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->fontTexture().resource);
  renderer->setGizmoFontAtlas(QImage());
  EXPECT_FALSE(layer->fontTexture().resource);
  QImage atlas(256, 256, QImage::Format_ARGB32);
  atlas.fill(Qt::white);
  renderer->setGizmoFontAtlas(atlas);
  ASSERT_TRUE(layer->fontTexture().resource);
  EXPECT_EQ(layer->fontTexture().width, 256);
  EXPECT_EQ(layer->fontTexture().height, 256);
}

TEST_F(CoreViewport, AFileThatDoesNotExistFailsToLoadWithALogLine) {
  makeRenderer({32, 32});
  const size_t loads = scene->loads.size();
  const QString missing = folder.filePath("missing.klscene");
  EXPECT_FALSE(renderer->loadScene(missing));
  EXPECT_TRUE(log.contains("Failed to load scene '" + missing.toStdString() + "'\n"));
  EXPECT_EQ(scene->loads.size(), loads);
}

TEST_F(CoreViewport, OptionsAreSetByNameInTheirOwnType) {
  makeRenderer({32, 32});
  struct Case {
    const char* name;
    QVariant value;
    bool taken;
  };
  for (const Case& c : {Case{"skip_denoising", true, true}, Case{"noise_threshold", 0.25, true},
                        Case{"num_gi_bounces", 7, true}, Case{"debug_texture_id", 3, true},
                        Case{"num_gi_bounces", "seven", false}, Case{"noise_threshold", "x", false},
                        Case{"no_such_option", 1, false}})
    EXPECT_EQ(renderer->setRendererOption(c.name, c.value), c.taken) << c.name;
  EXPECT_TRUE(option("skip_denoising").asBool());
  EXPECT_FLOAT_EQ(option("noise_threshold").asFloat(), 0.25f);
  EXPECT_EQ(option("num_gi_bounces").asInt(), 7);
  EXPECT_EQ(option("debug_texture_id").asInt(), 3);
}

// The timeline's times reach the scene's animation, and a time that changes
// the scene restarts the accumulation.
TEST_F(CoreViewport, AnimationTimesReachTheScene) {
  makeRenderer({32, 32});
  for (int i = 0; i < 3; ++i) renderer->renderFrame(0);
  renderer->setAnimationTime(2.0, 511);
  EXPECT_EQ(scene->animationTimes, std::vector<double>{2.0});
  EXPECT_EQ(renderer->samplesRendered(), 0);
  renderer->renderFrame(0);
  renderer->setAnimationTime(2.0, 511);
  EXPECT_EQ(scene->animationTimes, (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(renderer->samplesRendered(), 1) << "an unchanged scene keeps its samples";
}

// The scene's animation range becomes the frames that reach its ends at its
// frame rate; without a frame rate or a range there is none.
TEST_F(CoreViewport, TheScenesAnimationRangeIsOfferedInFramesAtItsFrameRate) {
  makeRenderer({32, 32});
  EXPECT_EQ(renderer->animationFrameRange(), std::nullopt);
  scene->timeRange = std::pair{0.4, 2.04};
  EXPECT_EQ(renderer->animationFrameRange(), std::nullopt) << "no frame rate";
  EXPECT_EQ(renderer->animationTimeRange(), (std::pair{0.4, 2.04})) << "seconds need no rate";
  scene->frameRate = 25.0;
  EXPECT_EQ(renderer->animationFrameRange(), (std::pair{10, 51}));
  EXPECT_EQ(renderer->animationFrameRate(), 25.0);
  scene->timeRange = std::pair{-1.0, 1e12};
  EXPECT_EQ(renderer->animationFrameRange(), std::nullopt) << "past the frame numbers";
  scene->timeRange.reset();
  EXPECT_EQ(renderer->animationFrameRange(), std::nullopt);
}

TEST_F(CoreViewport, ViewSettingsReachTheCoresManipulatorAndRestartAccumulation) {
  makeRenderer({64, 48});
  ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  ASSERT_GT(renderer->samplesRendered(), 0);
  kldx::CameraSettingsCache& view = renderer->storeCameraSettings();
  view.gizmo.tool = 3;
  view.gizmo.snapRotationValue = 15.0f;
  view.moveSpeed = 7.0f;
  renderer->restoreCameraSettings();
  EXPECT_EQ(renderer->core().gizmoSettings->tool, 3);
  EXPECT_EQ(renderer->core().gizmoSettings->snapRotationValue, 15.0f);
  EXPECT_EQ(renderer->samplesRendered(), 0);
  EXPECT_GT(scene->camera.changeMarks, 0);
  // A later store reads the values back from where they were written.
  renderer->core().gizmoSettings->tool = 5;
  const kldx::CameraSettingsCache& again = renderer->storeCameraSettings();
  EXPECT_EQ(again.gizmo.tool, 5);
  EXPECT_EQ(again.moveSpeed, 7.0f);
  EXPECT_EQ(again.gizmo.snapRotationValue, 15.0f);
}

// The mouse navigation's moves reach the scene's render camera through the
// core, and each restarts the image.
TEST_F(CoreViewport, NavigationMovesReachTheRenderCameraAndRestartAccumulation) {
  makeRenderer({32, 32});
  const auto renderSome = [this] {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
    ASSERT_EQ(renderer->samplesRendered(), 2);
  };
  renderSome();
  renderer->orbitCamera(20.0f, -5.0f, {0, 0, -400});
  ASSERT_EQ(scene->camera.orbits.size(), 1u);
  EXPECT_EQ(scene->camera.orbits[0], (std::array<float, 2>{20.0f, -5.0f}));
  EXPECT_EQ(scene->camera.cameraMembers.orbitPivot, (KUtils::Vector{0, 0, -400}));
  EXPECT_EQ(renderer->samplesRendered(), 0);
  renderSome();
  renderer->turnCamera(1.0f, 2.0f);
  ASSERT_EQ(scene->camera.turns.size(), 1u);
  EXPECT_EQ(scene->camera.turns[0], (std::array<float, 2>{1.0f, 2.0f}));
  EXPECT_EQ(renderer->samplesRendered(), 0);
  renderSome();
  renderer->setCameraPosition({1, 2, 3});
  EXPECT_EQ(scene->camera.transform.offset, (KUtils::Vector{1, 2, 3}));
  EXPECT_EQ(renderer->samplesRendered(), 0);
  // The up axis flips between Z and Y.
  EXPECT_TRUE(renderer->flipUpAxis());
  EXPECT_EQ(scene->camera.cameraMembers.upAxisZ, 0);
  EXPECT_FALSE(renderer->flipUpAxis());
  EXPECT_EQ(scene->camera.cameraMembers.upAxisZ, 1);
  // Following another scene camera.
  renderSome();
  EXPECT_EQ(renderer->activeSceneCamera(), scene->activeCamera);
  renderer->setActiveSceneCamera(4);
  EXPECT_EQ(scene->activeCamera, 4);
  EXPECT_EQ(renderer->activeSceneCamera(), 4);
  EXPECT_EQ(renderer->samplesRendered(), 0);
}

TEST_F(CoreViewport, DeviceTrackingAndGizmoSettingsReachTheCore) {
  makeRenderer({32, 32});
  kldx::TirselCore& core = renderer->core();
  renderer->setSafeAllocations(true);
  for (const kldx::RenderDevice* device : core.devices) EXPECT_TRUE(device->defaultMemory.safeAllocations());
  renderer->setOptixDenoiserLegacy(true);
  EXPECT_EQ(post->optixModeSwitches, std::vector<bool>{true});

  // Offsets in the tracking's units (0.01 m) into scene units of 0.1 m.
  scene->camera.cameraMembers.metersScale = 0.1f;
  renderer->setTrackingOffsets({90.0f, 0.0f, 0.0f, {150.0f, 0.0f, -50.0f}}, {0.0f, 0.0f, 0.0f, {0.0f, 20.0f, 0.0f}});
  const KUtils::Transform camera = kldx::trackingCalibrationTransform(90, 0, 0, {150, 0, -50}, 0.01f, 0.1f);
  EXPECT_EQ(core.trackingCameraOffset.offset, camera.offset);
  EXPECT_EQ(core.trackingCameraOffset.m[0], camera.m[0]);
  EXPECT_FLOAT_EQ(core.trackingOriginOffset.offset.y, 2.0f);
  renderer->setTrackedFovUsed(false);
  EXPECT_FALSE(scene->camera.cameraMembers.useTrackedFov);
  renderer->setCameraGizmos(false);
  EXPECT_FALSE(core.gizmoSwitches.cameras);
  EXPECT_TRUE(core.gizmoSwitches.lights);
}

TEST_F(CoreViewport, SwitchingDepthReprojectionMakesTheOutputsAgainWithTheDepth) {
  makeRenderer({32, 32});
  kldx::TirselCore& core = renderer->core();
  constexpr uint32_t kDepthReprojection = 0x80000000u;
  ASSERT_EQ(core.outputMask & kDepthReprojection, 0u);
  renderer->setDepthReprojection(true);
  EXPECT_NE(core.outputMask & kDepthReprojection, 0u);
  EXPECT_EQ(core.outputWidth, 32);
  EXPECT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  renderer->setDepthReprojection(false);
  EXPECT_EQ(core.outputMask & kDepthReprojection, 0u);
}

TEST_F(CoreViewport, AHubWithoutACoreMakesNoRenderer) {
  makeHub(false);
  EXPECT_FALSE(CoreViewportRendering::create(std::move(hub), {32, 32}));
}

}  // namespace
