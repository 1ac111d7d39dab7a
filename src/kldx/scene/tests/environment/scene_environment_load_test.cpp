// The environment of a parsed scene: its dome light, or its environment
// settings, set the renderer's environment options, the sky's sun and the
// global light level.
#include <array>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "environment_scene_fixture.h"
#include "gpu/lights/environment_lookup.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/lights/sun_light.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace {

using kldx::Scene;

// The environment fixture with the scene's own lights.
class SceneEnvironmentLoad : public kldx_test::EnvironmentSceneTest {
 protected:
  // The base SetUp runs first because the lines after it write into `scene`. The light set belongs
  // to `scene->lights`, while `lights` and `scene->lightSetup` are plain pointers to the same
  // object.
  void SetUp() override {
    EnvironmentSceneTest::SetUp();
    structures = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
    scene->loadStructures = structures.get();
    // Both raw pointers are copied from `own` before the move, since `own` is null once
    // `scene->lights` has taken it.
    auto own = std::make_unique<kldx::SceneLightSet>(*scene, structures.get());
    lights = own.get();
    scene->lightSetup = own.get();
    scene->lights = std::move(own);
  }
  // `lights` is cleared first because it owns nothing and must not be followed once the scene's
  // objects go. The acceleration structures are reset after releaseAll(), as the scene and its
  // light set were handed raw pointers to them.
  void TearDown() override {
    lights = nullptr;
    releaseAll();
    structures.reset();
    EnvironmentSceneTest::TearDown();
  }

  // Parses a y-up scene of `pluginsText`.
  void parseEnvironmentScene(const std::string& pluginsText, int32_t mask = -1, bool defaultSun = false) {
    // The units entry ends in a comma, so `pluginsText` carries on the same list: one or more JSON
    // objects separated by commas, without a leading one. The default mask of -1 has every bit
    // set.
    parseScene(R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}}},)" +
                   pluginsText,
               mask, defaultSun);
  }
  // A null string pointer becomes "", because building a std::string from null is undefined. A
  // test that expects "" therefore accepts both an option without a string and an empty one.
  std::string optionText(const char* name) {
    const KUtils::CharString& s = option(name).asString();
    return s.ptr() ? s.ptr() : "";
  }
  // The live lights of the scene's table.
  std::vector<kldx::LightEx*> liveLights() {
    // lights() yields indices into the table, not lights, so each goes through lightAt(). The
    // pointers returned are borrowed and must be fetched again after lights are released.
    std::vector<kldx::LightEx*> out;
    for (int32_t i : lights->lights()) out.push_back(lights->table().lightAt(i));
    return out;
  }

  // Owned by the fixture; the scene and the light set keep only the raw pointer, so this has to
  // outlast their use of it.
  std::unique_ptr<kldx::TLASWrapper> structures;
  // Borrowed from `scene->lights`, which owns the set.
  kldx::SceneLightSet* lights = nullptr;
};

// Four domes cover the choice: "off" is disabled despite its intensity of 9, "dark" is enabled
// with intensity 0, and of the two left the earlier in the text wins.
TEST_F(SceneEnvironmentLoad, TheFirstEnabledDomeWithAPositiveIntensitySetsTheEnvironment) {
  parseEnvironmentScene(R"(
    {"type": "LightDome", "name": "off", "params": {"enabled": 0, "intensity": 9}},
    {"type": "LightDome", "name": "dark", "params": {"intensity": 0}},
    {"type": "LightDome", "name": "first", "params": {"intensity": 1, "color": {"acolor": [4, 2, 1, 1]}}},
    {"type": "LightDome", "name": "second", "params": {"intensity": 3}})");
  // The count is 2, not 3: a dome with zero intensity is left out of it even though it is enabled.
  EXPECT_EQ(warningsContaining("2 enabled dome lights found in the scene. Using 'first' as environment."), 1);
  // The colour's excess over 1 moves into the intensity.
  EXPECT_EQ(option("env_color").asColor(), (KUtils::Color{1, 0.5f, 0.25f}));
  // The largest channel of [4, 2, 1] is 4, so the colour is divided by 4 to [1, 0.5, 0.25] and the
  // intensity becomes 1 * 4.
  EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), 4.0f);
  // No bitmap: a colour environment takes mode 1 with no image.
  EXPECT_EQ(option("env_use_texture").asInt(), 1);
  EXPECT_EQ(optionText("env_image_path"), "");
  EXPECT_EQ(option("env_rgb_color_space").asInt(), 2);
  // The text has no sun light and the default sun was not asked for, so the table has no sun
  // either.
  EXPECT_FALSE(option("env_has_sun").asBool());
  EXPECT_EQ(lights->table().sunLight(), nullptr);
}

TEST_F(SceneEnvironmentLoad, ABitmapDomeTakesItsFileItsMultipliersAndItsColourSpace) {
  const std::string image = (sceneFolder / "sky.hdr").string();
  // The path is kept only for a file that exists, so one is written; its text is no image and need
  // not be. The temporary stream closes at the end of the statement, so the file is on disk before
  // the parse.
  std::ofstream(image) << "not read here";
  parseEnvironmentScene(R"(
    {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "gamma"}}},
    {"type": "TexMaxGamma", "name": "gamma", "params": {"multiplier": 2, "input": {"plugin": "bitmap"}}},
    {"type": "TexBitmap", "name": "bitmap", "params": {"color_mult": {"color": [1, 2, 3]},
      "rgb_color_space": "acescg", "bitmap": {"plugin": "file"}}},
    {"type": "BitmapBuffer", "name": "file", "params": {"file": ")" + image + R"("}})");
  // Dome intensity 1, gamma multiplier 2 and the mean of [1, 2, 3], which is 2, multiply to 4.
  // Taking the largest channel, 3, would have given 6.
  EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), 4.0f);
  EXPECT_EQ(option("env_use_texture").asInt(), 1);
  EXPECT_EQ(optionText("env_image_path"), image);
  EXPECT_EQ(option("env_rgb_color_space").asInt(), 3);
  // The gamma texture sets neither `color_space` nor `gamma`, and its defaults must not count as
  // non-linear.
  EXPECT_EQ(warningsContaining("Unsupported non-linear gamma"), 0);
}

TEST_F(SceneEnvironmentLoad, TheTextureWalkFoldsColoursAndCorrectionsAndDropsWhatItCannotShow) {
  // One texture chain and what it leaves in the options. The chain's first plug-in has to be
  // called "start", the name the dome's texture slot refers to; a null `warning` means the log is
  // not checked.
  struct WalkCase {
    const char* chain;
    KUtils::Color colour;
    float intensity;
    const char* warning;
  };
  // Multipliers land in the intensity and not in the colour, so black with multiplier 3 reads as
  // {0, 0, 0} and 3. In the self-referring chain the multiplier counts once: 2, not 4 or an
  // endless walk. The colour {0.2, 0.4, 0.8} has no channel above 1, so its intensity stays 1.
  const WalkCase cases[] = {
      // A colour texture without an input gives its colour.
      {R"({"type": "TexAColor", "name": "start", "params": {"texture": {"acolor": [0.2, 0.4, 0.8, 1]}}})",
       {0.2f, 0.4f, 0.8f}, 1, nullptr},
      // An unsupported type drops the texture and keeps the colour found so
      // far: the dome texture slot's own, black for a plug-in.
      {R"({"type": "TexChecker", "name": "start", "params": {}})", {0, 0, 0}, 1,
       "Unsupported texture with type 'TexChecker' used as an environment texture!"},
      // A non-linear gamma is reported, its multiplier still applied.
      {R"({"type": "TexMaxGamma", "name": "start", "params": {"multiplier": 3, "color_space": 1, "gamma": 2.2}})",
       {0, 0, 0}, 3, "Unsupported non-linear gamma for environment/dome texture !"},
      // A chain that leads back to itself ends where it repeats.
      {R"({"type": "TexMaxGamma", "name": "start", "params": {"multiplier": 2, "input": {"plugin": "start"}}})",
       {0, 0, 0}, 2, nullptr},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.chain);
    // The log is emptied for each case so that the count of 1 below covers this load's warnings
    // alone.
    log.take();
    // The dome's own colour is a grey of 0.5 that no case expects back: with `use_dome_tex` set,
    // the colour comes from the texture slot instead.
    parseEnvironmentScene(std::string(R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1,
        "color": {"acolor": [0.5, 0.5, 0.5, 1]}, "use_dome_tex": 1, "dome_tex": {"plugin": "start"}}},)") +
                          c.chain);
    EXPECT_EQ(option("env_color").asColor(), c.colour);
    EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), c.intensity);
    EXPECT_EQ(option("env_use_texture").asInt(), 1);
    if (c.warning) {
      EXPECT_EQ(warningsContaining(c.warning), 1);
    }
  }
}

TEST_F(SceneEnvironmentLoad, AColourCorrectionInTheChainBecomesTheEnvironmentCorrection) {
  parseEnvironmentScene(R"(
    {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "cc"}}},
    {"type": "ColorCorrection", "name": "cc", "params": {"hue_tint": {"acolor": [1, 0, 0, 1]}, "tint_strength": 0.5,
      "hue_shift": 30, "saturation": 0.25, "brightness": 0.1, "contrast": 2}})");
  // A reference into the scene, not a copy: the second parse below overwrites what it shows, so
  // the values are checked before that.
  const kldx::EnvironmentColorCorrection& c = scene->environmentCorrection;
  EXPECT_EQ(c.hueTint, (KUtils::Color{1, 0, 0}));
  EXPECT_FLOAT_EQ(c.tintStrength, 0.5f);
  EXPECT_FLOAT_EQ(c.hueShift, 30.0f);
  EXPECT_FLOAT_EQ(c.saturation, 0.25f);
  EXPECT_FLOAT_EQ(c.brightness, 0.1f);
  EXPECT_FLOAT_EQ(c.contrast, 2.0f);
  // The next load without a correction resets it.
  parseEnvironmentScene(R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1}})");
  // Contrast 1 and tint strength 0 are the values a load without a correction leaves; the 2 and
  // 0.5 of the first scene must not carry over.
  EXPECT_FLOAT_EQ(scene->environmentCorrection.contrast, 1.0f);
  EXPECT_FLOAT_EQ(scene->environmentCorrection.tintStrength, 0.0f);
}

TEST_F(SceneEnvironmentLoad, TheBitmapsUVWGeneratorGivesTheRotationAndTheFlip) {
  // `params` is pasted into the UVW generator's parameter object; rotation is counted in whole
  // turns, so 0.25 is a quarter turn.
  struct UVWCase {
    const char* params;
    float rotation;
    bool flip;
  };
  // In the first case nine matrix numbers are followed by the offset, and an offset of 0.25 in x
  // gives 1 - 0.25 = 0.75. The mirrored matrix has -1 in its first column, which reads as half a
  // turn, 0.5, together with the flip.
  const UVWCase cases[] = {
      {R"("uvw_transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25, 0, 0]})", 0.75f, false},
      {R"("mapping_type": "max_spherical")", 0.5f, true},
      // A quarter turn about the up axis: the first column's z becomes -x.
      {R"("uvw_matrix": {"matrix": [0, 0, -1, 0, 1, 0, 1, 0, 0]})", 0.25f, false},
      // A mirrored matrix flips the bitmap.
      {R"("uvw_matrix": {"matrix": [-1, 0, 0, 0, 1, 0, 0, 0, 1]})", 0.5f, true},
  };
  for (const UVWCase& c : cases) {
    SCOPED_TRACE(c.params);
    // The text breaks off inside the generator's `params`; the "}}" added after the case's text
    // closes that object and the plug-in.
    parseEnvironmentScene(std::string(R"(
      {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "bitmap"}}},
      {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}, "uvwgen": {"plugin": "uvw"}}},
      {"type": "BitmapBuffer", "name": "file", "params": {"file": "missing.hdr"}},
      {"type": "UVWGenEnvironment", "name": "uvw", "params": {)") + c.params + "}}");
    EXPECT_NEAR(option("env_tex_rotation").asFloat(), c.rotation, 1e-6f);
    EXPECT_EQ(option("env_tex_flip_hor").asBool(), c.flip);
    // A file that is not there leaves no path.
    EXPECT_EQ(optionText("env_image_path"), "");
    // The mode stays 1 with the file missing, so the mode alone does not tell whether there is an
    // image.
    EXPECT_EQ(option("env_use_texture").asInt(), 1);
  }
}

TEST_F(SceneEnvironmentLoad, ARawBitmapThatCannotBecomeATextureIsReported) {
  // The raw buffer has no parameters at all, so there is nothing to make a texture from.
  parseEnvironmentScene(R"(
    {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "bitmap"}}},
    {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "raw"}}},
    {"type": "RawBitmapBuffer", "name": "raw", "params": {}})");
  // The failure is reported through an option of its own; the load still completes in mode 1, with
  // an empty environment texture.
  EXPECT_EQ(optionText("env_image_path_error"), "failed to load a rawbitmapbuffer");
  EXPECT_EQ(option("env_use_texture").asInt(), 1);
  EXPECT_TRUE(scene->environment.environmentTexture.empty());
}

TEST_F(SceneEnvironmentLoad, ColourSettingsSetTheEnvironmentAndTheGlobalLightLevel) {
  // `bg_color` is white to show that it does not reach the environment, which takes `gi_color`.
  // The light level has a negative channel to exercise the clamp.
  parseEnvironmentScene(R"(
    {"type": "SettingsEnvironment", "name": "environment", "params": {"gi_color": {"color": [0.1, 0.2, 0.3]},
      "bg_color": {"color": [1, 1, 1]}, "gi_tex_mult": 2, "global_light_level": {"color": [4, 2, -1]}}})");
  EXPECT_EQ(option("env_use_texture").asInt(), 1);
  EXPECT_EQ(optionText("env_image_path"), "");
  EXPECT_EQ(option("env_color").asColor(), (KUtils::Color{0.1f, 0.2f, 0.3f}));
  // This is `gi_tex_mult`; no channel of the GI colour exceeds 1, so nothing is added from there.
  EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), 2.0f);
  // The level [4, 2, -1] splits by its largest channel: multiplier 4 and colour [1, 0.5, -0.25],
  // whose negative channel is raised to 0.
  EXPECT_FLOAT_EQ(scene->environment.globalLightMultiplier, 4.0f);
  EXPECT_EQ(scene->environment.globalLightColour, (KUtils::Color{1, 0.5f, 0}));
  // The light list scales the lights that use the level by it.
  lights->updateGPULights(true);
  // The two parts multiply back together: 4 * [1, 0.5, 0] = [4, 2, 0].
  EXPECT_EQ(kldx::globalLightLevel(lights->list().settings), (KUtils::Color{4, 2, 0}));

  // Settings without GI give a black environment.
  parseEnvironmentScene(R"({"type": "SettingsEnvironment", "name": "environment", "params": {"use_gi": 0,
      "gi_color": {"color": [0.1, 0.2, 0.3]}, "global_light_level": {"color": [0.5, 0.5, 0.5]}}})");
  EXPECT_EQ(option("env_color").asColor(), (KUtils::Color{0, 0, 0}));
  // A black colour leaves the intensity at 1; it is not divided by its largest channel, which is
  // 0.
  EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), 1.0f);
  // A level whose largest channel is below 1 is not scaled up: 0.5 grey keeps its colour with
  // multiplier 1.
  EXPECT_FLOAT_EQ(scene->environment.globalLightMultiplier, 1.0f);
  EXPECT_EQ(scene->environment.globalLightColour, (KUtils::Color{0.5f, 0.5f, 0.5f}));
}

TEST_F(SceneEnvironmentLoad, ASceneWithoutAnEnvironmentChangesItOnlyWhenForced) {
  parseEnvironmentScene(R"({"type": "LightDome", "name": "dome", "params": {"intensity": 2}})");
  // A plug-in that is neither a dome nor environment settings, needed because the list must go on
  // after the units entry.
  const char* none = R"({"type": "GeomStaticMesh", "name": "nothing", "params": {}})";
  // With the environment bit alone, a scene that has no environment leaves the dome's intensity of
  // 2 from the load before.
  parseEnvironmentScene(none, Scene::LoadContext::kEnvironment);
  EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), 2.0f) << "an unforced load keeps the environment";
  // The default mask also carries the forcing bit, so the same text now resets the environment to
  // black with intensity 1.
  parseEnvironmentScene(none);
  EXPECT_EQ(option("env_color").asColor(), (KUtils::Color{0, 0, 0}));
  EXPECT_FLOAT_EQ(option("env_intensity").asFloat(), 1.0f);
  EXPECT_EQ(option("env_use_texture").asInt(), 1);
}

// A sky that names a loaded sun light.
const char* kSkyOfTheSceneSun = R"(
  {"type": "SunLight", "name": "sun", "params": {"intensity_multiplier": 0.5}},
  {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "sky"}}},
  {"type": "TexSky", "name": "sky", "params": {"sun": {"plugin": "sun"}}})";

TEST_F(SceneEnvironmentLoad, ASkyNamingALoadedSunMakesThatSunTheScenesSun) {
  parseEnvironmentScene(kSkyOfTheSceneSun);
  EXPECT_EQ(option("env_use_texture").asInt(), kldx::kSkyEnvironment);
  const std::vector<kldx::LightEx*> live = liveLights();
  // An ASSERT, since `live[0]` is read right after. A count of 2 would mean the sky had made a sun
  // of its own next to the one it names.
  ASSERT_EQ(live.size(), 1u) << "no sky sun beside the scene's sun";
  EXPECT_EQ(std::string(live[0]->name.ptr()), "sun");
  EXPECT_EQ(lights->table().sunLight(), live[0]);
  // `environmentSun` marks the light that serves the environment, whatever its origin; `skySun`
  // marks one made from a sky, so it stays false for a sun the scene itself defines.
  EXPECT_TRUE(live[0]->environmentSun);
  EXPECT_FALSE(live[0]->skySun);
  EXPECT_TRUE(option("env_has_sun").asBool());
}

// A sky without a scene sun, its sun from the sky's own transform.
const char* kSkyOwnSun = R"(
  {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "daylight"}}},
  {"type": "TexSky", "name": "daylight", "params": {"intensity_multiplier": 0.25, "filter_color": {"color": [1, 0.9, 0.8]},
    "turbidity": 4, "transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0]}}})";

TEST_F(SceneEnvironmentLoad, ASkyWithoutASceneSunGetsOneSkySunThatReloadsReuseOnItsOneNode) {
  parseEnvironmentScene(kSkyOwnSun);
  std::vector<kldx::LightEx*> live = liveLights();
  ASSERT_EQ(live.size(), 1u);
  // The reference is used again after the reload, which holds only because the reload keeps the
  // same object; the address check there confirms it.
  kldx::LightEx& sun = *live[0];
  EXPECT_TRUE(sun.skySun);
  EXPECT_TRUE(sun.environmentSun);
  EXPECT_EQ(lights->table().sunLight(), &sun);
  EXPECT_EQ(sun.type->value().asInt(), kldx::LightSun);
  EXPECT_EQ(std::string(sun.name.ptr()), "daylight");
  // The sky's sun is not enabled, and yet it is the table's sun light.
  EXPECT_FALSE(sun.enabled->value().asBool());
  EXPECT_FLOAT_EQ(sun.intensity->value().asFloat(), 0.25f);
  EXPECT_EQ(sun.color->value().asColor(), (KUtils::Color{1, 0.9f, 0.8f}));
  EXPECT_FLOAT_EQ(sun.turbidity->value().asFloat(), 4.0f);
  // The sky's text gives neither a shadow bias nor a light level flag; these two values are set
  // when the sun is made.
  EXPECT_FLOAT_EQ(sun.shadowBias->value().asFloat(), 0.001f);
  EXPECT_FALSE(sun.use_global_light_level->value().asBool());
  // The light's id doubles as its node in the scene tree. It is checked against 0 before the tree
  // is asked for it.
  const kldx::MovableUID node = sun.id();
  ASSERT_GE(node, 0);
  EXPECT_EQ(scene->tree.getObject(node), &sun);
  EXPECT_EQ(option("env_use_texture").asInt(), kldx::kSkyEnvironment);

  // Loading the environment again refills the same light on the same node,
  // moved and renamed.
  const int32_t nodes = scene->tree.nodeCount();
  // Same kind of sky under a new name and with an identity transform, so that a name or a
  // transform left from the first load shows up.
  const char* turned = R"(
    {"type": "LightDome", "name": "dome", "params": {"intensity": 1, "use_dome_tex": 1, "dome_tex": {"plugin": "evening"}}},
    {"type": "TexSky", "name": "evening", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})";
  parseEnvironmentScene(turned, Scene::LoadContext::kEnvironment);
  live = liveLights();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0], &sun);
  EXPECT_EQ(sun.id(), node);
  // An unchanged node count shows that the reload neither added a second node nor dropped the old
  // one.
  EXPECT_EQ(scene->tree.nodeCount(), nodes);
  EXPECT_EQ(std::string(scene->tree.getName(node).ptr()), "evening");
  // The first sky was turned a quarter about x, so identity can only come from the second load.
  EXPECT_EQ(scene->tree.getTransform(node).m, KUtils::Matrix::identity());
  EXPECT_EQ(scene->tree.getObject(node), &sun);
}

TEST_F(SceneEnvironmentLoad, AColourEnvironmentTakesTheFirstSunOrTheDefaultSunWhenAsked) {
  // The last argument asks for the default sun, and the scene has no sun light that could take its
  // place.
  parseEnvironmentScene(R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1}})", -1, true);
  std::vector<kldx::LightEx*> live = liveLights();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(std::string(live[0]->name.ptr()), kldx::kDefaultSunName);
  EXPECT_FALSE(live[0]->enabled->value().asBool());
  EXPECT_EQ(lights->table().sunLight(), live[0]);
  EXPECT_TRUE(option("env_has_sun").asBool());

  // The default sun has to go before the next load, or the count of 1 below could not tell whether
  // the scene's own sun was used. The pointers in `live` are stale until it is filled again.
  lights->releaseAllLights();
  parseEnvironmentScene(R"({"type": "SunLight", "name": "sun", "params": {}},
      {"type": "LightDome", "name": "dome", "params": {"intensity": 1}})", -1, true);
  live = liveLights();
  ASSERT_EQ(live.size(), 1u) << "the scene's sun serves; no default sun";
  EXPECT_EQ(std::string(live[0]->name.ptr()), "sun");
  EXPECT_EQ(lights->table().sunLight(), live[0]);
}

}  // namespace

// The environment's render-constant words: the radiance rays see without a
// texture, the texture's multiplier and rotation, and how it is mapped.
TEST_F(SceneEnvironmentLoad, TheRenderConstantsTellTheKernelsHowToReadTheEnvironment) {
  using gpu::shaders::kEnvironmentFlip, gpu::shaders::kEnvironmentSkyMap, gpu::shaders::kEnvironmentYUp;
  // The sky case expects this value in each channel, not multiplied by the dome's intensity of 2,
  // which goes into the texture scale alone.
  constexpr float kSky = gpu::shaders::kPreviewSky;
  // One scene and the words expected from it; `mapping` is the complete set of bits.
  struct ConstantsCase {
    const char* plugins;
    bool yUp;
    std::array<float, 3> radiance;
    float scale, rotation;
    uint32_t mapping;
  };
  // The bitmap case scales by 1.5 * 2 = 3 and sees black without its texture. The colour case is
  // stored as [1, 0.5, 0.25] with intensity 4, so its radiance multiplies back to [4, 2, 1] and
  // its scale is 4.
  const ConstantsCase cases[] = {
      {R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1.5, "use_dome_tex": 1,
           "dome_tex": {"plugin": "bitmap"}}},
         {"type": "TexBitmap", "name": "bitmap", "params": {"color_mult": {"color": [2, 2, 2]},
           "bitmap": {"plugin": "file"}, "uvwgen": {"plugin": "uvw"}}},
         {"type": "BitmapBuffer", "name": "file", "params": {"file": "missing.hdr"}},
         {"type": "UVWGenEnvironment", "name": "uvw", "params": {"mapping_type": "max_spherical"}})",
       true, {0, 0, 0}, 3, 0.5f, kEnvironmentFlip | kEnvironmentYUp},
      {R"({"type": "LightDome", "name": "dome", "params": {"intensity": 2, "use_dome_tex": 1,
           "dome_tex": {"plugin": "sky"}}},
         {"type": "TexSky", "name": "sky", "params": {}})",
       false, {kSky, kSky, kSky}, 2, 0, kEnvironmentSkyMap},
      {R"({"type": "LightDome", "name": "dome", "params": {"intensity": 1, "color": {"color": [4, 2, 1]}}})", false,
       {4, 2, 1}, 4, 0, 0},
  };
  for (const ConstantsCase& c : cases) {
    SCOPED_TRACE(c.plugins);
    parseEnvironmentScene(c.plugins);
    // The parsed text is y-up in every case, so the flag is set by hand, after the load and before
    // the constants are written.
    scene->upDirectionFlag = c.yUp;
    // A new zeroed array per case, so a word that is not written reads as 0 and not as the
    // previous case's value.
    std::array<uint32_t, 184> render{};
    scene->environment.addEnvironmentConstants(render);
    for (size_t i = 0; i < 3; ++i) {
      // The constants are 32-bit words that hold the bits of floats; a bit_cast reads them back,
      // where a plain conversion would turn the bit pattern into a large number.
      EXPECT_FLOAT_EQ(std::bit_cast<float>(render[gpu::shaders::kEnvironmentRadianceWord + i]), c.radiance[i]) << i;
    }
    EXPECT_FLOAT_EQ(std::bit_cast<float>(render[gpu::shaders::kEnvironmentTextureScaleWord]), c.scale);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(render[gpu::shaders::kEnvironmentRotationWord]), c.rotation);
    // Compared whole, so a stray bit fails as well as a missing one.
    EXPECT_EQ(render[gpu::shaders::kEnvironmentMappingWord], c.mapping);
  }
  // "Clamp to 1" reaches the kernels as its mapping bit.
  options->properties().find("env_clamp_tex_to_one")->setValue(kldx::Variant(true));
  // The last case's scene is still loaded. The option takes effect without a new load because it
  // is read when the constants are written.
  std::array<uint32_t, 184> clamped{};
  scene->environment.addEnvironmentConstants(clamped);
  EXPECT_TRUE(clamped[gpu::shaders::kEnvironmentMappingWord] & gpu::shaders::kEnvironmentClampToOne);
}
