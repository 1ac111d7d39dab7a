#include <tbb/global_control.h>

#include <array>
#include <filesystem>
#include <chrono>
#include <set>
#include <thread>

#include "core_fixture.h"
#include "gpu/path/path_fog.h"
#include "gpu/presentation.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

using Result = TirselCore::RenderFrameResult;

constexpr int32_t kDriverImageSize = 64;

class FrameDriverTest : public CoreTest {
 protected:
  void makeRoomCore(int adapterCount) { CoreTest::makeRoomCore(adapterCount, kDriverImageSize); }

  std::vector<Result> render(int frames, int32_t sampleLimit = 0) {
    std::vector<Result> results;
    for (int i = 0; i < frames; ++i) results.push_back(core->renderFrame(sampleLimit, nullptr, nullptr));
    return results;
  }

  std::vector<uint8_t> finalImage() {
    std::vector<uint8_t> image(static_cast<size_t>(kDriverImageSize) * kDriverImageSize * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  }

  static constexpr int32_t kLimit = 5;

  // With a sample limit of 5: five frames rendered, then the overlays
  // refreshed while the first device's allocators turn over once, then
  // skipped frames.
  void expectLimitSequence() {
    const int32_t allocators = devices().front()->directWrapper->slotCount();
    std::vector<Result> expected(kLimit, TirselCore::Rendered);
    expected.insert(expected.end(), static_cast<size_t>(allocators), TirselCore::OverlaysAtLimit);
    expected.insert(expected.end(), 2, TirselCore::SkippedAtLimit);
    EXPECT_EQ(render(static_cast<int>(expected.size()), kLimit), expected);
    EXPECT_EQ(core->samplesAccumulated, kLimit);
  }

  // The final image after `frames` frames of a fresh room core.
  std::vector<uint8_t> roomImage(int adapterCount, int frames) {
    makeRoomCore(adapterCount);
    for (Result result : render(frames)) EXPECT_EQ(result, TirselCore::Rendered);
    std::vector<uint8_t> image = finalImage();
    TearDown();
    return image;
  }
};

TEST_F(FrameDriverTest, RoomImageHasDetailAndIsTheSameOnEveryRunAndThreadCount) {
  constexpr int kFrames = 16;
  makeRoomCore(1);
  render(kFrames);
  EXPECT_EQ(core->samplesAccumulated, kFrames);
  const std::vector<uint8_t> image = finalImage();
  std::set<uint32_t> colours;
  for (size_t p = 0; p < image.size(); p += 4) {
    colours.insert(static_cast<uint32_t>(image[p]) | image[p + 1] << 8 | image[p + 2] << 16);
  }
  EXPECT_GT(colours.size(), 16u);

  gpu::PresentedImage png;
  png.width = png.height = kDriverImageSize;
  png.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  png.rgba = image;
  const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(gpu::savePng(png, (folder / "frame_driver_room.png").string()), "");
  TearDown();

  EXPECT_EQ(roomImage(1, kFrames), image);
  const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
  EXPECT_EQ(roomImage(1, kFrames), image);
}

// Two adapters: the per-device workers and the copy thread run beside the
// frame. Not a ThreadSanitizer suite: both adapters' queues trace through
// oneTBB's work stealing, whose library is not instrumented, so the sanitizer
// reports its task hand-over as races; the copy thread's and downloader's
// suites cover those threads under it.
using FrameDriverTwoAdaptersTest = FrameDriverTest;

// Post-processing shows the image gathered in the frame before, so two
// adapters need one frame more for the same picture.
TEST_F(FrameDriverTwoAdaptersTest, TwoAdaptersGiveTheOneAdapterImageAfterTheirFrameOfLatency) {
  const auto beautyAfter = [this](int adapterCount, int frames) {
    makeRoomCore(adapterCount);
    render(frames);
    std::vector<uint8_t> beauty = leastPost->runs.back().beauty;
    EXPECT_EQ(leastPost->runs.back().samples, 6);
    TearDown();
    return beauty;
  };
  const std::vector<uint8_t> one = beautyAfter(1, 6);
  ASSERT_EQ(one.size(), static_cast<size_t>(kDriverImageSize) * kDriverImageSize * 8);
  EXPECT_EQ(beautyAfter(2, 7), one);
}

// Skipped frames at the limit still end the copy run in flight.
TEST_F(FrameDriverTwoAdaptersTest, TwoAdaptersReachTheSampleLimitAlike) {
  makeCore(2);
  expectLimitSequence();
  // Each device's shared fence value grew once per frame that ran the
  // per-device job.
  EXPECT_EQ(core->crossDeviceFenceValues, (std::vector<uint64_t>(2, static_cast<uint64_t>(kLimit))));
}

// The same two adapters for the thread checker: oneTBB, whose library is not
// instrumented, is held to one thread, so no trace hands its work from one
// thread to another through it; the workers, the copy thread and the frame
// still run side by side.
using FrameDriverTwoAdaptersConcurrency = FrameDriverTest;

TEST_F(FrameDriverTwoAdaptersConcurrency, TwoAdaptersWorkersAndCopyThreadGiveTheOneAdapterImage) {
  const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
  const std::vector<uint8_t> one = roomImage(1, 4);
  EXPECT_EQ(roomImage(2, 4), one);
}

// A still gathers the last frame of every device before it is read.
TEST_F(FrameDriverTwoAdaptersTest, StillOfTwoAdaptersIsTheOneAdapterImage) {
  const std::vector<uint8_t> one = roomImage(1, 6);
  EXPECT_EQ(roomImage(2, 6), one);
}

TEST_F(FrameDriverTest, NothingIsPostProcessedOnTheScenesFirstFrame) {
  makeRoomCore(1);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  EXPECT_TRUE(leastPost->runs.empty());
  EXPECT_TRUE(leastPost->finalPasses.empty());
  EXPECT_EQ(leastPost->historyResets, 1);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  ASSERT_EQ(leastPost->runs.size(), 1u);
  EXPECT_EQ(leastPost->runs[0].samples, 2);
  EXPECT_EQ(leastPost->finalPasses.size(), 1u);
}

// Nothing draws an offline image's frames as they are traced: its chain
// runs once, when the image is read, on its last sample, and as a first
// sample's run (the denoisers' and the exposure's frame start there); a
// frame drawn into a target runs it as interactive frames do.
TEST_F(FrameDriverTest, AnOfflineImagesChainRunsOnceWhenTheImageIsRead) {
  makeRoomCore(1);
  render(2);
  core->offlineRendering = true;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    core->resetAccumulation(0x8, false, false);
    const size_t runs = leastPost->runs.size(), passes = leastPost->finalPasses.size();
    render(kLimit + 1, kLimit);
    EXPECT_EQ(leastPost->runs.size(), runs);
    const std::vector<uint8_t> image = finalImage();
    EXPECT_EQ(finalImage(), image);
    ASSERT_EQ(leastPost->runs.size(), runs + 1);
    EXPECT_EQ(leastPost->runs.back().samples, kLimit);
    EXPECT_TRUE(leastPost->runs.back().singleSample);
    EXPECT_EQ(leastPost->finalPasses.size(), passes + 1);
  }
  const ComPtr<ID3D12Resource> target(leastPost->finalImage());
  ASSERT_TRUE(target);
  core->resetAccumulation(0x8, false, false);
  const size_t runs = leastPost->runs.size();
  for (int i = 0; i < 3; ++i) core->renderFrame(kLimit, target, nullptr);
  EXPECT_EQ(leastPost->runs.size(), runs + 3);
  core->offlineRendering = false;
}

TEST_F(FrameDriverTest, SampleLimitRendersThenRefreshesOverlaysThenSkips) {
  makeCore(1);
  expectLimitSequence();

  // A change of the overlays is shown again, without new samples.
  leastScene->gizmos.tool = 3;
  leastScene->gizmoDirty = true;
  const size_t dispatched = leastScene->dispatches.size();
  EXPECT_EQ(core->renderFrame(kLimit, nullptr, nullptr), TirselCore::OverlaysAtLimit);
  ASSERT_EQ(leastScene->dispatches.size(), dispatched + 1);
  EXPECT_EQ(leastScene->dispatches.back().kind, kldx::TraceKind::kOverlaysOnly);
  EXPECT_EQ(core->samplesAccumulated, kLimit);
}

TEST_F(FrameDriverTest, SceneWithoutDescriptorHeapReturnsFourWithoutTracing) {
  makeCore(1, LeastScene::Variant::HeapLess);
  EXPECT_EQ(render(2), (std::vector<Result>{TirselCore::NoDescriptorHeap, TirselCore::NoDescriptorHeap}));
  EXPECT_TRUE(leastScene->dispatches.empty());
  EXPECT_EQ(leastScene->frames, 0);
}

TEST_F(FrameDriverTest, BrokenSceneIsFreedAndFramesReportNotReadyUntilALoad) {
  makeCore(1, LeastScene::Variant::Broken);
  EXPECT_EQ(render(3), (std::vector<Result>(3, TirselCore::NotReady)));
  EXPECT_EQ(leastScene->brokenReleases, 1);
  EXPECT_TRUE(leastScene->dispatches.empty());
  ASSERT_TRUE(core->loadScene(nullptr, -1, {}));
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
}

TEST_F(FrameDriverTest, RemovedDeviceIsReportedWhileFramesGoOn) {
  makeCore(1);
  kldx::suppressErrorBoxes = true;
  ID3D12Device* device = devices().front()->device.get();
  gpu::testing::removeDevice(device, DXGI_ERROR_DEVICE_HUNG);
  render(2);
  EXPECT_EQ(core->samplesAccumulated, 2);
  int reports = 0;
  for (const std::string& text : log.texts()) {
    if (text.find("(0x887A0006)") != std::string::npos && text.find("kldx::TirselCore::renderFrame") != std::string::npos) {
      ++reports;
    }
  }
  EXPECT_EQ(reports, 2);
  // The software GPU's own notes of the removal.
  gpu::testing::takeMessages(device);
}

// Each scene report restarts accumulation with its own reason.
TEST_F(FrameDriverTest, SceneChangesRestartAccumulationWithTheirReasons) {
  struct Case {
    const char* name;
    std::function<void(LeastScene&)> change;
    uint32_t reason;
  };
  const std::vector<Case> cases{
      {"scene update", [](LeastScene& s) { s.nextUpdate.change = 1; }, 0x10},
      {"camera motion", [](LeastScene& s) { s.cameraMoves = true; }, 0x2},
      {"objects changed", [](LeastScene& s) { s.nextObjects.changed = true; }, 0x4},
      {"objects moved", [](LeastScene& s) { s.nextObjects.moved = true; }, 0x100},
      {"camera view", [](LeastScene& s) { s.view.block[7] += 0.5f; }, 0x20},
      {"field of view", [](LeastScene& s) { s.view.fovDegrees += 1.0f; }, 0x20},
  };
  makeCore(1);
  render(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(core->samplesAccumulated, 3);
    core->resetReasons = 0;
    c.change(*leastScene);
    core->prepareFrame();
    EXPECT_EQ(core->samplesAccumulated, 0);
    EXPECT_EQ(core->resetReasons, c.reason);
    render(3);
  }
}

// Interactive frames measure motion from the frame before: each copies the
// camera after its update. An offline image measures it from the image
// before: its first frame copies the camera before the update, its later
// samples hold every previous record.
TEST_F(FrameDriverTest, AnOfflineImageHoldsItsMotionOverItsSamples) {
  makeCore(1);
  render(2);
  EXPECT_EQ(leastScene->cameraCopies, 2);
  EXPECT_FALSE(leastScene->motionHeld);
  core->offlineRendering = true;
  core->resetAccumulation(0x8, false, false);
  EXPECT_EQ(leastScene->cameraCopies, 2);
  render(1);
  EXPECT_EQ(leastScene->cameraCopies, 3);
  EXPECT_FALSE(leastScene->motionHeld);
  render(3);
  EXPECT_EQ(leastScene->cameraCopies, 3);
  EXPECT_TRUE(leastScene->motionHeld);
  // The next image starts from this one's records.
  core->resetAccumulation(0x8, false, false);
  render(1);
  EXPECT_EQ(leastScene->cameraCopies, 4);
  EXPECT_FALSE(leastScene->motionHeld);
  core->offlineRendering = false;
  render(1);
  EXPECT_EQ(leastScene->cameraCopies, 5);
  EXPECT_FALSE(leastScene->motionHeld);
}

// The renderer's tracing and light options reach the render constants the
// path tracer reads and the scene's light list; changing them restarts
// accumulation.
TEST_F(FrameDriverTest, TracingAndLightOptionsReachTheRenderConstantsAndTheScene) {
  namespace word = gpu::shaders::TracingWord;
  makeCore(1);
  render(3);
  const auto& render = core->frameConstants.render;
  EXPECT_EQ(render[word::kSet], 1u);
  EXPECT_EQ(render[word::kGiOn], 1u);
  EXPECT_EQ(render[word::kGiBounces], 2u);
  EXPECT_EQ(render[word::kRefractionBounces], 8u);
  EXPECT_EQ(kldx::constantFloat(render, word::kSecondaryClamp), 200.0f);
  EXPECT_TRUE(leastScene->lightOptions.lightsEnabled);
  ASSERT_EQ(core->samplesAccumulated, 3);

  rendererOption("num_gi_bounces").setValue(kldx::Variant(int32_t{4}));
  rendererOption("clamp_sec_intensity").setValue(kldx::Variant(false));
  rendererOption("enable_lights").setValue(kldx::Variant(false));
  rendererOption("enable_light_tree").setValue(kldx::Variant(false));
  kldx::Variant multiplier;
  multiplier.setFloat(2.5f);
  rendererOption("global_light_mult").setValue(multiplier);
  core->optionsChanged = true;
  this->render(1);
  EXPECT_EQ(core->samplesAccumulated, 1);
  EXPECT_EQ(render[word::kGiBounces], 4u);
  EXPECT_EQ(kldx::constantFloat(render, word::kSecondaryClamp), 0.0f);
  EXPECT_FALSE(leastScene->lightOptions.lightsEnabled);
  EXPECT_FALSE(leastScene->lightOptions.treeEnabled);
  EXPECT_EQ(leastScene->lightOptions.globalLightMult, 2.5f);
}

// The displacement options reach the scene's top level at every frame:
// the variable rate as a flag, the quality clamped to 0 to 3.
TEST_F(FrameDriverTest, DisplacementOptionsReachTheScene) {
  makeCore(1);
  leastScene->displacementOptions = {false, -1};
  render(1);
  EXPECT_EQ(leastScene->displacementOptions, (std::pair<bool, int32_t>{true, 2}));
  rendererOption("displacement_variable_tessellation").setValue(kldx::Variant(false));
  rendererOption("displacement_tessellation").setValue(kldx::Variant(int32_t{3}));
  render(1);
  EXPECT_EQ(leastScene->displacementOptions, (std::pair<bool, int32_t>{false, 3}));
}

// The scattering fog reaches the render constants the path tracer reads it
// from, its distances in scene units; off, its words are all zero.
TEST_F(FrameDriverTest, TheScatteringFogReachesTheRenderConstants) {
  namespace word = gpu::shaders::FogWord;
  makeCore(1);
  render(1);
  const auto& render = core->frameConstants.render;
  for (UINT w = word::kOn; w <= word::kMaxSteps; ++w) EXPECT_EQ(render[w], 0u) << w;
  const auto number = [](float v) {
    kldx::Variant value;
    value.setFloat(v);
    return value;
  };
  rendererOption("scatter_fog_enable").setValue(kldx::Variant(true));
  rendererOption("scatter_fog_distance_meters").setValue(number(5));
  rendererOption("scatter_fog_height_meters").setValue(number(2));
  rendererOption("scatter_fog_affect_sec_rays").setValue(kldx::Variant(true));
  core->optionsChanged = true;
  this->render(1);
  const float metres = core->renderOptions->metersPerSceneUnit;
  EXPECT_EQ(render[word::kOn], 1u);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kDensity), metres / 5);
  // The default transparency 0.375 gives an extinction of the density.
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kExtinction + 1), metres / 5);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kHeight), 2 / metres);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kColour), 0.85f);
  EXPECT_EQ(render[word::kSecondaryRays], 1u);
  EXPECT_EQ(render[word::kGi], 0u);
  EXPECT_EQ(render[word::kMaxSteps], 80u);
  rendererOption("scatter_fog_enable").setValue(kldx::Variant(false));
  core->optionsChanged = true;
  this->render(1);
  for (UINT w = word::kOn; w <= word::kMaxSteps; ++w) EXPECT_EQ(render[w], 0u) << w;
}

// The simple fogs reach their words, their colours as the camera shows
// them after its exposure; the smoke and the ground fog come with their
// texture modes, the scene's graph words with mode 2 only.
TEST_F(FrameDriverTest, TheSimpleFogsAndTheScatteringFogsTexturesReachTheRenderConstants) {
  namespace simple = gpu::shaders::SimpleFogWord;
  namespace word = gpu::shaders::FogWord;
  makeCore(1);
  leastScene->fogGraphs = {40, 3, 6, 90, 9, 12, -1};
  render(1);
  const auto& render = core->frameConstants.render;
  const auto value = [](float v) {
    kldx::Variant number;
    number.setFloat(v);
    return number;
  };
  const auto colour = [](float r, float g, float b) {
    kldx::Variant c;
    c.resetType(kldx::Variant::Type::Color);
    c.asColor() = KUtils::Color{r, g, b};
    return c;
  };
  for (UINT w = simple::kOn; w < simple::kOn + 2 * simple::kStride; ++w) EXPECT_EQ(render[w], 0u) << w;
  for (UINT k = 0; k < 7; ++k) EXPECT_EQ(static_cast<int32_t>(render[word::kDensityGraph + k]), -1) << k;

  rendererOption("fog_enable_2").setValue(kldx::Variant(true));
  rendererOption("fog_range_km_2").setValue(value(2));
  rendererOption("fog_height_meters_2").setValue(value(30));
  rendererOption("fog_max_opacity_2").setValue(value(0.5f));
  rendererOption("fog_color_2").setValue(colour(0.2f, 0.4f, 0.8f));
  rendererOption("scatter_fog_enable").setValue(kldx::Variant(true));
  rendererOption("scatter_fog_tex_mode").setValue(kldx::Variant(int32_t{1}));
  rendererOption("scatter_fog_tex_ground_fog_distance").setValue(value(4));
  core->optionsChanged = true;
  this->render(1);
  const float metres = core->renderOptions->metersPerSceneUnit;
  const size_t second = simple::kStride;
  EXPECT_EQ(render[simple::kOn], 0u);
  EXPECT_EQ(render[simple::kOn + second], 1u);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, simple::kDensity + second),
                  static_cast<float>(std::log(10.0) / (2000.0 / metres)));
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, simple::kHeight + second), 30 / metres);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, simple::kOpacity + second), 0.5f);
  const auto& frame = core->frameConstants.frame;
  const float e = std::exp2(kldx::constantFloat(frame, 1));
  for (size_t c = 0; c < 3; ++c) {
    const float shown = 0.2f * static_cast<float>(1u << c);
    EXPECT_FLOAT_EQ(kldx::constantFloat(render, simple::kColour + 3 + c), shown / (e * kldx::constantFloat(frame, 4 + c)));
    EXPECT_EQ(render[simple::kColour + c], 0u);
  }
  // Mode 1: the smoke by its defaults and the ground fog; no graphs.
  EXPECT_EQ(render[word::kSmokeIterations], 2u);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kSmokeSize), 0.5f / metres);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kSmokeExponent), 1.5f);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kGroundDensity), metres / 4);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kGroundHeight), 0.25f / metres);
  EXPECT_FLOAT_EQ(kldx::constantFloat(render, word::kTransparencyExponent), 1.0f);
  for (UINT k = 0; k < 7; ++k) EXPECT_EQ(static_cast<int32_t>(render[word::kDensityGraph + k]), -1) << k;

  // Mode 2: the scene's graphs and no smoke; ground fog off leaves its
  // density 0.
  rendererOption("scatter_fog_tex_mode").setValue(kldx::Variant(int32_t{2}));
  rendererOption("scatter_fog_tex_enable_ground_fog").setValue(kldx::Variant(false));
  core->optionsChanged = true;
  this->render(1);
  EXPECT_EQ(render[word::kSmokeIterations], 0u);
  EXPECT_EQ(render[word::kGroundDensity], 0u);
  for (UINT k = 0; k < 7; ++k) {
    EXPECT_EQ(static_cast<int32_t>(render[word::kDensityGraph + k]), leastScene->fogGraphs[k]) << k;
  }
  // Mode 0: neither.
  rendererOption("scatter_fog_tex_mode").setValue(kldx::Variant(int32_t{0}));
  rendererOption("scatter_fog_tex_enable_ground_fog").setValue(kldx::Variant(true));
  core->optionsChanged = true;
  this->render(1);
  EXPECT_EQ(render[word::kGroundDensity], 0u);
  EXPECT_EQ(render[word::kTransparencyExponent], 0u);
  EXPECT_EQ(static_cast<int32_t>(render[word::kDensityGraph]), -1);
}

// A scene update that reports the render camera moved by the animation or
// changed by a live-link host tells the application's camera sync, once
// per such frame, whatever else changed; other updates do not.
TEST_F(FrameDriverTest, ACameraMovedFromOutsideCallsTheCameraChangedCallback) {
  makeCore(1);
  render(1);
  std::vector<int> calls;
  core->cameraChangedCallback = [](void* userData, int changed) {
    static_cast<std::vector<int>*>(userData)->push_back(changed);
  };
  core->cameraChangedUserData = &calls;
  struct Case {
    int32_t change;
    bool animated;
    bool liveLink;
    size_t callsAfter;
  };
  for (const Case& c : {Case{1, false, false, 0}, Case{2, false, false, 0}, Case{0, true, false, 1},
                        Case{2, false, true, 2}, Case{0, true, true, 3}, Case{0, false, false, 3}}) {
    leastScene->nextUpdate.change = c.change;
    leastScene->nextUpdate.cameraMovedByAnimation = c.animated;
    leastScene->nextUpdate.cameraChangedByLiveLink = c.liveLink;
    core->prepareFrame();
    EXPECT_EQ(calls.size(), c.callsAfter) << c.change << c.animated << c.liveLink;
  }
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
}

// Every frame tells the scene, before its set-up, whether it belongs to an
// offline animation: an offline render with a sequence frame rate.
TEST_F(FrameDriverTest, EachFrameTellsTheSceneWhetherItIsOfAnOfflineAnimation) {
  makeCore(1);
  struct Case {
    bool offline;
    float fps;
    bool animation;
  };
  for (const Case& c : {Case{false, 0.0f, false}, Case{true, 0.0f, false}, Case{false, 24.0f, false},
                        Case{true, 24.0f, true}, Case{true, 0.0f, false}}) {
    core->offlineRendering = c.offline;
    core->sequenceFps = c.fps;
    leastScene->offlineAnimationFlags.clear();
    render(1);
    ASSERT_FALSE(leastScene->offlineAnimationFlags.empty());
    EXPECT_EQ(leastScene->offlineAnimationFlags.back(), c.animation) << c.offline << " " << c.fps;
  }
}

// Written every frame, with the per-frame record: the camera a frame traces
// reaches the devices on that frame. A change of the camera's exposure
// restarts accumulation.
TEST_F(FrameDriverTest, FrameConstantsAreUploadedEveryFrameAndAnExposureChangeRestarts) {
  makeCore(1);
  render(3);
  core->prepareFrame();
  const int32_t uploads = leastScene->frameUploads;
  core->prepareFrame();
  EXPECT_EQ(leastScene->frameUploads, uploads + 1);
  EXPECT_EQ(core->samplesAccumulated, 3);
  leastScene->view.exposure.exposureMode = 1;
  leastScene->view.exposure.whiteBalance = KUtils::Color{1.0f, 0.5f, 0.25f};
  core->prepareFrame();
  EXPECT_EQ(leastScene->frameUploads, uploads + 2);
  EXPECT_EQ(core->samplesAccumulated, 0);
  ASSERT_EQ(leastScene->uploadedFrame.size(), 36u);
  EXPECT_EQ(leastScene->uploadedFrame, std::vector<uint32_t>(core->frameConstants.frame.begin(),
                                                             core->frameConstants.frame.end()));
  // Red gets the least of the inverse white balance.
  EXPECT_LT(kldx::constantFloat(core->frameConstants.frame, 4), kldx::constantFloat(core->frameConstants.frame, 6));
}

// The rate is measured over at least half a second and reaches the scene
// in the frame after the measurement.
TEST_F(FrameDriverTest, MeasuredFrameRateReachesTheSceneEveryFrame) {
  makeCore(1);
  render(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  render(1);
  const float measured = core->getRenderStats().framesPerSecond;
  // One frame in a little over 0.6 seconds.
  EXPECT_GT(measured, 0.5f);
  EXPECT_LT(measured, 2.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(leastScene->measuredFrameRate), measured);
}

// 0 while the gizmos are idle; 2 on a change; then 0 on the first quiet
// frame of a movement and 1 after.
TEST_F(FrameDriverTest, InteractionStateFollowsTheGizmos) {
  makeCore(1);
  struct Step {
    int32_t tool;
    bool dirty;
    int32_t state;
  };
  const std::vector<Step> steps{{0, false, 0}, {2, true, 2}, {2, false, 2}, {2, false, 1}, {0, false, 0}};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    leastScene->gizmos.tool = steps[i].tool;
    leastScene->gizmoDirty = steps[i].dirty;
    core->prepareFrame();
    EXPECT_EQ(core->interactionState, steps[i].state);
    EXPECT_EQ(leastScene->uploadedFrame.at(28), static_cast<uint32_t>(steps[i].state));
  }
}

// A renderer option the traced image depends on restarts its samples, with
// a gizmo refresh and a light-cache clear; a debug view's own settings do
// not, but entering or leaving the view does.
TEST_F(FrameDriverTest, ARendererOptionChangeRestartsTheSamples) {
  makeCore(1);
  struct Change {
    const char* key;
    kldx::Variant value;
    bool restarts;
  };
  const Change changes[] = {{"num_gi_bounces", kldx::Variant(5), true},
                            {"debug_mc_grid_size", kldx::Variant(9), false},
                            {"debug_mode", kldx::Variant(1), true},
                            {"debug_mode", kldx::Variant(0), true}};
  for (const Change& c : changes) {
    render(2);
    core->resetReasons = 0;
    core->clearLightCache = false;
    const int32_t before = core->samplesAccumulated;
    kldx::Property* option = core->renderOptions->properties().find(c.key);
    ASSERT_TRUE(option) << c.key;
    option->setValue(c.value);
    EXPECT_EQ(core->samplesAccumulated, c.restarts ? 0 : before) << c.key;
    EXPECT_EQ((core->resetReasons & 4) != 0, c.restarts) << c.key;
    EXPECT_EQ(core->clearLightCache, c.restarts) << c.key;
  }
}

// Only the renderer options' own descriptions that keep their value count.
TEST_F(FrameDriverTest, KeepOnResetRendererOptionsAreTold) {
  makeCore(1);
  kldx::PropertyList& options = core->renderOptions->properties();
  kldx::Property* option = nullptr;
  for (int i = 0; i < options.count() && !option; ++i) {
    if ((options.at(i)->desc().flags & kldx::PropertyDesc::KeepOnReset) == 0) option = options.at(i);
  }
  ASSERT_TRUE(option);
  kldx::PropertyDesc* render = registry.findDescription(core->renderOptions->owner().group(), option->desc().key.ptr());
  kldx::PropertyDesc* post = registry.findDescription(core->postProcessOptions->owner().group(), "bloom_on");
  ASSERT_TRUE(render && post);
  EXPECT_FALSE(kldx::isKeepOnResetRendererOption(*option));
  render->flags |= kldx::PropertyDesc::KeepOnReset;
  post->flags |= kldx::PropertyDesc::KeepOnReset;
  EXPECT_TRUE(kldx::isKeepOnResetRendererOption(*option));
  EXPECT_FALSE(kldx::isKeepOnResetRendererOption(postOption("bloom_on")));
  const kldx::Property loose(*render, nullptr);
  EXPECT_FALSE(kldx::isKeepOnResetRendererOption(loose));
}

// Every frame runs the residency pass with the renderer options' texture
// switches; the frame after the one that restarted the image is its first
// pass.
TEST_F(FrameDriverTest, EachFrameRunsTheTextureResidencyPassWithTheTextureSwitches) {
  makeRoomCore(1);
  rendererOption("enable_dynamic_textures").setValue(kldx::Variant(false));
  render(3);
  ASSERT_EQ(residencyRequests.size(), 3u);
  EXPECT_EQ(core->samplesAccumulated, 3);
  EXPECT_FALSE(residencyRequests[0].firstPass);
  EXPECT_TRUE(residencyRequests[1].firstPass);
  EXPECT_FALSE(residencyRequests[2].firstPass);
  for (const kldx::TextureResidencyRequest& request : residencyRequests) {
    EXPECT_FALSE(request.dynamicTextures);
    EXPECT_TRUE(request.useMinMipThreshold);
    EXPECT_FALSE(request.fastMipUpdates);
  }
}

// Every frame waits for the queued textures; the frame after an image's
// first sample hands each device's mip feedback over, the first device's
// resetting the source, before that frame's residency pass.
TEST_F(FrameDriverTwoAdaptersTest, TheFirstSamplesMipFeedbackOfEveryDeviceReachesTheResidencyPass) {
  makeRoomCore(2);
  render(3);
  EXPECT_EQ(textureWaits, 3);
  const std::vector<FeedbackHandOver> second{{true, 9, 5, 1}, {false, 9, 10, 1}};
  EXPECT_EQ(textureFeedback, second);
  // A restart of the image: its first sample is handed over again.
  residencyOutcome = {true, true};
  render(2);
  EXPECT_EQ(core->samplesAccumulated, 2);
  const std::vector<FeedbackHandOver> again{{true, 9, 5, 4}, {false, 9, 10, 4}};
  ASSERT_EQ(textureFeedback.size(), 4u);
  EXPECT_EQ(std::vector<FeedbackHandOver>(textureFeedback.begin() + 2, textureFeedback.end()), again);
}

// Finer levels made resident restart the image with reason 0x40; a reset
// asked for without a change of GPU memory is ignored.
TEST_F(FrameDriverTest, FinerResidentTextureLevelsRestartTheImageOnlyWithAMemoryChange) {
  makeRoomCore(1);
  render(3);
  ASSERT_EQ(core->samplesAccumulated, 3);
  struct ResidencyStep {
    kldx::TextureResidencyOutcome outcome;
    int32_t samplesAfter;
  };
  const std::array<ResidencyStep, 3> steps{{{{false, true}, 4}, {{true, false}, 5}, {{true, true}, 1}}};
  for (const ResidencyStep& step : steps) {
    residencyOutcome = step.outcome;
    render(1);
    EXPECT_EQ(core->samplesAccumulated, step.samplesAfter);
  }
  EXPECT_EQ(core->previousResetReasons, 0x40u);
}

// The application's grid settings reach the composite while the overlay is
// on; a change (even of the line width alone) keeps a frame at the sample
// limit from being skipped, the same block again does not.
TEST_F(FrameDriverTest, AGridOverlayChangeRedrawsAtTheSampleLimitAndReachesTheComposite) {
  makeRoomCore(1);
  expectLimitSequence();
  const auto allocators = static_cast<size_t>(devices().front()->directWrapper->slotCount());
  kldx::GridOverlayBlock grid;
  grid.enabled = 1;
  grid.type = 1;
  grid.lineWidth = 7;
  grid.color = {0.25f, 0.5f, 1.0f};
  core->setGridOverlaySettings(grid);
  EXPECT_EQ(core->gizmoSwitches.grid, grid);
  leastPost->finalPasses.clear();
  // The changed frame, then the allocators turn over once more.
  std::vector<Result> expected(allocators + 1, TirselCore::OverlaysAtLimit);
  expected.push_back(TirselCore::SkippedAtLimit);
  EXPECT_EQ(render(static_cast<int>(expected.size()), kLimit), expected);
  ASSERT_EQ(leastPost->finalPasses.size(), allocators + 1);
  for (const LeastPostProcessing::FinalPass& pass : leastPost->finalPasses) {
    EXPECT_EQ(pass.params.gridLineWidth, 7);
    EXPECT_EQ(pass.params.gridColor, grid.color);
  }

  core->setGridOverlaySettings(grid);
  EXPECT_EQ(render(1, kLimit), std::vector<Result>{TirselCore::SkippedAtLimit});
  grid.lineWidth = 9;
  core->setGridOverlaySettings(grid);
  EXPECT_EQ(render(1, kLimit), std::vector<Result>{TirselCore::OverlaysAtLimit});
  EXPECT_EQ(leastPost->finalPasses.back().params.gridLineWidth, 9);

  // Switched off: one more redraw, and the composite gets no grid.
  grid.enabled = 0;
  core->setGridOverlaySettings(grid);
  EXPECT_EQ(render(1, kLimit), std::vector<Result>{TirselCore::OverlaysAtLimit});
  EXPECT_EQ(leastPost->finalPasses.back().params.gridLineWidth, 1);
  EXPECT_EQ(leastPost->finalPasses.back().params.gridColor, (std::array<float, 3>{}));
}

}  // namespace
}  // namespace kldx_test
