// The shared UVW generators of UVW-select materials: one counted entry per
// generator and conversion keys, its two graphs checked when made and freed
// with the last user.
#include "kldx/materials/uvw_select_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "render_log_capture.h"

namespace {

using kldx::UVWSelectRegistry;

// The live-link record as the registry reports to it.
class UVWSelectNodeRecord final : public kldx::PluginNodeRecording {
 public:
  // The registry reports generators only through the UVW calls, so the texture half of the
  // interface is left empty.
  void recordTextureNode(const KUtils::KeloPlugin&, int32_t) override {}
  void forgetTextureNode(int32_t) override {}
  void recordUVWGeneratorNode(const KUtils::KeloPlugin& plugin, int32_t entry) override {
    // Both kinds of event go into one list, so a test can check their order as well as their text,
    // such as "record gen 0" followed by "forget 0".
    events.push_back("record " + std::string(plugin.getPluginName()) + " " + std::to_string(entry));
  }
  void forgetUVWGeneratorNode(int32_t entry) override { events.push_back("forget " + std::to_string(entry)); }

  std::vector<std::string> events;
};

class UVWSelectRegistryTest : public kldx_test::StubSceneTest {
 protected:
  // The owner pair is part of an entry's key. A test that changes ownerSub later gets another
  // entry for the same generator.
  UVWSelectRegistryTest() {
    context.owner = 1;
    context.ownerSub = 0;
  }

  // Uses the context as it stands at the time of the call, so a test changes the key or the record
  // by editing the context first.
  kldx::UVWSelectHandle acquire(const char* type, const char* name) {
    return registry.acquire(named(type, name), context, nullptr);
  }

  // The order of these members matters. The registry is built from the strings and the graphs, and
  // the graphs from the types, so each must be declared after what it uses. Destruction runs
  // backwards and takes the registry down while the graphs it refers to still exist.
  KUtils::StringPool strings;
  // Node inputs find their parameters through the placeholder types.
  kldx::PluginManagerTypeParams types{plugins()};
  kldx::ShadingGraphManager graphs{{}, &types};
  UVWSelectRegistry registry{strings, &graphs};
  kldx::PluginConversionContext context;
  kldx_test::LogCapture log;
};

// The list ends without a comma or closing bracket, so a test can append more plugins to it.
const char* const kUVWSelectGenerators = R"(
  {"type": "UVWGenChannel", "name": "gen", "params": {"uvw_channel": 2}},
  {"type": "UVWGenChannel", "name": "other", "params": {"uvw_channel": 3}})";

TEST_F(UVWSelectRegistryTest, EqualKeysShareOneEntryAndTheLastUserFreesItsGraphs) {
  read(kUVWSelectGenerators);
  kldx::UVWSelectHandle first = acquire("UVWGenChannel", "gen");
  kldx::UVWSelectHandle second = acquire("UVWGenChannel", "gen");
  // The index is checked first because -1 means an empty handle, and two empty handles would also
  // compare equal.
  ASSERT_GE(first.index, 0);
  EXPECT_EQ(second.index, first.index);
  const kldx::UVWSelectEntry* entry = registry.entry(first.index);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->references, 2);
  ASSERT_NE(entry->graphs[0], nullptr);
  ASSERT_NE(entry->graphs[1], nullptr);
  EXPECT_NE(entry->graphs[0], entry->graphs[1]);
  // Each entry makes two graphs, so the two handles on one entry account for 2 graphs and not 4.
  EXPECT_EQ(graphs.graphCount(), 2u);
  EXPECT_EQ(registry.liveEntries(), 1);

  // Another asset key is another entry with graphs of its own.
  context.ownerSub = 7;
  kldx::UVWSelectHandle otherAsset = acquire("UVWGenChannel", "gen");
  EXPECT_NE(otherAsset.index, first.index);
  EXPECT_EQ(graphs.graphCount(), 4u);
  otherAsset.release();
  // A release also empties the handle, which is why the index of the first handle is copied before
  // it is released below.
  EXPECT_EQ(otherAsset.index, -1);
  EXPECT_EQ(graphs.graphCount(), 2u);

  // One user fewer keeps the graphs; the last frees them and the index.
  kldx::ShadingGraph* const kept = registry.entry(first.index)->graphs[0];
  const int32_t index = first.index;
  first.release();
  ASSERT_NE(registry.entry(index), nullptr);
  // The same pointer as before shows that the graphs were kept, not freed and built again.
  EXPECT_EQ(registry.entry(index)->graphs[0], kept);
  second.release();
  EXPECT_EQ(registry.entry(index), nullptr);
  EXPECT_EQ(graphs.graphCount(), 0u);
  EXPECT_EQ(registry.liveEntries(), 0);
  // A freed index may still be asked for its start and answers -1.
  EXPECT_EQ(registry.graphStart(index, 0), -1);

  // The last freed index comes back first, whatever the generator.
  context.ownerSub = 0;
  kldx::UVWSelectHandle reused = acquire("UVWGenChannel", "other");
  EXPECT_EQ(reused.index, index);
  // Only index 0 is in use now, but the other asset's entry held index 1 earlier. The highest
  // index is not lowered when an entry is freed.
  EXPECT_EQ(registry.highestIndex(), 1);
  EXPECT_TRUE(log.texts().empty());
  reused.release();
}

TEST_F(UVWSelectRegistryTest, NoGeneratorIsTheEmptyHandleAndChangesNothing) {
  const kldx::UVWSelectHandle none = registry.acquire(nullptr, context, nullptr);
  EXPECT_EQ(none.index, -1);
  // The empty handle has no registry either, so it holds nothing that would have to be given back.
  EXPECT_EQ(none.registry, nullptr);
  EXPECT_EQ(registry.liveEntries(), 0);
  EXPECT_EQ(registry.highestIndex(), -1);
  EXPECT_EQ(graphs.graphCount(), 0u);
  // Indices that hold nothing are ignored.
  registry.release(-1);
  registry.release(5);
  EXPECT_EQ(registry.liveEntries(), 0);
}

// A root mixing two mixes of two mixes each keeps twelve result words alive;
// a third such pair on its mix map needs sixteen.
const char* const kUVWSelectMixTree = R"(
  {"type": "TexMix", "name": "a0"}, {"type": "TexMix", "name": "a1"}, {"type": "TexMix", "name": "a2"},
  {"type": "TexMix", "name": "a3"}, {"type": "TexMix", "name": "a4"}, {"type": "TexMix", "name": "a5"},
  {"type": "TexMix", "name": "b0", "params": {"color1": {"plugin": "a0"}, "color2": {"plugin": "a1"}}},
  {"type": "TexMix", "name": "b1", "params": {"color1": {"plugin": "a2"}, "color2": {"plugin": "a3"}}},
  {"type": "TexMix", "name": "b2", "params": {"color1": {"plugin": "a4"}, "color2": {"plugin": "a5"}}},
  {"type": "TexMix", "name": "edge", "params": {"color1": {"plugin": "b0"}, "color2": {"plugin": "b1"}}},
  {"type": "TexMix", "name": "gen", "params": {"color1": {"plugin": "b0"}, "color2": {"plugin": "b1"},
                                              "mix_map": {"plugin": "b2"}}})";

// One scene that makes a generator fail its checks. The type is that of the plugin named "gen" in
// the scene, and the warning is the full text without its line end.
struct UVWSelectRefusal {
  const char* scene;
  const char* type;
  const char* warning;
};

// A failed check does not fail the acquire. The handle is valid and counted, but both graph slots
// are null, so users must test the graphs and not only the index. The handle still has to be
// released like any other.
TEST_F(UVWSelectRegistryTest, AGraphThatFailsItsChecksLeavesAnEmptySlotWithAWarning) {
  const UVWSelectRefusal cases[] = {
      // No node type converts an environment generator.
      {R"({"type": "UVWGenEnvironment", "name": "gen"})", "UVWGenEnvironment",
       "Found MtlUVWSelect with unsupported UVWGen plug-in inside it !"},
      {kUVWSelectMixTree, "TexMix",
       "Found UVWGen* inside MtlUVWSelect that requires an unexpectedly large number of slots !"},
      // A network reading itself never completes.
      {R"({"type": "TexMix", "name": "gen", "params": {"color1": {"plugin": "back"}}},
          {"type": "TexMix", "name": "back", "params": {"color2": {"plugin": "gen"}}})",
       "TexMix", "Unexpected state of UVW shading graph - some required sub-graph properties are not present !"},
  };
  for (const UVWSelectRefusal& refusal : cases) {
    SCOPED_TRACE(refusal.type);
    read(refusal.scene);
    log.take();
    kldx::UVWSelectHandle handle = acquire(refusal.type, "gen");
    ASSERT_GE(handle.index, 0);
    const kldx::UVWSelectEntry* entry = registry.entry(handle.index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->graphs[0], nullptr);
    EXPECT_EQ(entry->graphs[1], nullptr);
    EXPECT_EQ(registry.graphStart(handle.index, 0), -1);
    // The refused graphs are gone from the manager too, so a failed entry costs an index but no
    // graph.
    EXPECT_EQ(graphs.graphCount(), 0u);
    // One warning per graph of the entry.
    const std::string warning = std::string(refusal.warning) + "\n";
    size_t warnings = 0;
    // Counts exact matches only, so other messages in the log do not disturb the result.
    for (const std::string& line : log.texts()) warnings += line == warning ? 1 : 0;
    EXPECT_EQ(warnings, 2u);
    handle.release();
    EXPECT_EQ(registry.liveEntries(), 0);
  }
}

TEST_F(UVWSelectRegistryTest, TwelveResultWordsAreTheMostAGraphMayKeep) {
  read(kUVWSelectMixTree);
  // The "edge" root has the two mix pairs but no mix map. It sits at the limit with 12 words,
  // while "gen" with its third pair needs 16 and is refused in the test above.
  kldx::UVWSelectHandle handle = acquire("TexMix", "edge");
  const kldx::UVWSelectEntry* entry = registry.entry(handle.index);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->graphs[0], nullptr);
  EXPECT_EQ(entry->graphs[0]->localResultWords, 12);
  // A graph at the limit is accepted without any warning.
  EXPECT_TRUE(log.texts().empty());
  handle.release();
}

TEST_F(UVWSelectRegistryTest, TheLiveLinkRecordLearnsEachEntryAndItsEnd) {
  read(kUVWSelectGenerators);
  UVWSelectNodeRecord record;
  // A release takes no context, yet its end is still reported to this record. The record is a
  // local and goes before the fixture's registry does, so every handle must be released inside the
  // test.
  context.liveLinkNodes = &record;
  kldx::UVWSelectHandle a = acquire("UVWGenChannel", "gen");
  kldx::UVWSelectHandle b = acquire("UVWGenChannel", "gen");
  kldx::UVWSelectHandle c = acquire("UVWGenChannel", "other");
  a.release();
  b.release();
  c.release();
  // Only the first user of an entry is recorded and only the last is forgotten. The second acquire
  // of "gen" adds no event, and a.release() is silent because b still holds entry 0.
  const std::vector<std::string> expected = {"record gen 0", "record other 1", "forget 0", "forget 1"};
  EXPECT_EQ(record.events, expected);
}

TEST_F(UVWSelectRegistryTest, ClearFreesEveryEntryWhateverItsCount) {
  read(kUVWSelectGenerators);
  kldx::UVWSelectHandle a = acquire("UVWGenChannel", "gen");
  kldx::UVWSelectHandle b = acquire("UVWGenChannel", "gen");
  kldx::UVWSelectHandle c = acquire("UVWGenChannel", "other");
  // Entry 0 has two users at this point and is freed all the same.
  registry.clear();
  EXPECT_EQ(graphs.graphCount(), 0u);
  EXPECT_EQ(registry.liveEntries(), 0);
  EXPECT_EQ(registry.entry(a.index), nullptr);
  // Releases after a clear find nothing; the next entry starts at 0 again.
  a.release();
  b.release();
  c.release();
  // The old handles are given up before this acquire, which takes index 0 again, the index that a
  // and b had.
  kldx::UVWSelectHandle fresh = acquire("UVWGenChannel", "other");
  EXPECT_EQ(fresh.index, 0);
  // A count of 1 shows that the new entry starts afresh, with nothing left over from the two users
  // of the old one.
  EXPECT_EQ(registry.entry(0)->references, 1);
  EXPECT_EQ(graphs.graphCount(), 2u);
}

// Through the material manager the render hub holds: UVW-select materials
// take their generators from the registry and give them back with their
// records; their graphs' stream starts reach the material data.
TEST_F(UVWSelectRegistryTest, UVWSelectMaterialsShareTheirGeneratorsThroughTheHubsManager) {
  read(std::string(kUVWSelectGenerators) + R"(,
    {"type": "BRDFDiffuse", "name": "base"},
    {"type": "MtlUVWSelect", "name": "m1", "params": {"base_mtl": {"plugin": "base"},
      "uvwgen_ids": {"strings": ["a", "b"]}, "uvwgens": {"plugins": ["gen", "other"]}}},
    {"type": "MtlUVWSelect", "name": "m2", "params": {"base_mtl": {"plugin": "base"},
      "uvwgen_ids": {"strings": ["a"]}, "uvwgens": {"plugins": ["gen"]}}})");
  // The hub brings a registry of its own, and the fixture's registry stays unused here. Both work
  // on the same graph manager, so graphCount still sees the hub's graphs.
  kldx::SceneMaterialsAdapter hub({}, strings, nullptr, &graphs);
  kldx::MaterialManager& manager = hub.manager();
  const int32_t m1 = manager.addMaterialFromPlugin(named("MtlUVWSelect", "m1"), context);
  const int32_t m2 = manager.addMaterialFromPlugin(named("MtlUVWSelect", "m2"), context);
  ASSERT_GE(m1, 0);
  ASSERT_GE(m2, 0);
  const UVWSelectRegistry& shared = hub.uvwSelect();
  // The materials name three generators between them, but "gen" is used by both, which leaves two
  // entries.
  EXPECT_EQ(shared.liveEntries(), 2);
  // The material m2 lists only "gen", so its first slot gives the shared index. The at() call
  // throws on an empty list instead of reading past it.
  const int32_t gen = manager.getMaterial(m2)->uvwSelect.at(0).generator;
  ASSERT_GE(gen, 0);
  EXPECT_EQ(shared.entry(gen)->references, 2);

  // The starts are read after this update has succeeded, and both graphs of the shared entry must
  // then have one.
  ASSERT_TRUE(graphs.updateGPUData(false, nullptr, false, 0.0f, nullptr, nullptr));
  EXPECT_GE(shared.graphStart(gen, 0), 0);
  EXPECT_GE(shared.graphStart(gen, 1), 0);

  manager.removeMaterial(m1, false);
  // The material m1 was the only user of "other", so that entry goes with it, while "gen" drops
  // from 2 users to 1.
  EXPECT_EQ(shared.liveEntries(), 1);
  EXPECT_EQ(shared.entry(gen)->references, 1);
  manager.removeMaterial(m2, false);
  EXPECT_EQ(shared.liveEntries(), 0);
  EXPECT_EQ(graphs.graphCount(), 0u);
}

}  // namespace
