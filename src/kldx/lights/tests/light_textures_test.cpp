/*
 * Loads lights from plug-in descriptions written as text and checks what becomes of their
 * textures. A rectangle's texture either folds into the light's colour or turns into a material
 * with a counted use. A projector map is followed through its chain of plug-ins down to a bitmap
 * buffer, and the steps on the way change the light's intensity, colour and gamma. loadNamed
 * carries a case from text to a loaded light, and the fake scene records the textures and files
 * asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/lights/light_loading.h"
#include "kldx/tables/srgb_to_linear.h"
#include "light_scene_fixture.h"

namespace {

using kldx::LightEx;
using KUtils::Color;

class LightTextures : public kldx_test::StubSceneTest {
 protected:
  // Reads the plug-ins and loads the one named "light".
  LightEx* loadNamed(const std::string& plugins, const char* type) {
    read(plugins);
    // The name is fixed here, so the light of a case has to be called "light"; null means it was
    // not found or did not load.
    KUtils::KeloPlugin* plugin = named(type, "light");
    if (!plugin || !kldx::loadLight(scene.table, -1, *plugin, nullptr, context)) return nullptr;
    // The new light is taken to be the one at the highest index. That holds while no slot is freed
    // between loads, since a freed index would be handed out again first.
    return scene.table.lightAt(scene.table.indices().highestIndex());
  }

  static void expectColour(const LightEx& l, const Color& c) {
    const Color v = l.color->value().asColor();
    EXPECT_NEAR(v.r, c.r, 1e-6f);
    EXPECT_NEAR(v.g, c.g, 1e-6f);
    EXPECT_NEAR(v.b, c.b, 1e-6f);
  }

  kldx::LightLoadContext context;
  kldx_test::FakeLightScene scene;
};

TEST_F(LightTextures, OpaqueConstantTexturesFoldIntoTheColour) {
  // With use_rect_tex off the constant is ignored and the colour stays white; either way no
  // texture is left on the light.
  for (const bool useTexture : {true, false}) {
    LightEx* light = loadNamed(
        std::string(R"({"type": "TexAColor", "name": "c", "params": {"texture": {"acolor": [0.2, 0.4, 0.6, 1]}}},
           {"type": "LightRectangle", "name": "light", "params": {"rect_tex": {"plugin": "c"}, "use_rect_tex": )") +
            (useTexture ? "1" : "0") + "}}",
        "LightRectangle");
    ASSERT_NE(light, nullptr);
    expectColour(*light, useTexture ? Color{0.2f, 0.4f, 0.6f} : Color{1, 1, 1});
    EXPECT_FALSE(light->use_texture->value().asBool());
    EXPECT_EQ(light->lightTextureId, kldx::kMaterialNoneId);
  }
  // Checked after both passes: a constant with alpha 1 does not ask the scene for a material.
  EXPECT_TRUE(scene.textureParameters.empty());
}

TEST_F(LightTextures, OtherTexturesBecomeMaterials) {
  scene.nextLightTexture = 5;
  scene.animatedMaterial = 5;
  // The same constant with alpha 0.5 is not opaque, so it does not fold into the colour and
  // becomes a material.
  LightEx* light = loadNamed(
      R"({"type": "TexAColor", "name": "c", "params": {"texture": {"acolor": [0.2, 0.4, 0.6, 0.5]}}},
         {"type": "LightRectangle", "name": "light", "params": {"rect_tex": {"plugin": "c"}, "use_rect_tex": 1,
          "is_disc": 1, "tex_resolution": 128}})",
      "LightRectangle");
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(scene.textureParameters, (std::vector<std::string>{"rect_tex"}));
  EXPECT_EQ(light->lightTextureId, 5);
  EXPECT_TRUE(light->rect_has_texture->value().asBool());
  EXPECT_TRUE(light->use_texture->value().asBool());
  EXPECT_EQ(scene.uses.at(5), 1);
  EXPECT_EQ(scene.animatedLightTextures, (std::vector<int32_t>{5}));
  // A textured disc keeps its own resolution.
  EXPECT_EQ(light->tex_resolution->value().asInt(), 128);

  // Releasing the light gives its use back.
  scene.table.releaseLight(light->slotIndex);
  EXPECT_EQ(scene.uses.at(5), 0);
}

TEST_F(LightTextures, PlainColoursAndUntexturedDiscs) {
  LightEx* light = loadNamed(
      R"({"type": "LightRectangle", "name": "light", "params": {"rect_tex": {"acolor": [0.5, 0.25, 1, 1]},
          "use_rect_tex": 1, "is_disc": 1, "tex_resolution": 128}})",
      "LightRectangle");
  ASSERT_NE(light, nullptr);
  expectColour(*light, {0.5f, 0.25f, 1});
  EXPECT_FALSE(light->use_texture->value().asBool());
  // The 128 given is replaced by 512, since an untextured disc does not keep its own resolution.
  EXPECT_EQ(light->tex_resolution->value().asInt(), 512);
}

TEST_F(LightTextures, ProjectorBitmapThroughGammaAndOutput) {
  // The chain runs from out through gamma and bitmap to buffer; each plug-in names the next.
  LightEx* light = loadNamed(
      R"({"type": "BitmapBuffer", "name": "buffer", "params": {"file": "projector.png", "frame_number": 7}},
         {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "buffer"},
          "color_mult": {"acolor": [1, 0.5, 1, 1]}}},
         {"type": "TexMaxGamma", "name": "gamma", "params": {"input": {"plugin": "bitmap"}, "multiplier": 0.5,
          "color_space": 1, "gamma": 0.4545454}},
         {"type": "TexOutput", "name": "out", "params": {"texmap": {"plugin": "gamma"},
          "color_mult": {"acolor": [0.5, 1, 1, 1]}}},
         {"type": "LightSpotMax", "name": "light", "params": {"projector_map": {"plugin": "out"}, "intensity": 2}})",
      "LightSpotMax");
  ASSERT_NE(light, nullptr);
  // The gamma step's multiplier 0.5 is converted from sRGB to linear, about 0.214, so intensity
  // becomes 2 x 0.214 = 0.428.
  Color half{0.5f, 0.5f, 0.5f};
  kldx::srgbToLinear(half);
  EXPECT_EQ(light->projector_tex_gamma->value().asInt(), 1);
  EXPECT_NEAR(light->intensity->value().asFloat(), 2 * half.r, 1e-6f);
  EXPECT_NEAR(half.r, 0.214f, 1e-3f);
  // Both colour multipliers apply: (1, 0.5, 1) x (0.5, 1, 1) = (0.5, 0.5, 1).
  expectColour(*light, {0.5f, 0.5f, 1});
  EXPECT_TRUE(light->use_texture->value().asBool());
  EXPECT_STREQ(light->projector_tex_filepath->value().asString().ptr(), "projector.png");
  EXPECT_EQ(light->imageSequence.frameNumber, 7);
  // The light asked for the file of the current frame.
  ASSERT_FALSE(scene.resolved.empty());
  EXPECT_EQ(scene.resolved.back(), "projector.png");
}

// The projector's gamma: the first sRGB step of the chain sets it; when
// none did, the bitmap buffer's colour space does (3: automatic).
TEST_F(LightTextures, ProjectorGammaFromTheChainOrTheBitmapBuffer) {
  const struct {
    const char* name;
    const char* gammaStep;  // a TexMaxGamma's colour space and gamma, or none
    const char* buffer;     // the buffer's colour space and gamma
    // Expected on the light: 0 linear, 1 sRGB, 2 automatic. The buffer's own 3 for automatic thus
    // becomes 2.
    int32_t gamma;
  } cases[] = {
      {"automatic buffer under a linear step", R"("color_space": 0, "gamma": 1)", R"("color_space": 3)", 2},
      {"sRGB buffer", nullptr, R"("color_space": 2)", 1},
      {"buffer of gamma 1 / 2.2", nullptr, R"("color_space": 1, "gamma": 0.4545454)", 1},
      {"buffer of gamma 1", nullptr, R"("color_space": 1, "gamma": 1)", 0},
      {"linear buffer", nullptr, R"("color_space": 0)", 0},
      {"sRGB step over an automatic buffer", R"("color_space": 2)", R"("color_space": 3)", 1},
  };
  // A linear step leaves the question open: in the first case the buffer's 3 then gives 2, while
  // in the last the sRGB step gives 1 and the same buffer has no say.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plugins = std::string(R"({"type": "BitmapBuffer", "name": "buffer", "params": {"file": "p.png", )") +
                          c.buffer + R"(}},
        {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "buffer"}}},)";
    // The light points at the topmost plug-in: the gamma step if there is one, else the bitmap
    // itself.
    const char* top = "bitmap";
    if (c.gammaStep) {
      plugins += std::string(R"({"type": "TexMaxGamma", "name": "gamma", "params": {"input": {"plugin": "bitmap"}, )") +
                 c.gammaStep + "}},";
      top = "gamma";
    }
    plugins += std::string(R"({"type": "LightOmniMax", "name": "light", "params": {"projector_map": {"plugin": ")") +
               top + R"("}}})";
    LightEx* light = loadNamed(plugins, "LightOmniMax");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->projector_tex_gamma->value().asInt(), c.gamma);
    EXPECT_TRUE(light->use_texture->value().asBool());
  }
}

TEST_F(LightTextures, UnsupportedProjectorChains) {
  struct Case {
    const char* plugins;
  };
  // In turn: a type the walk does not follow, a bitmap without a buffer, a buffer without a file,
  // and two steps that feed each other.
  const Case cases[] = {
      {R"({"type": "TexMix", "name": "mix", "params": {}},
          {"type": "LightOmniMax", "name": "light", "params": {"projector_map": {"plugin": "mix"}}})"},
      {R"({"type": "TexBitmap", "name": "bitmap", "params": {}},
          {"type": "LightOmniMax", "name": "light", "params": {"projector_map": {"plugin": "bitmap"}}})"},
      {R"({"type": "BitmapBuffer", "name": "buffer", "params": {}},
          {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "buffer"}}},
          {"type": "LightOmniMax", "name": "light", "params": {"projector_map": {"plugin": "bitmap"}}})"},
      // A chain that comes back on itself ends instead of looping.
      {R"({"type": "TexOutput", "name": "out", "params": {"texmap": {"plugin": "gamma"}}},
          {"type": "TexMaxGamma", "name": "gamma", "params": {"input": {"plugin": "out"}}},
          {"type": "LightOmniMax", "name": "light", "params": {"projector_map": {"plugin": "out"}}})"},
  };
  for (const Case& c : cases) {
    LightEx* light = loadNamed(c.plugins, "LightOmniMax");
    // The light itself still loads; its projector is left off, with no texture flag, path or
    // texture.
    ASSERT_NE(light, nullptr) << c.plugins;
    EXPECT_FALSE(light->use_texture->value().asBool()) << c.plugins;
    EXPECT_EQ(light->projector_tex_filepath->value().asString().length(), 0) << c.plugins;
    EXPECT_TRUE(light->texture.empty());
  }
}

}  // namespace
