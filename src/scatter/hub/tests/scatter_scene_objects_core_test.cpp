// Scatter objects in the program's scene on the software GPU: the sample's
// boxes reach the top level in the scene's frame, a scene file's references
// become the object's links, new objects take their version's defaults,
// and light models give light copies.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/kldx_graph.h"
#include "hub_fixture.h"
#include "kldx/accel/blas_triangle_iterator.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_property.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/hub/scatter_hub_services.h"
#include "scatter/object/scatter_input_gathering.h"
#include "scatter/object/scatter_object.h"
#include "scatter/props/harnel_property_conversion.h"
#include "harnel/generic_object.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

using kldx::Graph;
using kldx::ScatterObject;

class ScatterSceneObjectsTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(kldx::withScatter(kldx::defaultHubServices()));
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(32, 24, false);
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    ASSERT_TRUE(core);
  }
  void TearDown() override {
    core.reset();
    std::filesystem::remove_all(folder);
    HubTest::TearDown();
  }

  kldx::SceneRenderingAdapter& sceneAdapter() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene); }
  kldx::Scene& scene() { return sceneAdapter().scene(); }
  kldx::TLASWrapper& topLevel() { return *scene().loadStructures; }
  // The engine's generation for the object as it stands, which its last
  // update placed: the object keeps no engine between updates. Held until
  // the next call.
  const Harnel::Scatter::IScatterCore* generation(ScatterObject& object) {
    kldx::GatheredScatterInput gathered = kldx::gatherScatterInput(object, scene().scatters);
    generated_ = Harnel::Scatter::createScatterCore();
    if (!generated_) return nullptr;
    for (const auto& [instanceId, transform] : gathered.overrides) generated_->setInstanceOverride(instanceId, transform);
    generated_->generate(std::move(gathered.input), [] { return true; });
    return generated_.get();
  }

  // The transform settings of the object's properties, with which the
  // engine gives each copy's transform.
  static Harnel::Scatter::TransformsCachedConfig transformsOf(ScatterObject& object) {
    Harnel::Scatter::UserConfigData settings;
    Harnel::GenericObject view = Harnel::GenericObject::of(settings);
    kldx::copyPropertiesToHarnelDataObject(view, *object.properties());
    return Harnel::Scatter::makeTransformsCachedConfig(settings.transforms);
  }

  // Loads a scene file made of the units plug-in (z up unless `yUp`) and
  // `plugins`.
  void load(const std::string& plugins, bool yUp = false) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / ("scene" + std::to_string(++loads) + ".klscene");
    std::ofstream(path) << R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": )"
                        << (yUp ? "[0, 1, 0]" : "[0, 0, 1]") << "}}},\n"
                        << plugins << "\n]}\n";
    ASSERT_TRUE(core->loadScene(path.c_str(), -1, {}));
  }
  ScatterObject* scatterObject(int which = 0) {
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id) {
      auto* object = dynamic_cast<ScatterObject*>(scene().tree.getObject(id));
      if (object && which-- == 0) return object;
    }
    return nullptr;
  }
  kldx::MovableUID node(const char* name) { return scene().tree.findByFullName(name); }
  // The sources of the object's `slot`, in the graph's order.
  std::vector<kldx::MovableUID> linked(const ScatterObject& object, const char* slot) {
    std::vector<kldx::MovableUID> sources;
    Graph::ConnectionIterator it(scene().nodeGraph, {Graph::kMovable, object.id(), slot}, Graph::kIn, false);
    while (const Graph::Connection* c = it.next()) sources.push_back(c->key.out.nodeId);
    return sources;
  }
  static std::vector<int32_t> placed(const ScatterObject& object, bool lights) {
    std::vector<int32_t> ids;
    for (const kldx::InstanceRecord* r = object.instances(); r; r = r->next) {
      const int32_t id = lights ? r->lightIndex : r->instanceId;
      if (id >= 0) ids.push_back(id);
    }
    return ids;
  }

  std::unique_ptr<kldx::TirselCore> core;
  Harnel::SharedPtr<Harnel::Scatter::IScatterCore> generated_;
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("scatter_objects_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  int loads = 0;
};

// Meshes named "ground" (a 10 x 10 plane at z 0) and "stone" (a box).
constexpr const char* kMeshes = R"(
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-1, -1, 0], [1, -1, 0], [-1, 1, 0], [1, 1, 0], [-1, -1, 1], [1, -1, 1], [-1, 1, 1], [1, 1, 1]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]}}},
{"type": "BRDFDiffuse", "name": "paint", "params": {}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}}},
{"type": "Node", "name": "stone", "params": {"geometry": {"plugin": "box"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 20, 0, 0]}}},
{"type": "Node", "name": "pebble", "params": {"geometry": {"plugin": "box"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 30, 0, 0]}}},)";

std::string withScatter(const std::string& params, const std::string& more = "") {
  return std::string(kMeshes) + more + R"({"type": "GeomScatter", "name": "scatter", "params": {)" + params + R"(}},
{"type": "GeomInstancer", "name": "scatterInstancer", "params": {"instances_generator": {"plugin": "scatter"}}},
{"type": "Node", "name": "scatterNode", "params": {"geometry": {"plugin": "scatterInstancer"}}})";
}

// `copies` stones scattered at random on the ground, seed 7.
std::string stonesOnTheGround(int32_t copies) {
  return withScatter(R"("instance_count_limit": 2000000, "targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]},
    "scatter_type": 1, "seed": 7, "surface_scatter_mode": 0, "surface_random_count": )" +
                     std::to_string(copies));
}

// S⁻¹·E·S written out: the engine's (x, y, z) is the scene's (x, -z, y).
KUtils::Transform expectedSceneTransform(const Harnel::AffineTm& e) {
  const auto at = [&](int r, int c) { return e.rows[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
  // Scene axis k in the engine: x -> x, y -> z, z -> -y.
  const int axis[3] = {0, 2, 1};
  const float sign[3] = {1, 1, -1};
  KUtils::Transform t{KUtils::Matrix::identity(), {}};
  float m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = sign[r] * sign[c] * at(axis[r], axis[c]);
  for (int c = 0; c < 3; ++c) t.m[c] = {m[0][c], m[1][c], m[2][c]};
  t.offset = {at(0, 3), at(2, 3), -at(1, 3)};
  return t;
}

TEST_F(ScatterSceneObjectsTest, TheSamplesBoxesStandOnItsYUpGroundInTheTopLevel) {
  ASSERT_TRUE(core->loadScene(SCATTER_SAMPLE, -1, {}));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  const int32_t before = topLevel().liveInstanceCount();
  ASSERT_TRUE(scene().frameUpdate.updateProceduralObjects(false));
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  const int32_t n = engine->getInstanceCount();
  EXPECT_EQ(n, 120);
  // One top-level instance per generated instance.
  const std::vector<int32_t> instances = placed(*scatter, false);
  EXPECT_EQ(static_cast<int32_t>(instances.size()), n);
  EXPECT_EQ(topLevel().liveInstanceCount(), before + n);

  // Every copy is E seen through the axis swap, upright on the y = 0 ground.
  const Harnel::Scatter::TransformsCachedConfig transforms = transformsOf(*scatter);
  std::vector<KUtils::Transform> engineWorld;
  for (int32_t l = 0; l < n; ++l) engineWorld.push_back(expectedSceneTransform(engine->getInstanceInfo(l, transforms).transform));
  int matched = 0;
  for (const int32_t instance : instances) {
    KUtils::Transform world;
    ASSERT_TRUE(topLevel().getInstanceWorldTransform(instance, world));
    EXPECT_NEAR(world.offset.y, 0.0f, 1e-4f);
    EXPECT_LE(std::fabs(world.offset.x), 6.0f + 1e-4f);
    EXPECT_LE(std::fabs(world.offset.z), 6.0f + 1e-4f);
    EXPECT_NEAR(world.m[1].y, 1.0f, 1e-4f);  // the box's up stays the scene's up
    for (const KUtils::Transform& expected : engineWorld) {
      if (std::fabs(expected.offset.x - world.offset.x) < 1e-4f && std::fabs(expected.offset.z - world.offset.z) < 1e-4f &&
          std::fabs(expected.m[0].x - world.m[0].x) < 1e-4f && std::fabs(expected.m[0].z - world.m[0].z) < 1e-4f) {
        ++matched;
        break;
      }
    }
  }
  EXPECT_EQ(matched, n);

  // Moving the scatter object alone leaves its copies; a property change
  // makes new ones; switching it off takes them all away.
  scene().onMovableObjectChanged(scatter->id(), kldx::ChangeBits::kTransform);
  scene().frameUpdate.updateProceduralObjects(false);
  EXPECT_EQ(placed(*scatter, false), instances);
  // Moving the linked ground up by 2 reaches the scatter: its copies follow.
  const int32_t groundInstance = scene().tree.getInstanceId(node("ground"));
  ASSERT_GE(groundInstance, 0);
  topLevel().setInstanceTransform(groundInstance, {KUtils::Matrix::identity(), {0, 2, 0}});
  scene().onMovableObjectChanged(node("ground"), kldx::ChangeBits::kTransform);
  scene().frameUpdate.updateProceduralObjects(false);
  const std::vector<int32_t> raised = placed(*scatter, false);
  ASSERT_EQ(static_cast<int32_t>(raised.size()), n);
  for (const int32_t instance : raised) {
    KUtils::Transform world;
    ASSERT_TRUE(topLevel().getInstanceWorldTransform(instance, world));
    EXPECT_NEAR(world.offset.y, 2.0f, 1e-4f);
  }
  scatter->properties()->find("common.seed")->setValue(kldx::Variant(int32_t{8}));
  scene().frameUpdate.updateProceduralObjects(false);
  EXPECT_EQ(static_cast<int32_t>(placed(*scatter, false).size()), n);
  EXPECT_EQ(topLevel().liveInstanceCount(), before + n);
  scatter->slots().enabled->setValue(kldx::Variant(false));
  scene().frameUpdate.updateProceduralObjects(false);
  EXPECT_TRUE(placed(*scatter, false).empty());
  EXPECT_EQ(topLevel().liveInstanceCount(), before);
}

// Copies in many batches of placement, regenerated into the slots the
// first generation's copies gave back: every one is in the top level, an
// instance of its model's structure where the engine puts it, with the
// engine's id. (A million take 14 s here under the sanitizers; the
// regeneration bench places a million.)
TEST_F(ScatterSceneObjectsTest, ManyRegeneratedCopiesAreAllInTheTopLevelWhereTheEnginePutsThem) {
  constexpr int32_t kCopies = 100000;
  load(stonesOnTheGround(kCopies), true);
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  const int32_t before = topLevel().liveInstanceCount();
  ASSERT_TRUE(scene().frameUpdate.updateProceduralObjects(false));
  scatter->properties()->find("common.seed")->setValue(kldx::Variant(int32_t{8}));
  ASSERT_TRUE(scene().frameUpdate.updateProceduralObjects(false));
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->getInstanceCount(), kCopies);
  // The object's records come newest first.
  std::vector<int32_t> instances = placed(*scatter, false);
  std::reverse(instances.begin(), instances.end());
  ASSERT_EQ(static_cast<int32_t>(instances.size()), kCopies);
  EXPECT_EQ(topLevel().liveInstanceCount(), before + kCopies);
  const kldx::BLASWrapper* stone = topLevel().getInstanceGeometry(scene().tree.getInstanceId(node("stone")));
  ASSERT_NE(stone, nullptr);
  // The stone and the pebble share the box.
  EXPECT_EQ(topLevel().getBLASInstanceCount(stone), 2 + kCopies);

  const Harnel::Scatter::TransformsCachedConfig transforms = transformsOf(*scatter);
  const auto near = [](const KUtils::Vector& a, const KUtils::Vector& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
  };
  int32_t elsewhere = 0, firstElsewhere = -1;
  for (int32_t l = 0; l < kCopies; ++l) {
    const Harnel::Scatter::InstanceInfo info = engine->getInstanceInfo(l, transforms);
    const KUtils::Transform expected = expectedSceneTransform(info.transform);
    const kldx::TLASInstance* copy = topLevel().getInstance(instances[static_cast<size_t>(l)]);
    KUtils::Transform world;
    const bool there = copy && copy->entry->blas.get() == stone &&
                       copy->instancerId == static_cast<int32_t>(static_cast<uint32_t>(info.id)) &&
                       topLevel().getInstanceWorldTransform(instances[static_cast<size_t>(l)], world) &&
                       near(world.offset, expected.offset) && near(world.m[0], expected.m[0]) &&
                       near(world.m[1], expected.m[1]) && near(world.m[2], expected.m[2]);
    if (!there && elsewhere++ == 0) firstElsewhere = l;
  }
  EXPECT_EQ(elsewhere, 0) << "the first copy not where the engine puts it: " << firstElsewhere;
}

// More copies than are given back on a thread of their own: each
// regeneration releases the last one's copies on that thread while the
// engine generates on this one, and each engine is freed on a thread once
// its copies are placed (the next update waits for it). The top level then
// holds the last generation's copies alone, with the engine's ids, and
// nothing of the scatter once it is switched off.
// oneTBB's parallel loops run on their calling threads here: its workers
// take chunks over inside the system's uninstrumented library, which
// ThreadSanitizer reads as a race on every chunk taken, while the releasing
// thread meets the generation's reads and writes on whichever thread they
// run.
class ScatterSceneReleaseConcurrency : public ScatterSceneObjectsTest {
 protected:
  const tbb::global_control callersOnly_{tbb::global_control::max_allowed_parallelism, 1};
};

TEST_F(ScatterSceneReleaseConcurrency, CopiesReleasedWhileTheNextGenerationRunsLeaveOnlyTheNewOnes) {
  constexpr int32_t kCopies = 60000;
  load(stonesOnTheGround(kCopies), true);
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  const int32_t before = topLevel().liveInstanceCount();
  const kldx::BLASWrapper* stone = topLevel().getInstanceGeometry(scene().tree.getInstanceId(node("stone")));
  ASSERT_NE(stone, nullptr);
  for (const int32_t seed : {7, 8, 9}) {
    if (seed != 7) scatter->properties()->find("common.seed")->setValue(kldx::Variant(seed));
    ASSERT_TRUE(scene().frameUpdate.updateProceduralObjects(false)) << "seed " << seed;
    EXPECT_EQ(static_cast<int32_t>(placed(*scatter, false).size()), kCopies) << "seed " << seed;
    EXPECT_EQ(topLevel().liveInstanceCount(), before + kCopies) << "seed " << seed;
    // The stone and the pebble share the box.
    EXPECT_EQ(topLevel().getBLASInstanceCount(stone), 2 + kCopies) << "seed " << seed;
  }
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->getInstanceCount(), kCopies);
  const Harnel::Scatter::TransformsCachedConfig transforms = transformsOf(*scatter);
  std::vector<int32_t> expected, found;
  for (int32_t l = 0; l < kCopies; ++l)
    expected.push_back(static_cast<int32_t>(static_cast<uint32_t>(engine->getInstanceInfo(l, transforms).id)));
  for (const int32_t instance : placed(*scatter, false)) {
    const kldx::TLASInstance* copy = topLevel().getInstance(instance);
    ASSERT_NE(copy, nullptr) << instance;
    EXPECT_EQ(copy->entry->blas.get(), stone) << instance;
    found.push_back(copy->instancerId);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);

  scatter->slots().enabled->setValue(kldx::Variant(false));
  scene().frameUpdate.updateProceduralObjects(false);
  EXPECT_TRUE(placed(*scatter, false).empty());
  EXPECT_EQ(topLevel().liveInstanceCount(), before);
  EXPECT_EQ(topLevel().getBLASInstanceCount(stone), 2);
}

TEST_F(ScatterSceneObjectsTest, AFilesInstanceLimitIsHeldToTheProgramsCeiling) {
  ASSERT_TRUE(core->loadScene(SCATTER_SCENE, -1, {}));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  EXPECT_EQ(scatter->properties()->find("common.instanceCountLimit")->value().asInt(), 150000000);
  scene().frameUpdate.updateProceduralObjects(false);
  const auto* engine = dynamic_cast<const Harnel::Scatter::ScatterCore*>(generation(*scatter));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->config().instanceCountLimit, kldx::kScatterInstanceCeiling);
}

TEST_F(ScatterSceneObjectsTest, TheFilesReferencesBecomeLinksWithTheirOwnListEntries) {
  // "paint" is no scene object; "stone" is listed twice; the spline shape
  // has a single vertex.
  load(withScatter(R"("targets": {"plugins": ["ground", "paint", "stone", "ground"]},
    "target_factors": {"floats": [0.1, 0.2, 0.3, 0.4]},
    "models": {"plugins": ["stone", "paint", "pebble", "stone"]},
    "model_frequencies": {"floats": [1, 2, 3, 4]}, "model_parents": {"ints": [-1, 0, 1, 0]},
    "area_modifiers_vertices": {"vectors": [[0, 0, 5], [1, 0, 5], [1, 1, 5], [0, 1, 5], [2, 2, 0], [3, 2, 0], [3, 3, 0]]},
    "area_modifiers_vertex_counts": {"ints": [4, 3]},
    "area_modifiers": {"plugins": ["pebble", "dot", "ground"]},
    "area_modifiers_operation": {"ints": [1, 0, 0, 0, 1]}, "area_modifiers_falloff_near": {"floats": [5]},
    "look_at_target": {"plugin": "stone"})",
                   R"({"type": "GeomScatterSpline", "name": "dot", "params": {"vertices": {"vectors": [[0, 0, 0]]}}},)"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  const kldx::MovableUID ground = node("ground"), stone = node("stone"), pebble = node("pebble");
  EXPECT_EQ(linked(*scatter, "targets"), (std::vector<kldx::MovableUID>{ground, stone}));
  EXPECT_EQ(linked(*scatter, "models"), (std::vector<kldx::MovableUID>{stone, pebble}));
  EXPECT_EQ(linked(*scatter, "area_inc"), (std::vector<kldx::MovableUID>{pebble}));
  EXPECT_EQ(linked(*scatter, "area_exc"), (std::vector<kldx::MovableUID>{ground}));
  EXPECT_EQ(linked(*scatter, "look_at"), (std::vector<kldx::MovableUID>{stone}));

  const kldx::ScatterFileData& data = scatter->fileData();
  ASSERT_EQ(data.targetFactors.count(), 2);
  EXPECT_FLOAT_EQ(data.targetFactors[0], 0.1f);
  EXPECT_FLOAT_EQ(data.targetFactors[1], 0.3f);
  ASSERT_EQ(data.modelFrequencies.count(), 2);
  EXPECT_FLOAT_EQ(data.modelFrequencies[1], 3.0f);
  // Pebble's parent was the entry that is no scene object.
  ASSERT_EQ(data.modelParents.count(), 2);
  EXPECT_EQ(data.modelParents[0], -1);
  EXPECT_EQ(data.modelParents[1], -1);
  // Two polygons of the file: the one operation given, then the defaults
  // (z up: axis 2).
  ASSERT_EQ(data.areaSettings.size(), 2u);
  EXPECT_EQ(data.areaSettings[0].operation, 1);
  EXPECT_FLOAT_EQ(data.areaSettings[0].nearFalloff, 5.0f);
  EXPECT_EQ(data.areaSettings[1].operation, 0);
  EXPECT_EQ(data.areaSettings[1].axis, 2);
  EXPECT_FLOAT_EQ(data.areaSettings[1].scale, 1.0f);
  EXPECT_EQ(data.includeSettings.size(), 1u);
  ASSERT_EQ(data.excludeSettings.size(), 1u);
  EXPECT_EQ(data.excludeSettings[0].operation, 1);
  EXPECT_TRUE(data.splineAreaSettings.empty());
  EXPECT_EQ(data.splineAreaVertexCounts.count(), 0);
  // Loading set include-children whatever its declared default.
  EXPECT_TRUE(scatter->slots().includeChildrenOfModels->value().asBool());
}

TEST_F(ScatterSceneObjectsTest, ModelParentsClosingACycleBecomeNone) {
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone", "pebble"]},
    "model_parents": {"ints": [1, 0]})"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  const kldx::ScatterFileData& data = scatter->fileData();
  ASSERT_EQ(data.modelParents.count(), 2);
  EXPECT_EQ(data.modelParents[0], -1);
  EXPECT_EQ(data.modelParents[1], 0);
  // A program link ahead of the file's takes no file entry: the file's
  // parent names pebble's model after stone's.
  scene().nodeGraph.connect({Graph::kMovable, node("ground"), nullptr}, {Graph::kMovable, scatter->id(), "models"},
                            Graph::kFlagProgram);
  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->getModelCount(), 3);
  std::vector<int64_t> nodes;
  for (int32_t m = 0; m < 3; ++m) nodes.push_back(engine->getModelData(m)->nodeId);
  const auto indexOf = [&](kldx::MovableUID id) { return std::find(nodes.begin(), nodes.end(), id) - nodes.begin(); };
  const Harnel::Scatter::ModelData* pebble = engine->getModelData(static_cast<int32_t>(indexOf(node("pebble"))));
  ASSERT_TRUE(pebble->linkedTo);
  EXPECT_EQ(*pebble->linkedTo, indexOf(node("stone")));
  EXPECT_FALSE(engine->getModelData(static_cast<int32_t>(indexOf(node("stone"))))->linkedTo);
  // The generation ends and places copies.
  EXPECT_GT(placed(*scatter, false).size(), 0u);
}

TEST_F(ScatterSceneObjectsTest, CopiesAlongTheFilesSplineStandWhereItsTransformPutsIt) {
  // A spline of 8 units along x, placed 3 units along y; a second of one
  // point is no spline.
  load(withScatter(R"("models": {"plugins": ["stone"]}, "scatter_type": 0, "spline_spacing": 1.0,
    "spline_vertices": {"vectors": [[-4, 0, 0], [4, 0, 0], [9, 9, 9]]}, "spline_vertex_counts": {"ints": [2, 1]},
    "spline_transforms": {"transforms": [[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0], [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]]})"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  // The lists outlive the scene file's plug-ins.
  ASSERT_EQ(scatter->fileData().splineVertexCounts.count(), 2);
  EXPECT_EQ(scatter->fileData().splineVertexCounts[0], 2);
  const std::vector<int32_t> instances = placed(*scatter, false);
  EXPECT_GE(instances.size(), 8u);
  EXPECT_LE(instances.size(), 10u);
  for (const int32_t instance : instances) {
    KUtils::Transform world;
    ASSERT_TRUE(topLevel().getInstanceWorldTransform(instance, world));
    EXPECT_NEAR(world.offset.y, 3.0f, 1e-4f);
    EXPECT_NEAR(world.offset.z, 0.0f, 1e-4f);
    EXPECT_LE(std::fabs(world.offset.x), 4.0f + 1e-4f);
  }
}

TEST_F(ScatterSceneObjectsTest, ANewScatterTakesTheDefaultsOfVersionOne) {
  load(std::string(kMeshes) + R"({"type": "BRDFDiffuse", "name": "unused", "params": {}})");

  kldx::SceneEditRole& edits = sceneAdapter().edits();
  const int32_t made = edits.createObject(kldx::ObjectKind::kScatter, "made");
  ASSERT_GE(made, 0);
  auto* scatter = dynamic_cast<ScatterObject*>(scene().tree.getObject(made));
  ASSERT_NE(scatter, nullptr);
  const kldx::ScatterPropertySlots& slots = scatter->slots();
  EXPECT_EQ(slots.version->value().asInt(), 1);
  EXPECT_TRUE(slots.version->flags() & kldx::Property::Modified);
  EXPECT_TRUE(slots.includeChildrenOfModels->value().asBool());
  EXPECT_FALSE(slots.rotationPreserve->value().asBool());
  EXPECT_FALSE(slots.scalePreserve->value().asBool());
  EXPECT_EQ(slots.targetsTangentMode->value().asInt(), 1);

  // Loaded settings: only those the file did not give take the defaults.
  auto* loaded = dynamic_cast<ScatterObject*>(scatter->clone(-1, -1, false));
  ASSERT_NE(loaded, nullptr);
  loaded->slots().scalePreserve->setValue(kldx::Variant(true));
  loaded->slots().scalePreserve->setFlags(kldx::Property::Modified | kldx::Property::Active);
  loaded->slots().rotationPreserve->setValue(kldx::Variant(true));
  loaded->slots().rotationPreserve->setFlags(kldx::Property::Active);
  loaded->onPropertiesLoaded();
  EXPECT_TRUE(loaded->slots().scalePreserve->value().asBool());
  EXPECT_FALSE(loaded->slots().rotationPreserve->value().asBool());
  delete loaded;

  // Linked in the program and regenerated: stones over the ground.
  scene().nodeGraph.connect({Graph::kMovable, node("ground"), nullptr}, {Graph::kMovable, made, "targets"},
                            Graph::kFlagProgram);
  scene().nodeGraph.connect({Graph::kMovable, node("stone"), nullptr}, {Graph::kMovable, made, "models"},
                            Graph::kFlagProgram);
  scatter->properties()->find("common.scatteringSelection")->setValue(kldx::Variant(int32_t{66}));
  scatter->properties()->find("surfaceScattering.mode")->setValue(kldx::Variant(int32_t{26}));
  scatter->properties()->find("surfaceScattering.randomScattering.instanceCount")->setValue(kldx::Variant(int32_t{25}));
  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(placed(*scatter, false).size(), 25u);
}

TEST_F(ScatterSceneObjectsTest, AClonesSeedDiffersAndOnlyProgramLinksFollowIt) {
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "seed": 31999)"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  scene().nodeGraph.connect({Graph::kMovable, node("pebble"), nullptr}, {Graph::kMovable, scatter->id(), "models"},
                            Graph::kFlagProgram);
  const int32_t target = sceneAdapter().edits().addEmptyObject("copy");
  ASSERT_GE(target, 0);
  for (const bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    auto* copy = dynamic_cast<ScatterObject*>(scatter->clone(target, -1, flagged));
    ASSERT_NE(copy, nullptr);
    const int32_t seed = copy->properties()->find("common.seed")->value().asInt();
    EXPECT_GE(seed, 0);
    EXPECT_LT(seed, 32000);
    EXPECT_EQ(linked(*copy, "models"), flagged ? (std::vector<kldx::MovableUID>{node("stone"), node("pebble")})
                                               : (std::vector<kldx::MovableUID>{node("pebble")}));
    EXPECT_EQ(copy->fileData().flipAxis, scatter->fileData().flipAxis);
    scene().nodeGraph.disconnectNode({Graph::kMovable, target}, Graph::kIn);
    delete copy;
  }
}

TEST_F(ScatterSceneObjectsTest, ASphereLightModelGivesLightCopiesAndAnInfiniteLightNothing) {
  const std::string lights = R"(
{"type": "LightSphere", "name": "bulb", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3]}, "radius": 0.2}},
{"type": "LightDirect", "name": "sun", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 9]}}},)";
  // A direct light shines from infinitely far: it is a model but no copy
  // of it is made.
  for (const char* model : {"bulb", "sun"}) {
    SCOPED_TRACE(model);
    load(withScatter(std::string(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": [")") + model +
                         R"("]}, "scatter_type": 1, "surface_scatter_mode": 0, "surface_random_count": 7)",
                     lights));
    ScatterObject* scatter = scatterObject();
    ASSERT_NE(scatter, nullptr);
    ASSERT_EQ(linked(*scatter, "models").size(), 1u);
    scene().frameUpdate.updateProceduralObjects(false);
    const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getInstanceCount(), 7);
    EXPECT_TRUE(placed(*scatter, false).empty());
    EXPECT_EQ(placed(*scatter, true).size(), std::string(model) == "bulb" ? 7u : 0u);
    // Each copy's body is its own light's: its flags name the copy's
    // record, not the source's.
    kldx::SceneLightSet* lights = scene().ownLights();
    ASSERT_NE(lights, nullptr);
    lights->updateGPULights(true);
    for (const int32_t slot : placed(*scatter, true)) {
      const kldx::LightEx* copy = lights->lightAt(slot);
      ASSERT_NE(copy, nullptr);
      ASSERT_GE(copy->instanceIndex, 0);
      ASSERT_GE(copy->gpuLightIndex, 0);
      const uint32_t flags = topLevel().getInstance(copy->instanceIndex)->flags;
      EXPECT_EQ(flags & 0xffffffu, static_cast<uint32_t>(copy->gpuLightIndex));
    }
  }
}

TEST_F(ScatterSceneObjectsTest, EdgeTrimmingGivesModelsTheirTrianglesPieces) {
  for (const bool trimming : {false, true}) {
    SCOPED_TRACE(trimming);
    load(withScatter(std::string(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]})")));
    ScatterObject* scatter = scatterObject();
    ASSERT_NE(scatter, nullptr);
    scatter->slots().edgeTrimmingEnabled->setValue(kldx::Variant(trimming));
    scene().frameUpdate.updateProceduralObjects(false);
    const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->getModelCount(), 1);
    // The box is one piece of twelve triangles.
    const Harnel::Scatter::ModelData& model = *engine->getModelData(0);
    EXPECT_EQ(model.elements, trimming ? std::vector<int32_t>(12, 0) : std::vector<int32_t>{});
    // The piece's place in the model, which trimming tests against the
    // target's edges.
    EXPECT_EQ(model.elementTrimming, trimming);
    ASSERT_EQ(model.elementPositions.size(), trimming ? 1u : 0u);
    if (trimming) {
      const Harnel::Pos& centre = model.elementPositions[0];
      EXPECT_NEAR(centre.x, 0.0f, 0.2f);
      EXPECT_NEAR(centre.y, 0.0f, 0.2f);
      EXPECT_GT(centre.z, 0.0f);
      EXPECT_LT(centre.z, 1.0f);
    }
  }
}

// A model of two boxes two units apart scattered over the ground with edge
// trimming: copies near the ground's edges lose the box that overhangs it,
// so some copies carry a triangle mask and the others none.
TEST_F(ScatterSceneObjectsTest, EdgeTrimmingMasksTheOverhangingPieceOfCopiesNearTheEdge) {
  const std::string pair = R"(
{"type": "GeomStaticMesh", "name": "pair_mesh", "params": {"vertices": {"vectors": [[-1.2, -0.2, 0], [-0.8, -0.2, 0], [-1.2, 0.2, 0], [-0.8, 0.2, 0], [-1.2, -0.2, 0.4], [-0.8, -0.2, 0.4], [-1.2, 0.2, 0.4], [-0.8, 0.2, 0.4], [0.8, -0.2, 0], [1.2, -0.2, 0], [0.8, 0.2, 0], [1.2, 0.2, 0], [0.8, -0.2, 0.4], [1.2, -0.2, 0.4], [0.8, 0.2, 0.4], [1.2, 0.2, 0.4]]}, "faces": {"ints": [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 8, 10, 11, 8, 11, 9, 12, 13, 15, 12, 15, 14, 8, 9, 13, 8, 13, 12, 10, 14, 15, 10, 15, 11, 8, 12, 14, 8, 14, 10, 9, 11, 15, 9, 15, 13]}}},
{"type": "Node", "name": "pair", "params": {"geometry": {"plugin": "pair_mesh"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 40]}}},)";
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["pair"]}, "scatter_type": 1,
    "surface_scatter_mode": 0, "surface_random_count": 200, "edge_trimming_enabled": 1)",
                   pair));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->getModelData(0)->elementPositions.size(), 2u);
  // A copy that loses both boxes (turned across a corner) is not placed.
  const std::vector<int32_t> copies = placed(*scatter, false);
  EXPECT_LE(static_cast<int32_t>(copies.size()), engine->getInstanceCount());
  EXPECT_GT(static_cast<int32_t>(copies.size()), engine->getInstanceCount() - 20);
  int masked = 0;
  for (const int32_t instance : copies) masked += topLevel().getInstance(instance)->hasFaceVisibility() ? 1 : 0;
  // About a fifth of the ground lies within a unit of its left or right edge.
  EXPECT_GT(masked, 10);
  EXPECT_LT(masked, 100);

  // With a second geometry the masks cover both, the second's triangles
  // numbered after the first's: some copies still lose a piece.
  kldx::BLASWrapper* structure = topLevel().getInstanceGeometry(scene().tree.getInstanceId(node("pair")));
  ASSERT_NE(structure, nullptr);
  structure->addCubeGeometry(0.1f);
  scene().onMovableObjectChanged(node("pair"), kldx::ChangeBits::kGeometry);
  scene().frameUpdate.updateProceduralObjects(false);
  engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->getModelData(0)->elementPositions.size(), 3u);
  int maskedTwice = 0;
  for (const int32_t instance : placed(*scatter, false)) {
    maskedTwice += topLevel().getInstance(instance)->hasFaceVisibility() ? 1 : 0;
  }
  EXPECT_GT(maskedTwice, 10);
  std::vector<int32_t> firsts;
  kldx::BLASTriangleIterator it(*structure);
  while (it.next()) firsts.push_back(it.geometry->constants.firstTriangle);
  EXPECT_EQ(firsts, (std::vector<int32_t>{0, 24}));
}

TEST_F(ScatterSceneObjectsTest, ADecalModelGivesDecalInstances) {
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["sticker"]}, "scatter_type": 1,
    "surface_scatter_mode": 0, "surface_random_count": 5)",
                   R"({"type": "KeloDecal", "name": "sticker", "params": {"width": 1, "length": 1, "height": 1,
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 40, 0, 0]}}},)"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  ASSERT_EQ(linked(*scatter, "models").size(), 1u);
  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(placed(*scatter, false).size(), 5u);
  // The model's box is the decal's 1 x 1 x 1 projection box, not a point.
  const Harnel::Scatter::ModelData& model = *engine->getModelData(0);
  EXPECT_NEAR(model.boundsMax.x - model.boundsMin.x, 1.0f, 1e-5f);
  EXPECT_NEAR(model.boundsMax.y - model.boundsMin.y, 1.0f, 1e-5f);
  EXPECT_NEAR(model.boundsMax.z - model.boundsMin.z, 1.0f, 1e-5f);
  // Switched off, its five decal instances go and the decal's own stays.
  const int32_t with = topLevel().liveInstanceCount();
  scatter->slots().enabled->setValue(kldx::Variant(false));
  scene().frameUpdate.updateProceduralObjects(false);
  EXPECT_TRUE(placed(*scatter, false).empty());
  EXPECT_EQ(topLevel().liveInstanceCount(), with - 5);
}

// The file's area polygon over the ground's left half and a linked area
// object over its upper right quarter, both excluding: the engine gets
// both modifiers, and no copy stands inside either.
TEST_F(ScatterSceneObjectsTest, AreaPolygonsAndAreaObjectsExcludeTheirRegions) {
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "scatter_type": 1,
    "surface_scatter_mode": 0, "surface_random_count": 400,
    "area_modifiers_vertices": {"vectors": [[-6, -6, 3], [0, -6, 3], [0, 6, 3], [-6, 6, 3], [-6, -6, 3]]},
    "area_modifiers_vertex_counts": {"ints": [5]}, "area_modifiers": {"plugins": ["pond"]},
    "area_modifiers_operation": {"ints": [1, 1]}, "area_modifiers_axis": {"ints": [2, 2]})",
                   R"({"type": "Node", "name": "pond", "params": {"geometry": {"plugin": "plane"},
    "transform": {"transform": [0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5, 2.5, 2.5, 0]}}},)"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  EXPECT_EQ(linked(*scatter, "area_exc"), std::vector<kldx::MovableUID>{node("pond")});

  const kldx::GatheredScatterInput gathered = kldx::gatherScatterInput(*scatter, scene().scatters);
  ASSERT_EQ(gathered.input.meshModifiers.size(), 2u);
  for (const Harnel::Scatter::MeshModifier& m : gathered.input.meshModifiers) {
    EXPECT_EQ(m.operation, 1);
    EXPECT_EQ(m.axis, 2);
    EXPECT_EQ(m.triangles.size(), 2u);
  }
  // The polygon lies on z = 0 whatever its height; the object where it
  // stands.
  for (const Harnel::Pos& p : gathered.input.meshModifiers[0].triangles[0].geometry.positions) EXPECT_EQ(p.z, 0.0f);
  for (const Harnel::Pos& p : gathered.input.meshModifiers[1].triangles[0].geometry.positions) {
    EXPECT_GE(p.x, -1e-5f);
    EXPECT_GE(p.y, -1e-5f);
  }

  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  const int32_t n = engine->getInstanceCount();
  // About a quarter of the ground is left.
  EXPECT_GT(n, 40);
  EXPECT_LT(n, 160);
  const Harnel::Scatter::TransformsCachedConfig transforms =
      Harnel::Scatter::makeTransformsCachedConfig(Harnel::Scatter::UserConfigData{}.transforms);
  for (int32_t l = 0; l < n; ++l) {
    const Harnel::AffineTm tm = engine->getInstanceInfo(l, transforms).transform;
    const float x = tm.rows[0][3], y = tm.rows[1][3];
    EXPECT_GE(x, -1e-3f);
    EXPECT_FALSE(x > 1e-3f && y > 1e-3f) << x << ", " << y;
  }
}

// In a y-up scene an open polyline is a spline modifier and a closed one an
// area; the records' axes come into the engine's frame and near and far
// falloffs in order.
TEST_F(ScatterSceneObjectsTest, OpenAreaPolylinesBecomeSplineModifiers) {
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]},
    "area_modifiers_vertices": {"vectors": [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 0], [0, 0, 0], [3, 0, 0]]},
    "area_modifiers_vertex_counts": {"ints": [3, 1, 2]}, "area_modifiers_operation": {"ints": [0, 0, 1]},
    "area_modifiers_falloff_near": {"floats": [5, 0, 5]}, "area_modifiers_falloff_far": {"floats": [2, 0, 2]},
    "area_modifiers_axis": {"ints": [1, 1, 1]})"),
       true);
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  const kldx::GatheredScatterInput gathered = kldx::gatherScatterInput(*scatter, scene().scatters);
  // The run of one point is skipped.
  ASSERT_EQ(gathered.input.meshModifiers.size(), 0u) << "the first run does not return to its start";
  ASSERT_EQ(gathered.input.splineModifiers.size(), 2u);
  const Harnel::Scatter::SplineModifier& open = gathered.input.splineModifiers[0];
  EXPECT_EQ(open.segments.size(), 2u);
  EXPECT_EQ(open.operation, 0);
  EXPECT_EQ(open.axis, 2) << "the scene's y is the engine's z";
  EXPECT_EQ(open.falloffNear, 2.0f);
  EXPECT_EQ(open.falloffFar, 5.0f);
  const Harnel::Scatter::SplineModifier& line = gathered.input.splineModifiers[1];
  EXPECT_EQ(line.operation, 1);
  ASSERT_EQ(line.segments.size(), 1u);
  EXPECT_EQ(line.segments[0][1].x, 3.0f);
}

// A bitmap density map over the ground's planar coordinates, white on its
// right half: it is baked once over the ground's rectangle, copies stand on
// the white half only, and a later generation keeps the raster.
TEST_F(ScatterSceneObjectsTest, ADensityMapIsBakedOnceAndThinsTheCopies) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path map = folder / "density.bmp";
  {
    // A 1024 x 1 image of 24-bit pixels, black on its left half and white
    // on its right.
    const auto le32 = [](uint32_t v) {
      return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
    };
    std::string bmp = "BM" + le32(54 + 3072) + le32(0) + le32(54);
    bmp += le32(40) + le32(1024) + le32(1) + std::string{1, 0, 24, 0} + le32(0) + le32(3072) + le32(2835) +
           le32(2835) + le32(0) + le32(0);
    bmp += std::string(1536, '\0') + std::string(1536, '\xff');
    std::ofstream(map, std::ios::binary) << bmp;
  }
  load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "scatter_type": 1,
    "surface_scatter_mode": 0, "surface_random_count": 200, "surface_map_planar": 1,
    "surface_random_density_map": {"plugin": "density"}, "transforms_scale_map": {"plugin": "density"})",
                   R"({"type": "BitmapBuffer", "name": "density_bitmap", "params": {"file": ")" + map.string() +
                       R"("}},
{"type": "TexBitmap", "name": "density", "params": {"bitmap": {"plugin": "density_bitmap"}}},)"));
  ScatterObject* scatter = scatterObject();
  ASSERT_NE(scatter, nullptr);
  EXPECT_EQ(scatter->texture(kldx::ScatterMapSlot::Density).source.bitmapFile, map.string());
  EXPECT_FALSE(scatter->texture(kldx::ScatterMapSlot::Translation).source.present());
  {
    // The density map reaches every target, the scale map the engine's
    // dependent settings; the maps not given stay empty.
    const kldx::GatheredScatterInput gathered = kldx::gatherScatterInput(*scatter, scene().scatters);
    ASSERT_EQ(gathered.input.targets.size(), 1u);
    EXPECT_TRUE(gathered.input.targets[0].densityMap.hasMap());
    ASSERT_TRUE(gathered.input.dependentConfig);
    ASSERT_TRUE(gathered.input.dependentConfig->scaleTexture);
    EXPECT_TRUE(gathered.input.dependentConfig->scaleTexture->hasMap());
    EXPECT_FALSE(gathered.input.dependentConfig->translationTexture);
    EXPECT_FALSE(gathered.input.dependentConfig->rotationTexture);
  }
  scene().frameUpdate.updateProceduralObjects(false);
  const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
  ASSERT_NE(engine, nullptr);
  const kldx::ScatterTextureData& baked = scatter->texture(kldx::ScatterMapSlot::Density);
  ASSERT_TRUE(baked.baked());
  EXPECT_EQ(baked.width, 1024);
  EXPECT_EQ(baked.kind, 1);
  EXPECT_FLOAT_EQ(baked.minU, 0.0f);
  EXPECT_FLOAT_EQ(baked.maxU, 1.0f);
  const std::shared_ptr<const std::vector<float>> raster = baked.texels;

  const int32_t n = engine->getInstanceCount();
  EXPECT_GT(n, 100);
  const Harnel::Scatter::TransformsCachedConfig transforms =
      Harnel::Scatter::makeTransformsCachedConfig(Harnel::Scatter::UserConfigData{}.transforms);
  // The device filters the repeated image bilinearly: within half a pixel
  // (0.005 units) of its middle and of the ground's left rim the density
  // blends from white.
  for (int32_t l = 0; l < n; ++l) {
    const float x = engine->getInstanceInfo(l, transforms).transform.rows[0][3];
    if (x > -4.99f) {
      EXPECT_GE(x, -0.01f);
    }
  }
  scatter->properties()->find("common.seed")->setValue(kldx::Variant(int32_t{3}));
  scene().frameUpdate.updateProceduralObjects(false);
  EXPECT_EQ(scatter->texture(kldx::ScatterMapSlot::Density).texels, raster);
}

// A procedural density map, a checker of two by two cells over the ground's
// planar coordinates through a UVW generator: it is baked on the device,
// copies stand on its white cells only, and the generator's transform moves
// the cells (tiling by 2 keeps them, an offset of half a cell in u makes
// the black ones white).
TEST_F(ScatterSceneObjectsTest, AProceduralDensityMapIsBakedThroughItsUVWTransform) {
  const struct {
    const char* name;
    const char* transform;
    // Whether copies stand where x and y have the same sign.
    bool sameSign;
    // The baked texel at planar (0.1, 0.1), and the u of the next cell
    // along v = 0.1.
    float nearCorner;
    float nextCellU;
  } cases[] = {
      {"plain", "[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]", true, 1.0f, 0.6f},
      {"tiled", "[2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0]", true, 1.0f, 0.35f},
      {"offset", "[1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0]", false, 0.0f, 0.6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(withScatter(R"("targets": {"plugins": ["ground"]}, "models": {"plugins": ["stone"]}, "scatter_type": 1,
      "surface_scatter_mode": 0, "surface_random_count": 200, "surface_map_planar": 1,
      "surface_random_density_map": {"plugin": "checks"})",
                     std::string(R"({"type": "UVWGenChannel", "name": "place", "params": {"uvw_transform": {"transform": )") +
                         c.transform + R"(}}},
{"type": "TexChecker", "name": "checks", "params": {"uvwgen": {"plugin": "place"}, "white_color": {"acolor": [1, 1, 1, 1]}, "black_color": {"acolor": [0, 0, 0, 1]}}},)"));
    ScatterObject* scatter = scatterObject();
    ASSERT_NE(scatter, nullptr);
    const kldx::ScatterTextureData& slot = scatter->texture(kldx::ScatterMapSlot::Density);
    ASSERT_TRUE(slot.source.present());
    ASSERT_NE(slot.source.graph, nullptr) << "a procedural map is made into a shading graph";
    scene().frameUpdate.updateProceduralObjects(false);
    ASSERT_TRUE(slot.baked());
    EXPECT_EQ(slot.kind, 1);
    EXPECT_EQ(slot.width, 1024);
    const float* near = kldx::lookupTexel(slot, 0.1f, 0.1f);
    const float* across = kldx::lookupTexel(slot, c.nextCellU, 0.1f);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(across, nullptr);
    EXPECT_FLOAT_EQ(near[0], c.nearCorner);
    EXPECT_FLOAT_EQ(across[0], 1.0f - c.nearCorner);

    const Harnel::Scatter::IScatterCore* engine = generation(*scatter);
    ASSERT_NE(engine, nullptr);
    const int32_t n = engine->getInstanceCount();
    EXPECT_GT(n, 50);
    const Harnel::Scatter::TransformsCachedConfig transforms =
        Harnel::Scatter::makeTransformsCachedConfig(Harnel::Scatter::UserConfigData{}.transforms);
    int32_t wrongCell = 0;
    for (int32_t l = 0; l < n; ++l) {
      const Harnel::AffineTm t = engine->getInstanceInfo(l, transforms).transform;
      const float x = t.rows[0][3], y = t.rows[1][3];
      // The engine reads the map on a grid of cells about 0.15 wide and
      // places copies anywhere in a cell it keeps: near a checker edge
      // they may fall either way.
      const bool tiled = c.transform[1] == '2';
      const auto nearEdge = [&](float a) {
        return std::fabs(a) < 0.2f || (tiled && std::fabs(std::fabs(a) - 2.5f) < 0.2f);
      };
      if (nearEdge(x) || nearEdge(y)) continue;
      bool white = (x < 0) == (y < 0);
      // Tiled by 2: each quarter of the ground holds two by two cells.
      if (tiled) white = ((std::fabs(x) < 2.5f) == (std::fabs(y) < 2.5f)) == white;
      wrongCell += white != c.sameSign;
    }
    EXPECT_EQ(wrongCell, 0) << n;
  }
}

}  // namespace
}  // namespace kldx_test

