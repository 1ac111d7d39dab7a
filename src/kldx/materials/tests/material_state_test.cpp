// The state merge of composite materials and the marking of slots in use.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "kldx/textures/texture_manager.h"
#include "kldx/shading/shading_graph.h"
#include "kutils/threads/thread_manager.h"
#include "material_test_support.h"

namespace {

namespace MaterialKind = kldx::MaterialKind;
using kldx::MaterialManager;
using kldx_test::channelNumbers;
using kldx_test::MaterialManagerTest;
using kldx_test::kNone;

// Merging goes one level at a time here: the two-sided slot gathers from its two BRDFs, then the
// render-stats slot gathers from the two-sided slot through its base id. The second update reads
// what the first one stored, so their order matters.
TEST_F(MaterialManagerTest, TwoSidedMergesChannelsAndRenderStatsKeepsItsMask) {
  const int32_t front = make.brdf();
  const int32_t back = make.brdf();
  // The numbers go in as 2 then 1, but insertSorted keeps the list ascending. With 4 from the back
  // BRDF the merged list has to read 1, 2, 4.
  make.channels(front, {2, 1});
  make.channels(back, {4});
  make.state(front).rayMask = 63;
  make.state(back).flags = 0x80000 | 0x20000;
  const int32_t twoSided = make.material(MaterialKind::TwoSided, kNone, -1, {front, back});
  const int32_t stats = make.material(MaterialKind::RenderStats, twoSided);
  // Both masks start at values that tell the two behaviours apart: the 0 must be replaced by the
  // 63 that comes from below, while the 5 must survive the merge.
  make.state(twoSided).rayMask = 0;
  make.state(stats).rayMask = 5;

  manager.updateMaterialState(twoSided, nullptr);
  EXPECT_EQ(channelNumbers(make.state(twoSided)), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(make.state(twoSided).rayMask, 63);
  EXPECT_EQ(make.state(twoSided).flags, 0x20000u);  // only the inherited bits
  // The record's flag word carries the kind and the inherited state bits together, so the merge
  // must add 0x20000 without disturbing the kind.
  EXPECT_EQ(manager.materialData(twoSided).flags, MaterialKind::TwoSided | 0x20000u);

  manager.updateMaterialState(stats, nullptr);
  EXPECT_EQ(make.state(stats).rayMask, 5);
  EXPECT_EQ(channelNumbers(make.state(stats)), (std::vector<int32_t>{1, 2, 4}));
}

// The slots have no base and no sub-materials, so a flag found after the update comes from the
// kind itself. Channel 6 can only come from the BRDF attached as the slot's own.
TEST_F(MaterialManagerTest, KindsSetTheirOwnStateBits) {
  const int32_t weights = make.brdf();
  make.channels(weights, {6});
  const struct {
    uint32_t kind;
    int32_t count;
    uint32_t stateFlags;
    // Expected flag word of the record: the kind, joined by the same bits the state received.
    uint32_t recordFlags;
    bool bump;
  } cases[] = {
      {MaterialKind::Layered, 0, 0x10000, MaterialKind::Layered | 0x10000, false},
      {MaterialKind::Multi, -1, 0x1000000, MaterialKind::Multi | 0x1000000, false},
      {MaterialKind::RoundEdges, -1, 0x1000000, MaterialKind::RoundEdges | 0x1000000, false},
      {MaterialKind::UVWSelect, -1, 0, MaterialKind::UVWSelect, true},
      {MaterialKind::MaterialID, -1, 0, MaterialKind::MaterialID, false},
  };
  for (const auto& c : cases) {
    const int32_t slot = make.material(c.kind, kNone, c.count);
    // ownBRDFSlot holds a plain slot index while make.brdf() returns the complement as an id. For
    // example, slot 0 has the id -1, and ~(-1) gives 0 again.
    manager.getMaterial(slot)->ownBRDFSlot = ~weights;
    manager.updateMaterialState(slot, nullptr);
    EXPECT_EQ(make.state(slot).flags, c.stateFlags) << c.kind;
    EXPECT_EQ(manager.materialData(slot).flags, c.recordFlags) << c.kind;
    EXPECT_EQ(make.state(slot).hasBump, c.bump) << c.kind;
    // The own BRDF always merges, without its mask.
    EXPECT_EQ(channelNumbers(make.state(slot)), std::vector<int32_t>{6}) << c.kind;
    // The same BRDF is lent to each case in turn. Resetting the field leaves it with at most one
    // owner at a time, and with none once the loop ends.
    manager.getMaterial(slot)->ownBRDFSlot = MaterialManager::NoSlot;
  }
}

// Requirements can be asked for with either sort of id: a BRDF's is the negative complement of its
// slot, a composite's is the slot itself.
TEST_F(MaterialManagerTest, StructuresReadAMaterialsStateAsItsRequirementsAndTheDefaultWithoutOne) {
  const int32_t brdf = make.brdf();
  const int32_t material = make.material(MaterialKind::Layered, kNone, 0);
  make.state(brdf).flags = 0x10000;
  make.state(material).rayMask = 7;
  // Comparing addresses shows that the reference leads to the slot's own state block rather than
  // to a copy.
  EXPECT_EQ(&manager.requirementsOf(brdf), &make.state(brdf));
  EXPECT_EQ(manager.requirementsOf(material).rayMask, 7);
  // No material, an id past both tables and a freed slot: the default block.
  const int32_t freed = make.brdf();
  // The flag is set before the slot is freed, so a lookup that still read the old block would
  // return 0x10000 instead of the expected 0.
  make.state(freed).flags = 0x10000;
  manager.freeSlot(freed);
  // 99 lies past the material slots and ~99, which is -100, names BRDF slot 99, past that table
  // too. Neither may be used as an index.
  for (const int32_t id : {kNone, 99, ~99, freed}) {
    SCOPED_TRACE(id);
    const kldx::MaterialRequirementBlock& block = manager.requirementsOf(id);
    EXPECT_EQ(block.flags, 0u);
    EXPECT_EQ(block.rayMask, 63);
  }
  // No scene draws the clay's edges.
  EXPECT_FALSE(manager.anyEntryFlagged());
}

// The references form a diamond: left and right both wrap shared, top holds both, and stale holds
// top twice. Channel 3 starts in the leaf BRDF and has to climb through every level.
TEST_F(MaterialManagerTest, AWalkVisitsSharedChildrenOnceAndMarksOnlyChanges) {
  const int32_t leafBRDF = make.brdf();
  make.channels(leafBRDF, {3});
  const int32_t shared = make.material(MaterialKind::RenderStats, leafBRDF);
  const int32_t left = make.material(MaterialKind::MaterialID, shared);
  const int32_t right = make.material(MaterialKind::RoundEdges, shared);
  const int32_t top = make.material(MaterialKind::TwoSided, kNone, -1, {left, right});
  // The first three words lead nowhere: 77 and ~77 are past the two tables and kNone is no id. The
  // merge has to pass over them and still take in top, which is listed twice.
  const int32_t stale = make.material(MaterialKind::Override, kNone, -1, {77, ~77, kNone, top, top});
  // Starting from the top reaches every child through the references.
  MaterialManager::MaterialWalkSets sets(static_cast<size_t>(manager.materialCount()));
  // The outermost slot goes first, although its children have not been updated yet, so the walk
  // must finish them before merging. The loop that follows shares the same sets, and the marks
  // made here must outlast it.
  manager.updateMaterialState(stale, &sets);
  for (int32_t slot = 0; slot < manager.materialCount(); ++slot) manager.updateMaterialState(slot, &sets);
  for (const int32_t slot : {shared, left, right, top, stale}) {
    EXPECT_EQ(channelNumbers(make.state(slot)), std::vector<int32_t>{3}) << slot;
    EXPECT_TRUE(sets.changed[static_cast<size_t>(slot)]) << slot;
  }
  // Round edges adds its bit; the others inherit it.
  EXPECT_EQ(make.state(top).flags, 0x1000000u);
  // left and right share a child but not their results: the bit that right adds goes up to top and
  // never sideways or down.
  EXPECT_EQ(make.state(left).flags, 0u);

  // Fresh sets let the slots be visited again. Their states are already merged, so a second pass
  // computes the same result and must mark nothing as changed.
  MaterialManager::MaterialWalkSets again(static_cast<size_t>(manager.materialCount()));
  for (int32_t slot = 0; slot < manager.materialCount(); ++slot) manager.updateMaterialState(slot, &again);
  for (const int32_t slot : {shared, left, right, top, stale}) EXPECT_FALSE(again.changed[static_cast<size_t>(slot)]);
}

// Fixture with a real texture manager that has no render devices, so usage counts can be followed
// from a material down to its textures.
class MaterialUsageTest : public ::testing::Test {
 protected:
  // Reads the count inside withSlot's callback. The callback uses the slot pointer directly, so
  // index must belong to an existing texture.
  int32_t usage(int32_t index) const {
    return textures->withSlot(index, [](const kldx::TextureManager::TextureSlot* s) { return s->usageCount.load(); });
  }

  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::TextureManager> textures =
      std::make_unique<kldx::TextureManager>(std::vector<kldx::RenderDevice*>{}, &pool);
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  // Declared after the pool, textures, strings and graphs it is built on. Members are destroyed in
  // reverse order, so the manager goes before them.
  MaterialManager manager{{}, strings, textures.get(), &graphs};
  kldx_test::MaterialSlots make{manager};
};

// Use spreads from one counted root: multi reaches a and stats, and stats reaches b through its
// base id and own through its own BRDF slot.
TEST_F(MaterialUsageTest, AUsedMultiMaterialKeepsItsSubMaterialsAndTheirTextures) {
  const int32_t a = make.brdf();
  const int32_t b = make.brdf();
  const int32_t unused = make.brdf();
  const int32_t own = make.brdf();
  const int32_t stats = make.material(MaterialKind::RenderStats, b);
  manager.getMaterial(stats)->ownBRDFSlot = ~own;
  // Entries 3 to 5 lead to no material and must be skipped. The helper also makes the first
  // entry's id the base, so a is reached by two routes.
  const int32_t multi = make.multi({{1, a}, {2, stats}, {3, 99}, {4, ~40}, {5, kNone}});
  // Nothing counts a use of other, so neither it nor the BRDF it holds may be marked: being
  // referenced is not enough without a used root.
  const int32_t other = make.material(MaterialKind::TwoSided, kNone, -1, {unused, unused});

  kldx::TextureHandle handle = textures->createTexture(4, 4, 4, 8, false, nullptr, false, false, 1);
  ASSERT_FALSE(handle.empty());
  // Any use counted at creation is taken back and the handle's flag is cleared to match. The
  // increase checked below can then come only from the marking.
  if (handle.countsAsUsed) textures->addUsage(handle.index, -1);
  handle.countsAsUsed = false;
  const int32_t before = usage(handle.index);
  // The record receives a copy of the handle, which is why countsAsUsed is later read from the
  // record and not from the local variable.
  manager.getMaterial(b)->textures.push_back(handle);
  manager.getMaterial(own)->graph = graphs.createGraph();

  manager.getMaterial(multi)->useCount = 1;
  // Without a reported change the update does nothing, even though the use count is already 1.
  // Code that changes a use has to call setMaterialsChanged before the marks can follow.
  manager.updateUsedFlags();
  EXPECT_FALSE(manager.getMaterial(multi)->inUse);  // nothing changed yet
  manager.setMaterialsChanged();
  manager.updateUsedFlags();
  EXPECT_FALSE(manager.materialsChanged);
  const struct {
    int32_t id;
    bool used;
  } cases[] = {{multi, true}, {a, true},      {stats, true}, {b, true},
               {own, true},   {unused, false}, {other, false}};
  for (const auto& c : cases) EXPECT_EQ(manager.getMaterial(c.id)->inUse, c.used) << c.id;
  EXPECT_EQ(usage(handle.index), before + 1);
  EXPECT_TRUE(manager.getMaterial(b)->textures[0].countsAsUsed);
  EXPECT_TRUE(manager.getMaterial(own)->graph->texturesUsed);

  *manager.userCount(multi) = 0;
  // With the root's count back at 0, the next update has to clear the marks below it and return
  // the texture use it took.
  manager.setMaterialsChanged();
  manager.updateUsedFlags();
  EXPECT_FALSE(manager.getMaterial(b)->inUse);
  EXPECT_EQ(usage(handle.index), before);
  EXPECT_EQ(manager.userCount(kNone), nullptr);
}

// A BRDF can be a root of use by itself, with no composite above it; userCount accepts its
// negative id as well.
TEST_F(MaterialUsageTest, ABRDFUsedDirectlyIsInUse) {
  const int32_t direct = make.brdf();
  const int32_t idle = make.brdf();
  (*manager.userCount(direct))++;
  manager.setMaterialsChanged();
  manager.updateUsedFlags();
  EXPECT_TRUE(manager.getMaterial(direct)->inUse);
  EXPECT_FALSE(manager.getMaterial(idle)->inUse);
}

// A texture given new pixels revises the records that sample it, directly
// or through a subgraph of a shading graph, and no other.
TEST_F(MaterialUsageTest, ATexturesNewPixelsReviseTheMaterialsThatSampleIt) {
  const int32_t direct = make.brdf();
  const int32_t graphed = make.brdf();
  const int32_t other = make.brdf();
  kldx::TextureHandle handle = textures->createTexture(4, 4, 4, 8, false, nullptr, false, false, 1);
  ASSERT_FALSE(handle.empty());
  manager.getMaterial(direct)->textures.push_back(handle);
  kldx::ShadingGraph* graph = graphs.createGraph();
  manager.getMaterial(graphed)->graph = graph;
  auto inner = std::make_unique<kldx::ShadingGraph>(&graphs, graph);
  // Only the nested graph is given the handle, so the search has to descend into subgraphs to find
  // this user.
  inner->textures.push_back(handle);
  graph->subgraphs.emplace("inner", std::move(inner));
  kldx::TextureHandle unrelated = textures->createTexture(4, 4, 4, 8, false, nullptr, false, false, 1);
  manager.getMaterial(other)->extraTextures.push_back(unrelated);

  std::map<int32_t, uint32_t> before;
  // Revisions are compared with their earlier values, since only the step of one matters and not
  // the number they start from.
  for (const int32_t id : {direct, graphed, other}) before[id] = manager.getMaterial(id)->revision;
  const uint64_t changes = manager.lookChanges();
  manager.reviseTextureUsers(handle.index);
  EXPECT_EQ(manager.getMaterial(direct)->revision, before[direct] + 1);
  EXPECT_EQ(manager.getMaterial(graphed)->revision, before[graphed] + 1);
  EXPECT_EQ(manager.getMaterial(other)->revision, before[other]);
  // The manager-wide counter rises once for each revised record, here for direct and graphed.
  EXPECT_EQ(manager.lookChanges(), changes + 2);
  // The handles go with their records' owners; the subgraph's copy is not counted.
  graph->subgraphs.at("inner")->textures.clear();
}

}  // namespace
