/*
 * Builds bottom-level structures and makes them traceable by recording a top level with a single
 * instance over each device's structure. Packing comes first, then build() schedules the bottom
 * level, records the top level on the same direct list, executes and waits. After that trace() can
 * read the results from `topLevels`, which every run replaces. A device without a structure, or
 * without room for a top level, keeps an empty slot there, and its rays simply miss.
 */
#pragma once
// Bottom-level structures built on the software GPU and traced through a
// one-instance top level the fixture records.
#include <array>
#include <string>
#include <vector>

#include "accel_fixture.h"

namespace kldx_test {

// Makes later GPU work wait for writes to the resource; a bottom level must be finished before a
// top level reads it.
inline D3D12_RESOURCE_BARRIER uavBarrier(ID3D12Resource* resource) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  b.UAV.pResource = resource;
  return b;
}

// Ray tracing commands need the newer list interface, so the wrapper's list is queried for it.
inline ComPtr<ID3D12GraphicsCommandList4> listOf(kldx::RenderDevice& d) {
  return ComPtr<ID3D12GraphicsCommandList>(d.directWrapper->list()).as<ID3D12GraphicsCommandList4>();
}

// A grid of 2 × n × n triangles in the plane z = 0.
inline kldx::MeshGeometryDesc gridMesh(int n) {
  std::vector<KUtils::Vector> points;
  std::vector<int32_t> faces;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) points.push_back({float(x), float(y), 0});
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // `a` is the cell's lower corner in a row of n + 1 points. With n = 2, cell (1, 0) has a = 1
      // and yields the triangles 1, 2, 5 and 1, 5, 4, which share the diagonal from 1 to 5.
      const int a = y * (n + 1) + x;
      faces.insert(faces.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  }
  return meshOf("Grid", points, faces);
}

class BlasBuildTest : public AccelTest {
 protected:
  // Top levels hold GPU buffers of their own and go before the base class releases the rest.
  void releaseAll() override {
    topLevels.clear();
    AccelTest::releaseAll();
  }

  // Packs the geometry buffers and issues the transitions they need.
  void pack() {
    // Filled with one list of barriers per device.
    std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barriers;
    blas->updateMergedBuffers(barriers);
    for (size_t i = 0; i < devices.size(); ++i) {
      if (!barriers[i].empty()) {
        device(i).directWrapper->list()->ResourceBarrier(static_cast<UINT>(barriers[i].size()), barriers[i].data());
      }
    }
  }

  // Records the structure's build, a top level over it and runs both.
  bool build(int mode = kldx::BuildFull, bool compact = false, KUtils::ThreadManager* pool = nullptr) {
    // Holds build inputs and scratch that the GPU still reads; it must not end before
    // runTopLevels() has waited.
    kldx::TableOfTmpResources pending;
    int64_t totals[2] = {0, 0};
    const bool ok = blas->scheduleBuildBLAS(mode, pool, &pending, totals, compact);
    buildTotals = {totals[0], totals[1]};
    // Runs even when scheduling failed, so that commands already recorded do not stay on the list
    // for the next build.
    runTopLevels();
    return ok;
  }

  void runTopLevels() {
    // Earlier top levels can be dropped here, because the previous run waited for the GPU before
    // it returned.
    topLevels.assign(devices.size(), {});
    for (size_t i = 0; i < devices.size(); ++i) {
      const kldx::GpuBufferRef& bottom = blas->deviceData(i).triangleStructure;
      if (bottom) {
        const D3D12_RESOURCE_BARRIER b = uavBarrier(bottom->resource.get());
        device(i).directWrapper->list()->ResourceBarrier(1, &b);
        recordTopLevel(i, bottom->address());
      }
      // Executed without a structure too, since the list may still hold the transitions from
      // pack().
      device(i).directWrapper->execute();
      device(i).directWrapper->waitIdle();
    }
  }

  void recordTopLevel(size_t i, D3D12_GPU_VIRTUAL_ADDRESS bottom) {
    kldx::RenderDevice& d = device(i);
    TopLevel& top = topLevels[i];
    D3D12_RAYTRACING_INSTANCE_DESC instance{};
    // The diagonal of an identity transform, which leaves object and world space the same.
    instance.Transform[0][0] = instance.Transform[1][1] = instance.Transform[2][2] = 1;
    // An instance is skipped when its mask shares no bit with the ray's, so a mask of zero would
    // hide it.
    instance.InstanceMask = 0xFF;
    instance.AccelerationStructure = bottom;
    d.uploadMemory.newBufferResource(top.instances, kldx::MemoryTier::Temp0, sizeof instance, nullptr,
                                     D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ, "Test", " - Instances");
    kldx::fillBuffer(top.instances->resource, &instance, sizeof instance);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{};
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    desc.Inputs.NumDescs = 1;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    desc.Inputs.InstanceDescs = top.instances->resource->GetGPUVirtualAddress();
    // The sizes depend on the inputs, which therefore have to be filled in before this query.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    d.device.as<ID3D12Device5>()->GetRaytracingAccelerationStructurePrebuildInfo(&desc.Inputs, &info);
    // Beside the bottom levels, so that a tight budget needs no new heap.
    d.defaultMemory.newBufferResource(top.result, kldx::MemoryTier::Forever, info.ResultDataMaxSizeInBytes, nullptr,
                                      D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                      D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, "Test", " - TLAS");
    d.defaultMemory.newBufferResource(top.scratch, kldx::MemoryTier::Forever, info.ScratchDataSizeInBytes, nullptr,
                                      D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "Test", " - TLAS scratch");
    if (!top.result || !top.scratch) {
      ADD_FAILURE() << "no room for the top level";
      // Clearing the slot makes trace() report a miss instead of using a half-made top level.
      top = {};
      return;
    }
    desc.DestAccelerationStructureData = top.result->resource->GetGPUVirtualAddress();
    desc.ScratchAccelerationStructureData = top.scratch->resource->GetGPUVirtualAddress();
    listOf(d)->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
  }

  // Requires an earlier run, as `topLevels` is empty until then and at() throws. The index selects
  // the device's top level.
  gpu::testing::RayHit trace(size_t i, std::array<float, 3> origin, std::array<float, 3> direction) {
    if (!topLevels.at(i).result) return {};
    return gpu::testing::traceRay(d3dDevice.get(), topLevels[i].result->resource->GetGPUVirtualAddress(), origin,
                                  direction);
  }

  // Names of the buffers the release list of the last schedule held.
  static std::vector<std::string> names(const kldx::TableOfTmpResources& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) {
      // Null entries are left out, so a position in the result need not match the one in the list.
      if (list[i]) out.push_back(gpu::testing::debugName(list[i]->resource.get()));
    }
    return out;
  }

  // The instances and scratch are needed until the build has run; the result is needed for as long
  // as rays are traced.
  struct TopLevel {
    kldx::GpuBufferRef instances;
    kldx::GpuBufferRef result;
    kldx::GpuBufferRef scratch;
  };
  std::vector<TopLevel> topLevels;
  // The totals reported by the latest build(); scheduling directly does not change them.
  std::array<int64_t, 2> buildTotals{};
};

}  // namespace kldx_test
