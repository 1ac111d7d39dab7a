// A live-link host's scene loaded through the live-link host, then changed
// by the host through its distributed renderer: what the load made of the
// host's lights, meshes, materials and nodes is recorded, so the host's
// changes update or delete those objects instead of making new ones. A live
// link 2 host's lights are mapped under their plug-in names, so local edits
// travel back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelo/parameter.h>
#include <kelo/scene.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kldx/livelink/tests/change_buffer_builder.h"
#include "kldx/livelink/tests/live_link2_recording_sending.h"
#include "graph/kldx_graph.h"
#include "kldx/livelink/change_buffer.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "gpu/testing.h"
#include "kldx/lights/light_ex.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/fur.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kldx/materials/material_manager.h"
#include "kldx/options/renderer_options.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene_light_lookup.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/params/param_readers.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/scene/live_link/scene_live_link_receiver.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/live_link/scene_live_link_source.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/accel/structure_preparation_adapter.h"
#include "props/kldx_variant.h"
#include "scene_removal_fixture.h"

namespace kldx_test {
namespace {

using kldx::testing::ChangeBufferBuilder;

// The placeholder plug-ins' "Node" type.
constexpr uint64_t kNodeType = 2004101811;

// The host's scene: a sky, a lamp, two painted cube nodes and a camera.
const char* const kHostScene = R"(
  {"type": "RenderView", "name": "view", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,30]}, "fov": 0.5}},
  {"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.2, 0.4, 0.9, 1]}, "intensity": 1}},
  {"type": "LightOmni", "name": "lamp", "params": {"intensity": 2,
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,5,0]}}},
  {"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.05, 0.05]}}},
  {"type": "BRDFDiffuse", "name": "spare_brdf", "params": {"color": {"color": [0.1, 0.9, 0.1]}}},
)" R"({"type": "Node", "name": "box", "params": {"geometry": {"plugin": "cube"}, "material": {"plugin": "red_brdf"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}},
  {"type": "Node", "name": "spare", "params": {"geometry": {"plugin": "cube"}, "material": {"plugin": "spare_brdf"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 10,0,0]}}}
)";

// The data of a parameter change: the name, the value type, the value.
template <class T>
std::vector<uint8_t> paramValue(const char* name, KUtils::KeloParameterType type, T value) {
  std::vector<uint8_t> data = ChangeBufferBuilder::text(name);
  ChangeBufferBuilder::append(data, static_cast<int32_t>(type));
  ChangeBufferBuilder::append(data, value);
  return data;
}

class SceneLiveLinkRecordsTest : public ConvertedCubesTest {
 protected:
  void SetUp() override {
    ConvertedCubesTest::SetUp();
    if (HasFatalFailure()) return;
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(registry);
    options = std::make_unique<kldx::RendererOptions>(registry);
    scene->rendererOptions = &options->properties();
    lookup = std::make_unique<kldx::SceneLightLookup>(scene.get());
    host = std::make_unique<kldx::LiveLinkHost>(*plugins, &kldx::globalLogSink, *lookup,
                                                (folder / "registry.ini").string());
    source = std::make_unique<kldx::LiveLinkHostSource>(*host);
    changes = std::make_unique<kldx::LiveLinkReceiverChanges>(host->distributedRenderer());
    // Loads and batches build their structures.
    hub.structures = &preparation;
    scene->liveLink = source.get();
    scene->liveLinkUpdate.liveLinkChangeSource = changes.get();
    host->distributedRenderer().activate();
  }
  void TearDown() override {
    if (scene) {
      scene->liveLink = nullptr;
      scene->liveLinkUpdate.liveLinkChangeSource = nullptr;
      scene->liveLinkChanges = nullptr;
      scene->clear(kldx::Scene::kUsable);
      scene->rendererOptions = nullptr;
    }
    hub.structures = nullptr;
    changes.reset();
    source.reset();
    host.reset();
    ConvertedCubesTest::TearDown();
  }

  // The host sends its scene (once: a later load reads what it holds) and
  // the scene loads it as the program does, or into what it holds under
  // another import mask.
  void loadHostScene(int32_t sourceKind, const std::string& extra = "",
                     int32_t importMask = kldx::Scene::LoadContext::kOpen) {
    if (!hostSent) {
      const std::string path = writeScene("host.klscene", hostText + extra);
      send(next().change(kldx::AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(path)).change(kldx::AC_SCENE_SENT, 0));
      hostSent = true;
    }
    KUtils::ErrorCode error;
    kldx::Scene::LoadOptions options;
    options.sourceKind = sourceKind;
    kldx::Scene::LoadResult result;
    scene->fileLoading.load(error, nullptr, importMask, nullptr, nullptr, options, nullptr, result);
    ASSERT_FALSE(error);
    ASSERT_FALSE(host->liveLinkScene().getKeloScene().getLastError().message.size())
        << host->liveLinkScene().getKeloScene().getLastError().message;
  }
  void send(ChangeBufferBuilder changes) { host->distributedRenderer().applyPreRenderSceneChanges(changes.complete().bytes()); }
  // The next change buffer, after those sent.
  ChangeBufferBuilder next() { return ChangeBufferBuilder(++changeIndex); }
  uint32_t applyBatch() {
    int32_t frame = 0;
    uint8_t cameraChanged = 0;
    return scene->liveLinkUpdate.applyLiveLinkChanges(frame, cameraChanged);
  }

  uint64_t plugin(const char* name) {
    const Plugin* found = host->liveLinkScene().getKeloScene().findPlugin(name);
    return found ? found->instanceId() : 0;
  }
  const kldx::PluginNode* record(const char* name) {
    return host->distributedRenderer().nodeMap().find(plugin(name));
  }
  // The plug-ins the record of `name` depends on.
  std::vector<uint64_t> referencesOf(const char* name) {
    std::vector<uint64_t> referenced;
    const kldx::PluginNode* node = record(name);
    for (const kldx::PluginNodeLink* link = node ? node->references : nullptr; link; link = link->next) {
      referenced.push_back(link->node->pluginId);
    }
    return referenced;
  }
  std::vector<kldx::LightEx*> sceneLights() {
    std::vector<kldx::LightEx*> lights;
    kldx::SceneLightSet* own = scene->ownLights();
    if (!own) return lights;
    for (const int32_t index : own->lights()) lights.push_back(own->lightAt(index));
    return lights;
  }
  // The loaded light made of the plug-in named `name`; null for none.
  kldx::LightEx* lightNamed(const char* name) {
    for (kldx::LightEx* light : sceneLights()) {
      if (light->name.ptr() && std::string(light->name.ptr()) == name) return light;
    }
    return nullptr;
  }
  int32_t liveMaterials() {
    kldx::MaterialManager* manager = scene->materialConverter();
    return manager ? manager->liveMaterialSlots() + manager->liveBRDFSlots() : -1;
  }

  kldx::StructurePreparationAdapter preparation;
  std::unique_ptr<kldx::RendererOptions> options;
  std::unique_ptr<kldx::SceneLightLookup> lookup;
  std::unique_ptr<kldx::LiveLinkHost> host;
  std::unique_ptr<kldx::LiveLinkHostSource> source;
  std::unique_ptr<kldx::LiveLinkReceiverChanges> changes;
  uint64_t changeIndex = 0;
  bool hostSent = false;
  std::string hostText = cubeMeshText("cube", 0) + "," + kHostScene;
};

TEST_F(SceneLiveLinkRecordsTest, ALoadedLightTheHostChangesChangesInItsSlot) {
  // Either tree mode.
  for (const int32_t sourceKind : {2, 3}) {
    SCOPED_TRACE(sourceKind);
    loadHostScene(sourceKind);
    kldx::LightEx* lamp = lightNamed("lamp");
    ASSERT_NE(lamp, nullptr);
    const size_t lights = sceneLights().size();
    const kldx::PluginNode* recorded = record("lamp");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->kind, kldx::kNodeLight);
    EXPECT_EQ(recorded->firstId, lamp->slotIndex);
    EXPECT_EQ(recorded->secondId, lamp->id());

    const float intensity = 2.0f + static_cast<float>(sourceKind);
    ASSERT_NE(lamp->intensity->value().asFloat(), intensity);
    send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("lamp"), 0,
                       paramValue("intensity", KUtils::kParamFloat, intensity)));
    EXPECT_EQ(applyBatch() & kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged,
              kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
    // The same light took the value; no second lamp was made.
    EXPECT_EQ(sceneLights().size(), lights);
    EXPECT_FLOAT_EQ(lamp->intensity->value().asFloat(), intensity);
  }
}

TEST_F(SceneLiveLinkRecordsTest, ALoadedMaterialTheHostDeletesLeavesTheMaterialManager) {
  loadHostScene(2);
  const kldx::PluginNode* recorded = record("spare_brdf");
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->kind, kldx::kNodeMaterial);
  const int32_t live = liveMaterials();
  send(next().deletePlugin(plugin("spare_brdf")));
  applyBatch();
  EXPECT_EQ(liveMaterials(), live - 1);
  EXPECT_EQ(host->distributedRenderer().nodeMap().find(plugin("spare_brdf")), nullptr);
}

TEST_F(SceneLiveLinkRecordsTest, ALoadedMeshTheHostChangesIsReadAgainAndGoesWithItsNodes) {
  loadHostScene(2);
  const kldx::PluginNode* recorded = record("cube");
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->kind, kldx::kNodeGeometry);
  const int32_t meshId = recorded->firstId;
  kldx::BLASWrapper* mesh = top().getBLAS(meshId);
  ASSERT_NE(mesh, nullptr);
  const kldx::PluginNode* box = record("box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(top().getInstanceGeometry(box->firstId), mesh);
  rebuildTopLevel();
  const kldx::MovableUID boxNode = box->secondId;
  ASSERT_EQ(nodeHitAt(0), boxNode);

  // The host puts a cube 3 along x in the mesh's place: the mesh's
  // structure is read again with the new vertices.
  send(next().change(kldx::AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(writeScene("moved.klscene", cubeMeshText("moved", 3)))));
  applyBatch();
  const uint64_t moved = plugin("moved");
  std::vector<uint8_t> replaced;
  ChangeBufferBuilder::append(replaced, plugin("cube"));
  send(next().change(kldx::AC_PLUGIN_REPLACED, moved, 0, replaced).paramInt(moved, "dynamic_geometry", 0));
  const int32_t instances = top().liveInstanceCount();
  applyBatch();
  EXPECT_EQ(top().getBLAS(meshId), mesh);
  EXPECT_EQ(top().liveInstanceCount(), instances);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(0), -1);
  EXPECT_EQ(nodeHitAt(3.5f), boxNode);

  // Both nodes and the mesh deleted: the structure goes.
  send(next().deletePlugin(plugin("box")).deletePlugin(plugin("spare")).deletePlugin(moved));
  applyBatch();
  EXPECT_FALSE(registered(meshId));
}

// A host's node over the cube displaced by a constant texture.
const char* const kHostDisplaced = R"(,
  {"type": "TexFloat", "name": "lift", "params": {"input": 0.5}},
  {"type": "GeomDisplacedMesh", "name": "lifted", "params": {"mesh": {"plugin": "cube"},
    "displacement_tex_float": {"plugin": "lift"}, "displacement_amount": 2}},
  {"type": "Node", "name": "raised", "params": {"geometry": {"plugin": "lifted"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,20,0]}}})";

TEST_F(SceneLiveLinkRecordsTest, ADisplacedMeshFollowsItsHostsChangesOfTheWrapperTheMeshAndTheTexture) {
  loadHostScene(2, kHostDisplaced);
  const kldx::PluginNode* recorded = record("lifted");
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->kind, kldx::kNodeGeometry);
  kldx::BLASWrapper* lifted = top().getBLAS(recorded->firstId);
  ASSERT_NE(lifted, nullptr);
  EXPECT_EQ(top().getInstanceGeometry(record("raised")->firstId), lifted);
  EXPECT_FLOAT_EQ(lifted->displacement().amount, 2.0f);
  // As the frame update leaves them once it displaced the structure.
  const auto displaced = [this] {
    scene->displacement.displacedMeshes.clear();
    scene->dirtyRebuildPending = false;
  };
  displaced();

  // Only the wrapper changes: the structure takes the new amount and waits
  // to be displaced again.
  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("lifted"), 0,
                     paramValue("displacement_amount", KUtils::kParamFloat, 3.0f)));
  applyBatch();
  EXPECT_FLOAT_EQ(lifted->displacement().amount, 3.0f);
  EXPECT_EQ(scene->displacement.displacedMeshes.count(lifted), 1u);
  EXPECT_TRUE(scene->dirtyRebuildPending);
  displaced();

  // The mesh under it changes: read again, it is displaced again too, by
  // the same texture.
  send(next().paramInt(plugin("cube"), "dynamic_geometry", 0));
  applyBatch();
  EXPECT_EQ(scene->displacement.displacedMeshes.count(lifted), 1u);
  EXPECT_FLOAT_EQ(lifted->displacement().amount, 3.0f);
  const kldx::PluginNode* lift = record("lift");
  ASSERT_NE(lift, nullptr);
  ASSERT_EQ(lift->kind, kldx::kNodeMaterial);
  const int32_t texture = lift->firstId;
  EXPECT_EQ(lifted->displacement().materialId, texture);
  displaced();

  // The texture changes: converted again as the displacement texture it
  // is, it displaces its structure again.
  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("lift"), 0, paramValue("input", KUtils::kParamFloat, 0.9f)));
  applyBatch();
  EXPECT_EQ(scene->displacement.displacedMeshes.count(lifted), 1u);
  const kldx::MaterialManager::MaterialEx* record = scene->materialConverter()->getMaterial(texture);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->paramKind, 2);
  const kldx::HLSLBRDFData* brdf = scene->materialConverter()->resolveBRDFData(texture);
  ASSERT_NE(brdf, nullptr);
  EXPECT_GE(brdf->valueSlots[kldx::BRDFSlot::Diffuse].node, 0) << "read through the texture's graph node";
  displaced();

  // The texture deleted: the structure is built again and the texture
  // displaces nothing more.
  scene->dirtyBLASes.clear();
  send(next().deletePlugin(plugin("lift")));
  applyBatch();
  EXPECT_FALSE(scene->displacement.displacementMap.contains(texture));
  EXPECT_TRUE(scene->dirtyBLASes.contains(lifted));
  EXPECT_TRUE(scene->dirtyRebuildPending);
  // The texture's slot is given out again: the structure must not name it.
  EXPECT_EQ(lifted->displacement().materialId, kldx::kNoMaterialId);
}

// A host's instancer placing `source` (the cube) at each x offset, and the
// lamp with the first copy.
std::string hostInstancer(const char* name, std::initializer_list<int> offsets, const char* source = "cube") {
  std::string text = R"(,
  {"type": "Instancer", "name": ")" + std::string(name) + R"(", "params": {"instances": {"list": [0.0)";
  bool first = true;
  for (const int x : offsets) {
    text += R"(, [1, {"transform": [1,0,0, 0,1,0, 0,0,1, )" + std::to_string(x) +
            R"(,0,0]}, {"transform": [0,0,0, 0,0,0, 0,0,0, 0,0,0]}, {"plugin": ")" + source + R"("})" +
            (first ? R"(, {"plugin": "lamp"}])" : "]");
    first = false;
  }
  return text + "]}}}";
}

TEST_F(SceneLiveLinkRecordsTest, AnInstancersCopiesGoWhenItsHostDeletesItAndComeBackOnceWhenItChangesIt) {
  loadHostScene(3, hostInstancer("row", {20, 30}));
  const kldx::PluginNode* row = record("row");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, kldx::kNodeGroup);
  rebuildTopLevel();
  ASSERT_NE(nodeHitAt(20.5f), -1);
  ASSERT_NE(nodeHitAt(30.5f), -1);
  // Picking a copy finds the instancer.
  const kldx::TLASInstance* hit = nullptr;
  for (int32_t instance = 0; instance < 64 && !hit; ++instance) {
    if (host->distributedRenderer().nodeMap().findByInstance(instance) == row) hit = top().getInstance(instance);
  }
  EXPECT_NE(hit, nullptr);
  const int32_t instances = top().liveInstanceCount();
  const size_t lights = sceneLights().size();

  // Hidden by its host: the copies and the placed lamp go.
  send(next().paramInt(plugin("row"), "visible", 0));
  EXPECT_EQ(applyBatch() & kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged,
            kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_EQ(top().liveInstanceCount(), instances - 2);
  EXPECT_EQ(sceneLights().size(), lights - 1);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(20.5f), -1);
  // Shown again: placed once more, not twice.
  send(next().paramInt(plugin("row"), "visible", 1));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances);
  EXPECT_EQ(sceneLights().size(), lights);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(20.5f), -1);

  // Deleted: everything it placed goes, its own tree node too.
  send(next().deletePlugin(plugin("row")));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances - 2);
  EXPECT_EQ(sceneLights().size(), lights - 1);
  EXPECT_EQ(scene->tree.findByFullName("row"), -1);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(30.5f), -1);
  EXPECT_NE(nodeHitAt(0.5f), -1) << "the host's own nodes stay";
}

TEST_F(SceneLiveLinkRecordsTest, AHiddenNodeAnInstancerPlacesIsConvertedWhenItsHostShowsIt) {
  loadHostScene(3, R"(,
    {"type": "Node", "name": "shown_later", "params": {"geometry": {"plugin": "cube"}, "visible": 0,
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 70,0,0]}}})" + hostInstancer("row", {90}, "shown_later"));
  rebuildTopLevel();
  ASSERT_EQ(nodeHitAt(70.5f), -1);
  const int32_t instances = top().liveInstanceCount();

  send(next().paramInt(plugin("shown_later"), "visible", 1));
  applyBatch();
  // Its own instance is made; the instancer's copy is placed again, once.
  EXPECT_EQ(top().liveInstanceCount(), instances + 1);
  ASSERT_NE(record("shown_later"), nullptr);
  EXPECT_EQ(record("shown_later")->kind, kldx::kNodeInstance);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(70.5f), -1);
}

TEST_F(SceneLiveLinkRecordsTest, ALightAnInstancerPlacesIsPlacedAgainWhenItsHostChangesIt) {
  loadHostScene(3, hostInstancer("row", {20}));
  const size_t lights = sceneLights().size();
  const auto lampsOf = [this](float intensity) {
    int lamps = 0;
    for (kldx::LightEx* light : sceneLights()) lamps += light->intensity->value().asFloat() == intensity ? 1 : 0;
    return lamps;
  };
  ASSERT_EQ(lampsOf(2.0f), 2) << "the host's lamp and its copy";

  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("lamp"), 0, paramValue("intensity", KUtils::kParamFloat, 7.0f)));
  applyBatch();
  EXPECT_EQ(sceneLights().size(), lights);
  EXPECT_EQ(lampsOf(7.0f), 2);
}

TEST_F(SceneLiveLinkRecordsTest, ANestedInstancerAndTheNodeHoldingItAreAnInstancersDependencies) {
  // Flat tree: no instancer makes a tree node of its own.
  loadHostScene(2, R"(,
    {"type": "GeomInstancer", "name": "spread", "params": {"sources": {"plugin": "cube"},
      "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 40,0,0], [1,0,0, 0,1,0, 0,0,1, 50,0,0]]}}},
    {"type": "Node", "name": "nested", "params": {"geometry": {"plugin": "spread"}, "visible": 0}})" +
                       hostInstancer("row", {100}, "nested"));
  ASSERT_NE(record("row"), nullptr);
  ASSERT_EQ(record("row")->kind, kldx::kNodeGroup);
  EXPECT_THAT(referencesOf("row"), ::testing::IsSupersetOf({plugin("nested"), plugin("spread"), plugin("lamp")}));
}

// The instance ids of copies a batch takes back are free for the nodes the
// same batch makes: picking finds the new node, not the instancer.
TEST_F(SceneLiveLinkRecordsTest, ANodeTakingTheInstanceIdOfACopyTakenBackIsPickedAsItself) {
  loadHostScene(3, hostInstancer("row", {20, 30}) + hostInstancer("column", {40, 50}));
  // One instancer deleted, the other hidden, each in a batch making a node.
  const std::function<ChangeBufferBuilder()> takeBacks[] = {
      [this] { return next().deletePlugin(plugin("row")); },
      [this] { return next().paramInt(plugin("column"), "visible", 0); },
  };
  uint64_t added = 900;
  for (const auto& takeBack : takeBacks) {
    SCOPED_TRACE(added);
    const std::string name = "added" + std::to_string(added);
    send(takeBack().newPlugin(added, kNodeType, name).change(kldx::AC_PARAMVALUE_CHANGED, added, 0,
                                                              paramValue("geometry", KUtils::kParamPlugin, plugin("cube"))));
    applyBatch();
    const kldx::PluginNode* recorded = record(name.c_str());
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->kind, kldx::kNodeInstance);
    ASSERT_NE(recorded->firstId, -1);
    EXPECT_EQ(host->distributedRenderer().nodeMap().findByInstance(recorded->firstId), recorded);
    ++added;
  }
}

TEST_F(SceneLiveLinkRecordsTest, AnInstancerIdFromBeforeAClearIsNotGivenToAnotherInstancer) {
  loadHostScene(3, hostInstancer("row", {20}));
  ASSERT_NE(record("row"), nullptr);
  const int32_t old = record("row")->firstId;
  // The scene is cleared; the host's record of the instancer stays.
  scene->clear(kldx::Scene::kUsable);
  kldx::LiveInstancers& instancers = *scene->liveInstancers;
  kldx::PendingLiveLinkRecords pending;
  {
    const kldx::LiveInstancers::Recording recording(instancers, pending);
    const kldx::RendererPlugin* holder = kldx::rendererPluginOf(host->liveLinkScene().getKeloScene().findPlugin("spare"));
    ASSERT_NE(holder, nullptr);
    instancers.beginInstancer(holder);
    instancers.itemMade(holder, 7, -1);
    instancers.endInstancer(holder);
  }
  pending.flush(*source);
  ASSERT_NE(record("spare"), nullptr);
  EXPECT_NE(record("spare")->firstId, old);
  // A host's change or deletion of the instancer takes no other's copies.
  EXPECT_TRUE(instancers.take(old).empty());
}

TEST_F(SceneLiveLinkRecordsTest, AnIncludedScenesNodesGoWithItsPluginAndComeBackOnceWhenItChanges) {
  const std::string included = writeScene("included.klscene", cubeMeshText("inner_cube", 0) + R"(,
    {"type": "Node", "name": "inner", "params": {"geometry": {"plugin": "inner_cube"}}})");
  loadHostScene(3, R"(,
    {"type": "KeloScene", "name": "part", "params": {"filepath": ")" + included + R"(", "add_nodes": 1,
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 60,0,0]}}})");
  const kldx::PluginNode* part = record("part");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->kind, kldx::kNodeGroup);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(60.5f), -1);
  const int32_t instances = top().liveInstanceCount();

  // Changed to add no nodes, it places none; changed back, once again.
  send(next().paramInt(plugin("part"), "add_nodes", 0));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances - 1);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(60.5f), -1);
  send(next().paramInt(plugin("part"), "add_nodes", 1));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(60.5f), -1);
  // The included file's plug-ins are its own manager's: their ids name
  // none of the host's, so none of them became the group's dependencies.
  ASSERT_NE(record("part"), nullptr);
  EXPECT_THAT(referencesOf("part"), ::testing::IsEmpty());

  send(next().deletePlugin(plugin("part")));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances - 1);
  EXPECT_EQ(scene->tree.findByFullName("part"), -1);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(60.5f), -1);
}

TEST_F(SceneLiveLinkRecordsTest, ANodeHoldingAnIncludingInstancerTakesItsSceneRootWithIt) {
  const std::string included = writeScene("rayed.klscene", cubeMeshText("ray_cube", 0) + R"(,
    {"type": "Node", "name": "ray_inner", "params": {"geometry": {"plugin": "ray_cube"}}})");
  loadHostScene(3, R"(,
    {"type": "GeomRayserverInstancer", "name": "rays", "params": {"file": ")" + included + R"("}},
    {"type": "Node", "name": "ray_holder", "params": {"geometry": {"plugin": "rays"},
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 80,0,0]}}})");
  ASSERT_NE(record("ray_holder"), nullptr);
  EXPECT_EQ(record("ray_holder")->kind, kldx::kNodeGroup);
  ASSERT_NE(scene->tree.findByFullName("ray_holder"), -1);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(80.5f), -1);

  send(next().deletePlugin(plugin("ray_holder")));
  applyBatch();
  EXPECT_EQ(scene->tree.findByFullName("ray_holder"), -1);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(80.5f), -1);
}

TEST_F(SceneLiveLinkRecordsTest, ANewNodeHoldingInstancerGeometryPlacesItsCopiesAndTheyGoWithIt) {
  loadHostScene(3);
  const int32_t instances = top().liveInstanceCount();
  // The copies' geometry arrives with a file; the node that holds it is
  // made by the host.
  send(next().change(kldx::AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(writeScene("spread.klscene", cubeMeshText("piece", 0) + R"(,
      {"type": "GeomInstancer", "name": "spread", "params": {"sources": {"plugin": "piece"},
        "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 40,0,0], [1,0,0, 0,1,0, 0,0,1, 50,0,0]]}}})"))));
  applyBatch();
  ASSERT_NE(plugin("spread"), 0u) << host->liveLinkScene().getKeloScene().getLastError().message;
  constexpr uint64_t kHolder = 901;
  send(next().newPlugin(kHolder, kNodeType, "holder").change(kldx::AC_PARAMVALUE_CHANGED, kHolder, 0,
                                                             paramValue("geometry", KUtils::kParamPlugin, plugin("spread"))));
  applyBatch();
  ASSERT_NE(record("holder"), nullptr);
  EXPECT_EQ(record("holder")->kind, kldx::kNodeGroup);
  EXPECT_EQ(top().liveInstanceCount(), instances + 2);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(40.5f), -1);

  // Hidden, it places nothing, and picking finds it through no instance.
  send(next().paramInt(kHolder, "visible", 0));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances);
  ASSERT_NE(record("holder"), nullptr);
  EXPECT_EQ(record("holder")->instances, nullptr);
  send(next().paramInt(kHolder, "visible", 1));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances + 2);

  send(next().deletePlugin(kHolder));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(50.5f), -1);
}

TEST_F(SceneLiveLinkRecordsTest, ANodeHoldingInstancerGeometryTheHostGivesAMeshBecomesANodeOfItsOwn) {
  loadHostScene(3, R"(,
    {"type": "GeomInstancer", "name": "spread", "params": {"sources": {"plugin": "cube"},
      "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 40,0,0], [1,0,0, 0,1,0, 0,0,1, 50,0,0]]}}},
    {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "spread"},
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 100,0,0]}}})");
  ASSERT_NE(record("holder"), nullptr);
  ASSERT_EQ(record("holder")->kind, kldx::kNodeGroup);
  const int32_t instances = top().liveInstanceCount();

  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("holder"), 0,
                     paramValue("geometry", KUtils::kParamPlugin, plugin("cube"))));
  applyBatch();
  // The copies go; the node's own cube takes their place.
  EXPECT_EQ(top().liveInstanceCount(), instances - 1);
  rebuildTopLevel();
  EXPECT_NE(nodeHitAt(100.5f), -1);
}

TEST_F(SceneLiveLinkRecordsTest, AMaterialDependsOnANodeItsNetworkNamesButNotOnWhatTheNodeLinks) {
  loadHostScene(2, R"(,
    {"type": "TexDistance", "name": "near_box", "params": {"distance": 2, "objects": {"list": [{"plugin": "box"}]}}},
    {"type": "BRDFDiffuse", "name": "near_brdf", "params": {"color_tex": {"plugin": "near_box"}}},
    {"type": "Node", "name": "near", "params": {"geometry": {"plugin": "cube"}, "material": {"plugin": "near_brdf"},
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 30,0,0]}}})");
  ASSERT_NE(record("near_brdf"), nullptr);
  ASSERT_EQ(record("near_brdf")->kind, kldx::kNodeMaterial);
  EXPECT_THAT(referencesOf("near_brdf"), ::testing::UnorderedElementsAre(plugin("near_box"), plugin("box")));
}

TEST_F(SceneLiveLinkRecordsTest, ANodeABatchMadeIsChangedByTheNextBatchNotMadeAgain) {
  loadHostScene(2);
  constexpr uint64_t kAdded = 900;
  send(next().newPlugin(kAdded, kNodeType, "added").change(kldx::AC_PARAMVALUE_CHANGED, kAdded, 0,
                                                           paramValue("geometry", KUtils::kParamPlugin, plugin("cube"))));
  applyBatch();
  const kldx::PluginNode* recorded = record("added");
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->kind, kldx::kNodeInstance);
  const int32_t instance = recorded->firstId;
  ASSERT_NE(top().getInstance(instance), nullptr);
  const int32_t instances = top().liveInstanceCount();

  send(next().paramInt(kAdded, "visible", 0));
  applyBatch();
  EXPECT_EQ(top().liveInstanceCount(), instances);
  const kldx::TLASInstance* hidden = top().getInstance(instance);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->mask & 0x3fu, 0u);
}

TEST_F(SceneLiveLinkRecordsTest, AnEnvironmentTheHostChangesIsReadAgain) {
  loadHostScene(2);
  const auto environment = [this] { return options->properties().find("env_intensity")->value().asFloat(); };
  ASSERT_FLOAT_EQ(environment(), 1.0f);
  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("sky"), 0, paramValue("intensity", KUtils::kParamFloat, 3.0f)));
  EXPECT_EQ(applyBatch() & kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged,
            kldx::SceneLiveLinkUpdate::kLiveLinkSceneChanged);
  EXPECT_FLOAT_EQ(environment(), 3.0f);
}

// A host's environment fog whose gizmo holds the cube.
const char* const kHostFog = R"(,
  {"type": "EnvFogMeshGizmo", "name": "fog_box", "params": {"geometry": {"plugin": "cube"}}},
  {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["fog_box"]}}},
  {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}})";

// The host puts a cube 3 along x in the place of the mesh the fog's gizmo
// holds: the fog fills the new cube with that batch.
TEST_F(SceneLiveLinkRecordsTest, AFogGizmosMeshTheHostChangesReachesTheFogInThatBatch) {
  loadHostScene(2, kHostFog);
  const auto leftmost = [this] {
    float x = std::numeric_limits<float>::max();
    for (const auto& t : scene->environment.fogGizmoTriangles()) x = std::min({x, t.a.x, t.b.x, t.c.x});
    return x;
  };
  ASSERT_EQ(scene->environment.fogGizmoTriangles().size(), 12u);
  EXPECT_EQ(leftmost(), -1.0f);
  send(next().change(kldx::AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(writeScene("moved.klscene", cubeMeshText("moved", 3)))));
  applyBatch();
  const uint64_t moved = plugin("moved");
  std::vector<uint8_t> replaced;
  ChangeBufferBuilder::append(replaced, plugin("cube"));
  send(next().change(kldx::AC_PLUGIN_REPLACED, moved, 0, replaced).paramInt(moved, "dynamic_geometry", 0));
  applyBatch();
  ASSERT_EQ(scene->environment.fogGizmoTriangles().size(), 12u);
  EXPECT_EQ(leftmost(), 2.0f);
}

TEST_F(SceneLiveLinkRecordsTest, ALiveLink2HostsLightsAreMappedUnderTheirPluginNamesAndTheirEditsTravelBack) {
  kldx::testing::RecordingSending sending;
  kldx::SettingsChangeListener listener(sending, *lookup);
  scene->liveLinkChanges = &listener;
  loadHostScene(3);
  kldx::LightEx* lamp = lightNamed("lamp");
  ASSERT_NE(lamp, nullptr);
  listener.start(kldx::SettingsChangeListener::kLights);
  kldx::Variant brighter;
  brighter.setFloat(7.0f);
  lamp->intensity->setValue(brighter);
  const auto* sent = sending.last<Morvo::LiveLink::UserLightChanged>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->object_name(), "lamp");
  EXPECT_EQ(sent->property().prop_name(), "intensity");
  EXPECT_FLOAT_EQ(sent->property().float_value(), 7.0f);
  listener.stop(true);
  scene->liveLinkChanges = nullptr;
}

TEST_F(SceneLiveLinkRecordsTest, ALiveLink1HostsCamerasLoadOnMappedNodesAndAFurtherOneStartsFromTheFirst) {
  loadHostScene(2, R"(,
    {"type": "CameraPhysical", "name": "physical", "params": {"f_number": 13.5}},
    {"type": "RenderView", "name": "second", "params": {"dont_affect_settings": 1, "scene_name": "second",
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,40]}}})");
  ASSERT_TRUE(scene->tree.idKeyed());
  const std::vector<kldx::CameraEx*> cameras = kldx::listedCameras(*scene);
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0]->id(), scene->originalCameraId);
  EXPECT_EQ(scene->tree.getObject(cameras[1]->id()), cameras[1]);
  EXPECT_FLOAT_EQ(cameras[0]->props.f_number->value().asFloat(), 13.5f);
  // The second has no physical settings of its own: it keeps the first's.
  EXPECT_FLOAT_EQ(cameras[1]->props.f_number->value().asFloat(), 13.5f);
  EXPECT_EQ(cameras[1]->transform.offset, (KUtils::Vector{0, 0, 40}));
}

TEST_F(SceneLiveLinkRecordsTest, ANamedCameraTheHostChangesIsReadAgainIntoItsCamera) {
  for (const int32_t sourceKind : {2, 3}) {
    SCOPED_TRACE(sourceKind);
    loadHostScene(sourceKind, R"(,
      {"type": "RenderView", "name": "second", "params": {"dont_affect_settings": 1, "scene_name": "second",
        "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,40]}}})");
    ASSERT_EQ(kldx::listedCameras(*scene).size(), 2u);
    send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("second"), 0, paramValue("fov", KUtils::kParamFloat, 0.7f)));
    EXPECT_EQ(applyBatch() & kldx::SceneLiveLinkUpdate::kLiveLinkCameraChanged,
              kldx::SceneLiveLinkUpdate::kLiveLinkCameraChanged);
    // Both cameras read again; none made anew.
    const std::vector<kldx::CameraEx*> cameras = kldx::listedCameras(*scene);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[1]->transform.offset, (KUtils::Vector{0, 0, 40}));
  }
}

// A host camera named `name` `z` along its view axis, as scene text.
std::string hostCamera(const std::string& name, int z) {
  return R"({"type": "RenderView", "name": ")" + name + R"(", "params": {"dont_affect_settings": 1, "scene_name": ")" +
         name + R"(", "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,)" + std::to_string(z) + "]}}}";
}

class SceneLiveLinkCamerasTest : public SceneLiveLinkRecordsTest {
 public:
  // A load of every kind of content into the open scene: the live link's
  // scene takes the place of the one before without a clear.
  static constexpr int32_t kIntoTheScene = kldx::Scene::LoadContext::kCameras | kldx::Scene::LoadContext::kGeometry |
                                           kldx::Scene::LoadContext::kMaterials | kldx::Scene::LoadContext::kLights |
                                           kldx::Scene::LoadContext::kEnvironment;

 protected:
  // The gizmo pass's cameras: id and position along the view axis.
  std::vector<std::pair<kldx::MovableUID, float>> gizmoCameras() {
    std::vector<kldx::CameraGizmoRecord> records;
    scene->gizmoLayer.collectCameraGizmos(records);
    std::vector<std::pair<kldx::MovableUID, float>> out;
    for (const kldx::CameraGizmoRecord& r : records) out.emplace_back(r.objectId, r.transform[11]);
    return out;
  }
  std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const kldx::CameraEx* c : kldx::listedCameras(*scene)) names.emplace_back(c->name.ptr() ? c->name.ptr() : "");
    return names;
  }
  // Appends the scene text to the host's scene, as a host sending a file does.
  void appendToHost(const std::string& fileName, const std::string& text) {
    send(next().change(kldx::AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(writeScene(fileName, text))));
  }
};

// The reloads, in either tree mode: an id-keyed tree holds its ids apart
// from its nodes.
class SceneLiveLinkReloadTest : public SceneLiveLinkCamerasTest, public ::testing::WithParamInterface<int32_t> {};

INSTANTIATE_TEST_SUITE_P(TreeModes, SceneLiveLinkReloadTest, ::testing::Values(2, 3));

TEST_P(SceneLiveLinkReloadTest, GizmoCamerasAfterAReloadOrAClearAreTheNewOnes) {
  using Cameras = std::vector<std::pair<kldx::MovableUID, float>>;
  loadHostScene(GetParam(), "," + hostCamera("shot", 40));
  EXPECT_EQ(gizmoCameras(), (Cameras{{0, 30.0f}, {1, 40.0f}}));
  // The reload frees the cameras the pass walked and makes none.
  send(next().deletePlugin(plugin("shot")).deletePlugin(plugin("view")));
  loadHostScene(GetParam(), "", kIntoTheScene);
  // A host without a camera: the original one is made, as by a fresh load.
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Original Camera"});
  const Cameras original = gizmoCameras();
  ASSERT_EQ(original.size(), 1u);
  EXPECT_EQ(original[0].first, scene->originalCameraId);
  // New cameras on the ids of the nodes before.
  appendToHost("late.klscene", hostCamera("late", 50) + "," + hostCamera("last", 60));
  loadHostScene(GetParam(), "", kIntoTheScene);
  const std::vector<kldx::CameraEx*> listed = kldx::listedCameras(*scene);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(gizmoCameras(), (Cameras{{listed[0]->id(), 50.0f}, {listed[1]->id(), 60.0f}}));

  scene->clear(kldx::Scene::kUsable);
  EXPECT_TRUE(gizmoCameras().empty());
  loadHostScene(GetParam());
  EXPECT_EQ(gizmoCameras(), (Cameras{{0, 50.0f}, {1, 60.0f}}));
}

TEST_F(SceneLiveLinkCamerasTest, AReloadKeepsNoConnectionOfTheNodesBeforeIt) {
  // An id-keyed tree makes no nodes of its own.
  loadHostScene(3);
  // A node made in the program, past the host's nodes.
  kldx::SceneEditRole edits(*scene);
  const kldx::MovableUID made = edits.addEmptyObject("note");
  ASSERT_GT(made, 0);
  const kldx::GraphSlot newObjects{kldx::Graph::kNewObjects, 0, nullptr};
  ASSERT_TRUE(scene->nodeGraph.isConnected({kldx::Graph::kMovable, made, nullptr}, newObjects));

  // The reload's cameras take the ids from 0, the made node's among them.
  std::string cameras;
  std::vector<std::string> names;
  for (int i = 0; i < made; ++i) {
    names.push_back("shot" + std::to_string(i));
    cameras += (i ? "," : "") + hostCamera(names.back(), 40 + i);
  }
  appendToHost("shots.klscene", cameras);
  loadHostScene(3, "", kIntoTheScene);
  // The host's view, then its shots in its order.
  const std::vector<std::string> listed = listedNames();
  ASSERT_EQ(listed.size(), names.size() + 1);
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()), names);
  EXPECT_FALSE(scene->nodeGraph.isConnected({kldx::Graph::kMovable, made, nullptr}, newObjects));
  std::vector<kldx::CameraGizmoRecord> records;
  scene->gizmoLayer.collectCameraGizmos(records);
  ASSERT_EQ(records.size(), listed.size());
  for (const kldx::CameraGizmoRecord& r : records) EXPECT_EQ(r.fromSceneFile, 1) << r.objectId;
}

// The objects the scene maps for a live link 2 session, as the session's
// settings listener receives them.
class MappedObjects final : public kldx::ILiveLinkChangeListener {
 public:
  struct Mapped {
    int id;
    std::string name;
    kldx::PropertyOwner* owner;
    bool operator==(const Mapped&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Mapped& m) {
      return out << m.id << " '" << m.name << "' " << static_cast<const void*>(m.owner);
    }
  };
  void start(uint64_t) override {}
  uint64_t stop(bool) override { return 0; }
  void forgetObjects() override {}
  void nodeVisibilityChanged(const std::string&, bool, bool) override {}
  void subStateChanged(const std::string&, int32_t) override {}
  void mapObject(int objectId, const std::string& peerName, kldx::PropertyOwner* owner) override {
    mapped.push_back({objectId, peerName, owner});
  }
  std::vector<Mapped> mapped;
};

TEST_P(SceneLiveLinkReloadTest, AReloadLeavesNoObjectLightOrPickOfTheNodesBeforeIt) {
  loadHostScene(GetParam());
  kldx::LightEx* lamp = lightNamed("lamp");
  ASSERT_NE(lamp, nullptr);
  const size_t lights = sceneLights().size();
  // The user's picks and moves among the host's nodes.
  scene->selectedObjects.insert(lamp->id());
  scene->hoveredObjectId = lamp->id();
  scene->movedCameras[scene->activeCameraId] = {};

  // The host's view goes: the ids of the nodes after it move down.
  send(next().deletePlugin(plugin("view")));
  loadHostScene(GetParam(), "", kIntoTheScene);
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Original Camera"});
  EXPECT_EQ(sceneLights().size(), lights);
  for (kldx::LightEx* light : sceneLights()) EXPECT_EQ(scene->tree.getObject(light->id()), light) << light->id();
  EXPECT_TRUE(scene->selectedObjects.empty());
  EXPECT_EQ(scene->hoveredObjectId, -1);
  EXPECT_TRUE(scene->movedCameras.empty());
  for (const kldx::MovableUID camera : {scene->activeCameraId, scene->originalCameraId}) {
    const auto* named = dynamic_cast<const kldx::CameraEx*>(scene->tree.getObject(camera));
    ASSERT_NE(named, nullptr) << camera;
    EXPECT_STREQ(named->name.ptr(), "Original Camera");
  }
}

// The structures named `name` in the scene's top level.
size_t structuresNamed(const kldx::TLASWrapper& top, const char* name) {
  const std::vector<kldx::BLASWrapper*> all = top.getBLASesOfUpdateMode(0);
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [name](const kldx::BLASWrapper* blas) {
    return blas->name().ptr() && std::string(blas->name().ptr()) == name;
  }));
}

TEST_P(SceneLiveLinkReloadTest, AReloadOfTheSameHostLeavesTheSameInstancesAndStructures) {
  // Area lights, whose bodies are the scene's unit meshes.
  loadHostScene(GetParam(), R"(,
    {"type": "LightRectangle", "name": "panel", "params": {"intensity": 4,
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,8,0]}}},
    {"type": "LightSphere", "name": "ball", "params": {"intensity": 4, "radius": 0.5,
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 4,8,0]}}})");
  ASSERT_NE(lightNamed("panel"), nullptr);
  const int32_t instances = top().liveInstanceCount();
  const size_t structures = top().getBLASesOfUpdateMode(0).size();
  ASSERT_EQ(structuresNamed(top(), "UnitLightRect"), 1u);
  ASSERT_EQ(structuresNamed(top(), "UnitSphere"), 1u);

  loadHostScene(GetParam(), "", kIntoTheScene);
  EXPECT_EQ(top().liveInstanceCount(), instances);
  EXPECT_EQ(top().getBLASesOfUpdateMode(0).size(), structures);
  // Each unit mesh is still the scene's own, and the only one.
  for (const char* name : {"UnitLightRect", "UnitSphere"}) EXPECT_EQ(structuresNamed(top(), name), 1u) << name;
  for (kldx::LightEx* light : {lightNamed("panel"), lightNamed("ball")}) {
    ASSERT_NE(light, nullptr);
    ASSERT_GE(light->instanceIndex, 0);
    EXPECT_TRUE(scene->removal.isBuiltInGeometry(top().getInstanceGeometry(light->instanceIndex))) << light->name.ptr();
  }
}

TEST_F(SceneLiveLinkCamerasTest, AReloadReportsTheHostsLightsOnceEachUnderTheirOwnPlugins) {
  MappedObjects listener;
  scene->liveLinkChanges = &listener;
  loadHostScene(3);
  // Cameras before the lamp take the ids of the nodes the reload clears.
  appendToHost("shots.klscene", hostCamera("shot0", 40) + "," + hostCamera("shot1", 50));
  listener.mapped.clear();
  loadHostScene(3, "", kIntoTheScene);
  kldx::LightEx* lamp = lightNamed("lamp");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(listener.mapped, (std::vector<MappedObjects::Mapped>{{lamp->id(), "lamp", lamp}}));
  scene->liveLinkChanges = nullptr;
}

// A clear (the open load) or a reload into the scene deletes the lights the
// live link 2 listener was told of, while the host's cameras move the lamp
// to another id: the next batch quiets and restores the listener, reaching
// none of the old lights, and the new lamp's edits travel back once.
class SceneLiveLinkListenerTest : public SceneLiveLinkCamerasTest, public ::testing::WithParamInterface<int32_t> {};

INSTANTIATE_TEST_SUITE_P(OpenOrIntoTheScene, SceneLiveLinkListenerTest,
                         ::testing::Values(kldx::Scene::LoadContext::kOpen, SceneLiveLinkCamerasTest::kIntoTheScene));

TEST_P(SceneLiveLinkListenerTest, ItLetsGoOfTheLightsAClearOrAReloadDeletes) {
  kldx::testing::RecordingSending sending;
  kldx::SettingsChangeListener listener(sending, *lookup);
  scene->liveLinkChanges = &listener;
  listener.start(kldx::SettingsChangeListener::kLights);
  loadHostScene(3);
  const kldx::MovableUID before = lightNamed("lamp")->id();
  appendToHost("shots.klscene", hostCamera("shot0", 40) + "," + hostCamera("shot1", 50));
  loadHostScene(3, "", GetParam());
  kldx::LightEx* lamp = lightNamed("lamp");
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(lamp->id(), before);
  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("sky"), 0, paramValue("intensity", KUtils::kParamFloat, 3.0f)));
  applyBatch();
  kldx::Variant brighter;
  brighter.setFloat(7.0f);
  lamp->intensity->setValue(brighter);
  EXPECT_EQ(sending.sentCount(), 1u);
  const auto* sent = sending.last<Morvo::LiveLink::UserLightChanged>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->object_name(), "lamp");
  scene->clear(kldx::Scene::kUsable);
  scene->liveLinkChanges = nullptr;
}

// A host's floor with fur standing on it: strands 2 long, 200 a face.
const char* const kHostFur = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "grey", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]},
    "face_mtlIDs": {"ints": [3, 5]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "grey"}}},
  {"type": "GeomHair", "name": "fuzz_hair", "params": {"mesh": {"plugin": "quad"}, "length_base": 2,
    "thickness_base": 0.2, "perFace": 200, "hair_knots": 4, "gravity_vector": {"vector": [0, 0, 0]}}},
  {"type": "Node", "name": "fuzz", "params": {"geometry": {"plugin": "fuzz_hair"}, "material": {"plugin": "grey"}}})";

// The scene's materials read their bitmaps into a texture manager of their
// own for this suite.
class SceneLiveLinkBitmapTest : public SceneLiveLinkRecordsTest {
 protected:
  void SetUp() override {
    SceneLiveLinkRecordsTest::SetUp();
    if (HasFatalFailure()) return;
    textures = std::make_unique<kldx::SceneTexturesAdapter>(devicePointers, &pool);
    texturedMaterials =
        std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, &textures->manager(), &graphs);
    hub.textureManager = textures.get();
    hub.materialManager = texturedMaterials.get();
  }
  void TearDown() override {
    if (scene) scene->clear(kldx::Scene::kUsable);
    hub.materialManager = materials.get();
    hub.textureManager = nullptr;
    texturedMaterials.reset();
    textures.reset();
    SceneLiveLinkRecordsTest::TearDown();
  }

  // The first byte of the slot's pixels once read; -1 without any.
  int pixel(int32_t slot) {
    textures->manager().waitForPluginLoads();
    textures->manager().loadPendingTextures(false, nullptr, nullptr);
    return textures->manager().withSlot(slot, [](const kldx::TextureManager::TextureSlot* s) {
      return s && s->data.pixels8.count() > 0 ? s->data.pixels8[0] : -1;
    });
  }

  std::unique_ptr<kldx::SceneTexturesAdapter> textures;
  std::unique_ptr<kldx::SceneMaterialsAdapter> texturedMaterials;
};

// A one-pixel bitmap "bytes" of grey `value`.
std::string bitmapText(int value) {
  return R"({"type": "RawBitmapBuffer", "name": "bytes", "params": {"pixels_type": 7, "width": 1, "height": 1,
      "pixels": {"ints": [)" + std::to_string(value) + "]}}}";
}

// A cube node 30 along x whose diffuse colour is `input`: the bitmap
// "bytes" of grey 9 through "bitmap_tex", and what `extra` adds between.
std::string texturedCubeText(const std::string& extra, const std::string& input) {
  return "," + bitmapText(9) + R"(,
    {"type": "TexBitmap", "name": "bitmap_tex", "params": {"bitmap": {"plugin": "bytes"}}})" + extra + R"(,
    {"type": "BRDFDiffuse", "name": "tex_brdf", "params": {"color_tex": {"plugin": ")" + input + R"("}}},
    {"type": "Node", "name": "textured", "params": {"geometry": {"plugin": "cube"}, "material": {"plugin": "tex_brdf"},
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 30,0,0]}}})";
}

TEST_F(SceneLiveLinkBitmapTest, ALoadedBitmapTheHostChangesIsReadAgainIntoItsSlot) {
  loadHostScene(2, texturedCubeText("", "bitmap_tex"));
  const kldx::PluginNode* recorded = record("bytes");
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->kind, kldx::kNodeBitmap);
  const int32_t slot = recorded->firstId;
  ASSERT_EQ(pixel(slot), 9);

  // The host's bitmap now holds 5 (its pixel list set in place, as the
  // change buffer cannot carry lists) and the change says so.
  Plugin* bytes = host->liveLinkScene().getKeloScene().findPlugin("bytes");
  ASSERT_NE(bytes, nullptr);
  KUtils::KeloPluginParameter* pixels = KUtils::getKeloPluginInterface(bytes)->getParameter("pixels");
  auto* settable = pixels ? static_cast<KUtils::KeloSettableParamInterface*>(
                                pixels->getInterface(KUtils::kSettableParamInterfaceId))
                          : nullptr;
  ASSERT_NE(settable, nullptr);
  settable->setInt(5, 0, 0.0);
  send(next().paramInt(plugin("bytes"), "width", 1));
  applyBatch();
  EXPECT_EQ(pixel(slot), 5);
}

TEST_F(SceneLiveLinkBitmapTest, AMaterialIsConvertedAgainWhenItsHostChangesATextureOfIt) {
  loadHostScene(2, texturedCubeText(R"(,
    {"type": "ColorCorrection", "name": "tint", "params": {"brightness": 0.2, "texture_map": {"plugin": "bitmap_tex"}}})",
                                    "tint"));
  const kldx::PluginNode* recorded = record("tex_brdf");
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->kind, kldx::kNodeMaterial);
  const int32_t id = recorded->firstId;
  kldx::MaterialManager* manager = scene->materialConverter();
  ASSERT_NE(manager, nullptr);
  const auto tint = [manager, id] {
    const kldx::HLSLBRDFData* brdf = manager->resolveBRDFData(id);
    return brdf ? brdf->texSlots[kldx::BRDFSlot::Diffuse].brightness : -1.0f;
  };
  ASSERT_NEAR(tint(), 0.2f, 1e-4f);
  const int32_t live = liveMaterials();

  // Only the texture changes: its material takes the new brightness in its
  // slot.
  send(next().change(kldx::AC_PARAMVALUE_CHANGED, plugin("tint"), 0, paramValue("brightness", KUtils::kParamFloat, 0.8f)));
  applyBatch();
  EXPECT_NEAR(tint(), 0.8f, 1e-4f);
  EXPECT_EQ(liveMaterials(), live);
}

class SceneLiveLinkFurTest : public SceneLiveLinkRecordsTest {
 protected:
  void remakeScene() override {
    makeReadyScene(8, 8);
    scene->createMainTopLevel();
  }
  // The fur grows its hair as the frame update lets it, and the top level
  // is built.
  void grow() {
    scene->frameUpdate.updateProceduralObjects(false);
    ASSERT_TRUE(buildLoadedStructures({}, top()));
  }
  // Whether a ray across the floor at height `z` hits anything.
  bool hitAcross(float z) {
    const kldx::GpuBufferRef& structure = top().deviceBuffers(0).kinds[0].structure;
    return structure && gpu::testing::traceRay(d3dDevice.get(), structure->resource->GetGPUVirtualAddress(),
                                               {-5.0f, 0.05f, z}, {1.0f, 0.0f, 0.0f})
                            .hit;
  }
};

TEST_F(SceneLiveLinkFurTest, AChangedFurNodeGrowsItsFurAgainFromTheHostsHair) {
  hostText = kHostFur;
  loadHostScene(3);
  const kldx::MovableUID node = scene->tree.findByFullName("fuzz");
  ASSERT_GE(node, 0);
  auto* fur = dynamic_cast<kldx::KeloFurEx*>(scene->tree.getObject(node));
  ASSERT_NE(fur, nullptr);
  grow();
  ASSERT_NE(fur->instances(), nullptr);
  EXPECT_TRUE(hitAcross(1.0f));
  EXPECT_FALSE(hitAcross(3.0f));

  // Longer strands, and the node shown again: the fur is read again.
  send(next()
           .change(kldx::AC_PARAMVALUE_CHANGED, plugin("fuzz_hair"), 0, paramValue("length_base", KUtils::kParamFloat, 4.0f))
           .paramInt(plugin("fuzz"), "visible", 1));
  applyBatch();
  EXPECT_EQ(scene->tree.getObject(node), fur);
  EXPECT_FLOAT_EQ(fur->length_base->value().asFloat(), 4.0f);
  grow();
  EXPECT_TRUE(hitAcross(3.0f));

  // Hidden: the fur is off and its hair goes.
  send(next().paramInt(plugin("fuzz"), "visible", 0));
  applyBatch();
  grow();
  EXPECT_FALSE(fur->enabled->value().asBool());
  EXPECT_FALSE(hitAcross(1.0f));
}

// A reload into the scene lets go of the fur's hair structures with the
// fur: the grown fur of the same host leaves as many structures as before.
TEST_F(SceneLiveLinkFurTest, AReloadLeavesNoHairStructureOfTheFurBefore) {
  const auto structures = [this] {
    size_t count = 0;
    for (int32_t mode = 0; mode < 4; ++mode) count += top().getBLASesOfUpdateMode(mode).size();
    return count;
  };
  hostText = kHostFur;
  loadHostScene(3);
  grow();
  ASSERT_TRUE(hitAcross(1.0f));
  const size_t grown = structures();
  const int32_t instances = top().liveInstanceCount();

  loadHostScene(3, "", SceneLiveLinkCamerasTest::kIntoTheScene);
  grow();
  EXPECT_TRUE(hitAcross(1.0f));
  EXPECT_EQ(structures(), grown);
  EXPECT_EQ(top().liveInstanceCount(), instances);
}

TEST_F(SceneLiveLinkFurTest, FurGrowsAgainOnTheMeshItsHostChanged) {
  hostText = kHostFur;
  loadHostScene(3);
  grow();
  ASSERT_TRUE(hitAcross(1.0f));

  // The host puts a floor 5 higher in the quad's place.
  const std::string raised = writeScene("raised.klscene", R"({"type": "GeomStaticMesh", "name": "raised", "params": {
      "vertices": {"vectors": [[-1,-1,5], [1,-1,5], [-1,1,5], [1,1,5]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]},
      "face_mtlIDs": {"ints": [3, 5]}}})");
  send(next().change(kldx::AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(raised)));
  applyBatch();
  const uint64_t moved = plugin("raised");
  std::vector<uint8_t> replaced;
  ChangeBufferBuilder::append(replaced, plugin("quad"));
  send(next().change(kldx::AC_PLUGIN_REPLACED, moved, 0, replaced).paramInt(moved, "dynamic_geometry", 0));
  applyBatch();
  grow();
  // The strands stand on the raised floor now, and no longer on the old one.
  EXPECT_FALSE(hitAcross(1.0f));
  EXPECT_TRUE(hitAcross(6.0f));
}

}  // namespace
}  // namespace kldx_test
