/*
 * Loads whole config files of versions 2 to 11 through the sections an application reads, and
 * checks what each version treats differently. LegacyFileWorld holds the targets of those loads
 * and doubles as the light access the loader asks for. Each table row gives a file body, to which
 * the test adds the version, and a check that runs on a fresh world afterwards. No row may log a
 * warning, so old files have to load quietly as well as correctly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/lights/light_properties.h"
#include "kldx/lights/tests/light_test_host.h"
#include "kldx/options/option_values.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
#include "props/kldx_property_desc.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace kldx::config_test {
namespace {

// The option declarations of this file's worlds (the objects' test scene,
// which the lights need, and the options' test fixture do not share one
// translation unit).
PropertyDescriptionsManager& legacyOptionDescriptions() {
  // Shared by all worlds in this file and alive until the program ends. The lambda runs on the
  // first call only, so the options are declared once however many worlds are built.
  static PropertyDescriptionsManager manager;
  static const bool declared = [] {
    RendererOptionsImpl::createRendererOptionsPropertyDescs(manager);
    PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
    return true;
  }();
  (void)declared;
  return manager;
}

const Property& legacyOption(const PropertyList& list, const char* key) {
  const Property* option = list.find(key);
  // Throwing the key makes a misspelt option fail the test under its own name instead of crashing
  // on a null pointer.
  if (!option) throw std::runtime_error(key);
  return *option;
}

// Everything a whole file is loaded into: the options, saved cameras, the
// timeline, the render queue, the scene changes and two lights, the default
// sun (1) and a lamp (2).
struct LegacyFileWorld final : SceneLightAccess {
  FakeConfigWorld world;
  RendererOptions renderer{legacyOptionDescriptions()};
  PostProcessOptions post{legacyOptionDescriptions()};
  SceneProps scene;
  AppProps app;
  AnimationEditorState editor;
  std::vector<SavedCameraRecord> cameras;
  Timeline timeline;
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  std::vector<ModifiedVisibility> visibility;
  // The lights are built with this host, so it is declared before them and destroyed after them.
  kldx_test::LightHost host;
  std::map<int32_t, std::unique_ptr<LightPropertyOwner>> lights;
  KUtils::CharString stateName = "DEFAULT";

  LegacyFileWorld() {
    renderer.resetToDefaults();
    post.resetToDefaults();
    // The version 8 row has a camera track item that refers to this camera by name.
    world.addCamera("Front");
    world.objectNames = {{1, "Pellorn Default Sun"}, {2, "Hall/Lamp"}};
    for (const int32_t id : {1, 2}) {
      auto light = std::make_unique<LightPropertyOwner>(kldx_test::lightScene(), id, host);
      // Setting the type is part of the setup, so it comes before the flags are cleared; otherwise
      // the sun would start out as edited.
      if (id == 1) light->type->setValue(intValue(LightSun));
      light->properties()->clearModifiedFlags();
      lights[id] = std::move(light);
    }
  }

  std::vector<int32_t> collectLights() const override { return {1, 2}; }
  // Gives null for an id that is no light.
  PropertyList* lightProperties(int32_t objectId) const override {
    const auto found = lights.find(objectId);
    return found != lights.end() ? found->second->properties() : nullptr;
  }
  Light& light(int32_t id) { return *lights.at(id); }
  static float option(const PropertyList& list, const char* key) { return legacyOption(list, key).value().asFloat(); }

  // One loader goes through all sections in turn. isDefaults reaches only the options; the other
  // sections load the same way for both kinds of file.
  void load(const std::string& text, bool isDefaults) {
    auto loader = parsed(text);
    loader->loadTransforms(transforms, pivots, world);
    loader->loadVisibility(visibility, world);
    loader->loadLights(*this, world);
    loader->loadOptions(renderer.properties(), post.properties(), isDefaults);
    loader->loadAdditionalOptions(scene, app, editor);
    loader->loadCameras(cameras, scene);
    loader->loadAnimation(timeline, world, world);
    loader->loadRenderTasks(world, world);
    loader->mapLegacyStateName(stateName);
  }
};

// One old file: its version, whether it is loaded as defaults, its other members, and what must
// hold afterwards.
struct LegacyFileCase {
  int version;
  bool isDefaults;
  const char* body;  // the file without its version
  std::function<void(LegacyFileWorld&)> check;
};

// Whole files as older versions wrote them, each loaded through every
// section; each row checks what that version reads differently.
TEST(SceneConfigLegacyFiles, OlderVersionsLoadThroughEverySection) {
  const LegacyFileCase cases[] = {
      {2, false,
       R"("camera_slot3":{"name":"Three"},"camera_slot0":{"name":"Zero"},"cameras":[{"name":"Listed"}],
          "image_options":{"exposure":1.5},"options":{"max_sec_intensity":20.0},
          "changes":{"visibility":[{"scene_name":"Hall/Lamp","visible":false}]})",
       [](LegacyFileWorld& w) {
         // Numbered slots come first, by slot number and not by their order in the file (3 is
         // written before 0), followed by the entries of "cameras".
         ASSERT_EQ(w.cameras.size(), 3u);
         EXPECT_STREQ(w.cameras[0].name.ptr(), "Zero");
         EXPECT_STREQ(w.cameras[1].name.ptr(), "Three");
         EXPECT_STREQ(w.cameras[2].name.ptr(), "Listed");
         EXPECT_EQ(w.option(w.post.properties(), "exposure"), 1.5f);
         // At this version the stored 20 is ignored, while the exposure in "image_options" is
         // taken.
         EXPECT_NE(w.option(w.renderer.properties(), "max_sec_intensity"), 20.0f);
         EXPECT_EQ(w.visibility.size(), 1u);
       }},
      {3, false, R"("options":{"max_sec_intensity":20.0},"changes":{"lights":[]})",
       [](LegacyFileWorld& w) {
         EXPECT_NE(w.option(w.renderer.properties(), "max_sec_intensity"), 20.0f);
         // The lights list is empty, but its presence is enough for the sun of an old file to get
         // the former default date.
         EXPECT_EQ(w.light(1).date->value().asDate().year, 1800);
       }},
      {8, false,
       R"("options":{"max_sec_intensity":20.0},"animation_tracks":[{"track_items":[{"type":"pause","duration":1}]},
          {"track_items":[{"type":"camera","cam_name":"Front","duration":2}]}])",
       [](LegacyFileWorld& w) {
         // The state began as "DEFAULT"; files up to version 8 have the two names the other way
         // round.
         EXPECT_STREQ(w.stateName.ptr(), "ORIGINAL SCENE");
         // From this row on the stored value counts, unlike in the rows for versions 2 and 3.
         EXPECT_EQ(w.option(w.renderer.properties(), "max_sec_intensity"), 20.0f);
         // The file's first track holds nothing but a pause; the camera item of the second has to
         // end up on the timeline's camera track.
         EXPECT_EQ(w.timeline.tracks[Timeline::CameraTrack].items.size(), 1u);
       }},
      {10, false,
       R"("changes":{"lights":[{"object_id":{"scene_name":"Hall/Lamp"},"properties":{"azimuth":0}}],
          "transforms":[{"scene_name":"Hall/Lamp","transform":[1,0,0,0,1,0,0,0,1,4,5,6]}]})",
       [](LegacyFileWorld& w) {
         // The file stores 0, and versions up to 10 convert the azimuth to 90 minus the stored
         // value.
         EXPECT_EQ(w.light(2).azimuth->value().asFloat(), 90.0f);
         EXPECT_EQ(w.light(2).date->value().asDate().year, 2024);  // a lamp is no sun
         // The default sun is not named in the file and still gets both former defaults, the
         // azimuth of 90 and the year 1800.
         EXPECT_EQ(w.light(1).azimuth->value().asFloat(), 90.0f);
         EXPECT_EQ(w.light(1).date->value().asDate().year, 1800);
         ASSERT_EQ(w.transforms.size(), 1u);
         EXPECT_EQ(w.transforms[0].transform.offset.z, 6.0f);
         EXPECT_STREQ(w.stateName.ptr(), "DEFAULT");
       }},
      {11, true,
       R"("options":{"enable_clip_opacity_maps":0},"changes":{"lights":[{"object_id":{"scene_name":"Hall/Lamp"},
          "properties":{"azimuth":0}}]})",
       [](LegacyFileWorld& w) {
         // The file says 0, yet loading it as defaults leaves the option at 1.
         EXPECT_EQ(legacyOption(w.renderer.properties(), "enable_clip_opacity_maps").value().asInt(), 1);
         // Version 11 already measures the azimuth the present way, so 0 stays 0, and the sun
         // below keeps its current default date.
         EXPECT_EQ(w.light(2).azimuth->value().asFloat(), 0.0f);
         EXPECT_EQ(w.light(1).date->value().asDate().year, 2024);
       }},
  };
  for (const LegacyFileCase& test : cases) {
    // The checks run inside lambdas shared by one loop, so the version is added to each failure
    // message to tell the rows apart.
    SCOPED_TRACE(test.version);
    LegacyFileWorld world;
    CapturedLog log;
    world.load(std::string("{") + test.body + ",\"version\":" + std::to_string(test.version) + "}", test.isDefaults);
    // The message is only built when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    test.check(world);
  }
}

}  // namespace
}  // namespace kldx::config_test
