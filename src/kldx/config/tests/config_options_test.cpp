/*
 * Checks how renderer, post-processing, camera, application and animation editor settings travel
 * through the configuration text. A test builds options at their defaults, loads a small JSON text
 * into them, and then looks at values, Modified flags, logged lines or the text saved again.
 * Options go through loadOptions, while the scene, application and editor state are filled by the
 * separate loadAdditionalOptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/options/option_values.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
#include "kldx/post/tests/options_fixture.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"

namespace kldx::config_test {
namespace {

// Fresh renderer and post-processing options at their defaults.
struct Options {
  RendererOptions renderer{options_test::sharedManager()};
  PostProcessOptions post{options_test::sharedManager()};
  Options() {
    renderer.resetToDefaults();
    post.resetToDefaults();
  }
  // The renderer list is searched first, so a key present in both lists would give the renderer's
  // property. An unknown key throws, which makes a misspelled key fail the test instead of
  // dereferencing null.
  Property& option(const char* key) {
    Property* p = renderer.properties().find(key);
    if (!p) p = post.properties().find(key);
    if (!p) throw std::runtime_error(key);
    return *p;
  }
  void load(const std::string& text, bool isDefaults = false) {
    parsed(text)->loadOptions(renderer.properties(), post.properties(), isDefaults);
  }
};

// The scene and application properties are new on each call, so two saved texts can differ only
// through the options and the state passed in.
KUtils::CharString savedOptions(Options& options, const AnimationEditorState& state = {}) {
  const SceneProps scene;
  const AppProps app;
  auto saver = createConfigSaver();
  saver->saveOptions(scene, app, options.renderer.properties(), options.post.properties(), state);
  return saver->saveToString();
}

bool modified(const Property& p) { return (p.flags() & Property::Modified) != 0; }

TEST(SceneConfigOptions, OnlyModifiedOrAlwaysSavedOptionsAreWrittenAndLoadingMarksThem) {
  Options options;
  // An option a user never changed and that is not always saved.
  const Property* quiet = nullptr;
  const PropertyList& list = options.renderer.properties();
  // Takes the first Bool option with none of the three flags, so the test is not tied to one
  // option name. Bool makes it possible to find a value that surely differs from the current one.
  for (int i = 0; i < list.count() && !quiet; ++i) {
    const uint32_t flags = list.at(i)->desc().flags;
    if ((flags & (PropertyDesc::ReadOnly | PropertyDesc::Transient | PropertyDesc::AlwaysSave)) == 0 &&
        list.at(i)->desc().type == Variant::Type::Bool) {
      quiet = list.at(i);
    }
  }
  ASSERT_NE(quiet, nullptr);
  const std::string key = quiet->desc().key.ptr();
  // The quotes and the colon keep a longer key that merely contains this one from matching.
  const std::string member = "\"" + key + "\":";
  EXPECT_EQ(std::string(savedOptions(options).ptr()).find(member), std::string::npos);

  const bool flipped = !quiet->value().asBool();
  options.load("{\"options\": {\"" + key + "\": " + (flipped ? "true" : "false") + "}}");
  EXPECT_TRUE(modified(*quiet));
  EXPECT_EQ(quiet->value().asBool(), flipped);
  EXPECT_NE(std::string(savedOptions(options).ptr()).find(member), std::string::npos);
}

TEST(SceneConfigOptions, OptionSectionsRoundTripByteIdentically) {
  Options source;
  source.load(
      "{\"options\": {\"max_sec_intensity\": 35.5, \"env_intensity\": 2.0, \"env_color\": [0.5, 0.25, 1.0]},"
      " \"post_process\": {\"lut_path\": \"/luts/warm.cube\"}}");
  // Filled by position, so a change in the order of the fields changes what is tested: 12.5 lands
  // in currentTime and the last 5 in snapFrames.
  AnimationEditorState state{12.5, 2.0, 0.0, true, true, 2, 5};
  const KUtils::CharString first = savedOptions(source, state);

  Options target;
  SceneProps scene;
  AppProps app;
  AnimationEditorState loaded;
  const auto loader = parsed(first.ptr());
  loader->loadOptions(target.renderer.properties(), target.post.properties(), false);
  loader->loadAdditionalOptions(scene, app, loaded);
  EXPECT_EQ(target.option("max_sec_intensity").value().asFloat(), 35.5f);
  EXPECT_EQ(loaded.currentTime, 12.5);
  EXPECT_EQ(loaded.snapFrames, 5);
  EXPECT_TRUE(loaded.shotMode);
  // The loaded state is saved again along with the options, so a member lost or rounded by either
  // load call would show up as a difference here.
  EXPECT_STREQ(savedOptions(target, loaded).ptr(), first.ptr());
}

// `options` is a run of JSON members without braces, spliced in front of another member, so it
// must not be empty or end in a comma. `applied` tells whether the color in it must reach the
// option.
struct EnvironmentCase {
  const char* options;
  bool applied;
};

TEST(SceneConfigOptions, TheEnvironmentIsAppliedOnlyWhenTheFileCarriesOne) {
  // A color alone does not count as an environment, nor does one with intensity 1 and texture use
  // 1. An intensity of 2.0, a texture use of 0 or an image path each makes the file carry one.
  const EnvironmentCase cases[] = {
      {"\"env_intensity\": 1, \"env_use_texture\": 1, \"env_color\": [0, 1, 0]", false},
      {"\"env_color\": [0, 1, 0]", false},
      {"\"env_intensity\": 2.0, \"env_color\": [0, 1, 0]", true},
      {"\"env_use_texture\": 0, \"env_color\": [0, 1, 0]", true},
      {"\"env_image_path\": \"sky.hdr\", \"env_color\": [0, 1, 0]", true},
  };
  for (const EnvironmentCase& c : cases) {
    Options options;
    // A path set beforehand shows whether loading touched it: it must survive when the environment
    // is skipped, and be cleared or replaced when it is applied.
    options.option("env_image_path").setValue(stringValue("scene.hdr"));
    const Variant before = options.option("env_color").value();
    options.load(std::string("{\"options\": {") + c.options + ", \"max_sec_intensity\": 33}}");
    // This option lies outside the environment and must load in every case, so the skipping is
    // limited to the environment's own options.
    EXPECT_EQ(options.option("max_sec_intensity").value().asFloat(), 33.0f) << c.options;
    EXPECT_EQ(options.option("env_color").value() != before, c.applied) << c.options;
    // The string pointer may be null, and building a std::string from null is undefined, so null
    // is turned into an empty string first.
    const std::string image = options.option("env_image_path").value().asString().ptr()
                                  ? options.option("env_image_path").value().asString().ptr()
                                  : "";
    if (c.applied) {
      EXPECT_TRUE(image.empty() || image == "sky.hdr") << c.options;
    } else {
      EXPECT_EQ(image, "scene.hdr") << c.options;
    }
  }
  // The path of the additional options counts, and applies, as well.
  Options options;
  options.load("{\"options\": {}, \"additional_options\": {\"env_image_path\": \"far.hdr\"}}");
  EXPECT_STREQ(options.option("env_image_path").value().asString().ptr(), "far.hdr");
}

struct VersionCase {
  int version;
  bool isDefaults;
  const char* key;
  double stored;
  double expected;
};

TEST(SceneConfigOptions, OldFilesGetTheirOptionFixes) {
  Options defaults;
  // Read from fresh options, so the expectation follows the declared default if that changes.
  const double declared = defaults.option("max_sec_intensity").value().asFloat();
  // In a version 3 file exactly 20.0 is replaced by the default, while 21.0 stays, and from
  // version 4 on 20.0 stays too. The opacity map option turns from 0 to 1 only when a version 11
  // file is loaded as defaults.
  const VersionCase cases[] = {
      {3, false, "max_sec_intensity", 20.0, declared}, {4, false, "max_sec_intensity", 20.0, 20.0},
      {3, false, "max_sec_intensity", 21.0, 21.0},     {11, true, "enable_clip_opacity_maps", 0, 1},
      {11, false, "enable_clip_opacity_maps", 0, 0},   {12, true, "enable_clip_opacity_maps", 0, 0},
  };
  for (const VersionCase& c : cases) {
    Options options;
    // std::to_string writes a double with six decimals, so 20.0 is stored as 20.000000 and even
    // the 0 of the opacity map option arrives as 0.000000.
    options.load("{\"version\": " + std::to_string(c.version) + ", \"options\": {\"" + c.key +
                     "\": " + std::to_string(c.stored) + "}}",
                 c.isDefaults);
    const Variant& value = options.option(c.key).value();
    const double got = value.type() == Variant::Type::Int ? value.asInt() : value.asFloat();
    EXPECT_EQ(got, c.expected) << c.key << " version " << c.version;
  }
}

TEST(SceneConfigOptions, AValueThatDoesNotFitLeavesTheOptionUnchangedAndUnmarked) {
  const char* values[] = {"\"x\"", "[]", "{}", "[1, 2]"};
  for (const char* value : values) {
    Options options;
    CapturedLog log;
    // 42 is set directly so that an unchanged value can be told from a reset one. The flag check
    // below relies on setValue not marking the option by itself.
    options.option("max_sec_intensity").setValue(floatValue(42.0f));
    options.load(std::string("{\"options\": {\"max_sec_intensity\": ") + value +
                 ", \"no_such_option\": 1, \"env_color\": \"red\"}, \"post_process\": {\"lut_path\": 3}}");
    EXPECT_EQ(options.option("max_sec_intensity").value().asFloat(), 42.0f) << value;
    EXPECT_FALSE(modified(options.option("max_sec_intensity"))) << value;
    // The space at the end of the searched text ends the path, so a longer key starting the same
    // way is not counted.
    EXPECT_EQ(log.countContaining("options.max_sec_intensity "), 1u) << value;
    EXPECT_EQ(log.countContaining("post_process.lut_path "), 1u) << value;
    // Unknown keys pass silently; the environment option is filtered out first.
    EXPECT_EQ(log.lines().size(), 2u) << value;
  }
}

TEST(SceneConfigOptions, AdditionalOptionsReachTheirProperties) {
  SceneProps scene;
  AppProps app;
  AnimationEditorState state;
  state.currentTime = 4.0;
  state.playbackSpeed = 3.0;
  // The numbers probe conversions as well: 5 turns the collision switch on, and a default frame
  // rate of 0 is stored as it is rather than treated as absent.
  parsed(
      "{\"additional_options\": {\"enable_collisions\": 5, \"move_speed\": 2.5, \"num_test_aa_samples\": 64,"
      " \"sequence_fps_default\": 0, \"anim_ed_time_display\": 1}}")
      ->loadAdditionalOptions(scene, app, state);
  EXPECT_TRUE(scene.camCollisionsUI());
  EXPECT_EQ(scene.camMoveSpeed(), 2.5);
  EXPECT_EQ(app.numTestAASamples(), 64);
  EXPECT_EQ(state.defaultFps, 0.0);
  EXPECT_EQ(state.timeDisplay, 1);
  // Absent members keep what the state held.
  EXPECT_EQ(state.currentTime, 4.0);
  EXPECT_EQ(state.playbackSpeed, 3.0);

  // The same state is loaded a second time, which shows that a present member overwrites the 0
  // left by the first load.
  parsed("{\"additional_options\": {\"sequence_fps_default\": 24}}")->loadAdditionalOptions(scene, app, state);
  EXPECT_EQ(state.defaultFps, 24.0);
}

}  // namespace
}  // namespace kldx::config_test
