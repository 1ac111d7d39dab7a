#pragma once
// A compute program the renderer runs outside its ray-tracing pipeline on
// one device node: the direct wrapper it records into, its root signature,
// pipeline state and name. Used by one thread at a time, the one recording
// on the wrapper.
#include <cstddef>

#include "gpu/d3d12.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class CommandWrapper;

class ComputeShaderPass {
 public:
  // Creates the pipeline state on the wrapper's device for its node; a
  // failure is reported and leaves the pass without one.
  virtual void init(CommandWrapper* wrapper, const ComPtr<ID3D12RootSignature>& signature, const void* shader,
                    size_t shaderSize, const KUtils::CharString& passName);
  // Binds heap A to root table 0 and heap B to root table 1, dispatches
  // (groupsX, groupsY, 1) and submits: each dispatch is its own submission.
  virtual void dispatch(ID3D12DescriptorHeap* heapA, ID3D12DescriptorHeap* heapB, UINT groupsX, UINT groupsY);

  CommandWrapper* commandWrapper() const { return wrapper; }
  const ComPtr<ID3D12RootSignature>& rootSignature() const { return signature; }
  const ComPtr<ID3D12PipelineState>& pipelineState() const { return pipeline; }
  const KUtils::CharString& name() const { return passName; }

 protected:
  CommandWrapper* wrapper = nullptr;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  KUtils::CharString passName;
};

// A compute pipeline state for `shader` on `device`'s nodes in `nodeMask`;
// empty after a failure, which is reported with `where`.
ComPtr<ID3D12PipelineState> createComputePipeline(ID3D12Device& device, ID3D12RootSignature* signature,
                                                   const void* shader, size_t shaderSize, uint32_t nodeMask,
                                                   const char* where);

}  // namespace kldx
