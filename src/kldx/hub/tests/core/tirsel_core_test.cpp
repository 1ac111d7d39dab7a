// The render core built on a hub of software adapters: construction, the
// shared fences of several devices, the constant defaults and the option
// observer.
#include "kldx/hub/core/tirsel_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

// The core comes from the fixture's makeCore(), which goes through the hub, so this also covers
// the hub handing its data and the post-processing switch to the core.
TEST_F(CoreTest, ConstructionLogsItsStepsInOrderAndWiresItsNeighbours) {
  makeCore();
  std::vector<std::string> steps;
  // The log is walked in order and a step is recorded for each line that begins with a known
  // prefix. A step logged twice, left out or out of turn therefore fails the comparison, while
  // other lines are ignored and the text after the prefix is free to vary.
  for (const std::string& line : log.texts()) {
    for (const char* prefix : {"Initializing denoiser and post-processing took ", "new Scene time : ",
                               "Creating output resources took ", "Tirsel core initialized in "}) {
      if (line.rfind(prefix, 0) == 0) steps.push_back(prefix);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"Initializing denoiser and post-processing took ", "new Scene time : ",
                                             "Creating output resources took ", "Tirsel core initialized in "}));

  ASSERT_TRUE(leastPost);
  // The fixture asks the hub for a core with post-processing and turns that true into the flag 1.
  EXPECT_EQ(leastPost->flag, 1);
  EXPECT_EQ(leastPost->initCommands, devices()[0]->directWrapper.get());
  ASSERT_TRUE(core->graphicsWrapper);
  EXPECT_EQ(leastPost->initGraphics, core->graphicsWrapper.get());
  // 12 is the second argument the fixture gives its LeastPostProcessing, so the slot has to come
  // from there.
  EXPECT_EQ(core->descriptorSlot, 12);
  ASSERT_TRUE(leastScene);
  EXPECT_EQ(std::vector<int32_t>(std::begin(leastScene->resolution), std::end(leastScene->resolution)),
            (std::vector<int32_t>{640, 360, 640, 360}));
  // Addresses are compared, not contents: the scene has to see the core's own option set, since a
  // copy would miss later changes.
  EXPECT_EQ(leastScene->rendererOptions, &core->renderOptions->properties());
  EXPECT_EQ(kldx::defaultDevice, devices()[0]->device.get());
  EXPECT_EQ(core->primaryDeviceMemory, devices()[0]->memorySize);
  EXPECT_TRUE(core->asyncTasks);
  // The machine's NvAPI reports a driver above 530.00.
  EXPECT_TRUE(core->newNvidiaDriver);
  // A single device has no other to wait for, so neither table gets an entry. With two devices
  // they hold four and two.
  EXPECT_TRUE(core->crossDeviceFences.empty());
  EXPECT_TRUE(core->crossDeviceFenceValues.empty());
}

TEST_F(CoreTest, PostProcessingMayChooseTheRenderSize) {
  // The hub and core are built by hand because the fixture's factory makes post-processing that
  // names no size of its own.
  makeDevices({adapter(0x10DE, L"Software GPU")});
  makeHub(fakeServices(events));
  kldx::CoreServices coreServices;
  coreServices.makePostProcess = [](int32_t flag) { return std::make_unique<LeastPostProcessing>(flag, 0, 320, 180); };
  // This core is a local and so is destroyed before the fixture's TearDown runs, while the member
  // core stays empty throughout.
  TirselCore made(640, 360, hub->data(), 0, std::move(coreServices));
  EXPECT_EQ(made.renderWidth, 320);
  EXPECT_EQ(made.renderHeight, 180);
  // Only the render size follows the post-processing choice; the output keeps the size the core
  // was asked for.
  EXPECT_EQ(made.outputWidth, 640);
  EXPECT_EQ(made.outputHeight, 360);
}

TEST_F(CoreTest, TwoDevicesShareOneFenceEachOpenedOnTheOther) {
  makeCore(2);
  // The fences form a flattened square table: row i is the device that owns the fence, column j
  // the device it is opened on, at index i * 2 + j. Entries 0 and 3 are the owners' own, entry 1
  // is device 0's fence on device 1, and entry 2 the reverse. The values hold one counter per
  // device.
  ASSERT_EQ(core->crossDeviceFences.size(), 4u);
  EXPECT_EQ(core->crossDeviceFenceValues, (std::vector<uint64_t>{0, 0}));
  for (size_t i = 0; i < 2; ++i) {
    for (size_t j = 0; j < 2; ++j) ASSERT_TRUE(core->crossDeviceFences[i * 2 + j]) << i << "," << j;
  }
  // A value signalled on a device's own fence is what the other device sees.
  for (size_t i = 0; i < 2; ++i) {
    const size_t other = 1 - i;
    // The two entries of a row are different interface pointers although they stand for the same
    // fence.
    EXPECT_NE(core->crossDeviceFences[i * 2 + i].get(), core->crossDeviceFences[i * 2 + other].get());
    // The values differ by row, 5 for device 0 and 6 for device 1, so a fence opened from the
    // wrong row would report the wrong number.
    ASSERT_EQ(core->crossDeviceFences[i * 2 + i]->Signal(5 + i), S_OK);
    EXPECT_EQ(core->crossDeviceFences[i * 2 + other]->GetCompletedValue(), 5 + i);
  }
}

TEST_F(CoreTest, ConstantSetsHoldTheirDefaults) {
  makeCore();
  struct Word {
    size_t index;
    float value;
  };
  // The sets are arrays of 32-bit words, and constantFloat reads one of them as a float. Exact
  // equality is right here because the defaults are stored and read back without arithmetic.
  const auto expectFloats = [](const auto& words, std::initializer_list<Word> expected, const char* record) {
    for (const Word& w : expected) {
      EXPECT_EQ(kldx::constantFloat(words, w.index), w.value) << record << " word " << w.index;
    }
  };
  // The words are unsigned, so a default of -1 is held as 0xFFFFFFFF and needs the cast to compare
  // as -1.
  const auto ints = [](const auto& words, size_t index) { return static_cast<int32_t>(words[index]); };

  for (const kldx::CoreConstantSet* set : {&core->frameConstantsPrev, &core->frameConstants}) {
    // Among the words checked, the two sets differ only in 44 and 45: 0.8 and 0.9 in the current
    // set, 1.0 in the previous one.
    const bool current = set == &core->frameConstants;
    expectFloats(set->render,
                 {{3, 1.0f}, {7, 0.5f}, {8, 0.1f}, {36, 0.05f}, {37, 0.9f}, {44, current ? 0.8f : 1.0f},
                  {45, current ? 0.9f : 1.0f}, {46, 1.0f}, {47, 1.0f}, {140, 0.001f}, {142, 200.0f},
                  {144, -1.0f}, {148, 0.04f}},
                 "render");
    for (size_t i : {9, 12, 16, 141, 158}) EXPECT_EQ(ints(set->render, i), 1) << i;
    EXPECT_EQ(ints(set->render, 13), 5);
    EXPECT_EQ(ints(set->render, 24), 16);
    EXPECT_EQ(ints(set->render, 149), 256);
    for (size_t i : {51, 53, 66, 120, 121, 122, 123, 124, 125, 126}) EXPECT_EQ(ints(set->render, i), -1) << i;
    // Compared as raw words, so a float of -0.0 would fail too.
    for (size_t i : {0, 1, 2, 52, 65, 127, 183}) EXPECT_EQ(set->render[i], 0u) << i;

    expectFloats(set->frame, {{2, 1.0f}, {4, 1.0f}, {7, 1.0f}, {16, 1.0f}, {3, 0.0f}}, "frame");
    EXPECT_EQ(ints(set->frame, 14), 1);
    expectFloats(set->occlusion, {{3, 1.0f}, {7, 1.0f}, {2, 0.0f}, {8, 0.0f}}, "occlusion");
    EXPECT_EQ(ints(set->occlusion, 17), 1);
    EXPECT_TRUE(std::all_of(set->reservoir.begin(), set->reservoir.end(), [](uint32_t w) { return w == 0; }));
  }
  ASSERT_TRUE(core->gizmoSettings);
  EXPECT_EQ(*core->gizmoSettings, kldx::GizmoSettings{});
}

TEST_F(CoreTest, PartialFrameResetKeepsThePreviousSet) {
  makeCore();
  // Both sets get the same mark, so what is left of it after each reset tells which set was
  // rewritten.
  core->frameConstantsPrev.render[0] = 42;
  core->frameConstants.render[0] = 42;
  core->postProcessSettings.fireflyLarge = 1;
  // This pointer is used only before the reset. The check afterwards goes through
  // core->gizmoSettings again, so it holds whether the reset reuses the object or replaces it.
  kldx::GizmoSettings* before = core->gizmoSettings.get();
  before->overlayMode = 9;
  core->resetFrameState(false);
  EXPECT_EQ(core->frameConstantsPrev.render[0], 42u);
  EXPECT_EQ(core->frameConstants.render[0], 0u);
  EXPECT_EQ(core->postProcessSettings.fireflyLarge, 0);
  EXPECT_EQ(core->gizmoSettings->overlayMode, -1);
  // A full reset clears the previous set as well, where the 42 had survived the partial one.
  core->resetFrameState(true);
  EXPECT_EQ(core->frameConstantsPrev.render[0], 0u);
}

TEST_F(CoreTest, RendererOptionChangesSetTheirDirtyFlags) {
  makeCore();
  struct Case {
    const char* key;
    bool options, environment, importance, lightCache, rtxdi, post;
  };
  // Each row gives a key and the flags it must raise, with the others staying down. The filter
  // switches touch post-processing alone, and the two error texts raise nothing. The environment
  // keys split: some raise environmentChanged, others importanceMapDirty.
  const Case cases[] = {
      {"firefly_filter", false, false, false, false, false, true},
      {"firefly_filter_weighted", false, false, false, false, false, true},
      {"env_image_path_error", false, false, false, false, false, false},
      {"bg_image_path_error", false, false, false, false, false, false},
      {"env_use_texture", true, true, false, false, false, false},
      {"env_rgb_color_space", true, true, false, false, false, false},
      {"env_tex_flip_hor", true, false, true, false, false, false},
      {"env_use_importance_sampling", true, false, true, false, false, false},
      {"lc_cell_size", true, false, false, true, false, false},
      {"use_rtxdi", true, false, false, false, true, false},
      {"enable_gi", true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Without this, a flag raised by the previous row or by construction would leak into this one.
    clearFlags();
    kldx::Property& option = rendererOption(c.key);
    // Writing back the value already held still has to notify the observer: the flags depend on
    // which option was set, not on whether its value differs.
    option.setValue(option.value());
    EXPECT_EQ(core->optionsChanged, c.options) << c.key;
    EXPECT_EQ(core->environmentChanged, c.environment) << c.key;
    EXPECT_EQ(core->importanceMapDirty, c.importance) << c.key;
    EXPECT_EQ(core->lightCacheChanged, c.lightCache) << c.key;
    EXPECT_EQ(core->rtxdiChanged, c.rtxdi) << c.key;
    EXPECT_EQ(core->postProcessChanged, c.post) << c.key;
  }
  // The count is never cleared, so it is the total over construction and the whole table.
  EXPECT_EQ(leastScene->sunLightRefreshes, 1);
}

TEST_F(CoreTest, FireflySwitchesReachThePostProcessingSettings) {
  makeCore();
  // All three are switched off first, so the result does not depend on their defaults.
  for (const char* key : {"firefly_filter", "firefly_filter_large", "firefly_filter_weighted"}) {
    rendererOption(key).setValue(kldx::Variant(false));
  }
  EXPECT_EQ(core->postProcessSettings.fireflyOn, 0);
  rendererOption("firefly_filter_large").setValue(kldx::Variant(true));
  // The switches are independent: turning on the large filter does not turn on the main one.
  EXPECT_EQ(core->postProcessSettings.fireflyOn, 0);
  EXPECT_EQ(core->postProcessSettings.fireflyLarge, 1);
  EXPECT_EQ(core->postProcessSettings.fireflyWeighted, 0);
}

TEST_F(CoreTest, PostProcessingOptionChangesReachTheFrameConstants) {
  makeCore();
  // Clears whatever construction raised, so the flag checked below can only come from the
  // exposure.
  clearFlags();
  kldx::Variant exposure;
  exposure.setFloat(2.5f);
  core->postProcessOptions->properties().find("exposure")->setValue(exposure);
  EXPECT_TRUE(core->postProcessChanged);
  EXPECT_FALSE(core->optionsChanged);
  // Byte 4 of the frame constants is the exposure.
  EXPECT_EQ(kldx::constantFloat(core->frameConstants.frame, 1), 2.5f);
}

TEST_F(CoreTest, BackgroundImageLoadsWithItsRangeAndReportsFailure) {
  makeCore();
  struct Case {
    const char* path;
    int32_t texture;
    int32_t lowRange;
    const char* error;
  };
  // The fixture's textures know only sky.hdr and plate.png, so the other paths fail to load. The
  // range goes by the extension in any letter case: .hdr and .exr give 0, while .png or no
  // extension gives 1. The failures come after the successes, so a texture index left over from
  // plate.png would show.
  const Case cases[] = {
      {"sky.hdr", 7, 0, ""},
      {"plate.png", 3, 1, ""},
      {"SKY.HDR", -1, 0, "Error loading background image !"},
      {"night.ExR", -1, 0, "Error loading background image !"},
      {"noextension", -1, 1, "Error loading background image !"},
  };
  for (const Case& c : cases) {
    setString("bg_image_path", c.path);
    EXPECT_EQ(static_cast<int32_t>(core->frameConstants.render[66]), c.texture) << c.path;
    EXPECT_EQ(core->backgroundTexture, c.texture) << c.path;
    // The range is written even when the load fails: SKY.HDR gives 0 and noextension gives 1, both
    // with texture -1.
    EXPECT_EQ(static_cast<int32_t>(core->frameConstants.render[65]), c.lowRange) << c.path;
    EXPECT_EQ(text("bg_image_path_error"), c.error) << c.path;
    ASSERT_FALSE(textures.loads.empty());
    EXPECT_EQ(textures.loads.back().path, c.path);
    EXPECT_EQ(textures.loads.back().lowRange, c.lowRange == 1) << c.path;
  }

  setString("bg_image_path", "plate.png");
  // Cleared after plate.png is loaded, so the list then holds only what the empty path releases,
  // texture 3.
  textures.released.clear();
  const size_t loadsBefore = textures.loads.size();
  setString("bg_image_path", "");
  EXPECT_EQ(textures.released, (std::vector<int32_t>{3}));
  // An empty path means no background: nothing is loaded and no error is reported, though the
  // texture index is -1 as after a failure.
  EXPECT_EQ(textures.loads.size(), loadsBefore);
  EXPECT_EQ(static_cast<int32_t>(core->frameConstants.render[66]), -1);
  EXPECT_EQ(core->backgroundTexture, -1);
  EXPECT_EQ(text("bg_image_path_error"), "");
}

TEST_F(CoreTest, ColourSpaceChoiceReloadsTheBackground) {
  makeCore();
  setString("bg_image_path", "sky.hdr");
  rendererOption("bg_rgb_color_space").setValue(kldx::Variant(int32_t{2}));
  // One load comes from setting the path and another from the colour space option. The assertion
  // also guards the back() below.
  ASSERT_GE(textures.loads.size(), 2u);
  EXPECT_EQ(textures.loads.back().colorSpace, 2);
  // The first image was released before its reload.
  EXPECT_EQ(textures.released, (std::vector<int32_t>{7}));
}

TEST_F(CoreTest, AccumulationRestartClearsItsStateAndAddsReasons) {
  makeCore();
  // Loading the empty scene at construction restarted accumulation once.
  leastScene->gizmoRefreshes = 0;
  core->clearLightCache = false;
  core->samplesAccumulated = 40;
  core->denoiserBlendFrames = 3;
  core->resetReasons = 0x2;
  core->resetAccumulation(0x8, false, false);
  // Reasons accumulate as bits: 0x2 | 0x8 = 0xA. The earlier reason must survive until something
  // clears the mask.
  EXPECT_EQ(core->resetReasons, 0xAu);
  EXPECT_EQ(core->samplesAccumulated, 0);
  EXPECT_EQ(core->denoiserBlendFrames, 0);
  EXPECT_EQ(leastScene->gizmoRefreshes, 0);
  EXPECT_FALSE(core->clearLightCache);
  // With both switches on, the same call also refreshes the gizmos and asks for the light cache to
  // be cleared. With both off it did neither.
  core->resetAccumulation(0x4, true, true);
  EXPECT_EQ(leastScene->gizmoRefreshes, 1);
  EXPECT_TRUE(core->clearLightCache);
  // A reset keeps the previous camera: an offline image takes it at its
  // first frame.
  core->offlineRendering = true;
  core->resetAccumulation(0x1, false, false);
  EXPECT_EQ(leastScene->cameraCopies, 0);
}

TEST_F(CoreTest, SeedOffsetMovesWithTheFrameOnlyWhenTheNoiseIsAnimated) {
  makeCore();
  rendererOption("animated_noise_pattern").setValue(kldx::Variant(false));
  // A frame other than 0, so an offset of 0 shows that the frame is ignored.
  leastScene->frames = 12;
  core->resetAccumulation(0x1, false, false);
  EXPECT_EQ(core->randomSeedOffset, 0.0f);

  rendererOption("animated_noise_pattern").setValue(kldx::Variant(true));
  std::vector<float> offsets;
  // Besides ordinary frames, the list has a negative one and both ends of the int32_t range, where
  // signed arithmetic could overflow or give a negative fraction. The offset has to stay in [0, 1)
  // for them too.
  for (int32_t frame : {0, 1, 2, -1, 1000000, INT32_MAX, INT32_MIN}) {
    leastScene->frames = frame;
    core->resetAccumulation(0x1, false, false);
    EXPECT_GE(core->randomSeedOffset, 0.0f) << frame;
    EXPECT_LT(core->randomSeedOffset, 1.0f) << frame;
    offsets.push_back(core->randomSeedOffset);
    // The same frame gives the same offset.
    core->resetAccumulation(0x1, false, false);
    EXPECT_EQ(core->randomSeedOffset, offsets.back()) << frame;
  }
  // Sorting puts equal offsets side by side, so adjacent_find catches a repeat between any two of
  // the frames.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << "offsets repeat across frames";
}

TEST_F(CoreTest, HeapLessSceneStillGivesACore) {
  makeCore(1, LeastScene::Variant::HeapLess);
  ASSERT_TRUE(leastScene);
  EXPECT_TRUE(leastScene->descriptorHeaps.empty());
  // The scene still receives its resolution although it has no descriptor heaps.
  EXPECT_EQ(leastScene->resolution[2], 640);
}

}  // namespace
}  // namespace kldx_test
