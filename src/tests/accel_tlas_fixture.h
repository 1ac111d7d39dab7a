#pragma once
// A scene's top level on the software GPU: bottom-level structures built
// from meshes made in code, instances of them, and rays traced through the
// top level the wrapper records.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "accel_fixture.h"
#include "kldx/accel/geometry_buffer_set.h"
#include "kldx/accel/tlas/tlas_wrapper.h"

namespace kldx_test {

// User counts of materials 1-9; others are unknown. Materials listed in
// `requirements` have those blocks, all others the default block.
class CountingMaterials final : public kldx::MaterialUsers {
 public:
  int32_t* userCount(int32_t materialId) override {
    return materialId >= 1 && materialId <= 9 ? &counts[materialId] : nullptr;
  }
  void setMaterialsChanged() override { ++changes; }
  const kldx::MaterialRequirementBlock& requirementsOf(int32_t materialId) const override {
    const auto found = requirements.find(materialId);
    return found == requirements.end() ? defaults : found->second;
  }
  bool anyEntryFlagged() const override { return edges; }
  // A block with `flags` and `mask`.
  static kldx::MaterialRequirementBlock block(uint32_t flags, int32_t mask = 0x3f) {
    kldx::MaterialRequirementBlock b;
    b.flags = flags;
    b.rayMask = mask;
    return b;
  }

  std::map<int32_t, int32_t> counts;
  int changes = 0;
  std::map<int32_t, kldx::MaterialRequirementBlock> requirements;
  kldx::MaterialRequirementBlock defaults;
  bool edges = false;
};

class SequentialMovingSlots final : public kldx::MovingInstances {
 public:
  int32_t movingSlot(int32_t) override { return next++; }
  int32_t next = 0;
};

inline KUtils::Transform translation(float x, float y, float z) {
  return {KUtils::Matrix::identity(), {x, y, z}};
}

class TlasTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    tlas = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", nullptr, &materials, &moving);
  }
  void releaseAll() override { tlas.reset(); }

  // A registered structure holding `mesh`, built on every device.
  kldx::BLASWrapper* builtBLAS(const kldx::MeshGeometryDesc& mesh, kldx::BLASWrapper* parent = nullptr) {
    kldx::BLASWrapper* blas = tlas->createBLAS("Object", parent);
    EXPECT_GE(blas->addMeshGeometry(mesh, true, nullptr, nullptr), 0);
    build(*blas);
    return blas;
  }

  // A registered structure of one upward strand, built on every device.
  kldx::BLASWrapper* builtHair() {
    kldx::BLASWrapper* hair = tlas->createBLAS("Hair", nullptr);
    const kldx::HairGeometryDesc strands = upwardStrand();
    kldx::MeshGeometryDesc none;
    none.name = "Hair";
    EXPECT_EQ(hair->addMeshGeometry(none, true, &strands, nullptr), 0);
    build(*hair);
    return hair;
  }

  // Packs the structure's merged buffers on every device.
  void pack(kldx::BLASWrapper& blas) {
    std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barriers;
    blas.updateMergedBuffers(barriers);
    for (size_t i = 0; i < devices.size(); ++i) {
      if (!barriers[i].empty()) {
        device(i).directWrapper->list()->ResourceBarrier(static_cast<UINT>(barriers[i].size()), barriers[i].data());
      }
    }
  }

  void build(kldx::BLASWrapper& blas) {
    pack(blas);
    kldx::TableOfTmpResources pending;
    int64_t totals[2] = {0, 0};
    EXPECT_TRUE(blas.scheduleBuildBLAS(kldx::BuildFull, nullptr, &pending, totals, false));
    run();
  }

  void run() {
    for (auto& d : devices) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
  }

  bool rebuild() {
    const bool ok = tlas->scheduleBuildTLAS();
    run();
    return ok;
  }
  bool update(bool allowRefit) {
    const bool done = tlas->scheduleUpdateTLASAndInstanceData(allowRefit);
    run();
    return done;
  }

  gpu::testing::RayHit trace(std::array<float, 3> origin, std::array<float, 3> direction, UINT mask = 0xff,
                             size_t deviceIndex = 0, int kind = 0) {
    const kldx::GpuBufferRef& top = tlas->deviceBuffers(deviceIndex).kinds[static_cast<size_t>(kind)].structure;
    if (!top) return {};
    return gpu::testing::traceRay(d3dDevice.get(), top->resource->GetGPUVirtualAddress(), origin, direction, mask);
  }

  // A record of the instance data every shader reads, from the GPU copy.
  kldx::HLSLInstanceData record(int32_t index, size_t deviceIndex = 0) {
    const kldx::GpuBufferRef& data = tlas->deviceBuffers(deviceIndex).instanceData.buffer;
    kldx::HLSLInstanceData out{};
    if (!data) {
      ADD_FAILURE() << "no instance data";
      return out;
    }
    const size_t bytes = sizeof out * static_cast<size_t>(tlas->instanceDataCount());
    const std::vector<uint8_t> raw = readBack(device(deviceIndex), data->resource.get(), bytes);
    std::memcpy(&out, raw.data() + sizeof out * static_cast<size_t>(index), sizeof out);
    return out;
  }

  void expectOneFailedMap() {
    const auto messages = gpu::testing::takeMessages(d3dDevice.get());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, gpu::testing::kMessageMapFailed);
  }

  CountingMaterials materials;
  SequentialMovingSlots moving;
  std::unique_ptr<kldx::TLASWrapper> tlas;
};

class TlasTwoDeviceTest : public TlasTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.nodes = {gpu::NodeConfig{}, gpu::NodeConfig{}};
    return config;
  }
};

}  // namespace kldx_test
