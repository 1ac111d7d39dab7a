// Bottom-level builds on the software GPU, traced through a one-instance top
// level: hits, empty builds, transforms, refits, compaction, the memory
// budget and two devices.
#include <array>
#include <string>

#include "accel_build_fixture.h"
#include "kutils/threads/thread_manager.h"

namespace kldx_test {
namespace {

using kldx::TableOfTmpResources;

// Packs geometry, schedules a bottom-level build and fires rays at the result, so that a build is
// judged by what it hits as well as by its flags. The usual order is add, pack, build, trace;
// update mode has to be chosen before the build that a later refit starts from. The return value
// of a build and buildFailedOrEmpty() are separate answers: a structure that had to fall back to
// an empty one still returns true. Cases that inspect the release list call scheduleBuildBLAS
// themselves and keep that list alive until runTopLevels() has waited for the GPU.
TEST_F(BlasBuildTest, UploadedCubeIsHitAtItsSurface) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  pack();
  ASSERT_TRUE(build());
  EXPECT_FALSE(blas->buildFailedOrEmpty());
  EXPECT_TRUE(blas->deviceData(0).built);
  ASSERT_EQ(blas->buildOrder().size(), 1u);
  EXPECT_EQ(blas->buildOrder()[0], blas->geometry(0));
  // The cube reaches from -1 to 1, so a ray from z = -5 meets it after 4 units. The second ray, at
  // x = 3, passes beside it.
  const auto hit = trace(0, {0.25f, 0.5f, -5}, {0, 0, 1});
  ASSERT_TRUE(hit.hit);
  EXPECT_FLOAT_EQ(hit.t, 4.0f);
  EXPECT_EQ(hit.geometryIndex, 0u);
  EXPECT_FALSE(trace(0, {3, 0, -5}, {0, 0, 1}).hit);
}

TEST_F(BlasBuildTest, StructureWithoutGeometryBuildsEmptyAndSucceeds) {
  pack();
  EXPECT_TRUE(build());
  // Having nothing to build is not a failure, so the flag stays false here, unlike for geometry
  // that was added but never packed.
  EXPECT_FALSE(blas->buildFailedOrEmpty());
  EXPECT_TRUE(blas->deviceData(0).built);
  EXPECT_FALSE(trace(0, {0, 0, -5}, {0, 0, 1}).hit);
}

TEST_F(BlasBuildTest, UnpackedGeometryBuildsEmptyWithoutAMessage) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  LogCapture log;
  EXPECT_TRUE(build());
  // The geometry has no packed buffers to build from. The structure becomes empty and is flagged,
  // but nothing is logged.
  EXPECT_TRUE(blas->buildFailedOrEmpty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(trace(0, {0, 0, -5}, {0, 0, 1}).hit);
}

TEST_F(BlasBuildTest, OnlyAMovedGeometryBringsATransformBuffer) {
  blas->addMeshGeometry(cubeMesh("A"), true, nullptr, nullptr);
  blas->addMeshGeometry(cubeMesh("B"), true, nullptr, nullptr);
  pack();
  {
    TableOfTmpResources pending;
    // Scheduled without build() because the release list has to be examined; it must stay in scope
    // until runTopLevels() has waited.
    ASSERT_TRUE(blas->scheduleBuildBLAS(kldx::BuildFull, nullptr, &pending, nullptr, false));
    for (const std::string& n : names(pending)) EXPECT_EQ(n.find("geom transforms"), std::string::npos) << n;
    runTopLevels();
  }
  // Geometry 1 moves 10 along x: its cube now lies in [9, 11].
  blas->geometry(1)->transform[9] = 10;
  TableOfTmpResources pending;
  ASSERT_TRUE(blas->scheduleBuildBLAS(kldx::BuildFull, nullptr, &pending, nullptr, false));
  EXPECT_EQ(names(pending).at(0), "Object - geom transforms");
  runTopLevels();
  const auto moved = trace(0, {10, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(moved.hit);
  EXPECT_EQ(moved.geometryIndex, 1u);
  EXPECT_FLOAT_EQ(moved.t, 4.0f);
  const auto still = trace(0, {0, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(still.hit);
  EXPECT_EQ(still.geometryIndex, 0u);
}

TEST_F(BlasBuildTest, RefitFollowsMovedVerticesInPlace) {
  // Needed before the first build: a structure can only be refitted if it was built to allow
  // updates.
  blas->setUpdateMode(1);
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  pack();
  ASSERT_TRUE(build());
  // Holding a reference keeps this buffer's memory from being reused, which makes the pointer
  // comparisons below meaningful.
  const kldx::GpuBufferRef first = blas->deviceData(0).triangleStructure;
  // Move every vertex 2 along z in the merged vertex buffer.
  kldx::BLASGeometry& g = *blas->geometry(0);
  // The upload copy may be a range of a shared buffer: it is read and
  // written at its range, and copied from there.
  const kldx::GeometryBufferSet& upload = g.sets[kldx::SlotVertices];
  std::vector<float> vertices = uploaded<float>(g, kldx::SlotVertices);
  ASSERT_EQ(vertices.size(), static_cast<size_t>(g.vertexCount) * 3);
  // Positions are three tightly packed floats, so z is found at indices 2, 5, 8 and so on.
  for (size_t v = 2; v < vertices.size(); v += 3) vertices[v] += 2;
  kldx::fillGpuBuffer(*upload.entries[0].upload.get(), vertices.data(), vertices.size() * sizeof(float));
  ID3D12Resource* merged = blas->deviceData(0).merged[kldx::MergedVertices]->resource.get();
  auto* list = device().directWrapper->list();
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  // The merged buffer rests in GENERIC_READ. It has to accept the copy and then return to that
  // state before the refit reads it.
  b.Transition = {merged, 0, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_DEST};
  list->ResourceBarrier(1, &b);
  // The destination is the place this geometry was given in the merged buffer; the source offset
  // is its place in the upload resource. The two are unrelated.
  list->CopyBufferRegion(merged, static_cast<UINT64>(g.sets[kldx::SlotVertices].packedOffset),
                         upload.uploadResource(0), upload.uploadOffset(0), vertices.size() * sizeof(float));
  std::swap(b.Transition.StateBefore, b.Transition.StateAfter);
  list->ResourceBarrier(1, &b);

  // The copy is still waiting on the direct list and runs when build() executes that list.
  ASSERT_TRUE(build(kldx::BuildRefit));
  EXPECT_EQ(blas->deviceData(0).triangleStructure.get(), first.get());
  const auto hit = trace(0, {0, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(hit.hit);
  // The near face moved from z = -1 to z = 1, so the distance from z = -5 grows from 4 to 6.
  EXPECT_FLOAT_EQ(hit.t, 6.0f);

  // A refit asked with compaction is a full build into a new buffer.
  ASSERT_TRUE(build(kldx::BuildRefit, true));
  EXPECT_NE(blas->deviceData(0).triangleStructure.get(), first.get());
  EXPECT_FLOAT_EQ(trace(0, {0, 0, -5}, {0, 0, 1}).t, 6.0f);
}

TEST_F(BlasBuildTest, CompactedCopyTracesTheSame) {
  blas->addMeshGeometry(gridMesh(8), true, nullptr, nullptr);
  pack();
  ASSERT_TRUE(build(kldx::BuildFull, true));
  // Within its cell the point is at (0.5, 0.25), clear of the edges and the diagonal, so exactly
  // one triangle can be hit and its index can be compared afterwards.
  const auto before = trace(0, {2.5f, 3.25f, 4}, {0, 0, -1});
  ASSERT_TRUE(before.hit);
  kldx::RenderDevice& d = device();
  kldx::GpuBufferRef sizes;
  // The compacted size is written as one 64-bit value, and the emit call needs its target in the
  // UNORDERED_ACCESS state.
  d.defaultMemory.newBufferResource(sizes, kldx::MemoryTier::Temp0, 8, nullptr,
                                    D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                    "Test", " - Sizes");
  const D3D12_GPU_VIRTUAL_ADDRESS structure = blas->deviceData(0).triangleStructure->address();
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC info{
      sizes->resource->GetGPUVirtualAddress(), D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE};
  listOf(d)->EmitRaytracingAccelerationStructurePostbuildInfo(&info, 1, &structure);
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  // GENERIC_READ includes the copy source state that reading back relies on.
  b.Transition = {sizes->resource.get(), 0, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_GENERIC_READ};
  d.directWrapper->list()->ResourceBarrier(1, &b);
  const std::vector<uint8_t> bytes = readBack(d, sizes->resource.get(), 8);
  uint64_t compactedSize = 0;
  std::memcpy(&compactedSize, bytes.data(), 8);
  ASSERT_GT(compactedSize, 0u);
  ASSERT_LT(compactedSize, blas->deviceData(0).triangleStructure->size);

  // The structure built first (a range of a shared buffer when small) is
  // held until the copy has run.
  const kldx::GpuBuffer* built = blas->deviceData(0).triangleStructure.get();
  // compactOnDevice() swaps in the new buffer at once, while the GPU copy still has to read the
  // old one. This list keeps the old one alive until then.
  TableOfTmpResources pending;
  ASSERT_TRUE(blas->compactOnDevice(0, compactedSize, &pending));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].get(), built);
  EXPECT_EQ(gpu::testing::debugName(blas->deviceData(0).triangleStructure->resource.get()),
            "Object - BLAS Compacted");
  runTopLevels();
  const auto after = trace(0, {2.5f, 3.25f, 4}, {0, 0, -1});
  ASSERT_TRUE(after.hit);
  EXPECT_EQ(after.primitiveIndex, before.primitiveIndex);
  EXPECT_FLOAT_EQ(after.t, before.t);
}

TEST_F(BlasBuildTest, HairBoxesBuildAProceduralStructure) {
  const kldx::HairGeometryDesc hair = upwardStrand();
  // A description with a name and no triangles: the geometry comes from the strand alone.
  kldx::MeshGeometryDesc none;
  none.name = "Hair";
  ASSERT_EQ(blas->addMeshGeometry(none, true, &hair, nullptr), 0);
  EXPECT_TRUE(blas->isProcedural());
  pack();
  TableOfTmpResources pending;
  // Scheduled directly so that the box upload can be checked before the GPU has run; `pending` has
  // to last until it has.
  ASSERT_TRUE(blas->scheduleBuildBLAS(kldx::BuildFull, nullptr, &pending, nullptr, false));
  // The boxes were build input only.
  EXPECT_EQ(blas->geometry(0)->sets[kldx::SlotHairBoxes].uploadResource(0), nullptr);
  runTopLevels();
  const auto hit = trace(0, {0, -5, 1.5f}, {0, 1, 0});
  ASSERT_TRUE(hit.hit);
  // For a procedural structure the primitive index counts boxes, not triangles.
  EXPECT_EQ(hit.primitiveIndex, 1u);
  EXPECT_FALSE(blas->buildFailedOrEmpty());
  // A second build has no boxes left to read: it builds empty rather than
  // hand the GPU a null address.
  ASSERT_TRUE(build());
  EXPECT_TRUE(blas->buildFailedOrEmpty());
}

TEST_F(BlasBuildTest, RefitOfAStructureNeverBuiltForUpdatesIsAFullBuild) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  pack();
  // Mode 0 does not ask for updates; mode 1 does, but after the release below there is no earlier
  // structure to start from. Either way the refit request has to end as a full build.
  for (const int updateMode : {0, 1}) {
    SCOPED_TRACE(updateMode);
    blas->releaseBuildBuffers();
    blas->setUpdateMode(updateMode);
    ASSERT_TRUE(build(kldx::BuildRefit));
    EXPECT_FALSE(blas->buildFailedOrEmpty());
    EXPECT_FLOAT_EQ(trace(0, {0, 0, -5}, {0, 0, 1}).t, 4.0f);
  }
}

class BlasBudgetTest : public BlasBuildTest {
 protected:
  // Sets the budget to one heap plus `budgetLeft`. Derived fixtures assign that value in their
  // constructors, so it has to be read after construction.
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.nodes = {gpu::NodeConfig{8ull << 30, static_cast<UINT64>(kldx::kGpuHeapSize) + budgetLeft}};
    return config;
  }
  // Over the merged buffers' heap, once they are packed.
  UINT64 budgetLeft = 0;

  // Builds a refittable grid once its buffers fill the one heap in use.
  bool buildGrid() {
    blas->setUpdateMode(1);
    blas->addMeshGeometry(gridMesh(200), true, nullptr, nullptr);
    pack();
    DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory), S_OK);
    // With exactly one heap in use, `budgetLeft` is precisely what remains for the build.
    EXPECT_EQ(memory.CurrentUsage, static_cast<UINT64>(kldx::kGpuHeapSize));
    return build();
  }
};

// 80,000 triangles take 5,120,256 + 2,560,256 bytes of result and scratch,
// or 3,200,256 + 2,560,256 when memory is minimised. Refittable
// structures keep both in the tier of the merged buffers, so no heap is added
// (a new heap would not fit the budget).
class BlasMinimizeTest : public BlasBudgetTest {
 protected:
  // The normal build needs 7,680,512 bytes and does not fit; the minimised one needs 5,760,512 and
  // does.
  BlasMinimizeTest() { budgetLeft = 6500000; }
};

TEST_F(BlasMinimizeTest, BudgetThatFitsOnlyMinimizedKeepsThatBuild) {
  LogCapture log;
  EXPECT_TRUE(buildGrid());
  // Comparing texts rather than a count prints any unexpected message when this fails.
  EXPECT_EQ(log.texts(), std::vector<std::string>{});
  EXPECT_FALSE(blas->buildFailedOrEmpty());
  // This is the size of the minimised result; the normal one would be 5,120,256.
  EXPECT_EQ(blas->deviceData(0).triangleStructure->size, 3200256u);
  EXPECT_TRUE(trace(0, {2.5f, 3.5f, 1}, {0, 0, -1}).hit);
}

class BlasOverBudgetTest : public BlasBudgetTest {
 protected:
  // Even the minimised 5,760,512 bytes are 760,512 too many.
  BlasOverBudgetTest() { budgetLeft = 5000000; }
};

TEST_F(BlasOverBudgetTest, BudgetTooSmallEvenMinimizedBuildsEmptyWithTheMessage) {
  LogCapture log;
  // Running out of budget is not reported through the return value; the flag and the log carry it.
  EXPECT_TRUE(buildGrid());
  EXPECT_TRUE(blas->buildFailedOrEmpty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, kldx::LogError);
  // Amounts are rounded to the nearest 2^20 bytes: 760,512 gives 1, 2,560,256 gives 2, 3,200,256
  // gives 3 and 5,000,000 gives 5.
  EXPECT_EQ(log.lines()[0].text,
            "Insufficient memory to build BLAS for 'Object' ! Need additional 1 MBs. Scratch buffer : 2 MBs, result "
            "buffer : 3 MBs. Budget left : 5 MBs.\n");
  EXPECT_FALSE(trace(0, {2.5f, 3.5f, 1}, {0, 0, -1}).hit);
}

class BlasTwoDeviceTest : public BlasBuildTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.nodes = {gpu::NodeConfig{}, gpu::NodeConfig{}};
    return config;
  }
};

TEST_F(BlasTwoDeviceTest, EveryDeviceBuildsItsOwnStructureInParallelOrInTurn) {
  ASSERT_EQ(devices.size(), 2u);
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  pack();
  KUtils::WinThreadManager pool(nullptr);
  // A null manager makes the devices build one after the other. The second pass rebuilds the same
  // structure, so both paths must give the same hits.
  for (KUtils::ThreadManager* manager : {static_cast<KUtils::ThreadManager*>(&pool), static_cast<KUtils::ThreadManager*>(nullptr)}) {
    SCOPED_TRACE(manager ? "parallel" : "in turn");
    ASSERT_TRUE(build(kldx::BuildFull, false, manager));
    EXPECT_GT(buildTotals[0], 0);
    for (size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(blas->deviceData(i).triangleStructure);
      const auto hit = trace(i, {0, 0, -5}, {0, 0, 1});
      ASSERT_TRUE(hit.hit) << "device " << i;
      EXPECT_FLOAT_EQ(hit.t, 4.0f);
    }
    // Equal hits alone would not show that the devices have separate structures.
    EXPECT_NE(blas->deviceData(0).triangleStructure.get(), blas->deviceData(1).triangleStructure.get());
  }
  pool.terminateThreads(false);
}

}  // namespace
}  // namespace kldx_test
