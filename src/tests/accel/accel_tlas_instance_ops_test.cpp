// Instances moved to other structures, found by transform, used as
// thumbnail targets, with their UV factors and the displacement scales
// their transforms give automatically tessellated structures.
#include <cmath>
#include <limits>

#include "accel_tlas_fixture.h"

namespace kldx_test {
namespace {

using kldx::InstanceAttributes;

// Covers how the move calls answer: the structure the instance left when it changes structure,
// null when it does not. The material uses are checked along the way, since each move must keep
// them in step with the flags word.
TEST_F(TlasTest, ReplacedGeometryTakesTheInstanceAndItsMaterialUse) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  kldx::BLASWrapper* other = builtBLAS(cubeMesh("Other"));
  kldx::BLASWrapper* child = tlas->createBLAS("Part", other);
  ASSERT_EQ(tlas->addInstance(cube, nullptr, kldx::packMaterialId(3), nullptr, nullptr), 0);
  // Adding the instance left a rebuild pending. Building here first means that needsRebuild below
  // can only come from the move to another structure.
  ASSERT_TRUE(rebuild());

  const KUtils::Transform right = translation(5, 0, 0);
  EXPECT_EQ(tlas->replaceInstanceGeometry(0, other, &right, kldx::packMaterialId(4), false, nullptr), cube);
  EXPECT_EQ(materials.counts[3], 0);
  EXPECT_EQ(materials.counts[4], 1);
  EXPECT_EQ(tlas->getBLASInstanceCount(cube), 0);
  EXPECT_EQ(tlas->getBLASInstanceCount(other), 1);
  EXPECT_TRUE(tlas->needsRebuild());
  ASSERT_TRUE(rebuild());
  // The cube reaches from -1 to 1, so at offset 5 it covers x from 4 to 6: the ray at x = 5 hits
  // it, and the ray at x = 0 finds the old place empty.
  EXPECT_EQ(trace({5, 0, 10}, {0, 0, -1}).instanceId, 0u);
  EXPECT_FALSE(trace({0, 0, 10}, {0, 0, -1}).hit);

  // The same structure: only the changes are marked.
  const KUtils::Transform further = translation(6, 0, 0);
  // Null here means that no structure was given up. The flags word is the same as before, so the
  // step from 5 to 6 leaves Transform as the only dirty bit.
  EXPECT_EQ(tlas->replaceInstanceGeometry(0, other, &further, kldx::packMaterialId(4), false, nullptr), nullptr);
  EXPECT_EQ(tlas->dirtyInstances(), std::vector<int32_t>{0});
  EXPECT_EQ(tlas->getInstance(0)->dirty, kldx::InstanceDirty::Transform);

  // Keeping the flags keeps the transform too; the use moves with the
  // instance.
  EXPECT_EQ(tlas->replaceInstanceGeometry(0, cube, &right, kldx::packMaterialId(7), true, nullptr), other);
  EXPECT_EQ(tlas->getInstance(0)->flags, kldx::packMaterialId(4));
  EXPECT_FLOAT_EQ(tlas->getInstance(0)->transform.offset.x, 6.0f);
  EXPECT_EQ(materials.counts[4], 1);
  EXPECT_EQ(materials.counts[7], 0);

  // A child is never instanced: the instance stays where it is.
  EXPECT_EQ(tlas->setInstanceGeometry(0, child, nullptr, kldx::packMaterialId(4), nullptr), nullptr);
  EXPECT_EQ(tlas->getInstanceGeometry(0), cube);
  EXPECT_EQ(tlas->setInstanceGeometry(9, cube, nullptr, 0, nullptr), nullptr);
}

TEST_F(TlasTest, FindInstanceMatchesStructureAndExactTransform) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  kldx::BLASWrapper* other = builtBLAS(cubeMesh("Other"));
  const KUtils::Transform origin = translation(0, 0, 0), right = translation(5, 0, 0);
  tlas->addInstance(cube, &origin, 0, nullptr, nullptr);
  tlas->addInstance(cube, &right, 0, nullptr, nullptr);
  // Instances 1 and 2 share one transform, so only the structure tells them apart.
  tlas->addInstance(other, &right, 0, nullptr, nullptr);
  kldx::InstanceLookupCache cache;
  struct Case {
    kldx::BLASWrapper* blas;
    KUtils::Transform transform;
    int32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Components compare as floats, without tolerance: -0 equals 0 and finds instance 0, while a z
  // of 1e-6 already misses. NaN equals nothing, so it finds no instance.
  for (const Case& c : {Case{cube, right, 1}, Case{other, right, 2}, Case{cube, translation(-0.0f, 0, 0), 0},
                        Case{cube, translation(5, 0, 1e-6f), -1}, Case{other, origin, -1},
                        Case{cube, translation(nan, 0, 0), -1}, Case{nullptr, origin, -1}}) {
    EXPECT_EQ(tlas->findInstance(cache, c.blas, c.transform), c.expected) << c.transform.offset.x;
  }
  // Seven lookups went through one cache, yet it ends with three entries, as many as there are
  // instances. Repeated lookups do not add to it.
  EXPECT_EQ(cache.scanned.size(), 3u);
}

TEST_F(TlasTest, ThumbnailTargetsTakeThePreviewedMaterial) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  InstanceAttributes attributes;
  attributes.flags = InstanceAttributes::HasThumbnailTarget;
  // Instances 0, 1 and 2 get the targets 2, 1 and 2. The list below is ordered by target and gives
  // instance indices, so instance 1 comes first, and the tie between 0 and 2 keeps index order.
  for (const int32_t target : {2, 1, 2}) {
    attributes.thumbnailTarget = target;
    tlas->addInstance(cube, nullptr, kldx::packMaterialId(1), &attributes, nullptr);
  }
  tlas->addInstance(cube, nullptr, kldx::packMaterialId(1), nullptr, nullptr);
  EXPECT_EQ(tlas->getThumbnailTargets(), (std::vector<int32_t>{1, 0, 2}));
  // The new word goes to the three instances with a target and moves their uses from material 1 to
  // 5. Instance 3 has no target and remains the single use of material 1.
  tlas->setThumbnailTargetFlags(kldx::packMaterialId(5));
  EXPECT_EQ(materials.counts[5], 3);
  EXPECT_EQ(materials.counts[1], 1);
  EXPECT_EQ(tlas->getInstance(3)->flags, kldx::packMaterialId(1));
  tlas->removeInstance(1);
  EXPECT_EQ(tlas->getThumbnailTargets(), (std::vector<int32_t>{0, 2}));
}

TEST_F(TlasTest, UVFactorsCombineBothScales) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  InstanceAttributes attributes;
  attributes.flags = InstanceAttributes::HasUVWScale | InstanceAttributes::HasUVWScale0;
  attributes.uvwScale[0] = 2;
  attributes.uvwScale[1] = 3;
  attributes.uvwScale0[0] = 0.5f;
  tlas->addInstance(cube, nullptr, 0, &attributes, nullptr);
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  float factors[4];
  EXPECT_TRUE(tlas->getInstanceUVFactors(0, factors));
  // The first pair is the product of both scales, 2 * 0.5 = 1 and 3 * 1 = 3, where the component
  // of uvwScale0 left unset counts as 1. The second pair is uvwScale alone, 2 and 3.
  EXPECT_EQ(std::vector<float>(factors, factors + 4), (std::vector<float>{1, 3, 2, 3}));
  // Instance 1 has no scales and instance 7 does not exist. Both answer false but still fill in
  // ones, so the factors can be multiplied in without looking at the result.
  for (const int32_t index : {1, 7}) {
    EXPECT_FALSE(tlas->getInstanceUVFactors(index, factors));
    EXPECT_EQ(std::vector<float>(factors, factors + 4), std::vector<float>(4, 1.0f));
  }
  EXPECT_EQ(tlas->getInstanceLocalBounds(1), (kldx::Bounds6{-1, -1, -1, 1, 1, 1}));
  EXPECT_EQ(tlas->getInstanceLocalBounds(7), kldx::kEmptyBounds);
}

TEST_F(TlasTest, InstancesGiveTessellatedStructuresTheirScales) {
  kldx::BLASWrapper* tessellated = builtBLAS(cubeMesh());
  kldx::DisplacementBlock automatic;
  // This mode makes a structure take its scales from its instances. The structure named Fixed gets
  // no such block, and its scale stays 0 although it is instanced with the same transform.
  automatic.subdivisionMode = -1;
  tessellated->assignMaterial(automatic, nullptr);
  kldx::BLASWrapper* fixed = builtBLAS(cubeMesh("Fixed"));

  // Scaled by 2, 3 and 4 and mirrored.
  KUtils::Transform mirrored{KUtils::Matrix::identity(), {}};
  mirrored.m.c0 = {2, 0, 0};
  mirrored.m.c1 = {0, 3, 0};
  mirrored.m.c2 = {0, 0, -4};
  InstanceAttributes attributes;
  attributes.flags = InstanceAttributes::HasUVWScale0;
  attributes.uvwScale0[0] = 0.25f;
  attributes.uvwScale0[1] = 0.5f;
  for (kldx::BLASWrapper* blas : {tessellated, fixed}) tlas->addInstance(blas, &mirrored, 0, &attributes, nullptr);
  const kldx::DisplacementBlock& d = tessellated->displacement();
  // The sizes are the lengths of the matrix columns, and the mirroring survives as the minus sign
  // on the third.
  EXPECT_EQ(std::vector<float>(d.objectScale, d.objectScale + 3), (std::vector<float>{2, 3, -4}));
  EXPECT_EQ(std::vector<float>(d.textureScale, d.textureScale + 2), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(fixed->displacement().objectScale[0], 0.0f);

  // A flattened transform has no frame: the scale stays.
  KUtils::Transform flat = mirrored;
  flat.m.c2 = {0, 0, 0};
  // The third component is the one to watch: its column is now zero, so a scale taken from it
  // would replace the -4.
  tlas->updateBLASDisplacementScale(tessellated, nullptr, &flat, nullptr);
  EXPECT_EQ(d.objectScale[2], -4.0f);

  // An instance moved onto another tessellated structure where it stands
  // takes its scales along.
  kldx::BLASWrapper* next = builtBLAS(cubeMesh("Next"));
  next->assignMaterial(automatic, nullptr);
  // No transform or attributes are passed, so both scales must come from what the instance itself
  // stores.
  ASSERT_EQ(tlas->replaceInstanceGeometry(0, next, nullptr, 0, true, nullptr), tessellated);
  const kldx::DisplacementBlock& moved = next->displacement();
  EXPECT_EQ(std::vector<float>(moved.objectScale, moved.objectScale + 3), (std::vector<float>{2, 3, -4}));
  EXPECT_EQ(std::vector<float>(moved.textureScale, moved.textureScale + 2), (std::vector<float>{0.25f, 0.5f}));
}

// A structure two instances share holds the scale of the one placed last;
// an instance that keeps its transform gives a new structure its own.
TEST_F(TlasTest, AnInstanceMovedOffASharedTessellatedStructureGivesTheNewOneItsOwnScale) {
  kldx::DisplacementBlock automatic;
  automatic.subdivisionMode = -1;
  kldx::BLASWrapper* shared = builtBLAS(cubeMesh());
  shared->assignMaterial(automatic, nullptr);
  kldx::BLASWrapper* next = builtBLAS(cubeMesh("Next"));
  next->assignMaterial(automatic, nullptr);
  const auto scaled = [](float s) {
    KUtils::Transform t{KUtils::Matrix::identity(), {}};
    t.m.c0 = {s, 0, 0};
    t.m.c1 = {0, s, 0};
    t.m.c2 = {0, 0, s};
    return t;
  };
  const KUtils::Transform byTwo = scaled(2);
  const KUtils::Transform byFive = scaled(5);
  const int32_t small = tlas->addInstance(shared, &byTwo, 0, nullptr, nullptr);
  // The order of the two calls matters: added last, this instance leaves 5 in the shared
  // structure, so the scale there no longer fits the small one.
  tlas->addInstance(shared, &byFive, 0, nullptr, nullptr);
  ASSERT_EQ(shared->displacement().objectScale[0], 5.0f);
  ASSERT_EQ(tlas->replaceInstanceGeometry(small, next, nullptr, 0, true, nullptr), shared);
  const kldx::DisplacementBlock& moved = next->displacement();
  // Copying the block of the structure left behind would give 5 here; 2 shows that the instance's
  // own transform was read.
  EXPECT_EQ(std::vector<float>(moved.objectScale, moved.objectScale + 3), (std::vector<float>{2, 2, 2}));
}

TEST_F(TlasTest, ObjectsSeeInstancesAndUsesThroughTheirRole) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  kldx::TopLevelInstances& role = *tlas;
  const KUtils::Transform right = translation(5, 0, 0);
  const int32_t index = tlas->addInstance(cube, &right, 0, nullptr, nullptr);
  kldx::BoundingBox local;
  KUtils::Transform world{};
  // The box comes back in the structure's own space, still -1 to 1, with the offset of 5 only in
  // the transform. Callers have to combine the two themselves.
  ASSERT_TRUE(role.instanceBounds(index, local, world));
  EXPECT_EQ(local.min.x, -1.0f);
  EXPECT_EQ(local.max.z, 1.0f);
  EXPECT_EQ(world.offset.x, 5.0f);
  EXPECT_FALSE(role.instanceBounds(index + 1, local, world));

  // A structure some object takes as its source outlives its instances.
  tlas->changeBLASUseCount(cube, 1);
  // One use is the instance, the other the object counted by hand. Removing the instance leaves 1,
  // which keeps the structure registered; it drops out when the second use goes.
  EXPECT_EQ(tlas->getBLASUseCount(cube), 2);
  tlas->removeInstance(index);
  EXPECT_TRUE(role.isGeometryRegistered(cube));
  tlas->changeBLASUseCount(cube, -1);
  EXPECT_EQ(tlas->getBLASUseCount(cube), 0);
  EXPECT_FALSE(role.isGeometryRegistered(cube));
  EXPECT_EQ(tlas->getBLASUseCount(nullptr), 0);
  // Instancing the structure again counts its uses anew: one for the instance and one for its
  // clone.
  const int32_t clone = role.cloneInstance(tlas->addInstance(cube, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(tlas->getBLASUseCount(cube), 2);
  // The result tells whether the mask changed. The first call clears bit 0; the second finds it
  // already clear.
  EXPECT_TRUE(role.changeInstanceMask(clone, 0x01, kldx::TopLevelInstances::kClearBits));
  EXPECT_FALSE(role.changeInstanceMask(clone, 0x01, kldx::TopLevelInstances::kClearBits));
}

}  // namespace
}  // namespace kldx_test
