// Fur of a converted scene in the scene's own frames: the strands grown on
// the software GPU, traced by the path-tracing stage through the hair
// programs, with the fur's material where they stand and the sky around.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/path/scene_kernels.h"
#include "traced_scene_fixture.h"

namespace kldx_test {
namespace {

constexpr int32_t kFurImageWidth = 32, kFurImageHeight = 24;
constexpr size_t kFurImagePixels = size_t{kFurImageWidth} * kFurImageHeight;

// Units (z up) and the grey and red materials.
const char* const kFurRenderMaterials = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
  {"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
  {"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.75, 0.125, 0.125]}}},
  {"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}})";
// A grey 2 x 2 floor at z = 0.
const char* const kFurRenderFloor = R"(,
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "grey"}}})";
// Straight red strands on the floor, 2 long and 0.2 thick, 200 a face.
const char* const kFurRenderStrands = R"(,
  {"type": "GeomHair", "name": "fuzz_hair", "params": {"mesh": {"plugin": "quad"}, "length_base": 2,
    "thickness_base": 0.2, "perFace": 200, "hair_knots": 4, "gravity_vector": {"vector": [0, 0, 0]}}},
  {"type": "Node", "name": "fuzz", "params": {"geometry": {"plugin": "fuzz_hair"}, "material": {"plugin": "red"}}})";

// The floor, with the strands standing on it when `fur`.
std::string furRenderScene(bool fur) {
  return std::string(kFurRenderMaterials) + kFurRenderFloor + (fur ? kFurRenderStrands : "");
}

// The floor over a grey 20 x 20 ground just below it and a lamp 6 units to
// its -x side, 2 up; with `fur`, the strands stand in the lamp's way to the
// ground on the floor's +x side.
std::string furShadowScene(bool fur) {
  const char* surroundings = R"(,
  {"type": "GeomStaticMesh", "name": "ground_mesh", "params": {"vertices": {"vectors":
    [[-10,-10,-0.01], [10,-10,-0.01], [-10,10,-0.01], [10,10,-0.01]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "ground_mesh"}, "material": {"plugin": "grey"}}},
  {"type": "LightOmni", "name": "lamp", "params": {"intensity": 1500,
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -6, 0, 2]}}})";
  return furRenderScene(fur) + surroundings;
}

class SceneFurRender : public TracedSceneTest {
 protected:
  SceneFurRender() : TracedSceneTest(kFurImageWidth, kFurImageHeight) {}

  // A camera 8 units in front of the floor's centre at the strands' middle
  // height, looking at them along +y.
  void remakeScene() override { makeTracedScene({KUtils::Matrix{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {0, -8, 1}}); }

  // Loads the scene, builds it, grows its fur as the frame update does and
  // renders one sample of the frame seen from `camera` (the side view of
  // remakeScene without one).
  void loadAndRender(const std::string& plugins, const std::optional<KUtils::Transform>& camera = std::nullopt) {
    if (camera) scene->renderCam->setTransform(*camera, false);
    ASSERT_FALSE(open(writeScene("fur_render.klscene", plugins)));
    kldx::TLASWrapper& top = *scene->loadStructures;
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top));
    scene->frameUpdate.updateProceduralObjects(false);
    ASSERT_TRUE(buildLoadedStructures({}, top));
    traceFrame();
  }

  std::vector<TracedPixel> read(size_t kind) { return readTraced(kind); }
  static std::array<float, 4> floats(const TracedPixel& h) { return outputPixelFloats(h); }
  static size_t furPixel(int32_t x, int32_t y) { return size_t(y) * kFurImageWidth + size_t(x); }
};

constexpr size_t kFurCorners[] = {0, kFurImageWidth - 1, kFurImagePixels - kFurImageWidth, kFurImagePixels - 1};

TEST_F(SceneFurRender, StrandsShowTheFursMaterialWhereTheyStandAndTheSkyAroundThem) {
  loadAndRender(furRenderScene(true));
  const std::vector<TracedPixel> albedo = read(kTracedAlbedo), rgb = read(kTracedRgb), depth = read(kTracedNormalDepth);
  // The middle of the image looks through the strands at their middle.
  const size_t centre = furPixel(kFurImageWidth / 2, kFurImageHeight / 2);
  EXPECT_EQ(floats(albedo[centre]), (std::array<float, 4>{0.75f, 0.125f, 0.125f, 1.0f}));
  // The first strands stand on the floor's near edge, 7 units away.
  EXPECT_GT(floats(depth[centre])[3], 6.8f);
  EXPECT_LT(floats(depth[centre])[3], 8.0f);
  // The sampled surface faces the camera.
  EXPECT_LT(floats(depth[centre])[1], 0.0f);
  // The one sample of a pixel may find its light hidden by another strand:
  // the pixels around the centre that see the fur show its red, darker than
  // the sky.
  std::array<float, 4> lit{};
  int32_t furPixels = 0;
  for (int32_t y = kFurImageHeight / 2 - 2; y <= kFurImageHeight / 2 + 2; ++y) {
    for (int32_t x = kFurImageWidth / 2 - 2; x <= kFurImageWidth / 2 + 2; ++x) {
      if (floats(albedo[furPixel(x, y)])[0] != 0.75f) continue;
      const std::array<float, 4> c = floats(rgb[furPixel(x, y)]);
      for (size_t i = 0; i < 3; ++i) lit[i] += c[i];
      ++furPixels;
    }
  }
  ASSERT_GT(furPixels, 0);
  EXPECT_GT(lit[0], 0.0f);
  EXPECT_GT(lit[0], 2 * lit[1]);
  EXPECT_LT(lit[0] / static_cast<float>(furPixels), gpu::shaders::kPreviewSky);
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
  const std::vector<TracedPixel> albedo = read(kTracedAlbedo), rgb = read(kTracedRgb);
  const size_t centre = furPixel(kFurImageWidth / 2, kFurImageHeight / 2);
  EXPECT_EQ(floats(albedo[centre])[3], 0.0f);
  EXPECT_EQ(floats(rgb[centre])[0], gpu::shaders::kPreviewSky);
}

// Seen straight down from 20 units above the ground 3 units to the patch's
// +x side, where the strands stand between it and the lamp: without fur the
// ground there takes the lamp's light and the sky's, with fur the sky's
// alone (albedo times the sky's 1).
TEST_F(SceneFurRender, StrandsShadowTheGroundBehindThem) {
  const KUtils::Transform down{KUtils::Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3, 0, 20}};
  const size_t centre = furPixel(kFurImageWidth / 2, kFurImageHeight / 2);
  loadAndRender(furShadowScene(false), down);
  EXPECT_GT(floats(read(kTracedRgb)[centre])[1], 0.8f);
  remakeScene();
  loadAndRender(furShadowScene(true), down);
  EXPECT_EQ(floats(read(kTracedAlbedo)[centre])[1], 0.5f);
  EXPECT_NEAR(floats(read(kTracedRgb)[centre])[1], 0.5f, 0.01f);
}

// Picking through the scene's query rays: the pixel the strands cover names
// the fur, the sky beside them nothing.
TEST_F(SceneFurRender, PickingAStrandPicksItsFur) {
  loadAndRender(furRenderScene(true));
  const kldx::MovableUID fur = scene->tree.findByFullName("fuzz");
  ASSERT_GE(fur, 0);
  std::vector<int32_t> ids(kFurImagePixels, 99);
  ASSERT_TRUE(scene->rayQueries.pickIdsInRect(ids, 0, kFurImageWidth - 1, 0, kFurImageHeight - 1, kFurImageWidth));
  EXPECT_EQ(ids[furPixel(kFurImageWidth / 2, kFurImageHeight / 2)], fur);
  EXPECT_EQ(ids[furPixel(kFurImageWidth / 2, 0)], -1);
}

// One upright strand 2 long and 0.5 wide in front of the camera, white,
// with `lists` (further "GeomMayaHair" parameters, one entry a strand).
std::string listedHairScene(const std::string& lists) {
  return std::string(kFurRenderMaterials) + R"(,
  {"type": "BRDFDiffuse", "name": "white_brdf", "params": {"color": {"color": [1, 1, 1]}}},
  {"type": "MtlSingleBRDF", "name": "white", "params": {"brdf": {"plugin": "white_brdf"}}},
  {"type": "GeomMayaHair", "name": "strand", "params": {"num_hair_vertices": {"ints": [3]},
    "hair_vertices": {"vectors": [[0, 0, 0], [0, 0, 1], [0, 0, 2]]}, "widths": {"floats": [0.5, 0.5, 0.5]})" +
         lists + R"(}},
  {"type": "Node", "name": "hair", "params": {"geometry": {"plugin": "strand"}, "material": {"plugin": "white"}}})";
}

// The strand's colours tint its material, its incandescence shines in the
// image and a clear strand shows the sky behind it.
TEST_F(SceneFurRender, AStrandsColourIncandescenceAndTransparencyChangeWhatIsTraced) {
  const struct {
    const char* name;
    const char* lists;
    std::array<float, 4> albedo;  // alpha 0: the sky
    float red;                    // at least, in the image
  } cases[] = {
      {"white", "", {1, 1, 1, 1}, 0.0f},
      {"coloured", R"(, "colors": {"colors": [[0.25, 0.5, 1]]})", {0.25f, 0.5f, 1, 1}, 0.0f},
      {"incandescent", R"(, "incandescence": {"colors": [[4, 0, 0]]})", {1, 1, 1, 1}, 4.0f},
      {"clear", R"(, "transparency": {"colors": [[1, 1, 1]]})", {0, 0, 0, 0}, 0.0f},
  };
  const size_t centre = furPixel(kFurImageWidth / 2, kFurImageHeight / 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remakeScene();
    loadAndRender(listedHairScene(c.lists));
    EXPECT_EQ(floats(read(kTracedAlbedo)[centre]), c.albedo);
    EXPECT_GE(floats(read(kTracedRgb)[centre])[0], c.red);
  }
}

}  // namespace
}  // namespace kldx_test
