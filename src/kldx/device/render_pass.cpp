#include "kldx/device/render_pass.h"

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/device/resource_descs.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx {
namespace {

// One upload-heap buffer per size, visible to the direct wrapper's node.
KUtils::Table<RenderPass::ConstantBuffer, 100> makeConstantBuffers(const D3D12GraphicsWrapper& wrapper,
                                                                   const KUtils::Table<uint32_t>& sizes) {
  KUtils::Table<RenderPass::ConstantBuffer, 100> buffers;
  const UINT nodeMask = wrapper.device.directWrapper->getNodeMask();
  const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                   nodeMask, nodeMask};
  for (const uint32_t size : sizes) {
    const D3D12_RESOURCE_DESC desc = bufferDesc(roundUpTo256(size));
    RenderPass::ConstantBuffer buffer;
    buffer.size = size;
    if (const HRESULT hr = wrapper.device.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                                          D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                                          IID_PPV_ARGS(buffer.resource.put()));
        FAILED(hr))
      throw HrException(hr);
    buffers.append(std::move(buffer));
  }
  return buffers;
}

}  // namespace

RenderPass::RenderPass(D3D12GraphicsWrapper& wrapper_, const D3D12_VERTEX_BUFFER_VIEW* vertexBufferView_,
                       const D3D12_INDEX_BUFFER_VIEW* indexBufferView_, uint32_t srvCount, uint32_t rootConstantCount,
                       const KUtils::Table<uint32_t>& constantBufferSizes, uint32_t outputCount,
                       uint32_t structuredBufferCount, D3D_PRIMITIVE_TOPOLOGY topology_, bool depth_)
    : wrapper(&wrapper_),
      vertexBufferView(vertexBufferView_),
      indexBufferView(indexBufferView_),
      constantBuffers(makeConstantBuffers(wrapper_, constantBufferSizes)),
      depth(depth_),
      topology(topology_) {
  rootConstants.setCount(static_cast<int32_t>(rootConstantCount));
  inputTextures.setCount(static_cast<int32_t>(srvCount));
  structuredBuffers.setCount(static_cast<int32_t>(structuredBufferCount));
  outputs.setCount(static_cast<int32_t>(outputCount));
}

RenderPass::RenderPass(D3D12GraphicsWrapper& wrapper_, uint32_t srvCount, uint32_t rootConstantCount,
                       const KUtils::Table<uint32_t>& constantBufferSizes, uint32_t outputCount,
                       uint32_t structuredBufferCount)
    : RenderPass(wrapper_, nullptr, nullptr, srvCount, rootConstantCount, constantBufferSizes, outputCount,
                 structuredBufferCount, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, false) {
  compute = true;
}

void RenderPass::setStructuredBuffer(GPUResourceRef reference, int32_t count, int32_t stride) {
  if (reference && reference.getResource() && structuredBuffers.count() >= 1)
    structuredBuffers[0] = GpuTable{reference, count, stride};
}

bool RenderPass::tableStart(int32_t count, D3D12_GPU_DESCRIPTOR_HANDLE& start) const {
  if (!wrapper->descriptorsFit(count, "kldx::RenderPass")) return false;
  start = wrapper->shaderVisibleGpu(wrapper->descriptorOffset);
  return true;
}

void RenderPass::record(const KUtils::Table<DrawItem>& drawList) {
  D3D12GraphicsWrapper& w = *wrapper;
  const int32_t descriptors = inputTextures.count() + constantBuffers.count() + structuredBuffers.count();
  D3D12_GPU_DESCRIPTOR_HANDLE table{};
  if (!tableStart(descriptors, table)) return;
  for (int32_t i = 0; i < inputTextures.count(); ++i) {
    if (inputTextures[i]) w.createSRV(*inputTextures[i], i);
  }
  w.transitionTextures(inputTextures, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  w.descriptorOffset += inputTextures.count();
  w.createCBVs(constantBuffers);
  w.setRenderTargets(outputs, depth ? depthTarget : nullptr);
  w.createStructuredSRVs(structuredBuffers);

  ID3D12GraphicsCommandList* list = w.commandList();
  list->SetPipelineState(pipelineState.get());
  list->SetGraphicsRootSignature(rootSignature.get());
  if (descriptors > 0) {
    ID3D12DescriptorHeap* heaps[] = {w.shaderVisibleHeap.get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetGraphicsRootDescriptorTable(0, table);
  }
  list->RSSetViewports(1, &viewport);
  list->RSSetScissorRects(1, &scissor);
  list->IASetVertexBuffers(0, 1, vertexBufferView);
  list->IASetIndexBuffer(indexBufferView);
  list->IASetPrimitiveTopology(topology);
  for (int32_t i = 0; i < drawList.count(); ++i) {
    const DrawItem& item = drawList[i];
    if (item.flags & kDrawItemSetsConstants) {
      rootConstants[1] = static_cast<uint32_t>(i);
      rootConstants[2] = item.flags;
    }
    if (rootConstants.count() > 0)
      list->SetGraphicsRoot32BitConstants(descriptors > 0 ? 1 : 0, static_cast<UINT>(rootConstants.count()),
                                          rootConstants.data(), 0);
    list->DrawIndexedInstanced(item.indexCount, 1, item.startIndex, 0, item.startInstance);
  }
}

void RenderPass::dispatch(uint32_t groupsX, uint32_t groupsY) {
  D3D12GraphicsWrapper& w = *wrapper;
  const int32_t descriptors =
      inputTextures.count() + constantBuffers.count() + structuredBuffers.count() + outputs.count();
  D3D12_GPU_DESCRIPTOR_HANDLE table{};
  if (!tableStart(descriptors, table)) return;
  w.createSRVs(inputTextures);
  w.createCBVs(constantBuffers);
  w.createStructuredSRVs(structuredBuffers);
  for (int32_t i = 0; i < outputs.count(); ++i) {
    D3D12_CPU_DESCRIPTOR_HANDLE slot = w.shaderVisibleCpu(w.descriptorOffset + i);
    if (outputs[i]) createTexture2DUAV(w.device.device, &slot, w.srvIncrement, outputs[i]->resource, 0);
  }
  w.transitionTextures(outputs, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  w.descriptorOffset += outputs.count();

  ID3D12GraphicsCommandList* list = w.commandList();
  list->SetPipelineState(pipelineState.get());
  list->SetComputeRootSignature(rootSignature.get());
  if (descriptors > 0) {
    ID3D12DescriptorHeap* heaps[] = {w.shaderVisibleHeap.get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootDescriptorTable(0, table);
  }
  list->Dispatch(groupsX, groupsY, 1);
}

void RenderPassMesh::upload(D3D12GraphicsWrapper& wrapper) {
  wrapper.uploadData(vertexBuffer, vertices.data(), vertices.count(), sizeof(PassVertex));
  if (vertexBuffer.buffer) {
    vertexBufferView = {vertexBuffer.buffer.getResource()->GetGPUVirtualAddress(),
                        static_cast<UINT>(vertexBuffer.count) * static_cast<UINT>(sizeof(PassVertex)),
                        sizeof(PassVertex)};
  }
  wrapper.uploadData(indexBuffer, indices.data(), indices.count(), sizeof(uint32_t));
  if (indexBuffer.buffer) {
    indexBufferView = {indexBuffer.buffer.getResource()->GetGPUVirtualAddress(),
                       static_cast<UINT>(indexBuffer.count) * static_cast<UINT>(sizeof(uint32_t)),
                       DXGI_FORMAT_R32_UINT};
  }
  if (!vertexBuffer.buffer || !indexBuffer.buffer) throw ComError(E_POINTER);
}

void RenderPassMesh::release() {
  vertexBuffer = GpuTable{};
  indexBuffer = GpuTable{};
  vertices.setCount(0);
  indices.setCount(0);
}

}  // namespace kldx
