// Materials that change after their instances were made: the instances'
// hit flags and masks follow their materials' requirement blocks, and the
// structures repack what their materials now need.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "accel_tlas_fixture.h"
#include "kldx/d3d/command_wrapper.h"

namespace kldx_test {
namespace {

constexpr uint32_t kCulled = kldx::kCullingAllowedBit;

// The quad [0, 1]^2 at z = 0 with UV channels 0 and 1 (channel 1 has id 101)
// and edge visibility.
kldx::MeshGeometryDesc channelQuad() {
  kldx::MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
  quad.streams.push_back(uvStream(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}));
  quad.streams.push_back(uvStream(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}));
  quad.faceAttributes.push_back({kldx::FaceEdgeVisibility, {1, 2}});
  return quad;
}

kldx::MaterialRequirementBlock readingChannel(uint8_t kind, int32_t channel) {
  kldx::MaterialRequirementBlock block;
  block.insertSorted(kldx::UVChannelEntry{kind, channel, 0, 0});
  return block;
}

class MaterialChangesTest : public TlasTest {
 protected:
  bool hasKind(const kldx::BLASWrapper& blas, int kind) const {
    return static_cast<bool>(blas.deviceData(0).merged[static_cast<size_t>(kind)]);
  }
  // The channel-usage word of the first geometry as the shaders read it.
  int32_t mergedChannelUsage(const kldx::BLASWrapper& blas) {
    const kldx::GpuBufferRef& constants = blas.deviceData(0).merged[kldx::MergedConstants];
    if (!constants) return -1;
    const std::vector<uint8_t> bytes = readBack(device(), constants->resource.get(), 256);
    int32_t usage = 0;
    std::memcpy(&usage, bytes.data() + offsetof(kldx::GeometryConstants, channelUsage), sizeof usage);
    return usage;
  }
};

TEST_F(MaterialChangesTest, ChangedMaskOfAMaterialReachesItsInstancesAlone) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  const KUtils::Transform left = translation(0, 0, 0), right = translation(3, 0, 0);
  ASSERT_EQ(tlas->addInstance(cube, &left, kldx::packMaterialId(4) | kCulled, nullptr, nullptr), 0);
  ASSERT_EQ(tlas->addInstance(cube, &right, kldx::packMaterialId(5) | kCulled, nullptr, nullptr), 1);
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(trace({0, 0, 5}, {0, 0, -1}, 0x01).hit);

  // Material 4 now hides from the rays of mask bit 0; material 5 changed
  // too but is not named.
  materials.requirements[4] = CountingMaterials::block(0, 0x3e);
  materials.requirements[5] = CountingMaterials::block(0, 0x3e);
  tlas->onMaterialsChanged({4});
  EXPECT_EQ(tlas->getInstance(0)->dirty, kldx::InstanceDirty::Mask);
  EXPECT_EQ(tlas->getInstance(1)->dirty, 0u);
  EXPECT_EQ(tlas->getInstance(0)->computeEffectiveMask(), 0x3eu);
  ASSERT_TRUE(update(false));
  EXPECT_FALSE(trace({0, 0, 5}, {0, 0, -1}, 0x01).hit);
  EXPECT_TRUE(trace({0, 0, 5}, {0, 0, -1}, 0x02).hit);
  EXPECT_TRUE(trace({3, 0, 5}, {0, 0, -1}, 0x01).hit);
  // An empty set and a key no structure uses change nothing.
  tlas->onMaterialsChanged({});
  tlas->onMaterialsChanged({8});
  EXPECT_TRUE(tlas->dirtyInstances().empty());
}

TEST_F(MaterialChangesTest, FixedMaskBitAndWordsWithoutMaterialIgnoreTheMaterial) {
  kldx::BLASWrapper* blas = tlas->createBLAS("Empty", nullptr);
  const int32_t fixedMask = tlas->addInstance(blas, nullptr, kldx::packMaterialId(4), nullptr, nullptr);
  const int32_t fixedWord =
      tlas->addInstance(blas, nullptr, kldx::packMaterialId(4) | kldx::kMaterialFixedBit, nullptr, nullptr);
  tlas->changeInstanceMask(fixedMask, 0xbf, 0);
  ASSERT_TRUE(tlas->scheduleBuildTLAS());
  materials.requirements[4] = CountingMaterials::block(0x10000, 0x07);
  tlas->onMaterialsChanged({4});
  // The material's mask is recorded, but bit 7 keeps the instance's own.
  EXPECT_EQ(tlas->getInstance(fixedMask)->materialMask, 0x07u);
  EXPECT_EQ(tlas->getInstance(fixedMask)->computeEffectiveMask(), 0xbfu);
  EXPECT_EQ(tlas->getInstance(fixedMask)->hitFlags, kldx::kHitForceNonOpaque | kldx::kHitCullDisable);
  // A fixed word does not consult its material.
  EXPECT_EQ(tlas->getInstance(fixedWord)->hitFlags, kldx::kHitForceOpaque | kldx::kHitCullDisable);
  EXPECT_EQ(tlas->getInstance(fixedWord)->dirty, 0u);
}

TEST_F(MaterialChangesTest, StructuresPackTheChannelsTheirMaterialsRead) {
  struct Case {
    const char* name;
    kldx::MaterialRequirementBlock requirements;
    bool packsChannel;
  };
  const Case cases[] = {
      {"by number", readingChannel(0, 1), true},
      {"by name", readingChannel(1, 101), true},
      // A named channel is matched by its registry number, not its index.
      {"name numbered as the index", readingChannel(1, 1), false},
      // A channel given by number is matched by its index, not its id.
      {"number given as the id", readingChannel(0, 101), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tlas = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", nullptr, &materials, &moving);
    kldx::BLASWrapper* quad = builtBLAS(channelQuad());
    tlas->addInstance(quad, nullptr, kldx::packMaterialId(4), nullptr, nullptr);
    tlas->addInstance(quad, nullptr, kldx::packMaterialId(4), nullptr, nullptr);
    EXPECT_EQ(tlas->materialChangedCount(), 1u);
    // Nothing beyond the defaults: nothing to repack, and the set is done.
    materials.requirements.clear();
    EXPECT_FALSE(tlas->updateBLASMaterialFlags());
    EXPECT_EQ(tlas->materialChangedCount(), 0u);

    materials.requirements[4] = c.requirements;
    tlas->onMaterialsChanged({4});
    EXPECT_EQ(tlas->materialChangedCount(), 1u);
    EXPECT_TRUE(tlas->updateBLASMaterialFlags());
    EXPECT_FALSE(tlas->updateBLASMaterialFlags());
    run();
    EXPECT_EQ(hasKind(*quad, kldx::MergedUVSets), c.packsChannel);
    // The constants the shaders read carry the new channel-usage word.
    EXPECT_EQ(mergedChannelUsage(*quad), c.packsChannel ? 1 | (1 << 2) : 1);
    EXPECT_TRUE(gpu::testing::takeMessages(d3dDevice.get()).empty());
  }
}

TEST_F(MaterialChangesTest, ClayEdgesAndEachCountedMaterialAddToTheRequirements) {
  kldx::BLASWrapper* quad = builtBLAS(channelQuad());
  const int32_t a = tlas->addInstance(quad, nullptr, kldx::packMaterialId(4), nullptr, nullptr);
  tlas->addInstance(quad, nullptr, kldx::packMaterialId(kldx::kNoMaterialId), nullptr, nullptr);
  EXPECT_FALSE(tlas->updateBLASMaterialFlags());
  EXPECT_FALSE(hasKind(*quad, 5));

  // The edges of the clay need edge visibility of every structure.
  materials.edges = true;
  tlas->onMaterialsChanged({4});
  EXPECT_TRUE(tlas->updateBLASMaterialFlags());
  run();
  EXPECT_TRUE(hasKind(*quad, 5));

  // The default block stands in for the instance without material: its
  // connected-components bit is merged in once the other use moves away.
  materials.edges = false;
  materials.defaults = CountingMaterials::block(kldx::kNeedsComponents);
  tlas->setInstanceFlags(a, kldx::packMaterialId(kldx::kNoMaterialId));
  EXPECT_EQ(tlas->materialChangedCount(), 1u);
  const auto* edgeBuffer = quad->deviceData(0).merged[5].get();
  EXPECT_TRUE(tlas->updateBLASMaterialFlags());
  // The dropped buffer stays until the work recorded before is done.
  const kldx::CommandWrapper& list = *device().directWrapper;
  const std::vector<kldx::GPUResourceRef>& kept = list.slot(list.currentSlot()).keptBuffers;
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const auto& b) { return b.get() == edgeBuffer; }));
  run();
  EXPECT_TRUE(hasKind(*quad, 3));
  EXPECT_FALSE(hasKind(*quad, 5));
  // Each repack of the constants by a material change returns them to
  // GENERIC_READ, where the next repack on the same list finds them.
  materials.defaults = readingChannel(0, 1);
  materials.defaults.flags = kldx::kNeedsComponents;
  tlas->onMaterialsChanged({kldx::kNoMaterialId});
  EXPECT_TRUE(tlas->updateBLASMaterialFlags());
  materials.defaults.channels[0].second = 1;
  tlas->onMaterialsChanged({kldx::kNoMaterialId});
  EXPECT_TRUE(tlas->updateBLASMaterialFlags());
  run();
  EXPECT_EQ(mergedChannelUsage(*quad), 1 | (3 << 2));
  EXPECT_TRUE(gpu::testing::takeMessages(d3dDevice.get()).empty());
}

}  // namespace
}  // namespace kldx_test
