// Mesh-light offsets, the geometry descriptors a top level writes into a
// shader-visible heap, and the hit-group records the binding table gets
// from its built parts.
#include <array>
#include <cstring>

#include "accel_tlas_fixture.h"
#include "kldx/d3d/geometry_descriptor_table.h"

namespace kldx_test {
namespace {

using gpu::testing::DescriptorKind;

// Pairs a top level with a shader-visible heap and a binding table, so a test can write geometry
// descriptors, map the hit-group records and compare both byte for byte. Slot helpers address the
// heap by index, and mapRecords returns a copy of the record bytes.
class TlasHitGroupTest : public TlasTest {
 protected:
  // The base goes first because it supplies the device that creates the heap. Slot arithmetic
  // needs the handle increment, which differs between devices and so is queried.
  void SetUp() override {
    TlasTest::SetUp();
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kSlots,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }
  // The table's per-device data and the heap are let go before the base releases its own objects.
  void releaseAll() override {
    table.devices.freeMem();
    heap.reset();
    TlasTest::releaseAll();
  }

  // A registered structure of `geometries` cubes, built on every device.
  kldx::BLASWrapper* cubes(int geometries) {
    kldx::BLASWrapper* blas = tlas->createBLAS("Cubes", nullptr);
    for (int i = 0; i < geometries; ++i) EXPECT_GE(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
    build(*blas);
    return blas;
  }

  D3D12_CPU_DESCRIPTOR_HANDLE cpuSlot(size_t i) const {
    return {heap->GetCPUDescriptorHandleForHeapStart().ptr + i * increment};
  }
  uint64_t gpuSlot(size_t i) const { return heap->GetGPUDescriptorHandleForHeapStart().ptr + i * increment; }
  gpu::testing::WrittenDescriptor read(size_t i) const {
    return gpu::testing::readDescriptor(d3dDevice.get(), cpuSlot(i), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }
  // Both handles name the same slot, so a descriptor written through the CPU address is found at
  // the matching GPU address.
  void writeDescriptors(size_t first) {
    tlas->writeGeometryDescriptors(0, cpuSlot(first), {gpuSlot(first)});
  }

  // Maps a binding table over the top level with identifiers whose first
  // byte names slot and ray type: 16 × slot + ray type + 1.
  std::vector<uint8_t> mapRecords() {
    table.resize(1);
    table.devices[0].device = devices[0].get();
    for (int slot = 0; slot < 3; ++slot) {
      for (int32_t type = 0; type < kldx::kRayTypeCount; ++type) {
        auto& id = identifiers[static_cast<size_t>(slot * kldx::kRayTypeCount + type)];
        id.fill(0);
        // Slot 2 with ray type 3 gives 16 × 2 + 3 + 1 = 36. The added 1 keeps slot 0, type 0 apart
        // from zeroed memory.
        id[0] = static_cast<uint8_t>(16 * slot + type + 1);
        table.devices[0].identifiers.identifiers[kldx::ShaderIdentifierBlock::hitGroup(
            static_cast<kldx::HitGroupSlot>(slot), type)] = id.data();
      }
    }
    EXPECT_TRUE(table.map({tlas.get()}, 0));
    void* mapped = nullptr;
    EXPECT_EQ(table.devices[0].cpuBuffer->Map(0, nullptr, &mapped), S_OK);
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    // The bytes are copied out before Unmap, after which the mapped pointer may no longer be read.
    std::vector<uint8_t> out(bytes + table.hitGroupOffset, bytes + table.hitGroupOffset + table.hitGroupSize);
    table.devices[0].cpuBuffer->Unmap(0, nullptr);
    return out;
  }

  static constexpr UINT kSlots = 256;
  ComPtr<ID3D12DescriptorHeap> heap;
  uint32_t increment = 0;
  kldx::ShaderBindingTable table;
  // Held by the fixture because the table is given pointers into these arrays, not the bytes
  // themselves; they must stay in place while it maps.
  std::array<std::array<uint8_t, 32>, 3 * kldx::kRayTypeCount> identifiers{};
};

TEST_F(TlasHitGroupTest, MeshLightsGetRunningOffsetsAndTheirDescriptorsComeFirst) {
  kldx::BLASWrapper* one = cubes(1);
  kldx::BLASWrapper* three = cubes(3);
  kldx::BLASWrapper* plain = cubes(1);
  tlas->addMeshLightBLAS(one);
  tlas->addMeshLightBLAS(three);
  // Added a second time on purpose: the count below stays 1 + 3 = 4, so a duplicate takes no
  // further offsets.
  tlas->addMeshLightBLAS(three);
  EXPECT_TRUE(one->meshLight());
  EXPECT_TRUE(tlas->meshLightOffsetsDirty());
  EXPECT_EQ(tlas->meshLightOffset(one), -1);
  tlas->updateMeshLightOffsets();
  EXPECT_FALSE(tlas->meshLightOffsetsDirty());
  EXPECT_EQ(tlas->getMeshLightGeometryCount(), 4);
  const int32_t oneAt = tlas->meshLightOffset(one), threeAt = tlas->meshLightOffset(three);
  // Either order of the two lights is accepted. With the single cube first the offsets are 0 and
  // 1; with the three cubes first, they take 0 to 2 and the single one gets 3.
  EXPECT_TRUE((oneAt == 0 && threeAt == 1) || (oneAt == 3 && threeAt == 0)) << oneAt << ", " << threeAt;
  EXPECT_EQ(tlas->meshLightOffset(plain), -1);

  // Starting at slot 1 instead of 0 shows that the first slot is honoured. Four mesh-light
  // geometries with three descriptors each fill slots 1 to 12.
  writeDescriptors(1);
  // Geometry k of a mesh light: constants at 1 + k, vertices at 1 + 4 + k,
  // indices at 1 + 8 + k.
  for (const int32_t k : {oneAt, threeAt, threeAt + 2}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(read(1 + static_cast<size_t>(k)).kind, DescriptorKind::ConstantBuffer);
    EXPECT_EQ(read(5 + static_cast<size_t>(k)).format, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(read(9 + static_cast<size_t>(k)).format, DXGI_FORMAT_R32_SINT);
    EXPECT_FALSE(read(9 + static_cast<size_t>(k)).nullView);
  }
  // Then a run of 20 per geometry, structure by structure in id order.
  size_t expected = 13;
  // The runs start at 13, 33 and 93, since the structures hold 1, 3 and 1 geometries.
  for (kldx::BLASWrapper* blas : {one, three, plain}) {
    const auto& handles = tlas->getEntry(blas)->descriptorHandles;
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].second.ptr, cpuSlot(expected).ptr);
    EXPECT_EQ(handles[0].first.ptr, gpuSlot(expected));
    EXPECT_EQ(read(expected).kind, DescriptorKind::ConstantBuffer);
    expected += 20 * blas->geometryCount();
  }
  // Slot 113, just past the last run, must be untouched.
  EXPECT_EQ(read(expected).kind, DescriptorKind::Empty);

  // A released mesh light leaves the others to move up.
  tlas->releaseBLAS(one);
  // Releasing a light only marks the offsets dirty; the update that follows moves the three-cube
  // structure to 0.
  EXPECT_TRUE(tlas->meshLightOffsetsDirty());
  tlas->updateMeshLightOffsets();
  EXPECT_EQ(tlas->getMeshLightGeometryCount(), 3);
  EXPECT_EQ(tlas->meshLightOffset(three), 0);
}

TEST_F(TlasHitGroupTest, EveryGeometryGetsTwelveRecordsOfItsStructuresVariant) {
  // The table's stride between two geometries is 20 descriptors.
  const struct RunLength {
    RunLength() : saved(kldx::GeometryLocalDescriptorCount) { kldx::GeometryLocalDescriptorCount = 20; }
    // The count is a global, so the destructor restores it even when a failed ASSERT returns
    // early, and later tests see the old value.
    ~RunLength() { kldx::GeometryLocalDescriptorCount = saved; }
    int saved;
  } runLength;
  kldx::BLASWrapper* mesh = cubes(2);
  // Built as boxes from the start: it has no triangle structure.
  kldx::BLASWrapper* boxes = tlas->createBLAS("Boxes", nullptr);
  ASSERT_EQ(boxes->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
  boxes->setProcedural(true);
  build(*boxes);
  kldx::BLASWrapper* hair = builtHair();
  // Not built: no hit groups of its own.
  tlas->createBLAS("Pending", nullptr)->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  for (kldx::BLASWrapper* blas : {mesh, boxes, hair}) ASSERT_GE(tlas->addInstance(blas, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_TRUE(rebuild());
  // Done before the records are mapped, since each record is checked against the handles this
  // gives the entries.
  writeDescriptors(0);

  struct Expected {
    kldx::BLASWrapper* blas;
    int slot;
  };
  const std::vector<uint8_t> records = mapRecords();
  ASSERT_EQ(tlas->bottomLevelStructures().size(), 3u);
  // Two mesh geometries, one of boxes and one of hair make four, hence 48 records; the pending
  // structure adds none.
  ASSERT_EQ(table.hitRecordCount, 12 * 4);
  for (const Expected& e : {Expected{mesh, 0}, Expected{boxes, 1}, Expected{hair, 2}}) {
    SCOPED_TRACE(e.blas->name().ptr());
    const kldx::TLASBLASEntry* entry = tlas->getEntry(e.blas);
    // The base is read from the entry, so the test doesn't depend on the order of the structures
    // in the table.
    const int32_t base = entry->hitGroupBase;
    ASSERT_GE(base, 0);
    uint64_t handle = entry->descriptorHandles[0].first.ptr;
    // All ray types of a geometry share one handle, which moves on by 20 descriptors for the next
    // geometry.
    for (size_t g = 0; g < e.blas->geometryCount(); ++g, handle += 20ull * increment) {
      for (int32_t type = 0; type < kldx::kRayTypeCount; ++type) {
        // Records are 64 bytes apart: the identifier fills the first 32 and the descriptor handle
        // follows. With base 0, geometry 1 and type 2 this is record 14, at byte 896.
        const uint8_t* record = records.data() + 64 * (static_cast<size_t>(base) + 12 * g + static_cast<size_t>(type));
        EXPECT_EQ(record[0], 16 * e.slot + type + 1);
        uint64_t written = 0;
        std::memcpy(&written, record + 32, sizeof written);
        EXPECT_EQ(written, handle);
      }
    }
  }
}

}  // namespace
}  // namespace kldx_test
