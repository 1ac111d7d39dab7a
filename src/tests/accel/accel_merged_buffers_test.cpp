// Merged per-kind geometry buffers: packing, the material requirements that
// choose the kinds, and the object flag copied into the merged constants.
#include "accel_build_fixture.h"

namespace kldx_test {
namespace {

class MergedBuffersTest : public BlasBuildTest {
 protected:
  // The quad with one extra UV channel (channel index 1, id 101).
  void addQuads(int count) {
    for (int i = 0; i < count; ++i) {
      kldx::MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
      quad.streams.push_back(uvStream(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}));
      quad.streams.push_back(uvStream(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}));
      quad.faceAttributes.push_back({kldx::FaceEdgeVisibility, {1, 2}});
      blas->addMeshGeometry(quad, true, nullptr, nullptr);
    }
  }
  bool hasKind(int kind) const { return static_cast<bool>(blas->deviceData(0).merged[static_cast<size_t>(kind)]); }
};

TEST_F(MergedBuffersTest, ConstantBlocksPackOnWholeConstantSlots) {
  addQuads(2);
  pack();
  EXPECT_EQ(blas->geometry(0)->sets[kldx::SlotConstants].packedOffset, 0);
  EXPECT_EQ(blas->geometry(1)->sets[kldx::SlotConstants].packedOffset, 256);
  EXPECT_EQ(blas->deviceData(0).mergedSizes[kldx::MergedConstants], 512);
  EXPECT_EQ(gpu::testing::debugName(blas->deviceData(0).merged[kldx::MergedConstants]->resource.get()),
            "Object - Const data");
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  // The second block arrived at 256 with its geometry id.
  const std::vector<uint8_t> bytes =
      readBack(device(), blas->deviceData(0).merged[kldx::MergedConstants]->resource.get(), 512);
  int32_t secondId = -1;
  std::memcpy(&secondId, bytes.data() + 256 + 56, 4);
  EXPECT_EQ(secondId, 1);
}

TEST_F(MergedBuffersTest, RequirementsChooseTheKindsThatArePacked) {
  addQuads(1);
  pack();
  for (const int kind : {3, 4, 5, 7}) EXPECT_FALSE(hasKind(kind)) << kind;
  EXPECT_TRUE(hasKind(kldx::MergedVertices));

  // Asking for the channel by its registry number packs the UV sets alone.
  kldx::MaterialRequirementBlock uv;
  uv.insertSorted(kldx::UVChannelEntry{1, 101, 0, 0});
  ASSERT_TRUE(blas->applyMaterialRequirements(uv));
  EXPECT_EQ(blas->geometry(0)->constants.channelUsage, 1 | (1 << 2));
  const kldx::GpuBufferRef vertices = blas->deviceData(0).merged[kldx::MergedVertices];
  pack();
  EXPECT_TRUE(hasKind(kldx::MergedUVSets));
  EXPECT_EQ(blas->deviceData(0).merged[kldx::MergedVertices].get(), vertices.get());
  EXPECT_FALSE(hasKind(5));

  // Only the requirement word changed: repacking is due for edge visibility.
  kldx::MaterialRequirementBlock edges = uv;
  edges.flags = kldx::kNeedsEdgeVisibility;
  EXPECT_TRUE(blas->applyMaterialRequirements(edges));
  pack();
  EXPECT_TRUE(hasKind(5));
  EXPECT_TRUE(hasKind(kldx::MergedUVSets));
  // Nothing that decides the packing changed.
  kldx::MaterialRequirementBlock same = edges;
  same.flags |= 1;
  same.rayMask = 0x0f;
  EXPECT_FALSE(blas->applyMaterialRequirements(same));
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
}

TEST_F(MergedBuffersTest, ObjectFlagReachesTheMergedConstants) {
  addQuads(2);
  pack();
  blas->setObjectFlag(3);
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  const std::vector<uint8_t> bytes =
      readBack(device(), blas->deviceData(0).merged[kldx::MergedConstants]->resource.get(), 512);
  for (const size_t block : {size_t{0}, size_t{256}}) {
    int32_t flag = 0;
    std::memcpy(&flag, bytes.data() + block + 88, 4);
    EXPECT_EQ(flag, 3) << block;
  }
}

TEST_F(MergedBuffersTest, MemoryUsageCountsGeometryAndStructureBuffers) {
  addQuads(1);
  pack();
  const kldx::ResourceSizeInfo geometry = blas->getMemoryUsage(1);
  EXPECT_GT(geometry.sharedAccounted, 0u);    // upload copies
  EXPECT_GT(geometry.dedicatedAccounted, 0u);  // merged buffers
  EXPECT_EQ(blas->getMemoryUsage(4).dedicatedAccounted, 0u);
  ASSERT_TRUE(build());
  EXPECT_EQ(blas->getMemoryUsage(4).dedicatedAccounted, blas->deviceData(0).triangleStructure->size);
}

}  // namespace
}  // namespace kldx_test
