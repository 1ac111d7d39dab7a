// Material ids and slots: instance codes, slot reuse, record defaults,
// resolution to BRDF records, release of what a slot owns, the UV channel
// check and the options that need a new upload.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/options/renderer_options.h"
#include "material_test_support.h"
#include "props/kldx_property_desc.h"
#include "texture_test_support.h"

namespace {

using kldx::HLSLBRDFData;
namespace MaterialKind = kldx::MaterialKind;
using kldx::MaterialManager;
using kldx_test::MaterialManagerTest;
using kldx_test::kNone;

// The low 24 bits carry the index and the bits above them a tag: 0x04 for a material, 0x02 for a
// BRDF, whose index is ~id. Id -16777216 has index 16777215, the largest that fits. One further,
// the index is dropped and the tag becomes 0x03, or 0x05 for materials, which kNone shares.
TEST(MaterialIds, PackMaterialIdTagsTheIndex) {
  const struct {
    int32_t id;
    uint32_t code;
  } cases[] = {
      {0, 0x04000000},          {16777215, 0x04ffffff},  {16777216, 0x05000000}, {kNone, 0x05000000},
      {-1, 0x02000000},         {-16777216, 0x02ffffff}, {-16777217, 0x03000000}, {INT32_MIN, 0x03000000},
  };
  for (const auto& c : cases) EXPECT_EQ(kldx::packMaterialId(c.id), c.code) << c.id;
}

// Allocates `allocated` slots, frees `freed` in order, then allocates as
// many as `reused` lists.
struct ReuseCase {
  int allocated;
  // Plain slot indices in both spaces; the test turns them into ids before freeing.
  std::vector<int32_t> freed;
  // The slots the following allocations must return, in order: freed ones first, then new ones at
  // the end.
  std::vector<int32_t> reused;
  int32_t countAfterFree;
  int32_t countAfterReuse;
};

// The parameter picks the index space: true for BRDF slots, false for material slots.
class SlotReuse : public MaterialManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SlotReuse, LastFreedComesBackFirstAndTheCountNeverShrinks) {
  const bool brdfSpace = GetParam();
  // In the second case slots 1 and 3 of five are freed. The next three allocations return 3, then
  // 1, then the new slot 5, so the count stays at 5 after the frees and ends at 6.
  const ReuseCase cases[] = {
      {5, {3}, {3, 5}, 5, 6},
      {5, {1, 3}, {3, 1, 5}, 5, 6},
      {5, {4}, {4, 5}, 5, 6},
      {2, {0, 1}, {1, 0}, 2, 2},
  };
  for (const ReuseCase& c : cases) {
    KUtils::StringPool strings;
    kldx::ShadingGraphManager graphs;
    // A new manager per case, so that slots start at 0 again and no free list carries over.
    MaterialManager m{{}, strings, nullptr, &graphs};
    auto allocate = [&] {
      // The slot must come in as "none" for the manager to choose one; a slot that is already set
      // is left as it is.
      int32_t slot = kNone;
      if (brdfSpace) {
        m.allocateBRDFSlot(slot, 1, 0);
      } else {
        m.allocateMaterialSlot(slot, 1, 0);
      }
      return slot;
    };
    auto count = [&] { return brdfSpace ? m.brdfCount() : m.materialCount(); };
    for (int i = 0; i < c.allocated; ++i) ASSERT_EQ(allocate(), i);
    // Allocation returns an index but freeSlot takes an id, so BRDF slots are complemented here.
    for (const int32_t slot : c.freed) m.freeSlot(brdfSpace ? ~slot : slot);
    EXPECT_EQ(count(), c.countAfterFree);
    for (const int32_t expected : c.reused) EXPECT_EQ(allocate(), expected);
    EXPECT_EQ(count(), c.countAfterReuse);
    // Live slots leave out the freed ones, unlike the count: 5 - 2 + 3 = 6 in the second case.
    EXPECT_EQ(brdfSpace ? m.liveBRDFSlots() : m.liveMaterialSlots(),
              c.allocated - static_cast<int>(c.freed.size()) + static_cast<int>(c.reused.size()));
  }
}
INSTANTIATE_TEST_SUITE_P(BothSpaces, SlotReuse, ::testing::Bool());

TEST_F(MaterialManagerTest, AGivenSlotStaysAndAFreedSlotIsFreedOnce) {
  int32_t slot = 7;
  manager.allocateMaterialSlot(slot, 1, 0);
  EXPECT_EQ(slot, 7);
  // A slot passed in with a value is not registered either; the material table stays empty.
  EXPECT_EQ(manager.materialCount(), 0);

  const int32_t a = make.material(MaterialKind::Multi);
  manager.freeSlot(a);
  manager.freeSlot(a);  // a second free must not hand the slot out twice
  EXPECT_EQ(make.material(MaterialKind::Multi), a);
  // Had the second free queued the slot again, this allocation would return it too and two
  // materials would share one record.
  EXPECT_NE(make.material(MaterialKind::Multi), a);
}

TEST_F(MaterialManagerTest, NewSlotsStartFromTheirDefaults) {
  // Slots that were never allocated have no record, in either space.
  EXPECT_EQ(manager.getMaterial(kNone), nullptr);
  EXPECT_EQ(manager.getMaterial(-1), nullptr);
  EXPECT_EQ(manager.getMaterial(0), nullptr);

  int32_t slot = MaterialManager::NoSlot;
  manager.allocateBRDFSlot(slot, 12, 34);
  ASSERT_EQ(slot, 0);
  // BRDF slot 0 is looked up by its id, ~0 = -1.
  const MaterialManager::MaterialEx* record = manager.getMaterial(-1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id, -1);
  EXPECT_EQ(record->owner, 12);
  EXPECT_EQ(record->ownerAsset, 34);
  EXPECT_TRUE(record->dirty);
  EXPECT_EQ(record->state.rayMask, 63);
  // Allocating a slot is enough to ask for an upload.
  EXPECT_TRUE(manager.gpuDirty);

  const HLSLBRDFData& b = manager.brdfData(0);
  EXPECT_EQ(b.graphId, -1);
  // A sample of the value slots with their expected first component; each one also starts without
  // a graph node.
  const struct {
    int slot;
    float value;
  } values[] = {{0, 0.0f}, {6, 1.0f}, {7, 1.6f}, {11, 1.0f}, {12, 1.6f}, {13, 0.0f}, {14, 1.0f}, {15, 1.0f}, {16, 1.0f}};
  for (const auto& v : values) {
    EXPECT_FLOAT_EQ(b.valueSlots[v.slot].value[0], v.value) << v.slot;
    EXPECT_EQ(b.valueSlots[v.slot].node, -1) << v.slot;
  }
  // The flags and the third colour component differ between texture slots, so the sample covers
  // several combinations. The missing texture, the missing UV channel and the unit contrast and
  // scale are the same for each slot sampled.
  const struct {
    int slot;
    uint32_t flags;
    float color;
  } textures[] = {{0, 0, 0.0f}, {1, 4, 1.0f}, {7, 4, 0.0f}, {19, 4, 0.0f}, {20, 0, 0.0f}, {21, 0, 1.0f}};
  for (const auto& t : textures) {
    const kldx::HLSLTextureSlot& s = b.texSlots[t.slot];
    EXPECT_EQ(s.flags, t.flags) << t.slot;
    EXPECT_FLOAT_EQ(s.color[2], t.color) << t.slot;
    EXPECT_EQ(s.texture, -1);
    EXPECT_EQ(s.uvChannel, -1);
    EXPECT_FLOAT_EQ(s.contrast, 1.0f);
    EXPECT_FLOAT_EQ(s.scaleV, 1.0f);
  }
  EXPECT_FLOAT_EQ(b.gtrGamma, 2.0f);
  EXPECT_EQ(b.coatType, 2);
  EXPECT_EQ(b.bumpGraphId, -1);
  EXPECT_EQ(b.bumpNodes[2], -1);
  EXPECT_FLOAT_EQ(b.normalMapRotation[0], 1.0f);
  EXPECT_FLOAT_EQ(b.fogBiasFactor, 1.0f);

  // A freed material slot's record is reset at once.
  const int32_t m = make.material(MaterialKind::RenderStats, -1, 5, {7, 8});
  // The slot was filled with a base id, a count of 5 and two sub ids, so the checks below see real
  // values being cleared.
  manager.freeSlot(m);
  const kldx::HLSLMaterialData& d = manager.materialData(m);
  EXPECT_EQ(d.flags, 0u);
  EXPECT_EQ(d.baseId, kNone);
  EXPECT_EQ(d.count, -1);
  EXPECT_EQ(d.subIds[0], 0);
  // A freed slot still has a record, now with id kNone. A null result therefore does not tell a
  // freed slot from a live one; the id does.
  EXPECT_EQ(manager.getMaterial(m)->id, kNone);
  EXPECT_TRUE(manager.materialsChanged);
}

TEST_F(MaterialManagerTest, ResolutionFollowsCompositesToTheirBRDF) {
  const int32_t b0 = make.brdf();
  const int32_t b1 = make.brdf();
  // Resolving takes the first sub id, b1, and stats reaches the same BRDF through its base id.
  const int32_t twoSided = make.material(MaterialKind::TwoSided, kNone, -1, {b1, b0});
  const int32_t stats = make.material(MaterialKind::RenderStats, twoSided);
  // The entry listed first decides, not the lowest key: b0 under key 3 is expected, not b1 under
  // key 1.
  const int32_t multi = make.multi({{3, b0}, {1, b1}});
  const int32_t emptyMulti = make.multi({});
  // A layer count of 0 resolves to nothing although a sub id is present; with a count of 1 the
  // same id is followed.
  const int32_t noLayers = make.material(MaterialKind::Layered, kNone, 0, {b1});
  const int32_t layered = make.material(MaterialKind::Layered, kNone, 1, {b1});
  const int32_t override = make.material(MaterialKind::Override, kNone, -1, {stats, b0});
  // Slot 40 and BRDF 99 do not exist. An id that leads nowhere must give null and not an
  // out-of-range read.
  const int32_t staleMaterial = make.material(MaterialKind::RenderStats, 40);
  const int32_t staleBRDF = make.material(MaterialKind::UVWSelect, ~99);
  // Kind None is not followed, even with a valid base.
  const int32_t plain = make.material(MaterialKind::None, b0);
  const int32_t self = make.material(MaterialKind::RoundEdges);
  // A material's own id is known only after it is made, so the cycles are closed afterwards.
  // Resolution has to end with null on them and not loop forever.
  manager.materialData(self).baseId = self;
  const int32_t loopA = make.material(MaterialKind::MaterialID);
  const int32_t loopB = make.material(MaterialKind::MaterialID, loopA);
  manager.materialData(loopA).baseId = loopB;

  const struct {
    int32_t id;
    int32_t brdfSlot;  // -1: null
  } cases[] = {
      {b0, 0},           {b1, 1},          {twoSided, 1},       {stats, 1},          {multi, 0},
      {emptyMulti, -1},  {noLayers, -1},   {layered, 1},        {override, 1},       {staleMaterial, -1},
      {staleBRDF, -1},   {plain, -1},      {self, -1},          {loopB, -1},         {kNone, -1},
      {~5, -1},          {500, -1},
  };
  for (const auto& c : cases) {
    const HLSLBRDFData* found = manager.resolveBRDFData(c.id);
    // The addresses are compared: the result must be the manager's own record, not an equal copy.
    EXPECT_EQ(found, c.brdfSlot < 0 ? nullptr : &manager.brdfData(c.brdfSlot)) << c.id;
  }
}

TEST_F(MaterialManagerTest, FreeingASlotReleasesItsGraphsAndOwnBRDF) {
  const int32_t material = make.material(MaterialKind::RenderStats);
  const int32_t own = make.brdf();
  MaterialManager::MaterialEx* record = manager.getMaterial(material);
  // The field holds a BRDF index while make.brdf() returns an id, hence the complement.
  record->ownBRDFSlot = ~own;
  // One graph hangs on the owned BRDF and one on the material itself, so the count reaches 0 only
  // if both records are released.
  manager.getMaterial(own)->graph = graphs.createGraph();
  record->graph2 = graphs.createGraph();
  ASSERT_EQ(graphs.graphCount(), 2u);

  // With true as its second argument the call leaves the slot, its id and both graphs in place;
  // the call with false does the release.
  manager.removeMaterial(material, true);
  EXPECT_EQ(manager.getMaterial(material)->id, material);
  EXPECT_EQ(graphs.graphCount(), 2u);

  manager.removeMaterial(material, false);
  EXPECT_EQ(graphs.graphCount(), 0u);
  EXPECT_EQ(manager.liveBRDFSlots(), 0);
  EXPECT_EQ(manager.liveMaterialSlots(), 0);
  EXPECT_EQ(manager.getMaterial(own)->ownBRDFSlot, MaterialManager::NoSlot);
  // The owned BRDF slot really went back to the free list, since the next allocation returns it.
  EXPECT_EQ(make.brdf(), own);
}

TEST_F(MaterialManagerTest, UVChannelCheckWritesChannelsFlagsAndWarnings) {
  const int32_t id = make.brdf();
  MaterialManager::MaterialEx& record = *manager.getMaterial(id);
  HLSLBRDFData& brdf = manager.brdfData(~id);
  kldx::UVChannelSet& set = record.uvChannels;
  // Channel 40000 lies above the supported range and must be left out with a warning. The other
  // two numbers and the named channel make up the expected count of 3.
  set.addChannel(3, 0, false, true);
  set.addChannel(1, 0, true, false);
  set.addChannel(40000, 0, false, false);
  set.addNamedChannel("uvA", true);
  record.graph = graphs.createGraph();
  // Each of these settings feeds one result below: the prepare flags are passed on, the animated
  // textures put the slot in the sequence list, the normal map raises the bump flag and the edge
  // width the edges flag.
  record.graph->prepareFlags = 0x100;
  record.graph->hasAnimatedTextures = true;
  brdf.texSlots[kldx::BRDFSlot::NormalMap].texture = 4;
  brdf.edgesWorldWidth = 0.5f;

  kldx_test::LockedLogCapture log;
  manager.checkUVChannels(record, "Mat", ~id, kldx::PluginConversionContext{}, brdf);

  EXPECT_EQ(brdf.uvChannelCount, 3);
  EXPECT_EQ(brdf.uvChannelBits, 0x1u | 0x8u | 0x20u);
  EXPECT_EQ(brdf.uvChannelValues[0], 3);
  EXPECT_EQ(brdf.uvChannelValues[1], 1);
  EXPECT_EQ(brdf.uvChannelValues[2], 0);  // the registry's first name
  // The BRDF record keeps the order of adding, 3 before 1, while the state lists 1 before 3. The
  // named channel comes last in both.
  EXPECT_EQ(kldx_test::channelNumbers(record.state), (std::vector<int32_t>{1, 3, 0}));
  const uint32_t flags = 0x100 | kldx::kBRDFBumpFlag | kldx::kBRDFEdgesFlag;
  EXPECT_EQ(brdf.flags, flags);
  // The flags are mirrored into the record's state, so the two must not drift apart.
  EXPECT_EQ(record.state.flags, flags);
  EXPECT_EQ(manager.sequenceSlots(), std::vector<int32_t>{~id});
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "Textures used by 'Mat' have UV channel indices out of the supported range (32768) !");

  // Ten more channels take the set past the limit of 8. Channel 40000 is still in it, so the range
  // warning comes again ahead of the new one.
  for (int c = 10; c < 20; ++c) set.addChannel(c, 0, false, false);
  kldx_test::LockedLogCapture overflowLog;
  manager.checkUVChannels(record, "Mat", ~id, kldx::PluginConversionContext{}, brdf);
  const auto more = overflowLog.lines();
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[1].first, "Textures used by 'Mat' have more than the allowed (8) number of unique UV channels !");
}

TEST_F(MaterialManagerTest, SubMaterialsBoundByObjectNameTakeTheFirstMatch) {
  const int32_t b[] = {make.brdf(), make.brdf(), make.brdf(), make.brdf()};
  const int32_t multi = make.multi({{1, b[0]}, {2, b[1]}, {3, b[2]}, {4, b[3]}});
  MaterialManager::MaterialEx& record = *manager.getMaterial(multi);
  // Names are tried in this order. The empty name belongs to b[0], and object 1 has an empty name
  // as well; the two must not be paired.
  const char* names[] = {"", "Box*", "Sphere", "Box01"};
  for (int i = 0; i < 4; ++i) record.subMaterials[static_cast<size_t>(i)].name = KUtils::CharString(names[i]);
  const std::vector<KUtils::CharString> objects = {KUtils::CharString("Box01"), {}, KUtils::CharString("Sphere"),
                                                   KUtils::CharString("Cone"), KUtils::CharString("box02"),
                                                   KUtils::CharString("Box02")};
  // Same packing as objectMaterials: id in the upper half, object index in the lower.
  auto pair = [](uint64_t object, int32_t id) { return uint64_t{static_cast<uint32_t>(id)} << 32 | object; };

  manager.bindSubMaterialsByName(multi, objects);
  EXPECT_TRUE(record.objectMaterials.empty());  // not bound by name

  record.namesMode = true;
  manager.gpuDirty = false;
  manager.bindSubMaterialsByName(multi, objects);
  // Without wildcards "Box*" is an ordinary name that no object has, so object 0 goes to the exact
  // "Box01".
  EXPECT_EQ(record.objectMaterials, (std::vector<uint64_t>{pair(0, b[3]), pair(2, b[2])}));
  EXPECT_TRUE(manager.gpuDirty);

  record.namesWildcard = true;
  manager.bindSubMaterialsByName(multi, objects);
  // With wildcards "Box*" comes before "Box01" and takes object 0 from it, as well as object 5.
  // Object 4, "box02", stays unbound because case matters.
  EXPECT_EQ(record.objectMaterials, (std::vector<uint64_t>{pair(0, b[1]), pair(2, b[2]), pair(5, b[1])}));

  // A BRDF id and kNone are ignored, and the earlier bindings of the multi survive both calls.
  manager.bindSubMaterialsByName(b[0], objects);
  manager.bindSubMaterialsByName(kNone, objects);
  EXPECT_EQ(record.objectMaterials.size(), 3u);
}

// Options declared with the material state category ask for a new upload;
// others, and that category outside the renderer options, do not.
kldx::PropertyDescriptionsManager& declaredOptions() {
  static kldx::PropertyDescriptionsManager descriptions;
  // The initialiser of a static runs once, so the options are declared a single time however many
  // tests ask for them.
  static const bool declared = [] {
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(descriptions);
    kldx::PropertyDescriptionsManager::NewPropertyContext context{descriptions.newGroup("NotOptions"), 0, 4};
    descriptions.newProperty(context, -1, "mtl_flagged", kldx::Variant(false), nullptr);
    return true;
  }();
  (void)declared;
  return descriptions;
}

TEST_F(MaterialManagerTest, FlaggedRendererOptionsMarkTheBuffersDirty) {
  kldx::RendererOptions options{declaredOptions()};
  manager.setRendererOptions(&options.properties());
  const struct {
    const char* key;
    bool dirty;
  } cases[] = {{"mtl_override_color", true}, {"enable_material_override", true}, {"enable_refl", false}};
  for (const auto& c : cases) {
    manager.gpuDirty = false;
    kldx::Property* p = options.properties().find(c.key);
    ASSERT_NE(p, nullptr) << c.key;
    // Writing back the value already held still notifies the manager; the upload request does not
    // depend on an actual change.
    p->setValue(p->value());
    EXPECT_EQ(manager.gpuDirty, c.dirty) << c.key;
  }

  kldx::PropertyOwner other;
  // Asking for the group by the same name gives the one declared above, which is why mtl_flagged
  // can be found in it.
  const KUtils::PooledStringRef group = declaredOptions().newGroup("NotOptions");
  other.setGroup(group);
  ASSERT_TRUE(declaredOptions().createProperties(group, other.properties(), nullptr));
  // The manager is attached directly, so it does hear about the change and has to reject it by the
  // group it came from.
  other.addObserver(&manager);
  manager.gpuDirty = false;
  kldx::Property* flagged = other.properties().find("mtl_flagged");
  ASSERT_NE(flagged, nullptr);
  flagged->setValue(kldx::Variant(true));
  EXPECT_FALSE(manager.gpuDirty);
  // The manager is detached while both objects still exist.
  other.removeObserver(&manager);
}

}  // namespace
