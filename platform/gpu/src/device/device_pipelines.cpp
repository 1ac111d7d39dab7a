// Root signatures and pipeline states of the device.
#include "pipeline/binding.h"
#include "device/device.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/root_signature.h"

namespace gpu {

// Checks requests for root signatures and for compute and graphics pipelines, then builds the
// objects. The bytes passed as shader code serve to find a registered kernel by name, and that
// kernel's bindings are looked up in the layout of the root signature, so the signature must exist
// before the pipeline. Each create call clears the output pointer, tests for a removed device,
// checks its input, and answers S_FALSE if a valid request brings no output pointer. Faults in a
// pipeline description go through refusePipeline, which reports them and supplies the error code.
HRESULT Device::CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T blobLength, REFIID riid,
                                    void** rootSignature) {
  constexpr const char* kCall = "ID3D12Device::CreateRootSignature";
  if (rootSignature) *rootSignature = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!validNodeMask(nodeMask, false)) return refuse(kCall, "the node mask names nodes the device does not have");
  RootSignatureLayout layout;
  if (!deserializeRootSignature(blob, blobLength, layout)) {
    report(D3D12_MESSAGE_CATEGORY_STATE_CREATION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageInvalidRootSignature,
           std::string(kCall) + ": the bytes are not a serialised root signature");
    return E_INVALIDARG;
  }
  // Comes after the blob is parsed, so a caller can pass a null output pointer to learn whether
  // the bytes are valid without creating an object.
  if (!rootSignature) return S_FALSE;
  // Node mask 0 means the single-node case and is stored as node 0's bit, 1.
  const UINT mask = nodeMask == 0 ? 1u : nodeMask;
  return handOut(new RootSignature(*this, std::move(layout), mask), riid, rootSignature);
}

namespace {

// The first binding of `kernel` that `layout` lacks for `stage`, or empty.
std::string missingBinding(const RootSignatureLayout& layout, const std::vector<KernelBinding>& bindings,
                           D3D12_SHADER_VISIBILITY stage) {
  for (const KernelBinding& b : bindings) {
    if (!locateBinding(layout, b, stage)) return bindingName(b);
  }
  return {};
}

}  // namespace

// Reports under the message ID for invalid pipelines and returns E_INVALIDARG, so a caller can
// report and leave in one return statement.
HRESULT Device::refusePipeline(const char* call, const std::string& why) {
  report(D3D12_MESSAGE_CATEGORY_STATE_CREATION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageInvalidPipeline,
         std::string(call) + ": " + why);
  return E_INVALIDARG;
}

HRESULT Device::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                           void** pipelineState) {
  constexpr const char* kCall = "ID3D12Device::CreateComputePipelineState";
  if (pipelineState) *pipelineState = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return refusePipeline(kCall, "no description");
  // implOf gives null for a null pointer and for an object of another implementation alike, so
  // both end in the same refusal.
  auto* signature = implOf<RootSignature>(desc->pRootSignature);
  if (!signature) return refusePipeline(kCall, "no root signature");
  const std::string name = kernelNameOf(desc->CS.pShaderBytecode, desc->CS.BytecodeLength);
  auto kernel = findComputeKernel(name);
  if (!kernel) return refusePipeline(kCall, "no compute kernel is registered as '" + name + "'");
  // A compute pipeline has no separate stages, so its bindings are looked up with visibility ALL,
  // where the graphics path names the vertex or pixel stage.
  if (const std::string missing = missingBinding(signature->layout(), kernel->bindings, D3D12_SHADER_VISIBILITY_ALL);
      !missing.empty()) {
    return refusePipeline(kCall, "the root signature lacks " + missing + " of kernel '" + name + "'");
  }
  if (!pipelineState) return S_FALSE;
  // The signature goes in as a ComPtr and the kernel as a moved shared pointer, so the pipeline
  // holds both itself. The move must stay after the last use of kernel above.
  return handOut(new PipelineState(*this, ComPtr<ID3D12RootSignature>(signature), std::move(kernel)), riid,
                 pipelineState);
}

HRESULT Device::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                            void** pipelineState) {
  constexpr const char* kCall = "ID3D12Device::CreateGraphicsPipelineState";
  if (pipelineState) *pipelineState = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return refusePipeline(kCall, "no description");
  auto* signature = implOf<RootSignature>(desc->pRootSignature);
  if (!signature) return refusePipeline(kCall, "no root signature");
  const std::string vsName = kernelNameOf(desc->VS.pShaderBytecode, desc->VS.BytecodeLength);
  auto vertex = findGraphicsKernel(vsName);
  // Vertex and pixel kernels share one lookup, so finding the name is not enough: the entry must
  // also have a vertex function. A pixel kernel named as VS is refused here.
  if (!vertex || !vertex->vertex) return refusePipeline(kCall, "no vertex kernel is registered as '" + vsName + "'");
  std::shared_ptr<const GraphicsKernel> pixel;
  // The pixel shader is optional. Without one, pixel stays null and the checks below skip it.
  if (desc->PS.pShaderBytecode) {
    const std::string psName = kernelNameOf(desc->PS.pShaderBytecode, desc->PS.BytecodeLength);
    pixel = findGraphicsKernel(psName);
    if (!pixel || !pixel->pixel) return refusePipeline(kCall, "no pixel kernel is registered as '" + psName + "'");
  }
  // The pairs hold raw pointers, which stay valid because vertex and pixel keep ownership until
  // they are moved into the pipeline at the end.
  for (const auto& [kernel, stage] : {std::pair{vertex.get(), D3D12_SHADER_VISIBILITY_VERTEX},
                                      std::pair{pixel.get(), D3D12_SHADER_VISIBILITY_PIXEL}}) {
    if (!kernel) continue;
    if (const std::string missing = missingBinding(signature->layout(), kernel->bindings, stage); !missing.empty()) {
      return refusePipeline(kCall, "the root signature lacks " + missing + " of kernel '" + kernel->name + "'");
    }
  }
  // A pixel kernel may read fewer values than the vertex kernel writes, but not more: 2 read of 3
  // written passes, 3 read of 2 written is refused.
  if (pixel && pixel->varyingCount > vertex->varyingCount) {
    return refusePipeline(kCall, "kernel '" + pixel->name + "' reads more values than '" + vertex->name + "' writes");
  }
  if (desc->NumRenderTargets > 8) return refusePipeline(kCall, "more than 8 render targets");
  if (desc->PrimitiveTopologyType != D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE &&
      desc->PrimitiveTopologyType != D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE) {
    return refusePipeline(kCall, "only triangle and line topologies are drawn");
  }
  // Must precede the loop over the elements, which indexes this pointer. A null pointer with a
  // count of 0 is a valid empty layout.
  if (desc->InputLayout.NumElements && !desc->InputLayout.pInputElementDescs) {
    return refusePipeline(kCall, "input layout elements missing");
  }
  GraphicsSettings settings;
  settings.blend = desc->BlendState;
  settings.rasterizer = desc->RasterizerState;
  settings.depthStencil = desc->DepthStencilState;
  settings.topologyType = desc->PrimitiveTopologyType;
  settings.renderTargetCount = desc->NumRenderTargets;
  // Copies the whole fixed array of 8 formats, whatever the count; renderTargetCount tells how
  // many are in use.
  std::copy_n(desc->RTVFormats, 8, settings.renderTargetFormats.begin());
  settings.depthFormat = desc->DSVFormat;
  // Holds, for each of the 16 input slots, the byte offset just after the last element seen in
  // that slot.
  UINT next[16] = {};
  for (UINT i = 0; i < desc->InputLayout.NumElements; ++i) {
    D3D12_INPUT_ELEMENT_DESC element = desc->InputLayout.pInputElementDescs[i];
    if (element.InputSlot >= 16 || bytesPerTexel(element.Format) == 0) {
      return refusePipeline(kCall, "input element " + std::to_string(i) + " has a bad slot or format");
    }
    // Appended elements follow the previous one in the same slot. With 12-byte and 8-byte elements
    // both appended to slot 0, the offsets become 0 and 12, and next[0] ends at 20. The offset
    // must be resolved before next is updated.
    if (element.AlignedByteOffset == D3D12_APPEND_ALIGNED_ELEMENT) element.AlignedByteOffset = next[element.InputSlot];
    next[element.InputSlot] = element.AlignedByteOffset + bytesPerTexel(element.Format);
    // The name string belongs to the caller and may be gone after this call, so the stored copy
    // must not keep the pointer.
    element.SemanticName = nullptr;
    settings.inputLayout.push_back(element);
  }
  if (!pipelineState) return S_FALSE;
  return handOut(new PipelineState(*this, ComPtr<ID3D12RootSignature>(signature), std::move(vertex), std::move(pixel),
                                   std::move(settings)),
                 riid, pipelineState);
}

}  // namespace gpu
