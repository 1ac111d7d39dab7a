// Live-link batches applied to a converted scene: nothing without the lock
// or without pending changes, the camera converted again, deleted nodes
// leaving (a shared mesh kept until its last node goes), changed nodes
// taking their visibility and transform; the lock and the live link 2
// listener are given back on every path.
#include <gtest/gtest.h>

#include <kelo/scene.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accel_fixture.h"
#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/livelink/collected_changes.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kldx/materials/material_manager.h"
#include "kldx/objects/decal.h"
#include "kldx/material_records/material_records.h"
#include "kldx/params/param_readers.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/live_link_change_source.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/accel/structure_preparation_adapter.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_node.h"
#include "props/kldx_variant.h"
#include "recording_live_link2.h"
#include "scene_removal_fixture.h"

namespace kldx_test {
namespace {

// The distributed renderer's side of a batch, scripted by the test.
class ScriptedLiveLinkChanges final : public kldx::LiveLinkChangeSource {
 public:
  bool tryLock(int32_t attempts) override {
    lockAttempts = attempts;
    locked = lockable;
    return lockable;
  }
  void unlock() override {
    EXPECT_TRUE(locked);
    locked = false;
    ++unlocks;
  }
  bool hasPendingChanges() const override { return pending; }
  void collectChanges(kldx::CollectedChanges& changes) override {
    changes = batch;
    ++collections;
  }
  void resetChanges() override { ++resets; }
  int32_t currentFrame() const override { return frame; }
  void recordConvertedNode(const Plugin* node, int32_t instance, int32_t objectId) override {
    recordedNodes.push_back({instance, objectId, const_cast<Plugin*>(node)});
  }
  void recordConverted(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) override {
    recorded.push_back({pluginId, kind, firstId, secondId});
  }
  void forgetConverted(int32_t kind, int32_t firstId) override {
    if (kind == kldx::kNodeGeometry) forgotten.push_back(firstId);
  }
  // Dependencies and instancers are followed by the suites over a real
  // distributed renderer.
  void recordDependency(uint64_t, uint64_t) override {}
  void recordInstancer(uint64_t, int32_t, const std::vector<int32_t>&, const std::vector<uint64_t>&) override {}
  void forgetPlugin(const Plugin* plugin) override { forgottenPlugins.push_back(plugin); }
  void recordInstance(const Plugin* node, int32_t instance) override { instances.emplace_back(node, instance); }
  int32_t nodeOf(const Plugin* node) const override {
    const auto found = nodes.find(node);
    return found == nodes.end() ? -1 : found->second;
  }

  bool lockable = true;
  bool pending = true;
  kldx::CollectedChanges batch;
  int32_t frame = 7;
  bool locked = false;
  int32_t lockAttempts = 0;
  int unlocks = 0;
  int collections = 0;
  int resets = 0;
  struct Record {
    uint64_t pluginId;
    int32_t kind;
    int32_t firstId;
    int32_t secondId;
    bool operator==(const Record&) const = default;
  };
  std::vector<kldx::CollectedChanges::Ids> recordedNodes;
  std::vector<Record> recorded;
  std::vector<int32_t> forgotten;
  std::vector<const Plugin*> forgottenPlugins;
  std::vector<std::pair<const Plugin*, int32_t>> instances;
  // The tree nodes earlier loads made of node plug-ins.
  std::map<const Plugin*, int32_t> nodes;
};

// A live link 2 listener that records being paused and restored.
class PausedListener final : public kldx::ILiveLinkChangeListener {
 public:
  void start(uint64_t flags) override {
    restored.push_back(flags);
    this->flags = flags;
  }
  uint64_t stop(bool) override {
    ++stops;
    return std::exchange(flags, 0);
  }
  void forgetObjects() override {}
  void nodeVisibilityChanged(const std::string&, bool, bool) override {}
  void subStateChanged(const std::string&, int32_t) override {}
  void mapObject(int, const std::string&, kldx::PropertyOwner*) override {}

  uint64_t flags = 24;
  int stops = 0;
  std::vector<uint64_t> restored;
};

class SceneLiveLinkChangesTest : public ConvertedCubesTest {
 protected:
  void SetUp() override {
    ConvertedCubesTest::SetUp();
    scene->liveLinkUpdate.liveLinkChangeSource = &source;
    scene->liveLinkChanges = &listener;
  }
  void TearDown() override {
    hostScene.reset();
    ConvertedCubesTest::TearDown();
  }

  // The host's plug-ins, as the distributed renderer keeps them.
  Plugin* hostPlugin(const std::string& pluginsText, const char* name) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + pluginsText + "]}";
    hostScene = std::make_unique<KUtils::KeloScene>(plugins.get(), nullptr, 0);
    EXPECT_FALSE(hostScene->readText(text.c_str(), text.size(), "host.klscene", nullptr));
    return hostScene->findPlugin(name);
  }

  uint32_t apply() { return scene->liveLinkUpdate.applyLiveLinkChanges(hostFrame, cameraChanged); }

  // Every path gives the lock back and the listener its flags.
  void expectHandedBack(int unlocks) {
    EXPECT_FALSE(source.locked);
    EXPECT_EQ(source.unlocks, unlocks);
    EXPECT_EQ(listener.stops, static_cast<int>(listener.restored.size()));
    EXPECT_EQ(listener.flags, 24u);
  }

  ScriptedLiveLinkChanges source;
  PausedListener listener;
  std::unique_ptr<KUtils::KeloScene> hostScene;
  int32_t hostFrame = -1;
  uint8_t cameraChanged = 0;
};

TEST_F(SceneLiveLinkChangesTest, WithoutTheLockOrPendingChangesNothingIsApplied) {
  loadAndBuild();
  source.batch.cameraChanged = true;
  source.batch.deletedInstances.push_back(kldx::CollectedChanges::packIds(0, nodeHitAt(0)));
  const int32_t instances = top().liveInstanceCount();
  const struct {
    const char* name;
    bool lockable;
    bool pending;
    int unlocks;
  } cases[] = {{"no lock", false, true, 0}, {"nothing pending", true, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source.lockable = c.lockable;
    source.pending = c.pending;
    source.unlocks = 0;
    EXPECT_EQ(apply(), 0u);
    EXPECT_EQ(source.lockAttempts, 30);
    EXPECT_EQ(source.collections, 0);
    EXPECT_EQ(cameraChanged, 0);
    EXPECT_EQ(hostFrame, -1);
    EXPECT_EQ(listener.stops, 0);
    EXPECT_EQ(top().liveInstanceCount(), instances);
    expectHandedBack(c.unlocks);
  }
}

TEST_F(SceneLiveLinkChangesTest, ACameraOnlyBatchReturnsOneWithTheViewConvertedAgain) {
  loadAndBuild();
  Plugin* view = hostPlugin(R"({"type": "RenderView", "name": "view", "params": {
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 5]}}})",
                            "view");
  ASSERT_TRUE(view);
  source.batch.cameraChanged = true;
  source.batch.cameraPlugins["RenderView"].push_back(view);
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkCameraChanged);
  EXPECT_EQ(cameraChanged, 1);
  EXPECT_EQ(scene->renderCam->transform.offset, (KUtils::Vector{3, 4, 5}));
  EXPECT_EQ(hostFrame, 7);
  EXPECT_EQ(source.resets, 1);
  EXPECT_EQ(listener.stops, 1);
  expectHandedBack(1);
}

TEST_F(SceneLiveLinkChangesTest, AMeshSharedByTwoDeletedNodesGoesAtTheEndOfTheBatchOfTheLast) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0), n1 = nodeHitAt(10), n2 = nodeHitAt(20);
  const int32_t cubeId = cached("cube")->id(), slabId = cached("slab")->id();
  const auto deleting = [this](kldx::MovableUID node) {
    return kldx::CollectedChanges::packIds(scene->tree.getInstanceId(node), node);
  };

  source.batch.deletedInstances = {deleting(n0)};
  apply();
  EXPECT_TRUE(registered(cubeId));
  EXPECT_TRUE(source.forgotten.empty());
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(0), -1);
  EXPECT_EQ(nodeHitAt(10), n1);

  // The last node of the cube, and the slab whose geometry the host deleted.
  source.batch.deletedInstances = {deleting(n1), deleting(n2)};
  source.batch.deletedGeometry = {slabId};
  apply();
  EXPECT_FALSE(registered(cubeId));
  EXPECT_FALSE(registered(slabId));
  // The deleted geometry goes at once, the one left without instances last.
  EXPECT_EQ(source.forgotten, (std::vector<int32_t>{slabId, cubeId}));
  EXPECT_EQ(top().liveInstanceCount(), 0);
  expectHandedBack(2);
}

TEST_F(SceneLiveLinkChangesTest, AChangedNodeKeepsItsInstanceWithTheNewVisibilityAndTransform) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0);
  const int32_t instance = scene->tree.getInstanceId(n0);
  Plugin* node = hostPlugin(R"({"type": "Node", "name": "n0", "params": {"visible": 0,
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0]}}})",
                            "n0");
  ASSERT_TRUE(node);
  source.batch.changedInstances.push_back({instance, n0, node});
  scene->lightsChanged = false;
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_TRUE(scene->lightsChanged);
  const kldx::TLASInstance* record = top().getInstance(instance);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mask & 0x3fu, 0u);
  EXPECT_EQ(record->transform.offset, (KUtils::Vector{0, 2, 0}));
  EXPECT_EQ(scene->tree.getTransform(n0).offset, (KUtils::Vector{0, 2, 0}));
  EXPECT_NE(std::find(top().dirtyInstances().begin(), top().dirtyInstances().end(), instance),
            top().dirtyInstances().end());
  expectHandedBack(1);
}

TEST_F(SceneLiveLinkChangesTest, AChangedMeshIsReadAgainAndTracedInItsNewShape) {
  loadAndBuild();
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  const kldx::MovableUID n0 = nodeHitAt(0), n1 = nodeHitAt(10);
  kldx::BLASWrapper* cube = cached("cube");
  // The host moved the cube's vertices 3 along x.
  Plugin* mesh = hostPlugin(cubeMeshText("cube", 3), "cube");
  ASSERT_TRUE(mesh);
  source.batch.changedGeometry.push_back({cube->id(), mesh});
  EXPECT_EQ(apply(), 0u);
  EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
  EXPECT_EQ(cached("cube"), cube);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(0), -1);
  EXPECT_EQ(nodeHitAt(3), n0);
  EXPECT_EQ(nodeHitAt(13), n1);
  expectHandedBack(1);
  hub.structures = nullptr;
}

TEST_F(SceneLiveLinkChangesTest, AnAnimatedMeshTakesItsNewVerticesInPlaceAndIsRefitted) {
  loadAndBuild();
  // A structure that keeps its vertex tables, at x = 30 under a node.
  kldx::BLASWrapper* moving = top().createBLAS("moving", nullptr);
  moving->setUpdateMode(1);
  ASSERT_GE(moving->addMeshGeometry(cubeMesh("moving"), true, nullptr, nullptr), 0);
  const KUtils::Transform at{KUtils::Matrix::identity(), {30, 0, 0}};
  const int32_t instance = top().addInstance(moving, &at, kldx::kNoMaterialBit, nullptr, nullptr);
  const kldx::MovableUID node =
      scene->tree.addNode(at, {}, "moving", "", kldx::kRootId, false, instance, kldx::Graph::kFlagProgram);
  ASSERT_TRUE(buildLoadedStructures({moving}, top()));
  ASSERT_EQ(nodeHitAt(30), node);
  const kldx::BLASGeometry* geometry = moving->firstGeometry();

  // The host moved the vertices 3 along x.
  Plugin* mesh = hostPlugin(R"({"type": "GeomStaticMesh", "name": "moving", "params": {
    "vertices": {"vectors": [[2,-1,-1], [4,-1,-1], [2,1,-1], [4,1,-1], [2,-1,1], [4,-1,1], [2,1,1], [4,1,1]]}}})",
                            "moving");
  ASSERT_TRUE(mesh);
  source.batch.changedGeometry.push_back({moving->id(), mesh});
  apply();
  // Refitted, not read again: the geometry is the same, the top level
  // waits for its refit.
  EXPECT_EQ(moving->firstGeometry(), geometry);
  EXPECT_TRUE(top().pendingBuilds().update);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(30), -1);
  EXPECT_EQ(nodeHitAt(33), node);
  expectHandedBack(1);
}

TEST_F(SceneLiveLinkChangesTest, NewNodesAndLightsAreConvertedAndTheNodesTraced) {
  loadAndBuild();
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  hostPlugin(cubeMeshText("block", 0) + R"(,
    {"type": "Node", "name": "added", "params": {"geometry": {"plugin": "block"},
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 40, 0, 0]}}},
    {"type": "LightOmni", "name": "lamp", "params": {}})",
             "added");
  Plugin* node = hostScene->findPlugin("added");
  Plugin* lamp = hostScene->findPlugin("lamp");
  ASSERT_TRUE(node && lamp);
  source.batch.nodes.push_back(node);
  source.batch.lights.push_back(lamp);
  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  const std::vector<int32_t> before = lights->lights();
  const int32_t instances = top().liveInstanceCount();

  scene->lightsChanged = false;
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_TRUE(scene->lightsChanged);
  EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
  EXPECT_EQ(top().liveInstanceCount(), instances + 1);
  EXPECT_EQ(lights->lights().size(), before.size() + 1);
  rebuildTopLevel();
  const kldx::MovableUID added = nodeHitAt(40);
  ASSERT_GE(added, 0);
  EXPECT_EQ(std::string(scene->tree.getName(added).ptr()), "added");
  expectHandedBack(1);
  hub.structures = nullptr;
}

TEST_F(SceneLiveLinkChangesTest, AChangedLightIsConvertedAgainInItsSlotOrGoesWithItsNode) {
  loadAndBuild();
  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  const struct {
    const char* name;
    const char* plugin;
    bool kept;
  } cases[] = {
      {"converted again", R"({"type": "LightOmni", "name": "lamp", "params": {
          "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 6, 0]}}})", true},
      // Dome lights are the environment's, never a light of the table.
      {"no longer a light", R"({"type": "LightDome", "name": "lamp", "params": {}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int slot = lights->allocateLightIndex(true);
    kldx::LightEx& light = *lights->lightAt(slot);
    const kldx::MovableUID node = scene->tree.addNode({KUtils::Matrix::identity(), {}}, {}, "lamp", "",
                                                      kldx::kRootId, false, -1, kldx::Graph::kFlagProgram);
    light.setNodeId(node);
    lights->attachObjectToNode(light);
    Plugin* plugin = hostPlugin(c.plugin, "lamp");
    ASSERT_TRUE(plugin);
    source.batch = {};
    source.batch.changedLights.push_back({slot, node, plugin});
    source.forgottenPlugins.clear();
    EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
    EXPECT_EQ(light.released, !c.kept);
    EXPECT_EQ(scene->tree.getObject(node) == &light, c.kept);
    EXPECT_EQ(source.forgottenPlugins.empty(), c.kept);
    if (c.kept) {
      EXPECT_EQ(light.transform.offset, (KUtils::Vector{0, 6, 0}));
    }
  }
}

// A light the host changes until it equals another joins that light's
// group, which the light lister shows as one entry.
TEST_F(SceneLiveLinkChangesTest, AChangedLightJoinsTheGroupOfTheLightItNowEquals) {
  loadAndBuild();
  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  const auto lamp = [&](const char* name) {
    const int slot = lights->allocateLightIndex(true);
    kldx::LightEx& light = *lights->lightAt(slot);
    const kldx::MovableUID node = scene->tree.addNode({KUtils::Matrix::identity(), {}}, {}, name, "",
                                                      kldx::kRootId, false, -1, kldx::Graph::kFlagProgram);
    light.setNodeId(node);
    lights->attachObjectToNode(light);
    return std::pair{slot, node};
  };
  const auto sent = [&](std::pair<int, kldx::MovableUID> lampIds, const char* name, int intensity) {
    const std::string text = std::string(R"({"type": "LightOmni", "name": ")") + name +
                             R"(", "params": {"intensity": )" + std::to_string(intensity) + "}}";
    Plugin* plugin = hostPlugin(text.c_str(), name);
    ASSERT_TRUE(plugin);
    source.batch = {};
    source.batch.changedLights.push_back({lampIds.first, lampIds.second, plugin});
    EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  };
  const auto first = lamp("first");
  const auto second = lamp("second");
  sent(first, "first", 5);
  sent(second, "second", 2);
  const kldx::LightGroupData& groups = lights->table().groups();
  const auto firstId = static_cast<uint32_t>(lights->lightAt(first.first)->id());
  const auto secondId = static_cast<uint32_t>(lights->lightAt(second.first)->id());
  EXPECT_FALSE(groups.isGrouped(secondId));
  sent(second, "second", 5);
  EXPECT_EQ(groups.groups(), (std::vector<std::vector<uint32_t>>{{firstId, secondId}}));
}

TEST_F(SceneLiveLinkChangesTest, ADeletedLightGivesBackItsSlotWithItsNode) {
  loadAndBuild();
  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  const int slot = lights->allocateLightIndex(true);
  kldx::LightEx& light = *lights->lightAt(slot);
  const kldx::MovableUID node = scene->tree.addNode({KUtils::Matrix::identity(), {}}, {}, "lamp", "", kldx::kRootId,
                                                    false, -1, kldx::Graph::kFlagProgram);
  light.setNodeId(node);
  lights->attachObjectToNode(light);
  source.batch.deletedLights.push_back(kldx::CollectedChanges::packIds(slot, node));
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_TRUE(light.released);
  EXPECT_EQ(scene->tree.getObject(node), nullptr);
  EXPECT_FALSE(scene->graph().isConnected({kldx::Graph::kMovable, node, nullptr}, {kldx::Graph::kLightList, 0, nullptr}));
  // A slot already free is no change.
  EXPECT_EQ(apply(), 0u);
  expectHandedBack(2);
}

// A deleted material whose id is a light texture's complement takes the
// texture from the lights that show it; other lights keep theirs.
TEST_F(SceneLiveLinkChangesTest, ADeletedLightTexturesMaterialLeavesTheLightsThatShowIt) {
  loadAndBuild();
  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  const struct {
    int32_t lightTextureId;
    bool kept;
  } cases[] = {{5, false}, {6, true}};
  std::vector<kldx::LightEx*> made;
  for (const auto& c : cases) {
    kldx::LightEx& light = *lights->lightAt(lights->allocateLightIndex(true));
    light.lightTextureId = c.lightTextureId;
    light.rect_has_texture->setValue(kldx::Variant(true));
    made.push_back(&light);
  }
  source.batch.deletedMaterials.push_back(~5);
  apply();
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].lightTextureId);
    EXPECT_EQ(made[i]->lightTextureId, cases[i].kept ? cases[i].lightTextureId : kldx::kMaterialNoneId);
    EXPECT_EQ(made[i]->rect_has_texture->value().asBool(), cases[i].kept);
    // Untextured, so its release gives no use back to another material.
    made[i]->lightTextureId = kldx::kMaterialNoneId;
  }
  expectHandedBack(1);
}

TEST_F(SceneLiveLinkChangesTest, AChangedNodeOfATreeKeyedByLiveLinkIdMovesToo) {
  scene->tree.setIdKeyed(true);
  const kldx::MovableUID node =
      scene->tree.addMappedNode({KUtils::Matrix::identity(), {}}, {}, -1, "n0");
  ASSERT_GE(node, 0);
  Plugin* plugin = hostPlugin(R"({"type": "Node", "name": "n0", "params": {
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 8]}}})",
                              "n0");
  ASSERT_TRUE(plugin);
  source.batch.changedInstances.push_back({-1, node, plugin});
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_EQ(scene->tree.getTransform(node).offset, (KUtils::Vector{0, 0, 8}));
  expectHandedBack(1);
}

// With a live link 2 session the host's move goes through the tree, so
// what follows the node hears of it; nothing is sent back to the host.
TEST_F(SceneLiveLinkChangesTest, WithALiveLink2SessionAChangedNodeMovesThroughTheTree) {
  loadAndBuild();
  RecordingLiveLink2 link;
  scene->liveLink2 = &link;
  const kldx::MovableUID n0 = nodeHitAt(0);
  Plugin* node = hostPlugin(R"({"type": "Node", "name": "n0", "params": {
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0]}}})",
                            "n0");
  ASSERT_TRUE(node);
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active);
    link.active = active;
    scene->changedObjects.clear();
    source.batch.changedInstances = {{scene->tree.getInstanceId(n0), n0, node}};
    apply();
    EXPECT_EQ(scene->changedObjects.contains(n0), active);
    EXPECT_EQ(scene->tree.getTransform(n0).offset, (KUtils::Vector{0, 2, 0}));
  }
  EXPECT_TRUE(link.sent.empty());
  scene->liveLink2 = nullptr;
  expectHandedBack(2);
}

// A changed node whose host names another mesh is traced on it, one that
// had no instance gets one, one whose geometry does not load loses its
// instance; the distributed renderer learns of both. The mesh the nodes
// left goes at the end of the batch.
TEST_F(SceneLiveLinkChangesTest, AChangedNodeTakesTheMeshItsHostNamesGainsOrLosesItsInstance) {
  loadAndBuild();
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  const kldx::MovableUID n0 = nodeHitAt(0), n1 = nodeHitAt(10);
  const kldx::MovableUID bare = scene->tree.addNode({KUtils::Matrix::identity(), {30, 0, 0}}, {}, "bare", "",
                                                    kldx::kRootId, false, -1, kldx::Graph::kFlagProgram);
  const int32_t cubeId = cached("cube")->id();
  hostPlugin(cubeMeshText("wide", 3) + R"(,
    {"type": "LightOmni", "name": "lamp", "params": {}},
    {"type": "Node", "name": "n0", "params": {"geometry": {"plugin": "wide"}}},
    {"type": "Node", "name": "n1", "params": {"geometry": {"plugin": "lamp"}}},
    {"type": "Node", "name": "bare", "params": {"geometry": {"plugin": "wide"}}})",
             "n0");
  const int32_t i0 = scene->tree.getInstanceId(n0), i1 = scene->tree.getInstanceId(n1);
  Plugin* bareNode = hostScene->findPlugin("bare");
  source.batch.changedInstances = {{i0, n0, hostScene->findPlugin("n0")},
                                   {i1, n1, hostScene->findPlugin("n1")},
                                   {-1, bare, bareNode}};
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(0), -1);
  EXPECT_EQ(nodeHitAt(3), n0);
  EXPECT_EQ(nodeHitAt(10), -1);
  EXPECT_EQ(nodeHitAt(33), bare);
  EXPECT_EQ(scene->tree.getInstanceId(n1), -1);
  const int32_t added = scene->tree.getInstanceId(bare);
  ASSERT_GE(added, 0);
  EXPECT_EQ(source.instances, (std::vector<std::pair<const Plugin*, int32_t>>{
                                  {hostScene->findPlugin("n1"), -1}, {bareNode, added}}));
  EXPECT_FALSE(registered(cubeId));

  // Naming the mesh it already has changes nothing.
  kldx::BLASWrapper* wide = top().getInstanceGeometry(i0);
  source.batch.changedInstances = {{i0, n0, hostScene->findPlugin("n0")}};
  apply();
  EXPECT_EQ(top().getInstanceGeometry(i0), wide);
  expectHandedBack(2);
  hub.structures = nullptr;
}

// A changed node takes the host's pivot and material: the instance's flags
// name the material converted for it.
TEST_F(SceneLiveLinkChangesTest, AChangedNodeTakesItsPivotAndMaterial) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0);
  const int32_t instance = scene->tree.getInstanceId(n0);
  Plugin* node = hostPlugin(R"({"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [1, 0, 0]}}},
    {"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
    {"type": "Node", "name": "n0", "params": {"material": {"plugin": "red"},
      "pivot_offset": {"vector": [1, 2, 3]}}})",
                            "n0");
  ASSERT_TRUE(node);
  source.batch.changedInstances.push_back({instance, n0, node});
  EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_EQ(scene->tree.getPivot(n0), (KUtils::Vector{1, 2, 3}));
  kldx::MaterialManager* manager = scene->materialConverter();
  ASSERT_TRUE(manager);
  // Found again under the batch's asset.
  kldx::Scene::LoadContext load(-1);
  load.setAsset(scene->liveLinkAsset, KUtils::CharString(""));
  const int32_t red = manager->addMaterialFromPlugin(kldx::rendererPluginOf(hostScene->findPlugin("red")),
                                                     scene->sceneConversion.materialConversion(load));
  EXPECT_NE(red, kldx::MaterialManager::NoneId);
  // A scene's material keeps its plug-in's name, by which configurations
  // name their assignments.
  ASSERT_NE(manager->getMaterial(red), nullptr);
  EXPECT_STREQ(manager->getMaterial(red)->pluginName.ptr(), "red");
  EXPECT_EQ(top().getInstance(instance)->flags & ~kldx::kSelectedBit, kldx::packMaterialId(red));
  expectHandedBack(1);
}

// The host deleted the only node of a mesh, placed a new node on it and
// changed its vertices, all in one batch: the new node takes the mesh up
// before the changed meshes are read, so the mesh is kept and traced in its
// new shape.
TEST_F(SceneLiveLinkChangesTest, AMeshTakenUpByANewNodeOfTheBatchIsReadAgain) {
  loadAndBuild();
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  hostPlugin(cubeMeshText("block", 0) + ", " + cubeMeshText("moved", 3) + R"(,
    {"type": "Node", "name": "first", "params": {"geometry": {"plugin": "block"},
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 40, 0, 0]}}},
    {"type": "Node", "name": "second", "params": {"geometry": {"plugin": "block"},
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 40, 0, 0]}}})",
             "block");
  source.batch.nodes.push_back(hostScene->findPlugin("first"));
  apply();
  rebuildTopLevel();
  const kldx::MovableUID first = nodeHitAt(40);
  ASSERT_GE(first, 0);
  const auto cachedBlock = scene->liveLinkAsset->geometryCache.find("block");
  ASSERT_NE(cachedBlock, scene->liveLinkAsset->geometryCache.end());
  kldx::BLASWrapper* block = cachedBlock->second.blas;

  source.batch = {};
  source.batch.deletedInstances = {kldx::CollectedChanges::packIds(scene->tree.getInstanceId(first), first)};
  source.batch.nodes.push_back(hostScene->findPlugin("second"));
  source.batch.changedGeometry.push_back({block->id(), hostScene->findPlugin("moved")});
  apply();
  EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
  EXPECT_TRUE(registered(block->id()));
  EXPECT_TRUE(source.forgotten.empty());
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(40), -1);
  const kldx::MovableUID second = nodeHitAt(43);
  ASSERT_GE(second, 0);
  EXPECT_EQ(std::string(scene->tree.getName(second).ptr()), "second");
  expectHandedBack(2);
  hub.structures = nullptr;
}

// In a left-handed host scene new nodes are mirrored as loaded ones are,
// groups (placed by the world transform) as well as nodes with geometry.
TEST_F(SceneLiveLinkChangesTest, NewNodesOfALeftHandedHostAreMirroredInX) {
  scene->tree.setIdKeyed(true);
  scene->hierarchyMode = false;
  scene->leftHanded = true;
  const kldx::MovableUID before = scene->tree.addMappedNode({KUtils::Matrix::identity(), {}}, {}, -1, "before");
  ASSERT_GE(before, 0);
  hostPlugin(R"({"type": "Node", "name": "group", "params": {
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0]}}})",
             "group");
  source.batch.nodes.push_back(hostScene->findPlugin("group"));
  apply();
  const KUtils::Transform group = scene->tree.getTransform(before + 1);
  EXPECT_EQ(group.offset, (KUtils::Vector{-5, 0, 0}));
  EXPECT_EQ(group.m, (KUtils::Matrix{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  expectHandedBack(1);
}

// A deleted node lets go of what deleting it in the program lets go of: the
// hover, its change mark and its graph connections.
TEST_F(SceneLiveLinkChangesTest, ADeletedNodeLeavesNoHoverChangeMarkOrConnection) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0);
  scene->hoveredObjectId = n0;
  scene->onMovableObjectChanged(n0, 4);
  ASSERT_TRUE(scene->changedObjects.contains(n0));
  source.batch.deletedInstances = {kldx::CollectedChanges::packIds(scene->tree.getInstanceId(n0), n0)};
  apply();
  EXPECT_EQ(scene->hoveredObjectId, -1);
  EXPECT_FALSE(scene->changedObjects.contains(n0));
  expectHandedBack(1);
}

// A changed material is converted again in its slot; a deleted one gives
// its slot back.
TEST_F(SceneLiveLinkChangesTest, AChangedMaterialIsConvertedAgainInItsSlotAndADeletedOneFreesIt) {
  loadAndBuild();
  kldx::MaterialManager* manager = scene->materialConverter();
  ASSERT_TRUE(manager);
  hostPlugin(R"({"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
    {"type": "MtlSingleBRDF", "name": "paint", "params": {"brdf": {"plugin": "grey_brdf"}}},
    {"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [1, 0, 0]}}},
    {"type": "MtlSingleBRDF", "name": "repainted", "params": {"brdf": {"plugin": "red_brdf"}}})",
             "paint");
  kldx::Scene::LoadContext load(-1);
  const int32_t id = manager->addMaterialFromPlugin(kldx::rendererPluginOf(hostScene->findPlugin("paint")),
                                                    scene->sceneConversion.materialConversion(load));
  const auto diffuse = [manager, id] {
    const kldx::HLSLBRDFData* brdf = manager->resolveBRDFData(id);
    return brdf ? brdf->valueSlots[kldx::BRDFSlot::Diffuse].value[0] : -1.0f;
  };
  ASSERT_FLOAT_EQ(diffuse(), 0.6f);

  source.batch.changedMaterials.push_back({id, hostScene->findPlugin("repainted")});
  apply();
  EXPECT_FLOAT_EQ(diffuse(), 1.0f);

  const int32_t live = manager->liveMaterialSlots() + manager->liveBRDFSlots();
  source.batch = {};
  source.batch.deletedMaterials.push_back(id);
  apply();
  EXPECT_EQ(manager->liveMaterialSlots() + manager->liveBRDFSlots(), live - 1);
  expectHandedBack(2);
}

// A new live-link record takes the last one's place in the maps; the last
// one's resolver stays for the materials it resolved.
TEST_F(SceneLiveLinkChangesTest, ANewLiveLinkRecordRetiresTheLastOne) {
  scene->createLiveLinkAsset();
  const std::shared_ptr<kldx::Scene::LoadedAsset> first = scene->liveLinkAsset;
  const kldx::AdvancedPathResolver* resolver = first->pathResolver;
  scene->createLiveLinkAsset();
  ASSERT_NE(scene->liveLinkAsset, first);
  EXPECT_EQ(scene->loadedAssetsById.count(first->assetId), 0u);
  EXPECT_EQ(scene->loadedAssetsById.at(scene->liveLinkAsset->assetId), scene->liveLinkAsset);
  EXPECT_EQ(scene->loadedAssets.at(scene->liveLinkAsset->path.ptr()), scene->liveLinkAsset);
  ASSERT_FALSE(scene->retiredResolvers.empty());
  EXPECT_EQ(scene->retiredResolvers.back().get(), resolver);
}

// A changed bitmap is read again into its texture slot.
TEST_F(SceneLiveLinkChangesTest, AChangedBitmapIsReadAgainIntoItsSlot) {
  kldx::SceneTexturesAdapter textures(devicePointers, &pool);
  // The scene reads the real manager for this test only, however it ends.
  struct LiveLinkTexturesSwap {
    kldx::SceneTextures*& slot;
    kldx::SceneTextures* kept;
    ~LiveLinkTexturesSwap() { slot = kept; }
  };
  const LiveLinkTexturesSwap swap{hub.textureManager, std::exchange(hub.textureManager, &textures)};
  scene->createLiveLinkAsset();
  kldx::Scene::LoadContext load(-1);
  load.setAsset(scene->liveLinkAsset, KUtils::CharString(""));
  const auto pixel = [&textures](int32_t slot) {
    textures.manager().waitForPluginLoads();
    textures.manager().loadPendingTextures(false, nullptr, nullptr);
    return textures.manager().withSlot(slot, [](const kldx::TextureManager::TextureSlot* s) {
      return s && s->data.pixels8.count() > 0 ? s->data.pixels8[0] : -1;
    });
  };
  const auto bitmap = [this](int value) {
    return hostPlugin(R"({"type": "RawBitmapBuffer", "name": "bytes", "params": {"pixels_type": 7,
        "width": 1, "height": 1, "pixels": {"ints": [)" + std::to_string(value) + "]}}}",
                      "bytes");
  };
  const kldx::TextureHandle handle = textures.manager().addTextureFromBitmapPlugin(
      kldx::rendererPluginOf(bitmap(9)), scene->sceneConversion.materialConversion(load), {});
  ASSERT_GE(handle.index, 0);
  ASSERT_EQ(pixel(handle.index), 9);

  source.batch.changedBitmaps.push_back({handle.index, bitmap(5)});
  apply();
  EXPECT_EQ(pixel(handle.index), 5);
  handle.release();
  expectHandedBack(1);
}

// The pivot is given through the axis record of the mesh the host names
// now, which the node keeps; a node whose host names no geometry keeps the
// record of its mesh file.
TEST_F(SceneLiveLinkChangesTest, AChangedNodesPivotFollowsTheAxisOfTheMeshItNames) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0);
  const kldx::AxisConversion meshFile{1, 2.0f};
  const KUtils::Vector offset{1, 2, 3};
  const struct {
    const char* name;
    const char* geometry;
    kldx::AxisConversion kept;
  } cases[] = {{"names a mesh of the scene", R"("geometry": {"plugin": "wide"},)", {}},
               {"names no geometry", "", meshFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As a node placed on a mesh file keeps it.
    scene->tree.setAxisConversion(n0, meshFile);
    hostPlugin(cubeMeshText("wide", 3) + R"(, {"type": "Node", "name": "n0", "params": {)" + c.geometry +
                   R"( "pivot_offset": {"vector": [1, 2, 3]}}})",
               "n0");
    source.batch.changedInstances = {{scene->tree.getInstanceId(n0), n0, hostScene->findPlugin("n0")}};
    EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
    EXPECT_EQ(scene->tree.getPivot(n0), kldx::makeUpAxisMatrix(c.kept).m * offset);
    EXPECT_EQ(scene->tree.getAxisConversion(n0).code, c.kept.code);
    EXPECT_EQ(scene->tree.getAxisConversion(n0).scale, c.kept.scale);
  }
  // The mesh file's record turns the offset: the cases tell the two apart.
  EXPECT_NE(kldx::makeUpAxisMatrix(meshFile).m * offset, offset);
  expectHandedBack(2);
}

// Decals and clippers the host creates get their objects as loaded ones
// do, their exclusions naming nodes of earlier loads; changed ones are made
// again from the host's plug-in at their node.
TEST_F(SceneLiveLinkChangesTest, DecalsAndClippersByLiveLinkAreMadeAndMadeAgainWhenChanged) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0);
  const struct {
    const char* type;
    int32_t kind;
  } cases[] = {{"KeloDecal", kldx::ObjectKind::kDecal}, {"KeloClipper", kldx::ObjectKind::kClipper}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string name = std::string(c.type) + "_object";
    const auto host = [&](int mode) {
      hostPlugin(R"({"type": "Node", "name": "n0", "params": {}}, {"type": ")" + std::string(c.type) +
                     R"(", "name": ")" + name + R"(", "params": {"exclusion_mode": )" + std::to_string(mode) +
                     R"(, "exclusion_nodes": {"plugins": ["n0"]}}})",
                 name.c_str());
      source.nodes = {{hostScene->findPlugin("n0"), n0}};
      return hostScene->findPlugin(name.c_str());
    };
    source.batch = {};
    source.batch.nodes = {host(1)};
    apply();
    const kldx::MovableUID node = scene->tree.findByFullName(name.c_str());
    ASSERT_GE(node, 0);
    kldx::MovableObject* made = scene->tree.getObject(node);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), c.kind);
    const auto mode = [made] { return made->properties()->find("exclusion_mode")->value().asInt(); };
    const auto excludes = [this, n0, node] {
      return scene->graph().isConnected({kldx::Graph::kMovable, n0, nullptr},
                                        {kldx::Graph::kMovable, node, "excl"});
    };
    EXPECT_EQ(mode(), 1);
    EXPECT_TRUE(excludes());

    source.batch = {};
    source.batch.changedInstances = {{-1, node, host(0)}};
    EXPECT_EQ(apply(), kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
    EXPECT_EQ(scene->tree.getObject(node), made);
    EXPECT_EQ(mode(), 0);
    EXPECT_TRUE(excludes());
    // The decal made again places its instance at the next frame update.
    if (auto* decal = dynamic_cast<kldx::DecalEx*>(made)) {
      EXPECT_EQ(decal->instances(), nullptr);
      scene->frameUpdate.updateProceduralObjects(false);
      EXPECT_NE(decal->instances(), nullptr);
    }
  }
  expectHandedBack(4);
}

// The textures a batch queued are loaded before the frame after it reads
// them; a batch not taken leaves the texture threads alone.
TEST_F(SceneLiveLinkChangesTest, ABatchLetsTheQueuedTexturesFinishBeforeItReturns) {
  loadAndBuild();
  const int before = textures.pendingLoads;
  source.pending = false;
  apply();
  EXPECT_EQ(textures.pendingLoads, before);
  source.pending = true;
  source.batch.frameChanged = true;
  apply();
  EXPECT_EQ(textures.pendingLoads, before + 1);
  expectHandedBack(2);
}

// A scene a batch includes may hold geometry that follows the time; when the
// same batch moves the time, the structure the frame replaced leaves the
// batch's build with its release, and the batch builds the frame's.
TEST_F(SceneLiveLinkChangesTest, ABatchIncludingKeyedGeometryAndMovingTheTimeBuildsOnlyLiveStructures) {
  loadAndBuild();
  const std::string part = writeScene("part.klscene", R"(
    {"type": "GeomStaticMesh", "name": "growing", "params": {
      "vertices": {"keys": [[0, {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}],
                            [1, {"vectors": [[-2,-2,0], [2,-2,0], [-2,2,0], [2,2,0]]}]]},
      "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
    {"type": "Node", "name": "first", "params": {"geometry": {"plugin": "growing"}}})");
  Plugin* include = hostPlugin(R"({"type": "KeloScene", "name": "part", "params": {"filepath": ")" + part +
                                   R"(", "add_nodes": 1}})",
                               "part");
  ASSERT_TRUE(include);
  scene->animation.frameRate = 24.0;
  source.frame = 1;
  source.batch.includedScenes.push_back(include);
  source.batch.frameChanged = true;
  apply();
  ASSERT_EQ(scene->timedContent.animatedGeometry.size(), 1u);
  kldx::BLASWrapper* drawn = top().getInstanceGeometry(scene->timedContent.animatedGeometry.begin()->first);
  ASSERT_TRUE(drawn);
  EXPECT_FLOAT_EQ(drawn->computeBounds().second.x, 2.0f);
  EXPECT_NE(scene->sceneState, kldx::Scene::kBroken);
  expectHandedBack(1);
}

// A live session's materials are converted at the host's frame, which is
// their frame source (nothing of theirs is bound for animation); other
// loads at the scene's time in frames.
TEST_F(SceneLiveLinkChangesTest, ALiveSessionsBitmapsTakeTheHostsFrame) {
  scene->createLiveLinkAsset();
  scene->animation.frameRate = 24.0;
  scene->currentTime = 0.5;
  source.frame = 31;
  kldx::Scene::LoadContext live(-1);
  live.setAsset(scene->liveLinkAsset, KUtils::CharString(""));
  scene->sceneConversion.materialConversion(live);
  EXPECT_TRUE(live.materialAnimation.fixedFrame);
  EXPECT_EQ(live.materialAnimation.time, 31.0);
  // A host that has not named a frame yet is at frame 0.
  source.frame = INT32_MIN;
  scene->sceneConversion.materialConversion(live);
  EXPECT_EQ(live.materialAnimation.time, 0.0);

  kldx::Scene::LoadContext file(-1);
  file.setAsset(scene->getLoadedAsset((folder / "file.klscene").string().c_str()), KUtils::CharString(""));
  scene->sceneConversion.materialConversion(file);
  EXPECT_FALSE(file.materialAnimation.fixedFrame);
  EXPECT_EQ(file.materialAnimation.time, 12.0);
}

// A live session's material's image sequence shows the host's frame itself,
// at any frame rate of the scene and without one.
TEST_F(SceneLiveLinkChangesTest, ImageSequencesShowTheHostsFrame) {
  loadAndBuild();
  if (!scene->liveLinkAsset) scene->createLiveLinkAsset();
  kldx::MaterialManager* manager = scene->materialConverter();
  ASSERT_TRUE(manager);
  hostPlugin(R"({"type": "BitmapBuffer", "name": "frames", "params": {"file": "shot/glow.<frameNum>.png"}},
    {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}},
    {"type": "BRDFLight", "name": "lamp", "params": {"color": {"plugin": "bitmap"}}})",
             "lamp");
  // Converted as the live link converts it, with the host's plug-in records.
  kldx::Scene::LoadContext load(-1);
  load.setAsset(scene->liveLinkAsset, KUtils::CharString(""));
  const kldx::PluginConversionContext conversion = scene->sceneConversion.materialConversion(load);
  ASSERT_NE(conversion.liveLinkNodes, nullptr);
  const int32_t id = manager->addMaterialFromPlugin(kldx::rendererPluginOf(hostScene->findPlugin("lamp")), conversion);
  ASSERT_LT(id, 0);
  ASSERT_TRUE(manager->hasImageSequences(~id));
  const kldx::MaterialManager::MaterialEx* record = manager->getMaterial(id);
  ASSERT_TRUE(record);
  // The frame the sequence's bitmap shows, as a texture slot's entry or as
  // the bitmap node of the slot's graph holds it.
  const auto shownFrame = [record]() -> int32_t {
    if (!record->sequences.empty()) return record->sequences.front().params.frame;
    if (record->graph)
      for (const auto& node : record->graph->nodes)
        if (node && node->hasAnimatedBitmap) return node->sequence.frame;
    return -1;
  };
  ASSERT_GE(shownFrame(), 0);
  for (const double rate : {24.0, 25.0, 0.0}) {
    SCOPED_TRACE(rate);
    scene->animation.frameRate = rate;
    for (const int32_t frame : {3, 29, 1000}) {
      source.frame = frame;
      source.batch.frameChanged = true;
      apply();
      EXPECT_EQ(shownFrame(), frame);
    }
  }
}

// A file a live session includes stands at the host's frame, as the
// session's own plug-ins do: its image sequence shows that frame, not the
// scene's time in frames.
TEST_F(SceneLiveLinkChangesTest, AnIncludedFilesImageSequenceShowsTheHostsFrame) {
  loadAndBuild();
  kldx::MaterialManager* manager = scene->materialConverter();
  ASSERT_TRUE(manager);
  const std::string part = writeScene("lit_part.klscene", R"(
    {"type": "GeomStaticMesh", "name": "quad", "params": {
      "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
    {"type": "BitmapBuffer", "name": "frames", "params": {"file": "shot/glow.<frameNum>.png"}},
    {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}},
    {"type": "BRDFLight", "name": "lamp", "params": {"color": {"plugin": "bitmap"}}},
    {"type": "Node", "name": "lit", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "lamp"}}})");
  Plugin* include = hostPlugin(R"({"type": "KeloScene", "name": "part", "params": {"filepath": ")" + part +
                                   R"(", "add_nodes": 1}})",
                               "part");
  ASSERT_TRUE(include);
  scene->animation.frameRate = 24.0;
  scene->currentTime = 0.5;
  source.frame = 31;
  source.batch.includedScenes.push_back(include);
  apply();
  std::vector<int32_t> frames;
  for (int32_t slot = 0; slot < manager->brdfCount(); ++slot) {
    if (!manager->hasImageSequences(slot)) continue;
    const kldx::MaterialManager::MaterialEx* record = manager->getMaterial(~slot);
    ASSERT_TRUE(record);
    if (!record->sequences.empty()) frames.push_back(record->sequences.front().params.frame);
    if (record->graph)
      for (const auto& node : record->graph->nodes)
        if (node && node->hasAnimatedBitmap) frames.push_back(node->sequence.frame);
  }
  EXPECT_EQ(frames, std::vector<int32_t>{31});
  expectHandedBack(1);
}

TEST_F(SceneLiveLinkChangesTest, ANewHostFrameMovesTheSceneTime) {
  loadAndBuild();
  scene->animation.frameRate = 24.0;
  source.frame = 48;
  source.batch.frameChanged = true;
  EXPECT_EQ(apply(), 0u);
  EXPECT_EQ(scene->currentTime, 2.0);
  EXPECT_EQ(hostFrame, 48);
  expectHandedBack(1);
}

}  // namespace
}  // namespace kldx_test
