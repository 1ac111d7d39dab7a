// Recording of pipeline state, root arguments, input assembly and work.
#include <cstring>

#include "pipeline/command_list.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/root_signature.h"
#include "device/work.h"

namespace gpu {

// Recording only: the closure runs when the list executes. It keeps the serial instead of a
// pointer, and Execution::object finds the object among the submission's, throwing
// std::out_of_range if it is not there. Whether the pipeline suits compute work is left to
// runDispatch.
void CommandList::SetPipelineState(ID3D12PipelineState* pipelineState) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::SetPipelineState";
  if (!recordable(kCall)) return;
  auto* p = implOf<PipelineState>(pipelineState);
  if (!p) return refuse(kCall, testing::kMessageBadArgument, "no pipeline state");
  use(*p);
  add([serial = p->serial()](Execution& e) { e.bound.pipeline = &e.object<PipelineState>(serial); });
}

// Serves both bind points, which keep separate signatures and arguments: setting one leaves the
// other as it is.
void CommandList::setRootSignature(const char* call, ID3D12RootSignature* rootSignature, bool compute) {
  if (!recordable(call)) return;
  auto* r = implOf<RootSignature>(rootSignature);
  if (!r) return refuse(call, testing::kMessageBadArgument, "no root signature");
  use(*r);
  add([serial = r->serial(), compute](Execution& e) {
    RootArguments& args = compute ? e.bound.compute : e.bound.graphics;
    auto* signature = &e.object<RootSignature>(serial);
    // Setting the signature that is already bound keeps its arguments. The test is by object, so a
    // different signature object with an equal layout still clears them.
    if (args.signature == signature) return;
    // A new signature starts with no arguments.
    args.signature = signature;
    // One value per parameter, at the parameter's index. setRootArgument relies on the equal
    // sizes: its one bounds check covers both the values and the layout.
    args.values.assign(signature->layout().parameters.size(), {});
    for (size_t i = 0; i < args.values.size(); ++i) {
      const RootParameter& p = signature->layout().parameters[i];
      // Constants get their full length here, filled with 0, since setRootConstants measures its
      // range against this size. A parameter of 4 values starts as {0, 0, 0, 0}; other kinds of
      // parameter keep an empty vector.
      if (p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) args.values[i].constants.assign(p.constants.Num32BitValues, 0);
    }
  });
}

void CommandList::SetComputeRootSignature(ID3D12RootSignature* rootSignature) {
  setRootSignature("ID3D12GraphicsCommandList::SetComputeRootSignature", rootSignature, true);
}

void CommandList::SetGraphicsRootSignature(ID3D12RootSignature* rootSignature) {
  setRootSignature("ID3D12GraphicsCommandList::SetGraphicsRootSignature", rootSignature, false);
}

// Common path of the root argument setters. The index and type can only be checked when the list
// runs, because the signature is itself bound by a command. `change` then gets the value and the
// parameter of the same index; a failed check here reports and leaves the arguments as they were.
void CommandList::setRootArgument(const char* call, bool compute, UINT index,
                                  std::function<void(RootArguments::Value&, const RootParameter&, Execution&)> change) {
  if (!recordable(call)) return;
  // `call` is kept as a bare pointer until the list runs, so callers must pass a string that lives
  // that long, as the literals here do.
  add([call, compute, index, change = std::move(change)](Execution& e) {
    RootArguments& args = compute ? e.bound.compute : e.bound.graphics;
    const auto report = [&](const std::string& why) {
      e.device().report(D3D12_MESSAGE_CATEGORY_STATE_SETTING, D3D12_MESSAGE_SEVERITY_ERROR,
                        testing::kMessageBadArgument,
                        std::string(call) + ": " + why + " (list " + e.listLabel() + "); the argument is dropped");
    };
    // Tested before the index: with no signature there are no values, and any index would be
    // reported as missing.
    if (!args.signature) return report("no root signature is set");
    if (index >= args.values.size()) return report("parameter " + std::to_string(index) + " does not exist");
    change(args.values[index], args.signature->layout().parameters[index], e);
  });
}

// The address is stored as given and not looked up here. On a type mismatch the parameter keeps
// the address it had.
void CommandList::setRootView(const char* call, bool compute, UINT index, D3D12_GPU_VIRTUAL_ADDRESS address,
                              D3D12_ROOT_PARAMETER_TYPE type) {
  setRootArgument(call, compute, index, [call, type, address](RootArguments::Value& v, const RootParameter& p, Execution& e) {
    if (p.type != type) {
      e.device().report(D3D12_MESSAGE_CATEGORY_STATE_SETTING, D3D12_MESSAGE_SEVERITY_ERROR,
                        testing::kMessageBadArgument, std::string(call) + ": the parameter is of another type");
      return;
    }
    v.address = address;
  });
}

// Offsets and counts are in 32-bit words. A null `values` is accepted only with a count of 0.
void CommandList::setRootConstants(const char* call, bool compute, UINT index, UINT count, const void* values,
                                   UINT destOffset) {
  if (!values && count) return refuse(call, testing::kMessageBadArgument, "no values");
  // Copied while recording, because the caller's memory need not outlast the call: the
  // single-constant setters pass the address of their own parameter.
  std::vector<UINT32> words(count);
  if (count) std::memcpy(words.data(), values, count * 4);
  setRootArgument(call, compute, index,
                  [call, words, destOffset](RootArguments::Value& v, const RootParameter& p, Execution& e) {
                    // The sum is taken in 64 bits so that a huge offset cannot wrap round to a
                    // small one. With 4 constants, 2 values at offset 2 end at 4 and fit; 3 values
                    // end at 5, and none of them is written.
                    if (p.type != D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS ||
                        destOffset + UINT64{words.size()} > v.constants.size()) {
                      e.device().report(D3D12_MESSAGE_CATEGORY_STATE_SETTING, D3D12_MESSAGE_SEVERITY_ERROR,
                                        testing::kMessageBadArgument,
                                        std::string(call) + ": the values do not fit the parameter's constants");
                      return;
                    }
                    std::copy(words.begin(), words.end(), v.constants.begin() + destOffset);
                  });
}

void CommandList::SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::SetComputeRootDescriptorTable";
  setRootArgument(kCall, true, index, [base](RootArguments::Value& v, const RootParameter&, Execution&) {
    v.table = base.ptr;
  });
}

void CommandList::SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::SetGraphicsRootDescriptorTable";
  setRootArgument(kCall, false, index, [base](RootArguments::Value& v, const RootParameter&, Execution&) {
    v.table = base.ptr;
  });
}

void CommandList::SetComputeRoot32BitConstant(UINT index, UINT value, UINT destOffset) {
  setRootConstants("ID3D12GraphicsCommandList::SetComputeRoot32BitConstant", true, index, 1, &value, destOffset);
}

void CommandList::SetGraphicsRoot32BitConstant(UINT index, UINT value, UINT destOffset) {
  setRootConstants("ID3D12GraphicsCommandList::SetGraphicsRoot32BitConstant", false, index, 1, &value, destOffset);
}

void CommandList::SetComputeRoot32BitConstants(UINT index, UINT count, const void* values, UINT destOffset) {
  setRootConstants("ID3D12GraphicsCommandList::SetComputeRoot32BitConstants", true, index, count, values, destOffset);
}

void CommandList::SetGraphicsRoot32BitConstants(UINT index, UINT count, const void* values, UINT destOffset) {
  setRootConstants("ID3D12GraphicsCommandList::SetGraphicsRoot32BitConstants", false, index, count, values,
                   destOffset);
}

// The view type passed here must equal the parameter's type in the signature bound when the
// command runs, or the address is dropped with a report.
void CommandList::SetComputeRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  setRootView("ID3D12GraphicsCommandList::SetComputeRootConstantBufferView", true, index, address,
              D3D12_ROOT_PARAMETER_TYPE_CBV);
}

void CommandList::SetGraphicsRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  setRootView("ID3D12GraphicsCommandList::SetGraphicsRootConstantBufferView", false, index, address,
              D3D12_ROOT_PARAMETER_TYPE_CBV);
}

void CommandList::SetComputeRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  setRootView("ID3D12GraphicsCommandList::SetComputeRootShaderResourceView", true, index, address,
              D3D12_ROOT_PARAMETER_TYPE_SRV);
}

void CommandList::SetGraphicsRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  setRootView("ID3D12GraphicsCommandList::SetGraphicsRootShaderResourceView", false, index, address,
              D3D12_ROOT_PARAMETER_TYPE_SRV);
}

void CommandList::SetComputeRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  setRootView("ID3D12GraphicsCommandList::SetComputeRootUnorderedAccessView", true, index, address,
              D3D12_ROOT_PARAMETER_TYPE_UAV);
}

void CommandList::SetGraphicsRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  setRootView("ID3D12GraphicsCommandList::SetGraphicsRootUnorderedAccessView", false, index, address,
              D3D12_ROOT_PARAMETER_TYPE_UAV);
}

void CommandList::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  if (!recordable("ID3D12GraphicsCommandList::IASetPrimitiveTopology")) return;
  add([topology](Execution& e) { e.bound.topology = topology; });
}

void CommandList::IASetVertexBuffers(UINT startSlot, UINT numViews, const D3D12_VERTEX_BUFFER_VIEW* views) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::IASetVertexBuffers";
  if (!recordable(kCall)) return;
  // Added in 64 bits; bound.vertexBuffers has 16 elements and is indexed without a check. Slot 14
  // with 2 views ends at 16 and passes; slot 15 with 2 gives 17, and the whole call is refused.
  if (UINT64{startSlot} + numViews > 16) return refuse(kCall, testing::kMessageBadArgument, "slots beyond 16");
  std::vector<D3D12_VERTEX_BUFFER_VIEW> v(numViews);
  // A null `views` empties the named slots; slots outside the range keep their views.
  for (UINT i = 0; i < numViews; ++i) v[i] = views ? views[i] : D3D12_VERTEX_BUFFER_VIEW{};
  add([startSlot, v](Execution& e) {
    for (size_t i = 0; i < v.size(); ++i) e.bound.vertexBuffers[startSlot + i] = v[i];
  });
}

void CommandList::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::IASetIndexBuffer";
  if (!recordable(kCall)) return;
  if (view && view->Format != DXGI_FORMAT_R16_UINT && view->Format != DXGI_FORMAT_R32_UINT) {
    return refuse(kCall, testing::kMessageBadArgument, "indices are R16_UINT or R32_UINT");
  }
  // A null view becomes an empty optional, which unbinds the index buffer. The view is copied
  // because the pointer need only be valid during the call.
  std::optional<D3D12_INDEX_BUFFER_VIEW> v;
  if (view) v = *view;
  add([v](Execution& e) { e.bound.indexBuffer = v; });
}

void CommandList::Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::Dispatch";
  if (!recordable(kCall)) return;
  // The list's type is known now, but the pipeline and root signature are whatever is bound when
  // this command runs, so runDispatch checks those.
  if (type_ == D3D12_COMMAND_LIST_TYPE_COPY) return refuse(kCall, testing::kMessageBadArgument, "a copy list cannot dispatch");
  add([groupsX, groupsY, groupsZ](Execution& e) { runDispatch(e, groupsX, groupsY, groupsZ); });
}

void CommandList::DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::DrawInstanced";
  if (!recordable(kCall)) return;
  if (type_ != D3D12_COMMAND_LIST_TYPE_DIRECT) return refuse(kCall, testing::kMessageBadArgument, "only direct lists draw");
  // Positional: count, instances, first vertex or index, base vertex, first instance, indexed. A
  // draw without indices has no base vertex, so it passes 0.
  const DrawCall draw{vertexCount, instanceCount, startVertex, 0, startInstance, false};
  add([draw](Execution& e) { runDraw(e, draw); });
}

void CommandList::DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                                       UINT startInstance) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList::DrawIndexedInstanced";
  if (!recordable(kCall)) return;
  if (type_ != D3D12_COMMAND_LIST_TYPE_DIRECT) return refuse(kCall, testing::kMessageBadArgument, "only direct lists draw");
  // `baseVertex` is signed and may be negative. No index buffer is asked for here, since
  // IASetIndexBuffer binds it only when the list runs.
  const DrawCall draw{indexCount, instanceCount, startIndex, baseVertex, startInstance, true};
  add([draw](Execution& e) { runDraw(e, draw); });
}

}  // namespace gpu
