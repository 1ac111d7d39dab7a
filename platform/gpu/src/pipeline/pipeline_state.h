/*
 * Holds what a draw or dispatch needs from its pipeline, fixed at construction. One constructor
 * makes a compute state and the other a graphics state, and isCompute tells them apart by whether
 * a compute kernel is held, so callers check it before taking a kernel.
 */
#pragma once
// Pipeline states: the kernels they run and, for graphics, the fixed
// stages' settings.

#include <memory>

#include "device/device_child.h"
#include "gpu/kernels.h"
#include "pipeline/root_signature.h"

namespace gpu {

struct GraphicsSettings {
  D3D12_BLEND_DESC blend{};
  D3D12_RASTERIZER_DESC rasterizer{};
  D3D12_DEPTH_STENCIL_DESC depthStencil{};
  // A vertex kernel asks for attributes by their index in this list; the draw answers an index
  // past its end with (0, 0, 0, 1).
  std::vector<D3D12_INPUT_ELEMENT_DESC> inputLayout;  // names are not kept
  D3D12_PRIMITIVE_TOPOLOGY_TYPE topologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  UINT renderTargetCount = 0;
  // Entry i must equal the format of bound target i, or the draw is reported and skipped.
  std::array<DXGI_FORMAT, 8> renderTargetFormats{};
  DXGI_FORMAT depthFormat = DXGI_FORMAT_UNKNOWN;
};

class PipelineState final : public DeviceChild<ID3D12PipelineState> {
 public:
  PipelineState(Device& owner, ComPtr<ID3D12RootSignature> signature, std::shared_ptr<const ComputeKernel> compute)
      : DeviceChild(owner, testing::ObjectKind::PipelineState),
        signature_(std::move(signature)),
        compute_(std::move(compute)) {}
  PipelineState(Device& owner, ComPtr<ID3D12RootSignature> signature, std::shared_ptr<const GraphicsKernel> vertex,
                std::shared_ptr<const GraphicsKernel> pixel, GraphicsSettings settings)
      : DeviceChild(owner, testing::ObjectKind::PipelineState),
        signature_(std::move(signature)),
        vertex_(std::move(vertex)),
        pixel_(std::move(pixel)),
        settings_(std::move(settings)) {}

  bool isCompute() const { return compute_ != nullptr; }
  // Dereferences without a check, so it is valid only when isCompute() is true.
  const ComputeKernel& compute() const { return *compute_; }
  // Valid only for a graphics state built with a vertex kernel.
  const GraphicsKernel& vertex() const { return *vertex_; }
  // Null when the pipeline has no pixel kernel (depth only).
  const GraphicsKernel* pixel() const { return pixel_.get(); }
  const GraphicsSettings& settings() const { return settings_; }

 private:
  // The members are const, so a draw's pool threads can read them without a lock, and the shared
  // pointers keep the kernels alive as long as the state.
  const ComPtr<ID3D12RootSignature> signature_;
  const std::shared_ptr<const ComputeKernel> compute_;
  const std::shared_ptr<const GraphicsKernel> vertex_;
  const std::shared_ptr<const GraphicsKernel> pixel_;
  const GraphicsSettings settings_;
};

// Registered kernels by name; null when there is none.
std::shared_ptr<const ComputeKernel> findComputeKernel(const std::string& name);
std::shared_ptr<const GraphicsKernel> findGraphicsKernel(const std::string& name);

}  // namespace gpu
