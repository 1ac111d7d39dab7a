// Fur of a converted scene: the fur object made from a "GeomHair" plug-in
// over its base mesh, its strands grown on the software GPU by the
// hair-generation programs, built into hair structures and traced.
#include <gtest/gtest.h>

#include <kelo/scene.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gpu/testing.h"
#include "graph/kldx_graph.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/fur.h"
#include "kldx/options/option_values.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

// A 2 x 2 floor at z = 0 facing up (counter-clockwise from above; face 0
// below the diagonal x + y = 0 has material id 3, face 1 above it 5) and, at x = 10, a bare 2 x 2 plate the fur does
// not name; fur grows only on sources with a material.
const char* kFurFloor = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
  {"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]},
    "face_mtlIDs": {"ints": [3, 5]}}},
  {"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "grey"}}},
  {"type": "Node", "name": "bare", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "grey"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 10,0,0]}}})";

// Straight strands, 200 a face (the hair's default distribution), 2 long
// and 0.2 thick, standing up from "quad" at the node "fuzz" (grey) placed
// at `x`; `extra` adds hair parameters.
std::string furAt(float x, const std::string& extra = "") {
  std::string params = R"("mesh": {"plugin": "quad"}, "length_base": 2, "thickness_base": 0.2)";
  // The defaults `extra` does not set itself; no gravity unless it gives a
  // direction.
  const std::pair<const char*, const char*> defaults[] = {
      {"perFace", "200"}, {"hair_knots", "4"}, {"gravity_vector", R"({"vector": [0, 0, 0]})"}};
  for (const auto& [key, value] : defaults) {
    const std::string quoted = std::string("\"") + key + "\"";
    if (extra.find(quoted) == std::string::npos) params += ", " + quoted + ": " + value;
  }
  return R"(, {"type": "GeomHair", "name": "fuzz_hair", "params": {)" + params + extra + R"(}},
    {"type": "Node", "name": "fuzz", "params": {"geometry": {"plugin": "fuzz_hair"}, "material": {"plugin": "grey"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, )" +
         std::to_string(x) + ", 0, 0]}}}";
}

class SceneFurTest : public SceneFileTest {
 protected:
  void remakeScene() override {
    makeReadyScene(8, 8);
    scene->createMainTopLevel();
  }

  kldx::TLASWrapper& top() { return *scene->loadStructures; }

  // Loads the scene and builds its meshes, lets the fur grow its hair as
  // the frame update does, and builds the top level.
  void loadAndGrow(const std::string& plugins) {
    ASSERT_FALSE(open(writeScene("fur.klscene", plugins)));
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
    regrow();
  }
  void regrow() {
    scene->frameUpdate.updateProceduralObjects(false);
    ASSERT_TRUE(buildLoadedStructures({}, top()));
  }

  kldx::KeloFurEx* fur() {
    const kldx::MovableUID node = scene->tree.findByFullName("fuzz");
    return node >= 0 ? dynamic_cast<kldx::KeloFurEx*>(scene->tree.getObject(node)) : nullptr;
  }

  // The instance the ray from `origin` along `direction` hits, -1 for none.
  int32_t hitAt(const std::array<float, 3>& origin, const std::array<float, 3>& direction) {
    const kldx::GpuBufferRef& structure = top().deviceBuffers(0).kinds[0].structure;
    if (!structure) return -1;
    const gpu::testing::RayHit hit =
        gpu::testing::traceRay(d3dDevice.get(), structure->resource->GetGPUVirtualAddress(), origin, direction);
    return hit.hit ? static_cast<int32_t>(hit.instanceId) : -1;
  }

  int32_t hairInstance() {
    const kldx::KeloFurEx* f = fur();
    return f && f->instances() ? f->instances()->instanceId : -1;
  }

  struct StrandEnds {
    KUtils::Vector root;
    KUtils::Vector tip;
  };
  std::vector<KUtils::Vector> strandRoots() {
    std::vector<KUtils::Vector> roots;
    for (const StrandEnds& s : strandEnds()) roots.push_back(s.root);
    return roots;
  }

  // The first and last knot of every strand of the fur's first hair
  // structure, as the device holds them.
  std::vector<StrandEnds> strandEnds() {
    const kldx::TLASInstance* instance = top().getInstance(hairInstance());
    if (!instance) return {};
    const kldx::BLASGeometry* hair = instance->entry->blas->firstGeometry();
    if (!hair) return {};
    const kldx::GeometryBufferSet& knots = hair->sets[kldx::SlotHairPositionAndDir];
    const kldx::GeometryBufferSet& first = hair->sets[kldx::SlotHairFirstSegment];
    const auto words = [this](const kldx::GeometryBufferSet& set) {
      const std::vector<uint8_t> bytes =
          readBack(device(0), set.entries[0].device.getResource().get(), static_cast<size_t>(set.byteSize));
      std::vector<float> out(bytes.size() / 4);
      std::memcpy(out.data(), bytes.data(), out.size() * 4);
      return out;
    };
    const std::vector<float> positions = words(knots);
    const std::vector<float> firstSlots = words(first);
    const auto slotAt = [&firstSlots](int32_t strand) {
      uint32_t slot = 0;
      std::memcpy(&slot, &firstSlots[static_cast<size_t>(strand)], sizeof slot);
      return size_t{slot};
    };
    const auto knotAt = [&positions](size_t slot) {
      return KUtils::Vector{positions[6 * slot], positions[6 * slot + 1], positions[6 * slot + 2]};
    };
    std::vector<StrandEnds> ends;
    for (int32_t s = 0; s < hair->strandCount; ++s) ends.push_back({knotAt(slotAt(s)), knotAt(slotAt(s + 1) - 1)});
    return ends;
  }
};

TEST_F(SceneFurTest, ALoadedFurGrowsTracedStrandsOverItsBaseMeshAndNowhereElse) {
  loadAndGrow(std::string(kFurFloor) + furAt(0));
  kldx::KeloFurEx* f = fur();
  ASSERT_NE(f, nullptr);
  // The fur grows on the floor's own instance, connected after the load.
  const kldx::MovableUID floor = scene->tree.findByFullName("floor");
  std::vector<kldx::MovableUID> sources;
  kldx::Graph::ConnectionIterator connections(scene->nodeGraph, {kldx::Graph::kMovable, f->id(), "src_objs"},
                                              kldx::Graph::kIn, false);
  while (const kldx::Graph::Connection* c = connections.next()) sources.push_back(c->key.out.nodeId);
  EXPECT_EQ(sources, std::vector<kldx::MovableUID>{floor});

  EXPECT_EQ(f->stat_num_gen_strands->value().asInt(), 400);
  EXPECT_EQ(f->stat_num_gen_segments->value().asInt(), 400 * 3);
  EXPECT_EQ(f->stat_num_blases->value().asInt(), 1);
  const int32_t hair = hairInstance();
  ASSERT_GE(hair, 0);
  const int32_t bare = scene->tree.getInstanceId(scene->tree.findByFullName("bare"));

  struct FurProbe {
    std::array<float, 3> origin;
    std::array<float, 3> direction;
    int32_t instance;
  };
  for (const FurProbe& probe : {
           FurProbe{{-5, 0, 1}, {1, 0, 0}, hair},          // through the strands
           FurProbe{{0, -5, 0.3f}, {0, 1, 0}, hair},       // near their roots
           FurProbe{{-5, 0, 2.5f}, {1, 0, 0}, -1},         // above their tips
           FurProbe{{9, -5, 1}, {0, 1, 0}, -1},            // over the bare plate
           FurProbe{{10, 0, 5}, {0, 0, -1}, bare},         // the plate itself
       }) {
    SCOPED_TRACE(testing::Message() << probe.origin[0] << " " << probe.origin[1] << " " << probe.origin[2]);
    EXPECT_EQ(hitAt(probe.origin, probe.direction), probe.instance);
  }
  // Every root lies on the floor.
  for (const KUtils::Vector& root : strandRoots()) {
    ASSERT_NEAR(root.z, 0.0f, 1e-5f);
    ASSERT_LE(std::abs(root.x), 1.0f);
    ASSERT_LE(std::abs(root.y), 1.0f);
  }
}

TEST_F(SceneFurTest, SelectedFacesAloneGrowHair) {
  // Face 0 is the half of the floor below the diagonal x + y = 0.
  loadAndGrow(std::string(kFurFloor) + furAt(0, R"(, "placement": 1, "faceList": {"ints": [0]})"));
  ASSERT_NE(fur(), nullptr);
  EXPECT_EQ(fur()->stat_num_gen_strands->value().asInt(), 200);
  const std::vector<KUtils::Vector> roots = strandRoots();
  ASSERT_EQ(roots.size(), 200u);
  for (const KUtils::Vector& root : roots) ASSERT_LE(root.x + root.y, 1e-5f) << root.x << " " << root.y;
}

// Where the strands grow and how they stand, by distribution, placement
// and gravity.
enum class FurRegion { Floor, BelowDiagonal, AboveDiagonal };
struct FurShapeCase {
  const char* name;
  const char* parameters;
  int32_t strands;
  FurRegion region;
  float tipShiftX;  // the least shift of every tip along x
};

class SceneFurShapeTest : public SceneFurTest, public testing::WithParamInterface<FurShapeCase> {};

TEST_P(SceneFurShapeTest, DistributionPlacementAndGravityShapeTheStrands) {
  const FurShapeCase& c = GetParam();
  loadAndGrow(std::string(kFurFloor) + furAt(0, c.parameters));
  ASSERT_NE(fur(), nullptr);
  EXPECT_EQ(fur()->stat_num_gen_strands->value().asInt(), c.strands);
  const std::vector<StrandEnds> ends = strandEnds();
  ASSERT_EQ(ends.size(), static_cast<size_t>(c.strands));
  for (const StrandEnds& e : ends) {
    const float diagonal = e.root.x + e.root.y;
    ASSERT_NEAR(e.root.z, 0.0f, 1e-5f);
    ASSERT_LE(std::max(std::abs(e.root.x), std::abs(e.root.y)), 1.0f);
    if (c.region == FurRegion::BelowDiagonal) {
      ASSERT_LE(diagonal, 1e-5f);
    }
    if (c.region == FurRegion::AboveDiagonal) {
      ASSERT_GE(diagonal, -1e-5f);
    }
    // Strands rise from the floor's upper side, leaning with gravity.
    ASSERT_GT(e.tip.z, 1.0f);
    ASSERT_GE(e.tip.x - e.root.x, c.tipShiftX - 1e-5f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFurShapeTest,
    testing::Values(
        FurShapeCase{"PerUnitArea", R"(, "distribution": 1, "perArea": 50)", 200, FurRegion::Floor, 0},
        FurShapeCase{"FixedAreas",
                     R"(, "distribution": 1, "perArea": 50, "fixed_areas": 1, "areaList": {"floats": [1, 0.5]})", 75,
                     FurRegion::Floor, 0},
        FurShapeCase{"MaterialIdList", R"(, "placement": 2, "mtlIDList": {"ints": [5]})", 200,
                     FurRegion::AboveDiagonal, 0},
        FurShapeCase{"MaterialId", R"(, "placement": 2, "mtlID": 3)", 200, FurRegion::BelowDiagonal, 0},
        FurShapeCase{"Gravity", R"(, "gravity_vector": {"vector": [1, 0, 0]}, "bend": 1)", 400,
                     FurRegion::Floor, 0.3f}),
    [](const testing::TestParamInfo<FurShapeCase>& info) { return std::string(info.param.name); });

TEST_F(SceneFurTest, AFurAwayFromItsBaseMeshGrowsOnAHiddenReplacementInstance) {
  loadAndGrow(std::string(kFurFloor) + furAt(5));
  EXPECT_TRUE(log.contains(
      "Cannot find source mesh instance for fur object 'fuzz' ! Creating a replacement instance called 'fuzz - source "
      "mesh' !\n"));
  const kldx::MovableUID replacement = scene->tree.findByFullName("fuzz/fuzz - source mesh");
  ASSERT_GE(replacement, 0);
  const int32_t hair = hairInstance();
  ASSERT_GE(hair, 0);
  // The hair stands at the fur's place; the replacement itself is hidden.
  EXPECT_EQ(hitAt({0, -5, 1}, {0, 1, 0}), -1);
  EXPECT_EQ(hitAt({5, -5, 1}, {0, 1, 0}), hair);
  EXPECT_NE(hitAt({5, 0, 5}, {0, 0, -1}), scene->tree.getInstanceId(replacement));
  // A still mesh is not read again at each new time.
  EXPECT_FALSE(scene->timedContent.animatedGeometry.contains(scene->tree.getInstanceId(replacement)));
}

// The floor with its corners at ±1 at frame 0 and ±2 at frame 1.
std::string animatedFurFloor() {
  std::string floor = kFurFloor;
  const std::string still = R"("vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]})";
  floor.replace(floor.find(still), still.size(),
                R"("vertices": {"keys": [[0, {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}],
                                         [1, {"vectors": [[-2,-2,0], [2,-2,0], [-2,2,0], [2,2,0]]}]]})");
  return floor;
}

TEST_F(SceneFurTest, AHiddenReplacementOfAnAnimatedBaseMeshFollowsTheTimeAsTheMeshsNodesDo) {
  loadAndGrow(animatedFurFloor() + furAt(5));
  const kldx::MovableUID replacement = scene->tree.findByFullName("fuzz/fuzz - source mesh");
  ASSERT_GE(replacement, 0);
  const int32_t instance = scene->tree.getInstanceId(replacement);
  ASSERT_TRUE(scene->timedContent.animatedGeometry.contains(instance));
  EXPECT_TRUE(
      scene->timedContent.animatedGeometry.contains(scene->tree.getInstanceId(scene->tree.findByFullName("floor"))));
  // Frame 1 at the file's own rate.
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / context->asset->framesPerSecond);
  EXPECT_FLOAT_EQ(top().getInstanceGeometry(instance)->computeBounds().second.x, 2.0f);
}

// A material asset's import frees its parsed scene when it returns: the
// hidden replacement of an animated base mesh reads nothing from it later.
TEST_F(SceneFurTest, AFurInAMaterialAssetsImportLeavesNothingToFollowTheTime) {
  loadAsAsset(animatedFurFloor() + furAt(5), true);
  // The fur did look for its source and made the replacement.
  ASSERT_TRUE(log.contains(
      "Cannot find source mesh instance for fur object 'fuzz' ! Creating a replacement instance called 'fuzz - source "
      "mesh' !\n"));
  EXPECT_TRUE(scene->timedContent.animatedGeometry.empty());
}

TEST_F(SceneFurTest, DisablingTheFurReleasesItsHairAndItsStructures) {
  loadAndGrow(std::string(kFurFloor) + furAt(0));
  const int32_t hair = hairInstance();
  ASSERT_GE(hair, 0);
  const int32_t structure = top().getInstance(hair)->entry->blas->id();
  fur()->enabled->setValue(kldx::boolValue(false));
  regrow();
  EXPECT_EQ(fur()->instances(), nullptr);
  EXPECT_EQ(top().getBLAS(structure), nullptr);
  EXPECT_EQ(hitAt({-5, 0, 1}, {1, 0, 0}), -1);
  // The statistics keep the last generation.
  EXPECT_EQ(fur()->stat_num_gen_strands->value().asInt(), 400);
}

// A fur gives its hair structures back with its instances however it goes:
// deleted as an object (as when its node becomes another kind) or with all
// of the tree's objects (as by a reload into the open scene).
enum class FurRemoval { DeletedObject, ReleasedTree };

class SceneFurRemovalTest : public SceneFurTest, public testing::WithParamInterface<FurRemoval> {};

TEST_P(SceneFurRemovalTest, ARemovedFurReleasesItsHairStructures) {
  loadAndGrow(std::string(kFurFloor) + furAt(0));
  const int32_t hair = hairInstance();
  ASSERT_GE(hair, 0);
  const int32_t structure = top().getInstance(hair)->entry->blas->id();
  const kldx::MovableUID node = scene->tree.findByFullName("fuzz");
  kldx::MovableObject* object = scene->tree.getObject(node);
  ASSERT_TRUE(object);
  if (GetParam() == FurRemoval::DeletedObject) {
    scene->tree.setObject(node, nullptr);
    scene->removal.deleteObject(object);
  } else {
    scene->tree.releaseObjects(&scene->animation);
    EXPECT_EQ(scene->tree.getObject(node), nullptr);
  }
  EXPECT_EQ(top().getInstance(hair), nullptr);
  EXPECT_EQ(top().getBLAS(structure), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, SceneFurRemovalTest,
                         testing::Values(FurRemoval::DeletedObject, FurRemoval::ReleasedTree),
                         [](const testing::TestParamInfo<FurRemoval>& info) {
                           return info.param == FurRemoval::DeletedObject ? "DeletedObject" : "ReleasedTree";
                         });

// 8,000 strands of 127 segments reach the smallest budget, a million
// segments: the density is thinned once, by the budget's share, and the
// devices count again.
TEST_F(SceneFurTest, StrandsOverTheSegmentBudgetAreThinnedAndCountedAgain) {
  ASSERT_FALSE(open(writeScene("fur.klscene", std::string(kFurFloor) + furAt(0, R"(, "perFace": 4000, "hair_knots": 128)"))));
  ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
  ASSERT_NE(fur(), nullptr);
  fur()->segmentLimit->setValue(kldx::intValue(1));
  // Grown without building the structures: the counts are what is checked.
  kldx::BLASBuildTable unbuilt;
  fur()->updateInstances(unbuilt, kldx::ChangeBits::kAll);
  EXPECT_TRUE(
      log.contains("KeloFur hair generation: Limit of 1 million segments exceeded - leaving 98.4% of the strands.\n"));
  // 4,000 a face times 1,000,000 / 1,016,000, rounded down.
  EXPECT_EQ(fur()->stat_num_gen_strands->value().asInt(), 2 * 3937);
  EXPECT_EQ(fur()->stat_num_gen_segments->value().asInt(), 2 * 3937 * 127);
}

// The isolated shard is generated but left out of the structures: with a
// single shard the source's structure stays empty, yet named and placed.
TEST_F(SceneFurTest, IsolatingTheOnlyShardLeavesTheSourcesStructureEmptyButPlaced) {
  loadAndGrow(std::string(kFurFloor) + furAt(0));
  ASSERT_NE(fur(), nullptr);
  fur()->debug_isolate_shard_idx->setValue(kldx::intValue(0));
  scene->onMovableObjectChanged(fur()->id(), kldx::ChangeBits::kAll);
  regrow();
  const kldx::TLASInstance* instance = top().getInstance(hairInstance());
  ASSERT_NE(instance, nullptr);
  EXPECT_STREQ(instance->entry->blas->name().ptr(), "fuzz on floor");
  EXPECT_EQ(instance->entry->blas->geometryCount(), 0u);
  EXPECT_EQ(fur()->stat_num_gen_strands->value().asInt(), 0);
  EXPECT_EQ(fur()->stat_num_blases->value().asInt(), 0);
  EXPECT_EQ(hitAt({-5, 0, 1}, {1, 0, 0}), -1);
}

TEST_F(SceneFurTest, AFurWithoutBaseMeshIsSkippedWithAWarning) {
  ASSERT_FALSE(open(writeScene("fur.klscene", std::string(kFurFloor) + R"(,
    {"type": "GeomHair", "name": "fuzz_hair", "params": {}},
    {"type": "Node", "name": "fuzz", "params": {"geometry": {"plugin": "fuzz_hair"}}})")));
  EXPECT_EQ(fur(), nullptr);
  EXPECT_TRUE(log.contains("KeloFur 'fuzz_hair' is missing its base mesh or it cannot be loaded, skipping it! ()\n"));
}

class SceneFurTwoDevicesTest : public SceneFurTest {
 protected:
  int nodeCount() const override { return 2; }
};

// Furs whose texture inputs reach the devices through the scene's graphs,
// grown by the frame update after it uploaded them.
class SceneFurTextureTest : public SceneFurTest {
 protected:
  void remakeScene() override {
    useDeviceGraphs();
    SceneFurTest::remakeScene();
  }
  void loadAndGrowWithTextures(const std::string& plugins) {
    ASSERT_FALSE(open(writeScene("fur.klscene", plugins)));
    ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
    uint8_t changed = 0, refitOnly = 0;
    scene->frameUpdate.updateFrame(changed, refitOnly, true);
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).directWrapper->execute();
      device(i).directWrapper->waitIdle();
    }
    ASSERT_TRUE(buildLoadedStructures({}, top()));
  }
};

// Every strand reads the fur's textures at its root: a length texture of
// 0.5 halves the straight strands, a thickness texture leaves their length,
// and a density texture of 0 grows none.
TEST_F(SceneFurTextureTest, EachStrandTakesItsTexturesAtItsRoot) {
  const std::string textures = R"(,
    {"type": "TexFloat", "name": "half", "params": {"input": 0.5}},
    {"type": "TexFloat", "name": "nothing", "params": {"input": 0}})";
  struct Case {
    const char* extra;
    size_t strands;
    float length;
  };
  const Case cases[] = {{"", 400, 2.0f},
                        {R"(, "length_tex": {"plugin": "half"})", 400, 1.0f},
                        {R"(, "thickness_tex": {"plugin": "half"})", 400, 2.0f},
                        {R"(, "density_tex": {"plugin": "nothing"})", 0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    remakeScene();
    loadAndGrowWithTextures(kFurFloor + textures + furAt(0, c.extra));
    ASSERT_NE(fur(), nullptr);
    EXPECT_EQ(fur()->shadingGraph != nullptr, *c.extra != 0);
    const std::vector<StrandEnds> ends = strandEnds();
    ASSERT_EQ(ends.size(), c.strands);
    for (const StrandEnds& e : ends) {
      ASSERT_NEAR(e.tip.z - e.root.z, c.length, 1e-4f);
      ASSERT_NEAR(e.root.z, 0.0f, 1e-5f);
    }
  }
}

TEST_F(SceneFurTwoDevicesTest, EveryDeviceGrowsTheHairAndAStrandCountThatDiffersIsWarnedAbout) {
  ASSERT_FALSE(open(writeScene("fur.klscene", std::string(kFurFloor) + furAt(0))));
  ASSERT_TRUE(buildLoadedStructures(context->geometries, top()));
  scene->furs.skewDeviceCountForTesting(1, 2);
  regrow();
  EXPECT_TRUE(log.contains("KeloFur hair generation: GPU 1 computed a different number of strands (400 vs 402).\n"));
  ASSERT_NE(fur(), nullptr);
  EXPECT_EQ(fur()->stat_num_gen_strands->value().asInt(), 402);
  const kldx::TLASInstance* instance = top().getInstance(hairInstance());
  ASSERT_NE(instance, nullptr);
  const kldx::BLASGeometry* hair = instance->entry->blas->firstGeometry();
  ASSERT_NE(hair, nullptr);
  const kldx::GeometryBufferSet& knots = hair->sets[kldx::SlotHairPositionAndDir];
  ASSERT_EQ(knots.entries.size(), 2u);
  // Both devices hold the same strands.
  const auto bytesOn = [&](size_t d) {
    return readBack(device(d), knots.entries[d].device.getResource().get(), 400 * 4 * 24);
  };
  EXPECT_EQ(bytesOn(0), bytesOn(1));
}

}  // namespace
}  // namespace kldx_test
