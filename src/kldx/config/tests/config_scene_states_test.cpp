/*
 * Builds a small scene in memory, writes its scene states as configuration text and reads them
 * back, checking both the text and the calls a load makes on the model. SceneStatesWorld answers
 * the questions that saver and loader ask about lights, while its fake model records calls and its
 * fake catalog hands out material handles. The round trip runs fill and saved on one world and
 * load on another, so equal results cannot come from shared state. The other tests pass
 * handwritten text to load, to pin down what happens to absent, undefined, repeated and mistyped
 * entries.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_scene_state_model.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/lights/light_properties.h"
#include "kldx/lights/tests/light_test_host.h"
#include "kldx/objects/tests/objects_fixture.h"
#include "kldx/options/option_values.h"

namespace kldx::config_test {
namespace {

// The default sun (1), a lamp (2) and a chair (3); two option lists (the
// test kind's "size"); a floor material.
struct SceneStatesWorld final : SceneLightAccess, SubStatePropertyOwners {
  FakeConfigWorld world;
  // Declared before the lights, so it outlives them: members are destroyed in reverse order.
  kldx_test::LightHost host;
  // Keyed by the ids used in world.objectNames. The chair (3) has no entry, so lightProperties(3)
  // returns null.
  std::map<int32_t, std::unique_ptr<LightPropertyOwner>> lights;
  kldx::testing::FakeScene optionScene;
  kldx::testing::TestObject postOptions{optionScene, 50};
  kldx::testing::TestObject rendererOptions{optionScene, 51};
  FakeMaterialCatalog catalog;
  // The initialiser calls into the catalog, so the catalog has to be declared above it.
  Material* floor = catalog.add(2, catalog.mainScene, "Floor");
  FakeSceneStateModel model;

  SceneStatesWorld() {
    world.objectNames = {{1, "Pellorn Default Sun"}, {2, "Hall/Lamp"}, {3, "Hall/Chair"}};
    for (const int32_t id : {1, 2}) {
      auto light = std::make_unique<LightPropertyOwner>(kldx_test::lightScene(), id, host);
      // Keeps light 1 in step with isSunLight, which compares the id and does not look at the
      // type.
      if (id == 1) light->type->setValue(intValue(LightSun));
      lights[id] = std::move(light);
    }
  }

  std::vector<int32_t> collectLights() const override { return {1, 2}; }
  PropertyList* lightProperties(int32_t objectId) const override {
    const auto found = lights.find(objectId);
    return found != lights.end() ? found->second->properties() : nullptr;
  }
  // Works back from a property to the id of its light; the text needs this because it groups light
  // values under the light's full name.
  std::optional<int32_t> owningLight(const Property& property) const override {
    return lightOwning(lights, property);
  }
  bool isSunLight(int32_t objectId) const override { return objectId == 1; }

  Property& postSize() { return *postOptions.size; }
  Property& rendererSize() { return *rendererOptions.size; }
  Property& lampIntensity() { return *lights.at(2)->intensity; }
  Property& sunAzimuth() { return *lights.at(1)->azimuth; }

  // "ORIGINAL SCENE" of every category, a brighter post sub-state and a
  // night state using it, which is current.
  void fill() {
    SceneStatesContent& content = model.data;
    // The lists stand in category order: lights 0, objects 1, materials 2, post 3, environment 4.
    // "Bright" is in the fourth list, and the number that ends a recorded call such as "sub-state
    // Bright 3" is the same index.
    content.names = {std::vector<std::string>{kOriginal}, {kOriginal}, {kOriginal}, {kOriginal, "Bright"}, {kOriginal}};
    setSubStateValue(content.post[kOriginal], postSize(), floatValue(1.5f));
    setSubStateValue(content.post["Bright"], postSize(), floatValue(3.0f));
    setSubStateValue(content.lights[kOriginal], sunAzimuth(), floatValue(100.0f));
    setSubStateValue(content.lights[kOriginal], lampIntensity(), floatValue(2.5f));
    setSubStateValue(content.environment[kOriginal], rendererSize(), floatValue(2.0f));
    // The sun's azimuth is stored twice, as 100 under lights and 120 here, so a mix-up of the two
    // tables would show. In the text this one goes into the environment item's own "sun" part.
    setSubStateValue(content.environment[kOriginal], sunAzimuth(), floatValue(120.0f));
    content.materials[kOriginal] =
        std::make_shared<std::vector<MaterialAssignmentRecord>>(std::vector<MaterialAssignmentRecord>{{3, nullptr, floor}});
    // Indexing alone creates the entry, so the sub-state exists with no options in it.
    content.materialOptions[kOriginal];
    content.transforms[kOriginal] = {{3, {KUtils::Matrix::identity(), {1.0f, 0.0f, 0.5f}}}};
    content.visibility[kOriginal] = {{2, false}};
    content.pivots[kOriginal] = {{3, {0.0f, 0.25f, 0.0f}}};
    // An entry lists name, environment, lights, materials, objects and post, which is not the
    // category order of the name lists above. "Night" differs from the first state in its post
    // name alone.
    content.states = {{kOriginal, kOriginal, kOriginal, kOriginal, kOriginal, kOriginal},
                      {"Night", kOriginal, kOriginal, kOriginal, kOriginal, "Bright"}};
    content.current = content.states[1];
  }

  std::string saved() {
    auto saver = createConfigSaver();
    // The material set holds the materials of the states' tables.
    const std::vector<const Material*> materialSet = {floor};
    // The floor has index 2 in the catalog, and that is the "mtl_index" the chair's assignment
    // shows in the text.
    saver->addMaterials(materialSet, {}, catalog, world);
    saver->saveSceneStates(model.data, *this, catalog, world);
    return saver->saveToString().ptr();
  }
  void load(const std::string& text) {
    auto loader = parsed(text);
    // Material names are read before the states because an assignment in a state gives its
    // material only as a number.
    loader->loadMaterialNames(catalog.mainScene, {}, catalog);
    loader->loadSceneStates(*postOptions.properties(), *rendererOptions.properties(), model, *this, world, catalog);
  }
  // Matches by the property's address, so a property of another world is never found even if its
  // name is the same. The result points into the given table, or is null when the table has no
  // value for the property.
  const Variant* stored(const SubStateValues& values, const Property& property) const {
    for (const SubStateValue& entry : values) {
      if (entry.property == &property) return &entry.value;
    }
    return nullptr;
  }
};

TEST(SceneConfigSceneStates, TheModelRoundTripsByteIdentically) {
  SceneStatesWorld source;
  source.fill();
  const std::string text = source.saved();
  // The raw strings join into one unbroken fragment, so the order of sections and keys is checked
  // along with the values.
  EXPECT_NE(text.find(R"({"scene_states":{"post_sub_states":[{"common":{"name":"ORIGINAL SCENE"},)"
                      R"("properties":{"size":1.5}},{"common":{"name":"Bright"},"properties":{"size":3.0}}],)"
                      R"("light_sub_states":[{"common":{"name":"ORIGINAL SCENE"},"properties":[)"
                      R"({"object_id":{"scene_name":"Pellorn Default Sun"},"properties":{"azimuth":100.0}},)"
                      R"({"object_id":{"scene_name":"Hall/Lamp"},"properties":{"intensity":2.5}}]}],)"
                      R"("environment_sub_states":[{"common":{"name":"ORIGINAL SCENE"},"properties":{"size":2.0},)"
                      R"("sun":{"object_id":{"scene_name":"Pellorn Default Sun"},"properties":{"azimuth":120.0}}}],)"
                      R"("material_sub_states":[{"common":{"name":"ORIGINAL SCENE"},)"
                      R"("material_assignments":[{"scene_name":"Hall/Chair","mtl_index":2}]}],)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("states":[{"scene_state_name":"ORIGINAL SCENE","environment_sub_state_name":)"),
            std::string::npos);
  // The current state is written apart from the list; fill made it states[1], "Night".
  EXPECT_NE(text.find(R"("scene_states_common":{"scene_state_name":"Night",)"), std::string::npos);

  SceneStatesWorld loaded;
  CapturedLog log;
  loaded.load(text);
  EXPECT_TRUE(log.lines().empty());
  // The 1 in "state 1" is the position of "Night" in the list. Its sub-states follow with the
  // environment (4) ahead of the lights (0), then materials, objects and post, and a single
  // refresh comes after all of them.
  EXPECT_EQ(loaded.model.calls, (std::vector<std::string>{"clear", "state 1", "sub-state ORIGINAL SCENE 4",
                                                          "sub-state ORIGINAL SCENE 0", "sub-state ORIGINAL SCENE 2",
                                                          "sub-state ORIGINAL SCENE 1", "sub-state Bright 3",
                                                          "refresh"}));
  const SceneStatesContent& content = loaded.model.data;
  EXPECT_EQ(content.states, source.model.data.states);
  EXPECT_EQ(content.names, source.model.data.names);
  EXPECT_EQ(loaded.stored(content.post.at("Bright"), loaded.postSize())->asFloat(), 3.0f);
  EXPECT_EQ(loaded.stored(content.environment.at(kOriginal), loaded.sunAzimuth())->asFloat(), 120.0f);
  // The record has to hold the loaded world's own floor handle. The source's handle is an address
  // in a different catalog and would not compare equal.
  EXPECT_EQ(*content.materials.at(kOriginal), (std::vector<MaterialAssignmentRecord>{{3, nullptr, loaded.floor}}));
  EXPECT_EQ(content.visibility.at(kOriginal), (std::map<int32_t, bool>{{2, false}}));
  // Saving the loaded world again also covers the tables that have no check of their own above,
  // such as pivots and transforms.
  EXPECT_EQ(loaded.saved(), text);
}

TEST(SceneConfigSceneStates, WithoutTheSectionTheModelHoldsThePresentScene) {
  SceneStatesWorld empty;
  // A model that was never filled writes no section at all, not an empty one.
  EXPECT_EQ(empty.saved().find("scene_states"), std::string::npos);
  empty.load("{}");
  EXPECT_EQ(empty.model.calls, (std::vector<std::string>{"clear", "original scene"}));
  EXPECT_EQ(empty.model.data.states.size(), 1u);

  // Without environment sub-states the present environment is captured.
  SceneStatesWorld older;
  older.load(R"({"scene_states":{"states":[{"scene_state_name":"A","lights_sub_state_name":"NONE",)"
             R"("materials_sub_state_name":"NONE","obj_sub_state_name":"NONE","post_sub_state_name":"NONE"}]},)"
             R"("version":9})");
  EXPECT_EQ(older.model.calls[1], "capture ORIGINAL SCENE 4");
  ASSERT_EQ(older.model.data.states.size(), 1u);
  // The entry in the text has no environment name, yet the state is kept and refers to the
  // sub-state just captured.
  EXPECT_EQ(older.model.data.states[0].environment, kOriginal);
}

TEST(SceneConfigSceneStates, StateEntriesAndCurrentNamesFollowTheirRules) {
  // One load: the file version, the state list and the current names go in; the surviving states,
  // the number of "is not defined" lines and the recorded calls come out.
  struct SceneStateCase {
    int version;
    const char* states;
    const char* common;
    std::vector<SceneStateEntry> expected;
    size_t warnings;
    std::vector<std::string> applied;
  };
  // In the first list the bare 7 is no object and gives no state. "Nobody" matches no state, hence
  // "state -1", and as its common part has no post name, only the environment sub-state is
  // applied. In the second case "DEFAULT" finds the renamed state at position 0, and four
  // sub-states are applied without an environment.
  const SceneStateCase cases[] = {
      // A state without a materials name, or with an empty post name, is
      // dropped; an undefined lights name becomes "NONE" with a warning.
      {12,
       R"([{"scene_state_name":"A","environment_sub_state_name":"E","lights_sub_state_name":"L","obj_sub_state_name":"O","post_sub_state_name":"P"},
           {"scene_state_name":"B","environment_sub_state_name":"E","lights_sub_state_name":"L","materials_sub_state_name":"M","obj_sub_state_name":"O","post_sub_state_name":""},
           {"scene_state_name":"C","environment_sub_state_name":"E","lights_sub_state_name":"Gone","materials_sub_state_name":"M","obj_sub_state_name":"O","post_sub_state_name":"P"},
           7])",
       R"({"scene_state_name":"Nobody","environment_sub_state_name":"E","lights_sub_state_name":"L","materials_sub_state_name":"M","obj_sub_state_name":"O"})",
       {{"C", "E", "NONE", "M", "O", "P"}}, 1, {"state -1", "sub-state E 4"}},
      // Version 8 swaps the two default names; a missing environment name
      // becomes "DEFAULT" there, which no store holds.
      {8,
       R"([{"scene_state_name":"DEFAULT","lights_sub_state_name":"L","materials_sub_state_name":"M","obj_sub_state_name":"O","post_sub_state_name":"P"}])",
       R"({"scene_state_name":"DEFAULT","lights_sub_state_name":"L","materials_sub_state_name":"M","obj_sub_state_name":"O","post_sub_state_name":"P"})",
       {{kOriginal, "NONE", "L", "M", "O", "P"}}, 1,
       {"state 0", "sub-state L 0", "sub-state M 2", "sub-state O 1", "sub-state P 3"}},
  };
  for (const SceneStateCase& testCase : cases) {
    SceneStatesWorld world;
    CapturedLog log;
    // Each case shares these sub-states, named by the letters that the state entries use. Two
    // environment items have a missing or empty name, and the post item has a property that the
    // options do not know.
    world.load(std::string(R"({"scene_states":{)") +
               R"("post_sub_states":[{"common":{"name":"P"},"properties":{"size":1,"unknown":2,"statistic":null}}],)"
               R"("light_sub_states":[{"common":{"name":"L"},"properties":[{"object_id":{"scene_name":"Hall/Chair"},"properties":{"intensity":1}}]}],)"
               R"("environment_sub_states":[{"common":{"name":"E"}},{"common":{}},{"common":{"name":""}}],)"
               R"("material_sub_states":[{"common":{"name":"M"}}],)"
               R"("obj_tm_sub_states":[{"common":{"name":"O"},"properties":[]}],)"
               R"("states":)" + testCase.states + R"(,"scene_states_common":)" + testCase.common +
               R"(},"version":)" + std::to_string(testCase.version) + "}");
    EXPECT_EQ(world.model.data.states, testCase.expected) << testCase.version;
    EXPECT_EQ(log.countContaining("is not defined"), testCase.warnings) << testCase.version;
    EXPECT_EQ(log.countContaining("Unrecognized settings property, when loading scene states: unknown"), 1u);
    // Leaves out the first and last calls, the clear and the refresh, which do not vary between
    // cases. The range is valid only with at least two recorded calls.
    std::vector<std::string> applied(world.model.calls.begin() + 1, world.model.calls.end() - 1);
    EXPECT_EQ(applied, testCase.applied) << testCase.version;
    // The chair is no light, so the lights sub-state holds nothing.
    EXPECT_TRUE(world.model.data.lights.at("L").empty());
  }
}

TEST(SceneConfigSceneStates, ItemsOfOneNameMergeAndVisibilityAloneRegistersNoName) {
  SceneStatesWorld world;
  CapturedLog log;
  // The repeated names are deliberate: "P" comes as two items and the lamp has two visibility
  // entries. The sun's object does not exist, and the chair's "visible" is a string instead of a
  // boolean.
  world.load(R"({"scene_states":{"post_sub_states":[{"common":{"name":"P"},"properties":{"size":1}},
      {"common":{"name":"P"},"properties":{"size":4}}],
    "environment_sub_states":[{"common":{"name":"E"},"sun":{"object_id":{"scene_name":"Hall/Gone"},"properties":{"azimuth":5}}}],
    "obj_vis_sub_states":[{"common":{"name":"V"},"properties":[{"scene_name":"Hall/Lamp","visible":false},
      {"scene_name":"Hall/Lamp","visible":true},{"scene_name":"Hall/Chair","visible":"no"}]}]},"version":12})");
  EXPECT_EQ(world.model.data.namesOf(SubStateCategory::Post), std::vector<std::string>{"P"});
  // The second item of the same name writes over the first, so size is 4 and not 1, while the name
  // is listed once.
  EXPECT_EQ(world.stored(world.model.data.post.at("P"), world.postSize())->asFloat(), 4.0f);
  // The sub-state survives although its sun was not found; at() would throw if "E" had been
  // dropped.
  EXPECT_TRUE(world.model.data.environment.at("E").empty());
  EXPECT_EQ(world.model.data.visibility.at("V"), (std::map<int32_t, bool>{{2, true}}));
  // An item of obj_tm_sub_states does register its name, as "O" in the case table above shows; a
  // visibility item does not.
  EXPECT_TRUE(world.model.data.namesOf(SubStateCategory::Objects).empty());
  // Positions in the logged path count from 0, so properties[2] is the chair's entry.
  expectLogged(log, {{"Could not find object with name 'Hall/Gone'", 1},
                     {"scene_states.obj_vis_sub_states[0].properties[2].visible", 1}});
}

}  // namespace
}  // namespace kldx::config_test
