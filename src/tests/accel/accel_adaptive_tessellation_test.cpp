// Displacement parameters and adaptive tessellation: the parameter record,
// the per-triangle factors read back from the prepass buffer and the choice
// between uniform and adaptive tessellation.
#include <cstring>
#include <vector>

#include "accel_build_fixture.h"

namespace kldx_test {
namespace {

// Drives the displacement record and the tessellation choice on small grids, then checks both the
// CPU fields and the words that reach the GPU. tessellatedGrid has to run first: it adds and packs
// the geometry and fills `prepass`, which the two buffer helpers dereference. Those helpers take
// the buffer out of UNORDERED_ACCESS and bring it back to that state, so they can follow one
// another in either order. A uniform level is stored negated in subdivisionLevel, while
// kAdaptiveSubdivision stands for factors that differ per triangle.
class AdaptiveTessellationTest : public BlasBuildTest {
 protected:
  // A grid tessellated at level 2, its prepass buffer made on the device.
  kldx::BLASGeometry& tessellatedGrid(int n) {
    kldx::MeshGeometryDesc grid = gridMesh(n);
    grid.subdivisionMode = -2;
    kldx::BLASGeometry& g = added(grid);
    g.constants.subdivisionLevel = -2;
    pack();
    blas->prepareDisplacementPrepass(0, prepass);
    // A fatal assertion cannot be used in a helper that returns a value, so the caller goes on
    // even when this fails.
    EXPECT_TRUE(prepass);
    return g;
  }

  // Copies `words` into the prepass buffer, as the prepass would write them.
  void writePrepass(const std::vector<uint32_t>& words) {
    kldx::RenderDevice& d = device(0);
    kldx::GpuBufferRef upload;
    d.uploadMemory.newBufferResource(upload, kldx::MemoryTier::Temp0, 4 * words.size(), nullptr,
                                     D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ, "Test", " - Factors");
    // A failure here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(upload);
    kldx::fillBuffer(upload->resource, words.data(), 4 * words.size());
    ID3D12Resource* r = prepass->resource.get();
    ID3D12GraphicsCommandList* list = d.directWrapper->list();
    const auto in = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
    list->ResourceBarrier(1, &in);
    // Only the leading words are replaced, so `words` must fit in the buffer and anything behind
    // them keeps its content.
    list->CopyBufferRegion(r, 0, upload->resource.get(), 0, 4 * words.size());
    const auto out = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    list->ResourceBarrier(1, &out);
    d.directWrapper->execute();
    // The GPU has to be done with the copy before `upload` goes out of scope.
    d.directWrapper->waitIdle();
  }

  // Reads the entire buffer back as signed words, so that they compare directly with the int32_t
  // tables handed to the structure.
  std::vector<int32_t> prepassWords() {
    ID3D12Resource* r = prepass->resource.get();
    ID3D12GraphicsCommandList* list = device(0).directWrapper->list();
    const auto in = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &in);
    const std::vector<uint8_t> raw = readBack(device(0), r, static_cast<size_t>(prepass->size));
    const auto out = kldx::transitionBarrier(r, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    list->ResourceBarrier(1, &out);
    device(0).directWrapper->execute();
    device(0).directWrapper->waitIdle();
    std::vector<int32_t> words(raw.size() / 4);
    std::memcpy(words.data(), raw.data(), raw.size());
    return words;
  }

  // The fixture's own reference goes first, so that this buffer does not outlive what the base
  // class releases.
  void releaseAll() override {
    prepass.reset();
    BlasBuildTest::releaseAll();
  }

  kldx::GpuBufferRef prepass;
};

TEST_F(AdaptiveTessellationTest, DisplacementInfoDescribesATessellatedGeometryOnly) {
  kldx::DisplacementInfo info;
  // Filled with ones bits so that a field the call leaves unwritten shows up in the comparison
  // with a zeroed record.
  std::memset(&info, 0xFF, sizeof info);
  const int32_t plain = blas->addMeshGeometry(gridMesh(1), true, nullptr, nullptr);
  blas->getDisplacementInfo(plain, info);
  const kldx::DisplacementInfo zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);

  blas->clear();
  kldx::DisplacementBlock block;
  block.materialId = 4;
  block.amount = 2;
  block.shift = 0.5f;
  // The x range is given in reverse: 1 × 2 and -1 × 2 have to come out sorted as -2 and 2. The z
  // range adds the shift: -1 × 2 + 0.5 = -1.5 and 1 × 2 + 0.5 = 2.5.
  block.rangeMin[0] = 1;
  block.rangeMax[0] = -1;
  block.rangeMin[2] = -1;
  block.rangeMax[2] = 1;
  block.objectScale[0] = 2;
  block.objectScale[1] = 4;
  block.objectScale[2] = 0.5f;
  blas->assignMaterial(block, nullptr);
  kldx::GeometryTransform transform = kldx::kIdentityGeometryTransform;
  // The input is stored by columns with the translation in elements 9 to 11, and the record holds
  // rows. This 7 therefore lands in transformRows[1], not in transformRows[3], and the 3 below
  // lands in transformOffset[1].
  transform[3] = 7;  // column 1, row 0
  transform[10] = 3;
  blas->setDisplacementTextureTransform(transform);
  kldx::BLASGeometry& g = tessellatedGrid(2);
  // Level 3 cuts an edge into three, which gives (3 + 1) × (3 + 2) / 2 = 10 vertices per triangle.
  g.constants.subdivisionLevel = -3;
  EXPECT_EQ(blas->getDisplacementInfo(0, info), &blas->displacement());
  EXPECT_EQ(info.materialId, 4);
  EXPECT_EQ(info.textureScale[0], 1.0f);
  EXPECT_EQ(info.inverseObjectScale[1], 0.25f);
  EXPECT_EQ(info.faceCount, 8);
  EXPECT_EQ(info.floatsPerVertex, 3);
  EXPECT_EQ(info.level, 3);
  EXPECT_EQ(info.verticesPerTriangle, 10);
  // Range times amount, plus the shift along z; each pair in order.
  EXPECT_EQ(info.boundsMin[0], -2.0f);
  EXPECT_EQ(info.boundsMax[0], 2.0f);
  EXPECT_EQ(info.boundsMin[2], -1.5f);
  EXPECT_EQ(info.boundsMax[2], 2.5f);
  EXPECT_EQ(info.edgeFactor, 3.0f);
  EXPECT_EQ(info.maximumLevel, 256);
  EXPECT_EQ(info.vertexLayout, 0) << "positions alone";
  EXPECT_EQ(info.transformOffset[1], 3.0f);
  EXPECT_EQ(info.transformRows[1], 7.0f);
  EXPECT_EQ(info.transformRows[3], 0.0f);
  // Adaptive geometry has no single level: it reports 0, and the same vertex formula then gives 1
  // × 2 / 2 = 1.
  g.constants.subdivisionLevel = kldx::kAdaptiveSubdivision;
  blas->getDisplacementInfo(0, info);
  EXPECT_EQ(info.level, 0);
  EXPECT_EQ(info.verticesPerTriangle, 1);
  // Index 1 is past the only geometry. The displacement block is still returned, with a record
  // that has no faces.
  EXPECT_EQ(blas->getDisplacementInfo(1, info), &blas->displacement());
  EXPECT_EQ(info.faceCount, 0);
}

TEST_F(AdaptiveTessellationTest, FactorsReadBackBecomeTriangleAndVertexOffsets) {
  tessellatedGrid(2);
  std::vector<uint32_t> words(8 * 3, 0);
  // A triangle has three words, and the factor sits in the upper 16 bits of the first. The low
  // bits are set to show that they do not leak into it.
  for (uint32_t t = 0; t < 8; ++t) words[3 * t] = ((t + 1) << 16) | 0x1234;
  writePrepass(words);
  // The entry already present must survive, because results are appended: 1 + 8 × 3 values
  // afterwards.
  std::vector<int32_t> perTriangle{99};
  std::vector<int32_t> perGeometry;
  // The totals are passed in and out, so offsets continue from geometry handled earlier.
  int32_t triangles = 10;
  int32_t vertices = 20;
  blas->updatePerTriangleTessellation(0, perTriangle, perGeometry, triangles, vertices);
  ASSERT_EQ(perTriangle.size(), 1u + 8 * 3);
  // Face 0 (factor 1) starts at the running totals; face 1 (factor 2) after
  // one triangle and three vertices.
  EXPECT_EQ((std::vector<int32_t>(perTriangle.begin() + 1, perTriangle.begin() + 7)),
            (std::vector<int32_t>{1, 10, 20, 2, 11, 23}));
  // 1 + 4 + ... + 64 triangles, 3 + 6 + ... + 45 vertices.
  EXPECT_EQ(triangles, 10 + 204);
  // A factor f yields f × f triangles and (f + 1) × (f + 2) / 2 vertices, so factor 8 adds 64 and
  // 45.
  EXPECT_EQ(vertices, 20 + 164);
  ASSERT_EQ(perGeometry.size(), 4u);
  EXPECT_EQ(perGeometry[1], 8);
  EXPECT_EQ(perGeometry[2], 204);
  EXPECT_EQ(perGeometry[3], 164);
}

TEST_F(AdaptiveTessellationTest, ManyFewerAdaptiveTrianglesOrOneLargeFactorGoAdaptive) {
  // 10,082 faces at uniform level 4: 161,312 refined triangles.
  struct Case {
    int32_t adaptiveTriangles;
    int32_t largestFactor;
    bool adaptive;
  };
  // 60,000 is about 37 percent of the uniform count and goes adaptive; 90,000 is about 56 percent
  // and does not, unless a factor as large as 11 forces it.
  for (const Case c : {Case{60000, 4, true}, Case{90000, 4, false}, Case{90000, 11, true}}) {
    SCOPED_TRACE(c.adaptiveTriangles);
    blas->clear();
    prepass.reset();
    kldx::BLASGeometry& g = tessellatedGrid(71);
    ASSERT_EQ(g.triangleCount, 10082);
    g.tessellationDirty = false;
    const std::vector<int32_t> perTriangle(static_cast<size_t>(3 * g.triangleCount), 7);
    // Word 5 is remembered because a uniform outcome must leave the buffer as it was.
    const int32_t before = prepassWords()[5];
    // The braces hold the uniform level, the largest factor, and the adaptive triangle and vertex
    // counts.
    blas->applyTessellationResults(true, perTriangle, {4, c.largestFactor, c.adaptiveTriangles, 5000});
    EXPECT_EQ(g.constants.subdivisionLevel, c.adaptive ? kldx::kAdaptiveSubdivision : -4);
    EXPECT_TRUE(g.tessellationDirty);
    EXPECT_EQ(g.adaptiveTriangleCount, c.adaptive ? c.adaptiveTriangles : 0);
    // An adaptive structure gets the table in its prepass buffer.
    EXPECT_EQ(prepassWords()[5], c.adaptive ? 7 : before);
  }
}

TEST_F(AdaptiveTessellationTest, AdaptiveCountsWithinThreePercentChangeNothing) {
  kldx::BLASGeometry& g = tessellatedGrid(71);
  // Zeroed first, so that a 1 in word 0 can only come from an upload of the table below.
  writePrepass(std::vector<uint32_t>(static_cast<size_t>(3 * g.triangleCount), 0));
  g.adaptiveTriangleCount = 60000;
  g.tessellationDirty = true;
  const std::vector<int32_t> perTriangle(static_cast<size_t>(3 * g.triangleCount), 1);
  // 61,000 is 1.7 percent above the stored 60,000, so the old count stays and the dirty flag set
  // above is cleared. The later 70,000 is 16.7 percent above it.
  blas->applyTessellationResults(false, perTriangle, {4, 4, 61000, 5000});
  EXPECT_EQ(g.constants.subdivisionLevel, kldx::kAdaptiveSubdivision);
  EXPECT_FALSE(g.tessellationDirty);
  EXPECT_EQ(g.adaptiveTriangleCount, 60000);
  EXPECT_EQ(prepassWords()[0], 0);
  // Past the tolerance the counts are taken and the table uploaded.
  blas->applyTessellationResults(false, perTriangle, {4, 4, 70000, 6000});
  EXPECT_TRUE(g.tessellationDirty);
  EXPECT_EQ(g.adaptiveTriangleCount, 70000);
  EXPECT_EQ(g.adaptiveVertexCount, 6000);
  EXPECT_EQ(prepassWords()[0], 1);
}

}  // namespace
}  // namespace kldx_test
