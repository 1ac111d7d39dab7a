// A hub and core made with the real neighbours render the bundled sample
// scene: the GPU scene converts the file through the parse entry and the
// converters, builds its structures and traces frames on the software GPU,
// and the post-processing chain finishes them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <OpenEXR/ImfInputFile.h>

#include "decoded_images.h"
#include "fake_openxr_runtime.h"
#include "gpu/presentation.h"
#include "program_core_fixture.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/openxr/openxr_session.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/queries/camera_collision.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property.h"
#include "pass_test_support.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48, kFrames = 4;

class SampleSceneCoreTest : public ProgramCoreTest {
 protected:
  // A hub and a core of kWidth × kHeight made as the program makes them, on
  // one software adapter.
  void makeCore() {
    makeProgramCore(kWidth, kHeight);
    if (!core) return;
    for (const char* key : postSwitchesOff) {
      core->postProcessOptions->properties().find(key)->setValue(kldx::Variant(false));
    }
  }

  // Post-processing switches turned off in the cores made next.
  std::vector<const char*> postSwitchesOff;

  // The final image after kFrames frames of the sample scene on a fresh
  // hub and core.
  std::vector<uint8_t> renderSample(const char* path = SAMPLE_SCENE) {
    makeCore();
    if (!core) return {};
    EXPECT_TRUE(core->loadScene(path, -1, {}));
    return renderFrames();
  }

  // The final image after kFrames more frames.
  std::vector<uint8_t> renderFrames() {
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    std::vector<uint8_t> image(size_t{kWidth} * kHeight * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  }

  kldx::Scene& scene() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene).scene(); }

  // Mean red of the listed pixels.
  static double meanRed(const std::vector<uint8_t>& image, const std::vector<std::pair<int, int>>& pixels) {
    double sum = 0;
    for (const auto& [x, y] : pixels) sum += image[(size_t(y) * kWidth + size_t(x)) * 4];
    return pixels.empty() ? 0.0 : sum / static_cast<double>(pixels.size());
  }

  static uint32_t pixel(const std::vector<uint8_t>& image, int32_t x, int32_t y) {
    const size_t p = (size_t(y) * kWidth + size_t(x)) * 4;
    return uint32_t{image[p]} | uint32_t{image[p + 1]} << 8 | uint32_t{image[p + 2]} << 16;
  }
};

TEST_F(SampleSceneCoreTest, SampleSceneRendersItsObjectsTheSameOnEveryRun) {
  const std::vector<uint8_t> image = renderSample();
  ASSERT_EQ(image.size(), size_t{kWidth} * kHeight * 4);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) colours.insert(pixel(image, x, y));
  }
  EXPECT_GT(colours.size(), 8u);
  // The camera looks at the objects: the centre is not the sky of a corner.
  EXPECT_NE(pixel(image, kWidth / 2, kHeight / 2), pixel(image, 0, 0));

  gpu::PresentedImage png;
  png.width = kWidth;
  png.height = kHeight;
  png.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  png.rgba = image;
  const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(gpu::savePng(png, (folder / "sample_scene.png").string()), "");
  TearDown();

  EXPECT_EQ(renderSample(), image);
}

// A copy of the sample written beside the test: lines holding `drop` left
// out, `from` replaced by `to` in the others.
std::string sampleVariant(const char* name, const std::string& drop, const std::string& from = {},
                          const std::string& to = {}) {
  const auto path = std::filesystem::canonical("/proc/self/exe").parent_path() / name;
  std::ifstream in(SAMPLE_SCENE);
  std::ofstream out(path);
  for (std::string line; std::getline(in, line);) {
    if (!drop.empty() && line.find(drop) != std::string::npos) continue;
    if (const size_t at = from.empty() ? std::string::npos : line.find(from); at != std::string::npos) {
      line.replace(at, from.size(), to);
    }
    out << line << '\n';
  }
  return path.string();
}

// Floor pixels of the 64 x 48 view in the umbra of the sphere, the boxes and
// the torus towards the whole key light, and floor pixels in front of the
// objects that see all of it, found by tracing the scene's shapes.
const std::vector<std::pair<int, int>> kUmbra{{52, 27}, {28, 28}, {29, 28}, {30, 28}, {33, 28}, {34, 28},
                                              {35, 28}, {49, 28}, {23, 29}, {49, 29}, {7, 30},  {8, 30},
                                              {22, 30}, {8, 31},  {9, 31},  {10, 31}, {18, 31}, {19, 31}};

std::vector<std::pair<int, int>> litFloor() {
  std::vector<std::pair<int, int>> pixels;
  for (int y = 36; y < kHeight; ++y) {
    for (int x = 16; x < 48; ++x) pixels.emplace_back(x, y);
  }
  return pixels;
}

TEST_F(SampleSceneCoreTest, TheKeyLightBrightensTheOpenFloorAndLeavesTheShadowsBehindTheObjects) {
  // The traced light as it is: the denoiser's spatial filter and the bloom
  // would carry the bright open floor into the small shadows.
  postSwitchesOff = {"spatial_filter_on", "bloom_on"};
  const std::vector<uint8_t> unlit = renderSample(sampleVariant("sample_unlit.klscene", "\"LightRectangle\"").c_str());
  TearDown();
  const std::vector<uint8_t> lit = renderSample();
  ASSERT_EQ(lit.size(), unlit.size());
  const double openGain = meanRed(lit, litFloor()) - meanRed(unlit, litFloor());
  const double umbraGain = meanRed(lit, kUmbra) - meanRed(unlit, kUmbra);
  EXPECT_GT(openGain, 10.0);
  EXPECT_GT(openGain, umbraGain + 10.0);
  // Lit, the shadows are darker than the open floor.
  EXPECT_LT(meanRed(lit, kUmbra) + 10.0, meanRed(lit, litFloor()));
}

// The grey diffuse material reaches the path tracer: a darker diffuse
// colour darkens the lit floor, which the light alone lights brighter.
TEST_F(SampleSceneCoreTest, TheDiffuseColourOfTheSampleMaterialShadesTheFloor) {
  const std::vector<uint8_t> dark =
      renderSample(sampleVariant("sample_dark.klscene", "", "[0.6, 0.6, 0.6]", "[0.1, 0.1, 0.1]").c_str());
  TearDown();
  const std::vector<uint8_t> grey = renderSample();
  ASSERT_EQ(dark.size(), grey.size());
  EXPECT_GT(meanRed(grey, litFloor()), meanRed(dark, litFloor()) + 30.0);
}

// A light's property edit reaches the GPU list at the next frame: the key
// light turned off leaves the open floor as dark as the sample without it.
TEST_F(SampleSceneCoreTest, ALightEditedBetweenFramesRebuildsTheLightList) {
  // The frames after the edit as traced: the denoiser's temporal history
  // would blend the lit frames into them.
  postSwitchesOff = {"temporal_filter_on"};
  const std::vector<uint8_t> unlit = renderSample(sampleVariant("sample_unlit.klscene", "\"LightRectangle\"").c_str());
  TearDown();
  const std::vector<uint8_t> lit = renderSample();
  kldx::SceneLightSet* lights = scene().ownLights();
  ASSERT_TRUE(lights);
  // Frames alone rebuild nothing.
  EXPECT_FALSE(lights->lightsChanged());
  const int64_t generation = lights->generation();
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  EXPECT_EQ(lights->generation(), generation);

  kldx::LightEx* key = lights->table().lightAt(lights->lights().at(0));
  kldx::setFloatValue(key->intensity, 0.0f);
  const std::vector<uint8_t> off = renderFrames();
  EXPECT_GT(lights->generation(), generation);
  EXPECT_FALSE(lights->lightsChanged());
  EXPECT_LT(meanRed(off, litFloor()) + 30.0, meanRed(lit, litFloor()));
  EXPECT_NEAR(meanRed(off, litFloor()), meanRed(unlit, litFloor()), 10.0);
}

// An edit restarts the image history with the accumulation: the frame
// after it is a new accumulation's first, whose temporal histories the core
// resets, so the denoised image shows the edit at once instead of fading it
// in from the lit frames.
TEST_F(SampleSceneCoreTest, AnEditedLightShowsAtOnceThroughTheTemporalFilter) {
  const std::vector<uint8_t> unlit = renderSample(sampleVariant("sample_unlit.klscene", "\"LightRectangle\"").c_str());
  TearDown();
  const std::vector<uint8_t> lit = renderSample();
  EXPECT_GT(scene().frameCounter, 1);
  kldx::SceneLightSet* lights = scene().ownLights();
  ASSERT_TRUE(lights);
  kldx::LightEx* key = lights->table().lightAt(lights->lights().at(0));
  kldx::setFloatValue(key->intensity, 0.0f);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  EXPECT_EQ(scene().frameCounter, 1);
  const std::vector<uint8_t> off = renderFrames();
  EXPECT_LT(meanRed(off, litFloor()) + 30.0, meanRed(lit, litFloor()));
  EXPECT_NEAR(meanRed(off, litFloor()), meanRed(unlit, litFloor()), 10.0);
  // Frames without edits keep the history going.
  EXPECT_EQ(scene().frameCounter, 1 + kFrames);
}

// The key light keyed to sink below the floor over two seconds of scene time
// (the sample's time unit is the second; 48 frames at 24 frames per second):
// the core's animation time moves it, halfway at one second, and only a
// time that changes something restarts the accumulation.
TEST_F(SampleSceneCoreTest, TheAnimationTimeMovesAKeyedLight) {
  postSwitchesOff = {"temporal_filter_on"};
  const std::string keyed = sampleVariant(
      "sample_keyed_light.klscene", "", "\"transform\": {\"transform\": [2, 0, 0, 0, 0, -2, 0, 2, 0, 0, 8, 2]}",
      "\"transform\": {\"keys\": [[0, {\"transform\": [2, 0, 0, 0, 0, -2, 0, 2, 0, 0, 8, 2]}], "
      "[2, {\"transform\": [2, 0, 0, 0, 0, -2, 0, 2, 0, 0, -8, 2]}]]}");
  std::string settings;
  {
    std::ifstream in(keyed);
    settings.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string output = "\"img_height\": 540}";
  const size_t at = settings.find(output);
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, output.size(), "\"img_height\": 540, \"frames_per_second\": 24, \"frames\": {\"ints\": [0, 48]}}");
  std::ofstream(keyed) << settings;

  const std::vector<uint8_t> start = renderSample(keyed.c_str());
  ASSERT_TRUE(core);
  EXPECT_DOUBLE_EQ(core->scene->animationFrameRate(), 24.0);
  const auto keyHeight = [this] { return scene().ownLights()->list().tables().active.at(0).position.y; };
  EXPECT_FLOAT_EQ(keyHeight(), 8.0f);
  core->setAnimationTime(1.0);
  renderFrames();
  EXPECT_NEAR(keyHeight(), 0.0f, 1e-4f);
  core->setAnimationTime(2.0);
  EXPECT_EQ(core->samplesAccumulated, 0);
  const std::vector<uint8_t> end = renderFrames();
  EXPECT_FLOAT_EQ(keyHeight(), -8.0f);
  EXPECT_GT(meanRed(start, litFloor()), meanRed(end, litFloor()) + 30.0) << "the light went below the floor";

  const int32_t samples = core->samplesAccumulated;
  core->setAnimationTime(2.0);
  EXPECT_EQ(core->samplesAccumulated, samples) << "the same time changes nothing";
  core->setAnimationTime(0.0);
  EXPECT_EQ(core->samplesAccumulated, 0);
  const std::vector<uint8_t> back = renderFrames();
  EXPECT_NEAR(meanRed(back, litFloor()), meanRed(start, litFloor()), 5.0);
}

// The sample's rectangle key light and its spot light are both in the
// light list the kernels read.
TEST_F(SampleSceneCoreTest, TheSampleLoadsItsRectangleLightIntoTheSceneLightList) {
  renderSample();
  kldx::SceneLightSet* lights = scene().ownLights();
  ASSERT_TRUE(lights);
  ASSERT_EQ(lights->lights().size(), 2u);
  const auto named = [&](const std::string& name) -> const kldx::LightEx* {
    for (const int32_t index : lights->lights()) {
      const kldx::LightEx* light = lights->table().lightAt(index);
      if (std::string(light->name.ptr()) == name) return light;
    }
    return nullptr;
  };
  const kldx::LightEx* key = named("key_light");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->type->value().asInt(), kldx::LightRectangle);
  EXPECT_GE(key->instanceIndex, 0);
  const kldx::LightEx* spot = named("spot_light");
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->type->value().asInt(), kldx::LightSpot);
  EXPECT_EQ(lights->counts().gpuLights, 2);
  EXPECT_EQ(scene().geometryStats.lights, 2);
  EXPECT_EQ(scene().lights->buffers(0).lights.count, 2);
  // The key light's record as the kernels read it: its 20 of radiance, its
  // rectangle at the light's place; the frame counts both lights.
  const auto& active = lights->list().tables().active;
  ASSERT_EQ(active.size(), 2u);
  const kldx::GPULight& record = active[static_cast<size_t>(key->gpuLightIndex)];
  EXPECT_EQ(record.flags & 0xF, uint32_t{kldx::LightRectangle});
  EXPECT_FLOAT_EQ(record.emission[0], 20.0f);
  EXPECT_FLOAT_EQ(record.position.y, 8.0f);
  EXPECT_EQ(active[static_cast<size_t>(spot->gpuLightIndex)].flags & 0xF, uint32_t{kldx::LightSpot});
  EXPECT_EQ(scene().perFrame.gpuLights, 2);
}

TEST_F(SampleSceneCoreTest, TheEmptySceneOfANewCoreTracesItsFramesWithoutGpuMessages) {
  makeCore();
  ASSERT_TRUE(core);
  renderFrames();
  EXPECT_EQ(gpu::testing::takeMessageTexts(d3dDevices[0].get()), std::vector<std::string>());
}

TEST_F(SampleSceneCoreTest, AFrameRenderedFromTheLoadsProgressReportReadsOnlyLiveResources) {
  makeCore();
  ASSERT_TRUE(core);
  renderFrames();
  // As a window kept painted through the progress reports does: the first
  // report renders a frame of the scene the load replaces.
  int32_t reports = 0;
  core->progressCallback = [this, &reports](const char*, int32_t, int32_t) {
    if (reports++ == 0) {
      EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    }
    return 0;
  };
  EXPECT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  core->progressCallback = nullptr;
  EXPECT_GT(reports, 1);
  renderFrames();
  EXPECT_EQ(gpu::testing::takeMessageTexts(d3dDevices[0].get()), std::vector<std::string>());
}

TEST_F(SampleSceneCoreTest, ARenderedFrameSavesAsPngJpegAndExr) {
  const std::vector<uint8_t> image = renderSample();
  ASSERT_EQ(image.size(), size_t{kWidth} * kHeight * 4);
  SavedImagesFolder folder("sample_saving");
  for (const char* name : {"frame.png", "frame.jpg", "frame.exr"}) {
    EXPECT_TRUE(core->saveImage(folder.file(name).c_str(), {})) << name;
  }
  const DecodedImage png = decodePng(folder.file("frame.png"));
  EXPECT_EQ(png.pixels, image);
  const DecodedImage jpeg = decodeJpeg(folder.file("frame.jpg"));
  ASSERT_EQ(jpeg.pixels.size(), size_t{kWidth} * kHeight * 3);
  // Lossy, but close to the frame on average.
  double difference = 0;
  for (size_t p = 0; p < size_t{kWidth} * kHeight; ++p) {
    for (size_t c = 0; c < 3; ++c) difference += std::abs(int{jpeg.pixels[p * 3 + c]} - int{image[p * 4 + c]});
  }
  EXPECT_LT(difference / (kWidth * kHeight * 3), 3.0);
  Imf::InputFile exr(folder.file("frame.exr").c_str());
  const Imath::Box2i window = exr.header().dataWindow();
  EXPECT_EQ(window.max.x - window.min.x + 1, kWidth);
  EXPECT_EQ(window.max.y - window.min.y + 1, kHeight);
}

// The sample's dome light is its environment: the sky keeps the dome's blue
// tint, a dome twice as bright brightens the sky, and without it the sky is
// black; lit by key light and sky, the open floor stays below white.
TEST_F(SampleSceneCoreTest, TheSampleTakesItsSkyFromItsDomeAndItsOpenFloorDoesNotSaturate) {
  postSwitchesOff = {"bloom_on"};
  const std::vector<uint8_t> sample = renderSample();
  ASSERT_EQ(scene().rendererOptions->find("env_color")->value().asColor(), (KUtils::Color{0.4f, 0.5f, 0.65f}));
  TearDown();
  const std::vector<uint8_t> bright =
      renderSample(sampleVariant("sample_bright_sky.klscene", "", "\"intensity\": 0.5", "\"intensity\": 1").c_str());
  TearDown();
  const std::vector<uint8_t> none = renderSample(sampleVariant("sample_no_sky.klscene", "\"LightDome\"").c_str());
  ASSERT_EQ(sample.size(), none.size());
  ASSERT_EQ(bright.size(), none.size());
  const auto channel = [](const std::vector<uint8_t>& image, int32_t x, int32_t y, int c) {
    return int{image[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(c)]};
  };
  // The top corners see only the sky.
  for (const int32_t x : {0, kWidth - 1}) {
    SCOPED_TRACE(x);
    EXPECT_GT(channel(sample, x, 0, 2), channel(sample, x, 0, 0) + 10) << "blue above red";
    EXPECT_LT(channel(sample, x, 0, 2), 250);
    EXPECT_GT(channel(bright, x, 0, 2), channel(sample, x, 0, 2) + 10);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(channel(none, x, 0, c), 0) << c;
  }
  int brightest = 0;
  for (const auto& [x, y] : litFloor()) brightest = std::max(brightest, channel(sample, x, y, 0));
  EXPECT_LT(brightest, 250);
  EXPECT_GT(meanRed(sample, litFloor()), meanRed(none, litFloor()) + 5.0) << "the sky lights the floor too";
}

// The program's core draws the gizmo layer in its frames: with the move
// tool on a selected object its id texture holds the manipulator's handles
// (as complements) where its colour texture is drawn; with the tool off the
// next frame clears the layer.
TEST_F(SampleSceneCoreTest, TheMoveToolDrawsTheManipulatorOfTheSelectedObjectInTheCoresFrames) {
  renderSample();
  auto* layer = dynamic_cast<kldx::RasterGizmoRenderer*>(core->gizmoRenderer.get());
  ASSERT_TRUE(layer) << "the program's core makes the raster gizmo layer";
  kldx::Scene& s = scene();
  // Until a viewport is set the manipulator is sized in the output.
  EXPECT_EQ(s.gizmoManager.viewportWidth, kWidth);
  EXPECT_EQ(s.gizmoManager.viewportHeight, kHeight);
  // The sphere, in the middle of the view.
  const kldx::MovableUID node = s.tree.nodeOfInstance(2);
  ASSERT_GE(node, 0);
  ASSERT_EQ(s.tree.getTransform(node).offset, (KUtils::Vector{0, 1, 0}));
  s.selectedObjects.insert(node);
  const auto readLayer = [&] {
    std::vector<int32_t> ids(size_t{kWidth} * kHeight);
    const std::vector<uint8_t> idBytes = readTexture(*core->graphicsWrapper, layer->idTexture(), 4);
    std::memcpy(ids.data(), idBytes.data(), ids.size() * 4);
    std::vector<uint32_t> colours(ids.size());
    const std::vector<uint8_t> colourBytes = readTexture(*core->graphicsWrapper, layer->colourTexture(), 4);
    std::memcpy(colours.data(), colourBytes.data(), colours.size() * 4);
    for (kldx::D3D12Texture* texture : {&layer->idTexture(), &layer->colourTexture()}) {
      core->graphicsWrapper->transitionTexture(*texture, D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
    return std::pair{ids, colours};
  };
  // Handle pixels, and of them those the colour texture covers.
  const auto countHandles = [](const std::vector<int32_t>& ids, const std::vector<uint32_t>& colours) {
    std::array<size_t, 2> counts{};
    for (size_t p = 0; p < ids.size(); ++p) {
      const int32_t handle = ~ids[p];
      if (ids[p] == -1 || handle < 1 || handle > 29) continue;
      ++counts[0];
      if ((colours[p] >> 24) != 0) ++counts[1];
    }
    return counts;
  };

  // The frames are presented into a target of the output's size, as the
  // program's viewport does.
  kldx::D3D12Texture target =
      core->graphicsWrapper->createTexture(kWidth, kHeight, 4, 1, 0.0f, 2, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_COMMON, "Presented");
  ASSERT_TRUE(target.resource);
  core->gizmoSettings->tool = kldx::kToolMove;
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(core->renderFrame(0, target.resource, nullptr), kldx::TirselCore::Rendered);
  std::vector<uint8_t> render(size_t{kWidth} * kHeight * 4);
  ASSERT_TRUE(core->readFinalImage(render, false, false));
  const std::vector<uint8_t> presented = readTexture(*core->graphicsWrapper, target, 4);
  const auto [ids, colours] = readLayer();
  const std::array<size_t, 2> shown = countHandles(ids, colours);
  EXPECT_GT(shown[0], size_t{20}) << "the move handles lie over the selected object";
  EXPECT_EQ(shown[1], shown[0]) << "every handle pixel is drawn in the colour texture";
  EXPECT_EQ(s.gizmoManager.display.visible, 1);
  // The presented image is the render with the layer laid over it: opaque
  // gizmo pixels show the gizmo, empty ones the render.
  size_t opaque = 0;
  for (size_t p = 0; p < colours.size(); ++p) {
    const uint32_t alpha = colours[p] >> 24;
    if (alpha != 0 && alpha != 255) continue;
    opaque += alpha == 255;
    for (size_t c = 0; c < 3; ++c) {
      const int expected = alpha == 255 ? static_cast<int>((colours[p] >> (8 * c)) & 0xFF) : render[p * 4 + c];
      ASSERT_NEAR(presented[p * 4 + c], expected, 1) << "pixel " << p % kWidth << ", " << p / kWidth;
    }
  }
  EXPECT_GT(opaque, size_t{0});

  core->gizmoSettings->tool = kldx::kToolNone;
  renderFrames();
  const auto [clearedIds, clearedColours] = readLayer();
  EXPECT_EQ(countHandles(clearedIds, clearedColours)[0], size_t{0});
  EXPECT_TRUE(std::all_of(clearedColours.begin(), clearedColours.end(), [](uint32_t c) { return c == 0; }));
}

// The gizmo layer's frames hand the scene's light list and the layer's
// light shapes to the light gizmos: the key light's rectangle gets a draw
// item carrying its object id.
TEST_F(SampleSceneCoreTest, TheGizmoLayerTakesTheLightListWithTheLightShapes) {
  renderSample();
  kldx::Scene& s = scene();
  core->gizmoSettings->tool = kldx::kToolSelect;
  renderFrames();
  EXPECT_TRUE(s.rasterGizmos.hasLightMeshTable());
  const kldx::GPULightTables& lights = s.ownLights()->list().tables();
  const auto rectangle = std::find_if(lights.active.begin(), lights.active.end(), [](const kldx::GPULight& light) {
    return (light.flags & 0xF) == kldx::LightRectangle;
  });
  ASSERT_NE(rectangle, lights.active.end());
  const KUtils::Table<kldx::GizmoMeshPart>& lightItems = s.rasterGizmos.lightGizmos();
  EXPECT_TRUE(std::any_of(lightItems.begin(), lightItems.end(), [&](const kldx::GizmoMeshPart& item) {
    return item.reserved == rectangle->objectId && (item.flags & kldx::kLightGizmoDrawn) != 0 && item.indexCount > 0;
  }));
}

// The walk navigation's clock, advanced by the test.
class SampleWalkClock final : public kldx::NavigationClock {
 public:
  int64_t nowMicroseconds() const override { return now; }
  int64_t now = 1'000'000;
};

// A held walk key moves the render camera in the core's next frame by the
// walking speed times the time since the last frame, which restarts the
// image; released, the camera stays and the samples accumulate again.
TEST_F(SampleSceneCoreTest, AHeldWalkKeyMovesTheCameraBySpeedTimesTimeAndRestartsTheImage) {
  makeCore();
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  auto clock = std::make_shared<SampleWalkClock>();
  scene().walking.navigationClock = clock;
  const std::vector<uint8_t> still = renderFrames();
  ASSERT_EQ(core->samplesAccumulated, kFrames);
  kldx::WalkNavigation walk;
  walk.moveSpeed = 3.0f;
  core->setWalkNavigation(walk);
  const KUtils::Transform before = scene().renderCam->transform;
  const KUtils::Vector up = scene().renderCam->upAxisZ == 1 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};

  core->setNavigationKeys(kldx::kMoveForward, true);
  clock->now += 250'000;
  ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  EXPECT_EQ(core->samplesAccumulated, 1);
  const KUtils::Vector moved = scene().renderCam->transform.offset - before.offset;
  // 3 m/s for a quarter of a second, along the ground in the view's direction.
  EXPECT_NEAR(KUtils::length(moved), 0.75f / scene().metresPerUnit, 1e-3f / scene().metresPerUnit);
  EXPECT_NEAR(KUtils::dot(moved, up), 0.0f, 1e-4f / scene().metresPerUnit);
  EXPECT_GT(KUtils::dot(moved, -before.m.c2), 0.0f);
  EXPECT_EQ(scene().renderCam->transform.m, before.m);

  core->setNavigationKeys(kldx::kMoveForward, false);
  clock->now += 250'000;
  const KUtils::Vector stopped = scene().renderCam->transform.offset;
  const std::vector<uint8_t> walked = renderFrames();
  EXPECT_EQ(scene().renderCam->transform.offset, stopped);
  EXPECT_EQ(core->samplesAccumulated, 1 + kFrames);
  EXPECT_NE(walked, still);
}

// A first walk key after an idle spell moves the camera by the time since
// its press, not since the last frame; the run key moves it 2.5 times as
// far; resetting the navigation drops the held keys.
TEST_F(SampleSceneCoreTest, AFirstWalkKeyMovesFromItsPressAndTheRunKeyMovesFaster) {
  makeCore();
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  auto clock = std::make_shared<SampleWalkClock>();
  scene().walking.navigationClock = clock;
  renderFrames();
  struct WalkKeyCase {
    const char* name;
    uint32_t keys;
    float metres;  // 2 m/s for a quarter of a second, times the run factor
  };
  const WalkKeyCase cases[] = {
      {"walk", kldx::kMoveForward, 0.5f},
      {"run", kldx::kMoveForward | kldx::kMoveRun, 0.5f * kldx::kRunFactor},
  };
  for (const WalkKeyCase& c : cases) {
    // Five idle seconds without frames, then the press.
    clock->now += 5'000'000;
    const KUtils::Vector before = scene().renderCam->transform.offset;
    core->setNavigationKeys(c.keys, true);
    clock->now += 250'000;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered) << c.name;
    const KUtils::Vector moved = scene().renderCam->transform.offset - before;
    EXPECT_NEAR(KUtils::length(moved), c.metres / scene().metresPerUnit, 1e-3f / scene().metresPerUnit) << c.name;
    core->resetFpsNavigation();
    EXPECT_EQ(scene().walking.navigation.movementKeys, 0u) << c.name;
    clock->now += 250'000;
    const KUtils::Vector stopped = scene().renderCam->transform.offset;
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered) << c.name;
    EXPECT_EQ(scene().renderCam->transform.offset, stopped) << c.name;
  }
}

// The application's placement drag and Shift state reach the manipulator:
// a placement drag keeps its layer active, and alignment follows the flag.
TEST_F(SampleSceneCoreTest, ManipulatorModifiersSetThePlacementDragAndTheSurfaceAlignment) {
  makeCore();
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  renderFrames();
  kldx::GizmoManager& manipulator = scene().gizmoManager;
  ASSERT_FALSE(manipulator.layerActive());
  core->setManipulatorModifiers(true, false);
  EXPECT_EQ(manipulator.placementMode, 1);
  EXPECT_EQ(manipulator.alignToSurface, 0);
  EXPECT_TRUE(manipulator.layerActive());
  core->setManipulatorModifiers(false, true);
  EXPECT_EQ(manipulator.placementMode, 0);
  EXPECT_EQ(manipulator.alignToSurface, 1);
  EXPECT_FALSE(manipulator.layerActive());
}

// The headset's left stick walks the core's render camera forward along the
// ground by the move speed of the core's cached camera settings times the
// frame time, and the image starts again.
TEST_F(SampleSceneCoreTest, TheHeadsetsLeftStickWalksTheRenderCameraAtTheCachedMoveSpeed) {
  makeCore();
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  renderFrames();
  kldx::CameraSettingsCache& cache = core->storeCameraSettings();
  cache.moveSpeed = 4.0f;
  core->restoreCameraSettings();
  EXPECT_FLOAT_EQ(core->storeCameraSettings().moveSpeed, 4.0f);
  EXPECT_FLOAT_EQ(scene().walking.navigation.moveSpeed, 4.0f);
  renderFrames();
  ASSERT_EQ(core->samplesAccumulated, kFrames);

  FakeXrRuntime runtime;
  fakeXr = &runtime;
  runtime.shouldRender = false;
  runtime.sticksActive = {true, false};
  runtime.sticks[0] = {0.0f, 1.0f};
  std::chrono::steady_clock::time_point now{std::chrono::seconds(10)};
  {
    kldx::OpenXRSession headset(nullptr, core.get(), kFakeXr);
    headset.clock = [&now] { return now; };
    ASSERT_TRUE(headset.createInstance() && headset.initSystem() && headset.createActions() &&
                headset.createSession());
    const KUtils::Transform before = scene().renderCam->transform;
    const KUtils::Vector up = scene().renderCam->upAxisZ == 1 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
    headset.beginFrame();
    now += std::chrono::milliseconds(250);
    headset.pollInput();
    const KUtils::Vector moved = scene().renderCam->transform.offset - before.offset;
    // 4 m/s for a quarter of a second.
    EXPECT_NEAR(KUtils::length(moved), 1.0f / scene().metresPerUnit, 1e-3f / scene().metresPerUnit);
    EXPECT_NEAR(KUtils::dot(moved, up), 0.0f, 1e-3f / scene().metresPerUnit);
    EXPECT_GT(KUtils::dot(moved, -before.m.c2), 0.0f);
  }
  fakeXr = nullptr;
  ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  EXPECT_EQ(core->samplesAccumulated, 1);
}

// The core's readout values reach the layer's readout record with every
// frame's display state.
TEST_F(SampleSceneCoreTest, TheGizmoLayersReadoutShowsTheCoresReadoutValues) {
  renderSample();
  auto* layer = dynamic_cast<kldx::RasterGizmoRenderer*>(core->gizmoRenderer.get());
  ASSERT_TRUE(layer);
  scene().selectedObjects.insert(scene().tree.nodeOfInstance(2));
  core->gizmoSettings->tool = kldx::kToolMove;
  core->gizmoReadout.values = {KUtils::Vector{1.5f, -2.0f, 0.25f}, KUtils::Vector{}, KUtils::Vector{},
                               KUtils::Vector{0.5f, 0.0f, 1.0f}};
  core->gizmoReadout.switches = {1, 0};
  renderFrames();
  EXPECT_EQ(layer->readout.shown.readoutValues, core->gizmoReadout.values);
  EXPECT_EQ(layer->readout.shown.readoutSwitches, core->gizmoReadout.switches);
  EXPECT_EQ(layer->readout.shown.tool, kldx::kToolMove);
  core->gizmoReadout = {};
  renderFrames();
  EXPECT_EQ(layer->readout.shown.readoutValues[0], (KUtils::Vector{0, 0, 0}));
}

// The application's grid settings, through the core's pending copy, draw
// the guide into the gizmo layer, which the presented image shows in the
// guide's colour; switched off, the guide leaves the presented image.
TEST_F(SampleSceneCoreTest, TheGridOverlaySettingsShowTheGuideInThePresentedImage) {
  renderSample();
  kldx::D3D12Texture target =
      core->graphicsWrapper->createTexture(kWidth, kHeight, 4, 1, 0.0f, 2, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_COMMON, "Presented");
  ASSERT_TRUE(target.resource);
  // Pixels of the centre columns in the guide's magenta.
  const auto guidePixels = [&] {
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(core->renderFrame(0, target.resource, nullptr), kldx::TirselCore::Rendered);
    const std::vector<uint8_t> shown = readTexture(*core->graphicsWrapper, target, 4);
    // The final pass takes its target in the common state; the transition
    // runs to its end now, while the target still exists.
    core->graphicsWrapper->transitionTexture(target, D3D12_RESOURCE_STATE_COMMON);
    core->graphicsWrapper->device.directWrapper->execute();
    core->graphicsWrapper->device.directWrapper->waitIdle();
    int count = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = kWidth / 2 - 1; x <= kWidth / 2; ++x) {
        const size_t p = (size_t(y) * kWidth + size_t(x)) * 4;
        count += shown[p] > 200 && shown[p + 1] < 60 && shown[p + 2] > 200 ? 1 : 0;
      }
    }
    return count;
  };
  EXPECT_EQ(guidePixels(), 0);
  kldx::GridOverlayBlock grid;
  grid.enabled = 1;
  grid.type = 1;  // the central cross
  grid.lineWidth = 1;
  grid.color = {1.0f, 0.0f, 1.0f};
  core->setGridOverlaySettings(grid);
  EXPECT_GE(guidePixels(), kHeight - 2);
  grid.enabled = 0;
  core->setGridOverlaySettings(grid);
  EXPECT_EQ(guidePixels(), 0);
}

// The navigation's pivot shows as a marker of the gizmo layer while a
// gesture moves about it, and goes when the gesture ends; a navigation
// without a pivot shows none.
TEST_F(SampleSceneCoreTest, TheNavigationPivotShowsAsAMarkerOnlyWhileTheNavigationDisplaysIt) {
  renderSample();
  auto* layer = dynamic_cast<kldx::RasterGizmoRenderer*>(core->gizmoRenderer.get());
  ASSERT_TRUE(layer);
  core->gizmoSettings->tool = kldx::kToolNone;
  kldx::D3D12Texture target =
      core->graphicsWrapper->createTexture(kWidth, kHeight, 4, 1, 0.0f, 2, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_COMMON, "Presented");
  ASSERT_TRUE(target.resource);
  // After a few frames: the layer's opaque pixels, how far off the image's
  // middle the farthest lies, and how many of them the presented image shows.
  const auto marker = [&] {
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(core->renderFrame(0, target.resource, nullptr), kldx::TirselCore::Rendered);
    std::vector<uint32_t> colours(size_t{kWidth} * kHeight);
    const std::vector<uint8_t> bytes = readTexture(*core->graphicsWrapper, layer->colourTexture(), 4);
    std::memcpy(colours.data(), bytes.data(), colours.size() * 4);
    core->graphicsWrapper->transitionTexture(layer->colourTexture(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    const std::vector<uint8_t> shown = readTexture(*core->graphicsWrapper, target, 4);
    core->graphicsWrapper->transitionTexture(target, D3D12_RESOURCE_STATE_COMMON);
    core->graphicsWrapper->device.directWrapper->execute();
    core->graphicsWrapper->device.directWrapper->waitIdle();
    std::array<size_t, 3> found{};
    for (size_t p = 0; p < colours.size(); ++p) {
      if ((colours[p] >> 24) != 255) continue;
      ++found[0];
      const auto x = static_cast<int32_t>(p % kWidth), y = static_cast<int32_t>(p / kWidth);
      found[1] = std::max(found[1], static_cast<size_t>(std::max(std::abs(x - kWidth / 2), std::abs(y - kHeight / 2))));
      bool same = true;
      for (size_t c = 0; c < 3; ++c) same = same && std::abs(shown[p * 4 + c] - static_cast<int>((colours[p] >> (8 * c)) & 0xFF)) <= 1;
      found[2] += same ? 1 : 0;
    }
    return found;
  };
  EXPECT_EQ(marker()[0], size_t{0});

  // An orbit about the sphere in the middle of the view.
  core->setNavigationDisplay(1, {0, 1, 0});
  const std::array<size_t, 3> orbit = marker();
  EXPECT_GT(orbit[0], size_t{4}) << "the marker is drawn";
  EXPECT_LT(orbit[1], size_t{kWidth / 4}) << "about the pivot's place in the image";
  EXPECT_EQ(orbit[2], orbit[0]) << "the presented image shows the marker";

  // A pan without a pivot, a look (about the camera), again an orbit, then
  // no gesture.
  constexpr float kUnset = std::numeric_limits<float>::max();
  core->setNavigationDisplay(0, {kUnset, kUnset, kUnset});
  EXPECT_EQ(marker()[0], size_t{0});
  core->setNavigationDisplay(4, {0, 1, 0});
  EXPECT_EQ(marker()[0], size_t{0});
  core->setNavigationDisplay(1, {0, 1, 0});
  EXPECT_GT(marker()[0], size_t{4});
  core->setNavigationDisplay(-1, {0, 1, 0});
  EXPECT_EQ(marker()[0], size_t{0});
}

// A keyed material colour follows the core's animation time: the grey floor
// and objects turn red at the last key, and back at the first.
TEST_F(SampleSceneCoreTest, AKeyedMaterialColourChangesTheTracedColourWithTheAnimationTime) {
  postSwitchesOff = {"temporal_filter_on"};
  std::string keyed = sampleVariant("sample_keyed_colour.klscene", "", "{\"color\": {\"color\": [0.6, 0.6, 0.6]}}",
                                    "{\"color\": {\"keys\": [[0, {\"color\": [0.6, 0.6, 0.6]}], "
                                    "[2, {\"color\": [0.9, 0.05, 0.05]}]]}}");
  {
    std::ifstream in(keyed);
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string output = "\"img_height\": 540}";
    const size_t at = text.find(output);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, output.size(), "\"img_height\": 540, \"frames_per_second\": 24, \"frames\": {\"ints\": [0, 48]}}");
    std::ofstream(keyed) << text;
  }
  const auto meanBlue = [](const std::vector<uint8_t>& image) {
    double sum = 0;
    for (const auto& [x, y] : litFloor()) sum += image[(size_t(y) * kWidth + size_t(x)) * 4 + 2];
    return sum / static_cast<double>(litFloor().size());
  };
  const std::vector<uint8_t> grey = renderSample(keyed.c_str());
  ASSERT_TRUE(core);
  // Grey: red and blue alike.
  EXPECT_NEAR(meanRed(grey, litFloor()), meanBlue(grey), 15.0);
  core->setAnimationTime(2.0);
  const std::vector<uint8_t> red = renderFrames();
  EXPECT_GT(meanRed(red, litFloor()), meanBlue(red) + 40.0);
  core->setAnimationTime(0.0);
  const std::vector<uint8_t> back = renderFrames();
  EXPECT_NEAR(meanBlue(back), meanBlue(grey), 5.0);
}

}  // namespace
}  // namespace kldx_test
