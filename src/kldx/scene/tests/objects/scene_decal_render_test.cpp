// Decals of a converted scene in the scene's own frames: the path-tracing
// stage's decal step blends the decals whose boxes hold a surface point over
// its material, read in the albedo output of the ray through the image's
// centre, which a floor at the origin fills.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "gpu/presentation.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/objects/decal.h"
#include "traced_scene_fixture.h"

namespace kldx_test {
namespace {

constexpr int32_t kDecalImageSize = 8;

// A blue floor facing up at z = 0, and red and green materials.
const char* const kDecalRenderFloor = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [1, 0, 0]}}},
  {"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
  {"type": "BRDFDiffuse", "name": "green_brdf", "params": {"color": {"color": [0, 1, 0]}}},
  {"type": "MtlSingleBRDF", "name": "green", "params": {"brdf": {"plugin": "green_brdf"}}},
  {"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0, 0, 1]}}},
  {"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-10,-10,0], [10,-10,0], [-10,10,0], [10,10,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "blue"}}})";

// A 4 x 4 decal of `material` projecting 1 deep, centred on its plane
// (offset 50 %), with the transform's nine matrix entries and offset
// `transform` and the further parameters `extra`.
std::string decal(const char* name, const char* material, const char* transform, const std::string& extra = "") {
  return std::string(R"(, {"type": "KeloDecal", "name": ")") + name + R"(", "params": {"material": {"plugin": ")" +
         material + R"("}, "width": 4, "length": 4, "height": 1, "height_offset": 50, "transform": {"transform": [)" +
         transform + "]}" + extra + "}}";
}
constexpr const char* kLevel = "1,0,0, 0,1,0, 0,0,1, 0,0,0";
// Turned 60 degrees about x: its normal is 60 degrees off the floor's.
constexpr const char* kTilted = "1,0,0, 0,0.5,0.8660254, 0,-0.8660254,0.5, 0,0,0";
// Turned over: its normal points down, away from the floor's.
constexpr const char* kTurnedOver = "1,0,0, 0,-1,0, 0,0,-1, 0,0,0";
// Moved 1.6 along -x: the image's centre lies 1.6 from its middle.
constexpr const char* kAside = "1,0,0, 0,1,0, 0,0,1, -1.6,0,0";

class SceneDecalRender : public TracedSceneTest {
 protected:
  SceneDecalRender() : TracedSceneTest(kDecalImageSize, kDecalImageSize) {}

  // Looking down from 10 above with a view 1 across: the centre pixel's
  // ray meets the floor within 0.07 of the origin.
  void remakeScene() override {
    makeTracedScene({KUtils::Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 10}});
    kldx::Variant fov;
    fov.setFloat(0.1f);
    scene->renderCam->props.fov->setValue(fov);
  }

  // The albedo at the image's centre of the floor with `decals`, traced
  // with the render constants `edit` makes.
  std::array<float, 3> centreAlbedo(const std::string& decals, const RenderConstantsEdit& edit = {}) {
    remakeScene();
    scene->loadStructures->setMaterials(scene->materialConverter());
    EXPECT_FALSE(open(writeScene("decals.klscene", std::string(kDecalRenderFloor) + decals)));
    scene->frameUpdate.updateProceduralObjects(false);
    afterLoad();
    EXPECT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
    traceFrame(1, edit);
    const auto a = outputPixelFloats(readTraced(kTracedAlbedo)[tracedPixel(kDecalImageSize / 2, kDecalImageSize / 2)]);
    return {a[0], a[1], a[2]};
  }
  // What a case does once the decals are placed.
  virtual void afterLoad() {}
};

TEST_F(SceneDecalRender, TheDecalsSettingsDecideHowMuchOfItsMaterialLiesOverTheSurface) {
  const std::array<float, 3> red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
  // Fading from 45 to 75 degrees, the floor at 60 takes (cos 60 - cos 75)
  // / (cos 45 - cos 75) of the decal.
  const float faded = (0.5f - 0.25881904f) / (0.70710678f - 0.25881904f);
  const struct Case {
    const char* what;
    std::string decals;
    std::array<float, 3> albedo;
  } cases[] = {
      {"a level decal", decal("d", "red", kLevel), red},
      {"the higher order on top", decal("a", "red", kLevel, R"(, "z_order": 2)") + decal("b", "green", kLevel), red},
      {"the other way round", decal("a", "red", kLevel) + decal("b", "green", kLevel, R"(, "z_order": 2)"), green},
      {"the floor on its exclusion list", decal("d", "red", kLevel, R"(, "exclusion_nodes": {"plugins": ["floor"]})"),
       blue},
      {"the floor on its inclusion list",
       decal("d", "red", kLevel, R"(, "exclusion_nodes": {"plugins": ["floor"]}, "exclusion_mode": 1)"), red},
      {"an empty inclusion list", decal("d", "red", kLevel, R"(, "exclusion_mode": 1)"), blue},
      {"turned over, projecting on backs", decal("d", "red", kTurnedOver), red},
      {"turned over, not on backs", decal("d", "red", kTurnedOver, R"(, "project_on_back": 0)"), blue},
      {"level, not on backs", decal("d", "red", kLevel, R"(, "project_on_back": 0)"), red},
      {"tilted past its normal angle", decal("d", "red", kTilted, R"(, "normal_angle": 45)"), blue},
      {"tilted within its normal angle", decal("d", "red", kTilted, R"(, "normal_angle": 70)"), red},
      {"tilted, fading", decal("d", "red", kTilted, R"(, "normal_angle": 45, "fade_on": 1, "fade_angle": 75)"),
       {faded, 0, 1 - faded}},
      {"1.6 from its middle", decal("d", "red", kAside), red},
      // Bent half round, its box meets the floor only within 1.23 of its
      // middle.
      {"1.6 from the middle of a bent one", decal("d", "red", kAside, R"(, "bend": 180)"), blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<float, 3> albedo = centreAlbedo(c.decals);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(albedo[k], c.albedo[k], 2e-3f) << k;
  }
}

// With decals off in the render constants, or without a decal, the decal
// structure is not traced and the floor keeps its own material.
TEST_F(SceneDecalRender, DecalsOffInTheOptionsLeaveTheSurfacesMaterial) {
  const auto decalsOff = [](std::array<uint32_t, 184>& render) {
    render[gpu::shaders::TracingWord::kSet] = 1;
    render[gpu::shaders::TracingWord::kDecalsOn] = 0;
  };
  const std::array<float, 3> blue{0, 0, 1};
  EXPECT_EQ(centreAlbedo(decal("d", "red", kLevel), decalsOff), blue);
  EXPECT_EQ(centreAlbedo(""), blue);
}

// A mirror at the floor's place shows a blue glowing ceiling 20 above with
// a red glowing decal on it: the camera ray's bounce sees the decal only
// with decals for glossy and GI on.
TEST_F(SceneDecalRender, TheDecalsForGlossyAndGIShowInAMirror) {
  const std::string plugins = R"(,
  {"type": "BRDFKeloMtl", "name": "mirror_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]},
    "reflect": {"acolor": [1, 1, 1, 1]}, "reflect_glossiness": 1, "fresnel": false}},
  {"type": "MtlSingleBRDF", "name": "mirror", "params": {"brdf": {"plugin": "mirror_brdf"}}},
  {"type": "BRDFKeloMtl", "name": "sky_blue_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]},
    "self_illumination": {"acolor": [0, 0, 1, 1]}}},
  {"type": "MtlSingleBRDF", "name": "sky_blue", "params": {"brdf": {"plugin": "sky_blue_brdf"}}},
  {"type": "BRDFKeloMtl", "name": "glow_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]},
    "self_illumination": {"acolor": [1, 0, 0, 1]}}},
  {"type": "MtlSingleBRDF", "name": "glow", "params": {"brdf": {"plugin": "glow_brdf"}}},
  {"type": "GeomStaticMesh", "name": "mirror_quad", "params": {
    "vertices": {"vectors": [[-10,-10,0.01], [10,-10,0.01], [-10,10,0.01], [10,10,0.01]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "mirror_node", "params": {"geometry": {"plugin": "mirror_quad"}, "material": {"plugin": "mirror"}}},
  {"type": "GeomStaticMesh", "name": "ceiling_quad", "params": {
    "vertices": {"vectors": [[-10,-10,20], [10,-10,20], [-10,10,20], [10,10,20]]}, "faces": {"ints": [0, 2, 1, 1, 2, 3]}}},
  {"type": "Node", "name": "ceiling", "params": {"geometry": {"plugin": "ceiling_quad"}, "material": {"plugin": "sky_blue"}}})" +
                              decal("d", "glow", "1,0,0, 0,1,0, 0,0,1, 0,0,20");
  const auto options = [](bool glossy) {
    return [glossy](std::array<uint32_t, 184>& render) {
      namespace w = gpu::shaders::TracingWord;
      render[w::kSet] = 1;
      render[w::kReflectionBounces] = 2;
      render[w::kTotalBounces] = 2;
      render[w::kLightSamples] = 1;
      render[w::kDecalsOn] = 1;
      render[w::kDecalsGlossyGi] = glossy ? 1 : 0;
    };
  };
  for (const bool glossy : {false, true}) {
    SCOPED_TRACE(glossy);
    centreAlbedo(plugins, options(glossy));
    const auto rgb = outputPixelFloats(readTraced(kTracedRgb)[tracedPixel(kDecalImageSize / 2, kDecalImageSize / 2)]);
    EXPECT_NEAR(rgb[0], glossy ? 1.0f : 0.0f, 0.02f);
    EXPECT_NEAR(rgb[2], glossy ? 0.0f : 1.0f, 0.02f);
  }
}

// Decals whose material and mask read images of the scene's texture
// manager on the fixture's devices.
class SceneTexturedDecalRender : public SceneDecalRender {
 protected:
  void remakeScene() override {
    useSceneTextures();
    SceneDecalRender::remakeScene();
  }
  // The mask named for the case, then the images on the devices.
  void afterLoad() override {
    if (!mask.empty()) {
      auto* d = dynamic_cast<kldx::DecalEx*>(scene->tree.getObject(scene->tree.findByFullName("d")));
      ASSERT_NE(d, nullptr);
      d->_mask_bitmap->setValue(kldx::Variant(KUtils::CharString(mask.c_str())));
      d->_mask_invert->setValue(kldx::Variant(invertMask));
      scene->frameUpdate.updateProceduralObjects(false);
    }
    loadSceneTextures();
  }
  // A 2 x 1 image of a `left` and a `right` texel.
  std::string twoTexels(const char* name, const std::array<uint8_t, 3>& left, const std::array<uint8_t, 3>& right) {
    gpu::PresentedImage image;
    image.width = 2;
    image.height = 1;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (const auto& texel : {left, right}) image.rgba.insert(image.rgba.end(), {texel[0], texel[1], texel[2], 255});
    const std::string path = (folder / name).string();
    EXPECT_EQ(gpu::savePng(image, path), "");
    return path;
  }

  std::string mask;
  bool invertMask = false;
};

// The decal's image runs along its x axis: its left half at the decal's -x
// side. A mask of black on the left and white on the right lets the decal
// onto the right half alone, inverted onto the left.
TEST_F(SceneTexturedDecalRender, TheDecalsImageAndMaskLieAlongItsBox) {
  const std::string image = twoTexels("decal.png", {255, 0, 0}, {0, 255, 0});
  const std::string textured = R"(, {"type": "BitmapBuffer", "name": "decal_file", "params": {"color_space": 0, "file": ")" +
                               image + R"("}}, {"type": "TexBitmap", "name": "decal_tex", "params": {"bitmap": {"plugin": "decal_file"}}},
  {"type": "BRDFKeloMtl", "name": "picture_brdf", "params": {"diffuse": {"plugin": "decal_tex"}}},
  {"type": "MtlSingleBRDF", "name": "picture", "params": {"brdf": {"plugin": "picture_brdf"}}})";
  const std::string blackWhite = twoTexels("mask.png", {0, 0, 0}, {255, 255, 255});
  // The image's centre 1 along the decal's -x (its left quarter) or +x.
  constexpr const char* kLeftQuarter = "1,0,0, 0,1,0, 0,0,1, 1,0,0";
  constexpr const char* kRightQuarter = "1,0,0, 0,1,0, 0,0,1, -1,0,0";
  const std::array<float, 3> red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
  const struct Case {
    const char* what;
    std::string decal;
    std::string mask;
    bool invert;
    std::array<float, 3> albedo;
  } cases[] = {
      {"the image's left", textured + decal("d", "picture", kLeftQuarter), "", false, red},
      {"the image's right", textured + decal("d", "picture", kRightQuarter), "", false, green},
      {"masked on the left", decal("d", "red", kLeftQuarter), blackWhite, false, blue},
      {"unmasked on the right", decal("d", "red", kRightQuarter), blackWhite, false, red},
      {"inverted, unmasked on the left", decal("d", "red", kLeftQuarter), blackWhite, true, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mask = c.mask;
    invertMask = c.invert;
    const std::array<float, 3> albedo = centreAlbedo(c.decal);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(albedo[k], c.albedo[k], 0.1f) << k;
  }
}

// A decal's normal map tilts the shading normal in the frame of its box: a
// map of one colour tilted by a towards the decal's +y, lit by a lamp far
// off along (0, s, 1) / sqrt2, gives cos(a) + s sin(a) of the light the
// decal takes without the map.
TEST_F(SceneTexturedDecalRender, TheDecalsNormalMapTiltsTheShadingNormalAlongItsBox) {
  const double a = 30 * std::numbers::pi / 180;
  const auto byte = [](double c) { return static_cast<uint8_t>(std::lround(255 * (0.5 + 0.5 * c))); };
  const std::array<uint8_t, 3> tiltColour{byte(0), byte(std::sin(a)), byte(std::cos(a))};
  const std::string map = twoTexels("tilt.png", tiltColour, tiltColour);
  const auto channel = [&](size_t k) { return tiltColour[k] / 255.0 * 2 - 1; };
  const double tilt = std::atan2(channel(1), channel(2));
  const auto litRed = [&](bool mapped, float side) {
    const std::string bump = mapped ? R"(, "bump_type": 1, "bump_map": {"plugin": "tilt"})" : "";
    const std::string plugins = R"(, {"type": "BitmapBuffer", "name": "tilt_file", "params": {"color_space": 0, "file": ")" +
                                map + R"("}}, {"type": "TexBitmap", "name": "tilt", "params": {"bitmap": {"plugin": "tilt_file"}}},
  {"type": "BRDFKeloMtl", "name": "sheet_brdf", "params": {"diffuse": {"acolor": [0.8, 0.8, 0.8, 1]})" + bump + R"(}},
  {"type": "MtlSingleBRDF", "name": "sheet", "params": {"brdf": {"plugin": "sheet_brdf"}}},
  {"type": "LightOmni", "name": "lamp", "params": {"intensity": 20000, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, )" +
                                std::to_string(60 * side) + R"(, 60]}}})" + decal("d", "sheet", kLevel);
    centreAlbedo(plugins, [](std::array<uint32_t, 184>& render) {
      namespace w = gpu::shaders::TracingWord;
      for (UINT k = 0; k < 3; ++k) render[gpu::shaders::kEnvironmentRadianceWord + k] = 0;
      render[w::kSet] = 1;
      render[w::kLightSamples] = 1;
      render[w::kDecalsOn] = 1;
    });
    return outputPixelFloats(readTraced(kTracedRgb)[tracedPixel(kDecalImageSize / 2, kDecalImageSize / 2)])[0];
  };
  for (const float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    const float flat = litRed(false, side);
    ASSERT_GT(flat, 0.01f);
    EXPECT_NEAR(litRed(true, side) / flat, std::cos(tilt) + side * std::sin(tilt), 0.02);
  }
}

}  // namespace
}  // namespace kldx_test
