#pragma once
// Command allocators and graphics command lists. A list records commands as
// closures that name the objects they touch by serial; arguments are checked
// as they are recorded, states and lifetimes when a queue runs the list.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "device/device_child.h"
#include "pipeline/execution.h"
#include "gpu/root_signature_layout.h"

namespace gpu {

class Execution;
class Resource;

class CommandAllocator final : public DeviceChild<ID3D12CommandAllocator> {
 public:
  CommandAllocator(Device& owner, D3D12_COMMAND_LIST_TYPE type);

  HRESULT Reset() override;

  D3D12_COMMAND_LIST_TYPE type() const { return type_; }
  // Submitted lists recorded on this allocator that have not finished.
  std::atomic<int> pendingSubmissions{0};
  // Lists recording on this allocator now.
  std::atomic<int> openLists{0};

 private:
  const D3D12_COMMAND_LIST_TYPE type_;
};

// The commands lists record by the thousand keep their arguments as they
// are: a closure of their size would take an allocation each.
struct BufferCopy {
  UINT64 dst;
  UINT64 dstOffset;
  UINT64 src;
  UINT64 srcOffset;
  UINT64 size;
};
struct Transition {
  UINT64 resource;
  UINT subresource;
  D3D12_RESOURCE_STATES before;
  D3D12_RESOURCE_STATES after;
};

struct Command {
  std::variant<std::function<void(Execution&)>, BufferCopy, Transition> action;

  // A buffer copy, whose bytes may move beside the copies next to it.
  bool bufferCopy() const { return std::holds_alternative<BufferCopy>(action); }
  void run(Execution& execution) const;
};

// An object a list uses, with its name when first recorded (for the
// message when it is gone by submission time).
struct RecordedObject {
  UINT64 serial = 0;
  std::shared_ptr<const char[]> name;
  testing::ObjectKind kind = testing::ObjectKind::Resource;

  std::string label() const { return TrackedObject::label(name.get(), kind); }
};

// Orders `objects` by the serial `serialOf` reads and keeps the first of each
// serial: the one whose label messages use.
template <typename T, typename SerialOf>
void keepFirstOfEachSerial(std::vector<T>& objects, SerialOf serialOf) {
  std::stable_sort(objects.begin(), objects.end(), [&](const T& a, const T& b) { return serialOf(a) < serialOf(b); });
  objects.erase(std::unique(objects.begin(), objects.end(),
                            [&](const T& a, const T& b) { return serialOf(a) == serialOf(b); }),
                objects.end());
}

// What a closed list submits: its commands and the objects they need.
struct Recording {
  // Never repeats, so that an object can tell whether this recording has
  // noted it already.
  const UINT64 id;
  std::vector<Command> commands;
  // Every object used, in serial order and once each when the list is
  // closed; while recording, in order of use with a few repeats.
  std::vector<RecordedObject> objects;
  UINT64 allocator = 0;

  Recording();
  // Puts the objects in serial order and drops the repeats, keeping the
  // first entry of each.
  void settle();
};

class CommandList final : public DeviceChild<ID3D12GraphicsCommandList4> {
 public:
  CommandList(Device& owner, D3D12_COMMAND_LIST_TYPE type, UINT nodeMask, CommandAllocator& allocator);
  ~CommandList() override;

  D3D12_COMMAND_LIST_TYPE GetType() override { return type_; }
  HRESULT Close() override;
  HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState) override;
  void CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                        UINT64 numBytes) override;
  void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dstX, UINT dstY, UINT dstZ,
                         const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* srcBox) override;
  void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override;
  void ResourceBarrier(UINT numBarriers, const D3D12_RESOURCE_BARRIER* barriers) override;
  void SetDescriptorHeaps(UINT numHeaps, ID3D12DescriptorHeap* const* heaps) override;
  void RSSetViewports(UINT numViewports, const D3D12_VIEWPORT* viewports) override;
  void RSSetScissorRects(UINT numRects, const D3D12_RECT* rects) override;
  void OMSetRenderTargets(UINT numRenderTargets, const D3D12_CPU_DESCRIPTOR_HANDLE* renderTargets,
                          BOOL singleHandleToDescriptorRange, const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) override;
  void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth, UINT8 stencil,
                             UINT numRects, const D3D12_RECT* rects) override;
  void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT colour[4], UINT numRects,
                             const D3D12_RECT* rects) override;
  void EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) override;
  void ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT startIndex, UINT numQueries,
                        ID3D12Resource* destination, UINT64 alignedDestinationOffset) override;
  void WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* parameters,
                            const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) override;

  void SetPipelineState(ID3D12PipelineState* pipelineState) override;
  void SetComputeRootSignature(ID3D12RootSignature* rootSignature) override;
  void SetGraphicsRootSignature(ID3D12RootSignature* rootSignature) override;
  void SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) override;
  void SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) override;
  void SetComputeRoot32BitConstant(UINT index, UINT value, UINT destOffset) override;
  void SetGraphicsRoot32BitConstant(UINT index, UINT value, UINT destOffset) override;
  void SetComputeRoot32BitConstants(UINT index, UINT count, const void* values, UINT destOffset) override;
  void SetGraphicsRoot32BitConstants(UINT index, UINT count, const void* values, UINT destOffset) override;
  void SetComputeRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetGraphicsRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetComputeRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetGraphicsRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetComputeRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void SetGraphicsRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) override;
  void IASetVertexBuffers(UINT startSlot, UINT numViews, const D3D12_VERTEX_BUFFER_VIEW* views) override;
  void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override;
  void Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) override;
  void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) override;
  void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                            UINT startInstance) override;

  void BuildRaytracingAccelerationStructure(
      const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT numPostbuildInfoDescs,
      const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuildInfoDescs) override;
  void EmitRaytracingAccelerationStructurePostbuildInfo(
      const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* desc, UINT numSources,
      const D3D12_GPU_VIRTUAL_ADDRESS* sources) override;
  void CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS dest, D3D12_GPU_VIRTUAL_ADDRESS source,
                                           D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE mode) override;
  void SetPipelineState1(ID3D12StateObject* stateObject) override;
  void DispatchRays(const D3D12_DISPATCH_RAYS_DESC* desc) override;

  bool closed() const { return closed_; }
  // The closed list's recording, shared with submissions.
  std::shared_ptr<const Recording> recording() const { return recording_; }

 private:
  // Starts a command: false (with a message) when the list is closed.
  bool recordable(const char* call);
  // Refuses a command with a message naming the call and the list.
  void refuse(const char* call, testing::MessageId id, const std::string& why);
  void use(const TrackedObject& object);
  void add(std::function<void(Execution&)> run);
  void setRootSignature(const char* call, ID3D12RootSignature* rootSignature, bool compute);
  // Records a change of one root argument, checked against the signature
  // set when the list runs.
  void setRootArgument(const char* call, bool compute, UINT index,
                       std::function<void(RootArguments::Value&, const RootParameter&, Execution&)> change);
  void setRootView(const char* call, bool compute, UINT index, D3D12_GPU_VIRTUAL_ADDRESS address,
                   D3D12_ROOT_PARAMETER_TYPE type);
  void setRootConstants(const char* call, bool compute, UINT index, UINT count, const void* values, UINT destOffset);
  void recordClear(const char* call, D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_DESCRIPTOR_HEAP_TYPE type,
                   const float value[4], UINT numRects, const D3D12_RECT* rects);

  const D3D12_COMMAND_LIST_TYPE type_;
  const UINT nodeMask_;
  ComPtr<ID3D12CommandAllocator> allocator_;
  bool closed_ = false;
  std::shared_ptr<Recording> recording_;
};

}  // namespace gpu
