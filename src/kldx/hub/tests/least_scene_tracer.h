#pragma once
// The least scene's picture: a floor, a box and a square light as
// bottom- and top-level structures on every device, traced through
// DispatchRays with the path-tracing integrator of the software GPU. Each
// device traces the whole image and writes the mean of its samples into
// its own rows of the beauty output (16-bit float RGBA), as the bands of
// several devices interleave.
#include <array>
#include <cstdint>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/hub_services.h"

namespace kldx {
class GPULoadBalancer;
}

namespace kldx_test {

class LeastSceneTracer {
 public:
  explicit LeastSceneTracer(const kldx::DeviceTable& devices);
  LeastSceneTracer(const LeastSceneTracer&) = delete;
  LeastSceneTracer& operator=(const LeastSceneTracer&) = delete;

  // Records one sample of every pixel on each device of `devices`: the
  // integrator restarts its sums at sample 0; `beauty[d]` receives device
  // d's rows.
  void trace(const std::vector<int32_t>& devices, uint32_t width, uint32_t height, int32_t sampleIndex,
             const std::vector<ID3D12Resource*>& beauty, const kldx::GPULoadBalancer& balancer);

 private:
  struct Device {
    ComPtr<ID3D12RootSignature> traceSignature;
    ComPtr<ID3D12StateObject> pipeline;
    ComPtr<ID3D12RootSignature> beautySignature;
    ComPtr<ID3D12PipelineState> beautyPipeline;
    std::vector<ComPtr<ID3D12Resource>> kept;
    D3D12_GPU_VIRTUAL_ADDRESS top = 0;
    D3D12_GPU_VIRTUAL_ADDRESS materials = 0;
    D3D12_GPU_VIRTUAL_ADDRESS vertices = 0;
    D3D12_GPU_VIRTUAL_ADDRESS indices = 0;
    D3D12_DISPATCH_RAYS_DESC rays{};
    // Per pixel: the sums of the samples, and the integrator's own RGBA8.
    ComPtr<ID3D12Resource> sums;
    ComPtr<ID3D12Resource> rgba;
    uint64_t pixels = 0;
  };

  void build(Device& device, kldx::RenderDevice& renderDevice);
  ID3D12Resource* upload(Device& device, kldx::RenderDevice& renderDevice, const void* data, uint64_t size);

  const kldx::DeviceTable& devices_;
  std::vector<Device> state_;
};

}  // namespace kldx_test
