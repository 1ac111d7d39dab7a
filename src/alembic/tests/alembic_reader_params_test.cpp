// The versioned reader-parameter block: each version carries the fields up
// to its own, older or unknown blocks leave the rest alone.
#include <gtest/gtest.h>

#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_reader_params.h"

namespace {

using namespace KUtils;

// A block with every field away from its default.
AlembicReaderParams changedBlock(int32_t version) {
  AlembicReaderParams b;
  b.version = version;
  b.sortVoxels = 1;
  // The values differ from the defaults so that arrival shows: in reachedBy a field left at its
  // default reads as not carried.
  b.flagWord = 6;
  b.velocityName = "vel";
  b.storedText = "note";
  b.subdivideMeshes = 1;
  b.subdivision = {1, 3, 0, 1};
  b.subdivisionLast = 2;
  b.instancing = 2;
  // The magnitude must exceed one, because the velocity group is recognised by the scale and by
  // the bounds flag that such a multiplier sets.
  b.velocityMultiplier = -2.0f;
  b.motionBlur = 1;
  b.motionSamples = 4;
  b.shutterLength = 0.5f;
  b.shutterCentre = 0.25f;
  b.hairBoundsGrowth = 1;
  b.alembicMode = 1;
  b.velocitySource = 2;
  b.loadMask = 0x21;
  b.useAlembicVisibility = 0;
  b.particleUseNormals = 1;
  b.referenceSets = CountedHandle<MeshSetsData>(new DefaultMeshSetsData);
  return b;
}

// The version that first carries each group of fields, and whether the
// file holds that group's changed values.
struct Reached {
  // The order is a contract: reachedBy fills these by position, and the version test treats a
  // case's count as a prefix of this list. A new group belongs where its version falls, in all
  // three places.
  bool sortAndFlags, velocityName, subdivision, instancing, velocity, motion, hair, mode, source, mask, visibility,
      particleNormals, reference;
};

Reached reachedBy(const AlembicMeshFile& f) {
  const auto& o = f.recordOptions();
  // A group is true only when all its tested fields hold the changed values. The text pointers are
  // tested first, since building a std::string from null is undefined.
  return {o.sortVoxels == 1 && o.flipFlags == 6,
          o.velocityChannelName.ptr() && std::string(o.velocityChannelName.ptr()) == "vel",
          o.optionF == 1 && o.optionBlock[1] == 3 && o.optionG == 2 && o.extraText.ptr() &&
              std::string(o.extraText.ptr()) == "note",
          o.instancing == 2,
          o.velocityScale == -2.0f && f.boundsFromPoints() == 1,
          o.motionBlur == 1 && o.motionSamples == 4 && o.shutterLength == 0.5f && o.shutterCentre == 0.25f,
          f.hairBoundsGrowth() == 1,
          o.sampleMode == 1,
          o.velocitySource == 2,
          o.objectKinds == 0x21,
          o.useVisibility == 0,
          f.particleNormals() == 1,
          o.channelNumberingHook.get() != nullptr};
}

TEST(AlembicReaderParams, EachVersionCarriesTheFieldsUpToItsOwn) {
  // Versions between known ones carry what the last known one did, so 0x10A and 0x10F stay at 9
  // groups. 0x200, past the last step, carries all 13, while values below 0x100, negatives
  // included, carry none.
  const struct {
    int32_t version;
    int fields;  // how many groups of Reached, in order, the version carries
  } cases[] = {{0, 0},      {0xFF, 0},    {0x100, 1},  {0x101, 1},  {0x102, 2},  {0x103, 3},
               {0x104, 4},  {0x105, 5},   {0x106, 6},  {0x107, 7},  {0x108, 8},  {0x109, 9},
               {0x10A, 9},  {0x10F, 9},   {0x110, 10}, {0x111, 11}, {0x112, 12}, {0x113, 13},
               {0x200, 13}, {-0x113, 0}};
  for (const auto& c : cases) {
    // A fresh file for each case keeps one version's values from showing up in the next.
    AlembicMeshFile file;
    file.setReaderParams(changedBlock(c.version));
    const Reached r = reachedBy(file);
    const bool got[] = {r.sortAndFlags, r.velocityName, r.subdivision, r.instancing, r.velocity,
                        r.motion,       r.hair,         r.mode,        r.source,     r.mask,
                        r.visibility,   r.particleNormals, r.reference};
    // Checks presence and absence together: for 0x102, with 2 groups, k = 0 and 1 must be true and
    // 2 to 12 false.
    for (int k = 0; k < 13; ++k) EXPECT_EQ(got[k], k < c.fields) << std::hex << c.version << " group " << k;
  }
}

TEST(AlembicReaderParams, AnOlderBlockLeavesTheLaterSettingsAtTheirDefaults) {
  AlembicMeshFile file;
  file.setReaderParams(changedBlock(0x104));
  EXPECT_EQ(file.recordOptions().velocityScale, 1.0f);
  EXPECT_EQ(file.recordOptions().objectKinds, 15);
  EXPECT_EQ(file.recordOptions().channelNumberingHook.get(), nullptr);
  EXPECT_EQ(file.boundsFromPoints(), 0);
}

TEST(AlembicReaderParams, OnlyAVelocityMultiplierAboveOneInMagnitudeSetsTheBounds) {
  // The last row starts with the flag set: a multiplier of 1 leaves it at 1 and does not clear it.
  const struct {
    float multiplier;
    int32_t before, bounds;
  } cases[] = {{-2.0f, 0, 1}, {1.0f, 0, 0}, {-1.0f, 0, 0}, {1.5f, 0, 1}, {1.0f, 1, 1}};
  for (const auto& c : cases) {
    AlembicMeshFile file;
    file.setBoundsFromPoints(c.before);
    AlembicReaderParams block;
    // The first version that carries the multiplier.
    block.version = 0x105;
    block.velocityMultiplier = c.multiplier;
    file.setReaderParams(block);
    EXPECT_EQ(file.recordOptions().velocityScale, c.multiplier);
    EXPECT_EQ(file.boundsFromPoints(), c.bounds) << c.multiplier;
  }
}

TEST(AlembicReaderParams, TheFrameOffsetIsHandedOut) {
  AlembicMeshFile file;
  file.setTimeRange(2.0, 3.0);
  file.setFrameRate(25.0f);
  float offset = 0.0f;
  AlembicReaderParams block;
  block.frameOffsetOut = &offset;
  file.setReaderParams(block);
  // The start time in frames, negated: -(2.0 * 25) = -50.
  EXPECT_EQ(offset, -50.0f);
  // An unknown version hands out nothing.
  offset = 7.0f;
  // 0x42 lies below 0x100, so the pointer still held by the block is not written through and the 7
  // survives.
  block.version = 0x42;
  file.setReaderParams(block);
  EXPECT_EQ(offset, 7.0f);
}

}  // namespace
