#pragma once
// How the render hub turns the user's Direct3D devices into render devices:
// one per node, with named direct and copy queues and what the adapter
// tells of itself, and at most two kept when there are more.
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/d3d/render_device.h"
#include "vendor/nvapi.h"

namespace kldx {

class RayTracingPipelineTable;

// The NVIDIA GPUs NvAPI lists, with the adapter LUID of each it could ask.
struct NvidiaGpuList {
  struct Gpu {
    NvPhysicalGpuHandle handle;
    LUID luid;
  };
  std::vector<Gpu> gpus;

  static NvidiaGpuList enumerate();
};

// "CU" for AMD, "EU" for Intel, "SM" for any other vendor.
const char* unitLabel(uint32_t vendorId);

// What an Intel adapter's execution units count as: (count / 32) × 1.25.
int32_t intelUnitsForDevice(int32_t executionUnits);

// The adapter behind `device` (null: none found) as the render device keeps
// it; `nvidiaSeen` is set for an NVIDIA adapter. Unit counts are -1 when
// nothing could tell.
DeviceIdentity describeAdapter(ID3D12Device* device, IDXGIAdapter3* adapter, const NvidiaGpuList& nvidiaGpus,
                               bool& nvidiaSeen);

// The render devices of every node of `device` (device index `index`),
// appended to `devices`; the first node of device 0 records on `queue` when
// one is given.
void appendNodeDevices(std::vector<RenderDevice*>& devices, ComPtr<ID3D12Device> device, int32_t index,
                       ComPtr<ID3D12CommandQueue> queue, const NvidiaGpuList& nvidiaGpus, bool& nvidiaSeen);

// Gives each entry after the first that has no pipeline the pipeline of the
// entry before it, when both records are nodes of one Direct3D device: a
// pipeline never serves another adapter's device.
void borrowLinkedPipelines(RayTracingPipelineTable& pipelines, const std::vector<RenderDevice*>& devices);

// Of the bandwidths from one node to each following candidate, the
// candidate to keep (0 the first): the strictly fastest, the earliest of
// equals; the first when none is above 0.
int32_t fastestLinkCandidate(const std::vector<float>& bandwidths);

}  // namespace kldx
