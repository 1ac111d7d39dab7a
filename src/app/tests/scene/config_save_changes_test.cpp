// The sections a configuration save writes past its settings, over fakes: the
// order they are written in, what the object-state table collects into
// them, the scene states' unsaved edits stored first, a scene with nothing
// loaded writing only the camera slots, and a camera slot as it is saved.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <bit>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "anim/camera_config.h"
#include "app/config/config_save_changes.h"
#include "app/config/config_save_scene.h"
#include "app_fixture.h"
#include "config_host_fakes.h"
#include "graph/kldx_graph.h"
#include "kldx/config/config_save.h"
#include "kldx/scene/scene_edit_role.h"
#include "kutils/strings/charstring.h"

namespace {

// Records each section call by name, with what the change sections got.
class ConfigSaveRecorder final : public kldx::ConfigSave {
 public:
  void saveRoot(const KUtils::CharString&, bool) override { calls.push_back("saveRoot"); }
  void saveCamera(const SceneProps&, const KUtils::Transform&, float, bool, const QImage&) override {
    calls.push_back("saveCamera");
  }
  void saveOptions(const SceneProps&, const AppProps&, const kldx::PropertyList&, const kldx::PropertyList&,
                   const kldx::AnimationEditorState&) override {
    calls.push_back("saveOptions");
  }
  void saveCameras(std::span<const kldx::SavedCameraRecord> cameras) override {
    calls.push_back("saveCameras");
    // The names are replaced at each save, whereas the list of calls keeps growing for as long as
    // the recorder lives.
    cameraNames.clear();
    for (const kldx::SavedCameraRecord& camera : cameras) cameraNames.emplace_back(camera.name.ptr());
  }
  void saveCameraGroups(std::span<const kldx::CameraGroupEntry>) override { calls.push_back("saveCameraGroups"); }
  void saveAnimation(const kldx::Timeline&, int32_t, int32_t, const kldx::SceneObjectDirectory&) override {
    calls.push_back("saveAnimation");
  }
  void saveSceneStates(const kldx::SceneStatesContent& content, const kldx::SubStatePropertyOwners&,
                       const kldx::SceneMaterialCatalog&, const kldx::SceneObjectDirectory&) override {
    calls.push_back("saveSceneStates");
    for (const kldx::SceneStateEntry& state : content.states) stateNames.push_back(state.name);
  }
  void saveRenderTasks(const kldx::RenderQueueing&) override { calls.push_back("saveRenderTasks"); }
  void addImports(std::span<const kldx::SceneImportRecord> imports, const kldx::SceneObjectDirectory&) override {
    calls.push_back("addImports");
    importCount = imports.size();
  }
  void addNewObjects(kldx::Graph&, std::span<const kldx::Material* const> baseMaterials,
                     const kldx::ScenePropertyObjects&, const kldx::SceneObjectDirectory&,
                     const kldx::SceneMaterialCatalog&) override {
    calls.push_back("addNewObjects");
    // Just the size is kept. It is enough to show how many object ids the table passed on.
    baseMaterialCount = baseMaterials.size();
  }
  void addSceneGraph(kldx::Graph&, const kldx::SceneObjectDirectory&) override { calls.push_back("addSceneGraph"); }
  void addTransforms(std::span<const kldx::ModifiedTransform> transforms, std::span<const kldx::ModifiedPivot> pivots,
                     const kldx::SceneObjectDirectory&) override {
    calls.push_back("addTransforms");
    for (const kldx::ModifiedTransform& record : transforms) movedIds.push_back(record.objectId);
    for (const kldx::ModifiedPivot& record : pivots) pivotIds.push_back(record.objectId);
  }
  void addVisibility(std::span<const kldx::ModifiedVisibility> visibility,
                     const kldx::SceneObjectDirectory&) override {
    calls.push_back("addVisibility");
    // emplace keeps the first record for an id, so a second record for the same object would not
    // show up in this map.
    for (const kldx::ModifiedVisibility& record : visibility) shown.emplace(record.objectId, record.visible);
  }
  int addLightChanges(const kldx::SceneLightAccess&, const kldx::SceneObjectDirectory&) override {
    calls.push_back("addLightChanges");
    // The fake scene has no lights, so a 3 in the returned counts can come from nowhere but this
    // return value.
    return lightsWritten;
  }
  int addObjectChanges(const kldx::ScenePropertyObjects&, const kldx::SceneObjectDirectory&) override {
    calls.push_back("addObjectChanges");
    return 0;
  }
  void addMaterials(std::span<const kldx::Material* const> materialSet,
                    std::span<const kldx::MaterialAssignmentRecord> assignments, const kldx::SceneMaterialCatalog&,
                    const kldx::SceneObjectDirectory&) override {
    calls.push_back("addMaterials");
    // The materials are kept as bare pointers and compared by address. A test's materials must
    // therefore stay alive until its last check.
    usedMaterials.assign(materialSet.begin(), materialSet.end());
    assigned.assign(assignments.begin(), assignments.end());
  }
  void addDeleted(std::span<const kldx::DeletedObjectRecord> deletedRecords,
                  const kldx::SceneObjectDirectory&) override {
    calls.push_back("addDeleted");
    deletedCount = deletedRecords.size();
  }
  KUtils::CharString saveToString() override { return {}; }
  KUtils::ErrorCode saveToFile(const char*) override { return {}; }

  int lightsWritten = 3;
  std::vector<std::string> calls;
  std::vector<std::string> cameraNames;
  std::vector<std::string> stateNames;
  size_t importCount = 0;
  size_t baseMaterialCount = 0;
  size_t deletedCount = 0;
  std::vector<int32_t> movedIds;
  std::vector<int32_t> pivotIds;
  std::map<int32_t, bool> shown;
  std::vector<const kldx::Material*> usedMaterials;
  std::vector<kldx::MaterialAssignmentRecord> assigned;
};

// Objects 0 to 3 at the top of the hierarchy, named "object<id>" below
// "scene"; each one's transform moves it by its id along x.
class ConfigSaveFakeScene final : public ConfigSaveScene {
 public:
  // The graph is borrowed, not copied. Each scene the fixture's factory makes refers to the same
  // graph, which has to outlive them.
  explicit ConfigSaveFakeScene(kldx::Graph& graph) : sceneGraph(graph) {}

  kldx::Graph& graph() override { return sceneGraph; }

  bool isNewObject(int32_t) const override { return false; }
  KUtils::CharString name(int32_t id) const override { return KUtils::CharString(("object" + std::to_string(id)).c_str()); }
  KUtils::CharString fullName(int32_t id) const override {
    return KUtils::CharString(("scene/object" + std::to_string(id)).c_str());
  }
  std::optional<int32_t> findByFullName(const KUtils::CharString&) const override { return std::nullopt; }

  // These are the same four ids that SetUp connects in the graph and registers in the object
  // table; change them together.
  std::vector<int32_t> objectHierarchy() const override { return {0, 1, 2, 3}; }
  int32_t objectKind(int32_t) const override { return NoObject; }
  bool isClone(int32_t) const override { return false; }
  kldx::PropertyList* objectProperties(int32_t) const override { return nullptr; }

  // Without lights the real writer reports 0 changed lights, which the test of a saved file
  // checks.
  std::vector<int32_t> collectLights() const override { return {}; }
  kldx::PropertyList* lightProperties(int32_t) const override { return nullptr; }

  Entry entry(const kldx::Material&) const override { return {}; }
  bool isMainSceneAsset(int32_t) const override { return true; }
  KUtils::CharString assetFilePath(int32_t) const override { return {}; }
  int32_t findLoadedAsset(const KUtils::CharString&) const override { return -1; }
  kldx::Material* findMaterialByName(int32_t, const KUtils::CharString&) const override { return nullptr; }
  kldx::Material* findMaterialById(int32_t) const override { return nullptr; }

  std::optional<int32_t> owningLight(const kldx::Property&) const override { return std::nullopt; }
  bool isSunLight(int32_t) const override { return false; }

  // The current transform differs from the stored one for ids 1 to 3: object 2 is at x = 2 but
  // stored at the origin. A test that expects just object 1 as moved thus shows that the table's
  // mark decides, not a comparison of the two transforms.
  KUtils::Transform currentTransform(int32_t id) const override {
    return {KUtils::Matrix::identity(), {static_cast<float>(id), 0.0f, 0.0f}};
  }
  KUtils::Transform storedLocalTransform(int32_t) const override { return {KUtils::Matrix::identity(), {}}; }
  bool sceneMarked(int32_t) const override { return false; }
  KUtils::Vector pivot(int32_t) const override { return {}; }

 private:
  kldx::Graph& sceneGraph;
};

// This suite runs on the application fixture rather than on the fakes, so the slots come from a
// real application object.
class ConfigSaveSlots : public AppTest {};

class ConfigSaveChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t id = 0; id < 4; ++id) {
      // Each object's "parent" is tied to the "children" of node -1, which puts all four at the
      // top, in line with objectHierarchy().
      graph.connect({kldx::Graph::kMovable, id, "parent"}, {kldx::Graph::kMovable, -1, "children"},
                    kldx::Graph::kFlagProgram);
      // The changes are later read from this table, and its four registrations are the 4 base
      // materials the order test expects.
      host.objectTable.registerObject(id, {nullptr, true}, 0);
    }
    // The host gets a factory and not a scene. A test can clear it to act as if nothing were
    // loaded. The lambda captures the fixture, which outlives the host it is stored in.
    host.makeScene = [this] { return std::make_unique<ConfigSaveFakeScene>(graph); };
    host.sceneStates = &states;
    kldx::SavedCameraRecord slot;
    slot.name = KUtils::CharString("Camera 000");
    host.cameras.push_back(slot);
  }

  // Declared before the host and so destroyed after it, because scenes made through the host refer
  // to this graph.
  kldx::Graph graph;
  FakeConfigHost host{true};
  ProgramSceneStates states{{}};
  ConfigSaveRecorder saver;
};

}  // namespace

TEST_F(ConfigSaveChangesTest, TheSectionsFollowTheCameraSlotsInTheOrderAConfigurationKeepsThem) {
  states.addDefaultStates();
  EXPECT_EQ(writeSceneChanges(&saver, host).changedLights, 3);
  const std::vector<std::string> expected{"saveCameras",    "saveCameraGroups", "addImports",      "addNewObjects",
                                          "addSceneGraph",  "addTransforms",    "addVisibility",   "addLightChanges",
                                          "addObjectChanges", "addMaterials",   "addDeleted",      "saveSceneStates"};
  // The whole list is compared, so a missing, repeated or extra call fails as well as a wrong
  // order. The root, camera, options, animation and render task sections are absent:
  // writeSceneChanges does not write them.
  EXPECT_EQ(saver.calls, expected);
  EXPECT_EQ(saver.cameraNames, std::vector<std::string>{"Camera 000"});
  // The per-object table bounds the ids "new_objects" may write.
  EXPECT_EQ(saver.baseMaterialCount, 4u);
}

TEST_F(ConfigSaveChangesTest, TheObjectStateTableGivesTheMovedPivotedAndHiddenObjectsAtTheSave) {
  // Each kind of change goes to an object of its own: 1 is moved, 2 pivoted, 3 hidden, and 0 stays
  // untouched. A record that lands in the wrong section therefore shows up as a wrong id.
  const int32_t moved[] = {1};
  host.objectTable.mark(moved, object_state::kTransformChanged);
  const int32_t pivoted[] = {2};
  host.objectTable.mark(pivoted, object_state::kPivotChanged);
  host.objectTable.setVisibility(3, false);
  kldx::Material chosen{7};
  host.assignments.append({2, &chosen, nullptr});
  // Id 9 was not registered in the object table. Deleted objects come from the host's own list, so
  // they are written without an entry there.
  host.deleted.push_back({9, KUtils::CharString("scene/gone")});
  // An empty record will do, as the recorder keeps the number of imports and not what they hold.
  host.imports.emplace_back();

  const SceneSaveCounts counts = writeSceneChanges(&saver, host);
  EXPECT_EQ(saver.movedIds, std::vector<int32_t>{1});
  EXPECT_EQ(saver.pivotIds, std::vector<int32_t>{2});
  EXPECT_EQ(saver.shown, (std::map<int32_t, bool>{{3, false}}));
  ASSERT_EQ(saver.assigned.size(), 1u);
  EXPECT_EQ(saver.assigned[0], (kldx::MaterialAssignmentRecord{2, &chosen, nullptr}));
  // The material set is drawn from the assignments: the chosen material appears once, and the null
  // pointer beside it adds no entry.
  EXPECT_EQ(saver.usedMaterials, std::vector<const kldx::Material*>{&chosen});
  EXPECT_EQ(saver.deletedCount, 1u);
  EXPECT_EQ(saver.importCount, 1u);
  // The returned counts must agree with what the sections received. mergedScenes is the number of
  // imports.
  EXPECT_EQ(counts.changedPositions, 1);
  EXPECT_EQ(counts.changedPivots, 1);
  EXPECT_EQ(counts.changedVisibility, 1);
  EXPECT_EQ(counts.changedMaterials, 1);
  EXPECT_EQ(counts.mergedScenes, 1);
  EXPECT_EQ(counts.deletedObjects, 1);
}

TEST_F(ConfigSaveChangesTest, AClosingScenesReportCountsTheChangesAndWritesNothing) {
  states.addDefaultStates();
  host.objectTable.setVisibility(3, false);
  host.deleted.push_back({9, KUtils::CharString("scene/gone")});
  SceneConfigFiles files(host, QString(), QString());
  // The third argument is what sets this call apart from the saves below that produce a file. With
  // it the counts are reported and the call succeeds even though the path is empty.
  EXPECT_TRUE(files.saveConfig(QString(), false, true, false));
  ASSERT_EQ(host.reportedCounts.size(), 1u);
  EXPECT_TRUE(host.saveReports[0]);
  EXPECT_EQ(host.reportedCounts[0].changedVisibility, 1);
  EXPECT_EQ(host.reportedCounts[0].deletedObjects, 1);
  // Nothing was written: no lights counted, no unsaved edits stored.
  EXPECT_EQ(host.reportedCounts[0].changedLights, 0);
  // A save that writes would have added "SAVED SCENE" here, as the next test shows. The single
  // name proves that the report left the states alone.
  EXPECT_EQ(states.sceneStateNames(), QStringList{kOriginalSceneName});
}

TEST_F(ConfigSaveChangesTest, TheSceneStatesStoreTheirUnsavedEditsBeforeTheyAreWritten) {
  states.addDefaultStates();
  writeSceneChanges(&saver, host);
  // The unsaved edits become the second state.
  const std::vector<std::string> expected{"ORIGINAL SCENE", "SAVED SCENE"};
  // If the edits were stored after the section was written, the recorder would have seen "ORIGINAL
  // SCENE" alone.
  EXPECT_EQ(saver.stateNames, expected);
}

TEST_F(ConfigSaveChangesTest, WithoutALoadedSceneOnlyTheCameraSlotsAreWritten) {
  // A null factory stands for a program with no scene loaded.
  host.makeScene = nullptr;
  EXPECT_EQ(writeSceneChanges(&saver, host).changedLights, 0);
  EXPECT_EQ(saver.calls, (std::vector<std::string>{"saveCameras", "saveCameraGroups"}));
  // The default states were not added in this test, so an empty list shows that nothing was stored
  // on the way. Storing edits needs a loaded scene.
  EXPECT_TRUE(states.sceneStates.empty());
}

TEST_F(ConfigSaveChangesTest, ASavedFileHoldsTheChangesAndTheCountOfChangedLightsIsReported) {
  host.objectTable.setVisibility(3, false);
  QTemporaryDir folder;
  SceneConfigFiles files(host, folder.path(), folder.path());
  const QString path = folder.filePath(QStringLiteral("saved.pellorn"));
  // This save goes through the real writer, not the recorder, so the test reads back the file
  // itself.
  ASSERT_TRUE(files.saveConfig(path, false, false, false));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  rapidjson::Document doc;
  // The temporary byte array lives until the end of this statement. That is long enough, since
  // Parse copies the strings into the document.
  doc.Parse(file.readAll().constData());
  ASSERT_TRUE(doc.IsObject());
  // The member is asserted first because rapidjson's operator[] on a missing name fails an
  // assertion of its own.
  ASSERT_TRUE(doc.HasMember("changes"));
  const rapidjson::Value& visibility = doc["changes"]["visibility"];
  ASSERT_TRUE(visibility.IsArray());
  // One record for four registered objects: those whose visibility was not changed are left out.
  ASSERT_EQ(visibility.Size(), 1u);
  // The file identifies the object by its full name, which the writer got from the scene for id 3.
  EXPECT_STREQ(visibility[0]["scene_name"].GetString(), "scene/object3");
  EXPECT_FALSE(visibility[0]["visible"].GetBool());
  EXPECT_TRUE(doc["cameras"].IsArray());
  // Both sections are present at the top level, outside "changes", even though the test adds no
  // object.
  EXPECT_TRUE(doc.HasMember("new_objects"));
  EXPECT_TRUE(doc.HasMember("scene_graph"));
  // The fake scene has no lights: none changed.
  ASSERT_EQ(host.reportedCounts.size(), 1u);
  EXPECT_EQ(host.reportedCounts[0].changedLights, 0);
  EXPECT_EQ(host.reportedCounts[0].changedVisibility, 1);
}

TEST_F(ConfigSaveSlots, TheApplicationsCameraSlotsAreSavedWithTheirPlacementAndKeyframeTimesInSeconds) {
  TirselApp& application = makeApp(true);
  CameraConfig* slot = application.addCameraSlot(QStringLiteral("Walk"));
  ASSERT_NE(slot, nullptr);
  // A new slot already holds one keyframe, so the code below can overwrite its first values
  // instead of adding one.
  ASSERT_EQ(slot->keyframes.size(), 1u);
  const KUtils::Transform placement{KUtils::Matrix::identity(), {1.0f, 2.0f, 3.0f}};
  // bit_cast compiles only if the transform is exactly twelve floats in size. The matrix fills
  // values 0 to 8 and the offset 9 to 11, so x = 1 lands at index 9 and z = 3 at index 11.
  const auto values = std::bit_cast<std::array<float, 12>>(placement);
  std::copy(values.begin(), values.end(), slot->keyframes[0].begin());
  // The copy is taken after the placement is written, so both keyframes share it and differ in
  // time alone. Being a copy and not a reference, it also stays valid when push_back moves the
  // vector's storage.
  CameraKeyframe later = slot->keyframes[0];
  later[kCameraKeyframeTime] = 1500.0f;  // milliseconds
  slot->keyframes.push_back(later);
  slot->resolution = QSize(640, 360);

  const QString path = dir.filePath(QStringLiteral("slots.pellorn"));
  ASSERT_TRUE(application.configFiles().saveConfig(path, false, false, false));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  rapidjson::Document doc;
  doc.Parse(file.readAll().constData());
  ASSERT_TRUE(doc.IsObject());
  ASSERT_TRUE(doc["cameras"].IsArray());
  ASSERT_EQ(doc["cameras"].Size(), 1u);
  const rapidjson::Value& camera = doc["cameras"][0];
  EXPECT_STREQ(camera["name"].GetString(), "Walk");
  // The placement was set on the keyframes alone, so finding it in the camera's own "transform"
  // shows that the save takes it from there.
  EXPECT_DOUBLE_EQ(camera["transform"][9].GetDouble(), 1.0);
  EXPECT_DOUBLE_EQ(camera["transform"][11].GetDouble(), 3.0);
  EXPECT_EQ(camera["resolution_x"].GetInt(), 640);
  ASSERT_TRUE(camera["keyframes"].IsArray());
  ASSERT_EQ(camera["keyframes"].Size(), 2u);
  // 1500 milliseconds are saved as 1500 / 1000 = 1.5 seconds. The value has an exact binary form,
  // so the comparison is not disturbed by rounding.
  EXPECT_DOUBLE_EQ(camera["keyframes"][1]["time"].GetDouble(), 1.5);
  // The renderer double has no scene the writer reads: no changes.
  EXPECT_FALSE(doc.HasMember("changes"));
}
