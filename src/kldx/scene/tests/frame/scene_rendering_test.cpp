// The render core's role over the GPU scene: each operation reaches the
// scene's own state, a frame dispatched through it runs the scene's path
// tracer into the core's output, and the features not built answer "none".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acceleration_structure_builder.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/tables/color_lut.h"
#include "kldx/params/anim_param_registry.h"
#include "kldx/convert/gpu_load_balancer.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/options/post_process_settings.h"
#include "kldx/objects/multimatte.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "recording_live_link2.h"
#include "scene_fixture.h"
#include "scene_load_fakes.h"

namespace {

constexpr int32_t kRenderWidth = 16, kRenderHeight = 8;
constexpr size_t kRenderPixels = size_t{kRenderWidth} * kRenderHeight;
constexpr auto kBeauty = static_cast<uint32_t>(kldx::OutputType::Rgb);

class SceneRendering : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    makeScene();
    services.attach(*scene);
    adapter = std::make_unique<kldx::SceneRenderingAdapter>(std::move(scene));
  }
  void releaseAll() override {
    for (auto& d : devices) d->directWrapper->waitIdle();
    adapter.reset();
    outputsMade = {};
    kept.clear();
    SceneTest::releaseAll();
  }

  kldx::Scene& real() { return adapter->scene(); }

  // The core's outputs with a beauty buffer of set 0 on every device, and the
  // scene's resources made for them through the role.
  void makeResources(const kldx::SceneResourceParams& params = {}) {
    adapter->setResolution(kRenderWidth, kRenderHeight, kRenderWidth, kRenderHeight);
    outputsMade.outputTextures.resize(devices.size() * 2 * kldx::kOutputTypeCount);
    for (size_t d = 0; d < devices.size(); ++d) {
      ComPtr<ID3D12Resource> beauty;
      kldx::createBufferResource(beauty, device(d), kRenderPixels * 8, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                 D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                 kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT, device(d).nodeMask));
      outputsMade.slot(d, 0, kBeauty) = beauty;
      kept.push_back(beauty);
    }
    ASSERT_TRUE(adapter->createSceneResourcesAndDescriptorHeap(outputsMade, params));
  }

  std::vector<float> readBeautyGreen(size_t d) {
    kldx::CommandWrapper& w = *device(d).directWrapper;
    ID3D12Resource* resource = outputsMade.output(d, 0, kBeauty);
    w.transition(resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const std::vector<uint8_t> bytes = readBack(device(d), resource, kRenderPixels * 8);
    w.transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    w.execute();
    w.waitIdle();
    std::vector<float> green;
    for (size_t p = 0; p < kRenderPixels; ++p) {
      uint16_t half = 0;
      std::memcpy(&half, bytes.data() + p * 8 + 2, 2);
      green.push_back(gpu::fromHalf(half));
    }
    return green;
  }

  kldx_test::FakeLoadServices services;
  std::unique_ptr<kldx::SceneRenderingAdapter> adapter;
  kldx::RenderOutputs outputsMade;
  std::vector<ComPtr<ID3D12Resource>> kept;
};

TEST_F(SceneRendering, SettingsReachTheScene) {
  adapter->setResolution(320, 240, 640, 480);
  EXPECT_EQ(real().renderCam->renderWidth, 320);
  EXPECT_EQ(real().renderCam->renderHeight, 240);
  EXPECT_EQ(real().outputWidth, 640u);
  EXPECT_EQ(real().outputHeight, 480u);
  kldx::PropertyList options;
  adapter->setRendererOptions(&options);
  EXPECT_EQ(real().rendererOptions, &options);
  EXPECT_EQ(adapter->renderCamera(), static_cast<kldx::CameraEditing*>(real().renderCamera()));
  real().photometricScale = 0.25f;
  EXPECT_EQ(adapter->photometricScale(), 0.25f);
  real().bounds.extend({-1.0f, 0.0f, 2.0f});
  real().bounds.extend({3.0f, 5.0f, 2.5f});
  EXPECT_EQ(adapter->boundingBoxSize(), (std::array<float, 3>{4.0f, 5.0f, 0.5f}));
}

TEST_F(SceneRendering, StatesFollowTheLoadAndTheScenesState) {
  EXPECT_FALSE(adapter->isNormal());
  int reports = 0;
  const kldx::ProgressHook progress = [&reports](const char*, int32_t, int32_t) { return ++reports, 0; };
  kldx::SceneLoadInfo info;
  ASSERT_FALSE(adapter->load(nullptr, -1, false, progress, {}, info));
  ASSERT_FALSE(adapter->finalizeBatchLoading(true, &progress));
  EXPECT_TRUE(adapter->isNormal());
  EXPECT_FALSE(adapter->isBroken());

  real().sceneState = kldx::Scene::kBroken;
  EXPECT_TRUE(adapter->isBroken());
  EXPECT_FALSE(adapter->isNormal());
  adapter->releaseBroken();
  EXPECT_EQ(real().sceneState, kldx::Scene::kFreed);
  EXPECT_FALSE(adapter->isBroken());
}

TEST_F(SceneRendering, FramesCountAndTakeTheirStepBack) {
  makeResources();
  for (size_t d = 0; d < devices.size(); ++d) EXPECT_TRUE(adapter->hasDescriptorHeap(d));
  EXPECT_FALSE(adapter->hasDescriptorHeap(devices.size()));
  const int32_t start = adapter->frameCounter();
  adapter->beginFrame(1);
  adapter->beginFrame(0);
  EXPECT_EQ(adapter->frameCounter(), start + 2);
  EXPECT_EQ(real().frameParity, 0);
  adapter->undoFrame();
  EXPECT_EQ(adapter->frameCounter(), start + 1);
}

TEST_F(SceneRendering, AnAccumulatingDispatchTracesIntoTheCoresBeauty) {
  // An empty top level on every device.
  auto* top = new kldx_test::FakeTopLevel;
  real().mainTLAS.reset(top);
  for (size_t d = 0; d < devices.size(); ++d) {
    const auto structureBuffer = [this, d](uint64_t size, D3D12_RESOURCE_STATES state) {
      ComPtr<ID3D12Resource> buffer;
      kldx::createBufferResource(buffer, device(d), std::max<uint64_t>(size, 256),
                                 D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state,
                                 kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT, device(d).nodeMask));
      return kept.emplace_back(std::move(buffer)).get();
    };
    top->addresses.push_back(kldx_test::buildStructure(device(d), kldx_test::topLevel(0, 0), structureBuffer));
    // Instance data stays readable, as the top level leaves it.
    top->instances.push_back(
        kldx_test::makeTable(device(d), 1, 212, "Instances", D3D12_RESOURCE_STATE_GENERIC_READ));
  }
  makeResources();
  adapter->beginFrame(0);
  adapter->uploadFrameConstants({}, false);
  // The core's render constants: no environment texture.
  std::array<uint32_t, 184> render{};
  render[gpu::shaders::kEnvironmentTextureWord] = static_cast<uint32_t>(-1);
  adapter->addRenderConstants(render);
  adapter->uploadRenderConstants(render, {});
  kldx::TraceRecord record;
  record.renderWidth = kRenderWidth;
  record.renderHeight = kRenderHeight;
  record.devices = {0};
  const kldx::GPULoadBalancer balancer(1);
  // Overlays alone leave the beauty untouched; a sample fills it with what
  // the path tracer sees of an empty scene: the sky.
  adapter->dispatchRays(record, kldx::TraceKind::kOverlaysOnly, kRenderWidth, kRenderHeight, balancer);
  for (auto& d : devices) d->directWrapper->waitIdle();
  for (float g : readBeautyGreen(0)) ASSERT_EQ(g, 0.0f);
  adapter->dispatchRays(record, kldx::TraceKind::kAccumulate, kRenderWidth, kRenderHeight, balancer);
  for (auto& d : devices) d->directWrapper->waitIdle();
  for (float g : readBeautyGreen(0)) ASSERT_EQ(g, gpu::shaders::kPreviewSky);
}

// Each of the scene's frame-buffer slots binds the core's output of its kind,
// of both frame parities.
TEST_F(SceneRendering, SlotsBindTheCoresOutputsByKind) {
  adapter->setResolution(kRenderWidth, kRenderHeight, kRenderWidth, kRenderHeight);
  outputsMade.outputTextures.resize(devices.size() * 2 * kldx::kOutputTypeCount);
  for (size_t d = 0; d < devices.size(); ++d) {
    for (int32_t set = 0; set < 2; ++set) {
      for (uint32_t kind = 0; kind < kldx::kOutputTypeCount; ++kind) {
        kldx::createBufferResource(outputsMade.slot(d, set, kind), device(d), kRenderPixels * 16,
                                   D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                   kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT, device(d).nodeMask));
      }
    }
  }
  ASSERT_TRUE(adapter->createSceneResourcesAndDescriptorHeap(outputsMade, {}));
  using kldx::OutputType;
  struct Case {
    size_t slot;
    OutputType kind;
  };
  const Case cases[] = {{1, OutputType::Albedo},      {2, OutputType::Additional},  {3, OutputType::Rgb},
                        {4, OutputType::NormalDepth}, {5, OutputType::SvgfId},      {6, OutputType::WorldPosition},
                        {7, OutputType::MaterialParams}, {8, OutputType::Velocity}, {9, OutputType::CheckerRgb},
                        {13, OutputType::CheckerVelocity}, {14, OutputType::NoiseLevel}, {15, OutputType::Lighting},
                        {21, OutputType::DiffuseFilter}, {24, OutputType::SinglePass}};
  for (const Case& c : cases) {
    for (int32_t set = 0; set < 2; ++set) {
      EXPECT_EQ(real().deviceData[0].outputs.frames[static_cast<size_t>(set)][c.slot].get(),
                outputsMade.output(0, set, static_cast<uint32_t>(c.kind)))
          << "slot " << c.slot << " set " << set;
    }
  }
}

TEST_F(SceneRendering, TheLookUpTableGoesToTheSceneAndIsCleared) {
  makeResources();
  kldx::ColorLUT lut;
  ASSERT_TRUE(lut.loadText("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n",
                           kldx::ColorLUT::Format::Cube, kldx::ColorLUT::kSRGB))
      << lut.error();
  adapter->uploadLUT(lut);
  ASSERT_EQ(real().constants.lutData.size(), static_cast<size_t>(lut.entries().count()) * 3);
  for (int32_t i = 0; i < lut.entries().count(); ++i) {
    EXPECT_EQ(real().constants.lutData[static_cast<size_t>(i) * 3 + 1], lut.entries()[i].g) << i;
  }
  adapter->clearLUT();
  EXPECT_TRUE(real().constants.lutData.empty());
}

TEST_F(SceneRendering, ResourceEstimateGrowsWithSizeAndCountsTheLightCacheApart) {
  const std::array<uint64_t, 2> small = adapter->resourceEstimate(64, 48, {});
  const std::array<uint64_t, 2> large = adapter->resourceEstimate(640, 480, {});
  EXPECT_GT(large[0], small[0]);
  EXPECT_EQ(large[1], 0u);
  kldx::SceneResourceParams withCache;
  withCache.lightCache = true;
  const std::array<uint64_t, 2> cached = adapter->resourceEstimate(640, 480, withCache);
  EXPECT_GT(cached[1], 0u);
  EXPECT_GT(cached[0], large[0]);
}

// With two devices the render elements take running sums of their own,
// ten four-float slots a pixel, which the estimate counts; one device makes
// none.
class SceneRenderingOnTwoNodes : public SceneRendering {
 protected:
  int nodeCount() const override { return 2; }
};

TEST_F(SceneRenderingOnTwoNodes, ResourceEstimateCountsTheElementSums) {
  kldx::SceneResourceParams elements;
  elements.elementOutputs = true;
  const std::array<uint64_t, 2> without = adapter->resourceEstimate(640, 480, {});
  const std::array<uint64_t, 2> with = adapter->resourceEstimate(640, 480, elements);
  EXPECT_EQ(with[0] - without[0], uint64_t{640} * 480 * 11 * 16);
}

TEST_F(SceneRendering, ResourceEstimateCountsNoElementSumsForOneDevice) {
  kldx::SceneResourceParams elements;
  elements.elementOutputs = true;
  EXPECT_EQ(adapter->resourceEstimate(640, 480, elements)[0], adapter->resourceEstimate(640, 480, {})[0]);
}

// The core's output settings ask for the element names: the enabled
// multimattes name theirs and every device gets their channel records;
// with the elements off no name is given.
TEST_F(SceneRendering, TheMultimatteNamesAreTheEnabledOnesWithTheirRecordsUploaded) {
  makeResources();
  kldx::Scene& s = real();
  std::vector<kldx::MultiMatteEx*> mattes;
  for (const char* name : {"Kept", "Off"}) {
    const kldx::MovableUID node = s.tree.addNode({KUtils::Matrix::identity(), {}}, {}, KUtils::CharString(name),
                                                 KUtils::CharString(), kldx::kRootId, false, -1, 0);
    mattes.push_back(
        static_cast<kldx::MultiMatteEx*>(s.listedObjects.createObject(kldx::ObjectKind::kMultiMatte, node)));
  }
  mattes[1]->enabled->setValue(kldx::Variant(false));
  EXPECT_EQ(adapter->multimatteNames(true), (std::vector<std::string>{"Kept"}));
  for (const auto& data : s.deviceData) EXPECT_EQ(data.multiMattes.count, 4);
  EXPECT_TRUE(adapter->multimatteNames(false).empty());
  for (kldx::MultiMatteEx* m : mattes) {
    s.tree.setObject(m->id(), nullptr);
    delete m;
  }
}

TEST_F(SceneRendering, FeaturesNotBuiltAnswerNone) {
  EXPECT_TRUE(adapter->multimatteNames(true).empty());
  EXPECT_EQ(adapter->sampleCountBuffer(0), nullptr);
  EXPECT_EQ(adapter->createImportanceMap(3, 64), -1);
  EXPECT_EQ(adapter->environmentTextureIndex(), -1);
  EXPECT_EQ(adapter->skyTextureIndex(), -1);
  EXPECT_FALSE(adapter->updateWind(0, 0.1f));
  EXPECT_TRUE(adapter->gizmoActivity().idle());
  EXPECT_FALSE(adapter->takeGizmoDirty());
  EXPECT_EQ(adapter->lightCount(), 0);
}

// The share of pixels tracing light-cache samples: 0.04 / (square root of
// the megapixels x the cell size kept within 0.01 to 0.2), doubled for
// interactive frames, in hundredths and at least 0.05.
TEST_F(SceneRendering, ThePathSpaceFractionFollowsTheImageSizeAndCellSize) {
  struct FractionCase {
    int32_t width, height;
    bool offline;
    float cellSize, fraction;
  };
  const FractionCase cases[] = {
      {64, 48, false, 1.0f, 7.22f},    {64, 48, true, 1.0f, 3.61f},       {1920, 1080, false, 0.04f, 1.39f},
      {1920, 1080, true, 0.04f, 0.69f}, {7680, 4320, true, 0.2f, 0.05f}, {1920, 1080, true, 0.001f, 2.78f},
  };
  for (const FractionCase& c : cases) {
    EXPECT_FLOAT_EQ(adapter->pathSpaceSampleFraction(c.width, c.height, c.offline, c.cellSize), c.fraction)
        << c.width << " x " << c.height << " offline " << c.offline << " cell " << c.cellSize;
  }
}

TEST_F(SceneRendering, TheRoleReachesTheScenesGraphCameraAndSessionExport) {
  EXPECT_EQ(adapter->nodeGraph(), &real().nodeGraph);
  EXPECT_EQ(adapter->activeSceneCamera(), nullptr);
  kldx_test::LogCapture log;
  kldx::DalmoCreateSessionRequest request;
  EXPECT_FALSE(adapter->exportForSession(request, {}));
  EXPECT_TRUE(log.contains("Scene missing or asset type is not klscene.\n"));
}

// Interactive frames restart the temporal filters' history at an edit;
// offline ones keep counting.
TEST_F(SceneRendering, OnlyInteractiveEditsRestartTheImageHistory) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline);
    kldx::SceneResourceParams params;
    params.offline = offline;
    makeResources(params);
    for (int i = 0; i < 3; ++i) adapter->beginFrame(0);
    // A quiet frame first: the edit starts a run of its own.
    EXPECT_EQ(adapter->update({}).change, 0);
    real().lightsChanged = true;
    EXPECT_EQ(adapter->update({}).change, 2);
    EXPECT_EQ(real().frameCounter, offline ? 3 : 1);
    real().frameCounter = 0;
  }
}

// The frame update runs the objects' updates: the core's own object step
// then finds nothing left.
TEST_F(SceneRendering, ObjectChangesAreReportedOnce) {
  // A new object carries the marks of its creation.
  real().createCamera("shot");
  EXPECT_EQ(adapter->update({}).change, 2);
  EXPECT_FALSE(adapter->updateObjects().pending);
  EXPECT_EQ(adapter->update({}).change, 0);
  // A mark on an id without an object changes nothing.
  real().onMovableObjectChanged(7, 1);
  EXPECT_EQ(adapter->update({}).change, 0);
  EXPECT_TRUE(real().changedObjects.empty());
}

// A float destination that keeps what it was given.
class RecordedFloat final : public kldx::AnimDestination<float> {
 public:
  explicit RecordedFloat(std::vector<float>& values) : values_(values) {}
  void set(const float& value, void*) override { values_.push_back(value); }

 private:
  std::vector<float>& values_;
};

// The role moves the scene's animation: a new time delivers the keyed value
// and counts as a change, the same time again does not; while a live link 2
// host drives the scene the role leaves its time alone.
TEST_F(SceneRendering, AnimationTimesMoveTheScenesSequencesUnlessLiveLinkDrivesIt) {
  std::vector<float> delivered;
  kldx::AnimBindingNode* bindings = nullptr;
  auto* sequence = static_cast<kldx::AnimSequence<float>*>(
      real().animation.createSequence(kldx::kAnimSourceOther, kldx::AnimSequence<float>::kTypeCode));
  sequence->setKeyCount(2);
  sequence->keys[0] = {0.0, 1.0f};
  sequence->keys[1] = {2.0, 3.0f};
  sequence->setDestination(new RecordedFloat(delivered));
  real().animation.add(bindings, sequence);

  EXPECT_TRUE(adapter->setAnimationTime(1.0));
  EXPECT_EQ(delivered, std::vector<float>{2.0f});
  EXPECT_EQ(real().currentTime, 1.0);
  EXPECT_FALSE(adapter->setAnimationTime(1.0));

  kldx_test::RecordingLiveLink2 host;
  host.active = true;
  real().liveLink2 = &host;
  delivered.clear();
  EXPECT_FALSE(adapter->setAnimationTime(2.0));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(real().currentTime, 1.0);
  real().liveLink2 = nullptr;
  real().animation.releaseList(bindings);
}

}  // namespace
