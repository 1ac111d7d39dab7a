// Fur of a converted scene in the scene's own frames: the strands grown on
// the software GPU, traced by the path-tracing stage through the hair
// programs, with the fur's material where they stand and the sky around.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/scene_kernels.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_descriptor_heaps.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

using FurPixel = std::array<uint16_t, 4>;

constexpr int32_t kFurImageWidth = 32, kFurImageHeight = 24;
constexpr size_t kFurImagePixels = size_t{kFurImageWidth} * kFurImageHeight;
// Output kinds of the RGB, normal-and-depth and albedo views.
constexpr size_t kFurRgb = 3, kFurNormalDepth = 4, kFurAlbedo = 1;

// A grey 2 x 2 floor at z = 0 (z up); with `fur`, straight red strands 2
// long and 0.2 thick, 200 a face, stand on it.
std::string furRenderScene(bool fur) {
  std::string plugins = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
  {"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
  {"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.75, 0.125, 0.125]}}},
  {"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "grey"}}})";
  if (fur) {
    plugins += R"(,
  {"type": "GeomHair", "name": "fuzz_hair", "params": {"mesh": {"plugin": "quad"}, "length_base": 2,
    "thickness_base": 0.2, "perFace": 200, "hair_knots": 4, "gravity_vector": {"vector": [0, 0, 0]}}},
  {"type": "Node", "name": "fuzz", "params": {"geometry": {"plugin": "fuzz_hair"}, "material": {"plugin": "red"}}})";
  }
  return plugins;
}

class SceneFurRender : public SceneFileTest {
 protected:
  // The scene with the render core's outputs it traces into, and a camera 8
  // units in front of the floor's centre at the strands' middle height,
  // looking at them along +y.
  void remakeScene() override {
    makeScene();
    scene->renderCam->renderWidth = kFurImageWidth;
    scene->renderCam->renderHeight = kFurImageHeight;
    scene->outputWidth = kFurImageWidth;
    scene->outputHeight = kFurImageHeight;
    scene->renderCam->setTransform({KUtils::Matrix{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {0, -8, 1}}, false);
    outputs.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      for (size_t kind : {kFurRgb, kFurNormalDepth, kFurAlbedo}) {
        ComPtr<ID3D12Resource> target;
        kldx::createBufferResource(target, device(i), kFurImagePixels * 8, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                   heapOf(D3D12_HEAP_TYPE_DEFAULT, device(i).nodeMask));
        ASSERT_TRUE(target);
        outputs[i].frames[0][kind] = target;
      }
    }
    ASSERT_TRUE(createResources());
    scene->updateShaderBindingTables();
    scene->createMainTopLevel();
  }

  // Loads the scene, builds it, grows its fur as the frame update does and
  // renders one sample of the frame.
  void loadAndRender(const std::string& plugins) {
    ASSERT_FALSE(open(writeScene("fur_render.klscene", plugins)));
    kldx::TLASWrapper& top = *scene->loadStructures;
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top));
    scene->updateProceduralObjects(false);
    ASSERT_TRUE(buildLoadedStructures({}, top));
    // The material tables, the top level, the new structures' geometry
    // tables and their hit records.
    ASSERT_TRUE(materials->updateGPUBuffers());
    ASSERT_TRUE(scene->createAndFillDescriptorHeap());
    scene->updateShaderBindingTables();
    scene->writePerFrameData(0.0f, false);
    // No environment texture: rays leaving the scene see the preview sky.
    std::array<uint32_t, 184> render{};
    render[gpu::shaders::kEnvironmentTextureWord] = static_cast<uint32_t>(-1);
    scene->addEnvironmentConstants(render);
    scene->writeRenderConstants(render);
    kldx::DispatchDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.devices = {0};
    scene->dispatchRays(desc, kldx::kRayGenClearCounters, false, {});
    desc.width = kFurImageWidth;
    desc.height = kFurImageHeight;
    scene->dispatchFrame(desc, {}, kldx::kRayGenPathTracing);
    device(0).directWrapper->waitIdle();
  }

  std::vector<FurPixel> read(size_t kind) {
    return readOutputPixels(0, outputs[0].frames[0][kind].get(), kFurImagePixels);
  }
  static std::array<float, 4> floats(const FurPixel& h) { return outputPixelFloats(h); }
  static size_t furPixel(int32_t x, int32_t y) { return size_t(y) * kFurImageWidth + size_t(x); }
};

constexpr size_t kFurCorners[] = {0, kFurImageWidth - 1, kFurImagePixels - kFurImageWidth, kFurImagePixels - 1};

TEST_F(SceneFurRender, StrandsShowTheFursMaterialWhereTheyStandAndTheSkyAroundThem) {
  loadAndRender(furRenderScene(true));
  const std::vector<FurPixel> albedo = read(kFurAlbedo), rgb = read(kFurRgb), depth = read(kFurNormalDepth);
  // The middle of the image looks through the strands at their middle.
  const size_t centre = furPixel(kFurImageWidth / 2, kFurImageHeight / 2);
  EXPECT_EQ(floats(albedo[centre]), (std::array<float, 4>{0.75f, 0.125f, 0.125f, 1.0f}));
  // The first strands stand on the floor's near edge, 7 units away.
  EXPECT_GT(floats(depth[centre])[3], 6.8f);
  EXPECT_LT(floats(depth[centre])[3], 8.0f);
  // The sampled surface faces the camera.
  EXPECT_LT(floats(depth[centre])[1], 0.0f);
  const std::array<float, 4> lit = floats(rgb[centre]);
  EXPECT_GT(lit[0], 0.0f);
  EXPECT_GT(lit[0], 2 * lit[1]);
  EXPECT_LT(lit[0], gpu::shaders::kPreviewSky);
  for (size_t corner : kFurCorners) {
    EXPECT_EQ(floats(albedo[corner])[3], 0.0f) << corner;
    EXPECT_EQ(floats(rgb[corner])[1], gpu::shaders::kPreviewSky) << corner;
  }
  // Strands cover the rows between the floor and their tips, and none
  // above them.
  int32_t redRows = 0;
  for (int32_t y = 0; y < kFurImageHeight; ++y) {
    if (floats(albedo[furPixel(kFurImageWidth / 2, y)])[0] == 0.75f) ++redRows;
  }
  EXPECT_GT(redRows, 1);
  EXPECT_EQ(floats(albedo[furPixel(kFurImageWidth / 2, 0)])[3], 0.0f);
}

TEST_F(SceneFurRender, WithoutFurTheCameraSeesTheFloorEdgeOnAndOnlySky) {
  loadAndRender(furRenderScene(false));
  const std::vector<FurPixel> albedo = read(kFurAlbedo), rgb = read(kFurRgb);
  const size_t centre = furPixel(kFurImageWidth / 2, kFurImageHeight / 2);
  EXPECT_EQ(floats(albedo[centre])[3], 0.0f);
  EXPECT_EQ(floats(rgb[centre])[0], gpu::shaders::kPreviewSky);
}

}  // namespace
}  // namespace kldx_test
