// The descriptors a structure writes for its geometries: the runs of the
// local table, the mesh-light blocks, the wind pass's and the displacement
// passes' views, read back from a descriptor heap.
#include <vector>

#include "accel_build_fixture.h"

namespace kldx_test {
namespace {

using gpu::testing::DescriptorKind;

class GeometryViewsTest : public BlasBuildTest {
 protected:
  void SetUp() override {
    BlasBuildTest::SetUp();
    // The heap is not shader-visible, as these tests only write and read descriptors through CPU
    // handles.
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kSlots,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }
  void releaseAll() override {
    // The heap is released before the base fixture lets go of the device that made it.
    heap.reset();
    BlasBuildTest::releaseAll();
  }

  D3D12_CPU_DESCRIPTOR_HANDLE slot(size_t i) const {
    // The index is not checked, so callers must stay below kSlots.
    return {heap->GetCPUDescriptorHandleForHeapStart().ptr + i * increment};
  }
  gpu::testing::WrittenDescriptor read(size_t i) const {
    return gpu::testing::readDescriptor(d3dDevice.get(), slot(i), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }
  // Packs and records a build so that the build order is known.
  void packAndBuild() {
    pack();
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(build());
  }

  // The longest table here is two runs of twenty, which leaves room to check that the slot after
  // it is still empty.
  static constexpr UINT kSlots = 64;
  ComPtr<ID3D12DescriptorHeap> heap;
  uint32_t increment = 0;
};

// Format is compared for shader resource views only, and the element count only for those that are
// not null. The values given for other rows are placeholders.
struct ExpectedView {
  size_t slot;
  DescriptorKind kind;
  bool null;
  DXGI_FORMAT format;
  UINT64 elements;
};

TEST_F(GeometryViewsTest, EveryGeometryGetsARunOfTwentyWithNullViewsForMissingSets) {
  kldx::MeshGeometryDesc cube = cubeMesh();
  addFaceNormals(cube);
  blas->addMeshGeometry(cube, true, nullptr, nullptr);
  blas->addMeshGeometry(cubeMesh("B"), true, nullptr, nullptr);
  packAndBuild();
  D3D12_CPU_DESCRIPTOR_HANDLE cursor = slot(0);
  blas->createGeometryDescriptors(0, &cursor, increment);
  // The call moves the cursor past what it wrote, here two geometries of twenty descriptors. The
  // empty slot 40 shows that it wrote no further.
  EXPECT_EQ(cursor.ptr, slot(40).ptr);
  EXPECT_EQ(read(40).kind, DescriptorKind::Empty);

  const kldx::BLASGeometry& first = *blas->geometry(0);
  const auto srv = DescriptorKind::ShaderResource;
  // Counts are in single values, not vertices or triangles: with normals the first cube has 24
  // vertices of 6 floats, and its 12 triangles have 36 indices. The second cube has no normals and
  // so only 8 vertices of 3 floats. Slots from 20 on belong to it.
  const ExpectedView table[] = {
      {0, DescriptorKind::ConstantBuffer, false, DXGI_FORMAT_UNKNOWN, 0},
      {1, srv, true, DXGI_FORMAT_R32_SINT, 0},    // one material: no face ids
      {2, srv, false, DXGI_FORMAT_R32_FLOAT, 24 * 6},
      {3, srv, false, DXGI_FORMAT_R32_SINT, 36},
      {4, srv, true, DXGI_FORMAT_UNKNOWN, 0},     // no tangents, still a structured view
      {8, srv, true, DXGI_FORMAT_R32_FLOAT, 0},   // nothing refined
      {11, srv, true, DXGI_FORMAT_UNKNOWN, 0},    // no velocities
      {12, srv, true, DXGI_FORMAT_R32_FLOAT, 0},  // no data channel
      {19, srv, true, DXGI_FORMAT_R32_FLOAT, 0},
      {20 + 2, srv, false, DXGI_FORMAT_R32_FLOAT, 8 * 3},  // the second cube's vertices
  };
  for (const ExpectedView& e : table) {
    const auto d = read(e.slot);
    EXPECT_EQ(d.kind, e.kind) << e.slot;
    EXPECT_EQ(d.nullView, e.null) << e.slot;
    if (e.kind == srv) {
      EXPECT_EQ(d.format, e.format) << e.slot;
    }
    if (!e.null && e.kind == srv) {
      EXPECT_EQ(d.elements, e.elements) << e.slot;
    }
  }
  // Direct3D 12 requires constant buffer views to be a multiple of 256 bytes.
  EXPECT_EQ(read(0).size, 256u);
  // Packed offsets are in bytes while FirstElement counts elements of four bytes, so a set at byte
  // 576 would start at element 144.
  EXPECT_EQ(read(2).shaderResource.Buffer.FirstElement, static_cast<UINT64>(first.sets[kldx::SlotVertices].packedOffset / 4));
  EXPECT_EQ(read(23).shaderResource.Buffer.FirstElement,
            static_cast<UINT64>(blas->geometry(1)->sets[kldx::SlotTriangles].packedOffset / 4));
}

// Fur ranges bring only sets 22 to 27: each geometry's run still takes
// twenty descriptors, so a second range's table starts where its hit
// record looks for it, with null views for the colours, incandescence and
// transparency a range has none of.
TEST_F(GeometryViewsTest, FurRangesTakeFullRunsWithNullViewsForTheListsTheyLack) {
  kldx::FurRangeDesc fur;
  fur.strandCount = 1;
  fur.primitiveCount = 2;
  fur.devices.resize(1);
  for (int k = 0; k < kldx::kFurRangeBufferCount; ++k) {
    kldx::FurRangeBuffer& b = fur.devices[0][static_cast<size_t>(k)];
    device().defaultMemory.newBufferResource(b.buffer, kldx::MemoryTier::Forever, 256, nullptr,
                                             D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Fur", nullptr);
    b.count = 2;
    // Two elements of at most 24 bytes take 48, well inside the 256 bytes of each buffer.
    b.stride = k == 0 ? 24 : 12;
  }
  kldx::MeshGeometryDesc none;
  // The mesh description brings only a name; the content of both geometries comes from the same
  // fur range.
  none.name = "Fur";
  ASSERT_EQ(blas->addMeshGeometry(none, true, nullptr, &fur), 0);
  ASSERT_EQ(blas->addMeshGeometry(none, true, nullptr, &fur), 1);
  packAndBuild();
  D3D12_CPU_DESCRIPTOR_HANDLE cursor = slot(0);
  blas->createGeometryDescriptors(0, &cursor, increment);
  EXPECT_EQ(cursor.ptr, slot(40).ptr);
  for (const size_t run : {size_t{0}, size_t{20}}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(read(run).kind, DescriptorKind::ConstantBuffer);
    for (size_t k = 12; k < 17; ++k) EXPECT_FALSE(read(run + k).nullView) << k;
    // The view's length is the buffer's element count, 2, not its size in bytes.
    EXPECT_EQ(read(run + 12).elements, 2u);
    for (size_t k = 17; k < 20; ++k) {
      EXPECT_EQ(read(run + k).kind, DescriptorKind::ShaderResource) << k;
      EXPECT_TRUE(read(run + k).nullView) << k;
    }
  }
}

TEST_F(GeometryViewsTest, MeshLightBlocksAreWrittenOnlyForAMeshLight) {
  blas->addMeshGeometry(cubeMesh("A"), true, nullptr, nullptr);
  blas->addMeshGeometry(cubeMesh("B"), true, nullptr, nullptr);
  packAndBuild();
  // Five mesh-light geometries in the scene; this structure's start at 1.
  blas->createShortGeometryDescriptors(0, slot(1), increment, 5);
  // Three blocks of five starting at slot 1 would end at slot 15, so this loop covers all of them
  // and the slot before.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(read(i).kind, DescriptorKind::Empty) << i;

  blas->setMeshLight(true);
  blas->createShortGeometryDescriptors(0, slot(1), increment, 5);
  // The blocks hold constant buffers, vertices and indices, and lie as far apart as the scene has
  // mesh-light geometries, five, not the two of this structure. Geometry 1 therefore writes slots
  // 2, 7 and 12.
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(read(1 + k).kind, DescriptorKind::ConstantBuffer) << k;
    EXPECT_EQ(read(1 + 5 + k).format, DXGI_FORMAT_R32_FLOAT) << k;
    EXPECT_EQ(read(1 + 5 + k).elements, 8u * 3) << k;
    EXPECT_EQ(read(1 + 10 + k).format, DXGI_FORMAT_R32_SINT) << k;
    EXPECT_EQ(read(1 + 10 + k).elements, 36u) << k;
  }
  // Slots 3 to 5 of the first block are for geometries of other structures and must stay
  // untouched.
  EXPECT_EQ(read(3).kind, DescriptorKind::Empty);
  EXPECT_EQ(read(0).kind, DescriptorKind::Empty);
}

TEST_F(GeometryViewsTest, WindPassReadsTheRestPoseOnlyWhenItIsKept) {
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    // Both passes share one structure, so it is emptied before the mode changes and the cube is
    // added anew under the new mode.
    blas->clear();
    blas->setUpdateMode(mode);
    blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
    packAndBuild();
    D3D12_CPU_DESCRIPTOR_HANDLE cursor = slot(0);
    blas->createWindPassViews(0, 0, &cursor, increment);
    EXPECT_EQ(cursor.ptr, slot(13).ptr);
    EXPECT_EQ(read(0).kind, DescriptorKind::ConstantBuffer);
    EXPECT_EQ(read(1).kind, DescriptorKind::UnorderedAccess);
    EXPECT_FALSE(read(1).nullView);
    EXPECT_EQ(read(2).kind, DescriptorKind::UnorderedAccess);
    EXPECT_EQ(read(3).format, DXGI_FORMAT_R32_SINT);
    // Slot 4 is the rest pose, null in mode 0 and real in mode 2. The run is 13 descriptors either
    // way, so the views after it keep their places.
    EXPECT_EQ(read(4).nullView, mode != 2);
    EXPECT_EQ(read(12).kind, DescriptorKind::ShaderResource);
  }
}

TEST_F(GeometryViewsTest, DisplacementViewsNeedATessellatedStructureAndItsBuffers) {
  kldx::MeshGeometryDesc grid = gridMesh(2);
  grid.subdivisionMode = -2;
  const int32_t id = blas->addMeshGeometry(grid, true, nullptr, nullptr);
  kldx::BLASGeometry& g = *blas->geometry(id);
  pack();
  D3D12_CPU_DESCRIPTOR_HANDLE cursor = slot(0);
  // The level is written straight into the constants to try a positive one, then put back to -2,
  // the tessellated setting the rest of the test needs.
  g.constants.subdivisionLevel = 2;
  EXPECT_FALSE(blas->createDisplacementViews(false, 0, id, &cursor, increment));
  g.constants.subdivisionLevel = -2;
  // Nothing allocated yet.
  EXPECT_FALSE(blas->createDisplacementViews(false, 0, id, &cursor, increment));
  EXPECT_FALSE(blas->createDisplacementViews(true, 0, id, &cursor, increment));
  // A refused call leaves the cursor where it was, so the three refusals above have used up no
  // slots.
  EXPECT_EQ(cursor.ptr, slot(0).ptr);

  ASSERT_TRUE(blas->allocateSubdivisionBuffers());
  // With the buffers in place, an id that no geometry has is still refused.
  EXPECT_FALSE(blas->createDisplacementViews(false, 0, id + 1, &cursor, increment));
  ASSERT_TRUE(blas->createDisplacementViews(false, 0, id, &cursor, increment));
  EXPECT_EQ(cursor.ptr, slot(8).ptr);
  EXPECT_EQ(read(3).format, DXGI_FORMAT_R32_UINT);
  // The grid of two by two squares has eight triangles, each with three indices.
  EXPECT_EQ(read(3).elements, 8u * 3);
  const auto vertices = read(4);
  EXPECT_EQ(vertices.kind, DescriptorKind::UnorderedAccess);
  EXPECT_EQ(vertices.format, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(vertices.elements, 8u * 6 * 4);
  EXPECT_EQ(read(5).format, DXGI_FORMAT_R32_SINT);
  // Each of the eight triangles is split into four, with three indices each, which makes 96.
  EXPECT_EQ(read(5).elements, 8u * 4 * 3);
  EXPECT_TRUE(read(6).nullView);  // no prepass buffer yet
  EXPECT_TRUE(read(7).nullView);  // not adaptive

  kldx::GpuBufferRef prepass;
  // The prepass buffer has to be prepared before the views are written: slot 6 was null above
  // because it did not exist then. The second set of eight starts at slot 8, so the same view is
  // now at slot 14.
  blas->prepareDisplacementPrepass(0, prepass);
  ASSERT_TRUE(prepass);
  cursor = slot(8);
  ASSERT_TRUE(blas->createDisplacementViews(true, 0, id, &cursor, increment));
  EXPECT_FALSE(read(8 + 6).nullView);
  EXPECT_EQ(read(8 + 6).elements, 8u * 3);
}

TEST_F(GeometryViewsTest, GeometryViewsAreStructuredOverTheMergedVertices) {
  const int32_t id = blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  // Packing is enough here, as these views read the merged buffers and no built structure.
  pack();
  D3D12_CPU_DESCRIPTOR_HANDLE cursor = slot(0);
  blas->createGeometryViews(0, id, &cursor, increment);
  EXPECT_EQ(cursor.ptr, slot(3).ptr);
  // The stride is four bytes, so an element is one float rather than a whole vertex, and eight
  // vertices give 24 elements.
  EXPECT_EQ(read(0).stride, 4u);
  EXPECT_EQ(read(0).elements, 8u * 3);
  EXPECT_EQ(read(1).elements, 36u);
  EXPECT_TRUE(read(2).nullView);
  // An id no geometry has still writes its three (null) views.
  blas->createGeometryViews(0, id + 5, &cursor, increment);
  // The cursor moves on by three even for an unknown id, so whatever is written next keeps its
  // place. createDisplacementViews differs: it refuses such an id.
  EXPECT_EQ(cursor.ptr, slot(6).ptr);
  EXPECT_TRUE(read(3).nullView);
}

}  // namespace
}  // namespace kldx_test
