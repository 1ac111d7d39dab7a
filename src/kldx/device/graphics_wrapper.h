#pragma once
// The renderer's toolkit for raster and single-dispatch compute passes
// beside the ray tracer: three descriptor heaps, texture and buffer records
// that remember their resource state, their views, transitions and clears on
// the device's direct command list, and the root signature and pipeline of a
// pass from its description.
//
// View-writing operations start at the running descriptor offset of the
// shader-visible heap and advance it. The code that records a frame's passes
// sets it back with resetDescriptorOffset() once per frame; a write that
// would pass the heap's end is refused with an error line.
#include <cstdint>
#include <string>

#include "gpu/d3d12.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/device/render_pass.h"
#include "kldx/d3d/memory_manager.h"
#include "kutils/storage/table.h"

namespace kldx {

class RenderDevice;

class D3D12GraphicsWrapper {
 public:
  using Texture = D3D12Texture;
  static constexpr int32_t kShaderVisibleDescriptors = 512;
  static constexpr int32_t kRenderTargetViews = 100;
  static constexpr int32_t kDepthStencilViews = 16;

  // Throws std::runtime_error when the program's path cannot be read, and
  // HrException when a heap cannot be made.
  explicit D3D12GraphicsWrapper(RenderDevice& device);

  // R8G8B8A8_UNORM for 1-byte components; otherwise R, RG or RGBA of 16 or
  // 32 bits, SINT (type 0), UINT (1) or FLOAT (other types).
  static DXGI_FORMAT formatFor(int32_t channels, int32_t componentBytes, int32_t componentType);

  Texture createTexture(int32_t width, int32_t height, int32_t channels, int32_t componentBytes, float clearValue,
                        int32_t componentType, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES initialState,
                        const char* name);
  Texture createTextureBuffer(int32_t width, int32_t height, int32_t elementBytes, bool shared,
                              D3D12_RESOURCE_STATES state, const char* name);
  Texture createDepthBuffer(int32_t width, int32_t height, const char* name);
  bool hasBudgetFor(int32_t width, int32_t height, int32_t channels, int32_t componentBytes) const;
  void uploadData(GpuTable& table, const void* data, int32_t count, int32_t stride);

  void createSRV(const Texture& record, int32_t index);
  // Each list operation returns false (with an error line, writing nothing)
  // when the list would pass the heap's end.
  bool createSRVs(const KUtils::Table<Texture*, 100>& list);
  bool createCBVs(const KUtils::Table<RenderPass::ConstantBuffer, 100>& list);
  bool createStructuredSRVs(const KUtils::Table<GpuTable, 100>& list);
  void createRenderTargetView(Texture& record, int32_t slot);
  // Writes the D16 view of a depth record at DSV slot `slot`.
  void createDepthStencilView(Texture& record, int32_t slot);

  void transitionTexture(Texture& record, D3D12_RESOURCE_STATES state);
  void transitionTextures(const KUtils::Table<Texture*, 100>& list, D3D12_RESOURCE_STATES state);
  void clearRenderTarget(Texture& record, const float colour[4]);
  void clearDepthBuffer(const Texture& record, float depth);
  void setRenderTargets(const KUtils::Table<Texture*, 100>& colour, const Texture* depth);
  // Subresource 0 of one texture into another, or between two buffers the
  // bytes both hold.
  void copyTexture(Texture& source, Texture& destination);

  ComPtr<ID3D12RootSignature> createPassRootSignature(const RenderPassDesc& description);
  RenderPass createGraphicsPipeline(const void* vertexShader, size_t vertexShaderSize, const void* pixelShader,
                                    size_t pixelShaderSize, const D3D12_VERTEX_BUFFER_VIEW* vertexBufferView,
                                    const D3D12_INDEX_BUFFER_VIEW* indexBufferView, const RenderPassDesc& description);
  // A compute pass that scales input 0 bilinearly into output 0.
  RenderPass createUpscaleComputePass(const RenderPassDesc& description);

  // Whether `count` more descriptors fit at the running offset; logs the
  // refusal of `what` when they do not.
  bool descriptorsFit(int32_t count, const char* what) const;
  void resetDescriptorOffset() { descriptorOffset = 0; }

  D3D12_CPU_DESCRIPTOR_HANDLE shaderVisibleCpu(int32_t slot) const;
  D3D12_GPU_DESCRIPTOR_HANDLE shaderVisibleGpu(int32_t slot) const;
  D3D12_CPU_DESCRIPTOR_HANDLE rtvHandle(int32_t slot) const;
  D3D12_CPU_DESCRIPTOR_HANDLE dsvHandle(int32_t slot) const;
  ID3D12GraphicsCommandList* commandList() const;

  int32_t descriptorOffset = 0;
  RenderDevice& device;
  ComPtr<ID3D12DescriptorHeap> shaderVisibleHeap;
  ComPtr<ID3D12DescriptorHeap> rtvHeap;
  ComPtr<ID3D12DescriptorHeap> dsvHeap;
  uint32_t rtvIncrement = 0;
  uint32_t dsvIncrement = 0;
  uint32_t srvIncrement = 0;
  std::wstring programFolder;
};

}  // namespace kldx
