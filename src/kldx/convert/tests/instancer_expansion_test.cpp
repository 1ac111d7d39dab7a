// Instancer expansion: `Instancer` lists and `GeomInstancer` plug-ins read
// by the scene reader, expanded into instances and tree nodes, built on the
// software GPU and traced.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kldx/convert/nodes/instancer_expansion.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/scene/scene.h"
#include "node_step_fixture.h"

namespace {

using kldx_test::NodeStepResult;

// Material ids by material plug-in name.
class InstancerTestMaterials final : public kldx::NodeMaterials {
 public:
  int32_t materialId(const kldx::RendererPlugin* material) override {
    const auto it = ids.find(kldx::pluginName(material));
    // A material that is not in the table gets `kNoMaterialId`. The ids 5 and 6 below differ, so a
    // test can tell which of the two materials reached an instance.
    return it == ids.end() ? kldx::kNoMaterialId : it->second;
  }
  std::map<std::string, int32_t> ids{{"mat", 5}, {"mat2", 6}};
};

// Records the lights an instancer places.
class InstancerTestLights final : public kldx::InstancedLights {
 public:
  struct Placed {
    std::string plugin;
    std::string name;
    KUtils::Transform transform;
    kldx::MovableUID parent;
  };
  void loadLight(kldx::RendererPlugin& light, const kldx::LightLoadOverride& placement,
                 kldx::Scene::LoadContext&) override {
    // The name may be a null pointer, from which a `std::string` must not be built, so it is
    // recorded as empty.
    placed.push_back({kldx::pluginName(&light), placement.name.ptr() ? placement.name.ptr() : "",
                      placement.transform, placement.parent});
  }
  std::vector<Placed> placed;
};

// A cube mesh and the given further plug-ins.
std::string instancerSceneWith(const std::string& plugins) {
  // The cube reaches from -1 to 1 on each axis. A ray along z that starts at z = -10 therefore
  // meets it at a distance of 9, which the traced tests rely on.
  return R"({"type": "GeomStaticMesh", "name": "cube", "params": {
              "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
              "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},)" +
         plugins;
}

// A translation as a transform value.
std::string movedBy(float x, float y, float z) {
  // The first nine numbers are the identity matrix and the last three the offset.
  return R"({"transform": [1,0,0, 0,1,0, 0,0,1, )" + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(z) + "]}";
}
// Used as a velocity, where all zeros, not the identity, mean no movement.
const std::string kStill = R"({"transform": [0,0,0, 0,0,0, 0,0,0, 0,0,0]})";

class InstancerExpansionTest : public kldx_test::NodeStepTest {
 protected:
  // Reads the scene and runs the node step with instancers switched on. The instances go into the
  // fixture's `tlas` and the lights into `lights`; neither is emptied here, so a test that
  // converts more than once clears what it counts.
  NodeStepResult convert(const std::string& scene) {
    plugins.read(scene);
    kldx_test::NodeStepOptions options;
    options.instancers = true;
    options.topLevel = tlas.get();
    options.lights = &lights;
    options.materials = &nodeMaterials;
    return NodeStepTest::convert(options);
  }

  // The instance of a tree node by full name; fails the test when absent.
  const kldx::TLASInstance& instanceNamed(const std::string& name) {
    const kldx::MovableUID id = kldx_test::findNode(*treeScene, name);
    EXPECT_GE(id, 0) << name;
    const kldx::TLASInstance* instance = tlas->getInstance(kldx_test::instanceOf(*treeScene, id));
    EXPECT_NE(instance, nullptr) << name;
    // Stands in for a missing instance, so that a failed lookup is reported and the test goes on
    // without following a null pointer. It is static because a reference to it is returned.
    static const kldx::TLASInstance kNone{};
    return instance ? *instance : kNone;
  }

  InstancerTestMaterials nodeMaterials;
  InstancerTestLights lights;
};

TEST_F(InstancerExpansionTest, AnInstancerPlacesEachListedPluginAtItsTimeUnderItsOwnTreeNode) {
  const std::string velocity = R"({"transform": [0,0,0, 0,0,0, 0,0,0, 1,0,0]})";
  // The list starts with the time, followed by one entry per instance: id, transform, velocity and
  // then the plug-ins to place. A node is named by the instance's index and the position of the
  // plug-in among those elements, so "3_2" is the third element of the fourth instance.
  const NodeStepResult result = convert(instancerSceneWith(R"(
      {"type": "Instancer", "name": "parts", "params": {"instances": {"list": [2.0,
          [7, )" + movedBy(0, 0, 0) + "," + velocity + R"(, {"plugin": "cube"}],
          [-3, )" + movedBy(6, 0, 0) + "," + kStill + R"(, {"plugin": "cube"}],
          [2, )" + movedBy(0, 6, 0) + "," + kStill + R"(],
          [4, )" + movedBy(0, -6, 0) + "," + kStill + R"(, {"plugin": "cube"}, 9, {"plugin": "cube"}]
      ]}}})"));
  const kldx::MovableUID parts = kldx_test::findNode(*treeScene, "parts");
  ASSERT_GE(parts, 0);
  EXPECT_NE(kldx_test::flagsOf(*treeScene, parts) & kldx::TransformTree::kInstancer, 0);
  // The third instance places nothing; the fourth's second element is no
  // plug-in and places nothing either, its third is named by its place.
  EXPECT_EQ(tlas->liveInstanceCount(), 4);
  EXPECT_EQ(kldx_test::findNode(*treeScene, "parts/2_0"), -1);
  for (const char* name : {"parts/0_0", "parts/1_0", "parts/3_0", "parts/3_2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kldx_test::parentOf(*treeScene, kldx_test::findNode(*treeScene, name)), parts);
  }
  // The velocity moves the first instance back by t = 2; a negative id
  // becomes 0.
  EXPECT_FLOAT_EQ(instanceNamed("parts/0_0").transform.offset.x, -2.0f);
  EXPECT_EQ(instanceNamed("parts/0_0").instancerId, 7);
  EXPECT_EQ(instanceNamed("parts/1_0").instancerId, 0);
  EXPECT_EQ(instanceNamed("parts/3_2").instancerId, 4);

  // The structures have to be built before a ray can be traced against them.
  buildAll(result);
  struct InstancerRay {
    const char* node;
    std::array<float, 3> origin;
  };
  // The rays without a node must miss. (0, 6) is where the entry without a plug-in would stand,
  // and (0, 0) is where the first cube would be without its velocity: moved to -2 it covers x from
  // -3 to -1.
  const InstancerRay rays[] = {
      {"parts/0_0", {-2, 0, -10}}, {"parts/1_0", {6, 0, -10}}, {nullptr, {0, 6, -10}}, {nullptr, {0, 0, -10}},
      {"parts/3_0", {0, -6, -10}}};
  for (const InstancerRay& r : rays) {
    SCOPED_TRACE(r.origin[0] * 100 + r.origin[1]);
    const gpu::testing::RayHit hit = trace(r.origin, {0, 0, 1});
    ASSERT_EQ(hit.hit, r.node != nullptr);
    if (!r.node) continue;
    EXPECT_NEAR(hit.t, 9.0f, 1e-4f);
    const int32_t instance = kldx_test::instanceOf(*treeScene, kldx_test::findNode(*treeScene, r.node));
    // Both cubes are at the same distance, so either one may be reported as the hit.
    if (std::string(r.node) == "parts/3_0") {
      // Two copies of one plug-in stand at one place.
      EXPECT_TRUE(static_cast<int32_t>(hit.instanceId) == instance ||
                  static_cast<int32_t>(hit.instanceId) ==
                      kldx_test::instanceOf(*treeScene, kldx_test::findNode(*treeScene, "parts/3_2")));
    } else {
      EXPECT_EQ(static_cast<int32_t>(hit.instanceId), instance);
    }
  }
}

// Each copy's tree node keeps the placed plug-in's name, one string that
// every copy of that plug-in shares (a million copies make a million nodes).
TEST_F(InstancerExpansionTest, CopiesOfOnePluginShareOnePluginNameString) {
  std::string instances;
  for (int k = 0; k < 20; ++k) instances += ", [0, " + movedBy(3.0f * k, 0, 0) + "," + kStill + R"(, {"plugin": "cube"}])";
  convert(instancerSceneWith(R"({"type": "Instancer", "name": "row", "params": {"instances": {"list": [0.0)" +
                             instances + "]}}}"));
  const kldx::TransformTree& tree = kldx_test::treeOf(*treeScene);
  const kldx::MovableUID first = kldx_test::findNode(*treeScene, "row/0_0");
  ASSERT_GE(first, 0);
  // Held by value, so the string stays alive while its address is compared with those of the other
  // nodes.
  const KUtils::CharString shared = tree.getPluginName(first);
  EXPECT_STREQ(shared.ptr(), "cube");
  for (int k = 1; k < 20; ++k) {
    const std::string name = "row/" + std::to_string(k) + "_0";
    const kldx::MovableUID id = kldx_test::findNode(*treeScene, name);
    ASSERT_GE(id, 0) << name;
    // Compares addresses, not text. Equal text in separate strings would pass a text comparison
    // and still cost one string per copy.
    EXPECT_EQ(tree.getPluginName(id).data(), shared.data()) << name;
    EXPECT_EQ(kldx_test::fullName(*treeScene, id), name);
  }
}

TEST_F(InstancerExpansionTest, AdditionalParametersVisibilityAndFaceLists) {
  // All the instances stand at the origin without movement, so they differ only in their
  // additional elements.
  const std::string still = movedBy(0, 0, 0) + "," + kStill;
  // With both switches on, an entry holds id, transform, velocity, a flags word, one element for
  // each bit set in it, a visibility value and then the plug-ins. A word of 40 (32 + 8) is thus
  // followed by two elements, the string and the material, 8196 (8192 + 4) by two as well, and 0
  // by none. Misjudging the number of elements would shift the visibility value and the plug-ins
  // after it.
  convert(instancerSceneWith(R"(
      {"type": "MeshGeometryTrim", "name": "trim", "params": {"visibility_list": {"ints": [1, 0, 1]}}},
      {"type": "MtlSingleBRDF", "name": "mat", "params": {}},
      {"type": "Instancer", "name": "parts", "params": {"use_additional_params": 1, "use_visibility": 1,
        "instances": {"list": [0.0,
          [1, )" + still + R"(, 40, "FCOL=1,0,0", {"plugin": "mat"}, 1, {"plugin": "cube"}],
          [2, )" + still + R"(, 2, 42, 0, {"plugin": "cube"}],
          [3, )" + still + R"(, 2, 42, 1, {"plugin": "cube"}],
          [4, )" + still + R"(, 0, 1, {"plugin": "cube"}],
          [5, )" + still + R"(, 8196, "unused", {"plugin": "trim"}, 1, {"plugin": "cube"}],
          [6, )" + still + R"(, 8192, {"plugin": "trim"}, 1, {"plugin": "cube"}],
          [7, )" + still + R"(, 1024, 5, 1, {"plugin": "cube"}]
      ]}}})"));
  // The second instance is hidden by its visibility value: none is made.
  ASSERT_EQ(tlas->liveInstanceCount(), 6);
  // The index of a hidden instance is not handed on to the next one: the third entry is still
  // "2_0".
  EXPECT_EQ(kldx_test::findNode(*treeScene, "parts/1_0"), -1);

  const kldx::TLASInstance& tinted = instanceNamed("parts/0_0");
  EXPECT_FLOAT_EQ(tinted.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(tinted.colour[1], 0.0f);
  EXPECT_EQ(tinted.flags, kldx::packMaterialId(5));
  EXPECT_EQ(instanceNamed("parts/2_0").objectId, 42);
  // No material was given and there is none to inherit, so the packed "no material" is stored.
  EXPECT_EQ(instanceNamed("parts/2_0").flags, kldx::packMaterialId(kldx::kNoMaterialId));
  // A flags word of 0 still takes its element.
  EXPECT_EQ(instanceNamed("parts/3_0").instancerId, 4);
  // One face list per trimmer plug-in, shared by its instances.
  const kldx::TLASInstance& trimmed = instanceNamed("parts/4_0");
  EXPECT_TRUE(trimmed.hasFaceVisibility());
  // The two entries reach the trimmer with different flags words, yet both must refer to the same
  // face list.
  EXPECT_EQ(instanceNamed("parts/5_0").faceVisibility, trimmed.faceVisibility);
  EXPECT_FALSE(tinted.hasFaceVisibility());
  // A bit without a use only shifts the elements.
  EXPECT_EQ(instanceNamed("parts/6_0").instancerId, 7);
}

TEST_F(InstancerExpansionTest, ProgressEveryTenThousandInstancesAndAfterTheLast) {
  // With no instances nothing is reported. 25000 gives a report at 10000, at 20000 and one at the
  // end, where the count is no multiple of 10000.
  for (const auto& [count, expected] : {std::pair{0, std::vector<int32_t>{}},
                                        std::pair{25000, std::vector<int32_t>{10000, 20000, 25000}}}) {
    SCOPED_TRACE(count);
    std::string list = "1.0";
    // Entries with just an id place nothing, but they still count towards the progress, which
    // keeps 25000 of them cheap.
    for (int i = 0; i < count; ++i) list += ",[" + std::to_string(i) + "]";
    // A new tree for each count, so that the second conversion does not meet the "many" node of
    // the first.
    treeScene = kldx_test::makeTreeScene();
    const NodeStepResult result =
        convert(instancerSceneWith(R"({"type": "Instancer", "name": "many", "params": {"instances": {"list": [)" +
                                   list + "]}}}"));
    std::vector<int32_t> reported;
    for (const auto& [current, total] : result.progress) {
      EXPECT_EQ(total, count);
      reported.push_back(current);
    }
    EXPECT_EQ(reported, expected);
  }
}

TEST_F(InstancerExpansionTest, AGeomInstancerPlacesItsSourcesByIndexAtParentInstanceAndBase) {
  // `sources` and `shaders` are each a list of plug-ins followed by a list of indices, one index
  // per transform. The indices [1, 0] cross the order on purpose, so that taking sources by
  // position would be noticed. The "holder" node supplies the parent transform and the default
  // material.
  const NodeStepResult result = convert(instancerSceneWith(R"(
      {"type": "MtlSingleBRDF", "name": "mat", "params": {}},
      {"type": "MtlSingleBRDF", "name": "mat2", "params": {}},
      {"type": "Node", "name": "held", "params": {"geometry": {"plugin": "cube"}, "visible": 0}},
      {"type": "GeomInstancer", "name": "crowd", "params": {
          "sources": {"list": [[{"plugin": "cube"}, {"plugin": "held"}], [1, 0]]},
          "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0], [2,0,0, 0,2,0, 0,0,2, 4,0,0]]},
          "base_transform": )" + movedBy(1, 0, 0) + R"(,
          "shaders": {"list": [[{"plugin": "mat"}, {"plugin": "mat2"}], [5, 0]]},
          "instance_ids": {"ints": [11, 12]}}},
      {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "crowd"}, "material": {"plugin": "mat2"},
          "transform": )" + movedBy(0, 10, 0) + R"(}}
  )"));
  const kldx::MovableUID crowd = kldx_test::findNode(*treeScene, "crowd");
  ASSERT_GE(crowd, 0);
  EXPECT_NE(kldx_test::flagsOf(*treeScene, crowd) & kldx::TransformTree::kInstancer, 0);
  // Instance 0 places the source of index 1, instance 1 the source of 0.
  const kldx::TLASInstance& first = instanceNamed("crowd/1_0");
  const kldx::TLASInstance& second = instanceNamed("crowd/0_1");
  // P ∘ T0 ∘ B and P ∘ T1 ∘ B: the base is scaled by the second transform.
  EXPECT_EQ(first.transform.offset, (KUtils::Vector{1, 10, 0}));
  // Along x the second transform gives 4 and scales the base offset of 1 by 2, so 4 + 2 * 1 = 6;
  // the 10 along y comes from the holder.
  EXPECT_EQ(second.transform.offset, (KUtils::Vector{6, 10, 0}));
  EXPECT_FLOAT_EQ(second.transform.m.c0.x, 2.0f);
  // A shader index outside the list selects none, and a `Node` source takes
  // no default: it keeps its own material (none here).
  EXPECT_EQ(second.flags, kldx::packMaterialId(5));
  EXPECT_EQ(first.flags, kldx::packMaterialId(kldx::kNoMaterialId));
  EXPECT_EQ(first.instancerId, 11);
  EXPECT_EQ(second.instancerId, 12);
  // A hidden `Node` placed by an instancer is still seen.
  EXPECT_EQ(first.mask & 63u, 63u);

  buildAll(result);
  // The cube scaled by 2 reaches to z = -2, so the distance from -10 is 8.
  const gpu::testing::RayHit hit = trace({6, 10, -10}, {0, 0, 1});
  ASSERT_TRUE(hit.hit);
  EXPECT_NEAR(hit.t, 8.0f, 1e-4f);
  EXPECT_EQ(static_cast<int32_t>(hit.instanceId),
            kldx_test::instanceOf(*treeScene, kldx_test::findNode(*treeScene, "crowd/0_1")));
}

TEST_F(InstancerExpansionTest, GeomInstancerTransformsMaterialsAndRefusals) {
  // `offsets` and `materials` have one element per expected instance, in the order in which the
  // instances are made.
  struct GeomInstancerCase {
    const char* what;
    std::string params;
    std::vector<KUtils::Vector> offsets;
    std::vector<int32_t> materials;
    int warnings;
  };
  // Transforms given as vectors take four each, three matrix columns and an offset, so of ten
  // vectors the last two are left over. Material 6 is the holder's "mat2", which steps in where no
  // shader is selected. For the sources, index 0 is valid, 3 and -1 are out of range and the
  // fourth transform has no index, so one instance remains.
  const GeomInstancerCase cases[] = {
      {"ten vectors give two instances",
       R"("sources": {"plugin": "cube"}, "transforms_vector": {"vectors": [[1,0,0],[0,1,0],[0,0,1],[3,0,0],
          [1,0,0],[0,1,0],[0,0,1],[0,3,0], [1,0,0],[0,1,0]]})",
       {{3, 0, 0}, {0, 3, 0}},
       {6, 6},
       0},
      {"a plain shader list gives its first to every instance",
       R"("sources": {"plugin": "cube"}, "shaders": {"list": [{"plugin": "mat"}, {"plugin": "mat2"}]},
          "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0], [1,0,0, 0,1,0, 0,0,1, 0,0,3]]})",
       {{0, 0, 0}, {0, 0, 3}},
       {5, 5},
       0},
      {"no transforms give one at the identity",
       R"("sources": {"plugin": "cube"}, "shaders": {"plugin": "mat"},
          "base_transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]})",
       {{0, 0, 0}},
       {5},
       0},
      {"two shaders without indices select none",
       R"("sources": {"plugin": "cube"}, "shaders": {"list": [[{"plugin": "mat"}, {"plugin": "mat"}], []]},
          "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0]]})",
       {{0, 0, 0}},
       {6},
       0},
      {"a source index past the sources", R"("sources": {"list": [[{"plugin": "cube"}], [0, 3, -1]]},
          "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0], [1,0,0, 0,1,0, 0,0,1, 2,0,0],
            [1,0,0, 0,1,0, 0,0,1, 4,0,0], [1,0,0, 0,1,0, 0,0,1, 6,0,0]]})",
       {{0, 0, 0}},
       {6},
       0},
      {"no sources", R"("transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0]]})", {}, {}, 1},
  };
  for (const GeomInstancerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty top level, cache, tree and log, because the instances are
    // read below by index from 0 and the warnings are counted.
    tlas->clear();
    cache.clear();
    treeScene = kldx_test::makeTreeScene();
    log.take();
    convert(instancerSceneWith(R"(
        {"type": "MtlSingleBRDF", "name": "mat", "params": {}},
        {"type": "MtlSingleBRDF", "name": "mat2", "params": {}},
        {"type": "GeomInstancer", "name": "crowd", "params": {)" +
                               c.params + R"(}},
        {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "crowd"}, "material": {"plugin": "mat2"}}}
    )"));
    // Asserted because the loop reads `materials` and the instances by the same index.
    ASSERT_EQ(tlas->liveInstanceCount(), static_cast<int32_t>(c.offsets.size()));
    for (size_t k = 0; k < c.offsets.size(); ++k) {
      const kldx::TLASInstance* instance = tlas->getInstance(static_cast<int32_t>(k));
      ASSERT_NE(instance, nullptr);
      EXPECT_EQ(instance->transform.offset, c.offsets[k]);
      EXPECT_EQ(instance->flags, kldx::packMaterialId(c.materials[k]));
    }
    int warnings = 0;
    for (const kldx_test::LogLine& line : log.take()) {
      if (line.level != kldx::LogWarning) continue;
      ++warnings;
      EXPECT_NE(line.text.find("GeomInstancer 'crowd' is missing 'sources'"), std::string::npos) << line.text;
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST_F(InstancerExpansionTest, LightsAndNestedInstancersGoToTheirOwnLoaders) {
  // One entry places two plug-ins at (5, 0, 0): a light and another instancer. Neither becomes an
  // instance itself, so the two instances counted below are the cubes of "inner".
  convert(instancerSceneWith(R"(
      {"type": "LightOmni", "name": "lamp", "params": {}},
      {"type": "GeomInstancer", "name": "inner", "params": {"sources": {"plugin": "cube"},
          "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,1], [1,0,0, 0,1,0, 0,0,1, 0,0,2]]}}},
      {"type": "Instancer", "name": "parts", "params": {"instances": {"list": [0.0,
          [1, )" + movedBy(5, 0, 0) + "," + kStill + R"(, {"plugin": "lamp"}, {"plugin": "inner"}]
      ]}}})"));
  ASSERT_EQ(lights.placed.size(), 1u);
  EXPECT_EQ(lights.placed[0].plugin, "lamp");
  // The light gets just its own part of the name, since its parent node is passed along
  // separately.
  EXPECT_EQ(lights.placed[0].name, "0_0");
  EXPECT_EQ(lights.placed[0].transform.offset, (KUtils::Vector{5, 0, 0}));
  EXPECT_EQ(lights.placed[0].parent, kldx_test::findNode(*treeScene, "parts"));
  // The nested `GeomInstancer` expands at the instance, its node under the
  // load's root rather than the instancer's.
  ASSERT_EQ(tlas->liveInstanceCount(), 2);
  // The instance's offset of 5 along x and the nested second transform's 2 along z add up.
  EXPECT_EQ(tlas->getInstance(1)->transform.offset, (KUtils::Vector{5, 0, 2}));
  EXPECT_GE(kldx_test::findNode(*treeScene, "inner/0_1"), 0);
}

TEST_F(InstancerExpansionTest, AnInstancerThatPlacesItselfStopsThere) {
  // Two kinds of cycle: "loop" reaches itself through the node "holder", which is one of its
  // sources, and "echo" lists itself directly. `Instancer2` entries have two more numbers between
  // the velocity and the plug-ins. Without a stop, either expansion would go on without end.
  convert(instancerSceneWith(R"(
      {"type": "GeomInstancer", "name": "loop", "params": {"sources": {"list": [[{"plugin": "cube"}, {"plugin": "holder"}], [0, 1]]},
          "transforms": {"transforms": [[1,0,0, 0,1,0, 0,0,1, 0,0,0], [1,0,0, 0,1,0, 0,0,1, 3,0,0]]}}},
      {"type": "Node", "name": "holder", "params": {"geometry": {"plugin": "loop"}}},
      {"type": "Instancer2", "name": "echo", "params": {"instances": {"list": [0.0,
          [1, )" + movedBy(0, 0, 0) + "," + kStill + R"(, 0.0, 0.0, {"plugin": "cube"}, {"plugin": "echo"}]]}}},
      {"type": "Node", "name": "emitter", "params": {"geometry": {"plugin": "echo"}}})"));
  // Each instancer places its cube once; the copy of itself is refused.
  EXPECT_EQ(tlas->liveInstanceCount(), 2);
  // One warning is expected from each of the two cycles.
  int warnings = 0;
  for (const kldx_test::LogLine& line : log.take()) {
    if (line.level != kldx::LogWarning) continue;
    ++warnings;
    EXPECT_NE(line.text.find("places itself"), std::string::npos) << line.text;
  }
  EXPECT_EQ(warnings, 2);
}

TEST_F(InstancerExpansionTest, IndexedPluginListsReadTheirPluginsAndIndices) {
  struct IndexedListCase {
    const char* what;
    const char* value;
    std::vector<std::string> plugins;
    std::vector<int> indices;
  };
  // Indices are read when the list holds a list of plug-ins and a list of numbers. A plain list
  // gives its first plug-in and no indices, and a nested list without the numbers gives nothing.
  const IndexedListCase cases[] = {
      {"one plug-in", R"({"plugin": "a"})", {"a"}, {}},
      {"a plain list gives its first", R"({"list": [{"plugin": "b"}, {"plugin": "a"}]})", {"b"}, {}},
      {"plug-ins and indices", R"({"list": [[{"plugin": "a"}, {"plugin": "b"}], [1, 1, 0]]})", {"a", "b"}, {1, 1, 0}},
      {"a nested list alone", R"({"list": [[{"plugin": "a"}]]})", {}, {}},
      {"an empty list", R"({"list": []})", {}, {}},
  };
  for (const IndexedListCase& c : cases) {
    SCOPED_TRACE(c.what);
    plugins.read(std::string(R"({"type": "MtlSingleBRDF", "name": "a", "params": {}},
        {"type": "MtlSingleBRDF", "name": "b", "params": {}},
        {"type": "GeomInstancer", "name": "g", "params": {"shaders": )") +
                 c.value + "}}");
    // Starts with a leftover entry, so the cases that expect no plug-ins show that the reader
    // empties the vector first.
    std::vector<kldx::RendererPlugin*> found{nullptr};
    KUtils::SharedArray<int> indices;
    kldx::readIndexedPluginListParam(kldx::paramNamed(plugins.first("GeomInstancer"), "shaders"), 0.0, found,
                                     indices);
    std::vector<std::string> names;
    for (const kldx::RendererPlugin* plugin : found) names.emplace_back(kldx::pluginName(plugin));
    EXPECT_EQ(names, c.plugins);
    std::vector<int> read;
    // Copied into a `std::vector` so that it can be compared with the expected indices in one
    // step.
    for (int32_t k = 0; k < indices.count(); ++k) read.push_back(indices[k]);
    EXPECT_EQ(read, c.indices);
  }
}

}  // namespace
