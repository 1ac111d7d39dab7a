// A configuration's scene states read into the program's model: the file's
// sub-states and states reach the model before its current state is
// applied, names no sub-state holds become "NONE" with a warning, and a file
// without states leaves the present scene as its original state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/config/config_replay_scene_states.h"
#include "kldx/config/config_load.h"
#include "log_capture.h"
#include "props/kldx_property.h"
#include "scene_states/program_scene_states.h"

namespace {

// One object, "room/sphere" (id 3); no lights and no materials.
class ReplayedStatesWorld final : public kldx::SceneLightAccess,
                                  public kldx::SceneObjectDirectory,
                                  public kldx::SceneMaterialCatalog {
 public:
  std::vector<int32_t> collectLights() const override { return {}; }
  kldx::PropertyList* lightProperties(int32_t) const override { return nullptr; }

  bool isNewObject(int32_t) const override { return false; }
  KUtils::CharString name(int32_t) const override { return KUtils::CharString("sphere"); }
  KUtils::CharString fullName(int32_t) const override { return KUtils::CharString("room/sphere"); }
  // The null check comes first because building a std::string from a null pointer is undefined.
  // Just the exact full name gives id 3; for other text the lookup finds no object.
  std::optional<int32_t> findByFullName(const KUtils::CharString& name) const override {
    return name.ptr() && std::string(name.ptr()) == "room/sphere" ? std::optional<int32_t>(3) : std::nullopt;
  }

  Entry entry(const kldx::Material&) const override { return {}; }
  bool isMainSceneAsset(int32_t) const override { return false; }
  KUtils::CharString assetFilePath(int32_t) const override { return {}; }
  int32_t findLoadedAsset(const KUtils::CharString&) const override { return -1; }
  kldx::Material* findMaterialByName(int32_t, const KUtils::CharString&) const override { return nullptr; }
  kldx::Material* findMaterialById(int32_t) const override { return nullptr; }

  // Reads `text` into `states` through the replay's model.
  void load(const char* text, ProgramSceneStates& states) {
    // Parsing returns a value that tests false on success. A failing ASSERT_FALSE leaves load()
    // alone, so the calling test still goes on to its own checks, with the states as they were
    // before the load.
    const std::unique_ptr<kldx::ConfigLoad> reader = kldx::createConfigLoader();
    ASSERT_FALSE(reader->parse(text));
    ReplayedSceneStates model(states);
    // The world is handed over three times because it plays all three scene interfaces the reader
    // asks for. commit() follows once the whole file has been read into the model, and the tests
    // look at the states after that.
    reader->loadSceneStates(post, options, model, *this, *this, *this);
    model.commit();
  }

  kldx::PropertyList post;
  kldx::PropertyList options;
};

}  // namespace

TEST(ConfigReplaySceneStates, TheFilesStatesReachTheModelBeforeItsCurrentStateIsApplied) {
  ProgramSceneStates states{{}};
  states.addDefaultStates();
  ReplayedStatesWorld world;
  const RenderLogCapture log;
  // The twelve transform numbers are a 3x3 identity followed by the offset (0, 5, 0). The state
  // names a lights sub-state although the file has no lights list, and it does not mention the
  // environment at all, so found, unfound and absent names are covered by one state.
  world.load(R"({"version": 12, "scene_states": {
      "post_sub_states": [{"common": {"name": "Warm"}, "properties": {}}],
      "obj_tm_sub_states": [{"common": {"name": "Moved"}, "properties": [
          {"scene_name": "room/sphere", "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0]}]}],
      "states": [{"scene_state_name": "Evening", "lights_sub_state_name": "Missing",
                  "materials_sub_state_name": "NONE", "obj_sub_state_name": "Moved",
                  "post_sub_state_name": "Warm"}],
      "scene_states_common": {"scene_state_name": "Evening"}}})",
             states);

  // The file's states replace the scene's own.
  EXPECT_EQ(states.sceneStateNames(), QStringList{QStringLiteral("Evening")});
  // Index 0 is "Evening", the one state left after the load. Its object and post-processing names
  // survive because the file defines "Moved" and "Warm".
  const SubStateNames names = states.subStateNames(0);
  EXPECT_EQ(names.objects, "Moved");
  EXPECT_EQ(names.postProcessing, "Warm");
  EXPECT_EQ(names.lights, "NONE");
  EXPECT_EQ(names.materials, "NONE");
  // No environment sub-states: the present environment is the original one.
  EXPECT_EQ(names.environment, "ORIGINAL SCENE");
  // The name the state refers to must also be in the list for its kind, or the state would point
  // at an entry that does not exist.
  EXPECT_TRUE(states.subStateNameList[kindIndex(SubStateType::Environment)].contains("ORIGINAL SCENE"));

  // Stored contents are keyed by sub-state name and then by object id. The file's "room/sphere"
  // has been turned into id 3 through findByFullName.
  const auto& stored = states.store().storedContents.objects;
  ASSERT_TRUE(stored.contains("Moved"));
  ASSERT_TRUE(stored.at("Moved").transforms.contains(3));
  EXPECT_EQ(stored.at("Moved").transforms.at(3).offset, (KUtils::Vector{0, 5, 0}));
  // The file names "Evening" as its current state, so its sub-states must have become the current
  // ones as well.
  EXPECT_EQ(states.currentSceneStateName, "Evening");
  EXPECT_EQ(states.currentSubStateName[kindIndex(SubStateType::Objects)], "Moved");
  EXPECT_EQ(states.currentSubStateName[kindIndex(SubStateType::PostProcessing)], "Warm");

  // "NONE" is looked up like other names: the file defines no such material sub-state, so it is
  // warned about even though its replacement has the same name.
  const std::vector<std::string> expected{
      "Light sub-state \"Missing\" in Scene-state \"Evening\" is not defined, \"NONE\" will be used instead.\n",
      "Material sub-state \"NONE\" in Scene-state \"Evening\" is not defined, \"NONE\" will be used instead.\n"};
  // Other log lines are filtered out, so unrelated logging cannot break the comparison. Order and
  // number of the warnings still count.
  std::vector<std::string> warnings;
  std::copy_if(log.lines.begin(), log.lines.end(), std::back_inserter(warnings),
               [](const std::string& line) { return line.find("is not defined") != std::string::npos; });
  EXPECT_EQ(warnings, expected);
}

TEST(ConfigReplaySceneStates, AFileWithoutStatesLeavesThePresentSceneAsTheOriginalState) {
  ProgramSceneStates states{{}};
  states.addDefaultStates();
  // A second state beside the default one gives the load something to remove.
  states.insertSceneState(1, {}, QStringLiteral("Old"));
  ReplayedStatesWorld world;
  world.load(R"({"version": 12})", states);
  EXPECT_EQ(states.sceneStateNames(), QStringList{QStringLiteral("ORIGINAL SCENE")});
  // Each kind is checked, since the file mentions none of them and the original sub-state has to
  // be created for all.
  for (size_t kind = 0; kind < kSubStateTypeCount; ++kind)
    EXPECT_EQ(states.subStateNameList[kind], QStringList{QStringLiteral("ORIGINAL SCENE")});
}
