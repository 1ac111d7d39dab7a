// The render core's settings and queries: frame setting limits, denoiser
// modes, output settings, the memory estimate, readiness and statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kldx/tasks/kldx_async_task.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

using kldx::DenoiserBackEnd;
using kldx::OutputSettings;

// Checks the rules the core applies to requested settings before and after resources are made.
// Requests go through setDenoiserType(), applyOutputSettings() or setResolution(); a mode whose
// back-end is unavailable is refused before state changes, while accepted ones set the internal
// size, ask the post-processing chain for resources and create the outputs. The recording scene
// and chain show what was requested and can be made to fail. The rest compares the memory
// estimate, readiness and statistics with figures worked out by hand.
class CoreSettingsTest : public CoreTest {
 protected:
  size_t linesStartingWith(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& line : log.texts()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // Without this only the program's own denoiser can be chosen, so tests of modes 2 to 6 call it
  // first.
  void makeAllAvailable() {
    leastPost->availableBackEnds = {DenoiserBackEnd::OptiX, DenoiserBackEnd::Intel, DenoiserBackEnd::RayReconstruction};
  }

  // Mode 1 is the default because it needs no vendor back-end. Fields not set here, such as
  // offline and the element bits, keep their defaults.
  static OutputSettings settings(int32_t width, int32_t height, int32_t renderWidth, int32_t renderHeight,
                                 int32_t mode = 1) {
    OutputSettings s;
    s.width = width;
    s.height = height;
    s.renderWidth = renderWidth;
    s.renderHeight = renderHeight;
    s.denoiserMode = mode;
    return s;
  }
};

TEST(FrameSettingLimits, ClampsAndSwitchesOffWhatTheDevicesCannotDo) {
  struct Case {
    const char* name;
    size_t devices;
    kldx::FrameSettings in;
    kldx::ReservoirSamplingSettings reservoirIn;
    kldx::FrameSettings out;
    kldx::ReservoirSamplingSettings reservoirOut;
  };
  const auto frame = [](int32_t total, int32_t gi, int32_t refl, int32_t refr, int32_t sss, int32_t rect,
                        int32_t lightCache) {
    kldx::FrameSettings f;
    f.totalBounces = total;
    f.giBounces = gi;
    f.reflectionBounces = refl;
    f.refractionBounces = refr;
    f.sssBounces = sss;
    f.rectLightSampling = rect;
    f.lightCacheOn = lightCache;
    return f;
  };
  const auto reservoir = [](int32_t mode, int32_t regir) {
    kldx::ReservoirSamplingSettings r;
    r.resamplingMode = mode;
    r.regirOn = regir;
    return r;
  };
  // Total and subsurface bounces stop at 31 and the other kinds at 15, so 40 becomes 31 and 16
  // becomes 15. A rect light value of 1 becomes 2, while 0 and 2 stay. A second device switches
  // off resampling, and ReGIR with it; the light cache goes only with the third.
  const Case cases[] = {
      {"in range", 1, frame(8, 4, 4, 4, 7, 0, 1), reservoir(2, 1), frame(8, 4, 4, 4, 7, 0, 1), reservoir(2, 1)},
      {"too many bounces", 1, frame(40, 100, 16, 99, 64, 1, 1), reservoir(1, 1),
       frame(31, 15, 15, 15, 31, 2, 1), reservoir(1, 1)},
      {"resampling off keeps no ReGIR", 1, frame(1, 1, 1, 1, 1, 2, 0), reservoir(0, 1), frame(1, 1, 1, 1, 1, 2, 0),
       reservoir(0, 0)},
      {"two devices", 2, frame(1, 1, 1, 1, 1, 0, 1), reservoir(1, 1), frame(1, 1, 1, 1, 1, 0, 1), reservoir(0, 0)},
      {"three devices", 3, frame(1, 1, 1, 1, 1, 0, 1), reservoir(0, 0), frame(1, 1, 1, 1, 1, 0, 0), reservoir(0, 0)},
  };
  LogCapture log;
  for (const Case& c : cases) {
    kldx::FrameSettings f = c.in;
    kldx::ReservoirSamplingSettings r = c.reservoirIn;
    uint32_t warned = 0;
    kldx::limitFrameSettings(f, r, c.devices, warned);
    EXPECT_EQ(f.totalBounces, c.out.totalBounces) << c.name;
    EXPECT_EQ(f.giBounces, c.out.giBounces) << c.name;
    EXPECT_EQ(f.reflectionBounces, c.out.reflectionBounces) << c.name;
    EXPECT_EQ(f.refractionBounces, c.out.refractionBounces) << c.name;
    EXPECT_EQ(f.sssBounces, c.out.sssBounces) << c.name;
    EXPECT_EQ(f.rectLightSampling, c.out.rectLightSampling) << c.name;
    EXPECT_EQ(f.lightCacheOn, c.out.lightCacheOn) << c.name;
    EXPECT_EQ(r.resamplingMode, c.reservoirOut.resamplingMode) << c.name;
    EXPECT_EQ(r.regirOn, c.reservoirOut.regirOn) << c.name;
  }
  // Each warning is given once while its flag stays set.
  uint32_t warned = 0;
  for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
    kldx::FrameSettings f = frame(1, 1, 1, 1, 1, 0, 1);
    kldx::ReservoirSamplingSettings r = reservoir(1, 1);
    kldx::limitFrameSettings(f, r, 3, warned);
  }
  // Both warning flags are set: three devices exceed the limit of the light cache and that of
  // resampling.
  EXPECT_EQ(warned, 3u);
  const std::vector<std::string> expected{
      "Warning: Light cache is not supported on more than two GPUs.\n",
      "Warning: Disabled RTXDI resampling because it's not supported on multi-GPU setups.\n"};
  std::vector<std::string> lines = log.texts();
  // The cases above wrote to the same capture, so only the last two lines are compared, light
  // cache first.
  lines.erase(lines.begin(), lines.end() - 2);
  EXPECT_EQ(lines, expected);
}

TEST_F(CoreSettingsTest, ResamplingWarningReturnsAfterAFullLoad) {
  // Two devices, because resampling is only switched off when there is more than one.
  makeCore(2);
  const auto limit = [this] {
    kldx::FrameSettings f;
    kldx::ReservoirSamplingSettings r;
    // The settings are made afresh on every call, so resampling is asked for each time and only
    // the flag kept by the core can hold back a second warning.
    r.resamplingMode = 1;
    core->applyFrameSettingLimits(f, r);
    EXPECT_EQ(r.resamplingMode, 0);
  };
  const std::string warning = "Warning: Disabled RTXDI resampling";
  limit();
  limit();
  EXPECT_EQ(linesStartingWith(warning), 1u);
  ASSERT_TRUE(core->loadScene(nullptr, 2, {}));
  limit();
  EXPECT_EQ(linesStartingWith(warning), 1u) << "a partial load keeps the flag";
  // The full import clears the flags, so the next limit warns again and the count reaches 2.
  ASSERT_TRUE(core->loadScene(nullptr, -1, {}));
  limit();
  EXPECT_EQ(linesStartingWith(warning), 2u);
}

TEST_F(CoreSettingsTest, DenoiserModesNeedTheirBackEnds) {
  makeCore();
  // None of the vendors' back-ends: only the program's own denoiser.
  for (int32_t mode : {2, 3, 4, 5, 6}) EXPECT_FALSE(core->setDenoiserType(mode)) << mode;
  // The refusals come before any request for resources, so a refused mode costs nothing and
  // changes nothing.
  EXPECT_TRUE(leastPost->resourceRequests.empty());
  EXPECT_TRUE(core->setDenoiserType(1));
  EXPECT_EQ(leastPost->mode, 1);
  // The interactive denoiser's guides exist now.
  EXPECT_EQ(core->outputMask & 0x0CE00000u, 0x0CE00000u);
  EXPECT_TRUE(core->outputs.output(0, 0, static_cast<uint32_t>(kldx::OutputType::SvgfId)));
  EXPECT_TRUE(core->resetReasons & 1u);
  // The current mode changes nothing.
  const size_t requests = leastPost->resourceRequests.size();
  EXPECT_TRUE(core->setDenoiserType(1));
  // Choosing the current mode returns true without another request.
  EXPECT_EQ(leastPost->resourceRequests.size(), requests);
}

TEST_F(CoreSettingsTest, DenoiserModeScalesTheInternalSize) {
  makeCore();
  // The modes in the table need vendor back-ends and would otherwise be refused before any size is
  // worked out.
  makeAllAvailable();
  struct Case {
    const char* name;
    bool newDriver;
    int32_t renderWidth;
    int32_t mode;
    std::optional<float> scale;
    int32_t requestedWidth;
  };
  // The output is 640 wide. 640 / 325 = 1.97 is close enough to 2 to become 320, but 640 / 337 =
  // 1.9 keeps 337. A scale of 1.5 gives 426.67, cut to 426. With mode 2, the older driver or a
  // scale mode 6 does not take, the width goes to the full 640.
  const Case cases[] = {
      {"ratio 1.97 snaps to 2", true, 325, 5, std::nullopt, 320},
      {"ratio 1.9 stays", true, 337, 5, std::nullopt, 337},
      {"mode 6 takes 2", true, 640, 6, 2.0f, 320},
      {"mode 6 refuses 1.5", true, 640, 6, 1.5f, 640},
      {"mode 5 takes 1.5", true, 640, 5, 1.5f, 426},
      {"old driver", false, 640, 5, 2.0f, 640},
      {"no upscaling without ray reconstruction", true, 320, 2, 2.0f, 640},
  };
  for (const Case& c : cases) {
    // Choosing the mode already in use changes nothing, so each row starts from mode 0; otherwise
    // the rows that repeat mode 5 or 6 would send no request.
    leastPost->mode = 0;
    core->newNvidiaDriver = c.newDriver;
    core->renderWidth = c.renderWidth;
    ASSERT_TRUE(core->setDenoiserType(c.mode, c.scale)) << c.name;
    ASSERT_FALSE(leastPost->resourceRequests.empty());
    const OutputSettings& request = leastPost->resourceRequests.back();
    EXPECT_EQ(request.renderWidth, c.requestedWidth) << c.name;
    EXPECT_EQ(request.width, 640) << c.name;
    // The core must keep the same width that it asked the chain for, or outputs and
    // post-processing would disagree on the size.
    EXPECT_EQ(core->renderWidth, c.requestedWidth) << c.name;
  }
}

TEST_F(CoreSettingsTest, OutputSettingsNeedTheirBackEndsAndLeaveStateOtherwise) {
  makeCore();
  EXPECT_FALSE(core->applyOutputSettings(settings(1280, 720, 1280, 720, 0)));
  // The refused request leaves the former output size in place, so the caller can go on rendering
  // with it.
  EXPECT_EQ(core->outputWidth, 640);
  EXPECT_TRUE(leastPost->resourceRequests.empty());

  ASSERT_TRUE(core->applyOutputSettings(settings(1280, 720, 1280, 720, 1)));
  EXPECT_EQ(core->outputWidth, 1280);
  EXPECT_EQ(core->renderHeight, 720);
  EXPECT_EQ(leastScene->resolution[2], 1280);
  EXPECT_EQ(leastScene->historyClears, 1);
  // Kind 4 was created again at the new size, with 8 bytes a pixel.
  EXPECT_EQ(core->outputs.output(0, 0, 4)->GetDesc().Width, 1280u * 720u * 8u);
  EXPECT_TRUE(core->outputsReady());
}

TEST_F(CoreSettingsTest, HalfWidthRendersFullSizeOnOlderDrivers) {
  makeCore();
  struct Case {
    bool newDriver;
    int32_t renderWidth;
    int32_t expected;
    float mipBias;
  };
  // Exactly half the width is raised to the full 1280 on the older driver, which leaves a bias of
  // 0. The newer one keeps 640, and log2(640 / 1280) is -1. 500 is not half, so it stays even on
  // the older driver.
  for (const Case& c : {Case{false, 640, 1280, 0.0f}, Case{true, 640, 640, -1.0f},
                        Case{false, 500, 500, std::log2(500.0f / 1280.0f)}}) {
    core->newNvidiaDriver = c.newDriver;
    ASSERT_TRUE(core->applyOutputSettings(settings(1280, 720, c.renderWidth, 360)));
    EXPECT_EQ(core->renderWidth, c.expected) << c.renderWidth;
    EXPECT_FLOAT_EQ(kldx::constantFloat(core->frameConstants.render, 152), c.mipBias) << c.renderWidth;
  }
  // The same ratio at a new output size.
  ASSERT_TRUE(core->setResolution(2560, 1440));
  // The ratio comes from the widths, 500 / 1280, and scales both sides: 2560 gives 1000 and 1440
  // gives 562.5, cut to 562. The former height of 360 plays no part.
  EXPECT_EQ(leastPost->resourceRequests.back().renderWidth, 1000);
  EXPECT_EQ(leastPost->resourceRequests.back().renderHeight, 562);
}

TEST_F(CoreSettingsTest, ElementsAndMattesBecomeOptionsAndOutputs) {
  makeCore();
  leastScene->mattes = {"red", "green"};
  OutputSettings s = settings(640, 360, 640, 360);
  s.offline = true;
  s.noDenoising = true;
  // Bit 14 asks for the multimattes and bit 3 for an element, which shows up below as the Lighting
  // output.
  s.elementBits = (1u << 14) | (1u << 3);
  ASSERT_TRUE(core->applyOutputSettings(s));
  EXPECT_EQ(rendererOption("_num_mattes").value().asInt(), 2);
  EXPECT_EQ(rendererOption("_render_element_flags").value().asInt(), static_cast<int32_t>(s.elementBits));
  EXPECT_EQ(core->matteDescriptors, leastScene->mattes);
  EXPECT_EQ(core->outputs.matteTextures.size(), 2u);
  EXPECT_TRUE(core->outputs.output(0, 0, static_cast<uint32_t>(kldx::OutputType::Lighting)));
  // Offline rendering has no overlay.
  EXPECT_FALSE(core->outputs.output(0, 0, static_cast<uint32_t>(kldx::OutputType::Overlay)));
  // Switching denoising off sets the amount to 0 instead of changing the mode, which stays 1.
  EXPECT_EQ(core->postProcessSettings.denoiserAmount, 0.0f);
  EXPECT_TRUE(core->offlineRendering);

  // Without the multimatte bit the scene's mattes are not collected.
  s.elementBits = 0;
  ASSERT_TRUE(core->applyOutputSettings(s));
  // The scene still has its two mattes; the count follows the request, so the matte textures go as
  // well.
  EXPECT_EQ(rendererOption("_num_mattes").value().asInt(), 0);
  EXPECT_TRUE(core->outputs.matteTextures.empty());
}

TEST_F(CoreSettingsTest, FailedPostProcessingResourcesLeaveAFreshChain) {
  makeCore();
  leastPost->resourcesFail = true;
  EXPECT_FALSE(core->applyOutputSettings(settings(1280, 720, 1280, 720)));
  ASSERT_TRUE(core->postProcess);
  // One chain was made at construction and one to replace the chain that failed.
  EXPECT_EQ(postProcessesMade, 2);
  EXPECT_EQ(core->postProcess.get(), leastPost);
  // The failure was set on the first chain, so finding it unset proves that leastPost now points
  // to a new object. Pointers to the old chain must not be used after such a failure.
  EXPECT_FALSE(leastPost->resourcesFail);
  EXPECT_TRUE(leastPost->initCommands);
}

TEST_F(CoreSettingsTest, BrokenSceneFailsTheSettings) {
  makeCore(1, LeastScene::Variant::Broken);
  EXPECT_FALSE(core->applyOutputSettings(settings(640, 360, 640, 360)));
  // The outputs are complete, so it is the scene that makes the call fail.
  EXPECT_TRUE(core->outputsReady());
}

TEST_F(CoreSettingsTest, MemoryEstimateCountsOutputsCopiesMattesAndScene) {
  makeCore();
  // The scene's 10 bytes a pixel include 3 that are reported apart, so 7 go into the total. For
  // the first case that is 10000 × (48 + 7) = 550000, with 30000 in sceneApart.
  leastScene->bytesPerPixel = 10;
  leastScene->bytesApartPerPixel = 3;
  leastScene->mattes = {"a", "b"};
  leastPost->estimate = {111, 222};
  struct Case {
    const char* name;
    OutputSettings settings;
    bool reservoir;
    uint64_t outputBytesPerPixel;
  };
  OutputSettings interactive = settings(100, 100, 100, 100, 0);
  OutputSettings offlineMattes = interactive;
  offlineMattes.offline = true;
  offlineMattes.elementBits = 1u << 14;
  OutputSettings reconstruction = interactive;
  reconstruction.offline = true;
  reconstruction.denoiserMode = 5;
  // Two mattes add 4 bytes each and their sample counts 1. With reservoir resampling the 12-byte
  // kind counts twice, since it then has a second set of its own.
  const Case cases[] = {
      // Kind 0 twice, 2, 3, 4 at 8 bytes; overlay and noise level at 4.
      {"interactive", interactive, false, 16 + 8 + 8 + 8 + 4 + 4},
      {"offline with mattes", offlineMattes, false, 16 + 8 + 8 + 8 + (4 * 2 + 1)},
      {"ray reconstruction", reconstruction, false, 16 + 8 + 8 + 8 + 12 + 8},
      {"ray reconstruction with reservoir", reconstruction, true, 16 + 8 + 8 + 8 + 2 * 12 + 8},
  };
  for (const Case& c : cases) {
    // The reservoir choice is read from the option, not from the settings passed in, so it must be
    // set before the estimate.
    rendererOption("use_rtxdi").setValue(kldx::Variant(c.reservoir));
    const kldx::OutputMemoryEstimate estimate = core->estimateOutputMemory(c.settings);
    EXPECT_EQ(estimate.total, 10000 * (c.outputBytesPerPixel + 10 - 3)) << c.name;
    EXPECT_EQ(estimate.sceneApart, 30000u) << c.name;
    EXPECT_EQ(estimate.postProcessing, (std::array<uint64_t, 2>{111, 222})) << c.name;
    EXPECT_EQ(leastScene->estimateParams.offline, c.settings.offline) << c.name;
  }
  OutputSettings noLightCache = offlineMattes;
  noLightCache.noLightCache = true;
  core->estimateOutputMemory(noLightCache);
  EXPECT_FALSE(leastScene->estimateParams.lightCache);
}

TEST_F(CoreSettingsTest, TwoAdaptersEstimateTwoCopiesAndTheBeautyStaging) {
  makeCore(2);
  const kldx::OutputMemoryEstimate estimate = core->estimateOutputMemory(settings(100, 100, 100, 100, 0));
  // On two adapters every kind owns both sets, so the 40 bytes count twice. With 16 for the
  // staging that makes 96 bytes a pixel, or 960000 for 100 × 100.
  EXPECT_EQ(estimate.total, 10000u * (2 * (8 + 8 + 8 + 8 + 4 + 4) + 16));
  EXPECT_TRUE(core->outputsReady());
  // Readiness covers the staging resources too: losing the one of kind 0 on device 0 is enough.
  core->outputs.sharedOutputTextures[0].reset();
  EXPECT_FALSE(core->outputsReady());
}

TEST_F(CoreSettingsTest, ReadinessNeedsEveryOutputAndMatte) {
  makeCore();
  EXPECT_TRUE(core->outputsReady());
  // Kind 0 owns its second set, so emptying that slot leaves set 0 intact and still makes the
  // outputs incomplete.
  core->outputs.slot(0, 1, 0).reset();
  EXPECT_FALSE(core->outputsReady());
  ASSERT_TRUE(core->createOutputResources());
  // An empty entry counts as a matte that is missing, unlike an empty list, with which the core
  // was ready above.
  core->outputs.matteTextures.emplace_back();
  EXPECT_FALSE(core->outputsReady());
}

TEST_F(CoreSettingsTest, StatisticsOfTwoDevices) {
  makeCore(2);
  core->samplesAccumulated = 0;
  // Stored in microseconds and reported in milliseconds.
  core->lastPostTimeUs = 2500;
  leastScene->geometries = 12;
  const kldx::RenderStats stats = core->getRenderStats();
  EXPECT_EQ(stats.samples, 1u) << "never 0 samples";
  EXPECT_FLOAT_EQ(stats.postMilliseconds, 2.5f);
  EXPECT_GE(stats.renderSeconds, 0.0f);
  EXPECT_EQ(stats.geometryCount, 12u);
  EXPECT_EQ(stats.deviceCount, 2);
  // The two devices have equal shares of 8; the slot after the last device stays 0.
  EXPECT_EQ(stats.deviceShares[0], 8);
  EXPECT_EQ(stats.deviceShares[1], 8);
  EXPECT_EQ(stats.deviceShares[2], 0);
  EXPECT_STREQ(stats.deviceNames[1].data(), devices()[1]->name.ptr());
  EXPECT_EQ(stats.primaryDeviceMemory, devices()[0]->memorySize);
  // Two devices lower the support to 1; a single one gives 2, as the next test shows.
  EXPECT_EQ(core->reservoirResamplingSupport(), 1);

  core->setSafeAllocations(false);
  for (kldx::RenderDevice* device : devices()) EXPECT_FALSE(device->defaultMemory.safeAllocations());
}

// A task that runs until released.
class HeldTask final : public kldx::AsyncTask {
 public:
  explicit HeldTask(std::shared_future<void> release) : release_(std::move(release)) {}
  // Blocks the worker thread until the promise is fulfilled, which keeps the task running for as
  // long as the test wants.
  void execute() override { release_.wait(); }
  // The task frees itself, so it must be created with new and not be touched once it has been
  // submitted.
  void done() override { delete this; }

 private:
  std::shared_future<void> release_;
};

TEST_F(CoreSettingsTest, PendingTasksAreThoseQueuedOrRunning) {
  makeCore();
  EXPECT_FALSE(core->hasPendingTasks());
  EXPECT_EQ(core->reservoirResamplingSupport(), 2);
  std::promise<void> release;
  core->asyncTasks->submit(new HeldTask(release.get_future().share()), nullptr);
  EXPECT_TRUE(core->hasPendingTasks());
  // Has to come before the wait, as the task cannot end until it is released.
  release.set_value();
  // The release only lets the task go on; it may still be running, so the queue is waited for
  // before the last check.
  core->asyncTasks->waitAll(nullptr, 100);
  EXPECT_FALSE(core->hasPendingTasks());
}

}  // namespace
}  // namespace kldx_test
