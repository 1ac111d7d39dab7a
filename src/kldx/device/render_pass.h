#pragma once
// Small raster and compute passes beside the ray tracer (gizmo meshes,
// post-processing, upscalers): described once, made into a pass by the
// graphics wrapper, filled by their owners and recorded each frame with one
// call. Each recording writes the pass's descriptors at the wrapper's
// running offset in the order of the pass root signature's ranges: input
// textures, constant buffers, structured buffers, then UAV outputs.
#include <cstdint>
#include <utility>

#include "gpu/d3d12.h"
#include "kldx/d3d/d3d12_texture.h"
#include "kldx/d3d/memory_manager.h"
#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

namespace kldx {

class D3D12GraphicsWrapper;

struct RenderPassDesc {
  // Render-target formats of a graphics pass, the UAV outputs of a compute
  // pass; at most 8.
  KUtils::Table<DXGI_FORMAT> outputFormats;
  // One static sampler each, at s0, s1, ...
  KUtils::Table<std::pair<D3D12_FILTER, D3D12_TEXTURE_ADDRESS_MODE>> samplers;
  // One constant buffer each, in bytes.
  KUtils::Table<uint32_t> constantBufferSizes;
  D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL;
  D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE topologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  uint32_t srvCount = 0;
  uint32_t rootConstantCount = 0;
  uint32_t structuredBufferCount = 0;
  // Depth test and write against a D16 target.
  bool depth = false;
  // Bind the outputs as UAVs (compute passes).
  bool uavOutputs = false;
  KUtils::CharString name;
};

class RenderPass {
 public:
  struct ConstantBuffer {
    ComPtr<ID3D12Resource> resource;  // upload heap, 256-byte multiple
    uint32_t size = 0;                // the requested size
  };
  // One indexed draw. Bit 0 of `flags` sets root constant 1 to the item's
  // position in the list and root constant 2 to `flags` before its draw.
  struct DrawItem {
    uint32_t indexCount = 0;
    uint32_t startIndex = 0;
    uint32_t startInstance = 0;
    uint32_t flags = 0;
    uint32_t unused = 0;
  };
  static constexpr uint32_t kDrawItemSetsConstants = 1;

  // A graphics pass over a mesh's views.
  RenderPass(D3D12GraphicsWrapper& wrapper, const D3D12_VERTEX_BUFFER_VIEW* vertexBufferView,
             const D3D12_INDEX_BUFFER_VIEW* indexBufferView, uint32_t srvCount, uint32_t rootConstantCount,
             const KUtils::Table<uint32_t>& constantBufferSizes, uint32_t outputCount, uint32_t structuredBufferCount,
             D3D_PRIMITIVE_TOPOLOGY topology, bool depth);
  // A compute pass.
  RenderPass(D3D12GraphicsWrapper& wrapper, uint32_t srvCount, uint32_t rootConstantCount,
             const KUtils::Table<uint32_t>& constantBufferSizes, uint32_t outputCount, uint32_t structuredBufferCount);
  RenderPass(const RenderPass&) = default;
  RenderPass& operator=(const RenderPass&) = default;

  // Entry 0 becomes the buffer when it has a resource and the pass has a
  // structured-buffer entry; the reference is released either way.
  void setStructuredBuffer(GPUResourceRef reference, int32_t count, int32_t stride);
  // Records the pass on the device's direct command list; nothing (with an
  // error line) when its descriptors would pass the end of the heap.
  void record(const KUtils::Table<DrawItem>& drawList);
  void dispatch(uint32_t groupsX, uint32_t groupsY);

  D3D12GraphicsWrapper* wrapper;
  const D3D12_VERTEX_BUFFER_VIEW* vertexBufferView = nullptr;
  const D3D12_INDEX_BUFFER_VIEW* indexBufferView = nullptr;
  ComPtr<ID3D12RootSignature> rootSignature;
  ComPtr<ID3D12PipelineState> pipelineState;
  KUtils::Table<uint32_t, 100> rootConstants;
  KUtils::Table<D3D12Texture*, 100> inputTextures;
  KUtils::Table<GpuTable, 100> structuredBuffers;
  KUtils::Table<D3D12Texture*, 100> outputs;
  KUtils::Table<ConstantBuffer, 100> constantBuffers;
  D3D12Texture* depthTarget = nullptr;
  bool depth = false;
  D3D12_VIEWPORT viewport{};
  D3D12_RECT scissor{};
  D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  bool compute = false;

 private:
  // The GPU handle of the table the next recording writes, when `count`
  // descriptors fit the heap.
  bool tableStart(int32_t count, D3D12_GPU_DESCRIPTOR_HANDLE& start) const;
};

// A vertex of a pass mesh: position and texture coordinate, 20 bytes.
struct PassVertex {
  float position[3];
  float texcoord[2];
};
static_assert(sizeof(PassVertex) == 20);

struct RenderPassMesh {
  KUtils::Table<PassVertex> vertices;
  KUtils::Table<uint32_t> indices;
  GpuTable vertexBuffer;
  GpuTable indexBuffer;
  D3D12_VERTEX_BUFFER_VIEW vertexBufferView{};
  D3D12_INDEX_BUFFER_VIEW indexBufferView{};

  // Uploads both lists and sets both views; an empty buffer raises
  // ComError(E_POINTER).
  void upload(D3D12GraphicsWrapper& wrapper);
  // Releases both buffers and empties both lists.
  void release();
};

}  // namespace kldx
