// A configuration saved from the application on the program's own renderer
// and opened again: the scene holds the moved object, the hidden object, the
// material assignment, the appended scene, the camera slots and the saved
// scene state and the camera groups; an appended root is selected without an
// undo step.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <bit>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "anim/camera_config.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/object_states.h"
#include "appended_crate_scene.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/core_editing.h"
#include "kldx/objects/transforms/instance_record_pool.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/transforms/tree_graph_slots.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene_editing.h"
#include "props/app_props.h"
#include "sample_scene_app_fixture.h"
#include "scene_states/program_scene_states.h"
#include "session_edit_steps.h"

namespace {

// A box "chest" with a material of its own name (one of the converted
// kinds, not a bare BRDF), to append and assign elsewhere.
void writeReplayedChestScene(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "BRDFDiffuse", "name": "chest_brdf", "params": {"color": {"color": [0.2, 0.5, 0.8]}}},
{"type": "MtlRoundEdges", "name": "chest_paint", "params": {"base_mtl": {"plugin": "chest_brdf"}, "radius": 0.01}},
{"type": "GeomStaticMesh", "name": "chest_mesh", "params": {"vertices": {"vectors": [[-0.5, -0.5, -0.5], [0.5, -0.5, -0.5], [-0.5, 0.5, -0.5], [0.5, 0.5, -0.5], [-0.5, -0.5, 0.5], [0.5, -0.5, 0.5], [-0.5, 0.5, 0.5], [0.5, 0.5, 0.5]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "Node", "name": "chest", "params": {"geometry": {"plugin": "chest_mesh"}, "material": {"plugin": "chest_paint"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -5, 0.5, -3]}, "scene_name": {"strings": ["chest", "chest/chest"]}}}
]}
)");
}

// The six ray-visibility bits of a scene instance's mask.
constexpr uint32_t kReplayVisibilityBits = 0x3f;

class ConfigReplayAppTest : public SampleSceneAppTest {
 protected:
  kldx::SceneEditRole& role() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).edits(); }
  // The visibility bits of the object's instance; -1 without one.
  int64_t visibilityBits(int32_t id) {
    const int32_t instance = scene().tree.getInstanceId(id);
    const kldx::TLASInstance* record =
        instance >= 0 && scene().loadStructures ? scene().loadStructures->getInstance(instance) : nullptr;
    return record ? static_cast<int64_t>(record->mask & kReplayVisibilityBits) : -1;
  }
  CameraConfig* slotNamed(const char* name) { return app->findCameraByName(QString::fromUtf8(name)); }
  static QJsonObject readJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
  }
  static void writeJson(const QString& path, const QJsonObject& json) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
  }
  // The saved cameras' names with their group indices.
  static std::map<QString, int> cameraGroupIndices(const QJsonObject& json) {
    std::map<QString, int> indices;
    for (const QJsonValue camera : json["cameras"].toArray())
      indices[camera["name"].toString()] = camera["cam_group_idx"].toInt(-100);
    return indices;
  }
  // "Outside" (index 0) with the given scene state and "Inside" (index 1)
  // with none.
  static QJsonArray groupsWithOutsideState(int outsideState) {
    return {QJsonObject{{"camera_group_name", "Outside"}, {"camera_group_visible", false},
                        {"camera_group_ss_idx", outsideState}, {"camera_group_index", 0}, {"camera_group_count", 1}},
            QJsonObject{{"camera_group_name", "Inside"}, {"camera_group_visible", true},
                        {"camera_group_ss_idx", -1}, {"camera_group_index", 1}, {"camera_group_count", 2}}};
  }
  // Saves the cameras "Walk", "Run" and "Sit" and rewrites the configuration
  // with `groups`: "Run" in group 0, "Walk" and "Sit" in group 1. Returns
  // what it wrote.
  QJsonObject writeGroupedConfiguration(const QString& config, const QJsonArray& groups) {
    EXPECT_TRUE(app->addCameraSlot(QStringLiteral("Walk")));
    EXPECT_TRUE(app->addCameraSlot(QStringLiteral("Run")));
    EXPECT_TRUE(app->addCameraSlot(QStringLiteral("Sit")));
    EXPECT_TRUE(app->configFiles().onFileSaveConfigAs(config));
    QJsonObject json = readJson(config);
    QJsonArray cameras = json["cameras"].toArray();
    for (qsizetype i = 0; i < cameras.size(); ++i) {
      QJsonObject camera = cameras[i].toObject();
      const QString name = camera["name"].toString();
      camera["cam_group_idx"] = name == "Walk" || name == "Sit" ? 1 : name == "Run" ? 0 : -1;
      cameras[i] = camera;
    }
    json["cameras"] = cameras;
    json["camera_groups"] = groups;
    writeJson(config, json);
    return json;
  }
};

TEST_F(ConfigReplayAppTest, AnAppendedRootIsSelectedThroughTheEditSessionWithoutASelectionStep) {
  AppEditingSession* session = app->editing();
  ASSERT_TRUE(session);
  const int32_t sphere = nodeNamed("sphere");
  session->selectExactly({sphere});
  const int stepsBefore = app->undoHistory().stack(false).count();
  const QString crate = dir.filePath("crate.klscene");
  kldx_test::writeAppendedCrateScene(crate.toStdString());
  ASSERT_TRUE(app->sceneAppends().appendScene(crate, {KUtils::Matrix::identity(), {0, 0, 7}}, true, false, nullptr));
  const int32_t root = app->sceneAppends().appendedScenes().front().rootId;
  ASSERT_GE(root, 0);
  EXPECT_EQ(session->objects().selectedObjects(), std::vector<int32_t>{root});
  // The user's append is one undo step of its own; selecting its root adds
  // none.
  EXPECT_EQ(app->undoHistory().stack(false).count(), stepsBefore + 1);
  // The appended objects can be edited like the scene's own.
  const ObjectStateEntry* entry = app->objectStates().find(nodeNamed("crate"));
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & object_state::kRegistered, 0u);
}

TEST_F(ConfigReplayAppTest, ASavedConfigurationOpensWithItsMovesHiddenObjectsAppendsCamerasAndSceneState) {
  AppEditingSession* session = app->editing();
  ASSERT_TRUE(session);
  const QString crate = dir.filePath("crate.klscene");
  kldx_test::writeAppendedCrateScene(crate.toStdString());
  ASSERT_TRUE(app->sceneAppends().appendScene(crate, {KUtils::Matrix::identity(), {0, 0, 7}}, true, false, nullptr));
  const int32_t sphere = nodeNamed("sphere");
  const int32_t torus = nodeNamed("torus");
  ASSERT_GE(sphere, 0);
  ASSERT_GE(torus, 0);
  const KUtils::Vector start = scene().tree.getTransform(sphere).offset;

  moveOneAlongXAndHide(*session, sphere, torus);
  CameraConfig* walk = app->addCameraSlot(QStringLiteral("Walk"));
  ASSERT_TRUE(walk);
  const KUtils::Transform pose{KUtils::Matrix::identity(), {1, 2, 3}};
  const auto poseValues = std::bit_cast<std::array<float, 12>>(pose);
  std::copy(poseValues.begin(), poseValues.end(), walk->keyframes[0].begin());
  CameraKeyframe later = walk->keyframes[0];
  later[kCameraKeyframeTime] = 1500.0f;
  walk->keyframes.push_back(later);

  const QString config = dir.filePath("sample.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(config));
  ASSERT_TRUE(app->onFileOpen(config));

  session = app->editing();
  ASSERT_TRUE(session);
  const int32_t movedSphere = nodeNamed("sphere");
  const int32_t hiddenTorus = nodeNamed("torus");
  ASSERT_GE(movedSphere, 0);
  ASSERT_GE(hiddenTorus, 0);
  const KUtils::Vector moved = scene().tree.getTransform(movedSphere).offset;
  EXPECT_NEAR(moved.x, start.x + 1, 1e-4f);
  EXPECT_NEAR(moved.y, start.y, 1e-4f);
  EXPECT_NEAR(moved.z, start.z, 1e-4f);
  EXPECT_EQ(visibilityBits(hiddenTorus), 0);
  EXPECT_GT(visibilityBits(movedSphere), 0);
  EXPECT_EQ(app->sceneAppends().appendedScenes().size(), 1u);
  // Each change is marked again, so the next save writes it.
  const ObjectStateEntry* sphereEntry = app->objectStates().find(movedSphere);
  const ObjectStateEntry* torusEntry = app->objectStates().find(hiddenTorus);
  ASSERT_TRUE(sphereEntry && torusEntry);
  EXPECT_NE(sphereEntry->flags & object_state::kTransformChanged, 0u);
  EXPECT_EQ(torusEntry->flags & object_state::kVisible, 0u);

  CameraConfig* restored = slotNamed("Walk");
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->keyframes.size(), 2u);
  EXPECT_FLOAT_EQ(restored->keyframes[1][kCameraKeyframeTime], 1500.0f);
  EXPECT_FLOAT_EQ(restored->keyframes[0][9], 1.0f);
  EXPECT_FLOAT_EQ(restored->keyframes[0][11], 3.0f);
  EXPECT_FALSE(restored->sceneFileCamera);
  // The appended crate's own camera is not doubled by the saved one.
  int crateCams = 0;
  for (const CameraConfig* slot : app->cameraSlots()) crateCams += slot->objectName() == "crate_cam";
  EXPECT_EQ(crateCams, 1);

  const QStringList states = app->sceneStates().sceneStateNames();
  EXPECT_TRUE(states.contains(QStringLiteral("ORIGINAL SCENE")));
  EXPECT_TRUE(states.contains(QStringLiteral("SAVED SCENE")));
  EXPECT_EQ(app->sceneStates().currentSceneStateName, QStringLiteral("SAVED SCENE"));
}

// The camera groups a configuration holds are written back by the next save,
// with the slots in them.
TEST_F(ConfigReplayAppTest, TheCameraGroupsOfAnOpenedConfigurationAreSavedAgain) {
  const QString config = dir.filePath("grouped.pellorn");
  const QJsonArray groups = groupsWithOutsideState(2);
  const QJsonObject json = writeGroupedConfiguration(config, groups);
  const std::map<QString, int> grouped = cameraGroupIndices(json);

  ASSERT_TRUE(app->onFileOpen(config));
  const QString again = dir.filePath("again.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(again));
  const QJsonObject saved = readJson(again);
  EXPECT_EQ(saved["camera_groups"].toArray(), groups);
  EXPECT_EQ(cameraGroupIndices(saved), grouped);

  // A new scene has none of them.
  app->closeScene();
  EXPECT_TRUE(app->cameraGroups().empty());
}

// A camera added to an opened grouped configuration joins the ungrouped
// ones, which a save writes before the grouped.
TEST_F(ConfigReplayAppTest, ACameraAddedAfterTheGroupsAreRestoredIsSavedBeforeTheGroupedOnes) {
  const QString config = dir.filePath("grouped.pellorn");
  writeGroupedConfiguration(config, groupsWithOutsideState(2));
  ASSERT_TRUE(app->onFileOpen(config));
  ASSERT_TRUE(app->addCameraSlot(QStringLiteral("Stand")));
  const QString again = dir.filePath("again.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(again));
  std::vector<std::pair<QString, int>> saved;
  for (const QJsonValue camera : readJson(again)["cameras"].toArray())
    saved.emplace_back(camera["name"].toString(), camera["cam_group_idx"].toInt(-100));
  ASSERT_GE(saved.size(), 5u);
  EXPECT_EQ(saved[saved.size() - 4], (std::pair<QString, int>{QStringLiteral("Stand"), -1}));
  EXPECT_EQ(saved[saved.size() - 3].second, 0);
  EXPECT_EQ(saved[saved.size() - 2].second, 1);
  EXPECT_EQ(saved.back().second, 1);
}

// A camera without a scene state of its own moves to its group's, when that
// is one.
TEST_F(ConfigReplayAppTest, ACameraWithoutASceneStateMovesToItsGroups) {
  const QString config = dir.filePath("grouped.pellorn");
  writeGroupedConfiguration(config, groupsWithOutsideState(0));
  ASSERT_TRUE(app->onFileOpen(config));
  ProgramSceneStates& states = app->sceneStates();
  const QStringList names = states.sceneStateNames();
  ASSERT_FALSE(names.isEmpty());
  app->appProps().setCamTransitionTime(0.0f);
  // "Run" is in "Outside", with state 0; "Walk" in "Inside", with none.
  for (const auto& [slot, applied] : {std::pair{"Run", true}, std::pair{"Walk", false}}) {
    SCOPED_TRACE(slot);
    CameraConfig* camera = slotNamed(slot);
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->sceneStateIndex, -1);
    states.currentSceneStateName.clear();
    app->onCamLoad(camera, false);
    for (int frame = 0; frame < 100 && app->cameraMoving(); ++frame) app->updateAndRenderFrame();
    EXPECT_EQ(states.currentSceneStateName == names.front(), applied) << states.currentSceneStateName.toStdString();
  }
}

// A configuration's assignment of an appended scene's material (a file of
// version 2 names materials by their ids) and its deletion are replayed
// through the edit session, and kept for the next save.
TEST_F(ConfigReplayAppTest, AConfigurationsAssignmentAndDeletionAreReplayedThroughTheEditSession) {
  const QString chest = dir.filePath("chest.klscene");
  writeReplayedChestScene(chest);
  const QString sphereName = QString::fromUtf8(scene().tree.getFullName(nodeNamed("sphere")).ptr());
  const QString torusName = QString::fromUtf8(scene().tree.getFullName(nodeNamed("torus")).ptr());
  QFile config(dir.filePath("edited.pellorn"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral(R"({"version": 2, "root_filename": "%1", "changes": {
      "imports": [{"filename": "%2", "transform": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "parts_flags": 15}],
      "materials": [{"scene_name": "%3", "mtl_index_direct": 0}],
      "deleted": [{"scene_name": "%4"}]}})")
                   .arg(QString::fromUtf8(SAMPLE_SCENE), chest, sphereName, torusName)
                   .toUtf8());
  config.close();
  ASSERT_TRUE(app->onFileOpen(config.fileName()));

  const int32_t sphere = nodeNamed("sphere");
  const int32_t chestNode = nodeNamed("chest");
  ASSERT_GE(sphere, 0);
  ASSERT_GE(chestNode, 0);
  kldx::Material* const chestMaterial = role().objectMaterial(chestNode);
  ASSERT_TRUE(chestMaterial);
  EXPECT_EQ(chestMaterial->id, 0);
  EXPECT_EQ(role().objectMaterial(sphere), chestMaterial);
  const ObjectStateEntry* entry = app->objectStates().find(sphere);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & object_state::kMaterialChanged, 0u);
  EXPECT_EQ(app->modifiedMaterialAssignments().count(), 1);

  const int32_t torus = nodeNamed("torus");
  ASSERT_GE(torus, 0);
  EXPECT_NE(scene().tree.getFlags(torus) & kldx::TransformTree::kRemoved, 0u);
  const std::vector<kldx::DeletedObjectRecord> deleted = app->deletedObjects();
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(QString::fromUtf8(deleted.front().fullName.ptr()), torusName);
  // Replayed edits are no steps of their own.
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
}

// Objects made in the program are made again when their configuration
// opens, each once, with its kind, name and the properties it was saved
// with.
TEST_F(ConfigReplayAppTest, ObjectsMadeInTheProgramAreMadeAgainWithTheirProperties) {
  ASSERT_TRUE(app->editing());
  app->onObjectsNew(7, NewObjectParamsApp{});
  app->onObjectsNew(8, NewObjectParamsApp{});
  const int32_t clipper = nodeNamed("Clipper");
  const int32_t water = nodeNamed("Water Surface");
  ASSERT_GE(clipper, 0);
  ASSERT_GE(water, 0);
  const std::unique_ptr<ConfigSaveScene> records = renderer->makeConfigSaveScene();
  ASSERT_TRUE(records);
  kldx::PropertyList* properties = records->objectProperties(water);
  ASSERT_TRUE(properties);
  kldx::Property* enabled = properties->find("enabled");
  ASSERT_TRUE(enabled);
  enabled->setValue(kldx::Variant(false));
  enabled->setFlags(enabled->flags() | kldx::Property::Modified);

  const QString config = dir.filePath("made.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(config));
  ASSERT_TRUE(app->onFileOpen(config));

  int clippers = 0;
  int waters = 0;
  for (int32_t id = 0; id < scene().tree.nodeCount(); ++id) {
    const KUtils::CharString name = scene().tree.getName(id);
    const std::string text = name.ptr() ? name.ptr() : "";
    clippers += text == "Clipper";
    waters += text == "Water Surface";
  }
  EXPECT_EQ(clippers, 1);
  EXPECT_EQ(waters, 1);
  const int32_t madeWater = nodeNamed("Water Surface");
  ASSERT_GE(madeWater, 0);
  ASSERT_NE(scene().tree.getObject(madeWater), nullptr);
  EXPECT_EQ(scene().tree.getObject(madeWater)->kind(), 8);
  ASSERT_NE(scene().tree.getObject(nodeNamed("Clipper")), nullptr);
  EXPECT_EQ(scene().tree.getObject(nodeNamed("Clipper"))->kind(), 7);
  const std::unique_ptr<ConfigSaveScene> reopened = renderer->makeConfigSaveScene();
  ASSERT_TRUE(reopened);
  kldx::PropertyList* madeProperties = reopened->objectProperties(madeWater);
  ASSERT_TRUE(madeProperties);
  EXPECT_FALSE(madeProperties->find("enabled")->value().asBool());
}

// A made object under an object of the scene file comes back under it,
// and only there.
TEST_F(ConfigReplayAppTest, AMadeObjectComesBackUnderItsParent) {
  ASSERT_TRUE(app->editing());
  const int32_t sphere = nodeNamed("sphere");
  ASSERT_GE(sphere, 0);
  app->onObjectsNew(4, NewObjectParamsApp{});
  const int32_t matte = nodeNamed("Multi Matte");
  ASSERT_GE(matte, 0);
  ASSERT_TRUE(scene().tree.reparentObject(matte, sphere, "Multi Matte"));
  ASSERT_EQ(scene().tree.getParent(matte), sphere);

  const QString config = dir.filePath("parented.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(config));
  ASSERT_TRUE(app->onFileOpen(config));

  const int32_t madeMatte = nodeNamed("Multi Matte");
  ASSERT_GE(madeMatte, 0);
  EXPECT_EQ(scene().tree.getParent(madeMatte), nodeNamed("sphere"));
  int parents = 0;
  kldx::Graph::ConnectionIterator links(scene().nodeGraph, kldx::tree_slots::slot(madeMatte, kldx::tree_slots::kParent),
                                        kldx::Graph::kOut, false);
  while (links.next()) ++parents;
  EXPECT_EQ(parents, 1);
}

// A scatter made in the program comes back from its configuration with its
// links, its settings and the defaults of its version, and scatters again.
TEST_F(ConfigReplayAppTest, AMadeScatterComesBackWithItsLinksAndSettings) {
  ASSERT_TRUE(app->editing());
  app->onObjectsNew(2, NewObjectParamsApp{});
  const int32_t made = nodeNamed("Morvo Scatter");
  ASSERT_GE(made, 0);
  ASSERT_NE(scene().tree.getObject(made), nullptr);
  ASSERT_EQ(scene().tree.getObject(made)->kind(), 2);
  const auto link = [&](int32_t source, int32_t scatter, const char* slot) {
    scene().nodeGraph.connect({kldx::Graph::kMovable, source, nullptr}, {kldx::Graph::kMovable, scatter, slot},
                              kldx::Graph::kFlagProgram);
  };
  link(nodeNamed("floor"), made, "targets");
  link(nodeNamed("sphere"), made, "models");
  // Edited as the panel's fields do: the value, marked as the user's.
  kldx::PropertyList& properties = *scene().tree.getObject(made)->properties();
  const auto edit = [&](const char* key, int32_t value) {
    kldx::Property* property = properties.find(key);
    ASSERT_NE(property, nullptr) << key;
    property->setValue(kldx::Variant(value));
    property->setFlags(property->flags() | kldx::Property::Modified);
  };
  edit("common.seed", 1234);
  edit("common.scatteringSelection", 66);
  edit("surfaceScattering.mode", 26);
  edit("surfaceScattering.randomScattering.instanceCount", 9);

  const QString config = dir.filePath("scatter.pellorn");
  ASSERT_TRUE(app->configFiles().onFileSaveConfigAs(config));
  ASSERT_TRUE(app->onFileOpen(config));

  const int32_t back = nodeNamed("Morvo Scatter");
  ASSERT_GE(back, 0);
  kldx::MovableObject* scatter = scene().tree.getObject(back);
  ASSERT_NE(scatter, nullptr);
  EXPECT_EQ(scatter->kind(), 2);
  const auto sources = [&](const char* slot) {
    std::vector<int32_t> found;
    kldx::Graph::ConnectionIterator it(scene().nodeGraph, {kldx::Graph::kMovable, back, slot}, kldx::Graph::kIn, false);
    while (const kldx::Graph::Connection* c = it.next()) found.push_back(c->key.out.nodeId);
    return found;
  };
  EXPECT_EQ(sources("targets"), std::vector<int32_t>{nodeNamed("floor")});
  EXPECT_EQ(sources("models"), std::vector<int32_t>{nodeNamed("sphere")});
  const kldx::PropertyList& loaded = *scatter->properties();
  EXPECT_EQ(loaded.find("common.seed")->value().asInt(), 1234);
  EXPECT_EQ(loaded.find("version")->value().asInt(), 1);
  EXPECT_TRUE(loaded.find("include_children_of_models")->value().asBool());
  EXPECT_EQ(loaded.find("targets_tangent_mode")->value().asInt(), 1);
  scene().frameUpdate.updateProceduralObjects(false);
  int placed = 0;
  for (const kldx::InstanceRecord* r = scatter->instances(); r; r = r->next) placed += r->instanceId >= 0;
  EXPECT_EQ(placed, 9);
}

}  // namespace
