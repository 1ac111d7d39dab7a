// Lights that emit through a texture or throw an image, rendered by a hub
// and core made with the real neighbours: a light hangs low over a white
// floor, seen from just below the light, and the floor under each part of
// the light's texture or image takes that part's colour.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "floor_scene.h"
#include "kldx/lights/light_ex.h"
#include "kldx/materials/material_manager.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "png_test_files.h"
#include "program_core_fixture.h"
#include "props/kldx_property.h"

namespace kldx_test {
namespace {

constexpr int32_t kLitWidth = 64, kLitHeight = 48, kLitFrames = 4;

class LightTextureCoreTest : public ProgramCoreTest {
 protected:
  void TearDown() override {
    ProgramCoreTest::TearDown();
    std::filesystem::remove_all(folder());
  }

  static std::filesystem::path folder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path() / "light_texture_core";
  }

  // An 8 x 8 PNG of four 4 x 4 quadrants, top left, top right, bottom left
  // and bottom right (RGB).
  static std::string writeQuadrants(const char* name, const std::array<std::array<uint8_t, 3>, 4>& quadrants) {
    std::filesystem::create_directories(folder());
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const std::array<uint8_t, 3>& c = quadrants[size_t((y < 4 ? 0 : 2) + (x < 4 ? 0 : 1))];
        rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
      }
    }
    const std::filesystem::path path = folder() / name;
    writeSquarePng(path, 8, rgba);
    return path.string();
  }

  // An 8 x 8 PNG whose left half is `left` and right half `right` (RGB).
  static std::string writeHalves(const char* name, std::array<uint8_t, 3> left, std::array<uint8_t, 3> right) {
    return writeQuadrants(name, {left, right, left, right});
  }

  // A 16 x 16 white floor seen straight down with a wide view from 1.9
  // units above it; `plugins` are further plug-in lines (each ending in a
  // comma), such as its lights.
  static std::string floorScene(const char* name, const std::string& plugins) {
    std::filesystem::create_directories(folder());
    const std::filesystem::path path = folder() / name;
    std::ofstream(path) << floorSceneText("1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 1.9, 0", "2.4", plugins);
    return path.string();
  }

  // An 8 x 8 rectangle light 2 units above the floor facing down, its x
  // axis along the world's, with further parameters `extra`.
  static std::string panelLight(const std::string& extra) {
    return R"({"type": "LightRectangle", "name": "panel", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2, 0]}, "u_size": 4, "v_size": 4, "intensity": 0.5)" +
           extra + "}},";
  }

  // The panel lit through a mix keyed from red at 0 s to blue at 2 s, over
  // an animation of 48 frames at 24 per second.
  static std::string keyedPanelScene() {
    return floorScene(
        "keyed.klscene",
        R"({"type": "SettingsOutput", "name": "output", "params": {"img_width": 640, "img_height": 480, "frames_per_second": 24, "frames": {"ints": [0, 48]}}},)"
        "\n"
        R"({"type": "TexMix", "name": "panel_mix", "params": {"color1": {"acolor": [1, 0, 0, 1]}, "color2": {"acolor": [0, 0, 1, 1]}, "mix_amount": {"keys": [[0, 0], [2, 1]]}}},)"
        "\n" +
            panelLight(R"(, "rect_tex": {"plugin": "panel_mix"}, "use_rect_tex": 1, "tex_resolution": 4)"));
  }

  // A hub and core on one software adapter with `scene` loaded.
  void load(const std::string& scene) {
    makeProgramCore(kLitWidth, kLitHeight);
    ASSERT_TRUE(core);
    // The frames as traced: the denoiser's history would blend frames of
    // another time into them.
    core->postProcessOptions->properties().find("temporal_filter_on")->setValue(kldx::Variant(false));
    EXPECT_TRUE(core->loadScene(scene.c_str(), -1, {}));
  }

  // The final image after kLitFrames more frames.
  std::vector<uint8_t> render() {
    for (int i = 0; i < kLitFrames; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    std::vector<uint8_t> image(size_t{kLitWidth} * kLitHeight * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    return image;
  }

  kldx::SceneLightSet& lights() {
    return *dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene).scene().ownLights();
  }

  // Mean of channel `c` over the columns [x0, x1) of the middle rows.
  static double mean(const std::vector<uint8_t>& image, int c, int x0, int x1) {
    double sum = 0;
    int count = 0;
    for (int y = kLitHeight / 4; y < kLitHeight * 3 / 4; ++y) {
      for (int x = x0; x < x1; ++x, ++count) sum += image[(size_t(y) * kLitWidth + size_t(x)) * 4 + size_t(c)];
    }
    return count ? sum / count : 0.0;
  }
  // Mean of channel `c` over the rows [y0, y1) and columns [x0, x1).
  static double boxMean(const std::vector<uint8_t>& image, int c, int x0, int x1, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) sum += image[(size_t(y) * kLitWidth + size_t(x)) * 4 + size_t(c)];
    }
    return sum / ((x1 - x0) * (y1 - y0));
  }
  // The floor under the panel light whose texture is red on its left half
  // and blue on its right, at resolution 8; `name` names the files.
  void loadRedAndBluePanel(const std::string& name) {
    const std::string image = writeHalves((name + ".png").c_str(), {255, 0, 0}, {0, 0, 255});
    load(floorScene((name + ".klscene").c_str(),
                    R"({"type": "BitmapBuffer", "name": "panel_file", "params": {"file": ")" + image + R"("}},)" + "\n" +
                        R"({"type": "TexBitmap", "name": "panel_bitmap", "params": {"bitmap": {"plugin": "panel_file"}}},)" +
                        "\n" + panelLight(R"(, "rect_tex": {"plugin": "panel_bitmap"}, "use_rect_tex": 1, "tex_resolution": 8)")));
  }
  static double leftMean(const std::vector<uint8_t>& image, int c) { return mean(image, c, 2, kLitWidth / 2 - 4); }
  static double rightMean(const std::vector<uint8_t>& image, int c) {
    return mean(image, c, kLitWidth / 2 + 4, kLitWidth - 2);
  }

};

constexpr int kRed = 0, kGreen = 1, kBlue = 2;

// The light's texture, red on its left half and blue on its right, colours
// the floor under each half; the same light without the texture lights it
// white.
TEST_F(LightTextureCoreTest, ARectangleLightWithATwoColourTextureLightsTheFloorUnderEachHalfInItsColour) {
  loadRedAndBluePanel("halves");
  const std::vector<uint8_t> lit = render();
  const kldx::LightEx* panel = lights().table().lightAt(lights().lights().at(0));
  EXPECT_NE(panel->lightTextureId, kldx::kMaterialNoneId);
  EXPECT_TRUE(panel->use_texture->value().asBool());
  const kldx::GPULight& record = lights().list().tables().active.at(0);
  EXPECT_NE(record.texture, -1) << "the record names the baked texture";
  // Red under the left half, blue under the right.
  EXPECT_GT(leftMean(lit, kRed), leftMean(lit, kBlue) + 30.0);
  EXPECT_GT(rightMean(lit, kBlue), rightMean(lit, kRed) + 30.0);
  EXPECT_GT(leftMean(lit, kRed), rightMean(lit, kRed) + 30.0);
}

// Two lights share one light texture and its bake: the material counts
// both, releasing one keeps the bake for the other, and releasing the other
// gives the bake and the material's last use back.
TEST_F(LightTextureCoreTest, LightsSharingATextureKeepItsBakeUntilTheLastGoes) {
  const std::string image = writeHalves("shared.png", {255, 255, 0}, {0, 255, 255});
  load(floorScene("shared.klscene",
                  R"({"type": "BitmapBuffer", "name": "panel_file", "params": {"file": ")" + image + R"("}},)" + "\n" +
                      R"({"type": "TexBitmap", "name": "panel_bitmap", "params": {"bitmap": {"plugin": "panel_file"}}},)" +
                      "\n" +
                      R"({"type": "LightRectangle", "name": "second", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 5, 2, 0]}, "rect_tex": {"plugin": "panel_bitmap"}, "use_rect_tex": 1, "tex_resolution": 4}},)" +
                      "\n" + panelLight(R"(, "rect_tex": {"plugin": "panel_bitmap"}, "use_rect_tex": 1, "tex_resolution": 8)")));
  render();
  kldx::SceneLightSet& set = lights();
  const std::vector<int32_t> slots = set.lights();
  ASSERT_EQ(slots.size(), 2u);
  const int32_t id = set.table().lightAt(slots[0])->lightTextureId;
  ASSERT_NE(id, kldx::kMaterialNoneId);
  EXPECT_EQ(set.table().lightAt(slots[1])->lightTextureId, id) << "one material for one texture";
  kldx::MaterialManager* materials = dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene).scene().materialConverter();
  ASSERT_TRUE(materials);
  ASSERT_TRUE(materials->userCount(~id));
  EXPECT_EQ(*materials->userCount(~id), 2);
  // The larger resolution of the two is baked once.
  const kldx::BakedLightTexture* baked = set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle);
  ASSERT_TRUE(baked);
  EXPECT_NE(baked->texture, -1);
  EXPECT_EQ(set.list().tables().active.at(0).texture, set.list().tables().active.at(1).texture);

  set.releaseLight(slots[0]);
  EXPECT_EQ(*materials->userCount(~id), 1);
  EXPECT_TRUE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));
  set.releaseLight(slots[1]);
  EXPECT_EQ(*materials->userCount(~id), 0);
  EXPECT_FALSE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));
}

// A host's change of a light texture's material drops its bake, which the
// next frame makes again from the material; its deletion drops the bake for
// good and has the light list made again.
TEST_F(LightTextureCoreTest, ALightTexturesMaterialConvertedAgainOrDeletedLetsItsBakeGo) {
  loadRedAndBluePanel("changed");
  render();
  kldx::SceneLightSet& set = lights();
  const int32_t id = set.table().lightAt(set.lights().at(0))->lightTextureId;
  ASSERT_TRUE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));

  EXPECT_TRUE(set.lightTextureMaterialChanged(id));
  EXPECT_FALSE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));
  render();
  EXPECT_TRUE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle)) << "baked anew";

  ASSERT_FALSE(set.lightsChanged());
  EXPECT_TRUE(set.lightTextureMaterialDeleted(id));
  EXPECT_FALSE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));
  EXPECT_TRUE(set.lightsChanged());
  // Without a bake there is nothing to let go.
  EXPECT_FALSE(set.lightTextureMaterialDeleted(id));
  EXPECT_FALSE(set.lightTextureMaterialChanged(id + 1));
  // The light let the deleted material go: the next bake makes nothing of
  // its freed slot.
  const kldx::LightEx* light = set.table().lightAt(set.lights().at(0));
  EXPECT_EQ(light->lightTextureId, kldx::kMaterialNoneId);
  EXPECT_FALSE(light->rect_has_texture->value().asBool());
  set.setLightTexturesChanged();
  render();
  EXPECT_FALSE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));
}

// An animated light texture whose material goes before its first bake
// leaves the animated list all the same.
TEST_F(LightTextureCoreTest, AnAnimatedLightTexturesDeletedMaterialLeavesTheAnimatedList) {
  load(keyedPanelScene());
  kldx::SceneLightSet& set = lights();
  ASSERT_EQ(set.animatedLightTextures().size(), 1u);
  const int32_t id = set.animatedLightTextures().front();
  EXPECT_FALSE(set.lightTextureMaterialDeleted(id)) << "not baked yet";
  EXPECT_TRUE(set.animatedLightTextures().empty());
  EXPECT_EQ(set.table().lightAt(set.lights().at(0))->lightTextureId, kldx::kMaterialNoneId);
  render();
  EXPECT_FALSE(set.bakedTextures().findBaked(id, kldx::LightTextureSlot::Rectangle));
}

// A light texture whose mix is keyed follows the core's animation time: the
// floor is lit red at the first key, blue at the last and red again back at
// the first.
TEST_F(LightTextureCoreTest, AnAnimatedLightTextureChangesTheLitColourWithTheAnimationTime) {
  load(keyedPanelScene());
  const auto redOverBlue = [](const std::vector<uint8_t>& image) {
    return leftMean(image, kRed) + rightMean(image, kRed) - leftMean(image, kBlue) - rightMean(image, kBlue);
  };
  const std::vector<uint8_t> first = render();
  EXPECT_EQ(lights().animatedLightTextures().size(), 1u);
  EXPECT_GT(redOverBlue(first), 60.0);
  core->setAnimationTime(2.0);
  const std::vector<uint8_t> last = render();
  EXPECT_LT(redOverBlue(last), -60.0);
  core->setAnimationTime(0.0);
  const std::vector<uint8_t> back = render();
  EXPECT_NEAR(redOverBlue(back), redOverBlue(first), 10.0);
}

// A projector showing a numbered file sequence shows the file of each
// animation frame the core moves to.
TEST_F(LightTextureCoreTest, AProjectorSequenceShowsTheFileOfTheAnimationFrame) {
  writeHalves("projector0.png", {255, 0, 0}, {255, 0, 0});
  writeHalves("projector48.png", {0, 0, 255}, {0, 0, 255});
  const std::string pattern = (folder() / "projector<frameNum>.png").string();
  load(floorScene(
      "projector.klscene",
      R"({"type": "SettingsOutput", "name": "output", "params": {"img_width": 640, "img_height": 480, "frames_per_second": 24, "frames": {"ints": [0, 48]}}},)"
      "\n"
      R"({"type": "BitmapBuffer", "name": "projector_file", "params": {"file": ")" +
          pattern + R"("}},)" + "\n" +
          R"({"type": "TexBitmap", "name": "projector_bitmap", "params": {"bitmap": {"plugin": "projector_file"}}},)" +
          "\n" +
          R"({"type": "LightOmniMax", "name": "projector", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0]}, "projector_map": {"plugin": "projector_bitmap"}}},)"));
  render();
  kldx::SceneLightSet& set = lights();
  kldx::LightEx* projector = nullptr;
  for (const int32_t slot : set.lights()) {
    if (set.table().lightAt(slot)->type->value().asInt() == kldx::LightOmniSecond) projector = set.table().lightAt(slot);
  }
  ASSERT_TRUE(projector);
  EXPECT_EQ(std::string(projector->projector_tex_filepath->value().asString().ptr()), pattern);
  EXPECT_EQ(set.animatedProjectorSlots(), std::vector<int32_t>{projector->slotIndex});
  const int32_t first = projector->texture.index;
  EXPECT_NE(first, -1);

  core->setAnimationTime(2.0);
  render();
  EXPECT_EQ(projector->imageSequence.currentFrame, 48);
  const int32_t last = projector->texture.index;
  EXPECT_NE(last, -1);
  EXPECT_NE(last, first);
  // The record reads the texture the projector shows now.
  EXPECT_EQ(set.list().tables().active.at(static_cast<size_t>(projector->gpuLightIndex)).texture, last);
}

// A spot or direct projector 2 above the floor, pointing down as the camera
// looks, throws its image onto the floor: each quadrant of the image lights
// the floor in its colour where the camera sees that quadrant, and the
// black quadrant leaves its part of the floor unlit. The spot's falloff of
// 2 atan 2 and the direct light's falloff radius of 4 both fit the image to
// the 8 x 8 square below them.
TEST_F(LightTextureCoreTest, AProjectorThrowsItsImageOntoTheFloor) {
  const struct {
    const char* type;
    const char* params;
  } projectors[] = {
      {"LightSpotMax", R"("intensity": 40, "hotspot": 2, "fallsize": 2.2142975)"},
      {"LightDirectMax", R"("intensity": 10, "hotspot": 3, "fallsize": 4)"},
  };
  for (const auto& p : projectors) {
    SCOPED_TRACE(p.type);
    // Each round's tear-down takes the folder away.
    const std::string image =
        writeQuadrants("quadrants.png", {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}}});
    load(floorScene(
        "projector.klscene",
        R"({"type": "BitmapBuffer", "name": "projector_file", "params": {"file": ")" + image + R"("}},)" + "\n" +
            R"({"type": "TexBitmap", "name": "projector_bitmap", "params": {"bitmap": {"plugin": "projector_file"}}},)" +
            "\n" + R"({"type": ")" + p.type +
            R"(", "name": "projector", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2, 0]}, "projector_map": {"plugin": "projector_bitmap"}, )" +
            p.params + "}},"));
    const std::vector<uint8_t> lit = render();
    const kldx::GPULight& record = lights().list().tables().active.at(0);
    EXPECT_NE(record.texture, -1) << "the record names the projector's image";
    constexpr int kLeft = 6, kMiddle = kLitWidth / 2, kRight = kLitWidth - 6, kTop = 6, kCentre = kLitHeight / 2,
                  kBottom = kLitHeight - 6;
    const struct {
      const char* name;
      int x0, x1, y0, y1;
      int channel;  // the quadrant's colour; -1 for black
    } quadrants[] = {
        {"top left", kLeft, kMiddle - 4, kTop, kCentre - 4, kRed},
        {"top right", kMiddle + 4, kRight, kTop, kCentre - 4, kGreen},
        {"bottom left", kLeft, kMiddle - 4, kCentre + 4, kBottom, kBlue},
        {"bottom right", kMiddle + 8, kRight, kCentre + 8, kBottom, -1},
    };
    double brightest = 0;
    for (const auto& q : quadrants) {
      SCOPED_TRACE(q.name);
      double means[3];
      for (int c = 0; c < 3; ++c) means[c] = boxMean(lit, c, q.x0, q.x1, q.y0, q.y1);
      if (q.channel < 0) {
        for (const double m : means) EXPECT_LT(m, 10.0);
        continue;
      }
      brightest = std::max(brightest, means[q.channel]);
      for (int c = 0; c < 3; ++c) {
        if (c == q.channel) continue;
        EXPECT_GT(means[q.channel], means[c] + 60.0) << c;
      }
    }
    EXPECT_GT(brightest, 60.0);
    TearDown();
  }
}

// An omni projector wraps its image round it as a latitude-longitude map
// whose top is over its z axis: turned so that axis points up, it lights
// the floor below it with the image's lower half alone.
TEST_F(LightTextureCoreTest, AnOmniProjectorWrapsItsImageRoundItWithItsTopOverhead) {
  const std::string image = writeQuadrants("sky_and_ground.png", {{{255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}}});
  load(floorScene(
      "omni_projector.klscene",
      R"({"type": "BitmapBuffer", "name": "projector_file", "params": {"file": ")" + image + R"("}},)" + "\n" +
          R"({"type": "TexBitmap", "name": "projector_bitmap", "params": {"bitmap": {"plugin": "projector_file"}}},)" +
          "\n" +
          R"({"type": "LightOmniMax", "name": "projector", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2, 0]}, "intensity": 40, "projector_map": {"plugin": "projector_bitmap"}}},)"));
  const std::vector<uint8_t> lit = render();
  const double blue = boxMean(lit, kBlue, 0, kLitWidth, 0, kLitHeight);
  EXPECT_GT(blue, 60.0);
  EXPECT_LT(boxMean(lit, kRed, 0, kLitWidth, 0, kLitHeight), blue / 10);
}

// The 8 x 8 square mesh 2 above the floor, facing down, as a light with
// further parameters `extra`.
std::string squareMeshLight(const std::string& extra) {
  return R"({"type": "GeomStaticMesh", "name": "glow_mesh", "params": {"vertices": {"vectors": [[-4, 2, -4], [4, 2, -4], [4, 2, 4], [-4, 2, 4]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},)"
         "\n"
         R"({"type": "LightMesh", "name": "glow", "params": {"geometry": {"plugin": "glow_mesh"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]})" +
         extra + "}},";
}

// A mesh used as a light lights the floor below the side its triangles
// face: it is a light of the scene's list whose two triangles the devices
// prepare for the shadow rays.
TEST_F(LightTextureCoreTest, AMeshLightLightsTheFloor) {
  const std::string meshLight = squareMeshLight(R"(, "color": {"color": [1, 0.9, 0.8]}, "intensity": 1)");
  load(floorScene("unlit.klscene", ""));
  const std::vector<uint8_t> unlit = render();
  TearDown();
  load(floorScene("mesh_light.klscene", meshLight));
  const std::vector<uint8_t> lit = render();
  kldx::SceneLightSet& set = lights();
  ASSERT_EQ(set.lights().size(), 1u);
  const kldx::LightEx* glow = set.table().lightAt(set.lights()[0]);
  EXPECT_EQ(glow->type->value().asInt(), kldx::LightMesh);
  EXPECT_GE(glow->instanceIndex, 0);
  EXPECT_EQ(set.counts().gpuLights, 1);
  EXPECT_EQ(set.counts().meshLights, 1);
  EXPECT_EQ(set.counts().emissiveTriangles, 2);
  ASSERT_EQ(set.list().meshLightOffsets().size(), 1u);
  EXPECT_EQ(set.list().meshLightOffsets()[0].firstTriangle, 0u);
  EXPECT_GT(leftMean(lit, kRed) + rightMean(lit, kRed), leftMean(unlit, kRed) + rightMean(unlit, kRed) + 60.0);
  // Its colour: warmer than white.
  EXPECT_GT(leftMean(lit, kRed), leftMean(lit, kBlue) + 5.0);
}

// In power units a mesh light spreads its power over its area (64, twice
// that when double-sided) times pi, at the scene's photometric scale.
TEST_F(LightTextureCoreTest, AMeshLightInPowerUnitsSpreadsItsPowerOverItsArea) {
  for (const bool doubleSided : {false, true}) {
    SCOPED_TRACE(doubleSided);
    load(floorScene("power.klscene", squareMeshLight(std::string(R"(, "units": 1, "intensity": 100, "doubleSided": )") +
                                                     (doubleSided ? "1" : "0"))));
    const kldx::GPULight& record = lights().list().tables().active.at(0);
    const float expected = 100 * 0.001f / ((doubleSided ? 128 : 64) * std::numbers::pi_v<float>);
    EXPECT_NEAR(record.emission[0], expected, expected * 1e-4f);
    TearDown();
  }
}

// A textured mesh light, an 8 x 8 square 2 above the floor in two halves
// along x whose UVs run from 0 to 1 across it, with a texture red where u
// is below a half and blue above: the floor under each half takes that
// half's colour, and the light's triangles emit those colours.
TEST_F(LightTextureCoreTest, ATexturedMeshLightLightsTheFloorUnderEachHalfInItsColour) {
  const std::string image = writeHalves("mesh_halves.png", {255, 0, 0}, {0, 0, 255});
  load(floorScene(
      "textured_mesh_light.klscene",
      R"({"type": "BitmapBuffer", "name": "glow_file", "params": {"file": ")" + image + R"("}},)" + "\n" +
          R"({"type": "TexBitmap", "name": "glow_bitmap", "params": {"bitmap": {"plugin": "glow_file"}}},)" + "\n" +
          R"({"type": "GeomStaticMesh", "name": "glow_mesh", "params": {"vertices": {"vectors": [[-4, 2, -4], [0, 2, -4], [4, 2, -4], [4, 2, 4], [0, 2, 4], [-4, 2, 4]]}, "faces": {"ints": [0, 1, 4, 0, 4, 5, 1, 2, 3, 1, 3, 4]},)"
          R"( "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [0.5, 0, 0], [1, 0, 0], [1, 1, 0], [0.5, 1, 0], [0, 1, 0]]}, {"ints": [0, 1, 4, 0, 4, 5, 1, 2, 3, 1, 3, 4]}]}]}}},)"
          "\n"
          R"({"type": "LightMesh", "name": "glow", "params": {"geometry": {"plugin": "glow_mesh"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "intensity": 1, "tex": {"plugin": "glow_bitmap"}, "use_tex": 1, "tex_resolution": 16}},)"));
  const std::vector<uint8_t> lit = render();
  kldx::SceneLightSet& set = lights();
  ASSERT_EQ(set.lights().size(), 1u);
  const kldx::LightEx* glow = set.table().lightAt(set.lights()[0]);
  ASSERT_NE(glow->lightTextureId, kldx::kMaterialNoneId);
  const kldx::BakedLightTexture* baked = set.bakedTextures().findBaked(glow->lightTextureId, kldx::LightTextureSlot::Mesh);
  ASSERT_TRUE(baked);
  EXPECT_NE(baked->texture, -1);
  EXPECT_EQ(set.list().tables().active.at(0).texture, baked->texture) << "the record names the bake";
  EXPECT_EQ(set.counts().emissiveTriangles, 4);
  EXPECT_GT(leftMean(lit, kRed), leftMean(lit, kBlue) + 30.0);
  EXPECT_GT(rightMean(lit, kBlue), rightMean(lit, kRed) + 30.0);
  EXPECT_GT(leftMean(lit, kRed), rightMean(lit, kRed) + 30.0);
}

// A scene lit by its sun under the baked sky: the frames read the sky the
// bake wrote (the texture is handed from the bake to the rays, which the
// software GPU checks at each dispatch), and the sun's record takes the
// colour of the sky data the first sky frame makes.
TEST_F(LightTextureCoreTest, ASunUnderTheBakedSkyEmitsItsColour) {
  load(floorScene(
      "sun.klscene",
      R"({"type": "SunLight", "name": "sun", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0]}, "intensity": 1}},)"));
  core->postProcessOptions->properties().find("temporal_filter_on")->setValue(kldx::Variant(false));
  core->renderOptions->properties().find("env_use_texture")->setValue(kldx::Variant(int32_t{2}));
  render();
  // Unchanged since it loaded, the sun has its colour from the first frame.
  const auto sunEmission = [this] {
    const kldx::GPULight& record = lights().list().tables().active.at(0);
    EXPECT_EQ(record.flags & 0xF, uint32_t{kldx::LightSun});
    return record.emission[0] + record.emission[1] + record.emission[2];
  };
  EXPECT_GT(sunEmission(), 0.0f);
  // A second bake finds the texture where the first left it.
  kldx::LightEx* sun = lights().table().sunLight();
  ASSERT_TRUE(sun);
  kldx::Variant turbidity;
  turbidity.setFloat(4);
  sun->turbidity->setValue(turbidity);
  render();
  EXPECT_GT(sunEmission(), 0.0f);
}

// Switching the environment to the sky shows the sun's sky settings in its
// panel; a solid colour hides them again.
TEST_F(LightTextureCoreTest, TheEnvironmentModeShowsOrHidesTheSunsSkySettings) {
  load(floorScene(
      "sun_panel.klscene",
      R"({"type": "SunLight", "name": "sun", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0]}, "intensity": 1}},)"));
  const kldx::LightEx* sun = lights().table().sunLight();
  ASSERT_TRUE(sun);
  const auto shown = [](const kldx::Property* p) { return (p->flags() & kldx::Property::Active) != 0; };
  kldx::Property& mode = *core->renderOptions->properties().find("env_use_texture");
  for (const int32_t environment : {2, 0, 2, 1}) {
    SCOPED_TRACE(environment);
    mode.setValue(kldx::Variant(environment));
    EXPECT_EQ(shown(sun->sky_model), environment == 2);
    EXPECT_EQ(shown(sun->ground_albedo), environment == 2);
  }
}

}  // namespace
}  // namespace kldx_test
