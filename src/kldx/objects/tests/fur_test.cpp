/*
 * Checks how KeloFurEx turns its connected source nodes, or its own base mesh, into hair
 * generation requests. The fur asks FakeFurScene about each source and sends it a FurSource; the
 * fake keeps the request, places one hair instance and reports it back to the fur. Tests connect
 * sources with addSource(), call update() with change bits, then read the stored requests, the
 * flag words and the statistics. Requests pile up over a test, so their number also shows whether
 * an update generated hair again. Loading, cloning and the texture graph are covered by the last
 * test.
 */
#include "kldx/objects/fur.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/params/property_copy.h"
#include "kldx/params/param_readers.h"
#include "objects_fixture.h"
#include "test_plugins_fixture.h"

namespace kldx::testing {
namespace {

// Sources by instance id; every generation request kept; each request
// places one hair instance.
class FakeFurScene : public FurScene {
 public:
  ObjectScene& objects() override { return scene; }
  // False means that the id has no entry in sources, and out is then left untouched.
  bool sourceInstance(int32_t instance, FurSourceInstance& out) override {
    const auto it = sources.find(instance);
    if (it == sources.end()) return false;
    out = it->second;
    return true;
  }
  // Keeps only the latest word per instance, which is how the material test sees what an update
  // wrote.
  void setInstanceFlags(int32_t instance, uint32_t word) override { flags[instance] = word; }
  // Does the part of a generator that the fur relies on: the instance must be reported with
  // recordHairInstance, together with the word it was made with, so that the fur can remove it or
  // restore that word later. The counters are added to, not set, so the totals cover all sources:
  // four of them give 400 strands and 2800 segments.
  void generateForSource(KeloFurEx& fur, const FurSource& source, BLASBuildTable&, FurCounters& counters) override {
    requests.push_back(source);
    const int32_t hair = scene.addInstance(&hairGeometry);
    flags[hair] = source.flags;
    fur.recordHairInstance(hair, source.flags);
    counters.strands += 100;
    counters.segments += 700;
    ++counters.structures;
  }
  void releaseBaseMesh(BLASWrapper* mesh) override { releasedMeshes.push_back(mesh); }
  void releaseHairStructures(std::span<BLASWrapper* const>) override {}
  // The graph and node pointers are only addresses of the token members. They can be compared or
  // tested for null but must never be dereferenced.
  ShadingGraph* createGraph() override {
    ++graphsMade;
    return reinterpret_cast<ShadingGraph*>(&graphToken);
  }
  void destroyGraph(ShadingGraph*) override { ++graphsDestroyed; }
  // Only length_tex gets a node, the third parameter asked for, so a test can check index 2 of
  // textureNodes. The other parameters return null, as if they had no texture.
  ShadingNode* addTexturedParam(ShadingGraph*, RendererPlugin*, const char* parameter, float defaultValue) override {
    texturedParams.push_back(parameter);
    EXPECT_EQ(defaultValue, 1.0f);
    return std::string(parameter) == "length_tex" ? reinterpret_cast<ShadingNode*>(&nodeToken) : nullptr;
  }
  // graphUsable lets a test make the finished graph fail.
  bool finalizeGraph(ShadingGraph*, const char* name) override {
    finalizedAs = name;
    return graphUsable;
  }

  FakeScene scene;
  FakeGeometry hairGeometry{"hair"};
  std::map<int32_t, FurSourceInstance> sources;
  std::map<int32_t, uint32_t> flags;
  std::vector<FurSource> requests;
  std::vector<BLASWrapper*> releasedMeshes;
  int graphToken = 0, nodeToken = 0;
  int graphsMade = 0, graphsDestroyed = 0;
  std::vector<std::string> texturedParams;
  std::string finalizedAs;
  bool graphUsable = true;
};

// The node is created first because the fur takes its id in the constructor. fur_ is declared last
// and so is destroyed first, while the scene it refers to still exists.
class FurTest : public ::testing::Test {
 protected:
  FurTest() {
    node_ = s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("Fur"), kRootId, false, 0);
    fur_ = std::make_unique<KeloFurEx>(s_, node_);
    s_.scene.tree.setObject(node_, fur_.get());
  }
  // Clears the tree's raw pointer before the members go. It uses node_, so it also holds when a
  // test has already reset fur_.
  ~FurTest() override { s_.scene.tree.setObject(node_, nullptr); }

  // A source node whose instance carries `flags`, connected with `link`.
  MovableUID addSource(const char* name, uint32_t flags, bool hasGeometry = true,
                       uint8_t link = Graph::kFlagProgram) {
    const int32_t instance = s_.scene.addInstance(&mesh_);
    const MovableUID node =
        s_.scene.tree.addNode(kIdentityTransform, {}, KUtils::CharString(name), {}, kRootId, false, instance, 0);
    // The node itself stays at identity and only this record carries a transform. Its z is the
    // node id, so a request can be traced back to its source, and the value is seen to come from
    // sourceInstance().
    s_.sources[instance] = {translation(0, 0, static_cast<float>(node)), asGeometry(mesh_), flags, hasGeometry};
    s_.scene.nodeGraph.connect({Graph::kMovable, node, nullptr}, {Graph::kMovable, node_, "src_objs"}, link);
    return node;
  }
  void update(uint32_t bits) { fur_->updateInstances(toBuild_, bits); }

  FakeFurScene s_;
  FakeGeometry mesh_{"mesh"};
  BLASBuildTable toBuild_;
  MovableUID node_ = -1;
  std::unique_ptr<KeloFurEx> fur_;
};

// The limit counts millions of segments. Values below 1 are raised to 1 and 600 comes down to 500,
// while 50 passes through as 50,000,000.
TEST_F(FurTest, TheSegmentLimitIsClampedAndSharedByEveryConnection) {
  struct FurBudgetCase {
    int32_t limit;
    int64_t budget;
  };
  for (const FurBudgetCase& c : {FurBudgetCase{0, 1000000}, FurBudgetCase{-4, 1000000}, FurBudgetCase{50, 50000000},
                                 FurBudgetCase{600, 500000000}}) {
    fur_->segmentLimit->setValue(intValue(c.limit));
    EXPECT_EQ(fur_->segmentBudget(), c.budget) << c.limit;
  }
  fur_->segmentLimit->setValue(intValue(50));
  // Four usable sources and a skipped one make five connections, so each request gets 50,000,000 /
  // 5 = 10,000,000 segments. The share depends on the connections, not on how many sources yield
  // hair.
  for (int i = 0; i < 4; ++i) addSource(("Box" + std::to_string(i)).c_str(), 0x04000002);
  addSource("NoMaterial", 0x01000000 | 0x04000000);  // skipped, yet counted
  update(ChangeBits::kAll);
  // Stops the test here on a wrong count, since the elements are indexed below.
  ASSERT_EQ(s_.requests.size(), 4u);
  for (const FurSource& r : s_.requests) EXPECT_EQ(r.segmentBudget, 10000000u);
  EXPECT_EQ(s_.requests[0].name, "Fur on Box0");
  EXPECT_EQ(s_.requests[0].flags, 0x04000002u) << "the node has no material: the source's flag word";
  EXPECT_FALSE(s_.requests[0].placementLists);
  EXPECT_EQ(fur_->stat_num_blases->value().asInt(), 4);
  EXPECT_EQ(fur_->stat_num_gen_strands->value().asInt(), 400);
  EXPECT_EQ(fur_->stat_num_gen_segments->value().asInt(), 2800);
}

// A connection's flag word is its placement word: the sources a loaded
// scene connected take the lists, those connected in the program do not.
TEST_F(FurTest, OnlySourcesTheSceneFileConnectedTakeThePlacementLists) {
  // Both values are set on the fur itself, so the two requests can differ only through the link of
  // their connection. The program's link gets 0 for both constants, the external one gets 1 and 6.
  fur_->placement = 1;
  fur_->overrideMtlID = 6;
  addSource("Drawn", 0x04000002);
  addSource("Loaded", 0x04000002, true, Graph::kFlagExternal);
  update(ChangeBits::kAll);
  ASSERT_EQ(s_.requests.size(), 2u);
  EXPECT_FALSE(s_.requests[0].placementLists);
  EXPECT_EQ(s_.requests[0].constants.placement, 0);
  EXPECT_EQ(s_.requests[0].constants.hairMaterialId, 0);
  EXPECT_TRUE(s_.requests[1].placementLists);
  EXPECT_EQ(s_.requests[1].constants.placement, 1);
  EXPECT_EQ(s_.requests[1].constants.hairMaterialId, 6);
}

// Four nodes are connected and three drop out for different reasons: a light, an instance without
// geometry and a node without an instance. Only the last one yields a request.
TEST_F(FurTest, SourcesWithoutGeometryLightsOrInstanceAreSkipped) {
  addSource("Lamp", 0x08000000);
  addSource("Empty", 0x04000001, false);
  const MovableUID group = s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("g"), kRootId, false, 0);
  // The group has no instance to look up. It must be passed over without ending the loop, as the
  // usable source is connected after it.
  s_.scene.nodeGraph.connect({Graph::kMovable, group, nullptr}, {Graph::kMovable, node_, "src_objs"}, 0);
  const MovableUID good = addSource("Good", 0x04000001);
  s_.scene.tree.setMaterial(node_, 9);
  update(ChangeBits::kAll);
  ASSERT_EQ(s_.requests.size(), 1u);
  EXPECT_EQ(s_.requests[0].world, translation(0, 0, static_cast<float>(good)));
  EXPECT_EQ(s_.requests[0].constants.srcMeshInstID, s_.scene.tree.getInstanceId(good));
  EXPECT_FLOAT_EQ(s_.requests[0].constants.srcOffs.v.z, static_cast<float>(good));
  EXPECT_EQ(s_.requests[0].constants.hairMaterialId, 0) << "no placement lists for connected sources";
  // The fur's material 9 takes the place of the source's 1 in the low bits.
  EXPECT_EQ(s_.requests[0].flags, 0x04000009u) << "the fur's own material";
  // Skipped connections still take their share: 50,000,000 / 4 = 12,500,000.
  EXPECT_EQ(s_.requests[0].segmentBudget, 50000000u / 4);
  s_.scene.tree.setMaterial(node_, TransformTree::kNoMaterial);
}

// A material change must rewrite the flag words of the existing hair and not generate it again.
// That requires the fur to remember the word each hair instance was made with.
TEST_F(FurTest, AMaterialChangeRestoresOrReplacesTheHairFlagWords) {
  addSource("A", 0x04000003);
  addSource("B", 0x02000005);
  update(ChangeBits::kAll);
  std::vector<int32_t> hairs;
  // The list runs from the newest instance to the oldest, so hairs[0] belongs to B and hairs[1] to
  // A. The expected words at the end of the test are in that order.
  for (const InstanceRecord* r = fur_->instances(); r; r = r->next) hairs.push_back(r->instanceId);
  ASSERT_EQ(hairs.size(), 2u);
  EXPECT_TRUE(fur_->wantsImmediateUpdate(ChangeBits::kMaterial | ChangeBits::kTransform));
  // Zero bits also ask for an immediate update. Property changes do not, so they can wait.
  EXPECT_TRUE(fur_->wantsImmediateUpdate(0));
  EXPECT_FALSE(fur_->wantsImmediateUpdate(ChangeBits::kProperties));

  s_.scene.tree.setMaterial(node_, 7);
  update(ChangeBits::kMaterial);
  // The whole word is replaced and not just the material index: B's 0x02000005 becomes 0x04000007
  // as well.
  for (int32_t h : hairs) EXPECT_EQ(s_.flags[h], 0x04000007u);
  // Without a material on the fur's node, the remembered words apply again.
  s_.scene.tree.setMaterial(node_, TransformTree::kNoMaterial);
  update(ChangeBits::kMaterial);
  EXPECT_EQ(s_.requests.size(), 2u) << "no regeneration";
  const std::vector<uint32_t> restored = {s_.flags[hairs[0]], s_.flags[hairs[1]]};
  EXPECT_EQ(restored, (std::vector<uint32_t>{0x02000005u, 0x04000003u})) << "the words the hair was made with";
}

TEST_F(FurTest, DisablingRemovesTheHairAndKeepsTheStatistics) {
  addSource("A", 0x04000003);
  update(ChangeBits::kAll);
  ASSERT_NE(fur_->instances(), nullptr);
  // Emptied so that any mark found afterwards must come from the statistic. If writing a statistic
  // marked the node dirty, each update would ask for the next one.
  s_.scene.dirty.clear();
  fur_->stat_num_gen_strands->setValue(intValue(5));
  EXPECT_TRUE(s_.scene.dirty.empty()) << "a statistic is an output";
  // Puts the generated count back, so the check at the end of the test shows that disabling leaves
  // it alone.
  fur_->stat_num_gen_strands->setValue(intValue(100));
  fur_->enabled->setValue(boolValue(false));
  update(ChangeBits::kProperties);
  EXPECT_EQ(fur_->instances(), nullptr);
  // The remembered flag words must go together with the instances they belong to.
  EXPECT_EQ(fur_->instanceFlags.count(), 0);
  EXPECT_EQ(s_.scene.instances.size(), 1u) << "only the source's instance is left";
  EXPECT_EQ(fur_->stat_num_gen_strands->value().asInt(), 100);
}

// Distribution 0 shows the count per face and 1 the count per area, never both. The curl fields
// depend on their own switch alone.
TEST_F(FurTest, DependentFieldsFollowDistributionAndCurl) {
  const auto shown = [](const Property* p) { return (p->flags() & Property::Active) != 0; };
  fur_->distribution->setValue(intValue(0));
  EXPECT_TRUE(shown(fur_->perFace));
  EXPECT_FALSE(shown(fur_->perArea));
  fur_->distribution->setValue(intValue(1));
  EXPECT_FALSE(shown(fur_->perFace));
  EXPECT_TRUE(shown(fur_->perArea));
  for (const Property* p : {fur_->curl_radius, fur_->curl_angle, fur_->curl_radius_var}) EXPECT_FALSE(shown(p));
  fur_->curl_enabled->setValue(boolValue(true));
  for (const Property* p : {fur_->curl_radius, fur_->curl_angle, fur_->curl_radius_var}) EXPECT_TRUE(shown(p));
  EXPECT_EQ(fur_->debug_isolate_shard_idx->desc().flags, 6u);
  EXPECT_TRUE(s_.scene.descriptions.isMovableObjectGroup(fur_->group()));
}

// With its own mesh the fur makes a single request and does not look at connected sources. The
// connected one gets no request and takes no share, so the budget stays at the full 50,000,000.
TEST_F(FurTest, TheOwnBaseMeshGetsTheWholeBudgetAndItsName) {
  FakeGeometry base{"base"};
  fur_->ownMesh = true;
  fur_->baseMesh = asGeometry(base);
  fur_->ownMeshName.assign("Hair mesh");
  fur_->baseTransform = translation(1, 2, 3);
  addSource("Ignored", 0x04000001);
  update(ChangeBits::kGeometry);
  ASSERT_EQ(s_.requests.size(), 1u);
  // No scene instance stands behind the own mesh, hence -1 here and in srcMeshInstID. The source
  // offset then comes from baseTransform.
  EXPECT_EQ(s_.requests[0].instance, -1);
  EXPECT_EQ(s_.requests[0].name, "Hair mesh");
  EXPECT_EQ(s_.requests[0].segmentBudget, 50000000u);
  EXPECT_TRUE(s_.requests[0].placementLists);
  EXPECT_EQ(s_.requests[0].flags, 0x05000000u);
  const HairGenConstants& c = s_.requests[0].constants;
  EXPECT_EQ(c.srcMeshInstID, -1);
  expectNear(c.srcOffs.v, {1, 2, 3});
  EXPECT_EQ(c.numKnots, 8);
  EXPECT_FLOAT_EQ(c.length, 15.0f);
  // The fur hands its base mesh back on destruction. Resetting it here makes that visible and
  // happens while the local geometry still exists.
  fur_.reset();
  EXPECT_EQ(s_.releasedMeshes, std::vector<BLASWrapper*>{asGeometry(base)});
}

// Loads a fur from a plugin, clones it, then loads again with a graph that cannot be used. The
// three steps share one fur, so the graph count at the end includes the first load.
TEST_F(FurTest, LoadingReadsListsOverridesAndTheTextureGraph) {
  kldx_test::TestPluginDesc desc{"KeloFur", 2026121904, [](KUtils::KeloParameterListDesc& params) {
                                   params.addParamFloat("length_base", 15.0f, -1, nullptr);
                                   params.addParamInt("hair_knots", 8, -1, nullptr);
                                   params.addParamInt("perFace", 10, -1, nullptr);
                                   // The two lists that receive arrays are declared with 0 where
                                   // single values have -1. mtlIDList is declared like a single
                                   // value, and its 7 must still arrive as a list.
                                   params.addParamInt("faceList", 0, 0, nullptr);
                                   params.addParamFloat("areaList", 0.0f, 0, nullptr);
                                   params.addParamInt("mtlIDList", 0, -1, nullptr);
                                   for (const char* key : {"fixed_areas", "placement", "mtlID", "override_mtlID_on",
                                                           "override_mtlID"}) {
                                     params.addParamInt(key, 0, -1, nullptr);
                                   }
                                 }};
  TestPlugins plugins(desc, R"(
    {"type": "KeloFur", "name": "fur@1", "params": {"length_base": 4.5, "hair_knots": 12, "perFace": 3,
      "faceList": {"ints": [4, 2, 9]}, "areaList": {"floats": [0.5, 0.25]}, "mtlIDList": 7, "fixed_areas": 1,
      "placement": 2, "mtlID": 3, "override_mtlID_on": 1, "override_mtlID": 11}})");
  ASSERT_TRUE(plugins.read);
  // Clears the marks left by the setup, so kAll below is the work of the load.
  s_.scene.dirty.clear();
  fur_->loadFromPlugin(plugins["fur@1"], PropertyCopyContext{});

  EXPECT_FLOAT_EQ(fur_->length_base->value().asFloat(), 4.5f);
  EXPECT_EQ(fur_->hair_knots->value().asInt(), 12);
  EXPECT_EQ(fur_->perFace->value().asInt(), 3);
  EXPECT_EQ(std::vector<int32_t>(fur_->faceList.begin(), fur_->faceList.end()), (std::vector<int32_t>{4, 2, 9}));
  EXPECT_EQ(std::vector<float>(fur_->areaList.begin(), fur_->areaList.end()), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(std::vector<int32_t>(fur_->mtlIDList.begin(), fur_->mtlIDList.end()), std::vector<int32_t>{7})
      << "a single value is a list of one";
  EXPECT_EQ(fur_->fixedAreas, 1);
  EXPECT_EQ(fur_->placement, 2);
  EXPECT_EQ(fur_->mtlID, 3);
  // The override index is taken over with its switch at 1.
  EXPECT_EQ(fur_->overrideMtlID, 11);
  EXPECT_EQ(s_.texturedParams,
            (std::vector<std::string>{"bend_direction_tex", "initial_direction_tex", "length_tex", "thickness_tex",
                                      "gravity_tex", "bend_tex", "density_tex", "curl_tex"}));
  EXPECT_EQ(s_.finalizedAs, "fur@1 textures");
  EXPECT_NE(fur_->shadingGraph, nullptr);
  // Index 2 is length_tex, the only parameter for which the fake scene returns a node.
  EXPECT_NE(fur_->textureNodes[2], nullptr);
  EXPECT_EQ(s_.scene.dirty[node_], ChangeBits::kAll);

  // A clone shares the face and area lists and nothing of the material ids or graph.
  {
    std::unique_ptr<MovableObject> copy(fur_->clone(50, -1, false));
    auto& cloned = static_cast<KeloFurEx&>(*copy);
    // Equal data pointers show that the clone refers to the same storage and holds no copy of the
    // elements.
    EXPECT_EQ(cloned.faceList.data(), fur_->faceList.data());
    EXPECT_EQ(cloned.areaList.data(), fur_->areaList.data());
    EXPECT_EQ(cloned.mtlIDList.count(), 0);
    EXPECT_EQ(cloned.overrideMtlID, 0);
    // The clone has no graph, so destroying it at the end of this block adds nothing to
    // graphsDestroyed.
    EXPECT_EQ(cloned.shadingGraph, nullptr);
    EXPECT_EQ(cloned.placement, 2);
    EXPECT_EQ(cloned.hair_knots->value().asInt(), 12);
  }

  // An unusable graph is dropped with its nodes.
  s_.graphUsable = false;
  // The second load first gives up the graph of the first one, then makes another that fails to
  // finalize and is destroyed too. The node pointers must be cleared with it, since they belong to
  // that graph.
  fur_->loadFromPlugin(plugins["fur@1"], PropertyCopyContext{});
  EXPECT_EQ(fur_->shadingGraph, nullptr);
  EXPECT_EQ(fur_->textureNodes[2], nullptr);
  EXPECT_EQ(s_.graphsDestroyed, 2) << "the previous graph and the unusable one";
}

}  // namespace
}  // namespace kldx::testing
