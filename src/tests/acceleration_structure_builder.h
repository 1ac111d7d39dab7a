#pragma once
// Acceleration structures for ray-tracing tests, built on a device's direct
// wrapper into buffers that the test makes and keeps.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {

// Opaque triangles: R32_UINT indices, each vertex three floats at the start
// of its `vertexStride` bytes.
inline D3D12_RAYTRACING_GEOMETRY_DESC opaqueTriangles(D3D12_GPU_VIRTUAL_ADDRESS vertices, UINT vertexStride,
                                                      UINT vertexCount, D3D12_GPU_VIRTUAL_ADDRESS indices,
                                                      UINT indexCount) {
  D3D12_RAYTRACING_GEOMETRY_DESC g{};
  g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
  g.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
  g.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
  g.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
  g.Triangles.IndexCount = indexCount;
  g.Triangles.VertexCount = vertexCount;
  g.Triangles.IndexBuffer = indices;
  g.Triangles.VertexBuffer = {vertices, vertexStride};
  return g;
}

inline D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS bottomLevel(
    const std::vector<D3D12_RAYTRACING_GEOMETRY_DESC>& geometries) {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs{};
  inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
  inputs.NumDescs = static_cast<UINT>(geometries.size());
  inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  inputs.pGeometryDescs = geometries.data();
  return inputs;
}

// An instance of `bottom` seen by every ray, with a row-major 3 x 4 transform.
inline D3D12_RAYTRACING_INSTANCE_DESC instanceOf(D3D12_GPU_VIRTUAL_ADDRESS bottom, const float (&transform)[12]) {
  D3D12_RAYTRACING_INSTANCE_DESC instance{};
  std::memcpy(instance.Transform, transform, sizeof transform);
  instance.InstanceMask = 0xFF;
  instance.AccelerationStructure = bottom;
  return instance;
}

inline D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS topLevel(D3D12_GPU_VIRTUAL_ADDRESS instances, UINT count) {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs{};
  inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
  inputs.NumDescs = count;
  inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  inputs.InstanceDescs = instances;
  return inputs;
}

// Makes a buffer of `size` bytes in the default heap with unordered access,
// in `state`, that the test keeps alive.
using StructureBuffer = std::function<ID3D12Resource*(uint64_t size, D3D12_RESOURCE_STATES state)>;

// Builds the structure, waits for the build and gives its address.
inline D3D12_GPU_VIRTUAL_ADDRESS buildStructure(kldx::RenderDevice& device,
                                                const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs,
                                                const StructureBuffer& buffer) {
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  device.device.as<ID3D12Device5>()->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{};
  desc.Inputs = inputs;
  desc.DestAccelerationStructureData =
      buffer(info.ResultDataMaxSizeInBytes, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE)
          ->GetGPUVirtualAddress();
  desc.ScratchAccelerationStructureData =
      buffer(std::max<uint64_t>(info.ScratchDataSizeInBytes, 256), D3D12_RESOURCE_STATE_UNORDERED_ACCESS)
          ->GetGPUVirtualAddress();
  kldx::getCommandList4(*device.directWrapper)->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
  device.directWrapper->execute();
  device.directWrapper->waitIdle();
  return desc.DestAccelerationStructureData;
}

}  // namespace kldx_test
