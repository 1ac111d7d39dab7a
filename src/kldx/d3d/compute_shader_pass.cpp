/*
 * Builds a compute pipeline state and runs it through a command wrapper. init stores the wrapper,
 * signature and name and creates the pipeline; dispatch then records the bindings and one
 * dispatch, and submits them. The wrapper is a plain pointer and has to outlive the pass's use of
 * it.
 */
#include "compute_shader_pass.h"

#include "command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"

namespace kldx {

ComPtr<ID3D12PipelineState> createComputePipeline(ID3D12Device& device, ID3D12RootSignature* signature,
                                                   const void* shader, size_t shaderSize, uint32_t nodeMask,
                                                   const char* where) {
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = signature;
  desc.CS = {shader, shaderSize};
  desc.NodeMask = nodeMask;
  desc.CachedPSO = {nullptr, 0};
  desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
  ComPtr<ID3D12PipelineState> pipeline;
  const HRESULT hr = device.CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put()));
  if (FAILED(hr)) {
    // The line reported is this one for every caller; `where` tells them apart.
    reportD3DError(hr, where, __LINE__);
    pipeline.reset();
  }
  return pipeline;
}

void ComputeShaderPass::init(CommandWrapper* recorder, const ComPtr<ID3D12RootSignature>& rootSig,
                             const void* shader, size_t shaderSize, const KUtils::CharString& newName) {
  wrapper = recorder;
  signature = rootSig;
  passName = newName;
  // Releases the old pipeline before a repeated init creates its successor.
  pipeline.reset();
  pipeline = createComputePipeline(*wrapper->d3dDevice(), signature.get(), shader, shaderSize,
                                   wrapper->getNodeMask(), "kldx::ComputeShaderPass::init");
}

void ComputeShaderPass::dispatch(ID3D12DescriptorHeap* heapA, ID3D12DescriptorHeap* heapB, UINT groupsX,
                                 UINT groupsY) {
  if (!wrapper || !heapA || !heapB) throw ComError(E_POINTER);
  ID3D12GraphicsCommandList* list = wrapper->list();
  list->SetPipelineState(pipeline.get());
  // Setting a root signature discards root arguments, and the tables refer to the bound heaps, so
  // signature and heaps come before the tables.
  list->SetComputeRootSignature(signature.get());
  ID3D12DescriptorHeap* heaps[] = {heapA, heapB};
  list->SetDescriptorHeaps(2, heaps);
  list->SetComputeRootDescriptorTable(0, heapA->GetGPUDescriptorHandleForHeapStart());
  list->SetComputeRootDescriptorTable(1, heapB->GetGPUDescriptorHandleForHeapStart());
  list->Dispatch(groupsX, groupsY, 1);
  // Submitting resets the list, which is why each dispatch binds everything anew.
  wrapper->execute();
}

}  // namespace kldx
