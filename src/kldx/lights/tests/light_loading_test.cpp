/*
 * Loads lights from small JSON scenes and checks the resulting table entries, property values,
 * transform nodes and mesh bodies. A test hands JSON to the fixture, which reads it into the
 * plug-in map, picks out the light plug-in and passes it to loadLight together with the shared
 * context and the fake scene's table. Tests adjust the context first, for example with a scene
 * transform, animation registries or mesh loading, because loadLight takes those settings from it.
 * The later fixture adds a top-level structure and unit meshes, so that area and mesh lights also
 * receive instances.
 */
#include <gtest/gtest.h>

#include <bit>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "../../../tests/render_log_capture.h"
#include "../../../tests/variant_values.h"
#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/params/anim_param_registry.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/lights/light_animation.h"
#include "kldx/lights/light_body.h"
#include "kldx/lights/light_loading.h"
#include "kldx/accel/tlas/light_unit_meshes.h"
#include "kldx/options/renderer_options.h"
#include "light_scene_fixture.h"

namespace {

using kldx::LightEx;
using KUtils::Color;
using KUtils::Vector;
namespace values = kldx::testing_values;

// Holds what the loading tests share: the context given to the loader, the profile table and the
// fake scene whose table receives the lights. The lights of one test pile up in the same table, so
// several loads can be compared or overwrite each other's settings.
class LightLoading : public kldx_test::StubSceneTest {
 protected:
  LightLoading() {
    scene.profiles = &profiles;
    // A fixed clock makes the date given to suns predictable. std::tm counts months from 0 and
    // years from 1900, so this is 3 May 2026, 14:30.
    context.localTime = [] {
      std::tm t{};
      t.tm_mday = 3;
      t.tm_mon = 4;
      t.tm_year = 2026 - 1900;
      t.tm_hour = 14;
      t.tm_min = 30;
      return t;
    };
  }

  // Reads one plug-in and loads it as a new light; null when refused.
  LightEx* load(const std::string& plugin, const kldx::LightLoadOverride* override = nullptr) {
    read(plugin);
    kldx::KeloPluginMap::PluginTable lights;
    map.getInstances(lights, kldx::kLightInterfaceId);
    // The helper handles one light per scene text. Other plug-ins may stand beside it, such as the
    // geometry of a mesh light, since the table is filtered by the light interface.
    if (lights.count() != 1) {
      ADD_FAILURE() << "expected one light plug-in";
      return nullptr;
    }
    // Taken before the load, so that the check below proves that a new slot was filled and no
    // existing light was overwritten.
    const int before = scene.table.count();
    if (!kldx::loadLight(scene.table, -1, *lights[0], override, context)) return nullptr;
    EXPECT_EQ(scene.table.count(), before + 1);
    // The highest index is the new light only while no lower slot is free, because the pool reuses
    // released slots first. A test that releases a light and then loads another can't rely on this
    // lookup.
    return scene.table.lightAt(scene.table.indices().highestIndex());
  }

  static Color colour(const LightEx& l) { return l.color->value().asColor(); }
  // Compares the three colour channels within 1e-6, because normalising divides and may round;
  // alpha is not looked at.
  static void expectColour(const Color& a, const Color& b) {
    EXPECT_NEAR(a.r, b.r, 1e-6f);
    EXPECT_NEAR(a.g, b.g, 1e-6f);
    EXPECT_NEAR(a.b, b.b, 1e-6f);
  }

  kldx::LightLoadContext context;
  // The profiles outlive the lights that hold them.
  kldx::IESProfileTable profiles{nullptr, nullptr};
  kldx_test::FakeLightScene scene;
};

// Maps plug-in type names to light kinds. Several names share a kind: "MayaLightDirect" and
// "LightDirectModo" both become LightDirect, while the "Max" variants of omni, spot and direct
// lights get the second-family kinds.
TEST_F(LightLoading, KindsByPluginType) {
  struct Case {
    const char* type;
    int32_t kind;
  };
  const Case cases[] = {
      {"LightOmni", kldx::LightOmni},           {"LightSpot", kldx::LightSpot},
      {"LightDirect", kldx::LightDirect},       {"LightOmniMax", kldx::LightOmniSecond},
      {"LightSpotMax", kldx::LightSpotSecond},  {"LightDirectMax", kldx::LightDirectSecond},
      {"LightIES", kldx::LightIES},             {"LightRectangle", kldx::LightRectangle},
      {"LightSphere", kldx::LightSphere},       {"SunLight", kldx::LightSun},
      {"MayaLightDirect", kldx::LightDirect},   {"LightDirectModo", kldx::LightDirect},
      {"LightIESMax", kldx::LightIES},
      // A light of no kind of ours loads as an omni light.
      {"LightAmbient", kldx::LightOmni},
  };
  for (const Case& c : cases) {
    LightEx* light = load(std::string(R"({"type": ")") + c.type + R"(", "name": "L", "params": {}})");
    ASSERT_NE(light, nullptr) << c.type;
    EXPECT_EQ(light->type->value().asInt(), c.kind) << c.type;
    EXPECT_STREQ(light->name.ptr(), "L");
    ASSERT_GE(light->id(), 0) << c.type;
    // The light's id has to lead back to the same object through the transform tree, so a load
    // must register the node as well as fill the table.
    EXPECT_EQ(scene.tree.getObject(light->id()), light) << c.type;
  }
}

// A dome light is refused, and so is a rectangle with "lightPortal" 1. The value 2 does load and
// sets simpleLightPortal, which stays off when the parameter is absent.
TEST_F(LightLoading, RefusedPlugins) {
  EXPECT_EQ(load(R"({"type": "LightDome", "name": "dome", "params": {}})"), nullptr);
  EXPECT_EQ(load(R"({"type": "LightRectangle", "name": "portal", "params": {"lightPortal": 1}})"), nullptr);
  // Two refusals leave the table empty: a refused plug-in must not keep a slot.
  EXPECT_EQ(scene.table.count(), 0);
  LightEx* simple = load(R"({"type": "LightRectangle", "name": "portal", "params": {"lightPortal": 2}})");
  ASSERT_NE(simple, nullptr);
  EXPECT_TRUE(simple->simpleLightPortal->value().asBool());
  LightEx* plain = load(R"({"type": "LightRectangle", "name": "plain", "params": {}})");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->simpleLightPortal->value().asBool());
}

// Colours above 1 are brought into range; the intensity takes the excess
// unless the light is in photometric or radiometric units.
TEST_F(LightLoading, ColourNormalisation) {
  struct Case {
    int units;
    float intensity;
  };
  // The largest channel of (2, 1, 0.5) is 2, so the colour becomes (1, 0.5, 0.25) in both cases.
  // With units 0 the intensity absorbs the factor, 3 * 2 = 6; with units 1 it stays 3.
  for (const Case c : {Case{0, 6}, Case{1, 3}}) {
    LightEx* light = load(R"({"type": "LightSpot", "name": "s", "params": {"color": {"acolor": [2, 1, 0.5, 1]},
                           "intensity": 3, "units": )" + std::to_string(c.units) + "}}");
    ASSERT_NE(light, nullptr);
    expectColour(colour(*light), {1, 0.5f, 0.25f});
    EXPECT_FLOAT_EQ(light->intensity->value().asFloat(), c.intensity) << c.units;
    EXPECT_EQ(light->quantity->value().asInt(), c.units);
    // The plug-in doesn't mention soft shadows, so this is the value a loaded spot light ends up
    // with by itself.
    EXPECT_TRUE(light->soft_shadows->value().asBool());
  }
}

TEST_F(LightLoading, IESLightWithoutProfileOrPower) {
  LightEx* light = load(R"({"type": "LightIES", "name": "ies", "params": {"ies_file": "missing.ies",
                          "color": {"acolor": [2, 2, 2, 1]}, "filter_color": {"color": [1, 0.5, 2]}}})");
  ASSERT_NE(light, nullptr);
  // Mode 0 is what remains when the plug-in gives neither a power nor a rescaled maximum.
  EXPECT_EQ(light->ies_intensity_mode->value().asInt(), 0);
  // No readable profile: no integrated power either.
  EXPECT_EQ(light->intensity->value().asFloat(), 0.0f);
  // The unreadable file still occupies a profile slot. A slot other than -1 therefore says that a
  // file was named, not that its data could be loaded.
  EXPECT_NE(light->ies.slot(), -1);
  EXPECT_STREQ(light->ies_file->value().asString().ptr(), "missing.ies");
  // The colour becomes the filter colour times its own balance; mode 0
  // keeps it above 1.
  expectColour(colour(*light), {1, 0.5f, 2});
  // No shape given and no sizes: a small box.
  EXPECT_EQ(light->ies_light_shape->value().asInt(), 1);
  // The fallback box belongs to the light's own shape settings, yet it doesn't switch on the
  // override of the file's shape.
  EXPECT_FALSE(light->ies_override_file_shape->value().asBool());
  for (const kldx::Property* p : {light->ies_light_width, light->ies_light_length, light->ies_light_height,
                                  light->ies_light_diameter}) {
    EXPECT_FLOAT_EQ(p->value().asFloat(), 0.1f);
  }
}

TEST_F(LightLoading, IESPowerModes) {
  struct Case {
    const char* params;
    int32_t mode;
    float intensity;
  };
  // Each row supplies just enough parameters to select one mode. "power" alone gives mode 1, the
  // override flag beside it gives mode 2 with the same 100, and the rescale switch gives mode 3,
  // where the intensity comes from "new_max_intensity".
  const Case cases[] = {
      {R"("power": 100)", 1, 100},
      {R"("power": 100, "override_prescribed_power": 1)", 2, 100},
      {R"("rescale_max_intensty": 1, "new_max_intensity": 40)", 3, 40},
  };
  for (const Case& c : cases) {
    LightEx* light = load(std::string(R"({"type": "LightIES", "name": "ies", "params": {)") + c.params + "}}");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->ies_intensity_mode->value().asInt(), c.mode) << c.params;
    EXPECT_FLOAT_EQ(light->intensity->value().asFloat(), c.intensity) << c.params;
  }
}

TEST_F(LightLoading, SunAnglesDateAndPlacement) {
  LightEx* sun = load(R"({"type": "SunLight", "name": "sun", "params": {"up_vector": {"vector": [0, 0, 1]},
                        "transform": {"transform": [1,0,0, 0,0.7071068,-0.7071068, 0,0.7071068,0.7071068, 1,2,3]},
                        "intensity_multiplier": 2, "filter_color": {"color": [4, 2, 1]}}})");
  ASSERT_NE(sun, nullptr);
  // The transform is a 45 degree turn about x. Its third axis, (0, 0.707, 0.707), stands 45
  // degrees above the plane perpendicular to the up vector, and the part lying in that plane
  // points along +y, which matches azimuth 0.
  EXPECT_NEAR(sun->altitude->value().asFloat(), 45, 1e-3);
  EXPECT_NEAR(sun->azimuth->value().asFloat(), 0, 1e-3);
  EXPECT_EQ(sun->up, (Vector{0, 0, 1}));
  // A sun always carries its colour's excess in its intensity.
  expectColour(colour(*sun), {1, 0.5f, 0.25f});
  // The filter colour (4, 2, 1) is divided by its largest channel, 4, and the multiplier takes up
  // that factor: 2 * 4 = 8.
  EXPECT_FLOAT_EQ(sun->intensity->value().asFloat(), 8);
  // The plug-in names no date, so the light takes it from the context's clock. The clock's month 4
  // becomes 5, because the stored date counts months from 1.
  const auto& date = sun->date->value().asDate();
  EXPECT_EQ(date.day, 3);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.year, 2026);
  // The date filled in from the clock carries the same flag as a property edited in the panel.
  EXPECT_NE(sun->date->flags() & kldx::Property::Modified, 0u);
  EXPECT_EQ(sun->transform.offset, (Vector{1, 2, 3}));
}

// A sun brings the scene's cloud settings; a later sun overwrites them.
TEST_F(LightLoading, SunsSetTheClouds) {
  // The descriptions must exist before the options object is built from them, and the scene must
  // point at its properties before the first sun loads, or there would be nowhere to write the
  // cloud values.
  kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(scene.descriptions);
  kldx::RendererOptions options(scene.descriptions);
  scene.options = &options.properties();
  ASSERT_NE(load(R"({"type": "SunLight", "name": "a", "params": {"clouds_on": 1, "clouds_density": 0.25,
                   "clouds_height": 1500, "clouds_phase_y": 3}})"),
            nullptr);
  EXPECT_TRUE(options.properties().find("env_cloud_enable")->value().asBool());
  EXPECT_FLOAT_EQ(options.properties().find("env_cloud_density")->value().asFloat(), 0.25f);
  EXPECT_FLOAT_EQ(options.properties().find("env_cloud_start")->value().asFloat(), 1500);
  EXPECT_FLOAT_EQ(options.properties().find("env_cloud_phase_y")->value().asFloat(), 3);
  ASSERT_NE(load(R"({"type": "SunLight", "name": "b", "params": {"clouds_on": 0}})"), nullptr);
  // The second sun turns off what the first one turned on, so the order in which suns load decides
  // the final cloud state.
  EXPECT_FALSE(options.properties().find("env_cloud_enable")->value().asBool());
  // Other lights leave them alone.
  ASSERT_NE(load(R"({"type": "LightOmni", "name": "o", "params": {}})"), nullptr);
  EXPECT_FALSE(options.properties().find("env_cloud_enable")->value().asBool());
  // The options object is local to this test while the fixture's scene lives on, so the pointer is
  // cleared before it would dangle.
  scene.options = nullptr;
}

TEST_F(LightLoading, SceneTransformAndOverride) {
  // Doubles every axis and then moves by 1 along z. With the plug-in's offset (1, 0, 0) and the
  // override's (5, 0, 0) the light stands at 6 on x, which the scene turns into 12, with z ending
  // at 1. Applying the scene transform any earlier would give another x.
  context.sceneTransform = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {0, 0, 1}};
  kldx::BoundingBox bounds;
  context.bounds = &bounds;
  const kldx::LightLoadOverride override{KUtils::CharString("instanced"), {KUtils::Matrix::identity(), {5, 0, 0}}, -1};
  LightEx* light = load(R"({"type": "LightOmni", "name": "o", "params": {"enabled": 0,
                          "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 1,0,0]}}})",
                        &override);
  ASSERT_NE(light, nullptr);
  // The override's transform applies after the plug-in's, the scene's last.
  EXPECT_EQ(light->transform.offset, (Vector{12, 0, 1}));
  // Loaded through the override, the light ends up enabled although its plug-in says "enabled": 0.
  EXPECT_TRUE(light->enabled->value().asBool());
  // The override's name goes to the tree node, so an instanced light can be told from the plug-in
  // it came from.
  EXPECT_STREQ(scene.tree.getName(light->id()).ptr(), "instanced");
  EXPECT_EQ(bounds.max, (Vector{24, 0, 2}));
}

TEST_F(LightLoading, ReloadKeepsUserEditsThePluginDoesNotSupply) {
  LightEx* light = load(R"({"type": "LightSphere", "name": "ball", "params": {"radius": 2}})");
  ASSERT_NE(light, nullptr);
  // Edits in the panel mark the properties as the user's.
  for (auto [property, value] : {std::pair{light->shadowBias, values::floatValue(0.05f)},
                                 std::pair{light->soft_illumination, kldx::Variant(true)}}) {
    property->setValue(value);
    property->setFlags(property->flags() | kldx::Property::Modified);
  }
  // Remembered so that the reload can be shown to keep the light's node and not to register a
  // second one.
  const kldx::MovableUID node = light->id();
  read(R"({"type": "LightSphere", "name": "ball", "params": {"radius": 3, "shadowBias": 0.01}})");
  kldx::KeloPluginMap::PluginTable lights;
  map.getInstances(lights, kldx::kLightInterfaceId);
  // Passing the light's own slot in place of -1 loads into the existing light. That is why the
  // fixture's load helper isn't used here: it demands a new table entry.
  ASSERT_TRUE(kldx::loadLight(scene.table, light->slotIndex, *lights[0], nullptr, context));
  EXPECT_EQ(scene.table.count(), 1);
  EXPECT_EQ(light->id(), node);
  EXPECT_FLOAT_EQ(light->radius->value().asFloat(), 3);
  // The plug-in supplies "shadowBias", so 0.01 replaces the user's 0.05. It says nothing about
  // soft illumination, so the user's value survives the same reload.
  EXPECT_FLOAT_EQ(light->shadowBias->value().asFloat(), 0.01f);
  EXPECT_TRUE(light->soft_illumination->value().asBool());
}

// An animated transform gets the light as its destination; an instanced
// light is never animated.
TEST_F(LightLoading, AnimatedTransforms) {
  // These registries receive what the loader creates for animated parameters. They are locals,
  // while the lights belong to the fixture and live longer, which matters at the end of this test.
  kldx::AnimSequenceRegistry sequences;
  kldx::AnimParamRegistry params;
  kldx::AnimSamplingSettings sampling;
  sampling.animated = true;
  context.properties = {&sequences, &params, &sampling, nullptr, false};
  scene.sequences = &sequences;
  // Two keys, at 0 and 1, move the light from x = 0 to x = 5 and so make the transform a real
  // animation.
  const std::string plugin = R"({"type": "LightOmni", "name": "o", "params": {"transform": {"keys": [
      [0, {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}], [1, {"transform": [1,0,0, 0,1,0, 0,0,1, 5,0,0]}]]}}})";
  LightEx* moving = load(plugin);
  ASSERT_NE(moving, nullptr);
  ASSERT_NE(moving->animationSequences(), nullptr);
  // The sequence must write into a light transform destination, since the light and its node both
  // have to follow the movement.
  EXPECT_NE(dynamic_cast<kldx::AnimDstLightTransform*>(moving->animationSequences()->sequence->destination()), nullptr);
  // The node is flagged as having its own animation; the instanced copy further down must not
  // carry this flag.
  EXPECT_NE(scene.tree.getFlags(moving->id()) & kldx::TransformTree::kOwnAnimation, 0);

  const kldx::LightLoadOverride override{KUtils::CharString("copy"), {KUtils::Matrix::identity(), {}}, -1};
  LightEx* instanced = load(plugin, &override);
  ASSERT_NE(instanced, nullptr);
  EXPECT_EQ(instanced->animationSequences(), nullptr);
  EXPECT_EQ(scene.tree.getFlags(instanced->id()) & kldx::TransformTree::kOwnAnimation, 0);

  // Releasing the light releases its sequences first.
  scene.table.releaseLight(moving->slotIndex);
  // The pointer is read after the release, so this relies on the table keeping the light object
  // when its slot is given up.
  EXPECT_EQ(moving->animationSequences(), nullptr);
  // The remaining light is released while the local registries still exist, because they are
  // destroyed before the fixture's scene.
  scene.table.releaseAllLights();
}

// Of the four plug-ins the dome and the portal with value 1 are refused. The return value counts
// the lights that loaded, and the two take neighbouring slots in scene order, with no gap where
// the dome stood.
TEST_F(LightLoading, AllLightsOfAScene) {
  read(R"({"type": "LightOmni", "name": "a", "params": {}},
          {"type": "LightDome", "name": "dome", "params": {}},
          {"type": "SunLight", "name": "sun", "params": {}},
          {"type": "LightRectangle", "name": "portal", "params": {"lightPortal": 1}})");
  EXPECT_EQ(kldx::loadAllLights(scene.table, map, context), 2);
  EXPECT_EQ(scene.table.count(), 2);
  EXPECT_STREQ(scene.table.lightAt(0)->name.ptr(), "a");
  EXPECT_STREQ(scene.table.lightAt(1)->name.ptr(), "sun");
}

// The top-level structure of a scene without devices, for the light bodies.
class LightBodies : public LightLoading, public kldx::MaterialUsers, public kldx::MovingInstances {
 protected:
  // With these pointers set, the inherited load helper also creates bodies, since the loader finds
  // the top-level structure and the unit meshes through the context.
  LightBodies() {
    context.topLevel = &topLevel;
    context.unitMeshes = &meshes;
    context.newGeometries = &newGeometries;
  }

  // The overrides answer the top-level structure's questions with "none": no user counters, no
  // special material requirements and no moving slots. Instances can then be placed without
  // materials or motion.
  int32_t* userCount(int32_t) override { return nullptr; }
  void setMaterialsChanged() override {}
  const kldx::MaterialRequirementBlock& requirementsOf(int32_t) const override { return noRequirements; }
  bool anyEntryFlagged() const override { return false; }
  int32_t movingSlot(int32_t) override { return -1; }

  kldx::MaterialRequirementBlock noRequirements;
  // The fixture passes itself as both material users and moving instances. The unit meshes refer
  // to this structure, so it has to be declared before them.
  kldx::TLASWrapper topLevel{{}, KUtils::CharString("Main TLAS"), nullptr, this, this};
  kldx::LightUnitMeshes meshes{topLevel};
  // Collects the geometries that the loader or a unit mesh request has newly made.
  std::vector<kldx::BLASWrapper*> newGeometries;
};

TEST_F(LightBodies, UnitMeshesAreMadeOnce) {
  kldx::BLASWrapper* rectangle = meshes.unitRectangle(newGeometries);
  ASSERT_NE(rectangle, nullptr);
  EXPECT_STREQ(rectangle->name().ptr(), "UnitLightRect");
  // The second request returns the existing mesh. The list checked at the end shows that it isn't
  // reported as new again.
  EXPECT_EQ(meshes.unitRectangle(newGeometries), rectangle);
  // Two segments make the three-segment sphere, filed under two.
  kldx::BLASWrapper* two = meshes.unitSphere(newGeometries, 2);
  EXPECT_STREQ(two->name().ptr(), "UnitSphere");
  EXPECT_EQ(meshes.unitSphere(newGeometries, 2), two);
  // Meshes are filed by the requested segment count, not by the count they were built with.
  // Requests for 2 and 3 therefore give two separate meshes although both have three segments.
  kldx::BLASWrapper* three = meshes.unitSphere(newGeometries, 3);
  EXPECT_NE(three, two);
  EXPECT_EQ(newGeometries, (std::vector<kldx::BLASWrapper*>{rectangle, two, three}));
  for (kldx::BLASWrapper* mesh : newGeometries) EXPECT_TRUE(meshes.isUnitMesh(mesh));
  EXPECT_FALSE(meshes.isUnitMesh(nullptr));
}

TEST_F(LightBodies, AreaLightsGetUnitMeshInstances) {
  LightEx* rect = load(R"({"type": "LightRectangle", "name": "r", "params": {}})");
  LightEx* ball = load(R"({"type": "LightSphere", "name": "b", "params": {"sphere_segments": 8}})");
  LightEx* omni = load(R"({"type": "LightOmni", "name": "o", "params": {}})");
  ASSERT_TRUE(rect && ball && omni);
  // An omni light has no surface to show, so it gets no instance and keeps -1.
  EXPECT_EQ(omni->instanceIndex, -1);
  ASSERT_NE(rect->instanceIndex, -1);
  ASSERT_NE(ball->instanceIndex, -1);
  // Asking for the unit mesh again returns the cached one, so it can serve as the expected value
  // without building anything.
  EXPECT_EQ(topLevel.getInstanceGeometry(rect->instanceIndex), meshes.unitRectangle(newGeometries));
  EXPECT_EQ(topLevel.getInstanceGeometry(ball->instanceIndex), meshes.unitSphere(newGeometries, 8));
  EXPECT_EQ(topLevel.getInstance(rect->instanceIndex)->flags, kldx::kLightInstanceFlags);
  // The node carries the instance.
  EXPECT_EQ(scene.tree.getInstanceId(rect->id()), rect->instanceIndex);

  // Reloaded with another segment count, the sphere keeps its instance,
  // which now shows the other mesh; the caller gets the previous one.
  read(R"({"type": "LightSphere", "name": "b", "params": {"sphere_segments": 12}})");
  kldx::KeloPluginMap::PluginTable lights;
  map.getInstances(lights, kldx::kLightInterfaceId);
  const int32_t instance = ball->instanceIndex;
  kldx::BLASWrapper* previous = nullptr;
  // The last argument receives the geometry that the instance showed before, here the 8-segment
  // sphere, which the caller couldn't find through the light any more.
  ASSERT_TRUE(kldx::loadLight(scene.table, ball->slotIndex, *lights[0], nullptr, context, &previous));
  EXPECT_EQ(ball->instanceIndex, instance);
  EXPECT_EQ(previous, meshes.unitSphere(newGeometries, 8));
  EXPECT_EQ(topLevel.getInstanceGeometry(instance), meshes.unitSphere(newGeometries, 12));
}

// A mesh light's geometry comes from the scene's geometry loading: what it
// loads becomes the light's body and a mesh-light structure; without it, or
// when it fails, the light is refused with the loading's message.
TEST_F(LightBodies, MeshLightsTakeTheirGeometryAsBody) {
  // The light names its geometry by plug-in name, so the mesh must be part of the same scene text.
  // It isn't a light itself and doesn't disturb the helper's count of one.
  const char* meshLight = R"({"type": "GeomStaticMesh", "name": "glow_mesh", "params": {}},
      {"type": "LightMesh", "name": "glow", "params": {"geometry": {"plugin": "glow_mesh"}, "use_tex": 1,
       "tex_resolution": 64}})";
  {
    // No geometry loading is set yet, so there is no message to quote and the log shows "(null)"
    // within the message's own parentheses.
    kldx_test::LogCapture log;
    EXPECT_EQ(load(meshLight), nullptr);
    EXPECT_TRUE(log.contains("LightMesh 'glow' is missing its geometry or it cannot be loaded, skipping it! ((null))\n"));
  }
  const kldx::RendererPlugin* asked = nullptr;
  // Records which plug-in it was asked for and then fails with a reason. The reason travels
  // through the error argument and has to reappear in the log text.
  context.loadMeshGeometry = [&](const kldx::RendererPlugin& geometry, std::string& error) -> kldx::BLASWrapper* {
    asked = &geometry;
    error = "no such mesh";
    return nullptr;
  };
  {
    kldx_test::LogCapture log;
    EXPECT_EQ(load(meshLight), nullptr);
    EXPECT_TRUE(log.contains("LightMesh 'glow' is missing its geometry or it cannot be loaded, skipping it! (no such mesh)\n"));
  }
  ASSERT_NE(asked, nullptr);
  EXPECT_STREQ(kldx::pluginName(asked), "glow_mesh");
  EXPECT_EQ(scene.table.count(), 0) << "a refusal allocates nothing";

  // The unit rectangle serves as the loaded mesh here, since the light takes whatever geometry the
  // loading returns.
  kldx::BLASWrapper* glowMesh = meshes.unitRectangle(newGeometries);
  context.loadMeshGeometry = [&](const kldx::RendererPlugin&, std::string&) { return glowMesh; };
  LightEx* glow = load(meshLight);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->type->value().asInt(), kldx::LightMesh);
  ASSERT_NE(glow->instanceIndex, -1);
  EXPECT_EQ(topLevel.getInstanceGeometry(glow->instanceIndex), glowMesh);
  EXPECT_EQ(topLevel.getInstance(glow->instanceIndex)->flags, kldx::kLightInstanceFlags);
  // Loading has marked the geometry itself as a mesh light, beyond placing an instance of it.
  EXPECT_TRUE(glowMesh->meshLight());
  EXPECT_EQ(glow->tex_resolution->value().asInt(), 64);
  // No texture is connected: "use_tex" ends off.
  EXPECT_FALSE(glow->use_texture->value().asBool());
}

// Reads a float from the kind-specific words of a record by its byte offset in the whole record.
// The block starts at byte 132 and has 4-byte words, so offset 148 is word (148 - 132) / 4 = 4.
// Offsets must be multiples of 4 and not below 132.
float word(const kldx::GPULight& record, int offset) {
  return std::bit_cast<float>(record.kindBlock[(offset - 132) / 4]);
}

// Each light update fits the body to the light's shape.
TEST_F(LightBodies, UpdatesStretchTheBodiesOntoTheShapes) {
  LightEx* rect = load(R"({"type": "LightRectangle", "name": "r", "params": {"u_size": 1, "v_size": 1,
                         "transform": {"transform": [2,0,0, 0,3,0, 0,0,1, 1,1,1]}}})");
  LightEx* ball = load(R"({"type": "LightSphere", "name": "b", "params": {"radius": 0.5,
                         "transform": {"transform": [2,0,0, 0,3,0, 0,0,1, 0,0,4]}}})");
  ASSERT_TRUE(rect && ball);

  kldx::GPULight record;
  // The sizes are half extents scaled by the light's axes: u is 1 * 2 = 2 and v is 1 * 3 = 3.
  // Around the centre (1, 1, 1) the first corner lies at x = 1 - 2 = -1 and y = 1 - 3 = -2.
  const kldx::LightShape shape = kldx::updateRectangleLightShape(record, *rect, &topLevel);
  EXPECT_FLOAT_EQ(word(record, 132), 2);
  EXPECT_FLOAT_EQ(word(record, 136), 3);
  const kldx::Directivity lobe = kldx::rectangleDirectivity(0);
  EXPECT_FLOAT_EQ(word(record, 140), lobe.value);
  EXPECT_FLOAT_EQ(word(record, 144), lobe.ratio);
  EXPECT_FLOAT_EQ(word(record, 148), -1);  // first corner: centre - u - v
  EXPECT_FLOAT_EQ(word(record, 152), -2);
  // Corners take 12 bytes each from offset 148, so the third starts at 172 and 176 is its y: 1 + 3
  // = 4.
  EXPECT_FLOAT_EQ(word(record, 176), 4);  // third corner: centre + u + v
  EXPECT_EQ(shape.position, (Vector{1, 1, 1}));
  KUtils::Transform placed;
  ASSERT_TRUE(topLevel.getInstanceWorldTransform(rect->instanceIndex, placed));
  // The unit rectangle is stretched by full side lengths, twice the half extents: 2 * 2 = 4 along
  // u and 2 * 3 = 6 along v. The normal keeps length 1.
  kldx::testing::expectNear(placed.m.c0, {4, 0, 0});
  kldx::testing::expectNear(placed.m.c1, {0, 6, 0});
  kldx::testing::expectNear(placed.m.c2, {0, 0, 1});

  kldx::GPULight sphereRecord;
  kldx::updateSphereLightShape(sphereRecord, *ball, &topLevel);
  // The mean axis length (2 + 3 + 1) / 3 times the radius.
  EXPECT_FLOAT_EQ(word(sphereRecord, 132), 1);
  ASSERT_TRUE(topLevel.getInstanceWorldTransform(ball->instanceIndex, placed));
  // The body's first axis has the length of the radius in the record, and the body stands at the
  // light's own offset.
  kldx::testing::expectNear(placed.m.c0, {1, 0, 0});
  kldx::testing::expectNear(placed.offset, {0, 0, 4});
}

}  // namespace
