// The top level's bookkeeping: structure ids, instance indices, dirty
// marking, flags words, masks, material counts, material requirements and
// bounds.
#include <cmath>
#include <limits>

#include "accel_tlas_fixture.h"
#include "kldx/objects/transforms/object_scene.h"

namespace kldx_test {
namespace {

using kldx::kNoMaterialId;

// An id from 0 up sits in the low 24 bits under 0x4000000. A negative id is stored as its
// complement under 0x2000000, so ~5 becomes 0x2000005. An id that needs more than 24 bits leaves
// 0x1000000 set with the low bits zero, and such a word reads back as having no material.
TEST(TlasMaterialIds, FlagsWordNamesItsMaterial) {
  struct Case {
    int32_t id;
    uint32_t word;
    int32_t key;
  };
  const Case cases[] = {
      {0, 0x4000000, 0},
      {0xffffff, 0x4ffffff, 0xffffff},
      {0x1000000, 0x5000000, kNoMaterialId},
      {kNoMaterialId, 0x5000000, kNoMaterialId},
      {~5, 0x2000005, ~5},
      {~0xffffff, 0x2ffffff, ~0xffffff},
      {~0x1000000, 0x3000000, kNoMaterialId},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::packMaterialId(c.id), c.word) << c.id;
    EXPECT_EQ(kldx::materialKey(c.word), c.key) << c.id;
    // The switches above the material do not change the key.
    EXPECT_EQ(kldx::materialKey(c.word | kldx::kCullingAllowedBit | kldx::kSelectedBit), c.key) << c.id;
  }
}

// With bit 7 set the instance's mask is used as it stands, so 0xbf ignores the material. Otherwise
// the material is ANDed into the low six bits while bit 6 passes through: 0x7f with 0x01 keeps
// 0x40 and gives 0x41.
TEST(TlasMasks, MaterialNarrowsTheLowSixBitsUnlessFixed) {
  struct Case {
    uint32_t mask;
    uint32_t materialMask;
    uint32_t effective;
  };
  for (const Case& c : {Case{0x3f, 0x07, 0x07}, Case{0xbf, 0x07, 0xbf}, Case{0x7f, 0x01, 0x41}, Case{0x3f, 0x3f, 0x3f}}) {
    kldx::TLASInstance instance;
    instance.mask = c.mask;
    instance.materialMask = c.materialMask;
    EXPECT_EQ(instance.computeEffectiveMask(), c.effective) << std::hex << c.mask << " " << c.materialMask;
  }
}

TEST(TlasInstanceTransform, BoxRecordScalesTheUnitBoxIntoItsBox) {
  kldx::TLASInstance instance;
  instance.transform = {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 0, 0}};
  kldx::TLASBoxRecord box;
  box.minimum = {0, -1, -2};
  box.maximum = {4, 1, 2};
  // The unit box has edge length 1 and is centred on the origin, so the columns grow by the full
  // extents 4, 2 and 4: the first becomes 2 * 4 = 8. The box's centre (2, 0, 0) goes through the
  // instance transform too, which puts the offset at 10 + 2 * 2 = 14.
  const KUtils::Transform world = instance.getWorldTransform(&box);
  EXPECT_EQ(world.m.c0, (KUtils::Vector{8, 0, 0}));
  EXPECT_EQ(world.m.c1, (KUtils::Vector{0, 2, 0}));
  EXPECT_EQ(world.m.c2, (KUtils::Vector{0, 0, 4}));
  EXPECT_EQ(world.offset, (KUtils::Vector{14, 0, 0}));
  EXPECT_EQ(instance.getWorldTransform(nullptr), instance.transform);
}

TEST_F(TlasTest, ReleasedStructureIdIsHandedOutAgain) {
  kldx::BLASWrapper* a = tlas->createBLAS("A", nullptr);
  kldx::BLASWrapper* b = tlas->createBLAS("B", nullptr);
  tlas->createBLAS("C", nullptr);
  const int32_t id = b->id();
  // The released id sits between two live ones, so D getting it back shows that the gap is filled
  // before the numbering grows.
  tlas->releaseBLAS(b);
  EXPECT_EQ(tlas->getBLAS(id), nullptr);
  kldx::BLASWrapper* d = tlas->createBLAS("D", nullptr);
  EXPECT_EQ(d->id(), id);
  EXPECT_EQ(tlas->getBLAS(id), d);
  // A child goes only with its parent.
  kldx::BLASWrapper* child = tlas->createBLAS("Child", a);
  // Releasing a child directly does nothing, and it can still be looked up by its id.
  tlas->releaseBLAS(child);
  EXPECT_EQ(tlas->getBLAS(child->id()), child);
  // The id is saved first because the child goes with its parent below, and its pointer must not
  // be used after that.
  const int32_t childId = child->id();
  tlas->releaseBLAS(a);
  EXPECT_EQ(tlas->getBLAS(childId), nullptr);
  EXPECT_EQ(tlas->getBLAS(0), nullptr);
}

TEST_F(TlasTest, IndicesOfRemovedInstancesReturnButNotThoseOfAReleasedStructure) {
  kldx::BLASWrapper* kept = tlas->createBLAS("Kept", nullptr);
  kldx::BLASWrapper* gone = tlas->createBLAS("Gone", nullptr);
  kldx::BLASWrapper* child = tlas->createBLAS("Child", kept);
  // Refused instances take no index: after both failures the first accepted one still gets 0.
  EXPECT_EQ(tlas->addInstance(child, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(tlas->addInstance(nullptr, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(tlas->addInstance(kept, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(tlas->addInstance(gone, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(tlas->addInstance(kept, nullptr, 0, nullptr, nullptr), 2);
  // A single removal frees its index at once, so the next instance gets 2 again.
  EXPECT_EQ(tlas->removeInstance(2), kept);
  EXPECT_EQ(tlas->addInstance(kept, nullptr, 0, nullptr, nullptr), 2);
  EXPECT_EQ(tlas->getBLASInstanceCount(kept), 2);
  // Releasing the structure removes its instance 1, but that index is not handed out again: the
  // next instance gets 3. Code that holds indices can therefore meet a gap that stays empty until
  // clear.
  tlas->releaseBLAS(gone);
  EXPECT_EQ(tlas->getInstance(1), nullptr);
  EXPECT_EQ(tlas->liveInstanceCount(), 2);
  EXPECT_EQ(tlas->addInstance(kept, nullptr, 0, nullptr, nullptr), 3);
  // Clearing starts both numberings over, so ids and indices held from before may name something
  // new afterwards.
  tlas->clear();
  EXPECT_EQ(tlas->liveInstanceCount(), 0);
  kldx::BLASWrapper* fresh = tlas->createBLAS("Fresh", nullptr);
  EXPECT_EQ(fresh->id(), 0);
  EXPECT_EQ(tlas->addInstance(fresh, nullptr, 0, nullptr, nullptr), 0);
}

TEST_F(TlasTest, DirtyListHoldsEachChangedInstanceOnceAndOnlyBetweenRebuilds) {
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  tlas->addInstance(blas, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(blas, nullptr, 0, nullptr, nullptr);
  // While a rebuild is pending the list stays empty, even for a direct mark.
  tlas->markInstanceDirty(0, kldx::InstanceDirty::Flags);
  EXPECT_TRUE(tlas->dirtyInstances().empty());
  ASSERT_TRUE(tlas->scheduleBuildTLAS());
  EXPECT_FALSE(tlas->needsRebuild());
  // The list keeps the order of first marking, hence {1, 0}. Marking instance 1 a second time adds
  // its bit to the first one instead of listing it twice, and index 7, which names no instance, is
  // skipped.
  tlas->markInstanceDirty(1, kldx::InstanceDirty::Flags);
  tlas->markInstanceDirty(0, 0);
  tlas->markInstanceDirty(0, kldx::InstanceDirty::Mask);
  tlas->markInstanceDirty(1, kldx::InstanceDirty::Transform);
  tlas->markInstanceDirty(7, kldx::InstanceDirty::Transform);
  EXPECT_EQ(tlas->dirtyInstances(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(tlas->getInstance(1)->dirty, kldx::InstanceDirty::Flags | kldx::InstanceDirty::Transform);

  // The same twelve floats change nothing; a NaN always does.
  ASSERT_TRUE(tlas->scheduleBuildTLAS());
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  tlas->setInstanceTransform(0, identity);
  EXPECT_TRUE(tlas->dirtyInstances().empty());
  KUtils::Transform withNaN = identity;
  withNaN.offset.y = std::numeric_limits<float>::quiet_NaN();
  // NaN differs from itself, so a transform holding one can never count as unchanged. The build
  // that follows empties the list, which makes the entry at the end the work of the second,
  // identical call.
  tlas->setInstanceTransform(0, withNaN);
  ASSERT_TRUE(tlas->scheduleBuildTLAS());
  tlas->setInstanceTransform(0, withNaN);
  EXPECT_EQ(tlas->dirtyInstances(), std::vector<int32_t>{0});
}

TEST_F(TlasTest, MaskChangesFollowTheFixedBit) {
  struct Case {
    uint32_t mask;
    uint32_t bits;
    int mode;
    uint32_t result;
  };
  // Setting and clearing touch only the bits named: 0x3f becomes 0x7f when 0x40 is set and 0x3e
  // when 0x01 is cleared. Where the result equals the mask before, the call must answer false and
  // mark nothing.
  const Case cases[] = {
      {0xbf, 0x01, kldx::TopLevelInstances::kSetBits, 0xbf},
      {0xbf, 0x81, 0, 0x80},
      {0x3f, 0x01, kldx::TopLevelInstances::kClearBits, 0x3e},
      {0x3f, 0x40, kldx::TopLevelInstances::kSetBits, 0x7f},
      {0x3f, 0x3f, 0, 0x3f},
  };
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.bits << " " << c.mode);
    const int32_t index = tlas->addInstance(blas, nullptr, 0, nullptr, nullptr);
    // This gives the fresh instance the case's starting mask. The build after it empties the dirty
    // list, so the size checked below counts the tested change alone, not the setup or the
    // instances of earlier cases.
    tlas->changeInstanceMask(index, static_cast<uint8_t>(c.mask), 0);
    ASSERT_TRUE(tlas->scheduleBuildTLAS());
    EXPECT_EQ(tlas->changeInstanceMask(index, static_cast<uint8_t>(c.bits), c.mode), c.result != c.mask);
    EXPECT_EQ(tlas->getInstance(index)->mask, c.result);
    EXPECT_EQ(tlas->dirtyInstances().size(), c.result == c.mask ? 0u : 1u);
  }
}

TEST_F(TlasTest, FlagsWordsMoveMaterialCountsAndOpacity) {
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  const uint32_t three = kldx::packMaterialId(3) | kldx::kCullingAllowedBit;
  const int32_t index = tlas->addInstance(blas, nullptr, three, nullptr, nullptr);
  const int32_t other = tlas->addInstance(blas, nullptr, three, nullptr, nullptr);
  EXPECT_EQ(materials.counts[3], 2);
  // Two instances use material 3 but only one change is reported: the first use of a material
  // counts as a change, a further one does not.
  EXPECT_EQ(materials.changes, 1);
  ASSERT_TRUE(tlas->scheduleBuildTLAS());

  // Selection only changes opacity.
  tlas->setInstanceFlags(index, three | kldx::kSelectedBit);
  EXPECT_EQ(materials.counts[3], 2);
  EXPECT_EQ(tlas->getInstance(index)->hitFlags, kldx::kHitForceNonOpaque);
  EXPECT_EQ(tlas->getInstance(index)->dirty, kldx::InstanceDirty::Flags | kldx::InstanceDirty::HitFlags);

  // Another material moves one use; culling switched off adds cull-disable.
  tlas->setInstanceFlags(other, kldx::packMaterialId(5));
  EXPECT_EQ(materials.counts[3], 1);
  EXPECT_EQ(materials.counts[5], 1);
  EXPECT_EQ(tlas->getInstance(other)->hitFlags, kldx::kHitForceOpaque | kldx::kHitCullDisable);

  // A fixed material stays fixed and is not counted.
  const uint32_t fixed = kldx::packMaterialId(7) | kldx::kMaterialFixedBit;
  // Taking the fixed word gives back the use of material 5 without adding one for 7. From then on
  // the instance keeps that word, and the later call with material 5 has no effect.
  tlas->setInstanceFlags(other, fixed);
  EXPECT_EQ(materials.counts[5], 0);
  EXPECT_EQ(materials.counts[7], 0);
  tlas->setInstanceFlags(other, kldx::packMaterialId(5));
  EXPECT_EQ(tlas->getInstance(other)->flags, fixed);

  // The last use of material 3 leaves with its instance.
  const int changes = materials.changes;
  tlas->removeInstance(index);
  EXPECT_EQ(materials.counts[3], 0);
  EXPECT_EQ(materials.changes, changes + 1);
  // Releasing the structure gives back what its instances still count.
  tlas->addInstance(blas, nullptr, kldx::packMaterialId(9), nullptr, nullptr);
  tlas->addInstance(blas, nullptr, kldx::packMaterialId(9), nullptr, nullptr);
  EXPECT_EQ(materials.counts[9], 2);
  // Both uses of material 9 are returned in one go. The instance with the fixed word is still on
  // this structure too, but it has no use to give back.
  tlas->releaseBLAS(blas);
  EXPECT_EQ(materials.counts[9], 0);
}

TEST_F(TlasTest, CloneKeepsPlaceAndMaterialButNotTheCloneMaskBit) {
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  const KUtils::Transform at = translation(1, 2, 3);
  kldx::InstanceAttributes a;
  a.flags = kldx::InstanceAttributes::HasHandle;
  a.handle = 42;
  const int32_t source = tlas->addInstance(blas, &at, kldx::packMaterialId(2), &a, nullptr);
  // The source's mask is now 0x7f. The clone gets 0x3f, without the bit set here.
  tlas->changeInstanceMask(source, 0x40, kldx::TopLevelInstances::kSetBits);
  const int32_t clone = tlas->cloneInstance(source);
  ASSERT_EQ(clone, 1);
  const kldx::TLASInstance* c = tlas->getInstance(clone);
  EXPECT_EQ(c->transform, at);
  EXPECT_EQ(c->flags, kldx::packMaterialId(2));
  EXPECT_EQ(c->mask, 0x3fu);
  // The handle is not copied either: the source has 42, while the clone is given its own index, 1.
  EXPECT_EQ(c->handle, clone);
  EXPECT_EQ(materials.counts[2], 2);
  EXPECT_EQ(tlas->cloneInstance(9), -1);
}

TEST_F(TlasTest, WorldBoundsOfAnInstance) {
  kldx::BLASWrapper* empty = tlas->createBLAS("Empty", nullptr);
  kldx::BLASWrapper* cube = tlas->createBLAS("Cube", nullptr);
  cube->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  // This turns the cube a quarter about z and doubles its x axis: world x is 10 - y, world y is
  // 2x, and z stays. The corners at -1 and 1 therefore span 9 to 11, -2 to 2 and -1 to 1.
  const KUtils::Transform turned{{{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}}, {10, 0, 0}};
  const int32_t e = tlas->addInstance(empty, &turned, 0, nullptr, nullptr);
  const int32_t c = tlas->addInstance(cube, &turned, 0, nullptr, nullptr);
  // A structure without geometry has empty bounds, and the offset of 10 must not turn them into a
  // box. An unknown index gives the same answer.
  EXPECT_EQ(tlas->getInstanceWorldBounds(e), kldx::kEmptyBounds);
  EXPECT_EQ(tlas->getInstanceWorldBounds(c), (kldx::Bounds6{9, -2, -1, 11, 2, 1}));
  EXPECT_EQ(tlas->getInstanceWorldBounds(5), kldx::kEmptyBounds);
  KUtils::Transform world;
  EXPECT_TRUE(tlas->getInstanceWorldTransform(c, world));
  EXPECT_EQ(world, turned);
  EXPECT_FALSE(tlas->getInstanceWorldTransform(5, world));
}

TEST_F(TlasTest, IncludeExcludeSetsTakeTheLowestFreeSlotUpToSixtyFour) {
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  const int32_t a = tlas->addInstance(blas, nullptr, 0, nullptr, nullptr);
  const int32_t b = tlas->addInstance(blas, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(tlas->scheduleBuildTLAS());
  // The 99 names no instance. It stays in the set throughout to show that such members are passed
  // over.
  const std::unordered_set<int32_t> pair{a, b, 99};
  // A set with a single instance gets no slot, so the loop below still starts at 0.
  EXPECT_EQ(tlas->createIncludeExcludeSet({a}), -1);
  for (int32_t slot = 0; slot < 64; ++slot) ASSERT_EQ(tlas->createIncludeExcludeSet(pair), slot);
  // Each slot is one bit of a 64-bit word in every member, so 64 sets fill the word. The instances
  // were marked again with each set, yet the dirty list holds them once.
  EXPECT_EQ(tlas->getInstance(a)->includeExclude, ~uint64_t{0});
  EXPECT_EQ(tlas->dirtyInstances().size(), 2u);
  {
    LogCapture log;
    // With all the bits taken, the call answers -1 and logs one line.
    EXPECT_EQ(tlas->createIncludeExcludeSet(pair), -1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text,
              "Couldn't create GPU include/exclude set, maximum of 64 include/exclude sets exceeded !\n");
  }
  // Releasing clears the slot's bit in the members, here bit 5. Slot 64 lies outside the word and
  // is ignored, so the other 63 bits stay set.
  tlas->releaseIncludeExcludeSet(5, pair);
  tlas->releaseIncludeExcludeSet(64, pair);
  EXPECT_EQ(tlas->getInstance(b)->includeExclude, ~(uint64_t{1} << 5));
  // The freed slot is the only one open, so it is handed out next. The clone made afterwards
  // belongs to no set, although its source is in all 64.
  EXPECT_EQ(tlas->createIncludeExcludeSet(pair), 5);
  EXPECT_EQ(tlas->cloneInstance(a), 2);
  EXPECT_EQ(tlas->getInstance(2)->includeExclude, 0u);
}


TEST_F(TlasTest, MaterialRequirementsSetOpacityAndMask) {
  // Materials 1-3 have their own blocks; every other one the default.
  materials.requirements = {{1, CountingMaterials::block(0x10000)},
                            {2, CountingMaterials::block(0x40000)},
                            {3, CountingMaterials::block(0, 0x0f)}};
  materials.defaults = CountingMaterials::block(0x20000);
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  struct Case {
    uint32_t word;
    uint32_t hitFlags;
    uint32_t materialMask;
  };
  const uint32_t culled = kldx::kCullingAllowedBit;
  // Of the requirement bits used here, 0x10000 and 0x20000 make an instance non-opaque, while
  // 0x40000 leaves it opaque. Cull-disable depends on the word alone and appears where the culling
  // bit is missing. Words that are not looked up keep the full material mask 0x3f.
  const Case cases[] = {
      {kldx::packMaterialId(1) | culled, kldx::kHitForceNonOpaque, 0x1f},
      {kldx::packMaterialId(2) | culled, kldx::kHitForceOpaque, 0x1f},
      {kldx::packMaterialId(3) | culled, kldx::kHitForceOpaque, 0x0f},
      {kldx::packMaterialId(3), kldx::kHitForceOpaque | kldx::kHitCullDisable, 0x0f},
      // An unknown material takes the default record.
      {kldx::packMaterialId(8) | culled, kldx::kHitForceNonOpaque, 0x1f},
      // Neither a word without material nor a fixed one is looked up.
      {kldx::packMaterialId(kldx::kNoMaterialId) | culled, kldx::kHitForceOpaque, 0x3f},
      {kldx::packMaterialId(1) | kldx::kMaterialFixedBit | culled, kldx::kHitForceOpaque, 0x3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    const int32_t index = tlas->addInstance(blas, nullptr, c.word, nullptr, nullptr);
    EXPECT_EQ(tlas->getInstance(index)->hitFlags, c.hitFlags);
    EXPECT_EQ(tlas->getInstance(index)->materialMask, c.materialMask);
    // A new instance's own mask is 0x3f with bit 7 clear, so the effective mask is simply the
    // material's: 0x3f & 0x0f = 0x0f.
    EXPECT_EQ(tlas->getInstance(index)->computeEffectiveMask(), c.materialMask);
  }
  // A flags change looks the new material up.
  ASSERT_TRUE(tlas->scheduleBuildTLAS());
  // Instance 0 moves from material 1 to 3, which turns it from non-opaque to opaque and narrows
  // its material mask from 0x1f to 0x0f. With the word itself that makes three dirty bits.
  tlas->setInstanceFlags(0, kldx::packMaterialId(3) | culled);
  EXPECT_EQ(tlas->getInstance(0)->hitFlags, kldx::kHitForceOpaque);
  EXPECT_EQ(tlas->getInstance(0)->dirty,
            kldx::InstanceDirty::Flags | kldx::InstanceDirty::Mask | kldx::InstanceDirty::HitFlags);
}

}  // namespace
}  // namespace kldx_test
